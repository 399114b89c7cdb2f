// The ODB++ import of the real program, offscreen: the program's own entry
// (every hook main() installs), its main window up, File > Import > ODB++ >
// Folder on the job whose bottom copper is a 10.7 MB layer, the import
// browser's own controls (the layer clicked, made Top, "Import"), until the
// placement is calculated and the window has nothing left to do; against the
// same conversion and one import of the layer through the common loader,
// calculated alike, in the same process (at most 1.5 times, in wall time as
// the user waits: "ratio_vs_convert_and_import"). bench_odb_import walks the
// same road without the windows; this one has them, with the counters of
// where the window's own time goes. Runs only with MERIDAL_BENCH_SLOW set.

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "bench/BenchSupport.h"
#include "bench/OdbBigJob.h"
#include "foundation/AskBox.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "importui/ui/FormGerberBrowser.h"
#include "mainwindow/FormLogo.h"
#include "mainwindow/Program.h"
#include "odb/OdbJob.h"
#include "platform/Folders.h"
#include "tests/foundation_ui/ModalDriver.h"

// The program's entry as it is built, so that the window runs with exactly
// the hooks the user's program has; its main() is renamed out of the way.
#define main MeridalProgramMain
#include "mainwindow/main.cpp"
#undef main

namespace {

namespace fs = std::filesystem;

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

fs::path Scratch() {
    static const fs::path dir = [] {
        const fs::path d =
            fs::temp_directory_path() / ("meridal_bench_odbwin_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

const fs::path& BigCopperJob() {
    static const fs::path job = meridal::bench::MakeBigCopperJob(Scratch());
    return job;
}

// An installed program whose data folder is empty: its defaults under
// <root>/usr/share/meridal, the user's folders and runtime folder under root.
void InstalledProgram(const fs::path& root) {
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/share");
    fs::create_directories(root / "home/.local/share");
    fs::create_directories(root / "home/.config");
    fs::create_directories(root / "run");
    ::chmod((root / "run").c_str(), 0700);
    std::error_code ec;
    fs::create_directory_symlink(MERIDAL_DEFAULTS_DIR, root / "usr/share/meridal", ec);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    meridal::platform::SetProgramFolder((root / "usr/bin").string());
    meridal::platform::SetSystemPrefixes({(root / "usr").string()});
    meridal::ResetSettingsLocation();
    meridal::ResetTempFolders();
    meridal::IniClearCache();
}

// Both roads' start: the job unpacked and the program installed, its undo
// and temporary files where the user's program puts them; null (the round
// skipped or failed) when the slow benchmarks are not asked for or the job
// does not unpack.
const fs::path* PrepareRound(benchmark::State& state) {
    if (std::getenv("MERIDAL_BENCH_SLOW") == nullptr) {
        state.SkipWithError("set MERIDAL_BENCH_SLOW to import the whole 10.7 MB layer");
        return nullptr;
    }
    const fs::path& job = BigCopperJob();
    if (job.empty()) {
        meridal::bench::Fail(state, "the job does not unpack");
        return nullptr;
    }
    InstalledProgram(Scratch() / "program");
    return &job;
}

// What one run of the window's road saw.
struct WindowRun {
    double wallStart = 0, cpuStart = 0;
    double wallBrowser = 0;   // the browser up: the conversion is behind
    double wallClicked = 0;   // "Import" pressed
    double wallReturned = 0;  // the menu command returned
    double wall = 0, cpu = 0; // the whole road, seconds
    bool browsed = false;
    int placements = 0;
    std::string boxes;
};

// The browser's own controls: the layer's row clicked, "Layer > Top",
// "Import".
void ImportInBrowser(TFormGerberBrowser* b, WindowRun& run) {
    run.wallBrowser = WallSeconds();
    const int row = b->Model().Folder().RowOf("bl");
    if (row < 0)
        return;
    QTableView* view = b->ListBoxFiles;
    view->scrollTo(view->model()->index(row, 0));
    const QRect r = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    for (QAction* a : b->MenuLayer->actions())
        if (a->objectName() == "Top1")
            a->trigger();
    run.browsed = b->TntSpeedButtonExport->isEnabled();
    // The user looks at the layer before pressing "Import": the browser's
    // queued work (its previews drawn) runs first.
    while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
        ;
    run.wallClicked = WallSeconds();
    b->TntSpeedButtonExport->click();
}

// Where the window's time goes: the hooks the import and the calculation
// call into the window, each timed (wall seconds) and counted.
struct HookTime {
    double s = 0;
    int n = 0;
};
HookTime g_events, g_progress, g_draw, g_loaderDraw, g_operations, g_paints;
void (*g_origEvents)() = nullptr;
void (*g_origProgress)(int) = nullptr;
void (*g_origDraw)(CNCObj*) = nullptr;
void (*g_origLoaderDraw)(CNCObj*) = nullptr;
void (*g_origOperations)(bool) = nullptr;

template <typename F> void Timed(HookTime& t, F call) {
    const double t0 = WallSeconds();
    call();
    t.s += WallSeconds() - t0;
    ++t.n;
}

class PaintCounter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++g_paints.n;
        return false;
    }
};

void TimeWindowHooks() {
    auto& jobs = meridal::JobSystemHooks();
    g_origEvents = jobs.ProcessEvents;
    g_origProgress = jobs.UpdateFormProcess;
    g_origDraw = jobs.DrawCNCObj;
    jobs.ProcessEvents = [] {
        Timed(g_events, [] {
            if (g_origEvents)
                g_origEvents();
        });
    };
    jobs.UpdateFormProcess = [](int p) {
        Timed(g_progress, [p] {
            if (g_origProgress)
                g_origProgress(p);
        });
    };
    jobs.DrawCNCObj = [](CNCObj* o) {
        Timed(g_draw, [o] {
            if (g_origDraw)
                g_origDraw(o);
        });
    };
    auto& loader = meridal::ObjectLoaderHooks();
    g_origLoaderDraw = loader.DrawCNCObj;
    g_origOperations = loader.ProcessAllGerberOperations;
    loader.DrawCNCObj = [](CNCObj* o) {
        Timed(g_loaderDraw, [o] {
            if (g_origLoaderDraw)
                g_origLoaderDraw(o);
        });
    };
    loader.ProcessAllGerberOperations = [](bool k) {
        Timed(g_operations, [k] {
            if (g_origOperations)
                g_origOperations(k);
        });
    };
    if (FormCNC && FormCNC->fmPaint)
        FormCNC->fmPaint->installEventFilter(new PaintCounter(FormCNC));
}

// The road, started from the window's event loop once the splash is gone.
void RunRoad(const fs::path& job, WindowRun& run) {
    meridal::GetProjectCommandHooks().chooser = [job](const meridal::FileChooserRequest&,
                                                      std::vector<std::string>& out) {
        out = {job.string()};
        return true;
    };
    meridal::test::OnModal<TFormGerberBrowser>(
        [&run](TFormGerberBrowser* b) { ImportInBrowser(b, run); });
    TimeWindowHooks();
    QAction* item = FormCNC->findChild<QAction*>(QStringLiteral("ImportODBFolder1"));
    run.wallStart = WallSeconds();
    run.cpuStart = meridal::bench::CpuSeconds();
    if (item)
        item->trigger();
    run.wallReturned = WallSeconds();
    // What the user waits for after the command: the placement's tool paths
    // and the window's queued work (its repaints among it).
    WaitMultiThread();
    while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
        ;
    run.wall = WallSeconds() - run.wallStart;
    run.cpu = meridal::bench::CpuSeconds() - run.cpuStart;
    run.placements = cncObjs_Items;
}

// The floor, wall and processor seconds of one round.
double g_floorWall = 0, g_floorCpu = 0;

// The floor: the job converted from its folder, the layer imported once
// through the common loader and calculated, on the probe's desk, without a
// window.
void BM_OdbConvertAndImportCopper(benchmark::State& state) {
    const fs::path* prepared = PrepareRound(state);
    if (prepared == nullptr)
        return;
    const fs::path& job = *prepared;
    for (auto _ : state) {
        meridal::bench::FreshDesk();
        const fs::path out = Scratch() / "floor-out";
        fs::remove_all(out);
        const double w0 = WallSeconds(), c0 = meridal::bench::CpuSeconds();
        meridal::odb::OdbImportReport report;
        if (!ImportODB_Ex(job.c_str(), out.c_str(), &report))
            return meridal::bench::Fail(state, "the job does not convert");
        const std::string layer = (out / "bl").string();
        const bool imported =
            ImportGerberCAM350(true, true, layer.c_str(), nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
        if (!imported || meridal::bench::CalculatePlacements() != 1)
            return meridal::bench::Fail(state, "the layer does not import: " +
                                                   meridal::bench::LoaderText());
        g_floorWall = WallSeconds() - w0;
        g_floorCpu = meridal::bench::CpuSeconds() - c0;
    }
    UnInstallCNCObjs();
    state.counters["wall_s"] = g_floorWall;
    state.counters["cpu_s"] = g_floorCpu;
}
// One round each, whatever the command line asks: the program's entry runs
// once per process.
BENCHMARK(BM_OdbConvertAndImportCopper)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_OdbMainWindowImportCopper(benchmark::State& state) {
    const fs::path* prepared = PrepareRound(state);
    if (prepared == nullptr)
        return;
    const fs::path& job = *prepared;
    // The window is real, its screen is not.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static WindowRun run;
    // The program's questions (saving the changed project on closing among
    // them) are printed and answered "No".
    meridal::SetAskFunction([](const char* caption, const char* text, uint32_t) {
        std::fprintf(stderr, "box: %s: %s\n", caption, text);
        return meridal::kAnswerNo;
    });
    InstallModuleHooks();
    auto& loader = meridal::ObjectLoaderHooks();
    loader.MessageBox = [](const char* text, const char* caption, uint32_t) {
        run.boxes += std::string(caption) + ": " + text + "; ";
        return kIdOk;
    };
    meridal::GetProgramHooks().windowReady = [&job] {
        auto* poll = new QTimer(FormCNC);
        QObject::connect(poll, &QTimer::timeout, [poll, &job] {
            if (fMeridLogo)
                return;
            poll->stop();
            QTimer::singleShot(0, [&job] {
                RunRoad(job, run);
                FormCNC->close();
            });
        });
        poll->start(20);
    };
    char name[] = "meridal";
    char* argv[] = {name, nullptr};
    for (auto _ : state) {
        const int status = meridal::RunMeridal(1, argv);
        if (status != 0)
            return meridal::bench::Fail(state, "the program ended with " + std::to_string(status));
    }
    meridal::GetProgramHooks().windowReady = nullptr;
    if (!run.browsed || run.placements != 1)
        return meridal::bench::Fail(state, "the window's import made no placement: " + run.boxes);
    state.counters["wall_s"] = run.wall;
    state.counters["cpu_s"] = run.cpu;
    state.counters["convert_s"] = run.wallBrowser - run.wallStart;
    state.counters["import_s"] = run.wallReturned - run.wallClicked;
    state.counters["settle_s"] = run.wallStart + run.wall - run.wallReturned;
    state.counters["browse_s"] = run.wallClicked - run.wallBrowser;
    if (g_floorWall > 0) {
        state.counters["ratio_vs_convert_and_import"] = run.wall / g_floorWall;
        state.counters["cpu_ratio"] = run.cpu / g_floorCpu;
    }
    // Where the window's time went: its event pumps and progress window
    // while the tool paths were waited for, the placement drawings and the
    // desk's paint events.
    state.counters["pump_s"] = g_events.s;
    state.counters["progress_s"] = g_progress.s;
    state.counters["draw_s"] = g_draw.s + g_loaderDraw.s;
    state.counters["operations_s"] = g_operations.s;
    state.counters["desk_paints"] = g_paints.n;
}
BENCHMARK(BM_OdbMainWindowImportCopper)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

MERIDAL_BENCHMARK_MAIN()
