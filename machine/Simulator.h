#pragma once
// The built-in controller: a software simulation of the step-motor
// controller. It queues motion commands in a ring of 231 records, steps them
// on its own thread in real time (Bresenham lines with an acceleration ramp,
// midpoint-circle quadrant arcs), keeps the position inside travel limits and
// answers like the controller: one result byte, 235 = accepted.
//
// Units: positions in steps (10,000 per inch), rates in steps per second, step
// periods in microseconds, sleeps in milliseconds of the platform clock.
//
// Thread safety: the operations may be called from any thread; the command
// layer calls them with Lock_Q710 held and they take LockCNCSim inside it
// (never the other way round). The simulator thread takes only LockCNCSim.
// InstallSim / UnInstallSim run on the main thread.

#include <atomic>
#include <cstdint>
#include <functional>

class TFIFOClass;

namespace Dodizoduvuvev {

// One queued motion command; zero-filled before use.
struct SIM_COMMAND_STRUCT {
    int32_t kind;           // 1 rapid, 2 linear (stepped alike), 3 quadrant arc CW, 4 CCW
    int32_t x, y, z, a;     // move target, steps (a unused)
    int32_t rate;           // steps/s of the major axis or of the arc
    int32_t endRate;        // stored, not used
    int32_t radius;         // arc radius, steps
    int32_t x0, y0, x1, y1; // arc start and end offsets from the centre (absolute), steps
    uint8_t quadrant;       // 1..4
};
static_assert(sizeof(SIM_COMMAND_STRUCT) == 52);

inline constexpr int32_t kSimFifoCapacity = 231; // 232 slots, at most 230 waiting

// Result bytes of the controller.
inline constexpr uint8_t kSimAccepted = 235;
inline constexpr uint8_t kSimIdle = 236;      // status: in position, ring empty
inline constexpr uint8_t kSimQueueFull = 234; // a move the full ring refused
inline constexpr uint8_t kSimOutsideLimit = 253;

// The ring, owned here (null while not installed); guarded by LockCNCSim.
extern TFIFOClass* sim_fifo;

// The simulated machine.
extern std::atomic<int32_t> sim_X, sim_Y, sim_Z; // steps
extern std::atomic<bool> sim_InPosition;         // nothing is being stepped
extern std::atomic<bool> sim_Pause;
extern std::atomic<bool> sim_EndCurrentMove; // request: end the motion, empty the ring
extern std::atomic<int32_t> limit_X1, limit_X2, limit_Y1, limit_Y2, limit_Z1, limit_Z2; // steps
extern std::atomic<bool> fSimThread_Started, fSimThread_Stopped, fSimThread_ShutDown;
extern std::atomic<int32_t> dwSimThreadID;             // -1 when the thread could not start
extern std::atomic<int32_t> sim_feedspeedoverride_pct; // percent dividing step periods, >= 1

// Install. The default starts the simulator thread; tests may leave it out and
// drive the ring with SimThreadCycle, or inject a thread start that fails.
struct SimInstallOptions {
    bool withThread = true;
    // Starts the thread body; empty: a platform thread of 128,000 bytes.
    std::function<bool(std::function<void()> body)> startThread;
};
bool InstallSim();
bool InstallSim(const SimInstallOptions& options);
bool UnInstallSim();
void Sim_InitLimits();

// Operations that only accept.
uint8_t Sim_Reset(int& port, int, int);
uint8_t Sim_Close();
uint8_t Sim_SetBootMode();
uint8_t Sim_TweakZAxis(int);
uint8_t Sim_ModifyAccel(int, int);
uint8_t Sim_SetProbePolarity(uint8_t);
uint8_t Sim_Home(uint8_t, uint8_t, int);
uint8_t Sim_ChaseEncoder(int, int, int, int, int, int);
uint8_t Sim_EndChaseEncoder();
uint8_t Sim_ReadRPM();
double Sim_GetFirmwareVersion();

// Settings and state.
uint8_t Sim_SetAccelleration(int accel, int maxRate, int startRate, uint8_t scale);
uint8_t Sim_SetMaxSPS(int rate, int axes, int polarity, int, int);
uint8_t Sim_SetArcDirection(uint8_t direction);
uint8_t Sim_SetPWMOutput(uint8_t pwm);
uint8_t Sim_SetOutputImediate(uint8_t bits);
uint8_t Sim_SetOutput(uint8_t, uint8_t, int& x, int& y, int& z, int& a);
uint8_t Sim_SetFeedOverride(int p);
int SimSetFeedOverride(int p);
uint8_t Sim_SetPosition(int x, int y, int z, int, uint8_t mask);
uint8_t Sim_Pause();
uint8_t Sim_Continue();
uint8_t Sim_EndCurrentMove();
uint8_t Sim_EmStop();
bool SimStop();
uint8_t Sim_Delay(double seconds, int& x, int& y, int& z, int& a);

// Stored values, for the machine panel and tests.
uint8_t Sim_GetPWMOutput();
uint8_t Sim_GetOutputs();

// Status and inputs.
uint8_t Sim_GetPosition(int& x, int& y, int& z, int& a);
uint8_t Sim_ReadInputs();
uint8_t Sim_LimitHit();
int Sim_FixX(int x);
int Sim_FixY(int y);
int Sim_FixZ(int z);

// Queued motion. The controller-style operations answer 235, or 234 when the
// ring refused the record (it is then lost).
bool Sim_AddCommand(const SIM_COMMAND_STRUCT* command);
uint8_t Sim_RapidMove(int x, int y, int z, int a, int rate, int endRate, int& cx, int& cy, int& cz,
                      int& ca);
uint8_t Sim_LinearMove(int x, int y, int z, int a, int rate, int endRate, int& cx, int& cy, int& cz,
                       int& ca);
uint8_t Sim_IndexMove(int x, int y, int z, int a, int rate, uint8_t, int& cx, int& cy, int& cz,
                      int& ca);
uint8_t Sim_QuadrantArcMoveCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                              uint8_t quadrant, int& cx, int& cy, int& cz, int& ca);
uint8_t Sim_QuadrantArcMoveCCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                               uint8_t quadrant, int& cx, int& cy, int& cz, int& ca);
bool SimFastMove(int x, int y, int z, int a, int rate, int endRate);
bool SimSlowMove(int x, int y, int z, int a, int rate, int endRate);
bool SimQuadrantArcMoveCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                          uint8_t quadrant);
bool SimQuadrantArcMoveCCW(int radius, int x0, int y0, int x1, int y1, int rate, int endRate,
                           uint8_t quadrant);

