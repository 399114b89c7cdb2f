#pragma once
// CNC mode and the machine panel of the main window, without widgets: the CNC
// button sequence and the layout switch, the 50 ms heartbeat, jog, home, zero
// and park, the position display, spindle, vacuum, override, pause, the
// emergency stop and the fatal controller errors. The methods keep the main
// window's names; the window side (machine/ui) shows what they decide through
// MachinePanelView. The neighbours on this floor and above (button states,
// output dialog, program set, program thread, the desk's edit modes, the
// machining window and the hole selection) are reached through
// MachinePanelHooks, which the program entry installs; an empty one is
// skipped.
//
// Units: machine positions in steps (10,000 per inch), distances in inches,
// times in the 2 ms units of __GetTime unless milliseconds are said.
//
// Thread safety: user-interface thread only. The values other threads write
// (run state, requests, position, progress) are the command layer's and the
// program thread's atomics; the panel only reads them.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

struct CMD_MERID_PARAMS_STRUCT;

namespace meridal {

// The view's transform as the spindle marker needs it.
struct SpindleViewTransform {
    double pixelsPerInch = 96; // view pixels per inch at zoom 1
    double zoom = 1;
    double originX = 0, originY = 0; // view origin, pixels
    double offsetX = 0, offsetY = 0; // view offset, pixels
    int32_t deskHeightSteps = 0;     // desk height, steps
    int width = 0, height = 0;       // the view's client size, pixels
};
// The view point of a machine position (Y grows downwards on screen).
void SpindleViewPoint(const SpindleViewTransform& t, int32_t x, int32_t y, double* px, double* py);
// The scroll that brings a view point back into a W x H view; (0, 0) when it
// is inside the 10-pixel border.
void SpindleScrollDelta(int px, int py, int width, int height, int* dx, int* dy);

// What the panel shows; every method has a do-nothing default so tests
// override only what they look at.
class MachinePanelView {
public:
    virtual ~MachinePanelView() = default;
    // Layout: the machine panels in CNC mode, the design panels otherwise.
    virtual void SetLayoutNC(bool /*nc*/, bool /*oldStyle*/) {}
    virtual void SetCNCButtonDown(bool down) { cncButtonDown_ = down; }
    virtual bool IsCNCButtonDown() const { return cncButtonDown_; }
    virtual void SetPositionLabel(int /*axis*/, const std::string& /*text*/) {}
    virtual void SetJogDistanceText(const std::string& /*text*/) {}
    virtual void SetJogDistanceCaptions(const std::array<std::string, 6>& /*captions*/) {}
    virtual void SetJogDistanceButtonsPressed(uint32_t /*mask*/) {}
    virtual void SetJogButtonDown(int /*button 1..6*/, bool /*down*/) {}
    // Whether the mouse still holds a jog button (its release may have been
    // handled before the posted press).
    virtual bool IsJogButtonHeld(int /*button 1..6*/) const { return true; }
    virtual void ReleaseJogButtons() {}
    virtual void SetProgressBar(int /*percent*/) {}
    virtual void SetFifoBar(int /*value*/, int /*maximum*/) {}
    virtual void SetStatusLabels(const std::string& /*rpm*/, const std::string& /*pwm*/,
                                 const std::string& /*override*/, bool /*chaseDown*/,
                                 const std::string& /*tool*/) {}
    virtual void SetOverrideText(const std::string& /*text*/) {}
    virtual void SetToolText(const std::string& /*text*/) {}
    virtual void SetPauseButton(bool /*pressed*/, const std::string& /*caption*/) {}
    virtual void SetEmStopButtonDown(bool /*down*/) {}
    virtual void SetPWMRange(int /*maximum*/, const std::string& /*maxRPMText*/) {}
    virtual void SetScrollInViewDown(bool /*down*/) {}
    virtual void SetDebugInfo(bool /*on*/) {}
    virtual void ClearConsole() {}
    virtual void RepaintStatusBar() {}
    virtual void InvalidateView() {}
    // The fatal-error box (modal; the heartbeat keeps running).
    virtual void ShowFatalErrorBox(const std::string& /*text*/) {}
    virtual void Popup(const std::string& /*text*/, int /*icon*/, int /*ms*/) {}
    // The spindle marker: an inverting drawing at a view point (twice erases).
    virtual void DrawSpindleMarker(double /*px*/, double /*py*/) {}
    virtual SpindleViewTransform ViewTransform() const { return {}; }
    // The marker at a machine position (steps); the desk puts it through its
    // overlays, the default draws it at the view point.
    virtual void DrawSpindleMarkerAt(int32_t x, int32_t y) {
        double px = 0, py = 0;
        SpindleViewPoint(ViewTransform(), x, y, &px, &py);
        DrawSpindleMarker(px, py);
    }
    // "Show spindel's path (raw data)" (TntSpeedButtonDrawRaw).
    virtual void SetDrawRawDown(bool down) { drawRawDown_ = down; }
    virtual bool IsDrawRawDown() const { return drawRawDown_; }
    // The heartbeat drew on the desk surface: show the image.
    virtual void SurfaceDrawn() {}
    // Scrolls the view by (dx, dy) pixels; non-zero when it scrolled.
    virtual int ScrollView(int /*dx*/, int /*dy*/) { return 0; }
    // The interpreter error a stopped run keeps (code 5 and above; below: none)
    // and its 0-based line.
    virtual void ShowProgramError(int /*code*/, int /*line*/) {}

protected:
    bool cncButtonDown_ = false;
    bool drawRawDown_ = false;
};

// Neighbours on other floors. Each empty hook is skipped or answers as noted.
struct MachinePanelHooks {
    // Main-window button states, status panel and output dialog.
    std::function<void(bool all)> updateButtonStatus;
    std::function<void()> updateCNCButtonStatus;
    std::function<void()> showMessageProc;
    std::function<bool()> showFormOutput;  // true: export confirmed; empty: cancelled
    std::function<bool(bool)> doCalculate; // false: cancelled; empty: nothing to do (true)
    std::function<void()> sortObjects;
    std::function<int32_t()> placementCount; // objects on the desk; empty: 0
    std::function<void()> clearUndo;
    // The machine side opens on the whole desk, as the Fit button shows it.
    std::function<void()> showWholeDesk;
    // Programs are generated for CNC mode: the rubout-select button is
    // released, the mechanical-contour edit mode and its selection end.
    std::function<void()> releaseRuboutSelect;
    std::function<void()> leaveEditModes;
    // The machining window and the selection regions put aside (true when
    // either was active) and brought back.
    std::function<bool()> pushCNCSelectAndMachiningWindow;
    std::function<void()> popCNCSelectAndMachiningWindow;
    std::function<void()> holesDeSelect; // without a repaint
    // The desk's tools while the machine side shows: the "Spindle path"
    // button (TntSpeedButtonDrawRawGerberView) pressed or released, usable
    // or not; the arrow tool made usable; the selected objects cleared, with
    // their marks erased.
    std::function<void(bool down, bool enabled)> setSpindlePathButton;
    std::function<void()> enableArrowTool;
    std::function<void()> clearSelectedObjects;
    // The desk's region picking ends and the regions' undo records go: the
    // machine takes over the mouse (CNC button, homing).
    std::function<void()> stopCNCSelect;
    // The mouse's measuring mode ends, its line erased.
    std::function<void()> clearMouseMeasurement;
    // Leaving CNC mode ends the picking of a machining-window corner.
    std::function<void()> leaveMachiningWindowMode;
    // The editor's search window, left open by an earlier CNC session.
    std::function<void()> closeTextSearch;
    // In the old layout the right tool panel of the machine side shows
    // exactly while the editor's "Show CAM data" button is down.
    std::function<void()> applyShowCAMData;
    // The editor forgets its last caret position and line (the machine side
    // opens with the caret memory at the top).
    std::function<void()> clearEditorCaretMemory;
    // Program set.
    std::function<void()> generateGCode;
    std::function<void(int)> fillComboBoxCNCProcess;
    std::function<bool()> liteOutputGCode; // files written; empty: false
    std::function<void()> freeOutputBuffer;
    std::function<void()> comboBoxCNCProcessChange;
    std::function<void()> freeCNCPrograms;
    std::function<bool()> outputOffsetSet; // the export left an X or Y offset
    std::function<void()> clearOutputOffset;
    std::function<void()> openFolder; // the output folder
    // Program thread.
    std::function<bool()> isProgramRunning;
    std::function<int32_t()> programProgress; // percent
    std::function<bool()> toolChangePending;  // the script waits for the operator
    std::function<bool()> toolChangeMessagePosted;
    std::function<void()> markToolChangeMessagePosted;
    std::function<bool()> toolChangeInProgress;
    std::function<void()> clearToolChangeInProgress;
    std::function<void()> clearEndOfProgramAction;
    std::function<bool()> programStopFlag; // fProgramStop
    std::function<void(bool)> setProgramStop;
    std::function<int32_t()> currentTool; // CurrentSelectedTool
    std::function<void()> toolChangeButtonClick;
    // How the last run ended: interpreter code (0 normal) and its line.
    std::function<std::pair<int, int>()> lastProgramRunResult;
    // Walks the current program's canonical records until the visitor returns
    // true; false when there is no record list.
    std::function<bool(const std::function<bool(const CMD_MERID_PARAMS_STRUCT&)>&)>
        forEachProgramRecord;
    // The program thread's fiducial transform of a program point (inches).
    std::function<void(double* x, double* y)> fiducialTransform;
    std::function<void()> resetFiducialSystem; // FGCS; true when it was in use
    // Leaving CNC mode ends the fiducial registration mode, without a refresh.
    std::function<void()> clearFiducialMode;
    // Design-mode heartbeat and the splash.
    std::function<bool()> isSplashShown;
    std::function<uint32_t()> splashStartTime; // __GetTime units
    std::function<void()> hideSplash;
    std::function<void()> selectMachineModel;
    // Moves the reported positions from their ring into the spindle path and
    // hands the desk surface to the drawing; false while painting is
    // suspended (nothing is drawn then).
    std::function<bool()> processSpindlePath;
    // Dialogs of other parts.
    std::function<void()> showSetZ;
    std::function<void(char axis)> popupMsgSetPos;
    std::function<void()> closeWarmUp;
    std::function<void()> closeMessageBoxNC;
    std::function<void()> closeAboutBox;
    std::function<void()> closePnPFilter;
    std::function<void()> clearConsole; // message 3359 to the machine console
    // Scrolls the main window's desk view so that surface pixel (dx, dy)
    // becomes its top-left corner; non-zero when it moved. Empty: 0.
    std::function<int(int dx, int dy)> scrollDeskView;
};
MachinePanelHooks& GetMachinePanelHooks();

class MachinePanel {
public:
    // --- state (the main window's, names kept)
    double Jog_Distance = 0.1;           // inches
    uint32_t dwJogButtonDown = 0;        // __GetTime of the press; 0 none
    uint32_t dwJogButtonDownDelay = 800; // ms
    int32_t LastJogMove_dX = 0, LastJogMove_dY = 0, LastJogMove_dZ = 0; // steps
    bool fTimerJogMove = false;
    bool fStopJogMove = false;
    bool fChaseMouseMode = false;
    bool fScrollSpindleInView = false;
    uint32_t dwScrollSpindleInViewTime = 0;
    uint32_t dwTimer250ms = 0;
    bool fProgramInProgress = false;
    int32_t Last_CurX = -9999999, Last_CurY = -9999999, Last_CurZ = -9999999;
    int32_t Last_SpindlePosX = -9999999, Last_SpindlePosY = -9999999;
    bool fSpindleShown = false;
    bool HomeXY_InProgress = false;
    bool HomeZExecuted = false;
    int32_t HomeZInProgress = 0;
    double ParkLimitOffset = 0; // inches
    int32_t LastKnown_CurX = 0, LastKnown_CurY = 0, LastKnown_CurZ = 0;
    bool fValidLastKnown_CurXYZ = false;
    bool fMachineInitializeMode = false;
    bool fOn_WM_CNC_MACHINE_FATAL_ERROR = false;
    bool fManualVacuumControl_VacuumON = false;
    uint32_t dwManualVacuumControlAutoOffStartTime = 0; // nothing sets it
    int32_t LastLimitSwitchStatus_Draw = 0;
    int32_t CurrentSelectedTool = 0;
    int32_t FeedOverridePosition = 0; // -6 .. 10
    uint8_t PWMPosition = 0;
    bool PauseDown = false, EmStopDown = false;
    int32_t ProgressBarPosition = 0, FifoBarPosition = 0;
    bool fEnableMeridPrinter = true;
    uint32_t dwTimeCheckMeridPrinter = 0;
    bool fLockAutoOpenProject = false;
    uint32_t dwMeridLogoDelayTime = 5500; // ms
    int32_t LastInitResult = 0;           // of the CNC button's controller initialisation

