// The machine command layer against the simulator without its thread (manual
// clock), with a recording observer on the dispatcher and fault injection.

#include <functional>

#include "foundation/DebugLog.h"
#include "machine/ProgramThread.h"
#include "tests/foundation/LogCapture.h"
#include "tests/machine/MachineTestUtil.h"

namespace S = Dodizoduvuvev;
using S::TRareDavERICommand;

namespace meridal::test {
namespace {

// Zeroes the whole record, so fields that a case does not set, such as the quadrant, are 0.
TRareDavERICommand Command(int type) {
    TRareDavERICommand c{};
    c.type = type;
    return c;
}

TRareDavERICommand Move(int type, int x, int y, int z, int rate) {
    TRareDavERICommand c = Command(type);
    c.x = x;
    c.y = y;
    c.z = z;
    c.rate = rate;
    return c;
}

// The name becomes part of the test's name, and check holds the whole body of the case.
struct LayerCase {
    const char* name;
    std::function<void(CommandLog&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failing
// parameter would be shown as raw bytes.
void PrintTo(const LayerCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLayerCases : public MachineTest, public ::testing::WithParamInterface<LayerCase> {};

// Each case starts with a simulator installed and a log that is not attached yet. The case
// attaches it when recording should begin, often with an answer code to inject.
TEST_P(CommandLayerCases, Behaves) {
    InstallWithoutThread();
    CommandLog log;
    GetParam().check(log);
}

const LayerCase kLayerCases[] = {
    {"NoControllerGivesZeroAndSendsNothing",
     [](CommandLog& log) {
         log.Attach();
         ControllerFound = false;
         for (int type : {1, 5, 6, 9, 10, 13, 14, 18, 19, 99}) {
             TRareDavERICommand c = Move(type, 10, 0, 0, 1000);
             EXPECT_EQ(CNCMachineCommand(&c), 0) << type;
         }
         EXPECT_TRUE(log.commands.empty());
         // Waiting for the position must also return with a lost controller, where no answer would
         // ever end the wait.
         EXPECT_EQ(GetStatusUntilInPosition(), 0);
     }},
    {"SlewConversionOfMoveRates",
     [](CommandLog& log) {
         log.Attach(235);
         // The rate is given along the path but sent for the longest axis. For 3000, 4000 the path
         // is 5000 long, so 1000 becomes 1000 * 4000 / 5000 = 800. The cap at CNC_MaxSPS applies
         // to rates that are kept unconverted as well.
         struct {
             int x, y, z, rate, maxSps, sent;
         } const rows[] = {
             {3000, 4000, 0, 1000, 40000, 800},   // along the path -> on the major axis
             {0, 0, 0, 1234, 40000, 1234},        // zero length keeps the rate
             {70000, 0, 0, 70000, 100000, 70000}, // above 65534 keeps the rate
             {70000, 0, 0, 70000, 40000, 40000},  // ... capped at the top rate
             {5000, 0, 0, 50000, 40000, 40000},
             {100, 0, 0, 0, 40000, 1}, // 0 and below are sent as 1
             {100, 0, 0, -5, 40000, 1},
         };
         for (const auto& r : rows) {
             // Distances are measured from the last commanded point, which each move updates.
             // Starting from 0 makes a row's coordinates its distances.
             last_cmd_X = last_cmd_Y = last_cmd_Z = 0;
             CNC_MaxSPS = r.maxSps;
             log.commands.clear();
             TRareDavERICommand c = Move(13, r.x, r.y, r.z, r.rate);
             EXPECT_EQ(CNCMachineCommand(&c), 1);
             ASSERT_EQ(log.commands.size(), 1u);
             EXPECT_EQ(log.commands[0].rate, r.sent) << r.x << "," << r.y << " at " << r.rate;
             // The conversion is written into the record passed in, so a caller that sends the
             // same record again has to set the rate again.
             EXPECT_EQ(c.rate, r.sent) << "the caller's record carries the sent rate";
             EXPECT_EQ(last_cmd_X, r.x);
         }
     }},
    {"EmergencyStopRefusesMotionOutputsDelaysHomingAndContinue",
     [](CommandLog& log) {
         log.Attach();
         EmStop = true;
         for (int type : {7, 11, 12, 13, 14, 15, 16, 17, 20, 24}) {
             TRareDavERICommand c = Move(type, 100, 0, 0, 1000);
             c.quadrant = 1;
             EXPECT_EQ(CNCMachineCommand(&c), 0) << type;
         }
         EXPECT_TRUE(log.commands.empty());
         // These types must get through during an emergency stop; exactly three records in the log
         // show that they reached the dispatcher while the ten above did not.
         for (int type : {5, 6, 10}) {
             TRareDavERICommand c = Command(type);
             EXPECT_NE(CNCMachineCommand(&c), 0) << type << " still works in e-stop";
         }
         EXPECT_EQ(log.commands.size(), 3u);
     }},
    {"InitialiseKeepsAnInitialisedController",
     [](CommandLog& log) {
         log.Attach();
         // With the flag set the call returns 2 and sends nothing. Clearing it lets the same call
         // run the start-up commands and return 1.
         fCNCMachineInitialized = true;
         EXPECT_EQ(CNCMachineInitialize(true), 2);
         EXPECT_TRUE(log.commands.empty());
         fCNCMachineInitialized = false;
         EXPECT_EQ(CNCMachineInitialize(true), 1);
         EXPECT_EQ(log.OfType(4).size(), 1u);
         EXPECT_EQ(log.OfType(19).size(), 1u);
         EXPECT_EQ(log.OfType(19)[0].rate, 40000);
         EXPECT_EQ(log.OfType(1)[0].value, 3);
         EXPECT_DOUBLE_EQ(FirmVer, 3.0);
     }},
    {"LatchedFatalCodePostsOnce",
     [](CommandLog& log) {
         int posted = 0;
         // The message carries the fatal code as its first parameter. Counting the calls shows
         // that a repeated command does not post again.
         GetMachineHooks().postMessage = [&](uint32_t msg, uint64_t w, int64_t) {
             EXPECT_EQ(msg, 3131u);
             EXPECT_EQ(w, 238u);
             ++posted;
             return true;
         };
         fCNCMachineInitialized = true;
         log.Attach(238);
         TRareDavERICommand c = Command(5);
         EXPECT_EQ(CNCMachineCommand(&c), 0);
         EXPECT_EQ(cncMachine_LastError, 238);
         EXPECT_FALSE(ControllerFound);
         log.commands.clear();
         // The first failure has cleared ControllerFound, so this call returns 0 before reaching
         // the dispatcher.
         EXPECT_EQ(CNCMachineCommand(&c), 0);
         EXPECT_TRUE(log.commands.empty());
         EXPECT_EQ(posted, 1);
     }},
    {"ReleaseKeepsTheEmergencyStopOutsideTheLimits",
     [](CommandLog& log) {
         // A release asks the controller first and goes through only on an acceptable answer: 253
         // keeps the stop and records the limit switch, a lost controller keeps it too, and 236
         // lets it go.
         EmStop = true;
         log.Attach(253);
         DoEmStop(false);
         EXPECT_TRUE(EmStop);
         EXPECT_EQ(LastLimitSwitchStatus, 1);
         ControllerFound = false; // a lost controller answers 0, which is no queue fill
         DoEmStop(false);
         EXPECT_TRUE(EmStop);
         ControllerFound = true;
         log.Attach(); // the idle simulator answers 236
         DoEmStop(false);
         EXPECT_FALSE(EmStop);
     }},
    {"StatusResults",
     [](CommandLog&) {
         // The result has several meanings: 1 when idle and in position, the queue fill while
         // records wait, and 253 outside the limits. Callers have to tell them apart before using
         // it as a count.
         EXPECT_EQ(UpdatePositionFromController(), 1);
         EXPECT_TRUE(InPosition);
         S::SIM_COMMAND_STRUCT rec{};
         rec.kind = 2;
         for (int i = 0; i < 17; ++i)
             S::Sim_AddCommand(&rec);
         InPosition = false;
         EXPECT_EQ(UpdatePositionFromController(), 17);
         EXPECT_EQ(CNCfifo_Position, 17);
         EXPECT_FALSE(InPosition);
         S::Sim_EndCurrentMove();
         S::Sim_SetPosition(-20000, 0, 0, 0, 1);
         EXPECT_EQ(UpdatePositionFromController(), 253);
         EXPECT_EQ(LastLimitSwitchStatus, 1);
         EXPECT_EQ(CurX, -20000);
         // Reset because the previous update left it at 1; otherwise the check below could not
         // show that a disabled switch leaves it alone.
         LastLimitSwitchStatus = 0;
         fLimitSwitchDisabled = true;
         EXPECT_EQ(UpdatePositionFromController(), 253);
         EXPECT_EQ(LastLimitSwitchStatus, 0) << "homing keeps its switch out of the limit state";
     }},
    {"FullQueueLosesTheMoveAndSaysSo",
     [](CommandLog&) {
         S::SIM_COMMAND_STRUCT rec{};
         rec.kind = 2;
         // Fills the queue first, so that the next move finds no room. It is not kept for later:
         // the call returns 0 and the log is the other trace of the loss.
         for (int i = 0; i < 230; ++i)
             S::Sim_AddCommand(&rec);
         LogCapture capture;
         TRareDavERICommand c = Move(13, 100, 0, 0, 1000);
         EXPECT_EQ(CNCMachineCommand(&c), 0);
         EXPECT_NE(capture.Text().find("queue full"), std::string::npos);
     }},
    {"PauseTwiceSendsOnce",
     [](CommandLog& log) {
         log.Attach();
         EXPECT_TRUE(CNCMachinePause(true));
         EXPECT_TRUE(Paused);
         // A repeated pause returns false and sends nothing. The log is not cleared between the
         // calls, so one record of type 6 covers both.
         EXPECT_FALSE(CNCMachinePause(true));
         EXPECT_EQ(log.OfType(6).size(), 1u);
         EXPECT_TRUE(CNCMachinePause(false));
         EXPECT_FALSE(Paused);
     }},
    {"RequestsBeforeInitialisationDoNothing",
     [](CommandLog& log) {
         log.Attach();
         // The manual clock moves only when something sleeps, so an unchanged time proves that no
         // request waited.
         const uint64_t t0 = platform::NowMs();
         EmStop_Request(true);
         Pause_Request(true);
         Spindle_Request(true);
         FeedOveRite_Request(40);
         PWM_Request(9, 100);
         EXPECT_EQ(platform::NowMs(), t0) << "no 50 ms sleep";
         EXPECT_TRUE(log.commands.empty());
         EXPECT_FALSE(EmStop);
         EXPECT_FALSE(fSpindleOn);
         EXPECT_EQ(cur_PWM, 0);
     }},
    {"RequestsWhileAProgramRunsWaitForSpecialSleep",
     [](CommandLog& log) {
         log.Attach();
         fCNCMachineInitialized = true;
         // Stands in for a running program: requests then only leave their parameters and flags,
         // and the program's own thread carries them out.
         fUseThread = true;
         Spindle_Request(true);
         FeedOveRite_Request(40);
         PWM_Request(14, 566.0);
         EXPECT_FALSE(fSpindleOn);
         EXPECT_TRUE(log.commands.empty());
         // Even a sleep of zero length looks at the request flags, which makes it the point where
         // a running program takes up the spindle, override and PWM changes.
         SpecialSleep(0);
         EXPECT_TRUE(fSpindleOn);
         EXPECT_EQ(OverRide, 40);
         ASSERT_EQ(log.OfType(18).size(), 1u);
         EXPECT_EQ(log.OfType(18)[0].rate, 40);
         EXPECT_EQ(cur_PWM, 14);
         EXPECT_EQ(S::Sim_GetPWMOutput(), 14);
         EXPECT_EQ(S::Sim_GetOutputs(), 4);
         EXPECT_FALSE(DoSpindle_Flag || DoFeedOverRite_Flag || DoPWM_Flag);
         fUseThread = false;
     }},
    {"RequestsLeftWhenTheProgramThreadEndsAreStillCarriedOut",
     [](CommandLog& log) {
         log.Attach();
         fCNCMachineInitialized = true;
         // Posted while the thread ran, after its last look at the flags.
         fUseThread = true;
         Spindle_Request(true);
         EmStop_Request(true);
         EXPECT_FALSE(fSpindleOn);
         EXPECT_FALSE(EmStop);
         // The thread's end carries them out rather than dropping them.
         fUseThread = false;
         CarryOutLeftRequests();
         EXPECT_TRUE(fSpindleOn);
         EXPECT_TRUE(EmStop);
         EXPECT_FALSE(DoSpindle_Flag || DoEmStop_Flag);
         // A request whose flag lands after the thread has ended is carried
         // out by the requester itself.
         DoMist_Param = true;
         DoMist_Flag = true;
         CarryOutLeftRequests();
         EXPECT_TRUE(fMistOn);
         EXPECT_FALSE(DoMist_Flag);
     }},
    {"DwellsWaitTheirTimeOrAreSkipped",
     [](CommandLog&) {
         uint32_t t0 = __GetTime();
         EXPECT_EQ(CNCMachineWait(1), 1);
         // The clock counts units of 2 ms, so one second is 500 units, and the wait ends one unit
         // later. The exact comparison works because the clock is manual.
         EXPECT_EQ(__GetTime() - t0, 501u);
         LogCapture capture;
         t0 = __GetTime();
         // Zero and negative times return 1 like a finished dwell, without waiting and without a
         // log line. Only the overlong dwell below is logged.
         EXPECT_EQ(CNCMachineWait(0), 1);
         EXPECT_EQ(CNCMachineWait(-3), 1);
         EXPECT_EQ(__GetTime(), t0);
         EXPECT_TRUE(capture.Text().empty());
         EXPECT_EQ(CNCMachineWait(61), 1);
         EXPECT_EQ(__GetTime(), t0) << "a dwell over 60 s is skipped";
         EXPECT_NE(capture.Text().find("skipped"), std::string::npos);
         EmStop = true;
         EXPECT_EQ(CNCMachineWait(5), 1);
         EXPECT_EQ(__GetTime(), t0) << "an e-stop ends a dwell";
     }},
    {"ControllerEmergencyReportEntersTheEmergencyStop",
     [](CommandLog& log) {
         // Unlike 238, this answer leads to the emergency stop and not to a lost controller: the
         // command returns 0 but no fatal code is latched.
         log.Attach(247);
         TRareDavERICommand c = Command(24);
         EXPECT_EQ(CNCMachineCommand(&c), 0);
         EXPECT_TRUE(EmStop);
         EXPECT_EQ(cncMachine_LastError, 0) << "not a fatal error";
     }},
};

// Test names may hold only letters, digits and underscores and must be unique, and so must the
// names in the table.
INSTANTIATE_TEST_SUITE_P(Table, CommandLayerCases, ::testing::ValuesIn(kLayerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Below 4000 the output is 0, and 3 is the lowest running step, used for both 4000 and 8000. Above
// 60000 it stays at 25. The way back follows the same ends: 2 gives 0 and 200 gives 60000.
TEST_F(MachineTest, SpindleSpeedConversions) {
    struct {
        double rpm;
        uint8_t pwm;
    } const rows[] = {{0, 0},      {3999, 0},   {4000, 3},  {8000, 3},
                      {34000, 14}, {60000, 25}, {90000, 25}};
    for (const auto& r : rows)
        EXPECT_EQ(Calc_PWM(r.rpm), r.pwm) << r.rpm;
    EXPECT_DOUBLE_EQ(Calc_RPM(14), 34000);
    EXPECT_DOUBLE_EQ(Calc_RPM(2), 0);
    EXPECT_DOUBLE_EQ(Calc_RPM(25), 60000);
    EXPECT_DOUBLE_EQ(Calc_RPM(200), 60000);
    InstallWithoutThread();
    EXPECT_EQ(CNCMachine_SetSpindleSpeed(34000), 235);
    EXPECT_EQ(cur_PWM, 14);
    EXPECT_EQ(S::Sim_GetPWMOutput(), 14);
}

TEST_F(MachineTest, InitialisationFailsWithoutTheSimulator) {
    // The simulator is not installed (its thread could not start): the
    // controller is not detected, so CNC mode does not start.
    EXPECT_EQ(CNCMachineInitialize(false), 0);
    EXPECT_FALSE(fCNCMachineInitialized);
}

TEST_F(MachineTest, InstallRefusesWhenTheThreadCannotStart) {
    S::SimInstallOptions o;
    // A thread start that reports failure makes the install undo itself. The queue pointer and
    // thread number are back at their empty values, so a later install can succeed.
    o.startThread = [](std::function<void()>) { return false; };
    EXPECT_FALSE(S::InstallSim(o));
    EXPECT_EQ(S::sim_fifo, nullptr);
    EXPECT_EQ(S::dwSimThreadID, -1);
    InstallWithoutThread(); // nothing was left behind
    EXPECT_FALSE(S::InstallSim()) << "a second install is refused";
}

TEST_F(MachineTest, CriticalInputsStopARunningProgram) {
    InstallWithoutThread();
    std::string console;
    GetMachineHooks().machineConsole = [&](const char* t) { console += t; };
    EXPECT_TRUE(CheckCriticalInputs(0x00)) << "no program: nothing to stop";
    // A program thread as a running program leaves its state; no thread runs.
    struct Running {
        // Sets the state in the constructor and puts it back in the destructor, so it is undone
        // even when the ASSERT below leaves the test early.
        Running() {
            fProgramThread_Stopped = false;
            GProgramThreadCount = 1;
            fProgramThread_Started = true;
        }
        ~Running() {
            fProgramThread_Started = false;
            GProgramThreadCount = 0;
        }
    } running;
    ASSERT_TRUE(IsGProgramActive());
    // The limit input is active when its bit is 0: 0x10 lets the program run and 0x00 stops it. In
    // 0x30 that bit stays set, so only the added 0x20, the spindle failure, can cause a stop.
    EXPECT_TRUE(CheckCriticalInputs(0x10));
    EXPECT_FALSE(CheckCriticalInputs(0x00)) << "limit switch";
    EXPECT_TRUE(EmStop);
    EXPECT_NE(console.find(" LS: "), std::string::npos);
    EmStop = false;
    // Spindle failure counts only after the delay (1000 ms = 500 units).
    EXPECT_TRUE(CheckCriticalInputs(0x30));
    platform::SleepMs(900);
    EXPECT_TRUE(CheckCriticalInputs(0x30));
    platform::SleepMs(200);
    EXPECT_FALSE(CheckCriticalInputs(0x30));
    EXPECT_NE(console.find(" SF "), std::string::npos);
}

} // namespace
} // namespace meridal::test
