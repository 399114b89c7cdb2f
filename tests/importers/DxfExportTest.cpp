// The files a DXF drawing becomes: Gerber (number format, nesting polarity,
// regions, holes left out, the point filter, the origin), Excellon tools and
// hits, PNC polylines (chords, pen lifts), each read back through our own
// readers; and the preview with its extents.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>

#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "gerber/Gerber.h"
#include "geometry/PNCClass.h"
#include "importers/DxfImportFiles.h"
#include "importers/DxfNesting.h"
#include "foundation/MachiningCalc.h"
#include "desk/Canvas.h"
#include "tests/importers/DxfFixture.h"
#include "foundation/Tarray.h"

namespace {

using namespace dxftest;

constexpr double kPi = 3.14159265358979323846;

DxfRoleMap AllLayers(const DXF_CClass& d) {
    DxfRoleMap m;
    for (const DxfLayer& l : d.Layers())
        m[l.id] = DxfRole{0xFFFFFF, 0};
    return m;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

std::string Square(const std::string& layer, double x, double y, double s) {
    return LwPolyline(layer, {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}, true);
}

class DxfExport : public ::testing::Test {
protected:
    void SetUp() override { fUseOrigin = false; }
    std::string Gerber(DXF_CClass& d, bool milling, bool positive = false,
                       const DxfRoleMap& holes = {}) {
        const std::string f = dir_.File("out.gbr");
        std::filesystem::remove(f);
        if (!d.ExportGerber(f.c_str(), AllLayers(d), holes, {}, milling, positive, false))
            return "";
        return Slurp(f);
    }
    TempDir dir_;
};

TEST_F(DxfExport, NumberFormatFollowsTheExtents) {
    struct Case {
        std::string header;
        double size;
        const char* format;
    } cases[] = {
        {G(9, "$INSUNITS") + Gi(70, 1), 5, "%FSLAX66Y66*%"},
        {G(9, "$INSUNITS") + Gi(70, 4), 762, "%FSLAX55Y55*%"},
        {G(9, "$INSUNITS") + Gi(70, 1), 0.2, "%FSLAX88Y88*%"},
    };
    for (const Case& c : cases) {
        // Drawn from the origin so the extents' maxima are the size.
        fUseOrigin = true;
        auto d = Read(Drawing({"A"}, Square("A", 0, 0, c.size), "", c.header));
        const std::string g = Gerber(*d, false);
        EXPECT_NE(g.find(c.format), std::string::npos) << c.size << "\n" << g.substr(0, 200);
    }
    // Beyond 32 bits even at three decimals: no file.
    auto huge = Read(Drawing({"A"}, Square("A", 0, 0, 1e9)));
    EXPECT_EQ(Gerber(*huge, false), "");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.gbr")));
}

TEST_F(DxfExport, MillingRegionsAlternateWithNesting) {
    auto nested = Read(Drawing({"A"}, Square("A", 0, 0, 1) + Square("A", 0.25, 0.25, 0.5)));
    const std::string g = Gerber(*nested, true);
    const size_t lpd = g.find("%LPD*%"), lpc = g.find("%LPC*%");
    ASSERT_NE(lpd, std::string::npos) << g;
    ASSERT_NE(lpc, std::string::npos);
    EXPECT_LT(lpd, lpc);
    EXPECT_EQ(Count(g, "G36*"), 2u);
    EXPECT_EQ(Count(g, "G37*"), 2u);
    EXPECT_NE(g.find("%IPNEG*%"), std::string::npos);
    auto apart = Read(Drawing({"A"}, Square("A", 0, 0, 1) + Square("A", 2, 0, 1)));
    EXPECT_EQ(Gerber(*apart, true).find("%LP"), std::string::npos);
    // An open contour is milled as lines, and is not cut.
    auto open = Read(Drawing({"A"}, LwPolyline("A", {{0, 0}, {1, 0}, {1, 1}}, false)));
    const std::string lines = Gerber(*open, true);
    EXPECT_EQ(lines.find("G36*"), std::string::npos);
    EXPECT_NE(lines.find("D01*"), std::string::npos);
    EXPECT_EQ(Gerber(*open, false), "");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.gbr")));
}

// The nesting levels are those of testing every pair of polygons whose boxes
// meet (the later one's first point inside the earlier one counts for the
// later one, else the earlier one's inside the later one for the earlier
// one; a polyline file counts only the first), whatever the drawing: nested,
// overlapping, touching, identical, points on each other's edges.
TEST(DxfNesting, LevelsAreThoseOfTestingEveryPairOfBoxes) {
    auto everyPair = [](std::vector<DxfNestingPolygon> polys, bool pnc) {
        auto inside = [](const DxfNestingPolygon& outer, const DxfNestingPolygon& inner) {
            return !inner.points.empty() &&
                   is_point_in_polygone_float(outer.points.data(),
                                              static_cast<int32_t>(outer.points.size() / 2),
                                              inner.points[0], inner.points[1]) != 0;
        };
        for (size_t i = 0; i < polys.size(); ++i)
            for (size_t j = i + 1; j < polys.size(); ++j) {
                DxfNestingPolygon& a = polys[i];
                DxfNestingPolygon& b = polys[j];
                if (a.points.empty() || b.points.empty() || b.x0 > a.x1 || a.x0 > b.x1 ||
                    b.y0 > a.y1 || a.y0 > b.y1)
                    continue;
                if (inside(a, b))
                    ++b.level;
                else if (!pnc && inside(b, a))
                    ++a.level;
            }
        std::vector<int> levels;
        for (const auto& p : polys)
            levels.push_back(p.level);
        return levels;
    };
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Squares, diamonds and triangles on a coarse grid of sizes and
        // places, so that edges, corners and whole outlines coincide often.
        std::vector<DXF_ARRAY_ITEM> contours;
        const int count = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; i < count; ++i) {
            const double x = (rng() % 12) * 0.5, y = (rng() % 12) * 0.5;
            const double s = (1 + rng() % 8) * 0.5;
            std::vector<std::pair<double, double>> pts;
            switch (rng() % 4) {
            case 0:
                pts = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
                break;
            case 1:
                pts = {{x + s / 2, y}, {x + s, y + s / 2}, {x + s / 2, y + s}, {x, y + s / 2}};
                break;
            case 2:
                pts = {{x + s, y + s}, {x, y}, {x + s, y}};
                break;
            default: // a square entered at an edge's middle
                pts = {{x + s / 2, y}, {x + s, y}, {x + s, y + s}, {x, y + s}, {x, y}};
                break;
            }
            DXF_ARRAY_ITEM c;
            for (const auto& [px, py] : pts) {
                DxfElement e;
                e.layer = 1;
                e.x = px;
                e.y = py;
                c.elements.push_back(e);
            }
            c.closed = 1;
            contours.push_back(c);
            if (rng() % 5 == 0)
                contours.push_back(c); // the very same outline again
        }
        std::vector<int> taking(contours.size());
        std::iota(taking.begin(), taking.end(), 0);
        const DxfRoleMap layers{{1, DxfRole{}}};
        for (bool pnc : {false, true}) {
            int64_t points = 0;
            auto polys = BuildDxfNestingPolygons(contours, taking, layers, {}, {}, pnc, points);
            const std::vector<int> want = everyPair(polys, pnc);
            DxfNestingOrder(polys, pnc);
            for (size_t i = 0; i < polys.size(); ++i)
                ASSERT_EQ(polys[i].level, want[i]) << "polygon " << i << (pnc ? " pnc" : "");
        }
    }
}

