// The design-rule check and forced insulation of a content: narrow gaps
// found between copper areas, a polyline midway through each, the sampling
// of problem paths, and cancel.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/GeometryAlloc.h"
#include "geometry/PolygonMerge.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/ForcedInsulation.h"
#include "toolpaths/InfoText.h"
#include "settings/MachineSettings.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::SetInsulationTools;

// Two parallel traces of width w (mil), gap mil apart, 200 mil long.
std::string TracesGerber(double w, double gap) {
    char buf[512];
    const long y2 = std::lround((1.0 + (w + gap) / 1000.0) * 10000);
    std::snprintf(buf, sizeof buf,
                  "%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,%.4f*%%\nD10*\n"
                  "X10000Y10000D02*\nX12000Y10000D01*\nX10000Y%ldD02*\nX12000Y%ldD01*\nM02*\n",
                  w / 1000.0, y2, y2);
    return buf;
}

struct Pt {
    double x, y;
};

std::vector<std::vector<Pt>> Polylines(CNCVector* v) {
    std::vector<std::vector<Pt>> out;
    if (!v || !v->ArrayForcedInsulation)
        return out;
    VORONOI_POLYLINE_RC p;
    for (int32_t i = 0; i < v->ArrayForcedInsulation->count; ++i) {
        v->ArrayForcedInsulation->GetFromIndex(i, &p);
        std::vector<Pt> l;
        for (int32_t k = 0; k < p.count; ++k)
            l.push_back({p.points[2 * k], p.points[2 * k + 1]});
        out.push_back(l);
    }
    return out;
}

double SegmentDistance(Pt p, Pt a, Pt b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l = dx * dx + dy * dy;
    double t = l > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Distance from p to the nearest edge of the path set (layer pixels).
double DistanceToPaths(Pt p, const ClipperLib::Paths& paths) {
    double best = 1e300;
    for (const auto& path : paths)
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % path.size()];
            best = std::min(best, SegmentDistance(p, {a.X / 25400.0, a.Y / 25400.0},
                                                  {b.X / 25400.0, b.Y / 25400.0}));
        }
    return best;
}

class ForcedInsulationTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        saved_ = meridal::ContentJobHooks();
        meridal::InstallToolPathJobs();
        fCalcProblems = true;
    }
    void TearDown() override {
        meridal::FailGeometryAllocations(0, 0);
        meridal::ContentJobHooks() = saved_;
        fCalcProblems = false;
        ContentTest::TearDown();
    }
    meridal::CONTENT_JOB_HOOKS saved_;
};

TEST_F(ForcedInsulationTest, TwoTracesTooCloseForTheToolGetOneMidline) {
    CNCObject* c = Load(TracesGerber(10, 6));
    ASSERT_TRUE(loaded_);
    ASSERT_EQ(c->ForcedInsulationReady, 1);
    CNCVector* v = c->Vector1;
    EXPECT_FALSE(v->PolyVectorInfo.ProblemPaths.empty());
    EXPECT_EQ(v->ProcessedProblemPaths.size(), 1u);
    const auto lines = Polylines(v);
    ASSERT_EQ(lines.size(), 1u);
    // The traces' centres lie 16 px apart; the midline 8 px from each.
    const auto& l = lines[0];
    double minX = 1e300, maxX = -1e300, length = 0;
    Pt y0{};
    for (size_t k = 0; k < l.size(); ++k) {
        minX = std::min(minX, l[k].x);
        maxX = std::max(maxX, l[k].x);
        if (k)
            length += std::hypot(l[k].x - l[k - 1].x, l[k].y - l[k - 1].y);
    }
    y0 = l[0];
    const auto& copper = v->PolyVectorInfo.Polygons;
    ASSERT_EQ(copper.size(), 2u);
    int checked = 0;
    for (size_t k = 1; k < l.size(); ++k)
        for (int t = 0; t <= 20; ++t) {
            const Pt p{l[k - 1].x + (l[k].x - l[k - 1].x) * t / 20.0,
                       l[k - 1].y + (l[k].y - l[k - 1].y) * t / 20.0};
            EXPECT_NEAR(p.y, y0.y, 0.5);
            if (p.x < minX + 6 || p.x > maxX - 6) // past the traces' ends
                continue;
            const Pt q{p.x - v->OffsetX, p.y - v->OffsetY};
            const double d1 = DistanceToPaths(q, {copper[0]});
            const double d2 = DistanceToPaths(q, {copper[1]});
            EXPECT_LE(std::fabs(d1 - d2) / 2, 0.5) << p.x;
            ++checked;
        }
    EXPECT_GT(checked, 10);
    EXPECT_GT(maxX - minX, 195);
    EXPECT_NEAR(v->Get_Forced_Insulation_Path(), length, 1e-6);
    EXPECT_EQ(v->Get_Forced_Insulation_Contour_Items(), 1);
    // Both ends reach the first-pass paths.
    const Pt ends[2] = {l.front(), l.back()};
    for (const Pt& e : ends) {
        const Pt inPolygonFrame{e.x - v->OffsetX, e.y - v->OffsetY};
        EXPECT_LE(DistanceToPaths(inPolygonFrame, c->Vector2->PolyVectorInfo.Polygons), 0.75)
            << e.x << "," << e.y;
    }
    int refs = 0;
    EXPECT_EQ(c->GetConflicts_Pro(refs), 1);
    EXPECT_FALSE(c->Calculate(true));
    delete c;
}

