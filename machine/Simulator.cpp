#include "machine/Simulator.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/DebugLog.h"
#include "foundation/FIFO.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachineJog.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace Dodizoduvuvev {

TFIFOClass* sim_fifo = nullptr;
std::atomic<int32_t> sim_X{0}, sim_Y{0}, sim_Z{0};
std::atomic<bool> sim_InPosition{true};
std::atomic<bool> sim_Pause{false};
std::atomic<bool> sim_EndCurrentMove{false};
std::atomic<int32_t> limit_X1{0}, limit_X2{0}, limit_Y1{0}, limit_Y2{0}, limit_Z1{-100000},
    limit_Z2{100000};
std::atomic<bool> fSimThread_Started{false}, fSimThread_Stopped{false}, fSimThread_ShutDown{false};
std::atomic<int32_t> dwSimThreadID{-1};
std::atomic<int32_t> sim_feedspeedoverride_pct{100};

namespace {

constexpr std::size_t kSimThreadStack = 128000;
constexpr int64_t kMicro = 1000000;

// Quadrant signs: the position of a point is centre - (sign_x * offset x,
// sign_y * offset y).
constexpr int32_t quad_sign[5][2] = {{0, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// Bumped (under LockCNCSim) whenever the ring is emptied, so that the thread
// never moves the read index past a record appended after the one it stepped
// was dropped.
uint32_t fifoGeneration = 0;
bool simThreadOwned = false;

// Motion profile, under LockCNCSim.
int64_t ramp_acceleration_max = 380000; // steps/s per step of 1/v (accel / scale)
int64_t vel_max = 40000;                // steps/s
int64_t vel_min = 3000;                 // steps/s
int64_t vel_time_min = kMicro / 3000;   // µs
// Stored values of a controller with no such hardware.
std::atomic<uint8_t> storedArcDirection{0}, storedPWM{0}, storedOutputs{0};
std::atomic<int32_t> storedMaxSPS{40000}, storedAxes{3}, storedPolarity{0};
std::atomic<double> sleep_speed_pct{0.8};

// Time seams (platform clock unless a test or benchmark says otherwise).
std::atomic<void (*)(uint32_t)> sleepFn{&SimPlatformSleep};
std::atomic<uint32_t (*)()> tickFn{&SimPlatformTick};
void SimSleep(uint32_t ms) {
    sleepFn.load(std::memory_order_relaxed)(ms);
}

// ---- hand-off between the threads that queue moves and the simulator thread.
// A queuer signals work, the simulator signals room and idleness, so neither
// side polls the other on a timer. Waiters test their condition under
// handOffMutex and notifiers take it after changing the state, so no signal
// is lost. handOffMutex is never taken while LockCNCSim is held.
std::mutex handOffMutex;
std::condition_variable_any workCv; // the simulator thread waits for records
std::condition_variable_any roomCv; // queuers wait for room or for the idle machine
// The ring's fill and sim_InPosition packed in one word, written under
// LockCNCSim whenever either changes. One load gives the pair as it was at
// one moment, so the status and the waiters' conditions read it without the
// lock: a queuing thread that took LockCNCSim for every status read met the
// simulator thread there on most records, and each meeting cost a kernel
// wake-up.
constexpr uint32_t kInPositionBit = 1u << 16;
std::atomic<uint32_t> ringState{kInPositionBit};
int32_t StateFill(uint32_t state) {
    return static_cast<int32_t>(state & 0xffffu);
}
bool StateIdle(uint32_t state) {
    return state == kInPositionBit;
}
int32_t RingFill() {
    return StateFill(ringState.load());
}
// Real time the idle simulator thread waits for a signal before it looks
// again. Every record and request that ends the wait signals it; the limit
// only guards. It is real time, not clock time: on a fast scaled clock ten
// clock milliseconds are a microsecond, and the idle thread would keep
// waking and taking LockCNCSim against the thread that queues.
constexpr std::chrono::milliseconds kIdleWaitReal{10};

void NoteRingLocked() {
    const uint32_t fill = sim_fifo ? static_cast<uint32_t>(sim_fifo->Count()) : 0u;
    ringState.store(fill | (sim_InPosition.load() ? kInPositionBit : 0u));
}

void Signal(std::condition_variable_any& cv) {
    { std::lock_guard<std::mutex> g(handOffMutex); }
    // On the paced clock the woken thread works from this moment: the clock
    // must not run on while it is still being scheduled.
    meridal::platform::WakeClockDrivers(&cv);
    cv.notify_all();
}

// A queuer that waits for room is woken when the fill has fallen to its mark,
// kRoomBatch below its limit, and not for every record taken: it then queues
// a batch at once instead of being woken, one kernel wake-up each, for every
// single record. Waiters of the idle machine are woken when it comes to rest.
// A waiter counts itself in roomWaiters and raises roomMark before it tests
// its condition; the simulator thread publishes the ring's state before it
// reads them. Both sides use sequentially consistent operations, so either
// the waiter sees the new state or the simulator sees the waiter, and the
// signal, sent under handOffMutex, cannot pass the waiter before it sleeps.
constexpr int32_t kRoomBatch = 32;
std::atomic<int32_t> roomWaiters{0};
std::atomic<int32_t> roomMark{-1}; // highest fill a waiter wants to hear of; -1 none

void SignalRoomIfWanted(uint32_t state) {
    if (roomWaiters.load() == 0)
        return;
    if (StateIdle(state) || StateFill(state) <= roomMark.load())
        Signal(roomCv);
}

bool OutsideNow();

// Waits under handOffMutex; roomMark is reset with the last waiter. The wait
// also ends on a position outside the limits (the status then reads 253) and
// on the caller's own condition.
template <typename Pred>
void WaitForRoomState(uint32_t ms, int32_t mark, bool (*interrupted)(), Pred pred) {
    std::unique_lock<std::mutex> lock(handOffMutex);
    roomWaiters.fetch_add(1);
    int32_t seen = roomMark.load();
    while (seen < mark && !roomMark.compare_exchange_weak(seen, mark)) {
    }
    meridal::platform::WaitFor(
        roomCv, lock, ms, [&] { return pred() || OutsideNow() || (interrupted && interrupted()); });
    if (roomWaiters.fetch_sub(1) == 1)
        roomMark.store(-1);
}

// True when waits may be handed off through the condition variables and the
// time the simulator owes may be settled in batches. The manual clock and the
// test seams keep the plain sleeps, whose every call moves their clock.
bool HandOff() {
    return sleepFn.load(std::memory_order_relaxed) == &SimPlatformSleep &&
           meridal::platform::GetClockMode() != meridal::platform::ClockMode::Manual;
}

// On a scaled clock a millisecond is a few microseconds of real time, less
// than what one sleep costs the kernel. There the waits of the machine are
// owed and settled together: whole milliseconds are slept, and what the clock
// measured (more than asked when the wake-up came late) is paid off, so the
// machine time stays the one of the real clock and late wake-ups are not added
// to it. The real clock keeps its sleeps, which pace the machine in real time.
struct ClockDebt {
    int64_t us = 0; // owed; negative when sleeps overran
    // The simulator thread also pays with the clock time of its own work
    // between settlements (on a fast clock a few microseconds of work per
    // record are a large part of a millisecond); a queuing thread pays with
    // its sleeps alone, since its other waits are not the pause it owes.
    bool chargeWork = false;
    bool marked = false;
    uint32_t mark = 0; // tick of the last settlement

    bool Batched() const {
        const auto mode = meridal::platform::GetClockMode();
        return HandOff() && (mode == meridal::platform::ClockMode::Scaled || Paced());
    }
    static bool Paced() {
        return meridal::platform::GetClockMode() == meridal::platform::ClockMode::Paced;
    }
    // On the paced clock the work costs no clock time and a sleep lasts
    // exactly as asked: the stepping thread sleeps what it owes in larger
    // pieces (each sleep costs a hand-off between the threads in real time),
    // and always before a finished record leaves the ring.
    int64_t Threshold() const { return chargeWork && Paced() ? kPacedPieceUs : 1000; }
    static constexpr int64_t kPacedPieceUs = 50000;
    // Sleeps ms, or owes it on a scaled clock.
    void Wait(uint32_t ms) {
        if (!Batched()) {
            SimSleep(ms);
            return;
        }
        us += static_cast<int64_t>(ms) * 1000;
        Settle();
    }
    void Settle() { Settle(Threshold()); }
    void Settle(int64_t threshold) {
        const auto tick = tickFn.load(std::memory_order_relaxed);
        if (chargeWork && !Paced()) {
            const uint32_t now = tick();
            if (marked)
                us -= static_cast<int64_t>(static_cast<uint32_t>(now - mark)) * 1000;
            mark = now;
            marked = true;
        }
        if (us < threshold)
            return;
        const uint32_t t0 = tick();
        SimSleep(static_cast<uint32_t>(std::min<int64_t>(us / 1000, 4000000000)));
        const uint32_t t1 = tick();
        us -= static_cast<int64_t>(static_cast<uint32_t>(t1 - t0)) * 1000;
        mark = t1;
    }
    // Before the thread waits for an event: what is owed is slept, and an
    // overrun is forgiven, since the time of the wait is not the machine's.
    void SettleAll() {
        if (!Batched())
            return;
        Settle(1000);
        us = 0;
    }
    // After such a wait: its time is not charged to the work.
    void Resume() { marked = false; }
    // A record ends: on the paced clock its time is slept before it leaves
    // the ring, as the stepping would have slept it.
    void RecordEnd() {
        if (Batched() && Paced())
            Settle(1000);
    }
};
// Each thread owes its own time: the simulator thread its steps and pauses,
// a queuing thread the pause after each append.
thread_local ClockDebt clockDebt;

// The platform thread, when InstallSim started one.
meridal::platform::Thread simThread;

// A program that exits with the simulator still installed (exit() from
// anywhere, a benchmark's end) would join the thread in the destructor of
// simThread and wait for ever, and the thread could still use the hand-off
// state while it is destroyed. Registered when the first thread starts, so
// it runs before the destructors of this file's objects: the thread is told
// to end and joined first.
void StopThreadAtExit() {
    if (!simThread.Joinable())
        return;
    fSimThread_ShutDown.store(true);
    Signal(workCv);
    simThread.Join();
}

std::function<void(int32_t, int32_t, int32_t)> stepObserver;
std::atomic<bool> hasStepObserver{false};

bool ThreadRunning() {
    return fSimThread_Started.load() && !fSimThread_Stopped.load();
}

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Limits as one stepping move sees them (read when the move starts).
struct Limits {
    int32_t x1, x2, y1, y2, z1, z2;
    bool Outside(int64_t x, int64_t y, int64_t z) const {
        return x < x1 || x > x2 || y < y1 || y > y2 || z < z1 || z > z2;
    }
};

Limits CurrentLimits() {
    return {limit_X1.load(), limit_X2.load(), limit_Y1.load(),
            limit_Y2.load(), limit_Z1.load(), limit_Z2.load()};
}

bool Outside(int64_t x, int64_t y, int64_t z) {
    return CurrentLimits().Outside(x, y, z);
}

bool OutsideNow() {
    return Outside(sim_X.load(), sim_Y.load(), sim_Z.load());
}

int64_t Fix(int64_t v, int32_t lo, int32_t hi) {
    if (v < lo)
        return static_cast<int64_t>(lo) - 1;
    if (v > hi)
        return static_cast<int64_t>(hi) + 1;
    return v;
}

// Empties the ring; caller holds LockCNCSim and signals room once it is
// released.
void EmptyRingLocked() {
    if (sim_fifo)
        sim_fifo->Clear();
    ++fifoGeneration;
    NoteRingLocked();
}

[[gnu::noinline]] void Observe(int32_t x, int32_t y, int32_t z) {
    stepObserver(x, y, z);
}

// Positions stay within one step of int32 limits, so the clamps only guard.
[[gnu::always_inline]] inline void PublishPosition(int64_t x, int64_t y, int64_t z, bool observe) {
    sim_X.store(ClampToInt32(x), std::memory_order_relaxed);
    sim_Y.store(ClampToInt32(y), std::memory_order_relaxed);
    sim_Z.store(ClampToInt32(z), std::memory_order_relaxed);
    if (observe)
        Observe(ClampToInt32(x), ClampToInt32(y), ClampToInt32(z));
}

[[gnu::always_inline]] inline bool StopRequested() {
    return EmStop.load(std::memory_order_relaxed) ||
           fSimThread_ShutDown.load(std::memory_order_relaxed) ||
           sim_EndCurrentMove.load(std::memory_order_relaxed);
}

void SetInPosition(bool v) {
    LockCNCSim();
    sim_InPosition.store(v);
    NoteRingLocked();
    UnLockCNCSim();
    if (!v)
        return;
    // A move that ended outside the limits is a status a waiter acts on at
    // once (the limit stop), whatever the fill.
    if (roomWaiters.load() != 0 && OutsideNow())
        Signal(roomCv);
    else
        SignalRoomIfWanted(ringState.load());
}

// The speed profile of one move or arc: simulator thread only (or the test
// thread that steps). Periods in µs, rates in steps/s.
struct Ramp {
    int sts = 0; // 1 accelerate, 2 cruise, 3 decelerate, 5 constant, 6/7 arc steps
    int64_t vel_current = 0, vel_time = 0;
    int64_t vel_time_constant = 0, vel_time_arc1 = 0, vel_time_arc2 = 0;
    int64_t vel_max_current = 0, acceleration = 0, startRate = 1, minPeriod = 1;
    int64_t move_steps = 0, total_steps = 0, total_steps2 = 0, steps_down = 0;
    int64_t sim_fsleep = 0;    // µs owed: whole milliseconds are slept, the rest carries over
    int64_t constantFrom = -1; // period and percent the constant period was made from
    int32_t constantPct = 0;

    void ReadProfile() {
        LockCNCSim();
        acceleration = ramp_acceleration_max;
        vel_max_current = vel_max;
        startRate = vel_min;
        minPeriod = vel_time_min;
        UnLockCNCSim();
    }
    void SetPeriod(int64_t us) { vel_time = us; }
    // ramp_init
    void InitLine(int64_t rate, int64_t steps) {
        ReadProfile();
        vel_max_current = std::min(rate, vel_max_current);
        vel_current = std::min(startRate, vel_max_current);
        SetPeriod(kMicro / vel_current);
        move_steps = 0;
        total_steps = steps;
        total_steps2 = (total_steps >> 1) - 1;
        if (vel_max_current > startRate) {
            sts = 1;
        } else {
            sts = 5;
            vel_time_constant = vel_time;
        }
        sim_fsleep = 0;
    }
    // ramp_arc_init: arcs run at the lower of their rate and the start rate,
    // a diagonal step taking sqrt(2) times as long as a straight one.
    void InitArc(int64_t rate) {
        ReadProfile();
        vel_current = std::min(rate, startRate);
        vel_time_arc1 = kMicro / vel_current;
        vel_time_arc2 = vel_time_arc1 * 1414 / 1000;
        SetPeriod(vel_time_arc2);
        sts = 7;
        sim_fsleep = 0;
    }
    void Decelerate() {
        sts = 3;
        vel_current -= acceleration / vel_current;
        if (vel_current < startRate)
            vel_current = startRate;
        SetPeriod(kMicro / vel_current);
    }
    // After every step: the next period, then whole milliseconds of the owed
    // time are slept and the clock's measure of that sleep is paid off, so the
    // average period is vel_time without busy waiting.
    [[gnu::always_inline]] void Step() {
        switch (sts) {
        case 1:
            if (move_steps < total_steps2) {
                vel_current += acceleration / vel_current;
                SetPeriod(kMicro / vel_current);
                if (vel_current >= vel_max_current) {
                    sts = 2;
                    steps_down = total_steps - 4 - move_steps;
                }
            } else {
                Decelerate();
            }
            break;
        case 2:
            if (move_steps >= steps_down)
                Decelerate();
            break;
        case 3:
            Decelerate();
            break;
        case 5:
        case 6:
        case 7: {
            const int64_t t = sts == 5   ? vel_time_constant
                              : sts == 6 ? vel_time_arc1
                                         : vel_time_arc2;
            const int32_t pct = sim_feedspeedoverride_pct.load(std::memory_order_relaxed);
            if (t != constantFrom || pct != constantPct) {
                constantFrom = t;
                constantPct = pct;
                SetPeriod(std::max<int64_t>({t * 100 / std::max(pct, 1), minPeriod, 1}));
                vel_current = kMicro / vel_time;
            }
            break;
        }
        default:
            break;
        }
        ++move_steps;
        sim_fsleep += vel_time;
        if (sim_fsleep >= 1000)
            sim_fsleep = PayOff(sim_fsleep);
    }
    // Sleeps the whole milliseconds of `owed` (µs); what the clock did not
    // measure carries over.
    [[gnu::noinline]] static int64_t PayOff(int64_t owed) {
        const int64_t ms = std::min<int64_t>(owed / 1000, 4000000000);
        if (clockDebt.Batched()) {
            // As if the sleep had lasted exactly ms: late wake-ups are
            // settled by the thread's debt, not carried into this move.
            clockDebt.us += ms * 1000;
            clockDebt.Settle();
            return owed - ms * 1000;
        }
        const auto tick = tickFn.load(std::memory_order_relaxed);
        const uint32_t t0 = tick();
        SimSleep(static_cast<uint32_t>(ms));
        return owed - static_cast<int64_t>(static_cast<uint32_t>(tick() - t0)) * 1000;
    }
};

void SimExecutePause() {
    clockDebt.SettleAll();
    while (sim_Pause.load(std::memory_order_relaxed)) {
        if (StopRequested())
            break;
        SimSleep(20);
    }
    clockDebt.Resume();
}

// Midpoint walk of a quadrant arc in walk coordinates (X toward Y).
struct ArcWalk {
    int64_t arc_X = 0, arc_Y = 0, arc_R = 0, EndX = 0, EndY = 0, arc_CX = 0, arc_CY = 0;
    __int128 RadiusError = 0;
    int64_t XChange = 0, YChange = 0;
    bool arc_fCW = false;
    int64_t sign_x = 0, sign_y = 0;
    int mode = 3; // 3 first octant, 4 second octant

    void Init() { // arc_init_1 / arc_init_2
        RadiusError = static_cast<__int128>(arc_X) * arc_X + static_cast<__int128>(arc_Y) * arc_Y -
                      static_cast<__int128>(arc_R) * arc_R;
        XChange = 1 - 2 * arc_X;
        YChange = 2 * arc_Y + 1;
    }
    // One step; false when the arc had already ended. Sets the ramp's
    // straight (6) or diagonal (7) period.
    bool Step(Ramp& ramp) {
        if (mode == 3) {
            if (arc_X > arc_Y) {
                arc_Y += 1;
                RadiusError += YChange;
                YChange += 2;
                ramp.sts = 6;
                if (XChange + 2 * RadiusError > 0) {
                    arc_X -= 1;
                    RadiusError += XChange;
                    XChange += 2;
                    ramp.sts = 7;
                }
                return true;
            }
            mode = 4;
            Init();
        }
        if (arc_X < EndX)
            return false;
        arc_X -= 1;
        RadiusError += XChange;
        XChange += 2;
        ramp.sts = 6;
        if (2 * RadiusError + YChange < 0) {
            arc_Y += 1;
            RadiusError += YChange;
            YChange += 2;
            ramp.sts = 7;
        }
        return true;
    }
    bool Goes_On() const { return arc_X > EndX || arc_Y < EndY; }
};

// Highest priority where the system permits it; otherwise the thread keeps
// the normal one without complaint.
void RaiseThreadPriority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    for (int nice = -20; nice < 0; nice += 5)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return;
}

// The simulator thread is a driver of the paced clock: made by InstallSim
// before the thread starts, adopted by the thread, ended with it.
std::atomic<meridal::platform::ClockDriverId> simDriver{meridal::platform::kNoClockDriver};

void EndSimDriver() {
    const auto id = simDriver.exchange(meridal::platform::kNoClockDriver);
    if (id != meridal::platform::kNoClockDriver)
        meridal::platform::ReleaseClockDriver(id);
}

void SimThread() {
    meridal::platform::AdoptClockDriver(simDriver.load());
    RaiseThreadPriority();
    meridal::platform::SetMinimalTimerSlack();
    clockDebt.chargeWork = true;
    InitThread8087();
    fSimThread_Started.store(true);
    Signal(roomCv); // InstallSim waits for the start
    while (!fSimThread_ShutDown.load())
        SimThreadCycle();
    EndSimDriver();
    fSimThread_Stopped.store(true);
    // A request to end the move, and UnInstallSim, wait for the end.
    Signal(roomCv);
}

// A record the full ring refused is answered 234, not "accepted": the command
// layer then fails the command and logs the lost move instead of going on as
// if the machine would make it.
uint8_t Append(const SIM_COMMAND_STRUCT& c) {
    return Sim_AddCommand(&c) ? kSimAccepted : kSimQueueFull;
}

SIM_COMMAND_STRUCT MoveRecord(int32_t kind, int x, int y, int z, int a, int rate, int endRate) {
    SIM_COMMAND_STRUCT c{};
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.z = z;
    c.a = a;
    c.rate = rate;
    c.endRate = endRate;
    return c;
}

SIM_COMMAND_STRUCT ArcRecord(int32_t kind, int radius, int x0, int y0, int x1, int y1, int rate,
                             int endRate, uint8_t quadrant) {
    SIM_COMMAND_STRUCT c{};
    c.kind = kind;
    c.radius = radius;
    c.x0 = x0;
    c.y0 = y0;
    c.x1 = x1;
    c.y1 = y1;
    c.rate = rate;
    c.endRate = endRate;
    c.quadrant = quadrant;
    return c;
}

void ReportPosition(int& x, int& y, int& z, int& a) {
    x = sim_X.load();
    y = sim_Y.load();
    z = sim_Z.load();
    a = 0;
}

int32_t NegSaturated(int32_t v) {
    return v == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -v;
}

// Waits until flag is set by the simulator thread, which signals room after
// it sets it. The manual clock and the test seams keep the plain sleeps.
void WaitForThreadFlag(const std::atomic<bool>& flag) {
    while (!flag.load()) {
        if (HandOff()) {
            std::unique_lock<std::mutex> lock(handOffMutex);
            meridal::platform::WaitFor(roomCv, lock, kSimWaitGuardMs,
                                       [&flag] { return flag.load(); });
        } else {
            meridal::platform::SleepMs(10);
        }
    }
}

} // namespace

// ---- install ----------------------------------------------------------------

void Sim_InitLimits() {
    limit_X1.store(NegSaturated(Get_Home_Position_X()));
    limit_Y1.store(NegSaturated(Get_Home_Position_Y()));
    limit_X2.store(meridal::InchToSteps(GetDeskWidth()));
    limit_Y2.store(meridal::InchToSteps(GetDeskHeight()));
    limit_Z1.store(-100000);
    limit_Z2.store(100000);
}

bool InstallSim() {
    return InstallSim(SimInstallOptions{});
}

bool InstallSim(const SimInstallOptions& options) {
    LockCNCSim();
    if (sim_fifo) {
        UnLockCNCSim();
        return false;
    }
    sim_fifo = new TFIFOClass(sizeof(SIM_COMMAND_STRUCT), kSimFifoCapacity, false);
    fifoGeneration = 0;
    sim_X.store(0);
    sim_Y.store(0);
    sim_Z.store(0);
    sim_InPosition.store(true);
    NoteRingLocked();
    sim_Pause.store(false);
    sim_EndCurrentMove.store(false);
    UnLockCNCSim();
    fSimThread_Started.store(false);
    fSimThread_Stopped.store(false);
    fSimThread_ShutDown.store(false);
    Sim_InitLimits();
    dwSimThreadID.store(-1);
    simThreadOwned = false;
    if (!options.withThread)
        return true;

    bool started;
    EndSimDriver();
    simDriver.store(meridal::platform::MakeClockDriver());
    if (options.startThread) {
        started = options.startThread(&SimThread);
    } else {
        started = simThread.Start(&SimThread, kSimThreadStack, "SimThread");
        simThreadOwned = started;
        [[maybe_unused]] static const bool stopAtExit = std::atexit(&StopThreadAtExit) == 0;
    }
    if (!started) {
        // Without its thread the simulator would queue commands that never
        // run and every wait would last for ever: refuse the install.
        ErrorPrintf("InstallSim: the simulator thread could not be started\n");
        EndSimDriver();
        LockCNCSim();
        delete sim_fifo;
        sim_fifo = nullptr;
        UnLockCNCSim();
        return false;
    }
    dwSimThreadID.store(1);
    WaitForThreadFlag(fSimThread_Started);
    return true;
}

bool UnInstallSim() {
    if (dwSimThreadID.load() != -1) {
        EmStop.store(true);
        fSimThread_ShutDown.store(true);
        Signal(workCv);
        if (fSimThread_Started.load())
            WaitForThreadFlag(fSimThread_Stopped);
        if (simThreadOwned)
            simThread.Join();
        simThreadOwned = false;
        EndSimDriver();
        dwSimThreadID.store(-1);
    }
    LockCNCSim();
    delete sim_fifo;
    sim_fifo = nullptr;
    NoteRingLocked();
    UnLockCNCSim();
    Signal(roomCv);
    return true;
}

// ---- operations that only accept ----------------------------------------------

uint8_t Sim_Reset(int&, int, int) {
    return kSimAccepted;
}
uint8_t Sim_Close() {
    return kSimAccepted;
}
uint8_t Sim_SetBootMode() {
    return kSimAccepted;
}
uint8_t Sim_TweakZAxis(int) {
    return kSimAccepted;
}
uint8_t Sim_ModifyAccel(int, int) {
    return kSimAccepted;
}
uint8_t Sim_SetProbePolarity(uint8_t) {
    return kSimAccepted;
}
uint8_t Sim_Home(uint8_t, uint8_t, int) {
    return kSimAccepted;
}
uint8_t Sim_ChaseEncoder(int, int, int, int, int, int) {
    return kSimAccepted;
}
uint8_t Sim_EndChaseEncoder() {
    return kSimAccepted;
}
uint8_t Sim_ReadRPM() {
    return kSimAccepted;
}
double Sim_GetFirmwareVersion() {
    return 3.0;
}

// ---- settings and state ---------------------------------------------------------

uint8_t Sim_SetAccelleration(int accel, int maxRate, int startRate, uint8_t scale) {
    // Rates and the scale divide: a zero from the settings must not stop the
    // machine with a division fault, so each is at least 1.
    const int64_t start = std::max(startRate, 1);
    LockCNCSim();
    ramp_acceleration_max = std::max<int64_t>(accel, 0) / std::max<int64_t>(scale, 1);
    vel_max = std::max(maxRate, 1);
    vel_min = start;
    vel_time_min = kMicro / start;
    UnLockCNCSim();
    return kSimAccepted;
}

uint8_t Sim_SetMaxSPS(int rate, int axes, int polarity, int, int) {
    storedMaxSPS.store(rate);
    storedAxes.store(axes);
    storedPolarity.store(polarity);
    return kSimAccepted;
}

uint8_t Sim_SetArcDirection(uint8_t direction) {
    storedArcDirection.store(direction);
    return kSimAccepted;
}

uint8_t Sim_SetPWMOutput(uint8_t pwm) {
    storedPWM.store(pwm);
    return kSimAccepted;
}

uint8_t Sim_SetOutputImediate(uint8_t bits) {
    storedOutputs.store(bits);
    return kSimAccepted;
}

uint8_t Sim_SetOutput(uint8_t, uint8_t, int& x, int& y, int& z, int& a) {
    ReportPosition(x, y, z, a);
    return kSimAccepted;
}

uint8_t Sim_GetPWMOutput() {
    return storedPWM.load();
}
uint8_t Sim_GetOutputs() {
    return storedOutputs.load();
}

uint8_t Sim_SetFeedOverride(int p) {
    const double d = p / 400.0 * 25.0;
    // The percent divides step periods: it stays at least 1.
    sim_feedspeedoverride_pct.store(std::max(1, meridal::TruncToInt32(100.0 - d)));
    sleep_speed_pct.store((d + 100.0) * 0.8 / 100.0);
    return kSimAccepted;
}

int SimSetFeedOverride(int p) {
    Sim_SetFeedOverride(p);
    return 0;
}

uint8_t Sim_SetPosition(int x, int y, int z, int, uint8_t mask) {
    LockCNCSim();
    if (mask & 1)
        sim_X.store(x);
    if (mask & 2)
        sim_Y.store(y);
    if (mask & 4)
        sim_Z.store(z);
    UnLockCNCSim();
    return kSimAccepted;
}

uint8_t Sim_Pause() {
    LockCNCSim();
    sim_Pause.store(true);
    UnLockCNCSim();
    return kSimAccepted;
}

uint8_t Sim_Continue() {
    LockCNCSim();
    sim_Pause.store(false);
    UnLockCNCSim();
    return kSimAccepted;
}

uint8_t Sim_EndCurrentMove() {
    int x, y, z, a;
    if (Sim_GetPosition(x, y, z, a) != kSimIdle) {
        LockCNCSim();
        sim_EndCurrentMove.store(true);
        UnLockCNCSim();
        Signal(workCv);
        if (ThreadRunning()) {
            // The simulator thread signals room once it has emptied the ring
            // and cleared the flag, and ends no other way.
            while (sim_EndCurrentMove.load() && ThreadRunning()) {
                if (HandOff()) {
                    std::unique_lock<std::mutex> lock(handOffMutex);
                    meridal::platform::WaitFor(roomCv, lock, kSimWaitGuardMs, [] {
                        return !sim_EndCurrentMove.load() || !ThreadRunning();
                    });
                } else {
                    meridal::platform::SleepMs(10);
                }
            }
        } else {
            // No thread to carry the request out: empty the ring here.
            LockCNCSim();
            EmptyRingLocked();
            sim_EndCurrentMove.store(false);
            UnLockCNCSim();
            Signal(roomCv);
        }
    }
    return kSimAccepted;
}

uint8_t Sim_EmStop() {
    Sim_EndCurrentMove();
    LockCNCSim();
    sim_Pause.store(false);
    UnLockCNCSim();
    return kSimAccepted;
}

bool SimStop() {
    Sim_EmStop();
    return false;
}

uint8_t Sim_Delay(double, int& x, int& y, int& z, int& a) {
    ReportPosition(x, y, z, a);
    return kSimAccepted;
}

// ---- status and inputs ------------------------------------------------------------

uint8_t Sim_GetPosition(int& x, int& y, int& z, int& a) {
    x = sim_X.load();
    y = sim_Y.load();
    z = sim_Z.load();
    a = 0;
    const uint32_t state = ringState.load();
    if (Outside(x, y, z))
        return kSimOutsideLimit;
    if (StateIdle(state))
        return kSimIdle;
    return static_cast<uint8_t>(StateFill(state));
}

uint8_t Sim_ReadInputs() {
    return Outside(sim_X.load(), sim_Y.load(), sim_Z.load()) ? 15 : 16;
}

uint8_t Sim_LimitHit() {
    const int32_t x = sim_X.load(), y = sim_Y.load(), z = sim_Z.load();
    uint8_t bits = 0;
    if (x < limit_X1.load())
        bits |= 1;
    if (x > limit_X2.load())
        bits |= 4;
    if (y < limit_Y1.load())
        bits |= 2;
    if (y > limit_Y2.load())
        bits |= 8;
    if (z < limit_Z1.load())
        bits |= 16;
    if (z > limit_Z2.load())
        bits |= 32;
    return bits;
}

int Sim_FixX(int x) {
    return ClampToInt32(Fix(x, limit_X1.load(), limit_X2.load()));
}
int Sim_FixY(int y) {
    return ClampToInt32(Fix(y, limit_Y1.load(), limit_Y2.load()));
}
int Sim_FixZ(int z) {
    return ClampToInt32(Fix(z, limit_Z1.load(), limit_Z2.load()));
}

// ---- queued motion ----------------------------------------------------------------

bool Sim_AddCommand(const SIM_COMMAND_STRUCT* command) {
    LockCNCSim();
    const bool wasEmpty = RingFill() == 0;
    const bool appended = sim_fifo && command && sim_fifo->Put(command);
    NoteRingLocked();
    UnLockCNCSim();
    // The simulator thread waits only on an empty ring: a record that finds
    // others waiting finds it awake or about to look again.
    if (appended && wasEmpty)
        Signal(workCv);
    // The controller's pause after each append; it paces a queuing thread to
    // about 500 commands per second of machine time.
    clockDebt.Wait(2);
    return appended;
}

bool Sim_WaitForRoom(int32_t limit, uint32_t ms, bool (*interrupted)()) {
    if (!HandOff())
        return false;
    clockDebt.SettleAll();
    const int32_t mark = std::max(limit - kRoomBatch, 0);
    WaitForRoomState(ms, mark, interrupted, [mark] { return RingFill() <= mark; });
    clockDebt.Resume();
    return true;
}

bool Sim_WaitFor(uint32_t ms, bool (*done)()) {
    if (!HandOff())
        return false;
    clockDebt.SettleAll();
    {
        std::unique_lock<std::mutex> lock(handOffMutex);
        meridal::platform::WaitFor(roomCv, lock, ms, done);
    }
    clockDebt.Resume();
    return true;
}

bool Sim_WaitForIdle(uint32_t ms, bool (*interrupted)()) {
    if (!HandOff())
        return false;
    clockDebt.SettleAll();
    WaitForRoomState(ms, -1, interrupted, [] { return StateIdle(ringState.load()); });
    clockDebt.Resume();
    return true;
}

void Sim_WakeWaiters() {
    // The setter's flag is written before this; the waiter tests it under
    // handOffMutex, which Signal takes before it notifies: the waiter either
    // saw the flag or is asleep and woken.
    Signal(roomCv);
}

uint8_t Sim_RapidMove(int x, int y, int z, int a, int rate, int endRate, int& cx, int& cy, int& cz,
                      int& ca) {
    const uint8_t r = Append(MoveRecord(1, x, y, z, a, rate, endRate));
    ReportPosition(cx, cy, cz, ca);
    return r;
}

uint8_t Sim_LinearMove(int x, int y, int z, int a, int rate, int endRate, int& cx, int& cy, int& cz,
                       int& ca) {
    const uint8_t r = Append(MoveRecord(2, x, y, z, a, rate, endRate));
    ReportPosition(cx, cy, cz, ca);
    return r;
}

uint8_t Sim_IndexMove(int x, int y, int z, int a, int rate, uint8_t, int& cx, int& cy, int& cz,
                      int& ca) {
    const uint8_t r = Append(MoveRecord(2, x, y, z, a, rate, EndSPS.load()));
    ReportPosition(cx, cy, cz, ca);
    return r;
}

uint8_t Sim_QuadrantArcMoveCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                              uint8_t quadrant, int& cx, int& cy, int& cz, int& ca) {
    const uint8_t r = Append(ArcRecord(3, radius, x0, y0, x1, y1, rate, endRate, quadrant));
    ReportPosition(cx, cy, cz, ca);
    return r;
}

