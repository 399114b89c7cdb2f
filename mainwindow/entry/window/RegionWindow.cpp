#include "mainwindow/entry/window/RegionWindow.h"

#include "foundation/BusyCursor.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/LayerDraw.h"
#include "mainwindow/FormCNC.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "editing/GCodeSystem.h"
#include "editing/MachiningWindow.h"
#include "machine/MachinePanel.h"
#include "machine/ToolChange.h"
#include "settings/MachineSettings.h"
#include "project/CNCSelect.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "toolpaths/LayerModes.h"

namespace meridal {

namespace {

constexpr uint32_t kRegenerateMessage = 3343;

void FreeSelections() {
    FreeCNCSelect();
    FreeRectSelect();
}

// "Clear contours and holes": the adding mode ends, the regions and the hole
// selection go with the regions' undo records. The programs are made again
// only in CNC mode and only when the regions limited them.
void ClearContoursAndHoles() {
    TFormCNC* f = GetFormCNC();
    if (f)
        f->Mouse.fSelectContoursAndHoles = false;
    RemoveFromUndoRedo(20);
    const bool selected =
        CNCSelect && (CNCSelect->UserRectCount() > 0 ||
                      ((fUseMechanicalLayerAsRegion || fUseMechanicalLayerAsRegionCutout) &&
                       CNCSelect->RegionPolygonCount() > 0));
    FreeSelections();
    if (selected && fModeNC.load() != 0)
        FormCNC_PostMessage(kRegenerateMessage, 0, 0);
    if (f)
        f->UpdateButtonStatus(true);
}

// "Add Regions": the region-adding mode, which stays on only while a region
// selection exists.
void ToggleAddRegions() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    bool& mode = f->Mouse.fSelectContoursAndHoles;
    mode = !mode;
    if (mode && !CNCSelect)
        NewCNCSelect();
    mode = mode && CNCSelect != nullptr;
    f->SetMouseCursor();
}

// A region rectangle dragged in CNC mode joins the regions (with its undo
// record), and the programs follow.
void AddRegionRect(double x0, double y0, double x1, double y1, bool holes) {
    if (holes || (!CNCSelect && !NewCNCSelect()))
        return;
    const RECT_DOUBLE r{x0, y0, x1, y1};
    if (CNCSelect->AddRect(&r))
        FormCNC_PostMessage(kRegenerateMessage, 0, 0);
}

} // namespace

void InstallRegionWindow() {
    // The machine's own commands end the region picking: a click on the desk
    // then no longer adds a region behind the user's back.
    GetMachinePanelHooks().stopCNCSelect = [] {
        TFormCNC* f = GetFormCNC();
        const bool picking = f && f->Mouse.fSelectContoursAndHoles;
        if (f)
            f->Mouse.fSelectContoursAndHoles = false;
        StopCNCSelect();
        if (picking) {
            f->SetMouseCursor();
            f->UpdateButtonStatus(true);
        }
    };
    auto& h = CNCSelectHooks();
    h.currentProgramSide = [] {
        int side = -1;
        return GetCurrentSelectedProgramLayer(side) ? side : -1;
    };
    h.regenerate = [] { FormCNC_PostMessage(kRegenerateMessage, 0, 0); };
    h.busyCursor = [] { CursorWAIT(); };
    h.arrowCursor = [] { CursorARROW(); };
    // The outlines are an inverted overlay of the desk: hidden before every
    // paint and shown after it.
    DeskEditHooks().DrawCNCSelect = [] {
        if (CNCSelect)
            CNCSelect->Draw(0x00FF00);
        fCNCSelectShown = !fCNCSelectShown;
    };
    Overlay(ovCNCSelect).Draw = DeskEditHooks().DrawCNCSelect;
    h.hide = [] { HideOverlay(ovCNCSelect); };
    h.show = [] { ShowOverlay(ovCNCSelect); };

    GetProjectHooks().freeCNCSelect = FreeSelections;
    GetModuleHooks().freeCNCSelect = FreeSelections;
    // The answer to the regenerate message: the programs again, and the one
    // shown.
    GetModuleHooks().generateGCode = [] {
        GenerateGCode();
        ComboBoxCNCProcessChange();
    };
    auto& modes = LayerModeHooks();
    modes.newCNCSelect = [] {
        if (!CNCSelect)
            NewCNCSelect();
    };
    // A switch of the mechanical regions takes the region being picked off
    // the view before the regions are made again.
    modes.eraseClipWindowRect = [] {
        if (TFormCNC* f = GetFormCNC())
            f->EraseRegionBand();
    };
    modes.updateRegions = [] {
        if (CNCSelect)
            CNCSelect->UpdateRegions();
    };

    auto& draw = LayerDrawHooks();
    draw.HoleSelectionCount = [] { return lpRectSelect ? lpRectSelect->Count : 0; };
    draw.IsRuboutRegion = [](int32_t layer) { return layer == 9 || layer == 21; };

    GetUiStateProvider().readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        s.CNCSelectExists = CNCSelect != nullptr;
        s.CNCSelectRegions = CNCSelect ? CNCSelect->UserRectCount() : 0;
        s.CNCSelectMechanicalRegions = CNCSelect ? CNCSelect->RegionPolygonCount() : 0;
    });
    RegisterMenuCommand("ClearContoursandHolesAll1", ClearContoursAndHoles);
    RegisterMenuCommand("ClearContoursandHolesAll2", ClearContoursAndHoles);
    RegisterMenuCommand("ContoursandHolesSelection1", ToggleAddRegions);
    // The hole window wraps this and keeps the hole half.
    DeskEditHooks().AddRegionRect = AddRegionRect;
    // Registration takes the desk's clicks for its points; a region picked
    // meanwhile would steal them.
    DeskEditHooks().FiducialRegistrationBusy = [] {
        return (fFiducialMode && number_fiducial_points < 2) || IsAutoFiducialActive();
    };
}

} // namespace meridal
