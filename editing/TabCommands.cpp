/*
 * Turns a pixel of the main view into a breakout-tab or entry-point change on the mechanical
 * contour under it. A command selects a placement, sets it to the main view with SetDIS and leaves
 * the geometry to the placement's CNCVector. After a successful edit it marks the project changed
 * and invalidates what shows the contour. The test variants use the same layer calls in their
 * trial mode and leave ProjectChanged and the screen alone. InstallTabCommands connects the
 * editing commands to the desk.
 */
#include "editing/TabCommands.h"

#include <QRect>

#include "editing/ContourCommands.h"
#include "editing/DeskEditing.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "appcore/CloseQuery.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

namespace {

// Asking for 5 also accepts type 6, while asking for 6 accepts 6 alone.
bool KindMatches(const CNCObj* obj, int32_t kind) {
    if (kind < 0)
        return true;
    if (kind == 5)
        return obj->ObjectType == 5 || obj->ObjectType == 6;
    return obj->ObjectType == kind;
}

// The placement's screen rectangle widened by the hit margin holds the point.
bool Under(CNCObj* obj, int32_t x, int32_t y) {
    tagRECT r{};
    const int32_t m = SelectionHitMargin();
    obj->SetDIS(&DIS);
    if (!obj->GetScreenRect_Ex3(r, m, m, false))
        return false;
    // Sorting the corners makes the test work whichever way round the edges come. A QRect built
    // from two points includes both, so a point on the border still hits.
    const QRect q(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                  QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)));
    return q.contains(x, y);
}

void RepaintAll() {
    if (Idle_Loop_Counter > 0)
        return;
    // The rectangle runs from -2^28 to 2^28 - 1 on both axes: larger than any surface, yet far
    // from overflowing QRect's int arithmetic.
    if (const auto& invalidate = meridal::SurfaceInvalidateHook())
        invalidate(QRect(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29));
}

// Every placement showing layer draws (here: has repainted) tab index.
void DrawTabEverywhere(CNCVector* layer, int32_t index) {
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        // The layer may sit in either slot of the content, so both are compared.
        if (!o || !o->Content || (o->Content->Vector2 != layer && o->Content->Vector1 != layer))
            continue;
        o->SetDIS(&DIS);
        layer->DrawTabs(index);
    }
    // The cut-drill guide marks tabs too; it is drawn over the whole desk.
    if (meridal::DeskCNCViews().CutDrillHelper)
        RepaintAll();
}

} // namespace

CNCObj* FindObjectAtPosition_Tab(int32_t x, int32_t y, int32_t kind) {
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Visible || !KindMatches(obj, kind) || !Under(obj, x, y))
            continue;
        CNCVector* layer = obj->Content ? obj->Content->Vector2 : nullptr;
        // A trial call: nothing is cut, and a placement that would refuse the tab lets the search
        // go on to the one beneath it.
        if (layer && layer->AddMechanicalTab(x, y, nullptr, true))
            return obj;
    }
    return nullptr;
}

bool InsertBreakoutTab(int32_t x, int32_t y) {
    CNCObj* obj = FindObjectAtPosition_Tab(x, y, 5);
    CNCVector* layer = obj && obj->Content ? obj->Content->Vector2 : nullptr;
    if (!layer)
        return false;
    obj->SetDIS(&DIS);
    NEW_TAB_INFO_STRUCT r{};
    // This call really cuts. r brings back the layer and the tab's index, which the repaint below
    // needs; a refusal leaves the project unchanged.
    if (!layer->AddMechanicalTab(x, y, &r, false))
        return false;
    ProjectChanged = 1;
    // The contour itself changed shape: every placement of the content shows it.
    InvalidateCopies(obj);
    if (r.Layer)
        DrawTabEverywhere(r.Layer, r.Index);
    return true;
}

