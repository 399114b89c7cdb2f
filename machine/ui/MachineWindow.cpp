// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include "machine/ui/MachineWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>

#include "foundation/Console.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/SpindlePath.h"
#include "machine/ToolChange.h"
#include "machine/ui/FormMsgBoxNC.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/ProgramCombo.h"
#include "appcore/ModuleHooks.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"

namespace meridal {

namespace {

TPanelNC* panelNC = nullptr;

QWidget* Owner() {
    return FormCNC;
}

void BuildMachinePanels() {
    TFormCNC* f = FormCNC;
    if (!f || panelNC)
        return;
    auto* central = f->centralWidget();
    auto* outer = central ? qobject_cast<QBoxLayout*>(central->layout()) : nullptr;
    auto* left = f->PanelNC_L ? qobject_cast<QBoxLayout*>(f->PanelNC_L->layout()) : nullptr;
    if (!outer || !left)
        return;
    panelNC = new TPanelNC(f->PanelNC_L, central);
    left->insertWidget(1, panelNC);
    outer->insertWidget(outer->indexOf(f->PanelTools_R), panelNC->PanelNC_R);
    panelNC->CNCButton = f->TntSpeedButtonCNCMachine;
    panelNC->ToolsRight = f->PanelTools_R;
    panelNC->DeskView = f->fmPaint;
    panelNC->InstallSpindleOverlay();
    // The generated programs are listed in the panel's combo; a pick selects
    // the program as the list's change handler does.
    if (QComboBox* combo = panelNC->ComboBoxCNCProcess) {
        BindComboBoxCNCProcess(combo, [](int row) {
            SetProgramListSelectedRow(row);
            ComboBoxCNCProcessChange();
        });
        ProgramSetHooks().setComboRows = [](const std::vector<std::string>& rows, int selected) {
            if (panelNC && panelNC->ComboBoxCNCProcess)
                SetComboBoxCNCProcessRows(panelNC->ComboBoxCNCProcess, rows, selected);
        };
        SetComboBoxCNCProcessRows(combo, ProgramListRows(), ProgramListSelectedRow());
    }
    if (f->TntCheckBoxDebugInfo)
        QObject::connect(f->TntCheckBoxDebugInfo, &QCheckBox::toggled, panelNC,
                         [](bool on) { fDebugModeCNC.store(on); });
    QObject::connect(panelNC, &QObject::destroyed, [] {
        panelNC = nullptr;
        GetMachinePanel().SetView(nullptr);
    });
    auto& panel = GetMachinePanel();
    panel.SetView(panelNC);
    // A jog whose release went to another window ends when the window loses
    // the keyboard.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QApplication::focusChanged, panelNC, [](QWidget*, QWidget* now) {
            if (!now)
                GetMachinePanel().JogStopOnFocusLoss();
        });
}

} // namespace

TPanelNC* GetPanelNC() {
    return panelNC;
}

