// Cost of one trajectory planner cycle with a full queue of blended short
// lines against sampling one line point and one circle point.
// Target: one tpRunCycle at most 10x one pmLinePoint plus one pmCirclePoint.

#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "interpreter/MotionController.h"
#include "interpreter/Planner.h"
#include "motionlib/PoseMath.h"

namespace {

constexpr int kLines = 2000;
constexpr long kPeriodNs = 10000000;

// 2000 short lines zig-zagging along X, blended into each other.
void Fill(TP_STRUCT* tp, std::vector<TC_STRUCT>& store) {
    tpCreate(tp, static_cast<int>(store.size()), store.data());
    tpSetCycleTime(tp, 0.01);
    tpSetVmax(tp, 10.0, 10.0);
    tpSetVlimit(tp, 10.0);
    tpSetAmax(tp, 100.0);
    tpSetTermCond(tp, 2, 0.001);
    for (int i = 0; i < kLines - 1; ++i)
        tpAddLine(tp, {0.01 * (i + 1), (i % 2) * 0.005, 0.0}, 1, 5.0, 10.0, 100.0, 0);
}

void BM_PlannerCycle(benchmark::State& state) {
    emcmotDebug.stepping = 0;
    std::vector<TC_STRUCT> store(kLines);
    TP_STRUCT tp{};
    Fill(&tp, store);
    for (auto _ : state) {
        tpRunCycle(&tp, kPeriodNs);
        benchmark::DoNotOptimize(tp.currentPose);
        if (tpIsDone(&tp)) {
            state.PauseTiming();
            Fill(&tp, store);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PlannerCycle);

void BM_LineAndCirclePoint(benchmark::State& state) {
    PmLine line;
    pmLineInit(&line, {{0.1, 0.2, 0.3}, {1, 0, 0, 0}}, {{3.0, -4.0, 1.5}, {1, 0, 0, 0}});
    PmCircle circle;
    pmCircleInit(&circle, {{1, 0, 0}, {1, 0, 0, 0}}, {{0, 2, 0.5}, {1, 0, 0, 0}}, {0, 0, 0},
                 {0, 0, 1}, 1);
    PmPose p{};
    double s = 0.0;
    for (auto _ : state) {
        s = s > 1.0 ? 0.0 : s + 0.001;
        pmLinePoint(&line, line.length * s, &p);
        benchmark::DoNotOptimize(p);
        pmCirclePoint(&circle, circle.angle * s, &p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_LineAndCirclePoint);

} // namespace

MERIDAL_BENCHMARK_MAIN()
