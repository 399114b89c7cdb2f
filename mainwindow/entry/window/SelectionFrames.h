#pragma once
// The frames the desk shows while a selection is dragged: a contour
// selection as the dragged rectangle turned into the frame of the board it
// started on, and a hole or region rectangle as a yellow frame. Both are
// drawn inverted, so the second call with the same band takes them away.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallSelectionFrames();
} // namespace meridal