// Path points in quarter pixels (path units 25400 / 4 per unit) with tags.
ClipperLib::IntPoint Q(int x, int y, uint32_t tag) {
    return {static_cast<ClipperLib::cInt>(x) * 6350, static_cast<ClipperLib::cInt>(y) * 6350,
            static_cast<ClipperLib::cInt>(tag)};
}
constexpr uint32_t kA = 1000000001u, kB = 1000000002u;

struct BareLayer {
    CNCVector layer{0, 0, 0, nullptr, 0, 0, nullptr, "gap", nullptr, nullptr};
};

TEST(ForcedInsulationSampling, RunsAreWalkedInUnitStepsFromTheFirstFreePoint) {
    BareLayer b;
    // Free point, a run of outline A, a free point, a run of outline B.
    const ClipperLib::Path path = {Q(5, 3, 7),  Q(0, 0, kA), Q(4, 2, kA),
                                   Q(5, 5, 9),  Q(4, 8, kB), Q(0, 8, kB)};
    int32_t n = 0;
    int32_t* s = b.layer.PolyVectorProcessVoronoiPath(path, n, 4.0);
    ASSERT_NE(s, nullptr);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < n; ++i)
        got.push_back({s[2 * i], s[2 * i + 1]});
    __farfree_Ex2(s);
    const std::vector<std::pair<int, int>> expected = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, // run A: x leads, y follows in fixed point
        {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}, // run B
    };
    EXPECT_EQ(got, expected);

    int32_t none = 0;
    EXPECT_EQ(b.layer.PolyVectorProcessVoronoiPath({}, none, 4.0), nullptr);
    EXPECT_EQ(none, 0);
}

TEST(ForcedInsulationSampling, ABufferThatCannotGrowSkipsThePath) {
    BareLayer b;
    // A run long enough to outgrow the first buffer.
    const ClipperLib::Path path = {Q(0, 0, 3), Q(0, 0, kA), Q(3000, 0, kA), Q(3000, 8, 3),
                                   Q(3000, 8, kB), Q(0, 8, kB)};
    meridal::FailGeometryAllocations(1, 1000);
    int32_t n = -1;
    EXPECT_EQ(b.layer.PolyVectorProcessVoronoiPath(path, n, 4.0), nullptr);
    EXPECT_EQ(n, 0);
    b.layer.PolyVectorInfo.ProblemPaths = {path};
    b.layer.PolyVectorVoronoi();
    meridal::FailGeometryAllocations(0, 0);
    EXPECT_TRUE(b.layer.ProcessedProblemPaths.empty());
    EXPECT_EQ(b.layer.Get_Forced_Insulation_Contour_Items(), 0);
    EXPECT_EQ(b.layer.Get_Forced_Insulation_Path(), 0);
}