uint8_t Sim_QuadrantArcMoveCCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                               uint8_t quadrant, int& cx, int& cy, int& cz, int& ca) {
    const uint8_t r = Append(ArcRecord(4, radius, x0, y0, x1, y1, rate, endRate, quadrant));
    ReportPosition(cx, cy, cz, ca);
    return r;
}

bool SimFastMove(int x, int y, int z, int a, int rate, int endRate) {
    const SIM_COMMAND_STRUCT c = MoveRecord(1, x, y, z, a, rate, endRate);
    return Sim_AddCommand(&c);
}

bool SimSlowMove(int x, int y, int z, int a, int rate, int endRate) {
    const SIM_COMMAND_STRUCT c = MoveRecord(2, x, y, z, a, rate, endRate);
    return Sim_AddCommand(&c);
}

bool SimQuadrantArcMoveCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                          uint8_t quadrant) {
    const SIM_COMMAND_STRUCT c = ArcRecord(3, radius, x0, y0, x1, y1, rate, endRate, quadrant);
    return Sim_AddCommand(&c);
}

bool SimQuadrantArcMoveCCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                           uint8_t quadrant) {
    const SIM_COMMAND_STRUCT c = ArcRecord(4, radius, x0, y0, x1, y1, rate, endRate, quadrant);
    return Sim_AddCommand(&c);
}

