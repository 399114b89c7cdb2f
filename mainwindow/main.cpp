// Program entry: fills the module hooks of the libraries that own them, then
// runs the program. The memory report goes to the debug log at the end.

#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include "editing/DeskEditing.h"
#include "editing/DeskSelection.h"
#include "editing/PlacementPosition.h"
#include "foundation/BusyCursor.h"
#include "foundation/Utils.h"
#include "foundation/ui/FormProcess.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/MachiningParams.h"
#include "gerber/ApertureCircle.h"
#include "interpreter/GCodeProgram.h"
#include "machine/MachineHooks.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/Program.h"
#include "mainwindow/core/Messages.h"
#include "mainwindow/core/ModuleHooks.h"
#include "mainwindow/draw/BatchDraw.h"
#include "mainwindow/draw/DeskMouse.h"
#include "mainwindow/entry/DeskBindings.h"
#include "mainwindow/entry/SettingsBindings.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/RuboutSession.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTable.h"

namespace {

// Each library above the main window installs its construction and close
// steps here as it is built; an empty hook is skipped.
void InstallModuleHooks() {
    meridal::InstallToolTablesHooks();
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
    meridal::GetUtilsHooks().freeDrawBuffer = [] { FreeDrawBuffer(); };

    // Project files: tool-table files, job switches and the rubout counter
    // of the higher libraries; undo's select-all and delete.
    meridal::InstallProjectToolHooks();
    meridal::InstallProjectRuboutSession();
    meridal::InstallDeskSelectionHooks();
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
        const auto icon = (flags & 0xF0) == kMbIconError ? QMessageBox::Critical
                                                                 : QMessageBox::Warning;
        QMessageBox box(icon, QString::fromUtf8(caption), QString::fromUtf8(text),
                        QMessageBox::Ok | QMessageBox::Cancel, GetFormCNC());
        return box.exec() == QMessageBox::Cancel ? kIdCancel : kIdOk;
    };
    loader.ShowFormProcess = [] { ShowFormProcess(GetFormCNC()); };
    loader.HideFormProcess = [] { HideFormProcess(); };
    loader.WaitWorkers = [] { WaitMultiThread(); };
    loader.GetDrillLayer = [] { return static_cast<int>(DrillLayer); };
    loader.SetDrillLayer = [](int side) { DrillLayer = side; };
    hooks.loadToolTables = [] { LoadInsulationToolTable_Global(); };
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
    auto& machine = meridal::GetMachineHooks();
    machine.idleLoop = [] {
        // Only the user-interface thread pumps window messages.
        const QCoreApplication* app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread() && IdleLoop_Ex(nullptr);
    };
    machine.limitSwitchCheckOnly = [] {
        return (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    };
    machine.cursorWait = [] { CursorWAIT(); };
    machine.cursorArrow = [] { CursorARROW(); };
    machine.postMessage = [](uint32_t msg, uint64_t w, int64_t l) {
        return FormCNC_PostMessage(msg, w, l);
    };
}

} // namespace

int main(int argc, char** argv) {
    InstallModuleHooks();
    return meridal::RunMeridal(argc, argv);
}
