// Tool change on the program thread (scaled clock), with a responder thread
// in the operator's place: the built-in and the file script, the user's
// change while idle and during a run, units, vacuum order, stop and e-stop at
// the prompt, and the two-thread rewrite of the built-in lines.

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "interpreter/Driver.h"
#include "machine/MsgBoxNCLogic.h"
#include "tests/machine/ProgramRunUtil.h"

namespace meridal::test::tool_change_test {
namespace {

// Waits for done(), polling with the program clock's sleep (which moves a
// manual clock on); gives up after a minute of real time, a hang guard far
// above what a busy machine takes.
bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::SleepMs(2);
    }
    return true;
}

std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines)
        text += std::string(l) + "\r\n";
    return text;
}

// Plays the operator: waits for each prompt, notes where the machine stands,
// then answers (or does what `answer` says) after a chosen delay.
class Operator {
public:
    explicit Operator(std::function<void()> answer = [] { On_WM_TOOLCHANGE_MESSAGE(); })
        : answer_(std::move(answer)) {
        thread_ = std::thread([this] {
            while (!done_) {
                if (CNCMachine_MessageToolChange.load() == 1 && !fWM_TOOLCHANGE_MESSAGE) {
                    {
                        std::lock_guard<std::mutex> g(lock_);
                        atPrompt_.push_back({Dodizoduvuvev::sim_X.load(),
                                             Dodizoduvuvev::sim_Y.load(),
                                             Dodizoduvuvev::sim_Z.load()});
                        spindleAtPrompt_.push_back(fSpindleOn.load());
                    }
                    platform::SleepMs(300);
                    answer_();
                    // The answer may not clear the request (stop, e-stop).
                    while (!done_ && CNCMachine_MessageToolChange.load() == 1)
                        platform::SleepMs(5);
                }
                platform::SleepMs(2);
            }
        });
    }
    ~Operator() {
        done_ = true;
        thread_.join();
    }
    std::vector<std::array<int32_t, 3>> atPrompt() {
        std::lock_guard<std::mutex> g(lock_);
        return atPrompt_;
    }
    std::vector<bool> spindleAtPrompt() {
        std::lock_guard<std::mutex> g(lock_);
        return spindleAtPrompt_;
    }

private:
    std::function<void()> answer_;
    std::atomic<bool> done_{false};
    std::mutex lock_;
    std::vector<std::array<int32_t, 3>> atPrompt_;
    std::vector<bool> spindleAtPrompt_;
    std::thread thread_;
};

class ToolChangeTest : public ProgramRunTest {
protected:
    void SetUp() override {
        ProgramRunTest::SetUp();
        GetToolChangeHooks().controllerPresent = [] { return true; };
        GetToolChangeHooks().messageBoxNC = [this](const std::string& text,
                                                   const std::string& caption, BoxIcon, BoxButtons,
                                                   int flags) {
            std::lock_guard<std::mutex> g(lock_);
            boxes_.push_back(caption + "|" + text);
            boxFlags_.push_back(flags);
            return kIdOk;
        };
    }
    // Each text in order in the console.
    void ExpectInOrder(const std::vector<std::string>& texts) {
        const std::string c = Console();
        size_t at = 0;
        for (const auto& t : texts) {
            const size_t found = c.find(t, at);
            ASSERT_NE(found, std::string::npos) << "missing or out of order: [" << t << "]";
            at = found + t.size();
        }
    }
    std::vector<std::string> boxes_;
    std::vector<int> boxFlags_;
};

TEST_F(ToolChangeTest, ProgramChangeRunsTheBuiltInScript) {
    Operator op;
    Run(Lines(
        {"G20 G90", "M3 S12000", "G0 X0.5 Y0.4 Z0.05", "T2 M6 (new cutter)", "G0 X0.7 Y0.4"}));
    ExpectInOrder({"  (* Tool Change Begin *)", "  G04 P0.01", "  G00 Z0.1500", "  M05", "  M09",
                   "  G04 P2.5", "  G00 X-1.0000 Y0.0000", "  M00", "  M03 S12000 ", "  M07",
                   "  G04 P2.0", "  (* Tool Change End *)", "G0 X0.7 Y0.4"});
    EXPECT_EQ(At("  G01 Z"), std::string::npos) << "a program change does not return";
    ASSERT_EQ(op.atPrompt().size(), 1u);
    EXPECT_EQ(op.atPrompt()[0], (std::array{-10000, 0, 1500}));
    EXPECT_FALSE(op.spindleAtPrompt()[0]);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0],
              "Meridal -> Change Tool!|Please, replace the tool with T2\r\n\r\n(new cutter)");
    // The prompt is one the box reads aloud when the voice setting is on.
    EXPECT_EQ(boxFlags_[0], static_cast<int>(meridal::kMsgBoxFlagSpeak));
    EXPECT_EQ(CurrentSelectedTool, 2);
    EXPECT_EQ(CNCMachine_ToolChangeInProgress, 0);
    bool sawProgramMove = false;
    for (const auto& m : Moves())
        if (m.cmd.x == 7000 && m.cmd.y == 4000) {
            sawProgramMove = true;
            EXPECT_TRUE(m.spindleOn) << "restarted after the change";
            EXPECT_TRUE(m.mistOn);
            break;
        }
    EXPECT_TRUE(sawProgramMove);
    EXPECT_EQ(LastProgramRunResult().code, 0);
}

