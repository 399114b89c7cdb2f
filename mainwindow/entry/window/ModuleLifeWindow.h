#pragma once
// The window side of the start-up, close and loading steps: the desk drawing
// and layout calls of the board loaders and the project file, the profile
// balloon, the progress window, the output dialog's close, the machine
// panel's Tool Change button and the surface's cursors. Installs the bindings
// of mainwindow/entry/ModuleLifeBindings.h as well, so main() makes one call.
//
// Thread safety: installed on the main thread before the main window exists;
// the hooks run on the main thread.

namespace meridal {

void InstallModuleLifeWindow();

} // namespace meridal
