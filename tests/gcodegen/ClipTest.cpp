// Whole and clipped contours, the region test, and the clipping of lines and
// arcs to the machining window.
#include <clipper.hpp>

#include <numbers>
#include <random>

#include "gcodegen/VectorClip.h"
#include "tests/gcodegen/GCodeTestUtil.h"
#include "tests/gcodegen/ProgramReader.h"

namespace meridal::test {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(ClipRectLine, Cases) {
    // The ex and ey values are the expected ends and count only when the line is kept; rejected
    // rows carry zeros as fillers. A line that shares just one point with the window is rejected,
    // while one lying along an edge is kept.
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        bool kept;
        double ex1, ey1, ex2, ey2;
    } cases[] = {
        {"inside", 1, 1, 9, 2, true, 1, 1, 9, 2},
        {"enters", -5, 5, 5, 5, true, 0, 5, 5, 5},
        {"leaves", 5, 5, 15, 5, true, 5, 5, 10, 5},
        {"crosses, direction kept", 15, 5, -5, 5, true, 10, 5, 0, 5},
        {"vertical through", 5, -5, 5, 15, true, 5, 0, 5, 10},
        {"slanted through", -2, 1, 12, 8, true, 0, 2, 10, 7},
        {"misses", -5, -5, -1, 20, false, 0, 0, 0, 0},
        {"along the bottom edge", -5, 0, 15, 0, true, 0, 0, 10, 0},
        {"touches a corner from outside", -5, 5, 5, 15, false, 0, 0, 0, 0},
        // Corners: two edges meet there, one point is counted.
        {"inside out through a corner", 5, 5, 15, 15, true, 5, 5, 10, 10},
        {"through two corners", -5, -5, 15, 15, true, 0, 0, 10, 10},
        {"outside in through a corner", 15, -5, 5, 5, true, 10, 0, 5, 5},
        {"starts on the edge going out", 10, 5, 15, 5, false, 0, 0, 0, 0},
    };
    // The slanted row shows the arithmetic: from (-2, 1) to (12, 8) the slope is 0.5, so the line
    // meets x = 0 at y = 2 and x = 10 at y = 7.
    const RECT_DOUBLE window{0, 0, 10, 10};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The function cuts the ends in place, so it gets copies and the table stays as written.
        double x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        ASSERT_EQ(clip_rect_line(window, x1, y1, x2, y2), c.kept);
        if (!c.kept)
            continue;
        EXPECT_NEAR(x1, c.ex1, 1e-12);
        EXPECT_NEAR(y1, c.ey1, 1e-12);
        EXPECT_NEAR(x2, c.ex2, 1e-12);
        EXPECT_NEAR(y2, c.ey2, 1e-12);
    }
}

