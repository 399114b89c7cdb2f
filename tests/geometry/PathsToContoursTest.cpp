// Polygon paths to tool-path contours: orientation rules and arc re-fitting.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "geometry/GeometrySettings.h"
#include "geometry/PolyVectorPaths.h"
#include "geometry/PolygonMerge.h"
#include "tests/foundation/LogCapture.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/PassShapes.h"

namespace paths_to_contours_test {

namespace {

using namespace meridal::test;
using ClipperLib::Path;
using ClipperLib::Paths;

struct DirectionMode {
    explicit DirectionMode(int32_t mode) : saved(ContourDirectionMode) { ContourDirectionMode = mode; }
    ~DirectionMode() { ContourDirectionMode = saved; }
    int32_t saved;
};

TEST(PathsToContours, SquareGivesFourClosedLines) {
    DirectionMode mode(0);
    TestLayer t({});
    Paths paths{Square(0, 0, 10, 20)};
    ASSERT_TRUE(t.layer->PolyVectorPaths2Vector(paths, false));
    const auto contours = Contours(t.layer->ArrayPolyVectorAll);
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours[0].Closed, 1);
    // An outer copper path of positive area is written reversed by default.
    EXPECT_EQ(contours[0].Mech.Reversed, 1u);
    EXPECT_EQ(contours[0].Mech.SourceIndex, 0);
    const auto e = Elements(contours[0]);
    ASSERT_EQ(e.size(), 4u);
    const double expected[4][4] = {{0, 20, 10, 20}, {10, 20, 10, 0}, {10, 0, 0, 0}, {0, 0, 0, 20}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e[i].tag, kElementLine);
        EXPECT_EQ(e[i].line.x1, expected[i][0]) << i;
        EXPECT_EQ(e[i].line.y1, expected[i][1]) << i;
        EXPECT_EQ(e[i].line.x2, expected[i][2]) << i;
        EXPECT_EQ(e[i].line.y2, expected[i][3]) << i;
    }
    EXPECT_EQ(contours[0].MinX, 0);
    EXPECT_EQ(contours[0].MaxY, 20);
}

TEST(PathsToContours, EmptySetLogsCountZero) {
    LogCapture log;
    TestLayer t({});
    Paths paths;
    EXPECT_TRUE(t.layer->PolyVectorPaths2Vector(paths, false));
    ASSERT_NE(t.layer->ArrayPolyVectorAll, nullptr);
    EXPECT_EQ(t.layer->ArrayPolyVectorAll->count, 0);
    const std::string text = log.Text();
    EXPECT_NE(text.find("PolyVector[1]-contour-to-path: ["), std::string::npos) << text;
    EXPECT_NE(text.find("ms] (0)\n"), std::string::npos) << text;
}

TEST(PathsToContours, CircleOfFourfoldPointsGivesFourQuarterArcs) {
    // Spaced within the chord limit (6.4 pixels at radius 50).
    for (int n : {64, 128, 256}) {
        TestLayer t({});
        const uint32_t id = static_cast<uint32_t>(t.layer->PolyVectorRegisterArc(100, 100, 50));
        ASSERT_NE(id, 0u);
        Paths paths{Circle(100, 100, 50, n, id, 0.3)};
        ASSERT_TRUE(t.layer->PolyVectorPaths2Vector(paths, false));
        const auto contours = Contours(t.layer->ArrayPolyVectorAll);
        ASSERT_EQ(contours.size(), 1u);
        const auto e = Elements(contours[0]);
        ASSERT_EQ(e.size(), 4u) << n;
        for (const Element& el : e) {
            ASSERT_EQ(el.tag, kElementArc);
            EXPECT_EQ(el.arc.Radius, 50);
            EXPECT_EQ(el.arc.CenterX, 100);
            const double chord = std::hypot(el.arc.EndX - el.arc.StartX, el.arc.EndY - el.arc.StartY);
            EXPECT_NEAR(chord, 50 * std::numbers::sqrt2, 1e-3) << "a quarter circle";
        }
    }
}

