// Speed of the board previews.
// Targets: loading a 2 MB Gerber file as a preview plus one fitted draw at
// most 2x the reader's parse of the same file alone; the repaint after a
// 16-pixel scroll of an 800 x 600 preview (the picture moved, the exposed
// strip drawn again) at most 0.25x a full repaint of the same window.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <QImage>
#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <unistd.h>

#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "importui/GerberView.h"
#include "desk/Canvas.h"

namespace {

// A board of tracks and pads filling about 2 MB, 4 x 3 inches.
const std::string& BoardFile() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() /
                               ("meridal_bench_preview_" + std::to_string(getpid()) + ".gbr"))
                                  .string();
        std::ofstream out(p);
        out << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.008*%\n%ADD11C,0.06*%\n%ADD12R,0.05X0.08*%\n";
        std::mt19937 random(1);
        std::uniform_int_distribution<int> x(1000, 39000), y(1000, 29000), step(-800, 800);
        size_t size = 0;
        while (size < 2'000'000) {
            std::string block = "D10*\nX" + std::to_string(x(random)) + "Y" +
                                std::to_string(y(random)) + "D02*\n";
            int cx = 20000, cy = 15000;
            for (int i = 0; i < 6; ++i) {
                cx = std::clamp(cx + step(random), 1000, 39000);
                cy = std::clamp(cy + step(random), 1000, 29000);
                block += "X" + std::to_string(cx) + "Y" + std::to_string(cy) + "D01*\n";
            }
            block += std::string(size % 2 ? "D11*\n" : "D12*\n") + "X" + std::to_string(x(random)) +
                     "Y" + std::to_string(y(random)) + "D03*\n";
            size += block.size();
            out << block;
        }
        out << "M02*\n";
        return p;
    }();
    return path;
}

void BM_ReaderParseAlone(benchmark::State& state) {
    InstallLockMT();
    const std::string& path = BoardFile();
    for (auto _ : state) {
        CNCGerber converter(path.c_str(), false, false);
        benchmark::DoNotOptimize(converter.ParseGerber(100.0, 0.0, false, false, 0));
    }
}
BENCHMARK(BM_ReaderParseAlone)->Unit(benchmark::kMillisecond);

void BM_PreviewLoadAndDraw(benchmark::State& state) {
    InstallLockMT();
    const std::string& path = BoardFile();
    QImage image(400, 300, QImage::Format_RGB32);
    TCanvas canvas(&image);
    for (auto _ : state) {
        TGerberView view;
        if (!view.LoadGerberView(path.c_str(), 0))
            meridal::bench::Fail(state, "the board does not load");
        view.DrawGerber(&canvas, 400, 300, 0, nullptr, meridal::kPreviewFilled);
    }
}
BENCHMARK(BM_PreviewLoadAndDraw)->Unit(benchmark::kMillisecond);

// An 800 x 600 window at 200 %: the board is larger than the window.
struct Window {
    Window() : image(800, 600, QImage::Format_RGB32), canvas(&image) {
        InstallLockMT();
        view.LoadGerberView(BoardFile().c_str(), 0);
        settings = DIS;
        settings.DPI = 100;
        settings.ZoomX = settings.ZoomY = settings.PenScale = 2.0 * 96 / 100;
        settings.ScreenLeft = -200;
        settings.ScreenTop = -150;
        settings.ScrollX = settings.ScrollY = 0;
        extents = view.Extents();
    }
    void Draw(const QRect& r) {
        canvas.SetClipRect(&r);
        canvas.FillRect(r, 0);
        const double px = 1.0 / settings.ZoomX;
        auto dots = [&](int p, int origin) { return static_cast<int32_t>((p - origin) * px + 0.5); };
        tagRECT clip{dots(r.left() - 5, settings.ScreenLeft), dots(r.top() - 5, settings.ScreenTop),
                     dots(r.right() + 6, settings.ScreenLeft),
                     dots(r.bottom() + 6, settings.ScreenTop)};
        view.DrawGerber2(&canvas, settings, &clip, 0, &extents, meridal::kPreviewFilled);
        canvas.SetClipRect(nullptr);
    }
    QImage image;
    TCanvas canvas;
    TGerberView view;
    DRAW_INFO_STRUCT settings;
    DRAW_DIMENSIONS extents;
};

void BM_WindowFullRepaint(benchmark::State& state) {
    Window w;
    for (auto _ : state)
        w.Draw(w.image.rect());
}
BENCHMARK(BM_WindowFullRepaint)->Unit(benchmark::kMillisecond);

void BM_WindowScrollRepaint(benchmark::State& state) {
    Window w;
    w.Draw(w.image.rect());
    int direction = 1;
    for (auto _ : state) {
        // 16 pixels along Y: the rows move, the exposed strip (widened by the
        // amount) is drawn again.
        const int dy = 16 * direction;
        const int rows = w.image.height() - 16;
        const size_t bytes = static_cast<size_t>(w.image.bytesPerLine());
        uchar* bits = w.image.bits();
        if (dy > 0)
            std::memmove(bits + 16 * bytes, bits, rows * bytes);
        else
            std::memmove(bits, bits + 16 * bytes, rows * bytes);
        w.settings.ScreenTop += dy;
        w.Draw(dy > 0 ? QRect(0, 0, 800, 32) : QRect(0, 600 - 32, 800, 32));
        direction = -direction;
    }
}
BENCHMARK(BM_WindowScrollRepaint)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
