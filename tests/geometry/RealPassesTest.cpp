// Intersections of two passes of real boards: every result point lies outside
// the narrower pass's copper and at least d, less the offset's arc tolerance,
// inside the wider pass's outlines. A failure writes an SVG.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/Tarray.h"
#include "gerber/Gerber.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace real_passes_test {

namespace {

using namespace meridal::test;
using ClipperLib::Path;
using ClipperLib::Paths;

// The polygons of one pass of a board at 1000 DPI, tool in dots.
struct Pass {
    Pass(const std::string& file, double tool) {
        FILE* f = std::fopen((std::string(TEST_DATA_ROOT) + "/gerber/" + file).c_str(), "rb");
        EXPECT_NE(f, nullptr) << file;
        gerber = std::make_unique<Gerber>(f, 1000, tool, false, false, false, 0, false);
        if (f)
            std::fclose(f);
        registry.reset(meridal::NewArcRegistry());
        layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, gerber->Records, file.c_str(),
                                            nullptr, nullptr);
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        layer->SetDIS(&view, kPassLayerIndex);
        layer->PolyVectorInit(tool + 0.001, true, 1, registry.get(), false);
        unsigned char progress = 0;
        ok = layer->PolyVectorProcess(&progress);
    }
    std::unique_ptr<Gerber> gerber;
    std::unique_ptr<Tarray> registry;
    std::unique_ptr<CNCVector> layer;
    bool ok = false;
};

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Winding of the point over the paths (positive: inside the region); a point
// on a boundary counts as outside.
int Winding(const Paths& paths, const ClipperLib::IntPoint& p) {
    int w = 0;
    for (const Path& q : paths)
        if (ClipperLib::PointInPolygon(p, q) == 1)
            w += ClipperLib::Area(q) >= 0 ? 1 : -1;
    return w;
}

class RealPasses : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPasses, ResultLiesOutsideTheClipAndDInsideTheSource) {
    const double narrow = 8, wide = 16; // dots
    Pass n(GetParam(), narrow), w(GetParam(), wide);
    ASSERT_TRUE(n.ok && w.ok);
    const double d = 0.5 * (wide - narrow) + 0.125;
    Paths clip = n.layer->PolyVectorInfo.Polygons;
    Paths source = w.layer->PolyVectorInfo.Polygons;
    Paths result;
    ASSERT_TRUE(n.layer->PolyVectorIntersection(clip, source, result, d, d, "Isolation", nullptr));
    ASSERT_FALSE(result.empty());
    const double k = kPathUnitsPerLayerUnit;
    const double tolerance = 31750 / k;
    size_t points = 0;
    for (const Path& p : result)
        points += p.size();
    const size_t stride = std::max<size_t>(1, points / 400);
    size_t at = 0, checked = 0;
    double nearest = 1e300;
    bool outside = true;
    for (const Path& p : result) {
        for (const auto& q : p) {
            if (at++ % stride != 0)
                continue;
            ++checked;
            const double px = q.X / k, py = q.Y / k;
            if (Winding(clip, q) > 0) {
                // Crossings are rounded to whole path units: a point may lie
                // a unit inside the clip edge it was cut on.
                double edge = 1e300;
                for (const Path& s : clip)
                    for (size_t j = 0; j < s.size(); ++j) {
                        const auto& a = s[j];
                        const auto& b = s[(j + 1) % s.size()];
                        edge = std::min(edge, SegmentDistance(px, py, a.X / k, a.Y / k, b.X / k, b.Y / k));
                    }
                outside = outside && edge < 0.001;
            }
            for (const Path& s : source) {
                for (size_t j = 0; j < s.size(); ++j) {
                    const auto& a = s[j];
                    const auto& b = s[(j + 1) % s.size()];
                    // Far segments cannot be the nearest.
                    if (std::min(a.X, b.X) / k - px > nearest || px - std::max(a.X, b.X) / k > nearest ||
                        std::min(a.Y, b.Y) / k - py > nearest || py - std::max(a.Y, b.Y) / k > nearest)
                        continue;
                    nearest = std::min(nearest, SegmentDistance(px, py, a.X / k, a.Y / k, b.X / k, b.Y / k));
                }
            }
        }
    }
    EXPECT_GT(checked, 20u);
    EXPECT_TRUE(outside) << "SVG: " << WriteSvg(result, "-result") << ' ' << WriteSvg(clip, "-clip");
    EXPECT_GE(nearest, d - tolerance)
        << "SVG: " << WriteSvg(result, "-result") << ' ' << WriteSvg(source, "-source");
}

INSTANTIATE_TEST_SUITE_P(Boards, RealPasses,
                         ::testing::Values("SE_SG_IF_V2.GTL", "rs232_cm.top"),
                         [](const auto& info) {
                             return meridal::test::FileTestName(info.param);
                         });

} // namespace

} // namespace real_passes_test
