#pragma once
// The breakout-tab and entry-point commands in the main window: the pop-up
// items at the pop-up point, Ctrl+T and Ctrl+E at the mouse, the items'
// enabled states, and the re-cut after the tab size changed.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallTabWindow();
} // namespace meridal
