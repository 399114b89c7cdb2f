// meridal-probe hpgl FILE [--units N] [--out FILE.ngc]: converts one HPGL plot
// with the import dialog's built-in values at 1/N inch per unit (N 1016 by
// default) and reads the program back through the interpreter. Prints
// "statements", "ignored", "tool_changes", "gcode_lines", "extent_in X0 Y0 X1
// Y1" (the cutting moves, inches) and one "diagnostic LINE SEVERITY TEXT" per
// skipped or noted statement. A refused plot prints "error: FILE line N:
// reason" and exits 2.

#include <charconv>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "importers/HpglConvert.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/InterpErrors.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

int RunHpgl(const Args& args) {
    const std::string& file = args[0];
    double units = 1016;
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--units" && i + 1 < args.size()) {
            const std::string& v = args[++i];
            const auto r = std::from_chars(v.data(), v.data() + v.size(), units);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !(units > 0))
                return ProbeFail(file, 0, "--units needs a number above 0");
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else {
            return ProbeFail(file, 0, "unknown option " + args[i]);
        }
    }
    const bool keep = !out.empty();
    if (!keep)
        out = (std::filesystem::temp_directory_path() /
               ("meridal-probe-hpgl-" + std::to_string(getpid()) + ".ngc"))
                  .string();
    HPGL_2_GCODE_PARAMS_STRUCT request;
    request.ScaleX = request.ScaleY = 1.0 / units;
    HpglReport report;
    if (!ConvertHPGLtoGCode(file.c_str(), out.c_str(), &request, &report))
        return ProbeFail(file, report.failureLine, report.failure);
    TGCode program(out.c_str());
    const bool read = program.Process();
    const int result = LastLoadResult();
    const int line = LastLoadLine();
    if (!keep) {
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
    }
    if (!read)
        return ProbeFail(file, 0,
                         "the program does not read back (program line " + std::to_string(line) +
                             ": " + InterpErrorMessage(result) + ")");
    Emit("statements", report.statements);
    Emit("ignored", report.ignored);
    Emit("tool_changes", report.toolChanges);
    Emit("gcode_lines", report.gcodeLines);
    Emit("extent_in", FixedText(program.MinX, 4) + " " + FixedText(program.MinY, 4) + " " +
                          FixedText(program.MaxX, 4) + " " + FixedText(program.MaxY, 4));
    for (const HpglDiagnostic& d : report.diagnostics)
        Emit("diagnostic", std::to_string(d.line) + " " + HpglSeverityName(d.severity) + " " +
                               d.text);
    if (report.diagnosticsDropped > 0)
        Emit("diagnostics_dropped", report.diagnosticsDropped);
    return 0;
}

[[maybe_unused]] const bool registered =
    RegisterVerb({"hpgl", "FILE [--units N] [--out FILE.ngc]", -1, RunHpgl});

} // namespace
} // namespace meridal::probe
