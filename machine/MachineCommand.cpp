/*
 * Turns each machine operation into a zero-filled command record, runs it through one dispatcher
 * that calls the simulator, and folds the answer byte into shared state and a small result code.
 * Send and CNCMachineCommand hold Lock_Q710 around the dispatcher, while the spindle, mist and PWM
 * helpers go straight to the simulator. CNCMachineInitialize has to succeed before the request
 * functions act. While fUseThread is set they post a parameter and a flag, which SpecialSleep
 * carries out from the program thread's waits; otherwise they act directly. An e-stop refuses
 * motion until a status read releases it, and a latched controller error blocks dispatch until the
 * next initialization.
 */
#include "machine/MachineCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "machine/MachineHooks.h"
#include "machine/Simulator.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"

using Dodizoduvuvev::TRareDavERICommand;

// Starts true because the dispatcher answers 0 without calling the controller while this is false,
// and even the reset command goes through the dispatcher.
std::atomic<bool> ControllerFound{true};
std::atomic<bool> fCNCMachineInitialized{false};
std::atomic<int32_t> cncMachine_LastError{0};
std::atomic<bool> EmStop{false};
std::atomic<bool> Paused{false};
std::atomic<bool> InPosition{false};
double FirmVer = 0;
std::atomic<int32_t> CurX{0}, CurY{0}, CurZ{0}, CurA{0};
int32_t last_cmd_X = 0, last_cmd_Y = 0, last_cmd_Z = 0;
int32_t last_arc_EndX = 0, last_arc_EndY = 0;
std::atomic<int32_t> CNCfifo_Position{0};
std::atomic<int32_t> LastLimitSwitchStatus{0};
std::atomic<bool> fLimitSwitchDisabled{false};
std::atomic<bool> fUseThread{false};
std::atomic<bool> Jogging{false};
std::atomic<int32_t> HomeInProgress{0};
std::atomic<bool> fSpindleOn{false}, fMistOn{false};
std::atomic<uint8_t> cur_PWM{0};
double cur_SpindleSpeedHz = 0;
double CNCMachine_SpeedRPM = 0;
std::atomic<int32_t> OverRide{0};
uint32_t dwSpindleTime_ON = 0, dwSpindleTime_OFF = 0;
uint32_t dwLastTimeSpindleFail = 0;
std::atomic<bool> CNCMachine_StatusChanged{false};
std::atomic<bool> fDebugModeCNC{false};
std::atomic<int32_t> EndSPS{0};
std::atomic<int32_t> Feed_RateSPS{0};
std::atomic<bool> fMachineHomed{false};

// Each kind of request has one slot, not a queue: a second request posted before SpecialSleep
// looks replaces the parameter of the first.
std::atomic<bool> DoEmStop_Flag{false}, DoEmStop_Param{false};
std::atomic<bool> DoPause_Flag{false}, DoPause_Param{false};
std::atomic<bool> DoSpindle_Flag{false}, DoSpindle_Param{false};
std::atomic<bool> DoMist_Flag{false}, DoMist_Param{false};
std::atomic<bool> DoFeedOverRite_Flag{false};
std::atomic<int32_t> DoFeedOverRite_Param{0};
std::atomic<bool> DoPWM_Flag{false};
std::atomic<uint8_t> DoPWM_Param{0};
std::atomic<double> DoSpindleSpeedHz_Param{0};

namespace {

constexpr uint32_t kMsgFatalError = 3131;

// True while SpecialSleep is carrying out requests. It keeps a wait inside a request from starting
// the requests again, and keeps two threads from carrying them out at once.
std::atomic<bool> fSpecialSleep{false};
// A plain object that is written without Lock_Q710 and read by the dispatcher, so it has to be set
// while no thread is dispatching.
meridal::DispatchObserver dispatchObserver;

// Commands that would move the machine, resume it or drive outputs through the dispatcher. Status
// (5), reset (4), the stop itself (9) and set position (10) are not listed, because stopping and
// recovering depend on them while EmStop is set.
bool RefusedInEmStop(int32_t type) {
    switch (type) {
    case 7:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 20:
    case 24:
        return true;
    default:
        return false;
    }
}

bool IsMove(int32_t type) {
    return type == 13 || type == 14 || type == 15 || type == 16 || type == 20;
}

void StatusChanged() {
    CNCMachine_StatusChanged.store(true);
}

} // namespace

// The fatal-error path: the main window shows the error, leaves CNC mode and
// stops the machine.
void CNCMachineFatalError(int32_t code, int detail) {
    meridal::MachinePostMessage(kMsgFatalError, static_cast<uint64_t>(code), detail);
}

