/*
 * Connects the G-code coordinate system, the markers and registration pins, the insert commands
 * and the surface transformation to the main window. Each of the four install steps fills hook
 * tables in both directions: what the editing code asks of the window, and what the window, undo,
 * output and machine code ask of the editing code. The lambdas read shared globals such as the
 * view, the object list and the fiducial state when they are called, not when they are installed.
 * Slots that may already hold a step are extended with Chain, while the others are simply
 * assigned.
 */
#include "mainwindow/entry/window/CoordsWindow.h"

#include <QAbstractButton>
#include <cstring>

#include "editing/CoordsOverlays.h"
#include "editing/GCodeSystem.h"
#include "editing/InsertObjects.h"
#include "editing/Markers.h"
#include "editing/ObjectCommands.h"
#include "editing/SurfaceTrans.h"
#include "editing/ui/FormSurfaceTransFiducials.h"
#include "foundation/DateStamps.h"
#include "foundation/Files.h"
#include "editing/ui/FormInsertFiducial.h"
#include "editing/ui/FormMarkers.h"
#include "importers/UseOrigin.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/ui/PanelGCode.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/Priority.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/ViewTransform.h"
#include "settings/MachineSettings.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/OutputSettings.h"
#include "project/CNCObj.h"
#include "project/CNCSelect.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/ProjectCommands.h"
#include "project/Undo.h"
#include "toolpaths/MainCommands.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ui/FormInsertHole.h"

namespace meridal {

namespace {

bool InCNCMode() {
    return fModeNC.load() != 0;
}

QAbstractButton* Button(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

// Gives each object on the desk the address of the one shared view, so later changes to that view
// reach them without another call. Empty slots are skipped.
void AllTakeTheView() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i])
            lpCNCObjs[i]->SetDIS(&DIS);
}

// Appends a step to a hook. The old content is copied into the new lambda and runs first; calling
// the hook itself from inside would recurse without end. Chaining the same step twice makes it run
// twice.
void Chain(std::function<void()>& hook, std::function<void()> more) {
    hook = [before = hook, more] {
        if (before)
            before();
        more();
    };
}

// The "Show/Hide tacks/thumbtacks" button: the display switch, kept down
// exactly while markers are shown.
void TacksButtonClick() {
    // The hide comes before the flag changes and the show after it, so each runs under the state
    // it belongs to. From flag 0 the click hides the markers, sets 1 and releases the button; the
    // next click sets 0, presses it and shows them again.
    HideOverlay(ovMarkers);
    fDisableShowMarkers = fDisableShowMarkers ? 0 : 1;
    if (QAbstractButton* b = Button("TntSpeedButtonTacks")) {
        // Qt ignores setChecked on a button that is not checkable, so this has to come first.
        b->setCheckable(true);
        b->setChecked(!fDisableShowMarkers);
    }
    if (!fDisableShowMarkers)
        ShowOverlay(ovMarkers);
}

