// Isolation, stencil, IPD and cut programs of a layer: direction, order,
// filters, and what a bad or empty layer gives.
#include "gcodegen/ContourOrder.h"
#include "geometry/InsulationSettings.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tests/gcodegen/ProgramReader.h"

namespace meridal::test {
namespace {

class ProgramsTest : public GCodeTest {
protected:
    void TearDown() override {
        fInsulationProblemDetector = false;
        fCalcForcedInsulation = false;
        ForcedInsulationWriters() = {};
        GCodeTest::TearDown();
    }
    // Where each contour was entered: the machine point of every plunge.
    static std::vector<std::pair<double, double>> Entries() {
        std::vector<std::pair<double, double>> out;
        for (const Move& m : ReadMoves(Output()))
            if (m.g == 1 && m.z < 0 && m.z0 >= 0)
                out.emplace_back(m.x, m.y);
        return out;
    }
    static POLYLINE_VECTOR_STRUCT Open(double x1, double y1, double x2, double y2,
                                       int32_t tool = 0, int32_t level = 0) {
        return ContourBuilder().Line(x1, y1, x2, y2).Build(false, tool, level);
    }
    std::unique_ptr<CNCVector> layer = MakeLayer();
};

using Points = std::vector<std::pair<double, double>>;

TEST_F(ProgramsTest, TiesGoToTheHighestIndex) {
    AddContour(*layer, Open(3000, 4000, 3000, 3500)); // 5000 from the origin
    AddContour(*layer, Open(4000, 3000, 3500, 3000)); // as far, stored later
    ASSERT_TRUE(layer->GCode_Generate(false, 0, nullptr, 0));
    EXPECT_EQ(Entries(), (Points{{4, 1}, {3, 0}}));
}

TEST_F(ProgramsTest, NextSearchStartsAtFirstPointOfClosedAndLastPointOfOpen) {
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        FreeOutputBuffer();
        ResetGCodeSettings();
        auto l = MakeLayer();
        AddContour(*l, ContourBuilder().Line(100, 0, 3000, 0).Build(closed));
        AddContour(*l, Open(2900, 100, 2900, 500)); // near the first one's end
        AddContour(*l, Open(150, 120, 150, 500));   // near its start, farther from the origin
        ASSERT_TRUE(l->GCode_Generate(false, 0, nullptr, 0));
        const Points entries = Entries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[1], closed ? std::make_pair(0.15, 3.88) : std::make_pair(2.9, 3.9));
    }
}

TEST_F(ProgramsTest, DirectionMatrix) {
    struct Case {
        int cdm;
        int stencil;
        bool flipped;
        bool reversed;
    } cases[] = {
        {1, 0, false, false}, {2, 0, false, true},  {5, 0, false, false}, {1, 1, false, true},
        {2, 1, false, false}, {1, 0, true, true},   {2, 0, true, false},  {1, 1, true, false},
        {2, 1, true, true},   {0, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cdm << " " << c.stencil << " " << c.flipped);
        FreeOutputBuffer();
        ResetGCodeSettings();
        auto l = MakeLayer();
        AddContour(*l, Open(1000, 1000, 2000, 1000));
        ContourDirectionMode = c.cdm;
        fStencil_GCode_Mode = c.stencil;
        l->ReverseDirection = c.flipped;
        POLYLINE_VECTOR_STRUCT before;
        l->ArrayPolyVectorAll->GetFromIndex(0, &before);
        ASSERT_TRUE(l->GCode_Generate(false, 0, nullptr, 0));
        EXPECT_EQ(Entries(), (Points{{c.reversed ? 2.0 : 1.0, 3.0}}));
        // The layer's own contour is untouched.
        POLYLINE_VECTOR_STRUCT after;
        l->ArrayPolyVectorAll->GetFromIndex(0, &after);
        double x = 0, y = 0;
        EXPECT_EQ(after.Stream, before.Stream);
        ASSERT_TRUE(l->GCode_GetFirstPoint(&after, x, y));
        EXPECT_EQ(x, 1000.0);
    }
    // Cuts: the stencil flip does not apply.
    for (const Case& c : cases) {
        if (c.stencil)
            continue;
        SCOPED_TRACE(testing::Message() << "cut " << c.cdm << " " << c.flipped);
        FreeOutputBuffer();
        ResetGCodeSettings();
        auto l = MakeLayer();
        AddContour(*l, Open(1000, 1000, 2000, 1000, 9));
        ContourDirectionMode = c.cdm;
        fStencil_GCode_Mode = 1; // ignored by cuts
        l->ReverseDirection = c.flipped;
        ASSERT_TRUE(l->GCode_Generate_Cut(false, 0, 9));
        EXPECT_EQ(Entries(), (Points{{c.reversed ? 2.0 : 1.0, 3.0}}));
    }
}