// Which problem paths get a diagram: only those along two outlines, and only
// with four distinct samples or more.
TEST(ForcedInsulationPaths, OnlyPathsAlongTwoOutlinesWithFourSamplesAreProcessed) {
    struct Case {
        const char* name;
        ClipperLib::Path path;
        size_t processed;
    };
    const std::vector<Case> cases = {
        {"one outline", {Q(0, 4, 1), Q(0, 0, kA), Q(40, 0, kA), Q(40, 4, 1)}, 0},
        {"three samples", {Q(0, 4, 1), Q(0, 0, kA), Q(1, 0, kA), Q(0, 8, kB)}, 0},
        {"four samples", {Q(0, 4, 1), Q(0, 0, kA), Q(1, 0, kA), Q(0, 8, kB), Q(1, 8, kB)}, 1},
        {"two outlines", {Q(0, 4, 1), Q(0, 0, kA), Q(40, 0, kA), Q(40, 4, 1), Q(40, 8, kB),
                          Q(0, 8, kB)}, 1},
    };
    for (const auto& k : cases) {
        BareLayer b;
        b.layer.DIS.ToolWidth2 = 8;
        b.layer.DIS.DPI = 1000;
        b.layer.PolyVectorInfo.ProblemPaths = {k.path};
        b.layer.PolyVectorVoronoi();
        EXPECT_EQ(b.layer.ProcessedProblemPaths.size(), k.processed) << k.name;
        if (k.processed == 0) {
            EXPECT_EQ(b.layer.Get_Forced_Insulation_Contour_Items(), 0) << k.name;
        }
    }
}

// The paths' diagrams are made on the workers and stored in the paths'
// order: the same lines, in the same order, with the same length, on any
// number of workers, paths without a diagram among them.
TEST(ForcedInsulationPaths, SameLinesInTheSameOrderOnAnyNumberOfWorkers) {
    ClipperLib::Paths paths;
    for (int i = 0; i < 60; ++i) {
        const int x = 60 * i, h = 4 + i % 7;
        const uint32_t a = kA + 2 * static_cast<uint32_t>(i), b = a + 1;
        if (i % 5 == 3) // along one outline only: no diagram
            paths.push_back({Q(x, 4, 1), Q(x, 0, a), Q(x + 40, 0, a), Q(x + 40, 4, 1)});
        else
            paths.push_back({Q(x, h / 2, 1), Q(x, 0, a), Q(x + 40 + i, 0, a),
                             Q(x + 40 + i, h / 2, 1), Q(x + 40 + i, h, b), Q(x, h, b)});
    }
    struct Lines {
        ClipperLib::Paths processed;
        std::vector<std::vector<float>> lines;
        double length = 0;
    };
    auto make = [&](int workers) {
        meridal::SetPolygonMergeWorkers(workers);
        BareLayer b;
        b.layer.DIS.ToolWidth2 = 8;
        b.layer.DIS.DPI = 1000;
        b.layer.PolyVectorInfo.ProblemPaths = paths;
        b.layer.PolyVectorVoronoi();
        meridal::SetPolygonMergeWorkers(0);
        Lines out;
        out.processed = b.layer.ProcessedProblemPaths;
        out.length = b.layer.Get_Forced_Insulation_Path();
        Tarray* list = b.layer.ArrayForcedInsulation;
        for (int32_t k = 1; list && k <= list->count; ++k) {
            const auto* rc =
                static_cast<const VORONOI_POLYLINE_RC*>(list->GetDataPtr(static_cast<uint64_t>(k)));
            out.lines.emplace_back(rc->points, rc->points + 2 * rc->count);
        }
        return out;
    };
    const Lines one = make(1);
    ClipperLib::Paths expected;
    for (size_t i = 0; i < paths.size(); ++i)
        if (i % 5 != 3)
            expected.push_back(paths[i]);
    EXPECT_EQ(one.processed, expected);
    // Path i lies at x 15 i .. 15 i + 25 layer pixels: the lines come path
    // by path, in the paths' order.
    int last = -1;
    for (const std::vector<float>& line : one.lines) {
        const int path = static_cast<int>(line[0] / 15);
        EXPECT_GE(path, last);
        last = path;
    }
    EXPECT_GE(one.lines.size(), 48u);
    EXPECT_GT(one.length, 0);
    for (int workers : {2, 6}) {
        const Lines many = make(workers);
        EXPECT_EQ(many.processed, one.processed) << workers;
        EXPECT_EQ(many.lines, one.lines) << workers;
        EXPECT_EQ(many.length, one.length) << workers;
    }
}

