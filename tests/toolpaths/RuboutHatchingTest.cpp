// Hatching rules of one rubout tool: the overlap of neighbouring passes,
// the joining of hatch segments, and the band of an insulation rubout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <random>
#include <vector>

#include "tests/toolpaths/RuboutFixture.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;
using meridal::test::PadsGerber;
using meridal::test::RuboutTest;
using meridal::test::SlotContours;

TEST(RuboutOverlapTest, FollowsTheOverlapSettingAndTheToolSize) {
    struct Case {
        double d, R, s;
    } cases[] = {
        {125, 1.8, 1.8},  // a quarter of the tool exceeds the setting
        {6, 1.8, 1.5},    // a quarter of the tool, above 1 px
        {4, 1.8, 1.4},    // medium: 0.35 d
        {4, 2.6, 1.6},    // high: 0.4 d
        {4, 1.0, 1.2},    // low: 0.3 d
        {8, 2.6, 2.0},    // 0.25 d = 2 > 1 wins before the setting's share
    };
    for (const Case& c : cases)
        EXPECT_NEAR(meridal::RuboutOverlap(c.d, c.R), c.s, 1e-12) << c.d << " " << c.R;
    EXPECT_NEAR(125 - meridal::RuboutOverlap(125, 1.8), 123.2, 1e-12);
}

Path Seg(double x0, double y0, double x1, double y1) {
    auto u = [](double v) { return static_cast<ClipperLib::cInt>(v * 25400); };
    return {IntPoint(u(x0), u(y0)), IntPoint(u(x1), u(y1))};
}

// The joins of hatch segments with a 10 px tool (ends joined when closer
// than 15 px). The list is walked from its end: the first segment given is
// never joined (Z, far away here), the second one starts the chain and the
// ones after it are its candidates.
TEST(OptimizeRuboutHatchesTest, JoinsNearEndsAndKeepsFarOnesApart) {
    using Points = std::vector<std::pair<double, double>>;
    struct Case {
        const char* name;
        Paths in;
        std::vector<Points> out; // px
    };
    const Path Z = Seg(0, 1000, 100, 1000);
    const Points z = {{0, 1000}, {100, 1000}};
    const std::vector<Case> cases = {
        {"start to start (ties with end to end)", {Z, Seg(0, 10, 100, 10), Seg(0, 0, 100, 0)},
         {{{100, 10}, {0, 10}, {0, 0}, {100, 0}}, z}},
        {"end to end", {Z, Seg(0, 10, 100, 10), Seg(-50, 0, 100, 0)},
         {{{0, 10}, {100, 10}, {100, 0}, {-50, 0}}, z}},
        {"start to end", {Z, Seg(0, 10, 100, 10), Seg(200, 0, 0, 0)},
         {{{100, 10}, {0, 10}, {0, 0}, {200, 0}}, z}},
        {"end to start", {Z, Seg(0, 10, 100, 10), Seg(100, 0, 250, 0)},
         {{{0, 10}, {100, 10}, {100, 0}, {250, 0}}, z}},
        {"15 px apart stays", {Z, Seg(0, 15, 100, 15), Seg(0, 0, 100, 0)},
         {{{0, 0}, {100, 0}}, {{0, 15}, {100, 15}}, z}},
        {"short piece dropped", {Z, Seg(0, 10, 100, 10), Seg(0, 0, 2, 0)},
         {{{0, 10}, {100, 10}}, z}},
        {"serpentine of three rows",
         {Z, Seg(0, 20, 100, 20), Seg(100, 10, 0, 10), Seg(0, 0, 100, 0)},
         {{{100, 20}, {0, 20}, {0, 10}, {100, 10}, {100, 0}, {0, 0}}, z}},
        {"two segments stay apart", {Seg(0, 10, 100, 10), Seg(0, 0, 100, 0)},
         {{{0, 0}, {100, 0}}, {{0, 10}, {100, 10}}}},
    };
    for (const Case& c : cases) {
        Paths hatches = c.in;
        OptimizeRuboutHatches(true, hatches, 10);
        std::vector<Points> got;
        for (const Path& p : hatches) {
            got.emplace_back();
            for (const IntPoint& q : p)
                got.back().emplace_back(q.X / 25400.0, q.Y / 25400.0);
        }
        EXPECT_EQ(got, c.out) << c.name;
    }
    Paths none;
    OptimizeRuboutHatches(false, none, 10);
    EXPECT_TRUE(none.empty());
}

