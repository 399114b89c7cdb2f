/*
 * Connects the clone and panel menu commands to the editing functions and refreshes the buttons
 * after each. The mode test sits in a different place for each pair of menu items.
 */
#include "mainwindow/entry/window/PanelWindow.h"

#include "editing/Cloning.h"
#include "editing/DeskEditing.h"
#include "editing/PlacementPosition.h"
#include "editing/ui/FormCloning.h"
#include "mainwindow/FormCNC.h"
#include "appcore/UiStateProvider.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"

namespace meridal {

namespace {

void CloneItem() {
    CloneSelectedObjectsCommand();
    SelectionChangeNotification();
    if (TFormCNC* f = GetFormCNC())
        f->UpdateButtonStatus(true);
}

void PanelizationItem() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    if (CountSelectedObjects() >= 1 && fModeNC.load() == 0) {
        // The selection is cleared only when the dialog returns true; otherwise it stays as it
        // was.
        if (ShowFormCloning(f)) {
            ClearSelectedObjects(true);
            SelectionChangeNotification();
        }
    }
    // Reached even when the dialog was skipped, so every path past the null check ends with the
    // window enabled.
    EnableFormCNC(true);
    f->UpdateButtonStatus(true);
}

} // namespace

void InstallPanelWindow() {
    InstallCloning();
    InstallBoardEditing();
    CloningDialogHooks().enableMainWindow = [](bool enable) { EnableFormCNC(enable); };
    RegisterMenuCommand("CloneSelectedobjects1", CloneItem);
    // Unlike its twin, this item does nothing while fModeNC is non-zero.
    RegisterMenuCommand("CloneSelectedobjects2", [] {
        if (fModeNC.load() == 0)
            CloneItem();
    });
    RegisterMenuCommand("Panelization1", PanelizationItem);
    RegisterMenuCommand("Panelization2", PanelizationItem);
}

} // namespace meridal
