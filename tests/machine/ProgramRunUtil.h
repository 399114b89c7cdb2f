#pragma once
// Shared set-up of the program-thread and tool-change tests: the simulator
// thread on a clock 100 times faster than real time, an initialised command
// layer, the machine console and the posted messages recorded, and a log of
// every command that reached the controller with the outputs at that moment.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Settings.h"
#include "gcodegen/GCodeSettings.h"
#include "machine/ProgramThread.h"
#include "machine/ToolChange.h"
#include "platform/Clock.h"
#include "tests/machine/MachineTestUtil.h"

namespace meridal::test {

// The test thread as one more driver of the paced clock: the clock stands
// while the thread works, so the time it reads just before a request is the
// time of the request.
class DrivingTestThread {
public:
    DrivingTestThread() : id_(platform::MakeClockDriver()) { platform::AdoptClockDriver(id_); }
    ~DrivingTestThread() { Release(); }
    // Before any wait that is not on the clock (joining the program thread).
    void Release() {
        if (id_ != platform::kNoClockDriver)
            platform::ReleaseClockDriver(id_);
        id_ = platform::kNoClockDriver;
    }

private:
    platform::ClockDriverId id_;
};

struct SentCommand {
    Dodizoduvuvev::TRareDavERICommand cmd;
    bool spindleOn;
    bool mistOn;
    int fill; // controller queue fill before the command
};

class ProgramRunTest : public MachineTest {
protected:
    static constexpr double kScale = 100.0;

    void SetUp() override {
        MachineTest::SetUp();
        platform::SetClockMode(platform::ClockMode::Scaled, 100000, kScale);
        ResetGetTime();
        ResetProgramState();
        ASSERT_TRUE(Dodizoduvuvev::InstallSim());
        EmStop = false;
        ASSERT_EQ(CNCMachineInitialize(false), 1);
        auto& h = GetMachineHooks();
        h.machineConsole = [this](const char* text) {
            std::lock_guard<std::mutex> g(lock_);
            console_ += text;
        };
        h.postMessage = [this](uint32_t message, uint64_t, int64_t) {
            std::lock_guard<std::mutex> g(lock_);
            messages_.push_back(message);
            return true;
        };
        SetDispatchObserver([this](const Dodizoduvuvev::TRareDavERICommand& c) {
            int fill = -1;
            if (c.type >= 13 && c.type <= 16) {
                int x, y, z, a;
                fill = Dodizoduvuvev::Sim_GetPosition(x, y, z, a);
                if (fill > 232)
                    fill = 0; // idle, or a limit: no queue fill
            }
            std::lock_guard<std::mutex> g(lock_);
            sent_.push_back({c, fSpindleOn.load(), fMistOn.load(), fill});
            return -1;
        });
    }

    void TearDown() override {
        JoinProgramThread();
        SetDispatchObserver(nullptr);
        ResetProgramState();
        MachineTest::TearDown();
    }

    static void ResetProgramState() {
        ClearSkipMode();
        FGCS = FIDUCIAL_GCS_STRUCT{};
        fGCodeUnits = 0;
        fDoNotResetDC4080 = false;
        fGotoParkPositionAtEnd = false;
        fSlowVacuum = true;
        cnc_SpindleCW = true;
        fProgramStop = false;
        fMDICommand = false;
        fManualToolChange = false;
        CNCMachine_ToolChangeInProgress = 0;
        CNCMachine_MessageToolChange = 0;
        CurrentSelectedTool = 0;
        CNCMachine_SpeedRPM = 0;
        UnInstallToolChangeScript();
        GetProgramThreadHooks() = ProgramThreadHooks{};
        GetToolChangeHooks() = ToolChangeHooks{};
    }

    // Runs text to its end on the program thread.
    void Run(const std::string& text) {
        ASSERT_TRUE(RunG_Ex(text.c_str()));
        JoinProgramThread();
    }

    std::string Console() {
        std::lock_guard<std::mutex> g(lock_);
        return console_;
    }
    std::vector<SentCommand> Sent() {
        std::lock_guard<std::mutex> g(lock_);
        return sent_;
    }
    std::vector<SentCommand> Moves() {
        std::vector<SentCommand> r;
        for (const auto& s : Sent())
            if (s.cmd.type >= 13 && s.cmd.type <= 16)
                r.push_back(s);
        return r;
    }
    std::vector<uint32_t> Messages() {
        std::lock_guard<std::mutex> g(lock_);
        return messages_;
    }
    static std::array<int32_t, 3> SimPosition() {
        return {Dodizoduvuvev::sim_X.load(), Dodizoduvuvev::sim_Y.load(),
                Dodizoduvuvev::sim_Z.load()};
    }
    // Position of a text in the console, npos when absent.
    size_t At(const std::string& text) { return Console().find(text); }

    std::mutex lock_;
    std::string console_;
    std::vector<SentCommand> sent_;
    std::vector<uint32_t> messages_;
};

} // namespace meridal::test
