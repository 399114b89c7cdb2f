// A layer of many polarity groups: past a few clear groups the walk keeps
// the groups apart and puts them together at its end. The region must be
// the one of merging group by group in file order, the rings the same on any
// number of workers, and a stop must leave a layer.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "foundation/Progress.h"
#include "geometry/PolygonMerge.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace kept_groups_test {

namespace {

using namespace meridal::test;
using ClipperLib::Paths;
constexpr double kPi = std::numbers::pi;

struct Group {
    bool dark;
    std::vector<VECTOR_INFO> records;
};

VECTOR_INFO Polarity(VECTOR_INFO v, bool dark) {
    v.Dark = dark ? 1 : 0;
    // A macro primitive's own exposure stays as it is.
    if (v.MacroCode <= 0)
        v.Clear = dark ? 0 : 1;
    return v;
}

// A board as an ODB++ layer with negative features comes: a pour, then for
// each pad its clearance (clear) and the pad with its trace (dark), and among
// them the harder cases: a clear group that takes a pad away whole, one that
// reaches across many pads, a clear ring whose band alone meets a pad, a pad
// with a hole and a macro flash with exposure off kept apart, and dark copper
// after the last clear group. pads: round pads beside the pour (many make
// the first kept group one that is split over the workers).
std::vector<Group> Board(int cells, int pads) {
    std::vector<Group> groups;
    groups.push_back({true, Region({{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}, {0, 0}})});
    for (int k = 0; k < pads; ++k)
        groups.back().records.push_back(Flash(20 + (k % 40) * 50, 1100 + (k / 40) * 50, 40));
    for (int k = 0; k < cells; ++k) {
        const double x = 50 + (k % 19) * 100, y = k < 19 ? 250 : k < 38 ? 750 : 500;
        Group clear{false, {Flash(x, y, 60), Stroke(x, y, x + 40, y, 20)}};
        if (k == 20 || k == 36) // pad 3, merged before, and pad 33, kept: gone whole
            clear.records.push_back(Flash(k == 20 ? 350 : 1450, k == 20 ? 250 : 750, 50));
        if (k == 25) // across the pads of the first row
            clear.records.push_back(Stroke(0, 260, 2000, 260, 6));
        // A ring round pad 26 whose band cuts pad 28 at its left edge; the
        // box of pad 28 meets the ring's outer box, not its hole's.
        if (k == 30)
            clear.records.push_back(Arc(795, 750, 140, 0, 2 * kPi, 12));
        groups.push_back(clear);
        Group dark{true, {Flash(x, y, 30), Stroke(x, y, x + 70, y + 10, 8)}};
        if (k == 22) {
            VECTOR_INFO holed = Flash(x, y + 40, 24);
            holed.HoleParams = 1, holed.HoleX = 10;
            dark.records.push_back(holed);
        }
        if (k == 27) {
            for (const auto& [size, off] : {std::pair{40.0, 0}, {20.0, 1}, {8.0, 0}}) {
                VECTOR_INFO v = Flash(x, y + 60, size, GERBER_AP_MACRO_CIRCLE);
                v.MacroCode = 1;
                v.Clear = static_cast<uint8_t>(off);
                dark.records.push_back(v);
            }
        }
        groups.push_back(dark);
    }
    groups.push_back({true, {Flash(1000, 500, 80), Stroke(900, 500, 1100, 520, 10)}});
    for (Group& g : groups)
        for (VECTOR_INFO& v : g.records)
            v = Polarity(v, g.dark);
    return groups;
}

std::vector<VECTOR_INFO> Records(const std::vector<Group>& groups, size_t count) {
    std::vector<VECTOR_INFO> out;
    for (size_t i = 0; i < count && i < groups.size(); ++i)
        out.insert(out.end(), groups[i].records.begin(), groups[i].records.end());
    return out;
}

Paths Clip(ClipperLib::ClipType type, const Paths& a, const Paths& b) {
    ClipperLib::Clipper c;
    c.AddPaths(a, ClipperLib::ptSubject, true);
    c.AddPaths(b, ClipperLib::ptClip, true);
    Paths out;
    c.Execute(type, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return out;
}

double AbsArea(const Paths& paths) {
    double a = 0;
    for (const auto& p : paths)
        a += ClipperLib::Area(p);
    return std::fabs(a);
}

double Perimeter(const Paths& paths) {
    double s = 0;
    for (const auto& p : paths)
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            s += std::hypot(static_cast<double>(a.X - b.X), static_cast<double>(a.Y - b.Y));
        }
    return s;
}

// The layer merged group by group: each group's own polygons from a layer
// of it alone (a clear group's as what it leaves of a sheet), folded in file
// order.
Paths Folded(const std::vector<Group>& groups) {
    Paths layer;
    const std::vector<VECTOR_INFO> sheet =
        Region({{-500, -500}, {2500, -500}, {2500, 5000}, {-500, 5000}, {-500, -500}});
    for (const Group& g : groups) {
        std::vector<VECTOR_INFO> records = g.dark ? std::vector<VECTOR_INFO>{} : sheet;
        records.insert(records.end(), g.records.begin(), g.records.end());
        TestLayer alone(records);
        EXPECT_TRUE(alone.Process());
        layer = Clip(g.dark ? ClipperLib::ctUnion : ClipperLib::ctIntersection, layer,
                     alone.Polygons());
    }
    return layer;
}

class Workers {
public:
    explicit Workers(int n) { meridal::SetPolygonMergeWorkers(n); }
    ~Workers() { meridal::SetPolygonMergeWorkers(0); }
};

} // namespace