// The lines of one problem path on a bare layer, in layer pixels.
std::vector<std::vector<Pt>> LinesOfPath(const ClipperLib::Path& path) {
    BareLayer b;
    b.layer.DIS.ToolWidth2 = 8;
    b.layer.DIS.DPI = 1000;
    b.layer.PolyVectorInfo.ProblemPaths = {path};
    b.layer.PolyVectorVoronoi();
    return Polylines(&b.layer);
}

// Whether the lines cross every vertical x0, x0 + 2, ... x1 (layer pixels)
// at height y, within a quarter pixel: a midline along the whole gap.
bool CrossEveryTwoPixels(const std::vector<std::vector<Pt>>& lines, double x0, double x1,
                         double y) {
    for (double x = x0; x <= x1; x += 2) {
        bool crossed = false;
        for (const auto& l : lines)
            for (size_t k = 1; k < l.size() && !crossed; ++k) {
                const Pt a = l[k - 1], b = l[k];
                if ((a.x - x) * (b.x - x) > 0 || a.x == b.x)
                    continue;
                crossed = std::fabs(a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) - y) <= 0.25;
            }
        if (!crossed)
            return false;
    }
    return true;
}

constexpr uint32_t kFree = 1;

// A gap between outlines A (below) and B (above) whose problem path runs on
// along B far to the upper left and comes back round A's other sides along
// the first-pass path: the straight line from B's far end to A's start cuts
// across the gap, yet the gap's whole midline is cut.
TEST(ForcedInsulationPaths, AGapKeepsItsMidlineWhereTheSamplesPolygonCutsAcrossIt) {
    const ClipperLib::Path path = {
        Q(170, -40, kFree), Q(160, -40, kA),     Q(160, -80, kA),    Q(0, -80, kA), Q(0, 0, kA),
        Q(160, 0, kA),      Q(164, 4, kFree),    Q(160, 8, kB),      Q(-40, 8, kB), Q(-40, 200, kB),
        Q(-50, 200, kFree), Q(-50, -100, kFree), Q(170, -100, kFree)};
    // The gap: x 0 .. 40 px, A at y 0 and B at y 2 px.
    EXPECT_TRUE(CrossEveryTwoPixels(LinesOfPath(path), 2, 38, 1.0));
}

// Walls that begin or end where the first-pass path meets them, at points
// the clipping made (untagged): all of each wall is sampled, so the gap gets
// its midline from end to end.
TEST(ForcedInsulationPaths, WallsBetweenUntaggedMeetingPointsAreSampled) {
    const ClipperLib::Path path = {Q(0, 0, 0),   Q(160, 0, kA), Q(164, 4, kFree),
                                   Q(160, 8, 0), Q(0, 8, kB),   Q(-4, 4, kFree)};
    EXPECT_TRUE(CrossEveryTwoPixels(LinesOfPath(path), 1, 39, 1.0));
}

// Outline A turns back on itself (a needle up into the gap and back, on the
// quarter-pixel grid): it stays one outline, so no line runs from it to the
// midline, which only bends round the needle's tip.
TEST(ForcedInsulationPaths, AnOutlineTurningBackOnItselfGetsNoLineToItself) {
    const ClipperLib::Path path = {Q(0, 4, kFree),   Q(0, 0, kA),   Q(80, 0, kA),
                                   Q(80, 3, kA),     Q(80, 0, kA),  Q(160, 0, kA),
                                   Q(160, 4, kFree), Q(160, 8, kB), Q(0, 8, kB)};
    const auto lines = LinesOfPath(path);
    ASSERT_FALSE(lines.empty());
    double minX = 1e300, maxX = -1e300;
    for (const auto& l : lines)
        for (const Pt& p : l) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            // Midway between A (y 0) and B (y 2 px), or between the needle's
            // tip (0.75 px) and B.
            EXPECT_GE(p.y, 0.99) << p.x;
            EXPECT_LE(p.y, 1.4) << p.x;
        }
    EXPECT_LT(minX, 1);
    EXPECT_GT(maxX, 39);
}

