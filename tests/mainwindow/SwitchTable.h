// Every switch of the main window that shows a state, with the flag of the
// program it mirrors: the latching tool-bar buttons (their pressed state), the
// checkable items of the menus (their check mark) and the options menu's
// items (their state picture). The road helper prints each row as
//   state LABEL CONTROL SHOWN FLAG SETTING
// where SHOWN is what the control shows (1 on, 0 off, -1 nothing shown),
// FLAG the program's flag and SETTING the settings key the flag is stored
// under ("-" when it is not stored).
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <string>
#include <vector>

#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModes.h"
#include "editing/GCodeSystem.h"
#include "foundation/Translate.h"
#include "geometry/InsulationSettings.h"
#include "machine/MachinePanel.h"
#include "mainwindow/ControlStates.h"
#include "mainwindow/FormCNC.h"
#include "project/CNCSelect.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "settings/SettingsGlobals.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/JobSwitches.h"

namespace meridal::test {

enum class SwitchLook {
    Down,    // a tool button's pressed state
    Checked, // a menu item's check mark
    Picture, // an options item's state picture
};

struct SWITCH_ROW {
    const char* Control; // object name
    SwitchLook Look;
    const char* Setting; // the settings key the flag is stored under, or null
    std::function<bool()> Flag;
};

inline const std::vector<SWITCH_ROW>& SwitchRows() {
    using L = SwitchLook;
    auto f = [] { return FormCNC; };
    static const std::vector<SWITCH_ROW> rows = {
        // The tool bar's latching buttons.
        {"TntSpeedButtonArrow", L::Down, nullptr, [f] { return f()->Mouse.fSelectObjects; }},
        {"TntSpeedButtonMechanical", L::Down, nullptr,
         [f] { return f()->Mouse.mEditMechanicalMode; }},
        {"TntSpeedButtonRuboutSelect", L::Down, nullptr, [f] { return f()->Mouse.fRuboutSelect; }},
        {"TntSpeedButtonProcessRubout", L::Down, nullptr,
         [] { return fShowPolyRubout != 0 && NeedRuboutReCalc == 0; }},
        {"TntSpeedButtonTacks", L::Down, nullptr, [] { return fDisableShowMarkers == 0; }},
        {"TntSpeedButtonProblemDetector", L::Down, nullptr, [] { return fCalcProblems; }},
        {"TntSpeedButtonFullRubout", L::Down, nullptr, [] { return fProcessFullRubout; }},
        {"TntSpeedButtonForcedInsulation", L::Down, nullptr, [] { return fCalcForcedInsulation; }},
        {"TntSpeedButtonDrawRawGerberView", L::Down, nullptr,
         [] { return DeskPaintState().DrawRawGerberDown; }},
        {"TntSpeedButton1", L::Down, nullptr, [] { return (DIS.DisplayFlags & 0x800) != 0; }},
        {"TntSpeedButtonDrawMode29", L::Down, nullptr,
         [] { return (DIS.DisplayFlags & 0x10) != 0; }},
        {"TntSpeedButtonDrawMode23", L::Down, nullptr,
         [] { return (DIS.DisplayFlags & ~0x800u) == 0x6000; }},
        {"TntSpeedButton82", L::Down, nullptr, [] { return (DIS.DisplayFlags & ~0x800u) == 0x12000; }},
        {"TntSpeedButtonSetPCB", L::Down, nullptr, [] { return StencilMode == 0; }},
        {"TntSpeedButtonSetStencilTop", L::Down, nullptr, [] { return StencilMode == 1; }},
        {"TntSpeedButtonSetStencilBottom", L::Down, nullptr, [] { return StencilMode == 2; }},
        {"TntSpeedButtonCOPPER_TOP", L::Down, nullptr,
         [] { return DIS.DisplayFlags == 0xD2000; }},
        {"TntSpeedButtonCOPPER_BOTTOM", L::Down, nullptr,
         [] { return DIS.DisplayFlags == 0x152000; }},
        // View.
        {"EnableDoubleBufferedFrameBuffer1", L::Checked, "EDBFB",
         [] { return fEnableDoubleBufferedFrameBuffer != 0; }},
        {"TransparentGerberMode1", L::Checked, nullptr, [] { return fTransparentGerberMode != 0; }},
        {"ShowOrigin1", L::Checked, "ShowOrigin2", [] { return fShowOrigin != 0; }},
        {"MouseMeasure1", L::Checked, nullptr,
         [f] { return f()->Mouse.fMouseMeasurementMode == 2; }},
        {"MouseInfoMode1", L::Checked, nullptr,
         [f] { return f()->Mouse.fMouseMeasurementMode == 3; }},
        // Units (the view menu's and the object menu's).
        {"mil1", L::Checked, "Units[mm]", [] { return ModeUnits == 0; }},
        {"mm1", L::Checked, "Units[mm]", [] { return ModeUnits == 1; }},
        // CAM.
        {"Selectobjects3", L::Checked, nullptr, [f] { return f()->Mouse.fSelectObjects; }},
        {"ObjectsRotationWithAngularStep15deg", L::Checked, "AngularGrig",
         [f] { return f()->fRotateAngleGrid; }},
        {"ToolCuttingDirectionConventional1", L::Checked, "CDM",
         [] { return ContourDirectionMode == 1; }},
        {"ToolCuttingDirectionClimp1", L::Checked, "CDM", [] { return ContourDirectionMode == 2; }},
        // CNC.
        {"ChasemouseSpindlemode1", L::Checked, nullptr,
         [] { return GetMachinePanel().fChaseMouseMode; }},
        {"ScrollinView1", L::Checked, nullptr,
         [] { return GetMachinePanel().fScrollSpindleInView; }},
        // Settings: the language.
        {"English1", L::Checked, nullptr, [] { return IsLanguage("EN"); }},
        // File: the printer driver's input.
        {"GerberPositive1", L::Checked, "PDI", [] { return nPrinterInputMode == 1; }},
        {"GerberNegative1", L::Checked, "PDI", [] { return nPrinterInputMode == 2; }},
        {"Engraving1", L::Checked, "PDI", [] { return nPrinterInputMode == 0; }},
        // The options menu.
        {"ShowSpindlePath1", L::Picture, nullptr,
         [] { return DeskPaintState().DrawRawGerberDown; }},
        {"Showthumbtags1", L::Picture, nullptr, [] { return fDisableShowMarkers == 0; }},
        {"ProblemDetector1", L::Picture, nullptr, [] { return fCalcProblems; }},
        {"ForcedInsulation1", L::Picture, nullptr, [] { return fCalcForcedInsulation; }},
        {"FullRubout1", L::Picture, nullptr, [] { return fProcessFullRubout; }},
        {"TransparentGerberMode1", L::Picture, nullptr, [] { return fTransparentGerberMode != 0; }},
        {"InsulationproblemDetector1", L::Picture, nullptr,
         [] { return fInsulationProblemDetector; }},
        {"FishTail11", L::Picture, "FishTailFix", [] { return fFishTailFix; }},
        // The object and machine menus.
        {"Selectobjects1", L::Checked, nullptr, [f] { return f()->Mouse.fSelectObjects; }},
        {"FiducialRegistrationMode1", L::Checked, nullptr, [] { return fFiducialMode; }},
        {"UseMechanicalLayers1", L::Checked, nullptr, [] { return fUseMechanicalLayerAsRegion; }},
        {"UseMechanicalLayerCutouts1", L::Checked, nullptr,
         [] { return fUseMechanicalLayerAsRegionCutout; }},
    };
    return rows;
}

// What the user sees: the buttons as they are, the menus as they open.
inline void OpenEveryMenu(TFormCNC* form) {
    for (QAction* a : form->menuBar()->actions())
        if (QMenu* menu = a->menu())
            menu->aboutToShow();
    for (QMenu* menu : {form->TntPopupMenuObjects, form->TntPopupMenuCNC2, form->TntPopupMenuOptions})
        if (menu)
            menu->aboutToShow();
}

// What the row's control shows: 1 on, 0 off, -1 no such control or no state.
inline int Shown(TFormCNC* form, const SWITCH_ROW& row) {
    const QString name = QString::fromLatin1(row.Control);
    if (row.Look == SwitchLook::Down) {
        auto* b = form->findChild<QAbstractButton*>(name);
        return b ? (b->isCheckable() && b->isChecked() ? 1 : 0) : -1;
    }
    auto* a = form->findChild<QAction*>(name);
    if (!a)
        return -1;
    if (row.Look == SwitchLook::Checked)
        return a->isCheckable() && a->isChecked() ? 1 : 0;
    const QVariant state = a->property(kMenuStateProperty);
    return state.isValid() ? state.toInt() : -1;
}

inline std::string Look(SwitchLook l) {
    return l == SwitchLook::Down ? "down" : l == SwitchLook::Checked ? "checked" : "picture";
}

} // namespace meridal::test
