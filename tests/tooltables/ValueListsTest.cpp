// Feed, plunge, speed, peck and tool-tip lists: texts, showing and reading back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/ValueLists.h"

namespace {

using V = std::vector<std::string>;

// Checks the value lists in three directions: the texts offered, the number read from a typed or
// picked text, and the row and text shown for a stored number. Stored values are in inches, inches
// per minute and rpm, while the texts follow the global ModeUnits, 0 for inch and 1 for metric.
// The units, the limits and the hooks are global, so the tests set what they need and
// SettingsReset puts it back.
class ValueListsTest : public ::testing::Test {
protected:
    meridal::test::SettingsReset reset;
    // Gives different feeds for mode 0 and the others, so the texts show whether the mode reached
    // the hook.
    static double RouteFeed10(int32_t mode) { return mode == 0 ? 10.0 : 15.0; }
};

TEST_F(ValueListsTest, ListTexts) {
    meridal::GcodeParamsHooks().FeedRate = RouteFeed10;
    // The first entry shows the default of the mode in parentheses, here the 10.0 from the hook.
    // Mode -1 has no single default and shows the word instead.
    EXPECT_EQ(meridal::FeedRateListTexts(0, false),
              (V{"(10.0)", "18.0", "15.0", "12.5", "10.0", "7.5", "5.0", "2.5"}));
    EXPECT_EQ(meridal::FeedRateListTexts(-1, false)[0], "default");
    EXPECT_EQ(meridal::FeedRateListTexts(0, true).front(), "18.0") << "keep leaves out the default";

    meridal::test::SettingsReset::Metric();
    // Feeds turn from inches per minute into millimetres per second: 18 * 25.4 / 60 = 7.62, shown
    // as 7.6.
    EXPECT_EQ(meridal::FeedRateListTexts(-1, true),
              (V{"7.6", "6.4", "5.3", "4.2", "3.2", "2.1", "1.1"}));
    EXPECT_EQ(meridal::PlungeRateListTexts(-1, true),
              (V{"16.9", "14.8", "12.7", "10.6", "8.5", "6.4", "4.2", "2.1"}));
    EXPECT_EQ(meridal::FeedRateListTexts(0, false)[0], "(4.2)");
    ModeUnits = 0;

    abs_max_speed_rpm = 60000;
    const V speeds = meridal::SpeedRPMListTexts(0, false);
    EXPECT_EQ(speeds.front(), "(60000)");
    // Rows above the limit are left out, so 60000 directly follows the default entry.
    EXPECT_EQ(speeds[1], "60000");
    EXPECT_EQ(speeds.back(), " 5000");
    EXPECT_EQ(speeds.size(), 13u);

    const V peck = meridal::PeckStepListTexts(0, false);
    // The plain "none" is a choice of its own, while "(none)" is the default when no hook supplies
    // a peck step.
    EXPECT_EQ(V(peck.begin(), peck.begin() + 3), (V{"none", "(none)", "40.0 mil"}));
    meridal::GcodeParamsHooks().PeckStep = [](int32_t) { return 0.005; };
    EXPECT_EQ(meridal::PeckStepListTexts(0, false)[1], "(5.0) mil");
    meridal::test::SettingsReset::Metric();
    EXPECT_EQ(meridal::PeckStepListTexts(0, false)[1], "(0.127) mm");
    EXPECT_EQ(meridal::PeckStepListTexts(0, false)[2], "1.016 mm");

    ModeUnits = 0;
    const V tips = meridal::ToolTipListTexts();
    EXPECT_EQ(tips.size(), 121u);
    EXPECT_EQ(tips.back(), "12.0");
    EXPECT_EQ(meridal::StencilOffsetListTexts().size(), 8u);
    EXPECT_EQ(meridal::StencilToolTipListTexts().size(), 15u);
    EXPECT_EQ(meridal::StencilTicknessListTexts(), (V{"4.0", "6.0"}));
}

TEST_F(ValueListsTest, ReadingTypedAndPickedTexts) {
    struct Case {
        const char* text;
        bool metric;
        double expected;
        int32_t row;
    };
    // Row is the list index of a matching text, or -1 when the text was read as a number. 12.52
    // snaps to the nearby 12.5 but 12.6 stays, and 500 is cut to the limit of 240. In metric, 7.6
    // * 60 / 25.4 is about 17.95 and snaps to 18.
    const Case feeds[] = {
        {"12.52", false, 12.5, -1}, {"12.6", false, 12.6, -1}, {"500", false, 240, -1},
        {"-3", false, 0, -1},       {"0.03", false, 0, -1},    {"(12.5)", false, 0, -1},
        {"12.5", false, 12.5, 3},   {"default", false, 0, 0},  {"abc", false, 0, -1},
        {"7.6", true, 18.0, -1},
    };
    for (const Case& c : feeds) {
        SCOPED_TRACE(c.text);
        ModeUnits = c.metric ? 1 : 0;
        double v = -1;
        EXPECT_EQ(meridal::FeedRateRead(c.text, &v), c.row);
        EXPECT_DOUBLE_EQ(v, c.expected);
    }
    ModeUnits = 1;
    double v = 0;
    meridal::FeedRateRead("5.3", &v);
    EXPECT_DOUBLE_EQ(v, 12.5) << "5.3 mm/s is 12.519 in/min, snapped";
    // This conversion does not snap: 5.3 * 60 / 25.4 stays 12.519685.
    EXPECT_NEAR(GetComboBoxFeedRate_Ex(5.3), 12.519685, 1e-6);

    // Picking "none" stores -100, which keeps it apart from the 0 of the default. Plain numbers
    // are mils or millimetres, so 2 becomes 0.002 inch and 0.0254 mm becomes 0.001.
    const Case pecks[] = {
        {"(none)", false, 0, -1},    {"none", false, -100, 0}, {"-1", false, -100000, -1},
        {"0", false, 0, -1},         {"2", false, 0.002, -1},  {"40.0 mil", false, 0.04, 2},
        {"0.0254", true, 0.001, -1},
    };
    for (const Case& c : pecks) {
        SCOPED_TRACE(c.text);
        ModeUnits = c.metric ? 1 : 0;
        double p = 1;
        EXPECT_EQ(meridal::PeckStepRead(c.text, &p), c.row);
        EXPECT_NEAR(p, c.expected, 1e-12);
    }

    ModeUnits = 0;
    abs_max_speed_rpm = 60000;
    double rpm = 0;
    EXPECT_EQ(meridal::SpeedRPMRead("80000", &rpm), 3) << "a row's text is taken as it stands";
    // Typed numbers, unlike the row text before, are held to the limit, so 75000 becomes 60000.
    EXPECT_EQ(meridal::SpeedRPMRead("75000", &rpm), -1);
    EXPECT_EQ(rpm, 60000);
    EXPECT_EQ(meridal::SpeedRPMRead("12345", &rpm), -1);
    EXPECT_EQ(rpm, 12345) << "speeds are not snapped";
    double plunge = 0;
    EXPECT_EQ(meridal::PlungeRateRead("300", &plunge), -1);
    EXPECT_EQ(plunge, 240);
    double tip = 0;
    meridal::ToolTipRead("2", &tip);
    EXPECT_DOUBLE_EQ(tip, 0.002);
}

TEST_F(ValueListsTest, ShowingValues) {
    ComboShow s = meridal::FeedRateShow(12.5);
    EXPECT_EQ(s.select, 3);
    EXPECT_EQ(s.text, "12.5");
    s = meridal::FeedRateShow(0);
    EXPECT_EQ(s.select, 0);
    EXPECT_FALSE(s.setText) << "the default entry keeps its rewritten text";
    s = meridal::FeedRateShow(11.04);
    // No row is close to 11.04, so the result is -1 and the box shows the value with one decimal.
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(s.text, "11.0");

    abs_max_speed_rpm = 60000;
    const V list = meridal::SpeedRPMListTexts(0, false);
    s = meridal::SpeedRPMShow(80000, list);
    // 80000 is above the limit and not in the shortened list, so no row is selected and the limit
    // is shown.
    EXPECT_EQ(s.select, -1);
    EXPECT_EQ(s.text, "60000");
    s = meridal::SpeedRPMShow(55000, list);
    EXPECT_EQ(s.select, 2);
    // select is the position in the shortened list, but result is the row in the full table, which
    // still counts the speeds above the limit.
    EXPECT_EQ(s.result, 6);
    s = meridal::SpeedRPMShow(0, list);
    EXPECT_EQ(s.select, 0);

    EXPECT_EQ(meridal::ToolTipShow(0.002).text, "2.0");
    ModeUnits = 1;
    EXPECT_EQ(meridal::ToolTipShow(0.002).text, "0.051");
    EXPECT_EQ(meridal::FeedRateShow(18).text, "7.6");
}

TEST_F(ValueListsTest, CellTextsAndConverters) {
    meridal::GcodeParamsHooks().FeedRate = RouteFeed10;
    // Type 0x20000 shows a dash even though a feed of 12.5 is passed in.
    EXPECT_EQ(meridal::FeedRateCellText(0x20000, 0, 12.5), " - ");
    // A stored 0 stands for the default, so the cell shows the feed from the hook, or the word for
    // mode -1.
    EXPECT_EQ(meridal::FeedRateCellText(0x10000, 0, 0), "(10.0)");
    EXPECT_EQ(meridal::FeedRateCellText(0x10000, -1, 0), "default");
    EXPECT_EQ(meridal::FeedRateCellText(0x10000, 0, 12.5), "12.5");
    EXPECT_EQ(meridal::FeedRateCellText(0x10000, 0, 13.33), "13.3");
    EXPECT_EQ(meridal::SpeedRPMCellText(0, 5000), " 5000");
    EXPECT_EQ(meridal::SpeedRPMCellText(0, 0), "(60000)");
    EXPECT_EQ(meridal::ToolTipCellText(0x10000, 0.003), "-");
    EXPECT_EQ(meridal::ToolTipCellText(0x8005A, 0.003), "3.0");
    // The upper limit of 0.05 inch is itself allowed, and negative values are not.
    EXPECT_FALSE(IsValidToolTip(0.0501));
    EXPECT_TRUE(IsValidToolTip(0.05));
    EXPECT_FALSE(IsValidToolTip(-0.001));

    EXPECT_DOUBLE_EQ(GetComboBoxPenetrationDepth_Ex2(-3), -0.003);
    // The second argument is the number of steps per unit: with 1000, 0.12345 keeps three
    // decimals.
    EXPECT_DOUBLE_EQ(get_units_inches(0.12345, 1000), 0.123);
    EXPECT_STREQ(Get_FeedRate_Static_String(0), "10.0 in/m");
    ModeUnits = 1;
    EXPECT_DOUBLE_EQ(GetComboBoxPenetrationDepth_Ex2(0.0254), 0.001);
    EXPECT_STREQ(Get_FeedRate_Static_String(0), "4.2 mm/s");
    char buffer[64];
    GetDefault_SpeedRPM_Str(buffer, -1);
    EXPECT_STREQ(buffer, "default");
}

} // namespace
