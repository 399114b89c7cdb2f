/*
 * Turns the message numbers reaching the main window into calls on the window's actions and the
 * module hooks, and keeps the small state that other parts share. DispatchMainMessage picks the
 * effect by number; 3355 carries a second number in wParam, which On_WM_MY_COMMAND resolves, and a
 * device change comes back that way as a posted message. The returned bool tells whether the
 * inherited handling still gets the message, while m.result carries the answer for the asker.
 * Questions about sleep and restart are refused only while a busy machine is in CNC mode and the
 * matching setting is off.
 */
#include "appcore/MessageMap.h"
#include "appcore/UsbDriverPackage.h"

#include <algorithm>
#include <cstdio>

#include "foundation/DebugLog.h"
#include "foundation/Utils.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "platform/Clock.h"

namespace meridal {

// Every caller gets the same object, built on first use: message 22 sets the forced-close flag
// here and the close query reads it.
MessageMapState& GetMessageMapState() {
    static MessageMapState state;
    return state;
}

MainWindowActions& GetMainWindowActions() {
    static MainWindowActions actions;
    return actions;
}

bool IsSystemSleepEnabled() {
    return SettingInt("PowerOptions", "EnableSystemSleep") != 0;
}
bool IsSystemRestartEnabled() {
    return SettingInt("PowerOptions", "EnableSystemRestart") != 0;
}

namespace {

// Skips an empty std::function, which would throw std::bad_function_call if called; a value
// returned by f is dropped.
template <typename F, typename... A> void Do(const F& f, A&&... a) {
    if (f)
        f(std::forward<A>(a)...);
}

bool ModeNC() {
    return CallHook(GetModuleHooks().isModeNC, false);
}
bool Busy() {
    return CallHook(GetModuleHooks().isMachineBusy, false);
}
bool EmergencyStop() {
    return CallHook(GetModuleHooks().isEmergencyStop, false);
}

// These numbers count as handled though nothing is done for them, so they do not reach the
// inherited handling. A number with its own case in DispatchMainMessage never gets to this list.
bool Swallowed(uint32_t n) {
    static const uint32_t list[] = {3235, 3236, 3237, 3238, 3254, 3274, 3294, 3295,
                                    3296, 3297, 3298, 3299, 3301, 3302, 3303, 3325,
                                    3326, 3327, 3333, 3338, 3339, 3341, 3345,
                                    3346, 3351, 3357, 3358, 3359, 3360, 3363};
    return std::find(std::begin(list), std::end(list), n) != std::end(list);
}

void DeviceChange(MESSAGE_RECORD& m) {
    auto& st = GetMessageMapState();
    const uint64_t event = m.wParam;
    if (event == 7) {
        ErrorPrintf("DBT_DEVTYP_DEVINST %X %X\n", 7u, static_cast<unsigned>(m.lParam));
        st.dwLastDeviceChangeNotificationTime = __GetTime() + 5000;
        // Posted, not called, so the reconnect in sub-command 15 runs in a later turn of the event
        // loop.
        FormCNC_PostMessage(3355, 15, 0);
    } else if (event == 0x8004) {
        ErrorPrintf("DBT_DEVICEREMOVECOMPLETE %X (%i)\n", static_cast<unsigned>(m.lParam),
                    static_cast<int>(m.lParam));
    } else if (event == 0x8000) {
        ErrorPrintf("DBT_DEVICEARRIVAL %X (%i)\n", static_cast<unsigned>(m.lParam),
                    static_cast<int>(m.lParam));
    } else {
        ErrorPrintf("DBT_[%X] %X (%i)\n", static_cast<unsigned>(event),
                    static_cast<unsigned>(m.lParam), static_cast<int>(m.lParam));
    }
}

void PowerBroadcast(MESSAGE_RECORD& m) {
    auto& hooks = GetModuleHooks();
    switch (m.wParam) {
    case 0:
        // All three must hold to deny: a busy machine in CNC mode with sleep enabled in the
        // settings still gets 1.
        m.result = (ModeNC() && Busy() && !IsSystemSleepEnabled()) ? kBroadcastQueryDeny : 1;
        break;
    case 4:
        // A machine already paused is left alone; otherwise the pause is requested and gets 100 ms
        // to act before the handler returns.
        if (ModeNC() && !CallHook(hooks.isPaused, false)) {
            CallHook(hooks.requestPause);
            platform::SleepMs(100);
        }
        break;
    case 7:
        m.result = 1;
        break;
    default:
        break;
    }
}

} // namespace

bool IsShutdownPossible() {
    return !ModeNC() || !Busy();
}

void On_WM_MY_COMMAND(MESSAGE_RECORD& m) {
    auto& hooks = GetModuleHooks();
    auto& actions = GetMainWindowActions();
    auto& st = GetMessageMapState();
    switch (m.wParam) {
    case 3:
        Do(actions.invalidatePaint);
        break;
    case 4: {
        double zoom = static_cast<double>(static_cast<int32_t>(m.lParam));
        // With the default limits 50000 becomes 20000 and -5 becomes 1. The lower limit is applied
        // last, so it wins if the two ever cross.
        zoom = std::min(zoom, st.maxAllowedZoomFactor);
        zoom = std::max(zoom, st.minZoomFactor);
        Do(actions.setZoom, static_cast<int64_t>(zoom));
        break;
    }
    case 5: {
        const double rpm = hooks.toolChangeSpindleRPM ? hooks.toolChangeSpindleRPM() : 0.0;
        // The threshold just under 5000 lets a speed of 5000 count as on; at 4000 the text shows
        // 0.0 RPM and OFF.
        const bool on = rpm > 4999.999;
        char text[160];
        std::snprintf(text, sizeof text, "Tool callibration: SKIPPED\nSpeed: %.1f RPM\nVacuum: %s",
                      on ? rpm : 0.0, on ? "ON" : "OFF");
        Do(actions.popup, std::string(text), 13001, 3000, 0);
        break;
    }
    case 6:
        CallHook(hooks.drawPNP);
        break;
    case 7:
        // Stored before the buttons are refreshed, so a refresh that reads the flag sees the new
        // value.
        st.fObjectsPNP = CallHook(hooks.isObjectsPNP, false);
        Do(actions.updateButtonStatus, true);
        break;
    case 9:
        CallHook(hooks.releaseEmStopMode);
        break;
    case 15:
        // The notification is dropped, not deferred, while the restart flag is set.
        if (st.fMdCNCQOLVRestartInProgress) {
            ErrorPrintf("MY_COMMAND_DEVICE_CHANGE_NOTIFICATION BLOCKED\n");
        } else {
            ErrorPrintf("MY_COMMAND_DEVICE_CHANGE_NOTIFICATION\n");
            CallHook(hooks.reconnectController);
        }
        break;
    case 16: {
        char text[256];
        std::snprintf(text, sizeof text, " %s device drivers were installed successfully! ",
                      "Meridal");
        // The failure names the rule file and the command that installs it for
        // every user, which the user runs; nothing is run from here.
        Do(actions.popup, m.lParam ? std::string(text) : UsbDriverFailureText(),
           m.lParam ? 13001 : 13000, m.lParam ? 1500 : 3000, -200);
        break;
    }
    case 20:
        // One lParam carries two 16-bit numbers: 0x00030005 gives 3 and 5. Neither can come out
        // negative.
        Do(hooks.selectFiducialPoints,
           static_cast<int>((static_cast<uint64_t>(m.lParam) >> 16) & 0xFFFF),
           static_cast<int>(static_cast<uint64_t>(m.lParam) & 0xFFFF));
        break;
    default:
        break;
    }
}

bool DispatchMainMessage(MESSAGE_RECORD& m) {
    auto& hooks = GetModuleHooks();
    auto& actions = GetMainWindowActions();
    auto& st = GetMessageMapState();
    switch (m.message) {
    case 17:
        m.result = (ModeNC() && Busy() && !IsSystemRestartEnabled()) ? 0 : 1;
        return true;
    case 22:
        m.result = 0;
        if (m.wParam == 1) {
            // Read before the close, because that close may itself leave CNC mode.
            const bool wasNC = ModeNC();
            st.fDoNotAskToClose = true;
            Do(actions.close);
            // The first close in CNC mode only leaves it.
            if (wasNC) {
                // The close query clears the flag in CNC mode, so the second close needs it set
                // again to ask nothing.
                st.fDoNotAskToClose = true;
                Do(actions.close);
            }
        }
        return true;
    case 278:
        Do(actions.initMenu);
        return true;
    case 281:
        if (st.fGestureReady)
            Do(actions.decodeGesture, m.lParam);
        return true;
    case 282:
        Do(actions.enableGestures);
        return true;
    case 536:
        PowerBroadcast(m);
        return true;
    case 537:
        DeviceChange(m);
        return false; // goes on to the inherited handling
    case 3031:
        CallHook(hooks.onToolChangeMessage);
        return true;
    case 3131:
        Do(hooks.onMachineFatalError, static_cast<int64_t>(m.wParam), m.lParam);
        return true;
    case 3233:
        Do(actions.restore);
        m.result = 1;
        return true;
    case 3234:
        ReceiveHandOver(static_cast<uint32_t>(m.lParam), ModeNC());
        return true;
    case 3244:
        platform::SleepMs(20);
        CallHook(hooks.saveToolTableATC);
        ++st.dwEndOfProgEvent;
        return true;
    case 3284:
        CallHook(hooks.onToolChangeSpindleProblem);
        return true;
    case 3328:
        Do(actions.invalidatePaint);
        return true;
    case 3331:
        CallHook(hooks.openImport);
        return true;
    case 3329:
        // Not swallowed: the machine side's warm-up message, which clears
        // its warm-up message flag.
        CallHook(hooks.onWarmUpSpindle);
        return true;
    case 3332:
        Do(actions.clearStatusPanel7);
        return true;
    case 3340:
        Do(actions.updateCNCButtonStatus);
        return true;
    case 3342:
        // Both parameters must carry this number; otherwise the message still counts as handled
        // but does nothing.
        if (m.wParam == 885402 && m.lParam == 885402)
            CallHook(hooks.surfaceTransformation);
        return true;
    case 3343:
        CallHook(hooks.generateGCode);
        return true;
    case 3344:
        if (!EmergencyStop())
            Do(hooks.specialHome, m.wParam);
        return true;
    case 3347:
        if (!EmergencyStop())
            CallHook(hooks.endOfProgramAction);
        // Cleared even when the emergency stop skipped the action: the heartbeat answers
        // dwEndOfProgEvent with 3347, so a count left standing could bring the message again.
        st.dwEndOfProgramAction = 0;
        st.dwEndOfProgEvent = 0;
        return true;
    case 3348:
    case 3349:
    case 3350:
        Do(hooks.firmwareUpdate, static_cast<uint64_t>(m.message), m.wParam, m.lParam);
        if (m.message == 3350) {
            Do(actions.updateButtonStatus, true);
            Do(actions.updateCNCButtonStatus);
            CallHook(hooks.readMdQOLVData2);
        }
        return true;
    case 3353:
        Do(hooks.jogButtonDown, m.wParam, m.lParam);
        return true;
    case 3354:
        // Repaints only on a change. The stored value starts at 0, so a first message with 0 draws
        // nothing.
        if (static_cast<uint32_t>(m.wParam) != st.lastStatusLight) {
            st.lastStatusLight = static_cast<uint32_t>(m.wParam);
            Do(actions.repaintServiceLights);
        }
        return true;
    case 3355:
        On_WM_MY_COMMAND(m);
        return true;
    case 3364:
        CallHook(hooks.flashDataReceived);
        ErrorPrintf("FLASHDATA2 Received\n");
        return true;
    default:
        return Swallowed(m.message);
    }
}

} // namespace meridal
