/*
 * Runs the machining mode behind the user interface: entering and leaving it, jogging, homing, the
 * position and spindle display, pause and emergency stop. User actions arrive as method calls,
 * reach the machine through requests and blocking moves, and show their effect through a view and
 * a table of optional hooks. Shared atomics such as CurX, EmStop and Jogging carry the machine
 * state, and a timer handler compares many of them with the values last shown, so a change made
 * elsewhere appears at the next beat. Entering initialises the controller, generates the programs
 * and then starts the mode; leaving pauses, stops and releases the machine in a fixed order.
 */
#include "machine/MachinePanel.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Console.h"
#include "foundation/DebugLog.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/VectorClip.h"
#include "interpreter/CanonRecords.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachineJog.h"
#include "machine/MachinePanelText.h"
#include "machine/MessageBoxNC.h"
#include "machine/Simulator.h"
#include "machine/SpindlePath.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "desk/DrawInfo.h"
#include "desk/ViewModeLogic.h"
#include "desk/ViewModes.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"

namespace meridal {

std::atomic<int32_t> CNCButtonStatusChanged{0};

namespace {

constexpr uint32_t kMsgToolChange = 3031;
constexpr uint32_t kMsgEndOfProgramAction = 3347;
constexpr int32_t kFifoLimit = 200; // the program thread's queue limit

// Calls a hook if it is installed and drops its result. Where the result matters, the caller tests
// the hook itself and picks a default.
template <typename F, typename... A> void Do(const F& f, A&&... a) {
    if (f)
        f(std::forward<A>(a)...);
}

bool Metric() {
    return ModeUnits == 1;
}

// Tick counts compared across the wrap: true once `now` is past `due`.
bool Passed(uint32_t now, uint32_t due) {
    // The unsigned difference is read as signed, so now = 5 and due = 0xFFFFFFFB give 10, which is
    // past. Equal ticks are not past, and the two must lie less than 2^31 ticks apart.
    return static_cast<int32_t>(now - due) > 0;
}

void StatusChanged() {
    CNCMachine_StatusChanged.store(true);
}

void Sleep(uint32_t ms) {
    platform::SleepMs(ms);
}

} // namespace

MachinePanelHooks& GetMachinePanelHooks() {
    static MachinePanelHooks hooks;
    return hooks;
}

MachinePanel& GetMachinePanel() {
    static MachinePanel panel;
    return panel;
}

void SpindleViewPoint(const SpindleViewTransform& t, int32_t x, int32_t y, double* px, double* py) {
    // Pixels per step. At 100 pixels per inch, zoom 2 and 10,000 steps per inch this is 0.02, so x
    // = 5000 lies 100 pixels from the origin before the offset. Y is flipped, because machine Y
    // grows upward and pixels grow downward.
    const float s = static_cast<float>(t.pixelsPerInch / kStepsPerInch * t.zoom);
    *px = x * static_cast<double>(s) + t.originX + t.offsetX;
    *py = (static_cast<double>(t.deskHeightSteps) - y) * static_cast<double>(s) + t.originY +
          t.offsetY;
}

void SpindleScrollDelta(int px, int py, int width, int height, int* dx, int* dy) {
    // Inside a margin of 10 pixels nothing scrolls; outside it the shift leads to about the
    // middle. For a width of 410, p = 5 gives 205 and ends at 210, while p = 405 gives -205 and
    // ends at 200.
    auto delta = [](int p, int w) {
        if (p <= 9)
            return (w - 10) / 2 - p + 10;
        if (p >= w - 10)
            return (w - 10) - p + (10 - w) / 2;
        return 0;
    };
    *dx = delta(px, width);
    *dy = delta(py, height);
}

void MachinePanel::Reset() {
    // The assignment below overwrites every member with those of a temporary, so the view pointer
    // is saved first.
    MachinePanelView* view = view_;
    *this = MachinePanel{};
    // If no real view was attached, the pointer must lead to this object's own placeholder and not
    // to the one in the temporary.
    view_ = view == &none_ ? &none_ : view;
}

bool MachinePanel::ProgramRunning() const {
    const auto& h = GetMachinePanelHooks();
    return h.isProgramRunning ? h.isProgramRunning() : false;
}

// Homing, a jog or a running program thread each block the start of another machine operation.
bool MachinePanel::Busy() const {
    return HomeInProgress.load() != 0 || Jogging.load() || fUseThread.load();
}

void MachinePanel::UpdateButtonStatus(bool all) {
    // Cleared before the update, so a request raised while it runs is kept for the next beat.
    iUpdateButtonStatus.store(0);
    Do(GetMachinePanelHooks().updateButtonStatus, all);
}

void MachinePanel::UpdateCNCButtonStatus() {
    CNCButtonStatusChanged.store(0);
    Do(GetMachinePanelHooks().updateCNCButtonStatus);
}

bool MachinePanel::IsCNCFifoEmpty() const {
    // A single waiting entry still counts as empty.
    return CNCfifo_Position.load() < 2;
}

// ---- CNC mode ---------------------------------------------------------------------------

void MachinePanel::TntSpeedButtonCNCMachineClick() {
    // The busy count is raised and lowered here, outside the switch itself, so that its early
    // return cannot leave the count raised.
    SetBusyCAMCountPP();
    SwitchCNCMachineMode();
    SetBusyCAMCountMM();
}

void MachinePanel::SwitchCNCMachineMode() {
    auto& h = GetMachinePanelHooks();
    // 1-2
    Do(h.closePnPFilter);
    Do(h.clearMouseMeasurement);
    Do(h.stopCNCSelect);
    Do(h.clearEndOfProgramAction);
    // A program end still waiting to be handled is dropped, or the timer would post its action in
    // the new mode.
    GetMessageMapState().dwEndOfProgEvent = 0;
    // 3
    if (fModeNC.load() != 1) {
        const bool proceed = h.doCalculate ? h.doCalculate(false) : true;
        if (!proceed) {
            // A refused calculation puts the button back to the mode that still holds.
            View().SetCNCButtonDown(fModeNC.load() == 1);
            return;
        }
        Do(h.sortObjects);
    }
    // 4
    bool retry = false;
    TntSpeedButtonCNCMachineClick_Ex(retry);
    // 5
    Do(h.showMessageProc);
    Do(GetMainWindowActions().clearStatusPanel7);
    // 6
    if (fModeNC.load() == 1) {
        MySetPriorityClass(SettingInt(nullptr, "PPC"));
        if (DIS.DisplayFlags & 0x10) {
            DIS.DisplayFlags &= ~0x10;
            UpdateButtonStatus(true);
        }
    } else {
        MySetPriorityClass(0);
        // Out of CNC mode the last programs' helper holes are neither drawn
        // nor drilled: the next generation records them afresh.
        delete ArrayCutDrillHelper_Ex;
        ArrayCutDrillHelper_Ex = nullptr;
        Clear_CutDrillHelper();
    }
}

// The button has already changed when this runs, so its state tells what is wanted: up leaves the
// mode, down enters it. Entry can end early because the initialisation failed or because nothing
// is to be run, and both put the button up again.
void MachinePanel::TntSpeedButtonCNCMachineClick_Ex(bool& retry) {
    auto& h = GetMachinePanelHooks();
    retry = false;
    if (!View().IsCNCButtonDown()) {
        Do(h.leaveMachiningWindowMode);
        StopCNCMachine(false);
        UpdateButtonStatus(true);
        return;
    }
    // 1
    Do(h.closeTextSearch);
    Dodizoduvuvev::Sim_InitLimits();
    Do(h.clearUndo);
    MachineCursorWait();
    fChaseMouseMode = false;
    // 2-3: fatal errors of a half-initialised controller are its own fault;
    // every exit of this sequence ends the quiet time again.
    fMachineInitializeMode = true;
    // The result matters twice: 0 gives up here, and anything but 2 makes StartCNCMachine treat
    // the machine as newly started.
    const int init = CNCMachineInitialize(true);
    LastInitResult = init;
    if (init == 0) {
        fMachineInitializeMode = false;
        MachineCursorArrow();
        MessageBoxNC(GetText("[S546]", "The controller could not be initialized!\r\n\r\nThe "
                                       "machine can't run."),
                     GetText("[S624]", "Meridal -> Error!"), 16);
        View().SetCNCButtonDown(false);
        return;
    }
    // 4
    Z_Feed_Coor = 0;
    // 5
    if (fValidLastKnown_CurXYZ) {
        // A remembered position is used once, so both the stored mark and the flag below are
        // cleared. The spindle path is dropped only when the coordinates really change, because
        // its points belong to the former ones.
        SetInt_INI("LastPosDemo", "Valid", 0);
        if (LastKnown_CurX != CurX.load() || LastKnown_CurY != CurY.load() ||
            LastKnown_CurZ != CurZ.load()) {
            SetPositionXYZ(LastKnown_CurX, LastKnown_CurY, LastKnown_CurZ);
            TntSpeedButtonClearRawDataClick();
        }
        fValidLastKnown_CurXYZ = false;
    }
    // 6
    UpdateJogText();
    // 7
    const int32_t objects = h.placementCount ? h.placementCount() : 0;
    bool confirmed = false;
    if (objects > 0)
        confirmed = h.showFormOutput ? h.showFormOutput() : false;
    bool written = false;
    // The quiet time ends before the generation, so fatal errors are handled again from here on.
    fMachineInitializeMode = false;
    if (objects == 0 || confirmed) {
        // 8: the list offers every program of the board, also those with
        // nothing inside the machining window or the regions; the programs
        // themselves then follow the window and the regions again.
        Do(h.releaseRuboutSelect);
        Do(h.leaveEditModes);
        const bool limited =
            h.pushCNCSelectAndMachiningWindow && h.pushCNCSelectAndMachiningWindow();
        Do(h.generateGCode);
        Do(h.fillComboBoxCNCProcess, 0);
        Do(h.freeOutputBuffer);
        Do(h.popCNCSelectAndMachiningWindow);
        // A second generation is needed only when the push reported a limit; otherwise the first
        // result already fits.
        if (limited) {
            Do(h.generateGCode);
            Do(h.comboBoxCNCProcessChange);
        }
        Do(h.freeOutputBuffer);
        Do(h.holesDeSelect);
        // 9
        if (confirmed) {
            written = h.liteOutputGCode ? h.liteOutputGCode() : false;
            if (written && SettingInt("GCodeExport", "OpenFolder"))
                Do(h.openFolder);
            // The offset belongs to the files just written. It is cleared and the programs are
            // generated again, so that the machine does not run with it.
            if (h.outputOffsetSet && h.outputOffsetSet()) {
                Do(h.clearOutputOffset);
                Do(h.generateGCode);
                Do(h.comboBoxCNCProcessChange);
                Do(h.freeOutputBuffer);
            }
        }
    }
    MachineCursorArrow();
    // 10
    const bool run =
        SettingInt(nullptr, "EnableModeCNC") != 0 &&
        (objects == 0 || (confirmed && written && SettingInt("GCodeExport", "Simulator") != 0));
    if (!run) {
        View().SetCNCButtonDown(false);
        UpdateButtonStatus(true);
        return;
    }
    // 11
    StartCNCMachine(init != 2);
    // 12
    if (DIS.DisplayFlags & 0x40000) {
        DIS.DisplayFlags &= ~(0x40000 | 0x80000 | 0x100000);
        View().InvalidateView();
        UpdateButtonStatus(true);
    }
    if (SettingInt("GUI", "OldStyle") != 0)
        Do(h.applyShowCAMData);
    // 13
    if (objects > 0 && fModeNC.load() == 1)
        Do(h.resetFiducialSystem);
    // 14
    UpdateButtonStatus(true);
}

bool MachinePanel::SwitchNC(bool nc, bool force) {
    // Nothing to do counts as success. With force the layout is applied again even though the mode
    // stays the same.
    if ((fModeNC.load() == 1) == nc && !force)
        return true;
    fModeNC.store(nc ? 1 : 0);
    // The machine side shows no board side as the one being worked on; back
    // in design mode the side combo's choice holds again.
    current_draw_mode = nc ? -1 : ComboBoxView2FindIndex();
    View().SetLayoutNC(nc, SettingInt("GUI", "OldStyle") != 0);
    return true;
}

// Brings the view and the machine flags into the starting state of CNC mode. With `fresh` the
// machine also goes into emergency stop and counts as not homed; otherwise it goes on in the state
// in which it was left.
void MachinePanel::StartCNCMachine(bool fresh) {
    auto& h = GetMachinePanelHooks();
    // 1-2
    MachineCursorWait();
    SwitchNC(true, false);
    Do(h.clearEditorCaretMemory);
    // Cleared before anything else, because a homing count left over would make Busy refuse every
    // operation.
    HomeInProgress.store(0);
    HomeZInProgress = 0;
    CurrentSelectedTool = h.currentTool ? h.currentTool() : CurrentSelectedTool;
    View().SetToolText(ToolText(CurrentSelectedTool));
    // 3
    Do(h.showWholeDesk);
    // 4
    if (fresh)
        DoEmStop(false);
    // 5
    HomeInProgress.store(0);
    View().SetDrawRawDown(true);
    // Writes the distance again, which also fills the text field and the pressed buttons.
    SetJogDistance(Jog_Distance * kStepsPerInch, true);
    UpdateJogText();
    // 6
    View().InvalidateView();
    if (!fSpindleShown) {
        DrawSpindle(Last_SpindlePosX, Last_SpindlePosY, false);
        fSpindleShown = true;
    }
    StatusChanged();
    // 7: the machine side draws the spindle path itself and edits no object.
    Do(h.setSpindlePathButton, true, false);
    View().SetDebugInfo(fDebugModeCNC.load());
    Do(h.clearSelectedObjects);
    UpdateButtonStatus(true);
    // 8: a newly initialised machine starts in emergency stop.
    if (fresh) {
        // The flags are cleared before the request, so the state read after the 60 ms does not
        // stem from the last session. The pause is lifted only if the stop did not take hold.
        EmStop.store(false);
        Paused.store(false);
        Jogging.store(false);
        EmStop_Request(true);
        Sleep(60);
        if (!IsEmStop())
            Pause_Request(false);
        fChaseMouseMode = false;
        StatusChanged();
        // Makes the release of the emergency stop ask whether to home.
        fMachineHomed.store(false);
        View().ClearConsole();
    }
    EmStopDown = EmStop.load();
    View().SetEmStopButtonDown(EmStopDown);
    // 9
    Do(h.comboBoxCNCProcessChange);
    // Reset together with the bar, because the timer redraws it only when the fill differs from
    // this value.
    FifoBarPosition = 0;
    View().SetFifoBar(0, kFifoLimit);
    UpdateMotorSpeedRange();
    MachineCursorArrow();
}

// Shuts the mode down in steps that depend on each other: pause, stop the program, end the move,
// switch off spindle and vacuum, release the controller, then change the layout. With `emergency`
// it also forces the emergency stop and closes the controller. Outside CNC mode it does nothing.
void MachinePanel::StopCNCMachine(bool emergency) {
    auto& h = GetMachinePanelHooks();
    if (fModeNC.load() != 1)
        return;
    // A jog whose release can no longer arrive ends with the mode.
    JogStopOnFocusLoss();
    // 1
    MachineCursorWait();
    SetPauseState(true);
    Pause_Request(true);
    Sleep(200);
    Do(h.closeAboutBox);
    // 2
    Do(h.setProgramStop, true);
    // The stop flag is raised first, so a program that wakes when its move ends already finds the
    // request.
    Dodizoduvuvev::Sim_EndCurrentMove();
    // Waiting for the position makes sense only with an initialised controller.
    if (fCNCMachineInitialized.load()) {
        GetStatusUntilInPosition();
        UpdatePositionFromController();
    }
    Sleep(100);
    // 3
    SetPauseState(false);
    // The pause has served its purpose once the move has ended, and it is lifted so that it does
    // not last into the next session.
    Pause_Request(false);
    Spindle_Request(false);
    // 4
    if (Jogging.load() || HomeInProgress.load() != 0 || emergency)
        DoEmStop(true);
    // 5
    Spindle_Request(false);
    Mist_Request(false);
    Sleep(300);
    // A normal exit keeps the controller initialised: the next entry then
    // finds it ready (result 2) and does not restart it in emergency stop.
    // After a fatal error it is closed and the next entry starts afresh.
    CNCMachineUnInitialize(!emergency);
    // 6
    HomeInProgress.store(0);
    HomeZInProgress = 0;
    Jogging.store(false);
    // Lowered again after the controller was released, or the next session would begin with a stop
    // request.
    Do(h.setProgramStop, false);
    UpdateCNCButtonStatus();
    SwitchNC(false, false);
    // 7: the desk's tools are the user's again; the spindle path shows only
    // when asked for.
    if (!fSpindleShown) {
        DrawSpindle(Last_SpindlePosX, Last_SpindlePosY, false);
        fSpindleShown = true;
    }
    Do(h.setSpindlePathButton, true, true);
    Do(h.enableArrowTool);
    Do(h.setSpindlePathButton, false, true);
    // 8
    if (fScrollSpindleInView) {
        fScrollSpindleInView = false;
        View().SetScrollInViewDown(false);
    }
    Do(h.freeCNCPrograms);
    // 9
    Do(h.clearFiducialMode);
    // 10
    UpdateCNCButtonStatus();
    HomeInProgress.store(0);
    HomeZInProgress = 0;
    fMachineInitializeMode = false;
    MachineCursorArrow();
}

bool MachinePanel::ReInitializeMachine() {
    // The position is saved only when none is held yet. CurX, CurY and CurZ are set to 0 here, so
    // a second call would otherwise replace the saved point with zeros.
    if (!fValidLastKnown_CurXYZ && fCNCMachineInitialized.load() && ControllerFound.load()) {
        LastKnown_CurX = CurX.load();
        LastKnown_CurY = CurY.load();
        LastKnown_CurZ = CurZ.load();
        CurX.store(0);
        CurY.store(0);
        CurZ.store(0);
        fValidLastKnown_CurXYZ = true;
    }
    // Loops that wait for a position also test this flag, so waking the waiters lets them notice
    // the loss and end.
    ControllerFound.store(false);
    Dodizoduvuvev::Sim_WakeWaiters();
    return true;
}

// ---- heartbeat --------------------------------------------------------------------------

void MachinePanel::Timer1Timer() {
    auto& h = GetMachinePanelHooks();
    const uint32_t now = __GetTime();
    // 3: the splash.
    if (h.isSplashShown && h.isSplashShown()) {
        const uint32_t start = h.splashStartTime ? h.splashStartTime() : 0;
        // Half the delay time, rounded up: 3001 gives 1501 ticks after the start.
        if (Passed(now, start + (dwMeridLogoDelayTime + 1) / 2)) {
            Do(h.hideSplash);
            UpdateButtonStatus(true);
            UpdateCNCButtonStatus();
            if (SettingText(nullptr, "MachineModel").empty())
                Do(h.selectMachineModel);
        }
    }
    // 4
    if (iUpdateButtonStatus.load() != 0)
        UpdateButtonStatus(true);
    // 5: design mode.
    if (fModeNC.load() != 1) {
        if (fEnableMeridPrinter && Passed(now, dwTimeCheckMeridPrinter)) {
            CallHook(GetModuleHooks().meridPrinterTimerProc);
            dwTimeCheckMeridPrinter = __GetTime() + 125;
        }
        if (!fLockAutoOpenProject) {
            // Held during the call, so a nested entry does not open the project a second time.
            fLockAutoOpenProject = true;
            ProcessAutoOpenProject();
            fLockAutoOpenProject = false;
        }
        // Everything below concerns the running machine, so design mode ends here.
        return;
    }
    // 6
    SetCurrentCoords(false);
    // 7
    if (h.processSpindlePath && h.processSpindlePath())
        TimerDrawPixel3D();
    // 8
    if (h.toolChangePending && h.toolChangePending() &&
        !(h.toolChangeMessagePosted && h.toolChangeMessagePosted())) {
        // Marked before posting, so later beats do not post the same tool change again while it is
        // pending.
        Do(h.markToolChangeMessagePosted);
        MachinePostMessage(kMsgToolChange, 0, 0);
    }
    // 9: continuous jog.
    if (dwJogButtonDown != 0) {
        // A held button turns into a continuous move once half the delay has passed: a delay of
        // 500 needs more than 250 ticks. An emergency stop cancels the hold, and the jog made at
        // the press must have ended.
        if (EmStop.load()) {
            dwJogButtonDown = 0;
        } else if (!Jogging.load() &&
                   Passed(__GetTime(), dwJogButtonDown + (dwJogButtonDownDelay + 1) / 2) &&
                   (LastJogMove_dX != 0 || LastJogMove_dY != 0 || LastJogMove_dZ != 0)) {
            // Cleared so that one press starts the long move once. From here fTimerJogMove stands
            // for the held button, and StopJogMove tests it.
            dwJogButtonDown = 0;
            fTimerJogMove = true;
            // The move waits in position until the button is released, and
            // the heartbeat must go on meanwhile (the position display, the
            // inputs). A timer is never run again while its own handler
            // runs, so the move starts after this beat has returned, from
            // the event loop.
            const int32_t dx = ContinuousJogSteps(LastJogMove_dX);
            const int32_t dy = ContinuousJogSteps(LastJogMove_dY);
            const int32_t dz = ContinuousJogSteps(LastJogMove_dZ);
            auto start = [this, dx, dy, dz] {
                // Released before the start: nothing moves.
                if (fTimerJogMove)
                    JogMove(dx, dy, dz, 0);
            };
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, start, Qt::QueuedConnection);
            else
                start();
        }
    }
    // 10: the tick after a run also shows its last value (100 for a run
    // that went to its end), or the bar would stay at its last sample.
    const bool running = ProgramRunning();
    if (running || progressRunSeen_) {
        const int32_t progress = h.programProgress ? h.programProgress() : 0;
        if (progress != ProgressBarPosition) {
            ProgressBarPosition = progress;
            View().SetProgressBar(progress);
        }
    }
    progressRunSeen_ = running;
    // 11
    if (EmStop.load() && h.toolChangeInProgress && h.toolChangeInProgress()) {
        // An emergency stop also ends a tool change in progress. The status is updated at once
        // instead of at the next beat.
        Do(h.clearToolChangeInProgress);
        StatusChanged();
        UpdateCurrentMachineStatus();
    } else if (CNCMachine_StatusChanged.load()) {
        UpdateCurrentMachineStatus();
    }
    // 12
    if (fScrollSpindleInView && Passed(__GetTime(), dwScrollSpindleInViewTime)) {
        const int scrolled = ScrollSpindleInView(false);
        // After a scroll the next check waits 200 ticks, otherwise 100, so the view does not jump
        // too often.
        dwScrollSpindleInViewTime = __GetTime() + (scrolled ? 200 : 100);
    }
    // 13
    if (Passed(__GetTime(), dwTimer250ms)) {
        // The bar ends at the queue limit, so a longer queue shows as full.
        const int32_t fill = std::min(kFifoLimit, CNCfifo_Position.load());
        if (fill != FifoBarPosition) {
            FifoBarPosition = fill;
            View().SetFifoBar(fill, kFifoLimit);
        }
        if (fCNCMachineInitialized.load()) {
            // During a program only the critical inputs are checked. The full reading is left for
            // an idle machine: no held jog, no other move and no controller error.
            if (ProgramRunning())
                CheckCriticalInputs();
            else if (!fTimerJogMove && !Jogging.load() && cncMachine_LastError.load() == 0)
                ZuraRodReadInputs_Ex();
        }
        if (LastLimitSwitchStatus.load() != LastLimitSwitchStatus_Draw) {
            LastLimitSwitchStatus_Draw = LastLimitSwitchStatus.load();
            UpdateCNCButtonStatus();
            View().RepaintStatusBar();
        }
        // The next round comes after 100 ticks.
        dwTimer250ms = __GetTime() + 100;
    }
    // 14
    const bool runningNow = ProgramRunning();
    // Acts on the change between running and not running, not on the state, so the error display
    // and the scroll button are touched once per start or end.
    if (fProgramInProgress != runningNow) {
        fProgramInProgress = runningNow;
        if (!runningNow) {
            View().SetScrollInViewDown(false);
            fScrollSpindleInView = false;
        }
        if (h.lastProgramRunResult) {
            // A start clears the last error with code 0 and line -1; an end shows the result of
            // the run.
            const auto [code, line] = runningNow ? std::pair{0, -1} : h.lastProgramRunResult();
            View().ShowProgramError(code, line);
        }
    }
    // The message map counts the program ends (message 3244).
    if (GetMessageMapState().dwEndOfProgEvent != 0 && !runningNow) {
        // Posted only once the program has really ended, and the mark is then removed so that the
        // action is asked for once.
        MachinePostMessage(kMsgEndOfProgramAction, 0, 0);
        GetMessageMapState().dwEndOfProgEvent = 0;
    }
    // 15
    if (CNCButtonStatusChanged.load() != 0)
        UpdateCNCButtonStatus();
}

