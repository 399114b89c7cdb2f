// A 10,000-line program of short feed moves run on the program thread (each
// line through the interpreter and Process_Single_GCode_Line, with flow
// control against the simulator's queue), against the same run's records sent
// straight to the command layer with only the queue wait. Sleeps return at
// once (manual clock, the simulator's own sleeps move a fake clock), so both
// measure the work around the moves; the program thread should stay within
// twice the direct cost.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/Utils.h"
#include "interpreter/CanonRecords.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "mainwindow/settings/MachineSettings.h"
#include "platform/Clock.h"

namespace S = Dodizoduvuvev;

namespace {

constexpr int kLines = 10000;

std::atomic<uint32_t> fakeMs{0};
void NoSleep(uint32_t ms) {
    fakeMs += ms;
}
uint32_t FakeTick() {
    return fakeMs.load();
}

std::string ShortSegments() {
    std::string text = "G20 G90\r\nG1 Z0 F120\r\n";
    for (int i = 0; i < kLines; ++i)
        text += (i % 2) ? "G1 X0.0000 Y0.0010\r\n" : "G1 X0.0020 Y0.0000\r\n";
    return text;
}

bool Setup() {
    static bool done = false;
    if (done)
        return true;
    InstallLockCNC();
    Initialize_Lock_Q710();
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 0);
    ResetGetTime();
    fModeNC = 1;
    S::SetSimTimeHooks({&NoSleep, &FakeTick});
    if (!S::InstallSim() || CNCMachineInitialize(false) != 1)
        return false;
    fDoNotResetDC4080 = true; // the end moves are not what is measured
    done = true;
    return true;
}

std::vector<CMD_MERID_PARAMS_STRUCT> records;

void BM_ProgramThread(benchmark::State& state) {
    if (!Setup()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    const std::string program = ShortSegments();
    for (auto _ : state) {
        meridal::RunG_Ex(program.c_str());
        meridal::JoinProgramThread();
    }
    // Keep the records of the last run for the direct benchmark.
    records.clear();
    if (auto array = meridal::GetArrayProcessedGCodes()) {
        array->Lock();
        for (int32_t i = 0; i < array->count; ++i) {
            CMD_MERID_PARAMS_STRUCT r{};
            array->GetFromIndex(i, &r);
            records.push_back(r);
        }
        array->UnLock();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ProgramThread)->Unit(benchmark::kMillisecond);

void BM_RecordsDirect(benchmark::State& state) {
    if (!Setup() || records.empty()) {
        state.SkipWithError("run BM_ProgramThread first");
        return;
    }
    for (auto _ : state) {
        for (const CMD_MERID_PARAMS_STRUCT& r : records) {
            if (r.code != 101 && r.code != 100)
                continue;
            while (UpdatePositionFromController() >= CNCfifo_Limit)
                meridal::platform::SleepMs(ThreadSleepMS);
            Dodizoduvuvev::TRareDavERICommand cmd{};
            cmd.type = r.code == 100 ? 14 : 13;
            cmd.x = meridal::InchToSteps(r.value[0]);
            cmd.y = meridal::InchToSteps(r.value[1]);
            cmd.z = meridal::InchToSteps(r.value[2]);
            cmd.rate = cmd.endRate = r.code == 100 ? CNC_MaxSPS : 20000;
            CNCMachineCommand(&cmd);
        }
        GetStatusUntilInPosition();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RecordsDirect)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