void InstallGCodeSystem() {
    auto& g = GCodeSystemHooks();
    g.deskHasObjects = [] { return cncObjs_Items > 0; };
    g.machineView = [] { return InCNCMode(); };
    g.windowExists = [] { return GetFormCNC() != nullptr; };
    g.invalidate = [] { InvalidateDesk(); };
    g.clearMachiningWindow = [] { ClearMachiningWindow(); };
    g.freeCNCSelect = [] { FreeCNCSelect(); };
    g.allTakeTheView = AllTakeTheView;
    g.updateButtons = [] {
        // The painter works from its own copy of the fiducial mode, so the copy is renewed
        // together with the buttons. The copy is renewed even when there is no window.
        DeskPaintState().FiducialMode = fFiducialMode;
        if (TFormCNC* f = GetFormCNC())
            f->UpdateButtonStatus(true);
    };
    g.regeneratePrograms = [] {
        // The programs are generated before the process change is handled, so that step already
        // finds the new ones.
        GenerateGCode();
        ComboBoxCNCProcessChange();
    };
    g.displayFlags = [] { return static_cast<uint32_t>(DIS.DisplayFlags); };
    g.setDisplayFlags = [](uint32_t v) { DIS.DisplayFlags = v; };
    g.drawCircle = [](double cx, double cy, double px, double py) {
        DrawFiducialCircleOnDesk(cx, cy, px, py);
    };
    g.bordersSuppressed = [] { return fDisableShowBorders != 0; };

    auto& e = ObjectEditHooks();
    e.shiftGCodeSystem = [](double dx, double dy) { ShiftGCodeSystem(dx, dy); };
    // The caller's centre of rotation is dropped; only the angle is passed on.
    e.rotateGCodeSystem = [](double angle, double, double) { RotateGCodeSystem(angle); };
    e.resetGCodeRotationXY = [] { return Reset_G_Code_RotationXY(); };

    auto& u = GetUndoHooks();
    // Undo keeps the coordinate system as raw bytes. Its buffer must hold at least sizeof FGCS
    // bytes, and FGCS must stay trivially copyable: a string or vector member would break both
    // copies.
    u.getGCS = [](void* out) { std::memcpy(out, &FGCS, sizeof FGCS); };
    u.setGCS = [](const void* in) { std::memcpy(&FGCS, in, sizeof FGCS); };
    u.undoFiducial = [] { FormCNC_UndoFeducial(); };

    // The construction, a project load and entering CNC mode with objects.
    auto& m = GetModuleHooks();
    m.resetGCodeCoordinateSystem = [] { Reset_G_Code_RotationXY(); };
    GetMachinePanelHooks().resetFiducialSystem = [] { Check_And_Reset_G_Code_RotationXY(); };
    GetMachinePanelHooks().clearFiducialMode = [] {
        // Clearing the mode does not go through the updateButtons hook here, so the painter's copy
        // is set by hand.
        ClearFiducialRegistrationMode(false);
        DeskPaintState().FiducialMode = fFiducialMode;
    };
    MainCommandsHooks().ResetFiducialHoles = [] { ResetFiducial(); };

    DeskCNCViews().DrawFiducialAxes = [] { DrawFiducialAxesOnDesk(); };
    Overlay(ovFiducialArc).Draw = [] {
        // The flag flips on each draw, even when no arc point is set, so it tells odd from even
        // draws. An extra or missing draw would turn its meaning round.
        fFiducialArc = !fFiducialArc;
        if (fFiducialArcPoint)
            DrawFiducialCircleOnDesk(fiducial_points[0], fiducial_points[1], FiducialArcPoint_X,
                                     FiducialArcPoint_Y);
    };
    ViewHooks().IsDrawDrillFiducialMirror = [](bool mirror) { return IsDrawDrillFiducialMirror(mirror); };

    RegisterMenuCommand("Resetcoordinatesystem1", [] { Reset_G_Code_RotationXY(); });
    RegisterMenuCommand("FiducialRegistrationMode1", [] { FiducialRegistrationModeToggle(); });
    RegisterMenuCommand("Showpossiblefiducialpoint2positions1", [] {
        if (TFormCNC* f = GetFormCNC()) {
            double x = 0, y = 0;
            // The popup position is in screen pixels and is converted when the command runs, with
            // the view as it is then.
            Screen2RealCoorCNC(f->Mouse.popupX, f->Mouse.popupY, x, y);
            ShowPossibleFiducialPoint2(x, y);
        }
    });
    // The camera features do nothing in this system.
    for (const char* name : {"RotateToCameraPositionFudicalPoint21", "MoveToCameraPosition1"})
        RegisterMenuCommand(name, [] {});
}