TEST(ClipArc, Cases) {
    struct Case {
        const char* name;
        // The interval from c to d is what gets cut, and a to b is the range asked for. An
        // interval with d below c runs on through zero.
        double c, d, a, b;
        int n;
        double lo, hi;
    } cases[] = {
        {"request inside", 0, kPi, 0.5, 1.0, 1, 0.5, 1.0},
        {"bounds shared with the interval", 0, kPi, 0, kPi / 2, 1, 0, kPi / 2},
        {"the whole interval", 0.5, 1.0, 0, kPi, 1, 0.5, 1.0},
        {"overlap at the start", 1.0, 2.0, 0.5, 1.5, 1, 1.0, 1.5},
        {"overlap at the end", 1.0, 2.0, 1.5, 2.5, 1, 1.5, 2.0},
        {"touching ends only", 1.0, 2.0, 2.0, 3.0, 0, 0, 0},
        {"disjoint", 1.0, 2.0, 3.0, 4.0, 0, 0, 0},
        {"interval across zero", 1.5 * kPi, 0.5 * kPi, 1.75 * kPi, 2.25 * kPi, 1, 1.75 * kPi,
         2.25 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ARC_CLIP_STRUCT in{c.c, c.d, false, false};
        ARC_CLIP_STRUCT out{};
        ASSERT_EQ(clip_arc(&in, c.a, c.b, &out), c.n);
        if (c.n) {
            // Angles are not folded back below a full turn: for the interval across zero, the end
            // stays at 2.25 pi as requested and does not become 0.25 pi. The result must still
            // have its end above its start.
            EXPECT_DOUBLE_EQ(out.Start, c.lo);
            EXPECT_DOUBLE_EQ(out.End, c.hi);
            // Large means more than half a turn. The widest piece in this table is a quarter turn,
            // so false is expected for these rows.
            EXPECT_EQ(out.Large, c.hi - c.lo > kPi);
        }
    }
}

TEST(CalcArcClip, Cases) {
    const RECT_DOUBLE window{0, 0, 10, 10};
    // The array is reused by the calls below, so only as many entries as the latest call returned
    // are meaningful.
    ARC_CLIP_STRUCT p[kMaxArcClipPieces];
    // Centred on the bottom edge: the inside half is [0, pi]; a quarter of it
    // that ends on the edge is kept whole.
    ASSERT_EQ(CalcArcClip(&window, 0, kPi / 2, 5, 0, 2, false, p), 1);
    EXPECT_NEAR(p[0].Start, 0, 1e-12);
    EXPECT_NEAR(p[0].End, kPi / 2, 1e-12);
    // A circle around the whole window, and one inside it.
    EXPECT_EQ(CalcArcClip(&window, 0, 2 * kPi, 5, 5, 20, true, p), 0);
    ASSERT_EQ(CalcArcClip(&window, 0, 2 * kPi, 5, 5, 2, true, p), 1);
    // Only the sweep is compared, because a full circle may be reported from any starting angle.
    EXPECT_NEAR(p[0].End - p[0].Start, 2 * kPi, 1e-12);
    // Cut by the bottom edge and the two sides: two pieces near the bottom
    // corners.
    const int n = CalcArcClip(&window, 0, 2 * kPi, 5, 6, 6.5, true, p);
    // The circle meets the bottom edge at x = 5 ± 2.5 and the sides at y = 6 - 4.15, about 1.85.
    // At the level of the top edge it is already at x = 5 ± 5.12, just outside, so nothing remains
    // near the upper corners.
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
        // The middle is tested along with the ends because the complementary arc outside the
        // window has the same two ends.
        for (double a : {p[i].Start, p[i].End, (p[i].Start + p[i].End) / 2}) {
            const double x = 5 + 6.5 * std::cos(a), y = 6 + 6.5 * std::sin(a);
            EXPECT_TRUE(x >= -1e-9 && x <= 10 + 1e-9 && y >= -1e-9 && y <= 10 + 1e-9) << a;
        }
    }
    // An empty window.
    const RECT_DOUBLE flat{0, 0, 10, 0};
    // A window without height yields no pieces, even though the circle is centred on it and
    // crosses it.
    EXPECT_EQ(CalcArcClip(&flat, 0, 2 * kPi, 5, 0, 2, false, p), 0);
}

// Plays a selection covering machine X from 0 to limitX and Y from 0 to 10, borders included, and
// counts how often it is asked.
class FakeSelect : public TCNCSelect {
public:
    int32_t UserRectCount() const override { return rects; }
    int32_t RegionPolygonCount() const override { return regions; }
    bool IsInSide(double x, double y) override {
        ++asked;
        return x >= 0 && x <= limitX && y >= 0 && y <= 10;
    }
    // One user rectangle by default makes the selection active. The region count matters only once
    // the mechanical switch is on.
    int32_t rects = 1, regions = 0, asked = 0;
    double limitX = 10;
};

class VectorRecordTest : public GCodeTest {
protected:
    void TearDown() override {
        // The pointer may refer to a selection that was local to the test body and is gone by now,
        // so it must not survive into the next test.
        CNCSelect = nullptr;
        fUseMechanicalLayerAsRegion = false;
        GCodeTest::TearDown();
    }
    // A square of one inch with its lower left corner at layer (x, y) pixels.
    POLYLINE_VECTOR_STRUCT Square(double x, double y, bool closed = true, double size = 1000) {
        return ContourBuilder()
            .Line(x, y, x + size, y)
            .Line(x + size, y, x + size, y + size)
            .Line(x + size, y + size, x, y + size)
            .Line(x, y + size, x, y)
            .Build(closed);
    }
    // The test framework builds a new fixture for each test, so mirror, rotation or kind set on
    // this layer does not carry over.
    std::unique_ptr<CNCVector> layer = MakeLayer();
};

