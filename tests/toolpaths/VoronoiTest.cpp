// The Voronoi engine of the forced-insulation lines: the diagram's edges,
// the piece and inside filters, chaining, straightening, end extension, and
// its behaviour on degenerate input and on a small thread stack.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "toolpaths/Voronoi.h"

namespace {

using Chain = TVoronoi::Chain;

// Short form for packed points. They are plain integers, so whole chains can be compared with ==.
uint64_t P(float x, float y) {
    return VoronoiPackPoint(x, y);
}

// Samples of two parallel outline pieces `gap` units apart, length units
// long: the bottom piece left to right, then the top piece back.
std::vector<int32_t> Parallel(int32_t length, int32_t gap) {
    // Flat x, y pairs, hence the division by two wherever a point count is passed. Points within a
    // piece are one unit apart and the only larger step is the one of `gap` from (length, 0) to
    // (length, gap), which separates the pieces. Parallel(40, 8) gives 82 points.
    std::vector<int32_t> pts;
    for (int32_t x = 0; x <= length; ++x)
        pts.insert(pts.end(), {x, 0});
    for (int32_t x = length; x >= 0; --x)
        pts.insert(pts.end(), {x, gap});
    return pts;
}

TEST(Voronoi, DegenerateInputGivesNoEdges) {
    const std::vector<std::vector<int32_t>> cases = {
        {},
        {0, 0, 5, 5},
        {0, 0, 10, 0, 0, 10}, // three points, the first being only the start
        {3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
        {0, 0, 10, 0, 20, 0, 30, 0, 40, 0, 50, 0},     // collinear, horizontal
        {0, 0, 0, 10, 0, 20, 0, 30, 0, 40},            // collinear, vertical
        {0, 0, 5, 5, 10, 10, 5, 5, 0, 0, 10, 10, 0, 0}, // repeated sites
    };
    for (const auto& pts : cases) {
        TVoronoi v;
        // The empty case passes a null pointer with a count of 0, which Process has to accept.
        v.Process(pts.empty() ? nullptr : pts.data(), static_cast<int32_t>(pts.size() / 2));
        EXPECT_EQ(v.EdgesRegistered(), 0) << pts.size();
        EXPECT_TRUE(v.Chains().empty()) << pts.size();
    }
}

TEST(Voronoi, ParallelPiecesGiveTheMidlineExtendedAtBothEnds) {
    const auto pts = Parallel(40, 8);
    TVoronoi v(8.0, 250.0); // r = 2 units
    v.Process(pts.data(), static_cast<int32_t>(pts.size() / 2));
    // Fatal, because the next line dereferences begin().
    ASSERT_EQ(v.Chains().size(), 1u);
    const Chain& c = v.Chains().begin()->second;
    ASSERT_GE(c.size(), 2u);
    for (uint64_t p : c)
        EXPECT_NEAR(VoronoiPointY(p), 4.0f, 1e-3);
    // Straight, so only the two ends and the two extension points remain.
    EXPECT_EQ(c.size(), 4u);
    float lo = 1e9f, hi = -1e9f;
    for (uint64_t p : c) {
        lo = std::min(lo, VoronoiPointX(p));
        hi = std::max(hi, VoronoiPointX(p));
    }
    // A chain may run in either direction, so its two inner points, the midline's ends before
    // extension, are ordered by x before the 2 units are measured.
    const float inner0 = std::min(VoronoiPointX(c[1]), VoronoiPointX(c[2]));
    const float inner1 = std::max(VoronoiPointX(c[1]), VoronoiPointX(c[2]));
    EXPECT_NEAR(inner0 - lo, 2.0f, 1e-3);
    EXPECT_NEAR(hi - inner1, 2.0f, 1e-3);
    // The key of a chain is its last point. Extension moves that point, so the chain has to be
    // stored under the new one.
    EXPECT_EQ(v.Chains().begin()->first, c.back());
}

// The closed outline does have Voronoi edges inside it, but the sites on both sides belong to the
// same piece, so the filter must drop every one. Its 73 points go round in single-unit steps and
// end on the start.
TEST(Voronoi, EdgesWithinOnePieceAreNeverRegistered) {
    // One closed outline, no jump: every site is on piece 1.
    std::vector<int32_t> pts;
    for (int32_t x = 0; x <= 30; ++x)
        pts.insert(pts.end(), {x, 0});
    for (int32_t y = 1; y <= 6; ++y)
        pts.insert(pts.end(), {30, y});
    for (int32_t x = 29; x >= 0; --x)
        pts.insert(pts.end(), {x, 6});
    for (int32_t y = 5; y >= 0; --y)
        pts.insert(pts.end(), {0, y});
    TVoronoi v;
    v.Process(pts.data(), static_cast<int32_t>(pts.size() / 2));
    EXPECT_EQ(v.EdgesRegistered(), 0);
    EXPECT_TRUE(v.Chains().empty());
}

TEST(Voronoi, AnOutlineClosingOnItsStartJoinsTheFirstAndLastPiece) {
    // Bottom run (piece 1), a jump, the top run (piece 2), a jump, and a
    // short run that ends next to the first point (piece 3 = piece 1).
    std::vector<int32_t> pts;
    for (int32_t x = 10; x <= 40; ++x)
        pts.insert(pts.end(), {x, 0});
    for (int32_t x = 40; x >= 0; --x)
        pts.insert(pts.end(), {x, 8});
    for (int32_t x = 0; x <= 9; ++x)
        pts.insert(pts.end(), {x, 0});
    // The last run ends at (9, 0), one unit from the start at (10, 0). If the two bottom runs
    // counted as separate pieces, an edge would rise between them near x = 10, and its points
    // would fail the y = 4 check or form another chain.
    TVoronoi joined;
    joined.Process(pts.data(), static_cast<int32_t>(pts.size() / 2));
    // The bottom is one piece again: no edge between its two parts, only
    // the midline to the top.
    ASSERT_EQ(joined.Chains().size(), 1u);
    for (uint64_t p : joined.Chains().begin()->second)
        EXPECT_NEAR(VoronoiPointY(p), 4.0f, 0.1);
}

TEST(Voronoi, StraighteningDropsOnlyPointsOnTheLine) {
    struct Case {
        std::vector<uint64_t> in, out;
    };
    // The second row limits the tolerance: a middle point only 0.01 off the line has to stay. The
    // third drops (1, 1) and (2, 2) but keeps the corner at (3, 3).
    const std::vector<Case> cases = {
        {{P(0, 0), P(1, 0), P(2, 0)}, {P(0, 0), P(2, 0)}},
        {{P(0, 0), P(1, 0.01f), P(2, 0)}, {P(0, 0), P(1, 0.01f), P(2, 0)}},
        {{P(0, 0), P(1, 1), P(2, 2), P(3, 3), P(3, 5)}, {P(0, 0), P(3, 3), P(3, 5)}},
        {{P(0, 0), P(5, 0)}, {P(0, 0), P(5, 0)}},
    };
    for (const auto& k : cases) {
        TVoronoi v;
        // Chains are placed in the store directly, under their last point as key, so this step is
        // tested without a diagram.
        v.Chains().emplace(k.in.back(), k.in);
        v.StraightenChains();
        EXPECT_EQ(v.Chains().begin()->second, k.out);
    }
}

TEST(Voronoi, AnEndTouchingAnotherChainIsNotExtended) {
    TVoronoi v(8.0, 250.0); // r = 2 units
    const Chain a = {P(0, 0), P(10, 0)};
    // The distance between the two ends is about 0.71, the root of 0.5 squared twice, which is
    // below r = 2. Neither of these ends may grow; the far ends move out 2 units along their
    // segments, to (-2, 0) and (10.5, 22).
    const Chain b = {P(10.5f, 0.5f), P(10.5f, 20)}; // its start is near a's end
    v.Chains().emplace(a.back(), a);
    v.Chains().emplace(b.back(), b);
    v.ExtendChains();
    // Indexed by the y of each chain's last point: 0 for a and 22 for b once extended. at() throws
    // if an end was extended wrongly.
    std::map<float, Chain> byStartY;
    for (auto& [key, c] : v.Chains())
        byStartY[VoronoiPointY(c.back())] = c;
    const Chain& ea = byStartY.at(0.0f);
    const Chain& eb = byStartY.at(22.0f);
    EXPECT_EQ(ea, (Chain{P(-2, 0), P(0, 0), P(10, 0)}));
    EXPECT_EQ(eb, (Chain{P(10.5f, 0.5f), P(10.5f, 20), P(10.5f, 22)}));
}

TEST(Voronoi, RegisteringJoinsEdgesAtSharedEnds) {
    TVoronoi v;
    v.RegisterEdge(P(0, 0), P(1, 0));
    // Given from 3 to 2, yet the joined chain below runs from 0 to 3 under the key (3, 0), so
    // edges are turned round where the ends require it.
    v.RegisterEdge(P(3, 0), P(2, 0));
    v.RegisterEdge(P(5, 5), P(6, 6)); // apart
    ASSERT_EQ(v.Chains().size(), 3u);
    v.RegisterEdge(P(2, 0), P(1, 0)); // joins the first two
    ASSERT_EQ(v.Chains().size(), 2u);
    EXPECT_EQ(v.Chains().find(P(3, 0))->second, (Chain{P(0, 0), P(1, 0), P(2, 0), P(3, 0)}));
}

// The chain merge as first written: the front merge calls itself once per
// chain merged in front.
void MergeFront(std::vector<Chain>& store, std::vector<char>& alive,
                std::multimap<uint64_t, size_t>& byLast, Chain& m) {
    // Looks for a live chain whose last point is the first point of m, puts it in front and
    // repeats with the new front. Each merge adds a call level, so the depth grows with the number
    // of chains.
    auto range = byLast.equal_range(m.front());
    for (auto it = range.first; it != range.second; ++it) {
        const size_t id = it->second;
        if (!alive[id])
            continue;
        alive[id] = 0;
        // The erase invalidates the iterator. The id was copied first, and the function returns
        // without stepping on.
        byLast.erase(it);
        Chain e = store[id];
        // Starts at the second point, since the shared one is already the last of e.
        e.insert(e.end(), m.begin() + 1, m.end());
        m = e;
        MergeFront(store, alive, byLast, m);
        return;
    }
}

// The reference result for MergeChains. store only grows and alive marks which entries still
// count; byLast finds a chain by its last point. Merged chains are appended as new entries, and
// passes repeat until one merges nothing.
std::multimap<uint64_t, Chain> RecursiveMerge(std::multimap<uint64_t, Chain> chains) {
    std::vector<Chain> store;
    std::multimap<uint64_t, size_t> byLast;
    for (auto& [k, c] : chains) {
        byLast.emplace(k, store.size());
        store.push_back(c);
    }
    std::vector<char> alive(store.size(), 1);
    // Several chains can end on the same point, so the entry is found by id among the equal keys.
    auto drop = [&](size_t id) {
        auto range = byLast.equal_range(store[id].back());
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == id) {
                byLast.erase(it);
                break;
            }
        alive[id] = 0;
    };
    for (bool merged = true; merged;) {
        merged = false;
        // A snapshot of the ids in descending key order, because byLast changes during the pass.
        // Ids used up meanwhile are skipped through alive, and chains made in this pass wait for
        // the next.
        std::vector<size_t> order;
        for (auto it = byLast.rbegin(); it != byLast.rend(); ++it)
            order.push_back(it->second);
        for (size_t id : order) {
            if (!alive[id])
                continue;
            size_t other = SIZE_MAX;
            auto range = byLast.equal_range(store[id].front());
            for (auto it = range.first; it != range.second; ++it)
                if (it->second != id && alive[it->second]) {
                    other = it->second;
                    break;
                }
            if (other == SIZE_MAX)
                continue;
            drop(other);
            drop(id);
            // Dropping only clears the flag and the index entry, so both point lists can still be
            // read here.
            Chain m = store[other];
            m.insert(m.end(), store[id].begin() + 1, store[id].end());
            MergeFront(store, alive, byLast, m);
            byLast.emplace(m.back(), store.size());
            store.push_back(m);
            alive.push_back(1);
            merged = true;
        }
    }
    std::multimap<uint64_t, Chain> out;
    for (size_t id = 0; id < store.size(); ++id)
        if (alive[id])
            out.emplace(store[id].back(), store[id]);
    return out;
}

TEST(Voronoi, LoopMergeMatchesTheRecursiveMerge) {
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
        std::mt19937 rng(seed);
        // Up to 12 chains of 2 to 4 points on a 6 by 6 grid, so shared ends, closed chains and
        // several chains with one last point come up often.
        std::uniform_int_distribution<int> coord(0, 5), len(2, 4), count(1, 12);
        std::multimap<uint64_t, Chain> chains;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            Chain c;
            const int l = len(rng);
            for (int k = 0; k < l; ++k)
                c.push_back(P(static_cast<float>(coord(rng)), static_cast<float>(coord(rng))));
            chains.emplace(c.back(), c);
        }
        TVoronoi v;
        v.Chains() = chains;
        v.MergeChains();
        const auto expected = RecursiveMerge(chains);
        // Multimaps compare in order, so chains with the same last point must also come out in the
        // same sequence, not just as the same set.
        ASSERT_EQ(v.Chains(), expected) << "seed " << seed;
    }
}

