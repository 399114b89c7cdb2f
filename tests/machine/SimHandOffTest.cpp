// The hand-off between threads that queue moves and the simulator: a queuer
// waiting for room is woken when the fill reaches its mark, an idle waiter
// when the machine comes to rest, both when the ring is emptied or the
// simulator removed; records queued against the running simulator thread are
// all stepped, once each, in order. Every wait here has a long timeout, and a
// wait that ran into it counts as a lost wake-up.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Platform.h"
#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;

namespace meridal::test::sim_hand_off_test {
namespace {

// Clock ms: a minute of real time at 50x, a hang guard far above any wake-up
// even on a busy machine.
constexpr uint32_t kLongWaitMs = 3000000;

int Status() {
    int x, y, z, a;
    return S::Sim_GetPosition(x, y, z, a);
}

// Fill of the ring from the status (236: idle, nothing waits).
int Fill() {
    const int s = Status();
    return s == S::kSimIdle ? 0 : s;
}

// A wait on its own thread; what it saw when it returned.
struct Waiter {
    std::atomic<bool> returned{false};
    std::atomic<int> statusAtReturn{-1};
    std::atomic<bool> timedOut{false};
    platform::Thread thread;

    void Start(std::function<bool()> wait) {
        ASSERT_TRUE(thread.Start(
            [this, wait] {
                const uint64_t t0 = platform::NowMs();
                EXPECT_TRUE(wait()) << "the wait was handed off";
                timedOut = platform::NowMs() - t0 >= kLongWaitMs;
                statusAtReturn = Status();
                returned = true;
            },
            128000));
    }
    void Join() { thread.Join(); }
};

// The test thread steps the ring; the scaled clock keeps the hand-off on and
// the pauses short.
class SimHandOffTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        platform::SetClockMode(platform::ClockMode::Scaled, 100000, 50.0);
        ResetGetTime();
        InstallWithoutThread();
    }
};

// Records from X = 0 so each ends one step further.
void QueueFromOrigin(int n) {
    int x, y, z, a;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(S::Sim_LinearMove(i + 1, 0, 0, 0, 40000, 0, x, y, z, a), 235);
}

struct RoomCase {
    int queued;
    int limit;
    int mark; // fill at which the waiter must be woken
};

TEST_F(SimHandOffTest, ARoomWaiterWakesAtItsMarkAndNotBefore) {
    const RoomCase cases[] = {
        {200, 200, 168}, // the program thread's limit
        {230, 200, 168}, // fuller than the limit
        {40, 33, 1},
        {40, 20, 0}, // small limits wait for the empty ring
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.queued << " queued, limit " << c.limit);
        S::Sim_SetPosition(0, 0, 0, 0, 7);
        QueueFromOrigin(c.queued);
        ASSERT_EQ(Fill(), c.queued);
        Waiter w;
        w.Start([&] { return S::Sim_WaitForRoom(c.limit, kLongWaitMs); });
        while (Fill() > c.mark) {
            platform::SleepMs(1);
            EXPECT_FALSE(w.returned) << "woken at fill " << Fill();
            S::SimThreadCycle();
        }
        w.Join();
        EXPECT_FALSE(w.timedOut) << "the wake-up at the mark was lost";
        EXPECT_EQ(w.statusAtReturn, c.mark == 0 ? S::kSimIdle : c.mark);
        while (Fill() > 0)
            S::SimThreadCycle();
        EXPECT_EQ(S::sim_X, c.queued) << "every record stepped once";
    }
}

TEST_F(SimHandOffTest, AnIdleWaiterWakesWhenTheLastRecordIsDone) {
    QueueFromOrigin(5);
    Waiter w;
    w.Start([] { return S::Sim_WaitForIdle(kLongWaitMs); });
    for (int i = 0; i < 5; ++i) {
        platform::SleepMs(1);
        EXPECT_FALSE(w.returned) << "woken with " << Fill() << " records left";
        S::SimThreadCycle();
    }
    w.Join();
    EXPECT_FALSE(w.timedOut);
    EXPECT_EQ(w.statusAtReturn, S::kSimIdle);
}

// A stop while a queuer waits for room empties the ring: the waiter must see
// it at once, whatever its mark.
TEST_F(SimHandOffTest, EmptyingOrRemovingTheRingWakesEveryWaiter) {
    const std::pair<const char*, std::function<void()>> stops[] = {
        {"end move", [] { S::Sim_EndCurrentMove(); }},
        {"e-stop", [] { S::Sim_EmStop(); }},
        {"uninstall", [] { S::UnInstallSim(); }},
    };
    for (const auto& [name, stop] : stops) {
        SCOPED_TRACE(name);
        if (!S::sim_fifo)
            InstallWithoutThread();
        QueueFromOrigin(200);
        Waiter room, idle;
        room.Start([] { return S::Sim_WaitForRoom(200, kLongWaitMs); });
        idle.Start([] { return S::Sim_WaitForIdle(kLongWaitMs); });
        platform::SleepMs(500); // both asleep, most likely
        EXPECT_FALSE(room.returned);
        EXPECT_FALSE(idle.returned);
        stop();
        room.Join();
        idle.Join();
        EXPECT_FALSE(room.timedOut);
        EXPECT_FALSE(idle.timedOut);
        EXPECT_EQ(room.statusAtReturn, S::kSimIdle);
        EXPECT_EQ(idle.statusAtReturn, S::kSimIdle);
    }
}

// A producer queues as the program thread does (status, wait for room while
// the fill is at the limit, append) against the simulator thread; limits
// from tiny to the program's own make both sides wait at every edge.
TEST_F(MachineTest, RecordsQueuedAgainstTheSimulatorThreadAreSteppedOnceInOrder) {
    platform::SetClockMode(platform::ClockMode::Scaled, 100000, 50.0);
    ResetGetTime();
    for (const int limit : {1, 2, 33, 200}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        std::vector<int32_t> seen;
        S::SetSimStepObserver([&seen](int32_t x, int32_t, int32_t) { seen.push_back(x); });
        ASSERT_TRUE(S::InstallSim());
        EmStop = false; // the last removal set it
        constexpr int kRecords = 1500;
        int x, y, z, a;
        for (int i = 0; i < kRecords; ++i) {
            while (Fill() >= limit)
                ASSERT_TRUE(S::Sim_WaitForRoom(limit, 5));
            ASSERT_EQ(S::Sim_LinearMove(i + 1, 0, 0, 0, 40000, 0, x, y, z, a), 235);
        }
        while (Status() != S::kSimIdle)
            ASSERT_TRUE(S::Sim_WaitForIdle(5));
        S::UnInstallSim();
        S::SetSimStepObserver(nullptr);
        ASSERT_EQ(seen.size(), static_cast<size_t>(kRecords));
        for (int i = 0; i < kRecords; ++i)
            ASSERT_EQ(seen[i], i + 1) << "record " << i;
        S::Sim_SetPosition(0, 0, 0, 0, 7);
    }
}

TEST(MachineConsoleText, LongAndShortTextsArriveWholeUpToTheConsoleSize) {
    std::string got;
    GetMachineHooks().machineConsole = [&got](const char* text) { got = text; };
    for (const size_t length : {0, 1, 255, 256, 257, 16383, 16384, 40000}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'g');
        const int n = DumpMessageTTY("%s|", text.c_str());
        const std::string expected = (text + "|").substr(0, 16383);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(n, static_cast<int>(expected.size()));
    }
    GetMachineHooks() = MachineHooks{};
}

} // namespace
} // namespace meridal::test::sim_hand_off_test
