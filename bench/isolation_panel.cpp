// One isolation pass with a 0.2 mm tool over the densest copper layer of the
// test boards (SE_SG_IF_V2.GTL) repeated into 3 x 3 and 6 x 6 panels:
// - BM_PanelPassWhole/<panel>: the pass with the copper merged in one library
//   call on one thread, as before the merge was split: the baseline, run only
//   with MERIDAL_BENCH_SLOW set (18 s for the 3 x 3 panel, minutes for the
//   6 x 6: alone more than the bench/ run may take);
// - BM_PanelPass/<panel>/<workers>: the pass with the merge split over that
//   many workers (1 and 8).
// Counters: peak_mb is the most memory the pass held at once (every
// allocation of the process counted, the board's records excluded; summed
// per thread, so exact within a megabyte or two);
// progress_gap_ms the longest time between two progress reports (gap_ends_at
// the percentage that ended it), and progress_gap_cpu_ms the most processor
// time the process spent between two (with one worker the pass's own time
// between them, waits for a processor left out; summed over the workers
// with more);
// vs_one_worker and vs_whole the time of one worker and of the baseline over
// this run's, peak_vs_whole the peak against the baseline's (same process).
// Expected: 8 workers at least 4x one worker and 3x the baseline; peak_mb on
// the 6 x 6 panel at most a quarter of the baseline's.
//
// Each process makes one untimed pass before its first timed one.
//
// BM_PanelCancel: a stop request at a random moment of the pass on the 3 x 3
// panel; cancel_ms is the longest time from the request to the pass's
// return (expected under 500).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/PolygonMerge.h"
#include "gerber/Gerber.h"

namespace {

// Live and peak bytes of every operator new of the process. Each thread sums
// its own allocations and adds them to the shared figures only once they
// reach kFlushBytes either way: one shared counter touched by every
// allocation of eight workers is contention the program itself does not
// have. The peak is then exact within threads x kFlushBytes.
constexpr int64_t kFlushBytes = 256 * 1024;
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};

void AddShared(int64_t bytes) {
    const int64_t now = gLive.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

struct ThreadSum {
    int64_t bytes = 0;
    ~ThreadSum() { // a thread's rest when it ends
        AddShared(bytes);
        bytes = 0;
    }
};
thread_local ThreadSum tSum;

void Count(int64_t bytes) {
    ThreadSum& t = tSum;
    t.bytes += bytes;
    if (t.bytes >= kFlushBytes || t.bytes <= -kFlushBytes) {
        AddShared(t.bytes);
        t.bytes = 0;
    }
}

// The calling thread's rest added, so that a figure read there is complete
// but for the other threads' rests.
int64_t LiveNow() {
    AddShared(tSum.bytes);
    tSum.bytes = 0;
    return gLive.load();
}

} // namespace

// Each block carries its size in front so that delete can count it out.
void* operator new(std::size_t n) {
    void* p = std::malloc(n + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = n;
    Count(static_cast<int64_t>(n));
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p)
        return;
    char* b = static_cast<char*>(p) - 16;
    Count(-static_cast<int64_t>(*reinterpret_cast<std::size_t*>(b)));
    std::free(b);
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr double kToolDots = 0.2 / 25.4 * 1000; // 0.2 mm at 1000 DPI

std::string BoardFile() { return meridal::bench::DataFile("gerber/SE_SG_IF_V2.GTL"); }

// The board's records, and an n x n panel of copies 100 dots apart.
struct Panel {
    explicit Panel(int n) {
        FILE* f = std::fopen(BoardFile().c_str(), "rb");
        if (!f)
            return;
        gerber = std::make_unique<Gerber>(f, 1000, kToolDots, false, false, false, 0, false);
        std::fclose(f);
        Tarray* one = gerber->Records;
        double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
        VECTOR_INFO v;
        for (int32_t i = 0; i < one->count; ++i) {
            one->GetFromIndex(i, &v);
            x0 = std::min(x0, v.X1);
            x1 = std::max(x1, v.X1);
            y0 = std::min(y0, v.Y1);
            y1 = std::max(y1, v.Y1);
        }
        const double dx = x1 - x0 + 100, dy = y1 - y0 + 100;
        records = std::make_unique<Tarray>(static_cast<int32_t>(sizeof(VECTOR_INFO)), 1, 100000);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                for (int32_t i = 0; i < one->count; ++i) {
                    one->GetFromIndex(i, &v);
                    v.X1 += c * dx;
                    v.Y1 += r * dy;
                    if (v.PlotMode != 0) { // an arc keeps its angles in X2, Y2
                        v.X2 += c * dx;
                        v.Y2 += r * dy;
                    }
                    records->Insert(static_cast<uint64_t>(records->count) + 1, &v);
                }
            }
        }
        ok = true;
    }
    std::unique_ptr<Gerber> gerber; // owns the outline points the copies share
    std::unique_ptr<Tarray> records;
    bool ok = false;
};

Panel& PanelOf(int n) {
    static std::map<int, std::unique_ptr<Panel>> panels;
    auto& p = panels[n];
    if (!p)
        p = std::make_unique<Panel>(n);
    return *p;
}

// Longest gap between two progress reports of the running pass, in time and
// in the process's processor time.
std::atomic<int64_t> gLastReport{0};
std::atomic<int64_t> gLongestGap{0};
std::atomic<int64_t> gLastReportCpu{0};
std::atomic<int64_t> gLongestCpuGap{0};
std::atomic<int> gGapEndsAt{0};
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t CpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}
void OnProgress(uint64_t, const char* text) {
    const int64_t now = NowUs();
    const int64_t gap = now - gLastReport.exchange(now);
    if (gap > gLongestGap.load()) {
        gLongestGap.store(gap);
        gGapEndsAt.store(text ? std::atoi(text) : 100);
    }
    const int64_t cpu = CpuUs();
    const int64_t cpuGap = cpu - gLastReportCpu.exchange(cpu);
    if (cpuGap > gLongestCpuGap.load())
        gLongestCpuGap.store(cpuGap);
}