void InstallMarkerBindings() {
    auto& h = MarkerHooks();
    h.hideMarkers = [] { HideOverlay(ovMarkers); };
    h.showMarkers = [] { ShowOverlay(ovMarkers); };
    h.modeNC = [] { return InCNCMode(); };
    h.setMemoG = [](const char* text) { FormCNC_SetMemoG(text); };
    Overlay(ovMarkers).Draw = [] { DrawMarkersOnDesk(); };

    // Read once at install, and again in both pin update hooks before the pins are moved, so the
    // pins are placed with the current offset.
    ReadCentralLineOffset();
    DeskHooks().GetCentralLineY = [] { return GetCentralLineY(); };

    auto& m = GetModuleHooks();
    m.installMarkers = [] { Install_Markers(false); };
    m.updateRegistrationPinsPosition = [] {
        ReadCentralLineOffset();
        UpdateRegistrationPinsPosition();
    };
    // The markers are shown after the overlays already in the hook, and likewise removed after the
    // earlier uninstall steps.
    Chain(m.drawFirstOverlays, [] { ShowOverlay(ovMarkers); });
    Chain(m.uninstallToolTables, [] { UnInstall_Markers(false); });
    // A machine-settings change moves the pins onto the new centre line.
    GetMachineChangeHooks().updateRegistrationPinsPosition = [] {
        ReadCentralLineOffset();
        return static_cast<int>(UpdateRegistrationPinsPosition());
    };
    ObjectEditHooks().registrationPins = [] {
        // The caller gets its own list of plain points, so later pin changes do not affect it.
        std::vector<REGISTRATION_PIN> pins;
        for (const PIN_POSITION& p : GetRegistrationPins())
            pins.push_back({p.x, p.y});
        return pins;
    };

    // The pins' Excellon file of the HPGL output set, placed and scaled as
    // the drill writers place the holes.
    h.exportOriginXY = [](double& x, double& y) {
        x = GerberExport_OriginX;
        y = GerberExport_OriginY;
    };
    h.exportScale = [](double& sx, double& sy) {
        sx = GerberExport_ScaleX;
        sy = GerberExport_ScaleY;
    };
    // The origin is subtracted before scaling: with origin 1 and scale 2, an x of 1.5 becomes 1.0.
    // Scaling first would give 2.0.
    h.geXD = [](double x) { return (x - GerberExport_OriginX) * GerberExport_ScaleX; };
    h.geYD = [](double y) { return (y - GerberExport_OriginY) * GerberExport_ScaleY; };
    HpglOutputHooks().exportRegPins = [](const char* path, const char* comment) {
        return Export_RegPins_Drill(path, comment, static_cast<uint32_t>(HPGL_Drill_Format));
    };

    RegisterMenuCommand("TntSpeedButtonTacks", TacksButtonClick);
    RegisterMenuCommand("Tacks1", TacksButtonClick);
    auto addAtMouse = [](bool displayOn) {
        TFormCNC* f = GetFormCNC();
        if (!f)
            return;
        double x = 0, y = 0;
        Screen2RealCoorCNC(f->Mouse.popupX, f->Mouse.popupY, x, y);
        AddThumbtack(x, y, true);
        // TacksButtonClick toggles, so it is called only while markers are hidden; otherwise
        // adding a tack would hide them all.
        if (displayOn && fDisableShowMarkers)
            TacksButtonClick();
    };
    RegisterMenuCommand("AddTumbtackmouseposition1", [addAtMouse] { addAtMouse(false); });
    RegisterMenuCommand("Addtackmouseposition1", [addAtMouse] { addAtMouse(true); });
    RegisterMenuCommand("Edittacks1", [] { ShowFormMarkers(GetFormCNC()); });
    RegisterMenuCommand("EditTacks2", [] {
        if (fDisableShowMarkers)
            TacksButtonClick();
        ShowFormMarkers(GetFormCNC());
    });
    RegisterMenuCommand("AddTumbtackspindleposition1", [] {
        // The position counters are divided by 10000, so a CurX of 25000 places the tack at 2.5.
        // Outside CNC mode the item does nothing.
        if (InCNCMode())
            AddThumbtack(CurX.load() / 10000.0, CurY.load() / 10000.0, true);
    });
}

// The context-menu point, desk inches (Y from the top).
bool PopupPoint(double& x, double& y) {
    TFormCNC* f = GetFormCNC();
    if (!f)
        return false;
    // Both outputs are written only on success; callers must give up on false.
    x = f->Mouse.popupInchX;
    y = f->Mouse.popupInchY;
    return true;
}

