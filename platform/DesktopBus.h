#pragma once
// The desktop's buses as far as the program asks them for something: logind's
// inhibitors on the system bus and the screen saver on the session bus. Every
// call goes through one table that tests replace; the default table talks to
// the real buses, and a bus or service that is not there answers as refused.
//
// Thread safety: any thread (each call uses the bus connection of the thread's
// process; Qt's bus connections are thread-safe).

#include <cstdint>
#include <functional>
#include <string>

namespace meridal::platform {

struct DesktopBus {
    // logind's Inhibit(what, who, why, mode): the descriptor that holds the
    // inhibitor (the caller closes it to let go), -1 when refused or no bus.
    std::function<int(const std::string& what, const std::string& who, const std::string& why,
                      const std::string& mode)>
        inhibit;
    // org.freedesktop.ScreenSaver GetActive: 1 active, 0 not, -1 no service.
    std::function<int()> screenSaverActive;
    // Inhibit(application, reason): the cookie, 0 when refused or no service.
    std::function<uint32_t(const std::string& application, const std::string& reason)>
        screenSaverInhibit;
    // UnInhibit(cookie): false when refused or no service.
    std::function<bool(uint32_t cookie)> screenSaverUnInhibit;
};

// The table in force (the real buses until a test replaces entries; an empty
// entry answers as refused).
DesktopBus& GetDesktopBus();
DesktopBus RealDesktopBus();
void ResetDesktopBus();

} // namespace meridal::platform
