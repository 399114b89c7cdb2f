// A whole G-code program through the interpreter driver as a program
// object is loaded, then its run-time estimate.

#include "fuzz/FuzzTargets.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/InterpErrors.h"

namespace meridal::fuzz {

Outcome RunProgram(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (!file.Ok())
        return {true, "no memory file"};
    TGCode program(file.Path());
    const bool loaded = program.Process();
    if (program.Records)
        program.CalcExecutionTime();
    if (loaded)
        return {};
    const int code = LastLoadResult();
    if (code < INTERP_MIN_ERROR)
        return {};
    return {true, "line " + std::to_string(LastLoadLine()) + ": " + InterpErrorMessage(code)};
}

} // namespace meridal::fuzz
