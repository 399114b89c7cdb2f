// Tool depths, rates, the depth comment and its readers, and the desk windows.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/ToolDepth.h"

using meridal::test::Tool;

namespace {

// Some tests change the current G-code mode and a parameter hook without putting them back; they
// rely on this member being destroyed after each test.
class ToolDepthTest : public ::testing::Test {
protected:
    meridal::test::SettingsReset reset;
};

// The sources are tried in order: a PDZ within its range, the groove geometry of a V tool with a
// usable angle, the tool's Z, and last the default of the job mode. The call also writes to the
// tool, so the table records what ToolTip and PDZ hold afterwards.
TEST_F(ToolDepthTest, DepthSources) {
    struct Case {
        const char* name;
        MAIN_TOOL_TABLE_STRUCT tool;
        int32_t mode;
        double depth;
        double toolTipAfter;
        double pdzAfter;
    };
    // The three helpers take the tool by value and return the changed copy, so they can be nested
    // inside the table.
    auto pdz = [](MAIN_TOOL_TABLE_STRUCT t, double v) {
        t.PDZ = v;
        return t;
    };
    auto z = [](MAIN_TOOL_TABLE_STRUCT t, double v) {
        t.Z = v;
        return t;
    };
    auto tip = [](MAIN_TOOL_TABLE_STRUCT t, double v) {
        t.ToolTip = v;
        return t;
    };
    // Depth at which a 60 degree tip without a flat cuts 0.012 wide: half the width over the
    // tangent of 30 degrees, about 0.0104.
    const double v60 = 0.012 / (2 * std::tan(30 * M_PI / 180));
    // The low byte of the type is the angle: 0x5A is 90, 0x3C is 60 and 0xC8 is 200. V90 with a
    // tip gives (0.010 - 0.002) / 2 = 0.004, and mode 4 adds 0.004 for the foil. A tip of 0.1 is
    // out of range and is set to 0, but 0.004 on a 0.001 tool is kept and gives depth 0, so that
    // range does not depend on the diameter. A Z that gets used is copied into PDZ, while a PDZ
    // out of range is ignored but left in place.
    const Case cases[] = {
        {"PDZ wins", pdz(z(Tool(0.01, 0x8005A), 0.006), 0.0035), 0, 0.0035, 0, 0.0035},
        {"PDZ too deep is ignored", pdz(Tool(0.01, 0x10000), 0.5), 0, 0.003, 0, 0.5},
        {"PDZ too small is ignored", pdz(Tool(0.01, 0x10000), 0.000005), 3, 0.003, 0, 0.000005},
        {"V90 with tip", tip(Tool(0.010, 0x8005A), 0.002), 0, 0.004, 0.002, 0},
        {"V60 tip out of range", tip(Tool(0.012, 0x8003C), 0.1), 0, v60, 0, 0},
        {"V60 in stencil mode", tip(Tool(0.012, 0x8003C), 0.1), 4, v60 + 0.004, 0, 0},
        {"stub end mill Z", z(Tool(0.01, 0x10000), 0.006), 0, 0.006, 0, 0.006},
        {"job default", Tool(0.01, 0x10000), 1, 0.08, 0, 0},
        {"V0 falls to Z", z(Tool(0.01, 0x80000), 0.002), 0, 0.002, 0, 0.002},
        {"angle 200 falls to the job", Tool(0.01, 0x800C8), 4, 0.01, 0, 0},
        {"tip wider than the tool", tip(Tool(0.001, 0x8005A), 0.004), 0, 0.0, 0.004, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MAIN_TOOL_TABLE_STRUCT t = c.tool;
        // Starts at 9 so that the 0 expected below proves the call has written it.
        int32_t holder = 9;
        const double d = Get_ToolATC_PenetrationDepth(&t, c.mode, &holder);
        EXPECT_NEAR(d, c.depth, 1e-9);
        EXPECT_TRUE(std::isfinite(d) && d >= 0);
        EXPECT_EQ(holder, 0);
        EXPECT_DOUBLE_EQ(t.ToolTip, c.toolTipAfter);
        EXPECT_DOUBLE_EQ(t.PDZ, c.pdzAfter);
    }
}

// A mode of -1 means the current one, here 3, while an explicit mode overrides it: the feed rate
// is 15 for mode 3 and 7.5 for mode 4. A rate set in the tool wins over both.
TEST_F(ToolDepthTest, CurrentModeAndRates) {
    meridal::SetCurrentGcodeMode(3);
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.01, 0x10000);
    t.FeedRate = 0.0000005; // counts as none
    EXPECT_DOUBLE_EQ(Get_ToolATC_FeedRate(&t, -1, nullptr), 15);
    EXPECT_DOUBLE_EQ(Get_ToolATC_PlungeRate(&t, -1, nullptr), 40);
    EXPECT_DOUBLE_EQ(Get_ToolATC_SpeedRPM(&t, -1, nullptr), 60000);
    EXPECT_DOUBLE_EQ(Get_ToolATC_PenetrationDepth(&t, -1, nullptr), 0.003);
    EXPECT_DOUBLE_EQ(Get_ToolATC_FeedRate(&t, 4, nullptr), 7.5);
    t.FeedRate = 9;
    t.speed = 1000;
    EXPECT_DOUBLE_EQ(Get_ToolATC_FeedRate(&t, -1, nullptr), 9);
    EXPECT_DOUBLE_EQ(Get_ToolATC_SpeedRPM(&t, 2, nullptr), 1000);
    // The hook replaces the depth of a single pass. The full depth ignores it and still comes from
    // the tool and job, so the two functions must not be swapped.
    meridal::GcodeParamsHooks().PenetrationDepth = [](int32_t) { return 0.02; };
    EXPECT_DOUBLE_EQ(Get_ToolATC_PenetrationDepth(&t, 0, nullptr), 0.02) << "peck pass depth";
    EXPECT_DOUBLE_EQ(Get_ToolATC_PenetrationDepth_FullNotPeck(&t, 0, nullptr), 0.003);

    // The sign is ignored, since depths may be written as negative Z values.
    EXPECT_TRUE(IsValidPenetrationDepth(-0.0035));
    EXPECT_FALSE(IsValidPenetrationDepth(0.43501));
    EXPECT_FALSE(IsValidFeedRate(0.000001));
    EXPECT_TRUE(IsValidToolPenetrationDepth_DC4080(-100));
    // The path is the diagonal, 5 for legs of 3 and 4, so speed 2 gives 2.5. A speed of 0 gives 0
    // instead of a division by zero.
    EXPECT_DOUBLE_EQ(CalcTravelTime(3, 4, 0, 2), 2.5);
    EXPECT_EQ(CalcTravelTime(3, 4, 0, 0), 0.0);
}

// Clearing PDZ lets the depth of a V tool follow its angle and tip again. The global flag blocks
// this, and other tools keep their PDZ because they have no such geometry to fall back on.
TEST_F(ToolDepthTest, ResetOfVToolDepth) {
    MAIN_TOOL_TABLE_STRUCT v = Tool(0.01, 0x8005A);
    v.PDZ = 0.004;
    fDisableResetVtoolPenetrationDepth = 1;
    EXPECT_FALSE(ResetVtoolPenetrationDepth(&v));
    EXPECT_EQ(v.PDZ, 0.004);
    fDisableResetVtoolPenetrationDepth = 0;
    EXPECT_TRUE(ResetVtoolPenetrationDepth(&v));
    EXPECT_EQ(v.PDZ, 0.0);
    MAIN_TOOL_TABLE_STRUCT stub = Tool(0.01, 0x10000);
    stub.PDZ = 0.004;
    EXPECT_FALSE(ResetVtoolPenetrationDepth(&stub));
    EXPECT_EQ(stub.PDZ, 0.004);
}

// The writer also stores the depth in Gcode_PenetrationDepth. With a null buffer it returns text
// of its own, otherwise the caller's buffer. Read back, Z-0.0040" becomes -4.0, so the reader
// works in mil and keeps the sign.
TEST_F(ToolDepthTest, CommentIsWrittenAndReadBack) {
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.01, 0x10000);
    t.PDZ = 0.004;
    EXPECT_STREQ(Get_ToolATC_Info_Gcode(&t, 0, nullptr), " {Z-0.0040\"/-0.102mm, TH00} ");
    EXPECT_DOUBLE_EQ(Gcode_PenetrationDepth, 0.004);
    char own[96];
    EXPECT_EQ(Get_ToolATC_Info_Gcode(&t, 0, own), own);

