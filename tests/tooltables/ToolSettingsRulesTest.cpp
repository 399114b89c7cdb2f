// The tool settings dialogs' rules without widgets: texts and read-back, the
// derived depths with their V rule, the drawing geometry, the spike-removal
// and rubout rows, and the G-code mode the row texts borrow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/Translate.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolSettingsRules.h"

namespace tool_settings_rules_test {

using namespace meridal;
using meridal::test::SettingsReset;
using meridal::test::Tool;

namespace {

// The 0x80000 bit marks a V tool and the low byte holds its angle, 0x5A being 90 degrees.
constexpr int32_t kV90 = 0x8005A;
constexpr int32_t kEndMill = 0x10000;

TEST(ToolSettingsTexts, InchesMilAndMillimetres) {
    SettingsReset reset;
    EXPECT_EQ(SingleToolDiameterText(0.0313), "0.0313");
    EXPECT_EQ(SingleToolDepthText(0.00315), "3.2");
    EXPECT_EQ(SingleToolDefaultDepthText(0.003), "(3.0)");
    EXPECT_EQ(SingleToolTipText(0.0045), "4.5");
    EXPECT_EQ(HelperDrillButtonText(0.04), "40.0 mil");
    EXPECT_EQ(StencilSettingText(4.0), "4.0 mil");
    // Switches the unit for everything below; the same values then go through 25.4, so 0.003 reads
    // 0.076 mm.
    SettingsReset::Metric();
    EXPECT_EQ(SingleToolDiameterText(0.0313), "0.795 mm (31.3)");
    EXPECT_EQ(SingleToolDepthText(0.003), "0.076 mm (3.0)");
    EXPECT_EQ(SingleToolDefaultDepthText(0.003), "(0.076 mm)");
    EXPECT_EQ(SingleToolTipText(0.0045), "0.114");
    EXPECT_EQ(HelperDrillButtonText(0.04), "1.016 mm");
    EXPECT_EQ(StencilSettingText(4.0), "0.102 mm");
}

// The tip must stay 0.05 mil narrower than the tool, so 9.96 on a 10 mil tool is cut to 9.95.
// Clamping is reported so that the caller can show the corrected value. Unreadable text gives 0
// without the report, because nothing was limited.
TEST(ToolSettingsRead, TipIsClampedToTheToolAndBadTextReadsZero) {
    SettingsReset reset;
    struct Case {
        const char* text;
        double diameter, tip;
        bool clamped;
    } cases[] = {
        {"50", 0.010, 0.00995, true}, {"3", 0.010, 0.003, false}, {"-2", 0.010, 0.0, true},
        {"abc", 0.010, 0.0, false},   {"", 0.010, 0.0, false},    {"9.96", 0.010, 0.00995, true},
    };
    for (const Case& c : cases) {
        bool clamped = false;
        EXPECT_NEAR(ReadToolTip(c.text, c.diameter, &clamped), c.tip, 1e-12) << c.text;
        EXPECT_EQ(clamped, c.clamped) << c.text;
    }
    // The default depth is shown in parentheses, and reading it as 0 keeps it from turning into a
    // typed override. A negative depth passes through, unlike a negative tip.
    EXPECT_EQ(ReadPenetrationDepth("(3.0)"), 0.0);
    EXPECT_NEAR(ReadPenetrationDepth("4.5"), 0.0045, 1e-12);
    EXPECT_NEAR(ReadPenetrationDepth("-2"), -0.002, 1e-12);
    SettingsReset::Metric();
    EXPECT_NEAR(ReadToolTip("0.1", 0.010, nullptr), 0.1 / 25.4, 1e-12);
    EXPECT_NEAR(TypedMil("0.102"), 4.015748, 1e-6);
    // "80" mm is 3.15 in, which is taken as mil.
    EXPECT_NEAR(DiameterRead("80"), 0.00315, 1e-6);
}

// StencilDerivedPdz returns inches and StencilCutMil returns mil, but both take the foil in mil
// and the job depth in inches. For the plain tool that makes 4 + 0.01 * 1000 = 14 mil.
TEST(ToolSettingsDepth, StencilDepthForVAndPlainTools) {
    SettingsReset reset;
    // V90, 10 mil, tip 2 mil, 4 mil foil: (8 / 2 + 4) / 1000.
    MAIN_TOOL_TABLE_STRUCT v = Tool(0.010, kV90);
    v.ToolTip = 0.002;
    EXPECT_NEAR(StencilDerivedPdz(v, 4.0, 0.01), 0.008, 1e-9);
    // A plain tool: the foil plus the stencil job's depth, in one unit.
    MAIN_TOOL_TABLE_STRUCT e = Tool(0.010, kEndMill);
    EXPECT_NEAR(StencilDerivedPdz(e, 4.0, 0.01), 0.014, 1e-12);
    EXPECT_NEAR(StencilCutMil(10, 0, kEndMill, 4.0, 0.01), 14.0, 1e-9);
    // A tip wider than the tool cuts no groove, only the foil.
    EXPECT_NEAR(StencilCutMil(10, 12, kV90, 4.0, 0.01), 4.0, 1e-9);
}

// The formula divides by the tangent of half the angle. Angle 0 would divide by zero and 180 would
// need the tangent of 90 degrees, so only 1 to 179 count as usable.
TEST(ToolSettingsDepth, VCodesWithoutAUsableAngleTakeThePlainRule) {
    SettingsReset reset;
    for (int32_t type : {0x80000, 0x800C8, 0x800B4, 0x800FF}) {
        const double z = StencilCutMil(10, 2, type, 4.0, 0.01);
        EXPECT_TRUE(std::isfinite(z)) << std::hex << type;
        EXPECT_NEAR(z, 14.0, 1e-9) << std::hex << type;
        EXPECT_EQ(UsableVAngle(type), 0);
    }
    EXPECT_EQ(UsableVAngle(0x80001), 1);
    EXPECT_EQ(UsableVAngle(0x800B3), 179);
    // The low byte says 90, but without the V bit it is not an angle.
    EXPECT_EQ(UsableVAngle(0x1005A), 0);
}

// Gives the depth the tool would have without its PDZ. The tool must come back unchanged, unlike
// with Get_ToolATC_PenetrationDepth, which may write to it.
TEST(ToolSettingsDepth, DerivedDepthIgnoresTheOverride) {
    SettingsReset reset;
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    t.PDZ = 0.02;
    EXPECT_NEAR(DerivedPenetrationDepth(t, 3), def_PenetrationDepth[3], 1e-12);
    EXPECT_NEAR(DerivedPenetrationDepth(t, 0), def_PenetrationDepth[0], 1e-12);
    EXPECT_EQ(t.PDZ, 0.02);
}

// The scale starts at 12.5 pixels per mil and is only ever reduced. In a frame, a depth above 7
// mil multiplies it by 7 / Z and a width above 16 mil by 16 / d: 32 wide and 14 deep gives 12.5 *
// 0.5 * 0.5 = 3.125. The 30 degree tool is 14.93 mil deep and gets a further half. For a stencil
// the limit is 75 / M, so M = 4 allows 18.75 and keeps 12.5.
TEST(ToolDrawingGeometry, ScaleRules) {
    SettingsReset reset;
    struct Case {
        double d, t, z;
        int32_t type;
        bool frame, stencil;
        double m, scale;
    } cases[] = {
        {10, 0, 3, kEndMill, false, false, 0, 12.5},
        {40, 0, 30, kEndMill, false, false, 0, 12.5},   // the dialog never shrinks
        {10, 0, 14, kEndMill, true, false, 0, 6.25},    // 7 / Z
        {32, 0, 3, kEndMill, true, false, 0, 6.25},     // 16 / d
        {32, 0, 14, kEndMill, true, false, 0, 3.125},   // both
        {10, 2, 0, 0x8001E, true, false, 0, 12.5 * 7.0 / (8.0 / (2 * std::tan(M_PI / 12))) * 0.5},
        {10, 0, 0, kEndMill, false, true, 4, 12.5},
        {10, 0, 0, kEndMill, false, true, 10, 7.5},     // 75 / M
    };
    for (const Case& c : cases) {
        ToolDrawingInput in;
        in.d = c.d;
        in.t = c.t;
        in.z = c.z;
        in.type = c.type;
        in.frame = c.frame;
        in.stencil = c.stencil;
        in.m = c.m;
        in.width = 600;
        in.height = 300;
        EXPECT_NEAR(ToolDrawing(in).scale, c.scale, 1e-9) << c.d << " " << c.z;
    }
}

// At 12.5 pixels per mil the 10 mil tool is 125 wide and its 2 mil tip 25. The V depth is not
// given but derived, (10 - 2) / 2 = 4 mil, which is 50 pixels below the band top at 100.
TEST(ToolDrawingGeometry, VToolAndEndMillLayout) {
    SettingsReset reset;
    ToolDrawingInput in;
    in.d = 10;
    in.t = 2;
    in.type = kV90;
    in.width = 600;
    in.height = 300;
    const ToolDrawingGeometry v = ToolDrawing(in);
    EXPECT_TRUE(v.vTool);
    EXPECT_NEAR(v.zMil, 4.0, 1e-9);
    EXPECT_EQ(v.bandTop, 100);
    EXPECT_EQ(v.toolLeft, 200);
    EXPECT_NEAR(v.toolRight - v.toolLeft, 125, 1e-9);
    EXPECT_NEAR(v.tipRight - v.tipLeft, 25, 1e-9);
    EXPECT_NEAR(v.cutBottom, 150, 1e-9);
    ASSERT_EQ(v.dimensions.size(), 3u);
    EXPECT_EQ(v.dimensions[0].label, "t: 2.0 mil");
    EXPECT_EQ(v.dimensions[0].a.y, v.cutBottom + 20);
    EXPECT_EQ(v.dimensions[1].label, "d: 10.0 mil");
    EXPECT_EQ(v.dimensions[1].a.y, v.bandTop - 20);
    EXPECT_EQ(v.dimensions[2].label, "Z: 4.0 mil");
    EXPECT_EQ(v.dimensions[2].a.x, v.toolRight + 30);
    EXPECT_EQ(v.caption, " Cutting depth Z = 4.0 mil ");
    EXPECT_FALSE(v.warn);

    // The same input as a plain tool: t no longer gets a dimension, and the depth comes from z
    // alone, so 0 or less sets the warning.
    in.type = kEndMill;
    in.z = 0;
    const ToolDrawingGeometry e = ToolDrawing(in);
    EXPECT_FALSE(e.vTool);
    ASSERT_EQ(e.dimensions.size(), 2u);
    EXPECT_EQ(e.dimensions[0].label, "d: 10.0 mil");
    EXPECT_TRUE(e.warn);
    EXPECT_EQ(e.caption, " Cutting depth Z = 0.0 mil ");
    in.z = -3;
    EXPECT_TRUE(ToolDrawing(in).warn);

    SettingsReset::Metric();
    in.z = 3;
    EXPECT_EQ(ToolDrawing(in).caption, " Cutting depth Z = 0.076 mm (3.0 mil) ");
}

// The caption is drawn in the chosen language; numbers and units stay as they are.
TEST(ToolDrawingGeometry, CaptionFollowsTheLanguage) {
    SettingsReset reset;
    ToolDrawingInput in;
    in.d = 10;
    in.type = kEndMill;
    in.z = 4;
    in.width = 600;
    in.height = 300;
    // Drops loaded translations and names English as the current language, so the switch below
    // starts from a known state.
    UnInstallTntFormList();
    std::strcpy(szLangPrefix, "EN");
    ASSERT_TRUE(SetLanguage("JP"));
    EXPECT_EQ(ToolDrawing(in).caption, " \u5207\u8FBC\u307F\u6DF1\u3055 Z = 4.0 mil ");
    // Going back to English checks the return path and also leaves the language as later tests
    // expect it.
    ASSERT_TRUE(SetLanguage("EN"));
    EXPECT_EQ(ToolDrawing(in).caption, " Cutting depth Z = 4.0 mil ");
    UnInstallTntFormList();
}

// For the V tool the groove, (10 - 2) / 2, and the 4 mil foil make 8 mil. The plain tool adds the
// foil to the job depth instead, 4 + 10 = 14.
TEST(ToolDrawingGeometry, StencilDimensionsAndBadInputs) {
    SettingsReset reset;
    ToolDrawingInput in;
    in.stencil = true;
    in.d = 10;
    in.t = 2;
    in.m = 4;
    in.f = 2;
    in.type = kV90;
    // In inches, while d, t, m and f are in mil.
    in.jobDepth = 0.01;
    in.width = 600;
    in.height = 300;
    const ToolDrawingGeometry g = ToolDrawing(in);
    EXPECT_NEAR(g.zMil, 8.0, 1e-9);
    EXPECT_EQ(g.caption, " Z = 8.0 mil ");
    std::vector<std::string> labels;
    // Only the first letter is compared, so the order of the dimensions is checked without
    // depending on the numbers.
    for (const auto& d : g.dimensions)
        labels.push_back(d.label.substr(0, 1));
    EXPECT_EQ(labels, (std::vector<std::string>{"t", "d", "Z", "f", "m"}));
    EXPECT_TRUE(g.dimensions.back().orange);
    in.type = kEndMill;
    EXPECT_NEAR(ToolDrawing(in).zMil, 14.0, 1e-9);

    // Angle bytes 0 and 200, NaN and negative inputs: finite, nothing below 0.
    for (int32_t type : {0x80000, 0x800C8}) {
        ToolDrawingInput bad = in;
        bad.stencil = false;
        bad.type = type;
        bad.d = NAN;
        bad.t = -5;
        bad.z = INFINITY;
        const ToolDrawingGeometry b = ToolDrawing(bad);
        EXPECT_TRUE(std::isfinite(b.scale) && b.scale > 0);
        EXPECT_TRUE(std::isfinite(b.zMil));
        EXPECT_GE(b.cutBottom, b.bandTop);
    }
}

// The list runs from 0 to the maximum in even steps, both ends included: 2.5 / 0.25 + 1 = 11 rows.
// A typed value need not be on the list; it is only limited to the range, and text without a
// number gives 0.
TEST(InsulationSettingsRows, SpikeSizesReadAndClamp) {
    SettingsReset reset;
    EXPECT_EQ(IPDListTexts(0, 2.5, 0.25).size(), 11u);
    EXPECT_EQ(IPDListTexts(0, 4.0, 0.25).size(), 17u);
    EXPECT_EQ(IPDListTexts(0, 2.5, 0.25).back(), "2.50");
    EXPECT_NEAR(ReadIPD("2.02", 4.0), 2.02, 1e-12);
    EXPECT_EQ(ReadIPD("spikes", 4.0), 0.0);
    EXPECT_EQ(ReadIPD("-1", 4.0), 0.0);
    EXPECT_EQ(ReadIPD("7", 4.0), 4.0);
    SettingsReset::Metric();
    // Row 4 is 4 * 0.25 = 1 mil, or 0.0254 mm.
    EXPECT_EQ(IPDListTexts(0, 2.5, 0.25)[4], "0.0254");
    EXPECT_NEAR(ReadIPD("0.0508", 2.5), 2.0, 1e-9);
    // 1 mm is about 39 mil, so it is cut to the maximum of 2.5.
    EXPECT_EQ(ReadIPD("1", 2.5), 2.5);
}

// Three rows stand for 1.0, 1.8 and 2.6. A stored 2.0 selects the last row and would come back
// from it as 2.6, so the mapping does not keep values in between. Row -1 gives the middle value.
// Directions are counted from 1, so 3 is row 2, and values outside the range fall to row 0.
TEST(RuboutSettingsRows, OverlapAndDirection) {
    EXPECT_EQ(RuboutOverlapRow(1.8), 1);
    EXPECT_EQ(RuboutOverlapRow(1.0), 0);
    EXPECT_EQ(RuboutOverlapRow(2.0), 2);
    EXPECT_EQ(RuboutOverlapRow(2.6), 2);
    EXPECT_EQ(RuboutOverlapOfRow(0), 1.0);
    EXPECT_EQ(RuboutOverlapOfRow(1), 1.8);
    EXPECT_EQ(RuboutOverlapOfRow(2), 2.6);
    EXPECT_EQ(RuboutOverlapOfRow(-1), 1.8);
    for (int32_t d : {0, 4, -7})
        EXPECT_EQ(RuboutDirectionRow(d), 0);
    EXPECT_EQ(RuboutDirectionRow(3), 2);
}

// The scope sets its mode when created and restores the old one when destroyed, even if that was
// -1, so borrowing a mode for a row text leaves no trace.
TEST(GcodeModeScope, PutsThePreviousModeBack) {
    SettingsReset reset;
    SetCurrentGcodeMode(-1);
    {
        GcodeModeScope scope(3);
        EXPECT_EQ(GetCurrentGcodeMode(), 3);
    }
    EXPECT_EQ(GetCurrentGcodeMode(), -1);
}

} // namespace

} // namespace tool_settings_rules_test
