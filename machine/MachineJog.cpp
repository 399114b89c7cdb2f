/*
 * Turns jogs, slow moves and homing requests into controller commands and waits for them to
 * finish. A move reads the position, fills a command with absolute step targets, sends it under
 * the Q710 lock and waits until in position, while the Jogging flag refuses a second one. Homing
 * is built on those moves: lift Z, leave an active switch, search, back off, then write the
 * origin. HomeInProgress is counted up and down around these sequences, and the status flag is
 * raised at both ends so that the display follows.
 */
#include "machine/MachineJog.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/Simulator.h"
#include "appcore/BoardJobSettings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "tooltables/ToolDepth.h"

using Dodizoduvuvev::TRareDavERICommand;

int32_t HomeZ_Coord = 0;
bool fHomeZ_Coord = false;
int32_t HomeZ_Delta = 0;

namespace {

// X and Y directions tried when leaving a limit switch. The start index comes from the position,
// and the search wraps round all eight.
constexpr int find_home_dir[8][2] = {{-1, 0},  {1, 0}, {0, -1}, {0, 1},
                                     {-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
constexpr double kTravelHintSeconds = 0.65;
// This bit is set in the input byte while no limit switch is active, so a clear bit means that a
// switch was hit.
constexpr uint8_t kNoLimitSwitch = 0x10;

// Adds in 64 bits and clamps, so a target past the range sticks at the limit instead of wrapping:
// 2147483600 + 100 gives 2147483647.
int32_t Add(int32_t a, int64_t b) {
    return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(a) + b,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

uint8_t Send(TRareDavERICommand& cmd) {
    // The lock covers the dispatch alone. Callers wait for the position after it is released, so a
    // long move does not hold it.
    Lock_Q710();
    const uint8_t r = CNCMachineCommand_Ex(&cmd);
    UnLock_Q710();
    return r;
}

uint8_t StatusRead() {
    return UpdatePositionFromController();
}

uint8_t ReadInputs() {
    return ZuraRodReadInputs_Ex();
}

// Status reads until the controller reports the position (x, y, z); ends early
// on an e-stop or a lost controller.
void WaitUntilAt(int32_t x, int32_t y, int32_t z) {
    StatusRead();
    while ((CurX.load() != x || CurY.load() != y || CurZ.load() != z) && !EmStop.load() &&
           ControllerFound.load()) {
        meridal::platform::SleepMs(1);
        StatusRead();
    }
}

void StatusChanged() {
    CNCMachine_StatusChanged.store(true);
}

// Raises the moving state at once when the move will take a while.
void TravelHint(int64_t dx, int64_t dy, int64_t dz, int rate) {
    if (CalcTravelTime(static_cast<double>(dx), static_cast<double>(dy), static_cast<double>(dz),
                       rate) > kTravelHintSeconds)
        StatusChanged();
}

void PollOnce() {
    // With fUseThread set this is a plain sleep. Otherwise one window message is handled per call,
    // and the 5 ms pause comes only when none was pending.
    if (fUseThread.load())
        SpecialSleep(ThreadSleepMS);
    else if (!meridal::MachineIdleLoop())
        meridal::platform::SleepMs(5);
}

// The switch line of the machine console; mark '*' when only checking.
void SwitchLine(const char* axis, double inch, bool checkOnly) {
    const char mark = checkOnly ? '*' : ' ';
    if (ModeUnits == 1)
        DumpMessageTTY("LS %s: %.3fmm/%.4f\" %c\r\n", axis, inch * 25.4, inch, mark);
    else
        DumpMessageTTY("LS %s: %.4f\" %c\r\n", axis, inch, mark);
}

// Homes one axis: lifts Z, leaves a switch that is already active, searches, moves away by
// homeInch and hands the axis value 0 to setZero. The sign of dx or dy gives the search direction,
// and the one that is not zero selects the axis.
bool HomeAxis(const char* axis, int dx, int dy, double homeInch, bool (*setZero)(int)) {
    HomeInProgress.fetch_add(1);
    StatusChanged();
    MoveToHomePos_Z(false);
    CNCMachineReleaseLimitSwitch();
    const bool found = CNCMachineFindHome(dx, dy, 0, Find_Home_Fast_SpeedSPS,
                                          Find_Home_Slow_SpeedSPS, false, false, false);
    bool checkOnly = false;
    if (found) {
        // Read before the move away, so the console line reports where the search ended.
        const double p = (dx != 0 ? CurX.load() : CurY.load()) / 10000.0;
        GetStatusUntilInPosition();
        checkOnly = meridal::MachineLimitSwitchCheckOnly();
        SwitchLine(axis, p, checkOnly);
        const int back = meridal::InchToSteps(homeInch);
        CNCMachineSlowMove_HomePos(dx != 0 ? back : 0, dy != 0 ? back : 0, 0,
                                   Find_Home_Rapid_SpeedSPS);
        GetStatusUntilInPosition();
    }
    bool result = found;
    // After an emergency stop or in check-only mode the origin stays as it was, and the result
    // only says whether the switch was found.
    if (!EmStop.load() && !checkOnly)
        result = found && setZero(0);
    HomeInProgress.fetch_sub(1);
    StatusChanged();
    return result;
}

// Writes one axis value as the new origin. The mask selects the axis: 1 is X, 2 is Y and 4 is Z.
// The other two fields carry the position just read.
bool SetHomeAxis(uint8_t mask, int value) {
    StatusChanged();
    HomeInProgress.fetch_add(1);
    StatusRead();
    TRareDavERICommand cmd{};
    cmd.type = 10;
    cmd.x = mask == 1 ? value : CurX.load();
    cmd.y = mask == 2 ? value : CurY.load();
    cmd.z = mask == 4 ? value : CurZ.load();
    cmd.mask = mask;
    Send(cmd);
    TRareDavERICommand home{};
    home.type = 17;
    home.rate = 3000;
    // Only the answer to this second command decides the result.
    const uint8_t r = Send(home);
    // Brings the new coordinates into CurX, CurY and CurZ before a caller uses them.
    StatusRead();
    HomeInProgress.fetch_sub(1);
    StatusChanged();
    return r != 0;
}

bool SetHomeY0Adapter(int y) {
    return SetHomeY0(y);
}

bool SetHomeX0Adapter(int x) {
    return SetHomeX0(x);
}

// Searches for a switch without writing an origin, so the coordinates keep their meaning. The Z
// lift, if asked for, comes before HomeInProgress is raised.
bool HardHomeSearch(int dx, int dy, bool moveZ) {
    if (moveZ)
        MoveToHomePos_Z(false);
    HomeInProgress.fetch_add(1);
    StatusChanged();
    CNCMachineReleaseLimitSwitch();
    const bool r = CNCMachineFindHome(dx, dy, 0, Find_Home_Fast_SpeedSPS, Find_Home_Slow_SpeedSPS,
                                      false, false, false);
    HomeInProgress.fetch_sub(1);
    StatusChanged();
    return r;
}

} // namespace

// ---- moves ----------------------------------------------------------------------------

int JogMove(int dx, int dy, int dz, int rate) {
    // fUseThread is tested first: a jog refused for it must not set Jogging, which nobody would
    // then clear. The exchange tests and claims the flag in one atomic step, and -1 means refused.
    if (fUseThread.load() || Jogging.exchange(true))
        return -1;
    StatusRead();
    TRareDavERICommand cmd{};
    cmd.type = 14;
    cmd.x = Add(CurX.load(), dx);
    cmd.y = Add(CurY.load(), dy);
    cmd.z = Add(CurZ.load(), dz);
    cmd.a = CurA.load();
    // A jog in Z alone runs at the slow homing rate, while one with X or Y in it uses the jog
    // rate. A positive rate argument overrides both.
    cmd.rate = (dx == 0 && dy == 0 && dz != 0) ? Find_Home_Slow_SpeedSPS : Jog_RateSPS;
    if (rate > 0)
        cmd.rate = rate;
    TravelHint(dx, dy, dz, cmd.rate);
    const int r = Send(cmd);
    GetStatusUntilInPosition();
    // Cleared after the wait, so the flag covers the whole travel and not just the sending.
    Jogging.store(false);
    StatusChanged();
    if (auto& h = meridal::GetMachineHooks(); h.resetVacuumAutoOffTimer)
        h.resetVacuumAutoOffTimer();
    return r;
}

namespace {
// Each flag makes its axis value a target; without it the value is an offset from the position
// just read. Unlike JogMove this does not refuse while fUseThread is set.
int SlowMoveTo(bool xAbs, bool yAbs, bool zAbs, int x, int y, int z, int rate) {
    if (Jogging.exchange(true))
        return -1;
    StatusRead();
    TRareDavERICommand cmd{};
    cmd.type = 13;
    cmd.x = xAbs ? x : Add(CurX.load(), x);
    cmd.y = yAbs ? y : Add(CurY.load(), y);
    cmd.z = zAbs ? z : Add(CurZ.load(), z);
    cmd.rate = rate;
    // Uses the clamped targets, and widens them because the difference of two int32 values may not
    // fit one.
    TravelHint(static_cast<int64_t>(cmd.x) - CurX.load(), static_cast<int64_t>(cmd.y) - CurY.load(),
               static_cast<int64_t>(cmd.z) - CurZ.load(), rate);
    const int r = Send(cmd);
    GetStatusUntilInPosition();
    Jogging.store(false);
    StatusChanged();
    return r;
}
} // namespace

int CNCMachineSlowMove(int x, int y, int z, int rate, int, bool absolute) {
    return SlowMoveTo(absolute, absolute, absolute, x, y, z, rate);
}

int CNCMachineGotoXY(int x, int y, int z, int rate, int) {
    return CNCMachineSlowMove(x, y, z, rate, 0, true);
}

// X and Y are targets, dz is an offset: from Z 300, a dz of -100 goes to Z 200.
int CNCMachineSlowMoveXY(int x, int y, int dz, int rate, int) {
    return SlowMoveTo(true, true, false, x, y, dz, rate);
}

int CNCMachineSlowMove_HomePos(int dx, int dy, int dz, int rate) {
    meridal::platform::SleepMs(20);
    GetStatusUntilInPosition();
    StatusRead();
    // The target is fixed once, so that a retry aims at the same point instead of adding the
    // offset again.
    const int32_t tx = Add(CurX.load(), dx), ty = Add(CurY.load(), dy), tz = Add(CurZ.load(), dz);
    for (int tries = 5;; --tries) {
        CNCMachineSlowMove(tx, ty, tz, rate, 0, true);
        GetStatusUntilInPosition();
        if (CurX.load() == tx && CurY.load() == ty && CurZ.load() == tz)
            break;
        ErrorPrintf("!!!POSERROR #%i %i, %i, %i\n", tries, tx - CurX.load(), ty - CurY.load(),
                    tz - CurZ.load());
        // The count runs from 5 down to 0, which makes at most six attempts. The return value is 1
        // even when the target was missed, so a caller that needs to know must compare the
        // position.
        if (EmStop.load() || tries == 0)
            break;
    }
    return 1;
}

// ---- home position ---------------------------------------------------------------------

int Get_Home_Position_X() {
    return meridal::InchToSteps(Home_Position_X_in);
}

int Get_Home_Position_Y() {
    return meridal::InchToSteps(Home_Position_Y_in);
}

int Get_Home_Position_Z() {
    return meridal::InchToSteps(Home_Position_Z_in);
}

// ---- homing -------------------------------------------------------------------------------

bool HomeXY() {
    // Both results are stored before they are combined, so Y is homed even when X fails.
    const bool x = HomeX();
    const bool y = HomeY();
    return x && y;
}

bool HomeX() {
    return HomeAxis("X", -70 * 10000, 0, Home_Position_X_in, &SetHomeX0Adapter);
}

bool HomeY() {
    return HomeAxis("Y", 0, -70 * 10000, Home_Position_Y_in, &SetHomeY0Adapter);
}

bool SetHomeX0(int x) {
    return SetHomeAxis(1, x);
}

bool SetHomeY0(int y) {
    return SetHomeAxis(2, y);
}

bool SetHomeZ0(int z, bool) {
    ErrorPrintf("SetHomeZ0 dZ = %i (%i - %i)\n", CurZ.load() - z, CurZ.load(), z);
    return SetHomeAxis(4, z);
}

bool HomeZ(bool) {
    if (!(ReadInputs() & kNoLimitSwitch))
        return false; // a switch is already active
    HomeInProgress.fetch_add(1);
    StatusChanged();
    // Marks the old switch height as unknown until this search has found a new one.
    fHomeZ_Coord = false;
    fLimitSwitchDisabled.store(true);
    meridal::platform::SleepMs(1);
    // Each search move goes down by 20,000 steps, two inches, and both phases use the slow Z rate.
    const bool found = CNCMachineFindHome(0, 0, -20000, Find_Home_Slow_SpeedSPS_Z,
                                          Find_Home_Slow_SpeedSPS_Z, false, false, false);
    meridal::platform::SleepMs(1);
    // Probe polarity and limit switch handling are put back whether or not the switch was found.
    Dodizoduvuvev::Sim_SetProbePolarity(1);
    fLimitSwitchDisabled.store(false);
    bool result = true;
    if (found) {
        GetStatusUntilInPosition();
        const bool checkOnly = meridal::MachineLimitSwitchCheckOnly();
        SwitchLine("Z", CurZ.load() / 10000.0, checkOnly);
        fHomeZ_Coord = true;
        HomeZ_Coord = CurZ.load();
        if (!checkOnly)
            result = SetHomeZ0(Get_Home_Position_Z(), false);
        // The delta is the jump in the reading caused by the new origin, and the switch height is
        // then restated in it. A reading of -3000 that becomes 500 gives a delta of 3500 and a
        // height of 500. In check-only mode no origin is written.
        HomeZ_Delta = CurZ.load() - HomeZ_Coord;
        HomeZ_Coord = CurZ.load();
        Dodizoduvuvev::Sim_SetProbePolarity(4);
        fLimitSwitchDisabled.store(true);
        meridal::platform::SleepMs(10);
        // Forced, so Z goes to the home height even from above it.
        MoveToHomePos_Z(true);
        meridal::platform::SleepMs(10);
        Dodizoduvuvev::Sim_SetProbePolarity(1);
        fLimitSwitchDisabled.store(false);
        ReadInputs();
    }
    HomeInProgress.fetch_sub(1);
    StatusChanged();
    return found && result;
}

// Repeats moves of (dx, dy, dz) until a switch reports, then steps back off it. If a switch is
// active on entry, the search is skipped and the back-off starts at once. An emergency stop gives
// false.
bool CNCMachineFindHome(int dx, int dy, int dz, int fastRate, int slowRate, bool, bool, bool) {
    if (EmStop.load())
        return false;
    uint8_t inputs = ReadInputs();
    while (inputs & kNoLimitSwitch) {
        CNCMachineSlowMove(dx, dy, dz, fastRate, 0, false);
        inputs = ReadInputs();
        if (!(inputs & kNoLimitSwitch))
            break;
        SpecialSleep(ThreadSleepMS);
        StatusRead();
        if (EmStop.load())
            return false;
    }
    // Back off the switch one step at a time, against the search.
    const int bx = dx > 0 ? -1 : dx < 0 ? 1 : 0;
    // The back-off direction is the opposite sign of the search, and an axis that did not move
    // stays at 0: a search with dx = -700000 backs off with bx = 1.
    const int by = dy > 0 ? -1 : dy < 0 ? 1 : 0;
    const int bz = dz > 0 ? -1 : dz < 0 ? 1 : 0;
    // This works out to 75, and since the loop includes i = n it takes at most 76 single steps.
    const int n = meridal::RoundToInt32(75.0 * 10000 / 10000);
    for (int i = 0; i <= n && !(inputs & kNoLimitSwitch); ++i) {
        StatusRead();
        const int32_t tx = Add(CurX.load(), bx), ty = Add(CurY.load(), by),
                      tz = Add(CurZ.load(), bz);
        // A negative answer means the move was refused because Jogging was held. No step is coming
        // then, so the wait for it is skipped.
        const int sent = CNCMachineSlowMove(bx, by, bz, slowRate, 0, false);
        // Beyond a limit the status answers "outside" before the step has been
        // taken, so the wait in position returns at once. The switch is read
        // only once the step shows in the position, else a busy controller
        // makes the back-off end one step late.
        if (sent >= 0)
            WaitUntilAt(tx, ty, tz);
        inputs = ReadInputs();
        StatusRead();
        meridal::platform::SleepMs(2);
        if (EmStop.load())
            return false;
    }
    StatusRead();
    return true;
}

// Tries to leave an active switch by moving in up to eight directions with growing distances,
// starting with the one that the position suggests. The answer comes from a new input reading at
// the end.
bool CNCMachineReleaseLimitSwitch() {
    if (ReadInputs() & kNoLimitSwitch)
        return true;
    Dodizoduvuvev::Sim_SetProbePolarity(4);
    fLimitSwitchDisabled.store(true);
    const int32_t x = CurX.load(), y = CurY.load();
    int c;
    // The table directions are negated when moving. Index 5 is (1, 1), so from a position with
    // both coordinates positive the first move goes toward smaller X and Y.
    if (x > 0 && y > 0) {
        c = 5;
    } else {
        // A quarter of the home distance marks the zone near the negative limits. With a home
        // position of 20000 steps on both axes, a point at (-6000, -6000) lies beyond -5000 in X
        // and Y, so c is 4 and the first move is (+200, +200).
        const int32_t qx = -(Get_Home_Position_X() / 4);
        const int32_t qy = -(Get_Home_Position_Y() / 4);
        const int32_t hx = meridal::TruncToInt32(GetDeskWidth() * 10000) / 2;
        const int32_t hy = meridal::TruncToInt32(GetDeskHeight() * 10000) / 2;
        if (x < qx)
            c = y < qy ? 4 : y > hy ? 7 : 0;
        else if (y < qy)
            c = x > hx ? 6 : 2;
        else
            c = (x < 0 && y < 0) ? 4 : 0;
    }
    bool done = false;
    for (int d : {200, 400, 800}) {
        for (int j = 0; j < 8 && !done; ++j) {
            const int fx = find_home_dir[(c + j) % 8][0];
            const int fy = find_home_dir[(c + j) % 8][1];
            for (int t = 0; t < 3 && !done; ++t) {
                // Read before each move, so the machine stops moving as soon as the switch is
                // free.
                if (ReadInputs() & kNoLimitSwitch) {
                    done = true;
                    break;
                }
                CNCMachineSlowMove(-d * fx, -d * fy, 0, Find_Home_Slow_SpeedSPS, 0, false);
                StatusRead();
                PollOnce();
                // An emergency stop leaves through the same flag, so the polarity and the switch
                // handling below are still restored.
                if (EmStop.load())
                    done = true;
            }
            if (!done)
                CNCMachineSlowMove(3 * d * fx, 3 * d * fy, 0, Find_Home_Slow_SpeedSPS, 0, false);
        }
        if (done)
            break;
    }
    Dodizoduvuvev::Sim_SetProbePolarity(1);
    fLimitSwitchDisabled.store(false);
    return (ReadInputs() & kNoLimitSwitch) != 0;
}

bool MoveToHomePos_Z(bool force) {
    GetStatusUntilInPosition();
    StatusRead();
    // Without force a Z at or above the home height is left alone. The false then means that
    // nothing was moved.
    if (CurZ.load() >= HomeZ_position && !force)
        return false;
    if (CurZ.load() == HomeZ_position)
        return true;
    for (int i = 0; i < 210; ++i) {
        CNCMachineSlowMove(CurX.load(), CurY.load(), HomeZ_position, Find_Home_Rapid_SpeedSPS, 0,
                           true);
        GetStatusUntilInPosition();
        if (CurZ.load() == HomeZ_position)
            break;
    }
    return CurZ.load() == HomeZ_position;
}

bool MoveToHomePos_Z_plus(int dz) {
    GetStatusUntilInPosition();
    StatusRead();
    GetStatusUntilInPosition();
    Dodizoduvuvev::Sim_SetProbePolarity(4);
    fLimitSwitchDisabled.store(true);
    // A positive dz lowers Z, but not below the home height: from 3000 with dz 1000 and a home
    // height of 2500 the target 2000 becomes 2500.
    int32_t target = Add(CurZ.load(), -static_cast<int64_t>(dz));
    const bool raised = target < HomeZ_position;
    if (raised)
        target = HomeZ_position;
    // If the target had to be raised and Z is already below the home height, the move would turn
    // into a lift. It is skipped, and the result is false.
    if (!(raised && CurZ.load() < HomeZ_position)) {
        meridal::platform::SleepMs(20);
        for (int i = 0; i < 10; ++i) {
            CNCMachineSlowMove(CurX.load(), CurY.load(), target, Find_Home_Rapid_SpeedSPS, 0, true);
            GetStatusUntilInPosition();
            if (CurZ.load() == target || EmStop.load())
                break;
            meridal::platform::SleepMs(10);
        }
    }
    GetStatusUntilInPosition();
    meridal::platform::SleepMs(5);
    Dodizoduvuvev::Sim_SetProbePolarity(1);
    fLimitSwitchDisabled.store(false);
    return CurZ.load() == target;
}

bool FixZPlusPosition() {
    GetStatusUntilInPosition();
    meridal::platform::SleepMs(5);
    // This is 525 steps. A reading below the home height plus 525 is declared to be the home
    // height plus 1050, without a move: with a home height of 1000, a reading under 1525 becomes
    // 2050.
    const int32_t m = meridal::TruncToInt32(0.0525 * 10000);
    if (CurZ.load() >= static_cast<int64_t>(HomeZ_position) + m)
        return false;
    const bool r = SetHomeZ0(Add(HomeZ_position, 2 * static_cast<int64_t>(m)), false);
    meridal::platform::SleepMs(5);
    GetStatusUntilInPosition();
    meridal::platform::SleepMs(5);
    DumpMessageTTY("Fixed Z+: %.4f !\r\n", CurZ.load() / 10000.0);
    // During a program the console line is the only report; beep and popup are left out.
    if (!meridal::MachineProgramActive()) {
        __MessageBeep(0);
        if (auto& h = meridal::GetMachineHooks(); h.popupZPlusPosition)
            h.popupZPlusPosition(CurZ.load());
    }
    return r;
}

bool HardHomeX(bool moveZ) {
    return HardHomeSearch(-20 * 10000, 0, moveZ);
}

bool HardHomeY(bool moveZ) {
    return HardHomeSearch(0, -20 * 10000, moveZ);
}

bool HardHomeXplus(bool moveZ) {
    return HardHomeSearch(20 * 10000, 0, moveZ);
}

bool HardHomeYplus(bool moveZ) {
    return HardHomeSearch(0, 20 * 10000, moveZ);
}

bool HardHome(int dx, int dy) {
    return HardHomeSearch(dx, dy, false);
}
