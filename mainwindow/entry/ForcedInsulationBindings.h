#pragma once
// The design-rule check, forced insulation and spike removal as the main
// window reaches them: their buttons and options items in the command table,
// the buttons' states, New Project's reset and the project file's switch.
//
// Thread safety: main thread, at start-up, before the main window exists.

namespace meridal {
void InstallForcedInsulationBindings();
} // namespace meridal
