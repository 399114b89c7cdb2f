// The layer merge split into strips: the same rings as one library call,
// whatever the number of workers; progress that moves during a single-polarity
// layer; and a stop that ends the pass after the pieces already running.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "geometry/PolygonMerge.h"
#include "platform/Clock.h"
#include "tests/foundation/LogCapture.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace {

using namespace meridal::test;
using ClipperLib::cInt;
using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

const std::string kGerberDir = std::string(TEST_DATA_ROOT) + "/gerber/";

// The merge settings of one test, restored afterwards.
struct MergeSettings {
    MergeSettings(bool whole, int workers, size_t stripPoints) {
        meridal::SetPolygonMergeWhole(whole);
        meridal::SetPolygonMergeWorkers(workers);
        meridal::SetPolygonMergeStripPoints(stripPoints);
    }
    ~MergeSettings() {
        meridal::SetPolygonMergeWhole(false);
        meridal::SetPolygonMergeWorkers(0);
        meridal::SetPolygonMergeStripPoints(0);
    }
};

// Rings as sets: each starts at its smallest point (X, Y, then Z), sorted.
// Coordinates and the per-point Z must agree exactly.
std::vector<Path> Canonical(const Paths& paths) {
    auto less = [](const IntPoint& a, const IntPoint& b) {
        return std::tie(a.X, a.Y, a.Z) < std::tie(b.X, b.Y, b.Z);
    };
    std::vector<Path> out;
    for (Path p : paths) {
        std::rotate(p.begin(), std::min_element(p.begin(), p.end(), less), p.end());
        out.push_back(std::move(p));
    }
    std::sort(out.begin(), out.end(), [&](const Path& a, const Path& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less);
    });
    return out;
}

double SegmentDistance(const IntPoint& p, const IntPoint& a, const IntPoint& b) {
    const double dx = static_cast<double>(b.X - a.X), dy = static_cast<double>(b.Y - a.Y);
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

// Two arc ids of a point name the same arc: equal, or registered with the
// same centre and radius (a shape drawn twice registers its arcs twice); or
// one is none and the point lies on the other's arc (a shape's corner that
// is also the crossing of two edges).
bool SameArc(const IntPoint& p, cInt za, cInt zb, const Tarray* registry) {
    if (za == zb)
        return true;
    const uint32_t ia = meridal::ArcIdOf({0, 0, za}), ib = meridal::ArcIdOf({0, 0, zb});
    if (!registry || (za & 0xFFFFFFFF) != (zb & 0xFFFFFFFF))
        return false;
    POLY_ARC_STRUCT x, y;
    if (ia == 0 || ib == 0) {
        if (!registry->GetFromKey2(ia ? ia : ib, &x))
            return false;
        const double r = std::hypot(p.X / kPathUnitsPerLayerUnit - x.CenterX,
                                    p.Y / kPathUnitsPerLayerUnit - x.CenterY);
        return std::fabs(r - x.ArcRadius) < 0.01;
    }
    if (!registry->GetFromKey2(ia, &x) || !registry->GetFromKey2(ib, &y))
        return false;
    return x.CenterX == y.CenterX && x.CenterY == y.CenterY && x.ArcRadius == y.ArcRadius;
}

// The split merge makes the same rings, point for point, as one library call,
// with two allowances that the library's own rounding makes: a crossing of
// two edges is rounded to a whole path unit at a height that depends on which
// other points the call holds, so a crossing point may lie elsewhere on its
// edge, within 2 path units of the whole call's contour (one in a thousand
// points at most); and where two shapes share a point the library keeps
// either one's arc id, so ids may differ between arcs of equal centre and
// radius, or between none and an arc the point lies on.
void ExpectSameRings(const Paths& want, const Paths& got, const Tarray* registry = nullptr) {
    const auto a = Canonical(want), b = Canonical(got);
    ASSERT_EQ(a.size(), b.size()) << WriteSvg(want, "-whole") << " " << WriteSvg(got, "-split");
    size_t points = 0, moved = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].size(), b[i].size()) << "ring " << i << "; " << WriteSvg(got, "-split");
        const size_t n = a[i].size();
        for (size_t k = 0; k < n; ++k) {
            ++points;
            const IntPoint &p = a[i][k], &q = b[i][k];
            if (p.X == q.X && p.Y == q.Y) {
                ASSERT_TRUE(SameArc(p, p.Z, q.Z, registry))
                    << "ring " << i << " point " << k << " at " << p.X << "," << p.Y << " Z "
                    << p.Z << " against " << q.Z;
                continue;
            }
            ++moved;
            const double d = std::min(SegmentDistance(q, a[i][(k + n - 1) % n], p),
                                      SegmentDistance(q, p, a[i][(k + 1) % n]));
            ASSERT_LE(d, 2.0) << "ring " << i << " point " << k << " at " << p.X << "," << p.Y
                              << " split " << q.X << "," << q.Y << "; " << WriteSvg(got, "-split");
        }
    }
    EXPECT_LE(moved * 1000, points) << moved << " of " << points << " points moved";
}

