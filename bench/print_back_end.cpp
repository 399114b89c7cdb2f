// The print back end against baselines measured first in the same run, on a
// layer of 100,000 records (50,000 draws and 50,000 round flashes).
//
// Target: RecordLayer (recording the layer into a picture) <= 2 x
// ExportBaseline (the layer written as RS-274X by GerberExport); printed as
// "ratio_vs_export".
// Target: PlayRecording (playing that picture into a 2000 x 2000 image) <=
// 1.5 x PaintBaseline (the same strokes and dots painted straight with a
// QPainter under the same transform); printed as "ratio_vs_paint".

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <unistd.h>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "output/GerberPrint.h"
#include "output/GerberWriter.h"
#include "tooltables/ToolDepth.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRecords = 100000;
constexpr int kImageSide = 2000;
// At 1000 dots per inch these are a stroke 0.010 in wide and a pad 0.050 in across.
constexpr double kDrawDots = 10, kFlashDots = 50; // 1000 dots per inch

// Zero means that the baseline has not run, for example because a filter left it out; the ratio is
// then not printed. Benchmarks run in the order they are registered, so each baseline has to stay
// above the benchmark that divides by it.
double exportUs = 0, paintUs = 0; // per round, from the baselines

double Us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Records 2k and 2k + 1 share grid cell k, in rows of 250 cells. Records 502 and 503 both have k =
// 251, so x = y = 25: the first is a draw from (25, 25) to (35, 25), the second a pad at (25, 35).
// The result depends on i alone, which lets PaintBaseline rebuild the same records without reading
// the layer.
VECTOR_INFO LayerRecord(int i) {
    // Alternating a short draw and a pad on a grid of 0.025 in.
    VECTOR_INFO v{};
    const int k = i / 2;
    const double x = (k % 250) * 25.0, y = (k / 250) * 25.0;
    v.ApertureType = GERBER_AP_CIRCLE;
    v.Dark = 1;
    if (i % 2 == 0) {
        v.PlotMode = 1;
        v.X1 = x, v.Y1 = y, v.X2 = x + 10, v.Y2 = y;
        v.SizeX = v.SizeY = kDrawDots;
    } else {
        v.PlotMode = 2;
        v.X1 = v.X2 = x, v.Y1 = v.Y2 = y + 10;
        v.SizeX = v.SizeY = kFlashDots;
    }
    return v;
}

// The layer that the four benchmarks share, and the path ExportBaseline writes to. The constructor
// sets the globals before it builds the layer, and gives the layer's view the same 1000 DPI that
// the record coordinates assume.
struct Board {
    Board() {
        InstallLockMT();
        ::DIS.DPI = 1000;
        Desk_Offset_Y_Bottom = 0;
        CentralLineOffsetY = 0;
        Tarray list(sizeof(VECTOR_INFO), 1, kRecords);
        for (int i = 0; i < kRecords; ++i) {
            const VECTOR_INFO v = LayerRecord(i);
            // Positions count from 1, so i + 1 appends.
            list.Insert(static_cast<uint64_t>(i) + 1, &v);
        }
        layer = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, &list, "print.gbr", nullptr, nullptr);
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        layer->SetDIS(&view, 0);
        out = (fs::temp_directory_path() / ("meridal_bench_print_" + std::to_string(::getpid()) + ".gbr"))
                  .string();
    }
    ~Board() { fs::remove(out); }
    // Records the layer between start and end, then moves the finished picture out of the global.
    // The caller owns the result, and each call makes a new recording.
    std::unique_ptr<meridal::GerberPrintMetafile> Recording() {
        meridal::GerberPrintStart(nullptr);
        meridal::GerberPrint(*layer, 0);
        meridal::GerberPrintEnd();
        return std::move(meridal::GerberPrint_HEMF);
    }
    std::unique_ptr<CNCVector> layer;
    std::string out;
};

// Built on the first call. The benchmarks fetch it before they take their start time, so building
// the layer is not counted.
Board& SharedBoard() {
    static Board* board = new Board; // outlives every benchmark
    return *board;
}

void ExportBaseline(benchmark::State& state) {
    Board& b = SharedBoard();
    // A separate wall clock, because the mean has to be kept in exportUs for RecordLayer to divide
    // by.
    const auto t0 = Clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(meridal::GerberExportSingle(*b.layer, b.out.c_str(), nullptr, 0));
    if (state.iterations() > 0)
        exportUs = Us(Clock::now() - t0) / static_cast<double>(state.iterations());
}
BENCHMARK(ExportBaseline)->Unit(benchmark::kMillisecond);

