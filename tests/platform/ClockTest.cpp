#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

using namespace meridal::platform;

struct ClockGuard {
    ~ClockGuard() { SetClockMode(ClockMode::Real); }
};

// The sleep is of weeks, so a sleep that really slept would be caught by the
// hang guard, never by how busy the machine is.
TEST(Clock, ManualSleepAdvancesAtOnce) {
    ClockGuard guard;
    SetClockMode(ClockMode::Manual, 5000);
    const auto realStart = std::chrono::steady_clock::now();
    SleepMs(0xFFFFFFFFu);
    EXPECT_EQ(NowMs(), 5000u + 0xFFFFFFFFull);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::minutes(1));
}

TEST(Clock, TickCountWrapsLikeTheSystems) {
    ClockGuard guard;
    SetClockMode(ClockMode::Manual, 0xFFFFFFFFull - 10);
    const uint32_t before = TickCountMs();
    SleepMs(20);
    const uint32_t after = TickCountMs();
    EXPECT_LT(after, before);
    EXPECT_EQ(static_cast<uint32_t>(after - before), 20u);
    EXPECT_TRUE(DeadlineReached(after, before + 20));
    EXPECT_FALSE(DeadlineReached(after, before + 21));
}

TEST(Clock, TimedWaitEndsAtItsDeadlineOnTheManualClock) {
    ClockGuard guard;
    SetClockMode(ClockMode::Manual, 100);
    std::condition_variable_any cv;
    std::mutex m;
    std::unique_lock<std::mutex> lock(m);
    EXPECT_FALSE(WaitFor(cv, lock, 250, [] { return false; }));
    EXPECT_EQ(NowMs(), 350u);
}

TEST(Clock, TimedWaitEndsEarlyWhenNotified) {
    ClockGuard guard;
    for (ClockMode mode : {ClockMode::Scaled, ClockMode::Manual}) {
        SCOPED_TRACE(mode == ClockMode::Scaled ? "scaled" : "manual");
        SetClockMode(mode, 0, 10.0);
        std::condition_variable_any cv;
        std::condition_variable looked;
        std::mutex m;
        bool ready = false;
        bool waiting = false; // the waiter has looked at its condition
        // The notifier acts on the waiter being inside the wait: holding the
        // lock it can only see `waiting` while the waiter sleeps on a
        // condition variable.
        std::thread notifier([&] {
            std::unique_lock<std::mutex> lock(m);
            looked.wait(lock, [&] { return waiting; });
            ready = true;
            cv.notify_all();
        });
        const uint64_t start = NowMs();
        const uint32_t limit = mode == ClockMode::Scaled ? 1000000000u : 0xFFFFFFF0u;
        std::unique_lock<std::mutex> lock(m);
        // A long wait: without the notification it would last 10^6 s of clock
        // time on the scaled clock. The first look at the condition lets the
        // notifier go; a later one waits for its notification, so that a
        // notifier the busy machine has not run yet cannot let the manual
        // clock's quiet time run out first.
        int looks = 0;
        const bool got = WaitFor(cv, lock, limit, [&] {
            if (looks++ == 0) {
                waiting = true;
                looked.notify_all();
                return ready;
            }
            cv.wait(lock, [&] { return ready; });
            return ready;
        });
        lock.unlock();
        notifier.join();
        EXPECT_TRUE(got);
        EXPECT_GE(looks, 2);
        EXPECT_LT(NowMs() - start, uint64_t{limit})
            << "ended by the notification, not the deadline";
    }
}

// A sleep of an hour at a million times real time: a sleep that did not
// scale would be caught by the hang guard, never by how busy the machine is.
TEST(Clock, ScaledClockRunsFaster) {
    ClockGuard guard;
    SetClockMode(ClockMode::Scaled, 0, 1e6);
    const auto realStart = std::chrono::steady_clock::now();
    SleepMs(3600000); // 3.6 ms of real time
    const auto real = std::chrono::steady_clock::now() - realStart;
    EXPECT_GE(NowMs(), 3600000u);
    EXPECT_GE(real, std::chrono::microseconds(3600)); // a sleep never ends early
    EXPECT_LT(real, std::chrono::minutes(1));
}

// The paced clock stands while a driver works, however long that takes in
// real time, and a driver's sleep ends exactly at its deadline.
TEST(Clock, PacedClockStandsWhileADriverWorks) {
    ClockGuard guard;
    SetClockMode(ClockMode::Paced, 1000, 1000.0);
    const ClockDriverId driver = MakeClockDriver();
    // Until the driver exists the clock runs as the scaled one: where it
    // stood then depends on how quickly this thread got here.
    const uint64_t base = NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // 20 s at the factor
    EXPECT_EQ(NowMs(), base) << "a working driver stops the clock";
    AdoptClockDriver(driver);
    EXPECT_EQ(CurrentClockDriver(), driver);
    SleepMs(250);
    EXPECT_EQ(NowMs(), base + 250) << "the sleep ended at its deadline and the clock stood again";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(NowMs(), base + 250);
    ReleaseClockDriver(driver);
    EXPECT_EQ(CurrentClockDriver(), kNoClockDriver);
    // Without drivers it runs as the scaled clock does.
    SleepMs(100);
    EXPECT_GE(NowMs(), base + 350);
}

