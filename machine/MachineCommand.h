#pragma once
// The machine command layer: the only road from the rest of the program to
// the machine. Every operation builds one command record and hands it to the
// dispatcher, which calls the controller (the built-in simulator), maps its
// result byte to the layer's own result and keeps the machine state: position,
// in-position, pause, e-stop and the latch of fatal controller errors.
//
// Units: positions in steps (10,000 per inch), rates in steps per second,
// waits in the 2 ms units of __GetTime unless milliseconds are said.
//
// Thread safety: the user-interface thread and the program thread call in.
// Lock_Q710 is held around each single dispatch, never across a wait; the
// simulator takes LockCNCSim inside it. The flags other threads poll are
// atomics; a deferred request stores its parameter before its flag.

#include <atomic>
#include <cstdint>
#include <functional>

namespace Dodizoduvuvev {

// One machine command; every user zero-fills it and sets type and the fields
// the command uses.
struct TRareDavERICommand {
    int32_t type;       // command code, see CNCMachineCommand_Ex
    int32_t x, y, z, a; // target steps; quadrant arc: absolute start offsets from the centre
    int32_t x2, y2;     // quadrant arc: absolute end offsets from the centre
    int32_t radius;     // quadrant arc radius, steps
    int32_t rate;       // steps/s; override value (18); top step rate (19)
    int32_t endRate;    // second rate, passed on unchanged
    double seconds;     // delay (12)
    uint8_t mask;       // axis mask of set position (bit 0 X, 1 Y, 2 Z); first byte argument
    uint8_t quadrant;   // 1..4 of a quadrant arc; code 26: 1 = start chasing
    uint8_t value;      // arc direction (1); output bits (24); second byte argument
    int32_t resolution; // steps per inch with code 19
};

} // namespace Dodizoduvuvev

// Machine state of the layer.
extern std::atomic<bool> ControllerFound; // cleared when a fatal error is latched
extern std::atomic<bool> fCNCMachineInitialized;
extern std::atomic<int32_t> cncMachine_LastError; // 238, 239, 240, 246, 248, 249; 0 none
extern std::atomic<bool> EmStop;
extern std::atomic<bool> Paused;
extern std::atomic<bool> InPosition;
extern double FirmVer;                              // 0 = no controller
extern std::atomic<int32_t> CurX, CurY, CurZ, CurA; // steps, last reported position
extern int32_t last_cmd_X, last_cmd_Y, last_cmd_Z;  // steps, end of the last move sent
extern int32_t last_arc_EndX, last_arc_EndY;        // steps, end of the last quadrant arc built
extern std::atomic<int32_t> CNCfifo_Position;       // controller queue fill 0..232
extern std::atomic<int32_t> LastLimitSwitchStatus;
extern std::atomic<bool> fLimitSwitchDisabled;
extern std::atomic<bool> fUseThread; // a program runs on the program thread
extern std::atomic<bool> Jogging;
extern std::atomic<int32_t> HomeInProgress; // nesting count
extern std::atomic<bool> fSpindleOn, fMistOn;
extern std::atomic<uint8_t> cur_PWM;
extern double cur_SpindleSpeedHz;  // revolutions per second
extern double CNCMachine_SpeedRPM; // rpm
extern std::atomic<int32_t> OverRide;
extern uint32_t dwSpindleTime_ON, dwSpindleTime_OFF; // 2 ms units
extern uint32_t dwLastTimeSpindleFail;               // 2 ms units, 0 = not active
extern std::atomic<bool> CNCMachine_StatusChanged;
extern std::atomic<bool> fDebugModeCNC;
extern std::atomic<int32_t> EndSPS;       // second rate of arcs and index moves, steps/s
extern std::atomic<int32_t> Feed_RateSPS; // current feed, steps/s (set by the program thread)
extern std::atomic<bool> fMachineHomed;   // the machine panel's homed mark