TEST_F(VectorRecordTest, WholeContourWithoutWindowOrSelection) {
    // Layer y maps to machine Y as 4 - y / 1000, so the corner at (1000, 1000) becomes X1 Y3. Of
    // the two feeds passed below, 20 goes to the plunge and 10 to the cut. A word that repeats the
    // previous value is left out, which is why most cutting lines name a single axis.
    cnc_RouteDepth[0] = 0.004;
    auto c = Square(1000, 1000);
    // The stream starts at the second corner so the close-up move shows.
    ASSERT_TRUE(layer->VectorRecord2GCode(&c, 20, 10));
    const std::vector<std::string> expected = {
        "N1 G0 X1.00000 Y3.00000 Z0.15000", "N2 G1 Z-0.00400 F20.0", "N3 X2.00000 F10.0",
        "N4 Y2.00000",  "N5 X1.00000",      "N6 Y3.00000",           "N7 G0 Z0.15000"};
    EXPECT_EQ(Lines(), expected);
    FreePolylineVector(&c);
}

TEST_F(VectorRecordTest, ClosedContourIsClosedWhenItsLastElementStopsShort) {
    // The two lines end at layer (1000, 1000), away from the start at (0, 0). Closing adds one
    // more cut back to the start, which is X0 Y4 on the machine.
    auto c = ContourBuilder().Line(0, 0, 1000, 0).Line(1000, 0, 1000, 1000).Build(true);
    ASSERT_TRUE(layer->VectorRecord2GCode(&c, 0, 0));
    const auto moves = ReadMoves(Output());
    // Guards the index below: with fewer than two moves the unsigned subtraction would wrap
    // around.
    ASSERT_GE(moves.size(), 2u);
    EXPECT_EQ(moves[moves.size() - 2].line, "N5 X0.00000 Y4.00000");
    FreePolylineVector(&c);
}

TEST_F(VectorRecordTest, RegionSelectionAdmitsWholeContoursOnly) {
    FakeSelect select;
    CNCSelect = &select;
    auto inside = Square(1000, 1000);
    auto across = Square(1500, 1000);
    // On the machine the first square spans X 1 to 2 and lies within the limit. The second spans
    // 1.5 to 2.5, so some of its corners fall outside and the whole contour is refused.
    select.limitX = 2.2;
    EXPECT_TRUE(layer->VectorRecord2GCode(&inside, 0, 0));
    EXPECT_FALSE(layer->VectorRecord2GCode(&across, 0, 0));
    // Without user rectangles and with the mechanical switches off the
    // selection is not asked.
    select.rects = 0;
    select.regions = 3;
    // Reset so that the count covers the next call alone. The three regions must not cause a
    // question while the switch is off.
    select.asked = 0;
    EXPECT_TRUE(layer->VectorRecord2GCode(&across, 0, 0));
    EXPECT_EQ(select.asked, 0);
    // The same three regions now count, so the selection is asked again and refuses the contour as
    // before.
    fUseMechanicalLayerAsRegion = true;
    EXPECT_FALSE(layer->VectorRecord2GCode(&across, 0, 0));
    FreePolylineVector(&inside);
    FreePolylineVector(&across);
}

TEST_F(VectorRecordTest, HiddenMechanicalContourWritesNothingInEitherForm) {
    layer->Kind = 2;
    auto c = Square(1000, 1000);
    c.Mech.Visible = 0;
    EXPECT_FALSE(layer->VectorRecord2GCode(&c, 0, 0));
    // The square spans X 1 to 2, so this window cuts through it and the second call has to take
    // the clipping route instead of writing the contour whole.
    CRS = {{0, 0, 1.5, 4}, true};
    EXPECT_FALSE(layer->VectorRecord2GCode(&c, 0, 0));
    EXPECT_EQ(Output(), "");
    FreePolylineVector(&c);
}

