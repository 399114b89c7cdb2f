#pragma once
// The hole commands in the main window: the hole-selection rectangle of the
// desk (R and a drag in design mode), Esc, the "Selected holes" items, the
// tip, the diameter dialog and the deletion question, and the deselection
// when a project is begun or loaded.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallHoleWindow();
} // namespace meridal
