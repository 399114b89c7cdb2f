// Speed of the accounted heap and of Tarray against the plain library forms.
// Targets: wrappers at most 1.5x malloc from 1, 4 and 8 threads; Tarray sorted
// inserts and finds at most 1.5x a vector with lower_bound. BM_FarMalloc
// prints "ratio_vs_malloc": its thread CPU time per round over BM_Malloc's with
// as many threads, measured before it in the same run.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"

namespace {

double ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// CPU ns per round of each thread of BM_Malloc's last run, by thread count;
// benchmark runs a function several times, the last run is the one reported.
std::atomic<double> mallocNs[9][8];

double MallocAverage(int threads) {
    double sum = 0;
    for (int i = 0; i < threads; ++i)
        sum += mallocNs[threads][i];
    return sum / threads;
}

void BM_Malloc(benchmark::State& state) {
    const double t0 = ThreadCpuNs();
    for (auto _ : state) {
        for (uint32_t i = 0; i < 64; ++i) {
            void* p = std::malloc(16 + i * 8);
            benchmark::DoNotOptimize(p);
            std::free(p);
        }
    }
    const int n = state.threads();
    if (n <= 8 && state.iterations() > 0)
        mallocNs[n][state.thread_index()] =
            (ThreadCpuNs() - t0) / static_cast<double>(state.iterations());
}

void BM_FarMalloc(benchmark::State& state) {
    const double t0 = ThreadCpuNs();
    for (auto _ : state) {
        for (uint32_t i = 0; i < 64; ++i) {
            void* p = __farmalloc(16 + i * 8);
            benchmark::DoNotOptimize(p);
            __farfree_Ex2(p);
        }
    }
    const int n = state.threads();
    if (n <= 8 && MallocAverage(n) > 0 && state.iterations() > 0) {
        const double own = (ThreadCpuNs() - t0) / static_cast<double>(state.iterations());
        state.counters["ratio_vs_malloc"] =
            benchmark::Counter(own / MallocAverage(n), benchmark::Counter::kAvgThreads);
    }
}
// Each thread count's pair runs back to back: a one-thread run that follows
// the eight-thread ones finds the heap as those left it, and the wrappers'
// one-thread figure swung between 1.0 and 2.7 times malloc with the order.
BENCHMARK(BM_Malloc)->Threads(1);
BENCHMARK(BM_FarMalloc)->Threads(1);
BENCHMARK(BM_Malloc)->Threads(4);
BENCHMARK(BM_FarMalloc)->Threads(4);
BENCHMARK(BM_Malloc)->Threads(8);
BENCHMARK(BM_FarMalloc)->Threads(8);

std::vector<uint64_t> Keys(size_t n) {
    std::vector<uint64_t> keys(n);
    uint64_t s = 88172645463325252ull;
    for (auto& k : keys) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        k = s;
    }
    return keys;
}

constexpr size_t kCount = 1000000;

void BM_VectorSortedInsertFind(benchmark::State& state) {
    const auto keys = Keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::pair<uint64_t, uint32_t>> v;
        v.reserve(keys.size());
        for (uint64_t k : keys) {
            auto it = std::lower_bound(v.begin(), v.end(), std::make_pair(k, 0u));
            if (it == v.end() || it->first != k)
                v.insert(it, {k, 1u});
        }
        size_t found = 0;
        for (uint64_t k : keys)
            found += std::binary_search(v.begin(), v.end(), std::make_pair(k, 1u));
        benchmark::DoNotOptimize(found);
    }
}

void BM_TarraySortedInsertFind(benchmark::State& state) {
    const auto keys = Keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Tarray a(0, 1, 50000);
        for (uint64_t k : keys)
            a.Insert(k, nullptr);
        size_t found = 0;
        for (uint64_t k : keys)
            found += a.Find2(k) >= 0;
        benchmark::DoNotOptimize(found);
    }
}

// Random keys make both containers shift half the block per insert, so the
// million-key run measures memmove; the in-order run is the common case.
BENCHMARK(BM_VectorSortedInsertFind)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TarraySortedInsertFind)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_VectorAppendInOrder(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint64_t> v;
        for (uint64_t k = 0; k < kCount; ++k) {
            auto it = std::lower_bound(v.begin(), v.end(), k);
            v.insert(it, k);
        }
        size_t found = 0;
        for (uint64_t k = 0; k < kCount; ++k)
            found += std::binary_search(v.begin(), v.end(), k);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_VectorAppendInOrder)->Unit(benchmark::kMillisecond);

void BM_TarrayAppendInOrder(benchmark::State& state) {
    for (auto _ : state) {
        Tarray a(0, 1, 50000);
        for (uint64_t k = 0; k < kCount; ++k)
            a.Insert(k, nullptr);
        size_t found = 0;
        for (uint64_t k = 0; k < kCount; ++k)
            found += a.Find2(k) >= 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_TarrayAppendInOrder)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
