#pragma once
// The stencil views: the board placements, or the stencils of one side,
// shown alone. The placements are reached through the desk's hooks; the
// main window shows the returned button states.
//
// Thread safety: main thread only.

#include <cstdint>

struct STENCIL_BUTTON_STATES {
    bool PCBEnabled = false;
    bool TopEnabled = false;
    bool BottomEnabled = false;
    int32_t Down = 0;  // the button of StencilMode: 0 PCB, 1 top, 2 bottom
    bool Show = false; // the stencil button panel is shown
};

namespace meridal {

// Shows the placements of one kind: stencil placements of layer (255: any
// layer) when stencil is set, else the board placements; hides the others.
// True when any visibility changed.
bool ApplyStencilModes(bool stencil, int32_t layer);
// Derives StencilMode and the button states from the placements.
STENCIL_BUTTON_STATES UpdateStencilButtonModes(bool objectsPNP);
// 0 board, 1 top stencil, 2 bottom stencil; a side without stencils falls
// back to the board, or to the side that has some. Both sides become
// visible. Answers ApplyStencilModes's result.
bool SetStencilMode(int32_t mode);

} // namespace meridal
