// Format detection of a 20,000-hole drill file against 216 plain test parses
// of the same bytes: the detection's own work beyond the parses (candidates,
// scoring, copying the outcome) should stay small, about 1.2 times at most.
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <memory>
#include <string>

#include "gerber/Drill.h"
#include "importui/ExcellonImport.h"

namespace {

std::shared_ptr<const std::string> Board() {
    static const auto bytes = [] {
        std::string text = "M48\nT1C0.035\nT2C0.040\n%\n";
        for (int i = 0; i < 20000; ++i) {
            if (i % 5000 == 0)
                text += i % 10000 == 0 ? "T1\n" : "T2\n";
            text += "X" + std::to_string(1000 + (i % 200) * 250) + "Y" +
                    std::to_string(1000 + (i / 200) * 250) + "\n";
        }
        text += "M30\n";
        return std::make_shared<const std::string>(std::move(text));
    }();
    return bytes;
}

void BM_FormatAutoDetect(benchmark::State& state) {
    meridal::ExcellonSource source;
    source.path = "bench.drl";
    source.bytes = Board();
    const DRAW_DIMENSIONS board{0.1, 5.1, -2.6, -0.1};
    for (auto _ : state)
        benchmark::DoNotOptimize(meridal::DetectExcellonFormat(source, true, board));
}
BENCHMARK(BM_FormatAutoDetect)->Unit(benchmark::kMillisecond);

void BM_PlainParses216(benchmark::State& state) {
    const auto bytes = Board();
    for (auto _ : state) {
        for (int i = 0; i < meridal::kExcellonCandidates; ++i) {
            TDrill d("bench.drl", 0);
            d.SetSourceBytes(bytes);
            d.Open();
            benchmark::DoNotOptimize(d.Process(true));
            d.Close();
        }
    }
}
BENCHMARK(BM_PlainParses216)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
