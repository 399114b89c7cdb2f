// Set-Z and spindle warm-up decisions: the typed Z, the balloon texts, the
// speed list and its limits, the reminder interval and the tick arithmetic
// across a wrap of the 32-bit clock.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/WarmUp.h"

namespace meridal {
namespace {

TEST(SetZTest, TypedZ) {
    // There are 10000 steps to the inch, so 1.2345 gives 12345. A Z equal to the current one is
    // refused as well: 1.0 with curZ at 10000 is no change.
    struct {
        const char* text;
        int32_t curZ;
        bool ok;
        int32_t steps;
    } const rows[] = {
        {"4.99999", 0, true, 50000}, // 49999.9 + 0.5 rounds up
        {"5.00005", 0, false, 0},    // outside +-5 inches
        {"-5", 0, true, -50000},
        {" 1.2345 ", 0, true, 12345},
        {"+0.5", 0, true, 5000},
        {"0", 0, false, 0}, // equals the current Z
        {"-0", 0, false, 0},
        {"1.0", 10000, false, 0},
        {"abc", 0, false, 0},
        {"abc", 5000, false, 0}, // no number never means 0
        {"1.5abc", 0, false, 0},
        {"", 0, false, 0},
        {"1e400", 0, false, 0},
        {"nan", 0, false, 0},
        {"inf", 0, false, 0},
    };
    for (const auto& r : rows) {
        int32_t steps = -1;
        EXPECT_EQ(GetZ(r.text, r.curZ, steps), r.ok) << "'" << r.text << "'";
        // The steps are compared only for accepted texts; a refused text promises nothing about
        // the output argument.
        if (r.ok) {
            EXPECT_EQ(steps, r.steps) << r.text;
        }
    }
    int32_t steps = 0;
    EXPECT_FALSE(GetZ(std::string(10000, '1'), 0, steps)) << "over-long text";
    // The way back from steps to text: four decimals are exactly one step, so nothing is lost.
    EXPECT_EQ(SetZInitialText(-12345), "-1.2345");
}

TEST(SetZTest, BalloonTexts) {
    EXPECT_EQ(SetPosBalloonText("X", 12345), "  X = 1.2345  ");
    EXPECT_EQ(SetPosBalloonText("Z", 50000), "  Z = 5.0000  ");
    EXPECT_EQ(SetZPlusBalloonText(-2500),
              "  Z = -0.2500  \n\nWarning: Z coordinates are temporary!\nPlease, home Z axis !");
}

TEST(WarmUpTest, SpeedListAndLimits) {
    // The list climbs from the lower limit by 5000 and ends at 30000, although the machine allows
    // 60000: after 28000 comes 30000, not 33000.
    EXPECT_EQ(WarmUpRpmList(8000, 60000),
              (std::vector<int32_t>{8000, 13000, 18000, 23000, 28000, 30000}));
    // A lower limit above 30000 still leaves one speed to choose.
    EXPECT_EQ(WarmUpRpmList(40000, 60000), (std::vector<int32_t>{30000}));
    EXPECT_LE(WarmUpRpmList(-1e300, 1e12).size(), 1001u) << "damaged limits stay bounded";
    // The 30000 ceiling wins over the machine's own 60000, and a speed below the lower limit is
    // raised to it.
    EXPECT_EQ(ClampWarmUpRpm(40000, 8000, 60000), 30000);
    EXPECT_EQ(ClampWarmUpRpm(100, 8000, 60000), 8000);
    EXPECT_EQ(ClampWarmUpRpm(20000, 8000, 60000), 20000);
}

TEST(WarmUpTest, ReminderIntervalAndDurations) {
    // The number counts as minutes with or without the unit: 10 * 60000 = 600000. One day, 1440
    // minutes or 86400000 ms, is the upper bound, so 2000 is cut to it; negative or empty text
    // gives 0.
    struct {
        const char* text;
        int32_t ms;
    } const rows[] = {
        {"none", 0},       {"10 min", 600000}, {"120 min", 7200000}, {"1440", 86400000},
        {"2000", 86400000}, {"-5 min", 0},     {"", 0},              {"99999999999999", 86400000},
    };
    for (const auto& r : rows)
        EXPECT_EQ(OffTimeMs(r.text), r.ms) << r.text;
    EXPECT_EQ(OffTimeText(600000), "10 min");
    EXPECT_EQ(OffTimeText(0), "none");
    // Durations are typed in seconds, unlike the interval above. Text beyond the range of a double
    // falls back to 1000 ms, while a merely large number is cut to one day.
    EXPECT_EQ(WarmUpDurationMs("30"), 30000);
    EXPECT_EQ(WarmUpDurationMs("-0"), 0);
    EXPECT_EQ(WarmUpDurationMs("1e400"), 1000);
    EXPECT_EQ(WarmUpDurationMs("99999999999"), 86400000) << "no overflow";
    EXPECT_EQ(TimeLeftText(120000), "120 s");
    // Part seconds are cut off, not rounded, and an overrun shows as 0 instead of a negative time.
    EXPECT_EQ(TimeLeftText(1499), "1 s");
    EXPECT_EQ(TimeLeftText(-3000), "0 s");
}

TEST(WarmUpTest, TickArithmeticAcrossAClockWrap) {
    const uint32_t start = 0xFFFFFF00u; // 256 ticks before the wrap
    const int32_t duration = 30000;     // 15000 ticks
    // A tick is 2 ms. After 1000 ticks the counter has wrapped and reads 744, but the unsigned
    // difference from the start is still 1000, well short of 15000.
    EXPECT_FALSE(WarmUpFinished(start, duration, start + 1000));
    EXPECT_FALSE(WarmUpFinished(start, duration, start + 15000)) << "not before the end";
    EXPECT_TRUE(WarmUpFinished(start, duration, start + 15001));
    EXPECT_EQ(TickSpanMs(start, start + 15000), 30000u);
    // Switched off just before the wrap, read 3725 s later.
    EXPECT_EQ(SpindleOffTimeText(start, start + 3725 * 500), "1h02:05");
    // A start tick of 0 is reserved for a spindle that has not run, whatever the current tick is.
    EXPECT_EQ(SpindleOffTimeText(0, 12345), "never started");
    EXPECT_FALSE(IsNeed2WarmUpSpindle());
}

} // namespace
} // namespace meridal
