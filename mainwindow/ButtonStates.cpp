// The main window's refresh routines: the CAM-side buttons, the machine panel
// and the main menu are recomputed from the current state and written by
// name, only where a property changed.
#include <QCursor>
#include <QToolButton>
#include <QInputDevice>
#include <QPointingDevice>

#include "foundation/Translate.h"
#include "foundation/ui/Focus.h"
#include "mainwindow/ControlStates.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/ButtonRules.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModes.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"

namespace {

using meridal::CONTROL_LOOK;
using meridal::LookOfControl;

// The largest number of touch points of the touch screens present.
int32_t TouchPoints() {
    // Stays 0 when no touch screen is attached, and the largest value wins rather than the sum:
    // two screens with 5 and 10 points give 10. The device list is read on each call, so a screen
    // plugged in later is counted.
    int32_t most = 0;
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::TouchScreen)
            if (const auto* p = qobject_cast<const QPointingDevice*>(d))
                most = std::max<int32_t>(most, p->maximumPoints());
    return most;
}

// Compares the four fields that decide whether the resets are written back. LastView1Mode is left
// out, so a change in it alone makes this return false; UpdateButtonStatus copies that one into
// last_view1_mode itself.
bool ResetsDiffer(const meridal::UI_STATE& s, const meridal::UI_STATE_RESETS& r) {
    return r.DrawRubout != s.DrawRubout || r.NeedRuboutReCalc != s.NeedRuboutReCalc ||
           r.ObjectSelectMode != s.ObjectSelectMode ||
           r.EditMechanicalMode != s.EditMechanicalMode;
}

} // namespace

// Builds the snapshot the rule functions work on, going from general to specific: window globals
// first, then the desk's placements, then ReadUiState, which runs last so that its values win over
// the earlier ones.
void TFormCNC::GatherUiState(meridal::UI_STATE& s, const meridal::UI_QUERY& query) {
    // Everything the caller put into s is lost here, so extra fields such as AdminMode have to be
    // set after this call, and again after a repeated one.
    s = {};
    s.CNCMode = fModeNC.load() == 1;
    s.DisplayMode = static_cast<uint32_t>(DIS.DisplayFlags);
    s.GlobalViewMode = GlobalViewMode;
    s.ActiveDrawLayerOrder = active_draw_layer_order;
    s.LastView1Mode = last_view1_mode;
    s.DisableTranslateControls = fDisableTranslateControls;
    s.OldStyle = OldStyle_PanelTools_R;
    s.DisableShowMarkers = fDisableShowMarkers != 0;
    s.MeridPrinter = fEnableMeridPrinter;
    s.ModeUnits = ModeUnits;
    s.EnableDoubleBuffered = fEnableDoubleBufferedFrameBuffer != 0;
    s.ContourDirectionMode = ContourDirectionMode;
    s.DrawOriginPoint = fShowOrigin != 0;
    s.MouseMeasurementMode = Mouse.fMouseMeasurementMode;
    s.TransparentCamDrawMode = fTransparentGerberMode != 0;
    if (TntSpeedButtonControlATC)
        s.ControlATCLeft = TntSpeedButtonControlATC->x();
    // The desk's own view of the placements; the project's reader refines it.
    const auto& desk = meridal::DeskPlacementHooks();
    // The desk's count is only the fallback: when the placementCount hook is installed, its number
    // replaces it and sizes the list below.
    s.PlacementCount = desk.Count ? desk.Count() : 0;
    if (const auto& count = meridal::GetModuleHooks().placementCount)
        s.PlacementCount = count();
    if (desk.Get) {
        // A negative count gives an empty list, and the loop below does not run either.
        s.Placements.resize(static_cast<size_t>(std::max(s.PlacementCount, 0)));
        for (int32_t i = 0; i < s.PlacementCount; ++i) {
            DESK_PLACEMENT p;
            // A placement that can't be read keeps its default entry, so list index and placement
            // number stay equal. With three placements and number 1 failing, entries 0 and 2 are
            // filled and entry 1 stays at its defaults.
            if (!desk.Get(i, &p))
                continue;
            meridal::UI_PLACEMENT& u = s.Placements[static_cast<size_t>(i)];
            u.Exists = p.Exists;
            u.Visible = p.Visible;
            u.Selected = p.Selected;
            u.Layer = p.Layer;
            u.Stencil = p.Stencil;
        }
    }
    meridal::ReadUiState(s, query);
}