TEST_F(DxfExport, HolesFilterAndOrigin) {
    auto d = Read(Drawing({"A"}, Square("A", 1, 1, 1) + Circle("A", 1.5, 1.5, 0.1) +
                                     LwPolyline("A", {{3, 0}, {3.5, 0}, {4, 0}, {4, 1}}, false)));
    const uint64_t key = DxfLayerCircleKey(100000, 1);
    const std::string with = Gerber(*d, true);
    const std::string without = Gerber(*d, true, false, {{key, DxfRole{0, 1}}});
    EXPECT_NE(with.find("G02"), std::string::npos);
    EXPECT_EQ(without.find("G02"), std::string::npos);
    // The middle of three collinear points is dropped.
    EXPECT_EQ(with.find("X2500000Y0D01"), std::string::npos) << with;
    EXPECT_NE(with.find("X3000000Y0D01"), std::string::npos) << with;
    // The lowest-left corner of the extents is X0Y0 unless the origin is kept.
    EXPECT_NE(with.find("X0Y1000000D02"), std::string::npos) << with;
    fUseOrigin = true;
    EXPECT_NE(Gerber(*d, true).find("X1000000Y1000000D02"), std::string::npos);
}

TEST_F(DxfExport, GoldenCutFileReadsBackAsItsArea) {
    // A 2 x 1 inch outline with a rounded corner.
    auto d = Read(Drawing({"Outline"},
                          LwPolyline("Outline", {{0, 0}, {2, 0}, {2, 0.75, 0.4142135623730951},
                                                 {1.75, 1}, {0, 1}},
                                     true),
                          "", G(9, "$INSUNITS") + Gi(70, 1)));
    const std::string cut = Gerber(*d, false);
    const std::string golden = std::string(TEST_DATA_DIR) + "/dxf/golden/outline-cut.gbr";
    if (std::getenv("MERIDAL_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << cut;
    EXPECT_EQ(cut, Slurp(golden));

    // Milled as a positive region, the rendered area matches the outline's.
    const std::string f = dir_.File("region.gbr");
    ASSERT_TRUE(d->ExportGerber(f.c_str(), AllLayers(*d), {}, {}, true, true, false));
    CNCGerber conv(f.c_str(), false, false);
    ASSERT_TRUE(conv.ParseGerber(1000, 0, false, false, 0));
    ASSERT_TRUE(conv.gerber && !conv.gerber->ErrorFlag);
    ASSERT_TRUE(conv.RenderImage(false, false, false));
    const double area = 2.0 - 0.25 * 0.25 * (1 - kPi / 4);
    EXPECT_NEAR(conv.SetPixels / 1e6, area, area * 0.01);
}

TEST_F(DxfExport, DrillFilesListToolsAndHits) {
    auto d = Read(Drawing({"A", "B"}, Circle("A", 1, 1, 0.5) + Circle("B", 3, 1, 0.5) +
                                          Circle("A", 5, 1, 0.25),
                          "", G(9, "$INSUNITS") + Gi(70, 4)));
    const uint64_t a05 = DxfLayerCircleKey(500000, 1), a025 = DxfLayerCircleKey(250000, 1);
    const std::string f = dir_.File("d.drl");
    ASSERT_TRUE(d->ExportDrill(f.c_str(), {{a05, DxfRole{0, 0}}}, 0));
    std::string t = Slurp(f);
    EXPECT_NE(t.find("T1C0.0394\r\n%\r\nT1\r\nX"), std::string::npos) << t;
    EXPECT_EQ(Count(t, "\r\nX"), 1u) << t;
    // Bottom countersinks only: the tool is listed, no hits in the top file.
    ASSERT_TRUE(d->ExportDrill(f.c_str(), {{a025, DxfRole{0, 2}}}, 1));
    t = Slurp(f);
    EXPECT_NE(t.find("T1C0.0197"), std::string::npos);
    EXPECT_EQ(Count(t, "\r\nX"), 0u);
    ASSERT_TRUE(d->ExportDrill(f.c_str(), {}, 0));
    EXPECT_EQ(Slurp(f), "M48\r\nINCH,LZ\r\nVER,1\r\nFMAT,2\r\nM30\r\n");
    // Both tools read back through the drill reader at their positions.
    ASSERT_TRUE(d->ExportDrill(f.c_str(), {{a05, DxfRole{0, 0}}, {a025, DxfRole{0, 0}}}, 0));
    TDrill drill(f.c_str(), 0);
    ASSERT_TRUE(drill.AutoProcess() || drill.ProcessTest());
    ASSERT_TRUE(drill.Holes);
    EXPECT_EQ(drill.Holes->count, 2);
}

// The polylines of a PNC text as points.
std::vector<std::vector<std::pair<double, double>>> PncPolylines(const std::string& text) {
    std::vector<std::vector<std::pair<double, double>>> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find("\r\n", p);
        if (e == std::string::npos)
            e = text.size();
        const std::string line = text.substr(p, e - p);
        p = e + 2;
        if (line == "U")
            out.emplace_back();
        else if (!line.empty() && line[0] == 'X' && !out.empty()) {
            const double x = std::atof(line.c_str() + 1);
            const double y = std::atof(line.c_str() + line.find('Y') + 1);
            out.back().emplace_back(x, y);
        }
    }
    return out;
}

TEST_F(DxfExport, PncChordsAndPenLifts) {
    auto pnc = [&](const std::string& body) {
        auto d = Read(Drawing({"A", "B"}, body, "", G(9, "$INSUNITS") + Gi(70, 1)));
        DxfRoleMap a{{1, DxfRole{}}};
        const std::string f = dir_.File("p.pnc");
        std::filesystem::remove(f);
        d->ExportPNC(f.c_str(), a, {}, {}, true, false);
        return Slurp(f);
    };
    EXPECT_EQ(PncPolylines(pnc(Circle("A", 0, 0, 1)))[0].size(), 1002u);
    EXPECT_EQ(PncPolylines(pnc(Circle("A", 0, 0, 0.001)))[0].size(), 12u);
    const size_t half = PncPolylines(pnc(Arc("A", 0, 0, 0.1, 0, 180)))[0].size();
    const size_t most = PncPolylines(pnc(Arc("A", 0, 0, 0.1, 0, 350)))[0].size();
    EXPECT_GT(most, half);
    // A quarter arc runs its own way, never the long way round.
    const auto quarter = PncPolylines(pnc(Arc("A", 0, 0, 1, 0, 90)))[0];
    for (const auto& [x, y] : quarter) {
        EXPECT_GE(x, -1e-5);
        EXPECT_GE(y, -1e-5);
    }
    // An element of a layer outside the set lifts the pen.
    const std::string lifted = pnc(LwPolyline("A", {{0, 0}, {1, 0}}, false) +
                                   Line("B", 1, 0, 2, 0) + Line("A", 2, 0, 3, 0));
    EXPECT_EQ(Count(lifted, "U\r\n"), 2u);
    // The file reads back with the same points.
    const std::string text = pnc(Square("A", 0, 0, 1));
    TPNCClass reader(nullptr);
    ASSERT_TRUE(reader.LoadFromMemory(text.data(), static_cast<uint32_t>(text.size())));
    EXPECT_NEAR(reader.MaxX - reader.MinX, 1.0, 1e-5);
    EXPECT_NEAR(reader.MaxY - reader.MinY, 1.0, 1e-5);
    EXPECT_EQ(PncPolylines(text)[0].size(), 5u); // four corners and the closing vertex
}

int Lit(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == c;
    return n;
}

TEST(DxfPreview, PaintsRolesAndKeepsExtents) {
    QImage img(200, 100, QImage::Format_RGB32);
    auto paint = [&](DXF_CClass& d, const DxfRoleMap& colours, const DxfRoleMap& holes = {}) {
        img.fill(Qt::black);
        QPainter p(&img);
        return d.Draw(&p, 200, 100, colours, holes, {}, {}, false, nullptr);
    };
    // One horizontal line: scale 1 and centred vertically; open, and no
    // info map given, it is grey.
    auto line = Read(Drawing({"A"}, Line("A", 0, 0, 100, 0)));
    ASSERT_TRUE(paint(*line, AllLayers(*line)));
    const QRgb silver = qRgb(128, 128, 128);
    EXPECT_EQ(img.pixel(100, 50), silver);
    EXPECT_EQ(Lit(img, silver), 101);
    // A contour on a layer in no colour map is white; a drill hole takes
    // the hole colour; one point is one pixel.
    auto d = Read(Drawing({"A", "B"}, Square("A", 0, 0, 10) + Circle("A", 5, 5, 2) +
                                          Point("A", 1, 1) + Line("B", 0, 10, 10, 20)));
    const double x0 = d->minX, x1 = d->maxX, y0 = d->minY, y1 = d->maxY;
    DxfRoleMap colours{{1, DxfRole{0x00FF00, 0}}};
    ASSERT_TRUE(paint(*d, colours, {{DxfLayerCircleKey(2000000, 1), DxfRole{0x0000FF, 1}}}));
    EXPECT_GT(Lit(img, qRgb(255, 0, 0)), 20);
    // Hiding a layer changes nothing in the extents.
    EXPECT_EQ(x0, d->minX);
    EXPECT_EQ(x1, d->maxX);
    EXPECT_EQ(y0, d->minY);
    EXPECT_EQ(y1, d->maxY);
    auto point = Read(Drawing({"A", "B"}, Point("A", 5, 5) + Square("B", 0, 0, 10)));
    paint(*point, {{1, DxfRole{0x00FF00, 0}}});
    EXPECT_EQ(Lit(img, qRgb(0, 255, 0)), 1);
    // A 45 to 135 degree arc reaches its top point.
    auto arc = Read(Drawing({"A"}, Arc("A", 0, 0, 1, 45, 135)));
    EXPECT_NEAR(arc->maxY, 1.0, 1e-12);
    EXPECT_NEAR(arc->minY, std::sqrt(0.5), 1e-12);
}

} // namespace