// Two drivers: the clock runs only while both wait, to the earlier deadline,
// and a driver woken through WakeClockDrivers stops it before it is scheduled.
TEST(Clock, PacedClockRunsWhileEveryDriverWaits) {
    ClockGuard guard;
    SetClockMode(ClockMode::Paced, 0, 100.0);
    const ClockDriverId mine = MakeClockDriver();
    const uint64_t base = NowMs(); // the clock stands from here while a driver works
    AdoptClockDriver(mine);
    std::mutex m;
    std::condition_variable_any cv;
    bool go = false;
    std::atomic<uint64_t> wokenAt{0};
    const ClockDriverId other = MakeClockDriver();
    std::thread t([&] {
        AdoptClockDriver(other);
        std::unique_lock<std::mutex> lock(m);
        WaitFor(cv, lock, 1000000, [&] { return go; }); // an event, not the deadline
        wokenAt = NowMs();
        lock.unlock();
        SleepMs(40);
        ReleaseClockDriver(other);
    });
    SleepMs(30); // both wait: the clock runs 30 on and stands there
    EXPECT_EQ(NowMs(), base + 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // 1 s at the factor
    EXPECT_EQ(NowMs(), base + 30) << "this driver works";
    {
        std::lock_guard<std::mutex> g(m);
        go = true;
    }
    WakeClockDrivers(&cv);
    cv.notify_all();
    SleepMs(100);
    t.join();
    EXPECT_EQ(wokenAt.load(), base + 30) << "woken at the moment of the notification";
    EXPECT_EQ(NowMs(), base + 130);
    ReleaseClockDriver(mine);
}

// The paced clock makes up the real time it stood once every driver waits,
// up to its bound: the first look after the clock started finds it at least
// the bound's worth on, and never further than the bound and the real time
// since at k.
TEST(Clock, PacedClockMakesUpTheTimeItStoodWithinItsBound) {
    ClockGuard guard;
    constexpr double kFactor = 1000.0;
    SetClockMode(ClockMode::Paced, 0, kFactor);
    const ClockDriverId driver = MakeClockDriver(); // works: the clock stands
    const uint64_t base = NowMs();
    std::this_thread::sleep_for(3 * kPacedCatchUp); // stood longer than the bound
    constexpr uint64_t madeUp = static_cast<uint64_t>(
        std::chrono::duration<double, std::milli>(kPacedCatchUp).count() * kFactor);
    const auto started = std::chrono::steady_clock::now();
    std::thread sleeper([driver] {
        AdoptClockDriver(driver);
        SleepMs(static_cast<uint32_t>(5 * madeUp));
        ReleaseClockDriver(driver);
    });
    uint64_t seen = NowMs();
    while (seen == base) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        seen = NowMs();
    }
    const double realMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    sleeper.join();
    EXPECT_GE(seen - base, madeUp) << "the clock made up what it stood";
    EXPECT_LE(static_cast<double>(seen - base), static_cast<double>(madeUp) + realMs * kFactor + 1)
        << "the clock ran on by no more than its bound";
    EXPECT_GE(NowMs(), base + 5 * madeUp) << "the sleep ended at its deadline";
}

TEST(Platform, RuntimeDirFallsBackToAPrivateFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    unsetenv("XDG_RUNTIME_DIR");
    const std::string dir = RuntimeDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_TRUE(IsPrivateDir(dir));
    struct stat st {};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    // A runtime folder others may enter is refused.
    char shared[] = "/tmp/meridal-shared-XXXXXX";
    ASSERT_NE(mkdtemp(shared), nullptr);
    chmod(shared, 0777);
    setenv("XDG_RUNTIME_DIR", shared, 1);
    EXPECT_EQ(RuntimeDir(), "");
    rmdir(shared);
    if (saved)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST(Platform, ThreadsStartWithTheDefaultFloatingPointState) {
    fesetround(FE_TOWARDZERO);
    std::atomic<int> rounding{-1};
    Thread t;
    ASSERT_TRUE(t.Start([&] { rounding = fegetround(); }, 128000, "fp-test"));
    t.Join();
    fesetround(FE_TONEAREST);
    EXPECT_EQ(rounding.load(), FE_TONEAREST);
    EXPECT_GE(StackSizeFor(128000), 128000u);
    EXPECT_EQ(StackSizeFor(128000) % 4096, 0u);
}

TEST(Platform, BeepHookAndComputerName) {
    unsigned heard = 0;
    SetBeepHook([&](unsigned t) { heard = t; });
    Beep(16);
    SetBeepHook(nullptr);
    Beep(1); // no hook: nothing happens
    EXPECT_EQ(heard, 16u);
    EXPECT_FALSE(ComputerName().empty());
}

} // namespace