TEST_F(VectorRecordTest, BadContoursWriteNothing) {
    POLYLINE_VECTOR_STRUCT none{};
    EXPECT_FALSE(layer->VectorRecord2GCode(&none, 0, 0));
    EXPECT_FALSE(layer->VectorRecord2GCode(nullptr, 0, 0));
    auto unknown = ContourBuilder().Raw(77).Build(true);
    EXPECT_FALSE(layer->VectorRecord2GCode(&unknown, 0, 0));
    // The same unknown element again, now with a window set, so that the clipping route has to
    // refuse it too.
    CRS = {{0, 0, 10, 10}, true};
    EXPECT_FALSE(layer->VectorRecord2GCode(&unknown, 0, 0));
    // A truncated stream: the element claims more bytes than there are.
    auto cut = ContourBuilder().Line(0, 0, 1000, 0).Build(false);
    cut.StreamLength = 20;
    EXPECT_FALSE(layer->VectorRecord2GCode(&cut, 0, 0));
    // The output gathers over the calls above, so this one check covers them together.
    EXPECT_EQ(Output(), "");
    FreePolylineVector(&unknown);
    FreePolylineVector(&cut);
}

TEST_F(VectorRecordTest, WindowCases) {
    // Window x 1..2, y 1..3 inches; layer y = (4 - Y) * 1000 on the top side.
    CRS = {{2, 3, 1, 1}, true}; // corners in any order
    struct Case {
        const char* name;
        POLYLINE_VECTOR_STRUCT contour;
        bool written;
        int plunges;
    };
    // The square at (0, 1500) spans machine X 0 to 1, so only its right side lies on the window,
    // giving one cut along that edge. The open contour cuts from X1.5 to X2 at Y2, is outside
    // until Y1.5, then cuts back to X1.5: two separate cuts.
    std::vector<Case> cases;
    cases.push_back({"inside: written whole", Square(1200, 1200, true, 500), true, 1});
    cases.push_back({"outside: nothing", Square(3000, 1200), false, 0});
    // Touches the window's left edge along its right side only.
    cases.push_back({"touching along an edge is clipped", Square(0, 1500), true, 1});
    // Leaves through the right edge and comes back.
    cases.push_back({"out and back: two cuts",
                     ContourBuilder()
                         .Line(1500, 2000, 2500, 2000)
                         .Line(2500, 2000, 2500, 2500)
                         .Line(2500, 2500, 1500, 2500)
                         .Build(false),
                     true, 2});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeOutputBuffer();
        ResetGCodeSettings();
        // Set again after the reset, so the window is in force whatever the reset does to it.
        CRS = {{2, 3, 1, 1}, true};
        EXPECT_EQ(layer->VectorRecord2GCode(&c.contour, 0, 0), c.written);
        const auto moves = ReadMoves(Output());
        int plunges = 0;
        for (const Move& m : moves) {
            // Rapid moves are held to the window as well as cuts. The margin allows for
            // coordinates written with five decimals.
            EXPECT_TRUE(m.x >= 1 - 1e-5 && m.x <= 2 + 1e-5 && m.y >= 1 - 1e-5 && m.y <= 3 + 1e-5)
                << m.line;
            // Only a feed move that starts at or above zero and ends below it counts as a plunge.
            // Cuts running at depth do not qualify, so the count equals the number of separate
            // pieces.
            if (m.g == 1 && m.z < 0 && m.z0 >= 0)
                ++plunges;
        }
        EXPECT_EQ(plunges, c.plunges) << Output();
        FreePolylineVector(&c.contour);
    }
}

TEST_F(VectorRecordTest, ExportShiftPutsPiecesExactlyOnTheWindowEdges) {
    // The shift has to be applied before clipping. The line then still ends exactly at X1 and X2;
    // shifted afterwards, the ends would be off by 0.1234. In Y the shift shows: 4 - 2.0555 gives
    // 1.9445.
    Gcode_LS_offset_X = 123.4;
    Gcode_LS_offset_Y = 55.5;
    CRS = {{1, 1, 2, 3}, true};
    auto c = ContourBuilder().Line(0, 2000, 3000, 2000).Build(false);
    ASSERT_TRUE(layer->VectorRecord2GCode(&c, 0, 0));
    const std::string out = Output();
    EXPECT_NE(out.find("X1.00000 Y1.94450 Z0.15000"), std::string::npos) << out;
    EXPECT_NE(out.find("X2.00000"), std::string::npos) << out;
    FreePolylineVector(&c);
}

