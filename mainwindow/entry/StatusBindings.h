#pragma once
// What the main window's status bar and information memo read of the
// placements and tools: the memo text with its contour warnings and the
// switches shown beside them. Installed once by the program entry.
//
// Thread safety: main thread, before the main window is built.

namespace meridal {
void InstallStatusBindings();
} // namespace meridal