Paths Execute(ClipperLib::ClipType type, const Paths& subject, const Paths& clip) {
    Paths out;
    EXPECT_TRUE(meridal::SplitExecute(
        type, {{&subject, ClipperLib::ptSubject}, {&clip, ClipperLib::ptClip}}, out));
    return out;
}

Path Box(cInt x0, cInt y0, cInt x1, cInt y1, cInt z = 0) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

Path Circle(double cx, double cy, double r, int n, cInt z) {
    Path p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        p.push_back({static_cast<cInt>(std::lround(cx + r * std::cos(a))),
                     static_cast<cInt>(std::lround(cy + r * std::sin(a))), z});
    }
    return p;
}

struct OperationCase {
    const char* name;
    ClipperLib::ClipType type;
    Paths subject, clip;
};

std::vector<OperationCase> OperationCases() {
    std::vector<OperationCase> cases;
    // A long bar whose edges cross every strip without a vertex inside, with
    // pads on it and beside it.
    Paths bar = {Box(0, 0, 1000000, 1000)};
    for (int i = 0; i < 60; ++i)
        bar.push_back(Circle(16000.0 * i + 777, (i % 3) * 900.0, 700 + (i % 5) * 40, 24, i + 1));
    cases.push_back({"BarWithPads", ClipperLib::ctUnion, bar, {}});
    // A frame (outer ring and hole) across all strips, pads straddling it.
    Paths frame = {Box(0, 0, 500000, 500000)};
    Path hole = Box(20000, 20000, 480000, 480000);
    std::reverse(hole.begin(), hole.end());
    frame.push_back(hole);
    for (int i = 0; i < 80; ++i)
        frame.push_back(Circle(6250.0 * i + 3, 20000 + (i % 2) * 460000.0, 3000, 32, 7));
    cases.push_back({"FrameWithHoleAndPads", ClipperLib::ctUnion, frame, {}});
    // Random overlapping boxes and circles (seeded): many crossings near the
    // cut lines.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> pos(0, 400000), size(500, 30000);
    Paths soup;
    for (int i = 0; i < 400; ++i) {
        const int x = pos(random), y = pos(random) / 4, s = size(random);
        soup.push_back(i % 2 ? Box(x, y, x + s, y + s / 3, i)
                             : Circle(x, y, s / 2.0, 8 + i % 40, static_cast<cInt>(i) << 32));
    }
    cases.push_back({"RandomSoup", ClipperLib::ctUnion, soup, {}});
    // Holes cut from the soup by circles of another set.
    Paths cutters;
    for (int i = 0; i < 120; ++i)
        cutters.push_back(Circle(pos(random), pos(random) / 4, size(random) / 3.0, 16, 0));
    cases.push_back({"SoupLessCircles", ClipperLib::ctDifference, soup, cutters});
    return cases;
}

class SplitOperations : public ::testing::TestWithParam<OperationCase> {};