// Tests the defining property of the diagram on noisy outlines: both ends of an edge are as far
// from one of its sites as from the other, and no third site is closer.
TEST(Voronoi, EdgeEndsAreEquidistantFromTheirSitesAndNoSiteIsNearer) {
    int edges = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> noise(-1, 1), gapDist(6, 14), lenDist(20, 60);
        const int gap = gapDist(rng), length = lenDist(rng);
        std::vector<int32_t> pts;
        int y = 0;
        for (int x = 0; x <= length; ++x) {
            // Each step changes y by at most 1 and the clamp keeps the line within 2 units. Even
            // at the smallest gap of 6 the two lines stay 2 units apart.
            y = std::clamp(y + noise(rng), -2, 2);
            pts.insert(pts.end(), {x, y});
        }
        y = gap;
        for (int x = length; x >= 0; --x) {
            y = std::clamp(y + noise(rng), gap - 2, gap + 2);
            pts.insert(pts.end(), {x, y});
        }
        TVoronoi v;
        std::vector<TVoronoi::EDGE> seen;
        // Gives the edge together with its two sites, which the chains, being lists of points, do
        // not hold.
        v.OnRegister = [&](const TVoronoi::EDGE& e) { seen.push_back(e); };
        v.Process(pts.data(), static_cast<int32_t>(pts.size() / 2));
        EXPECT_FALSE(seen.empty()) << "seed " << seed;
        for (const auto& e : seen) {
            for (const auto& [x, y2] : {std::pair{e.ax, e.ay}, std::pair{e.bx, e.by}}) {
                const double d1 = std::hypot(x - e.s1x, y2 - e.s1y);
                const double d2 = std::hypot(x - e.s2x, y2 - e.s2y);
                ASSERT_NEAR(d1, d2, 1e-3) << "seed " << seed;
                // The first point only starts the walk; it is no site.
                for (size_t i = 2; i < pts.size(); i += 2)
                    ASSERT_GE(std::hypot(x - pts[i], y2 - pts[i + 1]), d1 - 1e-3) << "seed " << seed;
            }
            ++edges;
        }
    }
    // Guards against the loops above passing because they had hardly any edges to check.
    EXPECT_GT(edges, 1000);
}