namespace {

// Folds the controller's byte into the layer's result: 0 failure, 1 done, 2 for answer 237, and
// 253 unchanged. Bytes up to 232 are a queue fill; only a status read gets the number itself, so a
// fill of 40 gives 40 for code 5 and 1 for a move. Answers 238, 239, 240, 246, 248 and 249 also
// set cncMachine_LastError, which the dispatcher turns into a lost controller.
uint8_t MapResult(uint8_t r, bool status, int32_t x, int32_t y, int32_t z, int32_t a) {
    if (r <= 232)
        return status ? r : 1;
    switch (r) {
    case 235:
        return 1;
    case 236:
        // A status read has had its coordinates stored by the dispatcher before this call; for
        // other commands this is the place where they are taken over.
        if (!status)
            CNCMachine_UpdateCoords(x, y, z, a);
        InPosition.store(true);
        return 1;
    case 237:
        if (!status)
            CNCMachine_UpdateCoords(x, y, z, a);
        return 2;
    case 238:
        DumpTextCNC("Command timeout\n");
        cncMachine_LastError.store(238);
        return 0;
    case 239:
        DumpTextCNC("Controller failed to reset\n");
        cncMachine_LastError.store(239);
        return 0;
    case 240:
        DumpTextCNC("Controller not initialized ...\n");
        // Not latched during an e-stop, so this answer does not then mark the controller as lost.
        if (!EmStop.load())
            cncMachine_LastError.store(240);
        return 0;
    case 241:
        DumpTextCNC("Command is already in progress\n");
        return 0;
    case 242:
        DumpTextCNC("Port does not exist\n");
        return 0;
    case 243:
        DumpTextCNC("Port is already open\n");
        return 0;
    case 246:
        cncMachine_LastError.store(246);
        return 0;
    case 247:
        // DoEmStop sets EmStop before it sends anything, so a second 247 in answer to its own
        // command ends here instead of recursing. This path also takes Lock_Q710 again while the
        // dispatcher's caller holds it, so the lock has to be re-entrant.
        if (!EmStop.load())
            DoEmStop(true);
        InPosition.store(true);
        return 0;
    case 248:
        DumpTextCNC("Invalid checksum\n");
        cncMachine_LastError.store(248);
        return 0;
    case 249:
        DumpTextCNC("Unknown command\n");
        cncMachine_LastError.store(249);
        return 0;
    case 253:
        return 253;
    default:
        return 0;
    }
}

// One dispatch under Lock_Q710.
uint8_t Send(TRareDavERICommand& cmd) {
    Lock_Q710();
    const uint8_t r = CNCMachineCommand_Ex(&cmd);
    UnLock_Q710();
    return r;
}

// A status command with the bookkeeping every status read does.
uint8_t StatusRead() {
    TRareDavERICommand cmd{};
    cmd.type = 5;
    const uint8_t r = Send(cmd);
    if (r <= 232)
        CNCfifo_Position.store(r);
    if (!fLimitSwitchDisabled.load())
        LastLimitSwitchStatus.store(r == 253 ? 1 : 0);
    return r;
}

// Keeps bits 0x20 and 0x10 and inverts 0x10, which is active low, so that zero means neither
// condition is present. Inputs 0x10 give 0, inputs 0x00 give 0x10 (limit), and inputs 0x30 give
// 0x20 (spindle failure).
void NoteInputs(uint8_t inputs) {
    const int32_t v = (inputs & 0x30) ^ 0x10;
    if (v != LastLimitSwitchStatus.load())
        LastLimitSwitchStatus.store(v);
}

uint8_t ReadInputsLocked() {
    Lock_Q710();
    const uint8_t inputs = Dodizoduvuvev::Sim_ReadInputs();
    UnLock_Q710();
    NoteInputs(inputs);
    return inputs;
}

// Command 18 carries the override value in the rate field. The dispatcher converts the rate only
// for codes 13 and 14, so the value arrives unchanged.
void SendOverride() {
    DumpTextCNC("Feed (%i)\n", OverRide.load());
    TRareDavERICommand cmd{};
    cmd.type = 18;
    cmd.rate = OverRide.load();
    Send(cmd);
    StatusChanged();
}

// Writes mist (bit 0) and spindle (bit 2) as one byte, so both on gives 5. A caller that changes
// one must pass the current state of the other or it is switched off. The call does not use
// command 24, which is refused during an e-stop, so DoEmStop can still switch the outputs off.
void SetOutputs(bool mist, bool spindle) {
    Dodizoduvuvev::Sim_SetOutputImediate(static_cast<uint8_t>((mist ? 1 : 0) | (spindle ? 4 : 0)));
}

bool AnyRequestPending() {
    return DoEmStop_Flag.load() || DoPause_Flag.load() || DoSpindle_Flag.load() ||
           DoMist_Flag.load() || DoFeedOverRite_Flag.load() || DoPWM_Flag.load();
}

// What ends a wait in position besides the machine's own state: a flagged
// request that SpecialSleep can carry out now (not while it is already
// carrying one out, which is where a wait within a request runs), the
// e-stop, a lost controller.
bool InPositionWaitInterrupted() {
    return EmStop.load() || !ControllerFound.load() || RequestAwaitsSpecialSleep();
}

// One pause between two status reads. On the program thread it also carries out posted requests
// through SpecialSleep; on any other path it keeps the message loop running and sleeps 5 ms when
// that had nothing to do.
void WaitPoll() {
    if (fUseThread.load()) {
        // Woken when the machine comes to rest, leaves its limits or a
        // request arrives: no look at the clock in between, which on the
        // paced clock would cost a real wake-up every few milliseconds of
        // machine time.
        if (Dodizoduvuvev::Sim_WaitForIdle(Dodizoduvuvev::kSimWaitGuardMs,
                                           &InPositionWaitInterrupted))
            SpecialSleep(0);
        else
            SpecialSleep(ThreadSleepMS);
    } else if (!meridal::MachineIdleLoop())
        meridal::platform::SleepMs(5);
}

} // namespace

namespace meridal {
void SetDispatchObserver(DispatchObserver observer) {
    dispatchObserver = std::move(observer);
}
} // namespace meridal

