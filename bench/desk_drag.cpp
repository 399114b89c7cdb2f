// One drag step of a selected placement against a full repaint of the same
// desk (a main window of 1000 x 700 with 40 placements).
//
// Target: DragStepLone <= 0.25 x FullRepaint. The lone placement overlaps
// nothing, so its step is a pixel copy of its rectangle and a repaint of the
// uncovered strip.
// Target: Scroll16 (a 16-pixel ScrollScreen2) <= 0.25 x FullRepaint: the
// surface's pixels move and only the uncovered strip is painted. The bars
// and the panorama's frame are drawn by the events after it, timed apart in
// Scroll16WithEvents.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "tests/editing_ui/DeskFixture.h"

namespace {

struct Desk : meridal::test::DeskFixture {
    Desk() {
        for (int i = 0; i < 40; ++i)
            Add(1500.0 + (i % 8) * 1300.0, 3500.0 + (i / 8) * 900.0);
        lone = Add(2000, 1400);
        lone->Selected = 1;
        form->FullRepaint();
        Flush();
    }
    CNCObj* lone = nullptr;
};

void FullRepaint(benchmark::State& state) {
    Desk desk;
    for (auto _ : state) {
        desk.form->FullRepaint();
        desk.form->fmPaint->UpdateWindow();
        QApplication::processEvents();
    }
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);

void DragStepLone(benchmark::State& state) {
    Desk desk;
    int step = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(desk.form->ScrollScreen(step, step));
        step = -step;
        QApplication::processEvents();
    }
}
BENCHMARK(DragStepLone)->Unit(benchmark::kMicrosecond);

void Scroll16(benchmark::State& state) {
    Desk desk;
    int step = -16;
    for (auto _ : state) {
        benchmark::DoNotOptimize(desk.form->ScrollScreen2(step, 0));
        step = -step;
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(Scroll16)->Unit(benchmark::kMicrosecond);

void Scroll16WithEvents(benchmark::State& state) {
    Desk desk;
    int step = -16;
    for (auto _ : state) {
        benchmark::DoNotOptimize(desk.form->ScrollScreen2(step, 0));
        step = -step;
        QApplication::processEvents();
    }
}
BENCHMARK(Scroll16WithEvents)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