// An idle machine's spindle stands: the change goes back above the point it
// began at and stays at the safe height, never feeding a standing cutter down.
TEST_F(ToolChangeTest, UserChangeWhileIdleReturnsAboveWhereTheMachineWas) {
    Run(Lines({"G20 G90 F30", "G0 X0.5 Y0.3 Z0.2", "G1 Z0.02"}));
    fDoNotResetDC4080 = true;
    Run(Lines({"G0 X0.5 Y0.3 Z0.2", "G1 Z0.02"}));
    ASSERT_EQ(SimPosition(), (std::array{5000, 3000, 200}));
    console_.clear();
    CurrentSelectedTool = 3;
    Operator op;
    ToolChangeButtonClick();
    EXPECT_TRUE(fMDICommand || fProgramThread_Stopped);
    JoinProgramThread();
    ExpectInOrder({"  G20", "  T3 S0", "  (* Tool Change Begin *)", "  M00",
                   "  G00 X0.5000 Y0.3000", "  G01 Z0.1500", "  (* Tool Change End *)", "  M05"});
    EXPECT_EQ(SimPosition(), (std::array{5000, 3000, 1500}));
    EXPECT_EQ(op.atPrompt().size(), 1u);
    EXPECT_FALSE(fManualToolChange);
    EXPECT_EQ(LastProgramRunResult().code, 0);
}

// The operator's change with no feed rate ever given: the return to the
// working depth is a feed move, so it must carry its own rate (plunge rate,
// or the machine's slow Z feed) or the change stops there with "G1 with
// feed rate 0". Both units, whole change to its end.
TEST_F(ToolChangeTest, UserChangeWithoutAFeedRateRunsToItsEnd) {
    struct Case {
        int units;         // fGCodeUnits
        const char* setup; // puts the machine at X0.5 Y0.3 Z0.02 (inches), feed 0
        const char* zLine; // the return line as the console shows it
    };
    for (const Case& c : {Case{0, "G20 G90 F0\r\nG0 X0.5 Y0.3 Z0.02", "  G01 Z0.1500 F"},
                          Case{1, "G21 G90 F0\r\nG0 X12.7 Y7.62 Z0.508", "  G01 Z3.8100 F"}}) {
        SCOPED_TRACE(c.units);
        fGCodeUnits = c.units;
        fDoNotResetDC4080 = true;
        Run(c.setup);
        ASSERT_EQ(SimPosition(), (std::array{5000, 3000, 200}));
        console_.clear();
        CurrentSelectedTool = 4;
        {
            Operator op;
            ToolChangeButtonClick();
            EXPECT_TRUE(JoinProgramThread(600000)) << "the change came to its end";
            EXPECT_EQ(op.atPrompt().size(), 1u);
        }
        EXPECT_EQ(LastProgramRunResult().code, 0) << Console();
        EXPECT_EQ(At("Error G"), std::string::npos) << Console();
        ExpectInOrder({"  T4 S0", "  (* Tool Change Begin *)", "  M00", c.zLine,
                       "  (* Tool Change End *)", "  M05"});
        EXPECT_EQ(SimPosition(), (std::array{5000, 3000, 1500})) << "above where it was";
        EXPECT_EQ(CNCMachine_ToolChangeInProgress, 0);
        EXPECT_EQ(CurrentSelectedTool, 4);
    }
}

