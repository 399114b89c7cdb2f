// Intersections of passes, whole-set offsets and the short-path filters.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Progress.h"
#include "geometry/GeometryAlloc.h"
#include "tests/foundation/LogCapture.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/PassShapes.h"

namespace {

using namespace meridal::test;
using ClipperLib::Path;
using ClipperLib::Paths;

// Percentages the progress line showed, in order ("Cancelled" as -1).
std::mutex g_progressLock;
std::vector<int> g_progress;

// The observer and the list are global, so only one recorder can be in use at a time. Building it
// empties the list, and its end removes the observer, so later tests are not recorded.
struct ProgressRecorder {
    ProgressRecorder() {
        std::lock_guard<std::mutex> g(g_progressLock);
        g_progress.clear();
        meridal::SetProgressObserver([](uint64_t, const char* text) {
            std::lock_guard<std::mutex> g(g_progressLock);
            // The text starts with the number, and atoi stops at the first character that is no
            // digit.
            g_progress.push_back(std::string(text) == "Cancelled" ? -1 : std::atoi(text));
        });
    }
    ~ProgressRecorder() { meridal::SetProgressObserver(nullptr); }
    std::vector<int> Values() const {
        std::lock_guard<std::mutex> g(g_progressLock);
        return g_progress;
    }
    // The values after the first 35.
    std::vector<int> Levels() const {
        // Works on a copy taken under the lock. If 35 was never shown the result is empty, which
        // is why callers check for that before they use front or back.
        const std::vector<int> v = Values();
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == 35)
                return std::vector<int>(v.begin() + static_cast<long>(i) + 1, v.end());
        return {};
    }
};

// The tag is the low half of Z; the cast to unsigned keeps a negative Z from spreading its sign.
uint32_t TagOf(const ClipperLib::IntPoint& p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(p.Z) & 0xFFFFFFFFu);
}

TEST(Intersection, SingleLevelOffsetsSubtractsTheClipSetAndReportsFourSteps) {
    TestLayer t({});
    ProgressRecorder rec;
    Paths clip{Square(20, 20, 30, 30)};
    Paths source{Square(0, 0, 100, 100)};
    Paths result{Square(500, 500, 501, 501)}; // emptied first
    unsigned char byte = 0;
    EXPECT_TRUE(t.layer->PolyVectorIntersection(clip, source, result, 5, 3, "Isolation", &byte));
    EXPECT_EQ(byte, 100);
    // The source shrinks by 5 on each side to 90 by 90, and the clip square of 10 by 10 is cut out
    // of it: 8000.
    EXPECT_NEAR(AreaOf(result), 90.0 * 90.0 - 100.0, 1.0);
    // With a single level the step is 16, so four steps lead from 35 to 99 and the end adds 100.
    EXPECT_EQ(rec.Levels(), (std::vector<int>{51, 67, 83, 99, 100}));
    // The clip set carries its tags; the arc ids in the high half stay.
    for (const auto& q : clip[0])
        EXPECT_EQ(TagOf(q), 1000000001u);
    EXPECT_EQ(source[0], Square(0, 0, 100, 100)) << "the source set is not changed";
}