// The region is the one of the group by group merge, up to the rounding of
// crossings (a fraction of a path unit along the outlines), with a small
// first kept group and with one split over the workers, on one worker and
// on several.
TEST(KeptGroups, RegionIsTheOneMergedGroupByGroup) {
    for (const int pads : {0, 2000}) {
        const std::vector<Group> groups = Board(40, pads);
        const Paths folded = Folded(groups);
        const PolygonMeasure want = Measure(folded);
        ASSERT_GT(want.holes, 15);
        for (const int workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "pads " << pads << ", workers " << workers);
            Workers w(workers);
            TestLayer layer(Records(groups, groups.size()));
            ASSERT_TRUE(layer.Process());
            EXPECT_TRUE(layer.layer->PolyVectorInfo.Kept.empty());
            const double xorArea = AbsArea(Clip(ClipperLib::ctXor, layer.Polygons(), folded));
            EXPECT_LT(xorArea, 0.5 * Perimeter(folded)) << WriteSvg(layer.Polygons());
            const PolygonMeasure got = Measure(layer.Polygons());
            EXPECT_EQ(got.polygons, want.polygons);
            EXPECT_EQ(got.holes, want.holes);
        }
    }
}

// The rings, their order and start points do not depend on the workers, with
// the merges split into strips or not.
TEST(KeptGroups, SameRingsOnAnyNumberOfWorkers) {
    const std::vector<Group> groups = Board(40, 2000);
    const std::vector<VECTOR_INFO> records = Records(groups, groups.size());
    for (const size_t strip : {size_t{0}, size_t{400}}) {
        meridal::SetPolygonMergeStripPoints(strip);
        Paths first;
        for (const int workers : {1, 2, 6}) {
            Workers w(workers);
            TestLayer layer(records);
            ASSERT_TRUE(layer.Process());
            if (workers == 1)
                first = layer.Polygons();
            else
                EXPECT_EQ(layer.Polygons(), first) << "workers " << workers << ", strip " << strip;
        }
    }
    meridal::SetPolygonMergeStripPoints(0);
}

namespace {
std::atomic<CNCVector*> g_layer{nullptr};
std::atomic<int> g_last{-1};
std::atomic<bool> g_falling{false};
std::atomic<bool> g_stopWhenKept{false};
} // namespace

// The live percentage only rises while the kept groups are put together,
// and a stop while groups are kept leaves the layer as it stood when the
// first was kept: the layer of the groups before it, merged in order.
TEST(KeptGroups, ProgressRisesAndAStopLeavesTheLayerAtTheFirstKeptGroup) {
    const std::vector<Group> groups = Board(40, 0);
    meridal::SetProgressObserver([](uint64_t, const char* text) {
        if (text[0] != ' ')
            return;
        const int percent = std::atoi(text);
        if (percent < g_last.exchange(percent))
            g_falling = true;
        CNCVector* layer = g_layer.load();
        if (g_stopWhenKept && layer && !layer->PolyVectorInfo.Kept.empty())
            fGlobalCancel = true;
    });
    {
        TestLayer layer(Records(groups, groups.size()));
        g_layer = layer.layer.get();
        ASSERT_TRUE(layer.Process());
        EXPECT_FALSE(g_falling.load());
        EXPECT_EQ(g_last.load(), 100);
    }
    TestLayer atSwitch(Records(groups, 1 + 2 * 16));
    ASSERT_TRUE(atSwitch.Process());
    g_last = -1;
    g_stopWhenKept = true;
    TestLayer layer(Records(groups, groups.size()));
    g_layer = layer.layer.get();
    EXPECT_TRUE(layer.Process());
    const bool stopped = fGlobalCancel.exchange(false);
    g_layer = nullptr;
    meridal::SetProgressObserver(nullptr);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(layer.layer->PolyVectorInfo.Kept.empty());
    EXPECT_EQ(layer.Polygons(), atSwitch.Polygons());
}

} // namespace kept_groups_test