void CNCMachine_UpdateCoords(int32_t x, int32_t y, int32_t z, int32_t a) {
    CurX.store(x);
    CurY.store(y);
    CurZ.store(z);
    CurA.store(a);
    if (auto& h = meridal::GetMachineHooks(); h.spindlePathPoint)
        h.spindlePathPoint(x, y, z, a);
}

// Converts a speed along the path into the step rate of the axis with the longest travel, measured
// from the last commanded position. For a move of 300, 400, 0 steps at rate 1000 the longest axis
// is 400 and the path 500, which gives 800. The result is at least 1 as long as CNC_MaxSPS is.
int CalcSlewSPS_Q710(int x, int y, int z, int rate) {
    const double dx = static_cast<double>(x) - last_cmd_X;
    const double dy = static_cast<double>(y) - last_cmd_Y;
    const double dz = static_cast<double>(z) - last_cmd_Z;
    const double m = std::max({std::fabs(dx), std::fabs(dy), std::fabs(dz)});
    const double l = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The small addend avoids dividing by zero when the target equals the last commanded point.
    // The quotient is then 0, falls outside 1..65534, and the given rate is used as it stands,
    // limited by CNC_MaxSPS.
    const double r = std::floor(rate * m / (l + 0.00001) + 0.5);
    const int64_t converted = (r >= 1 && r <= 65534) ? static_cast<int64_t>(r) : rate;
    if (converted <= 0)
        return 1;
    return static_cast<int>(std::min<int64_t>(converted, CNC_MaxSPS));
}

// Runs one command: the e-stop gate, slew conversion, observer, simulator call, result mapping and
// finally the error latch. A result of 0 covers a null record, a lost controller, a refusal during
// an e-stop and controller failures alike. Codes that are not handled answer 1.
uint8_t CNCMachineCommand_Ex(TRareDavERICommand* cmd) {
    if (!cmd || !ControllerFound.load())
        return 0;
    namespace S = Dodizoduvuvev;
    uint8_t result = 0;
    if (!(EmStop.load() && RefusedInEmStop(cmd->type))) {
        // Has to come before the switch, which moves last_cmd to the new target; afterwards the
        // distance would be zero. Since the record itself is changed, a caller that reuses it for
        // another target must set the rate again.
        if (cmd->type == 13 || cmd->type == 14)
            cmd->rate = CalcSlewSPS_Q710(cmd->x, cmd->y, cmd->z, cmd->rate);
        int injected = -1;
        const bool known = (cmd->type >= 1 && cmd->type <= 21 && cmd->type != 2) ||
                           cmd->type == 24 || cmd->type == 26 || cmd->type == 27;
        // An answer of 0 or more replaces the controller's. For moves (13 to 16 and 20) the
        // simulator is not called at all, though last_cmd still advances for codes 13 to 16; other
        // commands run and only their answer is replaced.
        if (known && dispatchObserver)
            injected = dispatchObserver(*cmd);
        int x = 0, y = 0, z = 0, a = 0;
        int r = -1; // raw byte to map; -1: the result is already set
        switch (cmd->type) {
        case 1:
            r = S::Sim_SetArcDirection(cmd->value);
            break;
        case 3:
            FirmVer = S::Sim_GetFirmwareVersion();
            result = 1;
            break;
        case 4: {
            int port = Port;
            r = S::Sim_Reset(port, 27, 1);
            break;
        }
        case 5:
            r = S::Sim_GetPosition(x, y, z, a);
            break;
        case 6:
            r = S::Sim_Pause();
            break;
        case 7:
            r = S::Sim_Continue();
            break;
        case 8:
            r = S::Sim_EndCurrentMove();
            break;
        case 9:
            r = S::Sim_EmStop();
            break;
        case 10:
            r = S::Sim_SetPosition(cmd->x, cmd->y, cmd->z, cmd->a, cmd->mask);
            break;
        case 11:
            r = S::Sim_SetOutput(cmd->mask, cmd->value, x, y, z, a);
            break;
        case 12:
            r = S::Sim_Delay(cmd->seconds, x, y, z, a);
            break;
        case 13:
        case 14:
            if (injected < 0)
                r = cmd->type == 13 ? S::Sim_LinearMove(cmd->x, cmd->y, cmd->z, cmd->a, cmd->rate,
                                                        cmd->endRate, x, y, z, a)
                                    : S::Sim_RapidMove(cmd->x, cmd->y, cmd->z, cmd->a, cmd->rate,
                                                       cmd->endRate, x, y, z, a);
            last_cmd_X = cmd->x;
            last_cmd_Y = cmd->y;
            last_cmd_Z = cmd->z;
            break;
        case 15:
        case 16:
            if (injected < 0)
                r = cmd->type == 15
                        ? S::Sim_QuadrantArcMoveCW(cmd->radius, cmd->x, cmd->y, cmd->x2, cmd->y2,
                                                   cmd->rate, cmd->endRate, cmd->quadrant, x, y, z,
                                                   a)
                        : S::Sim_QuadrantArcMoveCCW(cmd->radius, cmd->x, cmd->y, cmd->x2, cmd->y2,
                                                    cmd->rate, cmd->endRate, cmd->quadrant, x, y, z,
                                                    a);
            // The arc record holds offsets from the centre, not absolute targets, so the end point
            // comes from last_arc_EndX and last_arc_EndY. These must be set before the arc is
            // dispatched, or the next slew conversion starts from the wrong place.
            last_cmd_X = last_arc_EndX;
            last_cmd_Y = last_arc_EndY;
            break;
        case 17:
            r = S::Sim_Home(cmd->mask, cmd->value, cmd->rate);
            break;
        case 18:
            r = S::Sim_SetFeedOverride(cmd->rate);
            break;
        case 19:
            r = S::Sim_SetMaxSPS(cmd->rate, 3, Inverted_Step_Pulse, 0, cmd->resolution);
            break;
        case 20:
            if (injected < 0)
                r = S::Sim_IndexMove(cmd->x, cmd->y, cmd->z, cmd->a, cmd->rate, cmd->mask, x, y, z,
                                     a);
            break;
        case 21:
            // Takes Lock_Q710 again although the caller already holds it, which relies on the lock
            // being re-entrant.
            NoteInputs(ReadInputsLocked());
            result = 1;
            break;
        case 24:
            r = S::Sim_SetOutputImediate(cmd->value);
            break;
        case 26:
            // The quadrant field serves as a switch here: 1 starts the chase and any other value
            // ends it.
            r = cmd->quadrant == 1
                    ? S::Sim_ChaseEncoder(cmd->mask, cmd->value, cmd->x, cmd->y, cmd->z, cmd->a)
                    : S::Sim_EndChaseEncoder();
            break;
        case 27:
            S::Sim_ReadRPM();
            result = 1;
            break;
        default:
            result = 1;
            break;
        }
        if (injected >= 0 && known)
            r = injected;
        if (r >= 0) {
            const auto raw = static_cast<uint8_t>(r);
            if (raw == S::kSimQueueFull && IsMove(cmd->type))
                ErrorPrintf("CNCMachineCommand: queue full, command %i lost\n", cmd->type);
            if (cmd->type == 5) {
                if (raw == S::kSimIdle) {
                    InPosition.store(true);
                    // While a program is active its chain of commanded end points must stay
                    // intact, because CalcSlewSPS_Q710 measures the next move from it.
                    if (!meridal::MachineProgramActive()) {
                        last_cmd_X = CurX.load();
                        last_cmd_Y = CurY.load();
                        last_cmd_Z = CurZ.load();
                    }
                }
                CNCMachine_UpdateCoords(x, y, z, a);
            }
            result = MapResult(raw, cmd->type == 5, x, y, z, a);
            // Paused follows the raw byte, not the mapped result: a queue fill maps to 1 as well,
            // but does not prove that the pause or the continue was accepted.
            if (cmd->type == 6 && raw == S::kSimAccepted)
                Paused.store(true);
            if (cmd->type == 7 && raw == S::kSimAccepted)
                Paused.store(false);
        }
    }
    // Runs after refused commands too. ControllerFound is cleared on the first pass, so one
    // latched error is reported once, and waits that test the flag are woken to end. Before
    // initialization has completed no message is posted; the caller then learns of the failure
    // from the return value.
    const int32_t latched = cncMachine_LastError.load();
    if (latched != 0 && ControllerFound.load()) {
        ControllerFound.store(false);
        S::Sim_WakeWaiters();
        if (fCNCMachineInitialized.load())
            CNCMachineFatalError(latched, 0);
    }
    return result;
}

