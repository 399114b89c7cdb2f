#pragma once
// Connects the controller link to the main window: opening and closing it
// with the window, the device-list poll that notices a plugged controller,
// the firmware-update messages and their progress window, the distributor
// block (loaded at start, received, and its "Distributor Settings ..." item),
// and the controller texts of the settings, about and splash windows.
//
// Thread safety: main thread only.

namespace meridal {

// Fills the hooks; called once from main() before the window exists.
void InstallMdLinkWindow();

// The device-list poll (2 s while the link is closed); tests run one tick.
void MdLinkDevicePollTick();
bool IsMdLinkDevicePollRunning();

} // namespace meridal
