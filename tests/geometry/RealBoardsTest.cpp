// Real layers from public projects: the polygons of an 8-mil pass pinned
// after review of their SVGs, the isolation distance of every outline from
// the copper, and the thermal gaps less the tool.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "foundation/Tarray.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace real_boards_test {

namespace {

using namespace meridal::test;

const std::string kGerberDir = std::string(TEST_DATA_ROOT) + "/gerber/";

// A layer read at 1000 DPI grown by tool (dots) and its polygons built.
struct BoardPass {
    BoardPass(const std::string& file, double tool) {
        conv = std::make_unique<CNCGerber>((kGerberDir + file).c_str(), false, false);
        EXPECT_TRUE(conv->ParseGerber(1000, tool, false, false, 0)) << file << conv->Message;
        gerber = conv->gerber;
        registry.reset(meridal::NewArcRegistry());
        layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, gerber->Records, file.c_str(),
                                            nullptr, conv.get());
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        layer->SetDIS(&view, kPassLayerIndex);
        layer->PolyVectorInit(tool + 0.001, true, 1, registry.get(), false);
        unsigned char progress = 0;
        ok = layer->PolyVectorProcess(&progress);
    }
    std::unique_ptr<CNCGerber> conv;
    const Gerber* gerber = nullptr; // owned by conv
    std::unique_ptr<Tarray> registry;
    std::unique_ptr<CNCVector> layer;
    bool ok = false;
};

struct BoardCase {
    const char* file;
    int polygons;
    int holes;
    double areaIn2;
    int arcs;
    // The file clears copper with regions. The rasteriser fills a clear region
    // as drawn, without taking the growth off it, so the two renderings agree
    // only without growth there.
    bool clearRegions = false;
};

class RealBoards : public ::testing::TestWithParam<BoardCase> {};

TEST_P(RealBoards, PinnedPolygons) {
    const BoardCase& c = GetParam();
    BoardPass pass(c.file, 8);
    ASSERT_TRUE(pass.ok);
    const PolygonMeasure m = Measure(pass.layer->PolyVectorInfo.Polygons);
    const bool same = m.polygons == c.polygons && m.holes == c.holes &&
                      std::fabs(m.area / 1e6 - c.areaIn2) < 0.00006 &&
                      pass.registry->count == c.arcs;
    EXPECT_TRUE(same) << c.file << ": polygons " << m.polygons << " holes " << m.holes
                      << " area_in2 " << m.area / 1e6 << " arcs " << pass.registry->count
                      << "; SVG: " << WriteSvg(pass.layer->PolyVectorInfo.Polygons);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, RealBoards,
    ::testing::Values(BoardCase{"SE_SG_IF_V2.GTL", 365, 236, 12.5504, 19679},
                      BoardCase{"rs232_cm.top", 21, 0, 0.2642, 225},
                      BoardCase{"thermal.gbr", 9, 1, 2.1804, 25},
                      BoardCase{"region-with-arc-cut-in.gbr", 1, 1, 0.5393, 1},
                      // The 1 mm line shows through the macro's 5 mm hole,
                      // cutting it in two.
                      BoardCase{"example_am_exposure_modifier.gbr", 1, 2, 0.1588, 3},
                      BoardCase{"example_cutin.gbr", 1, 1, 51.9463, 1},
                      BoardCase{"example_holes_dont_clear.gbr", 1, 2, 0.7836, 4},
                      BoardCase{"example_level_holes.gbr", 2, 1, 0.2704, 2, true},
                      BoardCase{"example_two_square_boxes.gbr", 2, 2, 0.0132, 16},
                      // Pads of every standard shape open their holes.
                      BoardCase{"holes_in_standard_apertures.gbr", 6, 5, 0.5909, 5},
                      BoardCase{"reader-cases/gerber-rectangle-aperture-with-hole.gbr", 1, 1,
                                0.0896, 1}),
    [](const auto& info) { return meridal::test::FileTestName(info.param.file); });

