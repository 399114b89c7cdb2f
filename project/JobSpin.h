#pragma once
// The short busy wait before a job hand-off goes to sleep. Waking a sleeping
// thread costs tens of microseconds or more, as much as a small job, while
// most hand-offs between the calculation threads complete within a few
// microseconds.

#include <chrono>
#include <thread>

namespace meridal {

inline constexpr std::chrono::microseconds kJobSpin{100};

// True as soon as pred() holds; false after kJobSpin of real time without.
// Between tests the thread yields its processor rather than pausing in
// place: the thread it waits for may be queued behind it on the same
// processor, and in a virtual machine a loop of pause instructions makes the
// host take the processor away for far longer than the wait.
template <typename Pred> bool SpinUntil(Pred pred) {
    if (pred())
        return true;
    const auto until = std::chrono::steady_clock::now() + kJobSpin;
    do {
        std::this_thread::yield();
        if (pred())
            return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

} // namespace meridal
