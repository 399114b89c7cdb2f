// Copper rubout against baselines in the same run:
// - the full rubout of a 160 x 100 mm board at 1000 DPI with four rubout
//   tools, with every processor against one worker (at least
//   0.5 x min(processors, 4) times faster), with the speed-up a schedule
//   model of the waves gives from the jobs' own CPU times (model_x), which
//   the load of a shared machine does not change;
// - OptimizeRuboutHatches on 20,000 hatch segments against a bare loop that
//   computes the same four squared end distances for the same candidate
//   pairs (at most 1.5x);
// - the nearest-first order of 20,000 rubout contours against a plain
//   O(n^2) scan of their first points (at most 1.5x);
// - 10^6 machining-region point tests against 128 rectangles against bare
//   PointInPolygon over the same paths (at most 1.2x).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "platform/Platform.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "gcodegen/RuboutWriter.h"
#include "geometry/CNCVector.h"
#include "geometry/InsulationSettings.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/CNCSelect.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/JobSystem.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutPasses.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"

namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

// ---- the full rubout ----------------------------------------------------------------------

// The wall time of a run depends on how much of the machine the workers get;
// the CPU time each wave job spends on its own thread does not. The bench
// times every job on its thread and replays the run on an idle machine: a
// schedule model of the four waves with their start order, the 20 ms spacing
// of the first two and the worker limit.
constexpr int kFirstRuboutJob = 17, kRuboutJobs = 4 * 17;
std::array<meridal::ContentJobBody, kRuboutJobs> g_bodies{};
std::array<std::atomic<double>, kRuboutJobs> g_jobCpuMs{};

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

template <int K>
void TimedJob(CNCObject* c, int argument) {
    const double start = ThreadCpuMs();
    g_bodies[K](c, argument);
    g_jobCpuMs[K].store(ThreadCpuMs() - start, std::memory_order_relaxed);
}

template <int... K>
void TimeRuboutJobs(std::integer_sequence<int, K...>) {
    auto& bodies = meridal::ContentJobHooks().Bodies;
    ((g_bodies[K] = bodies[kFirstRuboutJob + K], bodies[kFirstRuboutJob + K] = &TimedJob<K>), ...);
}

// Milliseconds the waves take on `workers` workers when every job of them
// costs its measured CPU time; spacing: the pause after each start of the
// first two waves. A start waits for a free worker, a wave for its last job.
double ScheduleMs(int tools, int workers, double spacing) {
    struct Wave {
        int first, jobs;
        bool downward;
        double spacing;
    };
    const Wave waves[4] = {{0, tools, true, spacing},
                           {17, tools - 1, false, spacing},
                           {34, tools, false, 0},
                           {51, tools, false, 0}};
    double clock = 0;
    for (const Wave& w : waves) {
        std::vector<double> freeAt(static_cast<size_t>(std::max(workers, 1)), clock);
        double next = clock, end = clock;
        for (int n = 0; n < w.jobs; ++n) {
            const int t = w.downward ? w.jobs - 1 - n : n;
            auto worker = std::min_element(freeAt.begin(), freeAt.end());
            const double start = std::max(next, *worker);
            *worker = start + g_jobCpuMs[static_cast<size_t>(w.first + t)].load();
            end = std::max(end, *worker);
            next = start + (n + 1 < w.jobs ? w.spacing : 0);
        }
        clock = end;
    }
    return clock;
}

// 160 x 100 mm of pads on a 0.2 in grid with a track along every other row.
std::string BoardGerber() {
    std::string s = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0600*%\n%ADD11C,0.0120*%\n";
    char line[64];
    const int nx = 31, ny = 19;
    s += "D10*\n";
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            std::snprintf(line, sizeof line, "X%dY%dD03*\n", 1000 + i * 2000, 1000 + j * 2000);
            s += line;
        }
    s += "D11*\n";
    for (int j = 0; j < ny; j += 2) {
        std::snprintf(line, sizeof line, "X%dY%dD02*\nX%dY%dD01*\n", 1000, 1000 + j * 2000,
                      1000 + (nx - 1) * 2000, 1000 + j * 2000);
        s += line;
    }
    return s + "M02*\n";
}

CNCObject* Board() {
    static CNCObject* board = [] {
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        GTS = {};
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        fGlobalCancel = false;
        MaxThreadsMT = meridal::platform::UsableProcessors();
        meridal::InstallToolPathJobs();
        TimeRuboutJobs(std::make_integer_sequence<int, kRuboutJobs>{});
        const std::string path = "/tmp/meridal-bench-rubout-board.gbr";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            const std::string text = BoardGerber();
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        auto* c = new CNCObject();
        c->IncRef();
        c->DIS = ::DIS;
        if (!c->LoadGerber(path.c_str(), 200, 2, false, false, false, 0) || !c->Vector2)
            return static_cast<CNCObject*>(nullptr);
        ArrayRuboutToolTable = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 10);
        int key = 0;
        for (double d : {0.008, 0.02, 0.03125, 0.0625, 0.125}) {
            RUBOUT_TOOL_TABLE r{};
            r.diameter = r.tool.Diameter = d;
            ArrayRuboutToolTable->Insert(static_cast<uint64_t>(++key), &r);
        }
        Last_Rubout_Insulation_Tool_Index = 0;
        fProcessFullRubout = true;
        RuboutHatchesDirection = 1;
        const CNCVector* v = c->Vector2;
        // The whole first-pass image, in the content's frame.
        c->RuboutRect[0] = {0, 0, v->Width / 1000.0, v->Height / 1000.0};
        c->RuboutRectCount = 1;
        return c;
    }();
    return board;
}

