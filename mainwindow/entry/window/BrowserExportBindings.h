#pragma once
// Start-up install that lets the import browser write what the user changed
// in its preview: an edited layer as a fresh Gerber or Excellon file, and
// several mechanical layers as one Gerber file.
//
// Threads: main thread, at start-up.

namespace meridal {

void InstallBrowserExportBindings();

} // namespace meridal