// ---- jog ----------------------------------------------------------------------------------

void MachinePanel::On_WM_JOG_BUTTON_DOWN(uint64_t button, int64_t steps) {
    // Buttons 1 to 6 are the jog directions, and 7 reports the release. A press makes one jog of
    // the set distance at once and then arms the timer for the continuous move.
    if (button >= 1 && button <= 6) {
        // A step count that is not positive means that the distance field applies. The cap of
        // 2,000,000,000 keeps the value inside int32.
        const int32_t d = steps > 0 ? static_cast<int32_t>(std::min<int64_t>(steps, 2000000000))
                                    : GetJogDistanceInSteps();
        std::array<int32_t, 3> v{};
        JogPressSteps(static_cast<int>(button), d, &v);
        View().SetJogButtonDown(static_cast<int>(button), true);
        // Kept for the timer, which derives the direction of the continuous move from these
        // values.
        LastJogMove_dX = v[0];
        LastJogMove_dY = v[1];
        LastJogMove_dZ = v[2];
        // Returns only when the machine is in position, so the button may have been released in
        // the meantime; that is why it is tested below.
        JogMove(v[0], v[1], v[2], 0);
        StatusChanged();
        fTimerJogMove = false;
        if (!View().IsJogButtonHeld(static_cast<int>(button))) {
            // The release came before this press was handled: a click, so
            // nothing may follow the single jog.
            StopJogMove();
            View().ReleaseJogButtons();
            return;
        }
        // Taken after the single jog, so the hold time counts from its end and not from the press.
        dwJogButtonDown = __GetTime();
        // A zero tick would read as "no button held".
        if (dwJogButtonDown == 0)
            dwJogButtonDown = 1;
    } else if (button == 7) {
        StopJogMove();
        View().ReleaseJogButtons();
    }
}