void BM_FullRubout(benchmark::State& state) {
    CNCObject* c = Board();
    if (!c) {
        meridal::bench::Fail(state, "the board did not load");
        return;
    }
    const int threads = state.range(0) == 0 ? meridal::platform::UsableProcessors() : static_cast<int>(state.range(0));
    MaxThreadsMT = threads;
    static unsigned long run = 100;
    // CPU time of all threads: on a shared machine the workers may get far
    // less than a core each, which the wall time alone does not tell.
    auto processCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec + t.tv_nsec * 1e-9;
    };
    const double cpu0 = processCpu();
    const auto wall0 = std::chrono::steady_clock::now();
    double jobsMs = 0, oneMs = 0, modelMs = 0, unspacedMs = 0;
    for (auto _ : state) {
        c->ResetRubout();
        for (auto& ms : g_jobCpuMs)
            ms.store(0);
        benchmark::DoNotOptimize(c->PolyVectorRubout(++run));
        state.PauseTiming();
        const int tools = meridal::RuboutToolCount();
        for (const auto& ms : g_jobCpuMs)
            jobsMs += ms.load();
        oneMs += ScheduleMs(tools, 1, 20);
        modelMs += ScheduleMs(tools, threads, 20);
        unspacedMs += ScheduleMs(tools, threads, 0);
        state.ResumeTiming();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    MaxThreadsMT = meridal::platform::UsableProcessors();
    state.counters["cpu_ms"] = (processCpu() - cpu0) * 1e3 / state.iterations();
    // Cores actually busy on average: near 1 with one worker; with more
    // workers, well below their number means the machine was not ours.
    state.counters["busy_cores"] = wall > 0 ? (processCpu() - cpu0) / wall : 0;
    state.counters["threads"] = threads;
    // The idle-machine speed-up of this run's jobs over one worker, with the
    // spacing and, to show what the spacing costs, without it. The jobs' CPU
    // time of the two rows compared tells how much dearer a job gets when
    // others run beside it.
    state.counters["model_x"] = modelMs > 0 ? oneMs / modelMs : 0;
    state.counters["model_x_unspaced"] = unspacedMs > 0 ? oneMs / unspacedMs : 0;
    state.counters["jobs_cpu_ms"] = jobsMs / state.iterations();
    state.counters["contours"] = c->GetToolPathContours_Rubout(4);
}
// Arg 1: one worker (the baseline); 0: every processor.
BENCHMARK(BM_FullRubout)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// ---- joining hatch segments ----------------------------------------------------------------

// 20,000 X-serpentine segments: 400 rows of 50 segments (gaps between
// islands), every segment left to right, as the clipping leaves them.
Paths Hatches() {
    static const Paths h = [] {
        Paths p;
        const double d = 31.25, u = 25400.0;
        for (int row = 0; row < 400; ++row)
            for (int k = 0; k < 50; ++k) {
                const auto y = static_cast<ClipperLib::cInt>(row * 20 * u);
                const auto x0 = static_cast<ClipperLib::cInt>((k * 300 + (row % 3)) * u);
                const auto x1 = static_cast<ClipperLib::cInt>((k * 300 + 200 + (row % 5)) * u);
                p.push_back({{x0, y}, {x1, y}});
            }
        (void)d;
        return p;
    }();
    return h;
}

void BM_OptimizeRuboutHatches(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Paths h = Hatches();
        state.ResumeTiming();
        OptimizeRuboutHatches(true, h, 31.25);
        benchmark::DoNotOptimize(h.size());
    }
}
BENCHMARK(BM_OptimizeRuboutHatches)->Unit(benchmark::kMillisecond);

double Sq(const IntPoint& a, const IntPoint& b) {
    const double dx = static_cast<double>(a.X - b.X), dy = static_cast<double>(a.Y - b.Y);
    return dx * dx + dy * dy;
}

