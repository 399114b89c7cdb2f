#include "mainwindow/entry/window/ObjectWindow.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTreeWidget>
#include <cmath>

#include "editing/DeskEditing.h"
#include "editing/DeskSelection.h"
#include "editing/MachiningWindow.h"
#include "machine/MachinePanel.h"
#include "editing/ObjectCommands.h"
#include "foundation/BusyCursor.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "desk/ViewTransform.h"
#include "project/ProjectCommands.h"
#include "editing/ui/FormMoveToCoord.h"
#include "editing/ui/FormRotate.h"
#include "editing/ui/ObjectTreeView.h"
#include "appcore/ModuleHooks.h"
#include "desk/ViewModes.h"
#include "tooltables/JobSwitches.h"
#include "mainwindow/FormCNC.h"
#include "foundation/ui/MessagePopups.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskMouse.h"
#include "settings/MachineSettings.h"
#include "odb/FormFilterPNP.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"

namespace meridal {

namespace {

bool InCNCMode() {
    return fModeNC.load() != 0;
}

QAbstractButton* Button(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

void Refresh() {
    if (TFormCNC* f = GetFormCNC()) {
        f->UpdateButtonStatus(true);
        f->UpdateTntPopupMenuObjects(nullptr);
    }
}

// The placement under the last right click, taken once.
CNCObj* TakeContextPlacement() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return nullptr;
    const int32_t i = f->Mouse.popupObject;
    f->Mouse.popupObject = -1;
    return i >= 0 && i < cncObjs_Items ? lpCNCObjs[i] : nullptr;
}

void ArrowClick() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    const QAbstractButton* b = Button("TntSpeedButtonArrow");
    f->TntSpeedButtonArrowClick(b ? b->isChecked() : !f->Mouse.fSelectObjects);
}

void SelectObjectsItem() {
    if (QAbstractButton* b = Button("TntSpeedButtonArrow"))
        b->setChecked(!b->isChecked());
    ArrowClick();
}

void SelectAllItem() {
    SelectAllObjects(true);
    Refresh();
}

void ClearSelectionItem() {
    CallEditHook(DeskEditHooks().HolesDeSelect);
    ClearSelectedObjects(true);
    Refresh();
}

void DeleteItem() {
    HideSelectionOverlays();
    DeleteSelectedObjects(true, true, false);
    ShowSelectionOverlays();
    InvalidateDesk();
    Refresh();
}

void GroupItem() {
    GroupSelectedObjects();
    SelectionChangeNotification();
}

void UngroupItem() {
    UngroupSelectedObjects();
    SelectionChangeNotification();
}

void SendToBottomItem() {
    TakeContextPlacement();
    MoveSelectedToBottom(false);
    CallEditHook(ObjectEditHooks().buildTreeViewObjects);
    SelectionChangeNotification();
}

void LayerItem(int32_t layer) {
    SetLayer(TakeContextPlacement(), layer);
}

void CenterItem() {
    CenterObjects(2, true, nullptr, nullptr);
    SelectionChangeNotification();
}

void MoveToItem() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    // The dialog counts upward from the desk's lower edge.
    const double h = GetDeskHeight();
    const double y =
        (std::floor(h * 10000) - std::floor(f->Mouse.popupInchY * 10000 + 0.5)) / 10000;
    ShowMoveToCoord(f, f->Mouse.popupInchX, y);
    SelectionChangeNotification();
}

void RotateItem() {
    if (TFormCNC* f = GetFormCNC())
        ShowFormRotate(f);
}

// The tree is filled from the placement table; its controller comes with the
// first fill.
void BuildTree() {
    TFormCNC* f = GetFormCNC();
    if (!f || !f->TreeViewObjects)
        return;
    if (!f->TreeViewObjects->property("meridalTreeController").toBool()) {
        new ObjectTreeController(f->TreeViewObjects);
        f->TreeViewObjects->setProperty("meridalTreeController", true);
    }
    FillTreeViewObjects(f->TreeViewObjects);
}

// Regenerates the programs for the window as it now stands.
void RegeneratePrograms() {
    CursorWAIT();
    GenerateGCode();
    ComboBoxCNCProcessChange();
    InvalidateDesk();
    CursorARROW();
    if (TFormCNC* f = GetFormCNC())
        f->SetMouseCursor();
}