// Carries the callable through the single void* argument of a pthread start routine.
struct StackRun {
    std::function<void()> body;
};

void* RunBody(void* arg) {
    static_cast<StackRun*>(arg)->body();
    return nullptr;
}

// Runs body on a thread with a stack of the job threads' size, painted
// first; returns the bytes the body touched (or -1 when the thread failed).
long DeepestStack(std::function<void()> body) {
    constexpr size_t kStack = 128000;
    std::vector<unsigned char> stack(kStack + 4096);
    auto base = reinterpret_cast<uintptr_t>(stack.data());
    // Rounds up to the next multiple of 4096; the extra 4096 bytes allocated above leave room for
    // the shift.
    auto* aligned = reinterpret_cast<unsigned char*>((base + 4095) & ~uintptr_t(4095));
    std::memset(aligned, 0xA5, kStack);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, aligned, kStack);
    StackRun run{std::move(body)};
    pthread_t t;
    if (pthread_create(&t, &attr, RunBody, &run) != 0)
        return -1;
    // run and the painted buffer belong to this function, so the thread must finish before either
    // is read or released.
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    // The stack grows down from the high end, so the unused part is the run of intact paint at the
    // low end. With 100000 bytes intact the result is 28000.
    size_t untouched = 0;
    while (untouched < kStack && aligned[untouched] == 0xA5)
        ++untouched;
    return static_cast<long>(kStack - untouched);
}