uint8_t CNCMachineCommand(TRareDavERICommand* cmd) {
    Lock_Q710();
    const uint8_t r = CNCMachineCommand_Ex(cmd);
    UnLock_Q710();
    return r;
}

// ---- controller life ----------------------------------------------------------

int CNCMachineInitialize(bool keep) {
    if (ControllerFound.load() && keep && fCNCMachineInitialized.load())
        return 2;
    InPosition.store(false);
    FirmVer = 0;
    EmStop.store(false);
    Paused.store(false);
    fUseThread.store(false);
    for (int attempt = 0; attempt < 4; ++attempt) {
        meridal::MachineCursorWait();
        const bool ok = CNCMachineInitialize_Ex();
        meridal::MachineCursorArrow();
        ErrorPrintf("%i == CNCMachineInitialize_Ex ()\r\n", ok ? 1 : 0);
        if (ok)
            return 1;
        meridal::platform::SleepMs(10);
    }
    return 0;
}

bool CNCMachineInitialize_Ex() {
    // The flag and the latch left by an earlier failure must be cleared first; otherwise the
    // dispatcher would refuse the reset, or treat the old error as a new one.
    ControllerFound.store(true);
    cncMachine_LastError.store(0);
    TRareDavERICommand cmd{};
    cmd.type = 4;
    if (Send(cmd) != 1)
        return false;
    meridal::platform::SleepMs(50);
    // A simulator that is not installed answers like an absent controller.
    FirmVer = Dodizoduvuvev::sim_fifo ? Dodizoduvuvev::Sim_GetFirmwareVersion() : 0.0;
    if (FirmVer == 0) {
        ErrorPrintf("Controller NOT detected...\n");
        return false;
    }
    ErrorPrintf("Firmware Version %f detected\n", FirmVer);
    cmd = TRareDavERICommand{};
    cmd.type = 19;
    cmd.rate = CNC_MaxSPS;
    cmd.resolution = 10000;
    Send(cmd);
    cmd.type = 1;
    cmd.value = 3;
    if (Send(cmd) != 1)
        return false;
    if (Dodizoduvuvev::Sim_SetAccelleration(CNC_Accel, CNC_MaxSPS, CNC_StartVel,
                                            static_cast<uint8_t>(CNC_AScale)) !=
        Dodizoduvuvev::kSimAccepted)
        return false;
    Dodizoduvuvev::Sim_SetProbePolarity(1);
    fLimitSwitchDisabled.store(false);
    // Set last, because this flag opens the request functions and lets a latched error reach the
    // main window.
    fCNCMachineInitialized.store(true);
    return true;
}

