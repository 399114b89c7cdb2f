#include "editing/DeskSelection.h"

#include "editing/DeskEditing.h"
#include "editing/ObjectCommands.h"

#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/Undo.h"
#include "appcore/ModuleHooks.h"
#include "tooltables/DrillToolTable.h"

bool FormCNC_SelectAllObjects(bool) {
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Visible)
            continue;
        if (CNCObjGroup* g = FindGroupFromObject(obj))
            g->SetSelected(true);
        if (obj->GroupLevel == 0)
            obj->Selected = 1;
    }
    return true;
}

namespace {

// An empty desk empties the table, created empty when it does not exist yet.
void EmptyDrillToolTableWithTheDesk() {
    if (cncObjs_Items == 0)
        meridal::ResetDrillToolTable();
}

} // namespace

bool DeleteSelectedObjects(bool onlyVisible, bool onlySelected, bool newProject) {
    if (!fUndoInProgress)
        Undo_Store(newProject ? 16 : 8, false);
    if (cncObjs_Items <= 0)
        return false;
    const int32_t before = cncObjs_Items;
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || (onlyVisible && !obj->Visible) || (onlySelected && !obj->Selected))
            continue;
        if (CNCObjGroup* g = FindGroupFromObject(obj)) {
            g->Delete();
            delete g;
            i = cncObjs_Items; // the walk starts again from the new top
            continue;
        }
        DelCNCObj(i, true);
    }
    if (cncObjs_Items == before)
        return false;
    ObjectTableRefresh();
    if (cncObjs_Items == 0) {
        EmptyDrillToolTableWithTheDesk();
        // An empty desk keeps no shifted or turned coordinate system.
        const auto& reset = meridal::ObjectEditHooks().resetGCodeRotationXY;
        if (reset && reset())
            InvalidateDesk();
    }
    // The rows of the removed holes go; the others keep their tools.
    meridal::CallHook(meridal::GetModuleHooks().drillToolTableChanged);
    SelectionChangeNotification();
    meridal::CallEditHook(meridal::ObjectEditHooks().holesDeSelect);
    return true;
}

void FormCNC_ObjectListChanged() {
    ObjectTableRefresh();
    EmptyDrillToolTableWithTheDesk();
    meridal::CallHook(meridal::GetModuleHooks().drillToolTableChanged);
}

bool FormCNC_DeleteSelectedObjects(bool onlyVisible, bool onlySelected) {
    return DeleteSelectedObjects(onlyVisible, onlySelected, false);
}

bool FormCNC_DeleteCNCObj(CNCObj* obj) {
    if (!obj)
        return false;
    HideSelectionOverlays();
    CNCObjGroup* group = FindGroupFromObject(obj);
    DelCNCObjFromGroup(obj);
    // A group whose last placement went with the step taken back is no group
    // any more: left in the list it would be saved and counted as one.
    if (group && group->ItemCount() == 0) {
        group->Delete();
        delete group;
    }
    return true;
}

void meridal::InstallDeskSelectionHooks() {
    auto& hooks = GetUndoHooks();
    hooks.selectAllObjects = [](bool redraw) { FormCNC_SelectAllObjects(redraw); };
    hooks.deleteSelected = [](bool onlyVisible, bool onlySelected) {
        return FormCNC_DeleteSelectedObjects(onlyVisible, onlySelected);
    };
    hooks.deleteCNCObj = [](CNCObj* obj) { return FormCNC_DeleteCNCObj(obj); };
    hooks.objectListChanged = [] { FormCNC_ObjectListChanged(); };
    // A step taken back moves, adds and removes placements anywhere on the
    // desk: the selection frames come off before and the whole desk is drawn
    // again after, or the old pictures stay where the placements were.
    hooks.hideInverted = [] { HideSelectionOverlays(); };
    hooks.showInverted = [] { ShowSelectionOverlays(); };
    hooks.repaint = [] { InvalidateDesk(); };
}