// A square whose top edge runs over points registered on an arc: a run of two
// points becomes a line, a run whose chord is under half a pixel becomes lines
// through its points.
TEST(PathsToContours, ShortRunsBecomeLines) {
    struct Case {
        const char* name;
        std::vector<double> runX; // points on the top edge, tagged with the arc
        size_t lines;
    };
    const Case cases[] = {
        {"two-point run", {45, 55}, 6},
        {"chord under 0.5", {50, 50.1, 50.2, 50.3}, 8},
    };
    for (const Case& c : cases) {
        TestLayer t({});
        // A circle whose top touches y = 100 at x = 50: the run points lie
        // on it within the tolerance, the square's corners do not.
        const uint32_t id =
            static_cast<uint32_t>(t.layer->PolyVectorRegisterArc(50, 100 - 1000, 1000));
        Path path{P(0, 0), P(100, 0), P(100, 100)};
        for (auto it = c.runX.rbegin(); it != c.runX.rend(); ++it)
            path.push_back(P(*it, 100, id));
        path.push_back(P(0, 100));
        Paths paths{path};
        ASSERT_TRUE(t.layer->PolyVectorPaths2Vector(paths, false));
        const auto contours = Contours(t.layer->ArrayPolyVectorAll);
        ASSERT_EQ(contours.size(), 1u);
        const auto e = Elements(contours[0]);
        EXPECT_EQ(e.size(), c.lines) << c.name;
        for (const Element& el : e)
            EXPECT_EQ(el.tag, kElementLine) << c.name;
    }
}

// Three nested squares (depths 0, 1, 2), all of one orientation; which paths
// are written reversed, per cutting direction, layer kind and the reverse
// argument. Each string lists depth 0, 1, 2 for positive area, then for
// negative area.
TEST(PathsToContours, DirectionRuleTable) {
    struct Case {
        int32_t mode;
        int32_t kind;
        bool reverse;
        const char* flips; // "+0+1+2 -0-1-2"
    };
    const Case cases[] = {
        {0, 1, false, "111 000"}, {0, 1, true, "111 000"},
        {0, 2, false, "100 011"}, {0, 2, true, "100 011"},
        {1, 1, false, "101 010"}, {1, 1, true, "010 101"},
        {1, 2, false, "101 010"}, {1, 2, true, "010 101"},
        {2, 1, false, "101 010"}, {2, 1, true, "010 101"},
        {2, 2, false, "101 010"}, {2, 2, true, "010 101"},
    };
    for (const Case& c : cases) {
        for (int sign = 0; sign < 2; ++sign) {
            DirectionMode mode(c.mode);
            TestLayer t({});
            t.layer->Kind = c.kind;
            const bool cw = sign == 1;
            Paths paths{Square(0, 0, 300, 300, cw), Square(50, 50, 250, 250, cw),
                        Square(100, 100, 200, 200, cw)};
            ASSERT_TRUE(t.layer->PolyVectorPaths2Vector(paths, c.reverse));
            const auto contours = Contours(t.layer->ArrayPolyVectorAll);
            ASSERT_EQ(contours.size(), 3u);
            for (const auto& contour : contours) {
                const int d = contour.Mech.SourceIndex;
                const char want = c.flips[sign * 4 + d];
                EXPECT_EQ(contour.Mech.Reversed, want == '1' ? 1u : 0u)
                    << "mode " << c.mode << " kind " << c.kind << " reverse " << c.reverse
                    << " depth " << d << (cw ? " negative" : " positive");
                if (c.kind == 2) {
                    EXPECT_EQ(contour.Mech.OrderLevel, d);
                    // Visible: the outermost, and the deepest when deeper than 1.
                    EXPECT_EQ(contour.Mech.Visible, d == 0 || d == 2 ? 1 : 0);
                }
            }
        }
    }
}

double PointToSegment(double px, double py, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double len2 = dx * dx + dy * dy;
    double u = len2 > 0 ? ((px - x1) * dx + (py - y1) * dy) / len2 : 0;
    u = std::clamp(u, 0.0, 1.0);
    return std::hypot(px - (x1 + u * dx), py - (y1 + u * dy));
}

// Samples of an element, layer pixels.
std::vector<std::pair<double, double>> Samples(const Element& e) {
    std::vector<std::pair<double, double>> out;
    if (e.tag == kElementLine) {
        for (int i = 0; i <= 20; ++i)
            out.emplace_back(e.line.x1 + (e.line.x2 - e.line.x1) * i / 20.0,
                             e.line.y1 + (e.line.y2 - e.line.y1) * i / 20.0);
        return out;
    }
    const ARC_INFO_STRUCT& a = e.arc;
    const double s = std::atan2(a.StartY - a.CenterY, a.StartX - a.CenterX);
    double t = std::atan2(a.EndY - a.CenterY, a.EndX - a.CenterX);
    if (a.Direction == 1) {
        while (t < s)
            t += 2 * std::numbers::pi;
    } else {
        while (t > s)
            t -= 2 * std::numbers::pi;
    }
    for (int i = 0; i <= 200; ++i) {
        const double u = s + (t - s) * i / 200.0;
        out.emplace_back(a.CenterX + a.Radius * std::cos(u), a.CenterY + a.Radius * std::sin(u));
    }
    return out;
}