// A program that waits at the operator's prompt keeps running: the bounded
// wait gives up after its time and leaves the thread alone; once the
// operator answers, the thread ends and the wait joins it.
TEST_F(ToolChangeTest, BoundedJoinGivesUpOnARunningProgram) {
    EXPECT_TRUE(JoinProgramThread(2000)) << "no program: nothing to wait for";
    ASSERT_TRUE(RunG_Ex(Lines({"G20 G90", "G0 X0.1 Y0.1 Z0.2", "T2 M6"}).c_str()));
    ASSERT_TRUE(WaitUntil([] { return CNCMachine_MessageToolChange.load() == 1; }));
    const uint64_t start = platform::NowMs();
    EXPECT_FALSE(JoinProgramThread(2000));
    // The exact bound is pinned on the manual clock with the close's test;
    // here the clock runs scaled beside a real thread.
    EXPECT_GE(platform::NowMs() - start, 2000u);
    EXPECT_TRUE(IsGProgramActive());
    On_WM_TOOLCHANGE_MESSAGE();
    EXPECT_TRUE(JoinProgramThread(600000));
    EXPECT_FALSE(IsGProgramActive());
    EXPECT_EQ(LastProgramRunResult().code, 0);
}

TEST_F(ToolChangeTest, UserChangeDuringARunWaitsForTheEndOfTheLine) {
    Operator op;
    std::string text = "G20 G90 F60\r\n";
    for (int i = 1; i <= 600; ++i)
        text += "G1 X0." + std::to_string(i % 2 + 1) + " Y0.1\r\n";
    ASSERT_TRUE(RunG_Ex(text.c_str()));
    ASSERT_TRUE(WaitUntil([] { return LastProcessed_GLine >= 5; }));
    ToolChangeButtonClick();
    JoinProgramThread();
    const std::string c = Console();
    const size_t begin = c.find("  (* Tool Change Begin *)");
    ASSERT_NE(begin, std::string::npos);
    // Just before the script: the whole echo of one program line.
    ASSERT_GT(begin, 6u);
    EXPECT_EQ(c.substr(begin - 6, 6), "Y0.1\r\n") << "after a whole program line";
    EXPECT_NE(c.find("  G01 Z", begin), std::string::npos) << "a user change returns";
    EXPECT_EQ(op.atPrompt().size(), 1u);
    EXPECT_EQ(LastProgramRunResult().code, 0);
    EXPECT_EQ(SimPosition(), (std::array{-10000, 0, 1500}));
}

TEST_F(ToolChangeTest, ScriptFileLinesAreTrimmedIndentedAndCut) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("meridal-tc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::snprintf(szMakeFullPathName, sizeof szMakeFullPathName, "%s", folder.c_str());
    {
        std::ofstream f(folder / "ToolChange.GMC", std::ios::binary);
        f << "   G00 Z0.3   \r\n\r\n\t   \r\n  M05\r\nG00 X-1 Y0\r\nM00\r\n("
          << std::string(300, 'c') << ")\r\n";
    }
    ASSERT_TRUE(InstallToolChangeScript());
    const auto script = LoadedToolChangeScript();
    ASSERT_EQ(script.size(), 6u);
    EXPECT_EQ(script[0], "  (* Tool Change Begin *)");
    EXPECT_EQ(script[1], "  G00 Z0.3");
    EXPECT_EQ(script[2], "  M05");
    EXPECT_EQ(script[3], "  G00 X-1 Y0");
    EXPECT_EQ(script[4], "  M00");
    EXPECT_EQ(script[5], "  (" + std::string(238, 'c'));

    Operator op;
    Run(Lines({"G20 G90", "G0 X0.5 Y0.5 Z0.2", "T4 M6", "G0 X0.6"}));
    EXPECT_EQ(op.atPrompt().size(), 1u) << "the file's M00 prompts";
    if (!op.atPrompt().empty()) {
        EXPECT_EQ(op.atPrompt()[0], (std::array{-10000, 0, 3000}));
    }
    EXPECT_EQ(At("  G04 P2.5"), std::string::npos) << "not the built-in script";

    std::filesystem::remove(folder / "ToolChange.GMC");
    EXPECT_FALSE(InstallToolChangeScript()) << "no file: the built-in script";
    EXPECT_TRUE(LoadedToolChangeScript().empty());
    std::filesystem::remove_all(folder);
    szMakeFullPathName[0] = '\0';
}

