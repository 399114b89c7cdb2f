#pragma once
// The decisions behind the main window's status bar, contour warnings and
// machine notice, without widgets: what panel 0 says, which picture panel 4
// shows, the notice text and code derived from the machine state, where the
// notice panel goes, and how the warning state follows a memo refresh.
//
// Thread safety: main thread only (the warning state is the window's).

#include <cstdint>
#include <string>

#include <QString>

namespace meridal {

// Panel 0 by the warning count: -1 "no info", 0 "no warnings", n "n warnings".
QString WarningPanelText(int32_t count);
// Picture of ImageListMenu that goes with it (19, 18, 17).
int32_t WarningPanelImage(int32_t count);
// Picture of ImageListLS for the limit/probe word; 0: none.
int32_t LimitSwitchImage(int32_t status);

// Notice code bits.
inline constexpr uint32_t kMsgEmStop = 0x200;
inline constexpr uint32_t kMsgPause = 0x400;
inline constexpr uint32_t kMsgToolChangeNotice = 0x800;
inline constexpr uint32_t kMsgHoming = 0x1000;
inline constexpr uint32_t kMsgWaitToolChange = 0x2000;
inline constexpr uint32_t kMsgWaitHoming = 0x4000;
inline constexpr uint32_t kMsgWarningIcon = 0x10000000;
inline constexpr uint32_t kMsgWaitIcon = 0x40000000;

struct MACHINE_MESSAGE_STATE {
    bool modeNC = false;
    bool emStop = false;
    bool paused = false;
    bool toolChange = false; // any of the tool-change flags of the machine
    bool homing = false;
    bool homingZ = false; // the homing is the Z axis's alone
};

struct MACHINE_MESSAGE {
    QString text; // empty: no notice
    uint32_t code = 0;
};

// The notice for a machine state; outside CNC mode none.
MACHINE_MESSAGE BuildMachineMessage(const MACHINE_MESSAGE_STATE& s);

// Index in ImageListMessage of a code's icon; -1: none.
int32_t MessageIconIndex(int64_t code);

// Placement of the notice panel over the drawing surface (parent coordinates)
// and of its label inside it; integer arithmetic.
struct MESSAGE_PANEL_GEOMETRY {
    int left = 0, top = 0, width = 0, height = 0;
    int labelLeft = 0, labelTop = 0, labelWidth = 0, labelHeight = 0;
};
// boxLeft/boxWidth/boxHeight: the icon box; label*: the label's size;
// surface*: the drawing surface's position and client size.
MESSAGE_PANEL_GEOMETRY MessagePanelGeometry(int boxLeft, int boxWidth, int boxHeight,
                                            int labelWidth, int labelHeight, int surfaceLeft,
                                            int surfaceTop, int clientWidth, int clientHeight);

// The contour warnings shown in panel 0 and listed by a press on it.
struct CONTOUR_WARNING_STATE {
    int32_t NumberConflictContours = 0; // -1 detector off, 0 none, n warnings
    std::string ContourWarningInfo;     // one "side -> file -> n warnings\n" per content
    bool HasList = false;               // a list is held (it may be empty)
};
// The main window's warning state (starts at count 0, no list).
CONTOUR_WARNING_STATE& ContourWarnings();
// After a memo refresh: with the detector on the list replaces the stored one
// and the total the count; off, the list goes and the count becomes -1. True
// when the count changed (the status bar is repainted at once).
bool ApplyContourWarnings(CONTOUR_WARNING_STATE& s, bool detectorOn, std::string list,
                          int32_t total);
// The text of the press on panel 0; empty when nothing is to be shown.
QString ContourWarningPopupText(const CONTOUR_WARNING_STATE& s);

} // namespace meridal