// The join written plainly: every join copies the serpentine. The fast join
// must give the same paths in the same order.
Paths PlainJoin(bool alongX, Paths hatches, double d) {
    auto sq = [](const IntPoint& a, const IntPoint& b) {
        const double dx = double(a.X - b.X), dy = double(a.Y - b.Y);
        return dx * dx + dy * dy;
    };
    const auto minimum = static_cast<int64_t>(std::trunc(0.3 * d * 25400));
    std::vector<Path> L;
    for (size_t i = hatches.size(); i-- > 0;) {
        const Path& p = hatches[i];
        if (p.size() < 2)
            continue;
        const int64_t delta = alongX ? p[1].X - p[0].X : p[1].Y - p[0].Y;
        if ((delta < 0 ? -delta : delta) >= minimum)
            L.push_back(p);
    }
    const size_t N = L.size();
    const double limit = (1.5 * d * 25400) * (1.5 * d * 25400);
    std::vector<uint8_t> done(N, 0);
    for (size_t pos = N >= 2 ? N - 2 : 0; pos >= 1 && N >= 2; --pos) {
        if (done[pos])
            continue;
        for (bool joined = true; joined;) {
            joined = false;
            Path& P = L[pos];
            for (size_t j = pos; j-- > 0;) {
                if (done[j])
                    continue;
                const Path& Q = L[j];
                const double ds[4] = {sq(P.front(), Q.front()), sq(P.back(), Q.back()),
                                      sq(P.front(), Q.back()), sq(P.back(), Q.front())};
                int best = -1;
                for (int k = 0; k < 4; ++k)
                    if (ds[k] < limit && (best < 0 || ds[k] < ds[best]))
                        best = k;
                if (best < 0)
                    continue;
                Path a = P, b = Q;
                if (best == 0 || best == 2)
                    std::reverse(a.begin(), a.end());
                if (best == 1 || best == 2)
                    std::reverse(b.begin(), b.end());
                a.insert(a.end(), b.begin(), b.end());
                P = a;
                done[j] = 1;
                joined = true;
                break;
            }
        }
        if (pos == 1)
            break;
    }
    Paths out;
    for (size_t i = 0; i < N; ++i)
        if (!done[i])
            out.push_back(L[i]);
    return out;
}

TEST(OptimizeRuboutHatchesTest, SameResultAsThePlainJoin) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        std::uniform_int_distribution<int> coord(0, round < 20 ? 120 : 600), count(2, 300);
        std::uniform_int_distribution<int> turn(0, 1);
        const bool alongX = turn(rng) != 0;
        Paths in;
        for (int n = count(rng); n-- > 0;) {
            const double a = coord(rng), b = coord(rng), c = coord(rng);
            in.push_back(alongX ? Seg(a, c, b, c) : Seg(c, a, c, b));
        }
        Paths fast = in;
        OptimizeRuboutHatches(alongX, fast, 10);
        EXPECT_EQ(fast, PlainJoin(alongX, in, 10)) << "round " << round;
    }
}

// An insulation rubout whose band is narrower than one and a half tools
// writes no hatch lines: only closed contours.
TEST_F(RuboutTest, NarrowInsulationBandGivesNoHatchLines) {
    fProcessFullRubout = false;
    InsulationRuboutWidth = 0.02; // 20 px, below 1.5 x 31.25
    SetWorkingList({0.008, 0.03125}, 1);
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}, {1.3, 1.0}}));
    ASSERT_TRUE(loaded_);
    AddRectPx(c, 0, 0, c->Vector2->Width, c->Vector2->Height);
    ASSERT_TRUE(c->PolyVectorRubout(2));
    for (int t = 0; t < 2; ++t)
        for (const auto& k : SlotContours(c->Vector2, t)) {
            ASSERT_GE(k.points.size(), 2u);
            EXPECT_EQ(k.points.front(), k.points.back()) << "an open contour in slot " << t;
        }
    delete c;
}

} // namespace
