// The program object's two hot paths against plain baselines in the same run:
// - the run-time estimate over 10^6 records against a loop over the same
//   records that only sums straight distances (target: at most 3x);
// - interpreting a 100,000-line text with its line index against the
//   interpreter's own execute loop over the same lines (target: at most 1.5x).

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "interpreter/Canon.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"
#include "settings/MachineSettings.h"

namespace {

// A whole number of the generator's 50-record cycles, 20,000 of them. Both record benchmarks also
// report it as their item count, so their rates compare record for record.
constexpr int kRecords = 1000000;
// The text has this many lines in all: three of setup, a body filled up to one short of the count,
// and M02 last.
constexpr int kLines = 100000;

// A milling program's mix: feed rate, plunge, feeds and arcs, retract.
TGCode* RecordProgram() {
    // Built on the first call and then shared, so both record benchmarks walk the same records.
    static TGCode* program = [] {
        auto* p = new TGCode(nullptr);
        p->Records = meridal::NewGCodeArray(kRecords);
        CMD_MERID_PARAMS_STRUCT r{};
        double x = 0.0;
        double y = 0.0;
        for (int i = 0; i < kRecords; ++i) {
            // Cleared for every record, or the direction and the upper values of an arc would stay
            // in the records after it.
            r = CMD_MERID_PARAMS_STRUCT{};
            // The place in the cycle picks the record: 0 to 2 are the feed rate, traverse and
            // plunge, then 9, 18, 27, 36 and 45 are arcs and the other 42 are feeds. One cycle
            // moves x on by 5 * 0.2 + 42 * 0.05 = 3.1, while y comes back to about 0 because 21
            // feeds go up and 21 go down.
            const int k = i % 50;
            if (k == 0) {
                r.code = meridal::kCodeSetFeedRate;
                r.value[0] = 0.5;
            } else if (k == 1) {
                r.code = meridal::kCodeStraightTraverse;
                r.value[0] = x, r.value[1] = y, r.value[2] = 0.1;
            } else if (k == 2) {
                r.code = meridal::kCodeStraightFeed;
                r.value[0] = x, r.value[1] = y, r.value[2] = -0.01;
            } else if (k % 9 == 0) {
                // The first pair is the current position, the second lies 0.2 further along x and
                // the third halfway between them. x moves on only after the record is filled,
                // whereas a feed below moves first and stores its end point.
                r.code = meridal::kCodeArcFeed;
                r.value[0] = x, r.value[1] = y;
                r.value[2] = x + 0.2, r.value[3] = y;
                r.value[4] = x + 0.1, r.value[5] = y;
                r.direction = -1;
                x += 0.2;
            } else {
                x += 0.05;
                y += (k % 2) ? 0.03 : -0.03;
                r.code = meridal::kCodeStraightFeed;
                r.value[0] = x, r.value[1] = y, r.value[2] = -0.01;
            }
            // Keys start at 1, one above the loop counter.
            p->Records->InsertAppend(static_cast<uint64_t>(i) + 1, &r);
        }
        return p;
    }();
    return program;
}

void BM_CalcExecutionTime(benchmark::State& state) {
    // Fetched before the loop, so that building the million records is not timed.
    TGCode* p = RecordProgram();
    for (auto _ : state)
        benchmark::DoNotOptimize(p->CalcExecutionTime());
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CalcExecutionTime)->Unit(benchmark::kMillisecond);

void BM_SumStraightDistances(benchmark::State& state) {
    TGCode* p = RecordProgram();
    for (auto _ : state) {
        double x = 0.0, y = 0.0, z = 0.0, sum = 0.0;
        CMD_MERID_PARAMS_STRUCT r;
        for (int32_t i = 0; i < p->Records->count; ++i) {
            if (!p->Records->GetFromIndex(i, &r))
                break;
            // Relies on the numeric order of the codes: whatever lies from straight traverse to
            // arc feed counts as motion, and anything else leaves the position as it was.
            if (r.code < meridal::kCodeStraightTraverse || r.code > meridal::kCodeArcFeed)
                continue;
            const double dx = r.value[0] - x, dy = r.value[1] - y, dz = r.value[2] - z;
            sum += std::sqrt(dx * dx + dy * dy + dz * dz);
            x = r.value[0], y = r.value[1], z = r.value[2];
        }
        // Without a use of the sum the compiler could drop the whole loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_SumStraightDistances)->Unit(benchmark::kMillisecond);

const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out = {"G90", "G20", "G00 Z0.1"};
        char buf[128];
        double x = 0.0;
        double y = 0.0;
        while (static_cast<int>(out.size()) < kLines - 1) {
            // The three setup lines already count, so the body enters the 40-line pattern at k =
            // 3, with a feed; the first contour with its own rapid and plunge starts at index 40.
            // The last index, 99,999, would be k = 39, so M02 stands where that contour's retract
            // would.
            const int k = static_cast<int>(out.size()) % 40;
            if (k == 0) {
                // Each contour starts again near the origin: the table's
                // reach is 2 m, and a program that walks past it is refused.
                x = 0.0;
                std::snprintf(buf, sizeof buf, "G00 X%.4f Y%.4f", x, y);
            } else if (k == 1)
                std::snprintf(buf, sizeof buf, "G01 Z-0.0050 F10.0 (cut)");
            else if (k == 39)
                std::snprintf(buf, sizeof buf, "G00 Z0.1000");
            else {
                x += 0.01;
                // Unlike x, y is carried from contour to contour. A full one has 18 odd and 19
                // even feeds and so ends 0.005 lower; some 2,500 of them drift to about -12.5
                // inches, still well within the reach.
                y += (k % 2) ? 0.005 : -0.005;
                std::snprintf(buf, sizeof buf, "G01 X%.4f Y%.4f F20.0", x, y);
            }
            out.emplace_back(buf);
        }
        out.emplace_back("M02");
        return out;
    }();
    return lines;
}

void BM_ProcessText(benchmark::State& state) {
    std::string text;
    for (const std::string& line : Lines())
        text += line + "\n";
    fShowGCodeRunTimeInfo = false;
    for (auto _ : state) {
        // The resets and the new program object stay out of the time, and no iteration starts with
        // interpreter state left by the one before.
        state.PauseTiming();
        meridal::ResetInterpForTest();
        meridal::ResetCanonForTest();
        auto program = std::make_unique<TGCode>(nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(program->Process(text.c_str()));
        state.PauseTiming();
        // Destroyed while the clock is stopped, so that freeing the program does not count as
        // processing.
        program.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ProcessText)->Unit(benchmark::kMillisecond);

void BM_InterpExecuteLines(benchmark::State& state) {
    const std::vector<std::string>& lines = Lines();
    auto status = std::make_unique<mac_stat>();
    for (auto _ : state) {
        state.PauseTiming();
        meridal::ResetInterpForTest();
        meridal::ResetCanonForTest();
        emcStatus = status.get();
        // Set again in each iteration, after the resets and before the install and synch, so every
        // run begins with the same axis limits.
        for (int i = 0; i < 3; ++i) {
            AXIS_MAX_VELOCITY[i] = 1.2;
            AXIS_MAX_ACCELERATION[i] = 120.0;
        }
        Merid_GCode_Install(0);
        interp.synch();
        state.ResumeTiming();
        for (const std::string& line : lines)
            benchmark::DoNotOptimize(interp.execute(line.c_str()));
    }
    Merid_GCode_UnInstall();
    // The global only borrows the block that status owns, so it is cleared before the block is
    // freed on return.
    emcStatus = nullptr;
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_InterpExecuteLines)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