void InstallMachineWindow() {
    auto& hooks = GetModuleHooks();
    auto& panel = GetMachinePanel();
    hooks.switchNCToCAM = [] {
        BuildMachinePanels();
        GetMachinePanel().SwitchNC(false, true);
    };
    hooks.heartbeat = [] {
        // The printer values are set late in the window's construction.
        static bool copied = false;
        if (!copied && FormCNC) {
            copied = true;
            GetMachinePanel().fEnableMeridPrinter = FormCNC->fEnableMeridPrinter;
            GetMachinePanel().dwTimeCheckMeridPrinter = FormCNC->dwTimeCheckMeridPrinter;
        }
        GetMachinePanel().Timer1Timer();
    };
    hooks.cncButtonClick = [] { GetMachinePanel().TntSpeedButtonCNCMachineClick(); };
    hooks.formDeactivate = [] { GetMachinePanel().JogStopOnFocusLoss(); };
    hooks.isModeNC = [] { return fModeNC.load() == 1; };
    hooks.isMachineBusy = [] {
        auto& h = GetMachinePanelHooks();
        return Jogging.load() || HomeInProgress.load() != 0 || CNCfifo_Position.load() > 0 ||
               (h.isProgramRunning && h.isProgramRunning());
    };
    hooks.isControllerFound = [] { return ControllerFound.load(); };
    hooks.isEmergencyStop = [] { return EmStop.load(); };
    hooks.isPaused = [] { return Paused.load(); };
    hooks.requestPause = [] {
        if (!Paused.load())
            GetMachinePanel().TntSpeedButtonPauseClick();
    };
    hooks.requestEmergencyStop = [] { EmStop_Request(true); };
    hooks.performEmergencyStop = [] { DoEmStop(true); };
    hooks.leaveCNCMode = [] {
        auto& p = GetMachinePanel();
        p.View().SetCNCButtonDown(false);
        p.TntSpeedButtonCNCMachineClick();
    };
    hooks.stopCNCMachine = [] { GetMachinePanel().StopCNCMachine(true); };
    hooks.onMachineFatalError = [](int64_t code, int64_t detail) {
        GetMachinePanel().On_WM_CNC_MACHINE_FATAL_ERROR(static_cast<uint64_t>(code), detail);
    };
    hooks.jogButtonDown = [](uint64_t button, int64_t steps) {
        GetMachinePanel().On_WM_JOG_BUTTON_DOWN(button, steps);
    };
    hooks.releaseEmStopMode = [] { GetMachinePanel().ReleaseEmStopMode(); };

    auto& mh = GetMachinePanelHooks();
    mh.updateButtonStatus = [](bool all) {
        if (FormCNC)
            FormCNC->UpdateButtonStatus(all);
    };
    mh.updateCNCButtonStatus = [] {
        if (FormCNC)
            FormCNC->UpdateCNCButtonStatus();
    };
    // The notice over the drawing surface and what it and the status bar's
    // limit panel read of the machine.
    mh.showMessageProc = [] {
        if (FormCNC)
            FormCNC->ShowMessageProc();
    };
    hooks.isToolChangeInProgress = [] {
        return fToolChangeActiveZ_InProgress.load() ||
               CNCMachine_ToolChangeInProgress.load() != 0 || fATC_Proc_Active.load() ||
               fProcess_ToolChange_Program.load();
    };
    hooks.isHomeInProgress = [] { return HomeInProgress.load() != 0; };
    hooks.isHomeZInProgress = [] { return GetMachinePanel().HomeZInProgress != 0; };
    hooks.limitSwitchStatus = [] { return LastLimitSwitchStatus.load(); };
    mh.placementCount = [] {
        const auto& count = GetModuleHooks().placementCount;
        return count ? count() : 0;
    };
    GetModuleHooks().freeCNCPrograms = [] { FreeCNCPrograms(); };
    mh.freeCNCPrograms = [] { FreeCNCPrograms(); };
    // The export path of the CNC button: generate every program, list them,
    // write the program files.
    mh.generateGCode = [] { GenerateGCode(); };
    mh.fillComboBoxCNCProcess = [](int row) { FillComboBoxCNCProcess(row); };
    mh.liteOutputGCode = [] { return LiteOutputGCode(); };
    mh.comboBoxCNCProcessChange = [] { ComboBoxCNCProcessChange(); };
    // The spindle path: reported positions queue in the window's ring on any
    // thread; the heartbeat moves them into the path and draws on the desk.
    GetMachineHooks().spindlePathPoint = [](int32_t x, int32_t y, int32_t z, int32_t) {
        AddPixel3D(fifo_Pixel3D, x, y, z);
    };
    mh.processSpindlePath = [] {
        if (DeskPaintState().SuppressPaint || !FormCNC || !FormCNC->fmPaint)
            return false;
        DIS.Canvas = &FormCNC->fmPaint->Canvas;
        Process_Pixel3D(fifo_Pixel3D);
        return true;
    };
    DeskCNCViews().DrawPixel3D = [] {
        if (DeskPaintState().DrawRawDown)
            DrawPixel3D();
    };
    mh.clearConsole = [] { PostMessageTTY(hWndTTY.load(), kMsgTTYClear, 0, 0); };
    mh.closeMessageBoxNC = [] { CloseFormMsgBoxNC(nullptr); };
    // The program thread and the tool change.
    mh.isProgramRunning = [] { return IsGProgramActive(); };
    mh.programProgress = [] { return CNCMachine_ProgramProgress.load(); };
    mh.toolChangePending = [] { return CNCMachine_MessageToolChange.load() == 1; };
    mh.toolChangeMessagePosted = [] { return fWM_TOOLCHANGE_MESSAGE.load(); };
    mh.markToolChangeMessagePosted = [] { fWM_TOOLCHANGE_MESSAGE.store(true); };
    mh.toolChangeInProgress = [] { return CNCMachine_ToolChangeInProgress.load() != 0; };
    mh.clearToolChangeInProgress = [] { CNCMachine_ToolChangeInProgress.store(0); };
    mh.clearEndOfProgramAction = [] { ClearEndOfProgramAction(); };
    mh.programStopFlag = [] { return fProgramStop.load(); };
    mh.setProgramStop = [](bool on) {
        fProgramStop.store(on);
        if (on)
            Dodizoduvuvev::Sim_WakeWaiters();
    };
    mh.currentTool = [] { return CurrentSelectedTool.load(); };
    mh.fiducialTransform = [](double* x, double* y) {
        if (FGCS.flags != 0)
            FiducialTransform(FGCS, x, y);
    };
    mh.toolChangeButtonClick = [] { ToolChangeButtonClick(); };
    // The coordinate-system reset of the Reset command, after a project load
    // and on entering CNC mode; the desk is repainted when it was in use.
    auto resetGCS = [] {
        const bool wasActive = FGCS.flags != 0;
        FGCS = FIDUCIAL_GCS_STRUCT{};
        FGCS.c = 1.0;
        if (wasActive && FormCNC && FormCNC->fmPaint)
            FormCNC->fmPaint->Invalidate();
    };
    hooks.resetGCodeCoordinateSystem = resetGCS;
    mh.resetFiducialSystem = resetGCS;
    mh.lastProgramRunResult = [] {
        const ProgramRunResult r = LastProgramRunResult();
        return std::pair{r.code, r.line};
    };
    hooks.isProgramRunning = [] { return IsGProgramActive(); };
    hooks.onToolChangeMessage = [] { On_WM_TOOLCHANGE_MESSAGE(); };
    hooks.onToolChangeSpindleProblem = [] { On_WM_TOOLCHANGE_MESSAGE_SPINDLE_RPM_PROBLEM(); };
    hooks.endOfProgramAction = [] {
        EndOfProgramActionProc();
        ClearEndOfProgramAction();
    };
    hooks.toolChangeSpindleRPM = [] { return ToolChange_SpindleRPM.load(); };
    auto& tc = GetToolChangeHooks();
    tc.messageBoxNC = [](const std::string& text, const std::string& caption, BoxIcon icon,
                         BoxButtons buttons, int flags) {
        const uint32_t iconBits = icon == BoxIcon::Error      ? 16
                                  : icon == BoxIcon::Question ? 32
                                  : icon == BoxIcon::Warning  ? 48
                                                              : 64;
        return ::MessageBoxNC(text, caption, (buttons == BoxButtons::YesNo ? 4u : 0u) | iconBits,
                              static_cast<uint32_t>(flags));
    };
    tc.setCurrentToolLabel = [](const std::string& text) {
        if (panelNC)
            panelNC->SetToolText(text);
    };
    tc.controllerPresent = [] { return ControllerFound.load(); };
    auto& pt = GetProgramThreadHooks();
    pt.jogChase = [](double x, double y) { GetMachinePanel().JogChaseMouse(x, y); };
    pt.updateButtons = [] { CNCButtonStatusChanged.fetch_add(1); };
    pt.mainWindowExists = [] { return FormCNC != nullptr; };
    InstallMessageBoxNC(&Owner);
    (void)panel;
}

} // namespace meridal
