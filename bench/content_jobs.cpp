// Calculation threads of board contents, each against its baseline in the
// same run:
// - Isolation of about 3,000 pads and 2,000 traces on 8 placements with tools
//   T0-T2: MaxThreadsMT = processors should be at least 0.6 x min(processors,
//   8) times faster than MaxThreadsMT = 1 (compare BM_Isolation/1 with
//   BM_Isolation/<processors>, the processors this run may use; it prints
//   "speedup_vs_1_thread" beside that "target_speedup", over two
//   rounds after the process's first, and "first_round_speedup" for that
//   first round, whose new worker threads fault in their heaps).
// - 100 tiny contents through CNCObj::Calculate and WaitMultiThread should
//   take at most 1.5 x the same job bodies called one after another
//   (BM_TinyThroughThreads against BM_TinyDirect, which prints
//   "threads_ratio" for the processors' count).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "platform/Platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <time.h>
#include <unistd.h>

#include "foundation/Progress.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobSystem.h"

namespace {

// Wall seconds per round of the one-thread isolation and of the tiny contents
// through the threads, by thread count, for the ratios of the later runs.
double isolationOneThread = 0;
double isolationOneThreadCpu = 0; // processor seconds per round
double isolationOneThreadFirst = 0; // the process's first round, seconds
double tinyThroughThreads = 0;

std::string TempDir() {
    static std::string dir = [] {
        char pattern[] = "/tmp/meridal-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return dir;
}

// Part k of a board: pads on a 50-mil grid, a trace from every other pad.
std::string BoardPart(int k, int pads, int traces) {
    std::string s = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0300*%\n%ADD11C,0.0100*%\nD10*\n";
    char line[96];
    const int columns = 25;
    for (int i = 0; i < pads; ++i) {
        std::snprintf(line, sizeof line, "X%dY%dD03*\n", (i % columns) * 500,
                      (i / columns) * 500 + k * 13);
        s += line;
    }
    s += "D11*\n";
    for (int i = 0; i < traces; ++i) {
        const int x = (i % columns) * 500, y = (i / columns) * 500 + k * 13;
        std::snprintf(line, sizeof line, "X%dY%dD02*\nX%dY%dD01*\n", x, y, x + 250, y + 250);
        s += line;
    }
    return s + "M02*\n";
}

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = TempDir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

// Processor time of the whole process (all threads), seconds.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Setup(std::initializer_list<double> tools) {
    static bool installed = false;
    if (!installed) {
        // The global locks as the program installs them at start.
        InstallLockMT();
        InstallLockMTD();
        meridal::InstallToolPathJobs();
        installed = true;
    }
    ::DIS = DRAW_INFO_STRUCT{};
    ::DIS.DPI = 1000;
    ::DIS.DeskWidth = 20;
    ::DIS.DeskHeight = 20;
    GTS = {};
    int i = 0;
    for (double d : tools) {
        GTS.InsulateToolMil[i] = GTS.InsulateToolPx[i] = d;
        GTS.InsulateEnabled[i] = 1;
        ++i;
    }
    fCalcProblems = false;
    fInsulationProblemDetector = false;
    fGlobalCancel = false;
    InstallCNCObjs();
}

void ClearDesk() {
    while (cncObjs_Items > 0)
        DelCNCObj(cncObjs_Items - 1, false);
}

// Placements loaded without their calculation (the first one of the new
// display mode is held back), ready for the placement threads.
void LoadPlacements(const std::vector<std::string>& files) {
    fNewDisplayMode = true;
    ++global_unique_session_id;
    for (const auto& path : files) {
        auto* obj = new CNCObj();
        obj->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0);
        AddCNCObj(obj);
    }
    fNewDisplayMode = false;
}

