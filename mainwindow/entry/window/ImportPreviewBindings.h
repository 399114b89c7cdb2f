#pragma once
// Start-up installs of the board previews: the preview window for the
// dialogs of the Gerber reader.
//
// Threads: main thread, at start-up.

namespace meridal {

void InstallImportPreviewBindings();

} // namespace meridal
