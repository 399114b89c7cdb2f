#pragma once
// What the Set-Z and spindle warm-up dialogs decide, without a window: the
// typed Z, the texts of the zero buttons' balloons, the warm-up speed list and
// its limits, the reminder interval, the remaining time and the time since
// the spindle stopped. Tick counts are the 2 ms units of __GetTime; their
// differences are taken modulo 2^32 first, so a clock wrap between two
// readings costs nothing.
//
// Thread safety: user-interface thread.

#include <cstdint>
#include <string>
#include <vector>

extern int32_t Spindle_WarmUp_sec;    // warm-up duration, s ("WarmUp_SEC")
extern int32_t Spindle_WarmUp_rpm;    // warm-up speed, rpm ("WarmUp_RPM")
extern int32_t dwSpindleNeedWarmUp;   // reminder interval, ms, 0 none ("WarmUp_TO_Demo")

// No reminder is ever raised, whatever the interval holds.
bool IsNeed2WarmUpSpindle();
// The main window's mark that a warm-up message (3329) is pending.
extern bool fWM_WARM_UP_SPINDLE;
// Message 3329: clears the mark; nothing else.
void On_WM_WARM_UP_SPINDLE();

namespace meridal {

// --- Set-Z
inline constexpr int kSetZMaxChars = 64;
// The typed Z (inches) as steps: false for text that is no number, lies
// outside [-5, 5] inches or equals curZ.
bool GetZ(const std::string& text, int32_t curZ, int32_t& steps);
// "%.4f" of steps as inches (the edit's first text).
std::string SetZInitialText(int32_t curZ);

// --- balloons of the zero buttons
std::string SetPosBalloonText(const char* axis, int32_t steps);
std::string SetZPlusBalloonText(int32_t steps);
inline constexpr int kBalloonIcon = 23002;
inline constexpr int kSetPosBalloonMs = 1300;
inline constexpr int kSetZPlusBalloonMs = 3000;

// --- warm-up
// The speed list for the machine's limits (rpm).
std::vector<int32_t> WarmUpRpmList(double minRpm, double maxRpm);
// rpm kept within [min, max / 2], rounded like the list.
int32_t ClampWarmUpRpm(int64_t rpm, double minRpm, double maxRpm);
// The leading integer of a text ("10 min" -> 10, "none" -> 0), saturated to
// the int32 range.
int64_t LeadingInt(const std::string& text);
// The reminder interval (ms) for the reminder list's text.
int32_t OffTimeMs(const std::string& text);
// The reminder list's text for an interval.
std::string OffTimeText(int32_t ms);
// Duration (ms) for the duration list's text: 0 .. 24 h.
int32_t WarmUpDurationMs(const std::string& text);
// "%i s" of ms rounded to seconds (negative shows as "0 s").
std::string TimeLeftText(int64_t ms);
// Milliseconds from tick `from` to tick `now` (2 ms units), wrap-safe.
uint64_t TickSpanMs(uint32_t from, uint32_t now);
// True when a warm-up of durationMs started at tick start is over at now.
bool WarmUpFinished(uint32_t start, int32_t durationMs, uint32_t now);
// The time since the spindle stopped ("never started" when offTick is 0).
std::string SpindleOffTimeText(uint32_t offTick, uint32_t now);

} // namespace meridal