void MachinePanel::StopJogMove() {
    // Keeps a nested call from ending the move a second time.
    if (fStopJogMove)
        return;
    fStopJogMove = true;
    dwJogButtonDown = 0;
    // Only a continuous move is cut short; a single jog runs its full distance. Clearing the flag
    // also cancels a start that is still queued, since the queued call tests it before it moves.
    if (fTimerJogMove) {
        CNCMachine_EndMove();
        fTimerJogMove = false;
    }
    LastJogMove_dX = LastJogMove_dY = LastJogMove_dZ = 0;
    fStopJogMove = false;
}

void MachinePanel::JogButtonLeave(int button) {
    View().SetJogButtonDown(button, false);
}

void MachinePanel::JogStopOnFocusLoss() {
    // Covers both phases of a held button: waiting for the delay, and moving.
    if (dwJogButtonDown != 0 || fTimerJogMove) {
        StopJogMove();
        View().ReleaseJogButtons();
    }
}

void MachinePanel::SetJogDistance(double steps, bool show) {
    double inch = 0;
    // A value that cannot be converted leaves the present distance unchanged.
    if (!JogDistanceFromSteps(steps, &inch))
        return;
    Jog_Distance = inch;
    if (show) {
        const std::string text = JogDistanceText(Jog_Distance, Metric());
        // The text is parsed again below, so Jog_Distance ends as the value that the field shows.
        View().SetJogDistanceText(text);
        // The field's change handler runs for the program's own writes too.
        EditJogDistanceChange(text);
        return;
    }
    UpdateJogButtonsState();
}

