#pragma once
// The main window's message map: what each message number does. The rules
// live here without widgets; the window supplies the few effects on itself
// (restore, close, repaint, zoom, popups) and the modules theirs through the
// module hooks.
//
// Thread safety: main thread only (the map runs where the messages arrive).

#include <cstdint>
#include <functional>
#include <string>

#include "appcore/Messages.h"

namespace meridal {

inline constexpr int64_t kBroadcastQueryDeny = 0x424D5144;

// The window's own effects; empty ones are skipped.
struct MainWindowActions {
    std::function<void()> restore;         // from the minimised state, to the front
    std::function<void()> close;           // close the main window
    std::function<void()> invalidatePaint; // redraw the drawing surface
    std::function<void()> clearStatusPanel7;
    std::function<void()> updateCNCButtonStatus;
    std::function<void(bool)> updateButtonStatus;
    std::function<void(int64_t zoom)> setZoom; // limited already
    std::function<void(const std::string& text, int icon, int ms, int dy)> popup;
    std::function<void()> repaintServiceLights;
    std::function<void()> initMenu;                  // 278
    std::function<void(int64_t info)> decodeGesture; // 281
    std::function<void()> enableGestures;            // 282
};

// State the map keeps and other parts read.
struct MessageMapState {
    bool fDoNotAskToClose = false; // set by the logoff; the close asks nothing
    bool fGestureReady = true;
    uint32_t dwEndOfProgEvent = 0; // answered by the heartbeat with 3347
    uint32_t dwEndOfProgramAction = 0;
    uint32_t lastStatusLight = 0;
    bool fObjectsPNP = false;
    uint32_t dwLastDeviceChangeNotificationTime = 0; // __GetTime units
    bool fMdCNCQOLVRestartInProgress = false;
    double maxAllowedZoomFactor = 20000;
    double minZoomFactor = 1; // the zoom table's first entry
};

MessageMapState& GetMessageMapState();
MainWindowActions& GetMainWindowActions();

// Runs one message; true when the map handled it (including the swallowed
// numbers), false when it goes to the window's inherited handling.
bool DispatchMainMessage(MESSAGE_RECORD& m);
// Sub-commands of message 3355.
void On_WM_MY_COMMAND(MESSAGE_RECORD& m);
// True outside CNC mode; in CNC mode, whether the machine is not busy.
bool IsShutdownPossible();

// The power settings of the "PowerOptions" section (read through the rows).
bool IsSystemSleepEnabled();
bool IsSystemRestartEnabled();

} // namespace meridal
