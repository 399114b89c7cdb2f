// Rapid, split rapid and feed moves, the three arc forms and layer blocks.
#include <cmath>
#include <numbers>

#include "platform/Platform.h"
#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test::moves_test {
namespace {

constexpr double kPi = std::numbers::pi;

class MovesTest : public GCodeTest {
protected:
    std::unique_ptr<CNCVector> layer = MakeLayer();
};

TEST_F(MovesTest, RapidToRememberedPointWritesNothingAndKeepsFeedMotion) {
    layer->GCode_MoveTo_Slow(1000, 2000, -0.01, 15);
    layer->GCode_MoveTo_Fast(1000, 2000, -0.01);
    layer->GCode_MoveTo_Slow(1500, 2000, -0.01, 15);
    const std::vector<std::string> expected = {"N1 G1 X1.00000 Y2.00000 Z-0.01000 F15.0",
                                               "N3 X1.50000"};
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(cnc_G, 1);
}

TEST_F(MovesTest, FeedChangeAloneWritesMotionAndFeed) {
    layer->GCode_MoveTo_Fast(0, 0, 0.1);
    layer->GCode_MoveTo_Slow(0, 0, 0.1, 20);
    layer->GCode_MoveTo_Slow(0, 0, 0.1, 25);
    EXPECT_EQ(Lines()[1], "N2 G1 F20.0");
    EXPECT_EQ(Lines()[2], "N3 F25.0");
}

TEST_F(MovesTest, SplitRapidWritesXYThenZWithTrailingBlanks) {
    fQUENBY = true;
    layer->GCode_MoveTo_Fast(1000, 1000, 0.15);
    layer->GCode_MoveTo_Fast(2000, 1000, 0.15); // Z unchanged is still written
    layer->GCode_MoveTo_Fast(2000, 1000, kGCodeNoValue); // nothing due: no line
    const std::vector<std::string> expected = {"N1 G0 X1.00000 Y3.00000 ", "N2 G0 Z0.15000 ",
                                               "N3 G0 X2.00000 ", "N4 G0 Z0.15000 "};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(MovesTest, ArcForms) {
    struct Case {
        const char* name;
        bool bottom, arcIJ;
        double a1, a2; // atan2 angles in layer pixels
        bool full, ccw, small;
        const char* line; // the arc line
    };
    // Radius 500 about (2000, 2000); the tool already sits on the start.
    const Case cases[] = {
        {"full circle clockwise is G3", false, false, 0, 0, true, false, false,
         "N2 G3 X2.50000 Y2.00000 I-0.500000 J0.000000"},
        {"half turn uses I and J with R chosen", false, false, 0, kPi, false, true, true,
         "N2 G3 X1.50000 Y2.00000 I-0.500000 J0.000000"},
        {"three quarters with R is negative", false, false, 0, 1.5 * kPi, false, false, false,
         "N2 G2 X2.00000 Y2.50000 R-0.500000"},
        {"quarter with R is positive", true, false, 0, 0.5 * kPi, false, true, true,
         "N2 G3 X2.00000 Y-1.50000 R0.500000"},
        {"top side J flips sign", false, true, 0.5 * kPi, kPi, false, true, true,
         "N2 G3 X1.50000 Y2.00000 I0.000000 J0.500000"},
        {"bottom side J keeps sign", true, true, 0.5 * kPi, kPi, false, true, true,
         "N2 G3 X1.50000 Y-2.00000 I0.000000 J-0.500000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGCodeSettings();
        FreeOutputBuffer();
        layer->GCodeMirror = c.bottom ? 1 : 0;
        layer->GCodeMirrorY = -4.0;
        fArcIJ = c.arcIJ;
        const double sx = 2000 + 500 * std::cos(c.a1), sy = 2000 + 500 * std::sin(c.a1);
        const double ex = 2000 + 500 * std::cos(c.a2), ey = 2000 + 500 * std::sin(c.a2);
        layer->GCode_MoveTo_Slow(sx, sy, -0.1, 15);
        layer->GCode_Arc(sx, sy, ex, ey, 2000, 2000, -c.a1, -c.a2, c.full, c.ccw, 15, 0,
                         c.small);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(cnc_G, c.ccw || c.full ? 3 : 2);
    }
}

TEST_F(MovesTest, ArcConnectsFromElsewhereAndUsesWorkingDepth) {
    cnc_RouteDepth[0] = 0.004;
    layer->GCode_Arc(2500, 2000, 2000, 2500, 2000, 2000, 0, -0.5 * kPi, false, false, 0, 0, true);
    const std::vector<std::string> expected = {"N1 G1 X2.50000 Y2.00000 Z-0.00400 F15.0",
                                               "N2 G2 X2.00000 Y1.50000 R0.500000"};
    EXPECT_EQ(Lines(), expected);
}

TEST_F(MovesTest, FullCircleWithDifferentEndsMovesOnToTheEnd) {
    layer->GCode_MoveTo_Slow(2500, 2000, -0.1, 15);
    layer->GCode_Arc(2500, 2000, 2000, 2500, 2000, 2000, 0, -0.5 * kPi, true, true, 15, 0, false);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "N2 G3 X2.50000 Y2.00000 I-0.500000 J0.000000");
    EXPECT_EQ(lines[2], "N3 G1 X2.00000 Y1.50000");
}

TEST_F(MovesTest, ScaledLayerArcs) {
    // Equal factors: centre offsets and radius follow the scale.
    layer->BitmapMode = 1;
    layer->ScaleX = layer->ScaleY = 2.0;
    fArcIJ = true;
    layer->GCode_MoveTo_Slow(1250, 1000, -0.1, 15);
    layer->GCode_Arc(1250, 1000, 1000, 1250, 1000, 1000, 0, -0.5 * kPi, false, false, 15, 0,
                     true);
    EXPECT_EQ(Lines()[1], "N2 G2 X2.00000 Y1.50000 I-0.500000 J0.000000");

    // Unequal factors: chords along the scaled curve, within 0.0001 inch.
    FreeOutputBuffer();
    ResetGCodeSettings();
    layer->ScaleY = 1.0;
    layer->GCode_MoveTo_Slow(1250, 1000, -0.1, 15);
    layer->GCode_Arc(1250, 1000, 1000, 1250, 1000, 1000, 0, -0.5 * kPi, false, false, 15, 0,
                     true);
    const auto lines = Lines();
    ASSERT_GT(lines.size(), 10u);
    double px = 2.5, py = 3.0;
    for (size_t i = 1; i < lines.size(); ++i) {
        double x = px, y = py;
        std::sscanf(lines[i].c_str(), "N%*d G1 X%lf Y%lf", &x, &y);
        const char* xs = std::strstr(lines[i].c_str(), "X");
        const char* ys = std::strstr(lines[i].c_str(), "Y");
        if (xs)
            x = std::atof(xs + 1);
        if (ys)
            y = std::atof(ys + 1);
        // On the ellipse ((X-2)/0.5)^2 + ((Y-3)/0.25)^2 = 1, clockwise on the
        // machine: from (2.5, 3) down to (2, 2.75).
        EXPECT_NEAR(std::hypot((x - 2) / 0.5, (y - 3) / 0.25), 1.0, 1e-4) << lines[i];
        EXPECT_LE(y, py + 1e-9);
        const double mx = (x + px) / 2, my = (y + py) / 2;
        EXPECT_LT(1.0 - std::hypot((mx - 2) / 0.5, (my - 3) / 0.25), 0.0001 / 0.25 + 1e-6);
        px = x;
        py = y;
    }
    EXPECT_NEAR(px, 2.0, 1e-5);
    EXPECT_NEAR(py, 2.75, 1e-5);
}

class LayerBlockTest : public GCodeTest {
protected:
    std::unique_ptr<CNCVector> layer = MakeLayer("/boards/demo board.GTL");
};

TEST_F(LayerBlockTest, DefaultFirstLayerOfTool1) {
    layer->GCode_Start_Layer_Gerber(0, 1);
    const std::vector<std::string> expected = {
        "( Created 09:05:01 07-03-24 from :'demo board' )",
        "( Tool 1: 0.0100\"/0.254mm Insulate Router bit  )",
        "N1 M05 T1 M06 S60000 ( 0.0100\"/0.254mm Insulate Router bit  )", "N2 M03"};
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(cnc_T, 1);
}

TEST_F(LayerBlockTest, SecondLayerKeepsTheToolOnlyInTheSameProgram) {
    layer->GCode_Start_Layer_Gerber(0, 1);
    cnc_X = 5;
    FreeOutputBuffer();
    layer->GCode_Start_Layer_Gerber(2, 1);
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_EQ(cnc_X, kGCodeNoValue);
    FreeOutputBuffer();
    layer->GCode_Start_Layer_Gerber(0, 1);
    EXPECT_EQ(Lines().size(), 4u);
}

TEST_F(LayerBlockTest, ToolSelectorsAndTexts) {
    struct Case {
        const char* name;
        int tool, stencil;
        const char* first;
        const char* change;
    };
    DIS.CutToolWidth = 0; // the layer's copy counts, not the global view
    layer->DIS.CutToolWidth = 62.5;
    layer->StencilPenWidth = 9;
    mtts_cut_tool.speed = 24000;
    const Case cases[] = {
        {"cut tool with the layer width", 9, 0, "( Tool 0: 0.0625\"/1.587mm Cut Router bit  )",
         "N1 M05 T100 M06 S24000 ( 0.0625\"/1.587mm Cut Router bit  )"},
        {"second cut tool from its table", 10, 0, "( Tool 1: 0.0625\"/1.587mm Cut Router bit  )",
         "N1 M05 T101 M06 S24000 ( 0.0625\"/1.587mm Cut2 Router bit  )"},
        {"stencil top", 0, 1, "( Tool 0: 0.0090\"/0.229mm Stub End Mill Stencil Top  )",
         "N1 M05 T100 M06 S60000 ( 0.0080\"/0.203mm Stub End Mill Stencil Top  )"},
        {"stencil bottom", 3, 2, "( Tool 0: 0.0090\"/0.229mm Stub End Mill Stencil Bottom  )",
         "N1 M05 T103 M06 S60000 ( 0.0080\"/0.203mm Stub End Mill Stencil Bottom  )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetGCodeSettings();
        tool_id_zero = 100;
        fStencil_GCode_Mode = c.stencil;
        FreeOutputBuffer();
        layer->GCode_Start_Layer_Gerber(0, c.tool);
        const auto lines = Lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], c.first);
        EXPECT_EQ(lines[2], c.change);
    }
}

TEST_F(LayerBlockTest, OutOfRangeSelectorBeeps) {
    unsigned beeps = 0;
    platform::SetBeepHook([&](unsigned) { ++beeps; });
    layer->GCode_Start_Layer_Gerber(0, 8);
    platform::SetBeepHook(nullptr);
    EXPECT_EQ(beeps, 1u);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "N1 M05 T8 M06 S   0");
}

