/*
 * Ties the rubout tool to the main window through hooks, menu commands and the button-state
 * readers and writers. Clicking the tool sets a mouse flag and switches the competing desk tools
 * off; while a band is dragged its outline is toggled on the view, and the finished band is passed
 * on to be added as a rubout rectangle. The tool's button and Mouse.fRuboutSelect hold the same
 * state, so code that changes one has to keep the other in step.
 */
#include "mainwindow/entry/window/RuboutWindow.h"

#include <QAbstractButton>

#include "editing/DeskEditing.h"
#include "mainwindow/FormCNC.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "desk/BatchDraw.h"
#include "desk/DeskMouse.h"
#include "desk/RuboutBand.h"
#include "desk/ViewModes.h"
#include "machine/MachinePanel.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"

namespace meridal {

namespace {

QAbstractButton* Button(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

bool InCNCMode() {
    return fModeNC.load() != 0;
}

void UpdateButtons() {
    if (TFormCNC* f = GetFormCNC())
        f->UpdateButtonStatus(true);
}

// The "Select Rubout region" button: the next drag over a board adds a
// rubout rectangle; the other desk tools are switched off.
void RuboutSelectClick() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    const QAbstractButton* b = Button("TntSpeedButtonRuboutSelect");
    // The button's checked state decides when the button exists, so it must already be set when
    // this handler runs. Without a button the flag itself is flipped.
    const bool down = b ? b->isChecked() : !f->Mouse.fRuboutSelect;
    f->Mouse.fRuboutSelect = down;
    if (down) {
        auto& h = DeskEditHooks();
        if (h.ClearSelectedObjects)
            h.ClearSelectedObjects(true);
        f->Mouse.fSelectObjects = false;
        if (QAbstractButton* arrow = Button("TntSpeedButtonArrow"))
            arrow->setChecked(false);
        if (QAbstractButton* mech = Button("TntSpeedButtonMechanical"))
            mech->setChecked(false);
        // The selection is cleared and the surface repainted only if mechanical editing was on;
        // otherwise nothing of it needs to leave the view.
        if (f->Mouse.mEditMechanicalMode) {
            f->Mouse.mEditMechanicalMode = false;
            if (h.ClearMechanicalSelection)
                h.ClearMechanicalSelection();
            if (const auto& repaint = MainCommandsHooks().InvalidateSurface)
                repaint();
        }
    }
    f->UpdateButtonStatus(true);
    f->SetMouseCursor();
}

void AddRuboutRegionItem(bool twin) {
    // The twin menu items do nothing in CNC mode, while the first ones have no such check here.
    if (twin && InCNCMode())
        return;
    // Checked before the handler is called, because the handler reads the button: choosing the
    // item while the tool is on leaves it on instead of toggling it off.
    if (QAbstractButton* b = Button("TntSpeedButtonRuboutSelect"))
        b->setChecked(true);
    RuboutSelectClick();
}

// The dragged band, started on a board: added to the boards under its start.
void AddDraggedRectangle(const QRect& band, bool ctrl) {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    const int32_t x = f->Mouse.bandStartX, y = f->Mouse.bandStartY;
    // The search with 6 runs only when the one with 2 finds nothing. The outline drawing below
    // searches in the same order, so the board outlined and the board that gets the rectangle are
    // chosen alike. If both fail, a null start is passed on.
    CNCObj* start = FindObjectAtPosition(x, y, 2, false);
    if (!start)
        start = FindObjectAtPosition(x, y, 6, false);
    // QRect's right() and bottom() are the last pixels inside, so one is added to get the outer
    // edge: a band with left 10 and width 5 has right() 14 and gives 15 here.
    const tagRECT drag{band.left(), band.top(), band.right() + 1, band.bottom() + 1};
    AddRuboutObject(drag, ctrl, start, x, y);
    if (QAbstractButton* b = Button("TntSpeedButtonRuboutSelect"))
        b->setChecked(false);
}

TURNED_BAND shownBand;

// The lambda holds the band and the position by reference, so it must run before this function
// returns.
bool DrawRuboutSelection(const QRect& band, int32_t x, int32_t y) {
    return shownBand.Toggle([&](DRAW_POINT* points, uint32_t& colour) {
        CNCObj* start = FindObjectAtPosition(x, y, 2, false);
        if (!start)
            start = FindObjectAtPosition(x, y, 6, false);
        const tagRECT drag{band.left(), band.top(), band.right() + 1, band.bottom() + 1};
        return RuboutSelectionOutline(start, drag, points, colour);
    });
}

} // namespace

void InstallRuboutWindow() {
    auto& h = RuboutCommandHooks();
    h.invalidatePlacement = [](CNCObj* o) { InvalidateCNCObj(o); };
    h.repaint = [] {
        if (const auto& r = MainCommandsHooks().InvalidateSurface)
            r();
    };
    h.requestButtonUpdate = [] { ++iUpdateButtonStatus; };
    h.updateButtons = UpdateButtons;
    h.updateTextInfo = [] {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateTextInfo();
    };
    // The counter's address is read at each call, so it may be installed later; until then the
    // answer is that no loop runs.
    h.idleLoopRunning = [] {
        const int32_t* counter = MainCommandsHooks().IdleLoopCounter;
        return counter && *counter > 0;
    };

    auto& mc = MainCommandsHooks();
    mc.ResetRubout = [] { ResetRubout(); };
    mc.RuboutAll = [](bool show) { RuboutAll(show); };
    mc.SetFullRuboutButton = [](bool down) {
        if (QAbstractButton* b = Button("TntSpeedButtonFullRubout"))
            b->setChecked(down);
    };

    DeskEditHooks().AddRuboutRegion = AddDraggedRectangle;
    // The band state outlives a single drag, so installing again starts from a fresh one.
    shownBand = {};
    RuboutBandHook() = DrawRuboutSelection;

    // The rules show "Process Rubout" down only for a current rubout and
    // switch a stale display off.
    auto& ui = GetUiStateProvider();
    // The reader copies the rubout flags into the button state, and the writer below takes them
    // back once the rules have run.
    ui.readers.push_back([](UI_STATE& s, const UI_QUERY& q) {
        s.DrawRubout = fShowPolyRubout != 0;
        // A project opened or an undo brings rectangles without a rubout:
        // the button must show it pending.
        NoteRuboutInvalidated();
        s.NeedRuboutReCalc = NeedRuboutReCalc;
        // "Delete rubout region" offers itself only over a rectangle.
        s.RuboutRectUnderMouse = FindRuboutRectOnMousePos(false, q.PopupX, q.PopupY);
    });
    // Both flags are overwritten on each call, so the resets must carry the current value of a
    // flag that is not meant to change.
    ui.writers.push_back([](const UI_STATE_RESETS& r) {
        fShowPolyRubout = r.DrawRubout ? 1 : 0;
        NeedRuboutReCalc = r.NeedRuboutReCalc;
    });

    RegisterMenuCommand("TntSpeedButtonRuboutSelect", RuboutSelectClick);
    // The machine view draws no rubout regions: entering it releases the tool.
    GetMachinePanelHooks().releaseRuboutSelect = [] {
        if (QAbstractButton* b = Button("TntSpeedButtonRuboutSelect"))
            b->setChecked(false);
        if (TFormCNC* f = GetFormCNC())
            f->Mouse.fRuboutSelect = false;
    };
    RegisterMenuCommand("Addruboutregion1", [] { AddRuboutRegionItem(false); });
    RegisterMenuCommand("Addruboutregion2", [] { AddRuboutRegionItem(true); });
    RegisterMenuCommand("TntSpeedButtonProcessRubout", [] {
        ProcessRuboutClick();
        // The button follows the flag after the command, so a run that leaves fShowPolyRubout at 0
        // also leaves the button up.
        if (QAbstractButton* b = Button("TntSpeedButtonProcessRubout"))
            b->setChecked(fShowPolyRubout != 0);
        // As after the tool buttons: a computation that ended with the window
        // disabled must not leave the user locked out.
        if (TFormCNC* f = GetFormCNC(); f && !f->isEnabled())
            f->setEnabled(true);
    });
    // Deletion uses the position stored in Mouse.popupX and popupY, not where the pointer is when
    // the item is chosen.
    auto deleteAt = [](bool twin) {
        if (twin && InCNCMode())
            return;
        if (TFormCNC* f = GetFormCNC())
            DeleteRuboutRegionAt(f->Mouse.popupX, f->Mouse.popupY);
    };
    RegisterMenuCommand("Deleteruboutregion1", [deleteAt] { deleteAt(false); });
    RegisterMenuCommand("Deleteruboutregion2", [deleteAt] { deleteAt(true); });
    RegisterMenuCommand("Deleteallruboutregions1", [] { DeleteAllRuboutRegions(); });
    RegisterMenuCommand("Deleteallruboutregions2", [] {
        if (!InCNCMode())
            DeleteAllRuboutRegions();
    });
}

} // namespace meridal