// ---- steppers -----------------------------------------------------------------------

namespace {

// Steps a line whose major axis is MJ (0 X, 1 Y, 2 Z): one Bresenham step per
// pass, the ramp's period after each, then the pause and stop checks.
template <int MJ>
void StepLine(int64_t pos[3], const int64_t target[3], const int64_t delta[3], const int64_t inc[3],
              Ramp& ramp) {
    constexpr int M1 = MJ == 0 ? 1 : 0, M2 = MJ == 2 ? 1 : 2; // the minor axes
    int64_t p[3] = {pos[0], pos[1], pos[2]};
    const int64_t end = target[MJ], dMajor = delta[MJ], d2Major = 2 * delta[MJ];
    const int64_t d1 = 2 * delta[M1], d2 = 2 * delta[M2];
    const int64_t incMajor = inc[MJ], inc1 = inc[M1], inc2 = inc[M2];
    int64_t e1 = 0, e2 = 0;
    const Limits limits = CurrentLimits();
    const bool observe = hasStepObserver.load();
    Ramp r = ramp;
    // Positions lie between start and target, both int32: no clamps needed.
    // Only the coordinates a step changes are published and tested against
    // their limits; the others keep their outcome from the start.
    std::atomic<int32_t>* const axis[3] = {&sim_X, &sim_Y, &sim_Z};
    const int64_t lo[3] = {limits.x1, limits.y1, limits.z1};
    const int64_t hi[3] = {limits.x2, limits.y2, limits.z2};
    bool out1 = p[M1] < lo[M1] || p[M1] > hi[M1];
    bool out2 = p[M2] < lo[M2] || p[M2] > hi[M2];
    const std::atomic<bool>& emStop = EmStop;
    const std::atomic<bool>& shutDown = fSimThread_ShutDown;
    const std::atomic<bool>& endMove = sim_EndCurrentMove;
    const std::atomic<bool>& pause = sim_Pause;
    while (p[MJ] != end) {
        p[MJ] += incMajor;
        axis[MJ]->store(static_cast<int32_t>(p[MJ]), std::memory_order_relaxed);
        const bool outMajor = p[MJ] < lo[MJ] || p[MJ] > hi[MJ];
        e1 += d1;
        if (e1 > dMajor) {
            e1 -= d2Major;
            p[M1] += inc1;
            axis[M1]->store(static_cast<int32_t>(p[M1]), std::memory_order_relaxed);
            out1 = p[M1] < lo[M1] || p[M1] > hi[M1];
        }
        e2 += d2;
        if (e2 > dMajor) {
            e2 -= d2Major;
            p[M2] += inc2;
            axis[M2]->store(static_cast<int32_t>(p[M2]), std::memory_order_relaxed);
            out2 = p[M2] < lo[M2] || p[M2] > hi[M2];
        }
        if (observe)
            Observe(static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1]),
                    static_cast<int32_t>(p[2]));
        r.Step();
        if (pause.load(std::memory_order_relaxed))
            SimExecutePause();
        if (outMajor || out1 || out2 || emStop.load(std::memory_order_relaxed) ||
            shutDown.load(std::memory_order_relaxed) || endMove.load(std::memory_order_relaxed))
            break;
    }
    ramp = r;
    pos[0] = p[0];
    pos[1] = p[1];
    pos[2] = p[2];
}

} // namespace

