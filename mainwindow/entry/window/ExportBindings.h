#pragma once
// Layer export in the main window: the export settings rows and the File
// menu's "Gerber Export ..." item, which opens the export dialog.
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {

void InstallExportBindings();

} // namespace meridal
