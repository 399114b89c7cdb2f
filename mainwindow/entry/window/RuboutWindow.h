#pragma once
// The rubout commands in the main window: the rubout buttons and menu items,
// the dragged rubout rectangle, and the rubout hooks of the computation
// commands.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallRuboutWindow();
} // namespace meridal
