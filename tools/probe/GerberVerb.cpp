// meridal-probe gerber FILE: reads one Gerber layer at 1000 DPI and prints
// its record count, apertures, macros, missing D-codes, extent and the
// reader's diagnostics.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "gerber/Gerber.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

constexpr double kProbeDpi = 1000;

std::string Fixed4(double v) {
    v = std::round(v * 10000) / 10000;
    if (v == 0)
        v = 0; // no negative zero
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    return std::string(buf, r.ptr);
}

const char* SeverityWord(int32_t severity) {
    return severity >= GERBER_ERROR ? "error" : "warning";
}

int RunGerber(const Args& args) {
    const std::string& path = args[0];
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return ProbeFail(path, 0, "cannot open the file");
    Gerber g(f, kProbeDpi, 0, false, false, false, 0, false);
    std::fclose(f);
    if (g.ErrorFlag) {
        for (const GerberDiagnostic& d : g.Diagnostics) {
            if (d.severity >= GERBER_ERROR)
                return ProbeFail(path, d.line, d.text);
        }
        return ProbeFail(path, 0, "not readable");
    }
    Emit("records", g.RecordCount());
    Emit("apertures", g.DefinedApertures);
    Emit("macros", g.DefinedMacros);
    std::string missing;
    for (int32_t d : g.MissingDCodes())
        missing += (missing.empty() ? "D" : " D") + std::to_string(d);
    Emit("missing_apertures", missing.empty() ? "none" : missing);
    // File axes: Y up, so the records' Y (pointing down) turns round.
    Emit("extent_in", Fixed4(g.MinX / kProbeDpi) + " " + Fixed4(-g.MaxY / kProbeDpi) + " " +
                          Fixed4(g.MaxX / kProbeDpi) + " " + Fixed4(-g.MinY / kProbeDpi));
    for (const GerberDiagnostic& d : g.Diagnostics)
        Emit("diagnostic", std::to_string(d.line) + " " + SeverityWord(d.severity) + " " + d.text);
    return 0;
}

[[maybe_unused]] const bool gerberVerb = RegisterVerb({"gerber", "FILE", 1, &RunGerber});

} // namespace
} // namespace meridal::probe
