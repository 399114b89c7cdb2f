#pragma once
// The placement commands in the main window: the select button, the Edit and
// objects menus' selection, delete, group, order, layer, centring, "Move To"
// and "Rotate Selection" items, the quarter-turn button, and the hooks that
// the editing commands need of the window (pop-up messages, the view mode).
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallObjectWindow();
} // namespace meridal