TEST_F(ForcedInsulationTest, CancelEmptiesTheProblemSetAndLeavesTheContentNotCurrent) {
    fCalcProblems = false;
    CNCObject* c = Load(TracesGerber(10, 6));
    ASSERT_TRUE(loaded_);
    ASSERT_EQ(c->ForcedInsulationReady, 0);
    fCalcProblems = true;
    // The first step that ends (the gap search) brings the stop request.
    meridal::SetProgressObserver([](uint64_t, const char* text) {
        if (std::strstr(text, "100"))
            fGlobalCancel = true;
    });
    c->Calculate(false);
    meridal::SetProgressObserver(nullptr);
    EXPECT_TRUE(fGlobalCancel.load());
    fGlobalCancel = false;
    EXPECT_EQ(c->ForcedInsulationReady, 0);
    EXPECT_TRUE(c->Vector1->PolyVectorInfo.ProblemPaths.empty());
    EXPECT_EQ(c->Vector1->Get_Forced_Insulation_Contour_Items(), 0);
    EXPECT_TRUE(c->Calculate(true));
    c->Calculate(false);
    EXPECT_EQ(c->ForcedInsulationReady, 1);
    EXPECT_EQ(c->Vector1->Get_Forced_Insulation_Contour_Items(), 1);
    delete c;
}

TEST_F(ForcedInsulationTest, WellSeparatedTracesHaveNoProblem) {
    CNCObject* c = Load(TracesGerber(10, 20));
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(c->ForcedInsulationReady, 1);
    EXPECT_TRUE(c->Vector1->PolyVectorInfo.ProblemPaths.empty());
    EXPECT_EQ(c->Vector1->Get_Forced_Insulation_Contour_Items(), 0);
    int refs = 0;
    EXPECT_EQ(c->GetConflicts_Pro(refs), 0);
    delete c;
}

// The gap search fills the inner corner of a bent trace too; that is no gap
// between two copper areas, so no warning and no cut.
TEST_F(ForcedInsulationTest, AnInnerCornerIsNoViolation) {
    CNCObject* c = Load("%FSLAX24Y24*%\n%MOIN*%\n%ADD10R,0.0100X0.0100*%\nD10*\n"
                        "X10000Y10000D02*\nX12000Y10000D01*\nX12000Y12000D01*\nM02*\n");
    ASSERT_TRUE(loaded_);
    EXPECT_GT(c->Vector1->GetProblems(), 0u);
    EXPECT_TRUE(c->Vector1->ProcessedProblemPaths.empty());
    EXPECT_EQ(c->Vector1->Get_Forced_Insulation_Contour_Items(), 0);
    int refs = 0;
    EXPECT_EQ(c->GetConflicts_Pro(refs), 0);
    delete c;
}

TEST_F(ForcedInsulationTest, ConflictChecksOfAContent) {
    CNCObject* c = Load(TracesGerber(10, 6));
    ASSERT_TRUE(loaded_);
    // Trace both layers: the first pass joins the two traces.
    c->Vector1->ProcessContours(0);
    c->Vector2->ProcessContours(0);
    int refs = -1;
    int closed1 = 0, open1 = 0, closed2 = 0, open2 = 0;
    ASSERT_TRUE(c->Vector1->CheckArrayPolyAll(closed1, open1));
    ASSERT_TRUE(c->Vector2->CheckArrayPolyAll(closed2, open2));
    EXPECT_EQ(c->CalcConflicts(2, refs),
              std::abs(closed1 - closed2) + std::abs(open1 - open2));
    EXPECT_EQ(refs, c->RefCount);
    EXPECT_EQ(c->CalcConflicts(5, refs), 0); // another type
    EXPECT_EQ(c->CalcConflicts_Pro(5, refs), 0);
    EXPECT_EQ(c->InsulationProblemDetector(2, refs), 0);

    // The gap search also fills the traces' inner corners (here none); the
    // warnings count only the gaps between two copper areas.
    EXPECT_GE(static_cast<int>(c->Vector1->GetProblems()), 1);
    EXPECT_EQ(c->GetConflicts_Pro(refs), 1);
    c->ForcedInsulationReady = 0;
    EXPECT_EQ(c->GetConflicts_Pro(refs), 0);
    delete c;
}

// Pictures of 160 x 80 pixels at 1000 dpi, filled rectangles.
struct Rect {
    int x0, y0, x1, y1;
};
CNCVector* Drawn(std::initializer_list<Rect> fill, std::initializer_list<Rect> clear = {}) {
    QImage img(160, 80, QImage::Format_Mono);
    img.fill(0);
    auto set = [&img](const Rect& r, bool on) {
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                uchar& byte = img.scanLine(y)[x >> 3];
                const auto bit = static_cast<uchar>(0x80u >> (x & 7));
                byte = static_cast<uchar>(on ? byte | bit : byte & ~bit);
            }
    };
    for (const Rect& r : fill)
        set(r, true);
    for (const Rect& r : clear)
        set(r, false);
    auto* v = new CNCVector(1, 0, 0, &img, 0, 0, nullptr, "drc.gbr", nullptr, nullptr);
    v->DIS.DPI = 1000;
    v->DIS.ToolWidth = 4;
    v->ProcessContours(0);
    return v;
}