TEST_F(ProgramsTest, BitmapLayersTakeOnlyTheContoursOfTheirTool) {
    layer->BitmapMode = 1;
    AddContour(*layer, Open(1000, 1000, 1500, 1000, 0));
    AddContour(*layer, Open(2000, 1000, 2500, 1000, 1));
    AddContour(*layer, Open(3000, 1000, 3500, 1000, 9));
    ASSERT_TRUE(layer->GCode_Generate(false, 0, nullptr, 1));
    EXPECT_EQ(Entries(), (Points{{2, 3}}));
    FreeOutputBuffer();
    ASSERT_TRUE(layer->GCode_Generate_Cut(false, 0, 9));
    EXPECT_EQ(Entries(), (Points{{3, 3}}));
    FreeOutputBuffer();
    layer->BitmapMode = 0; // all of them on other layers
    ASSERT_TRUE(layer->GCode_Generate_Cut(false, 0, 9));
    EXPECT_EQ(Entries().size(), 3u);
}

TEST_F(ProgramsTest, IpdNamesTheCallersToolAndUsesToolZerosFeeds) {
    fInsulationProblemDetector = true;
    mtts_insulate_tool[0].FeedRate = 11;
    mtts_insulate_tool[0].PlungeRate = 22;
    mtts_insulate_tool[3].FeedRate = 33;
    mtts_insulate_tool[3].PlungeRate = 44;
    AddContour(*layer, Open(1000, 1000, 1500, 1000));
    AddContour(*layer, Open(3000, 3000, 3500, 3000), true);
    ASSERT_TRUE(layer->GCode_Generate(false, 0, nullptr, 3));
    const std::string out = Output();
    const size_t begin = out.find("( T3 IPD - Begin )\r\n");
    const size_t end = out.find("( T3 IPD - End )\r\n");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    const std::string main = out.substr(0, begin), ipd = out.substr(begin, end - begin);
    EXPECT_NE(main.find("F44.0"), std::string::npos);
    EXPECT_NE(main.find("F33.0"), std::string::npos);
    EXPECT_NE(ipd.find("F22.0"), std::string::npos);
    EXPECT_NE(ipd.find("F11.0"), std::string::npos);
    EXPECT_EQ(ipd.find("F33.0"), std::string::npos);
    // No layer block of its own.
    EXPECT_EQ(ipd.find("Created"), std::string::npos);

    // On a bitmap layer only tool-0 IPD contours; an empty IPD list writes
    // nothing at all.
    FreeOutputBuffer();
    auto l = MakeLayer();
    l->BitmapMode = 1;
    AddContour(*l, Open(3000, 3000, 3500, 3000, 2), true);
    EXPECT_FALSE(l->GCode_Generate_IPD(false, 0, 2));
    EXPECT_NE(Output().find("( T2 IPD - End )"), std::string::npos);
    FreeOutputBuffer();
    l->FreeArrayPolyVectorAll_IPD();
    l->ArrayPolyVectorAll_IPD = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 10);
    EXPECT_FALSE(l->GCode_Generate_IPD(false, 0, 2));
    EXPECT_EQ(Output(), "");
}

TEST_F(ProgramsTest, CutLevelsRunHighestFirst) {
    // An outline at level 0 near the origin, cut-outs at levels 2 and 1.
    AddContour(*layer, Open(0, 0, 3000, 0, 9, 0));
    AddContour(*layer, Open(2000, 2000, 2200, 2000, 9, 1));
    AddContour(*layer, Open(1000, 1000, 1200, 1000, 9, 2));
    AddContour(*layer, Open(2500, 2500, 2700, 2500, 9, 1));
    ASSERT_TRUE(layer->GCode_Generate_Cut(false, 0, 9));
    EXPECT_EQ(Entries(), (Points{{1, 3}, {2, 2}, {2.5, 1.5}, {0, 4}}));
}

