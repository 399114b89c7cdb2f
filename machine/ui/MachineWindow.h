#pragma once
// Puts the machine side into the main window: the CNC button, the machine
// messages (jog 3353, fatal error 3131, release of the e-stop 3355/9) and the
// machine message box. main() calls it before the main window is built. The
// main window's side (its panels, heartbeat and surface) is bound by the
// program entry (mainwindow/entry/window/MachineWindowBindings.h), which
// builds the machine panels when the window's construction switches to the
// design layout.
//
// Thread safety: main thread only.

class TPanelNC;

namespace meridal {
void InstallMachineWindow();
// The machine panel of the main window; null before the window is built.
TPanelNC* GetPanelNC();
// The bindings hand over the panel they built, and null when it goes.
void SetPanelNC(TPanelNC* panel);
} // namespace meridal
