// Gerber records to layer polygons, checked by invariants: net area against
// the analytic area of each shape, polygon and hole counts. A failing case
// writes its polygons as an SVG beside the test log.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/GeometryMessages.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "tests/foundation/LogCapture.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace polygons_test {

namespace {

using namespace meridal::test;
constexpr double kPi = std::numbers::pi;

// Area of a round-joined offset of a convex shape of area a and perimeter p.
double Grown(double a, double p, double d) {
    return a + p * d + kPi * d * d;
}

// Area of one thermal ring sector as the builder draws it, from a dense
// polygon of the same outline.
double ThermalSectorsArea(double ri, double ro, double g) {
    const double so = (kPi / 2 - 2 * std::asin(g / (2 * ro))) / 2;
    const double si = (kPi / 2 - 2 * std::asin(g / (2 * ri))) / 2;
    std::vector<std::pair<double, double>> pts;
    const int n = 20000;
    for (int k = 0; k <= n; ++k) {
        const double a = -so + 2 * so * k / n;
        pts.push_back({ro * std::cos(a), ro * std::sin(a)});
    }
    for (int k = 0; k <= n; ++k) {
        const double a = si - 2 * si * k / n;
        pts.push_back({ri * std::cos(a), ri * std::sin(a)});
    }
    double s = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        s += a.first * b.second - b.first * a.second;
    }
    return 4 * std::fabs(s) / 2;
}

VECTOR_INFO Typed(VECTOR_INFO v, int32_t type) {
    v.ApertureType = type;
    return v;
}

struct ShapeCase {
    std::string name;
    std::vector<VECTOR_INFO> records;
    double tool; // ToolDiameter, layer units
    double area;
    int polygons;
    int holes;
    double rel = 0.005;
};

