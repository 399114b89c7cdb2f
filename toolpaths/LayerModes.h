#pragma once
// The layer modes of the desk that act on the placements: which side is
// drilled, how many board and stencil placements there are, and whether the
// mechanical layers serve as machining regions.
//
// What they need of the main window and the region module goes through
// LayerModeHooks(); an empty entry does nothing.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>

namespace meridal {

struct LAYER_MODE_HOOKS {
    // Object tree, information text and view after placements changed side.
    std::function<void()> drillLayerChanged;
    // Creates the machining-region selection when there is none.
    std::function<void()> newCNCSelect;
    // Erases the selection's window rectangle when it is drawn.
    std::function<void()> eraseClipWindowRect;
    // Rebuilds the region polygons from the mechanical layers and the flags.
    std::function<void()> updateRegions;
    // Regenerates all programs and reselects the current one.
    std::function<void()> regeneratePrograms;
};
LAYER_MODE_HOOKS& LayerModeHooks();

// Placements that are not stencils, stencils on the top, on the bottom.
void EnumStencilModes(int32_t& board, int32_t& stencilTop, int32_t& stencilBottom);
// Moves every drill placement (countersink layers apart) to layer (0 top, 1
// bottom) and makes it the drilling side (drillLayer, the programs'
// DrillLayer); update: the window follows. True when a placement changed
// side.
bool SetDrillLayer(int32_t layer, bool update, int32_t& drillLayer);
// "Use the mechanical layers as regions" (off also clears the cutouts) and
// "Use the cutouts in the mechanical layers", on the programs' two flags.
void UseMechanicalLayersToggle(bool& asRegion, bool& asRegionCutout);
void UseMechanicalLayerCutoutsToggle(bool& asRegionCutout);

} // namespace meridal