// Circles as the polygon engine makes them: every re-fitted element stays
// within t + 0.02 pixel of the input polygon, and every input point within
// that of the elements.
TEST(PathsToContours, RefittedArcsStayWithinTheToleranceOfTheInput) {
    const double t = arc_precision_detection.load();
    for (double r : {1.0, 3.0, 10.0, 77.7, 500.0, 2000.0, 5000.0}) {
        TestLayer layer({});
        const uint32_t id = static_cast<uint32_t>(layer.layer->PolyVectorRegisterArc(0, 0, r));
        ASSERT_NE(id, 0u) << r;
        const int n = meridal::FullCircleSegments(r, t);
        Paths paths{Circle(0, 0, r, n, id, 0.1)};
        ASSERT_TRUE(layer.layer->PolyVectorPaths2Vector(paths, false));
        const auto contours = Contours(layer.layer->ArrayPolyVectorAll);
        ASSERT_EQ(contours.size(), 1u);
        const auto elements = Elements(contours[0]);
        int arcs = 0;
        for (const Element& e : elements)
            arcs += e.tag == kElementArc;
        EXPECT_GT(arcs, 0) << r;
        const Path& in = paths[0];
        const size_t m = in.size();
        auto px = [&](size_t i) { return in[i % m].X / kPathUnitsPerLayerUnit; };
        auto py = [&](size_t i) { return in[i % m].Y / kPathUnitsPerLayerUnit; };
        double worst = 0;
        for (const Element& e : elements) {
            for (const auto& [x, y] : Samples(e)) {
                double best = 1e300;
                for (size_t i = 0; i < m; ++i)
                    best = std::min(best, PointToSegment(x, y, px(i), py(i), px(i + 1), py(i + 1)));
                worst = std::max(worst, best);
            }
        }
        for (size_t i = 0; i < m; ++i) {
            double best = 1e300;
            for (const Element& e : elements) {
                const auto s = Samples(e);
                for (size_t k = 0; k + 1 < s.size(); ++k)
                    best = std::min(best, PointToSegment(px(i), py(i), s[k].first, s[k].second,
                                                         s[k + 1].first, s[k + 1].second));
            }
            worst = std::max(worst, best);
        }
        EXPECT_LE(worst, t + 0.02) << "radius " << r;
    }
}

TEST(PathsToContours, IpdConversionFillsItsOwnList) {
    TestLayer t({});
    Paths main{Square(0, 0, 10, 10)};
    Paths ipd{Square(0, 0, 10, 10), Square(20, 0, 30, 10)};
    ASSERT_TRUE(t.layer->PolyVectorPaths2Vector(main, false));
    ASSERT_TRUE(t.layer->PolyVectorPaths2VectorIPD(ipd, false));
    ASSERT_NE(t.layer->ArrayPolyVectorAll_IPD, nullptr);
    EXPECT_EQ(t.layer->ArrayPolyVectorAll->count, 1);
    EXPECT_EQ(t.layer->ArrayPolyVectorAll_IPD->count, 2);
}

// The nesting depths of many paths, counted on one worker and on several:
// cells of a frame, its hole and an island in the hole, all inside one
// board outline that spans every cell (checked against every path rather
// than through the cells). Enough paths for several pieces of work.
TEST(PathNesting, DepthsOfNestedCellsOnAnyNumberOfWorkers) {
    Paths paths{Square(-10, -10, 40 * 20 + 10, 40 * 20 + 10)};
    std::vector<int32_t> want{0};
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const double x0 = 40.0 * x, y0 = 40.0 * y;
            paths.push_back(Square(x0, y0, x0 + 30, y0 + 30));
            paths.push_back(Square(x0 + 5, y0 + 5, x0 + 25, y0 + 25, true));
            paths.push_back(Square(x0 + 10, y0 + 10, x0 + 20, y0 + 20));
            // A path whose first point lies on the frame's edge is not inside it.
            paths.push_back(Square(x0 + 30, y0 + 10, x0 + 35, y0 + 20));
            want.insert(want.end(), {1, 2, 3, 1});
        }
    }
    for (const int workers : {1, 3, 6}) {
        SCOPED_TRACE(workers);
        meridal::SetPolygonMergeWorkers(workers);
        std::vector<int32_t> depths(paths.size(), -1);
        int32_t zmax = -1;
        const bool done = meridal::PathNestingDepths(paths, depths.data(), &zmax);
        meridal::SetPolygonMergeWorkers(0);
        ASSERT_TRUE(done);
        EXPECT_EQ(depths, want);
        EXPECT_EQ(zmax, 3);
    }
}

} // namespace

} // namespace paths_to_contours_test
