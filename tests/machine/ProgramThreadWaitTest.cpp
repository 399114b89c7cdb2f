// The program thread's waits for room in the queue and for the machine at
// rest end on the events they wait for, not on the clock. On the paced clock
// the machine time between an event and the thread's answer is then the
// thread's own work, which costs none; a wait that only looked now and then
// would answer up to one look later, and every look would cost the run a real
// wake-up while its machine time stands.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "tests/machine/ProgramRunUtil.h"

namespace meridal::test {
namespace program_thread_wait_test {

namespace P = platform;
namespace S = Dodizoduvuvev;

// Machine ms: far below the waits' own guard and below the records a full
// queue still holds when a wait for room would end on its own.
constexpr uint64_t kPromptMs = 5;

// Waits for done() with the program clock's sleep; gives up after a minute
// of real time, a hang guard far above what a busy machine takes.
bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        P::SleepMs(2);
    }
    return true;
}

class ProgramThreadWaitTest : public ProgramRunTest {
protected:
    void SetUp() override {
        ProgramRunTest::SetUp();
        P::SetClockMode(P::ClockMode::Paced, 100000, 100);
        ResetGetTime();
        S::Sim_SetPosition(0, 0, 0, 0, 7);
        UpdatePositionFromController();
        fDoNotResetDC4080 = true; // no end moves: the run ends with its last record
    }
    void TearDown() override {
        ProgramRunTest::TearDown();
        S::SetSimStepObserver(nullptr);
    }

    // Machine times seen by the dispatch observer (0: not yet).
    std::atomic<uint64_t> moveAt{0}, answerAt{0}, outsideAt{0};
    std::atomic<int> statusReads{0};
};

// One slow move of 12 s: the thread waits in position through all of it.
TEST_F(ProgramThreadWaitTest, AWaitInPositionLooksOnlyWhenWokenAndARequestWakesIt) {
    SetDispatchObserver([this](const S::TRareDavERICommand& c) {
        if (c.type == 13 && c.x == 20000)
            moveAt = P::NowMs();
        else if (c.type == 5 && moveAt != 0)
            ++statusReads;
        else if (c.type == 6 && answerAt == 0)
            answerAt = P::NowMs();
        return -1;
    });
    DrivingTestThread driver;
    ASSERT_TRUE(RunG_Ex("G20 G90\r\nG1 X2 F10\r\n"));
    ASSERT_TRUE(WaitUntil([this] { return moveAt != 0 && P::NowMs() > moveAt + 3000; }));
    const uint64_t posted = P::NowMs();
    Pause_Request(true);
    ASSERT_TRUE(WaitUntil([this] { return answerAt != 0; }));
    EXPECT_LT(answerAt - posted, kPromptMs) << "the request woke the wait in position";
    Pause_Request(false);
    driver.Release();
    JoinProgramThread();
    EXPECT_EQ(LastProgramRunResult().code, 0);
    EXPECT_EQ(SimPosition()[0], 20000);
    // A look every few milliseconds would be thousands in 12 s.
    EXPECT_LT(statusReads.load(), 100) << "the wait in position polled the machine";
}

// A tool change's prompt: the thread waits for the operator's answer and goes
// on at the machine time it comes, not at its next look.
TEST_F(ProgramThreadWaitTest, TheOperatorsAnswerEndsTheWaitAtThePromptAtOnce) {
    std::atomic<bool> answered{false};
    SetDispatchObserver([this, &answered](const S::TRareDavERICommand&) {
        if (answered && answerAt == 0)
            answerAt = P::NowMs();
        return -1;
    });
    DrivingTestThread driver;
    ASSERT_TRUE(RunG_Ex("G20 G90\r\nG0 X0.1 Y0.1 Z0.2\r\nT2 M6\r\n"));
    ASSERT_TRUE(WaitUntil([] { return CNCMachine_MessageToolChange.load() == 1; }));
    // Between two looks of a thread that looked every 20 ms, far below the
    // wait's own guard.
    const uint64_t prompt = P::NowMs();
    ASSERT_TRUE(WaitUntil([prompt] { return P::NowMs() >= prompt + 110; }));
    const uint64_t posted = P::NowMs();
    answered = true;
    On_WM_TOOLCHANGE_MESSAGE();
    ASSERT_TRUE(WaitUntil([this] { return answerAt != 0; }));
    // The script's next line first waits in position, which pauses 5 ms
    // before its first look at the machine.
    EXPECT_LT(answerAt - posted, 5 + kPromptMs) << "the answer woke the wait at the prompt";
    driver.Release();
    JoinProgramThread();
    EXPECT_EQ(LastProgramRunResult().code, 0);
    EXPECT_EQ(CurrentSelectedTool, 2);
}

