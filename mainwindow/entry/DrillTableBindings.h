#pragma once
// The drill tool table follows the desk: after start-up, loading, importing,
// opening a project, deleting placements and undo, the table is rebuilt from
// every drill placement, so the output dialog and the drill programs see the
// rows of the holes that are on the desk, with the tools the user gave them.
//
// Thread safety: main thread, at start-up.

#include "toolpaths/ToolInfo.h" // DrillToolTableChanged: the rebuild with caption and hints

namespace meridal {
// Installs the rebuild into the start-up step, the loader and the project.
void InstallDrillTableBindings();
} // namespace meridal
