#pragma once
// Puts the machine side into the main window: the machine panels, the CNC
// button, the heartbeat, the machine messages (jog 3353, fatal error 3131,
// release of the e-stop 3355/9) and the machine message box. main() calls it
// before the main window is built; the panels are built when the window's
// construction switches to the design layout.
//
// Thread safety: main thread only.

class TPanelNC;

namespace meridal {
void InstallMachineWindow();
// The machine panel of the main window; null before the window is built.
TPanelNC* GetPanelNC();
} // namespace meridal
