#pragma once
// The settings dialog, the machine change, the machine model, the skins, the
// language items and the controller's access rule reach the libraries above
// the main window from here: settings rows the dialog owns, menu commands,
// the start-up step of the access rule and the heartbeat's model prompt.
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {

void InstallSetupBindings();

} // namespace meridal
