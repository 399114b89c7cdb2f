// Standard diameter lists: texts of stored diameters, typed diameters, and the
// diameter text of the tool buttons.
#include <gtest/gtest.h>

#include <string>

#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/DiameterLists.h"

namespace {

// Checks the conversions between diameters and their texts through the standard list of the
// current unit: stored inches to text, typed text to inches, and mils to button text. The list in
// use has to match ModeUnits, so a test that sets the unit itself must select the list again
// before it converts.
class DiameterListsTest : public ::testing::Test {
protected:
    meridal::test::SettingsReset reset;
};

int Rows(const COMBOBOX_LOOKUP_RECORD_DOUBLE* t) {
    int n = 0;
    // The lists carry no length; a null text ends them, and the "undef" row is counted.
    while (t[n].text)
        ++n;
    return n;
}

TEST_F(DiameterListsTest, ListsAndTheirSwitch) {
    EXPECT_EQ(Rows(cblt_Diameter_MIL), 59);
    EXPECT_EQ(Rows(cblt_Diameter_MM), 86);
    EXPECT_STREQ(cblt_Diameter_MIL[58].text, "0.125  (1/8\")");
    EXPECT_EQ(cblt_Diameter, cblt_Diameter_MIL);
    meridal::test::SettingsReset::Metric();
    EXPECT_EQ(cblt_Diameter, cblt_Diameter_MM);
    EXPECT_EQ(meridal::DiameterListTexts().front(), "undef");
    EXPECT_EQ(meridal::DiameterListTexts().size(), 86u);
}

TEST_F(DiameterListsTest, StoredDiameterTexts) {
    EXPECT_EQ(meridal::DiameterText(0.03937), "0.0394 (1.0mm)");
    // 0.0394 is 0.00003 inch off the 0.03937 entry and already gets a plain number without the
    // millimetre note.
    EXPECT_EQ(meridal::DiameterText(0.0394), "0.0394");
    EXPECT_EQ(meridal::DiameterText(0.0), "undef");
    meridal::test::SettingsReset::Metric();
    EXPECT_EQ(meridal::DiameterText(0.004), "0.102 mm (4)");
    EXPECT_EQ(meridal::DiameterText(0.0041), "0.104 mm");
    EXPECT_EQ(meridal::DiameterText(0.03937), "1.000 mm (39.4)") << "same value, other list";
}

TEST_F(DiameterListsTest, TypedDiameters) {
    struct Case {
        const char* text;
        bool metric;
        double inches;
    };
    const Case cases[] = {
        {"4", false, 0.004},
        {"0.25", false, 0.25},
        {"2.9", false, 2.9},
        {"undef", false, 0},
        {"0.0394 (1.0mm)", false, 0.03937},
        {"-0.01", false, 0},
        {"abc", false, 0},
        {"0.3", true, 0.3 / 25.4},
        {"100", true, 100 / 25.4 / 1000},
        {"0.102 mm (4)", true, 0.004},
    };
    // A list text gives the entry's stored value, not the number it shows: "0.0394 (1.0mm)" reads
    // as 0.03937. For a bare number the size decides the unit: 2.9 stays inches while 4 is mils,
    // and in metric 0.3 is millimetres while 100 is micrometres, so 0.1 mm. Negative or unreadable
    // text gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModeUnits = c.metric ? 1 : 0;
        meridal::SelectDiameterList();
        EXPECT_NEAR(meridal::DiameterRead(c.text), c.inches, 1e-12);
    }
}

TEST_F(DiameterListsTest, ToolDiameterStrings) {
    char number[64];
    char unit[8];
    // 3.97 mil is near enough to snap to 4.00; 3.90, a tenth of a mil off, is shown as it is.
    EXPECT_STREQ(get_tool_diameter_string(3.97, number, unit), " 4.00");
    EXPECT_STREQ(unit, "mil");
    EXPECT_STREQ(get_tool_diameter_string(3.90, number, unit), " 3.90");
    EXPECT_STREQ(get_tool_diameter_string(10, number, nullptr), "10.00 mil");
    meridal::test::SettingsReset::Metric();
    EXPECT_STREQ(get_tool_diameter_string(8, number, unit), "0.203");
    EXPECT_STREQ(unit, "mm");
    EXPECT_STREQ(get_tool_diameter_string(3.9, number, nullptr), "0.100 mm")
        << "snapped to the 0.003937-inch entry";
}

} // namespace
