// A polyline drawing's route program: nearest-first order with the nearer
// end, the machining region (whole polylines), the machining window (piece
// by piece), the first insulation tool only, mirrored text; and reviewed
// whole programs.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "foundation/Tarray.h"
#include "gcodegen/PNCOrder.h"
#include "gcodegen/VectorClip.h"
#include "geometry/PNCClass.h"
#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test {
namespace {

// A layer holding the drawing of a file text (polylines kept apart).
std::unique_ptr<CNCVector> PNCLayer(const std::string& text, const char* name = "/art/logo.pnc") {
    auto layer = MakeLayer(name);
    layer->PNCClass = new TPNCClass(name);
    EXPECT_TRUE(layer->PNCClass->LoadFromMemory(text.c_str(), static_cast<uint32_t>(text.size())));
    return layer;
}

void MarkClosed(TPNCClass& s, int32_t i) {
    POLYLINE_PNCCLASS_STRUCT r{};
    s.ArrayPolylines->GetFromIndex(i, &r);
    r.Closed = 1;
    s.ArrayPolylines->SetFromIndex(i, &r);
}

// A machining region: an axis-parallel box in machine inches.
class BoxSelect : public TCNCSelect {
public:
    BoxSelect(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
    int32_t UserRectCount() const override { return 1; }
    int32_t RegionPolygonCount() const override { return 0; }
    bool IsInSide(double x, double y) override {
        return x >= x1_ && x <= x2_ && y >= y1_ && y <= y2_;
    }

private:
    double x1_, y1_, x2_, y2_;
};

// The X/Y targets of the G0/G1 lines after the header, as "G0 x y" /
// "G1 x y" with the modal values filled in (Z lines give "Z").
std::vector<std::string> Moves(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::string g = "?", x = "?", y = "?";
    const std::regex word("([GXYZ])(-?[0-9.]+)");
    for (const std::string& l : lines) {
        if (l.empty() || l[0] != 'N' || l.find("M0") != std::string::npos)
            continue;
        bool xy = false, z = false;
        for (auto it = std::sregex_iterator(l.begin(), l.end(), word); it != std::sregex_iterator();
             ++it) {
            const std::string k = (*it)[1], v = (*it)[2];
            if (k == "G")
                g = v;
            else if (k == "X")
                x = v, xy = true;
            else if (k == "Y")
                y = v, xy = true;
            else
                z = true;
        }
        if (xy)
            out.push_back("G" + g + " " + x + " " + y);
        else if (z)
            out.push_back("G" + g + " Z");
    }
    return out;
}

class PNCProgramTest : public GCodeTest {
protected:
    void TearDown() override {
        CNCSelect = nullptr;
        CRS = {};
        GCodeTest::TearDown();
    }
};

TEST(PNCOrder, NearestFreeEndFirst) {
    struct Case {
        const char* name;
        std::vector<PNC_ORDER_CANDIDATE> cand;
        std::vector<std::pair<uint64_t, bool>> order;
    } cases[] = {
        // From (5, 0) B's end (6, 0) is nearer than its start (9, 0).
        {"second_reversed",
         {{1, 1000, 0, 5000, 0, true, true}, {2, 9000, 0, 6000, 0, true, true}},
         {{1, false}, {2, true}}},
        // A closed polyline is entered at its first point even when its last
        // point would be nearer, and the search goes on from its first point.
        {"closed_at_first_point",
         {{1, 5000, 5000, 0, 0, true, false}, {2, 5000, 5100, 9000, 0, true, true}},
         {{1, false}, {2, false}}},
        // Equal distances: the later polyline wins.
        {"tie_later_wins",
         {{1, 1000, 0, 2000, 0, true, true}, {2, -1000, 0, -2000, 0, true, true}},
         {{2, false}, {1, false}}},
        {"unreadable_skipped", {{1, 0, 0, 0, 0, false, false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = OrderPNCNearestFirst(c.cand, 0, 0);
        ASSERT_EQ(got.size(), c.order.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].key, c.order[i].first);
            EXPECT_EQ(got[i].reversed, c.order[i].second);
        }
    }
}

TEST_F(PNCProgramTest, SecondPolylineIsCutFromItsNearerEnd) {
    auto layer = PNCLayer("U\nX1Y0\nX5Y0\nU\nX9Y0\nX6Y0\n");
    ASSERT_TRUE(layer->GCode_Generate_PNCClass(true, 0, 0));
    const auto m = Moves(Lines());
    const std::vector<std::string> want = {"G0 1.00000 0.00000", "G1 Z", "G1 5.00000 0.00000",
                                           "G0 Z", "G0 6.00000 0.00000", "G1 Z",
                                           "G1 9.00000 0.00000", "G0 Z"};
    EXPECT_EQ(m, want);
    // The set is not changed by writing.
    double x, y;
    POLYLINE_PNCCLASS_STRUCT r{};
    layer->PNCClass->ArrayPolylines->GetFromIndex(1, &r);
    ASSERT_TRUE(GetFirstPoint_PNCClass(&r, &x, &y, 1));
    EXPECT_EQ(x, 9.0);
}

TEST_F(PNCProgramTest, ClosedSquareEnteredAtItsFirstPointAndClosed) {
    // The square's first point (3, 3) is far; its corner (1, 1) is nearer.
    auto layer = PNCLayer("U\nX3Y-3\nX1Y-3\nX1Y-1\nX3Y-1\n");
    MarkClosed(*layer->PNCClass, 0);
    ASSERT_TRUE(layer->GCode_Generate_PNCClass(true, 0, 0));
    const auto m = Moves(Lines());
    ASSERT_GE(m.size(), 6u);
    EXPECT_EQ(m[0], "G0 3.00000 3.00000");
    EXPECT_EQ(m[m.size() - 2], "G1 3.00000 3.00000"); // the closing side
}

TEST_F(PNCProgramTest, RegionDropsWholePolylinesAndTheWindowCutsThem) {
    // The second polyline has one vertex at x = 5, outside the box to 4.
    const std::string text = "U\nX1Y-1\nX2Y-1\nU\nX1Y-2\nX3Y-2\nX5Y-2\nX3Y-3\nX1Y-3\n";
    {
        auto layer = PNCLayer(text);
        BoxSelect region(0, 0, 4, 4);
        CNCSelect = &region;
        ASSERT_TRUE(layer->GCode_Generate_PNCClass(true, 0, 0));
        const auto m = Moves(Lines());
        EXPECT_EQ(m, (std::vector<std::string>{"G0 1.00000 1.00000", "G1 Z", "G1 2.00000 1.00000",
                                               "G0 Z"}));
        CNCSelect = nullptr;
    }
    FreeOutputBuffer();
    ResetGCodeSettings();
    {
        // Leaving the window at x = 4 and entering again: retract, rapid, plunge.
        auto layer = PNCLayer(text);
        CRS = {{0, 0, 4, 4}, true};
        ASSERT_TRUE(layer->GCode_Generate_PNCClass(true, 0, 0));
        const auto m = Moves(Lines());
        const std::vector<std::string> want = {
            "G0 1.00000 1.00000", "G1 Z", "G1 2.00000 1.00000", "G0 Z",
            "G0 1.00000 2.00000", "G1 Z", "G1 3.00000 2.00000", "G1 4.00000 2.00000",
            "G0 Z",               "G0 4.00000 2.50000", "G1 Z", "G1 3.00000 3.00000",
            "G1 1.00000 3.00000", "G0 Z"};
        EXPECT_EQ(m, want);
    }
}

TEST_F(PNCProgramTest, WindowPiecesOfOneDiagonal) {
    struct Case {
        const char* name;
        RECT_DOUBLE window;
        std::vector<std::string> moves;
    } cases[] = {
        // Kept from (2, 2) to (4, 4); the tool is nowhere yet, so the piece
        // runs as the clipper gives it.
        {"through_two_edges", {2, 1, 4, 8}, {"G0 2.00000 2.00000", "G1 Z", "G1 4.00000 4.00000", "G0 Z"}},
        // Through the corner (2, 2): the piece to (4, 4) is kept.
        {"through_a_corner", {2, 2, 4, 8}, {"G0 2.00000 2.00000", "G1 Z", "G1 4.00000 4.00000", "G0 Z"}},
        // Along the window's edge: inside, whole.
        {"along_an_edge", {0, 0, 10, 10}, {"G0 0.00000 0.00000", "G1 Z", "G1 10.00000 10.00000", "G0 Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeOutputBuffer();
        ResetGCodeSettings();
        auto layer = PNCLayer("U\nX0Y0\nX10Y-10\n");
        CRS = {c.window, true};
        ASSERT_TRUE(layer->GCode_Generate_PNCClass(true, 0, 0));
        EXPECT_EQ(Moves(Lines()), c.moves);
    }
}

TEST_F(PNCProgramTest, OnlyTheFirstInsulationToolAndOnlyWithASet) {
    auto layer = PNCLayer("U\nX0Y0\nX1Y0\n");
    EXPECT_FALSE(layer->GCode_Generate_PNCClass(false, 0, 1));
    EXPECT_EQ(Output(), "");
    auto empty = MakeLayer();
    EXPECT_FALSE(empty->GCode_Generate_PNCClass(false, 0, 0));
    EXPECT_FALSE(empty->IsPNCClass());
    EXPECT_TRUE(layer->IsPNCClass());
}

TEST_F(PNCProgramTest, TextIsMirroredAboutItsOwnCentreLineOnTheMirroredView) {
    // Text from y 1 to 3 (stored -1..-3): a point at stored -1 goes to -3.
    const std::string text = "U\nX0Y1\nX1Y3\n#Text=0041\n";
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored);
        FreeOutputBuffer();
        ResetGCodeSettings();
        auto layer = PNCLayer(text);
        layer->Mirror = mirrored ? 1 : 0;
        ASSERT_TRUE(layer->GCode_Generate_PNCClass(true, 0, 0));
        const auto m = Moves(Lines());
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m[0], mirrored ? "G0 0.00000 -3.00000" : "G0 0.00000 -1.00000");
    }
}

// Whole programs of a small drawing: two joined strokes, a closed outline
// and a stroke that leaves the window.
std::string DrawingProgram(bool bottom, bool clipped) {
    FreeOutputBuffer();
    if (clipped)
        CRS = {{0.6, 3.9, 1.6, 4.5}, true};
    auto layer = MakeLayer("/art/badge.pnc");
    layer->PNCClass = new TPNCClass("/art/badge.pnc");
    const std::string file = std::string(TEST_DATA_DIR) + "/pnc/badge.pnc";
    EXPECT_TRUE(layer->PNCClass->LoadFromFile(file.c_str()));
    layer->PNCClass->Optimize();
    layer->OffsetX = layer->GCodeOffsetX = 250;
    layer->GCodeOffsetY = 250;
    layer->GCodeMirrorY = 0;
    cnc_RouteDepth[0] = 0.004;
    Current_Gcode_Mode = 0;
    GCode_Start_Program();
    layer->GCode_Generate_PNCClass(bottom, 0, 0);
    GCode_End_Program();
    CRS = {};
    return std::string(lpOutputBuffer, dwOutputBuffer);
}

struct DrawingCase {
    const char* name;
    bool bottom;
    bool clipped;
};

class PNCGoldenTest : public GCodeTest, public testing::WithParamInterface<DrawingCase> {};

TEST_P(PNCGoldenTest, MatchesReviewedProgram) {
    const DrawingCase& c = GetParam();
    const std::string got = DrawingProgram(c.bottom, c.clipped);
    const std::string path = std::string(TEST_DATA_DIR) + "/" + c.name + ".ngc";
    ExpectGoldenFile(path, got);
}

INSTANTIATE_TEST_SUITE_P(Programs, PNCGoldenTest,
                         testing::Values(DrawingCase{"pnc_drawing_top", false, false},
                                         DrawingCase{"pnc_drawing_top_clipped", false, true}),
                         [](const testing::TestParamInfo<DrawingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace meridal::test