bool DeleteBreakoutTab(int32_t x, int32_t y, bool testOnly) {
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        CNCVector* layer = obj && obj->Visible ? MechanicalLayerOf(obj, false) : nullptr;
        if (!layer || !Under(obj, x, y))
            continue;
        obj->SetDIS(&DIS);
        bool changed = false;
        NEW_TAB_INFO_STRUCT r{};
        // A real delete calls DeleteTab twice: this trial fetches layer and index while the tab
        // still exists, and the call below removes it. With testOnly this step is skipped and the
        // call below is itself the trial.
        if (!testOnly && layer->DeleteTab(x, y, &r, true, changed) && r.Layer)
            DrawTabEverywhere(r.Layer, r.Index); // its area, before it goes
        if (!layer->DeleteTab(x, y, &r, testOnly, changed))
            continue;
        if (testOnly)
            return true;
        ProjectChanged = 1;
        InvalidateCopies(obj);
        // When the layer reports a change here, every visible placement holding it in Vector2 is
        // invalidated too, not just the copies of obj.
        if (changed)
            for (int32_t k = 0; k < cncObjs_Items; ++k)
                if (CNCObj* o = lpCNCObjs[k];
                    o && o->Visible && o->Content && o->Content->Vector2 == layer)
                    InvalidateCNCObj(o);
        if (meridal::DeskCNCViews().CutDrillHelper)
            RepaintAll();
        return true;
    }
    return false;
}

bool DeleteAllBreakoutTab(bool testOnly) {
    bool any = false;
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        CNCVector* layer = MechanicalLayerOf(obj, false);
        if (!layer)
            continue;
        obj->SetDIS(&DIS);
        // Noted beforehand because DeleteAllTabs can empty the list and still return false; only
        // comparing before and after reveals that case.
        const bool listed = layer->ArrayTabs != nullptr;
        if (!layer->DeleteAllTabs(testOnly)) {
            // Tabs read back from a project that could not be cut again are
            // gone from the list though no contour changed: the project
            // still differs from its file.
            if (!testOnly && listed && !layer->ArrayTabs)
                any = true;
            continue;
        }
        // One hit answers the question, so the rest of the table is not visited.
        if (testOnly)
            return true;
        any = true;
        InvalidateCopies(obj);
    }
    if (any)
        ProjectChanged = 1;
    return any;
}

bool ReBuildAllBreakoutTabs() {
    bool any = false;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        CNCVector* layer = MechanicalLayerOf(obj, false);
        if (!layer || !layer->ArrayTabs)
            continue;
        obj->SetDIS(&DIS);
        // A layer that could not be re-cut is passed over without stopping the others; one success
        // is enough to mark the project changed.
        if (layer->ReBuildTabs()) {
            any = true;
            InvalidateCopies(obj);
        }
    }
    if (any)
        ProjectChanged = 1;
    return any;
}

namespace {

bool EntryPoint(int32_t x, int32_t y, bool set) {
    CNCObj* obj = FindObjectAtPosition(x, y, 5, false);
    CNCVector* layer = MechanicalLayerOf(obj, false);
    if (!layer)
        return false;
    obj->SetDIS(&DIS);
    SET_ENTRY_POINT_STRUCT r{};
    // A test passes no result struct and ends with the answer; the project is marked and the
    // placement invalidated only after a successful set.
    if (!layer->SelectVectorContourEntryPoint(x, y, set, set ? &r : nullptr))
        return false;
    if (set) {
        ProjectChanged = 1;
        InvalidateCNCObj(obj);
    }
    return true;
}

} // namespace

bool SetEntryPoint(int32_t x, int32_t y) {
    return EntryPoint(x, y, true);
}

bool IsSetEntryPoint(int32_t x, int32_t y) {
    return EntryPoint(x, y, false);
}

namespace meridal {

void InstallTabCommands() {
    auto& h = DeskEditHooks();
    // The hook's delete is the real one, never the test, and the entry-point hook drops the
    // result.
    h.InsertBreakoutTab = [](int32_t x, int32_t y) { return InsertBreakoutTab(x, y); };
    h.DeleteBreakoutTab = [](int32_t x, int32_t y) { return DeleteBreakoutTab(x, y, false); };
    h.SetEntryPoint = [](int32_t x, int32_t y) { SetEntryPoint(x, y); };
}

} // namespace meridal
