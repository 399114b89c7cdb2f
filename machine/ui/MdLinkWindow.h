#pragma once
// Connects the controller link to the main window: opening and closing it
// with the window, the device-list poll that notices a plugged controller,
// the distributor block (received, and its "Distributor Settings ..." item),
// and the controller texts of the settings window. The firmware-update
// messages with their progress window, the block's load at start and the
// controller texts of the about and splash windows are bound by the program
// entry (mainwindow/entry/window/MdLinkWindowBindings.h).
//
// Thread safety: main thread only.

namespace meridal {

// Fills the hooks; called once from main() before the window exists.
void InstallMdLinkWindow();

// The device-list poll (2 s while the link is closed); tests run one tick.
void MdLinkDevicePollTick();
bool IsMdLinkDevicePollRunning();

} // namespace meridal
