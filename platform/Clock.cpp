#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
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

// ---- the paced clock: time in microseconds, moved on only while no driver
// works. The published picture (time at the anchor, the real time of the
// anchor, the cap and whether it runs) is read without the lock through a
// sequence count, since every tick read of the stepping threads goes here.
constexpr int64_t kForever = std::numeric_limits<int64_t>::max();
// How long a waiter blocks, in real time, while the clock stands: the driver
// whose deadline holds the running clock is woken whenever that changes, so
// this only guards the other waits.
constexpr int64_t kStandingSliceNs = 1000000;
constexpr int64_t kShortestSliceNs = 10000;
// Real time the clock may make up once it runs again: what it stood while the
// drivers worked or woke, and what it waited at a deadline for a driver that
// woke late. A run then takes its machine time over k in real time, not that
// plus every hand-off between the drivers; and a driver's sleep that the clock
// makes up at once ends without a real wait.
constexpr int64_t kCatchUpNs = std::chrono::nanoseconds(kPacedCatchUp).count();

struct PacedDriver {
    bool used = false;
    bool waiting = false;
    int64_t deadlineUs = kForever;
    const void* key = nullptr;
    std::condition_variable sleepCv;               // its sleeps (SleepMs)
    std::condition_variable_any* waitCv = nullptr; // its other wait, when one is known
};

struct PacedState {
    std::mutex m;
    std::deque<PacedDriver> drivers; // index: the driver's id; never moved
    int64_t standingLagNs = 0;       // catch-up owed when the clock stood still
    std::atomic<uint32_t> seq{0};
    std::atomic<int64_t> atUs{0}, anchorNs{0}, capUs{kForever};
    std::atomic<bool> runs{true};
};

PacedState& Paced() {
    static PacedState p;
    return p;
}

thread_local ClockDriverId tlsDriver = kNoClockDriver;

int64_t PacedNowUs(int64_t nowNs) {
    PacedState& p = Paced();
    int64_t at, anchor, cap;
    bool runs;
    for (;;) {
        const uint32_t s1 = p.seq.load();
        if (s1 & 1u)
            continue;
        at = p.atUs.load();
        anchor = p.anchorNs.load();
        cap = p.capUs.load();
        runs = p.runs.load();
        if (p.seq.load() == s1)
            break;
    }
    if (!runs)
        return at;
    const double ran =
        static_cast<double>(std::max<int64_t>(nowNs - anchor, 0)) / 1000.0 * State().factor.load();
    if (ran >= static_cast<double>(cap - at))
        return cap;
    return at + static_cast<int64_t>(ran);
}

int64_t PacedNowUs() {
    return PacedNowUs(SteadyNs());
}

// Caller holds p.m.
void Publish(int64_t atUs, int64_t anchorNs, int64_t capUs, bool runs) {
    PacedState& p = Paced();
    p.seq.fetch_add(1);
    p.atUs.store(atUs);
    p.anchorNs.store(anchorNs);
    p.capUs.store(capUs);
    p.runs.store(runs);
    p.seq.fetch_add(1);
}

// Wakes a waiting driver to look at the clock again (caller holds p.m).
void WakeDriver(PacedDriver& d) {
    if (d.waitCv)
        d.waitCv->notify_all();
    else if (!d.key)
        d.sleepCv.notify_one();
}

