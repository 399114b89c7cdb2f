#pragma once
// The machine's share of the button and menu states: run, stop, pause,
// spindle, homing, jog and tool-change states, the panel's track bars, the
// machining window, and the panel's own refresh steps.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallMachineUiState();
} // namespace meridal
