// The desk's drawing speed: batched segments against plain polylines, and a
// layer of 20,000 tool-path contours repainted whole and through a clip.
//
// Targets: BatchedSegments <= 1.3 x PlainPolyline; LayerRepaint/z <= 2 x
// LayerPlainPolyline/z at fit, 100 % and 1000 %; LayerRepaintClip16 (1/16 of
// the view at 1000 %) <= 0.25 x LayerRepaint at 1000 %.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QImage>
#include <QPainter>
#include <memory>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/BatchDraw.h"
#include "desk/DrawInfo.h"

namespace {

constexpr int kW = 3840, kH = 2160;

// Returns n + 1 points for n segments. x advances 7 pixels and wraps at the right edge: i = 549
// gives 3843 % 3840 = 3. y alternates between two rows 40 pixels apart that sink one pixel every
// 3,840 points; the modulo keeps y at 2149 or less, inside the image.
std::vector<DRAW_POINT> Zigzag(int n) {
    std::vector<DRAW_POINT> p(n + 1);
    for (int i = 0; i <= n; ++i)
        p[i] = {(i * 7) % kW, (i % 2) * 40 + (i / kW) % (kH - 50)};
    return p;
}

void PlainPolyline(benchmark::State& state) {
    QImage img(kW, kH, QImage::Format_RGB32);
    const auto pts = Zigzag(1000000);
    for (auto _ : state) {
        QPainter p(&img);
        p.setPen(QPen(Qt::green, 0));
        // Neighbouring pieces share a point: the first covers 0 to 15998 and the next starts at
        // 15998. Stepping by the full 15999 would lose the segment between pieces.
        for (size_t at = 0; at + 1 < pts.size(); at += 15998) {
            const size_t n = std::min<size_t>(15999, pts.size() - at);
            QPolygon poly(static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                poly.setPoint(static_cast<int>(i), pts[at + i].x, pts[at + i].y);
            p.drawPolyline(poly);
        }
    }
}
BENCHMARK(PlainPolyline)->Unit(benchmark::kMillisecond);

void BatchedSegments(benchmark::State& state) {
    QImage img(kW, kH, QImage::Format_RGB32);
    TCanvas canvas(&img);
    // The drawing functions take no canvas argument, so it is set in the global DIS. It points at
    // a local object and must be cleared before this function returns.
    DIS.Canvas = &canvas;
    const auto pts = Zigzag(1000000);
    for (auto _ : state) {
        StartDraw(false);
        SetCurrentPenColor(0x00FF00);
        SetCurrentPenWidth(0);
        MoveTo_Ex2(pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i)
            LineTo_Ex2(pts[i].x, pts[i].y);
        EndDraw(false);
    }
    DIS.Canvas = nullptr;
}
BENCHMARK(BatchedSegments)->Unit(benchmark::kMillisecond);

// 20,000 closed contours of 8 segments each, spread over a 10 x 6 inch board.
std::unique_ptr<CNCVector> BigLayer() {
    Tarray none(sizeof(VECTOR_INFO), 1, 10);
    auto l =
        std::make_unique<CNCVector>(1, 0, 0, nullptr, 0, 0, &none, "bench.gbr", nullptr, nullptr);
    l->ToolIndex = 1;
    l->ToolDiameter = 8;
    for (int k = 0; k < 20000; ++k) {
        // With 200 columns and 100 rows, x runs from 20 to 10,000 and y from 15 to 5,995. A
        // contour is 30 wide and 40 high on a 50 x 60 pitch, which leaves 20 between neighbours.
        const double x = (k % 200) * 50.0 + 20, y = (k / 200) * 60.0 + 20;
        // The ninth point repeats the first, so the eighth segment closes the contour.
        const double px[9] = {x, x + 15, x + 30, x + 30, x + 30, x + 15, x, x, x};
        const double py[9] = {y, y - 5, y, y + 15, y + 30, y + 35, y + 30, y + 15, y};
        l->InitVectorRecord();
        for (int i = 0; i < 8; ++i) {
            LINE_INFO_STRUCT line{px[i], py[i], px[i + 1], py[i + 1], 0, 0};
            l->AddVectorRecord(&line);
        }
        l->FlushLineCache();
        l->StoreVectorRecord(0, true, 0, 0, false);
    }
    return l;
}

void SetView(CNCVector& l, double zoom) {
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    view.PenScale = view.ZoomX = view.ZoomY = zoom;
    l.SetDIS(&view, 0);
    l.ScreenLayerX = l.ScreenLayerY = 0;
}

// At 0.36 the board of 10,000 x 6,000 dots takes 3600 x 2160 pixels and fits the image. At 0.96 it
// would take 9600 x 5760, so much of it lies outside.
const double kZooms[] = {0.36, 0.096, 0.96}; // fit, 100 %, 1000 % (screen px per dot)

// The first argument indexes kZooms, the second turns the clip on. Layer and canvas are built
// before the loop, so only drawing is timed.
void LayerRepaint(benchmark::State& state) {
    SetDefaultColorMap();
    auto l = BigLayer();
    QImage img(kW, kH, QImage::Format_RGB32);
    TCanvas canvas(&img);
    DIS.Canvas = &canvas;
    SetView(*l, kZooms[state.range(0)]);
    const int clip16 = static_cast<int>(state.range(1));
    for (auto _ : state) {
        if (clip16) {
            // A sixteenth of the view: a quarter of each side.
            const QRect screen(0, 0, kW / 4, kH / 4);
            canvas.SetClipRect(&screen);
            const double z = kZooms[state.range(0)];
            // The same area as the clip, but in layer dots instead of pixels: at 0.96, 960 x 540
            // pixels become 1000 x 562, with the fraction cut off.
            const tagRECT r{0, 0, static_cast<int32_t>(kW / 4 / z),
                            static_cast<int32_t>(kH / 4 / z)};
            l->Draw(0x2000 | 0x10000000, &r, false);
            canvas.SetClipRect(nullptr);
        } else {
            l->Draw(0x2000 | 0x10000000, nullptr, false);
        }
    }
    DIS.Canvas = nullptr;
}
BENCHMARK(LayerRepaint)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond);

void LayerPlainPolyline(benchmark::State& state) {
    SetDefaultColorMap();
    auto l = BigLayer();
    QImage img(kW, kH, QImage::Format_RGB32);
    // The same screen points as the layer draws, one polyline per contour.
    TCanvas rec;
    // This canvas has no image; one Draw into it collects the points in Recorded. They are turned
    // into polygons before the loop, so the timed part is pure Qt painting without the layer's own
    // work.
    DIS.Canvas = &rec;
    SetView(*l, kZooms[state.range(0)]);
    l->Draw(0x2000 | 0x10000000, nullptr, false);
    DIS.Canvas = nullptr;
    std::vector<QPolygon> polys;
    for (const auto& d : rec.Recorded) {
        QPolygon p(static_cast<int>(d.Points.size()));
        for (size_t i = 0; i < d.Points.size(); ++i)
            p.setPoint(static_cast<int>(i), d.Points[i].x, d.Points[i].y);
        polys.push_back(p);
    }
    // The first recorded width serves for all contours. Widths up to 1 become 0, Qt's cosmetic
    // one-pixel pen.
    const int width = rec.Recorded.empty() ? 0 : rec.Recorded[0].Width;
    for (auto _ : state) {
        QPainter p(&img);
        QPen pen(Qt::green, width <= 1 ? 0 : width);
        // Qt's defaults are square caps and bevel joins, so round ones have to be asked for.
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        for (const QPolygon& poly : polys)
            p.drawPolyline(poly);
    }
}
BENCHMARK(LayerPlainPolyline)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