    void SetView(MachinePanelView* view) { view_ = view ? view : &none_; }
    MachinePanelView& View() { return *view_; }
    // Back to the state of a fresh start (tests).
    void Reset();

    // --- CNC mode
    void TntSpeedButtonCNCMachineClick();
    void SwitchCNCMachineMode();
    void TntSpeedButtonCNCMachineClick_Ex(bool& retry);
    bool SwitchNC(bool nc, bool force);
    void StartCNCMachine(bool fresh);
    void StopCNCMachine(bool emergency);
    bool ReInitializeMachine();
    bool IsCNCFifoEmpty() const;
    // The CNC popup: whether "Reinitialize machine" shows (never).
    bool ReinitializeMachineItemVisible() const { return false; }
    // One heartbeat tick.
    void Timer1Timer();

    // --- jog, home, zero, position
    void On_WM_JOG_BUTTON_DOWN(uint64_t button, int64_t steps);
    void StopJogMove();
    // Mouse leave of a jog button with the mouse still held: only the look.
    void JogButtonLeave(int button);
    // The window lost the user (deactivated, focus lost, modal box): a jog
    // that only the lost release would end is ended here.
    void JogStopOnFocusLoss();
    void SetJogDistance(double steps, bool show);
    void EditJogDistanceChange(const std::string& text);
    void UpdateJogButtonsState();
    void UpdateJogText();
    void JogDistanceButtonClick(int index);
    int32_t GetJogDistanceInSteps() const;
    void SetCurrentCoords(bool force);
    void DrawSpindle(int32_t x, int32_t y, bool storeOnly);
    // Draws the new part of the spindle path and moves the marker to its end.
    void TimerDrawPixel3D();
    // "Clear spindel's (raw data) buffer": the path starts again.
    void TntSpeedButtonClearRawDataClick();
    void MoveSpindle(int32_t x, int32_t y);
    int ScrollSpindleInView(bool);
    void TntSpeedButtonScrollInViewClick(bool down);
    void TntSpeedButtonChaseMouseClick(bool down);
    bool JogChaseMouse(double x, double y);
    bool Home_XYZ();
    bool Home_X();
    bool Home_Y();
    void TntSpeedButtonHomeZClick();
    void TntSpeedButtonSetX0Click();
    void TntSpeedButtonSetY0Click();
    void TntSpeedButtonSetZ0Click();
    void SetZposition1Click();
    void TntSpeedButtonParkClick();
    bool RunHomeZ(int& result);
    bool Move2XYZ(int dx, int dy, int dz, int speed);