// Inserts a hole at the menu's point. The custom form asks for a diameter first and remembers it,
// so the quick item then inserts the same size. Cancelling inserts nothing and keeps the old size.
void InsertHoleItem(bool custom) {
    double x = 0, y = 0;
    if (!PopupPoint(x, y))
        return;
    if (custom) {
        TFormInsertHole dialog(GetFormCNC(), current_fiducial_hole_diameter);
        // The pop-up count is raised just around the modal dialog. Both calls must stay paired, so
        // a return must not slip in between them.
        SetPopUpWindowCountPP();
        dialog.exec();
        SetPopUpWindowCountMM();
        if (!dialog.Accepted())
            return;
        current_fiducial_hole_diameter = dialog.Diameter();
    }
    // InsertHole is given the radius: a stored diameter of 0.125 is passed as 0.0625.
    InsertHole(current_fiducial_hole_diameter * 0.5, x, y);
}

void InsertPadItem(bool custom) {
    double x = 0, y = 0;
    if (!PopupPoint(x, y))
        return;
    if (custom) {
        TFormInsertThroughHole dialog(GetFormCNC(), current_fiducial_pad_hole_diameter,
                                      current_fiducial_pad_diameter);
        SetPopUpWindowCountPP();
        dialog.exec();
        SetPopUpWindowCountMM();
        if (!dialog.Accepted())
            return;
        // Both sizes are stored together and only after acceptance, so a cancelled dialog cannot
        // leave a new hole with an old pad.
        current_fiducial_pad_hole_diameter = dialog.Diameter();
        current_fiducial_pad_diameter = dialog.PadDiameter();
    }
    // The hole goes in as a radius but the pad as a diameter: sizes 0.04 and 0.08 are passed as
    // 0.02 and 0.08.
    InsertRoundThroughHolePad(current_fiducial_pad_hole_diameter * 0.5, current_fiducial_pad_diameter,
                              x, y);
}

// "Target ...": the dialog at the menu's point, kept inside the window.
void InsertTargetItem() {
    TFormCNC* f = GetFormCNC();
    double x = 0, y = 0;
    if (!f || !PopupPoint(x, y))
        return;
    QWidget* surface = f->fmPaint ? static_cast<QWidget*>(f->fmPaint) : f;
    const QPoint at = surface->mapToGlobal(QPoint(f->Mouse.popupX, f->Mouse.popupY));
    // The limit is the window's lower right corner in screen coordinates, 16 pixels inward: for a
    // 1000 by 700 window, the point 984, 684 counted from its top left.
    const QPoint limit = f->mapToGlobal(QPoint(f->width(), f->height())) - QPoint(16, 16);
    if (!ShowFormInsertFiducial(f, at.x(), at.y(), limit.x(), limit.y()))
        return;
    // The use-origin state is saved around the import and restored after it. The pair must enclose
    // the insert, or the state would leak into later imports.
    PushUseOrigin();
    InsertExternalGerber(szInsertTargetFileName, x, y);
    PopUseOrigin();
}

// The size variables bound here are the same ones the dialogs, quick items and captions use, so
// one accepted dialog updates them together. The file name is bound with its buffer size as the
// limit.
void InstallInsertBindings() {
    BindSetting(nullptr, "TargetMDF", szInsertTargetFileName, sizeof szInsertTargetFileName);
    RegisterMenuCommand("Target1", InsertTargetItem);
    BindSetting(nullptr, "FiducialHole[in]", &current_fiducial_hole_diameter);
    BindSetting(nullptr, "FiducialThroughHole[in]", &current_fiducial_pad_hole_diameter);
    BindSetting(nullptr, "FiducialPad[in]", &current_fiducial_pad_diameter);
    RegisterMenuCommand("Hole0050mil1", [] { InsertHoleItem(false); });
    RegisterMenuCommand("Customhole1", [] { InsertHoleItem(true); });
    RegisterMenuCommand("RoundThroughHolePad1", [] { InsertPadItem(false); });
    RegisterMenuCommand("CustomRoundThroughHolePad1", [] { InsertPadItem(true); });
    // The quick items are captioned with the sizes they insert.
    GetUiStateProvider().readers.push_back([](UI_STATE& s, const UI_QUERY&) {
        s.FiducialHoleDiameter = current_fiducial_hole_diameter;
        s.FiducialPadHoleDiameter = current_fiducial_pad_hole_diameter;
        s.FiducialPadDiameter = current_fiducial_pad_diameter;
    });
}