void SimMove_Integer(long x, long y, long z, int rate, int, bool) {
    SetInPosition(false);
    const int64_t target[3] = {x, y, z};
    int64_t pos[3] = {sim_X.load(), sim_Y.load(), sim_Z.load()};
    int64_t delta[3], inc[3];
    for (int m = 0; m < 3; ++m) {
        const int64_t d = target[m] - pos[m];
        delta[m] = d < 0 ? -d : d;
        inc[m] = d > 0 ? 1 : d < 0 ? -1 : 0;
    }
    const double length = std::sqrt(static_cast<double>(delta[0]) * delta[0] +
                                    static_cast<double>(delta[1]) * delta[1] +
                                    static_cast<double>(delta[2]) * delta[2]);
    if (std::trunc(length) != 0) {
        Ramp ramp;
        // sim_move_mode: Y major on ties with Y, then X, else Z.
        if (delta[1] >= delta[0] && delta[1] >= delta[2]) {
            ramp.InitLine(std::max(rate, 1), delta[1]);
            StepLine<1>(pos, target, delta, inc, ramp);
        } else if (delta[0] > delta[1] && delta[0] >= delta[2]) {
            ramp.InitLine(std::max(rate, 1), delta[0]);
            StepLine<0>(pos, target, delta, inc, ramp);
        } else {
            ramp.InitLine(std::max(rate, 1), delta[2]);
            StepLine<2>(pos, target, delta, inc, ramp);
        }
    }
    SetInPosition(true);
}