    // --- spindle, vacuum, override, status, e-stop, fatal errors
    void TntSpeedButtonSpindleONClick();
    void TntSpeedButtonMistONClick();
    void TrackBarPWMChange(int position);
    void UpdateMotorSpeedRange();
    void TrackBarFeedRateOverrideChange(int position);
    void SetOverRide(int32_t v);
    void UpdateCurrentMachineStatus();
    void TntSpeedButtonPauseClick();
    void SetPauseState(bool pressed);
    void TntSpeedButtonEmStopClick();
    bool ReleaseEmStopMode();
    void On_WM_CNC_MACHINE_FATAL_ERROR(uint64_t code, int64_t detail);
    int GetSpindleRPM() const;

private:
    bool Busy() const; // homing, manual move or program
    bool ProgramRunning() const;
    void UpdateButtonStatus(bool all);
    void UpdateCNCButtonStatus();
    MachinePanelView none_;
    MachinePanelView* view_ = &none_;
    bool progressRunSeen_ = false; // the last heartbeat saw a program run
};

MachinePanel& GetMachinePanel();

// The first machine position of a canonical record (codes 100-103), after the
// program thread's fiducial transform, applied in place; false for others.
bool GetFirstGcodeXYZ_Line(CMD_MERID_PARAMS_STRUCT* record, int32_t* x, int32_t* y, int32_t* z);

// Counter the heartbeat answers with UpdateCNCButtonStatus (other threads raise it).
extern std::atomic<int32_t> CNCButtonStatusChanged;

} // namespace meridal
