// The pass operations of the polygon engine and the raster tracer against
// plain baselines in the same run:
// - PolyVectorIntersection on a real board's pass pair against a bare
//   library offset and difference of the same sets (expected at most 2x);
// - PolyVectorPaths2Vector with arc re-fitting on 50,000 points against the
//   lines-only conversion (at most 3x); its counter lockmtd_ms is how long
//   LockMTD is held per conversion (the whole call);
// - CalcPaths_Z_order at 1k, 5k and 20k paths against a union into a
//   PolyTree (at most 3x at 5k);
// - ProcessContours on an 8,000 x 6,000 picture against one pass counting
//   edge pixels (at most 10x).

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gerber/Gerber.h"

namespace {

using ClipperLib::Path;
using ClipperLib::Paths;

std::string BoardFile() {
    return meridal::bench::DataFile("gerber/SE_SG_IF_V2.GTL");
}

// The board's polygons for one tool width, made entirely in the constructor: read the Gerber file,
// build a layer on its records, then run the polygon engine.
struct BoardPass {
    explicit BoardPass(double tool) {
        FILE* f = std::fopen(BoardFile().c_str(), "rb");
        // Leaves layer empty and ok false, which is why the benchmarks test ok before they touch
        // the layer.
        if (!f)
            return;
        gerber = std::make_unique<Gerber>(f, 1000, tool, false, false, false, 0, false);
        std::fclose(f);
        registry.reset(meridal::NewArcRegistry());
        layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, gerber->Records, "board",
                                            nullptr, nullptr);
        DRAW_INFO_STRUCT view;
        layer->SetDIS(&view, kPassLayerIndex);
        layer->PolyVectorInit(tool + 0.001, true, 1, registry.get(), false);
        unsigned char progress = 0;
        ok = layer->PolyVectorProcess(&progress);
    }
    // The order of the members matters: they are destroyed from the last to the first, so the
    // layer goes before the arc registry and the Gerber records it was given pointers to.
    std::unique_ptr<Gerber> gerber;
    std::unique_ptr<Tarray> registry;
    std::unique_ptr<CNCVector> layer;
    bool ok = false;
};

// Built on first use and then shared by both intersection benchmarks. Their check of ok makes that
// first use happen ahead of the timed loop.
BoardPass& Narrow() {
    static BoardPass p(8);
    return p;
}
BoardPass& Wide() {
    static BoardPass p(16);
    return p;
}
// Half the difference of the two tool widths plus 0.125, so 4.125 layer units.
constexpr double kD = 0.5 * (16 - 8) + 0.125;

