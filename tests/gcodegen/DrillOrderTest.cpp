// Nearest-first hole order: the tie rule, the radius pruning and its
// agreement with the exhaustive scan.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gcodegen/DrillOrder.h"

namespace {

using meridal::NearestFirstWalk;
using meridal::NearestFirstWalkExhaustive;
using meridal::WALK_POINT;
using meridal::WalkPrecision;

TEST(DrillOrder, SmallCases) {
    struct Case {
        const char* name;
        std::vector<WALK_POINT> points;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        // Equal distances from the origin: the hole collected first wins.
        {"tie goes to the first", {{1, 0}, {0, 1}, {2, 0}}, {0, 2, 1}},
        // From (1, 0) the hole at (1.3, 0) is nearer than (1, 0.5), though
        // farther from the origin: comparing a radius with a squared
        // distance would stop the scan before it.
        {"pruning below one inch", {{1, 0}, {1, 0.5}, {1.3, 0}}, {0, 2, 1}},
        {"one hole", {{3, 4}}, {0}},
        {"none", {}, {}},
        {"same point twice", {{0.5, 0.5}, {0.2, 0.1}, {0.5, 0.5}}, {1, 0, 2}},
        // Walking back towards the origin needs the scan below the current hole.
        {"inwards", {{5, 0}, {4, 0}, {3, 0}, {0.1, 0}}, {3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (WalkPrecision p : {WalkPrecision::Single, WalkPrecision::Double}) {
            EXPECT_EQ(NearestFirstWalk(c.points, p), c.order);
            EXPECT_EQ(NearestFirstWalkExhaustive(c.points, p, true), c.order);
        }
    }
}

TEST(DrillOrder, CollectionOrderBreaksTiesForTheCountersinkWalk) {
    // From (1, 0) both others are 2 inches away; (1, 2) is nearer the origin.
    const std::vector<WALK_POINT> points = {{1, 0}, {3, 0}, {1, 2}};
    EXPECT_EQ(NearestFirstWalkExhaustive(points, WalkPrecision::Double, false),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(NearestFirstWalkExhaustive(points, WalkPrecision::Double, true),
              (std::vector<int32_t>{0, 2, 1}));
    EXPECT_EQ(NearestFirstWalk(points, WalkPrecision::Double), (std::vector<int32_t>{0, 2, 1}));
}

TEST(DrillOrder, PrunedWalkEqualsExhaustiveScanOnRandomHoles) {
    std::mt19937 rng(20241214);
    std::uniform_real_distribution<double> coord(0.0, 6.0);
    std::vector<WALK_POINT> points;
    for (int i = 0; i < 10000; ++i) {
        // Holes on a 25-mil grid repeat now and then, so ties happen.
        if (i % 7 == 0)
            points.push_back({std::floor(coord(rng) * 40) / 40, std::floor(coord(rng) * 40) / 40});
        else
            points.push_back({coord(rng), coord(rng)});
    }
    for (WalkPrecision p : {WalkPrecision::Single, WalkPrecision::Double}) {
        const std::vector<int32_t> walk = NearestFirstWalk(points, p);
        ASSERT_EQ(walk.size(), points.size());
        EXPECT_EQ(walk, NearestFirstWalkExhaustive(points, p, true));
    }
}

TEST(DrillOrder, PointsWithoutADistanceStillGetTheirTurn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<WALK_POINT> points = {{nan, 0}, {1, 1}, {0, nan}};
    for (WalkPrecision p : {WalkPrecision::Single, WalkPrecision::Double}) {
        std::vector<int32_t> walk = NearestFirstWalk(points, p);
        ASSERT_EQ(walk.size(), 3u);
        EXPECT_EQ(walk[0], 1);
        std::sort(walk.begin(), walk.end());
        EXPECT_EQ(walk, (std::vector<int32_t>{0, 1, 2}));
    }
}

} // namespace