// With keep set, an initialized controller is left open and the call still reports success.
bool CNCMachineUnInitialize(bool keep) {
    if (fCNCMachineInitialized.load() && keep)
        return true;
    Dodizoduvuvev::Sim_Close();
    fCNCMachineInitialized.store(false);
    return true;
}

// Goes to the simulator directly, so its raw answer is returned and no error is latched from it.
uint8_t CNCMachineSetAcceleration() {
    return Dodizoduvuvev::Sim_SetAccelleration(CNC_Accel, CNC_MaxSPS, CNC_StartVel,
                                               static_cast<uint8_t>(CNC_AScale));
}

bool Init_Machine_SPS_settings() {
    return true;
}

int SetAccTable() {
    return 1;
}

// ---- e-stop, pause, state ------------------------------------------------------------

void DoEmStop(bool on) {
    // Entering stops the machine and clears the homed mark. Leaving only asks for release: a
    // status answer of 253 keeps EmStop set. Both directions end with spindle and mist off, so
    // neither comes back by itself after a release.
    DumpTextCNC("DoEmStop (%i)\n", on ? 1 : 0);
    if (on) {
        // Set before command 9 goes out, so that other threads' moves are refused from here on,
        // and before the wake-up, because the waiters test this flag to decide whether to return.
        EmStop.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        Jogging.store(false);
        TRareDavERICommand cmd{};
        cmd.type = 9;
        Send(cmd);
        EmStop.store(true);
        // With EmStop set the wait loop is not entered; what remains is clearing InPosition, a 5
        // ms sleep and one status read that brings the position up to date.
        GetStatusUntilInPosition();
        if (EmStop.load())
            DumpTextCNC("Controller in EMSTOP...\n");
        fMachineHomed.store(false);
    } else {
        TRareDavERICommand cmd{};
        cmd.type = 5;
        const uint8_t r = Send(cmd);
        if (r <= 232)
            CNCfifo_Position.store(r);
        if (!fLimitSwitchDisabled.load())
            LastLimitSwitchStatus.store(r == 253 ? 1 : 0);
        // A lost controller also answers 0: only a real queue fill releases.
        if (r <= 232 && ControllerFound.load()) {
            DumpTextCNC("Controller is Ready...\n");
            EmStop.store(false);
        }
    }
    SpindleON(false);
    fMistOn.store(false);
    // SpindleON above wrote the outputs with the old mist state. Now that fMistOn is cleared, this
    // second write drops the mist bit too.
    SetOutputs(false, fSpindleOn.load());
    Dodizoduvuvev::Sim_SetPWMOutput(cur_PWM.load());
    StatusChanged();
}

void CNCMachine_EmStop(bool on) {
    DoEmStop(on);
}

void VeZEvedad_DoEmStop(int, uint16_t, uint16_t) {
    DoEmStop(true);
}

bool IsEmStop() {
    return EmStop.load();
}

bool Is_EmStop_or_ProgramStop() {
    return EmStop.load() || meridal::MachineProgramStopRequested();
}

bool IsNotInPosition() {
    return !InPosition.load();
}

// Returns false without sending anything during an e-stop or when the state is already as asked.
// True means the command got a nonzero result; Paused itself changes only if the controller
// accepted it.
bool CNCMachinePause(bool on) {
    if (EmStop.load() || on == Paused.load())
        return false;
    TRareDavERICommand cmd{};
    cmd.type = on ? 6 : 7;
    return Send(cmd) != 0;
}

void CNCMachine_EndMove() {
    TRareDavERICommand cmd{};
    cmd.type = 8;
    Send(cmd);
}

// ---- status ----------------------------------------------------------------------

uint8_t UpdatePositionFromController() {
    return StatusRead();
}

// Polls the status until the machine reports idle, an e-stop is set or the limit answer 253
// arrives; a controller found lost inside the loop returns 0. InPosition is cleared first, since a
// value left from an earlier move would end the wait at once. The closing read makes the returned
// byte and the stored position current.
uint8_t GetStatusUntilInPosition(int) {
    InPosition.store(false);
    meridal::platform::SleepMs(5);
    while (!InPosition.load() && !EmStop.load()) {
        if (!ControllerFound.load())
            return 0;
        if (StatusRead() == 253)
            break;
        if (InPosition.load())
            break;
        WaitPoll();
    }
    return StatusRead();
}

// ---- requests -----------------------------------------------------------------------

// A request left for the program thread is lost when the thread ends between
// the requester's look at fUseThread and its flag: an emergency stop pressed
// as a program finishes would never reach the machine. Whoever finds the
// thread gone carries the left requests out: the requester after posting, the
// thread after its last record (the flags and fUseThread are sequentially
// consistent, so one of the two always sees the other).
void CarryOutLeftRequests() {
    // SpecialSleep returns without doing anything while another thread is inside it, so the loop
    // keeps trying until the flags are clear or a program thread runs again.
    while (!fUseThread.load() && AnyRequestPending()) {
        SpecialSleep(0);
        if (AnyRequestPending())
            std::this_thread::yield(); // the other side is carrying them out
    }
}

