// meridal-probe pnc FILE [--svg OUT]: reads one polyline drawing (".PNC"),
// joins it as the desk does, and prints its polylines, elements, closed
// polylines, path length, extent (as stored: Y negated) and the code units
// of its text; --svg draws the polylines.

#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/Tarray.h"
#include "geometry/PNCClass.h"
#include "tools/probe/BoardInput.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// The polylines as an SVG in inches, Y as stored (down the page).
bool WriteSvg(TPNCClass& set, const std::string& path) {
    // Padding on all four sides keeps edge strokes inside the picture and the view box non-zero
    // for a perfectly flat drawing: X from 0 to 2 gives x0 = -0.05 and w = 2.10.
    const double pad = 0.05;
    const double x0 = set.MinX - pad, y0 = set.MinY - pad;
    const double w = set.MaxX - set.MinX + 2 * pad, h = set.MaxY - set.MinY + 2 * pad;
    std::ofstream out(path, std::ios::binary);
    if (!out)
        return false;
    // The view box and the size in inches use the same numbers, so one user unit is one inch and
    // the 0.004 stroke below is in inches too.
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" << Fixed4(x0) << ' '
        << Fixed4(y0) << ' ' << Fixed4(w) << ' ' << Fixed4(h) << "\" width=\"" << Fixed4(w)
        << "in\" height=\"" << Fixed4(h) << "in\">\n";
    for (int32_t i = 0; i < set.PolylineCount(); ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!set.ArrayPolylines->GetFromIndex(i, &r))
            continue;
        out << "<polyline fill=\"none\" stroke=\"black\" stroke-width=\"0.004\" points=\"";
        uint32_t at = 0;
        for (int32_t k = 0; k < r.Count; ++k) {
            uint16_t tag = 0;
            PNCCLASS_LINE_INFO_STRUCT l;
            PNCCLASS_ARC_INFO_STRUCT a;
            // The return value is the offset of the next element in the stream. A negative one
            // ends this polyline early, but the points already written stay and the tag is still
            // closed.
            const int64_t next = ReadPNCElement(r.Stream, r.StreamLength, at, &tag, &l, &a);
            if (next < 0)
                break;
            const bool line = tag == kPNCElementLine;
            // Only the first element writes its start; each one writes its end, so n elements give
            // n + 1 points. Lines (0,0)-(1,0) and (1,0)-(1,1) become three points. An arc appears
            // as its chord.
            if (k == 0)
                out << Fixed4(line ? l.x1 : a.StartX) << ',' << Fixed4(line ? l.y1 : a.StartY);
            out << ' ' << Fixed4(line ? l.x2 : a.EndX) << ',' << Fixed4(line ? l.y2 : a.EndY);
            at = static_cast<uint32_t>(next);
        }
        out << "\"/>\n";
    }
    out << "</svg>\n";
    return static_cast<bool>(out);
}

int RunPnc(const Args& args) {
    const std::string& path = args[0];
    std::string svg;
    // Options come in name and value pairs, hence the step of two; a repeated --svg keeps the last
    // path.
    for (size_t i = 1; i < args.size(); i += 2) {
        if (args[i] != "--svg")
            return ProbeFail(path, 0, "unknown option " + args[i]);
        if (i + 1 >= args.size())
            return ProbeFail(path, 0, "option --svg needs a value");
        svg = args[i + 1];
    }
    TPNCClass set(path.c_str());
    if (!set.Process())
        return ProbeFail(path, set.FailureLine, set.Failure ? set.Failure : "not read");
    long long elements = 0, closed = 0;
    for (int32_t i = 0; i < set.PolylineCount(); ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!set.ArrayPolylines->GetFromIndex(i, &r))
            continue;
        elements += r.Count;
        // The comparison adds 0 or 1, so any non-zero Closed counts once.
        closed += r.Closed != 0;
    }
    Emit("polylines", set.PolylineCount());
    Emit("elements", elements);
    Emit("closed", closed);
    Emit("length_in", Fixed4(set.CalcPathLength()));
    Emit("extent_in", Fixed4(set.MinX) + " " + Fixed4(set.MinY) + " " + Fixed4(set.MaxX) + " " +
                          Fixed4(set.MaxY));
    Emit("text_units", static_cast<long long>(set.Text.size()));
    // The figures are already printed here, so a failed picture still leaves them on the output,
    // and the error names the SVG path instead of the drawing.
    if (!svg.empty() && !WriteSvg(set, svg))
        return ProbeFail(svg, 0, "cannot write the picture");
    return 0;
}

// The constant exists for its initialiser, which registers the verb during static initialisation.
[[maybe_unused]] const bool pncVerb = RegisterVerb({"pnc", "FILE [--svg OUT]", -1, &RunPnc});

} // namespace
} // namespace meridal::probe
