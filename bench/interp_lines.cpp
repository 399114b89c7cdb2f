// Lines per second of the interpreter's read/execute loop on a generated
// 100,000-line isolation program, against a baseline that reads the same
// lines and converts every word's number with std::from_chars.
// Target: the interpreter at most 10x the baseline's time; the baseline
// prints "ratio_interp" (read and execute over itself, same run).
//
// BM_LoadGCode80k loads an 80,000-line program of the same form (F on every
// feed line) from a file, as the desk does, and prints the records it keeps,
// the accounted heap they hold ("held_MB"), the process's peak resident size
// after the loads ("peak_rss_MB", to set beside rs274's on the same program)
// and "ratio_load", the load's time over the baseline's for the same lines.
// Its instruction count comes from
//   valgrind --tool=callgrind --toggle-collect='LoadGCode*'
//       bench_interp_lines --benchmark_filter=LoadGCode80k
// (one command line).
//
// BM_ReadLoaded80k and BM_EstimateLoaded80k read that program once loaded: one
// pass over its records by copy, and its run-time estimate.

#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "foundation/FarMalloc.h"
#include "interpreter/Canon.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"

namespace {

constexpr int kLines = 100000;

using Clock = std::chrono::steady_clock;
double readExecuteMs = 0; // per round, measured by BM_InterpReadExecute

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The process's peak resident set so far, MB (Linux counts it in kB).
double PeakRssMb() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// An isolation program in the writer's form: numbered lines, modal words
// dropped, plunge, contour of feeds and arcs, retract.
std::vector<std::string> MakeProgram(int count) {
    std::vector<std::string> out = {"G90", "G21", "( **BEGIN** )", "N10 G00 Z2.00000 "};
    char buf[160];
    int n = 20;
    double x = 0.0;
    double y = 0.0;
    while (static_cast<int>(out.size()) < count - 3) {
        const int k = static_cast<int>(out.size()) % 40;
        if (k == 0) {
            // Each contour starts again near the origin: the table's reach is
            // 2 m, and a program that walks past it is refused.
            x = 0.0;
            std::snprintf(buf, sizeof buf, "N%d G00 X%.4f Y%.4f ", n, x, y);
        } else if (k == 1) {
            std::snprintf(buf, sizeof buf, "N%d G01 Z-0.0500 F100.0 ", n);
        } else if (k == 39) {
            std::snprintf(buf, sizeof buf, "N%d G00 Z2.00000 ", n);
        } else if (k % 7 == 0) {
            std::snprintf(buf, sizeof buf, "N%d G02 X%.4f Y%.4f I0.5000 J0.0000 ", n, x + 1.0, y);
            x += 1.0;
        } else {
            x += 0.25;
            y += (k % 2) ? 0.125 : -0.125;
            std::snprintf(buf, sizeof buf, "N%d G01 X%.4f Y%.4f F300.0 ", n, x, y);
        }
        out.emplace_back(buf);
        n += 10;
    }
    out.emplace_back("( **END** )");
    out.emplace_back("N99990 M05");
    out.emplace_back("N99999 M02");
    return out;
}

const std::vector<std::string>& Program() {
    static const std::vector<std::string> lines = MakeProgram(kLines);
    return lines;
}

void BM_InterpReadExecute(benchmark::State& state) {
    const std::vector<std::string>& lines = Program();
    auto status = std::make_unique<mac_stat>();
    emcStatus = status.get();
    for (int i = 0; i < 3; ++i) {
        AXIS_MAX_VELOCITY[i] = 1.2;
        AXIS_MAX_ACCELERATION[i] = 120.0;
    }
    Clock::duration measured{};
    for (auto _ : state) {
        state.PauseTiming();
        meridal::ResetInterpForTest();
        meridal::ResetCanonForTest();
        Merid_GCode_Install(0);
        interp.synch();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(interp.execute(line.c_str()));
        measured += Clock::now() - t0;
    }
    readExecuteMs = Ms(measured) / static_cast<double>(state.iterations());
    Merid_GCode_UnInstall();
    emcStatus = nullptr;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_InterpReadExecute)->Unit(benchmark::kMillisecond);

// The reading phase alone (normalise, split into words, read and check the
// block), to tell the interpreter's share from the canonical layer's.
void BM_InterpReadOnly(benchmark::State& state) {
    const std::vector<std::string>& lines = Program();
    meridal::ResetInterpForTest();
    for (auto _ : state)
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(interp.read(line.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_InterpReadOnly)->Unit(benchmark::kMillisecond);

// The sum of every word's number of the lines, each converted with
// std::from_chars: the number parsing that reading a program cannot avoid.
double SumWordNumbers(const std::vector<std::string>& lines) {
    double sum = 0.0;
    for (const std::string& line : lines) {
        const char* p = line.data();
        const char* end = p + line.size();
        while (p < end) {
            if (std::isalpha(static_cast<unsigned char>(*p))) {
                ++p;
                double v = 0.0;
                const auto r = std::from_chars(p, end, v);
                if (r.ec == std::errc()) {
                    sum += v;
                    p = r.ptr;
                    continue;
                }
            }
            ++p;
        }
    }
    return sum;
}

void BM_BaselineFromChars(benchmark::State& state) {
    const std::vector<std::string>& lines = Program();
    const auto t0 = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(SumWordNumbers(lines));
    const double ownMs = Ms(Clock::now() - t0) / static_cast<double>(state.iterations());
    if (readExecuteMs > 0 && ownMs > 0)
        state.counters["ratio_interp"] = readExecuteMs / ownMs;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_BaselineFromChars)->Unit(benchmark::kMillisecond);

// Converts every word's number of the lines with std::from_chars; ms per pass.
double FromCharsMs(const std::vector<std::string>& lines, int passes) {
    const auto t0 = Clock::now();
    for (int i = 0; i < passes; ++i)
        benchmark::DoNotOptimize(SumWordNumbers(lines));
    return Ms(Clock::now() - t0) / passes;
}

void BM_LoadGCode80k(benchmark::State& state) {
    static const std::vector<std::string> lines = MakeProgram(80000);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "meridal_bench_interp_80k.ngc";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            out << line << '\n';
    }
    int32_t records = 0;
    uint64_t held = 0;
    Clock::duration measured{};
    for (auto _ : state) {
        const uint64_t before = __AllocatedBytes.load();
        const auto t0 = Clock::now();
        TGCode program(path.string().c_str());
        const bool loaded = program.Process();
        measured += Clock::now() - t0;
        if (!loaded || !program.Records) {
            meridal::bench::Fail(state, "the program did not load");
            break;
        }
        records = program.Records->count;
        held = __AllocatedBytes.load() - before;
    }
    std::filesystem::remove(path);
    const double loadMs =
        Ms(measured) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["records"] = records;
    state.counters["held_MB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = PeakRssMb();
    const double baseMs = FromCharsMs(lines, 3);
    if (baseMs > 0)
        state.counters["ratio_load"] = loadMs / baseMs;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_LoadGCode80k)->Unit(benchmark::kMillisecond);

// The 80,000-line program loaded once from a file, as the desk holds it; null
// when it did not load. Kept for the rest of the run.
TGCode* Loaded80k() {
    static const std::unique_ptr<TGCode> program = [] {
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / "meridal_bench_interp_80k_read.ngc";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (const std::string& line : MakeProgram(80000))
                out << line << '\n';
        }
        auto p = std::make_unique<TGCode>(path.string().c_str());
        const bool loaded = p->Process() && p->Records;
        std::filesystem::remove(path);
        return loaded ? std::move(p) : nullptr;
    }();
    return program.get();
}

// One pass over the loaded program's records by copy, in order, as the
// drawing, the program thread and the re-emitter read them.
void BM_ReadLoaded80k(benchmark::State& state) {
    TGCode* program = Loaded80k();
    if (!program) {
        meridal::bench::Fail(state, "the program did not load");
        return;
    }
    const Tarray* records = program->Records;
    for (auto _ : state) {
        double sum = 0.0;
        CMD_MERID_PARAMS_STRUCT r;
        for (int32_t i = 0; i < records->count; ++i) {
            if (!records->GetFromIndex(i, &r))
                break;
            sum += r.value[0] + r.value[6] + r.code;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * records->count);
}
BENCHMARK(BM_ReadLoaded80k)->Unit(benchmark::kMillisecond);

// The run-time estimate of the loaded program.
void BM_EstimateLoaded80k(benchmark::State& state) {
    TGCode* program = Loaded80k();
    if (!program) {
        meridal::bench::Fail(state, "the program did not load");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(program->CalcExecutionTime());
    state.SetItemsProcessed(state.iterations() * program->Records->count);
}
BENCHMARK(BM_EstimateLoaded80k)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