void EmStop_Request(bool on) {
    if (!fCNCMachineInitialized.load())
        return;
    if (fUseThread.load()) {
        // The parameter goes before the flag, so whoever sees the flag also sees this parameter,
        // and the wake-up comes after both, because a woken wait checks the flags. The other
        // request functions follow the same order.
        DoEmStop_Param.store(on, std::memory_order_release);
        DoEmStop_Flag.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        CarryOutLeftRequests();
    } else {
        DoEmStop(on);
    }
    meridal::platform::SleepMs(50);
}

void Pause_Request(bool on) {
    if (!fCNCMachineInitialized.load())
        return;
    if (fUseThread.load()) {
        DoPause_Param.store(on, std::memory_order_release);
        DoPause_Flag.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        CarryOutLeftRequests();
    } else {
        CNCMachinePause(on);
    }
    meridal::platform::SleepMs(50);
}

void Spindle_Request(bool on) {
    if (!fCNCMachineInitialized.load())
        return;
    if (fUseThread.load()) {
        DoSpindle_Param.store(on, std::memory_order_release);
        DoSpindle_Flag.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        CarryOutLeftRequests();
    } else {
        SpindleON(on);
    }
    meridal::platform::SleepMs(50);
}

bool ManualDispenserControl(int on) {
    Mist_Request(on != 0);
    return true;
}

void Mist_Request(bool on) {
    if (!fCNCMachineInitialized.load())
        return;
    if (fUseThread.load()) {
        DoMist_Param.store(on, std::memory_order_release);
        DoMist_Flag.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        CarryOutLeftRequests();
    } else {
        MistON(on);
    }
    meridal::platform::SleepMs(50);
}

// The value is a change, not a new setting: both paths add it to OverRide before sending the sum.
void FeedOveRite_Request(int delta) {
    if (!fCNCMachineInitialized.load())
        return;
    if (fUseThread.load()) {
        DoFeedOverRite_Param.store(delta, std::memory_order_release);
        DoFeedOverRite_Flag.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        CarryOutLeftRequests();
    } else {
        OverRide.fetch_add(delta);
        SendOverride();
    }
    meridal::platform::SleepMs(50);
}

void PWM_Request(uint8_t pwm, double hz) {
    if (!fCNCMachineInitialized.load())
        return;
    if (fUseThread.load()) {
        // Relaxed order is enough for the first of the two parameters, because the flag stored
        // after both publishes them together.
        DoPWM_Param.store(pwm, std::memory_order_relaxed);
        DoSpindleSpeedHz_Param.store(hz, std::memory_order_release);
        DoPWM_Flag.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        CarryOutLeftRequests();
    } else {
        CNCMachine_SetPWM(pwm, hz);
    }
    meridal::platform::SleepMs(50);
}

bool RequestAwaitsSpecialSleep() {
    return AnyRequestPending() && !fSpecialSleep.load();
}

// Sleeps, then carries out the posted requests in a fixed order with the e-stop first. The program
// thread's waits must keep calling it, since posted requests are otherwise not served while
// fUseThread is set. A waiting mist request skips the sleep, so the valve switches without that
// delay.
void SpecialSleep(int milliseconds) {
    if (milliseconds > 0 && !DoMist_Flag.load(std::memory_order_acquire))
        meridal::platform::SleepMs(static_cast<uint32_t>(milliseconds));
    // The sleep comes before this test, so a wait nested inside a request is still paced although
    // it carries nothing out.
    if (fSpecialSleep.exchange(true))
        return;
    if (DoEmStop_Flag.load(std::memory_order_acquire)) {
        // The flag is cleared before the parameter is read: a request posted in between sets it
        // again and is served on the next pass instead of being lost.
        DoEmStop_Flag.store(false);
        DoEmStop(DoEmStop_Param.load(std::memory_order_acquire));
        StatusChanged();
    }
    if (DoPause_Flag.load(std::memory_order_acquire)) {
        DoPause_Flag.store(false);
        const bool p = DoPause_Param.load(std::memory_order_acquire);
        // Tested after the e-stop request was handled, so a pause or continue posted along with a
        // stop is dropped.
        if (!EmStop.load() && p != Paused.load()) {
            TRareDavERICommand cmd{};
            cmd.type = p ? 6 : 7;
            Send(cmd);
        }
        StatusChanged();
    }
    if (DoSpindle_Flag.load(std::memory_order_acquire)) {
        DoSpindle_Flag.store(false);
        SpindleON(DoSpindle_Param.load(std::memory_order_acquire));
        StatusChanged();
    }
    if (DoMist_Flag.load(std::memory_order_acquire)) {
        DoMist_Flag.store(false);
        const bool p = DoMist_Param.load(std::memory_order_acquire);
        fMistOn.store(p);
        SetOutputs(p, fSpindleOn.load());
        Dodizoduvuvev::Sim_SetPWMOutput(cur_PWM.load());
        StatusChanged();
    }
    if (DoFeedOverRite_Flag.load(std::memory_order_acquire)) {
        DoFeedOverRite_Flag.store(false);
        OverRide.fetch_add(DoFeedOverRite_Param.load(std::memory_order_acquire));
        SendOverride();
    }
    if (DoPWM_Flag.load(std::memory_order_acquire)) {
        DoPWM_Flag.store(false);
        cur_PWM.store(DoPWM_Param.load(std::memory_order_relaxed));
        cur_SpindleSpeedHz = DoSpindleSpeedHz_Param.load(std::memory_order_acquire);
        Dodizoduvuvev::Sim_SetPWMOutput(cur_PWM.load());
        StatusChanged();
    }
    fSpecialSleep.store(false);
}

