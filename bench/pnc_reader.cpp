// Joining a polyline drawing against reading it: 20,000 shuffled two-point
// polylines that chain into 100 paths. Run both in the same process to
// compare: the join must take at most 10 times the reading.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "geometry/PNCClass.h"

namespace {

// The first call writes the file and keeps its path; later calls just return that path. Row p runs
// from x = 0 to 2 near y = p * 0.05, so rows lie 0.05 apart while a piece is about 0.01 long, and
// pieces of different rows share no end.
const std::string& DrawingFile() {
    static const std::string path = [] {
        struct Piece {
            double x1, y1, x2, y2;
        };
        std::vector<Piece> pieces;
        for (int p = 0; p < 100; ++p)
            for (int k = 0; k < 200; ++k) {
                // A zigzag, so that no two pieces of a path lie in one line.
                auto y = [p](int j) { return p * 0.05 + (j % 2 ? 0.002 : 0.0); };
                pieces.push_back({k * 0.01, y(k), (k + 1) * 0.01, y(k + 1)});
            }
        // A fixed seed gives the same order and the same flips on each run with the same library.
        std::mt19937 rng(11);
        std::shuffle(pieces.begin(), pieces.end(), rng);
        std::string text;
        char buf[96];
        for (Piece& q : pieces) {
            // About half of the pieces are turned round, so the join has to match starts to starts
            // and ends to ends too.
            if (rng() % 2)
                std::swap(q.x1, q.x2), std::swap(q.y1, q.y2);
            std::snprintf(buf, sizeof buf, "U\r\nX%.5fY%.5f\r\nX%.5fY%.5f\r\n", q.x1, q.y1, q.x2,
                          q.y2);
            text += buf;
        }
        const auto file = std::filesystem::temp_directory_path() /
                          ("meridal_bench_" + std::to_string(::getpid()) + ".pnc");
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }();
    return path;
}

void BM_LoadFromFile(benchmark::State& state) {
    for (auto _ : state) {
        TPNCClass set(nullptr);
        benchmark::DoNotOptimize(set.LoadFromFile(DrawingFile().c_str()));
    }
}

void BM_Optimize(benchmark::State& state) {
    bool joined = true;
    for (auto _ : state) {
        state.PauseTiming();
        // On the heap, so that the delete below falls in the paused part; a local object would be
        // destroyed after ResumeTiming.
        auto* set = new TPNCClass(nullptr);
        set->LoadFromFile(DrawingFile().c_str());
        state.ResumeTiming();
        benchmark::DoNotOptimize(set->Optimize());
        state.PauseTiming();
        joined = joined && set->PolylineCount() == 100;
        delete set;
        state.ResumeTiming();
    }
    if (!joined)
        meridal::bench::Fail(state, "the pieces did not join into 100 paths");
}

BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Optimize)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // After the last benchmark has read the file. If a filter ran none, this call writes it and
    // then removes it.
    std::filesystem::remove(DrawingFile());
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