// Copper: a ring and two pads, four contours. The first pass has one path
// for both pads (a merge) and three around the ring: outside, in its hole,
// and one across its left side into the hole (a split). With the hole's
// path the counts cancel out, without it they differ; either way the check
// finds the ring cut open, and a warning of an earlier run does not stay.
TEST_F(ForcedInsulationTest, TheRasterCheckRunsWhenContourCountsCancelOut) {
    const Rect ring{10, 10, 70, 70}, hole{20, 20, 60, 60};
    const Rect pad1{100, 10, 115, 25}, pad2{119, 10, 134, 25};
    const Rect padsPath{100, 35, 134, 37}, outside{78, 10, 80, 70}, inside{35, 35, 45, 37},
        cut{8, 40, 21, 42};
    struct Case {
        bool holePath;
        int countDifference;
    };
    for (const Case& k : {Case{true, 0}, Case{false, 1}}) {
        auto content = std::make_unique<CNCObject>();
        CNCObject* c = content.get();
        c->ObjectType = 2;
        c->Vector1 = Drawn({ring, pad1, pad2}, {hole});
        c->Vector2 =
            k.holePath ? Drawn({padsPath, outside, inside, cut}) : Drawn({padsPath, outside, cut});
        c->Vector1Ready = c->Vector2Ready = 1;
        c->Vector1Changed = 1;
        int refs = 0;
        EXPECT_EQ(c->CalcConflicts(2, refs), k.countDifference) << "hole path " << k.holePath;
        DesignRulesViolationForcedInsulation(c);
        EXPECT_EQ(c->ForcedInsulationReady, 1);
        ASSERT_TRUE(c->IsConflicts_Pro()) << "hole path " << k.holePath;
        EXPECT_EQ(c->Vector1->ArrayWarnings->count, 1);

        // The pass mended: nothing is cut through any more.
        delete c->Vector2;
        c->Vector2 = Drawn({padsPath, outside, inside});
        c->Vector1Changed = 1;
        DesignRulesViolationForcedInsulation(c);
        EXPECT_FALSE(c->IsConflicts_Pro()) << "hole path " << k.holePath;
    }
}

TEST(IPDParams, SpikeSizeFollowsToolAndLimit) {
    struct Case {
        int size;
        double tool, spike;
    };
    const Case cases[] = {{0, 7.874, 1.0}, {2, 4.0, 1.65}, {1, 4.0, 1.65}, {2, 20.0, 3.0}};
    const auto saved = IPDSettings;
    arc_precision_detection = 0.1;
    for (const auto& k : cases) {
        IPDSettings = {1.0, 2.0, 0.35, k.size};
        const IPD_PARAMS p = CalcIPDParams(k.tool);
        EXPECT_NEAR(p.m, 0.25, 1e-12);
        EXPECT_NEAR(p.spike, k.spike, 1e-9) << k.size << " " << k.tool;
        EXPECT_NEAR(p.inner, 1.25, 1e-12);
        EXPECT_NEAR(p.outer, 2.25, 1e-12);
    }
    IPDSettings = saved;
}

// Traces 17 mil apart with an 8-mil tool leave a 1-mil copper sliver between
// the two isolation paths: the detector gives it its own contours.
TEST_F(ForcedInsulationTest, ASliverBetweenPathsGetsSpikeContours) {
    fCalcProblems = false;
    fInsulationProblemDetector = true;
    IPDSettings = {1.0, 2.0, 0.35, 0};
    CNCObject* c = Load(TracesGerber(10, 17));
    ASSERT_TRUE(loaded_);
    ASSERT_NE(c->Vector2->ArrayPolyVectorAll_IPD, nullptr);
    EXPECT_GT(c->Vector2->ArrayPolyVectorAll_IPD->count, 0);
    EXPECT_EQ(c->IPDParams[0], 1.0);
    EXPECT_FALSE(c->Calculate(true));

    // A cancelled detector job leaves its layer without contours.
    auto& bodies = meridal::ContentJobHooks().Bodies;
    static meridal::ContentJobBody real;
    real = bodies[85];
    bodies[85] = [](CNCObject* content, int tool) {
        fGlobalCancel = true;
        real(content, tool);
    };
    IPDSettings.size = 2; // a settings change runs the detector again
    c->Calculate(false);
    bodies[85] = real;
    fGlobalCancel = false;
    EXPECT_TRUE(c->Vector2->ArrayPolyVectorAll_IPD == nullptr ||
                c->Vector2->ArrayPolyVectorAll_IPD->count == 0);
    EXPECT_TRUE(c->Calculate(true));
    fInsulationProblemDetector = false;
    delete c;
}

} // namespace

