// Speed of the layer rasteriser.
// Targets: a 10,000-pixel stroke of a 50-dot round aperture through the edge
// lists at most 0.2x the same stroke stamped in full at every step; a
// generated 100 x 160 mm board at 1000 DPI with 8-mil growth rendered at most
// 0.35x the same draw list stamped in full only (delta stamping off: every
// entry, round and rectangular strokes too, stamped whole at each step, the
// plain stamping walk), with peak accounted bytes at
// most 2.5 times the picture (reported as the counter peak_per_picture); the
// fast pen stamp at most 0.5x the clipped one for pens of 4, 8, 20 and 50.
// A 34 x 22 in assembly drawing at 1000 DPI, on a computer of 2 GB whose
// memory cannot hold its pictures, is refused within 2 s and 200 MB. A layer
// of 2,000,000 strokes (D01) is read and rendered within 2 s and 200 MB.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <unistd.h>

#include "bench/BlowUpCost.h"
#include "foundation/FarMalloc.h"
#include "foundation/TextBitmaps.h"
#include "foundation/Utils.h"
#include "gerber/Aperture.h"
#include "gerber/BitmapDraw.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"

namespace {

constexpr int32_t kStrokeW = 10112, kStrokeH = 96, kStrokeRow = kStrokeW / 8;

void Stroke(benchmark::State& state, bool delta) {
    InstallLockMT();
    std::vector<uint8_t> bits(static_cast<size_t>(kStrokeRow) * kStrokeH);
    std::unique_ptr<Aperture> a(new apCircle(nullptr));
    const double d = 50;
    a->Scale = 1;
    a->SetParams(&d, 1);
    a->TargetBits = bits.data();
    a->TargetRowBytes = kStrokeRow;
    a->TargetRows = kStrokeH;
    a->initalize(false);
    Aperture::DeltaStamping = delta;
    for (auto _ : state) {
        for (int32_t x = 40; x < 40 + 10000; ++x)
            a->DrawToBitmap(x, 48, true);
        a->DrawToBitmap(0, 0, false); // the next round starts with a full stamp
        benchmark::DoNotOptimize(bits.data());
    }
    Aperture::DeltaStamping = true;
    state.SetItemsProcessed(state.iterations() * 10000);
}
void BM_StrokeDeltaLists(benchmark::State& s) {
    Stroke(s, true);
}
void BM_StrokeFullStamps(benchmark::State& s) {
    Stroke(s, false);
}
BENCHMARK(BM_StrokeDeltaLists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrokeFullStamps)->Unit(benchmark::kMillisecond);

// A board of 100 x 160 mm: 2,000 pads of six sizes, 3,000 tracks of three
// widths, 20 pour regions.
std::string BoardFile() {
    static std::string path;
    if (!path.empty())
        return path;
    path = (std::filesystem::temp_directory_path() /
            ("meridal_bench_board_" + std::to_string(::getpid()) + ".gbr"))
               .string();
    std::ofstream f(path);
    f << "%FSLAX46Y46*%\n%MOMM*%\n";
    f << "%ADD10C,1.6*%\n%ADD11C,1.2*%\n%ADD12R,1.5X1.0*%\n%ADD13O,2.0X1.2*%\n%ADD14R,0.6X0.6*%\n"
         "%ADD15P,1.8X8*%\n%ADD20C,0.25*%\n%ADD21C,0.4*%\n%ADD22C,0.8*%\n";
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> x(2, 98), y(2, 158);
    auto c = [](double mm) { return static_cast<long long>(mm * 1e6); };
    for (int i = 0; i < 2000; ++i)
        f << "D" << 10 + i % 6 << "*\nX" << c(x(rng)) << "Y" << c(y(rng)) << "D03*\n";
    for (int i = 0; i < 3000; ++i) {
        const double x0 = x(rng), y0 = y(rng);
        std::uniform_real_distribution<double> len(-12, 12);
        const double x1 = std::clamp(x0 + len(rng), 1.0, 99.0);
        const double y1 = i % 2 ? y0 : std::clamp(y0 + len(rng), 1.0, 159.0);
        f << "D" << 20 + i % 3 << "*\nX" << c(x0) << "Y" << c(y0) << "D02*\nX" << c(x1) << "Y"
          << c(y1) << "D01*\n";
    }
    for (int i = 0; i < 20; ++i) {
        const double x0 = 5 + (i % 4) * 23, y0 = 5 + (i / 4) * 30;
        f << "G36*\nX" << c(x0) << "Y" << c(y0) << "D02*\nG01*\nX" << c(x0 + 18) << "D01*\nY"
          << c(y0 + 22) << "D01*\nX" << c(x0) << "D01*\nY" << c(y0) << "D01*\nG37*\n";
    }
    f << "M02*\n";
    return path;
}

void Board(benchmark::State& state, bool delta) {
    InstallLockMT();
    const std::string path = BoardFile();
    Aperture::DeltaStamping = delta;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CNCGerber c(path.c_str(), false, false);
        if (!c.ParseGerber(1000, 8, false, false, 0)) {
            meridal::bench::Fail(state, "board not read");
            break;
        }
        const uint64_t before = __AllocatedBytes.load();
        state.ResumeTiming();
        std::unique_ptr<QImage> image = c.RenderImage(false, false, false);
        state.PauseTiming();
        if (!image) {
            meridal::bench::Fail(state, "board not rendered");
            break;
        }
        // The picture buffer, the run lists and the pen exist together while
        // drawing; draw once more by hand to weigh them before release.
        std::vector<uint8_t> copy(static_cast<size_t>(c.BufferSize));
        CNCGerber again(path.c_str(), false, false);
        again.ParseGerber(1000, 8, false, false, 0);
        const uint64_t start = __AllocatedBytes.load();
        again.gerber->Draw(copy.data(), static_cast<int32_t>(c.BytesPerRow), c.DrawOffsetX,
                           c.DrawOffsetY, 0, static_cast<int32_t>(c.Width),
                           static_cast<int32_t>(c.Height), c.BufferSize);
        const double held = static_cast<double>(__AllocatedBytes.load() - start) +
                            static_cast<double>(c.BufferSize);
        peak = held / static_cast<double>(c.BufferSize);
        (void)before;
        state.ResumeTiming();
    }
    Aperture::DeltaStamping = true;
    state.counters["peak_per_picture"] = peak;
}
void BM_BoardRender(benchmark::State& s) {
    Board(s, true);
}
void BM_BoardRenderFullStamps(benchmark::State& s) {
    Board(s, false);
}
BENCHMARK(BM_BoardRender)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoardRenderFullStamps)->Unit(benchmark::kMillisecond)->Iterations(3);

