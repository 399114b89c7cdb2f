#pragma once
// The one time source of the program. Every tick count, sleep, timed wait and
// deadline goes through here so that threads and the simulator can be tested
// on a clock that runs faster than real time, or only when told to.
//
// Thread safety: every function may be called from any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>

namespace meridal::platform {

enum class ClockMode {
    Real,   // steady_clock
    Scaled, // steady_clock running k times faster (sleeps and waits k times shorter)
    Manual, // stands still; a sleep or an expired wait moves it on by its length
    // Simulated time: it passes only while every driver thread (below) waits
    // on the clock, up to the earliest deadline of a waiting driver, and then
    // k times faster than real time, making up at once (within a bound) the
    // real time it stood. What the drivers compute costs no clock time, so a
    // run measures the same on it at any k; only how long it takes in real
    // time changes. Without drivers it runs like Scaled.
    Paced
};

// Switches the clock. startMs is the tick count the clock shows right after the
// switch (lets tests start just before a 32-bit wrap); factor is k for Scaled.
void SetClockMode(ClockMode mode, uint64_t startMs = 0, double factor = 1.0);
ClockMode GetClockMode();

// Milliseconds since an arbitrary start, 64-bit: never wraps.
uint64_t NowMs();
// The 32-bit millisecond tick count; wraps after 49.7 days like the system's.
inline uint32_t TickCountMs() {
    return static_cast<uint32_t>(NowMs());
}

// Moves a manual clock on by ms (and wakes timed waits); no effect otherwise.
void AdvanceManualClock(uint64_t ms);

// Sleeps ms of this clock's time.
void SleepMs(uint32_t ms);

// Real time that a wait of ms clock milliseconds takes at most before the wait
// looks at the clock again (shortened by the scale factor).
std::chrono::nanoseconds RealSliceFor(uint64_t ms);

// True when the 32-bit count `now` has reached `deadline`; correct across a
// wrap as long as the two lie less than half the range apart.
template <typename T> inline bool DeadlineReached(T now, T deadline) {
    static_assert(std::is_unsigned_v<T>);
    using S = std::make_signed_t<T>;
    return static_cast<S>(now - deadline) >= 0;
}

// Driver threads of the paced clock. A driver is made (counted as working)
// by the thread that starts the worker, so that the clock does not run in the
// gap before the worker runs, and adopted by the worker as its own. Drivers
// wait through SleepMs and WaitFor like any thread; a thread that wakes a
// driver waiting on a condition variable calls WakeClockDrivers with that
// variable first, so that the clock stops at once, not when the driver has
// been scheduled. Outside the paced mode these only keep their records.
using ClockDriverId = int;
inline constexpr ClockDriverId kNoClockDriver = -1;
ClockDriverId MakeClockDriver();
void AdoptClockDriver(ClockDriverId id);   // the calling thread's from now on
void ReleaseClockDriver(ClockDriverId id); // ends it (any thread)
ClockDriverId CurrentClockDriver();
void WakeClockDrivers(const void* waitKey);
// The calling driver waits from now until deadlineMs (kNoDeadline: until it
// is woken) on the variable waitKey; EndClockWait: it works again. No effect
// for a thread that is no driver or outside the paced mode. `wake`, when
// given, is notified when the clock comes to run toward this deadline, so
// that the waiter looks at the clock again.
inline constexpr uint64_t kNoDeadline = ~0ull;
void BeginClockWait(uint64_t deadlineMs, const void* waitKey,
                    std::condition_variable_any* wake = nullptr);
void EndClockWait();
// The most real time the paced clock makes up at once after it stood: what a
// run loses to the hand-offs between its drivers is recovered, a long stall
// is not followed by a burst far faster than k.
inline constexpr std::chrono::milliseconds kPacedCatchUp{10};
// Real time a paced wait may block before it looks at the clock again.
std::chrono::nanoseconds PacedSliceFor(uint64_t deadlineMs);

// Real time a wait on the manual clock lets pass with neither a notification
// nor a clock movement before it moves the clock on to its own deadline.
inline constexpr std::chrono::milliseconds kManualWaitGrace{50};

// Waits on cv until pred() holds or ms of clock time have passed. Returns
// pred()'s final value. On the manual clock the deadline is reached when other
// threads sleep or advance the clock; a wait that nothing ends moves the clock
// on to its deadline after kManualWaitGrace of real quiet, as a sleep would.
template <typename Lock, typename Pred>
bool WaitFor(std::condition_variable_any& cv, Lock& lock, uint32_t ms, Pred pred) {
    const uint64_t deadline = NowMs() + ms;
    struct PacedWait {
        bool begun = false;
        ~PacedWait() {
            if (begun)
                EndClockWait();
        }
    } paced;
    auto quietSince = std::chrono::steady_clock::now();
    uint64_t seen = NowMs();
    while (!pred()) {
        const uint64_t now = NowMs();
        if (now >= deadline)
            return pred();
        const ClockMode mode = GetClockMode();
        if (mode == ClockMode::Paced) {
            // The driver's wait lasts until the predicate holds or the
            // deadline passes, not only one slice of it.
            BeginClockWait(deadline, &cv, &cv);
            paced.begun = true;
            cv.wait_for(lock, PacedSliceFor(deadline));
            continue;
        }
        if (mode != ClockMode::Manual) {
            cv.wait_for(lock, RealSliceFor(deadline - now));
            continue;
        }
        cv.wait_for(lock, std::chrono::milliseconds(1));
        const uint64_t later = NowMs();
        if (later != seen) {
            seen = later;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince >= kManualWaitGrace &&
                   later < deadline && !pred()) {
            AdvanceManualClock(deadline - later);
        }
    }
    return true;
}

} // namespace meridal::platform
