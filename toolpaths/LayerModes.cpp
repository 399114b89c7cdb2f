/*
 * Applies the desk-wide layer modes by walking the placements or flipping the callers' flags, then
 * tells the main window through LayerModeHooks. SetDrillLayer moves the drill placements and
 * reports once at the end; both toggles finish in RegionsChanged. The flags and the drilling side
 * belong to the caller and are changed by reference.
 */
#include "toolpaths/LayerModes.h"

#include "gerber/Drill.h"
#include "geometry/CNCVector.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

namespace meridal {

namespace {

template <typename F> void Call(const F& f) {
    if (f)
        f();
}

// Drill data that moves with the drilling side; countersinks keep theirs.
bool MovesWithDrillSide(const CNCObj* o) {
    if (!o || !o->Content)
        return false;
    const CNCObject* c = o->Content;
    // The drill data may hang on the content itself or on its first layer; the content's own comes
    // first.
    const TDrill* d = c->Drill ? c->Drill : (c->Vector1 ? c->Vector1->Drill : nullptr);
    return d && !d->Countersink;
}

void RegionsChanged() {
    const auto& h = LayerModeHooks();
    // The order matters: a selection must exist before its regions are rebuilt, and the programs
    // are regenerated last, from the new regions.
    Call(h.newCNCSelect);
    Call(h.eraseClipWindowRect);
    Call(h.updateRegions);
    Call(h.regeneratePrograms);
}

} // namespace

LAYER_MODE_HOOKS& LayerModeHooks() {
    static LAYER_MODE_HOOKS hooks;
    return hooks;
}

void EnumStencilModes(int32_t& board, int32_t& stencilTop, int32_t& stencilBottom) {
    board = stencilTop = stencilBottom = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        const CNCObj* o = lpCNCObjs[i];
        if (!o)
            continue;
        if (!o->IsStencil())
            ++board;
        else if (o->Layer == 1)
            ++stencilBottom;
        else
            ++stencilTop;
    }
}

bool SetDrillLayer(int32_t layer, bool update, int32_t& drillLayer) {
    int32_t changed = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (MovesWithDrillSide(o) && o->Layer != layer) {
            o->SetLayer(layer);
            ++changed;
        }
    }
    // Stored even when no placement had to move.
    drillLayer = layer;
    if (changed > 0 && update)
        Call(LayerModeHooks().drillLayerChanged);
    return changed > 0;
}

void UseMechanicalLayersToggle(bool& asRegion, bool& asRegionCutout) {
    asRegion = !asRegion;
    if (!asRegion)
        asRegionCutout = false;
    RegionsChanged();
}

void UseMechanicalLayerCutoutsToggle(bool& asRegionCutout) {
    asRegionCutout = !asRegionCutout;
    RegionsChanged();
}

} // namespace meridal
