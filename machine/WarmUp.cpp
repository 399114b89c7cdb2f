/*
 * Turns operator text into bounded numbers, and steps, ticks and times back into text, for the Z
 * entry and the spindle warm-up. Entered times go through LeadingInt, which ignores what follows
 * the digits, while GetZ refuses a text that is a number only in part. Clock values are unsigned 2
 * ms ticks, compared by difference. The warm-up itself is inert here: the test for its need
 * answers false.
 */
#include "machine/WarmUp.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "foundation/Strings.h"
#include "machine/MessageBoxNC.h"

int32_t Spindle_WarmUp_sec = 120;
int32_t Spindle_WarmUp_rpm = 20000;
int32_t dwSpindleNeedWarmUp = 0;

bool fWM_WARM_UP_SPINDLE = false;

bool IsNeed2WarmUpSpindle() {
    return false;
}

void On_WM_WARM_UP_SPINDLE() {
    fWM_WARM_UP_SPINDLE = false;
}

namespace meridal {

namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Rounds a double to the int32 range (NaN gives 0).
int32_t RoundClamp(double v) {
    if (!(v == v))
        return 0;
    const double r = std::floor(v + 0.5);
    // Clamped before the cast, because converting a double outside the int32 range is undefined.
    // Halves round up: 2.5 gives 3 and -2.5 gives -2.
    if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

} // namespace

bool GetZ(const std::string& text, int32_t curZ, int32_t& steps) {
    // The edit holds at most 64 characters; a longer text is no Z.
    if (text.size() > 127)
        return false;
    std::string t = Trimmed(text);
    // std::from_chars takes no leading plus, so "+0.5" is read as "0.5" and gives 5,000 steps.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    double z = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), z);
    // Text that is no number (or is one only in part) keeps "Set Z" disabled
    // rather than declaring Z to be 0.
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        return false;
    // Written as a negated range so that NaN, which std::from_chars can parse, is refused too.
    if (!(z >= -5.0 && z <= 5.0))
        return false;
    steps = static_cast<int32_t>(std::floor(z * 10000 + 0.5));
    // A Z equal to the present one gives false as well, though steps has been written by then.
    return steps != curZ;
}

std::string SetZInitialText(int32_t curZ) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4f", curZ / 10000.0);
    return buffer;
}

std::string SetPosBalloonText(const char* axis, int32_t steps) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "  %s = %.4f  ", axis ? axis : "", steps / 10000.0);
    return buffer;
}

std::string SetZPlusBalloonText(int32_t steps) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer,
                  "  Z = %.4f  \n\nWarning: Z coordinates are temporary!\nPlease, home Z axis !",
                  steps / 10000.0);
    return buffer;
}

std::vector<int32_t> WarmUpRpmList(double minRpm, double maxRpm) {
    std::vector<int32_t> list;
    // A damaged setting must not make the list endless.
    constexpr size_t kMaxRows = 1000;
    if (minRpm == minRpm && maxRpm == maxRpm)
        for (double r = minRpm; r < maxRpm * 0.5 - 1 && list.size() < kMaxRows; r += 5000)
            list.push_back(RoundClamp(r));
    list.push_back(RoundClamp(maxRpm * 0.5));
    return list;
}

int32_t ClampWarmUpRpm(int64_t rpm, double minRpm, double maxRpm) {
    const int64_t lo = RoundClamp(minRpm), hi = RoundClamp(maxRpm * 0.5);
    // The lower limit is applied last and wins if the two cross: with 15000 and 24000 the upper
    // limit is 12000, yet 20000 ends as 15000.
    if (rpm > hi)
        rpm = hi;
    if (rpm < lo)
        rpm = lo;
    return static_cast<int32_t>(rpm);
}

// "15 min" gives 15 and text without leading digits gives 0. The value stops at the int32 maximum,
// so long digit strings cannot overflow.
int64_t LeadingInt(const std::string& text) {
    const std::string t = Trimmed(text);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    int64_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        v = v * 10 + (t[i] - '0');
        if (v > std::numeric_limits<int32_t>::max()) {
            v = std::numeric_limits<int32_t>::max();
            break;
        }
    }
    return negative ? -v : v;
}

int32_t OffTimeMs(const std::string& text) {
    int64_t m = LeadingInt(text);
    if (m < 0)
        m = 0;
    // A day is the limit: 1,440 minutes make 86,400,000 ms, which still fits int32.
    return m <= 1440 ? static_cast<int32_t>(m * 60000) : 86400000;
}

std::string OffTimeText(int32_t ms) {
    char buffer[128];
    if (ms != 0)
        std::snprintf(buffer, sizeof buffer, "%i min", ms / 60000);
    else
        std::snprintf(buffer, sizeof buffer, "%s", GetText("[S214]", "none").c_str());
    return buffer;
}

int32_t WarmUpDurationMs(const std::string& text) {
    int64_t s = LeadingInt(text);
    if (s < 0)
        s = 0;
    if (s > 86400)
        s = 86400;
    return static_cast<int32_t>(s * 1000);
}

std::string TimeLeftText(int64_t ms) {
    // Rounds to the nearest second, 1,500 ms giving 2, and shows 0 once the time has run out.
    const int64_t s = ms + 500 >= 0 ? (ms + 500) / 1000 : 0;
    return std::to_string(s) + " s";
}

uint64_t TickSpanMs(uint32_t from, uint32_t now) {
    // The 32-bit difference stays right when the counter wraps: from 0xFFFFFFFE to 3 is 5 ticks,
    // or 10 ms.
    return static_cast<uint64_t>(static_cast<uint32_t>(now - from)) * 2;
}

bool WarmUpFinished(uint32_t start, int32_t durationMs, uint32_t now) {
    // Odd milliseconds round up to a whole tick, and the strict comparison adds one more: 120,000
    // ms end at tick 60,001.
    const uint32_t span = static_cast<uint32_t>((static_cast<int64_t>(durationMs) + 1) / 2);
    return static_cast<uint32_t>(now - start) > span;
}

std::string SpindleOffTimeText(uint32_t offTick, uint32_t now) {
    // Tick 0 is reserved for a spindle that has not run.
    if (offTick == 0)
        return GetText("[S212]", "never started");
    char buffer[32];
    const uint64_t seconds = (TickSpanMs(offTick, now) + 500) / 1000;
    return Time2Str(buffer, static_cast<uint32_t>(seconds));
}

} // namespace meridal
