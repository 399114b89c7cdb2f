#pragma once
// The desktop's session and power events as the main window's messages, and
// the inhibitors that hold a shutdown or a standby back while the message
// rules would refuse it.
//
// The session manager asks whether the session may end (message 17) and then
// ends it or cancels (22 with wParam 1 or 0); logind announces a shutdown
// (22 with wParam 1) and a standby (536 with 4 before, 7 after). Windows asks
// before a standby; logind does not, so while the rules of 17 and of 536's
// query would refuse, a "block" inhibitor is held instead, and a "delay"
// inhibitor gives the pause before a standby its time.
//
// The bus adapter (SystemBus.h) only forwards the events here and takes and
// releases the inhibitors through the port; tests drive this class with a
// fake port and no bus.
//
// Thread safety: main thread only.

#include <array>
#include <cstdint>
#include <functional>

namespace meridal {

enum class Inhibitor : uint8_t {
    BlockShutdown, // "shutdown", "block": no power-off or reboot
    BlockSleep,    // "sleep", "block": no standby
    DelaySleep,    // "sleep", "delay": the standby waits until it is released
};
inline constexpr int kInhibitorCount = 3;

class SystemEvents {
public:
    struct Port {
        std::function<bool(Inhibitor)> take; // true when the inhibitor is now held
        std::function<void(Inhibitor)> release;
    };

    explicit SystemEvents(Port port);
    ~SystemEvents(); // releases every inhibitor still held
    SystemEvents(const SystemEvents&) = delete;
    SystemEvents& operator=(const SystemEvents&) = delete;

    // Takes the standby delay, then the block inhibitors the state wants.
    void Start();
    // The block inhibitors follow the machine state; called periodically. A
    // refused inhibitor is logged once and tried again only after the state
    // stopped wanting it.
    void Update();

    // Session manager: may the session end? (message 17; true without a window)
    bool QueryEndSession();
    // Session manager: the session ends (true) or its end was cancelled.
    void EndSession(bool ending);
    // logind: a power-off or reboot begins (start) or was cancelled.
    void PrepareForShutdown(bool start);
    // logind: a standby begins (start: pause the machine, then let it go) or
    // the system has resumed.
    void PrepareForSleep(bool start);

    bool Held(Inhibitor which) const { return held_[Index(which)]; }

private:
    static int Index(Inhibitor which) { return static_cast<int>(which); }
    void Want(Inhibitor which, bool wanted);

    Port port_;
    std::array<bool, kInhibitorCount> held_{};
    std::array<bool, kInhibitorCount> refused_{};
};

// Message 17 through the main window: whether the session may end (true
// without a window, where nothing is at stake).
bool QuerySessionEnd();

// The block inhibitors the message rules want now (main window attached, CNC
// mode, machine busy, power settings off): bit 0 shutdown, bit 1 standby.
uint32_t WantedBlockInhibitors();

} // namespace meridal
