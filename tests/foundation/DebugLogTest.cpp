/*
 * Checks the debug log from the call that formats a line to the datagrams a reader receives,
 * together with the beep, error text and memory report. LogCapture acts as the reader, and the
 * tests compare what it collected with what was sent. A failed write starts a silence held in
 * process-wide state, so the tests about it move a manual clock forward instead of waiting.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

using meridal::platform::ClockMode;
using meridal::platform::SetClockMode;

// Puts the platform clock in manual mode for one scope and back to real time at its end.
// ResetGetTime comes after each switch, so the reset happens under the new mode.
struct ManualClock {
    explicit ManualClock(uint64_t startMs = 1000000) {
        SetClockMode(ClockMode::Manual, startMs);
        ResetGetTime();
    }
    ~ManualClock() {
        SetClockMode(ClockMode::Real);
        ResetGetTime();
    }
};

TEST(DebugLog, LongTextGoesInPiecesOf368Bytes) {
    meridal::test::LogCapture log;
    const std::string text(1000, 'x');
    // The result counts the whole text, while the text itself travels as 368 + 368 + 264 = 1000
    // bytes.
    EXPECT_EQ(ErrorPrintf("%s", text.c_str()), 1000);
    const auto grams = log.Datagrams();
    ASSERT_EQ(grams.size(), 3u);
    EXPECT_EQ(grams[0].size(), 368u);
    EXPECT_EQ(grams[1].size(), 368u);
    EXPECT_EQ(grams[2].size(), 264u);
}

TEST(DebugLog, NothingIsSentWhileSwitchedOff) {
    meridal::test::LogCapture log;
    fEnableDumpTTY = 0;
    EXPECT_EQ(ErrorPrintf("hidden %d\n", 1), 0);
    EXPECT_TRUE(log.Datagrams().empty());
}

TEST(DebugLog, DumpStringLengthZeroMeansUpToTheTerminatorAndNullIsZero) {
    meridal::test::LogCapture log;
    EXPECT_EQ(DumpString("hello", 0), 5);
    // Null wins over the length: 3 is passed, yet nothing is counted or sent.
    EXPECT_EQ(DumpString(nullptr, 3), 0);
    EXPECT_EQ(log.Text(), "hello");
}

TEST(DebugLog, FailedWriteMutesForTwoAndAHalfSecondsOfTheClock) {
    ManualClock clock;
    meridal::test::LogCapture log(/*bindReader=*/false);
    // Six is the length of the text, so a nonzero result means the line was attempted, not that it
    // arrived.
    EXPECT_EQ(ErrorPrintf("first\n"), 6); // the send fails, silence starts
    EXPECT_NE(dwLastWriteMailSlotError.load(), 0u);
    EXPECT_EQ(ErrorPrintf("second\n"), 0);
    // 2490 ms is still inside the silence, and 20 more make 2510, just past 2500. The muted calls
    // in between must not restart the period, or the last line would return 0 too.
    meridal::platform::AdvanceManualClock(2490);
    EXPECT_EQ(ErrorPrintf("still silent\n"), 0);
    meridal::platform::AdvanceManualClock(20);
    // Past the silence it tries again (and, still without a reader, fails again).
    EXPECT_EQ(ErrorPrintf("third\n"), 6);
}

TEST(DebugLog, OneGoodWriteEndsTheSilence) {
    ManualClock clock;
    meridal::test::LogCapture log;
    // This write fails although a reader is bound, which starts the silence without taking the
    // reader away.
    EXPECT_EQ(WriteMailSlot(nullptr, "x", 1), 0);
    EXPECT_EQ(ErrorPrintf("muted\n"), 0);
    meridal::platform::AdvanceManualClock(2600);
    EXPECT_EQ(ErrorPrintf("back\n"), 5);
    EXPECT_EQ(dwLastWriteMailSlotError.load(), 0u);
    EXPECT_EQ(log.Text(), "back\n");
}

TEST(DebugLog, BeepLineCarriesTheType) {
    meridal::test::LogCapture log;
    // Starts at a value other than 48, so the check passes only if the hook ran.
    unsigned heard = 999;
    meridal::platform::SetBeepHook([&](unsigned type) { heard = type; });
    __MessageBeep(48);
    // The hook refers to a local variable and must be removed before the test returns.
    meridal::platform::SetBeepHook(nullptr);
    EXPECT_EQ(heard, 48u);
    EXPECT_EQ(log.Text(), "!!!BEEP 48 !!!\r\n");
}

TEST(DebugLog, SocketLiesInThePerUserFallbackFolder) {
    // Without this variable, RuntimeDir has to choose the folder named after the effective user
    // id.
    unsetenv("XDG_RUNTIME_DIR");
    const std::string path = meridal::DebugLogSocketPath();
    const std::string dir = meridal::platform::RuntimeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(path, dir + "/MDBGLOG");
    EXPECT_NE(dir.find("meridal-" + std::to_string(geteuid())), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(DebugLog, UnknownErrorCodeIsNamedInHex) {
    char buffer[64];
    // A result of 0 marks an unknown code, yet the buffer still receives usable text.
    EXPECT_EQ(GetLastErrorString(0xABCDEF, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Unknown error ABCDEF");
    EXPECT_EQ(GetLastErrorString(2, buffer, sizeof buffer), 1);
    EXPECT_GT(std::strlen(buffer), 0u);
}

TEST(DebugLog, CleanRunReportsNothingHeld) {
    meridal::test::LogCapture log;
    // The counter is shared by the process, so bytes still held from earlier would spoil the zeros
    // expected in the report.
    ASSERT_EQ(__AllocatedBytes.load(), 0u);
    InstallMerid_Utils();
    void* p = __farmalloc(10);
    __farfree_Ex1(&p);
    UnInstallMerid_Utils();
    WriteMemoryReport("Meridal");
    const std::string text = log.Text();
    EXPECT_NE(text.find("Meridal Memory Report\r\n--------------------------------\r\n"
                        "MEM.Allocated=0 bytes\r\nMEM.Objects=0\r\n"),
              std::string::npos);
}

} // namespace
