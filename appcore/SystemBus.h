#pragma once
// The desktop's buses as the source of the session and power events: logind
// on the system bus (shutdown and standby announcements, inhibitors) and the
// session manager on the session bus (end-of-session query, end, cancel).
// Everything it hears goes to SystemEvents; a bus or service that is not
// there is logged once per process and the program runs on without it.
//
// Thread safety: install and uninstall on the main thread, with an event loop.

namespace meridal {
void InstallSystemBus();
void UnInstallSystemBus();
} // namespace meridal