void RecordLayer(benchmark::State& state) {
    Board& b = SharedBoard();
    const auto t0 = Clock::now();
    uint64_t bytes = 0;
    for (auto _ : state) {
        // The picture is released at the end of each round, so freeing it is part of the measured
        // time.
        const auto m = b.Recording();
        bytes = m->picture.size();
    }
    state.counters["picture_bytes"] = static_cast<double>(bytes);
    if (exportUs > 0 && state.iterations() > 0)
        state.counters["ratio_vs_export"] =
            Us(Clock::now() - t0) / static_cast<double>(state.iterations()) / exportUs;
}
BENCHMARK(RecordLayer)->Unit(benchmark::kMillisecond);

// The picture's bounds onto the whole image, as playing maps them.
void MapBounds(QPainter& p, const QRect& b) {
    // The painter applies the later call to a point first: translate, then scale. With left = 100
    // and right = 5100 the factor is 0.4, so x = 100 lands on 0 and x = 5100 on 2000. The max
    // keeps an empty extent from dividing by zero.
    p.scale(static_cast<double>(kImageSide) / std::max(1, b.right() - b.left()),
            static_cast<double>(kImageSide) / std::max(1, b.bottom() - b.top()));
    p.translate(-b.left(), -b.top());
}

void PaintBaseline(benchmark::State& state) {
    Board& b = SharedBoard();
    // Made before the clock starts and used just for its bounds, so that both painting benchmarks
    // work under the same transform.
    const auto m = b.Recording();
    QImage img(kImageSide, kImageSide, QImage::Format_RGB32);
    // Device units: 10 per dot, Y up from the desk's lower edge.
    const double deskTop = b.layer->DIS.DeskHeight * 1000;
    // Rounds to the nearest whole unit and turns Y over. With zero offsets and a DeskHeight of 10,
    // x = 25 gives 250 and y = 25 gives (10000 - 25) * 10 = 99750.
    auto dev = [&](double x, double y) {
        return QPointF(std::floor((x + b.layer->OffsetX + b.layer->DIS.ObjectX) * 10 + 0.5),
                       std::floor((deskTop - y - b.layer->OffsetY - b.layer->DIS.ObjectY) * 10 + 0.5));
    };
    const QPen draw(Qt::black, kDrawDots * 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // A radius, since drawEllipse takes half axes: 50 dots are 500 units across, so 250.
    const double r = kFlashDots * 10 / 2;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        // PlayRecording clears its image inside the loop as well, so both sides of the ratio carry
        // this cost.
        img.fill(Qt::white);
        QPainter p(&img);
        MapBounds(p, m->bounds);
        for (int i = 0; i < kRecords; ++i) {
            const VECTOR_INFO v = LayerRecord(i);
            if (v.PlotMode == 1) {
                p.setPen(draw);
                p.setBrush(Qt::black);
                p.drawLine(dev(v.X1, v.Y1), dev(v.X2, v.Y2));
            } else {
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::black);
                p.drawEllipse(dev(v.X1, v.Y1), r, r);
            }
        }
        // Painting has to be finished before the pixels are read.
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    if (state.iterations() > 0)
        paintUs = Us(Clock::now() - t0) / static_cast<double>(state.iterations());
}
BENCHMARK(PaintBaseline)->Unit(benchmark::kMillisecond);

// Records once outside the timing and measures playback alone, into an image of the same size and
// format as PaintBaseline's.
void PlayRecording(benchmark::State& state) {
    Board& b = SharedBoard();
    const auto m = b.Recording();
    QImage img(kImageSide, kImageSide, QImage::Format_RGB32);
    const auto t0 = Clock::now();
    for (auto _ : state) {
        img.fill(Qt::white);
        QPainter p(&img);
        meridal::PlayGerberPrint(p, *m, QRectF(0, 0, kImageSide, kImageSide));
        p.end();
        benchmark::DoNotOptimize(img.constBits());
    }
    if (paintUs > 0 && state.iterations() > 0)
        state.counters["ratio_vs_paint"] =
            Us(Clock::now() - t0) / static_cast<double>(state.iterations()) / paintUs;
}
BENCHMARK(PlayRecording)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before the application object, which picks its platform plugin when constructed.
    // A value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes Qt's own options out of argc and argv first, so that they are not reported as
    // unrecognized below. It lives until main returns, past the last benchmark.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