// Waits of a queuing thread, woken by the simulator thread: until the fill
// has fallen 32 records below `limit` (to an empty ring for limits of 32 or
// less), so that the waiter then queues a batch; or until the machine is idle
// (in position, ring empty); or at most ms of clock time. Either wait also
// ends when a move has left the travel limits, and when `interrupted` (null:
// never) returns true: it names what the caller acts on besides the machine's
// state, and whoever makes it true calls Sim_WakeWaiters. True when the wait
// was made; false at once on the manual clock or with test time hooks, where
// the caller sleeps and polls instead. Any thread but the simulator's; never
// with LockCNCSim held.
bool Sim_WaitForRoom(int32_t limit, uint32_t ms, bool (*interrupted)() = nullptr);
bool Sim_WaitForIdle(uint32_t ms, bool (*interrupted)() = nullptr);
// Waits, as those do, for done() alone (the machine's state aside), at most
// ms of clock time; whoever makes done() true calls Sim_WakeWaiters. False at
// once where the two above are.
bool Sim_WaitFor(uint32_t ms, bool (*done)());
// Makes every waiting queuer look at its `interrupted` condition again (after
// a request, a stop or a lost controller set by another thread).
void Sim_WakeWaiters();
// How long, in clock time, a queuer that waits for one of these events waits
// before it looks at its flags on its own. Every event that ends the waits
// wakes them, so this only bounds the harm of a wake-up that went missing;
// it is no polling interval: on the paced clock each look costs a real
// wake-up while the machine time stands.
inline constexpr uint32_t kSimWaitGuardMs = 1000;

// Steppers: run on the simulator thread (or a test's own thread when the
// simulator was installed without one). They return when the motion ends,
// is ended, or leaves the travel limits.
void SimMove_Integer(long x, long y, long z, int rate, int, bool);
void SimMove(int x, int y, int z, int, int rate, int, bool);
void SimArc_Integer(bool cw, int radius, int x0, int y0, int x1, int y1, int rate, int,
                    uint8_t quadrant);
// A quadrant arc walked by angle instead of by steps: floor(radius / 20 + 0.5)
// + 20 equal angle steps from the angle of the X offset at the start to that
// of the Y offset at the end, each point set directly (clamped one step
// beyond the limits) and its travel time at rate slept. The direction is the
// offsets' own, so the first argument is not read. True when the walk reached
// its end; false for a bad quadrant or radius, or when it was ended or left
// the limits.
bool SimArc_Ex(bool, int radius, int x0, int y0, int x1, int y1, int rate, int, uint8_t quadrant);
void SimArcCW(int radius, int x0, int y0, int x1, int y1, int rate, int, uint8_t quadrant);
void SimArcCCW(int radius, int x0, int y0, int x1, int y1, int rate, int, uint8_t quadrant);

// One pass of the simulator thread's loop: empties the ring on an e-stop or
// end-move request, else steps the oldest record. Tests without the thread
// call it to step the ring on their own thread.
void SimThreadCycle();

// Test and benchmark seams. The time hooks start as the platform clock
// (SleepMs and TickCountMs); null restores it. The step observer sees every
// position the steppers reach. Set both before stepping starts.
void SimPlatformSleep(uint32_t ms);
uint32_t SimPlatformTick();
struct SimTimeHooks {
    void (*sleepMs)(uint32_t ms) = &SimPlatformSleep;
    uint32_t (*tickMs)() = &SimPlatformTick;
};
void SetSimTimeHooks(const SimTimeHooks& hooks);
void SetSimStepObserver(std::function<void(int32_t x, int32_t y, int32_t z)> observer);

} // namespace Dodizoduvuvev
