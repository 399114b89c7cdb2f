// One drag step of a selected placement against a full repaint of the same
// desk (a main window of 1000 x 700 with 40 placements).
//
// Target: DragStepLone <= 0.25 x FullRepaint. The lone placement overlaps
// nothing, so its step is a pixel copy of its rectangle and a repaint of the
// uncovered strip.
// Target: Scroll16 (a 16-pixel ScrollScreen2) <= 0.25 x FullRepaint: the
// surface's pixels move and only the uncovered strip is painted. The bars
// and the panorama's frame are drawn by the events after it, timed apart in
// Scroll16WithEvents. Each prints "ratio_vs_full_repaint" against the
// FullRepaint measured first in the same run.

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <chrono>

#include <QApplication>

#include "tests/editing_ui/DeskFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double fullRepaintUs = 0; // per round, measured by FullRepaint

double Us(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void ReportRatio(benchmark::State& state, Clock::duration measured) {
    if (fullRepaintUs > 0 && state.iterations() > 0)
        state.counters["ratio_vs_full_repaint"] =
            Us(measured) / static_cast<double>(state.iterations()) / fullRepaintUs;
}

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

// One desk for every benchmark: building it costs far more than a step, and
// benchmark calls each function several times while it sizes the runs. Never
// destroyed, so it outlives nothing it needs.
Desk& SharedDesk() {
    static Desk* desk = new Desk;
    return *desk;
}

void FullRepaint(benchmark::State& state) {
    Desk& desk = SharedDesk();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        desk.form->FullRepaint();
        desk.form->fmPaint->UpdateWindow();
        QApplication::processEvents();
    }
    if (state.iterations() > 0)
        fullRepaintUs = Us(Clock::now() - t0) / static_cast<double>(state.iterations());
}
BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);

void DragStepLone(benchmark::State& state) {
    Desk& desk = SharedDesk();
    int step = 1;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(desk.form->ScrollScreen(step, step));
        step = -step;
        QApplication::processEvents();
    }
    ReportRatio(state, Clock::now() - t0);
}
BENCHMARK(DragStepLone)->Unit(benchmark::kMicrosecond);

void Scroll16(benchmark::State& state) {
    Desk& desk = SharedDesk();
    int step = -16;
    Clock::duration measured{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(desk.form->ScrollScreen2(step, 0));
        measured += Clock::now() - t0;
        step = -step;
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    ReportRatio(state, measured);
}
BENCHMARK(Scroll16)->Unit(benchmark::kMicrosecond);

void Scroll16WithEvents(benchmark::State& state) {
    Desk& desk = SharedDesk();
    int step = -16;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(desk.form->ScrollScreen2(step, 0));
        step = -step;
        QApplication::processEvents();
    }
    ReportRatio(state, Clock::now() - t0);
}
BENCHMARK(Scroll16WithEvents)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return meridal::bench::Failures().load() > 0 ? 1 : 0;
}