void SimMove(int x, int y, int z, int, int rate, int, bool) {
    SimMove_Integer(x, y, z, rate, 0, false);
}

void SimArc_Integer(bool cw, int radius, int x0, int y0, int x1, int y1, int rate, int,
                    uint8_t quadrant) {
    if (quadrant < 1 || quadrant > 4)
        return; // no such quadrant: nothing to step
    ArcWalk w;
    w.sign_x = quad_sign[quadrant][0];
    w.sign_y = quad_sign[quadrant][1];
    // The arc starts at the current position.
    w.arc_CX = static_cast<int64_t>(sim_X.load()) + w.sign_x * x0;
    w.arc_CY = static_cast<int64_t>(sim_Y.load()) + w.sign_y * y0;
    // The walk always runs from the end near its X axis toward its Y axis;
    // when that is the other way round it runs in exchanged coordinates.
    w.arc_fCW = cw ? (x0 < x1) : (x0 <= x1);
    if (w.arc_fCW) {
        w.arc_X = y0;
        w.arc_Y = x0;
        w.EndX = y1;
        w.EndY = x1;
    } else {
        w.arc_X = x0;
        w.arc_Y = y0;
        w.EndX = x1;
        w.EndY = y1;
    }
    w.arc_R = radius;
    SetInPosition(false);
    w.Init();
    w.mode = w.arc_X > w.arc_Y ? 3 : 4;
    Ramp ramp;
    ramp.InitArc(std::max(rate, 1));
    const Limits limits = CurrentLimits();
    const bool observe = hasStepObserver.load();
    const int64_t z = sim_Z.load();
    while (w.Step(ramp)) {
        // update_arc_xy, clamped one step beyond the limits.
        const int64_t ox = w.arc_fCW ? w.arc_Y : w.arc_X;
        const int64_t oy = w.arc_fCW ? w.arc_X : w.arc_Y;
        const int64_t px = Fix(w.arc_CX - w.sign_x * ox, limits.x1, limits.x2);
        const int64_t py = Fix(w.arc_CY - w.sign_y * oy, limits.y1, limits.y2);
        PublishPosition(px, py, z, observe);
        if (!w.Goes_On())
            break;
        ramp.Step();
        if (sim_Pause.load(std::memory_order_relaxed))
            SimExecutePause();
        if (StopRequested() || limits.Outside(px, py, z))
            break;
    }
    SetInPosition(true);
}