std::vector<ShapeCase> ShapeCases() {
    std::vector<ShapeCase> c;
    c.push_back({"CircleFlash", {Flash(0, 0, 50)}, 0, kPi * 625, 1, 0});
    c.push_back({"CircleFlashGrown", {Flash(0, 0, 60)}, 10, kPi * 900, 1, 0});
    c.push_back({"CircleSizeZero", {Flash(0, 0, 0)}, 0, 0, 0, 0});
    VECTOR_INFO ox = Flash(0, 0, 0, GERBER_AP_OBROUND);
    ox.SizeX = 80, ox.SizeY = 40;
    c.push_back({"ObroundX", {ox}, 0, 1600 + kPi * 400, 1, 0});
    VECTOR_INFO oy = ox;
    oy.SizeX = 50, oy.SizeY = 90;
    c.push_back({"ObroundYGrown", {oy}, 10, 2000 + kPi * 625, 1, 0});
    c.push_back({"RoundPenStroke", {Stroke(0, 0, 60, 80, 20)}, 0, 2000 + kPi * 100, 1, 0});
    c.push_back({"RoundPenStrokeGrown", {Stroke(0, 0, 100, 0, 30)}, 10, 3000 + kPi * 225, 1, 0});
    c.push_back({"ArcStroke", {Arc(0, 0, 50, 0, kPi / 2, 10)}, 0, kPi / 4 * 1000 + kPi * 25, 1, 0});
    c.push_back({"ArcStrokeGrown",
                 {Arc(0, 0, 50, 0, kPi / 2, 20)},
                 10,
                 kPi / 4 * (60 * 60 - 40 * 40) + kPi * 100,
                 1,
                 0});
    VECTOR_INFO rect = Flash(0, 0, 0, GERBER_AP_RECTANGLE);
    rect.SizeX = 60, rect.SizeY = 30;
    c.push_back({"RectangleFlash", {rect}, 0, 1800, 1, 0});
    // A rectangle drawn along a diagonal covers the hull of its two end
    // positions: w h + |dx| h + |dy| w, not the bounding box of 2500.
    VECTOR_INFO rs = Stroke(0, 0, 30, 40, 0, GERBER_AP_RECTANGLE);
    rs.SizeX = 20, rs.SizeY = 10;
    c.push_back({"RectangleDiagonalStrokeIsHull", {rs}, 0, 200 + 300 + 800, 1, 0});
    VECTOR_INFO mc = Flash(0, 0, 100, GERBER_AP_MACRO_CIRCLE);
    mc.OffsetX = 5, mc.OffsetY = 5;
    c.push_back({"MacroCircle", {mc}, 0, kPi * 2500, 1, 0});
    VECTOR_INFO poly = Flash(0, 0, 100, GERBER_AP_POLYGON);
    poly.Radius = 100, poly.Vertices = 4;
    const double side = 50 * std::sqrt(2.0);
    c.push_back({"RegularPolygon", {poly}, 0, 5000, 1, 0});
    c.push_back({"RegularPolygonGrown", {poly}, 10, Grown(5000, 4 * side, 5), 1, 0});
    VECTOR_INFO mp = Typed(poly, GERBER_AP_MACRO_POLYGON);
    mp.OffsetX = 10;
    c.push_back({"MacroPolygonGrown", {mp}, 10, Grown(5000, 4 * side, 5), 1, 0});
    static const double square[] = {-50, -50, 50, -50, 50, 50, -50, 50, -50, -50};
    VECTOR_INFO outline = Flash(0, 0, 0, GERBER_AP_OUTLINE);
    outline.OutlinePoints = const_cast<double*>(square);
    outline.OutlineCount = 4;
    c.push_back({"OutlineGrown", {outline}, 10, Grown(10000, 400, 5), 1, 0});
    VECTOR_INFO line = Flash(0, 0, 0, GERBER_AP_MACRO_LINE);
    const double cx[4] = {-50, 50, 50, -50}, cy[4] = {-10, -10, 10, 10};
    for (int k = 0; k < 4; ++k)
        line.CornerX[k] = cx[k], line.CornerY[k] = cy[k];
    c.push_back({"MacroLineGrown", {line}, 10, Grown(2000, 240, 5), 1, 0});
    c.push_back({"RegionGrown", Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}), 10,
                 Grown(10000, 400, 5), 1, 0});
    // Thermal: outer 100, inner 60, ring width 20, gap 20, tool 4: the gaps
    // are 16 wide and the ring 24 thick.
    VECTOR_INFO th = Flash(0, 0, 100, GERBER_AP_THERMAL);
    th.Radius = 100, th.HoleX = 60, th.HoleY = 20, th.CornerX[0] = 20, th.Vertices = 4;
    c.push_back({"ThermalGaps", {th}, 4, ThermalSectorsArea(28, 52, 16), 4, 0});
    // Once the tool fills the gaps the grown ring is whole (a negative gap
    // chord would otherwise make the whole thermal vanish).
    VECTOR_INFO closed = th;
    closed.CornerX[0] = 3;
    c.push_back({"ThermalGapsClosedByTool", {closed}, 4, kPi * (52 * 52 - 28 * 28), 1, 1});
    // An arc drawn with a rectangle aperture is only its round-pen outline,
    // with nothing stamped at its centre.
    VECTOR_INFO arcRect = Typed(Arc(0, 0, 50, 0, kPi / 2, 10), GERBER_AP_RECTANGLE);
    arcRect.SizeY = 30;
    c.push_back(
        {"ArcWithRectangleApertureIsRoundPen", {arcRect}, 0, kPi / 4 * 1000 + kPi * 25, 1, 0});
    VECTOR_INFO arcMacro = Typed(Arc(0, 0, 50, 0, kPi / 2, 10), GERBER_AP_MACRO_CIRCLE);
    c.push_back({"ArcWithMacroCircleIsRoundPen", {arcMacro}, 0, kPi / 4 * 1000 + kPi * 25, 1, 0});
    // A stroke with a macro circle stamps the circle at its start only.
    c.push_back({"MacroCircleStrokeIsStartCircle",
                 {Stroke(0, 0, 300, 0, 100, GERBER_AP_MACRO_CIRCLE)},
                 0,
                 kPi * 2500,
                 1,
                 0});
    // Moire: rings 40..50 and 20..30, cross-hair 120 x 2.
    VECTOR_INFO mo = Flash(0, 0, 100, GERBER_AP_MOIRE);
    mo.Radius = 100, mo.HoleX = 10, mo.HoleY = 10, mo.Vertices = 2, mo.CornerX[0] = 2,
    mo.CornerY[0] = 120;
    c.push_back({"Moire", {mo}, 0, kPi * (900 + 500) + 476 - 160, 1, -1, 0.01});
    // Pads with holes: the round hole less half the tool, the rectangular
    // hole less the tool.
    VECTOR_INFO pad = Flash(0, 0, 60);
    pad.HoleParams = 1, pad.HoleX = 30;
    c.push_back({"PadWithRoundHole", {pad}, 4, kPi * (900 - 169), 1, 1});
    VECTOR_INFO rpad = Flash(0, 0, 60);
    rpad.HoleParams = 2, rpad.HoleX = 20, rpad.HoleY = 10;
    c.push_back({"PadWithRectangularHole", {rpad}, 4, kPi * 900 - 16 * 6, 1, 1});
    // As the picture has it: a hole as wide as its pad, or as high, opens
    // nothing.
    VECTOR_INFO wide = pad;
    wide.HoleX = 60;
    c.push_back({"HoleAsWideAsItsPadOpensNothing", {wide}, 4, kPi * 900, 1, 0});
    VECTOR_INFO high = rpad;
    high.HoleX = 10, high.HoleY = 60;
    c.push_back({"RectangularHoleAsHighAsItsPadOpensNothing", {high}, 4, kPi * 900, 1, 0});
    // A hole opens its own pad only, never copper drawn before under it; in a
    // clear pad the hole is what the pad leaves as it was.
    c.push_back({"PadHoleKeepsCopperBelow", {Flash(0, 0, 200), pad}, 0, kPi * 10000, 1, 0});
    VECTOR_INFO clearPad = Flash(0, 0, 60);
    clearPad.Dark = 0, clearPad.Clear = 1, clearPad.HoleParams = 1, clearPad.HoleX = 30;
    c.push_back({"ClearPadHoleLeavesItsHoleAlone",
                 {Flash(0, 0, 200), clearPad},
                 0,
                 kPi * (10000 - 900 + 225),
                 2,
                 1});
    // Polarity in record order.
    std::vector<VECTOR_INFO> darkThenClear =
        Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    VECTOR_INFO clearFlash = Flash(50, 50, 40);
    clearFlash.Dark = 0, clearFlash.Clear = 1;
    darkThenClear.push_back(clearFlash);
    c.push_back({"DarkThenClear", darkThenClear, 0, 10000 - kPi * 400, 1, 1});
    std::vector<VECTOR_INFO> clearThenDark = {clearFlash};
    for (const VECTOR_INFO& v : Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}))
        clearThenDark.push_back(v);
    c.push_back({"ClearThenDark", clearThenDark, 0, 10000, 1, 0});
    // Regions met right after regions of the other polarity: the contour of
    // the level that ends is still pending at the change and stays in its
    // own level, whatever the level held before it.
    auto levelRegion = [](double x0, double y0, double side, bool clear) {
        std::vector<VECTOR_INFO> r =
            Region({{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}});
        for (VECTOR_INFO& v : r)
            v.Dark = clear ? 0 : 1, v.Clear = clear ? 1 : 0;
        return r;
    };
    auto joined = [](std::initializer_list<std::vector<VECTOR_INFO>> parts) {
        std::vector<VECTOR_INFO> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    c.push_back({"TwoDarkRegionsThenClearRegion",
                 joined({levelRegion(0, 0, 100, false), levelRegion(200, 0, 50, false),
                         levelRegion(40, 40, 20, true)}),
                 0, 10000 + 2500 - 400, 2, 1});
    c.push_back(
        {"DarkFlashAndRegionThenClearRegion",
         joined(
             {{Flash(300, 50, 40)}, levelRegion(0, 0, 100, false), levelRegion(40, 40, 20, true)}),
         0, kPi * 400 + 10000 - 400, 2, 1});
    c.push_back({"ClearRegionsBetweenDarkRegions",
                 joined({levelRegion(0, 0, 100, false), levelRegion(200, 0, 100, false),
                         levelRegion(10, 10, 20, true), levelRegion(210, 10, 20, true),
                         levelRegion(50, 50, 10, false), levelRegion(400, 0, 10, false)}),
                 0, 20000 - 800 + 100, 3, 2});
    // A contour wound twice leaves a hole shrunk by half the tool.
    c.push_back({"RegionWoundTwice",
                 Region({{0, 0},
                         {100, 0},
                         {100, 100},
                         {0, 100},
                         {0, 0},
                         {100, 0},
                         {100, 100},
                         {0, 100},
                         {0, 0}}),
                 10, Grown(10000, 400, 5) - 90 * 90, 1, 1});
    // An exposure-off macro polygon inside a dark level removes copper.
    std::vector<VECTOR_INFO> off = Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    VECTOR_INFO hole7 = Flash(50, 50, 40, GERBER_AP_MACRO_POLYGON);
    hole7.Radius = 40, hole7.Vertices = 4, hole7.Clear = 1;
    off.push_back(hole7);
    c.push_back({"ExposureOffMacroPolygon", off, 0, 10000 - 800, 1, 1});
    VECTOR_INFO hole3 = Flash(50, 50, 40, GERBER_AP_MACRO_CIRCLE);
    hole3.Clear = 1;
    std::vector<VECTOR_INFO> off3 = Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    off3.push_back(hole3);
    c.push_back({"ExposureOffMacroCircle", off3, 0, 10000 - kPi * 400, 1, 1});
    // The primitives of one macro flash make one image: its exposure-off
    // primitive cuts the flash's own disc, never the square drawn before
    // under it, and a later exposed primitive fills again.
    auto primitive = [](double x, double size, uint8_t clear) {
        VECTOR_INFO v = Flash(x, 50, size, GERBER_AP_MACRO_CIRCLE);
        v.MacroCode = 1;
        v.Clear = clear;
        return v;
    };
    std::vector<VECTOR_INFO> onSquare = Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    for (const VECTOR_INFO& v : {primitive(50, 40, 0), primitive(50, 20, 1)})
        onSquare.push_back(v);
    c.push_back({"MacroHoleKeepsCopperBelow", onSquare, 0, 10000, 1, 0});
    std::vector<VECTOR_INFO> apart = Region({{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}});
    for (const VECTOR_INFO& v :
         {primitive(200, 40, 0), primitive(200, 20, 1), primitive(200, 10, 0)})
        apart.push_back(v);
    c.push_back({"MacroRingAndDotBesideTheSquare", apart, 0, 10000 + kPi * (400 - 100 + 25), 3, 1});
    return c;
}