void TFormCNC::UpdateButtonStatus(bool all) {
    // Cleared before the state is read, so that a value set by something called further down is
    // not wiped by this line.
    iUpdateButtonStatus = 0;
    ++UpdateButtonStatusCount;
    meridal::UI_STATE s;
    GatherUiState(s, {});
    const meridal::BUTTON_RULES_RESULT r = meridal::ButtonStatusRules(s);
    LastControlWrites = meridal::ApplyControlEntries(this, r.Entries);
    // Copied on every refresh, because ResetsDiffer does not look at this field.
    last_view1_mode = r.Resets.LastView1Mode;
    // Compared with the snapshot the rules were given, so the write-back is skipped when they left
    // all four modes alone.
    if (ResetsDiffer(s, r.Resets))
        meridal::WriteUiStateResets(r.Resets);
    if (!all)
        return;
    // The modes the rules switched off (the select tool with the last
    // placement gone) show in the cursor at once, not at the next move.
    SetMouseCursor();
    if (fmPaint && fmPaint->isVisible())
        SetFocus_Ex(fmPaint);
}

void TFormCNC::UpdateCNCButtonStatus() {
    meridal::UI_STATE s;
    GatherUiState(s, {});
    const auto& provider = meridal::GetUiStateProvider();
    // The hook is optional. It runs between the gathering, which would clear its changes to s, and
    // the rules, which have to see them.
    if (provider.machinePanelSteps)
        provider.machinePanelSteps(s);
    LastControlWrites = meridal::ApplyControlEntries(this, meridal::CNCButtonStatusRules(s));
    // The notice over the desk follows the same machine state.
    ShowMessageProc();
}

// The order matters: the first two calls bring the buttons and the object menu up to date, and the
// main menu rules then read the look of some of those controls. LastControlWrites ends up holding
// the result of the last pass only.
void TFormCNC::On_WM_INITMENU() {
    UpdateButtonStatus(true);
    UpdateTntPopupMenuObjects(this);
    meridal::UI_STATE s;
    GatherUiState(s, {});
    // The settings that only the menu rules need are added here, after GatherUiState has reset s.
    s.EnableODB = meridal::SettingInt(nullptr, "ODBpp") != 0;
    s.RotateAngleGrid = meridal::SettingInt(nullptr, "AngularGrig") != 0;
    s.DisableMachineSelector = meridal::SettingInt(nullptr, "DBMS") != 0;
    s.PrinterDriverInputType = meridal::SettingInt(nullptr, "PDI");
    s.AdminMode = meridal::SettingInt(nullptr, "AdminMode") != 0;
    s.GestureReady = !fFirstShow; // gestures are taken at the first show
    s.TouchPoints = TouchPoints();
    for (int i = 0; i < meridal::kLanguages; ++i) {
        s.LanguageSupported[i] = IsSupporttedLanguage(meridal::kLanguageCodes[i]);
        s.LanguageCurrent[i] = IsLanguage(meridal::kLanguageCodes[i]);
    }
    const meridal::ControlEntries e = meridal::MainMenuRules(
        s, LookOfControl(this, "TntSpeedButtonToolChange"),
        LookOfControl(this, "TntSpeedButtonRunG0"), LookOfControl(this, "TntSpeedButtonGStop"),
        LookOfControl(this, "TntSpeedButtonEmStop"),
        LookOfControl(this, "TntSpeedButtonDrillToolTable"));
    LastControlWrites = meridal::ApplyControlEntries(this, e);
}

