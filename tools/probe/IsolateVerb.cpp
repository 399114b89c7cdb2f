// meridal-probe isolate-paths GERBER --tool D_IN [--passes N] [--traced]
// [--svg OUT]: the insulation passes of one layer as tools of 1, 2, ... N
// times D_IN would cut them: each narrower pass intersected with the next
// wider one and converted to tool-path elements (or, with --traced, the
// rendered picture traced as for a bitmap layer). Prints the counts and
// lengths of each pass and their totals.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "project/CNCObject.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

constexpr double kDpi = 1000;

std::string Fixed(double v, int digits) {
    v = std::round(v * std::pow(10.0, digits)) / std::pow(10.0, digits);
    if (v == 0)
        v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
}

// Extent of what the SVG shows, inches.
double g_minX = 1e300, g_minY = 1e300, g_maxX = -1e300, g_maxY = -1e300;
void Extend(double x, double y) {
    g_minX = std::min(g_minX, x / kDpi);
    g_maxX = std::max(g_maxX, x / kDpi);
    g_minY = std::min(g_minY, y / kDpi);
    g_maxY = std::max(g_maxY, y / kDpi);
}

struct PassResult {
    double toolInch = 0;
    long long paths = 0, lines = 0, arcs = 0;
    double lengthInch = 0;
};

// Counts and lengths of the layer's contours; draws them into svg.
PassResult Measure(const CNCVector& layer, std::string* svg) {
    PassResult r;
    Tarray* list = layer.ArrayPolyVectorAll;
    if (!list)
        return r;
    for (int32_t i = 0; i < list->count; ++i) {
        const auto* c = static_cast<const POLYLINE_VECTOR_STRUCT*>(list->GetDataPtr(i));
        ++r.paths;
        int32_t at = 0;
        for (int32_t k = 0; k < c->Count && at >= 0; ++k) {
            uint16_t tag = 0;
            LINE_INFO_STRUCT line;
            ARC_INFO_STRUCT arc;
            at = ReadElement(c->Stream, c->StreamLength, at, &tag, &line, &arc);
            if (at < 0)
                break;
            if (tag == kElementLine) {
                Extend(line.x1, line.y1);
                Extend(line.x2, line.y2);
                ++r.lines;
                r.lengthInch += std::hypot(line.x2 - line.x1, line.y2 - line.y1) / kDpi;
                if (svg)
                    *svg += "<path d=\"M" + Fixed(line.x1 / kDpi, 5) + ',' + Fixed(line.y1 / kDpi, 5) +
                            " L" + Fixed(line.x2 / kDpi, 5) + ',' + Fixed(line.y2 / kDpi, 5) + "\"/>\n";
            } else {
                ++r.arcs;
                Extend(arc.StartX, arc.StartY);
                Extend(arc.EndX, arc.EndY);
                const double s = std::atan2(arc.StartY - arc.CenterY, arc.StartX - arc.CenterX);
                const double e = std::atan2(arc.EndY - arc.CenterY, arc.EndX - arc.CenterX);
                double sweep = arc.Direction ? e - s : s - e;
                while (sweep < 0)
                    sweep += 2 * std::numbers::pi;
                r.lengthInch += arc.Radius * sweep / kDpi;
                if (svg) {
                    // y grows downwards in both: the sweep flag is the direction.
                    const double rad = arc.Radius / kDpi;
                    *svg += "<path d=\"M" + Fixed(arc.StartX / kDpi, 5) + ',' +
                            Fixed(arc.StartY / kDpi, 5) + " A" + Fixed(rad, 5) + ',' + Fixed(rad, 5) +
                            " 0 " + (sweep > std::numbers::pi ? "1 " : "0 ") + (arc.Direction ? "1 " : "0 ") +
                            Fixed(arc.EndX / kDpi, 5) + ',' + Fixed(arc.EndY / kDpi, 5) + "\"/>\n";
                }
            }
        }
    }
    return r;
}

bool ParseInch(const std::string& t, double& out) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