TEST_F(ProgramsTest, EmptyLayersAndBadContours) {
    // No list: nothing at all.
    EXPECT_FALSE(layer->GCode_Generate(false, 0, nullptr, 0));
    EXPECT_FALSE(layer->GCode_Generate_Cut(false, 0, 9));
    EXPECT_EQ(Output(), "");
    // An empty list: the layer block only.
    layer->ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 10);
    EXPECT_FALSE(layer->GCode_Generate(false, 0, nullptr, 0));
    EXPECT_EQ(Lines().size(), 4u);
    FreeOutputBuffer();
    EXPECT_FALSE(layer->GCode_Generate_Cut(false, 0, 9));
    EXPECT_EQ(Lines().size(), 4u);
    // Contours without a stream, without elements or with an unknown first
    // tag are passed over; the good one is written.
    FreeOutputBuffer();
    POLYLINE_VECTOR_STRUCT noStream{};
    noStream.Count = 3;
    AddContour(*layer, noStream);
    auto noElements = ContourBuilder().Line(0, 0, 1, 1).Build(false);
    noElements.Count = 0;
    AddContour(*layer, noElements);
    AddContour(*layer, ContourBuilder().Raw(7).Line(0, 0, 5, 5).Build(false));
    AddContour(*layer, Open(1000, 1000, 2000, 1000));
    EXPECT_TRUE(layer->GCode_Generate(false, 0, nullptr, 0));
    EXPECT_EQ(Entries(), (Points{{1, 3}}));
}

TEST_F(ProgramsTest, FailedCopyWritesNothing) {
    AddContour(*layer, Open(1000, 1000, 2000, 1000));
    AddContour(*layer, Open(1000, 1000, 2000, 1000), true);
    // A capacity no block can hold makes the copy fail.
    for (Tarray* list : {layer->ArrayPolyVectorAll, layer->ArrayPolyVectorAll_IPD}) {
        const int32_t capacity = list->capacity;
        list->capacity = 0x7FFFFFF0;
        FreeOutputBuffer();
        if (list == layer->ArrayPolyVectorAll) {
            EXPECT_FALSE(layer->GCode_Generate(false, 0, nullptr, 0));
            EXPECT_FALSE(layer->GCode_Generate_Cut(false, 0, 9));
        } else {
            EXPECT_FALSE(layer->GCode_Generate_IPD(false, 0, 0));
        }
        EXPECT_EQ(Output(), "");
        list->capacity = capacity;
    }
}

TEST_F(ProgramsTest, ForcedInsulationOnlyForToolZeroWithALayer) {
    static int stdCalls, clipCalls, lastContinuation;
    stdCalls = clipCalls = 0;
    ForcedInsulationWriters().Std = [](CNCVector*, bool, int c) {
        ++stdCalls;
        lastContinuation = c;
        return true;
    };
    ForcedInsulationWriters().Clip = [](CNCVector*, bool, int c) {
        ++clipCalls;
        lastContinuation = c;
        return true;
    };
    auto forced = MakeLayer();
    layer->ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 10);
    fCalcForcedInsulation = true;
    EXPECT_FALSE(layer->GCode_Generate(false, 0, nullptr, 0)); // no layer
    EXPECT_FALSE(layer->GCode_Generate(false, 0, forced.get(), 1)); // not tool 0
    EXPECT_EQ(stdCalls + clipCalls, 0);
    EXPECT_TRUE(layer->GCode_Generate(false, 4, forced.get(), 0)); // counts as written
    EXPECT_EQ(stdCalls, 1);
    EXPECT_EQ(lastContinuation, 5);
    CRS = {{0, 0, 1, 1}, true};
    EXPECT_TRUE(layer->GCode_Generate(true, 0, forced.get(), 0));
    EXPECT_EQ(clipCalls, 1);
    fCalcForcedInsulation = false;
    EXPECT_FALSE(layer->GCode_Generate(false, 0, forced.get(), 0));
    EXPECT_EQ(stdCalls + clipCalls, 2);
    // Without an installed writer the stand-in writes nothing.
    ForcedInsulationWriters() = {};
    EXPECT_FALSE(forced->GCode_Generate_ForcedInsulation(false, 1));
}

TEST(OrderNearestFirst, Cases) {
    using C = ORDER_CANDIDATE;
    double px = 0, py = 0;
    EXPECT_TRUE(OrderNearestFirst({}, px, py).empty());
    EXPECT_TRUE(OrderNearestFirst({C{1, 1, 1, 1, false}}, px, py).empty());
    // Equal distances: the highest index first; then on from its next point.
    const std::vector<C> tie = {C{3, 4, 3, 4, true}, C{4, 3, 100, 100, true},
                                C{0, 50, 0, 50, false}, C{99, 99, 0, 0, true}};
    px = py = 0;
    EXPECT_EQ(OrderNearestFirst(tie, px, py), (std::vector<int32_t>{1, 3, 0}));
    EXPECT_EQ(px, 3.0);
    EXPECT_EQ(py, 4.0);
    // Beyond the starting best nothing is taken.
    px = py = 0;
    EXPECT_TRUE(OrderNearestFirst({C{1e11, 0, 0, 0, true}}, px, py).empty());
}

} // namespace
} // namespace meridal::test
