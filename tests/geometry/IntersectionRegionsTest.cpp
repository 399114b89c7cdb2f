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
// within two path units, for one point in a thousand at most.
void ExpectSameRings(const Paths& want, const Paths& got) {
    std::vector<Path> a, b;
    for (const Path& p : want)
        a.push_back(Canonical(p));
    for (const Path& p : got)
        b.push_back(Canonical(p));
    std::sort(a.begin(), a.end(), RingLess);
    std::sort(b.begin(), b.end(), RingLess);
    ASSERT_EQ(a.size(), b.size());
    size_t points = 0, moved = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size(), b[i].size()) << "ring " << i;
        const size_t n = a[i].size();
        for (size_t k = 0; k < n; ++k) {
            ++points;
            const IntPoint &p = a[i][k], &q = b[i][k];
            ASSERT_EQ(p.Z & 0xFFFFFFFF, q.Z & 0xFFFFFFFF) << "ring " << i << " point " << k;
            if (p.X == q.X && p.Y == q.Y)
                continue;
            ++moved;
            const double d = std::min(SegmentDistance(q, a[i][(k + n - 1) % n], p),
                                      SegmentDistance(q, p, a[i][(k + 1) % n]));
            ASSERT_LE(d, 2.0) << "ring " << i << " point " << k;
        }
    }
    EXPECT_LE(moved * 1000, points) << moved << " of " << points << " points moved";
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
                             std::string n = std::get<0>(info.param);
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n + "_" + std::to_string(std::get<1>(info.param)) +
                                    "_workers_" + std::to_string(std::get<2>(info.param)) +
                                    "_strip";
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
