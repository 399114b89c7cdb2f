#pragma once
// What every benchmark shares: where the checkout's data lies, and a failure
// that fails the whole run. A benchmark that cannot measure what it is for
// (its file missing, a conversion refused) must not let the run end well:
// a skipped figure reads like a kept target in a long log.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

namespace meridal::bench {

// The build passes the checkout's absolute tests/data folder; the compiler's
// own file name is relative in this build, so a run from any folder but the
// build's would not find the files through it.
inline std::string DataFile(const std::string& relative) {
    return std::string(BENCH_DATA_DIR) + "/" + relative;
}

inline std::atomic<int>& Failures() {
    static std::atomic<int> failures{0};
    return failures;
}

// Stops the benchmark with an error that makes the program exit non-zero.
inline void Fail(benchmark::State& state, const std::string& why) {
    ++Failures();
    std::fprintf(stderr, "FAILED: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
}

// A checkout file the benchmark cannot do without; fails when it is missing.
inline bool NeedFile(benchmark::State& state, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        return true;
    Fail(state, "data file missing: " + path);
    return false;
}

// Runs the benchmarks the command line names; 1 when any of them failed.
inline int RunBenchmarks(int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return Failures().load() > 0 ? 1 : 0;
}

} // namespace meridal::bench

#define MERIDAL_BENCHMARK_MAIN()                                                                   \
    int main(int argc, char** argv) {                                                              \
        return meridal::bench::RunBenchmarks(&argc, argv);                                         \
    }
