// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include "machine/ui/MachineWindow.h"

#include "foundation/Console.h"
#include "foundation/ui/MainWindowWidget.h"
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
#include "appcore/ModuleHooks.h"
#include "appcore/SpindlePathRing.h"
#include "desk/DeskPaint.h"
#include "settings/MachineSettings.h"

namespace meridal {

namespace {

// Not owned here: SetPanelNC only stores the pointer, and the tool label hook below tests it for
// null before each use.
TPanelNC* panelNC = nullptr;

QWidget* Owner() {
    return MainWindowWidget();
}

} // namespace

TPanelNC* GetPanelNC() {
    return panelNC;
}

void SetPanelNC(TPanelNC* panel) {
    panelNC = panel;
}

// Fills the hook tables with small functions that look up the panel, the flags and the windows
// when they are called, not now. This lets it run before any window exists. It assigns the slots
// outright, so whatever was bound to one of them earlier is replaced.
void InstallMachineWindow() {
    auto& hooks = GetModuleHooks();
    auto& panel = GetMachinePanel();
    hooks.cncButtonClick = [] { GetMachinePanel().TntSpeedButtonCNCMachineClick(); };
    hooks.formDeactivate = [] { GetMachinePanel().JogStopOnFocusLoss(); };
    hooks.isModeNC = [] { return fModeNC.load() == 1; };
    // Busy means any one of four things: jogging, homing, a positive FIFO position or a running
    // program. The program test goes through a hook that is bound further down, so it is checked
    // for being set.
    hooks.isMachineBusy = [] {
        auto& h = GetMachinePanelHooks();
        return Jogging.load() || HomeInProgress.load() != 0 || CNCfifo_Position.load() > 0 ||
               (h.isProgramRunning && h.isProgramRunning());
    };
    hooks.isControllerFound = [] { return ControllerFound.load(); };
    hooks.isEmergencyStop = [] { return EmStop.load(); };
    hooks.isPaused = [] { return Paused.load(); };
    // The click is sent only when the machine is not yet paused, so a repeated request does not
    // press the button a second time.
    hooks.requestPause = [] {
        if (!Paused.load())
            GetMachinePanel().TntSpeedButtonPauseClick();
    };
    hooks.requestEmergencyStop = [] { EmStop_Request(true); };
    hooks.performEmergencyStop = [] { DoEmStop(true); };
    // The button is put up first and the click handler runs after it, so the handler finds the
    // button already released.
    hooks.leaveCNCMode = [] {
        auto& p = GetMachinePanel();
        p.View().SetCNCButtonDown(false);
        p.TntSpeedButtonCNCMachineClick();
    };
    hooks.stopCNCMachine = [] { GetMachinePanel().StopCNCMachine(true); };
    // InstallMdLinkWindow later wraps this handler to close the device on a disconnect. This
    // function must therefore run first; running it afterwards would overwrite the wrapper.
    hooks.onMachineFatalError = [](int64_t code, int64_t detail) {
        GetMachinePanel().On_WM_CNC_MACHINE_FATAL_ERROR(static_cast<uint64_t>(code), detail);
    };
    hooks.jogButtonDown = [](uint64_t button, int64_t steps) {
        GetMachinePanel().On_WM_JOG_BUTTON_DOWN(button, steps);
    };
    hooks.releaseEmStopMode = [] { GetMachinePanel().ReleaseEmStopMode(); };

    auto& mh = GetMachinePanelHooks();
    // What the notice over the drawing surface and the status bar's limit
    // panel read of the machine.
    hooks.isToolChangeInProgress = [] {
        // True if any of the four flags is set. This is wider than the panel's own
        // toolChangeInProgress hook below, which tests CNCMachine_ToolChangeInProgress alone.
        return fToolChangeActiveZ_InProgress.load() ||
               CNCMachine_ToolChangeInProgress.load() != 0 || fATC_Proc_Active.load() ||
               fProcess_ToolChange_Program.load();
    };
    hooks.isHomeInProgress = [] { return HomeInProgress.load() != 0; };
    hooks.isHomeZInProgress = [] { return GetMachinePanel().HomeZInProgress != 0; };
    hooks.limitSwitchStatus = [] { return LastLimitSwitchStatus.load(); };
    // The placement hook is read at each call, so it can be bound after this one. Until then the
    // count is 0.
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
        // The fourth value of a reported point is dropped; the ring takes x, y and z.
        AddPixel3D(fifo_Pixel3D, x, y, z);
    };
    // Drawing depends on the raw view, whose flag TPanelGCode::SyncDisplayButtons copies from its
    // button.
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
    // The flag is stored before the waiters are woken, so a thread that wakes up already sees the
    // stop. Clearing the flag wakes nobody.
    mh.setProgramStop = [](bool on) {
        fProgramStop.store(on);
        if (on)
            Dodizoduvuvev::Sim_WakeWaiters();
    };
    mh.currentTool = [] { return CurrentSelectedTool.load(); };
    // With no rotation flags set, x and y keep the values they came in with.
    mh.fiducialTransform = [](double* x, double* y) {
        if (FGCS.flags != 0)
            FiducialTransform(FGCS, x, y);
    };
    mh.toolChangeButtonClick = [] { ToolChangeButtonClick(); };
    mh.lastProgramRunResult = [] {
        const ProgramRunResult r = LastProgramRunResult();
        return std::pair{r.code, r.line};
    };
    hooks.isProgramRunning = [] { return IsGProgramActive(); };
    hooks.onToolChangeMessage = [] { On_WM_TOOLCHANGE_MESSAGE(); };
    hooks.onToolChangeSpindleProblem = [] { On_WM_TOOLCHANGE_MESSAGE_SPINDLE_RPM_PROBLEM(); };
    // The action runs before it is cleared; the other order would drop it before it had been
    // carried out.
    hooks.endOfProgramAction = [] {
        EndOfProgramActionProc();
        ClearEndOfProgramAction();
    };
    hooks.toolChangeSpindleRPM = [] { return ToolChange_SpindleRPM.load(); };
    auto& tc = GetToolChangeHooks();
    tc.messageBoxNC = [](const std::string& text, const std::string& caption, BoxIcon icon,
                         BoxButtons buttons, int flags) {
        // The icon becomes the number the message box expects, and Yes/No adds 4. A Yes/No warning
        // gives 4 | 48 = 52. The 4 shares no bit with 16, 32, 48 or 64, so the two parts cannot
        // disturb each other.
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
    // Only raises a counter and touches no widget, so the program thread may call it.
    // MachinePanelSteps sets the counter back to 0 when it refreshes the buttons.
    pt.updateButtons = [] { CNCButtonStatusChanged.fetch_add(1); };
    pt.mainWindowExists = [] { return MainWindowWidget() != nullptr; };
    // The owner is passed as a function because the main window does not exist yet; the lookup
    // happens when it is called.
    InstallMessageBoxNC(&Owner);
    (void)panel;
}

} // namespace meridal