void Pen(benchmark::State& state, bool fast) {
    const int pen = static_cast<int>(state.range(0));
    const int32_t w = 2048, h = 512, row = w / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(row) * h);
    TBitmapDraw d(bits.data(), w, h, row, static_cast<int64_t>(bits.size()));
    d.SetPen(pen);
    for (auto _ : state) {
        for (int32_t x = 100; x < 1900; x += 3) {
            if (fast)
                d.SetPixel_Flash_Fast(x, 200 + (x & 63));
            else
                d.SetPixel_Flash(x, 200 + (x & 63));
        }
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 600);
}
void BM_PenFlash(benchmark::State& s) {
    Pen(s, false);
}
void BM_PenFlashFast(benchmark::State& s) {
    Pen(s, true);
}
meridal::MemoryFacts TwoGigabyteMachine() {
    return {uint64_t{2} << 30, 0};
}

// A frame, title-block lines and a few hundred part outlines with labels.
std::string AssemblyDrawing() {
    std::string t = "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0060*%\nD10*\n";
    char b[96];
    const auto line = [&](double x1, double y1, double x2, double y2) {
        std::snprintf(b, sizeof b, "X%dY%dD02*\nX%dY%dD01*\n", static_cast<int>(x1 * 1e4),
                      static_cast<int>(y1 * 1e4), static_cast<int>(x2 * 1e4),
                      static_cast<int>(y2 * 1e4));
        t += b;
    };
    line(0, 0, 34, 0);
    line(34, 0, 34, 22);
    line(34, 22, 0, 22);
    line(0, 22, 0, 0);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> x(2, 30), y(2, 19), s(0.1, 1);
    for (int i = 0; i < 400; ++i) {
        const double px = x(rng), py = y(rng), w = s(rng), h = s(rng);
        line(px, py, px + w, py);
        line(px + w, py, px + w, py + h);
        line(px + w, py + h, px, py + h);
        line(px, py + h, px, py);
        for (int k = 0; k < 5; ++k)
            line(px + 0.02 * k, py - 0.08, px + 0.02 * k + 0.015, py - 0.02);
    }
    return t + "M02*\n";
}

void BM_AssemblyDrawingAsCopperIsRefused(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("meridal-bench-assembly-" + std::to_string(::getpid()) + ".gbr"))
                                 .string();
    std::ofstream(path, std::ios::binary) << AssemblyDrawing();
    blowup::Hold(state, [&] {
        InstallLockMT();
        meridal::SetMemoryFactsSource(&TwoGigabyteMachine);
        CNCGerber c(path.c_str(), false, false);
        std::unique_ptr<QImage> image;
        return !c.ProcessGerber(1000, 0.1, &image, false, false, false, 0) &&
               c.Message.find("the layer is 34.") != std::string::npos;
    });
    std::filesystem::remove(path);
}
BENCHMARK(BM_AssemblyDrawingAsCopperIsRefused)->Iterations(1)->Unit(benchmark::kMillisecond);

// A route of 2,000,000 short strokes wandering over a 10 x 10 in board, as a
// plotter-style export or a hatched pour writes them.
constexpr int32_t kManyStrokes = 2000000;
std::string ManyStrokes() {
    std::string t = "%FSLAX26Y26*%\n%MOIN*%\n%ADD10C,0.010*%\nD10*\nX5000000Y5000000D02*\n";
    t.reserve(static_cast<size_t>(kManyStrokes) * 21 + 64);
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> step(-20000, 20000);
    int x = 5000000, y = 5000000;
    char b[64];
    for (int32_t i = 0; i < kManyStrokes; ++i) {
        x = std::clamp(x + step(rng), 0, 10000000);
        y = std::clamp(y + step(rng), 0, 10000000);
        t.append(b, static_cast<size_t>(std::snprintf(b, sizeof b, "X%dY%dD01*\n", x, y)));
    }
    return t + "M02*\n";
}

void BM_TwoMillionStrokesReadAndRendered(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("meridal-bench-strokes-" + std::to_string(::getpid()) + ".gbr"))
                                 .string();
    std::ofstream(path, std::ios::binary) << ManyStrokes();
    blowup::Hold(state, [&] {
        InstallLockMT();
        CNCGerber c(path.c_str(), false, false);
        return c.ParseGerber(1000, 0, false, false, 0) && c.gerber->RecordCount() == kManyStrokes &&
               c.RenderRaster(false, false) && c.SetPixels > 0;
    });
    std::filesystem::remove(path);
}
BENCHMARK(BM_TwoMillionStrokesReadAndRendered)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PenFlash)->Arg(4)->Arg(8)->Arg(20)->Arg(50);
BENCHMARK(BM_PenFlashFast)->Arg(4)->Arg(8)->Arg(20)->Arg(50);

} // namespace

MERIDAL_BENCHMARK_MAIN()
