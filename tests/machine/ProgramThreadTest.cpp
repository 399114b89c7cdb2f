// The program thread on the simulator (scaled clock): end moves, partial
// runs, feed limits, stop, interpreter errors, limits, flow control, bad
// input, the fiducial transform and the shared record array.

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "interpreter/Driver.h"
#include "interpreter/InterpErrors.h"
#include "platform/Platform.h"
#include "tests/machine/ProgramRunUtil.h"

namespace meridal::test {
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

// Many short feed moves back and forth.
std::string Shuttle(int n, double step = 0.002) {
    std::string text = "G20 G90\r\nG1 Z0 F60\r\n";
    for (int i = 0; i < n; ++i)
        text += "G1 X" + std::to_string((i % 2) ? 0.0 : step) + "\r\n";
    return text;
}

using ProgramThreadTest = ProgramRunTest;

TEST_F(ProgramThreadTest, EmptyProgramMakesOnlyTheEndMoves) {
    Run("\r\n\r\n\r\n");
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ((std::array{moves[0].cmd.x, moves[0].cmd.y, moves[0].cmd.z}),
              (std::array{0, 0, 1500}))
        << "Z to the safe height first";
    EXPECT_EQ((std::array{moves[1].cmd.x, moves[1].cmd.y, moves[1].cmd.z}),
              (std::array{-10000, 0, 1500}));
    EXPECT_EQ(SimPosition(), (std::array{-10000, 0, 1500}));
    EXPECT_EQ(LastProgramRunResult().code, 0);
    EXPECT_FALSE(IsGProgramActive());
    EXPECT_EQ(Messages(), std::vector<uint32_t>{kMsgEndOfProgram});
    EXPECT_FALSE(fUseThread);
}

TEST_F(ProgramThreadTest, EndMovesFollowTheSettings) {
    struct Case {
        const char* name;
        bool dnrt, gppae;
        std::array<int32_t, 3> end;
    };
    const int32_t farX = InchToSteps(DeskWidth_in);
    const int32_t farY = InchToSteps(DeskHeight_in - Desk_Offset_Y_Top - Desk_Offset_Y_Bottom);
    for (const Case& c : {Case{"DNRT stays", true, false, {10000, 5000, 500}},
                          Case{"GPPAE far corner", false, true, {farX, farY, 1500}},
                          Case{"neither: left of home", false, false, {-10000, 0, 1500}}}) {
        SCOPED_TRACE(c.name);
        fDoNotResetDC4080 = c.dnrt;
        fGotoParkPositionAtEnd = c.gppae;
        Dodizoduvuvev::Sim_SetPosition(0, 0, 0, 0, 7);
        Run(Lines({"G20 G90", "G0 X1 Y0.5 Z0.05"}));
        EXPECT_EQ(SimPosition(), c.end);
        EXPECT_FALSE(EmStop);
    }
}

TEST_F(ProgramThreadTest, FeedIsLimitedToFourInchesPerSecond) {
    Run(Lines({"G20 G90 F300", "G1 X0.5"}));
    const auto moves = Moves();
    ASSERT_GE(moves.size(), 1u);
    EXPECT_EQ(moves[0].cmd.type, 13);
    EXPECT_EQ(moves[0].cmd.x, 5000);
    EXPECT_EQ(moves[0].cmd.rate, 40000);
    EXPECT_EQ(Feed_RateSPS, 40000);
}

TEST_F(ProgramThreadTest, RunFromALineRestoresTheSkippedState) {
    Skip_Start_Line = 5;
    Run(Lines({"G20 G90", "M3 S12000", "G0 Z0.1", "G0 X1 Y0", "G1 Z-0.01 F10", "G1 X2"}));
    const auto moves = Moves();
    ASSERT_GE(moves.size(), 4u);
    // Rise to the route rapid height, travel at half the top rate, descend at
    // the start rate, then line 5.
    EXPECT_EQ((std::array{moves[0].cmd.x, moves[0].cmd.y, moves[0].cmd.z, moves[0].cmd.rate}),
              (std::array{0, 0, 1500, CNC_StartVel}));
    EXPECT_EQ((std::array{moves[1].cmd.x, moves[1].cmd.y, moves[1].cmd.z, moves[1].cmd.rate}),
              (std::array{10000, 0, 1500, CNC_MaxSPS / 2}));
    EXPECT_EQ((std::array{moves[2].cmd.x, moves[2].cmd.y, moves[2].cmd.z, moves[2].cmd.rate}),
              (std::array{10000, 0, -100, CNC_StartVel}));
    EXPECT_TRUE(moves[0].spindleOn) << "the recorded spindle starts before the travel";
    EXPECT_EQ((std::array{moves[3].cmd.x, moves[3].cmd.z}), (std::array{20000, -100}));
    EXPECT_EQ(moves[3].cmd.rate, InchToSteps(10.0 / 60.0));
    EXPECT_EQ(Skip_Start_Line, -1) << "reset at the end of the run";
    EXPECT_EQ(At("G0 X1 Y0\r\n"), std::string::npos) << "skipped lines are not echoed";
}

TEST_F(ProgramThreadTest, RunToALineEndsAfterItNormally) {
    Skip_End_Line = 7;
    std::string text = "G20 G90 F60\r\n";
    for (int i = 1; i < 10; ++i)
        text += "G1 X0." + std::to_string(i) + "\r\n";
    Run(text);
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 7u + 2u) << "lines 1-7, then the two end moves";
    EXPECT_EQ(moves[6].cmd.x, 7000);
    EXPECT_EQ(SimPosition(), (std::array{-10000, 0, 1500}));
}

