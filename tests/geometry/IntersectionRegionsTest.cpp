// The gaps of the design-rule check computed region by region: the same rings,
// tags and level order as the one-call intersection on real boards, whatever
// the workers and whether a large region goes in strips; progress that moves
// and never goes back; a stop that ends the work with "Cancelled".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "geometry/PolygonMerge.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace intersection_regions_test {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

const std::string kGerberDir = std::string(TEST_DATA_ROOT) + "/gerber/";
// The first pass's half width plus its margin, as the check uses it.
constexpr double kGap = (8.001 + 0.49) * 0.5;

struct Workers {
    Workers(int workers, size_t stripPoints) {
        meridal::SetPolygonMergeWorkers(workers);
        meridal::SetPolygonMergeStripPoints(stripPoints);
    }
    ~Workers() {
        meridal::SetPolygonMergeWorkers(0);
        meridal::SetPolygonMergeStripPoints(0);
    }
};

// A real layer's polygons at 1000 DPI, grown by growth pixels.
Paths Polygons(const std::string& file, double growth) {
    CNCGerber conv((kGerberDir + file).c_str(), false, false);
    EXPECT_TRUE(conv.ParseGerber(1000, growth, false, false, 0)) << file;
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    CNCVector l(1, 0, 0, nullptr, 0, 0, conv.gerber->Records, file.c_str(), nullptr, &conv);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    l.SetDIS(&view, kPassLayerIndex);
    l.PolyVectorInit(growth, true, 1, registry.get(), false);
    unsigned char progress = 0;
    EXPECT_TRUE(l.PolyVectorProcess(&progress));
    return l.PolyVectorInfo.Polygons;
}

// The copper outlines and the first pass of a board, made once per board.
struct Gaps {
    Paths rings;
    bool done = false;
};
Gaps Compute(const struct Board& b, bool byRegion);

struct Board {
    Paths copper, pass;
    Gaps whole; // the one call's gaps
};
const Board& BoardOf(const std::string& file) {
    static std::vector<std::pair<std::string, std::unique_ptr<Board>>> made;
    for (const auto& [name, board] : made)
        if (name == file)
            return *board;
    auto b = std::make_unique<Board>();
    b->copper = Polygons(file, 0.001);
    b->pass = Polygons(file, 8.001);
    b->whole = Compute(*b, false);
    made.emplace_back(file, std::move(b));
    return *made.back().second;
}

Gaps Compute(const Board& b, bool byRegion) {
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, "board", nullptr, nullptr);
    Paths clip = b.copper, source = b.pass;
    Gaps g;
    unsigned char progress = 0;
    g.done = byRegion ? layer.PolyVectorIntersectionByRegion(clip, source, g.rings, kGap, kGap,
                                                             "DRV&FI", &progress)
                      : layer.PolyVectorIntersection(clip, source, g.rings, kGap, kGap, "DRV&FI",
                                                     &progress);
    EXPECT_EQ(progress, 100);
    return g;
}

// A ring as a set: it starts at its smallest point (X, Y, then Z).
Path Canonical(Path p) {
    auto less = [](const IntPoint& a, const IntPoint& b) {
        return std::tie(a.X, a.Y, a.Z) < std::tie(b.X, b.Y, b.Z);
    };
    if (!p.empty())
        std::rotate(p.begin(), std::min_element(p.begin(), p.end(), less), p.end());
    return p;
}

bool RingLess(const Path& a, const Path& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(), [](const IntPoint& p, const IntPoint& q) {
            return std::tie(p.X, p.Y, p.Z) < std::tie(q.X, q.Y, q.Z);
        });
}

