#pragma once
// The commands of the main window's menu items and tool-bar buttons whose
// bodies live in the libraries above the main window, registered in the
// command table by the items' object names: undo and redo, the Gerber and
// drill import, the origin mark, the measurement modes, the machine menu,
// full rubout and the DXF and CAM350 import buttons.
//
// Thread safety: main thread, at start-up, before the main window exists.

namespace meridal {
void InstallMenuCommandBindings();
} // namespace meridal
