// The settings dialog's value fields, captions, display table and closing
// rules, without the dialog.
#include <string>

#include "settings/SetupFields.h"
#include "settings/SettingsGlobals.h"
#include "tests/appcore/CoreFixture.h"

using namespace meridal;

namespace {

// Checks the conversions between stored settings and the texts of the settings dialog in both
// directions, in inches or millimetres, along with labels, captions, the display table and the
// rules applied on closing. The functions are called directly and no dialog is created. The
// fixture sets both maximum rates to 240 before InitDoubleFormatSetupMaxRate carries them into the
// field limits, so a test that changes a maximum has to call it again.
class SetupFieldsTest : public test::CoreTest {
protected:
    SetupFieldsTest() {
        abs_max_feed_rate = abs_max_plunge_rate = 240;
        InitDoubleFormatSetupMaxRate();
    }
};

// What a field shows for a stored value.
TEST_F(SetupFieldsTest, FieldsShowStoredValuesInDisplayUnits) {
    struct Case {
        const char* name;
        std::string shown, expected;
    };
    // Lengths are multiplied by 25.4, so 0.1 in shows as 2.5400. Rates also go from minutes to
    // seconds: 15 * 25.4 / 60 = 6.35. Stencil values are stored in mil, so 4 is 0.0040 in or
    // 0.1016 mm. The spindle speed passes false for conversion and ignores the unit; 600 is padded
    // to five characters.
    const Case cases[] = {
        {"route depth 0.1 in, mm", SetDoubleText(0.1, 0, true, true), "2.5400"},
        {"route depth 0.1 in, in", SetDoubleText(0.1, 0, true, false), "0.1000"},
        {"feed 15 in/min as mm/s", SetDoubleRateText(15, 3, true, true), "6.35"},
        {"feed 7.5 in/min", SetDoubleRateText(7.5, 3, true, false), "7.50"},
        {"spindle unconverted", SetDoubleText(60000, 2, false, true), "60000"},
        {"spindle padded", SetDoubleText(600, 2, false, false), "  600"},
        {"stencil 4 mil in inches", SetDoubleMilText(4, 6, true, false), "0.0040"},
        {"stencil 4 mil in mm", SetDoubleMilText(4, 6, true, true), "0.1016"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shown, c.expected) << c.name;
}

// What a typed text stores, limits and rounding included.
TEST_F(SetupFieldsTest, TypedTextsStoreLimitedValues) {
    struct Case {
        const char* name;
        const char* text;
        int format;
        bool mm;
        int kind; // 0 length, 1 rate, 2 mil
        double expected;
        // The expected return value: false when a limit changed the number. Rounding alone still
        // counts as true.
        bool unclamped;
    };
    // Rounding comes before limiting. A feed of 0.05 rounds to 0.1, which is in range and returns
    // true; 0.04 rounds to 0, is lifted to the minimum of 0.1 and returns false. Lengths are
    // rounded too: 3 / 25.4 is stored as 0.118110. A stencil text of 0.2 in means 200 mil and is
    // cut to 100. Text without a number reads as 0 and then meets the lower limit, while trailing
    // letters after a number are ignored.
    const Case cases[] = {
        {"3 mm depth", "3", 0, true, 0, 0.118110, true},
        {"6.35 mm/s feed", "6.35", 3, true, 1, 15.0, true},
        {"plunge 300 in/min", "300", 4, false, 1, 240.0, false},
        {"spindle 30", "30", 2, false, 0, 60.0, false},
        {"spindle 200000", "200000", 2, false, 0, 120000.0, false},
        {"stencil 0.0040 in", "0.0040", 6, false, 2, 4.0, true},
        {"stencil 0.2 in", "0.2", 6, false, 2, 100.0, false},
        {"stencil 0", "0", 6, false, 2, 1.0, false},
        {"job rapid 9", "9", 1, false, 0, 5.0, false},
        {"job rapid -1", "-1", 1, false, 0, 0.0001, false},
        {"depth 7", "7", 0, false, 0, 5.0, false},
        {"feed 0.05 rounds up to the step", "0.05", 3, false, 1, 0.1, true},
        {"feed 0.04", "0.04", 3, false, 1, 0.1, false},
        {"unparsable depth reads 0", "abc", 0, false, 0, 0.0001, false},
        {"number prefix", " 0.25mm", 0, false, 0, 0.25, true},
    };
    for (const Case& c : cases) {
        // A start value that no case expects, so a conversion that stores nothing is noticed.
        double v = -99;
        const bool ok = c.kind == 0   ? GetDoubleText(c.text, &v, c.format, true, c.mm)
                        : c.kind == 1 ? GetDoubleRateText(c.text, &v, c.format, true, c.mm)
                                      : GetDoubleMilText(c.text, &v, c.format, true, c.mm);
        EXPECT_NEAR(v, c.expected, 1e-9) << c.name;
        EXPECT_EQ(ok, c.unclamped) << c.name;
    }
}

// The maximum is lowered first and then carried into the limits. A typed 150 ends at 100, where
// the fixture's 240 would have let it through.
TEST_F(SetupFieldsTest, FeedCeilingFollowsTheMachineSettings) {
    abs_max_feed_rate = 100;
    InitDoubleFormatSetupMaxRate();
    double v = 0;
    GetDoubleRateText("150", &v, 3, true, false);
    EXPECT_EQ(v, 100.0);
}

// A dwell that is no number, or is as small as 0.0009, becomes 0, and 12 is cut to 5. Heights
// become steps by inches times resolution: -1 is first raised to 0.0001 in, which at 10000 gives 1
// step, and 5.08 mm is 0.2 in or 2000 steps. Back again, 1500 steps are 0.15 in or 3.8100 mm.
TEST_F(SetupFieldsTest, DwellAndGlobalRapidHeight) {
    EXPECT_EQ(DwellFromText("none"), 0.0);
    EXPECT_EQ(DwellFromText("0.050"), 0.05);
    EXPECT_EQ(DwellFromText("0.0009"), 0.0);
    EXPECT_EQ(DwellFromText("12"), 5.0);
    // The global height is limited like a job's before it becomes steps.
    EXPECT_EQ(RapidHeightSteps("-1", false, 10000), 1);
    EXPECT_EQ(RapidHeightSteps("9", false, 10000), 50000);
    EXPECT_EQ(RapidHeightSteps("5.08", true, 10000), 2000);
    EXPECT_EQ(RapidHeightText(1500, true, 10000), "3.8100");
}

TEST_F(SetupFieldsTest, LabelSuffixes) {
    EXPECT_EQ(LabelWithUnits("Depth", LabelUnits::Length, true), "Depth [mm]:");
    EXPECT_EQ(LabelWithUnits("Depth", LabelUnits::Length, false), "Depth [in]:");
    EXPECT_EQ(LabelWithUnits("Thickness", LabelUnits::Mil, false), "Thickness [mil]:");
    EXPECT_EQ(LabelWithUnits("Feed", LabelUnits::Rate, true), "Feed [mm/s]:");
    EXPECT_EQ(LabelWithUnits("Feed", LabelUnits::Rate, false), "Feed [in/m]:");
    EXPECT_EQ(LabelWithUnits("Res", LabelUnits::StepsRate, false), "Res [steps/in]:");
}

// The caption has 42 characters, so a third is 14. The first comma lies before that and the second
// after it, which puts the break behind "Drill,". One of the two blanks that follow is dropped.
// Passing true keeps the caption whole in the first part, while a caption without a comma goes
// entirely into the second.
TEST_F(SetupFieldsTest, PageCaptionBreaksAfterTheCommaPastAThird) {
    const std::string job = " PCB Route, Drill,  Rubout, Cut & Stencil ";
    const auto two = SplitSetupCaption(job, false);
    EXPECT_EQ(two.first, " PCB Route, Drill,");
    EXPECT_EQ(two.second, " Rubout, Cut & Stencil ");
    EXPECT_EQ(SplitSetupCaption(job, true).first, job);
    const auto none = SplitSetupCaption(" System Information ", false);
    EXPECT_EQ(none.first, "");
    EXPECT_EQ(none.second, " System Information ");
}

TEST_F(SetupFieldsTest, DisplayTableAndSelection) {
    const auto& t = ScreenRes();
    ASSERT_EQ(t.size(), 44u);
    EXPECT_EQ(t[0].dpi, 207.3);
    EXPECT_EQ(t[1].dpi, 119.0);
    EXPECT_EQ(t[2].dpi, 133.4);
    // The resolution of 207.3 agrees with this text: 1280x768 has a diagonal of about 1492.7
    // pixels, and divided by 7.2 inches that gives 207.3.
    EXPECT_EQ(ScreenResItemText(t[0]), "7.2in 1280x768 Wide WXGA");
    // Resolution and size both match: the last such entry.
    EXPECT_EQ(SelectScreenRes(t[41].dpi, 1920, 1080), 41);
    // Resolution alone, then size alone, then nothing.
    EXPECT_EQ(SelectScreenRes(207.3, 1, 1), 0);
    EXPECT_EQ(SelectScreenRes(96.0, 1024, 600), 2);
    EXPECT_EQ(SelectScreenRes(96.0, 1, 1), -1);
    // The comparison is exact.
    EXPECT_EQ(SelectScreenRes(207.30001, 1, 1), -1);
}

// A new screen resolution is taken from 12 to 960, both ends included. False covers a refused text
// as well as one equal to the current value, so the caller cannot tell the two apart.
TEST_F(SetupFieldsTest, ClosingRulesOfScreenOriginAndThreads) {
    double dpi = 0;
    EXPECT_FALSE(ScreenDpiFromText("11.9", 96, &dpi));
    EXPECT_FALSE(ScreenDpiFromText("960.1", 96, &dpi));
    EXPECT_FALSE(ScreenDpiFromText("96.0", 96, &dpi)) << "unchanged";
    EXPECT_FALSE(ScreenDpiFromText("junk", 96, &dpi));
    EXPECT_TRUE(ScreenDpiFromText("12", 96, &dpi));
    EXPECT_EQ(dpi, 12.0);
    EXPECT_TRUE(ScreenDpiFromText("960", 96, &dpi));
    EXPECT_EQ(dpi, 960.0);

    double x = 7, y = 7;
    // The two coordinates are accepted together or not at all: 100.02 is too large, so the valid
    // "0" for y is dropped as well. Below, 2540 mm is 100 inches and still passes.
    EXPECT_FALSE(OriginFromText("100.02", "0", false, &x, &y));
    EXPECT_EQ(x, 7.0) << "neither is taken";
    EXPECT_TRUE(OriginFromText("2540", "-25.4", true, &x, &y));
    EXPECT_NEAR(x, 100.0, 1e-9);
    EXPECT_NEAR(y, -1.0, 1e-9);
    // Millimetres are shown with six decimals and inches with five.
    EXPECT_EQ(OriginText(1.0, true), "25.400000");
    EXPECT_EQ(OriginText(1.0, false), "1.00000");

    EXPECT_EQ(ThreadItems(4), (std::vector<std::string>{"1 thread", "2 threads", "3 threads",
                                                         "4 threads"}));
}

} // namespace