namespace {

// The three switches on placements of the desk.
class SwitchesTest : public ForcedInsulationTest {
protected:
    void SetUp() override {
        ForcedInsulationTest::SetUp();
        fModeNC = 0;
        fCalcProblems = false;
        fCalcForcedInsulation = false;
        auto& h = meridal::MainCommandsHooks();
        h = {};
        h.ShowFormProcess = [this] {
            ++calculations_;
            fGlobalCancel = false;
        };
        h.UpdateTextInfo = [this] { ++memo_; };
        auto& f = meridal::ForcedInsulationHooks();
        f = {};
        f.SetForcedInsulationButton = [](bool down) { g_forcedButton = down ? 1 : 0; };
        f.SetProblemDetectorButton = [](bool down) { g_drcButton = down ? 1 : 0; };
        g_forcedButton = g_drcButton = -1;
    }
    void TearDown() override {
        meridal::MainCommandsHooks() = {};
        meridal::ForcedInsulationHooks() = {};
        fModeNC = 0;
        fCalcForcedInsulation = false;
        ForcedInsulationTest::TearDown();
    }
    CNCObj* Board(const std::string& gerber) {
        auto* o = new CNCObj();
        const std::string path = Write("s" + std::to_string(++boards_) + ".gbr", gerber);
        EXPECT_TRUE(o->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0));
        o->SetObjectType(2);
        EXPECT_TRUE(AddCNCObj(o));
        return o;
    }
    static inline int g_forcedButton = -1, g_drcButton = -1;
    int calculations_ = 0, memo_ = 0, boards_ = 0;
};

TEST_F(SwitchesTest, NothingHappensInCNCMode) {
    fModeNC = 1;
    TntSpeedButtonProblemDetectorClick();
    TntSpeedButtonForcedInsulationClick();
    InsulationproblemDetector1Click();
    EXPECT_FALSE(fCalcProblems);
    EXPECT_FALSE(fCalcForcedInsulation);
    EXPECT_FALSE(fInsulationProblemDetector);
    EXPECT_EQ(memo_, 0);
    EXPECT_EQ(g_drcButton, -1);
}

TEST_F(SwitchesTest, TheRuleCheckComputesWhenSwitchedOnAndKeepsItsResultsWhenOff) {
    CNCObj* o = Board(TracesGerber(10, 6));
    ASSERT_EQ(o->Content->ForcedInsulationReady, 0);
    TntSpeedButtonProblemDetectorClick();
    EXPECT_TRUE(fCalcProblems);
    EXPECT_EQ(g_drcButton, 1);
    EXPECT_EQ(calculations_, 1);
    EXPECT_EQ(o->Content->ForcedInsulationReady, 1);
    EXPECT_EQ(o->Content->Vector1->Get_Forced_Insulation_Contour_Items(), 1);
    int refs = 0;
    EXPECT_GT(o->GetConflicts_Pro(refs), 0);

    fCalcForcedInsulation = true;
    const int memo = memo_;
    TntSpeedButtonProblemDetectorClick();
    EXPECT_FALSE(fCalcProblems);
    EXPECT_EQ(g_forcedButton, 1); // in step with the switch
    EXPECT_EQ(calculations_, 1);
    EXPECT_EQ(o->Content->Vector1->Get_Forced_Insulation_Contour_Items(), 1);
    EXPECT_EQ(memo_, memo + 1);
}

