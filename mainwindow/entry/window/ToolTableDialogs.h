#pragma once
// The tool-table dialogs in the main window: the main tool table, the drill
// tool table and the breakout tab setup behind the tool setup commands, the
// tool picker the other tool dialogs open, and the settings rows the dialogs
// keep (the tool table's sort order, the breakout tab width).
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {

// Call once from the program entry.
void InstallToolTableDialogs();

} // namespace meridal