bool SimArc_Ex(bool, int radius, int x0, int y0, int /*x1*/, int y1, int rate, int,
               uint8_t quadrant) {
    if (quadrant < 1 || quadrant > 4 || radius <= 0)
        return false;
    const int32_t sx = quad_sign[quadrant][0], sy = quad_sign[quadrant][1];
    const double R = radius;
    const double cx = static_cast<double>(sim_X.load()) + sx * static_cast<double>(x0);
    const double cy = static_cast<double>(sim_Y.load()) + sy * static_cast<double>(y0);
    // Just inside +-1: offsets rounded to whole steps may lie a little off the
    // circle, and acos/asin are undefined beyond it.
    static constexpr double kInside = 1.0 - 1e-9;
    const auto ratio = [R](int v) { return std::clamp(v / R, -kInside, kInside); };
    const double a0 = std::acos(ratio(x0));
    const double a1 = std::asin(ratio(y1));
    const int n = static_cast<int>(std::floor(R / 20.0 + 0.5)) + 20;
    const double periodUs = 1e6 / std::max(rate, 1); // per step of travel
    SetInPosition(false);
    const Limits limits = CurrentLimits();
    const bool observe = hasStepObserver.load();
    const int64_t z = sim_Z.load();
    int64_t px = sim_X.load(), py = sim_Y.load();
    int64_t owedUs = 0;
    bool reached = true;
    for (int i = 1; i <= n; ++i) {
        const double a = a0 + (a1 - a0) * i / n;
        const int64_t nx = Fix(std::llround(cx - sx * R * std::cos(a)), limits.x1, limits.x2);
        const int64_t ny = Fix(std::llround(cy - sy * R * std::sin(a)), limits.y1, limits.y2);
        owedUs += static_cast<int64_t>(std::llround(
            std::hypot(static_cast<double>(nx - px), static_cast<double>(ny - py)) * periodUs));
        px = nx;
        py = ny;
        PublishPosition(px, py, z, observe);
        if (owedUs >= 1000)
            owedUs = Ramp::PayOff(owedUs);
        if (sim_Pause.load(std::memory_order_relaxed))
            SimExecutePause();
        if (StopRequested() || limits.Outside(px, py, z)) {
            reached = false;
            break;
        }
    }
    SetInPosition(true);
    return reached;
}

