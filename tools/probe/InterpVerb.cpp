// meridal-probe interp FILE.ngc [--records] [--estimate]
// Loads one G-code file through the interpreter driver and prints every
// canonical call as the trace observer reports it, then "result R line N": the
// last interpreter result and the file line where it stopped.
//   --records   adds "records N", "extent_in MINX MINY MAXX MAXY" and
//               "min_point_in X Y"
//   --estimate  interprets the file as a program object and adds its run-time
//               estimate: "duration_s", "path_feed_in", "path_traverse_in",
//               "plunges" and "tool_changes"
// A load that fails prints "error: FILE line N: Error G%i: CAUSE" and exits 2.

#include <charconv>
#include <cstdio>
#include <string>

#include "interpreter/Canon.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/Interp.h"
#include "interpreter/InterpErrors.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

// Locale-proof, as every number the probe prints.
std::string Fixed4(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4);
    return std::string(text, r.ptr);
}

int RunInterp(const Args& args) {
    std::string file;
    bool records = false;
    bool estimate = false;
    for (const std::string& arg : args) {
        if (arg == "--records")
            records = true;
        else if (arg == "--estimate")
            estimate = true;
        else if (file.empty())
            file = arg;
        else
            return ProbeFail(arg, 0, "unexpected argument");
    }
    if (file.empty())
        return ProbeFail("interp", 0, "no G-code file given");

    TGCode program(file.c_str());
    SetCanonTraceObserver([](const std::string& line) { std::printf("%s\n", line.c_str()); });
    const bool loaded = program.Process();
    SetCanonTraceObserver(nullptr);
    std::fflush(stdout);
    const int result = LastLoadResult();
    const int line = LastLoadLine();
    if (!loaded)
        return ProbeFail(file, line, InterpErrorMessage(result));
    Emit("result", std::to_string(result) + " line " + std::to_string(line));
    if (records) {
        Emit("records", program.Records ? program.Records->count : 0);
        Emit("extent_in", Fixed4(program.MinX) + " " + Fixed4(program.MinY) + " " +
                              Fixed4(program.MaxX) + " " + Fixed4(program.MaxY));
        Emit("min_point_in", Fixed4(program.MinPointX) + " " + Fixed4(program.MinPointY));
    }
    if (estimate) {
        program.CalcExecutionTime();
        Emit("duration_s", Fixed4(program.duration_sec));
        Emit("path_feed_in", Fixed4(program.path_feed));
        Emit("path_traverse_in", Fixed4(program.path_traverse));
        Emit("plunges", program.PlungeCount);
        Emit("tool_changes", program.ToolChanges);
    }
    return 0;
}

[[maybe_unused]] const bool registered =
    RegisterVerb({"interp", "FILE.ngc [--records] [--estimate]", -1, RunInterp});

} // namespace
} // namespace meridal::probe
