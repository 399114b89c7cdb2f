#pragma once
// The texts and numbers of the machine panel without any window: the feed
// override and spindle labels, the jog distances and their buttons, the
// position labels, the fatal controller errors and the controller's firmware
// version word. The panel and its tests share these.
//
// Units: machine steps of 1/10,000 inch; distances in inches unless a name
// says millimetres.
//
// Thread safety: pure functions; any thread.

#include <array>
#include <cstdint>
#include <string>

namespace meridal {

inline constexpr double kStepsPerInch = 10000.0;

// ---- feed override, spindle, status labels
// The override text of a controller override value v (track-bar position x 40):
// '+' above 0.1 %, else a blank, then "%.1f%%".
std::string OverrideText(int32_t v);
inline int32_t FeedOverrideValue(int position) {
    return position * 40;
}
// The manual spindle track bar's maximum for the top PWM byte.
int PWMTrackBarMaximum(double maxPWM);
std::string MaxRPMText(double maxRPM);  // "%.0f rpm"
std::string CurrentRPMText(double rpm); // "RPM: %5.0f" of the rounded speed
std::string PWMLabelText(double rpm);   // "%i" of the whole part
std::string ToolText(int tool);         // "Tool: T%i"
// Revolutions per second that go with a manual PWM byte.
double PWMRequestHz(uint8_t pwm, double maxRPM, double maxPWM);
// Speeds this low count as a stopped spindle (shown as 0 by the Skip button).
inline bool IsZeroRPM(double rpm) {
    return rpm <= 4999.999;
}

// ---- jog distances
struct JogDistanceButton {
    int tag;             // the button's tag (steps in inch mode)
    const char* caption; // "1step", "0.001", ...
    double inch;         // the distance it selects
};
// The six distance buttons for the display unit (mm true: millimetres).
const std::array<JogDistanceButton, 6>& JogDistanceButtons(bool mm);
// Jog_Distance for a requested step count: max(1, steps) / 10000; a negative
// count is refused (false, distance untouched).
bool JogDistanceFromSteps(double steps, double* inch);
// The distance field's text (".1000" for 0.1 inch, "0.010" for 0.01 mm).
std::string JogDistanceText(double inch, bool mm);
// The distance field's text read back: a number (0 when there is none), mm
// converted, clamped to one step .. 1 inch, then never below one step.
double ParseJogDistance(const std::string& text, bool mm);
// Which distance buttons show pressed for a distance: bit i for button i of
// JogDistanceButtons.
uint32_t JogDistanceButtonsPressed(double inch, bool mm);
// Whole steps of a jog by the distance: floor(inch x 10000 + 0.5).
int32_t JogDistanceSteps(double inch);
// The signed step counts of a jog press: button 1 X-, 2 X+, 3 Y-, 4 Y+, 5 Z-,
// 6 Z+; false for any other button.
bool JogPressSteps(int button, int32_t d, std::array<int32_t, 3>* steps);
// The step count of a continuous jog in the direction of a value.
inline constexpr int32_t kContinuousJogSteps = 12800000; // 1280 inch
inline int32_t ContinuousJogSteps(int32_t v) {
    return v > 0 ? kContinuousJogSteps : v < 0 ? -kContinuousJogSteps : 0;
}

// ---- position labels
std::string CoordText(int32_t steps, bool mm); // "%5.3f" mm, "%.4f " inch

// ---- fatal controller errors
struct FatalErrorMessage {
    bool balloon = false; // 0x80001: the link lost the controller (no box)
    std::string text;     // the box's text, or the balloon's
};
FatalErrorMessage FatalErrorText(uint64_t code, int64_t detail);
// The firmware version word: bits 15..14 major - 1, 13..11 minor, 10..8
// build, 7..0 revision.
struct FirmwareVersion {
    int major, minor, build, revision;
};
FirmwareVersion DecodeFirmwareVersion(int64_t word);
inline constexpr int64_t kExpectedFirmwareWord = 0x0B84; // 1.1.3.132

} // namespace meridal