void MachinePanel::EditJogDistanceChange(const std::string& text) {
    Jog_Distance = ParseJogDistance(text, Metric());
    UpdateJogButtonsState();
}

void MachinePanel::UpdateJogButtonsState() {
    View().SetJogDistanceButtonsPressed(JogDistanceButtonsPressed(Jog_Distance, Metric()));
}

void MachinePanel::UpdateJogText() {
    std::array<std::string, 6> captions;
    const auto& buttons = JogDistanceButtons(Metric());
    for (size_t i = 0; i < buttons.size(); ++i)
        captions[i] = buttons[i].caption;
    View().SetJogDistanceCaptions(captions);
    // The distance is kept in inches, so setting it again rewrites the field in the unit now
    // chosen.
    SetJogDistance(Jog_Distance * kStepsPerInch, true);
}

void MachinePanel::JogDistanceButtonClick(int index) {
    const auto& buttons = JogDistanceButtons(Metric());
    if (index < 0 || index >= static_cast<int>(buttons.size()))
        return;
    SetJogDistance(buttons[index].inch * kStepsPerInch, true);
}

int32_t MachinePanel::GetJogDistanceInSteps() const {
    return JogDistanceSteps(Jog_Distance);
}

// ---- position display --------------------------------------------------------------------

void MachinePanel::SetCurrentCoords(bool force) {
    const int32_t now[3] = {CurX.load(), CurY.load(), CurZ.load()};
    int32_t* last[3] = {&Last_CurX, &Last_CurY, &Last_CurZ};
    for (int axis = 0; axis < 3; ++axis) {
        // Only a changed axis is written again; force writes all three.
        if (now[axis] != *last[axis] || force) {
            *last[axis] = now[axis];
            View().SetPositionLabel(axis, CoordText(now[axis], Metric()));
        }
    }
}