TEST_P(SplitOperations, EqualOneLibraryCallWhateverTheWorkers) {
    const OperationCase& c = GetParam();
    Paths whole;
    {
        MergeSettings s(true, 1, 0);
        whole = Execute(c.type, c.subject, c.clip);
    }
    ASSERT_FALSE(whole.empty());
    Paths one;
    {
        MergeSettings s(false, 1, 200);
        one = Execute(c.type, c.subject, c.clip);
    }
    ExpectSameRings(whole, one);
    // Not only the same rings: the same result, ring for ring, whichever
    // worker took which strip (the longest strips go first) and whatever
    // the number of strips (odd and even).
    for (const size_t stripPoints : {size_t{200}, size_t{170}}) {
        Paths reference;
        for (const int workers : {1, 3, 4, 8}) {
            SCOPED_TRACE(testing::Message() << stripPoints << " points, " << workers << " workers");
            MergeSettings s(false, workers, stripPoints);
            const Paths got = Execute(c.type, c.subject, c.clip);
            if (workers == 1) {
                reference = got;
                if (stripPoints == 200) {
                    ASSERT_EQ(got, one);
                }
                continue;
            }
            ASSERT_EQ(got.size(), reference.size());
            for (size_t i = 0; i < reference.size(); ++i)
                ASSERT_EQ(got[i], reference[i]) << "ring " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitOperations, ::testing::ValuesIn(OperationCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial steps before and after the strips report too, in thousandths
// that never go back, and a stop at any report (during the join included)
// returns false with the result left as it was.
TEST(SplitSteps, ReportTheirShareAndStopWhereverAsked) {
    MergeSettings s(false, 2, 2000);
    Paths boxes;
    for (int i = 0; i < 6000; ++i) {
        const cInt x = (i % 200) * 700, y = (i / 200) * 700;
        boxes.push_back(Box(x, y, x + 800, y + 500, i));
    }
    std::vector<int> seen;
    Paths out;
    ASSERT_TRUE(meridal::SplitExecute(ClipperLib::ctUnion, {{&boxes, ClipperLib::ptSubject}}, out,
                                      [&](int done, int total) {
                                          EXPECT_EQ(total, 1000);
                                          seen.push_back(done);
                                      }));
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << "no repeats";
    const auto during = [&](int lo, int hi) {
        return std::count_if(seen.begin(), seen.end(), [&](int d) { return d >= lo && d < hi; });
    };
    EXPECT_GT(during(0, 80), 0) << "the extents and the strips' members";
    EXPECT_GT(during(900, 1001), 1) << "the join";

    const Paths before = {Box(0, 0, 10, 10)};
    const int firstOfJoin = static_cast<int>(
        std::find_if(seen.begin(), seen.end(), [](int d) { return d >= 900; }) - seen.begin());
    for (const int stopAt : {1, static_cast<int>(seen.size()) / 2, firstOfJoin + 1}) {
        SCOPED_TRACE(stopAt);
        Paths result = before;
        int reports = 0;
        fGlobalCancel = false;
        const bool done = meridal::SplitExecute(
            ClipperLib::ctUnion, {{&boxes, ClipperLib::ptSubject}}, result,
            [&](int, int) {
                if (++reports == stopAt)
                    fGlobalCancel = true;
            });
        const bool stopped = fGlobalCancel.load();
        fGlobalCancel = false;
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(done);
        EXPECT_EQ(result, before);
    }
}

// Progress through the strips follows the points within each: a ring that
// reaches across the whole layer with nearly all its points at one end
// counts there, not whole in every strip it crosses (so counted, the strip
// that holds the work moved the field by a sliver of its share).
TEST(SplitSteps, StripsReportByThePointsWithinThem) {
    MergeSettings s(false, 1, 2000);
    const cInt end = 500000, top = 100000;
    Path ring = {{0, 0, 0}, {end, 0, 0}};
    for (cInt y = 2; y < top; y += 2)
        ring.push_back({end - y % 4, y, 0}); // a fine zigzag up the far end
    ring.push_back({0, top, 0});
    Paths in = {ring};
    for (int i = 0; i < 5000; ++i) {
        const cInt x = (i % 100) * 4000, y = top + 100 + (i / 100) * 700;
        in.push_back(Box(x, y, x + 800, y + 500, i));
    }
    std::vector<int> seen;
    Paths out;
    ASSERT_TRUE(meridal::SplitExecute(ClipperLib::ctUnion, {{&in, ClipperLib::ptSubject}}, out,
                                      [&](int done, int) { seen.push_back(done); }));
    ASSERT_EQ(out.size(), 5001u);
    // One worker runs the strip of the zigzag first (the most points); it holds
    // about five sevenths of the points, so it moves the field from the
    // strips' start (80) most of the way to their end (900).
    const auto firstStrip = std::find_if(seen.begin(), seen.end(), [](int d) { return d > 80; });
    ASSERT_NE(firstStrip, seen.end());
    EXPECT_GT(*firstStrip, 500);
}

// A real layer at 1000 DPI with an 8-mil tool, merged whole or in strips.
struct BoardPolygons {
    BoardPolygons(const std::string& file, bool whole, int workers, size_t stripPoints = 2000) {
        MergeSettings s(whole, workers, stripPoints);
        CNCGerber conv((kGerberDir + file).c_str(), false, false);
        EXPECT_TRUE(conv.ParseGerber(1000, 8, false, false, 0)) << file;
        registry.reset(meridal::NewArcRegistry());
        auto l = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, conv.gerber->Records,
                                             file.c_str(), nullptr, &conv);
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        l->SetDIS(&view, kPassLayerIndex);
        l->PolyVectorInit(8.001, true, 1, registry.get(), false);
        unsigned char progress = 0;
        EXPECT_TRUE(l->PolyVectorProcess(&progress));
        polygons = l->PolyVectorInfo.Polygons;
    }
    std::unique_ptr<Tarray> registry;
    Paths polygons;
};

class SplitBoards : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitBoards, SameRingsAndArcRegistryAsTheWholeMerge) {
    const BoardPolygons whole(GetParam(), true, 1);
    const BoardPolygons split(GetParam(), false, 3);
    ExpectSameRings(whole.polygons, split.polygons, whole.registry.get());
    ASSERT_EQ(whole.registry->count, split.registry->count);
    POLY_ARC_STRUCT a, b;
    for (int32_t i = 0; i < whole.registry->count; ++i) {
        whole.registry->GetFromIndex(i, &a);
        split.registry->GetFromIndex(i, &b);
        ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a)) << "arc " << i;
    }
}