TEST_F(LayerBlockTest, CommentTextsCannotEndTheComment) {
    auto hostile = MakeLayer("/x/a) G0 Z-1 (b.gbr");
    std::strcpy(mtts_insulate_tool[0].Comment, "fine (0.2)\r\nG0 Z-5");
    std::strcpy(szExtraToolComment, " {Z0.0030\"}\n)M30");
    szSufixSnnnn[0] = 0;
    hostile->GCode_Start_Layer_Gerber(0, 0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "( Created 09:05:01 07-03-24 from :'a} G0 Z-1 {b' )");
    EXPECT_EQ(lines[1],
              "( Tool 0: 0.0080\"/0.203mm Insulate V30 fine {0.2}  G0 Z-5 {Z0.0030\"} }M30 )");
    for (const std::string& l : lines) {
        // Every comment closes exactly once, at its end.
        const size_t open = l.find('(');
        if (open != std::string::npos) {
            EXPECT_EQ(l.find(')'), l.size() - 1) << l;
            EXPECT_EQ(l.find('(', open + 1), std::string::npos) << l;
        }
    }
}

TEST_F(LayerBlockTest, SpeedFallsBackToTheModeTableLimited) {
    Current_Gcode_Mode = 4;
    abs_max_speed_rpm = 24000;
    fStencil_GCode_Mode = 1;
    szSufixSnnnn[0] = 0;
    std::strcpy(szSufixSnnnn, "P1 ");
    layer->GCode_Start_Layer_Gerber(0, 0);
    EXPECT_EQ(Lines()[2].substr(0, 25), "N1 M05 T0 M06 S24000 P1 (");
}

} // namespace
} // namespace meridal::test::moves_test
