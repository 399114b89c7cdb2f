#pragma once
// The layer modes of the main window: the drilled side and its pop-up menu,
// the mechanical layers as machining regions, the pick-and-place button,
// the stencil panels at start-up, the stroke-font and drilling-side
// settings, and the program data that the re-emitted and turned G-code
// programs read through the layer.
//
// Thread safety: main thread, at start-up, before the main window exists.

namespace meridal {
void InstallLayerModeBindings();
} // namespace meridal
