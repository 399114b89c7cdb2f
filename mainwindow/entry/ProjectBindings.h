#pragma once
// The main window's start-up, heartbeat, close and message steps that belong
// to the project and import commands: the recent list at start-up and close,
// the automatic save, Save As for the close question, the opening of a
// handed-over project (message 3234, then the heartbeat), the browser import
// of message 3331 and the virtual printer's step.
//
// Thread safety: main thread, at start-up.

namespace meridal {
void InstallProjectBindings();
} // namespace meridal