void BM_Intersection(benchmark::State& state) {
    if (!meridal::bench::NeedFile(state, BoardFile()))
        return;
    if (!Narrow().ok || !Wide().ok) {
        meridal::bench::Fail(state, "board not readable: " + BoardFile());
        return;
    }
    for (auto _ : state) {
        // Copied in every iteration, so each starts from the same polygons whatever the call does
        // to its arguments. The baseline copies as well, which keeps that cost on both sides.
        Paths clip = Narrow().layer->PolyVectorInfo.Polygons;
        Paths source = Wide().layer->PolyVectorInfo.Polygons;
        Paths result;
        Narrow().layer->PolyVectorIntersection(clip, source, result, kD, kD, "bench", nullptr);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_Intersection)->Unit(benchmark::kMillisecond);

void BM_IntersectionBaseline(benchmark::State& state) {
    if (!meridal::bench::NeedFile(state, BoardFile()))
        return;
    if (!Narrow().ok || !Wide().ok) {
        meridal::bench::Fail(state, "board not readable: " + BoardFile());
        return;
    }
    for (auto _ : state) {
        Paths clip = Narrow().layer->PolyVectorInfo.Polygons;
        Paths source = Wide().layer->PolyVectorInfo.Polygons;
        // The first argument is the miter limit, which round joins do not use; the second is the
        // arc tolerance in path units, which sets how finely a round join is divided.
        ClipperLib::ClipperOffset offset(2.0, 31750);
        offset.AddPaths(source, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        Paths shrunk, result;
        // The negative distance shrinks the wide pass, and kD has to be scaled because Clipper
        // works in path units.
        offset.Execute(shrunk, -kD * kPathUnitsPerLayerUnit);
        ClipperLib::Clipper c;
        c.AddPaths(shrunk, ClipperLib::ptSubject, true);
        c.AddPaths(clip, ClipperLib::ptClip, true);
        // Keeps what is left of the shrunken wide pass outside the narrow one. Positive filling
        // counts only areas with a winding number above zero, so the direction of the paths
        // matters here.
        c.Execute(ClipperLib::ctDifference, result, ClipperLib::pftPositive, ClipperLib::pftPositive);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_IntersectionBaseline)->Unit(benchmark::kMillisecond);

// 50 circles of 1,000 points on registered arcs.
struct Circles {
    Circles() {
        registry.reset(meridal::NewArcRegistry());
        layer = std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, nullptr, "circles", nullptr,
                                            nullptr);
        layer->PolyVectorInit(8, true, 1, registry.get(), false);
        for (int c = 0; c < 50; ++c) {
            // Ten circles to a row, five rows. With centres 400 apart and a radius of 150,
            // neighbours stay 100 apart and never touch.
            const double cx = (c % 10) * 400.0, cy = (c / 10) * 400.0, r = 150;
            // Each circle registers an arc of its own, and every point carries that arc's id in
            // its Z, which is what ties the point back to the circle.
            const uint32_t id = static_cast<uint32_t>(layer->PolyVectorRegisterArc(cx, cy, r));
            Path p;
            for (int i = 0; i < 1000; ++i) {
                // Steps of 0.36 degrees; the last point lies at 359.64, so the first is not
                // repeated and the path closes by itself.
                const double a = 2 * std::numbers::pi * i / 1000;
                p.emplace_back(static_cast<ClipperLib::cInt>((cx + r * std::cos(a)) * 25400),
                               static_cast<ClipperLib::cInt>((cy + r * std::sin(a)) * 25400),
                               meridal::ZOfArcId(id));
            }
            paths.push_back(std::move(p));
        }
    }
    // Declared ahead of the layer so that it outlives it, as in BoardPass.
    std::unique_ptr<Tarray> registry;
    std::unique_ptr<CNCVector> layer;
    Paths paths;
};

void BM_PathsToContours(benchmark::State& state) {
    // Comes before the first conversion, because the conversion takes this lock.
    InstallLockMTD();
    Circles c;
    double heldMs = 0;
    for (auto _ : state) {
        // The whole call is timed as the time the lock is held; the sum is divided by the
        // iterations afterwards to give a mean per conversion.
        const auto t0 = std::chrono::steady_clock::now();
        c.layer->PolyVectorPaths2Vector(c.paths, false);
        heldMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                      .count();
    }
    state.counters["lockmtd_ms"] = heldMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PathsToContours)->Unit(benchmark::kMillisecond);

void BM_PathsToContoursLinesOnly(benchmark::State& state) {
    Circles c;
    for (auto _ : state) {
        // Empties the contour lists first, or they would grow with each iteration. The vector
        // record is then opened once for all the paths and freed after the last.
        c.layer->FreeArrayPolyVectorAll();
        c.layer->InitVectorRecord();
        for (size_t i = 0; i < c.paths.size(); ++i)
            c.layer->PolyVectorPath2Vector_LinesOnly(c.paths[i], true, 0, static_cast<int32_t>(i),
                                                     false);
        c.layer->FreeVectorRecord();
    }
}
BENCHMARK(BM_PathsToContoursLinesOnly)->Unit(benchmark::kMillisecond);

// n squares on a grid, every fifth with a hole.
Paths Squares(int n) {
    Paths out;
    // One more than the whole part of the root, so the grid has room for n: 1,000 squares take 32
    // columns and 32 rows.
    const int columns = static_cast<int>(std::sqrt(n)) + 1;
    for (int i = 0; i < n; ++i) {
        // These products are worked out in int before they widen to cInt. At 20,000 paths the
        // largest is 141 * 2,540,000 = 358,140,000, which fits; a column or row number above 845
        // would overflow.
        const ClipperLib::cInt x = (i % columns) * 100 * 25400, y = (i / columns) * 100 * 25400;
        const ClipperLib::cInt s = 60 * 25400;
        // Wound the opposite way to the squares below. Either branch adds a single path, so n is
        // also the number of paths.
        if (i % 5 == 4) {
            const ClipperLib::cInt h = 20 * 25400;
            out.push_back(Path{{x + h, y + h}, {x + h, y + s - h}, {x + s - h, y + s - h}, {x + s - h, y + h}});
        } else {
            out.push_back(Path{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
        }
    }
    return out;
}

void BM_ZOrder(benchmark::State& state) {
    const Paths paths = Squares(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PATH_Z_ORDER* order = nullptr;
        int32_t maxDepth = 0;
        CalcPaths_Z_order(paths, &order, &maxDepth);
        // The array is allocated by the call and belongs to the caller, so it is freed in each
        // iteration.
        __farfree_Ex2(order);
    }
}
BENCHMARK(BM_ZOrder)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ZOrderBaselinePolyTree(benchmark::State& state) {
    const Paths paths = Squares(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new Clipper each time, because it keeps the paths added to it.
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::PolyTree tree;
        // Non-zero filling takes a path of either winding as filled, so the reversed ones stay in
        // the union too.
        c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        benchmark::DoNotOptimize(tree.Total());
    }
}
BENCHMARK(BM_ZOrderBaselinePolyTree)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// An 8,000 x 6,000 picture of pads and traces.
QImage& BigPicture() {
    static QImage img = [] {
        QImage p(8000, 6000, QImage::Format_Mono);
        p.fill(0);
        // The centres run to y = 5850 and x = 7850, and the longest reach to the right is 80
        // pixels, so drawing ends at x = 7930 and stays inside the picture.
        for (int y = 50; y < 5950; y += 100)
            for (int x = 50; x < 7950; x += 100)
                for (int dy = -20; dy <= 20; ++dy) {
                    uchar* row = p.scanLine(y + dy);
                    // In every second row the drawing goes on to dx = 80, where the next pad
                    // begins (100 - 20), so a trace nine pixels high joins the pads of that row
                    // into one shape. In the other rows the pads stay separate.
                    for (int dx = -20; dx <= 20 + ((y / 100) % 2 ? 60 : 0); ++dx)
                        if (dx * dx + dy * dy <= 400 || (dx > 0 && dy >= -4 && dy <= 4))
                            row[(x + dx) >> 3] |= static_cast<uchar>(0x80u >> ((x + dx) & 7));
                }
        return p;
    }();
    return img;
}

void BM_ProcessContours(benchmark::State& state) {
    // Tracing again clears the lists and the visited mask; specks are gone
    // after the first run, so every run traces the same picture.
    CNCVector v(2, 0, 0, &BigPicture(), 0, 0, nullptr, "big", nullptr, nullptr);
    for (auto _ : state) {
        v.ProcessContours(0);
        benchmark::DoNotOptimize(v.ArrayPolyAll->count);
    }
}
BENCHMARK(BM_ProcessContours)->Unit(benchmark::kMillisecond);

void BM_EdgePixelCount(benchmark::State& state) {
    // The const reference and constScanLine keep Qt from detaching the image, which could copy all
    // of it inside the timed loop.
    const QImage& p = BigPicture();
    const int w = p.width(), h = p.height();
    for (auto _ : state) {
        int64_t edges = 0;
        // Leaves out the outermost rows and columns, so all four neighbours exist without a range
        // check.
        for (int y = 1; y < h - 1; ++y) {
            const uchar* up = p.constScanLine(y - 1);
            const uchar* row = p.constScanLine(y);
            const uchar* down = p.constScanLine(y + 1);
            for (int x = 1; x < w - 1; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted
                // down by 5, which matches the mask 0x80 >> 2 used to draw it.
                auto bit = [&](const uchar* r, int i) { return (r[i >> 3] >> (7 - (i & 7))) & 1; };
                // Counts clear pixels that touch a set one above, below, left or right, each once
                // however many set neighbours it has.
                if (!bit(row, x) && (bit(up, x) | bit(down, x) | bit(row, x - 1) | bit(row, x + 1)))
                    ++edges;
            }
        }
        benchmark::DoNotOptimize(edges);
    }
}
BENCHMARK(BM_EdgePixelCount)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