TEST_F(ProgramThreadTest, ToolChangeWhileSkippingOnlyRecordsSpindleAndMist) {
    Skip_Start_Line = 3;
    Run(Lines({"G20 G90", "T2 M6", "G0 X0.5 Y0 Z0.1", "G1 X0.6 F30"}));
    EXPECT_EQ(CNCMachine_ToolChange, -1) << "no change started";
    EXPECT_EQ(CNCMachine_MessageToolChange, 0);
    const auto moves = Moves();
    ASSERT_GE(moves.size(), 4u);
    EXPECT_TRUE(moves[0].spindleOn);
    EXPECT_TRUE(moves[0].mistOn);
    EXPECT_EQ(moves[3].cmd.x, 6000);
}

TEST_F(ProgramThreadTest, StopDuringARunRaisesZWithoutParking) {
    int caret = -1;
    GetProgramThreadHooks().caretToLine = [&](int line) { caret = line; };
    ASSERT_TRUE(RunG_Ex(Shuttle(3000, 0.02).c_str()));
    ASSERT_TRUE(WaitUntil([] { return LastProcessed_GLine >= 50; }));
    StopButtonClick();
    const int shown = caret;
    JoinProgramThread();
    EXPECT_GE(shown, 50);
    EXPECT_LT(LastProcessed_GLine, 3000);
    EXPECT_EQ(SimPosition()[2], 1500) << "Z raised";
    EXPECT_GE(SimPosition()[0], 0) << "no park move";
    EXPECT_FALSE(EmStop);
    EXPECT_LT(CNCMachine_ProgramProgress, 100) << "a stopped run is not done";
    // Idle: only the request is cleared.
    fProgramStop = true;
    StopButtonClick();
    EXPECT_FALSE(fProgramStop);
}

TEST_F(ProgramThreadTest, InterpreterErrorAndProgramEndStopTheRun) {
    Run(Lines({"G20 G90 F60", "G1 X0.1", "G1 X0.2", "G77", "G1 X0.4", "G1 X0.5"}));
    EXPECT_EQ(LastProgramRunResult().code, NCE_UNKNOWN_G_CODE_USED);
    EXPECT_EQ(LastProgramRunResult().line, 3);
    EXPECT_NE(At("Error G" + std::to_string(NCE_UNKNOWN_G_CODE_USED + 432) +
                 " line 4: " + meridal::InterpErrorCause(NCE_UNKNOWN_G_CODE_USED).toStdString()),
              std::string::npos);
    for (const auto& m : Moves())
        EXPECT_LT(m.cmd.x, 4000) << "nothing after the error runs";
    EXPECT_LE(SimPosition()[0], 2000) << "the queue was dropped";
    EXPECT_GE(SimPosition()[0], 0) << "no park";
    EXPECT_EQ(SimPosition()[2], 1500) << "Z raised";

    console_.clear();
    Run(Lines({"G20 G90 F60", "G1 X0.1", "M2", "G1 X0.4", "G1 X0.5", "G1 X0.6"}));
    EXPECT_EQ(LastProgramRunResult().code, 0);
    EXPECT_EQ(LastProgramRunResult().line, 2) << "ended on the M2 line";
    for (const auto& m : Moves())
        EXPECT_LT(m.cmd.x, 4000);
    EXPECT_EQ(At("G1 X0.4"), std::string::npos);
    EXPECT_EQ(SimPosition(), (std::array{-10000, 0, 1500})) << "a normal end";
    EXPECT_EQ(CNCMachine_ProgramProgress, 100) << "a run to its end is done whole";
    Run(Lines({"G20 G90 F60", "G1 X0.1", "G1 X0.2", "G1 X0.3"}));
    EXPECT_EQ(CNCMachine_ProgramProgress, 100) << "four lines give 60 % per line";
}

