#pragma once
// The desk's reach to the placements and to the layer drawing's services:
// the paint walks the object table through these hooks, and the layers ask
// the view window to repaint through them.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallDeskBindings();
} // namespace meridal
