/*
 * Joins mechanical contour editing to the main window: the mode button, the menu items, contour
 * clicks, tool assignment and the homing message. The mode itself is one flag in the window's
 * mouse state; the button switches it, a UI reader reports it and a UI writer resets it. Entering
 * the mode ends the other selection modes, and leaving it clears the contour selection. Contour
 * clicks pass through a wrapper that also drops an outdated rubout.
 */
#include "mainwindow/entry/window/ContourWindow.h"

#include <QAbstractButton>

#include "editing/ContourCommands.h"
#include "foundation/BusyCursor.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "appcore/ModuleHooks.h"
#include "platform/Clock.h"
#include "mainwindow/FormCNC.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskMouse.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/JobSwitches.h"

namespace meridal {

namespace {

QAbstractButton* Button(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

void Repaint() {
    if (const auto& r = MainCommandsHooks().InvalidateSurface)
        r();
}

// The "Edit Mechanical Layer" button: the desk's clicks pick contours; the
// object and rubout selections end.
void MechanicalClick() {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return;
    // A button that exists decides the mode by its checked state; without one the flag is flipped,
    // so a menu call still toggles, for example from false to true.
    const QAbstractButton* b = Button("TntSpeedButtonMechanical");
    const bool down = b ? b->isChecked() : !f->Mouse.mEditMechanicalMode;
    f->Mouse.mEditMechanicalMode = down;
    f->Mouse.fSelectObjects = false;
    f->Mouse.fRuboutSelect = false;
    // Ends a drag or selection band in progress, which would otherwise carry on under the new
    // mode.
    f->Mouse.grabbed = false;
    f->Mouse.bandKind = 0;
    f->Mouse.bandShown = false;
    for (const char* other : {"TntSpeedButtonArrow", "TntSpeedButtonRuboutSelect"})
        if (QAbstractButton* o = Button(other))
            o->setChecked(false);
    if (const auto& clear = DeskEditHooks().ClearSelectedObjects)
        clear(false);
    SetAllMechanicalContourSelectionState(false, false, false);
    f->UpdateButtonStatus(true);
    f->SetMouseCursor();
    Repaint();
}

} // namespace

void SpecialHome(uint64_t axes) {
    CursorWAIT();
    MachinePanel& panel = GetMachinePanel();
    bool homed = true;
    if (axes == 1)
        panel.Home_Y();
    else if (axes == 2)
        panel.Home_XYZ();
    else if (axes == 0 || axes == 3)
        panel.Home_X();
    else
        homed = false;
    // Only a value that started a homing move is waited for; 7, for example, goes straight on to
    // the arrow cursor.
    if (homed) {
        platform::SleepMs(20);
        GetStatusUntilInPosition();
    }
    CursorARROW();
}

bool DisableEditMechanicalModeState() {
    if (TFormCNC* f = GetFormCNC())
        f->Mouse.mEditMechanicalMode = false;
    if (QAbstractButton* b = Button("TntSpeedButtonMechanical"))
        b->setChecked(false);
    // The selection call reports whether something changed, and only then is the desk redrawn. The
    // return value below is a constant and does not carry that report.
    const bool changed = SetAllMechanicalContourSelectionState(true, false, false);
    if (TFormCNC* f = GetFormCNC())
        f->UpdateButtonStatus(true);
    if (changed)
        Repaint();
    return true;
}

void InstallContourWindow() {
    InstallContourCommands();
    // A click on an outline's contour switches it on or off, and with it the
    // area a rubout limited to the mechanical layer may cover: a rubout still
    // current was computed for the old outline and is dropped.
    auto& desk = DeskEditHooks();
    // The earlier handler is copied into the lambda before the slot is overwritten. If it is empty
    // or finds no contour, the click counts as not handled and the rubout stays.
    desk.SelectVectorContour = [pick = desk.SelectVectorContour](int32_t i, int32_t x, int32_t y) {
        if (!pick || !pick(i, x, y))
            return false;
        // The rubout is reset here only when NoteRuboutInvalidated returns false; on true the
        // reset is left out.
        if (fUseMechanicalRuboutRegions && !NoteRuboutInvalidated())
            ResetRubout();
        return true;
    };
    ToolSetupHooks().assignContourTool = [](int32_t tool, bool inPlace) {
        return SetMechanicalContourToolId(tool, inPlace);
    };
    GetMachinePanelHooks().leaveEditModes = [] { DisableEditMechanicalModeState(); };
    GetModuleHooks().specialHome = SpecialHome;

    auto& ui = GetUiStateProvider();
    ui.readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        if (TFormCNC* f = GetFormCNC())
            s.EditMechanicalMode = f->Mouse.mEditMechanicalMode;
    });
    // The writer is the way back: a reset of the UI states sets the mouse flag without a button
    // click.
    ui.writers.push_back([](const UI_STATE_RESETS& r) {
        if (TFormCNC* f = GetFormCNC())
            f->Mouse.mEditMechanicalMode = r.EditMechanicalMode;
    });

    RegisterMenuCommand("TntSpeedButtonMechanical", MechanicalClick);
    struct Item {
        const char* first;
        const char* twin;
        void (*action)();
    };
    // Each action serves two menu items. The lambdas must stay without captures, since only those
    // convert to a plain function pointer.
    static const Item items[] = {
        {"Showselectedcontours1", "Showselectedcontours2",
         [] { SetVisibleMechanicalContours(true); }},
        {"Hideselectedcontours1", "Hideselectedcontours2",
         [] { SetVisibleMechanicalContours(false); }},
        {"ToolT0", "ToolT0_2", [] { SetMechanicalContourTool(0); }},
        {"ToolT1", "ToolT1_2", [] { SetMechanicalContourTool(9); }},
        {"Invertselection1", "Invertselection2",
         [] { SetAllMechanicalContourSelectionState(true, true, false); }},
        {"Selectallcontours1", "Selectallcontours2",
         [] { SetAllMechanicalContourSelectionState(true, false, true); }},
        {"Clearsellection1", "Clearsellection2",
         [] { SetAllMechanicalContourSelectionState(true, false, false); }},
    };
    for (const Item& i : items) {
        RegisterMenuCommand(i.first, i.action);
        RegisterMenuCommand(i.twin, i.action);
    }
}

} // namespace meridal