double SegmentDistance(const IntPoint& p, const IntPoint& a, const IntPoint& b) {
    const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// The same rings as sets, point for point with their path tags, allowing
// what the library's own rounding makes of fewer points in one call: a
// crossing of two edges (no tag) may round to another point of its edge,
// within two path units, for one point in a thousand at most. With
// offsetTagsMayDrop, a vertex of an offset contour that is also a crossing
// may come without its tag (no later step reads those tags), as rarely; the
// clip paths' tags and the arc numbers above them always agree. The passes'
// regions go in strips of their own size, whose joins take a crossing up to
// four path units away as the same one: there a point may move that far.
void ExpectSameRings(const Paths& want, const Paths& got, bool offsetTagsMayDrop = false) {
    const double farthest = offsetTagsMayDrop ? 4.0 : 2.0;
    std::vector<Path> a, b;
    for (const Path& p : want)
        a.push_back(Canonical(p));
    for (const Path& p : got)
        b.push_back(Canonical(p));
    std::sort(a.begin(), a.end(), RingLess);
    std::sort(b.begin(), b.end(), RingLess);
    ASSERT_EQ(a.size(), b.size());
    size_t points = 0, moved = 0, untagged = 0;
    auto offsetTag = [](const IntPoint& p) {
        const uint32_t tag = static_cast<uint32_t>(p.Z & 0xFFFFFFFF);
        return tag > 500000000u && tag < 1000000000u;
    };
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size(), b[i].size()) << "ring " << i;
        const size_t n = a[i].size();
        for (size_t k = 0; k < n; ++k) {
            ++points;
            const IntPoint &p = a[i][k], &q = b[i][k];
            ASSERT_EQ(p.Z >> 32, q.Z >> 32) << "ring " << i << " point " << k;
            if (offsetTagsMayDrop && p.X == q.X && p.Y == q.Y &&
                ((offsetTag(p) && (q.Z & 0xFFFFFFFF) == 0) ||
                 (offsetTag(q) && (p.Z & 0xFFFFFFFF) == 0))) {
                ++untagged;
                continue;
            }
            ASSERT_EQ(p.Z & 0xFFFFFFFF, q.Z & 0xFFFFFFFF) << "ring " << i << " point " << k;
            if (p.X == q.X && p.Y == q.Y)
                continue;
            ++moved;
            const double d = std::min(SegmentDistance(q, a[i][(k + n - 1) % n], p),
                                      SegmentDistance(q, p, a[i][(k + 1) % n]));
            ASSERT_LE(d, farthest) << "ring " << i << " point " << k;
        }
    }
    EXPECT_LE(moved * 1000, points) << moved << " of " << points << " points moved";
    EXPECT_LE(untagged * 1000, points) << untagged << " of " << points << " points untagged";
}

// The nesting level of every ring of a result: the one call appends the
// deepest level's rings first, so the levels never rise along the list.
std::vector<int> RingLevels(const Paths& rings, const Paths& source) {
    std::vector<int> levels;
    for (const Path& r : rings) {
        int inside = 0;
        for (const Path& s : source)
            if (!r.empty() && ClipperLib::PointInPolygon(r[0], s) == 1)
                ++inside;
        levels.push_back(inside);
    }
    return levels;
}

class RegionGaps : public ::testing::TestWithParam<std::tuple<const char*, int, size_t>> {};

TEST_P(RegionGaps, SameRingsAsTheOneCall) {
    const auto [file, workers, stripPoints] = GetParam();
    const Board& b = BoardOf(file);
    ASSERT_FALSE(b.pass.empty());
    const Gaps& whole = b.whole;
    if (std::string(file) == "SE_SG_IF_V2.GTL") {
        EXPECT_GT(whole.rings.size(), 1000u) << "a board with many narrow gaps";
    }
    Gaps regions;
    {
        Workers w(workers, stripPoints);
        regions = Compute(b, true);
    }
    ASSERT_TRUE(whole.done);
    ASSERT_TRUE(regions.done);
    ExpectSameRings(whole.rings, regions.rings);
    // Rings counted per level agree, in the same level order.
    std::vector<int> a = RingLevels(whole.rings, b.pass), r = RingLevels(regions.rings, b.pass);
    EXPECT_TRUE(std::is_sorted(a.rbegin(), a.rend()));
    EXPECT_TRUE(std::is_sorted(r.rbegin(), r.rend()));
    EXPECT_EQ(a.size(), r.size());
    std::sort(a.begin(), a.end());
    std::sort(r.begin(), r.end());
    EXPECT_EQ(a, r);
}