struct PassResult {
    double seconds = 0;
    double peakMb = 0;
    size_t polygons = 0;
};

PassResult RunPass(Panel& panel, bool whole, int workers) {
    const int64_t before = LiveNow();
    gPeak.store(before);
    std::unique_ptr<Tarray> registry(meridal::NewArcRegistry());
    auto layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, panel.records.get(), "panel",
                                             nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    layer->SetDIS(&view, kPassLayerIndex);
    layer->PolyVectorInit(kToolDots + 0.001, true, 1, registry.get(), false);
    meridal::SetPolygonMergeWhole(whole);
    meridal::SetPolygonMergeWorkers(workers);
    gLastReport.store(NowUs());
    gLastReportCpu.store(CpuUs());
    const auto t0 = std::chrono::steady_clock::now();
    unsigned char progress = 0;
    layer->PolyVectorProcess(&progress);
    PassResult r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    OnProgress(0, nullptr);
    r.polygons = layer->PolyVectorInfo.Polygons.size();
    LiveNow();
    r.peakMb = static_cast<double>(gPeak.load() - before) / (1024.0 * 1024.0);
    meridal::SetPolygonMergeWhole(false);
    meridal::SetPolygonMergeWorkers(0);
    return r;
}

// Results of the whole merge and of one worker per panel, for the ratios.
std::map<int, PassResult> gWhole, gOneWorker;

// The whole merge takes 18 s on the 3 x 3 panel and minutes on the 6 x 6: it
// runs only when MERIDAL_BENCH_SLOW is set, so that the bench/ run stays short.
bool SlowRuns() { return std::getenv("MERIDAL_BENCH_SLOW") != nullptr; }

void Report(benchmark::State& state, const PassResult& last) {
    state.counters["seconds"] = last.seconds;
    state.counters["peak_mb"] = last.peakMb;
    state.counters["progress_gap_ms"] = static_cast<double>(gLongestGap.load()) / 1000.0;
    state.counters["progress_gap_cpu_ms"] = static_cast<double>(gLongestCpuGap.load()) / 1000.0;
    state.counters["gap_ends_at"] = gGapEndsAt.load();
    state.counters["polygons"] = static_cast<double>(last.polygons);
}

// The timed passes of one benchmark, with the counters of the last; false
// when the board could not be read.
bool TimedPasses(benchmark::State& state, int n, bool whole, int workers, PassResult& last) {
    Panel& panel = PanelOf(n);
    if (!panel.ok) {
        meridal::bench::Fail(state, "board not readable: " + BoardFile());
        return false;
    }
    // A process's first pass is 1.3-1.7x slower than the later ones (its heap
    // and the merge's helper threads are new): one untimed pass goes first, so
    // that a case's figure does not depend on the cases run before it.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        RunPass(panel, false, 8);
    }
    meridal::SetProgressObserver(OnProgress);
    gLongestGap.store(0);
    gLongestCpuGap.store(0);
    for (auto _ : state) {
        last = RunPass(panel, whole, workers);
        state.SetIterationTime(last.seconds);
    }
    meridal::SetProgressObserver(nullptr);
    Report(state, last);
    return true;
}

void BM_PanelPassWhole(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    if (!SlowRuns()) {
        state.SkipWithError("set MERIDAL_BENCH_SLOW to run the whole merge of this panel");
        return;
    }
    PassResult last;
    if (!TimedPasses(state, n, true, 1, last))
        return;
    gWhole[n] = last;
}

void BM_PanelPass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int workers = static_cast<int>(state.range(1));
    PassResult last;
    if (!TimedPasses(state, n, false, workers, last))
        return;
    if (workers == 1)
        gOneWorker[n] = last;
    if (gOneWorker.count(n) && workers > 1)
        state.counters["vs_one_worker"] = gOneWorker[n].seconds / last.seconds;
    if (gWhole.count(n)) {
        state.counters["vs_whole"] = gWhole[n].seconds / last.seconds;
        state.counters["peak_vs_whole"] = last.peakMb / gWhole[n].peakMb;
    }
}

void BM_PanelCancel(benchmark::State& state) {
    Panel& panel = PanelOf(3);
    if (!panel.ok) {
        meridal::bench::Fail(state, "board not readable: " + BoardFile());
        return;
    }
    // Stops fall within the first two seconds, the length of the pass.
    const double full = 2.0;
    std::mt19937 random(12345);
    double worst = 0;
    for (auto _ : state) {
        std::uniform_real_distribution<double> at(0.05, std::max(0.1, full * 0.5));
        const double delay = at(random);
        std::atomic<int64_t> requested{0};
        fGlobalCancel.store(false);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            requested.store(NowUs());
            fGlobalCancel.store(true);
        });
        RunPass(panel, false, static_cast<int>(state.range(0)));
        const int64_t returned = NowUs();
        stopper.join();
        fGlobalCancel.store(false);
        worst = std::max(worst, static_cast<double>(returned - requested.load()) / 1000.0);
    }
    state.counters["cancel_ms"] = worst;
}

BENCHMARK(BM_PanelPassWhole)->Arg(3)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PanelPass)->Args({3, 1})->Args({3, 8})->Args({6, 1})->Args({6, 8})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PanelCancel)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

MERIDAL_BENCHMARK_MAIN()
