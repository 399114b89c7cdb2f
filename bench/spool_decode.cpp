// Decoding a printed A4 page at 1000 dpi from memory, with crop and erosion
// (what the spool watcher does for one page), against FilterBitmap alone on
// the same page: at most 3 times. The longest hold of the page queue's lock
// while the page is appended must stay under a tenth of that FilterBitmap
// time ("lock_ratio").

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <algorithm>
#include <ctime>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/TextBitmaps.h"
#include "importers/PageQueue.h"
#include "importers/SpoolDecoder.h"

namespace {

using namespace meridal;

constexpr int kWidth = 8268, kLines = 11693;
constexpr int kBytes = (kWidth + 7) / 8;

// Text-like rows: runs of dots on every line, as a printed page of tracks.
std::vector<uint8_t> Row(int y) {
    std::vector<uint8_t> row(kBytes, 0);
    std::mt19937 rng(static_cast<unsigned>(y / 40));
    for (int i = 0; i < kBytes; i += 1 + static_cast<int>(rng() % 7))
        row[i] = (y / 8) % 3 ? 0xFF : 0x3C;
    return row;
}

const std::string& PageStream() {
    static const std::string s = [] {
        std::string t = "#StartJob#Res1000#SizeA4<" + std::to_string(kLines) + "," +
                        std::to_string(kWidth) + ">#BeginDoc#BeginPage";
        for (int y = 0; y < kLines; ++y) {
            const auto row = Row(y);
            t += "#MoveCursorY<" + std::to_string(y) + ">";
            t.append(reinterpret_cast<const char*>(row.data()), row.size());
        }
        return t + "#EndPage#EndDoc";
    }();
    return s;
}

// This thread's CPU time in seconds: the machine's other load changes the
// wall time of a page that faults in 12 MB far more than the work.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::vector<uint8_t> FilterPage(int* bpr) {
    *bpr = ((kWidth + 31) / 32) * 4;
    std::vector<uint8_t> page(static_cast<size_t>(*bpr) * kLines);
    for (int y = 0; y < kLines; ++y) {
        const auto row = Row(y);
        std::memcpy(page.data() + static_cast<size_t>(y) * *bpr, row.data(), row.size());
    }
    return page;
}

// The best of a few FilterBitmap runs on the page, in seconds.
double FilterSeconds() {
    static const double best = [] {
        int bpr = 0;
        const std::vector<uint8_t> page = FilterPage(&bpr);
        double b = 1e9;
        for (int i = 0; i < 5; ++i) {
            std::vector<uint8_t> work = page;
            const double t0 = CpuSeconds();
            FilterBitmap(kWidth, kLines, bpr, work.data());
            b = std::min(b, CpuSeconds() - t0);
        }
        return b;
    }();
    return best;
}

void BM_FilterBitmapA4(benchmark::State& state) {
    int bpr = 0;
    const std::vector<uint8_t> page = FilterPage(&bpr);
    std::vector<uint8_t> work(page.size());
    for (auto _ : state) {
        state.PauseTiming();
        work = page;
        state.ResumeTiming();
        benchmark::DoNotOptimize(FilterBitmap(kWidth, kLines, bpr, work.data()));
    }
}
BENCHMARK(BM_FilterBitmapA4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeA4PageIntoQueue(benchmark::State& state) {
    const std::string& s = PageStream();
    const double filter = FilterSeconds();
    InstallArrayBitmapQueue();
    ResetArrayBitmapQueueLockTiming();
    double best = 1e9, first = -1;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        TNTPRNDecode decoder;
        const SpoolDecodeResult r =
            decoder.ConvertMemory(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        if (!r.ok || !r.page) {
            meridal::bench::Fail(state, r.reason.c_str());
            break;
        }
        best = std::min(best, CpuSeconds() - t0);
        if (first < 0)
            first = CpuSeconds() - t0;
        state.PauseTiming();
        MERID_BITMAP_INFO_STRUCT page{};
        if (GetArrayBitmapQueueItem(&page))
            __farfree_Ex1(&page.Bits);
        state.ResumeTiming();
    }
    UnInstallArrayBitmapQueue();
    state.counters["longest_lock_us"] = ArrayBitmapQueueLongestLockNs() / 1000.0;
    state.counters["filter_ms"] = filter * 1e3;
    // Best decode against best filter, in CPU time: at most 3.
    state.counters["ratio"] = best / filter;
    // The first decode of the process, on pages the heap has never handed
    // out: what a single print job costs.
    state.counters["first_ratio"] = first / filter;
    // Longest lock hold against the filter: at most 0.1.
    state.counters["lock_ratio"] = ArrayBitmapQueueLongestLockNs() * 1e-9 / filter;
}
BENCHMARK(BM_DecodeA4PageIntoQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

MERIDAL_BENCHMARK_MAIN()