void SimArcCW(int radius, int x0, int y0, int x1, int y1, int rate, int e, uint8_t quadrant) {
    SimArc_Integer(true, radius, x0, y0, x1, y1, rate, e, quadrant);
}

void SimArcCCW(int radius, int x0, int y0, int x1, int y1, int rate, int e, uint8_t quadrant) {
    SimArc_Integer(false, radius, x0, y0, x1, y1, rate, e, quadrant);
}

// ---- the thread loop ------------------------------------------------------------------

void SimThreadCycle() {
    LockCNCSim();
    int32_t fill = sim_fifo ? sim_fifo->Count() : 0;
    bool dropped = false;
    if (sim_EndCurrentMove.load() || EmStop.load()) {
        dropped = fill > 0;
        if (fill > 0)
            EmptyRingLocked();
        fill = 0;
        CNCfifo_Position.store(0);
    }
    if (fill == 0) {
        UnLockCNCSim();
        if (dropped)
            Signal(roomCv);
        if (HandOff()) {
            // Idle until a record or a request arrives.
            clockDebt.SettleAll();
            std::unique_lock<std::mutex> lock(handOffMutex);
            meridal::platform::BeginClockWait(meridal::platform::kNoDeadline, &workCv);
            workCv.wait_for(lock, kIdleWaitReal, [] {
                return RingFill() > 0 || sim_EndCurrentMove.load() || fSimThread_ShutDown.load();
            });
            meridal::platform::EndClockWait();
            clockDebt.Resume();
        } else {
            SimSleep(10);
        }
    } else {
        SIM_COMMAND_STRUCT c;
        std::memcpy(&c, sim_fifo->Peek(), sizeof c);
        const bool endAsked = sim_EndCurrentMove.exchange(false);
        const uint32_t generation = fifoGeneration;
        UnLockCNCSim();
        if (endAsked)
            Signal(roomCv); // the request's caller waits for the flag to clear
        switch (c.kind) {
        case 1:
        case 2:
            SimMove_Integer(c.x, c.y, c.z, c.rate, 0, false);
            break;
        case 3:
            SimArc_Integer(true, c.radius, c.x0, c.y0, c.x1, c.y1, c.rate, 0, c.quadrant);
            break;
        case 4:
            SimArc_Integer(false, c.radius, c.x0, c.y0, c.x1, c.y1, c.rate, 0, c.quadrant);
            break;
        default:
            break;
        }
        clockDebt.RecordEnd();
        LockCNCSim();
        if (sim_fifo && generation == fifoGeneration && sim_fifo->readIndex != sim_fifo->writeIndex)
            sim_fifo->Advance();
        NoteRingLocked();
        UnLockCNCSim();
        SignalRoomIfWanted(ringState.load());
        clockDebt.Wait(1);
    }
    if (!fModeNC.load(std::memory_order_relaxed))
        clockDebt.Wait(30);
    if (sim_EndCurrentMove.load()) {
        LockCNCSim();
        EmptyRingLocked();
        sim_EndCurrentMove.store(false);
        UnLockCNCSim();
        Signal(roomCv);
    }
}

// ---- seams ----------------------------------------------------------------------------

void SimPlatformSleep(uint32_t ms) {
    meridal::platform::SleepMs(ms);
}

uint32_t SimPlatformTick() {
    return meridal::platform::TickCountMs();
}

void SetSimTimeHooks(const SimTimeHooks& hooks) {
    sleepFn.store(hooks.sleepMs ? hooks.sleepMs : &SimPlatformSleep);
    tickFn.store(hooks.tickMs ? hooks.tickMs : &SimPlatformTick);
}

void SetSimStepObserver(std::function<void(int32_t, int32_t, int32_t)> observer) {
    hasStepObserver.store(false);
    stepObserver = std::move(observer);
    hasStepObserver.store(static_cast<bool>(stepObserver));
}

} // namespace Dodizoduvuvev
