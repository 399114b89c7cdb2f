// Speed of the progress reports and of the keyword console's paint.
// Targets: 8 workers x 10^4 SetProgressInfo plus DumpProgress, drained by the
// user-interface thread, at most 3x as many empty posted events; a full paint
// of a 65,280-byte keyword console with a keyword on every line and 1,000
// entries at most 1.5x the same text without keywords.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QImage>

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include "foundation/Progress.h"
#include "foundation/ui/TTYWindow.h"

namespace {

constexpr int kWorkers = 8;
constexpr int kReports = 10000;

// Counts the empty events it receives.
class Sink : public QObject {
public:
    std::atomic<int> received{0};

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++received;
        return true;
    }
};

// Runs the workers while this thread drains the queue, until all is handled.
template <typename Work, typename Done> void RunAndDrain(Work work, Done done) {
    std::vector<std::thread> workers;
    for (int t = 0; t < kWorkers; ++t)
        workers.emplace_back(work);
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (std::thread& w : workers)
        w.join();
    QCoreApplication::sendPostedEvents();
}

void BM_EmptyPostedEvents(benchmark::State& state) {
    Sink sink;
    for (auto _ : state) {
        sink.received = 0;
        RunAndDrain(
            [&] {
                for (int i = 0; i < 2 * kReports; ++i)
                    QCoreApplication::postEvent(&sink, new QEvent(QEvent::User));
            },
            [&] { return sink.received.load() == kWorkers * 2 * kReports; });
    }
}
BENCHMARK(BM_EmptyPostedEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgressReports(benchmark::State& state) {
    meridal::TTYCore pane(65536, true);
    std::atomic<int> handled{0};
    pane.onMessage = [&](uint32_t, uint64_t) { ++handled; };
    hWndTTYProgress = pane.Handle();
    for (auto _ : state) {
        handled = 0;
        RunAndDrain(
            [] {
                char digits[17];
                for (int i = 0; i < kReports; ++i) {
                    const uint64_t key = get_tty_key2();
                    SetProgressInfo(key, i % 101);
                    DumpProgress("Job %i \x04\x04\x04\x04%s\n", i, Key2Type2Ascii(key, digits));
                }
            },
            [&] { return handled.load() == kWorkers * 2 * kReports; });
        PostMessageTTY(pane.Handle(), meridal::kMsgTTYClear, 0, 0);
        QCoreApplication::sendPostedEvents();
    }
    hWndTTYProgress = 0;
}
BENCHMARK(BM_ProgressReports)->Unit(benchmark::kMillisecond)->UseRealTime();

// A full console: lines of about 60 bytes, each with a keyword or not.
void KeywordConsolePaint(benchmark::State& state, bool keywords) {
    InitializeTTY();
    InitializeTTY_Special();
    QWidget top;
    top.resize(1024, 768);
    const TTYHandle h = CreateTTYWindow_Special(&top, 65280, true);
    QWidget* w = GetTTYWidget(h);
    w->resize(1024, 768);
    auto& s = static_cast<meridal::TTYWindow*>(w)->State();
    for (uint64_t k = 1; k <= 1000; ++k)
        set_tty_key2_info(h, k, " 100% (1.234s)", 1);
    std::string text;
    char digits[17];
    for (int i = 0; text.size() < 65000; ++i) {
        text += "Toolpath T1(0.2mm) ... isolation pass " + std::to_string(i);
        text += keywords ? std::string("\x04\x04\x04\x04") + Key2Type2Ascii(1 + i % 1000, digits)
                         : std::string(20, '.');
        text += "\n";
    }
    s.Append(text.data(), static_cast<int32_t>(text.size()), 0);
    s.top = 0; // paint from the first line: every visible row is drawn
    QCoreApplication::sendPostedEvents();
    QImage image(w->size(), QImage::Format_RGB32);
    w->render(&image); // the first render sets up the window system's side
    for (auto _ : state) {
        w->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    DestroyTTYWindow(h);
}

void BM_KeywordConsolePaint(benchmark::State& state) {
    KeywordConsolePaint(state, true);
}
BENCHMARK(BM_KeywordConsolePaint)->Unit(benchmark::kMicrosecond);

void BM_PlainConsolePaint(benchmark::State& state) {
    KeywordConsolePaint(state, false);
}
BENCHMARK(BM_PlainConsolePaint)->Unit(benchmark::kMicrosecond);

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