// Callers use drawing as a toggle: a second draw at the same place stands for removing the marker,
// and fSpindleShown records which of the two holds. Whoever draws must keep that flag in step.
// With storeOnly the position is noted without drawing.
void MachinePanel::DrawSpindle(int32_t x, int32_t y, bool storeOnly) {
    if (!storeOnly)
        View().DrawSpindleMarkerAt(x, y);
    Last_SpindlePosX = x;
    Last_SpindlePosY = y;
}

void MachinePanel::TimerDrawPixel3D() {
    if (!HasNewPixel3D())
        return;
    if (fSpindleShown) {
        // The marker is taken away before the new path points are drawn and then set at the newest
        // one, so that the path does not mix with it.
        DrawSpindle(Last_SpindlePosX, Last_SpindlePosY, false);
        fSpindleShown = false;
    }
    if (View().IsDrawRawDown())
        DrawNewPixel3D();
    // Relies on at least one stored point, which the early return above is there to ensure. The
    // marker follows even when path drawing is switched off.
    const PIXEL_3D& newest = ptPixel3D[Pixel3DItems - 1];
    DrawSpindle(newest.X, newest.Y, false);
    fSpindleShown = true;
    View().SurfaceDrawn();
}

void MachinePanel::TntSpeedButtonClearRawDataClick() {
    if (fSpindleShown) {
        DrawSpindle(Last_SpindlePosX, Last_SpindlePosY, false);
        fSpindleShown = false;
    }
    ClearPixel3D();
    // Points still queued in the ring come in later.
    DrawSpindle(Last_SpindlePosX, Last_SpindlePosY, false);
    fSpindleShown = true;
    View().InvalidateView();
}