// A program from an old Macintosh tool ends its lines with a CR alone: each
// is a line of its own, run and counted as one.
TEST_F(ProgramThreadTest, LinesEndedByACrAloneAreLines) {
    Run("G20 G90 F60\rG1 X0.1\rG1 X0.2\r\nG77\rG1 X0.4\r");
    EXPECT_EQ(LastProgramRunResult().code, NCE_UNKNOWN_G_CODE_USED);
    EXPECT_EQ(LastProgramRunResult().line, 3); // counted from 0
}

TEST_F(ProgramThreadTest, CrossingALimitStopsTheMachine) {
    // The dwell lets the machine reach the limit before the next record.
    Run(Lines({"G20 G90", "G0 X-5 Y0 Z0.2", "G4 P0.1", "G0 X1"}));
    EXPECT_TRUE(EmStop);
    EXPECT_EQ(LastProgramRunResult().code, 253);
    EXPECT_GE(SimPosition()[0], Dodizoduvuvev::limit_X1.load() - 1) << "stopped at the limit";
    for (const auto& m : Moves())
        EXPECT_NE(m.cmd.x, 10000) << "the run ended at the limit";
}

TEST_F(ProgramThreadTest, FlowControlKeepsTheQueueBelowTheLimit) {
    // The run is held at its 300th move until the pause is requested: on a
    // busy machine it could otherwise queue its last record first and wait
    // for the end of the paused machine with the queue never full.
    std::atomic<int> moves{0};
    SetDispatchObserver([&](const Dodizoduvuvev::TRareDavERICommand& c) {
        if (c.type < 13 || c.type > 16)
            return -1;
        int x, y, z, a;
        int fill = Dodizoduvuvev::Sim_GetPosition(x, y, z, a);
        if (fill > 232)
            fill = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            sent_.push_back({c, fSpindleOn.load(), fMistOn.load(), fill});
        }
        if (++moves == 300) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!DoPause_Flag.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    });
    ASSERT_TRUE(RunG_Ex(Shuttle(1200).c_str()));
    ASSERT_TRUE(WaitUntil([&] { return moves.load() >= 300; }));
    // Requests from another thread are carried out between records.
    Pause_Request(true);
    EXPECT_TRUE(WaitUntil([] { return Paused.load(); }));
    // Paused, the queue fills up to the limit and the thread waits there.
    EXPECT_TRUE(WaitUntil([] {
        int x, y, z, a;
        const int fill = Dodizoduvuvev::Sim_GetPosition(x, y, z, a);
        return fill >= CNCfifo_Limit - 1 && fill <= 232;
    }));
    // Real time, not the run's scaled clock (a hundredth of it): the thread
    // may still be handing over its last record when the fill is reached,
    // and on a busy machine that takes longer than half a millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int32_t line = LastProcessed_GLine;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(LastProcessed_GLine - line, 1) << "waits while the queue is full";
    // The thread waiting for room carries requests out too. Made while the
    // run is held, so that it cannot end (and switch the spindle off) before
    // the test sees them, however busy the machine.
    Spindle_Request(true);
    EXPECT_TRUE(WaitUntil([] { return fSpindleOn.load(); }));
    Mist_Request(true);
    EXPECT_TRUE(WaitUntil([] { return fMistOn.load(); }));
    FeedOveRite_Request(10);
    EXPECT_TRUE(WaitUntil([] { return OverRide.load() == 10; }));
    Pause_Request(false);
    EXPECT_TRUE(WaitUntil([] { return !Paused.load(); }));
    JoinProgramThread();
    int top = 0;
    for (const auto& m : Moves())
        top = std::max(top, m.fill);
    EXPECT_LE(top, 205);
    EXPECT_GE(top, 150) << "the queue was used";
}

