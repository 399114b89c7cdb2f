#pragma once
// The progress window of long computations: a log pane (a keyword console)
// where every worker step writes a line with a live percentage, a busy
// animation, the number of running worker threads, an overall progress bar
// and a Stop button that sets fGlobalCancel. Made on first use, hidden between
// uses; the main window is disabled while it shows. Workers report through
// foundation/Progress.h.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

#include "foundation/Progress.h"

class QLabel;
class QProgressBar;
class QToolButton;

class TFormProcess : public QDialog {
    Q_OBJECT
public:
    explicit TFormProcess(QWidget* owner);
    ~TFormProcess() override;

    QWidget* Panel1 = nullptr;
    QWidget* PaintBoxWorking = nullptr; // the busy animation, 27 x 27
    QLabel* LabelInfo = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QWidget* PanelTTY = nullptr;
    QProgressBar* ProgressBarGlobal = nullptr;

    int32_t frameCounter = 0;
    uint32_t nextFrameTime = 0; // __GetTime units
    int32_t lastThreads = -1;
    TTYHandle hWndTTY = 0; // the log pane

    // Makes the log pane in PanelTTY and publishes it to the workers; false
    // when the console class is missing.
    bool MakeLogPane();

    // Draws animation frame index (19 x 19) centred in a box of size side.
    static void DrawBusyFrame(QPainter& p, int index, int side);
    static constexpr int kFrames = 8;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TFormProcess* FormProcess;
// Non-zero: ShowFormProcess and HideFormProcess do nothing (nesting count).
extern int32_t DisableShowFormProgress;
extern bool fUpdateForm; // re-entry guard of UpdateFormProcess

// Clears fGlobalCancel; unless disabled: makes the window once (owner),
// counts one more running computation, clears the log pane, shows the window
// with the contour direction as its first line, disables the main window and
// lets pending events run. False when the window cannot be made.
bool ShowFormProcess(QWidget* owner);
// Enables the main window, hides the progress window, one computation less.
void HideFormProcess();
// Progress bar (clamped to 0..100), thread count, animation, 5 ms of events.
// 0, or percent when there is no window.
int UpdateFormProcess(int percent);
bool IsFormProcessVisible();
void SetFocusFormProcess();
void FormProgressToTop();
// At program end: destroys the window; posts to its log pane fail after this.
void CloseFormProcess();

namespace meridal {
// What the progress window needs of the main window and the job system;
// empty members are skipped (no threads, direction "Default").
struct ProcessWindowHooks {
    std::function<bool(bool enable)> enableFormCNC;
    std::function<void()> busyCountPP;
    std::function<void()> busyCountMM;
    std::function<int()> threadsMT;                    // GetThreadsMT
    std::function<std::string()> cuttingDirectionName; // in the current language
};
ProcessWindowHooks& GetProcessWindowHooks();
} // namespace meridal