// ---- outputs ---------------------------------------------------------------------------

bool SpindleON(bool on) {
    const bool previous = fSpindleOn.exchange(on);
    SetOutputs(fMistOn.load(), on);
    Dodizoduvuvev::Sim_SetPWMOutput(cur_PWM.load());
    StatusChanged();
    if (previous != on) {
        if (EmStop.load() || !on || cur_PWM.load() == 0)
            dwSpindleTime_OFF = __GetTime();
        else
            dwSpindleTime_ON = __GetTime();
    }
    StatusChanged();
    return true;
}

bool MistON(bool on) {
    fMistOn.store(on);
    SetOutputs(on, fSpindleOn.load());
    Dodizoduvuvev::Sim_SetPWMOutput(cur_PWM.load());
    StatusChanged();
    return true;
}

void CNCMachine_StartSpindleCW() {
    SpindleON(true);
    StatusChanged();
}

// Does the same as the clockwise call: the output byte has one spindle bit and carries no
// direction.
void CNCMachine_StartSpindleCCW() {
    SpindleON(true);
    StatusChanged();
}

void CNCMachine_StopSpindle() {
    SpindleON(false);
    StatusChanged();
}

// Returns whether the spindle still counts as running, so false is the result of a successful
// stop.
bool StopSpindle() {
    if (fSpindleOn.load() && cur_PWM.load() != 0 && !EmStop.load())
        SpindleON(false);
    return IsSpindleOn();
}

bool IsSpindleOn() {
    return !EmStop.load() && fSpindleOn.load() && cur_PWM.load() != 0;
}

bool IsMistOn() {
    return !EmStop.load() && fMistOn.load();
}

// Unlike SpindleON it stamps on every call, which suits changes of the PWM value or the e-stop
// that leave fSpindleOn as it was.
void SpindleStatusChanged() {
    if (EmStop.load() || !fSpindleOn.load() || cur_PWM.load() == 0)
        dwSpindleTime_OFF = __GetTime();
    else
        dwSpindleTime_ON = __GetTime();
}

// Maps a speed linearly onto the PWM range. With 5000 to 25000 rpm on PWM 50 to 250, 15000 rpm
// gives 100 steps plus 50, that is 150. Anything under half the minimum speed gives 0, while 3000
// rpm is raised to 5000 and gives 50. The negated comparison also turns a NaN into 0.
uint8_t Calc_PWM(double rpm) {
    double s = std::min(rpm, CNCMachine_max_RPM);
    if (!(s >= 0.5 * CNCMachine_min_RPM))
        return 0;
    s = std::max(s, CNCMachine_min_RPM);
    const double steps = (CNCMachine_max_PWM - CNCMachine_min_PWM) * (s - CNCMachine_min_RPM) /
                         (CNCMachine_max_RPM - CNCMachine_min_RPM);
    const double p = static_cast<double>(meridal::RoundToInt32(steps)) + CNCMachine_min_PWM;
    if (!(p > 0))
        return 0;
    return static_cast<uint8_t>(std::min(p, 255.0));
}

// The reverse of Calc_PWM, rounded to the nearest 100 rpm. With 0 to 24000 rpm on PWM 0 to 255,
// PWM 128 gives about 12047 and returns 12000. A value under the minimum PWM, or an empty PWM
// range, returns 0 before the division.
double Calc_RPM(uint8_t pwm) {
    const double span = CNCMachine_max_PWM - CNCMachine_min_PWM;
    if (pwm < CNCMachine_min_PWM || span <= 0)
        return 0;
    if (pwm >= CNCMachine_max_PWM)
        return CNCMachine_max_RPM;
    const double v = (CNCMachine_max_RPM - CNCMachine_min_RPM) * (pwm - CNCMachine_min_PWM) / span +
                     CNCMachine_min_RPM;
    return std::floor(v / 100 + 0.5) * 100;
}

// Sets the speed only and does not switch the spindle output. The recorded rpm and Hz keep the
// requested value even where Calc_PWM limited it.
uint8_t CNCMachine_SetSpindleSpeed(double rpm) {
    const uint8_t pwm = Calc_PWM(rpm);
    CNCMachine_SpeedRPM = rpm;
    cur_PWM.store(pwm);
    cur_SpindleSpeedHz = rpm / 60;
    const uint8_t r = Dodizoduvuvev::Sim_SetPWMOutput(pwm);
    StatusChanged();
    return r;
}

uint8_t CNCMachine_SetPWM(uint8_t pwm, double hz) {
    cur_PWM.store(pwm);
    cur_SpindleSpeedHz = hz;
    const uint8_t r = Dodizoduvuvev::Sim_SetPWMOutput(pwm);
    StatusChanged();
    return r;
}

// ---- override, dwell, position ------------------------------------------------------

bool SetFeedOverRite(int value) {
    OverRide.store(value);
    SendOverride();
    return true;
}