// Deferred requests, carried out by SpecialSleep on the program thread.
extern std::atomic<bool> DoEmStop_Flag, DoEmStop_Param;
extern std::atomic<bool> DoPause_Flag, DoPause_Param;
extern std::atomic<bool> DoSpindle_Flag, DoSpindle_Param;
extern std::atomic<bool> DoMist_Flag, DoMist_Param;
extern std::atomic<bool> DoFeedOverRite_Flag;
extern std::atomic<int32_t> DoFeedOverRite_Param;
extern std::atomic<bool> DoPWM_Flag;
extern std::atomic<uint8_t> DoPWM_Param;
extern std::atomic<double> DoSpindleSpeedHz_Param;

// Dispatch. The caller of the _Ex form holds Lock_Q710; for codes 13 and 14
// the record's rate is replaced by the converted rate.
uint8_t CNCMachineCommand_Ex(Dodizoduvuvev::TRareDavERICommand* cmd);
uint8_t CNCMachineCommand(Dodizoduvuvev::TRareDavERICommand* cmd);

// A reported position: stored and handed to the spindle-path display.
void CNCMachine_UpdateCoords(int32_t x, int32_t y, int32_t z, int32_t a);

// Controller life.
int CNCMachineInitialize(bool keep);
bool CNCMachineInitialize_Ex();
bool CNCMachineUnInitialize(bool keep);
uint8_t CNCMachineSetAcceleration();
bool Init_Machine_SPS_settings();
int SetAccTable();

// Emergency stop, pause, state.
// Posts a fatal controller error (3131) with its detail to the main window.
// Any thread.
void CNCMachineFatalError(int32_t code, int detail);
void DoEmStop(bool on);
void CNCMachine_EmStop(bool on);
void VeZEvedad_DoEmStop(int, uint16_t, uint16_t);
bool IsEmStop();
bool Is_EmStop_or_ProgramStop();
bool IsNotInPosition();
bool CNCMachinePause(bool on);
void CNCMachine_EndMove();

// Status.
uint8_t UpdatePositionFromController();
uint8_t GetStatusUntilInPosition(int = 0);

// Requests from the user interface; deferred while a program runs.
void EmStop_Request(bool on);
void Pause_Request(bool on);
void Spindle_Request(bool on);
void Mist_Request(bool on);
// The dispenser valve is the mist output; always true.
bool ManualDispenserControl(int on);
void FeedOveRite_Request(int delta);
void PWM_Request(uint8_t pwm, double hz);
void SpecialSleep(int milliseconds);
// True when a request is posted that SpecialSleep can carry out now (none is
// being carried out): a wait of the program thread ends on it. A request
// operation wakes such waits after posting (Dodizoduvuvev::Sim_WakeWaiters).
bool RequestAwaitsSpecialSleep();
// Carries out the requests still posted once no program thread runs.
void CarryOutLeftRequests();

// Outputs.
bool SpindleON(bool on);
bool MistON(bool on);
void CNCMachine_StartSpindleCW();
void CNCMachine_StartSpindleCCW();
void CNCMachine_StopSpindle();
bool StopSpindle();
bool IsSpindleOn();
bool IsMistOn();
void SpindleStatusChanged();
uint8_t CNCMachine_SetSpindleSpeed(double rpm);
uint8_t CNCMachine_SetPWM(uint8_t pwm, double hz);
uint8_t Calc_PWM(double rpm);
double Calc_RPM(uint8_t pwm);

// Feed override, dwell, position.
bool SetFeedOverRite(int value);
bool SetFeedOverRite_Delta(int delta);
int CNCMachineWait(double seconds);
bool SetPositionXYZ(int x, int y, int z);

// Inputs.
uint8_t ZuraRodReadInputs_Ex();
uint8_t CheckCriticalInputs();
bool CheckCriticalInputs(uint8_t inputs);
void LimitHit_DoEmStop();

// Conversions.
int CalcSlewSPS_Q710(int x, int y, int z, int rate);
int GetAccelerationFromACCMODE(int mode, double& factor);

namespace meridal {
// Tests only: sees every command the dispatcher passes to the controller,
// after the slew conversion. It returns -1 to let the controller answer, or a
// byte 0..255 that stands for the controller's answer (fault injection).
// Empty: none.
using DispatchObserver = std::function<int(const Dodizoduvuvev::TRareDavERICommand&)>;
void SetDispatchObserver(DispatchObserver observer);
} // namespace meridal
