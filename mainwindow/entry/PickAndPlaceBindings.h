#pragma once
// Placement lists and the component filter window joined to the main window:
// the list seams of the lower folders, the pick-and-place button, the close
// steps that take the window down, the button states and the view's zoom and
// scroll for the window.
//
// Thread safety: main thread, at start-up, before the main window exists.

namespace meridal {
void InstallPickAndPlaceBindings();
} // namespace meridal
