#pragma once
// The layer modes of the main window: the drilled side and its pop-up menu,
// the mechanical layers as machining regions, the pick-and-place button,
// the stencil panels at start-up, the stroke-font and drilling-side
// settings, and the feed extents of a turned G-code program.
//
// Thread safety: main thread, at start-up, before the main window exists.

namespace meridal {
void InstallLayerModeBindings();
} // namespace meridal
