#pragma once
// The main window's side of the controller link: the firmware-update
// messages (3348..3350) disable the main window and open the progress window
// over it or over the settings dialog, the distributor data is loaded at
// start for the program entry, and the splash and the about box show the
// controller's firmware and serial number.
//
// Thread safety: main thread, at start-up, right after InstallMdLinkWindow.

namespace meridal {
void InstallMdLinkWindowBindings();
} // namespace meridal
