// The cut program of a board outline with a breakout tab and a moved entry
// point, compared byte for byte with a reviewed file; MERIDAL_UPDATE_GOLDEN=1
// rewrites it (only after a change was reviewed).
#include "geometry/LayerDraw.h"
#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test {
namespace tab_golden_test {

class TabGoldenTest : public GCodeTest {};

TEST_F(TabGoldenTest, TabbedRectangleWithAMovedEntryPoint) {
    FreeOutputBuffer();
    BreakoutTabSize = 0.02;
    auto layer = MakeLayer("/jobs/panel/outline.gko");
    layer->GCodeMirrorY = 0.0;
    layer->DIS.CutToolWidth = 62.5;
    cnc_RouteDepth[2] = 0.07;
    Current_Gcode_Mode = 2;
    ContourBuilder outline;
    outline.Line(0, 0, 3000, 0).Line(3000, 0, 3000, 2000).Line(3000, 2000, 0, 2000).Line(0, 2000, 0, 0);
    AddContour(*layer, outline.Build(true, 9, 0));
    // The cutter enters at the top right corner; the tab bridges the middle
    // of the bottom edge: a gap of 0.02 in + the cutter's width.
    ASSERT_TRUE(layer->SelectVectorContourEntryPoint_Ex(3000, 2000, true, nullptr));
    ASSERT_TRUE(layer->AddMechanicalTab_Ex(1500, 0, nullptr, false, -1));
    GCode_Start_Program();
    layer->GCode_Generate_Cut(false, 0, 9);
    GCode_End_Program();
    const std::string got(lpOutputBuffer, dwOutputBuffer);
    EXPECT_NE(got.find("X1.45875"), std::string::npos) << "the gap starts 0.04125 in before the middle";
    ExpectGoldenFile(std::string(TEST_DATA_DIR) + "/cut_tab_entry.ngc", got);
}

} // namespace tab_golden_test
} // namespace meridal::test