class SingleRecordLayers : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SingleRecordLayers, AreaAndCounts) {
    const ShapeCase& c = GetParam();
    TestLayer layer(c.records, c.tool + 0.001);
    ASSERT_TRUE(layer.Process());
    ExpectPolygons(layer.Polygons(), c.area, c.rel, c.polygons, c.holes);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SingleRecordLayers, ::testing::ValuesIn(ShapeCases()),
                         [](const auto& info) { return info.param.name; });

// A half disc wound twice, closed by its arc. The arc ending exactly on the
// first point closes the contour at once (and the overlap becomes a hole);
// an end off by rounding leaves it pending, and at the end of the records it
// is converted without the overlap cleanup.
std::vector<VECTOR_INFO> HalfDiscTwice(bool exactEnd) {
    std::vector<VECTOR_INFO> r;
    for (int pass = 0; pass < 2; ++pass) {
        VECTOR_INFO chord = Stroke(100, 0, -100, 0, 0);
        chord.RegionFlag = pass == 0 ? 128 : 1;
        r.push_back(chord);
        // Mode 2 runs from pi down to 0 and ends exactly on (100, 0); mode 1
        // runs from pi up to 2 pi and ends a rounding error away.
        VECTOR_INFO arc =
            exactEnd ? Arc(0, 0, 100, 0, kPi, 0, 2) : Arc(0, 0, 100, kPi, 2 * kPi, 0, 1);
        arc.RegionFlag = 1;
        r.push_back(arc);
    }
    return r;
}

