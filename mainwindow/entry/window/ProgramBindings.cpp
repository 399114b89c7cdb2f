// What the program entry installs before the window runs: every hook of
// the libraries that own them, in the order the window's construction
// relies on. The program calls it once at start, before RunMeridal; a test
// program that drives the real window calls it the same way.

#include "mainwindow/entry/window/ProgramBindings.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include "editing/DeskEditing.h"
#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "foundation/BusyCursor.h"
#include "foundation/Utils.h"
#include "foundation/ui/FormProcess.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/GCodeGenInstall.h"
#include "gerber/ApertureCircle.h"
#include "interpreter/GCodeProgram.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/MachineCommand.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/ui/MachineUiState.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/MdLinkWindow.h"
#include "mainwindow/ComputeWindow.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/ProjectMenu.h"
#include "appcore/MessageMap.h"
#include "mainwindow/Program.h"
#include "appcore/CloseQuery.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "desk/BatchDraw.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "desk/DeskPaint.h"
#include "desk/ViewModes.h"
#include "desk/DeskMouse.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/DrillTableBindings.h"
#include "mainwindow/entry/ForcedInsulationBindings.h"
#include "mainwindow/entry/LayerModeBindings.h"
#include "mainwindow/entry/window/RuboutWindow.h"
#include "mainwindow/entry/window/ContourWindow.h"
#include "mainwindow/entry/window/ObjectWindow.h"
#include "mainwindow/entry/window/PanelWindow.h"
#include "mainwindow/entry/window/CoordsWindow.h"
#include "mainwindow/entry/window/RegionWindow.h"
#include "mainwindow/entry/window/TabWindow.h"
#include "mainwindow/entry/window/HoleWindow.h"
#include "mainwindow/entry/window/SelectionFrames.h"
#include "mainwindow/entry/MenuCommandBindings.h"
#include "mainwindow/entry/window/Rs274dWindow.h"
#include "mainwindow/entry/window/ImportPreviewBindings.h"
#include "mainwindow/entry/window/GerberBrowserBindings.h"
#include "mainwindow/entry/window/BrowserExportBindings.h"
#include "mainwindow/entry/NoticeBindings.h"
#include "mainwindow/entry/PickAndPlaceBindings.h"
#include "mainwindow/entry/PlatformBindings.h"
#include "mainwindow/entry/ProjectBindings.h"
#include "mainwindow/entry/SettingsBindings.h"
#include "mainwindow/entry/StatusBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "mainwindow/entry/window/ModuleLifeWindow.h"
#include "mainwindow/entry/window/SetupBindings.h"
#include "mainwindow/entry/window/EditorBindings.h"
#include "mainwindow/entry/window/ToolSetupWindow.h"
#include "mainwindow/entry/window/MachineDialogBindings.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "mainwindow/entry/window/MdLinkWindowBindings.h"
#include "mainwindow/entry/window/ToolTableDialogs.h"
#include "mainwindow/entry/window/ToolSettingsDialogs.h"
#include "appcore/UiStateProvider.h"
#include "odb/OdbHooks.h"
#include "odb/ui/FormCAM350.h"
#include "gcodegen/VectorClip.h"
#include "importers/ui/ImportersInstall.h"
#include "importui/ui/ExcellonImportInstall.h"
#include "mainwindow/entry/window/PrinterBindings.h"
#include "mainwindow/entry/window/ExportBindings.h"
#include "mainwindow/entry/window/PrintBindings.h"
#include "mainwindow/entry/window/TextInsertWindow.h"
#include "toolpaths/IsolationJobs.h"
#include "output/ui/FormOutput.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "project/RecentProjects.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutSession.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTable.h"

