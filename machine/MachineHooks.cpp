/*
 * Gives the machine code access to callbacks that the window side may or may not have installed,
 * together with saturating number conversions and formatted text output. Each wrapper fetches the
 * one hook table and tests the callback before calling it, so with nothing installed it answers
 * false or does nothing. The two text functions share one formatter and differ only in where the
 * finished text goes.
 */
#include "machine/MachineHooks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "foundation/DebugLog.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"

namespace meridal {

MachineHooks& GetMachineHooks() {
    // The table is built on the first call, and the language makes that construction thread-safe.
    // Later assignments to its members have no such guard.
    static MachineHooks hooks;
    return hooks;
}

bool MachineIdleLoop() {
    auto& h = GetMachineHooks();
    return h.idleLoop ? h.idleLoop() : false;
}

bool MachineLimitSwitchCheckOnly() {
    auto& h = GetMachineHooks();
    return h.limitSwitchCheckOnly ? h.limitSwitchCheckOnly() : false;
}

void MachineCursorWait() {
    if (auto& h = GetMachineHooks(); h.cursorWait)
        h.cursorWait();
}

void MachineCursorArrow() {
    if (auto& h = GetMachineHooks(); h.cursorArrow)
        h.cursorArrow();
}

bool MachinePostMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    auto& h = GetMachineHooks();
    return h.postMessage ? h.postMessage(message, wParam, lParam) : false;
}

bool MachineProgramActive() {
    return IsGProgramActive();
}

bool MachineProgramStopRequested() {
    return fProgramStop.load();
}

bool MachineToolChangeProgramRunning() {
    return fProcess_ToolChange_Program.load();
}

int32_t RoundToInt32(double v) {
    // Every comparison with NaN is false, so NaN would pass both range checks and reach a cast
    // that is undefined for it.
    if (std::isnan(v))
        return 0;
    // Halves go up: 2.5 gives 3 and -2.5 gives -2.
    const double r = std::floor(v + 0.5);
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t TruncToInt32(double v) {
    if (std::isnan(v))
        return 0;
    const double r = std::trunc(v);
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t InchToSteps(double inch) {
    return RoundToInt32(inch * 10000.0);
}

} // namespace meridal

namespace {
constexpr size_t kConsoleMax = 16 * 1024;

// The program thread writes every line it runs through here: most texts fit
// the small buffer, so the console's full size is neither allocated nor
// cleared for each of them.
std::vector<char> Format(const char* format, va_list args) {
    char small[256];
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    // A negative result is a formatting error and gives an empty text. Otherwise n is the full
    // length wanted, even if it was cut, so it is capped at 16383 to leave room for the
    // terminator.
    const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), kConsoleMax - 1);
    std::vector<char> text;
    // 255 characters still fit with their terminator; 256 need the second pass.
    if (length < sizeof small) {
        text.assign(small, small + length);
    } else {
        text.resize(length + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(length);
    }
    va_end(again);
    text.push_back('\0');
    return text;
}
} // namespace

int DumpMessageTTY(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::vector<char> text = Format(format, args);
    va_end(args);
    auto& h = meridal::GetMachineHooks();
    if (h.machineConsole)
        h.machineConsole(text.data());
    else
        ErrorPrintf("%s", text.data());
    // The terminator is not counted, so this is the length after the cap.
    return static_cast<int>(text.size() - 1);
}

int DumpTextCNC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::vector<char> text = Format(format, args);
    va_end(args);
    ErrorPrintf("%s", text.data());
    return static_cast<int>(text.size() - 1);
}