void BM_Isolation(benchmark::State& state) {
    Setup({8, 16, 24});
    std::vector<std::string> files;
    for (int k = 0; k < 8; ++k)
        files.push_back(WriteFile("part" + std::to_string(k) + ".gbr", BoardPart(k, 375, 250)));
    SetupMaxThreadsMT = static_cast<uint8_t>(state.range(0));
    MaxAllowedThreadsMT = 255;
    UpdateMaxThreadsMT();
    // The process's first round is timed apart: its new worker threads fault
    // in their heaps (1.3x the processor time of later rounds with eight), a
    // cost a user meets once after start-up, not on each calculation.
    const auto calculateAll = [] {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->Calculate();
        WaitMultiThread();
    };
    ClearDesk();
    LoadPlacements(files);
    const auto first0 = std::chrono::steady_clock::now();
    calculateAll();
    const double firstRound = std::chrono::duration<double>(std::chrono::steady_clock::now() - first0).count();
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearDesk();
        LoadPlacements(files);
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        state.ResumeTiming();
        calculateAll();
        state.PauseTiming();
        cpu += ProcessCpuSeconds() - cpu0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.ResumeTiming();
    }
    ClearDesk();
    state.counters["threads"] = MaxThreadsMT.load();
    // Processors kept busy on average: near the thread count when nothing
    // serialises the calculation (and the machine has processors to spare).
    state.counters["busy_cpus"] = wall > 0 ? cpu / wall : 0;
    const double perRound = wall / static_cast<double>(state.iterations());
    const double cpuPerRound = cpu / static_cast<double>(state.iterations());
    // The work itself, whatever the machine's load: how much processor time
    // a round takes, and how much more it takes when the threads run side by
    // side (memory, allocation and the threads' hand-overs).
    state.counters["cpu_ms"] = cpuPerRound * 1e3;
    if (state.range(0) == 1) {
        isolationOneThread = perRound;
        isolationOneThreadCpu = cpuPerRound;
        isolationOneThreadFirst = firstRound;
    } else if (isolationOneThread > 0 && perRound > 0) {
        state.counters["speedup_vs_1_thread"] = isolationOneThread / perRound;
        state.counters["target_speedup"] = 0.6 * std::min(state.range(0), int64_t{8});
        if (isolationOneThreadFirst > 0 && firstRound > 0)
            state.counters["first_round_speedup"] = isolationOneThreadFirst / firstRound;
        if (isolationOneThreadCpu > 0)
            state.counters["cpu_vs_1_thread"] = cpuPerRound / isolationOneThreadCpu;
    }
}
// Two timed rounds whatever the run's minimum time, after the untimed first:
// the figure swung between 3.6 and 6.9 with the number of rounds the options
// of the bench/ run left it.
BENCHMARK(BM_Isolation)
    ->Arg(1)
    ->Arg(meridal::platform::UsableProcessors())
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// 100 tiny calculated contents whose base polygons are out of date: only
// job 0 has work, so the difference is the cost of the threads.
void PrepareTiny() {
    Setup({8});
    ClearDesk();
    const std::string path = WriteFile("tiny.gbr", BoardPart(0, 1, 0));
    for (int i = 0; i < 100; ++i) {
        ++global_unique_session_id;
        auto* obj = new CNCObj();
        obj->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0);
        AddCNCObj(obj);
    }
}

void MarkStale() {
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObject* c = lpCNCObjs[i]->Obj;
        c->Vector1Changed = 1;
        c->Vector1Ready = 0;
    }
}

void BM_TinyThroughThreads(benchmark::State& state) {
    PrepareTiny();
    const int threads = static_cast<int>(state.range(0));
    SetupMaxThreadsMT = threads;
    MaxAllowedThreadsMT = threads;
    UpdateMaxThreadsMT();
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MarkStale();
        state.ResumeTiming();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->Calculate();
        WaitMultiThread();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    tinyThroughThreads = wall / static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    ClearDesk();
}
// One thread shows the hand-off cost alone; the processors' count is how the
// program runs.
BENCHMARK(BM_TinyThroughThreads)
    ->Arg(1)
    ->Arg(meridal::platform::UsableProcessors())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TinyDirect(benchmark::State& state) {
    PrepareTiny();
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MarkStale();
        state.ResumeTiming();
        const auto wall0 = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            InsulationVector1(lpCNCObjs[i]->Obj);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    if (wall > 0)
        state.counters["threads_ratio"] =
            tinyThroughThreads / (wall / static_cast<double>(state.iterations()));
    ClearDesk();
}
BENCHMARK(BM_TinyDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

MERIDAL_BENCHMARK_MAIN()