// A null sender means there is no object under the menu: the remembered object is dropped, no
// placement gets selected, and the rules are told so through their second argument.
void TFormCNC::UpdateTntPopupMenuObjects(QObject* sender) {
    if (!sender)
        cncObj_PopupMenu = nullptr;
    // Without a drawing surface the coordinates of the previous call stay in force.
    if (fmPaint) {
        const QPoint mouse = fmPaint->mapFromGlobal(QCursor::pos());
        MenuObjects_MouseX = mouse.x();
        MenuObjects_MouseY = mouse.y();
    }
    // Built only after the object and the mouse position are settled, since it takes their values
    // as they are now.
    const meridal::UI_QUERY query{cncObj_PopupMenu, PopupMenuX, PopupMenuY, MenuObjects_MouseX,
                                  MenuObjects_MouseY};
    meridal::UI_STATE s;
    GatherUiState(s, query);
    const auto& provider = meridal::GetUiStateProvider();
    // A right press on an unselected placement selects it with its group.
    if (sender && cncObj_PopupMenu && s.PopupPlacement && !s.PopupSelected &&
        provider.selectObjectOrGroup) {
        provider.selectObjectOrGroup(cncObj_PopupMenu);
        // The selection has just changed, so the snapshot is taken again; otherwise the rules
        // would still see the placement as unselected.
        GatherUiState(s, query);
    }
    meridal::OBJECT_MENU_LOOKS looks;
    looks.ZoomPlus = LookOfControl(this, "TntSpeedButtonZoomPlus");
    looks.ZoomMinus = LookOfControl(this, "TntSpeedButtonZoomMinus");
    looks.RuboutSelect = LookOfControl(this, "TntSpeedButtonRuboutSelect");
    const meridal::BUTTON_RULES_RESULT r = meridal::ObjectMenuRules(s, sender != nullptr, looks);
    LastControlWrites = meridal::ApplyControlEntries(this, r.Entries);
    if (ResetsDiffer(s, r.Resets))
        meridal::WriteUiStateResets(r.Resets);
}

void TFormCNC::TntPopupMenuCNC2Popup() {
    if (fmPaint) {
        const QPoint mouse = fmPaint->mapFromGlobal(QCursor::pos());
        // This menu keeps its own mouse position, apart from the one UpdateTntPopupMenuObjects
        // stores.
        MenuCNC2Popup_MouseX = mouse.x();
        MenuCNC2Popup_MouseY = mouse.y();
    }
    meridal::UI_STATE s;
    GatherUiState(s, {cncObj_PopupMenu, PopupMenuX, PopupMenuY, MenuCNC2Popup_MouseX,
                      MenuCNC2Popup_MouseY});
    s.AdminMode = meridal::SettingInt(nullptr, "AdminMode") != 0;
    LastControlWrites = meridal::ApplyControlEntries(this, meridal::MachineMenuRules(s));
}

void TFormCNC::TntPopupMenuOptionsPopup() {
    meridal::UI_STATE s;
    GatherUiState(s, {});
    // The looks are read from the live controls, so the menu entries follow what the buttons show
    // at this moment.
    meridal::OPTIONS_MENU_LOOKS looks;
    looks.DrawRawGerberView = LookOfControl(this, "TntSpeedButtonDrawRawGerberView");
    looks.Tacks = LookOfControl(this, "TntSpeedButtonTacks");
    looks.ProblemDetector = LookOfControl(this, "TntSpeedButtonProblemDetector");
    looks.ForcedInsulation = LookOfControl(this, "TntSpeedButtonForcedInsulation");
    looks.FullRubout = LookOfControl(this, "TntSpeedButtonFullRubout");
    LastControlWrites = meridal::ApplyControlEntries(this, meridal::OptionsMenuRules(s, looks));
}
