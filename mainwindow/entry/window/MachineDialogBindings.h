#pragma once
// The machine's small dialogs reach the program from here: Set-Z and the
// zero buttons' balloons, the spindle warm-up, the machine-model picker, the
// driver-installation window, the drive status lines, the temperature unit,
// the tool-changer panel and the tool texts of the tool lists.
//
// Thread safety: installed on the main thread before the main window exists
// (after the settings dialog's bindings, whose picker it replaces).

namespace meridal {

void InstallMachineDialogBindings();

} // namespace meridal