TEST(RegionContours, ClosedByArcAtOnceOrPendingOnRounding) {
    const double half = kPi * 10000 / 2;
    {
        TestLayer layer(HalfDiscTwice(true), 10.001);
        ASSERT_TRUE(layer.Process());
        ExpectPolygons(layer.Polygons(), -1, -1, 1, 1);
    }
    {
        TestLayer layer(HalfDiscTwice(false), 10.001);
        ASSERT_TRUE(layer.Process());
        ExpectPolygons(layer.Polygons(), Grown(half, kPi * 100 + 200, 5), 0.005, 1, 0);
    }
    {
        // Pending, then emitted with the cleanup by the next other record.
        std::vector<VECTOR_INFO> r = HalfDiscTwice(false);
        r.push_back(Flash(1000, 1000, 10));
        TestLayer layer(r, 10.001);
        ASSERT_TRUE(layer.Process());
        ExpectPolygons(layer.Polygons(), -1, -1, 2, 1);
    }
}

TEST(RegionContours, TinyArcAddsItsEndPointsOnly) {
    // t = 0.1: a radius of 0.11 or less is a chord; above, a registered arc.
    for (const double radius : {0.1, 5.0}) {
        std::vector<VECTOR_INFO> r = Region({{0, 0}, {100, 0}, {100, 100}});
        VECTOR_INFO arc = Arc(100 - radius, 100, radius, 0, kPi / 2, 0, 1);
        arc.RegionFlag = 1;
        r.push_back(arc);
        VECTOR_INFO back = Stroke(100 - radius, 100 + radius, 0, 0, 0);
        back.RegionFlag = 1;
        r.push_back(back);
        TestLayer layer(r, 0.001);
        ASSERT_TRUE(layer.Process());
        ASSERT_EQ(layer.Polygons().size(), 1u);
        if (radius < 1) {
            EXPECT_EQ(layer.RegisteredArcs(), 0);
            EXPECT_LE(layer.Polygons()[0].size(), 5u) << WriteSvg(layer.Polygons());
        } else {
            EXPECT_EQ(layer.RegisteredArcs(), 1);
            EXPECT_GT(layer.Polygons()[0].size(), 8u);
        }
    }
}

