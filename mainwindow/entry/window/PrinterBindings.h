#pragma once
// The virtual printer in the main window: the start-up step that makes the
// spool folder and starts its watcher, the close step that stops it, the
// printer timer's page source, and the File menu's "Printer Driver" choice
// of what a page becomes (settings row "PDI").
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {

void InstallPrinterBindings();

} // namespace meridal
