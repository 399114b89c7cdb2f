/*
 * Switches the desk between the board placements and the stencils of one side, and derives the
 * current choice back from what is visible. SetStencilMode uses the tallies of Count to pick a
 * kind that exists, then ApplyStencilModes shows it and hides the rest. UpdateStencilButtonModes
 * goes the other way and overwrites StencilMode from the placements' visibility.
 */
#include "desk/StencilModes.h"

#include "desk/DeskPaint.h"
#include "desk/ViewModes.h"

namespace {

struct COUNTS {
    int32_t visibleBoard = 0, visibleTop = 0, visibleBottom = 0;
    int32_t hiddenBoard = 0, hiddenTop = 0, hiddenBottom = 0;
};

COUNTS Count() {
    COUNTS c;
    const auto& h = meridal::DeskPlacementHooks();
    if (!h.Count || !h.Get)
        return c;
    const int32_t n = h.Count();
    for (int32_t i = 0; i < n; ++i) {
        DESK_PLACEMENT p;
        if (!h.Get(i, &p) || !p.Exists)
            continue;
        // A stencil on a layer other than 1 counts as top.
        int32_t& slot = !p.Stencil     ? (p.Visible ? c.visibleBoard : c.hiddenBoard)
                        : p.Layer == 1 ? (p.Visible ? c.visibleBottom : c.hiddenBottom)
                                       : (p.Visible ? c.visibleTop : c.hiddenTop);
        ++slot;
    }
    return c;
}

} // namespace

namespace meridal {

bool ApplyStencilModes(bool stencil, int32_t layer) {
    const auto& h = DeskPlacementHooks();
    if (!h.Count || !h.Get || !h.SetVisible)
        return false;
    int32_t changes = 0;
    const int32_t n = h.Count();
    for (int32_t i = 0; i < n; ++i) {
        DESK_PLACEMENT p;
        if (!h.Get(i, &p) || !p.Exists)
            continue;
        bool visible = p.Visible;
        // For boards !p.Stencil is already true, so layer is not compared and SetStencilMode's 255
        // plays no part.
        if (p.Stencil == stencil)
            visible = !p.Stencil || p.Layer == layer;
        else
            visible = false;
        if (visible != p.Visible) {
            h.SetVisible(i, visible);
            ++changes;
        }
    }
    return changes > 0;
}

STENCIL_BUTTON_STATES UpdateStencilButtonModes(bool objectsPNP) {
    const COUNTS c = Count();
    // A mixed view gives 0: two visible top stencils alone give 1, but one visible board or bottom
    // stencil beside them gives 0.
    if (c.visibleBoard == 0 && c.visibleBottom == 0 && c.visibleTop > 0)
        StencilMode = 1;
    else if (c.visibleBoard == 0 && c.visibleTop == 0 && c.visibleBottom > 0)
        StencilMode = 2;
    else
        StencilMode = 0;
    STENCIL_BUTTON_STATES s;
    // Hidden placements count too; otherwise the button of a kind just hidden would be disabled
    // and could not bring it back.
    s.PCBEnabled = c.visibleBoard + c.hiddenBoard > 0;
    s.TopEnabled = c.visibleTop + c.hiddenTop > 0;
    s.BottomEnabled = c.visibleBottom + c.hiddenBottom > 0;
    s.Down = StencilMode;
    s.Show = c.visibleTop + c.hiddenTop + c.visibleBottom + c.hiddenBottom > 0 || objectsPNP;
    return s;
}

bool SetStencilMode(int32_t mode) {
    const COUNTS c = Count();
    const int32_t top = c.visibleTop + c.hiddenTop;
    const int32_t bottom = c.visibleBottom + c.hiddenBottom;
    const int32_t board = c.visibleBoard + c.hiddenBoard;
    // Set whatever mode is chosen; the result reports changed placement visibility only, not a
    // change here.
    GlobalViewMode = 3;
    if (mode == 1 && top > 0) {
        StencilMode = 1;
        return ApplyStencilModes(true, 0);
    }
    if (mode == 2 && bottom > 0) {
        StencilMode = 2;
        return ApplyStencilModes(true, 1);
    }
    if (board > 0) {
        StencilMode = 0;
        return ApplyStencilModes(false, 255);
    }
    // Reached only without boards: mode 2 with no bottom stencils and three top ones ends here as
    // mode 1.
    if (top > 0) {
        StencilMode = 1;
        return ApplyStencilModes(true, 0);
    }
    if (bottom > 0) {
        StencilMode = 2;
        return ApplyStencilModes(true, 1);
    }
    StencilMode = 0;
    return ApplyStencilModes(false, 255);
}

} // namespace meridal
