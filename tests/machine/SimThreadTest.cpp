// The simulator thread on the scaled clock: queues, end-move, e-stop from
// another thread, pause and continue, and bad input that must not hang.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include "machine/ProgramThread.h"
#include "platform/Platform.h"
#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;

namespace meridal::test::sim_thread_test {
namespace {

// Waits for done(), polling with the program clock's sleep (which moves a
// manual clock on); gives up after a minute of real time, a hang guard far
// above what a busy machine takes.
bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::SleepMs(5);
    }
    return true;
}

int Status() {
    int x, y, z, a;
    return S::Sim_GetPosition(x, y, z, a);
}

void QueueShuttles(int n, int length, int rate) {
    int x, y, z, a;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(S::Sim_LinearMove((i % 2 == 0) ? length : 0, 0, 0, 0, rate, 0, x, y, z, a), 235);
}

// A move that lasts seconds of real time (within the X travel), so that a
// busy machine holding this thread back between seeing the motion start and
// acting on it does not see it end first.
constexpr int kLongMove = 200000;
constexpr int kLongMoveRate = 1500;

TEST_F(MachineThreadTest, EndMoveEmptiesTheQueueAndLaterMovesRun) {
    QueueShuttles(20, kLongMove, kLongMoveRate);
    ASSERT_TRUE(WaitUntil([] { return S::sim_X > 100; }));
    S::Sim_EndCurrentMove();
    EXPECT_EQ(Status(), 236) << "returns once the motion stopped and the ring is empty";
    const int32_t stoppedAt = S::sim_X;
    EXPECT_LT(stoppedAt, kLongMove);
    int x, y, z, a;
    S::Sim_LinearMove(stoppedAt + 10, 0, 0, 0, 3000, 0, x, y, z, a);
    ASSERT_TRUE(WaitUntil([] { return Status() == 236; }));
    EXPECT_EQ(S::sim_X, stoppedAt + 10);
    S::Sim_EndCurrentMove(); // idle with an empty ring: returns at once
    EXPECT_EQ(Status(), 236);
}

TEST_F(MachineThreadTest, EmergencyStopFromAnotherThreadStopsAFullQueue) {
    Initialise();
    QueueShuttles(200, 20000, 3000);
    ASSERT_TRUE(WaitUntil([] { return S::sim_X > 100; }));
    ASSERT_GT(Status(), 150);
    platform::Thread stopper;
    std::atomic<bool> returned{false};
    ASSERT_TRUE(stopper.Start(
        [&] {
            DoEmStop(true);
            returned = true;
        },
        128000));
    stopper.Join();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(EmStop);
    const auto stopped = std::array{S::sim_X.load(), S::sim_Y.load()};
    EXPECT_EQ(Status(), 236) << "ring emptied, nothing stepping";
    // Appends during the e-stop are dropped within one idle cycle.
    int x, y, z, a;
    S::Sim_LinearMove(0, 0, 0, 0, 3000, 0, x, y, z, a);
    platform::SleepMs(200);
    EXPECT_EQ(Status(), 236);
    EXPECT_EQ((std::array{S::sim_X.load(), S::sim_Y.load()}), stopped);
    // Released, the machine moves again.
    DoEmStop(false);
    EXPECT_FALSE(EmStop);
    S::Sim_LinearMove(stopped[0] + 5, 0, 0, 0, 3000, 0, x, y, z, a);
    ASSERT_TRUE(WaitUntil([] { return Status() == 236; }));
    EXPECT_EQ(S::sim_X, stopped[0] + 5);
}

// The simulator's sleeps, watched: a sleep begun while the pause is set ends
// in the stepper's look at the pause, so once one has been seen no step
// comes before the continue, however late a busy machine ran the stepper.
std::atomic<bool> sleptWhilePaused{false};

void PauseNotingSleep(uint32_t ms) {
    if (S::sim_Pause.load())
        sleptWhilePaused = true;
    S::SimPlatformSleep(ms);
}

struct PauseNotingSleepGuard {
    PauseNotingSleepGuard() {
        sleptWhilePaused = false;
        S::SetSimTimeHooks({&PauseNotingSleep, &S::SimPlatformTick});
    }
    ~PauseNotingSleepGuard() { S::SetSimTimeHooks({}); }
};