TEST_F(VectorRecordTest, CircleAroundTheWindowWritesNothing) {
    // The circle is centred at machine (1.5, 1.5) with radius 1.5, while the window's corners are
    // only about 0.71 away. Its bounding box contains the window, so a box comparison alone cannot
    // rule it out.
    CRS = {{1, 1, 2, 2}, true};
    auto c = ContourBuilder().Arc(1500, 2500, 1500, 0, 0, true, true).Build(true);
    EXPECT_FALSE(layer->VectorRecord2GCode(&c, 0, 0));
    EXPECT_EQ(Output(), "");
    FreePolylineVector(&c);
}

TEST_F(VectorRecordTest, ClippedArcIsCutFromTheEndTheToolIsAt) {
    fArcIJ = true;
    CRS = {{1, 1, 3, 3}, true};
    // Quarter about layer (1000, 2000), radius 500, from angle 0 to pi/2 in
    // layer terms; the window cuts off its left part at X = 1.
    layer->GCodeMirror = 1; // bottom: machine Y = layer Y / 1000
    auto arc = ContourBuilder().MakeArc(1000, 2000, 500, -kPi / 2, kPi, true);
    auto c = ContourBuilder().Arc(arc).Build(false);
    // The tool waits at the far end of the inside piece.
    layer->GCode_MoveTo_Fast(1000, 2500, 0.15);
    // Calls the clipping form directly. The fast move before it has set the tool position that
    // decides which end of the piece comes first.
    ASSERT_TRUE(layer->VectorRecord2GCode_Clip(&c, 0, 0));
    const auto moves = ReadMoves(Output());
    ASSERT_GE(moves.size(), 2u);
    // It plunges where it is and runs the piece the other way round.
    const Move* plunge = nullptr;
    for (const Move& m : moves)
        if (!plunge && m.z < 0)
            plunge = &m;
    ASSERT_TRUE(plunge);
    EXPECT_NEAR(plunge->x, 1.0, 1e-9);
    EXPECT_NEAR(plunge->y, 2.5, 1e-9);
    bool arcSeen = false;
    for (const Move& m : moves)
        if (m.g == 2 || m.g == 3) {
            arcSeen = true;
            // The centre is machine (1, 2) and the radius 0.5, so the part at X >= 1 joins (1,
            // 1.5) and (1, 2.5) through the right side. From the upper end to the lower one, that
            // is clockwise, hence G2.
            EXPECT_EQ(m.g, 2) << m.line;
            EXPECT_NEAR(m.x, 1.0, 1e-5);
            EXPECT_NEAR(m.y, 1.5, 1e-5);
        }
    // Without this the loop would pass on output that contains no arc at all.
    EXPECT_TRUE(arcSeen);
    FreePolylineVector(&c);
}

TEST_F(VectorRecordTest, RotatedLayerTestsTheRotatedBox) {
    // A thin contour along layer X, turned a quarter about its start: on the
    // machine it then runs along Y.
    layer->Rotated = 1;
    layer->RotAngle = kPi / 2;
    layer->RotCos = 0;
    layer->RotSin = 1;
    layer->RotCenterAbsX = 1000;
    layer->RotCenterAbsY = 2000;
    auto c = ContourBuilder().Line(1000, 2000, 1800, 2000).Build(false);
    CRS = {{0.9, 1.0, 1.1, 2.5}, true}; // holds the turned line only
    ASSERT_TRUE(layer->VectorRecord2GCode(&c, 0, 0));
    for (const Move& m : ReadMoves(Output()))
        EXPECT_NEAR(m.x, 1.0, 1e-9) << m.line;
    FreeOutputBuffer();
    // Unturned, the line would run from X1 to X1.8 at Y2 and cross this window. Anything written
    // here would mean that the rotation had been ignored.
    CRS = {{1.2, 1.9, 2.0, 2.1}, true}; // holds part of the unturned line only
    EXPECT_FALSE(layer->VectorRecord2GCode(&c, 0, 0));
    FreePolylineVector(&c);
}

