/*
 * Answers requests for threaded machine commands with fixed results, apart from autofocus, which
 * is posted to the main window. The one loop here polls the controller until the machine stands at
 * a target, a stop is flagged or the time is up.
 */
#include "machine/ThreadedCommands.h"

#include "foundation/Utils.h"
#include "machine/MachineCommand.h"
#include "machine/ProgramThread.h"
#include "appcore/Messages.h"
#include "platform/Clock.h"

std::atomic<bool> fThreadedCommandActive{false};

namespace {
constexpr uint32_t kPositionWaitTicks = 7500; // 2 ms ticks
} // namespace

bool ThreadedGotoXYZ(int32_t, int32_t, int32_t) {
    return false;
}

bool ThreadedFINDHOLE() {
    return false;
}

bool ExecuteThreadedCommand(int32_t) {
    return false;
}

void ExecuteThreadedCommandProc() {}

bool IsThreadedCommandActive() {
    return fThreadedCommandActive.load() || IsGProgramActive();
}

bool ThreadedAUTOFOCUS() {
    FormCNC_PostMessage(3355, 13, 0);
    return true;
}

bool WaitUntilPositionXY(int32_t x, int32_t y) {
    const uint32_t deadline = __GetTime() + kPositionWaitTicks;
    for (;;) {
        UpdatePositionFromController();
        // An exact match in steps, tested before the stop flags, so arrival counts even when a
        // stop comes with it.
        if (CurX.load() == x && CurY.load() == y)
            return true;
        if (EmStop.load() || fProgramStop.load() ||
            meridal::platform::DeadlineReached(__GetTime(), deadline))
            return false;
        meridal::platform::SleepMs(2);
    }
}

int32_t GetNumberFiducialHoles() {
    return 0;
}
