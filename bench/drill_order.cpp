// The nearest-first hole walk of the drilling program on 20,000 holes against
// an exhaustive scan of the same holes. Run both in the same process to
// compare: the walk must take at most 1.2 times the exhaustive scan's time
// (in practice it is far faster, since the radius bound ends most scans
// early).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <random>
#include <vector>

#include "gcodegen/DrillOrder.h"

namespace {

const std::vector<meridal::WALK_POINT>& Holes() {
    static const std::vector<meridal::WALK_POINT> holes = [] {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> coord(0.0, 8.0);
        std::vector<meridal::WALK_POINT> out;
        for (int i = 0; i < 20000; ++i)
            out.push_back({coord(rng), coord(rng)});
        return out;
    }();
    return holes;
}

void BM_NearestFirstWalk(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            meridal::NearestFirstWalk(Holes(), meridal::WalkPrecision::Single));
}

void BM_ExhaustiveScan(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            meridal::NearestFirstWalkExhaustive(Holes(), meridal::WalkPrecision::Single, true));
}

BENCHMARK(BM_NearestFirstWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExhaustiveScan)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
