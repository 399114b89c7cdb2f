#pragma once
// Start-up installs of the import browser: its settings rows and the
// browser behind "Open Drill/Gerber", message 3331 and the converters that
// open it on their output folder.
//
// Threads: main thread, at start-up.

namespace meridal {

void InstallGerberBrowserBindings();

} // namespace meridal