void MachinePanel::MoveSpindle(int32_t x, int32_t y) {
    // The old marker must go first, because the next draw overwrites the position needed to remove
    // it.
    if (fSpindleShown)
        DrawSpindle(Last_SpindlePosX, Last_SpindlePosY, false);
    DrawSpindle(x, y, false);
    fSpindleShown = true;
}

int MachinePanel::ScrollSpindleInView(bool) {
    const SpindleViewTransform t = View().ViewTransform();
    // Without a view of some size there is nothing to keep the spindle in.
    if (t.width <= 0 || t.height <= 0)
        return 0;
    double px = 0, py = 0;
    SpindleViewPoint(t, Last_SpindlePosX, Last_SpindlePosY, &px, &py);
    int dx = 0, dy = 0;
    SpindleScrollDelta(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)),
                       t.width, t.height, &dx, &dy);
    if (dx == 0 && dy == 0)
        return 0;
    // The deltas tell how far the spindle should shift in the view, and the scroll takes the
    // opposite sign.
    return View().ScrollView(-dx, -dy);
}

void MachinePanel::TntSpeedButtonScrollInViewClick(bool down) {
    fScrollSpindleInView = down;
}

void MachinePanel::TntSpeedButtonChaseMouseClick(bool down) {
    fChaseMouseMode = down;
}

bool MachinePanel::JogChaseMouse(double x, double y) {
    // A running move is ended and waited for first, so the distance is measured from where the
    // machine really stands.
    CNCMachine_EndMove();
    GetStatusUntilInPosition();
    UpdatePositionFromController();
    const int32_t tx = InchToSteps(x);
    // The point is given in inches from the top of the desk, while machine Y counts from the
    // bottom. With a desk of 120,000 steps, y = 2.0 becomes 120000 - 20000 = 100000.
    const int32_t ty = static_cast<int32_t>(std::clamp<int64_t>(
        static_cast<int64_t>(DIS.DeskHeightSteps) - InchToSteps(y), INT32_MIN, INT32_MAX));
    if (tx == CurX.load() && ty == CurY.load())
        return false;
    // Subtracted in 64 bits, because two valid int32 positions can lie further apart than an int32
    // holds.
    JogMove(static_cast<int>(static_cast<int64_t>(tx) - CurX.load()),
            static_cast<int>(static_cast<int64_t>(ty) - CurY.load()), 0, 0);
    return true;
}

// ---- home, zero, park ----------------------------------------------------------------------

bool MachinePanel::Home_XYZ() {
    Do(GetMachinePanelHooks().stopCNCSelect);
    if (Busy())
        return false;
    HomeXY_InProgress = true;
    StopSpindle();
    // The machine counts as homed only when both axes succeeded. The true returned below merely
    // says that homing was run.
    fMachineHomed.store(HomeXY());
    StatusChanged();
    HomeXY_InProgress = false;
    return true;
}

bool MachinePanel::Home_X() {
    Do(GetMachinePanelHooks().stopCNCSelect);
    if (Busy())
        return false;
    StopSpindle();
    // Homing a single axis leaves fMachineHomed as it was.
    HomeX();
    return true;
}

bool MachinePanel::Home_Y() {
    Do(GetMachinePanelHooks().stopCNCSelect);
    if (Busy())
        return false;
    StopSpindle();
    HomeY();
    return true;
}

void MachinePanel::TntSpeedButtonHomeZClick() {
    Do(GetMachinePanelHooks().stopCNCSelect);
    if (HomeInProgress.load() != 0 || Jogging.load())
        return;
    if (!fUseThread.load()) {
        StopSpindle();
        const int r = MessageBoxNC(
            GetText("[S005]", "Please,\n1) Make sure that spindle rotor is securely grounded.\n2) "
                              "Place the contact pad under the tool tip.\n\nConfirm your "
                              "readiness using OK box, Space bar or Enter!\n"),
            GetText("[S530]", "Meridal -> Home Z"), 1 + 48);
        // The contact pad must be in place before the tool goes down, so any other answer leaves Z
        // alone.
        if (r == 1)
            HomeZ(false);
    }
    StatusChanged();
}

void MachinePanel::TntSpeedButtonSetX0Click() {
    if (Busy())
        return;
    // Declares the present X position to be 0 without moving; the Y and Z buttons do the same for
    // their axes.
    SetHomeX0(0);
    Do(GetMachinePanelHooks().popupMsgSetPos, 'X');
}

void MachinePanel::TntSpeedButtonSetY0Click() {
    if (Busy())
        return;
    SetHomeY0(0);
    Do(GetMachinePanelHooks().popupMsgSetPos, 'Y');
}

void MachinePanel::TntSpeedButtonSetZ0Click() {
    if (Busy())
        return;
    SetHomeZ0(0, false);
    Do(GetMachinePanelHooks().popupMsgSetPos, 'Z');
}

void MachinePanel::SetZposition1Click() {
    Do(GetMachinePanelHooks().showSetZ);
}

void MachinePanel::TntSpeedButtonParkClick() {
    if (Busy())
        return;
    // Z is lifted before the travel in X and Y, which then takes place at the home height or
    // above.
    MoveToHomePos_Z(false);
    JogChaseMouse(GetDeskWidth() - ParkLimitOffset,
                  Desk_Offset_Y_Top + Desk_Offset_Y_Bottom + ParkLimitOffset);
    UpdateCNCButtonStatus();
}

