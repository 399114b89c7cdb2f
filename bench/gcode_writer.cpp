// The G-code writer's two hot paths against plain baselines in the same run:
// - the nearest-first order of the path programs for 1k, 10k and 20k
//   contours against a plain O(n^2) scan over a std::vector of first points
//   (target: at most 1.5x);
// - 10^6 feed moves into the output buffer against std::to_chars into a
//   std::string (target: at most 1.5x).

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "foundation/TextBuffer.h"
#include "gcodegen/ContourOrder.h"
#include "gcodegen/GCodeSettings.h"
#include "geometry/CNCVector.h"

namespace {

constexpr int kMoves = 1000000;

std::vector<meridal::ORDER_CANDIDATE> RandomContours(int n) {
    // The fixed seed gives both ordering benchmarks the same contours for a given n, and the same
    // ones again in every run.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> d(0, 100000);
    std::vector<meridal::ORDER_CANDIDATE> c(static_cast<size_t>(n));
    for (auto& k : c) {
        // A contour is entered at (x, y) and left at (nx, ny). The two are drawn independently, so
        // the next search starts from a place unrelated to the last entry point.
        k.x = d(rng);
        k.y = d(rng);
        k.nx = d(rng);
        k.ny = d(rng);
        // With every candidate usable, the baseline can do without the flag.
        k.usable = true;
    }
    return c;
}

void BM_OrderNearestFirst(benchmark::State& state) {
    const auto contours = RandomContours(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Declared inside the loop so that each iteration starts its search at the origin.
        double px = 0, py = 0;
        auto order = meridal::OrderNearestFirst(contours, px, py);
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_OrderNearestFirst)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Baseline: the same greedy search written plainly over the first points.
void BM_OrderPlainScan(benchmark::State& state) {
    const auto contours = RandomContours(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        struct P {
            double x, y, nx, ny;
            int index;
        };
        // Refilled in each iteration because the search empties it; the copying is part of the
        // baseline's time.
        std::vector<P> left;
        for (size_t i = 0; i < contours.size(); ++i)
            left.push_back({contours[i].x, contours[i].y, contours[i].nx, contours[i].ny,
                            static_cast<int>(i)});
        std::vector<int> order;
        double px = 0, py = 0;
        while (!left.empty()) {
            size_t best = 0;
            double bd = 1e300;
            // Runs from the back with a strict comparison, so of two equally near contours the one
            // with the higher index wins: if 2 and 7 tie, 7 is met first and 2 does not replace
            // it. Squared distances give the same order as true ones without a square root.
            for (size_t i = left.size(); i-- > 0;) {
                const double d = (left[i].x - px) * (left[i].x - px) +
                                 (left[i].y - py) * (left[i].y - py);
                if (d < bd) {
                    bd = d;
                    best = i;
                }
            }
            // The stored index is needed because positions in the vector shift with each erase.
            // The index and the exit point must both be read before the entry is erased.
            order.push_back(left[best].index);
            px = left[best].nx;
            py = left[best].ny;
            // Closes the gap instead of swapping in the last entry, which keeps the contours in
            // index order for the tie rule. For 20,000 contours the scans make 20,000 * 20,001 / 2
            // = 200,010,000 distance tests.
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(best));
        }
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_OrderPlainScan)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_FeedMovesIntoOutputBuffer(benchmark::State& state) {
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, "bench.gbr", nullptr, nullptr);
    // The baseline repeats these two settings by hand: it divides by 1000 and counts y down from
    // 4.
    layer.DIS.DPI = 1000;
    layer.DIS.DeskHeight = 4;
    for (auto _ : state) {
        // Buffer and line number are globals, so both are reset or an iteration would carry on
        // from the text and numbering of the last.
        FreeOutputBuffer();
        cnc_LineNumber = 0;
        // The coordinate pairs repeat only after 12,000 moves, and x and y both change from each
        // move to the next, while depth and feed rate stay the same.
        for (int i = 0; i < kMoves; ++i)
            layer.GCode_MoveTo_Slow(i % 4000 + 0.25, i % 3000 + 0.5, -0.004, 15);
        benchmark::DoNotOptimize(lpOutputBuffer);
    }
    FreeOutputBuffer();
}
BENCHMARK(BM_FeedMovesIntoOutputBuffer)->Unit(benchmark::kMillisecond);

// Baseline: the same lines formatted with std::to_chars into a std::string.
void BM_FeedMovesToChars(benchmark::State& state) {
    for (auto _ : state) {
        std::string out;
        int line = 0;
        char buf[128];
        // G1, Z and F go into the first line alone, since their values hold for all the moves
        // after it.
        bool first = true;
        for (int i = 0; i < kMoves; ++i) {
            char* p = buf;
            *p++ = 'N';
            // to_chars writes no terminator and returns the end of what it wrote, which is where
            // the next word goes. The longest line is the first, at 41 characters, so buf has
            // ample room.
            p = std::to_chars(p, buf + sizeof buf, ++line).ptr;
            if (first) {
                std::memcpy(p, " G1", 3);
                p += 3;
            }
            std::memcpy(p, " X", 2);
            p = std::to_chars(p + 2, buf + sizeof buf, (i % 4000 + 0.25) / 1000,
                              std::chars_format::fixed, 5)
                    .ptr;
            std::memcpy(p, " Y", 2);
            // For i = 1 the line reads N2 X0.00125 Y3.99850, from 1.25 / 1000 and 4 - 1.5 / 1000.
            p = std::to_chars(p + 2, buf + sizeof buf, 4 - (i % 3000 + 0.5) / 1000,
                              std::chars_format::fixed, 5)
                    .ptr;
            if (first) {
                std::memcpy(p, " Z-0.00400 F15.0", 16);
                p += 16;
                first = false;
            }
            *p++ = '\r';
            *p++ = '\n';
            out.append(buf, static_cast<size_t>(p - buf));
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FeedMovesToChars)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