// The same scan, candidate for candidate, keeping only the two ends of the
// growing serpentine instead of its points.
void BM_HatchJoinBaseline(benchmark::State& state) {
    const Paths& source = Hatches();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<IntPoint, IntPoint>> L;
        L.reserve(source.size());
        for (size_t i = source.size(); i-- > 0;)
            L.emplace_back(source[i].front(), source[i].back());
        state.ResumeTiming();
        const size_t N = L.size();
        const double reach = 1.5 * 31.25 * 25400.0, limit = reach * reach;
        std::vector<uint8_t> done(N, 0);
        for (size_t pos = N - 2; pos >= 1; --pos) {
            if (done[pos])
                continue;
            IntPoint S = L[pos].first, E = L[pos].second;
            bool joined = true;
            while (joined) {
                joined = false;
                for (size_t j = pos; j-- > 0;) {
                    if (done[j])
                        continue;
                    const auto& [qs, qe] = L[j];
                    const double ds[4] = {Sq(S, qs), Sq(E, qe), Sq(S, qe), Sq(E, qs)};
                    int best = -1;
                    for (int k = 0; k < 4; ++k)
                        if (ds[k] < limit && (best < 0 || ds[k] < ds[best]))
                            best = k;
                    if (best < 0)
                        continue;
                    switch (best) {
                    case 0: S = E; E = qe; break;
                    case 1: E = qs; break;
                    case 2: S = E; E = qs; break;
                    default: E = qe; break;
                    }
                    done[j] = 1;
                    joined = true;
                    break;
                }
            }
            if (pos == 1)
                break;
        }
        benchmark::DoNotOptimize(done.data());
    }
}
BENCHMARK(BM_HatchJoinBaseline)->Unit(benchmark::kMillisecond);

// ---- nearest-first contour order ------------------------------------------------------------

const std::vector<meridal::RUBOUT_ENDS>& Contours() {
    static const std::vector<meridal::RUBOUT_ENDS> e = [] {
        std::vector<meridal::RUBOUT_ENDS> v;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> at(0, 6.0), step(-0.05, 0.05);
        for (int i = 0; i < 20000; ++i) {
            const double x = at(rng), y = at(rng);
            v.push_back({x, y, x + step(rng), y + step(rng)});
        }
        return v;
    }();
    return e;
}

void BM_OrderRuboutContours(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(meridal::OrderRuboutContours(Contours(), 0, 0).size());
}
BENCHMARK(BM_OrderRuboutContours)->Unit(benchmark::kMillisecond);

void BM_FirstPointScanBaseline(benchmark::State& state) {
    const auto& e = Contours();
    for (auto _ : state) {
        std::vector<uint8_t> used(e.size(), 0);
        double x = 0, y = 0;
        for (size_t round = 0; round < e.size(); ++round) {
            double best = 1e300;
            size_t found = 0;
            for (size_t i = 0; i < e.size(); ++i) {
                if (used[i])
                    continue;
                const double dx = e[i].fx - x, dy = e[i].fy - y, d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    found = i;
                }
            }
            used[found] = 1;
            x = e[found].lx;
            y = e[found].ly;
        }
        benchmark::DoNotOptimize(used.data());
    }
}
BENCHMARK(BM_FirstPointScanBaseline)->Unit(benchmark::kMillisecond);

// ---- machining-region point tests ---------------------------------------------------------

TCNCSelect& Regions() {
    static TCNCSelect s = [] {
        TCNCSelect t;
        for (int i = 0; i < 128; ++i) {
            const double x = 0.5 + (i % 16) * 0.3, y = 0.5 + (i / 16) * 0.3;
            const RECT_DOUBLE r{x, y, x + 0.2, y + 0.2};
            t.AddRect(&r);
        }
        return t;
    }();
    return s;
}

const std::vector<std::pair<double, double>>& Points() {
    static const std::vector<std::pair<double, double>> p = [] {
        std::vector<std::pair<double, double>> v;
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> x(0, 5.5), y(0, 3.2);
        for (int i = 0; i < 1000000; ++i)
            v.emplace_back(x(rng), y(rng));
        return v;
    }();
    return p;
}

void BM_IsInSide(benchmark::State& state) {
    TCNCSelect& s = Regions();
    fUseMechanicalLayerAsRegionCutout = false;
    for (auto _ : state) {
        int inside = 0;
        for (const auto& [x, y] : Points())
            inside += s.IsInSide(x, y);
        benchmark::DoNotOptimize(inside);
    }
    state.counters["regions"] = static_cast<double>(s.Regions.size());
}
BENCHMARK(BM_IsInSide)->Unit(benchmark::kMillisecond);

void BM_PointInPolygonBaseline(benchmark::State& state) {
    const Paths& regions = Regions().Regions;
    const double scale = (::DIS.DPI > 0 ? ::DIS.DPI : 1000.0) * 25400.0;
    for (auto _ : state) {
        int inside = 0;
        for (const auto& [x, y] : Points()) {
            const IntPoint p{static_cast<ClipperLib::cInt>(std::llround(x * scale)),
                             static_cast<ClipperLib::cInt>(std::llround(y * scale))};
            for (size_t i = regions.size(); i-- > 0;)
                if (ClipperLib::PointInPolygon(p, regions[i]) == 1) {
                    ++inside;
                    break;
                }
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_PointInPolygonBaseline)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
