/*
 * These tests drive the process-wide locks, the clock value, the stored timer resolution and the
 * worker progress table through global functions and flags. That state outlives a test, so the
 * tests that install the module, switch the clock or set hooks put things back at their end;
 * otherwise the next test would start from a changed state. The clock test runs on a manual clock,
 * where SleepMs moves the time on, so its wrap is reached without real waiting.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/Utils.h"
#include "platform/Clock.h"

namespace {

using meridal::platform::ClockMode;
using meridal::platform::SetClockMode;

TEST(Utils, InstallTwiceAndUninstallWithoutInstallAreHarmless) {
    UnInstallMerid_Utils(); // not installed: nothing happens
    EXPECT_FALSE(fInstallMerid_Utils.load());
    InstallMerid_Utils();
    InstallMerid_Utils();
    EXPECT_TRUE(fInstallMerid_Utils.load());
    EXPECT_TRUE(f_InstallLockMT.load());
    EXPECT_TRUE(fLock_Q710.load());
    LockMT();
    // A lock that did not let its owner in again would hang here rather than fail an expectation.
    LockMT(); // nested entry by the owner
    UnLockMT();
    UnLockMT();
    UnInstallMerid_Utils();
    UnInstallMerid_Utils();
    EXPECT_FALSE(f_InstallLockMT.load());
    EXPECT_FALSE(f_InstallLockMTD.load());
    EXPECT_FALSE(fLock_Q710.load());
}

TEST(Utils, FlaggedLocksDoNothingOutsideTheInstalledPeriod) {
    // Another thread holding nothing must not block us, and neither must we it.
    std::atomic<bool> done{false};
    std::thread other([&] {
        LockMT();
        LockMTD();
        Lock_Q710();
        done = true;
    });
    other.join();
    EXPECT_TRUE(done.load());
    // The other thread has ended without unlocking anything, so a lock that really worked before
    // the install would still be held and would block here.
    Lock_Q710();
    UnLock_Q710();
    LockMT();
    UnLockMT();
}

TEST(Utils, InstalledLockSerialisesThreads) {
    InstallMerid_Utils();
    std::atomic<int> inside{0};
    std::atomic<int> worst{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                LockMT();
                // Counts the threads between lock and unlock. While the lock keeps the others out
                // it reads 1 on each entry; two threads inside at once would read 2 and end up in
                // worst.
                const int now = ++inside;
                worst = std::max(worst.load(), now);
                --inside;
                UnLockMT();
            }
        });
    for (auto& t : threads)
        t.join();
    UnInstallMerid_Utils();
    EXPECT_EQ(worst.load(), 1);
}

TEST(Utils, ClockRunsOnAcrossTheTickCountWrap) {
    // The manual clock starts 1000 ms below the largest 32-bit value, so the eleventh sleep of 100
    // ms carries it past the wrap.
    SetClockMode(ClockMode::Manual, 0xFFFFFFFFull - 1000);
    ResetGetTime();
    uint32_t last = __GetTime();
    // The clock value moves by about one for every 2 ms, so 1500 ms are 750 steps. The sum may
    // wrap, which unsigned arithmetic allows.
    const uint32_t deadline = last + 1500 / 2; // 1.5 s from now, past the wrap
    bool reachedEarly = false;
    for (int i = 0; i < 30; ++i) {
        meridal::platform::SleepMs(100);
        const uint32_t now = __GetTime();
        // The unsigned difference stays right when the value itself wraps. A sleep of 100 ms gives
        // 50 steps, or 49 when rounding takes one away.
        EXPECT_GE(now - last, 49u);
        EXPECT_LE(now - last, 50u);
        // At i = 12 the loop has slept 1300 ms, at most 650 of the 750 steps, so the deadline must
        // still be open. After all 30 sleeps at least 1470 steps have passed.
        if (i < 13 && meridal::platform::DeadlineReached(now, deadline))
            reachedEarly = true;
        last = now;
    }
    EXPECT_FALSE(reachedEarly);
    EXPECT_TRUE(meridal::platform::DeadlineReached(last, deadline));
    SetClockMode(ClockMode::Real);
    ResetGetTime();
}

TEST(Utils, DeadlinesCompareAcrossTheWrapOfTheClockValue) {
    const uint32_t now = 0xFFFFFF00u;
    // The deadline becomes 0x100. A plain now >= deadline would already be true for 0xFFFFFF00,
    // and the values 0xFF and 0x100 show that the deadline counts as reached exactly when the
    // clock equals it.
    const uint32_t deadline = now + 0x200; // wraps to a small number
    EXPECT_FALSE(meridal::platform::DeadlineReached(now, deadline));
    EXPECT_FALSE(meridal::platform::DeadlineReached(uint32_t(0x000000FFu), deadline));
    EXPECT_TRUE(meridal::platform::DeadlineReached(uint32_t(0x00000100u), deadline));
    EXPECT_TRUE(meridal::platform::DeadlineReached(uint32_t(0x00001000u), deadline));
}

TEST(Utils, TimerResolutionIsClampedAndWrittenBack) {
    struct Case {
        long stored;
        // Values are held between 500 and 10000, so 300 is raised and 20000 lowered, but 0 is kept
        // as it is.
        uint32_t kept;
    } cases[] = {{300, 500}, {20000, 10000}, {0, 0}, {1000, 1000}};
    for (const Case& c : cases) {
        // No case keeps -1, so a write that never happened shows up in the last comparison.
        long written = -1;
        auto& hooks = meridal::GetUtilsHooks();
        hooks.readSettingInt = [&](const char* section, const char* key, long def) {
            EXPECT_STREQ(section, "WinSysTimer");
            EXPECT_STREQ(key, "Res[ns]");
            (void)def;
            return c.stored;
        };
        hooks.writeSettingInt = [&](const char*, const char*, long value) { written = value; };
        InstallMerid_Utils();
        EXPECT_EQ(dwMeridSystemTimerResolution, c.kept) << c.stored;
        UnInstallMerid_Utils();
        EXPECT_EQ(written, static_cast<long>(c.kept)) << c.stored;
        // The hooks hold references to c and written, which end with this pass of the loop, so
        // they must be dropped here.
        hooks = meridal::UtilsHooks{};
        dwMeridSystemTimerResolution = 1000;
    }
}

TEST(Utils, ProgressTableNumbersItsWorkers) {
    int cacheCleared = 0;
    meridal::GetUtilsHooks().clearApertureCache = [&] { ++cacheCleared; };
    ASSERT_TRUE(MultiThreadAllocMTPS_Ex(4));
    ASSERT_EQ(ItemsgMTPS.load(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(gMTPS[i].index, i);
        EXPECT_EQ(gMTPS[i].counter1, 0);
        EXPECT_EQ(gMTPS[i].percent, 0);
        EXPECT_EQ(gMTPS[i].counter3, 0);
    }
    // The hook runs once for the whole allocation, not once for each of the four workers.
    EXPECT_EQ(cacheCleared, 1);
    MultiThreadFreeMTPS_Ex();
    EXPECT_EQ(gMTPS, nullptr);
    EXPECT_EQ(ItemsgMTPS.load(), 0);
    meridal::GetUtilsHooks() = meridal::UtilsHooks{};
}

} // namespace
