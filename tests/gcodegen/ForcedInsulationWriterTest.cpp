// The forced-insulation polylines in the insulation program: their order,
// the machining regions and window, and whole programs against reviewed
// files (MERIDAL_UPDATE_GOLDEN=1 rewrites them after a reviewed change).

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gcodegen/ContourOrder.h"
#include "gcodegen/ForcedInsulationWriter.h"
#include "gcodegen/VectorClip.h"
#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test {
namespace {

// Lays polylines and contours on small test layers, runs the forced-insulation writer over them
// and judges the text left in the shared output buffer. AddPolyline stores each point as an x, y
// pair of floats and appends a record of count and pointer, making the layer's list on first use.
// The fixture installs the writer hooks and sets global switches, which hold until TearDown puts
// them back. Single behaviours are checked by counting plunges and finding the begin and end
// comments. Whole programs are compared byte for byte with stored files.
void AddPolyline(CNCVector& layer, std::initializer_list<std::pair<double, double>> pts) {
    if (!layer.ArrayForcedInsulation)
        layer.ArrayForcedInsulation = new Tarray(sizeof(VORONOI_POLYLINE_RC), 1, 1000);
    // Two floats per point, so three points need 24 bytes.
    auto* p = static_cast<float*>(__farmalloc(static_cast<uint32_t>(pts.size() * 2 * sizeof(float))));
    int32_t k = 0;
    for (const auto& [x, y] : pts) {
        p[2 * k] = static_cast<float>(x);
        p[2 * k + 1] = static_cast<float>(y);
        ++k;
    }
    VORONOI_POLYLINE_RC rc{k, p};
    layer.ArrayForcedInsulation->Insert(static_cast<uint64_t>(layer.ArrayForcedInsulation->count) + 1,
                                        &rc);
}

class ForcedWriterTest : public GCodeTest {
protected:
    // The base SetUp resets the settings, so the values for these tests have to be set after it.
    // The hooks are saved before the install call so that TearDown can restore them.
    void SetUp() override {
        GCodeTest::SetUp();
        saved_ = ForcedInsulationWriters();
        InstallForcedInsulationWriters();
        fCalcForcedInsulation = true;
        cnc_RouteDepth[0] = 0.004;
        Current_Gcode_Mode = 0;
    }
    // CNCSelect may still point at a selection object local to the finished test, so it is cleared
    // here, together with the window.
    void TearDown() override {
        ForcedInsulationWriters() = saved_;
        fCalcForcedInsulation = false;
        CNCSelect = nullptr;
        CRS = {};
        GCodeTest::TearDown();
    }
    // The plunges (feed moves down from the rapid height) of the output.
    static int Plunges(const std::vector<std::string>& lines) {
        // The pattern needs G1 directly followed by a negative Z, so a feed move that also names X
        // or Y before Z is not counted.
        int n = 0;
        for (const std::string& l : lines)
            if (l.find(" G1 Z-") != std::string::npos)
                ++n;
        return n;
    }
    FORCED_INSULATION_WRITERS saved_;
};

// In the chain case entry 1 starts 1 from the origin and ends at x 40. Entry 0 is then 10 away
// against 21 for entry 2, and ends at x 60. From there entry 2's last point is 1 away and its
// first 10, so it is cut backwards.
TEST(NearestEndOrder, TiesAndReversals) {
    struct Case {
        const char* name;
        std::vector<POLYLINE_ENDS> ends;
        std::vector<std::pair<int, bool>> expected;
    };
    const std::vector<Case> cases = {
        // Both first points 10 from the origin: the later entry wins.
        {"tie", {{10, 0, 20, 0}, {0, 10, 0, 20}}, {{1, false}, {0, false}}},
        // The last point is the nearer end: cut backwards.
        {"reversed", {{100, 0, 3, 4}}, {{0, true}}},
        // Each cut ends where the next search starts.
        {"chain", {{50, 0, 60, 0}, {1, 0, 40, 0}, {70, 0, 61, 0}},
         {{1, false}, {0, false}, {2, true}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each case searches from the origin.
        double px = 0, py = 0;
        const auto order = OrderNearestEnd(c.ends, px, py);
        std::vector<std::pair<int, bool>> got;
        for (const auto& o : order)
            got.push_back({o.index, o.fromLast});
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(ForcedWriterTest, NothingWithoutPolylines) {
    auto layer = MakeLayer();
    EXPECT_FALSE(layer->GCode_Generate_ForcedInsulation_Std(false, 1));
    EXPECT_FALSE(layer->GCode_Generate_ForcedInsulation_Clip(false, 1));
    EXPECT_TRUE(Output().empty());
}

// A selection that leaves out one point of a polyline drops the whole
// polyline; the others are cut.
class HalfDesk : public TCNCSelect {
public:
    int32_t UserRectCount() const override { return 1; }
    int32_t RegionPolygonCount() const override { return 0; }
    // The point comes in inches and y is ignored: 900 pixels at 1000 per inch is 0.9 and inside,
    // 1100 is 1.1 and outside.
    bool IsInSide(double x, double) override { return x < 1.0; }
};

TEST_F(ForcedWriterTest, ARegionThatExcludesAPointDropsThePolyline) {
    auto layer = MakeLayer();
    AddPolyline(*layer, {{100, 100}, {400, 100}});
    AddPolyline(*layer, {{900, 200}, {1100, 200}}); // crosses x = 1 inch
    HalfDesk half;
    CNCSelect = &half;
    EXPECT_TRUE(layer->GCode_Generate_ForcedInsulation_Std(false, 1));
    const auto lines = Lines();
    EXPECT_EQ(Plunges(lines), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "( Forced Insulation - Begin )"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "( Forced Insulation - End )"), lines.end());

    FreeOutputBuffer();
    auto outside = MakeLayer();
    // Both points lie beyond 1 inch, so no polyline is left to cut and the call returns false.
    AddPolyline(*outside, {{1500, 100}, {1800, 100}});
    EXPECT_FALSE(outside->GCode_Generate_ForcedInsulation_Std(false, 1));
}

TEST_F(ForcedWriterTest, TheWindowCutsAPolylineThatLeavesAndComesBackInTwoPieces) {
    auto layer = MakeLayer();
    // Machine y of layer y on the top side: 4 - y / 1000. The polyline goes
    // out of the window (y 1..3 inches) and back in.
    AddPolyline(*layer, {{1000, 1500}, {1000, 500}, {1200, 500}, {1200, 1500}});
    // The ends lie at machine y 2.5 and the middle points at 3.5, above the upper edge at 3. What
    // stays is one piece at x 1.0 and one at x 1.2, each with its own plunge.
    CRS = {{0.5, 1.0, 3.0, 3.0}, true};
    EXPECT_TRUE(layer->GCode_Generate_ForcedInsulation(false, 1));
    EXPECT_EQ(Plunges(Lines()), 2);
}

std::string GoldenProgram(bool clipped) {
    FreeOutputBuffer();
    if (clipped)
        CRS = {{0.9, 1.0, 3.1, 3.6}, true};
    auto layer = MakeLayer("/jobs/panel/top copper.gtl");
    layer->GCodeMirrorY = 0.0;
    ContourBuilder a;
    a.Line(500, 500, 1500, 500).Line(1500, 500, 1500, 1500).Line(1500, 1500, 500, 1500).Line(
        500, 1500, 500, 500);
    AddContour(*layer, a.Build(true));
    auto copper = MakeLayer("/jobs/panel/top copper.gtl");
    // The polylines sit on a second layer, which is handed to GCode_Generate beside the one with
    // the contour. In the clipped run this first one, x 1.6 and y 3.4 to 2.6, lies wholly inside
    // the window, while the next starts at x 0.4, left of the edge at 0.9.
    AddPolyline(*copper, {{1600, 600}, {1600, 1400}});
    AddPolyline(*copper, {{400, 1600}, {1000, 1600.5}, {1600, 1600}});
    AddPolyline(*copper, {{2500, 2600}, {2000, 2600}, {2000, 3200}});
    GCode_Start_Program();
    layer->GCode_Generate(false, 0, copper.get(), 0);
    GCode_End_Program();
    return std::string(lpOutputBuffer, dwOutputBuffer);
}

TEST_F(ForcedWriterTest, MatchesReviewedPrograms) {
    // The unclipped program has to come first: GoldenProgram sets the window but does not clear
    // it, so in the other order both would be clipped.
    for (bool clipped : {false, true}) {
        const std::string got = GoldenProgram(clipped);
        const std::string path = std::string(TEST_DATA_DIR) + "/isolation_forced_insulation" +
                                 (clipped ? "_clipped" : "") + ".ngc";
        if (const char* update = std::getenv("MERIDAL_UPDATE_GOLDEN"); update && *update == '1') {
            // Binary mode keeps the CR LF pairs as they were written.
            std::ofstream(path, std::ios::binary) << got;
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "missing " << path;
        const std::string want((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_EQ(want, got) << path;
        // A stored file without the section would match output without it, so both comments are
        // also looked for directly.
        EXPECT_NE(got.find("( Forced Insulation - Begin )\r\n"), std::string::npos);
        EXPECT_NE(got.find("( Forced Insulation - End )\r\n"), std::string::npos);
    }
}

} // namespace
} // namespace meridal::test
