#pragma once
// The rules of the machine message box without its window: which buttons a
// type shows and what each returns, which icon, what each key does, when the
// e-stop panel shows, how the buttons are centred and when the input watch
// lets "OK" be pressed. The box (machine/ui/FormMsgBoxNC) applies them.
//
// Thread safety: pure functions and a plain state record; user-interface
// thread.

#include <array>
#include <cstdint>
#include <string>

namespace meridal {

// Results besides the buttons' own.
inline constexpr int kMsgBoxClosed = 2;               // Esc of a box without buttons, close
inline constexpr int kMsgBoxEmergencyStop = 1 << 30;  // 1,073,741,824
inline constexpr int kMsgBoxSkipSpindle = 4096;       // the spindle Skip button
inline constexpr uint32_t kMsgBoxSkipBit = 4096;      // type bit 12
inline constexpr uint32_t kMsgBoxFlagInputWatch = 1;  // extra flag bit 0
inline constexpr uint32_t kMsgBoxFlagSpeak = 1u << 7; // read the message aloud
inline constexpr uint32_t kMsgBoxFlagTimer = 1u << 8; // start the watch timer
inline constexpr uint32_t kMsgBoxFlagHideATC = 1u << 9;
inline constexpr uint32_t kMsgBoxFlagRemoveFixture = 1u << 10;
inline constexpr uint32_t kMsgBoxFlagInsertFixture = 1u << 11;

struct MsgBoxButtonSpec {
    bool visible = false;
    std::string caption;
    int result = 0; // the button's tag
};

// Buttons 1..4 (index 0..3) for a type; skipRPM is the speed the Skip button
// shows with bit 12 (shown as 0 when it counts as stopped).
std::array<MsgBoxButtonSpec, 4> MsgBoxButtonsForType(uint32_t type, double skipRPM);

enum class MsgBoxIcon { None, Error, Question, Warning, Information };
MsgBoxIcon MsgBoxIconForType(uint32_t type);

enum class MsgBoxKey { Y, N, C, O, Enter, Space, Escape };
// What a key does: click button index 0..3 (when it is enabled), close with
// kMsgBoxClosed, or nothing.
struct MsgBoxKeyAction {
    enum Kind { Nothing, Click, Close } kind = Nothing;
    int button = -1;
};
MsgBoxKeyAction MsgBoxKeyActionFor(uint32_t type, MsgBoxKey key);

// The "Emergency Stop" panel shows only in CNC mode while not in e-stop.
inline bool MsgBoxEmStopPanelShown(bool emStop, bool modeNC) {
    return modeNC && !emStop;
}

// Left edge of the first of the visible buttons, centred as one row with
// 8 pixels between them.
int MsgBoxButtonRowLeft(int clientWidth, int widthSum, int count);

// The input watch: "OK" becomes usable after the limit-switch input changed at
// least once and is 0 again, while no homing runs and the machine is not in
// e-stop.
struct MsgBoxInputWatch {
    int32_t lastInputs = 0;
    int changes = 0;
    void Start(int32_t inputs) {
        lastInputs = inputs;
        changes = 0;
    }
    // One tick; returns whether "OK" is enabled.
    bool Tick(int32_t inputs, bool homing, bool emStop) {
        if (inputs != lastInputs) {
            ++changes;
            lastInputs = inputs;
        }
        return !homing && !emStop && changes > 0 && inputs == 0;
    }
};

// The counter of open boxes (never below 0).
extern int32_t iMessageBoxNC;
// The voice setting kept from the last box that read aloud.
extern bool fSpeakToolChangeMessageBoxes;

} // namespace meridal
