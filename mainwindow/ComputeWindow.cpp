/*
 * Tells a long computation whether the window is closed to input and lets pending events run
 * meanwhile, with fIdleLoop_Ex as the shared mark that keeps one pump from starting inside
 * another.
 */
#include "mainwindow/ComputeWindow.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include "foundation/BusyCursor.h"
#include "mainwindow/FormCNC.h"
#include "platform/Clock.h"

namespace {
constexpr uint64_t kPumpLimitMs = 250;
}

bool IsFormCNCEnabled() {
    if (!FormCNC)
        return false;
    const QWidget* contents = FormCNC->centralWidget();
    return contents ? contents->isEnabled() : FormCNC->isEnabled();
}

bool IdleLoopPending() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !FormCNC || !FormCNC->fmPaint ||
        fIdleLoop_Ex)
        return false;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    // Set before any event is handled, so a handler that calls back in here returns at once.
    fIdleLoop_Ex = 1;
    bool any = false;
    const uint64_t deadline = meridal::platform::NowMs() + kPumpLimitMs;
    // The deadline is checked between passes, so one slow handler can overrun the 250 ms.
    while (dispatcher->processEvents(QEventLoop::ExcludeUserInputEvents)) {
        any = true;
        if (meridal::platform::NowMs() >= deadline)
            break;
    }
    fIdleLoop_Ex = 0;
    return any;
}

bool CalculationWindowWaitAllowed() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && FormCNC && FormCNC->fmPaint &&
           !fIdleLoop_Ex && !IsFormCNCEnabled();
}