TEST(Conversion, NegativeImageInvertsTheGrowth) {
    // A dark flash of 60 (growth included) shrinks by the tool on every side.
    TestLayer layer({Flash(0, 0, 160)}, 10.001, false);
    ASSERT_TRUE(layer.Process());
    ExpectPolygons(layer.Polygons(), kPi * 70 * 70, 0.005, 1, 0);
    EXPECT_EQ(layer.layer->StencilOffsetValid, 0);
}

TEST(Conversion, ArcIdsSurviveTheUnion) {
    TestLayer layer({Flash(0, 0, 50), Stroke(0, 0, 100, 0, 10)}, 0.001);
    ASSERT_TRUE(layer.Process());
    ASSERT_EQ(layer.Polygons().size(), 1u);
    // The circle was registered first: its id is 1.
    int onCircle = 0;
    for (const ClipperLib::IntPoint& p : layer.Polygons()[0])
        onCircle += meridal::ArcIdOf(p) == 1;
    EXPECT_GT(onCircle, 20) << WriteSvg(layer.Polygons());
    double chord = 0;
    EXPECT_TRUE(layer.layer->PolyVectorCheckArc(1, 25, 0, chord));
}

TEST(Conversion, RectangleRoundingToTwoPointsIsDropped) {
    VECTOR_INFO rect = Flash(0, 0, 0, GERBER_AP_RECTANGLE);
    rect.SizeX = 1e-5, rect.SizeY = 1e-5;
    TestLayer layer({rect}, 0.001);
    ASSERT_TRUE(layer.Process());
    EXPECT_TRUE(layer.Polygons().empty());
}

TEST(Conversion, Process2017WithAnEmptyGroupChangesNothing) {
    TestLayer layer({Flash(0, 0, 50)}, 0.001);
    ASSERT_TRUE(layer.Process());
    const ClipperLib::Paths before = layer.Polygons();
    layer.layer->PolyVectorInfo.GroupSpare1.push_back(before[0]);
    layer.layer->Process2017(false);
    EXPECT_EQ(layer.Polygons(), before);
    EXPECT_EQ(layer.layer->PolyVectorInfo.GroupSpare1.size(), 1u);
}

// Clear records before any copper have nothing to cut: whether they come
// first, between or after nothing, the layer is the one without them, ring
// for ring, and a clear record after the copper still cuts.
TEST(Conversion, ClearShapesBeforeAnyCopperCutNothing) {
    auto clearFlash = [](double x, double y, double size) {
        VECTOR_INFO v = Flash(x, y, size);
        v.Clear = 1;
        v.Dark = 0;
        return v;
    };
    const std::vector<VECTOR_INFO> copper = {Flash(0, 0, 40), Flash(30, 0, 40),
                                             Stroke(0, 0, 0, 60, 10), clearFlash(30, 0, 12)};
    TestLayer plain(copper, 0.001);
    ASSERT_TRUE(plain.Process());
    std::vector<VECTOR_INFO> records = {clearFlash(0, 0, 80), clearFlash(30, 30, 20)};
    records.insert(records.end(), copper.begin(), copper.end());
    TestLayer led(records, 0.001);
    ASSERT_TRUE(led.Process());
    EXPECT_EQ(led.Polygons(), plain.Polygons());
    // The last clear flash opened a hole in the second pad.
    ExpectPolygons(plain.Polygons(), -1, -1, 1, 1);
}

