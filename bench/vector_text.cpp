// The vector text preview against painting its strokes alone: 2,000
// characters walked through the stroke font into one QPainter::drawLines on
// a preview picture, against that same drawLines of segments already made.
// The walk with its painting must take at most 3 times the painting.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QImage>
#include <QLine>
#include <QPainter>
#include <string>
#include <vector>

#include "importers/VectorText.h"

namespace {

std::u16string Text() {
    std::u16string t;
    const std::u16string line = u"The quick brown fox jumps over the lazy dog 0123456789";
    while (t.size() < 2000) {
        t += line;
        t += u"\r\n";
    }
    t.resize(2000);
    return t;
}

class Lines : public meridal::VectorCanvas {
public:
    std::vector<QLine> lines;
    QPoint at;
    void MoveTo(int32_t x, int32_t y) override { at = QPoint(x, y); }
    void LineTo(int32_t x, int32_t y) override {
        lines.emplace_back(at, QPoint(x, y));
        at = QPoint(x, y);
    }
};

void Paint(QImage& image, const std::vector<QLine>& lines) {
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 2));
    p.drawLines(lines.data(), static_cast<int>(lines.size()));
}

QImage& Picture() {
    static QImage image(1200, 1600, QImage::Format_RGB32);
    return image;
}

void BM_VectorTextWalkAndPaint(benchmark::State& state) {
    const std::u16string text = Text();
    const VECTOR_FONT_INFO_STRUCT font{};
    for (auto _ : state) {
        meridal::VECTOR_TEXT_STATE st;
        Lines canvas;
        canvas.lines.reserve(20000);
        meridal::WalkVectorText(st, text, font, &canvas, false);
        Paint(Picture(), canvas.lines);
        benchmark::DoNotOptimize(st.Points);
    }
}
BENCHMARK(BM_VectorTextWalkAndPaint)->Unit(benchmark::kMillisecond);

void BM_DrawLinesOnly(benchmark::State& state) {
    meridal::VECTOR_TEXT_STATE st;
    Lines canvas;
    meridal::WalkVectorText(st, Text(), VECTOR_FONT_INFO_STRUCT{}, &canvas, false);
    for (auto _ : state) {
        Paint(Picture(), canvas.lines);
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = static_cast<double>(canvas.lines.size());
}
BENCHMARK(BM_DrawLinesOnly)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
