// The design-rule check and forced insulation of a content: narrow gaps
// found between copper areas, a polyline midway through each, the sampling
// of problem paths, and cancel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/GeometryAlloc.h"
#include "tests/project/ContentFixture.h"
#include "toolpaths/ForcedInsulation.h"
#include "toolpaths/JobSystem.h"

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
    EXPECT_EQ(c->GetConflicts_Pro(refs), static_cast<int>(v->GetProblems()));
    EXPECT_FALSE(c->Calculate(true));
    delete c;
}

} // namespace