TEST_F(MachineThreadTest, PauseHoldsAndContinueResumes) {
    const PauseNotingSleepGuard watch;
    Initialise();
    int x, y, z, a;
    S::Sim_LinearMove(kLongMove, 0, 0, 0, kLongMoveRate, 0, x, y, z, a);
    ASSERT_TRUE(WaitUntil([] { return S::sim_X > 100; }));
    ASSERT_TRUE(CNCMachinePause(true));
    ASSERT_TRUE(WaitUntil([] { return sleptWhilePaused.load(); })) << "the stepper took the pause";
    const int32_t held = S::sim_X;
    platform::SleepMs(300);
    EXPECT_EQ(S::sim_X, held);
    EXPECT_LT(held, kLongMove);
    ASSERT_TRUE(CNCMachinePause(false));
    EXPECT_EQ(GetStatusUntilInPosition(), 1);
    EXPECT_EQ(CurX, kLongMove);
}

TEST_F(MachineThreadTest, BadTargetsRatesAndOverridesEndWithDefinedResults) {
    Initialise();
    struct {
        int x, y, z, rate, override_;
    } const rows[] = {
        {std::numeric_limits<int>::max(), 0, 0, 40000, 0},
        {std::numeric_limits<int>::min(), 0, 0, 40000, 400},
        {0, 0, std::numeric_limits<int>::min(), 40000, 1600},
        {0, std::numeric_limits<int>::max(), 0, 40000, -240},
        {2, 2, 0, -5, 0}, // rates of 0 and below run at 1 step/s
        {2, 0, 0, 0, -240},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << "," << r.z << " at " << r.rate);
        EmStop = false;
        S::Sim_SetPosition(0, 0, 0, 0, 7);
        Dodizoduvuvev::TRareDavERICommand o{};
        o.type = 18;
        o.rate = r.override_;
        EXPECT_EQ(CNCMachineCommand(&o), 1);
        EXPECT_GE(S::sim_feedspeedoverride_pct, 1);
        Dodizoduvuvev::TRareDavERICommand m{};
        m.type = 13;
        m.x = r.x;
        m.y = r.y;
        m.z = r.z;
        m.rate = r.rate;
        EXPECT_EQ(CNCMachineCommand(&m), 1);
        const uint8_t end = GetStatusUntilInPosition();
        EXPECT_TRUE(end == 1 || end == 253) << int(end);
        if (end == 253) {
            EXPECT_EQ(S::Sim_ReadInputs(), 15);
        }
    }
}

TEST_F(MachineThreadTest, UnInstallStopsTheThread) {
    QueueShuttles(10, 3000, 3000);
    ASSERT_TRUE(WaitUntil([] { return S::sim_X > 10; }));
    EXPECT_TRUE(S::UnInstallSim());
    EXPECT_TRUE(S::fSimThread_Stopped);
    EXPECT_EQ(S::sim_fifo, nullptr);
}

// A process that exits while the simulator (or a program) still runs must end:
// the threads are joined at exit and have to be told to stop first. Each case
// runs in a child process; the parent gives it a minute of real time.
struct ExitCase {
    const char* name;
    bool timeHooksReturnAtOnce; // the sleeps of the simulator cost nothing
    bool programRunning;
};

uint32_t NoSleepTicks = 0;
void NoSleep(uint32_t ms) {
    NoSleepTicks += ms;
}
uint32_t NoSleepTick() {
    return NoSleepTicks;
}

[[noreturn]] void ExitWhileRunning(const ExitCase& c) {
    InstallLockCNC();
    Initialize_Lock_Q710();
    platform::SetClockMode(platform::ClockMode::Scaled, 0, 50.0);
    ResetGetTime();
    ResetMachineState();
    if (c.timeHooksReturnAtOnce)
        S::SetSimTimeHooks({&NoSleep, &NoSleepTick});
    if (!S::InstallSim() || CNCMachineInitialize(false) != 1)
        std::_Exit(3);
    if (c.programRunning) {
        std::string text = "G20 G90\r\n";
        for (int i = 0; i < 2000; ++i)
            text += (i % 2) ? "G1 X0 Y0 F10\r\n" : "G1 X2 Y2 F10\r\n";
        if (!RunG_Ex(text.c_str()))
            std::_Exit(4);
        while (S::sim_X.load() == 0)
            platform::SleepMs(1);
    }
    std::exit(0);
}

TEST(ProcessExit, EndsWhileTheSimulatorOrAProgramStillRuns) {
    const ExitCase cases[] = {{"idle simulator, sleeps that cost nothing", true, false},
                              {"idle simulator", false, false},
                              {"program running", false, true}};
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            ExitWhileRunning(c);
        int status = 0;
        pid_t done = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "the process still ran 60 s after exit()";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
} // namespace meridal::test::sim_thread_test