namespace {

// The main window's side of opening a project: overlays, view mode, buttons,
// drawing round and the coordinate system. The window-only helpers (hole
// selection, stencil buttons, panorama) come with their owners.
void InstallProjectWindowHooks() {
    auto& p = meridal::GetProjectHooks();
    auto surface = [] { return FormCNC ? FormCNC->fmPaint : nullptr; };
    p.disableTransparentDrawing = [surface] {
        if (!fTransparentGerberMode)
            return;
        fTransparentGerberMode = 0;
        if ((GlobalViewMode & 3) == 3 && FormCNC) {
            if (auto* s = surface())
                s->Invalidate();
            FormCNC->UpdateButtonStatus(true);
        }
    };
    p.hideInverted = [] {
        if (FormCNC)
            FormCNC->HideInverted();
    };
    p.showInverted = [] {
        if (FormCNC)
            FormCNC->ShowInverted();
    };
    p.showBothSides = [surface] {
        if (GlobalViewMode == 3)
            return;
        GlobalViewMode = 3;
        if (auto* s = surface())
            s->Invalidate();
    };
    p.updateButtonStatus = [] {
        if (FormCNC)
            FormCNC->UpdateButtonStatus(true);
    };
    p.invalidate = [surface] {
        if (auto* s = surface())
            s->Invalidate();
    };
    p.nextDrawRound = [] { ++dwUniqueDrawID; };
    // The machine side owns the coordinate system and repaints when it was in use.
    p.resetGCS = [] { meridal::CallHook(meridal::GetModuleHooks().resetGCodeCoordinateSystem); };
}

// The computation commands of the main window: their window hooks, the
// callers that reach them from lower libraries, and their settings.
void InstallComputationCommands() {
    auto& mc = meridal::MainCommandsHooks();
    mc.ShowFormProcess = [] { ShowFormProcess(GetFormCNC()); };
    mc.HideFormProcess = [] { HideFormProcess(); };
    mc.IdleLoopCounter = &Idle_Loop_Counter;
    mc.IsFormEnabled = [] { return IsFormCNCEnabled(); };
    mc.EnableForm = [](bool on) { EnableFormCNC(on); };
    mc.IdleLoop_Ex = [] { return IdleLoopPending(); };
    mc.PaintPending = [] {
        if (FormCNC && FormCNC->fmPaint)
            FormCNC->fmPaint->UpdateWindow();
    };
    mc.InvalidateSurface = [] {
        if (FormCNC && FormCNC->fmPaint)
            FormCNC->fmPaint->Invalidate();
    };
    mc.FocusSurface = [] {
        if (FormCNC && FormCNC->fmPaint)
            FormCNC->fmPaint->setFocus();
    };
    mc.UpdateButtonStatus = [](bool all) {
        if (FormCNC)
            FormCNC->UpdateButtonStatus(all);
    };
    mc.PostRepaint = [] { return FormCNC_PostMessage(3328, 0, 0); };
    // While a computation waits, the progress window moves and events run.
    auto& jobs = meridal::JobSystemHooks();
    jobs.ProcessEvents = [] { IdleLoopPending(); };
    jobs.UpdateFormProcess = [](int percent) { UpdateFormProcess(percent); };
    // An import calculates its layer on this thread: its waits for the
    // layer's workers keep the window alive as the rounds' waits do.
    meridal::ContentJobHooks().WindowWaitAllowed = [] { return CalculationWindowWaitAllowed(); };

    auto& loader = meridal::ObjectLoaderHooks();
    loader.ProcessAllGerberOperations = [](bool keep) { ProcessAllGerberOperations(keep); };
    loader.EnterIdleLoop = [] { BeginIdleLoop(); };
    loader.LeaveIdleLoop = [] { EndIdleLoop(); };
    auto& project = meridal::GetProjectHooks();
    project.processAllGerberOperations = [](bool keep) { ProcessAllGerberOperations(keep); };
    project.beginIdleLoop = [] { BeginIdleLoop(); };
    project.endIdleLoop = [] { EndIdleLoop(); };
    // The CNC button recomputes what is outdated, then orders the placements.
    auto& panel = meridal::GetMachinePanelHooks();
    panel.doCalculate = [](bool keep) { return DoCalculate(keep); };
    panel.sortObjects = [] { SortObjects(); };

    meridal::BindSetting(nullptr, "MTDI[mil]", &MinToolDiameter);
    meridal::BindSetting(nullptr, "MTDC[mil]", &MinToolDiameterCut);
    meridal::BindSetting(nullptr, "MTDS[mil]", &MinToolDiameterStencil);
}

// Each library above the main window installs its construction and close
// steps here as it is built; an empty hook is skipped.
void InstallModuleHooks() {
    meridal::InstallToolTablesHooks();
    // ODB++ jobs: the archive unpacker and the converter of the import commands.
    meridal::InstallOdbHooks();
    meridal::InstallCam350Dialog();
    // Machining-parameter getters, G-code settings rows and the "GCode" section.
    meridal::InstallGCodeGenHooks();
    // Depth comments written by the G-code writer come back as depth records.
    meridal::SetDepthCommentReader(&GetToolDepthFromCommentDC4080);
    // Settings rows whose variables these libraries own.
    meridal::BindModuleSettings();
    // Job bodies and the thread limit of the calculation threads; the first
    // position of loaded content.
    meridal::InstallToolPathJobs();
    meridal::InstallBoardEditing();
    // The desk's paint reaches the placements through these.
    meridal::InstallDeskBindings();
    // The information memo, its contour warnings and its refresh requests.
    meridal::InstallStatusBindings();
    meridal::ObjectLoaderHooks().UpdateTextInfo = [] {
        if (FormCNC)
            FormCNC->UpdateTextInfo();
    };
    meridal::GetProjectHooks().updateTextInfo = [] {
        if (FormCNC)
            FormCNC->UpdateTextInfo();
    };
    meridal::InstallCNCViewBindings();
    meridal::GetUtilsHooks().freeDrawBuffer = [] { FreeDrawBuffer(); };

    // Project files: tool-table files, job switches and the rubout counter
    // of the higher libraries; undo's select-all and delete.
    meridal::InstallProjectToolHooks();
    meridal::InstallProjectRuboutSession();
    meridal::InstallDeskSelectionHooks();
    meridal::InstallDrillTableBindings();
    // The desk's mouse, key and gesture handlers: selection and moves, the
    // chase jog and the machine's question box.
    meridal::InstallDeskEditing();
    auto& edit = meridal::DeskEditHooks();
    edit.ChaseMouseMode = [] { return meridal::GetMachinePanel().fChaseMouseMode; };
    edit.JogChaseMouse = [](double x, double y) { meridal::GetMachinePanel().JogChaseMouse(x, y); };
    edit.HomeInProgress = [] { return HomeInProgress.load() > 0; };
    edit.ToolChangeInProgress = [] { return CNCMachine_ToolChangeInProgress.load() != 0; };
    edit.MessageBoxNC = [](const std::string& text, const std::string& caption, uint32_t type) {
        return MessageBoxNC(text, caption, type);
    };
    meridal::GetProjectHooks().waitMultiThread = [] { WaitMultiThread(); };
    meridal::GetProjectHooks().settings.DrillLayer = &DrillLayer;
    InstallProjectWindowHooks();

    auto& hooks = meridal::GetModuleHooks();
    // The undo store lives as long as the main window.
    hooks.installUndo = [] { Install_Undo(); };
    hooks.uninstallUndo = [] { UnInstall_Undo(); };
    // Placements and groups live as long as the main window.
    hooks.installCNCObjs = [] { InstallCNCObjs(); };
    hooks.uninstallCNCObjs = [] { UnInstallCNCObjs(); };
    hooks.placementCount = [] { return cncObjs_Items; };
    // The board loaders' prompt, progress window, waits and drilling side.
    auto& loader = meridal::ObjectLoaderHooks();
    loader.MessageBox = [](const char* text, const char* caption, uint32_t flags) {
        const auto icon =
            (flags & 0xF0) == kMbIconError ? QMessageBox::Critical : QMessageBox::Warning;
        QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text),
                        QMessageBox::Ok | QMessageBox::Cancel, GetFormCNC());
        return box.exec() == QMessageBox::Cancel ? kIdCancel : kIdOk;
    };
    loader.ShowFormProcess = [] { ShowFormProcess(GetFormCNC()); };
    loader.HideFormProcess = [] { HideFormProcess(); };
    loader.WaitWorkers = [] { WaitMultiThread(); };
    loader.GetDrillLayer = [] { return static_cast<int>(DrillLayer); };
    loader.SetDrillLayer = [](int side) { DrillLayer = side; };
    // The panorama's thumbnails are made at its box's width.
    loader.InvalidatePanorama = [] {
        if (TFormCNC* f = GetFormCNC())
            f->PaintBoxPanorame->update();
    };
    loader.PanoramaWidth = [] {
        const TFormCNC* f = GetFormCNC();
        return f && f->PaintBoxPanorameWidth > 0 ? f->PaintBoxPanorameWidth : 200;
    };
    hooks.loadToolTables = [] { LoadInsulationToolTable_Global(); };
    // The tools those loads left out are told once the window shows.
    meridal::GetProgramHooks().startNotice = [] { return meridal::TakeToolFileRefusalNotice(); };
    hooks.loadSingleTools = [] {
        LoadSingleTools();
        CheckSingleTools();
        CheckInsulationTools(nullptr, nullptr);
    };
    hooks.saveSingleTools = [] { SaveSingleTools(); };
    hooks.saveToolTables = [] { SaveInsulationToolTable_Global(); };
    // The round-pen cache of the rasteriser: emptied before each computation,
    // released at close.
    meridal::GetUtilsHooks().clearApertureCache = [] { ClearArrayApertureCyrcle(true); };
    hooks.uninstallApertures = [] { UnInstallArrayApertureCyrcle(); };
    // While a computation disables the main window, activating it brings the
    // progress window back on top.
    hooks.formProgressToTop = [] { FormProgressToTop(); };
    // The progress window shows how many calculation threads run.
    meridal::GetProcessWindowHooks().threadsMT = [] { return GetThreadsMT(); };
    // The controller simulator lives as long as the main window; the machine
    // side reaches the window only through its hooks.
    hooks.installSim = [] { Dodizoduvuvev::InstallSim(); };
    hooks.uninstallSim = [] { Dodizoduvuvev::UnInstallSim(); };
    // CNC mode, the machine panels and the machine message box.
    meridal::InstallMachineWindow();
    meridal::InstallMachineWindowBindings();
    meridal::InstallMdLinkWindow(); // the USB controller link and its windows
    meridal::InstallMdLinkWindowBindings();
    meridal::InstallEditorBindings();
    // The CNC button's export dialog and its settings rows.
    meridal::InstallFormOutput();
    auto& machine = meridal::GetMachineHooks();
    machine.idleLoop = [] {
        // Only the user-interface thread pumps window messages.
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread() && IdleLoop_Ex(nullptr);
    };
    machine.cursorWait = [] { CursorWAIT(); };
    machine.cursorArrow = [] { CursorARROW(); };
    machine.postMessage = [](uint32_t msg, uint64_t w, int64_t l) {
        return FormCNC_PostMessage(msg, w, l);
    };
    InstallComputationCommands();
    // Button and menu states: what the project, the machine and the job
    // switches hold.
    meridal::InstallUiStateBindings();
    meridal::InstallMenuCommandBindings();
    meridal::InstallLayerModeBindings();
    meridal::InstallPickAndPlaceBindings();
    meridal::InstallForcedInsulationBindings();
    meridal::InstallRuboutWindow();
    meridal::InstallContourWindow();
    meridal::InstallObjectWindow();
    meridal::InstallPanelWindow();
    meridal::InstallRegionWindow();
    meridal::InstallTabWindow();
    meridal::InstallHoleWindow();
    meridal::InstallSelectionFrames();
    meridal::InstallMachineUiState();
    meridal::GetUiStateProvider().readers.push_back(
        [](meridal::UI_STATE& s, const meridal::UI_QUERY&) {
            s.ProcessFullRubout = fProcessFullRubout;
            s.FishTailFix = fFishTailFix;
            s.UseMechanicalLayerAsRegion = fUseMechanicalLayerAsRegion;
            s.UseMechanicalLayerAsRegionCutout = fUseMechanicalLayerAsRegionCutout;
        });

    // Project and import commands: start-up, close and heartbeat steps, the
    // one file dialog, the program's box, the recent items and the clicks.
    meridal::InstallProjectBindings();
    auto& commands = meridal::GetProjectCommandHooks();
    commands.chooser = [](const meridal::FileChooserRequest& r, std::vector<std::string>& out) {
        return meridal::ChooseWithFileDialog(static_cast<int>(r.kind), r.title, r.filterName,
                                             r.patterns, r.defaultExt, r.folder, r.fileName, out);
    };
    commands.messageBox = [](const char* text, const char* caption, uint32_t flags) {
        return MessageBoxNC(text, caption, flags);
    };
    commands.enableMainWindow = [] { EnableFormCNC(true); };
    // The window steps of New, Open and Import whose owners exist.
    commands.invalidatePanorama = [] {
        if (TFormCNC* f = GetFormCNC(); f && f->PaintBoxPanorame)
            f->PaintBoxPanorame->update();
    };
    commands.updateTextInfo = [] {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateTextInfo();
    };
    commands.showStencilButtons = [](bool on) {
        if (TFormCNC* f = GetFormCNC())
            f->ShowStencilButtons(on);
    };
    commands.clearContourWarnings = [] {
        if (TFormCNC* f = GetFormCNC())
            f->ClearContourWarningInfo();
    };
    meridal::GetImportCommandHooks().setStencilMode = [](int mode) {
        if (TFormCNC* f = GetFormCNC())
            f->SetStencilMode(mode);
    };
    meridal::GetProjectHooks().updateStencilButtonModes = [] {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateStencilButtonModes();
    };
    commands.newProjectDelete = [] {
        FormCNC_SelectAllObjects(false);
        // Hidden placements go too: a new project starts empty.
        DeleteSelectedObjects(false, false, true);
    };
    meridal::GetProjectHooks().popupMsg = [](const char* text, int ms) {
        if (auto& popup = meridal::GetMainWindowActions().popup; popup)
            popup(text, 13001, ms, 0);
    };
    meridal::GetRecentHooks().rebuildMenu = [](const std::vector<std::string>& captions) {
        meridal::RebuildRecentMenuItems(captions);
    };
    auto& menu = meridal::GetProjectMenuHooks();
    menu.newProject = [] { NewProject1Click(); };
    menu.openProject = [] { TntSpeedButtonOpenProjectClick(); };
    menu.importProject = [] { TntSpeedButtonImportProjectClick(); };
    menu.saveAsMenu = [] { SaveAsProject1Click(); };
    menu.saveAsButton = [] { TntSpeedButtonSaveAsProjectClick(); };
    menu.openRecent = [](int tag) {
        OpenRecentProject(tag);
        ++iUpdateButtonStatus;
    };
    menu.importGerberDrill = [] { ImportGerberDrillExporer1Click(); };
    menu.importODBCompressed = [] { ImportODBCompressed1Click(); };
    menu.importODBFolder = [] { ImportODBFolder1Click(); };
    menu.importDXF = [] { ImportDXF1Click(); };
    menu.importCAM350 = [] { ImportCAM3501Click(); };
    menu.importHPGL = [] { ImportHPGL1Click(); };
    menu.clearMachiningWindow = [] { ClearMachiningWindowCNC2Click(); };
    // Start-up and close steps, desk queries, loader and project window
    // calls, the machine side's and the utilities' hooks.
    meridal::InstallModuleLifeWindow();
    meridal::InstallSetupBindings();
    meridal::InstallNoticeBindings();
    meridal::InstallPlatformBindings();
    meridal::InstallRs274dWindow();
    meridal::InstallToolSetupWindow();
    meridal::InstallMachineDialogBindings();
    meridal::InstallImportPreviewBindings();
    meridal::InstallToolTableDialogs();
    meridal::InstallToolSettingsDialogs();
    meridal::InstallImporters();
    meridal::InstallExcellonImportDialog();
    meridal::InstallGerberBrowserBindings();
    meridal::InstallBrowserExportBindings();
    meridal::InstallPrinterBindings();
    meridal::InstallCoordsWindow();
    meridal::InstallExportBindings();
    meridal::InstallPrintBindings();
    meridal::InstallTextInsertWindow();
}

} // namespace

namespace meridal {

void InstallProgramBindings() {
    InstallModuleHooks();
}

} // namespace meridal