void SelectMachiningWindowItem() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    f->Mouse.fSelectContoursAndHoles = false;
    double x = 0, y = 0;
    Screen2RealCoorCNC(f->Mouse.popupX, f->Mouse.popupY, x, y);
    SelectMachiningWindow(x, y);
    f->Mouse.mClipRectSelect = true;
    f->SetMouseCursor();
}

// The Edit menu's twins do nothing in the machine view.
void Twin(const char* name, void (*command)()) {
    RegisterMenuCommand(name, [command] {
        if (!InCNCMode())
            command();
    });
}

// A right press opens the object menu on the placement under it, or the
// machine menu in CNC mode; the menus' own refresh reads the placement.
void InstallPopupMenus() {
    auto& edit = DeskEditHooks();
    edit.ShowObjectsPopup = [](int32_t index, const QPoint& global) {
        TFormCNC* f = GetFormCNC();
        if (!f || !f->TntPopupMenuObjects)
            return;
        f->cncObj_PopupMenu = index >= 0 && index < cncObjs_Items ? lpCNCObjs[index] : nullptr;
        f->PopupMenuX = f->Mouse.popupX;
        f->PopupMenuY = f->Mouse.popupY;
        f->TntPopupMenuObjects->popup(global);
    };
    edit.ShowCNCPopup = [](const QPoint& global) {
        TFormCNC* f = GetFormCNC();
        if (f && f->TntPopupMenuCNC2) {
            f->PopupMenuX = f->Mouse.popupX;
            f->PopupMenuY = f->Mouse.popupY;
            f->TntPopupMenuCNC2->popup(global);
        }
    };
    // The object menu opened on an unselected placement acts on it: it is
    // selected with its top group before the items are prepared.
    GetUiStateProvider().selectObjectOrGroup = [](const void* placement) {
        auto* obj = static_cast<CNCObj*>(const_cast<void*>(placement));
        if (FindCNCObjIndex(obj) >= 0)
            SelectObjectOrGroup(obj);
    };
}

// The component filter window: a double click on a placement list of the
// tree opens it, a change of the selection closes it and refreshes the
// pick-and-place flag.
void InstallFilterWindowReach() {
    ObjectTreeViewHooks().showFormFilterPNP = [] {
        if (TFormCNC* f = GetFormCNC())
            ShowFormFilterPNP(f);
    };
    auto& hooks = ObjectEditHooks();
    hooks.closeFormFilterPNP = [] { CloseFormFilterPNP(); };
    hooks.isObjectsPNP = [] { return CallHook(GetModuleHooks().isObjectsPNP, false); };
}

} // namespace

