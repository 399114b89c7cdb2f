#pragma once
// The end of the user's session reaches the main window as message 22 with
// wParam 1: SIGTERM and SIGHUP go through a self-pipe to the main thread,
// which posts it. (Signal handlers may do nothing but write the pipe.)
//
// Thread safety: install and uninstall on the main thread, with an event loop.

namespace meridal {
bool InstallSessionSignals();
void UnInstallSessionSignals();
} // namespace meridal