int RunIsolate(const Args& args) {
    const std::string& path = args[0];
    double toolInch = -1;
    long passes = 1;
    bool traced = false;
    std::string svgFile;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--tool" && i + 1 < args.size()) {
            if (!ParseInch(args[++i], toolInch) || !(toolInch > 0) || toolInch > 0.25)
                return ProbeFail(path, 0, "--tool needs a diameter in inches above 0, at most 0.25");
        } else if (args[i] == "--passes" && i + 1 < args.size()) {
            const std::string& t = args[++i];
            const auto r = std::from_chars(t.data(), t.data() + t.size(), passes);
            if (r.ec != std::errc() || r.ptr != t.data() + t.size() || passes < 1 || passes > 8)
                return ProbeFail(path, 0, "--passes needs a count from 1 to 8");
        } else if (args[i] == "--traced") {
            traced = true;
        } else if (args[i] == "--svg" && i + 1 < args.size()) {
            svgFile = args[++i];
        } else {
            return ProbeFail(path, 0, "unknown option " + args[i]);
        }
    }
    if (toolInch < 0)
        return ProbeFail(path, 0, "--tool is required");

    std::vector<std::unique_ptr<CNCVector>> layers;
    std::unique_ptr<Tarray> registry(NewArcRegistry());
    for (long k = 1; k <= passes; ++k) {
        const double tool = static_cast<double>(k) * toolInch * kDpi; // dots
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return ProbeFail(path, 0, "cannot open the file");
        auto g = std::make_unique<Gerber>(f, kDpi, tool, false, false, false, 0, false);
        std::fclose(f);
        if (g->ErrorFlag) {
            for (const GerberDiagnostic& d : g->Diagnostics)
                if (d.severity >= GERBER_ERROR)
                    return ProbeFail(path, d.line, d.text);
            return ProbeFail(path, 0, "not readable");
        }
        if (traced) {
            CNCGerber converter(path.c_str(), false, false);
            std::unique_ptr<QImage> picture;
            if (!converter.ProcessGerber(kDpi, tool, &picture, false, false, false, 0) || !picture)
                return ProbeFail(path, 0, converter.Message.empty() ? "rendering failed"
                                                                    : converter.Message);
            ToLayerPolarity(*picture); // the layer takes copper as set bits, as a content does
            // The layer copies the picture's bits: the picture (tens of
            // megabytes for a panel) goes before the next pass is drawn.
            layers.push_back(std::make_unique<CNCVector>(2, 0, 0, picture.get(), 0, 0, nullptr,
                                                         path.c_str(), nullptr, &converter));
        } else {
            // The layer takes the reading's records: one copy of a panel's
            // records is tens of megabytes.
            auto layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, nullptr, path.c_str(),
                                                     nullptr, nullptr);
            const int32_t records = g->RecordCount();
            layer->ArrayVectorInfo = g->ReleaseRecords();
            if (!layer->ArrayVectorInfo && records > 0)
                return ProbeFail(path, 0, "out of memory while the layer's records were unpacked");
            // The draw list and the apertures were for the reading alone, as
            // a content's reading frees them.
            g->FreeTempObjects();
            DRAW_INFO_STRUCT view;
            view.DPI = kDpi;
            layer->SetDIS(&view, kPassLayerIndex);
            layer->PolyVectorInit(tool + 0.001, true, static_cast<int32_t>(k), registry.get(), false);
            unsigned char progress = 0;
            const bool built = layer->PolyVectorProcess(&progress);
            // Only the polygons are read from here on: the records (a panel's
            // are twenty megabytes a pass) go back to the reading, which frees
            // them with their outline points before the next pass is built.
            g->Records = std::exchange(layer->ArrayVectorInfo, nullptr);
            g.reset();
            if (!built)
                return ProbeFail(path, 0, layer->PolyVectorInfo.Failure
                                              ? layer->PolyVectorInfo.Failure
                                              : "the polygons could not be built");
            layers.push_back(std::move(layer));
        }
    }

    std::string svg;
    PassResult total;
    for (long k = 1; k <= passes; ++k) {
        CNCVector& layer = *layers[static_cast<size_t>(k - 1)];
        if (traced) {
            if (!layer.ProcessContours(0))
                return ProbeFail(path, 0, "the picture could not be traced");
            layer.Contours2Vectors(0);
        } else if (k < passes) {
            CNCVector& wider = *layers[static_cast<size_t>(k)];
            const double d = 0.5 * (toolInch * kDpi) + 0.125; // next size less this, halved
            // The intersection tags the clip's points; this layer's polygons
            // are not read again. It only reads the wider one's (the next
            // pass's), which need no copy: a panel's are tens of megabytes.
            ClipperLib::Paths clip = std::move(layer.PolyVectorInfo.Polygons);
            ClipperLib::Paths result;
            if (!layer.PolyVectorIntersectionByRegion(clip, wider.PolyVectorInfo.Polygons, result,
                                                      d, d, "Isolation", nullptr))
                return ProbeFail(path, 0, "the intersection failed");
            layer.PolyVectorPaths2Vector(result, false);
        } else {
            layer.PolyVectorPaths2Vector(layer.PolyVectorInfo.Polygons, false);
        }
        if (layer.OutOfMemory)
            return ProbeFail(path, 0, "out of memory");
        PassResult r = Measure(layer, svgFile.empty() ? nullptr : &svg);
        r.toolInch = static_cast<double>(k) * toolInch;
        std::printf("pass %ld tool_in %s paths %lld lines %lld arcs %lld length_in %s\n", k,
                    Fixed(r.toolInch, 4).c_str(), r.paths, r.lines, r.arcs,
                    Fixed(r.lengthInch, 4).c_str());
        total.paths += r.paths;
        total.lines += r.lines;
        total.arcs += r.arcs;
        total.lengthInch += r.lengthInch;
        // Done with once measured: its picture's bits, contours and polygons
        // (hundreds of megabytes for a panel) go before the next pass runs.
        layers[static_cast<size_t>(k - 1)].reset();
    }
    std::printf("total paths %lld lines %lld arcs %lld length_in %s\n", total.paths, total.lines,
                total.arcs, Fixed(total.lengthInch, 4).c_str());
    if (!svgFile.empty()) {
        std::ofstream out(svgFile, std::ios::binary);
        if (g_minX > g_maxX)
            g_minX = g_minY = 0, g_maxX = g_maxY = 1;
        out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << Fixed(g_minX - 0.05, 4)
            << ' ' << Fixed(g_minY - 0.05, 4) << ' ' << Fixed(g_maxX - g_minX + 0.1, 4) << ' '
            << Fixed(g_maxY - g_minY + 0.1, 4) << "\">\n"
            << "<g fill=\"none\" stroke=\"black\" stroke-width=\"0.002\">\n"
            << svg << "</g>\n</svg>\n";
        if (!out)
            return ProbeFail(svgFile, 0, "cannot write the file");
    }
    return 0;
}

[[maybe_unused]] const bool isolateVerb = RegisterVerb(
    {"isolate-paths", "GERBER --tool D_IN [--passes N] [--traced] [--svg OUT]", -1, &RunIsolate});

} // namespace
} // namespace meridal::probe
