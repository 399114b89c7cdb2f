#pragma once
// The machine view's coordinate system, the fiducial registration state,
// the registration pins and thumbtacks and the inserted objects: their hooks
// into undo, the desk's drawing, the start-up and close steps, and the
// commands of their menu items and buttons.
//
// Thread safety: main thread, at start-up, after the machine window's hooks.

namespace meridal {
void InstallCoordsWindow();
} // namespace meridal
