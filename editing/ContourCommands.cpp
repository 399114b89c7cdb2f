#include "editing/ContourCommands.h"

#include <QRect>

#include "editing/DeskEditing.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "appcore/CloseQuery.h"
#include "desk/DeskMouse.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "toolpaths/RuboutCommands.h"
#include "tooltables/JobSwitches.h"

CNCVector* MechanicalLayerOf(CNCObj* obj, bool pictureOnly) {
    if (!obj || !obj->Content)
        return nullptr;
    if (obj->ObjectType != 6 && (pictureOnly || obj->ObjectType != 5))
        return nullptr;
    return obj->Content->Vector2;
}

void InvalidateCopies(CNCObj* obj) {
    if (!obj || Idle_Loop_Counter > 0)
        return;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content == obj->Content)
            InvalidateCNCObj(o);
}

bool SelectMechanicalContourAt(CNCObj* obj, int32_t x, int32_t y) {
    CNCVector* layer = MechanicalLayerOf(obj, false);
    if (!layer)
        return false;
    obj->SetDIS(&DIS);
    if (!layer->SelectVectorContour(x, y))
        return false;
    // A Gerber outline's click hides or shows a contour: the next programs
    // change with it.
    if (obj->ObjectType == 5)
        ProjectChanged = 1;
    InvalidateCopies(obj);
    // The outline's shown contours bound the rubout area: a rubout computed
    // with the old set would still be shown and cut. A picture's click only
    // picks a contour and leaves the area as it is; with a recalculation
    // already pending, that one takes the new set in.
    if (obj->ObjectType == 5 && fUseMechanicalRuboutRegions && !meridal::NoteRuboutInvalidated())
        meridal::ResetRubout();
    return true;
}

bool SelectMechanicalContour(const tagRECT* rect) {
    if (!rect)
        return false;
    bool changed = false;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        CNCVector* layer = MechanicalLayerOf(obj, true);
        if (!layer)
            continue;
        obj->SetDIS(&DIS);
        const bool single = obj->IsSingle();
        // Copies see the same contours in other places: a rectangle over one
        // of them must not deselect what was picked through another.
        if (layer->SelectVectorContour(rect, single) > 0)
            changed = true;
        if (changed) {
            if (!single) {
                InvalidateCopies(obj);
                return true;
            }
            InvalidateCNCObj(obj);
        }
    }
    return changed;
}

namespace {

// Runs edit on the contour layer of every picture placement; a placement
// whose layer changed is repainted with its copies (unless repaint is false).
template <typename F> bool EditPictureLayers(bool repaint, F edit) {
    bool changed = false;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        CNCVector* layer = MechanicalLayerOf(obj, true);
        if (!layer)
            continue;
        obj->SetDIS(&DIS);
        if (edit(layer) > 0) {
            changed = true;
            if (repaint)
                InvalidateCopies(obj);
        }
    }
    return changed;
}

} // namespace

bool SetAllMechanicalContourSelectionState(bool redraw, bool toggle, bool value) {
    return EditPictureLayers(redraw, [&](CNCVector* layer) {
        return layer->SetSelectedVectorContour(redraw, toggle, value);
    });
}

bool SetVisibleMechanicalContours(bool value) {
    const bool changed = EditPictureLayers(
        true, [&](CNCVector* layer) { return layer->SetVisibleVectorContour(true, false, value); });
    if (changed)
        ProjectChanged = 1;
    return changed;
}

bool SetMechanicalContourToolId(int32_t tool, bool inPlace) {
    // A narrower pen than before leaves the wider drawing behind.
    const bool changed = EditPictureLayers(!inPlace, [&](CNCVector* layer) {
        return layer->SetSelectedVectorContourToolId(true, tool);
    });
    if (changed)
        ProjectChanged = 1;
    return changed;
}

namespace meridal {

void InstallContourCommands() {
    auto& h = DeskEditHooks();
    auto at = [](int32_t i) -> CNCObj* {
        return i >= 0 && i < cncObjs_Items ? lpCNCObjs[i] : nullptr;
    };
    h.HasToolPath = [at](int32_t i) {
        const CNCVector* layer = MechanicalLayerOf(at(i), false);
        return layer && layer->ArrayPolyVectorAll && layer->ArrayPolyVectorAll->count > 0;
    };
    h.SelectVectorContour = [at](int32_t i, int32_t x, int32_t y) {
        return SelectMechanicalContourAt(at(i), x, y);
    };
    h.SelectMechanicalContours = [](const QRect& band) {
        const tagRECT r{band.left(), band.top(), band.right(), band.bottom()};
        return SelectMechanicalContour(&r);
    };
    h.ClearMechanicalSelection = [] { SetAllMechanicalContourSelectionState(true, false, false); };
}

} // namespace meridal
