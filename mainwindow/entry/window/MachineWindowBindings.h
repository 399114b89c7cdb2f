#pragma once
// The main window's side of the machine: the machine panels built into the
// window's left column and central layout (with the program combo and the
// debug switch), the heartbeat, the button states and the notice the machine
// panel asks for, the spindle path drawn on the window's surface and the
// coordinate-system reset that repaints it.
//
// Thread safety: main thread, at start-up, right after InstallMachineWindow
// (whose hooks these complete) and before the editor's bindings, which chain
// the layout switch.

namespace meridal {
void InstallMachineWindowBindings();
} // namespace meridal
