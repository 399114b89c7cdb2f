#pragma once
// The clone and panel commands in the main window: "Clone selected objects"
// of the Edit and objects menus and the clone key, "Panelization..." of both
// menus, the panel settings, and the placing of imported boards.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallPanelWindow();
} // namespace meridal