// After any change of a driver's state (caller holds p.m): the clock stops
// where it is now while a driver works or is due (its deadline reached), else
// runs on toward the earliest deadline of the drivers.
void Recompute() {
    PacedState& p = Paced();
    const int64_t nowNs = SteadyNs();
    const int64_t at = PacedNowUs(nowNs);
    bool working = false;
    int64_t cap = kForever;
    PacedDriver* holder = nullptr; // the waiting driver with the earliest deadline
    for (PacedDriver& d : p.drivers) {
        if (!d.used)
            continue;
        if (!d.waiting || d.deadlineUs <= at) {
            working = true;
            break;
        }
        if (d.deadlineUs < cap) {
            cap = d.deadlineUs;
            holder = &d;
        }
    }
    const bool runs = !working;
    const bool ran = p.runs.load();
    const int64_t oldCap = p.capUs.load();
    const int64_t newCap = working ? at : cap;
    if (runs == ran && newCap == oldCap && (runs || at == p.atUs.load()))
        return; // the clock goes on as it went
    // The real time the clock is behind a clock that had run k times real
    // time all along, up to the bound: what it stood since it stopped, or
    // what it ran short of while it waited at a deadline.
    const double factor = State().factor.load();
    double lagNs;
    if (ran)
        lagNs = (static_cast<double>(p.atUs.load() - at) +
                 static_cast<double>(nowNs - p.anchorNs.load()) / 1000.0 * factor) *
                1000.0 / factor;
    else
        lagNs = static_cast<double>(p.standingLagNs + (nowNs - p.anchorNs.load()));
    const int64_t lag =
        static_cast<int64_t>(std::clamp(lagNs, 0.0, static_cast<double>(kCatchUpNs)));
    if (runs) {
        Publish(at, nowNs - lag, newCap, true);
    } else {
        p.standingLagNs = lag;
        Publish(at, nowNs, newCap, false);
    }
    // A sleeping driver sleeps, while the clock runs, the real time its
    // deadline lies ahead, and stands still for the other drivers' deadlines:
    // only the one whose deadline now holds the clock needs waking, when the
    // clock starts or that deadline is new.
    if (runs && holder && (!ran || newCap != oldCap))
        WakeDriver(*holder);
}

PacedDriver* DriverOf(ClockDriverId id) {
    PacedState& p = Paced();
    if (id < 0 || static_cast<size_t>(id) >= p.drivers.size() || !p.drivers[id].used)
        return nullptr;
    return &p.drivers[id];
}

int64_t ToUs(uint64_t ms) {
    return ms >= static_cast<uint64_t>(kForever / 1000) ? kForever
                                                        : static_cast<int64_t>(ms) * 1000;
}

std::chrono::nanoseconds SliceUntil(int64_t deadlineUs, int64_t nowUs) {
    if (!Paced().runs.load())
        return std::chrono::nanoseconds(kStandingSliceNs);
    const double ns = static_cast<double>(deadlineUs - nowUs) * 1000.0 / State().factor.load();
    // A driver's deadline holds the clock until the driver has woken, so a
    // late wake-up costs real time only; a slice shorter than a wake-up of
    // the kernel would only spin.
    return std::chrono::nanoseconds(static_cast<int64_t>(std::clamp(
        ns, static_cast<double>(kShortestSliceNs), static_cast<double>(kStandingSliceNs))));
}

void PacedSleep(uint32_t ms) {
    PacedState& p = Paced();
    if (tlsDriver == kNoClockDriver) {
        // A thread that is no driver holds no deadline of the clock: it only
        // looks at the clock after each slice, without taking the lock the
        // drivers meet at.
        const int64_t deadline = PacedNowUs() + static_cast<int64_t>(ms) * 1000;
        for (int64_t now = PacedNowUs(); now < deadline; now = PacedNowUs())
            std::this_thread::sleep_for(SliceUntil(deadline, now));
        return;
    }
    std::unique_lock<std::mutex> lock(p.m);
    const int64_t deadline = PacedNowUs() + static_cast<int64_t>(ms) * 1000;
    PacedDriver* d = DriverOf(tlsDriver);
    if (!d) {
        // A released driver: it waits as any other thread.
        lock.unlock();
        for (int64_t now = PacedNowUs(); now < deadline; now = PacedNowUs())
            std::this_thread::sleep_for(SliceUntil(deadline, now));
        return;
    }
    d->waiting = true;
    d->deadlineUs = deadline;
    d->key = nullptr;
    d->waitCv = nullptr;
    Recompute();
    for (int64_t now = PacedNowUs(); now < deadline; now = PacedNowUs())
        d->sleepCv.wait_for(lock, SliceUntil(deadline, now));
    if ((d = DriverOf(tlsDriver)) != nullptr && d->waiting) {
        d->waiting = false;
        Recompute();
    }
}

} // namespace

