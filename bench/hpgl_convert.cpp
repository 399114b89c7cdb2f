// Converting an HPGL plot against merely splitting it: 1,000,000 statements,
// strokes of a few pen-down pairs between pen-up moves. The conversion (file
// in, program file out) must take at most 4 times the splitting of the same
// text into statements with their numbers read by std::from_chars.
// The file form also reports its user and system time apart (user_ms,
// system_ms per run): on a loaded machine the system share (page cache,
// writeback of the 47 MB program) varies far more than the conversion does.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "importers/HpglConvert.h"

namespace {

constexpr int kStatements = 1000000;

const std::string& PlotText() {
    static const std::string text = [] {
        std::mt19937 rng(5);
        std::string t = "IN;SP1;";
        char buf[64];
        for (int i = 0; i < kStatements - 2; ++i) {
            // Within a table's reach at 1016 units per inch (77.8 in).
            const int x = static_cast<int>(rng() % 79000), y = static_cast<int>(rng() % 79000);
            std::snprintf(buf, sizeof buf, "%s%d,%d;", i % 8 == 0 ? "PU" : "PD", x, y);
            t += buf;
        }
        return t;
    }();
    return text;
}

// This thread's user and system time so far (ms).
void ThreadTimes(double* user, double* system) {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    *user = u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec * 1e-3;
    *system = u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec * 1e-3;
}

std::string Temp(const char* name) {
    return (std::filesystem::temp_directory_path() /
            ("meridal-bench-" + std::to_string(getpid()) + name))
        .string();
}

const std::string& PlotFile() {
    static const std::string path = [] {
        const std::string p = Temp(".plt");
        std::ofstream(p, std::ios::binary) << PlotText();
        return p;
    }();
    return path;
}

void BM_SplitAndReadNumbers(benchmark::State& state) {
    const std::string& text = PlotText();
    for (auto _ : state) {
        double sum = 0;
        int64_t statements = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            const char* s = p;
            while (p < end && *p != ';')
                ++p;
            ++statements;
            const char* q = s + 2;
            while (q < p) {
                double v = 0;
                const auto r = std::from_chars(q, p, v);
                sum += v;
                q = r.ptr + 1;
            }
            ++p;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(statements);
    }
}
BENCHMARK(BM_SplitAndReadNumbers)->Unit(benchmark::kMillisecond);

void BM_ConvertHPGLtoGCode(benchmark::State& state) {
    const std::string& plot = PlotFile();
    const std::string program = Temp(".ngc");
    HPGL_2_GCODE_PARAMS_STRUCT request;
    double user0 = 0, system0 = 0;
    ThreadTimes(&user0, &system0);
    for (auto _ : state) {
        if (!ConvertHPGLtoGCode(plot.c_str(), program.c_str(), &request)) {
            meridal::bench::Fail(state, "conversion failed");
            break;
        }
    }
    double user1 = 0, system1 = 0;
    ThreadTimes(&user1, &system1);
    state.counters["user_ms"] = benchmark::Counter(user1 - user0, benchmark::Counter::kAvgIterations);
    state.counters["system_ms"] =
        benchmark::Counter(system1 - system0, benchmark::Counter::kAvgIterations);
    std::remove(program.c_str());
}
BENCHMARK(BM_ConvertHPGLtoGCode)->Unit(benchmark::kMillisecond);

// The conversion alone, plot and program in memory.
void BM_ConvertHPGLText(benchmark::State& state) {
    const std::string& plot = PlotText();
    HPGL_2_GCODE_PARAMS_STRUCT request;
    std::string program;
    for (auto _ : state) {
        if (!meridal::ConvertHPGLText(plot, request, program, nullptr)) {
            meridal::bench::Fail(state, "conversion failed");
            break;
        }
        benchmark::DoNotOptimize(program.data());
    }
    state.counters["program_mb"] = static_cast<double>(program.size()) / 1e6;
}
BENCHMARK(BM_ConvertHPGLText)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(PlotFile().c_str());
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