// The densest layer, one with many polarity changes, one with regions and
// macros.
INSTANTIATE_TEST_SUITE_P(Boards, SplitBoards,
                         ::testing::Values("SE_SG_IF_V2.GTL", "6_vbat.gbr", "full-ex.grb",
                                           "rs232_cm.top"),
                         [](const auto& info) {
                             return meridal::test::FileTestName(info.param);
                         });

// A layer read as the isolation command reads it, at 1000 DPI with an 8-mil
// tool, its polygons merged whole or in strips of the default size; its arcs
// in registry.
Paths IsolationPolygons(const std::string& file, bool whole, std::unique_ptr<Tarray>& registry) {
    MergeSettings s(whole, 3, 0);
    FILE* f = std::fopen((kGerberDir + file).c_str(), "rb");
    EXPECT_NE(f, nullptr) << file;
    if (!f)
        return {};
    auto g = std::make_unique<Gerber>(f, 1000, 8, false, false, false, 0, false);
    std::fclose(f);
    registry.reset(meridal::NewArcRegistry());
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, file.c_str(), nullptr, nullptr);
    layer.ArrayVectorInfo = g->ReleaseRecords();
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    layer.SetDIS(&view, kPassLayerIndex);
    layer.PolyVectorInit(8.001, true, 1, registry.get(), false);
    unsigned char progress = 0;
    EXPECT_TRUE(layer.PolyVectorProcess(&progress));
    return layer.PolyVectorInfo.Polygons;
}

// Pads that share a horizontal edge across a cut line, their far ends cut
// off differently in each strip: one strip's result passes the line twice
// over the shared edge, out and back, where the neighbour's does not. The
// strips join all the same, with the whole merge's rings.
TEST(SplitBoards, SharedEdgeAcrossALineJoinsWithoutTheWholeMerge) {
    LogCapture log;
    std::unique_ptr<Tarray> wholeArcs, splitArcs;
    const Paths whole = IsolationPolygons("apt/l1-ekf.gbr", true, wholeArcs);
    const Paths split = IsolationPolygons("apt/l1-ekf.gbr", false, splitArcs);
    ExpectSameRings(whole, split, wholeArcs.get());
    const std::string text = log.Text();
    EXPECT_EQ(text.find("merged whole"), std::string::npos) << text;
}

