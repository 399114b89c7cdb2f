// The arc registry, segment counts, the engine's path cleaning and the small
// path functions.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;

// Checks that arcs get ids from a shared registry counting up from 1, with 0 meaning no arc, and
// that those ids survive path cleaning. The fixture hands its layer a registry through
// PolyVectorInit; a layer never given one refuses every arc tried here. The registry is declared
// before the layer, so it is built first and destroyed last, and the layer's raw pointer stays
// valid. Segment counts, cleaning and the path functions need no layer and are tested directly.
struct RegistryLayer {
    RegistryLayer() : registry(meridal::NewArcRegistry()) {
        layer.PolyVectorInit(1, true, 1, registry.get(), false);
    }
    std::unique_ptr<Tarray> registry;
    CNCVector layer{1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr};
};

// The limit is 1.1 times the tolerance, inclusive: a radius 1e-9 smaller gets id 0.
TEST(ArcRegistry, SmallestRadiusIsRegisteredWithoutPoints) {
    RegistryLayer r;
    const double t = arc_precision_detection.load();
    EXPECT_EQ(r.layer.PolyVectorRegisterArc(0, 0, 1.1 * t), 1);
    EXPECT_EQ(r.layer.PolyVectorRegisterArc(0, 0, 1.1 * t - 1e-9), 0);
    EXPECT_EQ(meridal::FullCircleSegments(1.1 * t, t), 0);
    r.layer.PolyVectorInfo.Group.clear();
    r.layer.PolyVectorCircle_Ex(&r.layer.PolyVectorInfo, 0, 0, 1.1 * t, false);
    EXPECT_TRUE(r.layer.PolyVectorInfo.Group.empty());
    // Two entries: the direct registration and the one PolyVectorCircle_Ex makes, though that
    // circle has no segments and adds no points. The refused radius left nothing behind.
    EXPECT_EQ(r.registry->count, 2);
    CNCVector without(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(without.PolyVectorRegisterArc(0, 0, 10), 0);
}

TEST(ArcRegistry, EqualArcs) {
    RegistryLayer r;
    for (int i = 0; i < 6; ++i)
        r.layer.PolyVectorRegisterArc(i, 0, 10);
    r.layer.PolyVectorRegisterArc(0, 0, 10); // 7: the same arc as 1
    // Ids 1 to 7 exist here. An id equals itself even when unregistered (9), a registered and an
    // unregistered id differ (7 and 8), and 0 equals nothing, not even 0.
    struct Case {
        uint32_t a, b;
        bool equal;
    } cases[] = {{7, 7, true}, {9, 9, true}, {7, 8, false}, {1, 7, true},
                 {1, 2, false}, {0, 0, false}, {0, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(r.layer.PolyVectorisEqualArcs(c.a, c.b), c.equal) << c.a << " " << c.b;
    CNCVector without(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(without.PolyVectorisEqualArcs(1, 1));
}

// The ring around radius 10 is lopsided: it takes in 9.9 on the inside but ends between 10.01 and
// 10.02 on the outside.
TEST(ArcRegistry, RingTestAndChord) {
    RegistryLayer r;
    ASSERT_EQ(r.layer.PolyVectorRegisterArc(0, 0, 10), 1);
    struct Case {
        double x;
        bool on;
    } cases[] = {{9.9, true}, {10.01, true}, {10.02, false}, {9.88, false}};
    for (const Case& c : cases) {
        // Preset to -1 so that a refused point shows the argument was left alone. Both accepted
        // points give the same chord within 0.01, though they lie 0.11 apart.
        double chord = -1;
        EXPECT_EQ(r.layer.PolyVectorCheckArc(1, c.x, 0, chord), c.on) << c.x;
        if (c.on)
            EXPECT_NEAR(chord, 8.17, 0.01);
        else
            EXPECT_EQ(chord, -1);
    }
    // The point (10, 0) lies on the registered circle, so only the id can make these calls fail: 0
    // is no arc and 2 is past the single entry.
    double chord = -1;
    EXPECT_FALSE(r.layer.PolyVectorCheckArc(0, 10, 0, chord));
    EXPECT_FALSE(r.layer.PolyVectorCheckArc(2, 10, 0, chord));
    POLY_ARC_STRUCT arc;
    EXPECT_TRUE(r.layer.PolyVectorGetArc(1, &arc));
    EXPECT_EQ(arc.ArcRadius, 10);
    EXPECT_FALSE(r.layer.PolyVectorGetArc(2, &arc));
}

TEST(ArcRegistry, EightThreadsGetDistinctIds) {
    RegistryLayer r;
    // Sized before the threads start, so the outer vector never reallocates and each thread
    // appends only to its own list. The registry is the one object they all write to.
    std::vector<std::vector<int32_t>> ids(8);
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k) {
        threads.emplace_back([&, k] {
            CNCVector pass(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
            pass.PolyVectorInit(1, true, k, r.registry.get(), false);
            for (int i = 0; i < 10000; ++i)
                ids[static_cast<size_t>(k)].push_back(pass.PolyVectorRegisterArc(k, i, 5));
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::set<int32_t> all;
    for (const auto& v : ids)
        all.insert(v.begin(), v.end());
    // 80000 distinct ids with 1 as the lowest and 80000 as the highest leave no gap and no
    // duplicate.
    ASSERT_EQ(all.size(), 80000u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 80000);
    // The ids came in turn, so the registry still holds no index of them.
    EXPECT_TRUE(r.registry->HasSequentialKeys());
    // Each id names the arc its thread registered.
    POLY_ARC_STRUCT arc;
    ASSERT_TRUE(r.layer.PolyVectorGetArc(static_cast<uint32_t>(ids[3][1234]), &arc));
    EXPECT_EQ(arc.CenterX, 3);
    EXPECT_EQ(arc.CenterY, 1234);
}

TEST(SegmentCounts, FullCircles) {
    // Counts grow roughly with the square root of the radius until a limit takes over: doubling
    // 5000 to 10000 adds one segment. With 499 chords at radius 10000 the sagitta is about 0.2, so
    // there the limit outweighs the 0.1 tolerance.
    struct Case {
        double r;
        int n;
    } cases[] = {{1, 8}, {10, 24}, {100, 72}, {1000, 224}, {5000, 498}, {10000, 499}};
    for (const Case& c : cases)
        EXPECT_EQ(meridal::FullCircleSegments(c.r, 0.1), c.n) << c.r;
    // Half circles follow the full counts above: 499 halves to 249, rounded down, and 8 to 4.
    EXPECT_EQ(meridal::HalfCircleSegments(10000, 0.1), 249);
    EXPECT_EQ(meridal::HalfCircleSegments(1, 0.1), 4);
    EXPECT_EQ(meridal::RimSegments(1e6, 0.1), 1000);
    EXPECT_EQ(meridal::CapSegments(10000, 0.1), 249);
    EXPECT_EQ(meridal::RegionArcSegments(0.5, 0.1), 6);
}

TEST(ArcPrecision, SettingIsClamped) {
    SetArcPrecisionDetection(0.05);
    EXPECT_EQ(arc_precision_detection.load(), 0.1);
    SetArcPrecisionDetection(0.9);
    EXPECT_EQ(arc_precision_detection.load(), 0.5);
    SetArcPrecisionDetection(0.1745);
    EXPECT_EQ(arc_precision_detection.load(), 0.1745);
    // The setting is global to the process, so it is left at 0.1 for the tests that run
    // afterwards.
    SetArcPrecisionDetection(0.1);
}

// Each triple is x, y and arc id; the id travels in the point's Z, and 0 marks a point on no arc.
Path WithIds(std::initializer_list<std::array<int64_t, 3>> pts) {
    Path p;
    for (const auto& q : pts)
        p.push_back(IntPoint(q[0], q[1], meridal::ZOfArcId(static_cast<uint32_t>(q[2]))));
    return p;
}

TEST(CleanPolygon, Cases) {
    // Starts with a point in it, so an empty result proves the output was replaced.
    Path out{IntPoint(1, 1)};
    ::CleanPolygon(WithIds({{0, 0, 0}, {300, 0, 0}, {0, 300, 0}}), out, 990.6);
    EXPECT_TRUE(out.empty()) << "a triangle within the distance vanishes";

    // A square whose bottom edge starts with a run of collinear points 200
    // apart: the points between the run's ends go; the run's last point
    // stays, its next neighbour being far.
    Path run = WithIds({{0, 0, 0}, {200, 0, 0}, {400, 0, 0}, {600, 0, 0}, {100000, 0, 0},
                        {100000, 100000, 0}, {0, 100000, 0}});
    ::CleanPolygon(run, 990.6);
    ASSERT_EQ(run.size(), 5u);
    for (const IntPoint& p : run)
        EXPECT_TRUE(p.X != 200 && p.X != 400);
    // Exactly 100000 squared: the kept point (600, 0) lies on the bottom edge and no corner moved.
    EXPECT_EQ(ClipperLib::Area(run), 1e10);

    // A removed point hands its arc id to the previous point only when larger.
    Path ids = WithIds({{0, 0, 3}, {100, 0, 7}, {200, 0, 1}, {100000, 0, 1},
                        {100000, 100000, 0}, {0, 100000, 0}});
    ::CleanPolygon(ids, 990.6);
    ASSERT_EQ(ids.size(), 5u);
    // Found by position, so the check does not depend on which vertex the cleaned path starts
    // with. The point at x = 100 goes, and its id 7 replaces the 3 at the origin.
    for (const IntPoint& p : ids) {
        if (p.X == 0 && p.Y == 0) {
            EXPECT_EQ(meridal::ArcIdOf(p), 7u);
        }
    }
    Path smaller = WithIds({{0, 0, 9}, {100, 0, 7}, {200, 0, 1}, {100000, 0, 1},
                            {100000, 100000, 0}, {0, 100000, 0}});
    ::CleanPolygon(smaller, 990.6);
    ASSERT_EQ(smaller.size(), 5u);
    // Here the origin's own 9 beats the 7 of the removed point and stays.
    for (const IntPoint& p : smaller) {
        if (p.X == 0 && p.Y == 0) {
            EXPECT_EQ(meridal::ArcIdOf(p), 9u);
        }
    }

    Path empty;
    ::CleanPolygon(empty, 990.6);
    EXPECT_TRUE(empty.empty());
}

TEST(PathFunctions, RectanglesAndOrientation) {
    // Filled beforehand to show that an empty path leaves the rectangle as it was.
    Rectangle r{1, 2, 3, 4};
    CalcPathRectangle(Path{}, r);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    CalcPathRectangle(WithIds({{5, -2, 0}, {-1, 7, 0}, {3, 3, 0}}), r);
    EXPECT_EQ(r.left, -1);
    // Top is the smallest Y and bottom the largest, as with Y pointing down.
    EXPECT_EQ(r.top, -2);
    EXPECT_EQ(r.right, 5);
    EXPECT_EQ(r.bottom, 7);

    const Rectangle a{0, 0, 10, 10};
    struct Case {
        Rectangle b;
        bool common;
    } cases[] = {{{10, 10, 20, 20}, true},  // corners touch
                 {{2, 2, 3, 3}, true},      // inside
                 {{-5, 4, 15, 6}, true},    // crossing, no corner inside
                 {{11, 0, 20, 10}, false}}; // apart
    // Asked both ways round, since the answer must not depend on the order of the arguments.
    for (const Case& c : cases) {
        EXPECT_EQ(IsCommonPolyVectorRectangle(&a, &c.b), c.common);
        EXPECT_EQ(IsCommonPolyVectorRectangle(&c.b, &a), c.common);
    }

    // The signed area is +50, and positive counts as counter-clockwise.
    const Path ccw = WithIds({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    EXPECT_TRUE(IsPolygonCCW(ccw));
    Path cw = ccw;
    ClipperLib::ReversePath(cw);
    EXPECT_FALSE(IsPolygonCCW(cw));
    const POLY_DOUBLE_POINT up[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    EXPECT_TRUE(IsPolygonCCW(up, 3));
    // Two points enclose no area, so they are not counter-clockwise.
    EXPECT_FALSE(IsPolygonCCW(up, 2));

    ClipperLib::Paths target{ccw};
    AddPaths2Paths(target, ClipperLib::Paths{cw, ccw});
    EXPECT_EQ(target.size(), 3u);
}

} // namespace
