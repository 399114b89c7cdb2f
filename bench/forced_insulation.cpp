// The design-rule check and forced insulation against plain baselines in the
// same run:
// - TVoronoi::Process on 10^5 sites (two noisy parallel outlines) against
//   Boost.Polygon's construct_voronoi on the same points (at most 3x);
// - the nearest-end order of 20,000 forced-insulation polylines against a
//   plain O(n^2) scan of both ends (at most 1.5x);
// - CheckProblems on an 8,000 x 6,000 layer against two ProcessContours runs
//   on the same picture (at most 2x).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QImage>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#if __has_include(<boost/polygon/voronoi.hpp>)
#include <boost/polygon/voronoi.hpp>
// Without the Boost header only the baseline drops out; BM_VoronoiProcess is still built and run.
#define HAVE_BOOST_VORONOI 1
#endif

#include "gcodegen/ForcedInsulationWriter.h"
#include "geometry/CNCVector.h"
#include "toolpaths/Voronoi.h"

namespace {

// 10^5 samples: two outlines 8 units apart with one unit of noise.
const std::vector<int32_t>& Sites() {
    // The points are stored flat as x, y, x, y, so 100,000 sites take 200,000 numbers.
    static const std::vector<int32_t> pts = [] {
        std::vector<int32_t> p;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> noise(-1, 1);
        int y = 0;
        for (int x = 0; x < 50000; ++x) {
            // The height drifts by at most one step per sample and is held within its band: at y =
            // 1 a step of +1 stays at 1.
            y = std::clamp(y + noise(rng), -1, 1);
            p.insert(p.end(), {x, y});
        }
        // The second outline runs back from right to left in the band 8 to 10. With the first held
        // to -1 to 1, the two stay 7 to 11 units apart at every x and never meet.
        y = 9;
        for (int x = 49999; x >= 0; --x) {
            y = std::clamp(y + noise(rng), 8, 10);
            p.insert(p.end(), {x, y});
        }
        return p;
    }();
    return pts;
}

void BM_VoronoiProcess(benchmark::State& state) {
    const auto& pts = Sites();
    for (auto _ : state) {
        TVoronoi v;
        // Process is given the number of sites, not of coordinates, hence half the size of the
        // flat array.
        v.Process(pts.data(), static_cast<int32_t>(pts.size() / 2));
        benchmark::DoNotOptimize(v.Chains().size());
    }
}
BENCHMARK(BM_VoronoiProcess)->Unit(benchmark::kMillisecond);

#ifdef HAVE_BOOST_VORONOI
void BM_BoostVoronoiBaseline(benchmark::State& state) {
    const auto& pts = Sites();
    std::vector<boost::polygon::point_data<int32_t>> points;
    for (size_t i = 0; i < pts.size(); i += 2)
        points.emplace_back(pts[i], pts[i + 1]);
    // std::unique drops only equal neighbours, so the points are sorted first. Both steps stand
    // outside the loop, which leaves just the construction in the time.
    std::sort(points.begin(), points.end(), [](auto a, auto b) {
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    for (auto _ : state) {
        boost::polygon::voronoi_diagram<double> vd;
        boost::polygon::construct_voronoi(points.begin(), points.end(), &vd);
        benchmark::DoNotOptimize(vd.num_edges());
    }
}
BENCHMARK(BM_BoostVoronoiBaseline)->Unit(benchmark::kMillisecond);
#endif

// Starts are spread over 8000 x 8000 while each end is at most 40 away per axis, so the polylines
// are short compared with the field. The fixed seed gives both orderings the same input.
std::vector<meridal::POLYLINE_ENDS> Ends() {
    std::vector<meridal::POLYLINE_ENDS> e;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> at(0, 8000), len(-40, 40);
    for (int i = 0; i < 20000; ++i) {
        const double x = at(rng), y = at(rng);
        e.push_back({x, y, x + len(rng), y + len(rng)});
    }
    return e;
}

void BM_NearestEndOrder(benchmark::State& state) {
    const auto ends = Ends();
    for (auto _ : state) {
        double px = 0, py = 0;
        benchmark::DoNotOptimize(meridal::OrderNearestEnd(ends, px, py).size());
    }
}
BENCHMARK(BM_NearestEndOrder)->Unit(benchmark::kMillisecond);

// Baseline: the plainest scan of both ends, removal by swapping with the last.
void BM_NearestEndScanBaseline(benchmark::State& state) {
    const auto ends = Ends();
    for (auto _ : state) {
        // The scan uses up its list, so each round needs a copy; here that copy is part of the
        // time.
        std::vector<meridal::POLYLINE_ENDS> left = ends;
        double px = 0, py = 0;
        size_t n = left.size();
        while (n > 0) {
            // Distances are compared squared, which saves the root and keeps the order. The
            // largest possible value is about 1.3e8, far below this start, so the first entry
            // always replaces it.
            double best = 1e20;
            size_t found = 0;
            bool last = false;
            for (size_t k = 0; k < n; ++k) {
                const auto& e = left[k];
                const double a = (e.x1 - px) * (e.x1 - px) + (e.y1 - py) * (e.y1 - py);
                const double b = (e.x2 - px) * (e.x2 - px) + (e.y2 - py) * (e.y2 - py);
                // The strict comparison keeps the earlier find on a tie, and within one polyline
                // its first end, which is tested before the second.
                if (a < best) {
                    best = a;
                    found = k;
                    last = false;
                }
                if (b < best) {
                    best = b;
                    found = k;
                    last = true;
                }
            }
            // The polyline is entered at the nearer end and left at the other, so a match on the
            // second end moves the position to the first. This must be read before the entry is
            // overwritten below.
            px = last ? left[found].x1 : left[found].x2;
            py = last ? left[found].y1 : left[found].y2;
            // The last live entry fills the gap and the count shrinks, which removes an entry
            // without shifting the rest. If the found entry is itself the last, it is merely
            // assigned to itself.
            left[found] = left[--n];
        }
        benchmark::DoNotOptimize(px);
    }
}
BENCHMARK(BM_NearestEndScanBaseline)->Unit(benchmark::kMillisecond);

// 8,000 x 6,000 pixels of 40-pixel pads on a 100-pixel grid, and a first
// pass of 2-pixel frames 6 pixels off each pad, one of every ten cutting
// into its pad.
struct CheckBoard {
    QImage copper{8000, 6000, QImage::Format_Mono};
    QImage pass{8000, 6000, QImage::Format_Mono};
    CheckBoard() {
        // A QImage made from a size holds undefined pixels, and set only ever turns bits on, so
        // both pictures have to be cleared first.
        copper.fill(0);
        pass.fill(0);
        // Both bounds are inclusive, so 10 to 50 sets 41 pixels. Eight pixels share a byte with
        // the leftmost in the highest bit: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
        auto set = [](QImage& img, int x0, int y0, int x1, int y1) {
            for (int y = y0; y <= y1; ++y) {
                uchar* row = img.scanLine(y);
                for (int x = x0; x <= x1; ++x)
                    row[x >> 3] |= static_cast<uchar>(0x80u >> (x & 7));
            }
        };
        int k = 0;
        // The limits leave 59 rows of 79 pads, 4,661 in all. Every tenth from k = 0 gets a cutting
        // frame, which makes 467.
        for (int gy = 20; gy + 80 < 6000; gy += 100)
            for (int gx = 20; gx + 80 < 8000; gx += 100, ++k) {
                set(copper, gx + 10, gy + 10, gx + 50, gy + 50);
                // With m = 2 the frame covers pixels 2 and 3 and the pad begins at 10, leaving 4
                // to 9 clear. With m = 12 it covers 12 and 13, inside the pad.
                const int m = k % 10 == 0 ? 12 : 2;
                set(pass, gx + m, gy + m, gx + 60 - m, gy + m + 1);
                set(pass, gx + m, gy + 60 - m - 1, gx + 60 - m, gy + 60 - m);
                set(pass, gx + m, gy + m, gx + m + 1, gy + 60 - m);
                set(pass, gx + 60 - m - 1, gy + m, gx + 60 - m, gy + 60 - m);
            }
    }
    // The layer is given a pointer to the picture. The pictures belong to the static board, so
    // they outlive each layer made from them.
    std::unique_ptr<CNCVector> Layer(const QImage& img) const {
        auto v = std::make_unique<CNCVector>(1, 0, 0, &img, 0, 0, nullptr, "bench", nullptr,
                                             nullptr);
        v->DIS.DPI = 1000;
        v->DIS.ToolWidth = 4;
        return v;
    }
};

const CheckBoard& Board() {
    static const CheckBoard b;
    return b;
}

void BM_CheckProblems(benchmark::State& state) {
    const CheckBoard& b = Board();
    auto pass = b.Layer(b.pass);
    // Both layers are traced before the loop, so the time holds the check alone and not the two
    // traces it is measured against.
    pass->ProcessContours(0);
    auto copper = b.Layer(b.copper);
    copper->ProcessContours(0);
    int found = 0;
    for (auto _ : state)
        found = copper->CheckProblems(pass.get());
    state.counters["problems"] = found;
}
BENCHMARK(BM_CheckProblems)->Unit(benchmark::kMillisecond);

void BM_TwoTracesBaseline(benchmark::State& state) {
    const CheckBoard& b = Board();
    auto copper = b.Layer(b.copper);
    for (auto _ : state) {
        copper->ProcessContours(0);
        copper->ProcessContours(0);
    }
}
BENCHMARK(BM_TwoTracesBaseline)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
