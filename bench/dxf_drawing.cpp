// A DXF drawing's two heavy steps against their baselines, run in the same
// process to compare: joining 20,000 shuffled lines of 5,000 squares may take
// at most 10 times a sort of their 40,000 end points; painting 100,000
// elements at most 1.5 times drawPolyline of the same points.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <random>
#include <vector>

#include "importers/DxfDrawing.h"

namespace {

std::vector<DXF_ARRAY_ITEM> ShuffledLines() {
    std::vector<DXF_ARRAY_ITEM> out;
    std::mt19937 rng(3);
    for (int i = 0; i < 5000; ++i) {
        const double x = (i % 100) * 3.0, y = (i / 100) * 3.0;
        const double p[5][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x, y}};
        for (int k = 0; k < 4; ++k) {
            DXF_ARRAY_ITEM c;
            DxfElement a, b;
            a.layer = b.layer = 1;
            a.x = p[k][0];
            a.y = p[k][1];
            b.x = p[k + 1][0];
            b.y = p[k + 1][1];
            if (rng() & 1)
                std::swap(a, b);
            c.elements = {a, b};
            out.push_back(c);
        }
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

void BM_JoinShuffledLines(benchmark::State& state) {
    const auto lines = ShuffledLines();
    for (auto _ : state) {
        state.PauseTiming();
        DXF_CClass d;
        d.Contours() = lines;
        state.ResumeTiming();
        d.ContoursInit();
        d.SearchForClosedContours();
        benchmark::DoNotOptimize(d.Contours().size());
    }
}

void BM_SortEndPoints(benchmark::State& state) {
    const auto lines = ShuffledLines();
    std::vector<std::pair<double, double>> pts;
    for (const auto& c : lines)
        for (const auto& e : c.elements)
            pts.emplace_back(e.x, e.y);
    for (auto _ : state) {
        state.PauseTiming();
        auto copy = pts;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}

std::vector<DXF_ARRAY_ITEM> Polyline100k() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> coord(0, 1000);
    DXF_ARRAY_ITEM c;
    for (int i = 0; i < 100000; ++i) {
        DxfElement e;
        e.layer = 1;
        e.x = coord(rng);
        e.y = coord(rng);
        c.elements.push_back(e);
    }
    return {c};
}

void BM_PaintElements(benchmark::State& state) {
    DXF_CClass d;
    d.Contours() = Polyline100k();
    d.ComputeExtents();
    QImage img(800, 600, QImage::Format_RGB32);
    const DxfRoleMap colours{{1, DxfRole{0xFFFFFF, 0}}};
    for (auto _ : state) {
        QPainter p(&img);
        d.Draw(&p, 800, 600, colours, {}, {}, {}, false, &colours);
    }
}

void BM_DrawPolylineBaseline(benchmark::State& state) {
    const auto c = Polyline100k();
    QPolygon poly;
    for (const auto& e : c[0].elements)
        poly << QPoint(static_cast<int>(e.x * 0.568 + 16), static_cast<int>(600 - e.y * 0.568 - 16));
    QImage img(800, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 1));
        p.drawPolyline(poly);
    }
}

BENCHMARK(BM_JoinShuffledLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortEndPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawPolylineBaseline)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
