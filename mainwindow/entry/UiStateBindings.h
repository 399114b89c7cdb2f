#pragma once
// The project's share of the button and menu states: placements, groups,
// rubout regions, the pop-up placement and undo.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallUiStateBindings();
} // namespace meridal
