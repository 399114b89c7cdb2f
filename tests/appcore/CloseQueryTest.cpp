// Whether the main window may close: design mode with its save question, CNC
// mode with its stop.
#include <string>
#include <vector>

#include "appcore/CloseQuery.h"
#include "platform/Clock.h"
#include "tests/foundation/LogCapture.h"
#include "tests/appcore/CoreFixture.h"

using meridal::FormCloseQuery;

namespace {

// Simulates the program around FormCloseQuery. The hooks read the members when they are called, so
// a test sets its scene by assigning them, even between two closes. The calls list records the
// actions in order and asked records the questions; answer is returned for every question.
class CloseQueryTest : public meridal::test::CoreTest {
protected:
    CloseQueryTest() {
        // The clock is the test's own and starts at 1000 ms, so the stop wait is measured without
        // depending on real time.
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 1000);
        auto& h = meridal::GetModuleHooks();
        h.isModeNC = [this] { return modeNC; };
        h.placementCount = [this] { return placements; };
        h.projectChanged = [this] { return changed; };
        h.clearProjectChanged = [this] { changed = 0; };
        h.saveAsProject = [this] {
            calls.push_back("save as");
            return saveOk;
        };
        h.isControllerFound = [] { return true; };
        h.isProgramRunning = [this] { return running; };
        h.isEmergencyStop = [this] { return emStop; };
        h.requestEmergencyStop = [this] { calls.push_back("request stop"); };
        h.performEmergencyStop = [this] {
            calls.push_back("stop");
            emStop = true;
            // With stopEndsProgram false the emergency stop is set but the program goes on
            // running, as a thread that hangs would.
            running = stopEndsProgram ? false : running;
        };
        h.leaveCNCMode = [this] {
            calls.push_back("leave");
            modeNC = false;
        };
        meridal::SetAskFunction([this](const char* caption, const char* text, uint32_t) {
            // Caption and the first 20 characters of the text are enough to tell the questions
            // apart without tying the tests to the full wording.
            asked.push_back(std::string(caption) + "|" + std::string(text).substr(0, 20));
            return answer;
        });
    }
    // The base fixture resets neither the clock mode nor the idle loop counter.
    ~CloseQueryTest() override {
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
        Idle_Loop_Counter = 0;
    }
    bool modeNC = false, running = false, emStop = false, saveOk = true, stopEndsProgram = true;
    int32_t placements = 1, changed = 0;
    int answer = meridal::kAnswerYes;
    std::vector<std::string> calls, asked;
};

TEST_F(CloseQueryTest, UnchangedOrEmptyProjectClosesAtOnce) {
    EXPECT_TRUE(FormCloseQuery());
    // With no placements there is nothing to save, so three recorded changes still raise no
    // question.
    placements = 0;
    changed = 3;
    EXPECT_TRUE(FormCloseQuery());
    EXPECT_TRUE(asked.empty());
}

TEST_F(CloseQueryTest, LongOperationRefusesWithoutTouchingTheForcedFlag) {
    // A non-zero counter stands for a long operation that is still under way.
    Idle_Loop_Counter = 1;
    meridal::GetMessageMapState().fDoNotAskToClose = true;
    EXPECT_FALSE(FormCloseQuery());
    // The refused close must not use up the flag, or a later forced close would start asking
    // questions.
    EXPECT_TRUE(meridal::GetMessageMapState().fDoNotAskToClose);
}

TEST_F(CloseQueryTest, CancelKeepsTheChangesSoTheNextCloseAsksAgain) {
    changed = 2;
    answer = meridal::kAnswerCancel;
    EXPECT_FALSE(FormCloseQuery());
    // Cancel leaves the count at 2, which is why the second close asks again.
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Meridal -> Warning!|The current project ");
}

TEST_F(CloseQueryTest, YesClosesOnlyAfterASuccessfulSave) {
    changed = 1;
    saveOk = false;
    EXPECT_FALSE(FormCloseQuery());
    // A failed save keeps both the window and the change count, so the next close repeats the
    // question and the save; hence two "save as" entries below.
    EXPECT_EQ(changed, 1);
    saveOk = true;
    EXPECT_TRUE(FormCloseQuery());
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"save as", "save as"}));
}

TEST_F(CloseQueryTest, NoForgetsTheChangesAndLogoffAsksNothing) {
    changed = 1;
    answer = meridal::kAnswerNo;
    EXPECT_TRUE(FormCloseQuery());
    EXPECT_EQ(changed, 0);
    changed = 1;
    meridal::GetMessageMapState().fDoNotAskToClose = true;
    EXPECT_TRUE(FormCloseQuery());
    EXPECT_EQ(asked.size(), 1u);
    // The flag counts for one close only: it is cleared once used, and the next ordinary close
    // asks again. The single question above stems from the first close.
    EXPECT_FALSE(meridal::GetMessageMapState().fDoNotAskToClose);
}

TEST_F(CloseQueryTest, CNCModeWithoutAProgramLeavesWithoutAQuestion) {
    modeNC = true;
    // False although nothing went wrong: this close only leaves CNC mode, and the window stays
    // open in design mode. The stop is requested and carried out before the mode is left.
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_FALSE(modeNC);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(calls, (std::vector<std::string>{"request stop", "stop", "leave"}));
}

TEST_F(CloseQueryTest, CNCModeAnsweringNoKeepsTheProgramRunning) {
    modeNC = true;
    running = true;
    answer = meridal::kAnswerNo;
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_TRUE(modeNC);
    EXPECT_TRUE(running);
    // The question comes before any stop request, so answering No leaves the machine untouched.
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Meridal -> Warning!|The machine is execu");
}

TEST_F(CloseQueryTest, CNCModeStaysWhenTheProgramThreadDoesNotEnd) {
    meridal::test::LogCapture log;
    modeNC = true;
    running = true;
    stopEndsProgram = false;
    bool joined = false;
    // Reports whether the thread has ended; here it never does, because running stays true.
    meridal::GetModuleHooks().joinProgramThread = [&](uint32_t ms) {
        joined = ms > 0;
        return !running;
    };
    const uint64_t start = meridal::platform::NowMs();
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_TRUE(joined);
    EXPECT_TRUE(modeNC) << "the program's objects stay with the running thread";
    // Measured on the manual clock: the close gives up after at most 1800 ms instead of waiting
    // for good.
    EXPECT_LE(meridal::platform::NowMs() - start, 1800u) << "the stop wait is bounded";
    EXPECT_NE(log.Text().find("CNC mode kept"), std::string::npos);
}

TEST_F(CloseQueryTest, EndOfSessionInCNCModeClosesOnTheSecondRequest) {
    modeNC = true;
    running = true;
    changed = 1;
    auto& st = meridal::GetMessageMapState();
    st.fDoNotAskToClose = true;
    EXPECT_FALSE(FormCloseQuery());
    EXPECT_FALSE(modeNC);
    // The first request only left CNC mode, so the flag is set again for the second one. That one
    // closes in design mode and drops the unsaved change without a question.
    st.fDoNotAskToClose = true;
    EXPECT_TRUE(FormCloseQuery());
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(changed, 0);
}

} // namespace
