#pragma once
// What the machine side needs from the windows, as hooks that stay inert
// until their owner installs them: the main window (message pump, Ctrl key,
// cursors, posted messages, machine console, beep), the machine panel (vacuum
// timer, Z popup) and the spindle-path display.
//
// Thread safety: install the hooks on the main thread before the machine is
// used; the hooks themselves are called from whichever thread runs the
// operation (user-interface thread or program thread).

#include <atomic>
#include <cstdint>
#include <functional>

namespace meridal {

struct MachineHooks {
    // Handles one pending window message; true when there was one.
    std::function<bool()> idleLoop;
    // True while the user holds Ctrl: homing only reports the switch position.
    std::function<bool()> limitSwitchCheckOnly;
    std::function<void()> cursorWait;
    std::function<void()> cursorArrow;
    // Posts a numbered message to the main window (3131 fatal controller error).
    std::function<bool(uint32_t message, uint64_t wParam, int64_t lParam)> postMessage;
    // Appends text to the machine console; empty: the debug log.
    std::function<void(const char* text)> machineConsole;
    // A reported machine position for the spindle-path display (steps).
    std::function<void(int32_t x, int32_t y, int32_t z, int32_t a)> spindlePathPoint;
    // Restarts the vacuum's automatic switch-off after a jog.
    std::function<void()> resetVacuumAutoOffTimer;
    // Shows the popup that tells the user Z was declared (steps).
    std::function<void(int32_t z)> popupZPlusPosition;
};

MachineHooks& GetMachineHooks();

// Thin callers of the hooks with their inert defaults.
bool MachineIdleLoop();
bool MachineLimitSwitchCheckOnly();
void MachineCursorWait();
void MachineCursorArrow();
bool MachinePostMessage(uint32_t message, uint64_t wParam, int64_t lParam);
// A program runs on the program thread; the user asked it to stop.
bool MachineProgramActive();
bool MachineProgramStopRequested();
bool MachineToolChangeProgramRunning();

// Inch value to machine steps, floor(v * 10000 + 0.5), saturated to the int32
// range (NaN gives 0) so that no outside value can overflow a conversion.
int32_t InchToSteps(double inch);
// A double to int32 the same way: floor(v + 0.5), saturated.
int32_t RoundToInt32(double v);
// Truncation toward zero, saturated.
int32_t TruncToInt32(double v);

} // namespace meridal

// Writes printf-style text to the machine console (at most 16 KB).
int DumpMessageTTY(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Machine trace lines that go to the debug log.
int DumpTextCNC(const char* format, ...) __attribute__((format(printf, 1, 2)));
