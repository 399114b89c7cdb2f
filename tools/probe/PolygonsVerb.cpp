// meridal-probe polygons GERBER [--tool D_IN] [--svg OUT]: reads one Gerber
// layer at 1000 DPI grown by the tool, builds the layer polygons of that pass
// and prints their counts, net area and the arcs registered on the way.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// Parsing, the tool width and the conversion back to inches all share this resolution, so one dot
// is one mil; changing it in only one of those places would skew every size printed.
constexpr double kDpi = 1000;

// Rounds before formatting, so that a tiny negative such as -0.00001 becomes negative zero here
// and prints as 0.0000 rather than -0.0000.
std::string Fixed4(double v) {
    v = std::round(v * 10000) / 10000;
    // Negative zero compares equal to zero, so the assignment drops its sign.
    if (v == 0)
        v = 0;
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

// Six decimals with a dot whatever the locale, as SVG attributes and path data require.
std::string Number(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}

bool WriteSvg(const std::string& file, const ClipperLib::Paths& paths) {
    std::ofstream out(file, std::ios::binary);
    if (!out)
        return false;
    const double scale = kPathUnitsPerLayerUnit * kDpi; // path units per inch
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    for (const auto& p : paths) {
        for (const auto& q : p) {
            minX = std::min(minX, q.X / scale);
            maxX = std::max(maxX, q.X / scale);
            minY = std::min(minY, q.Y / scale);
            maxY = std::max(maxY, q.Y / scale);
        }
    }
    // With no points the minimum stays above the maximum, and a one inch square stands in for the
    // 1e300 limits.
    if (minX > maxX)
        minX = minY = 0, maxX = maxY = 1;
    // The size in inches and the viewBox carry the same numbers, so one drawing unit is one inch
    // and the picture comes out at true scale.
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(maxX - minX) << "in\" height=\""
        << Number(maxY - minY) << "in\" viewBox=\"" << Number(minX) << ' ' << Number(minY) << ' '
        << Number(maxX - minX) << ' ' << Number(maxY - minY) << "\">\n"
        << "<path fill-rule=\"nonzero\" fill=\"#c87533\" d=\"";
    // All contours go into one path element: under the nonzero rule a hole is left unfilled only
    // when it is wound against the outline around it in the same path.
    for (const auto& p : paths) {
        for (size_t i = 0; i < p.size(); ++i)
            out << (i ? " L" : "M") << Number(p[i].X / scale) << ',' << Number(p[i].Y / scale);
        out << " Z\n";
    }
    out << "\"/>\n</svg>\n";
    return static_cast<bool>(out);
}

int RunPolygons(const Args& args) {
    // The verb is registered with at least one argument, so this element exists.
    const std::string& path = args[0];
    double toolInch = 0;
    std::string svg;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--tool" && i + 1 < args.size()) {
            const std::string& t = args[++i];
            const auto r = std::from_chars(t.data(), t.data() + t.size(), toolInch);
            // The end check refuses trailing text such as 0.01in, and the negated comparison also
            // refuses nan, which from_chars accepts.
            if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !(toolInch >= 0) ||
                toolInch > 1)
                return ProbeFail(path, 0, "--tool needs a diameter in inches from 0 to 1");
        } else if (args[i] == "--svg" && i + 1 < args.size()) {
            svg = args[++i];
        } else {
            return ProbeFail(path, 0, "unknown option " + args[i]);
        }
    }
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return ProbeFail(path, 0, "cannot open the file");
        std::fclose(f);
    }
    // A tool of 0.008 inch becomes 8 dots.
    const double tool = toolInch * kDpi; // dots
    CNCGerber conv(path.c_str(), false, false);
    const bool parsed = conv.ParseGerber(kDpi, tool, false, false, 0);
    if (!conv.gerber)
        return ProbeFail(path, 0, conv.Message);
    const Gerber& g = *conv.gerber;
    if (!parsed || g.ErrorFlag) {
        for (const GerberDiagnostic& d : g.Diagnostics) {
            if (d.severity >= GERBER_ERROR)
                return ProbeFail(path, d.line, d.text);
        }
        return ProbeFail(path, 0, "not readable");
    }
    // Declared before the layer, which gets the bare pointer, so it is destroyed after it.
    std::unique_ptr<Tarray> registry(NewArcRegistry());
    CNCVector layer(1, 0, 0, nullptr, 0, 0, g.Records, path.c_str(), nullptr, &conv);
    DRAW_INFO_STRUCT view;
    view.DPI = kDpi;
    layer.SetDIS(&view, kPassLayerIndex);
    // A negative image's drawing is the clearance, so its growth turns inward,
    // as a board pass does it.
    layer.PolyVectorInit(tool, conv.isImagePositive(), 1, registry.get(), false);
    unsigned char progress = 0;
    if (!layer.PolyVectorProcess(&progress))
        return ProbeFail(path, 0, layer.PolyVectorInfo.Failure ? layer.PolyVectorInfo.Failure
                                                               : "the polygons could not be built");
    const ClipperLib::Paths& polygons = layer.PolyVectorInfo.Polygons;
    long long outer = 0, holes = 0;
    double area = 0;
    for (const ClipperLib::Path& p : polygons) {
        // The area is signed: an outline of 1 square inch with a hole of 0.25 adds up to 0.75, and
        // a contour of zero area counts as an outline.
        const double a = ClipperLib::Area(p);
        area += a;
        if (a >= 0)
            ++outer;
        else
            ++holes;
    }
    // Areas are in squared path units, hence the squared scale.
    const double perSquareInch = std::pow(kPathUnitsPerLayerUnit * kDpi, 2);
    Emit("records", g.RecordCount());
    Emit("polygons", outer);
    Emit("holes", holes);
    Emit("area_in2", Fixed4(area / perSquareInch));
    Emit("arcs_registered", registry->count);
    // The figures are already printed by now, so a failed write still leaves them on standard
    // output but returns 2.
    if (!svg.empty() && !WriteSvg(svg, polygons))
        return ProbeFail(svg, 0, "cannot write the file");
    return 0;
}

[[maybe_unused]] const bool polygonsVerb =
    RegisterVerb({"polygons", "GERBER [--tool D_IN] [--svg OUT]", -1, &RunPolygons});

} // namespace
} // namespace meridal::probe
