// A 20 x 20 panel of one placement against the bare work it stands for.
//
// Target: PanelApply20x20 <= 2 x BareCopies399: the same 399 copy
// constructions and table appends plus one "Clone" undo record of the same
// desk. The panel's own walk, selection bookkeeping and positions must not
// cost more than that again. "ratio_vs_bare" is printed against BareCopies399
// measured first in the same run.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "editing/Cloning.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/Undo.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mean microseconds of one BareCopies399 iteration. It stays 0 when that benchmark is filtered
// out, and PanelApply20x20 then reports no ratio.
double bareUs = 0;

double Us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

// Builds the one-board desk in the program's globals (DIS, GTS, the object table, the undo store),
// so two of these at once would overwrite each other's state.
struct Desk {
    std::string dir;
    CNCObj* board = nullptr;
    Desk() {
        char pattern[] = "/tmp/meridal-bench-panel-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string path = dir + "/pads.gbr";
        FILE* f = std::fopen(path.c_str(), "wb");
        // Coordinates are inches with four decimals, so X10000 is 1.0: two 0.05 inch round pads,
        // at (1.0, 1.0) and (2.0, 1.5).
        std::fputs("%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0500*%\nD10*\nX10000Y10000D03*\n"
                   "X20000Y15000D03*\nM02*\n",
                   f);
        std::fclose(f);
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 40;
        ::DIS.DeskHeight = 40;
        ::DIS.DeskWidthPx = ::DIS.DeskHeightPx = 40000;
        GTS = {};
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        meridal::ContentJobHooks() = {};
        InstallCNCObjs();
        Install_Undo();
        board = new CNCObj();
        board->LoadGerber(path.c_str(), 200, 2, false, false, false, false, 0);
        AddCNCObj(board);
        board->SetDIS(&::DIS);
        board->SetPos(1000, 1000, false);
        board->Selected = 1;
    }
    ~Desk() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Back to the one board, undo emptied.
    void Reset() {
        // Deleting from the end leaves the lower indices unchanged and stops with the board, added
        // first, at index 0.
        while (cncObjs_Items > 1)
            DelCNCObj(cncObjs_Items - 1, false);
        Clear_Undo();
        board->Selected = 1;
    }
};

// Built on the first call, so setup stays outside the measured spans and both benchmarks copy the
// same board.
Desk& SharedDesk() {
    static Desk* desk = new Desk;
    return *desk;
}

void BareCopies399(benchmark::State& state) {
    Desk& desk = SharedDesk();
    Clock::duration measured{};
    for (auto _ : state) {
        // The ratio uses this separate clock, which brackets only the undo record and the copies;
        // Reset() falls outside it.
        const auto t0 = Clock::now();
        Undo_Store(3, false);
        // 20 x 20 places less the one the board already fills: 399.
        for (int k = 0; k < 399; ++k) {
            auto* copy = new CNCObj(desk.board);
            AddCNCObj(copy);
            copy->SetPos(desk.board->PosX + k, desk.board->PosY, false);
        }
        measured += Clock::now() - t0;
        state.PauseTiming();
        desk.Reset();
        state.ResumeTiming();
    }
    // The library may call this function several times while it settles the iteration count; each
    // call overwrites the mean, so the last one stands.
    if (state.iterations() > 0)
        bareUs = Us(measured) / static_cast<double>(state.iterations());
}
// Registered ahead of PanelApply20x20 because benchmarks run in registration order and the ratio
// needs bareUs already set.
BENCHMARK(BareCopies399)->Unit(benchmark::kMillisecond);

void PanelApply20x20(benchmark::State& state) {
    Desk& desk = SharedDesk();
    CLONING_OBJECT_STRUCT q;
    q.Mode = 0;
    q.CopiesX = q.CopiesY = 20;
    q.StepX = 1.2;
    q.StepY = 0.7;
    q.HoleDiameter = 0.04;
    Clock::duration measured{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(CloneSelectedObjects(q));
        measured += Clock::now() - t0;
        state.PauseTiming();
        // The board plus 399 copies; this must be counted before Reset() cuts the table back to
        // one.
        if (cncObjs_Items != 400)
            meridal::bench::Fail(state, "the panel did not make 399 copies");
        desk.Reset();
        state.ResumeTiming();
    }
    // Mean against mean: a panel at 3000 us over bare copies at 2000 us gives 1.5, within the
    // target of 2.
    if (bareUs > 0 && state.iterations() > 0)
        state.counters["ratio_vs_bare"] =
            Us(measured) / static_cast<double>(state.iterations()) / bareUs;
}
BENCHMARK(PanelApply20x20)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
