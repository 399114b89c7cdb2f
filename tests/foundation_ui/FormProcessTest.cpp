// The progress window: its bar, its log pane fed by worker threads, the Stop
// button and what happens after it is closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/TTYWindow.h"

namespace form_process_test {

namespace {

// Takes over an application object that already exists, since Qt allows only one, and otherwise
// makes one that stays for the rest of the run.
QApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "process_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance()
                                   ? static_cast<QApplication*>(QApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Delivers what is waiting in the event queue. Tests call it before they read the pane's text, so
// that lines and progress values sent earlier have been applied.
void Drain() {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// The application exists before the fixture's widgets.
struct AppFirst {
    AppFirst() { EnsureApp(); }
};

// Base classes are built before members, so AppFirst creates the application before owner, which
// is a widget. A call in the constructor body alone would come too late. The hooks write into the
// fields below, which lets the tests see what the window asks of the rest of the program.
class FormProcessTest : public ::testing::Test, private AppFirst {
protected:
    FormProcessTest() {
        EnsureApp();
        InitializeTTY();
        InitializeTTY_Special();
        auto& h = meridal::GetProcessWindowHooks();
        h = {};
        h.enableFormCNC = [this](bool e) {
            mainEnabled = e;
            return true;
        };
        h.busyCountPP = [this] { ++busy; };
        h.busyCountMM = [this] { --busy; };
        h.threadsMT = [this] { return threads; };
        h.cuttingDirectionName = [] { return "Climb"; };
        owner.resize(800, 600);
        owner.show();
    }
    // The window is closed while its hooks are still set. They capture this fixture, so they are
    // dropped before its fields go away. The disable counter returns to 0 because a test that
    // raises it does not lower it again.
    ~FormProcessTest() override {
        CloseFormProcess();
        meridal::GetProcessWindowHooks() = {};
        DisableShowFormProgress = 0;
    }
    // Usable only while the window exists and has a pane; the handle is looked up on each call
    // because a new show may have created another pane.
    NEWTTYINFOSTRUCT& Pane() {
        return static_cast<meridal::TTYWindow*>(GetTTYWidget(FormProcess->hWndTTY))->State();
    }
    QWidget owner;
    bool mainEnabled = true;
    int busy = 0;
    int threads = 0;
};

TEST_F(FormProcessTest, ShowAndHide) {
    // Set beforehand, so that the next check proves that showing the window clears an old stop
    // request.
    fGlobalCancel = true;
    ASSERT_TRUE(ShowFormProcess(&owner));
    EXPECT_FALSE(fGlobalCancel);
    ASSERT_NE(FormProcess, nullptr);
    EXPECT_TRUE(IsFormProcessVisible());
    EXPECT_FALSE(mainEnabled);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(FormProcess->windowTitle(), "Processing ...");
    EXPECT_EQ(FormProcess->TntSpeedButtonCancel->text(), "Stop");
    // Progress output goes to the pane named by this global handle, so it must match the window's
    // own pane.
    EXPECT_EQ(hWndTTYProgress.load(), FormProcess->hWndTTY);
    Drain();
    EXPECT_EQ(Pane().SaveText(true), "Contour direction: Climb\r\n");
    // A second show without a hide clears the pane and counts again.
    DumpProgress("old line\n");
    ASSERT_TRUE(ShowFormProcess(&owner));
    EXPECT_EQ(busy, 2);
    Drain();
    EXPECT_EQ(Pane().SaveText(true), "Contour direction: Climb\r\n");
    // Two shows were counted, so two hides bring the busy count back from 2 to 0.
    HideFormProcess();
    HideFormProcess();
    EXPECT_EQ(busy, 0);
    EXPECT_TRUE(mainEnabled);
    EXPECT_FALSE(IsFormProcessVisible());
    // Disabled: nothing shows, but the stop request is still cleared.
    ++DisableShowFormProgress;
    fGlobalCancel = true;
    // The call still reports success while showing is disabled, but it neither opens the window
    // nor raises the busy count.
    ASSERT_TRUE(ShowFormProcess(&owner));
    EXPECT_FALSE(fGlobalCancel);
    EXPECT_FALSE(IsFormProcessVisible());
    EXPECT_EQ(busy, 0);
}

TEST_F(FormProcessTest, UpdateClampsThePercentageAndShowsTheThreads) {
    // Without a window the percentage is handed back unchanged; with one the result is 0.
    EXPECT_EQ(UpdateFormProcess(42), 42) << "no window yet";
    ASSERT_TRUE(ShowFormProcess(&owner));
    struct Case {
        int percent, shown;
    };
    for (const Case c : {Case{150, 100}, Case{-5, 0}, Case{37, 37}}) {
        EXPECT_EQ(UpdateFormProcess(c.percent), 0);
        EXPECT_EQ(FormProcess->ProgressBarGlobal->value(), c.shown) << c.percent;
    }
    threads = 3;
    UpdateFormProcess(50);
    EXPECT_EQ(FormProcess->LabelInfo->text(), "Active threads: 3");
    HideFormProcess();
}

TEST_F(FormProcessTest, StopIsSeenByAWorkerAndTheNextShowClearsIt) {
    ASSERT_TRUE(ShowFormProcess(&owner));
    EXPECT_TRUE(FormProcess->TntSpeedButtonCancel->isEnabled());
    std::atomic<bool> seen{false};
    std::thread worker([&] {
        const uint64_t key = get_tty_key2();
        SetProgressInfo(key, 0);
        char digits[17];
        // The four \x04 characters followed by the key's 16 characters mark a place in the line
        // that later SetProgressInfo calls with the same key fill in. The buffer has one more byte
        // for the closing zero.
        DumpProgress("Job \x04\x04\x04\x04%s\n", Key2Type2Ascii(key, digits));
        // The limit of 12000 x 5 ms makes a missed stop end as a failed expectation instead of a
        // join that never returns.
        for (int i = 0; i < 12000 && !fGlobalCancel; ++i) // a minute at most
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = fGlobalCancel.load();
        SetProgressInfo(key, "Cancelled", 2);
    });
    // The click may come before the worker has started. That does no harm, because the flag stays
    // set until the next show.
    FormProcess->TntSpeedButtonCancel->click();
    // The window's own thread waits here and handles no events, so the worker's progress calls
    // must not wait for it, or neither thread could go on.
    worker.join();
    EXPECT_TRUE(seen);
    HideFormProcess();
    ASSERT_TRUE(ShowFormProcess(&owner));
    EXPECT_FALSE(fGlobalCancel);
    HideFormProcess();
}

TEST_F(FormProcessTest, AFinishedFieldShowsItsTimeBlackOnGreen) {
    ASSERT_TRUE(ShowFormProcess(&owner));
    const uint64_t key = get_tty_key2();
    SetProgressInfo(key, 0);
    char digits[17];
    DumpProgress("\x04\x04\x04\x04%s\n", Key2Type2Ascii(key, digits));
    // The third argument is in milliseconds, so 1234 is shown as 1.234s.
    SetProgressInfo(key, 100, 1234);
    Drain();
    EXPECT_EQ(Pane().SaveText(true), "Contour direction: Climb\r\n 100% (1.234s)\r\n");
    QWidget* pane = GetTTYWidget(FormProcess->hWndTTY);
    const QImage img = pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int green = 0, black = 0;
    // Looks at the second text row, below the contour line, and at the first 14 columns, since "
    // 100% (1.234s)" has 14 characters.
    for (int y = mmFixedTlxY; y < 2 * mmFixedTlxY; ++y)
        for (int x = 0; x < 14 * mmFixedTlxX; ++x) {
            green += img.pixel(x, y) == qRgb(0, 0xFF, 0);
            black += img.pixel(x, y) == qRgb(0, 0, 0);
        }
    // At least half of 14 cells of 8 x 16 pixels, which is 896, must be pure green. Pixels that
    // smoothing has blended count for neither colour.
    EXPECT_GT(green, 14 * 8 * 16 / 2);
    EXPECT_GT(black, 50);
    HideFormProcess();
}

TEST_F(FormProcessTest, AWindowManagerCloseLeavesTheNextComputationItsLog) {
    ASSERT_TRUE(ShowFormProcess(&owner));
    // Alt+F4 on the window: the close handler hides it and drops its pane.
    FormProcess->close();
    EXPECT_FALSE(IsFormProcessVisible());
    EXPECT_EQ(hWndTTYProgress.load(), 0u);
    // With no pane to write to, the call returns 0 and the text is dropped; it must not turn up in
    // the next log.
    EXPECT_EQ(DumpProgress("lost %i\n", 1), 0);
    // The computation still makes its closing call, although the window is already hidden.
    HideFormProcess();
    // The next computation logs again, into a pane that fills the panel.
    ASSERT_TRUE(ShowFormProcess(&owner));
    ASSERT_NE(FormProcess->hWndTTY, 0u);
    EXPECT_EQ(hWndTTYProgress.load(), FormProcess->hWndTTY);
    EXPECT_GT(DumpProgress("Layer %i\n", 2), 0);
    const uint64_t key = get_tty_key2();
    // This key stands in no printed line, so the call succeeds but adds nothing to the text
    // checked below.
    EXPECT_TRUE(SetProgressInfo(key, 50));
    Drain();
    EXPECT_EQ(Pane().SaveText(true), "Contour direction: Climb\r\nLayer 2\r\n");
    const QWidget* pane = GetTTYWidget(FormProcess->hWndTTY);
    // The pane starts 2 pixels in from the panel's left and top and reaches its right and bottom
    // edges.
    EXPECT_EQ(pane->geometry(),
              QRect(2, 2, FormProcess->PanelTTY->width() - 2, FormProcess->PanelTTY->height() - 2));
    HideFormProcess();
}

TEST_F(FormProcessTest, AfterCloseNothingArrivesAndNothingLeaks) {
    ASSERT_TRUE(ShowFormProcess(&owner));
    HideFormProcess();
    // Delivers what was sent while the window still existed, so that only the late calls below can
    // change the block count.
    Drain();
    CloseFormProcess();
    EXPECT_EQ(FormProcess, nullptr);
    EXPECT_EQ(hWndTTYProgress.load(), 0u);
    // Taken after the close, so the late calls must release whatever blocks they allocate for the
    // count to match at the end.
    const int32_t blocks = __MemTestCounter.load();
    EXPECT_EQ(DumpProgress("late %i\n", 1), 0);
    EXPECT_FALSE(SetProgressInfo(get_tty_key2(), 100, 5.0));
    // Gives anything the late calls may have queued a chance to arrive before the blocks are
    // counted again.
    Drain();
    EXPECT_EQ(__MemTestCounter.load(), blocks);
}

} // namespace

} // namespace form_process_test
