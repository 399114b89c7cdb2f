/*
 * Decides whether the main window may close, asking the module hooks about the mode, the machine
 * and the project. In CNC mode the answer is always false: the close stops the machine, waits for
 * its program and leaves the mode, so another close has to follow. Outside CNC mode, unsaved
 * changes lead to a save, discard or cancel question. The forced-close flag in the shared message
 * map state skips these questions.
 */
#include "appcore/CloseQuery.h"

#include <QString>

#include "foundation/AskBox.h"
#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "platform/Clock.h"

int32_t Idle_Loop_Counter = 0;

namespace meridal {

namespace {
std::string WarningCaption() {
    return GetTranslateText("[S520]", "Meridal -> Warning!");
}

bool ProgramRunning() {
    return CallHook(GetModuleHooks().isProgramRunning, false);
}
bool EmStop() {
    return CallHook(GetModuleHooks().isEmergencyStop, false);
}

bool CloseInCNCMode(MessageMapState& st) {
    auto& hooks = GetModuleHooks();
    if (CallHook(hooks.isControllerFound, false) && ProgramRunning()) {
        if (!st.fDoNotAskToClose) {
            const QString text = GetTranslateString(
                "[S002]", "The machine is executing a program!\r\n\r\nDo you really want to "
                          "shut down the machine?");
            if (Ask(WarningCaption().c_str(), text.toUtf8().constData(),
                    kAskYesNo | kAskIconQuestion) != kAnswerYes) {
                st.fDoNotAskToClose = false;
                return false;
            }
        }
    }
    // Reached with no program running as well, so leaving CNC mode goes through the emergency stop
    // even when the machine is idle.
    CursorWAIT();
    if (!EmStop()) {
        CallHook(hooks.requestEmergencyStop);
        platform::SleepMs(50);
    }
    if (!EmStop())
        CallHook(hooks.performEmergencyStop);
    // Waits at most 31 rounds of 50 ms, about 1550 ms in all, for the program to stop, and raises
    // the emergency stop again if it was released meanwhile.
    for (int i = 0; i < 31 && ProgramRunning(); ++i) {
        platform::SleepMs(50);
        if (!EmStop())
            CallHook(hooks.performEmergencyStop);
    }
    platform::SleepMs(100);
    CursorARROW();
    // The program objects belong to the program thread until it has ended:
    // leaving CNC mode frees them.
    const bool ended =
        hooks.joinProgramThread ? hooks.joinProgramThread(kProgramThreadJoinMs) : !ProgramRunning();
    if (ended)
        CallHook(hooks.leaveCNCMode);
    else
        ErrorPrintf("Program thread still running: CNC mode kept\n");
    st.fDoNotAskToClose = false;
    return false;
}

} // namespace

bool FormCloseQuery() {
    auto& hooks = GetModuleHooks();
    auto& st = GetMessageMapState();
    if (CallHook(hooks.isModeNC, false))
        return CloseInCNCMode(st);
    if (Idle_Loop_Counter > 0)
        return false;
    const int32_t placements = hooks.placementCount ? hooks.placementCount() : 0;
    const int32_t changed = hooks.projectChanged ? hooks.projectChanged() : 0;
    // Either zero is enough: 12 placements with no change, or a changed project without
    // placements, closes unasked. An absent count hook also gives 0.
    if (placements == 0 || changed == 0) {
        st.fDoNotAskToClose = false;
        return true;
    }
    // A forced close drops the changes without a question, just as the answer No does below.
    if (st.fDoNotAskToClose) {
        CallHook(hooks.clearProjectChanged);
        st.fDoNotAskToClose = false;
        return true;
    }
    const QString text = GetTranslateString(
        "[S013]", "The current project was changed!\r\n\r\nDo you want to save the project?");
    const int answer = Ask(WarningCaption().c_str(), text.toUtf8().constData(),
                           kAskYesNoCancel | kAskIconQuestion);
    if (answer == kAnswerYes) {
        st.fDoNotAskToClose = false;
        // Closing after a cancelled or failed save would lose the work.
        if (!CallHook(hooks.saveAsProject, false))
            return false;
        CallHook(hooks.clearProjectChanged);
        return true;
    }
    if (answer == kAnswerNo) {
        st.fDoNotAskToClose = false;
        CallHook(hooks.clearProjectChanged);
        return true;
    }
    // Cancel: the changes stay, so the next close asks again.
    return false;
}

} // namespace meridal
