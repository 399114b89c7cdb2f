/*
 * Registers a reader that copies the project's placements, groups and undo state into the UI state
 * on each query. The button and menu code then works on that copy and needs no access to the live
 * objects.
 */
#include "mainwindow/entry/UiStateBindings.h"

#include <algorithm>

#include "geometry/InsulationSettings.h"
#include "appcore/UiStateProvider.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/JobTools.h"
#include "project/Undo.h"

namespace meridal {

namespace {

std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

void ReadProjectState(UI_STATE& s, const UI_QUERY& q) {
    // The clamp keeps the loop inside the object array even if the counter is out of range.
    const int32_t count = std::clamp(cncObjs_Items, 0, kMaxCNCObjs);
    s.PlacementCount = count;
    // Starts each entry from its defaults, so an empty slot keeps its index but stays marked as
    // not existing.
    s.Placements.assign(static_cast<size_t>(count), UI_PLACEMENT{});
    for (int32_t i = 0; i < count; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue; // an empty slot counts nowhere
        UI_PLACEMENT& u = s.Placements[static_cast<size_t>(i)];
        u.Exists = true;
        u.Visible = o->Visible != 0;
        u.Selected = o->Selected != 0;
        u.Layer = o->Layer;
        u.GroupLevel = o->GroupLevel;
        u.Stencil = o->IsStencil();
        u.RuboutItems = o->GetRuboutItems();
        if (o->GroupLevel > 0)
            if (const CNCObjGroup* g = FindGroupFromObject(o)) {
                // The group's address serves only as an identity: placements with equal values
                // share a group.
                u.Group = reinterpret_cast<uintptr_t>(g);
                u.GroupSelected = g->Selected != 0;
                u.GroupItems = g->Items();
            }
        // The popup fields are written only on a match; otherwise they keep what the caller put
        // in.
        if (o == q.PopupPlacement) {
            s.PopupPlacement = true;
            s.PopupLayer = o->Layer;
            s.PopupGroupLevel = o->GroupLevel;
            s.PopupSelected = o->Selected != 0;
        }
    }
    s.CalcForcedInsulation = fCalcForcedInsulation;
    s.InsulationProblemDetector = fInsulationProblemDetector;
    s.UndoPossible = IsPossibleUndo();
    s.RedoPossible = IsPossibleRedo();
    // The menus show the keys in their own column.
    s.UndoName = Trimmed(Get_Menu_Undo_Type_Name_Ex());
    s.RedoName = Trimmed(Get_Menu_Redo_Type_Name_Ex());
}

} // namespace

void InstallUiStateBindings() {
    GetUiStateProvider().readers.push_back(&ReadProjectState);
}

} // namespace meridal