// Round shapes hand their points over as runs, made by the batch
// conversion when the shape waits for it and at once otherwise: both ways
// give the same paths in the same order, mixed with shapes given as points,
// closed or reversed as asked, across the end of a batch.
TEST(Conversion, RunsGiveTheSamePathsDeferredOrAtOnce) {
    using Info = CNCVector::POLYVECTOR_INFO_STRUCT;
    using Run = Info::PENDING_RUN;
    struct Shape {
        std::vector<Run> runs; // empty: the square below, as points
        bool close, reverse;
    };
    const std::vector<POLY_DOUBLE_POINT> square = {{0, 0, 0}, {0, 5, 0}, {5, 5, 0}, {5, 0, 0}};
    const double pi = std::numbers::pi;
    const std::vector<Shape> shapes = {
        {{{10, 10, 3, 0, 0, 24, 0, 7, Info::RunFullCircle}}, false, false},
        {{}, false, false},
        {{{20, 10, 2, pi, 0, 9, 8, 3, Info::RunHalfCircle},
          {26, 10, 2, 0, 0, 9, 8, 4, Info::RunHalfCircle}},
         true,
         false},
        {{{40, 40, 12, 2.0, 0.1, 11, 0, 5, Info::RunCosDown},
          {40 + 10 * std::cos(1.0), 40 + 10 * std::sin(1.0), 2, 1.0, pi / 4, 5, 0, 6,
           Info::RunCosDown},
          {40, 40, 8, 1.0, 0.1, 11, 0, 5, Info::RunCosUp},
          {40 + 10 * std::cos(2.0), 40 + 10 * std::sin(2.0), 2, 2.0 - pi, pi / 4, 5, 0, 6,
           Info::RunCosDown}},
         false,
         true},
        {{}, false, false},
    };
    auto build = [&](bool deferred, int copies) {
        TestLayer layer({}, 0.001);
        CNCVector& v = *layer.layer;
        Info* p = &v.PolyVectorInfo;
        // A dark group keeps a dark shape for the batch; a clear group takes
        // it at once, after merging what it held: each shape is taken out
        // of the group as it comes.
        v.GroupClear = deferred ? 0 : 1;
        ClipperLib::Paths out;
        for (int c = 0; c < copies; ++c) {
            for (const Shape& s : shapes) {
                if (s.runs.empty())
                    v.PolyVectorPolygon(p, false, square.data(), 4, false, 0, false);
                else
                    v.PolyVectorRuns(p, false, s.runs.data(), static_cast<int>(s.runs.size()),
                                     s.close, s.reverse);
                if (!deferred) {
                    out.insert(out.end(), p->Group.begin(), p->Group.end());
                    p->Group.clear();
                }
            }
        }
        v.PolyVectorRealize(p);
        out.insert(out.end(), p->Group.begin(), p->Group.end());
        return out;
    };
    const ClipperLib::Paths once = build(false, 1);
    ASSERT_EQ(once.size(), shapes.size());
    EXPECT_EQ(build(true, 1), once);
    // Enough shapes to end a batch part of the way through.
    const ClipperLib::Paths many = build(true, 7000);
    ASSERT_EQ(many.size(), 7000 * shapes.size());
    EXPECT_EQ(many, build(false, 7000));
}

std::atomic<int> g_cancelled{0};

TEST(Walk, CancelAtAPolarityChangeKeepsWhatWasBuilt) {
    g_cancelled = 0;
    meridal::SetProgressObserver([](uint64_t, const char* text) {
        if (std::string(text) == "Cancelled")
            ++g_cancelled;
    });
    VECTOR_INFO clear = Flash(200, 0, 20);
    clear.Dark = 0, clear.Clear = 1;
    TestLayer layer({Flash(0, 0, 50), Flash(100, 0, 50), clear, Flash(300, 0, 50)}, 0.001);
    fGlobalCancel = true;
    EXPECT_TRUE(layer.Process());
    fGlobalCancel = false;
    meridal::SetProgressObserver(nullptr);
    ExpectPolygons(layer.Polygons(), 2 * kPi * 625, 0.005, 2, 0);
    EXPECT_EQ(g_cancelled.load(), 1);
}