struct StopCase {
    const char* name;
    std::function<void()> stop;
};

// Short feeds: the queue fills and the thread waits for room.
TEST_F(ProgramThreadWaitTest, AStopOrRequestEndsTheWaitForRoomAtOnce) {
    const StopCase cases[] = {
        {"stop button", [] { StopButtonClick(); }},
        {"e-stop request", [] { EmStop_Request(true); }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        EmStop = false;
        fProgramStop = false;
        answerAt = 0;
        std::atomic<bool> asked{false};
        SetDispatchObserver([this, &asked](const S::TRareDavERICommand& cmd) {
            // The first status read or e-stop after the request: the thread
            // left its wait.
            if (asked && (cmd.type == 5 || cmd.type == 9) && answerAt == 0)
                answerAt = P::NowMs();
            return -1;
        });
        std::string text = "G20 G90\r\nG1 Z0 F60\r\n";
        for (int i = 0; i < 600; ++i)
            text += (i % 2) ? "G1 X0\r\n" : "G1 X0.002\r\n";
        DrivingTestThread driver;
        ASSERT_TRUE(RunG_Ex(text.c_str()));
        ASSERT_TRUE(WaitUntil([] {
            int x, y, z, a;
            const int fill = S::Sim_GetPosition(x, y, z, a);
            return fill >= CNCfifo_Limit && fill <= 232;
        }));
        // Past the pause after its last append (2 ms), far from the mark at
        // which the simulator would wake it (32 records of several ms each).
        const uint64_t full = P::NowMs();
        ASSERT_TRUE(WaitUntil([full] { return P::NowMs() >= full + 10; }));
        const uint64_t posted = P::NowMs();
        asked = true;
        c.stop();
        ASSERT_TRUE(WaitUntil([this] { return answerAt != 0; }));
        EXPECT_LT(answerAt - posted, kPromptMs) << "the stop woke the wait for room";
        driver.Release();
        JoinProgramThread();
        SetDispatchObserver(nullptr);
        EXPECT_LT(LastProcessed_GLine, 500) << "the run ended early";
    }
}

// A slow move toward the limit while the thread waits for room behind it: the
// move stops at the limit and the thread answers with the e-stop at once,
// not when the records behind have freed room.
TEST_F(ProgramThreadWaitTest, LeavingTheLimitsEndsTheWaitForRoomAtOnce) {
    S::SetSimStepObserver([this](int32_t x, int32_t, int32_t) {
        if (x < S::limit_X1.load() && outsideAt == 0)
            outsideAt = P::NowMs();
    });
    SetDispatchObserver([this](const S::TRareDavERICommand& c) {
        if (c.type == 9 && answerAt == 0)
            answerAt = P::NowMs();
        return -1;
    });
    std::string text = "G20 G90\r\nG1 X-5 F6\r\n";
    for (int i = 0; i < 300; ++i)
        text += (i % 2) ? "G1 X-5\r\n" : "G1 X-5.002\r\n";
    Run(text);
    EXPECT_EQ(LastProgramRunResult().code, 253);
    EXPECT_TRUE(EmStop);
    ASSERT_NE(outsideAt.load(), 0u);
    ASSERT_NE(answerAt.load(), 0u);
    // The clock stands from the step that left the limits (the simulator
    // works) to the e-stop (the woken thread works): the same machine time.
    // A waiter that only looked again after its next slice of real time
    // would answer once the simulator had slept what the move owed.
    EXPECT_EQ(answerAt.load(), outsideAt.load()) << "the limit woke the wait for room";
}

} // namespace program_thread_wait_test
} // namespace meridal::test