TEST(Voronoi, AHundredThousandSiteChainRunsOnAJobThreadStack) {
    // Two long parallel pieces: 10^5 sites, one midline chain of 50,000
    // edges built and merged on a 128,000-byte stack.
    const auto pts = Parallel(49999, 8);
    size_t chains = 0, points = 0;
    int32_t sites = 0;
    // The engine is created inside the body, so its own locals count towards the measured stack as
    // well.
    const long used = DeepestStack([&] {
        TVoronoi v;
        v.Process(pts.data(), static_cast<int32_t>(pts.size() / 2));
        chains = v.Chains().size();
        points = chains ? v.Chains().begin()->second.size() : 0;
        sites = v.Sites();
    });
    ASSERT_GT(used, 0);
    EXPECT_LT(used, 64000);
    // Of the 100000 points the first only starts the walk, which leaves 99999 sites.
    EXPECT_GE(sites, 99999);
    EXPECT_EQ(chains, 1u);
    // The 50,000 edges lie on one line, so only its two ends and the two extension points remain.
    EXPECT_EQ(points, 4u);
    std::printf("deepest stack of a %i-site diagram: %ld bytes\n", sites, used);

    // The merge alone on one chain cut into 10^5 pieces, in the order that
    // makes every merge go in front.
    std::multimap<uint64_t, Chain> pieces;
    // Piece i runs from i to i + 1. A float holds these integers exactly, so neighbouring ends
    // match bit for bit and all pieces can join.
    for (int i = 0; i < 100000; ++i)
        pieces.emplace(P(static_cast<float>(i + 1), 0),
                       Chain{P(static_cast<float>(i), 0), P(static_cast<float>(i + 1), 0)});
    size_t merged = 0, length = 0;
    const long usedMerge = DeepestStack([&] {
        TVoronoi v;
        v.Chains() = pieces;
        v.MergeChains();
        merged = v.Chains().size();
        length = v.Chains().begin()->second.size();
    });
    EXPECT_GT(usedMerge, 0);
    // Half of the thread's stack. A merge that called itself once per piece, as MergeFront does,
    // would go about 100000 levels deep and could not stay below this.
    EXPECT_LT(usedMerge, 64000);
    EXPECT_EQ(merged, 1u);
    // 100000 pieces of two points each, with every shared end counted once.
    EXPECT_EQ(length, 100001u);
}

TEST(Voronoi, PointInPolygonIsEvenOdd) {
    const int32_t square[] = {0, 0, 10, 0, 10, 10, 0, 10};
    // An outer and an inner square in one list, linked by the line from (0, 0) to (3, 3), which is
    // walked there and back and so cancels out. From (5, 5) a ray to the right crosses both
    // squares, two crossings, so the point is outside; from (1, 5) it crosses three sides and the
    // point is inside.
    const int32_t ring[] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0, 3, 3, 3, 7, 7, 7, 7, 3, 3, 3};
    EXPECT_TRUE(is_point_in_polygone(square, 4, 5, 5));
    EXPECT_FALSE(is_point_in_polygone(square, 4, 11, 5));
    // The count is in points, not integers. Two points enclose nothing, so the result is false.
    EXPECT_FALSE(is_point_in_polygone(square, 2, 5, 5));
    EXPECT_FALSE(is_point_in_polygone(ring, 10, 5, 5));
    EXPECT_TRUE(is_point_in_polygone(ring, 10, 1, 5));
}

} // namespace