// Takes the point of a motion record in steps and returns false for null or any other kind of
// record. The fiducial correction is written into the record itself, so a caller that must keep
// the original values passes a copy.
bool GetFirstGcodeXYZ_Line(CMD_MERID_PARAMS_STRUCT* record, int32_t* x, int32_t* y, int32_t* z) {
    if (!record || record->code < kCodeStraightTraverse || record->code > kCodeArcFeed)
        return false;
    auto& h = GetMachinePanelHooks();
    // The program thread moves every point of these records the same way.
    if (h.fiducialTransform) {
        // The number of value pairs that hold X and Y depends on the record: one for a straight
        // move, two for an arc line and three otherwise.
        switch (record->code) {
        case kCodeStraightTraverse:
        case kCodeStraightFeed:
            h.fiducialTransform(&record->value[0], &record->value[1]);
            break;
        case kCodeArcFeedLine:
            h.fiducialTransform(&record->value[0], &record->value[1]);
            h.fiducialTransform(&record->value[2], &record->value[3]);
            break;
        default:
            h.fiducialTransform(&record->value[0], &record->value[1]);
            h.fiducialTransform(&record->value[2], &record->value[3]);
            h.fiducialTransform(&record->value[4], &record->value[5]);
            break;
        }
    }
    switch (record->code) {
    case kCodeStraightTraverse:
    case kCodeStraightFeed:
        *x = InchToSteps(record->value[0]);
        *y = InchToSteps(record->value[1]);
        *z = InchToSteps(record->value[2]);
        break;
    // Here the point is taken from the second pair and the value after it, not from the start of
    // the record.
    case kCodeArcFeedLine:
        *x = InchToSteps(record->value[2]);
        *y = InchToSteps(record->value[3]);
        *z = InchToSteps(record->value[4]);
        break;
    // Z is not written in this case, so the caller must give it a value beforehand.
    default:
        *x = InchToSteps(record->value[0]);
        *y = InchToSteps(record->value[1]);
        break;
    }
    return true;
}

// Answers whether a program holds a motion record whose X and Y are both non-zero, and does so
// only while nothing is homing or jogging and Z has not been homed yet. It moves nothing and
// leaves result at 0.
bool MachinePanel::RunHomeZ(int& result) {
    result = 0;
    auto& h = GetMachinePanelHooks();
    if (HomeZExecuted || HomeInProgress.load() != 0 || Jogging.load() || !h.forEachProgramRecord)
        return false;
    bool found = false;
    const bool listed = h.forEachProgramRecord([&found](const CMD_MERID_PARAMS_STRUCT& r) {
        // The call below may transform the values in place, so it works on a copy and the stored
        // program stays unchanged.
        CMD_MERID_PARAMS_STRUCT copy = r;
        int32_t x = 0, y = 0, z = 0;
        if (GetFirstGcodeXYZ_Line(&copy, &x, &y, &z) && x != 0 && y != 0) {
            found = true;
            return true;
        }
        return false;
    });
    if (!listed || !found)
        return false;
    StatusChanged();
    return true;
}

// Moves by an offset and checks the arrival. The target is fixed once, and each further attempt
// jogs only the distance still missing, so a shortfall is made up and not added again.
bool MachinePanel::Move2XYZ(int dx, int dy, int dz, int speed) {
    static bool fWaitUntilInPosition2 = false;
    auto settle = [] {
        if (fWaitUntilInPosition2)
            return;
        // Shared by all calls, so a nested one skips the waiting.
        fWaitUntilInPosition2 = true;
        const uint32_t start = platform::TickCountMs();
        do {
            GetStatusUntilInPosition();
            UpdatePositionFromController();
        } while (platform::TickCountMs() - start < 1 && fCNCMachineInitialized.load());
        fWaitUntilInPosition2 = false;
    };
    settle();
    // Kept in 64 bits: a target outside the int32 range then never compares equal, instead of
    // wrapping to a wrong point.
    const int64_t tx = static_cast<int64_t>(CurX.load()) + dx;
    const int64_t ty = static_cast<int64_t>(CurY.load()) + dy;
    const int64_t tz = static_cast<int64_t>(CurZ.load()) + dz;
    auto& h = GetMachinePanelHooks();
    auto there = [&] { return CurX.load() == tx && CurY.load() == ty && CurZ.load() == tz; };
    // At most ten attempts, and none when the offset is zero. A refused jog leaves the position as
    // it is, so the result is then false.
    for (int i = 0; i < 10 && !there(); ++i) {
        JogMove(static_cast<int>(tx - CurX.load()), static_cast<int>(ty - CurY.load()),
                static_cast<int>(tz - CurZ.load()), speed);
        settle();
        if (IsEmStop() || (h.programStopFlag && h.programStopFlag()))
            break;
    }
    return there();
}

// ---- spindle, vacuum, override, status ---------------------------------------------------

void MachinePanel::TntSpeedButtonSpindleONClick() {
    Spindle_Request(!fSpindleOn.load());
}

void MachinePanel::TntSpeedButtonMistONClick() {
    const bool a = fMistOn.load();
    // Remembers what the user chose by hand, apart from the state that the machine reports.
    fManualVacuumControl_VacuumON = !a;
    Mist_Request(!a);
}

void MachinePanel::TrackBarPWMChange(int position) {
    // Clamped before the cast, since a byte would wrap 256 to 0.
    PWMPosition = static_cast<uint8_t>(std::clamp(position, 0, 255));
    PWM_Request(PWMPosition, PWMRequestHz(PWMPosition, CNCMachine_max_RPM, CNCMachine_max_PWM));
}

void MachinePanel::UpdateMotorSpeedRange() {
    View().SetPWMRange(PWMTrackBarMaximum(CNCMachine_max_PWM), MaxRPMText(CNCMachine_max_RPM));
}

void MachinePanel::TrackBarFeedRateOverrideChange(int position) {
    FeedOverridePosition = std::clamp(position, -6, 10);
    const int32_t v = FeedOverrideValue(FeedOverridePosition);
    View().SetOverrideText(OverrideText(v));
    // The request takes a difference, not the value: a wanted 120 with the override at 100 sends
    // 20.
    FeedOveRite_Request(v - OverRide.load());
}