// The surface transformation has no menu item; it runs on message 3342,
// which only its own window posts.
void InstallSurfaceTransBindings() {
    InstallSurfaceTransHooks();
    auto& m = GetModuleHooks();
    m.surfaceTransformation = [] {
        if (GetFormCNC())
            SurfaceTransformation();
    };
    Chain(m.uninstallSurfaceTrans, [] { UnInstallSurfaceTrans(); });
    // 3355/20: the window's grid of fiducial candidates from the drilled holes.
    m.selectFiducialPoints = [](int columns, int rows) {
        // The transformation object is created on first use, because the selection may be asked
        // for before it exists.
        if (!SurfaceTrans)
            InstallSurfaceTrans();
        // The window is refilled only when points were selected; with a result of 0 it keeps its
        // present content.
        if (SelectFiducialPoints(columns, rows, fFiducialMirror ? 1 : 0) > 0)
            UpdateFormSurfaceTransFiducials();
    };
    GetProjectCommandHooks().uninstallSurfaceTrans = [] { UnInstallSurfaceTrans(); };
    ProgramSetHooks().fiducialsCleared = [] {
        // Without a transformation object there are no points to clear, and the window is left
        // alone.
        if (SurfaceTrans) {
            SurfaceTrans->Clear();
            UpdateFormSurfaceTransFiducials();
        }
    };
    auto& h = SurfaceTransformationHooks();
    h.windowExists = [] { return GetFormCNC() != nullptr; };
    h.modeNC = [] { return InCNCMode(); };
    h.switchNC = [](bool on) { GetMachinePanel().SwitchNC(on, false); };
    h.currentProgram = [] { return CurrentCNCProcess; };
    h.selectProgram = [](uint32_t code) { SelectCNCProcess(code, false); };
    h.mirrored = [] { return fFiducialMirror; };
    h.centralLineY = [] { return GetCentralLineY(); };
    h.saveHistoryCopy = [] {
        char name[261] = {};
        GetFileNameOnly(szCurrentProjectPath, name, sizeof name);
        // An old date stamp is removed from the bare project name first, so stamps do not pile up
        // with each copy. An empty string tells the caller that either the naming or the saving
        // failed.
        RemoveDateStamp(name);
        char path[600] = {};
        if (!MakeHistoryFileNameWithDateStamp(path, sizeof path, name) || !path[0])
            return std::string();
        return SaveProject_Ex2(path, false) ? std::string(path) : std::string();
    };
    h.exportLayers = [](const std::string& folder, GERBER_EXPORT_FILES_STRUCT* files) {
        return ExportCorrectedLayers(folder, files);
    };
    h.reimport = [](const GERBER_EXPORT_FILES_STRUCT& files) { return ReimportExportedLayers(files); };
    h.refreshAfter = [] {
        // An empty desk does not count as a changed project. The views are handed out again before
        // the repaint, since a reimport may have put new objects on the desk.
        if (cncObjs_Items > 0)
            ++ProjectChanged;
        AllTakeTheView();
        InvalidateDesk();
        if (TFormCNC* f = GetFormCNC())
            f->UpdateButtonStatus(true);
    };
    h.storeUndo = [](int32_t type, const char* snapshot) {
        // The snapshot is passed through a global that is set only for this call. Left set, it
        // would still be there for the next, unrelated undo step.
        lpUndoAdoptFile = snapshot;
        const bool ok = Undo_Store(type, false);
        lpUndoAdoptFile = nullptr;
        return ok;
    };
    h.refillWindow = [] { UpdateFormSurfaceTransFiducials(); };
}

} // namespace

// Meant to run once: a second run would chain the marker and surface steps again and add another
// caption reader.
void InstallCoordsWindow() {
    InstallSurfaceTransBindings();
    InstallGCodeSystem();
    InstallMarkerBindings();
    InstallInsertBindings();
}

} // namespace meridal
