/*
 * Counts nested busy levels, reports changes of the busy state to an installed display function,
 * and handles pending Qt events during long work. CursorWAIT and CursorARROW must be paired;
 * ShowWait filters out repeats. IdleLoop_Ex and IdleLoop_Ex3 share one flag that turns away nested
 * calls.
 */
#include "foundation/BusyCursor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include "foundation/Utils.h"

int32_t iCursorWAIT = 0;
uint8_t fIdleLoop_Ex = 0;

namespace {
bool waitShown = false;
void (*waitDisplay)(bool wait) = nullptr;

void ShowWait(bool wait) {
    if (wait == waitShown)
        return;
    waitShown = wait;
    if (waitDisplay)
        waitDisplay(wait);
}

// One pass over the pending events; true when something was handled.
bool PumpOnce() {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return false;
    return dispatcher->processEvents(QEventLoop::AllEvents);
}
} // namespace

void meridal::SetWaitCursorDisplay(void (*display)(bool wait)) {
    waitDisplay = display;
}

int32_t CursorWAIT() {
    ++iCursorWAIT;
    ShowWait(true);
    return iCursorWAIT;
}

int32_t CursorARROW() {
    // An unmatched call would take the level to -1; the reset to 0 below keeps the next CursorWAIT
    // at level 1.
    --iCursorWAIT;
    if (iCursorWAIT >= 1)
        return iCursorWAIT;
    iCursorWAIT = 0;
    ShowWait(false);
    return 0;
}

int32_t CursorUpdate() {
    ShowWait(iCursorWAIT > 0);
    return iCursorWAIT;
}

bool IsCursorWAITShown() {
    return waitShown;
}

bool IdleLoop_Ex(void*) {
    if (fIdleLoop_Ex)
        return false;
    fIdleLoop_Ex = 1;
    const bool handled = PumpOnce();
    fIdleLoop_Ex = 0;
    return handled;
}

bool IdleLoop_Ex3(void*, uint32_t ms) {
    if (fIdleLoop_Ex)
        return false;
    const uint32_t deadline = __GetTime() + (ms + 1) / 2;
    for (;;) {
        fIdleLoop_Ex = 1;
        const bool handled = PumpOnce();
        fIdleLoop_Ex = 0;
        if (!handled)
            return false;
        // The signed difference stays right when the 32-bit time wraps: time 2 against deadline
        // 0xFFFFFFFE gives 4, so time is up.
        if (static_cast<int32_t>(__GetTime() - deadline) >= 0)
            return true;
    }
}

bool IdleLoop_Ex2() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    return false;
}