TEST(Walk, LogLineShowsASmallToolAsZero) {
    LogCapture log;
    ProgressPane pane;
    {
        TestLayer layer({Flash(0, 0, 50)}, 0.05);
        ASSERT_TRUE(layer.Process());
    }
    {
        TestLayer layer({Flash(0, 0, 50)}, 8.001);
        ASSERT_TRUE(layer.Process());
    }
    const std::string lines = pane.Lines();
    EXPECT_NE(lines.find("Toolpath T0(0.00) ... "), std::string::npos) << lines;
    EXPECT_NE(lines.find("Toolpath T0(8.00) ... "), std::string::npos) << lines;
    EXPECT_NE(lines.find("('test.gbr')"), std::string::npos) << lines;
    const std::string text = log.Text();
    EXPECT_NE(text.find("LPD changes: 1"), std::string::npos);
}

TEST(Walk, RunsTwiceToTheSamePolygons) {
    TestLayer layer({Flash(0, 0, 50), Stroke(0, 0, 100, 0, 10)}, 0.001);
    ASSERT_TRUE(layer.Process());
    const ClipperLib::Paths first = layer.Polygons();
    ASSERT_TRUE(layer.Process());
    EXPECT_EQ(layer.Polygons(), first);
}

TEST(BadInput, LargeRegionIsBuiltWhole) {
    const int n = 200000;
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k <= n; ++k) {
        const double a = 2 * kPi * (k % n) / n;
        pts.push_back({1000 * std::cos(a), 1000 * std::sin(a)});
    }
    TestLayer layer(Region(pts), 0.001);
    ASSERT_TRUE(layer.Process());
    ExpectPolygons(layer.Polygons(), kPi * 1e6, 0.005, 1, 0);
}

TEST(BadInput, CoordinatesBeyondTheRangeFailThePass) {
    for (const double x : {1e15, 1e300, std::nan("")}) {
        TestLayer layer({Flash(0, 0, 50), Flash(x, 0, 50)}, 0.001);
        EXPECT_FALSE(layer.Process());
        EXPECT_STREQ(layer.layer->PolyVectorInfo.Failure, kGeometryMsgRange);
        EXPECT_TRUE(layer.Polygons().empty());
    }
}

TEST(BadInput, EmptyListOrLowResolutionDoesNothing) {
    TestLayer empty({}, 0.001);
    EXPECT_TRUE(empty.Process());
    EXPECT_TRUE(empty.Polygons().empty());
    TestLayer low({Flash(0, 0, 50)}, 0.001);
    DRAW_INFO_STRUCT view;
    view.DPI = 150;
    low.layer->SetDIS(&view, kPassLayerIndex);
    EXPECT_TRUE(low.Process());
    EXPECT_TRUE(low.Polygons().empty());
    CNCVector none(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    unsigned char progress = 0;
    EXPECT_TRUE(none.PolyVectorProcess(&progress));
    EXPECT_TRUE(none.PolyVectorInfo.Polygons.empty());
}

// A layer of round flashes and nothing else: its batch holds only shapes
// made of runs and no point at all, so the conversion must not reach into
// the empty point buffer for them.
TEST(BadInput, LayerOfRoundFlashesOnly) {
    const std::string file = std::string(TEST_DATA_DIR) + "/two-round-flashes.gbr";
    CNCGerber conv(file.c_str(), false, false);
    ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0)) << conv.Message;
    ASSERT_EQ(conv.gerber->RecordCount(), 2);
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    CNCVector layer(1, 0, 0, nullptr, 0, 0, conv.gerber->Records, file.c_str(), nullptr, &conv);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    layer.SetDIS(&view, kPassLayerIndex);
    layer.PolyVectorInit(0.001, true, 1, registry.get(), false);
    unsigned char progress = 0;
    ASSERT_TRUE(layer.PolyVectorProcess(&progress));
    ExpectPolygons(layer.PolyVectorInfo.Polygons, 2 * kPi * 625, 0.005, 2, 0);
}

TEST(BadInput, MoireWithRingsThatDoNotShrinkEnds) {
    VECTOR_INFO mo = Flash(0, 0, 100, GERBER_AP_MOIRE);
    mo.Radius = 100, mo.HoleX = 0, mo.HoleY = 0, mo.Vertices = 2000000000;
    TestLayer layer({mo}, 0.001);
    ASSERT_TRUE(layer.Process());
}

} // namespace

} // namespace polygons_test