ClockDriverId MakeClockDriver() {
    PacedState& p = Paced();
    std::lock_guard<std::mutex> g(p.m);
    size_t i = 0;
    while (i < p.drivers.size() && p.drivers[i].used)
        ++i;
    if (i == p.drivers.size())
        p.drivers.emplace_back();
    PacedDriver& d = p.drivers[i];
    d.used = true;
    d.waiting = false;
    d.deadlineUs = kForever;
    d.key = nullptr;
    d.waitCv = nullptr;
    Recompute();
    return static_cast<ClockDriverId>(i);
}

void AdoptClockDriver(ClockDriverId id) {
    tlsDriver = id;
}

ClockDriverId CurrentClockDriver() {
    return tlsDriver;
}

void ReleaseClockDriver(ClockDriverId id) {
    if (tlsDriver == id)
        tlsDriver = kNoClockDriver;
    PacedState& p = Paced();
    std::lock_guard<std::mutex> g(p.m);
    if (PacedDriver* d = DriverOf(id)) {
        d->used = false;
        Recompute();
    }
}

void WakeClockDrivers(const void* waitKey) {
    if (GetClockMode() != ClockMode::Paced)
        return;
    PacedState& p = Paced();
    std::lock_guard<std::mutex> g(p.m);
    bool changed = false;
    for (PacedDriver& d : p.drivers)
        if (d.used && d.waiting && d.key == waitKey) {
            d.waiting = false;
            changed = true;
        }
    if (changed)
        Recompute();
}

void BeginClockWait(uint64_t deadlineMs, const void* waitKey, std::condition_variable_any* wake) {
    if (tlsDriver == kNoClockDriver || GetClockMode() != ClockMode::Paced)
        return;
    PacedState& p = Paced();
    std::lock_guard<std::mutex> g(p.m);
    if (PacedDriver* d = DriverOf(tlsDriver)) {
        const int64_t deadlineUs = deadlineMs == kNoDeadline ? kForever : ToUs(deadlineMs);
        if (d->waiting && d->deadlineUs == deadlineUs && d->key == waitKey)
            return; // the same wait, looked at again
        d->waiting = true;
        d->deadlineUs = deadlineUs;
        d->key = waitKey;
        d->waitCv = wake;
        Recompute();
    }
}

void EndClockWait() {
    if (tlsDriver == kNoClockDriver)
        return;
    PacedState& p = Paced();
    std::lock_guard<std::mutex> g(p.m);
    if (PacedDriver* d = DriverOf(tlsDriver); d && d->waiting) {
        d->waiting = false;
        Recompute();
    }
}

std::chrono::nanoseconds PacedSliceFor(uint64_t deadlineMs) {
    return SliceUntil(ToUs(deadlineMs), PacedNowUs());
}

void SetClockMode(ClockMode mode, uint64_t startMs, double factor) {
    ClockState& s = State();
    s.factor.store(factor > 0 ? factor : 1.0);
    s.originNs.store(SteadyNs());
    s.baseMs.store(startMs);
    s.manualMs.store(startMs);
    s.realInitialised.store(mode != ClockMode::Real || startMs != 0);
    {
        PacedState& p = Paced();
        std::lock_guard<std::mutex> g(p.m);
        p.standingLagNs = 0;
        Publish(ToUs(startMs), SteadyNs(), kForever, true);
        // Deadlines of waits begun before were on the old time; each driver
        // counts as working until it waits again on the new one.
        for (PacedDriver& d : p.drivers)
            d.waiting = false;
        s.mode.store(mode);
        Recompute();
    }
}

ClockMode GetClockMode() {
    return State().mode.load(std::memory_order_relaxed);
}

uint64_t NowMs() {
    ClockState& s = State();
    switch (s.mode.load(std::memory_order_relaxed)) {
    case ClockMode::Manual:
        return s.manualMs.load();
    case ClockMode::Paced:
        return static_cast<uint64_t>(PacedNowUs() / 1000);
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
    case ClockMode::Paced:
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
    case ClockMode::Paced:
        if (ms == 0) {
            std::this_thread::yield();
            return;
        }
        PacedSleep(ms);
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
