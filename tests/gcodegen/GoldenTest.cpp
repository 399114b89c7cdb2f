// Whole programs compared byte for byte with reviewed files in
// tests/data/gcodegen. MERIDAL_UPDATE_GOLDEN=1 rewrites them (only after a
// change was reviewed).
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test::golden_test {
namespace {

// Writes whole programs for two fixed drawings, an isolation layer and a board cut, and compares
// them with stored files. Each GoldenCase picks the drawing, side, units and clipping. Program
// turns a case into text: it sets the global options, then runs start, layer and end in that order
// into the shared output buffer. A change in a drawing, a depth or the writer therefore changes
// the expected files.
constexpr double kPi = std::numbers::pi;

struct GoldenCase {
    // Serves as both the file name, with .ngc added, and the test name suffix, so it must be
    // unique and made of letters, digits and underscores.
    const char* name;
    bool cut;
    bool bottom;
    bool millimetres;
    bool clipped;
};

// Lines, a rounded corner, a half turn, a full circle and three quarters of
// a turn: every arc form the writer has.
void IsolationLayer(CNCVector& l) {
    ContourBuilder a;
    // The pieces must meet: the arc around (1500, 1000) with radius 500 runs from -90 to 0
    // degrees, from (1500, 500) to (2000, 1000), where the next line starts.
    a.Line(500, 500, 1500, 500)
        .Arc(1500, 1000, 500, -kPi / 2, 0, true)
        .Line(2000, 1000, 2000, 1500)
        .Line(2000, 1500, 500, 1500)
        .Line(500, 1500, 500, 500);
    AddContour(l, a.Build(true));
    // Equal start and end angles would describe an arc of no length; the last flag marks it as a
    // full circle.
    AddContour(l, ContourBuilder().Arc(3000, 1000, 300, 0, 0, true, true).Build(true));
    ContourBuilder c;
    c.Line(500, 2500, 1500, 2500).Arc(1500, 2750, 250, -kPi / 2, kPi / 2, true).Line(
        1500, 3000, 500, 3000);
    AddContour(l, c.Build(false));
    AddContour(l, ContourBuilder().Arc(3000, 2700, 400, 0, 1.5 * kPi, true).Build(false));
}

// A board outline around two cut-outs one level down.
void CutLayer(CNCVector& l) {
    ContourBuilder outline;
    outline.Line(0, 0, 3500, 0).Line(3500, 0, 3500, 3500).Line(3500, 3500, 0, 3500).Line(0, 3500, 0, 0);
    AddContour(l, outline.Build(true, 9, 0));
    AddContour(l, ContourBuilder().Arc(1000, 1000, 400, kPi, kPi, false, true).Build(true, 9, 1));
    // Two lines joined by half turns of radius 200. The second half turn ends at (2000, 2500), the
    // start of the first line, which closes the contour.
    ContourBuilder slot;
    slot.Line(2000, 2500, 3000, 2500)
        .Arc(3000, 2700, 200, -kPi / 2, kPi / 2, true)
        .Line(3000, 2900, 2000, 2900)
        .Arc(2000, 2700, 200, kPi / 2, 1.5 * kPi, true);
    AddContour(l, slot.Build(true, 9, 1));
}

std::string Program(const GoldenCase& c) {
    // The buffer is shared by the cases, so it is emptied first; otherwise earlier text would be
    // part of the result.
    FreeOutputBuffer();
    fGCodeUnits = c.millimetres ? 1 : 0;
    if (c.clipped)
        CRS = {{1.0, 0.7, 3.1, 3.7}, true};
    auto layer = MakeLayer(c.cut ? "/jobs/panel/outline.gko" : "/jobs/panel/top copper.gtl");
    layer->GCodeMirrorY = 0.0;
    layer->DIS.CutToolWidth = 62.5;
    // Both depths are set here so that the stored files do not depend on the default
    // configuration. Isolation runs in mode 0 and the cut in mode 2.
    cnc_RouteDepth[0] = 0.004;
    cnc_RouteDepth[2] = 0.07;
    Current_Gcode_Mode = c.cut ? 2 : 0;
    GCode_Start_Program();
    if (c.cut) {
        CutLayer(*layer);
        layer->GCode_Generate_Cut(c.bottom, 0, 9);
    } else {
        IsolationLayer(*layer);
        layer->GCode_Generate(c.bottom, 0, nullptr, 0);
    }
    GCode_End_Program();
    // Copies by length, so the comparison covers exactly the bytes written and does not rely on a
    // terminating zero.
    return std::string(lpOutputBuffer, dwOutputBuffer);
}

class GoldenTest : public GCodeTest, public testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, MatchesReviewedProgram) {
    const GoldenCase& c = GetParam();
    const std::string got = Program(c);
    ExpectGoldenFile(std::string(TEST_DATA_DIR) + "/" + c.name + ".ngc", got);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, GoldenTest,
    testing::Values(GoldenCase{"isolation_top_inch", false, false, false, false},
                    GoldenCase{"isolation_bottom_inch", false, true, false, false},
                    GoldenCase{"isolation_top_mm", false, false, true, false},
                    GoldenCase{"isolation_bottom_mm", false, true, true, false},
                    GoldenCase{"isolation_top_inch_clipped", false, false, false, true},
                    GoldenCase{"isolation_bottom_mm_clipped", false, true, true, true},
                    GoldenCase{"cut_two_levels", true, false, false, false}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace meridal::test::golden_test