// Random lines against a random window: every written point in the window,
// and the cut length that of the polygon library's open-path clip.
TEST_F(VectorRecordTest, RandomLinesMatchAnOpenPathClip) {
    // A fixed seed repeats the same sequence on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(20240307);
    std::uniform_real_distribution<double> px(0, 4000);
    // Uses the layer's own mapping, so the reference clip and the program are compared in the same
    // machine coordinates.
    auto machine = [&](double x, double y) {
        return std::pair<double, double>(layer->GCodeMachineX(x), layer->GCodeMachineY(y));
    };
    // The polygon library works on integers. A millionth of an inch per step keeps its rounding
    // far below the 1e-4 allowed for the lengths.
    constexpr double kScale = 1e6;
    int cut = 0;
    for (int round = 0; round < 1000; ++round) {
        double wx1 = px(rng) / 1000, wx2 = px(rng) / 1000, wy1 = px(rng) / 1000,
               wy2 = px(rng) / 1000;
        // Nearly flat windows are skipped before any contour is built, so there is nothing to free
        // on this path.
        if (std::fabs(wx1 - wx2) < 0.01 || std::fabs(wy1 - wy2) < 0.01)
            continue;
        CRS = {{wx1, wy1, wx2, wy2}, true};
        ContourBuilder b;
        const int n = 1 + static_cast<int>(rng() % 4);
        double x = px(rng), y = px(rng);
        ClipperLib::Path subject;
        auto add = [&](double lx, double ly) {
            auto [mx, my] = machine(lx, ly);
            subject.push_back({static_cast<ClipperLib::cInt>(std::llround(mx * kScale)),
                               static_cast<ClipperLib::cInt>(std::llround(my * kScale)), 0});
        };
        add(x, y);
        for (int k = 0; k < n; ++k) {
            const double nx = px(rng), ny = px(rng);
            b.Line(x, y, nx, ny);
            x = nx;
            y = ny;
            add(x, y);
        }
        auto contour = b.Build(false);
        FreeOutputBuffer();
        ResetGCodeSettings();
        CRS = {{wx1, wy1, wx2, wy2}, true};
        // The return value is not looked at: a contour that misses the window writes nothing, and
        // the comparison then expects a cut length of zero.
        layer->VectorRecord2GCode(&contour, 0, 0);
        const auto moves = ReadMoves(Output());
        // The window's corners come in random order, while the checks and the reference rectangle
        // need them sorted.
        const double lx = std::min(wx1, wx2), hx = std::max(wx1, wx2);
        const double ly = std::min(wy1, wy2), hy = std::max(wy1, wy2);
        for (const Move& m : moves)
            ASSERT_TRUE(m.x >= lx - 1e-5 && m.x <= hx + 1e-5 && m.y >= ly - 1e-5 &&
                        m.y <= hy + 1e-5)
                << "round " << round << ": " << m.line;

        ClipperLib::Clipper clipper;
        ClipperLib::Path rect = {
            {std::llround(lx * kScale), std::llround(ly * kScale), 0},
            {std::llround(hx * kScale), std::llround(ly * kScale), 0},
            {std::llround(hx * kScale), std::llround(hy * kScale), 0},
            {std::llround(lx * kScale), std::llround(hy * kScale), 0}};
        // The flag false adds the subject as an open path, so no closing line is invented. The
        // library accepts open subjects only when the result goes to a PolyTree, from which the
        // open paths are picked afterwards.
        clipper.AddPath(subject, ClipperLib::ptSubject, false);
        clipper.AddPath(rect, ClipperLib::ptClip, true);
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipperLib::ctIntersection, tree);
        ClipperLib::Paths open;
        ClipperLib::OpenPathsFromPolyTree(tree, open);
        double expected = 0;
        for (const auto& path : open)
            for (size_t k = 1; k < path.size(); ++k)
                expected += std::hypot(double(path[k].X - path[k - 1].X),
                                       double(path[k].Y - path[k - 1].Y)) /
                            kScale;
        // Comparing total length makes the check independent of how many pieces either side
        // produces and in which order or direction they run.
        ASSERT_NEAR(CutLength(moves), expected, 1e-4) << "round " << round;
        if (expected > 0)
            ++cut;
        FreePolylineVector(&contour);
    }
    // Keeps the test from passing on empty output: more than 300 rounds must really have cut
    // something inside the window.
    EXPECT_GT(cut, 300);
}

