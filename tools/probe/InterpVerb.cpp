// meridal-probe interp FILE.ngc
// Runs one G-code file through the interpreter and prints every canonical call
// as the trace observer reports it, then "result R line N": the last
// interpreter result and the file line where it stopped. An error prints the
// trace up to it and "error: FILE line N: Error G%i".

#include <cstdio>
#include <memory>
#include <string>

#include "interpreter/Canon.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"
#include "tools/probe/Probe.h"

namespace meridal::probe {
namespace {

std::string ErrorText(int code) {
    char text[32];
    interp.error_text(code, text, sizeof text);
    return text;
}

int RunInterp(const Args& args) {
    const std::string& file = args[0];
    // The driver's initialisation, reduced to what the interpreter needs.
    auto status = std::make_unique<mac_stat>();
    emcStatus = status.get();
    for (int i = 0; i < 3; ++i) {
        AXIS_MAX_VELOCITY[i] = 1.2;
        AXIS_MAX_ACCELERATION[i] = 120.0;
    }
    Merid_GCode_Install(0);
    SetCanonTraceObserver([](const std::string& line) { std::printf("%s\n", line.c_str()); });
    interp.synch();

    int result = interp.open(file.c_str());
    if (result == NCE_UNABLE_TO_OPEN_FILE || result == NCE_FILE_NAME_TOO_LONG) {
        SetCanonTraceObserver(nullptr);
        emcStatus = nullptr;
        return ProbeFail(file, 0, ErrorText(result));
    }
    while (result == INTERP_OK) {
        result = interp.read(nullptr);
        if (result == INTERP_EXECUTE_FINISH) { // block delete is on: skip the line
            result = INTERP_OK;
            continue;
        }
        if (result == INTERP_OK) {
            result = interp.execute(nullptr);
            if (result == INTERP_EXECUTE_FINISH)
                result = INTERP_OK;
        }
    }
    const int line = interp.sequence_number();
    interp.close();
    SetCanonTraceObserver(nullptr);
    Merid_GCode_UnInstall();
    emcStatus = nullptr;
    std::fflush(stdout);
    if (result >= INTERP_MIN_ERROR)
        return ProbeFail(file, line, ErrorText(result));
    Emit("result", std::to_string(result) + " line " + std::to_string(line));
    return 0;
}

[[maybe_unused]] const bool registered = RegisterVerb({"interp", "FILE.ngc", 1, RunInterp});

} // namespace
} // namespace meridal::probe
