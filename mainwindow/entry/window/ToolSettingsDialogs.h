#pragma once
// The job tools' settings dialogs in the main window: the insulation tools,
// the cut tool (with its entry-point helper), the marking drill, the stencil
// cutter and the rubout tools behind the tool setup commands, and the
// settings rows those dialogs edit.
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {

// Call once from the program entry.
void InstallToolSettingsDialogs();

} // namespace meridal
