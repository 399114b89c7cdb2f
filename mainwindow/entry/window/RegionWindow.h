#pragma once
// The machining regions and the hole selection in the main window: their
// outlines among the desk's overlays, undo kind 20, the region options'
// hooks, "Clear contours and holes", and the drawing's questions about them.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallRegionWindow();
} // namespace meridal