// The polygons and the rasteriser draw the same copper independently: at the
// same growth their areas may differ by at most half a pixel along the whole
// outline (each boundary pixel is in or out by at most half its area).
TEST_P(RealBoards, AreaAgreesWithTheRasteriser) {
    const BoardCase& c = GetParam();
    const double tool = c.clearRegions ? 0 : 8;
    BoardPass pass(c.file, tool);
    ASSERT_TRUE(pass.ok);
    const ClipperLib::Paths& polygons = pass.layer->PolyVectorInfo.Polygons;
    double perimeter = 0;
    for (const ClipperLib::Path& p : polygons) {
        for (size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            const auto& b = p[(i + 1) % p.size()];
            perimeter += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        }
    }
    perimeter /= kPathUnitsPerLayerUnit; // dots = pixels at 1000 DPI
    const double polygonArea = Measure(polygons).area;

    CNCGerber raster((kGerberDir + c.file).c_str(), false, false);
    std::unique_ptr<QImage> image;
    ASSERT_TRUE(raster.ProcessGerber(1000, tool, &image, false, false, false, 0)) << raster.Message;
    const double rasterArea = static_cast<double>(raster.SetPixels);
    EXPECT_LE(std::fabs(polygonArea - rasterArea), 0.5 * perimeter)
        << c.file << ": polygons " << polygonArea << " raster " << rasterArea << " perimeter "
        << perimeter;
}

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

TEST(RealBoardsIsolation, OutlineKeepsTheToolRadiusFromCopper) {
    const double tool = 8;
    BoardPass copper("rs232_cm.top", 0);
    BoardPass grown("rs232_cm.top", tool);
    ASSERT_TRUE(copper.ok && grown.ok);
    const ClipperLib::Paths& c = copper.layer->PolyVectorInfo.Polygons;
    const double k = kPathUnitsPerLayerUnit;
    double nearest = 1e300;
    int checked = 0;
    for (const ClipperLib::Path& p : grown.layer->PolyVectorInfo.Polygons) {
        for (size_t i = 0; i < p.size(); i += 7) {
            const double px = p[i].X / k, py = p[i].Y / k;
            for (const ClipperLib::Path& q : c) {
                for (size_t j = 0; j < q.size(); ++j) {
                    const auto& a = q[j];
                    const auto& b = q[(j + 1) % q.size()];
                    nearest = std::min(nearest, SegmentDistance(px, py, a.X / k, a.Y / k,
                                                                b.X / k, b.Y / k));
                }
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    // Outline vertices lie on the grown circles, but where two grown shapes
    // meet, their chords cross up to one sagitta (the arc tolerance) inside.
    EXPECT_GE(nearest, tool / 2 - arc_precision_detection.load() - 0.01)
        << WriteSvg(grown.layer->PolyVectorInfo.Polygons);
}

// Net inside: the sum of windings of the paths containing the point.
bool Inside(const ClipperLib::Paths& paths, double x, double y) {
    const ClipperLib::IntPoint pt(static_cast<ClipperLib::cInt>(x * kPathUnitsPerLayerUnit),
                                  static_cast<ClipperLib::cInt>(y * kPathUnitsPerLayerUnit));
    int winding = 0;
    for (const ClipperLib::Path& p : paths) {
        if (ClipperLib::PointInPolygon(pt, p) == 1)
            winding += ClipperLib::Area(p) >= 0 ? 1 : -1;
    }
    return winding > 0;
}

TEST(RealBoardsThermal, GapsAreTheFileGapLessTheTool) {
    const double tool = 8;
    BoardPass pass("thermal.gbr", tool);
    ASSERT_TRUE(pass.ok);
    const VECTOR_INFO* th = nullptr;
    for (int32_t i = 0; i < pass.gerber->RecordCount(); ++i) {
        const VECTOR_INFO* v = pass.gerber->Record(i);
        if (v->ApertureType == GERBER_AP_THERMAL && v->OffsetX == 0)
            th = v;
    }
    ASSERT_NE(th, nullptr);
    const ClipperLib::Paths& polygons = pass.layer->PolyVectorInfo.Polygons;
    // Gap axes at 13 degrees plus quarter turns (the file turns by -13 with
    // Y up); the ring's mean radius is 375 mils; the gap is 90 - 8 mils.
    const double half = (90 - tool) / 2;
    for (int k = 0; k < 4; ++k) {
        const double a = (13 + 90 * k) * std::numbers::pi / 180;
        const double ux = std::cos(a), uy = std::sin(a);
        for (const double radius : {300.0, 375.0, 450.0}) {
            const double cx = th->X1 + radius * ux, cy = th->Y1 + radius * uy;
            EXPECT_FALSE(Inside(polygons, cx - uy * (half - 0.5), cy + ux * (half - 0.5)));
            EXPECT_FALSE(Inside(polygons, cx + uy * (half - 0.5), cy - ux * (half - 0.5)));
            EXPECT_TRUE(Inside(polygons, cx - uy * (half + 0.5), cy + ux * (half + 0.5)))
                << k << " " << radius << " " << WriteSvg(polygons);
            EXPECT_TRUE(Inside(polygons, cx + uy * (half + 0.5), cy - ux * (half + 0.5)));
        }
    }
}

} // namespace

} // namespace real_boards_test