// Outer 0..100 with a hole 20..80 and an island 40..60 in the hole: the
// island (shrunk) is its own level, the ring lies outside the grown hole.
TEST(Intersection, NestedLevelsKeepIslandsAndCutGrownHoles) {
    TestLayer t({});
    ProgressRecorder rec;
    Paths clip;
    Paths source{Square(0, 0, 100, 100), Square(20, 20, 80, 80, true), Square(40, 40, 60, 60)};
    Paths result;
    ASSERT_TRUE(t.layer->PolyVectorIntersection(clip, source, result, 5, 5, "Isolation", nullptr));
    // The grown hole's corners are single chamfers at the isolation arc
    // tolerance (1.25 units against a radius of 5): 60^2 + 4 * 60 * 5 + 4 * 12.5.
    const double island = 10.0 * 10.0;
    const double ring = 90.0 * 90.0 - (3600.0 + 1200.0 + 50.0);
    EXPECT_NEAR(AreaOf(result), island + ring, 1.0);
    // z_max 2: step 16 / 3 = 5.
    EXPECT_EQ(rec.Levels(),
              (std::vector<int>{40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
}

TEST(Intersection, SixteenLevelsAndMoreKeepProgressAt35) {
    TestLayer t({});
    ProgressRecorder rec;
    Paths clip, source, result;
    for (int k = 0; k <= 16; ++k)
        source.push_back(Square(k * 10, k * 10, 400 - k * 10, 400 - k * 10, k % 2 == 1));
    ASSERT_TRUE(t.layer->PolyVectorIntersection(clip, source, result, 2, 2, "Isolation", nullptr));
    std::vector<int> levels = rec.Levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.back(), 100);
    // The final 100 is taken off so that the loop sees only the values shown during the levels.
    levels.pop_back();
    for (int v : levels)
        EXPECT_EQ(v, 35);
    EXPECT_FALSE(result.empty());
}

// A contour whose first point lies on another contour's edge is not nested in
// it; moving the start inside makes it so (z_max 1: steps of 8).
TEST(Intersection, FirstPointOnABoundaryDoesNotCountForDepth) {
    struct Case {
        Path inner;
        int firstLevelProgress;
    };
    const Case cases[] = {
        {Path{P(0, 50), P(20, 60), P(20, 40)}, 51},
        {Path{P(20, 60), P(20, 40), P(0, 50)}, 43},
    };
    for (const Case& c : cases) {
        TestLayer t({});
        ProgressRecorder rec;
        Paths clip, result;
        Paths source{Square(0, 0, 100, 100), c.inner};
        ASSERT_TRUE(t.layer->PolyVectorIntersection(clip, source, result, 1, 1, "X", nullptr));
        const std::vector<int> levels = rec.Levels();
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.front(), c.firstLevelProgress);
    }
}

TEST(Intersection, EmptySourceGivesAnEmptyResultWithBothLogLinesAnd100) {
    LogCapture log;
    ProgressPane pane;
    TestLayer t({});
    ProgressRecorder rec;
    Paths clip{Square(0, 0, 10, 10)}, source;
    // The result starts with a square in it, so the check below shows that it is emptied even when
    // there is no work.
    Paths result{Square(0, 0, 1, 1)};
    ASSERT_TRUE(t.layer->PolyVectorIntersection(clip, source, result, 1, 1, "Pass", nullptr));
    EXPECT_TRUE(result.empty());
    ASSERT_FALSE(rec.Values().empty());
    EXPECT_EQ(rec.Values().back(), 100);
    const std::string text = log.Text();
    EXPECT_NE(text.find("PolyVector[1]-sort_poly_order: ["), std::string::npos) << text;
    EXPECT_NE(text.find("ms] (0) z_max=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("PolyVector[1]-intersection: ["), std::string::npos) << text;
    const std::string lines = pane.Lines();
    EXPECT_NE(lines.find("Pass ... "), std::string::npos) << lines;
}

TEST(Intersection, CancelStopsTheLevelsAndReportsCancelled) {
    TestLayer t({});
    ProgressRecorder rec;
    Paths clip, result;
    Paths source{Square(0, 0, 100, 100)};
    // The flag is global and set before the call, so the very first check sees it. It is reset
    // right after the call, and the call is tested with EXPECT so that a failure cannot skip the
    // reset.
    fGlobalCancel = true;
    EXPECT_FALSE(t.layer->PolyVectorIntersection(clip, source, result, 1, 1, "X", nullptr));
    fGlobalCancel = false;
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(rec.Values().back(), -1);
}

// A table that cannot be allocated ends the call without a final progress;
// the result stays as it was emptied.
TEST(Intersection, AllocationFailuresGiveUpWithoutFinalProgress) {
    // The skip count lets that many allocations succeed before one fails, so 0 and 1 hit the first
    // and the second.
    for (int skip : {0, 1}) {
        TestLayer t({});
        ProgressRecorder rec;
        Paths clip, result;
        Paths source{Square(0, 0, 100, 100)};
        meridal::FailGeometryAllocations(skip, 1);
        EXPECT_FALSE(t.layer->PolyVectorIntersection(clip, source, result, 1, 1, "X", nullptr));
        // The failure setting is global as well and has to be cleared before the next call.
        meridal::FailGeometryAllocations(0, 0);
        EXPECT_TRUE(result.empty());
        ASSERT_FALSE(rec.Values().empty());
        EXPECT_NE(rec.Values().back(), 100) << "skip " << skip;
    }
    TestLayer t({});
    Paths clip, result;
    Paths source{Square(0, 0, 100, 100)};
    meridal::FailGeometryAllocations(0, 1);
    EXPECT_FALSE(t.layer->PolyVectorIntersection4(clip, source, result, "X", nullptr));
    meridal::FailGeometryAllocations(0, 0);
}

TEST(Intersection4, SubtractsWithoutOffset) {
    TestLayer t({});
    Paths clip{Square(0, 0, 50, 100)};
    Paths source{Square(0, 0, 100, 100), Square(60, 40, 80, 60, true)};
    Paths result;
    ASSERT_TRUE(t.layer->PolyVectorIntersection4(clip, source, result, "Check", nullptr));
    // The clip set removes the left half. The hole from 60 to 80 lies wholly in the right half, so
    // its 400 are missing from the remaining 5000.
    EXPECT_NEAR(AreaOf(result), 50.0 * 100.0 - 400.0, 1e-6);
    for (const auto& p : result)
        for (const auto& q : p)
            EXPECT_LT(TagOf(q), 500000000u) << "no tags";
}

TEST(Offset3, GrowsAndShrinksTheWholeSet) {
    TestLayer t({});
    Paths source{Square(0, 0, 100, 100), Square(200, 0, 201, 100)};
    Paths result{Square(0, 0, 1, 1)};
    ASSERT_TRUE(t.layer->PolyVectorOffset3(0, source, result, 5));
    // Grown by 5 the shapes reach X 105 and start at X 195, so they stay apart.
    EXPECT_EQ(result.size(), 2u);
    // Shrinking by 2 removes the 1-unit strip, leaving the square; by 60
    // nothing is left.
    ASSERT_TRUE(t.layer->PolyVectorOffset3(0, source, result, -2));
    EXPECT_EQ(result.size(), 1u);
    EXPECT_NEAR(AreaOf(result), 96.0 * 96.0, 1e-6);
    // The square is 100 wide, so 60 from both sides leaves nothing; an empty result is reported as
    // false.
    EXPECT_FALSE(t.layer->PolyVectorOffset3(0, source, result, -60));
    EXPECT_TRUE(result.empty());
    ASSERT_TRUE(t.layer->PolyVectorOffset3(1, source, result, -2));
    EXPECT_NEAR(AreaOf(result), 96.0 * 96.0, 1e-6);
}

TEST(PathFilters, UselessPathsTable) {
    // The length limits are in path units while Square takes layer units, so a unit square has a
    // perimeter of 4 * side.
    const double side = 25400.0; // one layer unit
    Path tagged = Square(0, 0, 1, 1);
    // A path that touches two different clip tags is kept however short it is; the same tag twice,
    // as in oneClip, does not save it.
    Path twoClips = Square(0, 0, 1, 1);
    twoClips[0].Z = 1000000001;
    twoClips[2].Z = 1000000002;
    Path oneClip = Square(0, 0, 1, 1);
    oneClip[0].Z = oneClip[2].Z = 1000000007;
    tagged[1].Z = 500000003; // offset tags do not count
    tagged[3].Z = 500000004;
    struct Case {
        const char* name;
        Path path;
        double length;
        bool useless;
    };
    const Case cases[] = {
        {"empty", Path{}, 10 * side, false},
        {"single point", Path{P(0, 0)}, 10 * side, false},
        {"perimeter equals the length", Square(0, 0, 1, 1), 4 * side, true},
        {"perimeter above the length", Square(0, 0, 1, 1), 4 * side - 1, false},
        {"closing edge counts", Path{P(0, 0), P(1, 0)}, 2 * side - 1, false},
        {"two clip tags", twoClips, 100 * side, false},
        {"one clip tag", oneClip, 100 * side, true},
        {"offset tags", tagged, 100 * side, true},
    };
    // The limit itself still counts as useless: 4 * side is dropped at 4 * side and kept at one
    // less. Two points measure 2 * side, there and back. Paths with fewer than two points are not
    // called useless.
    for (const Case& c : cases)
        EXPECT_EQ(CNCVector::IsPolyVectorPathIsUseless(c.path, c.length), c.useless) << c.name;
}

TEST(PathFilters, UselessSetAppendsToWhatTheTargetHad) {
    const double side = 25400.0;
    Paths source{Square(0, 0, 1, 1), Square(0, 0, 10, 10)};
    Paths target{Square(50, 50, 60, 60)};
    // False means that something was kept: the perimeter of 4 sides is under the limit of 5 and is
    // dropped, the one of 40 is appended.
    EXPECT_FALSE(CNCVector::IsPolyVectorPathsIsUseless(source, target, 5 * side));
    ASSERT_EQ(target.size(), 2u);
    EXPECT_EQ(target[0], Square(50, 50, 60, 60));
    EXPECT_EQ(target[1], Square(0, 0, 10, 10));
    Paths empty;
    EXPECT_TRUE(CNCVector::IsPolyVectorPathsIsUseless(Paths{Square(0, 0, 1, 1)}, empty, 5 * side));
}

TEST(PathFilters, ShortPathsTable) {
    struct Case {
        const char* name;
        Path path;
        double length;
        bool isShort;
    };
    const Case cases[] = {
        {"empty", Path{}, 2.5, false},
        {"0.4 square at 2.5", Square(0, 0, 0.4, 0.4), 2.5, true},
        {"0.5 square at 2.5: side above 0.497", Square(0, 0, 0.5, 0.5), 2.5, false},
        {"0.4 square at 1.5: perimeter above", Square(0, 0, 0.4, 0.4), 1.5, false},
        {"single point", Path{P(3, 3)}, 2.5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNCVector::IsShortPolyPath(c.path, c.length), c.isShort) << c.name;
}

} // namespace
