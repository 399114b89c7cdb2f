#include "platform/Clock.h"

#include <atomic>
#include <thread>

namespace meridal::platform {
namespace {

using steady = std::chrono::steady_clock;

struct ClockState {
    std::atomic<ClockMode> mode{ClockMode::Real};
    std::atomic<uint64_t> manualMs{0};
    // Scaled and real: tick = baseMs + (steady - origin) * factor.
    std::atomic<int64_t> originNs{0};
    std::atomic<uint64_t> baseMs{0};
    std::atomic<double> factor{1.0};
    std::atomic<bool> realInitialised{false};
};

ClockState& State() {
    static ClockState s;
    return s;
}

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch())
        .count();
}

} // namespace

void SetClockMode(ClockMode mode, uint64_t startMs, double factor) {
    ClockState& s = State();
    s.factor.store(factor > 0 ? factor : 1.0);
    s.originNs.store(SteadyNs());
    s.baseMs.store(startMs);
    s.manualMs.store(startMs);
    s.realInitialised.store(mode != ClockMode::Real || startMs != 0);
    s.mode.store(mode);
}

ClockMode GetClockMode() { return State().mode.load(std::memory_order_relaxed); }

uint64_t NowMs() {
    ClockState& s = State();
    switch (s.mode.load(std::memory_order_relaxed)) {
    case ClockMode::Manual:
        return s.manualMs.load();
    case ClockMode::Scaled: {
        const double elapsed = static_cast<double>(SteadyNs() - s.originNs.load()) / 1e6;
        return s.baseMs.load() + static_cast<uint64_t>(elapsed * s.factor.load());
    }
    case ClockMode::Real:
    default:
        if (s.realInitialised.load(std::memory_order_relaxed))
            return s.baseMs.load() +
                   static_cast<uint64_t>((SteadyNs() - s.originNs.load()) / 1000000);
        // The default clock is steady_clock itself, read without any lock.
        return static_cast<uint64_t>(SteadyNs() / 1000000);
    }
}

void AdvanceManualClock(uint64_t ms) {
    if (GetClockMode() == ClockMode::Manual)
        State().manualMs.fetch_add(ms);
}

std::chrono::nanoseconds RealSliceFor(uint64_t ms) {
    switch (GetClockMode()) {
    case ClockMode::Scaled:
        return std::chrono::nanoseconds(
            static_cast<int64_t>(static_cast<double>(ms) * 1e6 / State().factor.load()) + 1);
    case ClockMode::Manual:
        return std::chrono::milliseconds(1);
    case ClockMode::Real:
    default:
        return std::chrono::milliseconds(ms);
    }
}

void SleepMs(uint32_t ms) {
    switch (GetClockMode()) {
    case ClockMode::Manual:
        AdvanceManualClock(ms);
        // Still yield, so threads that poll the clock get to run.
        std::this_thread::yield();
        return;
    case ClockMode::Scaled:
    case ClockMode::Real:
    default:
        if (ms == 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(RealSliceFor(ms));
        return;
    }
}

} // namespace meridal::platform
