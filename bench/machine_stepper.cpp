// The simulator's line stepper per step, with a sleep that only moves a fake
// clock, against a plain three-axis Bresenham loop over the same lines. The
// stepper adds the ramp, the limit and stop checks and the position report.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <cstdint>
#include <cstdlib>

#include "foundation/Utils.h"
#include "machine/Simulator.h"

namespace S = Dodizoduvuvev;

namespace {

constexpr int kMoves = 5;
constexpr int64_t kDx = 200000, kDy = 50000; // 5 lines of 200,000 steps = 10^6 steps

uint32_t fakeMs = 0;
void NoSleep(uint32_t ms) {
    fakeMs += ms;
}
uint32_t FakeTick() {
    return fakeMs;
}

void BM_LineStepper(benchmark::State& state) {
    InstallLockCNC();
    S::Sim_InitLimits();
    S::SetSimTimeHooks({&NoSleep, &FakeTick});
    S::Sim_SetPosition(0, 0, 0, 0, 7);
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            const bool out = i % 2 == 0;
            S::SimMove_Integer(out ? kDx : 0, out ? kDy : 0, 0, 40000, 0, false);
        }
        benchmark::DoNotOptimize(S::sim_X.load());
    }
    S::SetSimTimeHooks({});
    state.SetItemsProcessed(state.iterations() * kMoves * kDx);
}
BENCHMARK(BM_LineStepper)->Unit(benchmark::kMillisecond);

void BM_PlainBresenham(benchmark::State& state) {
    for (auto _ : state) {
        int64_t pos[3] = {0, 0, 0};
        for (int i = 0; i < kMoves; ++i) {
            const bool out = i % 2 == 0;
            const int64_t end[3] = {out ? kDx : 0, out ? kDy : 0, 0};
            int64_t delta[3], inc[3], err[3] = {0, 0, 0};
            for (int m = 0; m < 3; ++m) {
                const int64_t d = end[m] - pos[m];
                delta[m] = std::llabs(d);
                inc[m] = d > 0 ? 1 : d < 0 ? -1 : 0;
            }
            while (pos[0] != end[0]) {
                pos[0] += inc[0];
                for (int m = 1; m < 3; ++m) {
                    err[m] += 2 * delta[m];
                    if (err[m] > delta[0]) {
                        err[m] -= 2 * delta[0];
                        pos[m] += inc[m];
                    }
                }
                benchmark::DoNotOptimize(pos);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kMoves * kDx);
}
BENCHMARK(BM_PlainBresenham)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
