// The nearest-first order of a drawing's polylines (both ends of each open
// one) on 20,000 polylines against a plain scan of both ends of every
// polyline left. Run both in the same process to compare: the order must take
// at most 1.5 times the plain scan's time.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <random>
#include <vector>

#include "gcodegen/PNCOrder.h"

namespace {

const std::vector<meridal::PNC_ORDER_CANDIDATE>& Polylines() {
    static const std::vector<meridal::PNC_ORDER_CANDIDATE> list = [] {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> coord(0.0, 8000.0);
        std::vector<meridal::PNC_ORDER_CANDIDATE> out;
        for (uint64_t i = 0; i < 20000; ++i)
            out.push_back({i + 1, coord(rng), coord(rng), coord(rng), coord(rng), true, i % 5 != 0});
        return out;
    }();
    return list;
}

void BM_PNCNearestFirst(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(meridal::OrderPNCNearestFirst(Polylines(), 0, 0));
}

// The baseline: every step scans both ends of every polyline left, marking
// the chosen one instead of removing it.
void BM_PlainScanOfBothEnds(benchmark::State& state) {
    for (auto _ : state) {
        const auto& c = Polylines();
        std::vector<bool> done(c.size(), false);
        double px = 0, py = 0;
        size_t order = 0;
        for (size_t step = 0; step < c.size(); ++step) {
            double best = 1e20;
            size_t found = c.size();
            bool end = false;
            for (size_t i = 0; i < c.size(); ++i) {
                if (done[i])
                    continue;
                const double d1 = (c[i].fx - px) * (c[i].fx - px) + (c[i].fy - py) * (c[i].fy - py);
                const double d2 = (c[i].lx - px) * (c[i].lx - px) + (c[i].ly - py) * (c[i].ly - py);
                if (d1 < best)
                    best = d1, found = i, end = false;
                if (c[i].hasLast && d2 < best)
                    best = d2, found = i, end = true;
            }
            done[found] = true;
            px = end || !c[found].hasLast ? c[found].fx : c[found].lx;
            py = end || !c[found].hasLast ? c[found].fy : c[found].ly;
            order += found;
        }
        benchmark::DoNotOptimize(order);
    }
}

BENCHMARK(BM_PNCNearestFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScanOfBothEnds)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