bool SetFeedOverRite_Delta(int delta) {
    OverRide.fetch_add(delta);
    SendOverride();
    return true;
}

// Dwells while still serving requests or window messages. It returns 1 in every case, also when an
// e-stop cut it short, so callers must test the e-stop themselves. Zero, negative and NaN times
// return at once.
int CNCMachineWait(double seconds) {
    if (!(seconds > 0))
        return 1;
    if (seconds > 60) {
        // Most likely a P word meant in milliseconds; skipping it loses nothing.
        ErrorPrintf("Dwell of %.3f s skipped: longer than 60 s\n", seconds);
        return 1;
    }
    // Rounds to whole milliseconds, then to 2 ms units with one to spare: 0.5 s gives (501 + 1) /
    // 2 = 251 units instead of 250, so a current unit that is partly over does not shorten the
    // dwell. The uint32_t deadline can wrap, which is why DeadlineReached compares it.
    const uint32_t units = static_cast<uint32_t>((std::floor(seconds * 1000 + 1.5) + 1) / 2);
    const uint32_t deadline = __GetTime() + units;
    while (!EmStop.load() && !meridal::platform::DeadlineReached(__GetTime(), deadline)) {
        if (fUseThread.load())
            SpecialSleep(ThreadSleepMS + 3);
        else if (!meridal::MachineIdleLoop())
            meridal::platform::SleepMs(1); // no message pending: do not spin
    }
    return 1;
}

// Gives the current place new X, Y and Z coordinates without a move. Mask 7 selects these three
// axes and leaves A out. The status read afterwards brings the controller's new numbers into CurX,
// CurY and CurZ.
bool SetPositionXYZ(int x, int y, int z) {
    StatusChanged();
    HomeInProgress.fetch_add(1);
    StatusRead();
    TRareDavERICommand cmd{};
    cmd.type = 10;
    cmd.x = x;
    cmd.y = y;
    cmd.z = z;
    cmd.mask = 7;
    const uint8_t r = Send(cmd);
    DumpTextCNC("PosXYZ Ack = %i\n", r);
    StatusRead();
    HomeInProgress.fetch_sub(1);
    StatusChanged();
    return r != 0;
}

// ---- inputs ------------------------------------------------------------------------------

uint8_t ZuraRodReadInputs_Ex() {
    return ReadInputsLocked();
}

uint8_t CheckCriticalInputs() {
    const uint8_t inputs = ReadInputsLocked();
    CheckCriticalInputs(inputs);
    return inputs;
}

// Returns false when a spindle failure or limit hit is present, and sets the e-stop unless it is
// already on. It checks only while a program is active and no tool change program runs; at other
// times it resets the failure timer and returns true.
bool CheckCriticalInputs(uint8_t inputs) {
    if (!meridal::MachineProgramActive() || meridal::MachineToolChangeProgramRunning()) {
        dwLastTimeSpindleFail = 0;
        return true;
    }
    int f = 0;
    if (fCheckSpindleFail) {
        if (inputs & 0x20) {
            const uint32_t now = __GetTime();
            // A spindle failure must persist for the set delay before it counts. The first
            // sighting starts the timer and a good reading resets it. The delay is converted to 2
            // ms units plus one: 1000 ms gives 1001 / 2 + 1 = 501.
            if (dwLastTimeSpindleFail == 0)
                dwLastTimeSpindleFail = now;
            else if (meridal::platform::DeadlineReached(
                         now, dwLastTimeSpindleFail +
                                  (static_cast<uint32_t>(dwSpindleFailDelayMS) + 1) / 2 + 1))
                f = 1;
        } else {
            dwLastTimeSpindleFail = 0;
        }
    }
    // The limit input is active low and acts at once, without a delay. A spindle failure that has
    // already been found takes precedence.
    if (f == 0 && fCheckLimitHit && !(inputs & 0x10))
        f = 2;
    if (f != 0 && !EmStop.load()) {
        DumpMessageTTY(" EmStop (%s%s%s)!\n", f == 1 ? " SF " : "", f == 2 ? " LS: " : "", "");
        DoEmStop(true);
        StatusChanged();
    }
    return f == 0;
}

// Stops in any case; the inputs are read and reported only if no e-stop is set yet, so repeated
// hits do not repeat the message.
void LimitHit_DoEmStop() {
    if (!EmStop.load()) {
        const uint8_t inputs = ReadInputsLocked();
        DumpMessageTTY("\n EmStop (%s%s%s)!\n", (inputs & 0x20) ? " SF " : "",
                       (inputs & 0x10) ? "" : " LS: ", "");
    }
    DoEmStop(true);
}

int GetAccelerationFromACCMODE(int mode, double& factor) {
    static constexpr struct {
        int acc;
        double factor;
    } kModes[9] = {{3600000, 0.10}, {4212766, 0.11}, {4595745, 0.12},
                   {4978723, 0.13}, {5744681, 0.15}, {6510638, 0.17},
                   {6893617, 0.18}, {7276596, 0.19}, {7659574, 0.20}};
    // Modes count from 1 while the table counts from 0, so mode 5 gives 5744681 and 0.15. Any
    // other mode falls back to the values below, so factor is always set.
    if (mode >= 1 && mode <= 9) {
        factor = kModes[mode - 1].factor;
        return kModes[mode - 1].acc;
    }
    factor = 0.09;
    return 2600000;
}