    const std::string line = std::string("(T1") + Get_ToolATC_Info_Gcode(&t, 0, nullptr) + ")";
    double d1 = 0, d2 = 0;
    int32_t holder = -1;
    EXPECT_EQ(GetToolDepthFromCommentDC4080(line.c_str(), &d1, &d2, &holder), 5);
    EXPECT_DOUBLE_EQ(d1, -4.0);
    EXPECT_EQ(holder, 0);
}

// In the result, 1 goes with the depth after Z, 2 with the millimetre figure and 4 with the
// holder. The comment must lie inside parentheses, and Z may be lower case but TH may not. Despite
// its name, depth2mm is in mil: -0.102 / 25.4 * 1000 is -4.01575.
TEST_F(ToolDepthTest, CommentReaderCases) {
    struct Case {
        const char* text;
        int32_t inchBits;
        int32_t mmBits;
        double depth;
        double depth2mm;
        int32_t holder;
    };
    const Case cases[] = {
        {"(T1 {Z-0.0040\"/-0.102mm, TH07})", 5, 7, -4.0, -4.0157480, 7},
        {"(T1 {z-0.0040\"/-0.102mm, TH07})", 5, 7, -4.0, -4.0157480, 7},
        {"(T1 {Z-0.0040\"/-0.102mm, th07})", 1, 3, -4.0, -4.0157480, 0},
        {"(T1) {Z-0.0040\"/-0.102mm, TH07}", 0, 0, 0, 0, 0},
        {"T1 {Z-0.0040\"/-0.102mm, TH07}", 0, 0, 0, 0, 0},
        {"(-0.0040\"/-0.102mm)", 2, 2, 0, -4.0157480, 0},
        {"({Zabc\"})", 0, 0, 0, 0, 0},
        {"( {Z .5\" TH12})", 5, 5, 500, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double d1 = 0, d2 = 0;
        int32_t holder = -1;
        EXPECT_EQ(GetToolDepthFromCommentDC4080(c.text, &d1, &d2, &holder), c.inchBits);
        EXPECT_NEAR(d1, c.depth, 1e-9);
        EXPECT_EQ(holder, c.holder);
        d1 = d2 = 0;
        // Set back to -1 so that the second reader has to write the holder itself, including the 0
        // for a text without one.
        holder = -1;
        EXPECT_EQ(GetToolDepthFromCommentDC4080_mm(c.text, &d1, &d2, &holder), c.mmBits);
        EXPECT_NEAR(d2, c.depth2mm, 1e-6);
    }
    EXPECT_EQ(GetToolDepthFromCommentDC4080(nullptr, nullptr, nullptr, nullptr), 0);
}

// Very long runs of the characters the readers look for, then 10000 damaged copies of a valid
// comment. The results may be anything the format allows, but no unknown bit and no holder outside
// two digits.
TEST_F(ToolDepthTest, CommentReadersSurviveHostileText) {
    std::vector<std::string> inputs = {
        std::string(10000, '{'),
        "(" + std::string(100000, 'x') + ")",
        "({Z" + std::string(100000, '9') + "\"/" + std::string(1000, '1') + "mm TH99})",
        "(" + std::string(50000, '"') + "/mm)",
    };
    const std::string valid = "(T1 {Z-0.0040\"/-0.102mm, TH07})";
    std::mt19937 rng(77);
    for (int i = 0; i < 10000; ++i) {
        std::string m = valid;
        // Draws 1 to 255, leaving out 0, which would end the C string early and hide the rest of
        // the text.
        for (int e = 0; e < 3; ++e)
            m[rng() % m.size()] = static_cast<char>(1 + rng() % 255);
        inputs.push_back(m);
    }
    for (const auto& text : inputs) {
        double d1 = 0, d2 = 0;
        int32_t holder = 0;
        const int32_t a = GetToolDepthFromCommentDC4080(text.c_str(), &d1, &d2, &holder);
        const int32_t b = GetToolDepthFromCommentDC4080_mm(text.c_str(), &d1, &d2, &holder);
        ASSERT_EQ(a & ~7, 0);
        ASSERT_EQ(b & ~7, 0);
        ASSERT_TRUE(holder >= 0 && holder <= 99);
    }
}

// The windows are in steps of 10000 per inch. The working width is (10 - 0.5 - 0.25) * 10000 =
// 92500, the machine window starts at minus the home position, and the mirror height is 8 + 2 *
// 0.15 = 8.3.
TEST_F(ToolDepthTest, DeskWindows) {
    EXPECT_TRUE(IsWorkingCoordinates(-5, -5)) << "before the windows are computed";
    DRAW_INFO_STRUCT dis{};
    dis.DeskWidth = 10;
    dis.DeskHeight = 8;
    dis.DPI = 1000;
    Desk_Offset_X_Left = 0.5;
    Desk_Offset_X_Right = 0.25;
    Home_Position_X_in = 0.1;
    Home_Position_Y_in = 0.2;
    meridal::DeskHooks().Get_Center_Line_Offset_Y = [] { return 0.15; };
    meridal::DeskHooks().GetCentralLineY = [] { return 4.0; };
    Calc_Mirror_DeckHeight(&dis);
    EXPECT_DOUBLE_EQ(CentralLineOffsetY, 0.15);
    EXPECT_DOUBLE_EQ(dis.MirrorDeskHeightInch, 8.3);
    EXPECT_DOUBLE_EQ(dis.MirrorDeskHeight, 8300);
    EXPECT_EQ(dis.MirrorDeskHeightSteps, 83000);
    EXPECT_DOUBLE_EQ(dis.MirrorHeightInch, 8.0);
    EXPECT_EQ(CNC_WorkingRectangle[2], 92500);
    EXPECT_EQ(CNC_WorkingRectangle[3], 80000);
    EXPECT_EQ(CNC_MachineRectangle[0], -1000);
    EXPECT_EQ(CNC_MachineRectangle[1], -2000);
    // The edge itself still belongs to the window; one step further does not.
    EXPECT_TRUE(IsWorkingCoordinates(92500, 0));
    EXPECT_FALSE(IsWorkingCoordinates(92501, 0));
    EXPECT_FALSE(IsWorkingCoordinates(0, -1));
    EXPECT_FALSE(is_ATC_mode());
    EXPECT_FALSE(Set_SoftLimit(true, true));
    EXPECT_EQ(Get_SoftLimit_Y(), 0.0);
    // These globals are put back by hand. With the two flags cleared the windows count as not
    // computed, which is what the first check of this test depends on.
    meridal::DeskHooks() = meridal::DESK_HOOKS{};
    Desk_Offset_X_Left = Desk_Offset_X_Right = Home_Position_X_in = Home_Position_Y_in = 0;
    fCNC_WorkingRectangle = fCNC_MachineRectangle = false;
}

} // namespace
