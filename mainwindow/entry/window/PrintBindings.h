#pragma once
// Printing in the main window: the "Print" section of the settings file, the
// desk's centre-line offset the printed pages are placed by, and the File
// menu's Print item, which opens the print preview.
//
// Thread safety: installed on the main thread before the settings are read.

namespace meridal {

void InstallPrintBindings();

} // namespace meridal