// What a user then reads in the information memo: the warning of the gap
// and, with forced insulation on, the cut line's length and count.
TEST_F(SwitchesTest, TheMemoShowsTheWarningsAndTheCutLines) {
    Board(TracesGerber(10, 6));
    TntSpeedButtonProblemDetectorClick();
    TntSpeedButtonForcedInsulationClick();
    const meridal::TEXT_INFO_INPUT in = meridal::CollectTextInfo();
    ASSERT_EQ(in.Placements.size(), 1u);
    EXPECT_EQ(in.Placements[0].Conflicts, 1);
    EXPECT_EQ(in.Placements[0].ForcedItems, 1);
    EXPECT_GT(in.Placements[0].ForcedPathInch, 0.195);
    const meridal::TEXT_INFO_RESULT r = meridal::BuildTextInfo(in);
    EXPECT_EQ(r.WarningTotal, 1);
    EXPECT_NE(r.Text.find("warnings: 1\r\n"), std::string::npos);
    EXPECT_NE(r.Text.find("tool path (forced insulation): "), std::string::npos);
    EXPECT_NE(r.Text.find("(#1)"), std::string::npos);
}

TEST_F(SwitchesTest, ForcedInsulationOnlyTogglesWhatIsDrawnAndCut) {
    Board(TracesGerber(10, 6));
    TntSpeedButtonForcedInsulationClick();
    EXPECT_TRUE(fCalcForcedInsulation);
    EXPECT_EQ(g_forcedButton, 1);
    TntSpeedButtonForcedInsulationClick();
    EXPECT_FALSE(fCalcForcedInsulation);
    EXPECT_EQ(g_forcedButton, 0);
    EXPECT_EQ(calculations_, 0);
    EXPECT_EQ(memo_, 2);
}

TEST_F(SwitchesTest, SpikeRemovalComputesOnlyWhatIsOutdated) {
    IPDSettings = {1.0, 2.0, 0.35, 0};
    CNCObj* o = Board(TracesGerber(10, 17));
    InsulationproblemDetector1Click(); // on: the detector has not run yet
    EXPECT_TRUE(fInsulationProblemDetector);
    EXPECT_EQ(calculations_, 1);
    EXPECT_GT(o->Content->Vector2->ArrayPolyVectorAll_IPD->count, 0);
    InsulationproblemDetector1Click(); // off: nothing computed
    EXPECT_FALSE(fInsulationProblemDetector);
    InsulationproblemDetector1Click(); // on again while all is current
    EXPECT_TRUE(fInsulationProblemDetector);
    EXPECT_EQ(calculations_, 1);
    fInsulationProblemDetector = false;
}

} // namespace

namespace {

// A real board (a Protel top layer) with gaps narrower than the 8-mil tool:
// every cut line runs outside the copper, where the tool cannot pass.
TEST_F(ForcedInsulationTest, RealBoardCutLinesLieInsideNarrowGaps) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/../gerber/SE_SG_IF_V2.GTL", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CNCObject* c = Load(text);
    ASSERT_TRUE(loaded_);
    ASSERT_EQ(c->ForcedInsulationReady, 1);
    CNCVector* v = c->Vector1;
    const auto lines = Polylines(v);
    EXPECT_GE(v->ProcessedProblemPaths.size(), 10u);
    EXPECT_GE(lines.size(), v->ProcessedProblemPaths.size());
    double total = 0;
    for (const auto& l : lines) {
        ASSERT_GE(l.size(), 2u);
        for (size_t k = 0; k < l.size(); ++k) {
            if (k)
                total += std::hypot(l[k].x - l[k - 1].x, l[k].y - l[k - 1].y);
            if (k == 0 || k + 1 == l.size())
                continue; // the extended ends run on to the first-pass path
            const Pt q{l[k].x - v->OffsetX, l[k].y - v->OffsetY};
            // Off the copper, and nearer to it than the tool plus its margin.
            const double d = DistanceToPaths(q, v->PolyVectorInfo.Polygons);
            EXPECT_GT(d, 0.5) << l[k].x << "," << l[k].y;
            EXPECT_LT(d, (8 + 0.49) / 2 + 0.5) << l[k].x << "," << l[k].y;
        }
    }
    EXPECT_NEAR(v->Get_Forced_Insulation_Path(), total, 1e-3);
    int refs = 0;
    EXPECT_EQ(c->GetConflicts_Pro(refs), static_cast<int>(v->ProcessedProblemPaths.size()));
    delete c;
}

} // namespace