// A stroke with round ends, fourteen segments to each half turn,
// counter-clockwise from the start of its right-hand side.
Path RoundStroke(cInt x0, cInt y0, cInt x1, cInt y1, double r) {
    Path p;
    const double along = std::atan2(static_cast<double>(y1 - y0), static_cast<double>(x1 - x0));
    for (const auto& [cx, cy, turn] : {std::tuple{x1, y1, 0}, std::tuple{x0, y0, 14}}) {
        for (int i = 0; i <= 14; ++i) {
            const double a = along - std::numbers::pi / 2 + std::numbers::pi * (i + turn) / 14;
            p.push_back({cx + static_cast<cInt>(std::lround(r * std::cos(a))),
                         cy + static_cast<cInt>(std::lround(r * std::sin(a))), 0});
        }
    }
    return p;
}

// The same area, whatever the rings: where two shapes only touch along an
// edge, one library call may keep them apart and a strip join them.
void ExpectSameRegion(const Paths& want, const Paths& got) {
    ClipperLib::Clipper c;
    c.AddPaths(want, ClipperLib::ptSubject, true);
    c.AddPaths(got, ClipperLib::ptClip, true);
    Paths difference;
    c.Execute(ClipperLib::ctXor, difference, ClipperLib::pftPositive, ClipperLib::pftPositive);
    double area = 0;
    for (const Path& p : difference)
        area += std::fabs(ClipperLib::Area(p));
    EXPECT_EQ(area, 0) << WriteSvg(want, "-whole") << " " << WriteSvg(got, "-split");
}

// A wide stroke whose lower edge crosses a whole strip and goes on past
// its right line, a stroke that touches it from below across that line, and
// two upright strokes that end on their shared edge (a panel's traces, as
// its second pass grows them). The narrow strip's result passes its right
// line twice along the shared edge, out on the wide stroke's edge that
// spans the strip and back on the other's; the neighbour merges the two
// strokes there. The strips join all the same, on the whole merge's area.
TEST(SplitBoards, SharedEdgeAcrossAWholeStripJoinsWithoutTheWholeMerge) {
    const double r = 368300;
    Paths in = {RoundStroke(5086600, 1568600, 5086600, 2965600, r),
                RoundStroke(4604000, 2965600, 5772400, 2965600, r),
                RoundStroke(4604000, 1111400, 4604000, 2965600, r),
                RoundStroke(489200, 3702200, 6077200, 3702200, r)};
    // Columns of specks far above set the lines at x = 1556000.5 and
    // 4743700.5, at a hundred points a strip: the strip between holds the
    // wide stroke's lower edge whole, and the touching stroke's left end.
    for (const auto& [x, specks] : {std::pair<cInt, int>{1556000, 25}, {4743700, 10}})
        for (int k = 0; k < specks; ++k)
            in.push_back(Box(x - 5, 9000000 + k * 100, x + 5, 9000050 + k * 100));
    Paths whole;
    {
        MergeSettings s(true, 1, 0);
        whole = Execute(ClipperLib::ctUnion, in, {});
    }
    LogCapture log;
    MergeSettings s(false, 2, 100);
    const Paths split = Execute(ClipperLib::ctUnion, in, {});
    const std::string text = log.Text();
    EXPECT_EQ(text.find("merged whole"), std::string::npos) << text;
    ExpectSameRegion(whole, split);
}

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

// A single-polarity layer large enough to be merged in strips.
std::vector<VECTOR_INFO> PadField() {
    std::vector<VECTOR_INFO> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back(Flash((i % 60) * 30.0, (i / 60) * 30.0, 24));
    for (int i = 0; i < 1000; ++i)
        records.push_back(Stroke((i % 59) * 30.0, (i / 59) * 30.0, (i % 59) * 30.0 + 30,
                                 (i / 59) * 30.0, 8));
    return records;
}

