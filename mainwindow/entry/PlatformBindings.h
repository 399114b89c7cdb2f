#pragma once
// The platform services' places in the program: the desktop's cursor and
// document opening behind the foundation, speech with the utilities
// layer, the machine message box's voice setting, keeping the computer awake
// through a program run, the Ctrl key for homing, the worker-thread limit,
// the text viewer's pop-up count and the power settings.
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {
void InstallPlatformBindings();
} // namespace meridal