// The densest layer (its first pass joins most nets into one region, which
// goes in strips), one of many polarity changes, one with regions and
// macros, an older one; each with one worker and three, and with strips
// small enough to split every region that goes in strips.
INSTANTIATE_TEST_SUITE_P(Boards, RegionGaps,
                         ::testing::Combine(::testing::Values("SE_SG_IF_V2.GTL", "6_vbat.gbr",
                                                              "full-ex.grb", "rs232_cm.top"),
                                            ::testing::Values(1, 3),
                                            ::testing::Values(size_t{0}, size_t{2000})),
                         [](const auto& info) {
                             return meridal::test::FileTestName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param)) +
                                    "_workers_" + std::to_string(std::get<2>(info.param)) +
                                    "_strip";
                         });

// The intersection of two insulation passes goes region by region, on one
// worker or many; it gives the one call's rings.

// A square of layer units as a counter-clockwise (outer) ring of path units,
// or clockwise for a hole.
Path Square(double x0, double y0, double x1, double y1, bool hole = false) {
    const double k = kPathUnitsPerLayerUnit;
    auto at = [k](double x, double y) {
        return IntPoint(static_cast<ClipperLib::cInt>(std::llround(x * k)),
                        static_cast<ClipperLib::cInt>(std::llround(y * k)));
    };
    Path p{at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
    if (hole)
        std::reverse(p.begin(), p.end());
    return p;
}

Paths PassRings(const Paths& narrower, const Paths& wider, double d, bool byRegion) {
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, "board", nullptr, nullptr);
    Paths clip = narrower, source = wider, result;
    unsigned char progress = 0;
    const bool done =
        byRegion
            ? layer.PolyVectorIntersectionByRegion(clip, source, result, d, d, "Isolation",
                                                   &progress)
            : layer.PolyVectorIntersection(clip, source, result, d, d, "Isolation", &progress);
    EXPECT_TRUE(done);
    EXPECT_EQ(progress, 100);
    return result;
}

// Wider-pass outlines whose offsets touch: two that share an edge once
// shrunk (one region, their rings join), a third a path unit short of the
// second (a region of its own beside it), a frame with an island in its hole
// (three levels); the narrower pass's bar runs across all of them, so each
// region is given a piece of the same clip path.
TEST(PassRegions, TouchingRegionsGiveTheOneCallsRings) {
    const double d = 4.125; // half the next tool less this one, and its margin
    const double unit = 1 / kPathUnitsPerLayerUnit;
    const Paths wider = {
        Square(0, 0, 40, 40),
        Square(40 - 2 * d, 0, 80 - 2 * d, 40),
        Square(80 + unit, 0, 120, 40),
        Square(140, -10, 200, 50),
        Square(150, 0, 190, 40, true),
        Square(160, 10, 180, 30),
    };
    const Paths narrower = {
        Square(-10, 18, 210, 22),
        Square(20, 5, 40 - d, 15),
        Square(165, 5, 175, 35),
    };
    const Paths whole = PassRings(narrower, wider, d, false);
    ASSERT_GE(whole.size(), 8u);
    for (const int workers : {1, 2, 3}) {
        SCOPED_TRACE(workers);
        Workers w(workers, 0);
        const Paths regions = PassRings(narrower, wider, d, true);
        ExpectSameRings(whole, regions, true);
    }
}

// Dense real boards' first two pass pairs, on three workers and six, with
// the large regions in strips of the usual size and of small ones; and the
// same ring list whatever the workers.
class RealPassRegions : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPassRegions, SameRingsAsTheOneCall) {
    const std::string file = GetParam();
    const Paths passes[] = {Polygons(file, 8.001), Polygons(file, 16.001), Polygons(file, 24.001)};
    for (const int pair : {0, 1}) {
        SCOPED_TRACE(pair);
        const double d = 0.5 * 8 + 0.125;
        const Paths whole = PassRings(passes[pair], passes[pair + 1], d, false);
        ASSERT_GT(whole.size(), 100u);
        for (const auto& [workers, stripPoints] :
             {std::pair{3, size_t{0}}, std::pair{6, size_t{0}}, std::pair{3, size_t{2000}}}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, strips " << stripPoints);
            Workers w(workers, stripPoints);
            ExpectSameRings(whole, PassRings(passes[pair], passes[pair + 1], d, true), true);
        }
    }
}

