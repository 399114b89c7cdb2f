#pragma once
// Shared set-up of the machine tests: the global locks, a chosen clock, the
// machine state of a freshly started program and no hooks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachineJog.h"
#include "machine/Simulator.h"
#include "appcore/BoardJobSettings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"

namespace meridal::test {

inline void ResetMachineState() {
    namespace S = Dodizoduvuvev;
    ControllerFound = true;
    fCNCMachineInitialized = false;
    cncMachine_LastError = 0;
    EmStop = false;
    Paused = false;
    InPosition = false;
    CurX = CurY = CurZ = CurA = 0;
    last_cmd_X = last_cmd_Y = last_cmd_Z = 0;
    last_arc_EndX = last_arc_EndY = 0;
    CNCfifo_Position = 0;
    LastLimitSwitchStatus = 0;
    fLimitSwitchDisabled = false;
    fUseThread = false;
    Jogging = false;
    HomeInProgress = 0;
    fSpindleOn = false;
    fMistOn = false;
    cur_PWM = 0;
    OverRide = 0;
    Feed_RateSPS = 0;
    EndSPS = 0;
    fDebugModeCNC = false;
    DoEmStop_Flag = DoPause_Flag = DoSpindle_Flag = DoMist_Flag = DoFeedOverRite_Flag = DoPWM_Flag =
        false;
    CNC_MaxSPS = 40000;
    CNC_StartVel = 3000;
    CNC_Accel = 3800000;
    CNC_AScale = 10;
    DeskWidth_in = 23.62204724409449;
    DeskHeight_in = 19.68503937007874;
    Home_Position_X_in = 1.035;
    Home_Position_Y_in = 0.1;
    Home_Position_Z_in = 0.042;
    HomeZ_position = 1500;
    Find_Home_Fast_SpeedSPS = 7000;
    Find_Home_Slow_SpeedSPS = 3000;
    Find_Home_Slow_SpeedSPS_Z = 2000;
    Jog_RateSPS = 20000;
    ModeUnits = 0;
    fModeNC = 1;
    GetMachineHooks() = MachineHooks{};
    SetDispatchObserver(nullptr);
    S::SetSimTimeHooks({});
    S::SetSimStepObserver(nullptr);
    S::Sim_SetAccelleration(CNC_Accel, CNC_MaxSPS, CNC_StartVel, 10);
    S::Sim_SetFeedOverride(0);
}

// Base fixture: manual clock (a sleep moves it on), simulator not installed.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockCNC();
        Initialize_Lock_Q710();
        platform::SetClockMode(platform::ClockMode::Manual, 100000);
        ResetGetTime();
        ResetMachineState();
    }
    void TearDown() override {
        Dodizoduvuvev::UnInstallSim();
        ResetMachineState();
        platform::SetClockMode(platform::ClockMode::Real);
        ResetGetTime();
    }
    // Installs the simulator without its thread: the test steps the ring.
    void InstallWithoutThread() {
        Dodizoduvuvev::SimInstallOptions o;
        o.withThread = false;
        ASSERT_TRUE(Dodizoduvuvev::InstallSim(o));
        EmStop = false;
    }
};

// The simulator thread runs on a clock k times faster than real time.
class MachineThreadTest : public MachineTest {
protected:
    static constexpr double kScale = 50.0;
    void SetUp() override {
        MachineTest::SetUp();
        platform::SetClockMode(platform::ClockMode::Scaled, 100000, kScale);
        ResetGetTime();
        ASSERT_TRUE(Dodizoduvuvev::InstallSim());
        EmStop = false;
    }
    // Initialises the command layer against the running simulator.
    void Initialise() { ASSERT_EQ(CNCMachineInitialize(false), 1); }
};

// Every command the dispatcher passes on, in order.
struct CommandLog {
    std::vector<Dodizoduvuvev::TRareDavERICommand> commands;
    // Installs itself; answer -1 lets the controller answer.
    void Attach(int answer = -1) {
        SetDispatchObserver([this, answer](const Dodizoduvuvev::TRareDavERICommand& c) {
            commands.push_back(c);
            return answer;
        });
    }
    std::vector<Dodizoduvuvev::TRareDavERICommand> OfType(int type) const {
        std::vector<Dodizoduvuvev::TRareDavERICommand> r;
        for (const auto& c : commands)
            if (c.type == type)
                r.push_back(c);
        return r;
    }
};

} // namespace meridal::test
