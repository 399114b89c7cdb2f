#pragma once
// The settings rows whose variables the libraries above the main window own,
// bound to those variables. The program entry calls this before the main
// window reads the settings file; rows left unbound keep what they read.
//
// Thread safety: main thread, before any job runs.

namespace meridal {
void BindModuleSettings();
} // namespace meridal