// The rings point for point, tags included, in the same order and from the
// same start points.
void ExpectSameList(const Paths& want, const Paths& got) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(want[i].size(), got[i].size()) << "ring " << i;
        for (size_t k = 0; k < want[i].size(); ++k) {
            const IntPoint &p = want[i][k], &q = got[i][k];
            ASSERT_TRUE(p.X == q.X && p.Y == q.Y && p.Z == q.Z) << "ring " << i << " point " << k;
        }
    }
}

// A program must not change with the machine: one worker or many give the
// same ring list, both for the passes (one dense pair, where a large region
// goes in strips) and for the check's gaps.
TEST_P(RealPassRegions, SameListOnAnyNumberOfWorkers) {
    const std::string file = GetParam();
    const Paths narrower = Polygons(file, 8.001), wider = Polygons(file, 16.001);
    const double d = 0.5 * 8 + 0.125;
    const Board& b = BoardOf(file);
    Paths passOne, gapsOne;
    {
        Workers w(1, 0);
        passOne = PassRings(narrower, wider, d, true);
        gapsOne = Compute(b, true).rings;
    }
    ASSERT_GT(passOne.size(), 100u);
    ASSERT_GT(gapsOne.size(), 100u);
    for (const int workers : {2, 3, 6}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        Workers w(workers, 0);
        ExpectSameList(passOne, PassRings(narrower, wider, d, true));
        ExpectSameList(gapsOne, Compute(b, true).rings);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, RealPassRegions,
                         ::testing::Values("apt/l1-ekf.gbr", "SE_SG_IF_V2.GTL"),
                         [](const auto& info) {
                             return meridal::test::FileTestName(info.param);
                         });

std::vector<int> g_percents;
std::atomic<int> g_reports{0};
std::atomic<int> g_stopAt{-1};
std::atomic<bool> g_cancelledShown{false};

void RecordProgress(uint64_t, const char* text) {
    const std::string t = text;
    if (t == "Cancelled") {
        g_cancelledShown = true;
        return;
    }
    g_percents.push_back(std::atoi(t.c_str()));
    if (++g_reports == g_stopAt.load())
        fGlobalCancel = true;
}

TEST(RegionGapsProgress, MovesWithTheRegionsAndEndsFull) {
    const Board& b = BoardOf("SE_SG_IF_V2.GTL");
    Workers w(2, 2000);
    g_percents.clear();
    g_reports = 0;
    g_stopAt = -1;
    meridal::SetProgressObserver(RecordProgress);
    const Gaps g = Compute(b, true);
    meridal::SetProgressObserver(nullptr);
    EXPECT_TRUE(g.done);
    std::vector<int> between;
    for (int p : g_percents)
        if (p > 35 && p < 100)
            between.push_back(p);
    EXPECT_GE(between.size(), 5u) << "the regions' work moves the field";
    EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
    ASSERT_FALSE(g_percents.empty());
    EXPECT_EQ(g_percents.back(), 100);
}

// A stop asked for at a progress report, early or late, ends the work
// without the final 100 and shows "Cancelled".
TEST(RegionGapsProgress, StopEndsTheWork) {
    const Board& b = BoardOf("SE_SG_IF_V2.GTL");
    Workers w(2, 2000);
    for (const int stopAt : {2, 4, 8}) {
        SCOPED_TRACE(stopAt);
        g_percents.clear();
        g_reports = 0;
        g_stopAt = stopAt;
        g_cancelledShown = false;
        fGlobalCancel = false;
        meridal::SetProgressObserver(RecordProgress);
        CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, "board", nullptr, nullptr);
        Paths clip = b.copper, source = b.pass, result;
        unsigned char progress = 0;
        const bool done = layer.PolyVectorIntersectionByRegion(clip, source, result, kGap, kGap,
                                                               "DRV&FI", &progress);
        meridal::SetProgressObserver(nullptr);
        fGlobalCancel = false;
        EXPECT_FALSE(done);
        EXPECT_TRUE(g_cancelledShown.load());
        EXPECT_TRUE(std::find(g_percents.begin(), g_percents.end(), 100) == g_percents.end());
    }
}

} // namespace intersection_regions_test