TEST_F(ToolChangeTest, MillimetreScriptParksAtMinusOneInch) {
    fGCodeUnits = 1;
    StartToolChangeCommand(5, 1);
    const auto script = BuiltInToolChangeScript();
    EXPECT_EQ(script[6], "  G00 X-25.4000 Y0.0000");
    EXPECT_EQ(script[2], "  G00 Z3.8100") << "1500 steps in millimetres";
    CNCMachine_ToolChangeInProgress = 0;
    fGCodeUnits = 0;
    UpdateToolChangeScript(2000);
    EXPECT_EQ(BuiltInToolChangeScript()[2], "  G00 Z0.2000");
    EXPECT_EQ(BuiltInToolChangeScript()[6], "  G00 X-1.0000 Y0.0000");
}

TEST_F(ToolChangeTest, SlowVacuumPutsTheVacuumBeforeTheDwell) {
    for (bool slow : {true, false}) {
        SCOPED_TRACE(slow);
        fSlowVacuum = slow;
        console_.clear();
        Operator op;
        Run(Lines({"G20 G90", "G0 X0.1 Y0.1 Z0.2", "T1 M6"}));
        const size_t vacuum = At("  M07"), dwell = At("  G04 P2.0");
        ASSERT_NE(vacuum, std::string::npos);
        ASSERT_NE(dwell, std::string::npos);
        EXPECT_EQ(vacuum < dwell, slow);
    }
}

TEST_F(ToolChangeTest, StopAtThePromptSkipsRestartAndReturn) {
    Operator op([] { StopButtonClick(); });
    Run(Lines({"G20 G90", "G0 X0.5 Y0.5 Z0.05", "T2 M6", "G0 X0.9"}));
    EXPECT_EQ(At("  M03"), std::string::npos);
    EXPECT_EQ(At("(* Tool Change End *)"), std::string::npos);
    EXPECT_EQ(At("G0 X0.9"), std::string::npos);
    EXPECT_EQ(SimPosition(), (std::array{-10000, 0, 1500})) << "stays at the change point";
    EXPECT_FALSE(fProcess_ToolChange_Program);
}

TEST_F(ToolChangeTest, EmergencyStopAtThePromptReturnsZeroWithTheStatePopped) {
    Operator op([] { EmStop_Request(true); });
    Run(Lines({"G21 G90", "G0 X5 Y5 Z2", "T2 M6", "G0 X9"}));
    EXPECT_TRUE(EmStop);
    EXPECT_FALSE(fProcess_ToolChange_Program);
    EXPECT_EQ(CNCMachine_ToolChangeInProgress, 1) << "left for the window timer";
    EXPECT_EQ(At("G0 X9"), std::string::npos);
}

TEST_F(ToolChangeTest, ProgramUnitsSurviveAScriptInOtherUnits) {
    Operator op;
    Run(Lines({"G21 G90", "G0 X10 Y10 Z5", "T2 M6", "G0 X20 Y10"}));
    const auto moves = Moves();
    bool found = false;
    for (const auto& m : moves)
        if (m.cmd.x == InchToSteps(20 / 25.4) && m.cmd.y == InchToSteps(10 / 25.4))
            found = true;
    EXPECT_TRUE(found) << "the move after the change is in millimetres";
    EXPECT_FALSE(EmStop);
}

TEST(ToolChangeScript, RewritesAndReadsFromTwoThreads) {
    std::atomic<bool> done{false};
    UpdateToolChangeScript(1234);
    std::thread writer([&] {
        for (int z = 0; z < 20000; ++z)
            UpdateToolChangeScript(z % 2 ? 1234 : 98765);
        done = true;
    });
    int bad = 0;
    while (!done) {
        ToolChange_Index = 2;
        const auto line = GetToolChangeCommand();
        if (!line || (*line != "  G00 Z0.1234" && *line != "  G00 Z9.8765"))
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
} // namespace meridal::test::tool_change_test

namespace meridal::test::tool_change_test {
namespace {

TEST_F(ToolChangeTest, HandWrittenIsolationProgramRunsToThePark) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/isolation.ngc", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Operator op;
    Run(text);
    EXPECT_EQ(LastProgramRunResult().code, 0);
    EXPECT_FALSE(EmStop);
    EXPECT_EQ(op.atPrompt().size(), 1u);
    EXPECT_EQ(SimPosition(), (std::array{-10000, 0, 1500}));
    int arcs = 0;
    for (const auto& m : Moves())
        arcs += m.cmd.type == 15 || m.cmd.type == 16;
    EXPECT_GT(arcs, 0) << "the arcs went out as quadrant arcs";
}

} // namespace
} // namespace meridal::test::tool_change_test
