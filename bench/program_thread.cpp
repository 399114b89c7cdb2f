// A 10,000-line program of short feed moves run on the program thread (each
// line through the interpreter and Process_Single_GCode_Line, with flow
// control against the simulator's queue), against the same run's records sent
// straight to the command layer, waiting for room the way the program thread
// does. Both run on the scaled clock at the highest speed with the default
// sleeps, so the machine's own time is a small part and both use the
// program's real hand-offs with the simulator thread: condition variables,
// the simulator woken when the ring stops being empty and a queuer when the
// fill has fallen to its mark. The program thread should stay within twice
// the direct cost (counter "ratio_vs_direct" of BM_RecordsDirect).
//
// BM_SimulatedRun runs a drill and a dense isolation program on the paced
// clock the way "meridal-probe run --speed K" does. Its baseline, measured
// first in the same run, is the machine time of the program at speed 20
// (close to the real clock's, at a twentieth of its wait; at speed 10 the two
// baselines alone took 9 of the bench/ run's 120 seconds). For the default speed
// (100) and the highest (10000) it prints how many times faster than that
// machine time the run ended ("x100", "x10000"; targets 100 at the default
// speed, 1,000 for the drill and 300 for the isolation at the highest), the
// machine time measured on the clock against the baseline in percent
// ("time_dev_pct_*", within 0.5) and whether the machine ended where it did at
// the baseline ("same_end").

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/Utils.h"
#include "interpreter/CanonRecords.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"

namespace S = Dodizoduvuvev;

namespace {

constexpr int kLines = 10000;

std::string ShortSegments() {
    std::string text = "G20 G90\r\nG1 Z0 F120\r\n";
    for (int i = 0; i < kLines; ++i)
        text += (i % 2) ? "G1 X0.0000 Y0.0010\r\n" : "G1 X0.0020 Y0.0000\r\n";
    return text;
}

// The clock of the queue benchmarks: scaled at the highest speed, so the
// machine's own time is a small part and what is measured is the hand-off.
void UseQueueClock() {
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Scaled, 0, 10000);
    ResetGetTime();
    S::SetSimTimeHooks({});
}

bool Setup() {
    static bool done = false;
    if (done)
        return true;
    InstallLockCNC();
    Initialize_Lock_Q710();
    UseQueueClock();
    fModeNC = 1;
    if (!S::InstallSim() || CNCMachineInitialize(false) != 1)
        return false;
    fDoNotResetDC4080 = true; // the end moves are not what is measured
    done = true;
    return true;
}

std::vector<CMD_MERID_PARAMS_STRUCT> records;
double programThreadMs = 0; // wall time of one BM_ProgramThread run

double WallMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

void BM_ProgramThread(benchmark::State& state) {
    if (!Setup()) {
        meridal::bench::Fail(state, "the simulator did not start");
        return;
    }
    const std::string program = ShortSegments();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        meridal::RunG_Ex(program.c_str());
        meridal::JoinProgramThread();
    }
    programThreadMs = WallMs(t0) / static_cast<double>(state.iterations());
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
BENCHMARK(BM_ProgramThread)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_RecordsDirect(benchmark::State& state) {
    if (!Setup() || records.empty()) {
        meridal::bench::Fail(state, "run BM_ProgramThread first");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const CMD_MERID_PARAMS_STRUCT& r : records) {
            if (r.code != 101 && r.code != 100)
                continue;
            while (UpdatePositionFromController() >= CNCfifo_Limit)
                if (!S::Sim_WaitForRoom(CNCfifo_Limit, S::kSimWaitGuardMs))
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
    const double directMs = WallMs(t0) / static_cast<double>(state.iterations());
    state.counters["ratio_vs_direct"] = programThreadMs / directMs;
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_RecordsDirect)->Unit(benchmark::kMillisecond)->Iterations(10);

// 120 holes on a 0.1 inch grid: rapid to the hole, plunge, rapid out.
std::string DrillProgram() {
    std::string text = "G20 G90\r\nG0 Z0.1\r\nM3 S10000\r\n";
    char line[96];
    for (int i = 0; i < 120; ++i) {
        std::snprintf(line, sizeof line, "G0 X%.4f Y%.4f\r\nG1 Z-0.07 F60\r\nG0 Z0.1\r\n",
                      0.5 + 0.1 * (i % 12), 0.5 + 0.1 * (i / 12));
        text += line;
    }
    return text + "M5\r\nM2\r\n";
}

// A dense isolation contour: 1,500 feeds of 5 to 7 mils with a small arc
// every tenth line.
std::string IsolationProgram() {
    std::string text = "G20 G90\r\nG0 Z0.1\r\nM3 S10000\r\nG0 X0.5 Y0.5\r\nG1 Z-0.004 F10\r\n";
    char line[96];
    double x = 0.5, y = 0.5;
    for (int i = 0; i < 1500; ++i) {
        if (i % 10 == 9) {
            std::snprintf(line, sizeof line, "G2 X%.4f Y%.4f I0.0050 J0 F20\r\n", x + 0.01, y);
            x += 0.01;
        } else {
            x += 0.005;
            y += (i % 2) ? 0.004 : -0.004;
            std::snprintf(line, sizeof line, "G1 X%.4f Y%.4f F20\r\n", x, y);
        }
        text += line;
    }
    return text + "G0 Z0.1\r\nM5\r\nM2\r\n";
}

struct RunFigures {
    double machineMs = 0; // on the run's own clock
    double wallMs = 0;
    int32_t end[3] = {0, 0, 0};
};

RunFigures RunAt(const std::string& program, double speed) {
    namespace P = meridal::platform;
    P::SetClockMode(P::ClockMode::Paced, 0, speed);
    ResetGetTime();
    // Every run starts from the same place.
    Dodizoduvuvev::Sim_SetPosition(0, 0, 0, 0, 7);
    UpdatePositionFromController();
    RunFigures f;
    const auto t0 = std::chrono::steady_clock::now();
    meridal::RunG_Ex(program.c_str());
    meridal::JoinProgramThread();
    f.wallMs = WallMs(t0);
    f.machineMs = static_cast<double>(meridal::LastProgramRunResult().machineMs);
    f.end[0] = Dodizoduvuvev::sim_X.load();
    f.end[1] = Dodizoduvuvev::sim_Y.load();
    f.end[2] = Dodizoduvuvev::sim_Z.load();
    return f;
}

void BM_SimulatedRun(benchmark::State& state) {
    if (!Setup()) {
        meridal::bench::Fail(state, "the simulator did not start");
        return;
    }
    const std::string program = state.range(0) == 0 ? DrillProgram() : IsolationProgram();
    RunFigures base, fast, fastest;
    for (auto _ : state) {
        base = RunAt(program, 20);
        fast = RunAt(program, 100);
        fastest = RunAt(program, 10000);
    }
    UseQueueClock();
    state.counters["machine_s"] = base.machineMs / 1000;
    state.counters["x100"] = base.machineMs / fast.wallMs;
    state.counters["x10000"] = base.machineMs / fastest.wallMs;
    state.counters["time_dev_pct_100"] = (fast.machineMs / base.machineMs - 1) * 100;
    state.counters["time_dev_pct_10000"] = (fastest.machineMs / base.machineMs - 1) * 100;
    const auto same = [&](const RunFigures& f) { return std::equal(f.end, f.end + 3, base.end); };
    state.counters["same_end"] = same(fast) && same(fastest) ? 1 : 0;
}
// 0 drill, 1 isolation.
BENCHMARK(BM_SimulatedRun)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