void InstallObjectWindow() {
    InstallObjectCommands();
    auto& hooks = ObjectEditHooks();
    hooks.machineView = [] { return InCNCMode(); };
    hooks.popupMessage = [](const std::string& text) {
        if (TFormCNC* f = GetFormCNC())
            PopupMsg_Ex(f, 1, 3000, QString::fromStdString(text));
    };
    hooks.holesDeSelect = [] { CallEditHook(DeskEditHooks().HolesDeSelect); };
    DeskEditHooks().CenterObjects = [] { CenterItem(); };

    InstallMachiningWindow();
    MachiningWindowHooks().regeneratePrograms = [] {
        if (InCNCMode())
            RegeneratePrograms();
    };
    MachiningWindowHooks().invalidateView = [] { InvalidateDesk(); };
    // Entering CNC mode lists the programs of the whole desk before they
    // follow the window again.
    auto& panel = GetMachinePanelHooks();
    panel.pushCNCSelectAndMachiningWindow = [] { return PushCNCSelectAndMachiningWindow(); };
    panel.popCNCSelectAndMachiningWindow = [] { PopCNCSelectAndMachiningWindow(); };
    auto& project = GetProjectCommandHooks();
    project.leaveMachiningWindowMode = [] {
        fClipWindowPicking = false;
        if (TFormCNC* f = GetFormCNC())
            f->Mouse.mClipRectSelect = false;
    };
    // A corner still to be picked when the machine side closes would be
    // set by the next click on the design desk.
    panel.leaveMachiningWindowMode = project.leaveMachiningWindowMode;
    project.regeneratePrograms = [] {
        GenerateGCode();
        ComboBoxCNCProcessChange();
    };
    project.setModeCursor = [] {
        if (TFormCNC* f = GetFormCNC())
            f->SetMouseCursor();
    };
    RegisterMenuCommand("SelectMachiningWindowCNC", SelectMachiningWindowItem);
    RegisterMenuCommand("ClearMachiningWindowCNC", [] { ClearMachiningWindow(); });

    hooks.buildTreeViewObjects = BuildTree;
    GetModuleHooks().buildTreeViewObjects = BuildTree;
    auto& tree = ObjectTreeViewHooks();
    tree.refresh = [] {
        InvalidateDesk();
        if (TFormCNC* f = GetFormCNC()) {
            f->UpdateTextInfo();
            f->UpdateButtonStatus(true);
        }
        if (const auto& panorama = ObjectLoaderHooks().InvalidatePanorama)
            panorama();
        if (const auto& pnp = ObjectEditHooks().isObjectsPNP)
            pnp();
    };
    tree.updateButtons = [] {
        if (TFormCNC* f = GetFormCNC()) {
            f->UpdateStencilButtonModes();
            f->UpdateButtonStatus(false);
        }
    };
    tree.markRuboutChanged = [] { ++RuboutChangeCount; };
    tree.mechanicalRuboutRegions = [] { return fUseMechanicalRuboutRegions; };
    tree.stencilView = [] { return StencilMode != 0; };

    // The select tool's state and whether "Send to bottom" would change the
    // order; an empty desk switches the tool off.
    auto& ui = GetUiStateProvider();
    ui.readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        if (const TFormCNC* f = GetFormCNC())
            s.ObjectSelectMode = f->Mouse.fSelectObjects;
        s.CanMoveSelectedToBottom = MoveSelectedToBottom(true);
    });
    ui.writers.push_back([](const UI_STATE_RESETS& r) {
        if (TFormCNC* f = GetFormCNC())
            f->Mouse.fSelectObjects = r.ObjectSelectMode;
    });

    InstallPopupMenus();
    InstallFilterWindowReach();

    RegisterMenuCommand("TntSpeedButtonArrow", ArrowClick);
    RegisterMenuCommand("Selectobjects1", SelectObjectsItem);
    Twin("Selectobjects3", SelectObjectsItem);
    RegisterMenuCommand("SelectAll2", SelectAllItem);
    Twin("SelectAll3", SelectAllItem);
    RegisterMenuCommand("Clearselection1", ClearSelectionItem);
    Twin("Clearselection2", ClearSelectionItem);
    RegisterMenuCommand("DeleteSelectedObjects1", DeleteItem);
    Twin("DeleteSelectedObjects2", DeleteItem);
    RegisterMenuCommand("Groupselectedobjects1", GroupItem);
    Twin("Groupselectedobjects2", GroupItem);
    RegisterMenuCommand("Ungroupselectedobjects1", UngroupItem);
    Twin("Ungroupselectedobjects2", UngroupItem);
    RegisterMenuCommand("BringObjecttoBottom1", SendToBottomItem);
    Twin("BringObjecttoBottom2", SendToBottomItem);
    RegisterMenuCommand("SendObjecttoTopLayer1", [] { LayerItem(0); });
    Twin("SendObjecttoTopLayer2", [] { LayerItem(0); });
    RegisterMenuCommand("SendObjecttoBottomLayer1", [] { LayerItem(1); });
    Twin("SendObjecttoBottomLayer2", [] { LayerItem(1); });
    RegisterMenuCommand("CenterObjects1", CenterItem);
    RegisterMenuCommand("MoveTo1", MoveToItem);
    RegisterMenuCommand("RotateSelectedObjects1", RotateItem);
    Twin("RotateSelectedObjects2", RotateItem);
    // The tool bar's eighth turn of the selection about its centre.
    RegisterMenuCommand("TntSpeedButton98", [] { RotateSelectionEighthTurn(); });
    RegisterMenuCommand("ObjectsRotationWithAngularStep15deg", [] {
        if (TFormCNC* f = GetFormCNC())
            f->fRotateAngleGrid = !f->fRotateAngleGrid;
    });
}

} // namespace meridal