// Random arcs: every arc end lies on its circle, inside the window, and so
// does the middle of every arc written.
TEST_F(VectorRecordTest, RandomArcsStayOnTheirCirclesInsideTheWindow) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(500, 3500), ang(0, 2 * kPi), rad(50, 1500);
    int arcs = 0;
    for (int round = 0; round < 1000; ++round) {
        // Even rounds run as top side and odd ones as bottom, so both directions of the Y mapping,
        // and with them both senses of rotation, are exercised.
        const bool bottom = round % 2;
        layer->GCodeMirror = bottom;
        layer->GCodeMirrorY = 0;
        double wx1 = px(rng) / 1000, wx2 = px(rng) / 1000, wy1 = px(rng) / 1000,
               wy2 = px(rng) / 1000;
        if (bottom) {
            // Bottom programs have machine Y = layer Y / 1000.
        }
        if (std::fabs(wx1 - wx2) < 0.05 || std::fabs(wy1 - wy2) < 0.05)
            continue;
        const double cx = px(rng), cy = px(rng), r = rad(rng);
        // Drawn one after the other into named values: drawn inside the call's argument list,
        // their order would be unspecified and the cases could differ between compilers.
        const double a1 = ang(rng), a2 = ang(rng);
        const bool dir = rng() % 2;
        // About one contour in five is a full circle.
        const bool full = rng() % 5 == 0;
        auto c = ContourBuilder().Arc(cx, cy, r, a1, a2, dir, full).Build(false);
        FreeOutputBuffer();
        ResetGCodeSettings();
        fArcIJ = true;
        CRS = {{wx1, wy1, wx2, wy2}, true};
        layer->VectorRecord2GCode(&c, 0, 0);
        const double lx = std::min(wx1, wx2), hx = std::max(wx1, wx2);
        const double ly = std::min(wy1, wy2), hy = std::max(wy1, wy2);
        auto inWindow = [&](double x, double y) {
            return x >= lx - 1e-5 && x <= hx + 1e-5 && y >= ly - 1e-5 && y <= hy + 1e-5;
        };
        const double mcx = layer->GCodeMachineX(cx), mcy = layer->GCodeMachineY(cy);
        for (const Move& m : ReadMoves(Output())) {
            ASSERT_TRUE(inWindow(m.x, m.y)) << round << ": " << m.line;
            if (m.g != 2 && m.g != 3)
                continue;
            ++arcs;
            const double ccx = m.x0 + m.i, ccy = m.y0 + m.j;
            EXPECT_NEAR(ccx, mcx, 2e-5) << round << ": " << m.line;
            EXPECT_NEAR(ccy, mcy, 2e-5) << round << ": " << m.line;
            EXPECT_NEAR(std::hypot(m.x - ccx, m.y - ccy), r / 1000, 2e-5) << round;
            // The middle of the arc in its own direction.
            double s = std::atan2(m.y0 - ccy, m.x0 - ccx), e = std::atan2(m.y - ccy, m.x - ccx);
            // Counts the sweep in the direction of travel and lifts it above zero. For G3 from
            // angle 3 to -3 the difference is -6, and one turn more gives 0.283. Coinciding ends
            // come out as a full turn, as a whole circle needs.
            double sweep = m.g == 3 ? e - s : s - e;
            while (sweep <= 1e-12)
                sweep += 2 * kPi;
            const double mid = s + (m.g == 3 ? sweep / 2 : -sweep / 2);
            // The ends may both lie on the window's border, which the wrong arc between them would
            // satisfy too; only the middle shows that the right one was written.
            EXPECT_TRUE(inWindow(ccx + r / 1000 * std::cos(mid), ccy + r / 1000 * std::sin(mid)))
                << round << ": " << m.line;
        }
        FreePolylineVector(&c);
    }
    // Makes sure that enough arcs were written for the checks in the loop to mean something.
    EXPECT_GT(arcs, 200);
}

} // namespace
} // namespace meridal::test
