// Speed of the layer writers against their baselines in the same run:
// exporting a 200,000-record layer at most 1.5x the reader's parse of that
// file; the preview selection of 100,000 rotated records at most 3x a plain
// read-and-write-back loop over the same records; the bitmap-to-Gerber nesting
// of 2,000 ring contours at most 3x one polygon union with a tree of the same
// paths.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <clipper.hpp>
#include <unistd.h>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "output/BitmapToGerber.h"
#include "output/GerberSelect.h"
#include "output/GerberWriter.h"

namespace {

namespace fs = std::filesystem;

// A file of 200,000 flashes and draws.
const std::string& BigFile() {
    // Written once, on the first call, and reused by each later caller in the process. The process
    // id in the name keeps two runs at the same time from writing the same file. The stream closes
    // as the lambda returns, so a reader that gets the path finds the whole file.
    static const std::string path = [] {
        const std::string p =
            (fs::temp_directory_path() / ("meridal_bench_export_" + std::to_string(::getpid()) + ".gbr"))
                .string();
        std::ofstream f(p, std::ios::binary);
        f << "%FSLAX25Y25*%\n%MOIN*%\n%ADD10C,0.01000*%\n%ADD11C,0.05000*%\nG01*\n";
        for (int i = 0; i < 100000; ++i) {
            // Cells of 2500 units, 0.025 inch at five decimals, in rows of 400: i = 401 gives x =
            // 2500, y = 2500. Each cell writes one draw and one flash, so 100,000 cells make the
            // 200,000 records.
            const int x = (i % 400) * 2500, y = (i / 400) * 2500;
            f << "D10*\nX" << x << "Y" << y << "D02*\nX" << x + 1000 << "Y" << y << "D01*\n";
            f << "D11*\nX" << x << "Y" << y + 1000 << "D03*\n";
        }
        f << "M02*\n";
        return p;
    }();
    return path;
}

void ParseBaseline(benchmark::State& state) {
    InstallLockMT();
    for (auto _ : state) {
        // Built anew in each pass, so that each parse starts from an empty reader; its
        // construction and destruction count in the baseline too.
        CNCGerber g(BigFile().c_str(), false, false);
        benchmark::DoNotOptimize(g.ParseGerber(1000, 0, false, false, 0));
    }
}
BENCHMARK(ParseBaseline)->Unit(benchmark::kMillisecond);

void ExportLayer(benchmark::State& state) {
    InstallLockMT();
    CNCGerber g(BigFile().c_str(), false, false);
    // Parsed once before the loop: only the export is timed, against the parse that ParseBaseline
    // measures on the same file.
    g.ParseGerber(1000, 0, false, false, 0);
    CNCVector l(0, 0, 0, nullptr, 0, 0, g.gerber->Records, "big.gbr", nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    l.SetDIS(&view, 0);
    const std::string out = BigFile() + ".out";
    for (auto _ : state)
        benchmark::DoNotOptimize(meridal::GerberExportSingle(l, out.c_str(), nullptr, 0));
    fs::remove(out);
}
BENCHMARK(ExportLayer)->Unit(benchmark::kMillisecond);

std::unique_ptr<CNCVector> RotatedLayer() {
    Tarray list(sizeof(VECTOR_INFO), 1, 100000);
    for (int i = 0; i < 100000; ++i) {
        VECTOR_INFO v{};
        v.PlotMode = 2;
        // Start and end coincide, as a flash has no length. The pitch of 30 against a size of 10
        // leaves 20 between neighbours; i = 301 lands at (30, 30).
        v.X1 = v.X2 = (i % 300) * 30;
        v.Y1 = v.Y2 = (i / 300) * 30;
        v.SizeX = v.SizeY = 10;
        v.ApertureType = GERBER_AP_CIRCLE;
        // Insert counts positions from 1, while GetFromIndex and SetFromIndex count from 0, so i +
        // 1 appends.
        list.Insert(static_cast<uint64_t>(i) + 1, &v);
    }
    auto l = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, &list, "sel.gbr", nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    l->SetDIS(&view, 0);
    // The angle, in radians, and its cosine and sine are separate fields set by hand here: change
    // all three together, or they describe different rotations.
    l->Rotated = 1;
    l->RotAngle = 0.3;
    l->RotCos = std::cos(0.3);
    l->RotSin = std::sin(0.3);
    return l;
}

void SelectBaseline(benchmark::State& state) {
    InstallLockMT();
    auto l = RotatedLayer();
    for (auto _ : state) {
        VECTOR_INFO v;
        for (int32_t i = 0; i < l->ArrayVectorInfo->count; ++i) {
            l->ArrayVectorInfo->GetFromIndex(i, &v);
            // Flipping the flag makes each pass write back a changed record, and two passes
            // restore the list.
            v.Erased ^= 1;
            l->ArrayVectorInfo->SetFromIndex(i, &v);
        }
    }
}
BENCHMARK(SelectBaseline)->Unit(benchmark::kMillisecond);

void GerberSelect(benchmark::State& state) {
    InstallLockMT();
    auto l = RotatedLayer();
    // Alternates the fourth argument between 4 and 5, so that no two passes in a row make the same
    // request.
    int k = 0;
    for (auto _ : state)
        meridal::GerberSelectRecords(*l, 0, -5, 4 + (k++ % 2), 0, false);
}
BENCHMARK(GerberSelect)->Unit(benchmark::kMillisecond);

ClipperLib::Paths Rings() {
    ClipperLib::Paths paths;
    for (int i = 0; i < 1000; ++i) {
        // Centres stand 100 apart, 40 to a row. The outer radius of 40 leaves 20 between
        // neighbours, so the rings never touch and the only nesting is the circle of 20 inside its
        // own circle of 40.
        const double cx = (i % 40) * 100, cy = (i / 40) * 100;
        for (double r : {40.0, 20.0}) {
            ClipperLib::Path p;
            // 32 corners, 11.25 degrees apart, cut to whole units: around centre (0, 0) with r =
            // 40, k = 1 gives (39, 7). The first corner is not repeated at the end.
            for (int k = 0; k < 32; ++k)
                p.emplace_back(static_cast<ClipperLib::cInt>(cx + r * std::cos(k * M_PI / 16)),
                               static_cast<ClipperLib::cInt>(cy + r * std::sin(k * M_PI / 16)));
            paths.push_back(p);
        }
    }
    return paths;
}

void UnionBaseline(benchmark::State& state) {
    const ClipperLib::Paths paths = Rings();
    for (auto _ : state) {
        ClipperLib::Clipper c;
        c.AddPaths(paths, ClipperLib::ptSubject, true);
        ClipperLib::PolyTree tree;
        // Both circles of a ring wind the same way, so the even-odd rule is what keeps the inner
        // one: the area inside it is covered twice and becomes a hole. A non-zero rule would fill
        // it and drop the inner contours.
        c.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        benchmark::DoNotOptimize(tree.Total());
    }
}
BENCHMARK(UnionBaseline)->Unit(benchmark::kMillisecond);

void BitmapNesting(benchmark::State& state) {
    const ClipperLib::Paths paths = Rings();
    std::vector<int32_t> depth;
    for (auto _ : state)
        benchmark::DoNotOptimize(meridal::BitmapPathDepths(paths, depth));
}
BENCHMARK(BitmapNesting)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
