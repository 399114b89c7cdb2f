#pragma once
// Building single-record layers, measuring their polygons, and the SVG a
// failing geometry test leaves beside its log.

#include <gtest/gtest.h>

#include <clipper.hpp>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>

#include "foundation/Console.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

namespace meridal::test {

// A board file's name as a test name: GoogleTest takes letters, digits and
// underscores only.
inline std::string FileTestName(std::string file) {
    for (char& ch : file)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return file;
}

inline VECTOR_INFO Flash(double x, double y, double size, int32_t type = GERBER_AP_CIRCLE) {
    VECTOR_INFO v;
    std::memset(&v, 0, sizeof v);
    v.X1 = v.X2 = x;
    v.Y1 = v.Y2 = y;
    v.SizeX = v.SizeY = size;
    v.PlotMode = 2;
    v.ApertureType = type;
    v.Dark = 1;
    return v;
}

inline VECTOR_INFO Stroke(double x1, double y1, double x2, double y2, double size,
                          int32_t type = GERBER_AP_CIRCLE) {
    VECTOR_INFO v = Flash(x1, y1, size, type);
    v.X2 = x2;
    v.Y2 = y2;
    v.PlotMode = 1;
    return v;
}

// An arc record: centre, radius, angles a0 < a1 (radians), mode 1 from a0 up.
inline VECTOR_INFO Arc(double cx, double cy, double r, double a0, double a1, double size,
                       int32_t arcMode = 2) {
    VECTOR_INFO v = Flash(cx, cy, size);
    v.X2 = a0;
    v.Y2 = a1;
    v.Radius = r;
    v.PlotMode = 0;
    v.ArcMode = arcMode;
    return v;
}

inline std::vector<VECTOR_INFO> Region(const std::vector<std::pair<double, double>>& pts) {
    std::vector<VECTOR_INFO> out;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        VECTOR_INFO v = Stroke(pts[i].first, pts[i].second, pts[i + 1].first, pts[i + 1].second, 0);
        v.RegionFlag = i == 0 ? 128 : 1;
        out.push_back(v);
    }
    return out;
}

struct PolygonMeasure {
    double area = 0; // net, square layer units
    int polygons = 0;
    int holes = 0;
};

inline PolygonMeasure Measure(const ClipperLib::Paths& paths) {
    PolygonMeasure m;
    for (const ClipperLib::Path& p : paths) {
        const double a = ClipperLib::Area(p) / (kPathUnitsPerLayerUnit * kPathUnitsPerLayerUnit);
        m.area += a;
        if (a >= 0)
            ++m.polygons;
        else
            ++m.holes;
    }
    return m;
}

// Writes the paths as an SVG in layer units beside the test log (the working
// folder of the test), named after the running test.
inline std::string WriteSvg(const ClipperLib::Paths& paths, const std::string& suffix = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "geometry";
    for (char& c : name)
        if (c == '/')
            c = '_';
    std::filesystem::create_directories("geometry-svg");
    const std::string file = "geometry-svg/" + name + suffix + ".svg";
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const auto& p : paths)
        for (const auto& q : p) {
            minX = std::min(minX, q.X / kPathUnitsPerLayerUnit);
            minY = std::min(minY, q.Y / kPathUnitsPerLayerUnit);
            maxX = std::max(maxX, q.X / kPathUnitsPerLayerUnit);
            maxY = std::max(maxY, q.Y / kPathUnitsPerLayerUnit);
        }
    if (minX > maxX)
        minX = minY = 0, maxX = maxY = 1;
    std::ofstream out(file);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << minX - 1 << ' ' << minY - 1
        << ' ' << maxX - minX + 2 << ' ' << maxY - minY + 2 << "\">\n<path fill-rule=\"nonzero\" "
        << "fill=\"#c87533\" stroke=\"black\" stroke-width=\"0.1\" d=\"";
    for (const auto& p : paths) {
        for (size_t i = 0; i < p.size(); ++i)
            out << (i ? " L" : "M") << p[i].X / kPathUnitsPerLayerUnit << ','
                << p[i].Y / kPathUnitsPerLayerUnit;
        out << " Z ";
    }
    out << "\"/>\n</svg>\n";
    return file;
}

// A layer of the given records at 1000 DPI, prepared for a pass with tool
// diameter tool (layer units) and its own arc registry.
class TestLayer {
public:
    explicit TestLayer(const std::vector<VECTOR_INFO>& records, double tool = 0.001,
                       bool flag = true) {
        registry_.reset(NewArcRegistry());
        Tarray list(sizeof(VECTOR_INFO), 1, 10000);
        for (const VECTOR_INFO& v : records)
            list.Insert(static_cast<uint64_t>(list.count) + 1, &v);
        layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, &list, "test.gbr", nullptr,
                                            nullptr);
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        layer->SetDIS(&view, kPassLayerIndex);
        layer->PolyVectorInit(tool, flag, 1, registry_.get(), false);
    }
    bool Process() {
        unsigned char progress = 0;
        const bool ok = layer->PolyVectorProcess(&progress);
        EXPECT_EQ(progress, 100);
        return ok;
    }
    const ClipperLib::Paths& Polygons() const { return layer->PolyVectorInfo.Polygons; }
    int32_t RegisteredArcs() const { return registry_->count; }
    Tarray* Registry() const { return registry_.get(); }

    std::unique_ptr<CNCVector> layer;

private:
    std::unique_ptr<Tarray> registry_;
};

// Area within rel of expected, polygon and hole counts as given (negative:
// not checked); on failure the polygons go to an SVG.
inline void ExpectPolygons(const ClipperLib::Paths& paths, double expectedArea, double rel,
                           int polygons, int holes) {
    const PolygonMeasure m = Measure(paths);
    bool ok = rel < 0 || std::fabs(m.area - expectedArea) <= rel * std::fabs(expectedArea) + 1e-9;
    ok = ok && (polygons < 0 || m.polygons == polygons) && (holes < 0 || m.holes == holes);
    if (!ok) {
        ADD_FAILURE() << "area " << m.area << " expected " << expectedArea << ", polygons "
                      << m.polygons << " expected " << polygons << ", holes " << m.holes
                      << " expected " << holes << "; SVG: " << WriteSvg(paths);
    }
}

// The one application object of this test program: a GUI one (offscreen
// unless the run chose a platform), since texts on the view are measured with
// the UI font.
inline void GuiApp() {
    static int argc = 1;
    static char name[] = "geometry_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
}

// The progress window's log pane, where the passes write their progress
// lines, for the life of the object; Lines() delivers what was posted.
class ProgressPane {
public:
    ProgressPane() {
        GuiApp();
        hWndTTYProgress = pane_.Handle();
    }
    ~ProgressPane() { hWndTTYProgress = 0; }
    ProgressPane(const ProgressPane&) = delete;
    ProgressPane& operator=(const ProgressPane&) = delete;
    std::string Lines() {
        QCoreApplication::sendPostedEvents();
        return pane_.State().SaveText(true);
    }

private:
    meridal::TTYCore pane_{65536, true};
};

} // namespace meridal::test