// Changes the display alone and sends no request to the machine.
void MachinePanel::SetOverRide(int32_t v) {
    View().SetOverrideText(OverrideText(v));
}

void MachinePanel::UpdateCurrentMachineStatus() {
    // Lowered before the values are read, so a change that arrives meanwhile raises it again and
    // is shown at the next beat.
    CNCMachine_StatusChanged.store(false);
    auto& h = GetMachinePanelHooks();
    if (h.currentTool)
        CurrentSelectedTool = h.currentTool();
    View().SetStatusLabels(CurrentRPMText(CNCMachine_SpeedRPM), PWMLabelText(Calc_RPM(cur_PWM)),
                           OverrideText(OverRide.load()), fChaseMouseMode,
                           ToolText(CurrentSelectedTool));
    UpdateCNCButtonStatus();
}

int MachinePanel::GetSpindleRPM() const {
    // The PWM value can stay set while the spindle is off, so the switch state decides first.
    return fSpindleOn.load() ? static_cast<int>(std::trunc(Calc_RPM(cur_PWM))) : 0;
}

void MachinePanel::TntSpeedButtonPauseClick() {
    const bool p = !Paused.load();
    SetPauseState(p);
    Pause_Request(p);
    StatusChanged();
}

void MachinePanel::SetPauseState(bool pressed) {
    PauseDown = pressed;
    View().SetPauseButton(pressed,
                          pressed ? GetText("[S055]", "Continue") : GetText("[S054]", "Pause"));
}

void MachinePanel::TntSpeedButtonEmStopClick() {
    // 1
    if (fUseThread.load() && IsEmStop()) {
        Sleep(100);
        // Jogs and homing refuse to run while this flag is set, so a program halted by the stop
        // must give it up before the machine can be used again.
        fUseThread.store(false);
    }
    // 2-3
    const bool on = !EmStop.load();
    EmStop.store(on);
    if (EmStopDown != on) {
        EmStopDown = on;
        View().SetEmStopButtonDown(on);
    }
    EmStop_Request(on);
    // Gives the request time to act. EmStop is then read again, because a release may be refused,
    // and the pause is lifted only when the stop is really gone.
    Sleep(60);
    if (!EmStop.load())
        Pause_Request(false);
    // An emergency stop ends a pause (the controller drops it with the
    // motion), and a released stop has asked to continue: the button must
    // not offer "Continue" any more.
    if (PauseDown)
        SetPauseState(false);
    // 4
    fChaseMouseMode = false;
    StatusChanged();
    // 5: a controller that is not initialised cannot be homed, so the
    // question is not asked.
    if (!on && !fMachineHomed.load() && fCNCMachineInitialized.load()) {
        char text[256];
        std::snprintf(
            text, sizeof text, "%s",
            GetText("[S003]", "%s not Homed!\r\n\r\nWould you like to home the machine?").c_str());
        char message[320];
        std::snprintf(message, sizeof message, text, "Meridal");
        if (MessageBoxNC(message, GetText("[S520]", "Meridal -> Warning!"), 4 + 64) == 6)
            Home_XYZ();
        StatusChanged();
    }
    // The button shows the machine's state, which a refused release keeps.
    if (EmStopDown != EmStop.load()) {
        EmStopDown = EmStop.load();
        View().SetEmStopButtonDown(EmStopDown);
    }
    // 6
    StatusChanged();
}

// Releases the emergency stop without asking about homing, and returns whether the machine is free
// of it at the end. If no stop is reported, it returns at once without any delay.
bool MachinePanel::ReleaseEmStopMode() {
    if (!IsEmStop())
        return !EmStop.load();
    MachineCursorWait();
    if (fUseThread.load()) {
        Sleep(100);
        fUseThread.store(false);
    }
    Sleep(200);
    EmStop.store(false);
    EmStop_Request(false);
    Sleep(60);
    if (!EmStop.load())
        Pause_Request(false);
    fChaseMouseMode = false;
    StatusChanged();
    Sleep(300);
    // Raises the two counters that the timer polls, so both groups of buttons are refreshed at the
    // next beat instead of here.
    iUpdateButtonStatus.fetch_add(1);
    CNCButtonStatusChanged.fetch_add(1);
    EmStopDown = EmStop.load();
    View().SetEmStopButtonDown(EmStopDown);
    MachineCursorArrow();
    return !EmStop.load();
}

// Handles a fatal controller error: it reports it, closes open dialogs and leaves CNC mode. It is
// ignored while the program ends, while the controller is being initialised and while an earlier
// error is still being handled, because the error box and the shutdown can take a while.
void MachinePanel::On_WM_CNC_MACHINE_FATAL_ERROR(uint64_t code, int64_t detail) {
    auto& h = GetMachinePanelHooks();
    // 1
    if (fTerminateApplication || fMachineInitializeMode || fOn_WM_CNC_MACHINE_FATAL_ERROR)
        return;
    fOn_WM_CNC_MACHINE_FATAL_ERROR = true;
    // 2
    const FatalErrorMessage m = FatalErrorText(code, detail);
    if (m.balloon) {
        View().Popup(m.text, 23002, 1000);
        UpdateButtonStatus(true);
        // 3: the link lost the controller.
        ControllerFound.store(false);
        // Threads waiting for a move wake up and find the controller gone, so the shutdown below
        // does not have to wait for them.
        Dodizoduvuvev::Sim_WakeWaiters();
    }
    // 4
    Do(h.closeMessageBoxNC);
    Do(h.closeWarmUp);
    // 5
    if (!m.balloon && code != 1001 && !m.text.empty())
        View().ShowFatalErrorBox(m.text);
    // 6
    if (View().IsCNCButtonDown() || fModeNC.load() == 1) {
        MachineCursorWait();
        View().SetCNCButtonDown(false);
        // An emergency exit closes the controller, so the next entry initialises it afresh. When
        // only the button was down and the mode was not yet on, the call returns without doing
        // anything.
        StopCNCMachine(true);
        MachineCursorArrow();
    }
    // 7
    UpdateButtonStatus(true);
    Do(h.showMessageProc);
    fOn_WM_CNC_MACHINE_FATAL_ERROR = false;
}

} // namespace meridal
