// The surface correction: CalcXY with 1,024 point pairs over 10^6 points,
// against 1,024 x 10^6 multiply-adds in the same run (the work it cannot go
// below: one weighted term per pair and point). Measured only: nothing in
// the program runs the correction from a user command.

#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "editing/SurfaceTrans.h"

namespace {

constexpr int kPairs = 1024;
constexpr int kPoints = 1000000;

std::vector<double> Points() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(0, 10);
    std::vector<double> p(2 * kPoints);
    for (double& v : p)
        v = at(random);
    return p;
}

void BM_CalcXY(benchmark::State& state) {
    TSurfaceTrans model;
    std::mt19937 random(5);
    std::uniform_real_distribution<double> at(0, 10), off(-0.01, 0.01);
    for (int i = 0; i < kPairs; ++i) {
        const double x = at(random), y = at(random);
        model.AddFiducial(x, y, x + off(random), y + off(random));
    }
    const std::vector<double> points = Points();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            double x = 0, y = 0;
            model.CalcXY(points[2 * i], points[2 * i + 1], &x, &y);
            sum += x + y;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CalcXY)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MultiplyAdds(benchmark::State& state) {
    std::vector<double> w(kPairs);
    for (int i = 0; i < kPairs; ++i)
        w[i] = 1.0 + i * 1e-6;
    const std::vector<double> points = Points();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            double acc = points[2 * i];
            for (int k = 0; k < kPairs; ++k)
                acc = acc * 0.999999 + w[k];
            sum += acc;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MultiplyAdds)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

MERIDAL_BENCHMARK_MAIN()