TEST(SplitProgress, MovesDuringASinglePolarityLayer) {
    MergeSettings s(false, 2, 3000);
    g_percents.clear();
    g_reports = 0;
    g_stopAt = -1;
    meridal::SetProgressObserver(RecordProgress);
    TestLayer layer(PadField(), 8.001);
    EXPECT_TRUE(layer.Process());
    meridal::SetProgressObserver(nullptr);
    // Beside the 0 at the start and the 100 with the time at the end, the
    // walk and every merged strip move the field, and it never goes back.
    std::vector<int> between;
    for (int p : g_percents)
        if (p > 0 && p < 100)
            between.push_back(p);
    EXPECT_GE(between.size(), 20u);
    EXPECT_TRUE(std::is_sorted(between.begin(), between.end()));
    EXPECT_GT(between.back(), 90);
    EXPECT_EQ(g_percents.back(), 100);
}

// On the manual clock nothing here waits: a stop requested at a progress
// report ends the pass with only the pieces under way finished, shows
// "Cancelled", and leaves no polygons for the job to take as done.
TEST(SplitProgress, StopEndsThePassWithNothingKept) {
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 1000);
    MergeSettings s(false, 2, 3000);
    for (const int stopAt : {3, 15, 40}) {
        SCOPED_TRACE(stopAt);
        g_percents.clear();
        g_reports = 0;
        g_stopAt = stopAt;
        g_cancelledShown = false;
        fGlobalCancel = false;
        meridal::SetProgressObserver(RecordProgress);
        TestLayer layer(PadField(), 8.001);
        layer.Process();
        meridal::SetProgressObserver(nullptr);
        const int reports = g_reports.load();
        fGlobalCancel = false;
        EXPECT_TRUE(g_cancelledShown.load());
        EXPECT_TRUE(layer.Polygons().empty());
        // The two workers each finish the strip they hold; none starts another.
        EXPECT_LE(reports - stopAt, 2);
    }
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
}

} // namespace

// The helper threads outlive each operation and serve several at once: every
// piece of every caller runs exactly once, callers on other threads are
// served together, a body's exception reaches its own caller only, and the
// helpers are free again for the next call.
TEST(Pieces, CallersAtOnceEachGetEveryPieceOnce) {
    MergeSettings s(false, 8, 0);
    constexpr int kCallers = 4, kRounds = 30, kPieces = 97;
    std::vector<std::vector<std::atomic<int>>> runs(kCallers);
    for (auto& r : runs)
        r = std::vector<std::atomic<int>>(kPieces);
    std::vector<int> done(kCallers, 0), lastReport(kCallers, 0);
    std::vector<uint8_t> threw(kCallers, 0), wrongOrder(kCallers, 0);
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                const bool fail = c == 1 && round % 3 == 0;
                try {
                    done[c] += meridal::RunPieces(
                        kPieces,
                        [&, c, fail](int k) {
                            runs[c][k].fetch_add(1);
                            if (fail && k == kPieces / 2)
                                throw std::runtime_error("piece failed");
                        },
                        false,
                        [&, c](int d, int total) {
                            if (d <= lastReport[c] || total != kPieces)
                                wrongOrder[c] = 1;
                            lastReport[c] = d;
                        });
                } catch (const std::runtime_error&) {
                    threw[c] += fail ? 1 : 100;
                }
                lastReport[c] = 0;
            }
        });
    }
    for (std::thread& t : callers)
        t.join();
    for (int c = 0; c < kCallers; ++c) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(wrongOrder[c]) << "progress went back or repeated";
        if (c == 1) {
            // A failed call stops early; no piece ever runs twice.
            EXPECT_EQ(threw[c], kRounds / 3);
            for (int k = 0; k < kPieces; ++k)
                EXPECT_LE(runs[c][k].load(), kRounds);
        } else {
            EXPECT_EQ(threw[c], 0);
            EXPECT_EQ(done[c], kRounds * kPieces);
            for (int k = 0; k < kPieces; ++k)
                ASSERT_EQ(runs[c][k].load(), kRounds) << "piece " << k;
        }
    }
    // The pool is free again: a later call uses helpers and finishes.
    std::atomic<int> count{0};
    EXPECT_EQ(meridal::RunPieces(1000, [&](int) { count.fetch_add(1); }, false), 1000);
    EXPECT_EQ(count.load(), 1000);
}

