#include "mainwindow/entry/window/RegionWindow.h"

#include "foundation/BusyCursor.h"
#include "gcodegen/ProgramSet.h"
#include "geometry/LayerDraw.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/core/Messages.h"
#include "mainwindow/core/ModuleHooks.h"
#include "mainwindow/core/UiStateProvider.h"
#include "mainwindow/draw/DeskMouse.h"
#include "mainwindow/draw/DeskPaint.h"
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

// "Clear contours and holes": the regions and the hole selection go, with
// the regions' undo records, and the programs follow.
void ClearContoursAndHoles() {
    FreeSelections();
    RemoveFromUndoRedo(20);
    FormCNC_PostMessage(kRegenerateMessage, 0, 0);
    if (TFormCNC* f = GetFormCNC())
        f->UpdateButtonStatus(true);
}

} // namespace

void InstallRegionWindow() {
    InstallCNCSelectUndo();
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
    auto& modes = LayerModeHooks();
    modes.newCNCSelect = [] {
        if (!CNCSelect)
            NewCNCSelect();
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
}

} // namespace meridal