TEST_F(ProgramThreadTest, EmergencyStopEndsTheRunWithinOneRecord) {
    // The run is held at its 100th move until the request is made, so that a
    // busy machine cannot let it run to its end before the request.
    std::atomic<int> moves{0}, afterRequest{0};
    SetDispatchObserver([&](const Dodizoduvuvev::TRareDavERICommand& c) {
        if (c.type < 13 || c.type > 16)
            return -1;
        if (DoEmStop_Flag.load()) {
            ++afterRequest;
        } else if (++moves == 100) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!DoEmStop_Flag.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    });
    ASSERT_TRUE(RunG_Ex(Shuttle(3000).c_str()));
    ASSERT_TRUE(WaitUntil([&] { return moves.load() >= 100; }));
    std::thread requester([] { EmStop_Request(true); });
    requester.join();
    JoinProgramThread();
    EXPECT_TRUE(EmStop);
    EXPECT_LE(afterRequest.load(), 1);
    EXPECT_LT(LastProcessed_GLine, 2000);
}

TEST_F(ProgramThreadTest, BadInputStopsAtItsFirstError) {
    // A binary file: stops on its first line.
    Run(std::string("\x89PNG\r\n\x1a\n\x01\x02\x03garbage\r\nG1 X1\r\n"));
    EXPECT_GE(LastProgramRunResult().code, INTERP_MIN_ERROR);
    EXPECT_EQ(LastProgramRunResult().line, 0);

    // A 1,500-character line is handed on as its first 1,023.
    console_.clear();
    const std::string longLine = "(" + std::string(1499, 'x');
    Run("G20\r\n" + longLine + "\r\nG1 X1 F10\r\n");
    EXPECT_NE(At("(" + std::string(1022, 'x') + "\r\n"), std::string::npos);
    EXPECT_EQ(At(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(LastProgramRunResult().code, NCE_COMMAND_TOO_LONG);
    EXPECT_EQ(LastProgramRunResult().line, 1);

    // A coordinate no machine table holds is refused as it is read, with its
    // line, and nothing after it runs.
    Run(Lines({"G20 G90", "G0 X999999", "G0 X1"}));
    EXPECT_EQ(LastProgramRunResult().code, NCE_LENGTH_BEYOND_MACHINE);
    EXPECT_EQ(LastProgramRunResult().line, 1); // counted from 0, as above
    for (const auto& m : Moves())
        EXPECT_NE(m.cmd.x, 10000);

    // One that the fiducial transform carries beyond any step count is
    // refused, not converted.
    FGCS = FIDUCIAL_GCS_STRUCT{.flags = 1, .X0 = 1e12, .c = 1.0};
    Run(Lines({"G20 G90", "G0 X1", "G0 X2"}));
    EXPECT_EQ(LastProgramRunResult().code, 252);
    for (const auto& m : Moves())
        EXPECT_LT(std::fabs(m.cmd.x), 1e9);
}

TEST(FiducialTransform, InverseUndoesTheTransform) {
    for (double angle : {0.0, 30.0, 90.0, -135.0, 179.9}) {
        const double a = angle * M_PI / 180;
        const FIDUCIAL_GCS_STRUCT f{.flags = 1,
                                    .x0 = 0.5,
                                    .y0 = -0.25,
                                    .X0 = 2.0,
                                    .Y0 = 1.5,
                                    .s = std::sin(a),
                                    .c = std::cos(a)};
        for (auto [px, py] : {std::pair{0.0, 0.0}, {1.0, 2.0}, {-3.5, 0.75}}) {
            double x = px, y = py;
            FiducialTransform(f, &x, &y);
            FiducialInverse(f, &x, &y);
            EXPECT_NEAR(x, px, 1e-9) << angle;
            EXPECT_NEAR(y, py, 1e-9) << angle;
        }
    }
}

TEST_F(ProgramThreadTest, RunFromALineTakesTheFiducialTransformBackOut) {
    const double a = 30 * M_PI / 180;
    FGCS =
        FIDUCIAL_GCS_STRUCT{.flags = 1, .X0 = 1.0, .Y0 = 1.0, .s = std::sin(a), .c = std::cos(a)};
    Skip_Start_Line = 2;
    Run(Lines({"G20 G90", "G0 X1 Y0 Z0.2", "G91 G1 X0.1 F30", "G90"}));
    double ex = 1.1, ey = 0;
    FiducialTransform(FGCS, &ex, &ey);
    const auto moves = Moves();
    ASSERT_GE(moves.size(), 4u);
    // moves 0-2 bring the machine to the skipped point; 3 is line 2.
    EXPECT_NEAR(moves[3].cmd.x, ex * 10000, 1);
    EXPECT_NEAR(moves[3].cmd.y, ey * 10000, 1);
}

TEST_F(ProgramThreadTest, ReadersKeepTheRecordArrayWhileRunsComeAndGo) {
    std::atomic<bool> done{false};
    std::atomic<long> walked{0};
    std::thread reader([&] {
        while (!done) {
            std::shared_ptr<Tarray> array = GetArrayProcessedGCodes();
            if (!array)
                continue;
            array->Lock();
            for (int32_t i = 0; i < array->count; ++i) {
                CMD_MERID_PARAMS_STRUCT r{};
                array->GetFromIndex(i, &r);
                walked += r.code > 0;
            }
            array->UnLock();
        }
    });
    for (int run = 0; run < 4; ++run)
        Run(Shuttle(40));
    // The last run's records stay readable: on a busy machine the reader may
    // not have been scheduled yet, so the end waits until it has walked them.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (walked.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    done = true;
    reader.join();
    EXPECT_GT(walked.load(), 0);
}

} // namespace
} // namespace meridal::test

