/*
 * Connects placement lists and the component filter window to the main window, the project
 * commands and the machine panel. Several hook tables receive the same two actions, closing the
 * filter and asking whether placement objects exist, so every caller ends in the same code. That
 * question also refreshes the flags the button states read.
 */
#include "mainwindow/entry/PickAndPlaceBindings.h"

#include "machine/MachinePanel.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "odb/FormFilterPNP.h"
#include "odb/PickAndPlace.h"
#include "odb/PnpDesk.h"
#include "project/CNCObj.h"
#include "project/ProjectCommands.h"
#include "toolpaths/MainCommands.h"

namespace meridal {

namespace {

// The flag the button states read, refreshed wherever the objects change.
bool RefreshObjectsPNP() {
    // One scan feeds both copies of the flag, so they cannot disagree after a refresh.
    const bool any = IsObjectsPNP();
    GetMessageMapState().fObjectsPNP = any;
    fObjectsPNP = any;
    return any;
}

} // namespace

void InstallPickAndPlaceBindings() {
    InstallPickAndPlaceHooks();

    auto& module = GetModuleHooks();
    module.isObjectsPNP = [] { return RefreshObjectsPNP(); };
    module.drawPNP = [] {
        for (CNCObj* obj : PlacementsWithLists())
            if (const auto invalidate = CNCObjHooks().InvalidateCNCObj)
                invalidate(obj);
    };
    // The filter window goes before the other late windows (the splash last).
    module.closeLateWindows = [later = module.closeLateWindows] {
        // Wraps the close step installed so far; a later install that assigns the hook without
        // chaining would lose both.
        CloseFormFilterPNP();
        CallHook(later);
    };

    auto& commands = MainCommandsHooks();
    commands.CloseFormFilterPNP = [] { CloseFormFilterPNP(); };
    commands.IsObjectsPNP = [] { return RefreshObjectsPNP(); };
    auto& project = GetProjectCommandHooks();
    project.closeFormFilterPNP = [] { CloseFormFilterPNP(); };
    project.isObjectsPNP = [] { return RefreshObjectsPNP(); };
    GetMachinePanelHooks().closePnPFilter = [] { CloseFormFilterPNP(); };

    auto& view = PnpFilterViewHooks();
    view.clientRect = [](tagRECT& r) {
        TFormCNC* form = GetFormCNC();
        if (!form || !form->fmPaint)
            return false;
        // The rectangle starts at 0,0, so right and bottom equal the width and height; on false it
        // is left untouched.
        r = {0, 0, form->fmPaint->width(), form->fmPaint->height()};
        return true;
    };
    view.getZoom = [] {
        TFormCNC* form = GetFormCNC();
        return form ? form->GetZoom_Ex() : 100.0;
    };
    view.setZoomForce = [](double zoom) { FormCNC_SetZoom_Force(zoom, true); };
    view.scrollInView = [](int32_t dx, int32_t dy) { return FormCNC_ScrollInView(dx, dy); };

    GetUiStateProvider().readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        // Reads the stored flag instead of scanning the objects, so it is as fresh as the last
        // refresh.
        s.ObjectsPNP = GetMessageMapState().fObjectsPNP;
        s.PNPFilterOpen = IsFormFilterPNP();
    });
    RegisterMenuCommand("TntSpeedButtonPNP", [] {
        TFormCNC* form = GetFormCNC();
        if (!form)
            return;
        // The button shows the window's state: pressed again, it closes it.
        if (IsFormFilterPNP())
            CloseFormFilterPNP();
        else if (RefreshObjectsPNP())
            ShowFormFilterPNP(form);
        // Runs even when no window opened, so the button's look is brought back in line with the
        // window's state.
        form->UpdateButtonStatus(true);
    });
}

} // namespace meridal