// An operation started inside another's piece, when the outer one holds every
// helper the user's limit allows, still gets them: the outer worker with no
// piece left takes the inner pieces instead of leaving them to the inner
// caller alone; never more threads busy than the limit. The inner call's first
// piece waits until another thread has taken one of its pieces (for at most a
// few seconds, so that a fault fails instead of hanging).
TEST(Pieces, AnOperationInsideAPieceGetsTheOuterWorkers) {
    if (meridal::PolygonMergeWorkerCount() < 2)
        GTEST_SKIP() << "one processor";
    meridal::SetPolygonMergeThreadLimit(2);
    constexpr int kInner = 40;
    std::mutex idsLock;
    std::set<std::thread::id> innerThreads;
    std::vector<std::atomic<int>> runs(kInner);
    std::atomic<int> busy{0}, mostBusy{0}, innerDone{0};
    std::atomic<bool> innerStarted{false};
    auto waitFor = [](auto ready) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ready() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    auto seen = [&] {
        std::lock_guard<std::mutex> lock(idsLock);
        return innerThreads.size();
    };
    const int outerDone = meridal::RunPieces(
        2,
        [&](int k) {
            if (k == 1) { // ends once the inner call runs: its thread is then free
                waitFor([&] { return innerStarted.load(); });
                return;
            }
            innerDone = meridal::RunPieces(
                kInner,
                [&](int i) {
                    const int now = busy.fetch_add(1) + 1;
                    for (int m = mostBusy.load();
                         now > m && !mostBusy.compare_exchange_weak(m, now);) {
                    }
                    runs[static_cast<size_t>(i)].fetch_add(1);
                    {
                        std::lock_guard<std::mutex> lock(idsLock);
                        innerThreads.insert(std::this_thread::get_id());
                    }
                    innerStarted = true;
                    if (i == 0)
                        waitFor([&] { return seen() >= 2; });
                    busy.fetch_sub(1);
                },
                false);
        },
        false);
    meridal::SetPolygonMergeThreadLimit(0);
    EXPECT_EQ(outerDone, 2);
    EXPECT_EQ(innerDone.load(), kInner);
    for (int i = 0; i < kInner; ++i)
        EXPECT_EQ(runs[static_cast<size_t>(i)].load(), 1) << "inner piece " << i;
    EXPECT_EQ(seen(), 2u) << "the inner pieces ran on one thread only";
    EXPECT_LE(mostBusy.load(), 2);
}

// A caller waiting for its helpers takes no piece of another caller's
// operation: that piece might wait for something the caller holds (here, for
// the caller's own call to end). The other call's pieces wait until this one
// has returned, and note it when the waiting caller runs one.
TEST(Pieces, AWaitingCallerLeavesOtherCallersPiecesAlone) {
    if (meridal::PolygonMergeWorkerCount() < 2)
        GTEST_SKIP() << "one processor";
    std::atomic<bool> otherStarted{false}, firstDone{false}, tookOthers{false};
    const std::thread::id first = std::this_thread::get_id();
    std::thread other([&] {
        meridal::RunPieces(
            50,
            [&](int) {
                otherStarted = true;
                if (std::this_thread::get_id() == first) {
                    tookOthers = true;
                    return;
                }
                while (!firstDone.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            },
            false);
    });
    const int done = meridal::RunPieces(
        2,
        [&](int k) {
            while (!otherStarted.load())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (k == 1) // the first caller is waiting by now, the other call's pieces open
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        },
        false);
    firstDone = true;
    other.join();
    EXPECT_EQ(done, 2);
    EXPECT_FALSE(tookOthers.load());
}

// Without a count set, an operation takes the processors the process may run
// on (one under taskset -c N), within the user's thread limit; a count set
// wins over both.
TEST(Pieces, WorkerCountFollowsTheProcessorsAllowed) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int allowed = CPU_COUNT(&all);
    MergeSettings s(false, 0, 0);
    EXPECT_EQ(meridal::PolygonMergeWorkerCount(), allowed);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const int onOne = meridal::PolygonMergeWorkerCount();
    meridal::SetPolygonMergeWorkers(3);
    const int setOnOne = meridal::PolygonMergeWorkerCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1);
    EXPECT_EQ(setOnOne, 3);
    meridal::SetPolygonMergeWorkers(0);
    meridal::SetPolygonMergeThreadLimit(1);
    EXPECT_EQ(meridal::PolygonMergeWorkerCount(), 1);
    meridal::SetPolygonMergeThreadLimit(0);
}