namespace meridal::test {
namespace {

TEST_F(ProgramThreadTest, EndOfProgramActionParksOnlyWhenAskedAndNotStopped) {
    std::vector<std::pair<double, double>> chased;
    auto& h = GetProgramThreadHooks();
    h.mainWindowExists = [] { return true; };
    h.jogChase = [&](double x, double y) { chased.push_back({x, y}); };
    // The message chain: 3244 counts the event, 3347 runs the action.
    On_WM_MERID_END_PROGRAM_EVENT();
    EXPECT_EQ(dwEndOfProgEvent, 1);
    On_WM_END_OF_PROC_ACTION();
    EXPECT_TRUE(chased.empty()) << "no action set";
    EXPECT_EQ(dwEndOfProgEvent, 0);

    SetEndOfProgramAction(1);
    fProgramStop = true;
    On_WM_END_OF_PROC_ACTION();
    EXPECT_TRUE(chased.empty()) << "a stop request clears the action";
    EXPECT_EQ(dwEndOfProgramAction, 0u);
    fProgramStop = false;

    SetEndOfProgramAction(1);
    On_WM_END_OF_PROC_ACTION();
    ASSERT_EQ(chased.size(), 1u);
    EXPECT_DOUBLE_EQ(chased[0].first, GetDeskWidth() - ParkLimitOffset);
    EXPECT_DOUBLE_EQ(chased[0].second, Desk_Offset_Y_Top + Desk_Offset_Y_Bottom);
    EXPECT_EQ(SimPosition()[2], HomeZ_position) << "Z went home first";
}

TEST_F(ProgramThreadTest, OneProgramAtATime) {
    // The simulator is paused, so the program cannot end by itself however
    // slowly or quickly this machine runs it.
    Dodizoduvuvev::Sim_Pause();
    ASSERT_TRUE(RunG_Ex(Shuttle(600).c_str()));
    EXPECT_TRUE(IsGProgramActive());
    EXPECT_FALSE(RunG_Ex("G0 X1\r\n"));
    EXPECT_FALSE(MDICommand("G0 X1"));
    EXPECT_FALSE(ManualToolChange());
    StopButtonClick();
    Dodizoduvuvev::Sim_Continue();
    JoinProgramThread();
    EXPECT_FALSE(IsGProgramActive());
    EXPECT_EQ(GProgramThreadCount, 0);
    EXPECT_FALSE(RunG_Ex(nullptr)) << "no text: nothing starts";
}

} // namespace
} // namespace meridal::test
