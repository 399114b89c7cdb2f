#pragma once
// Puts the import browser behind the import command and the browser's
// Excellon dialog (with its automatic mode) behind the browser model.
//
// Threads: installed once on the main thread at start-up.

namespace meridal {

void InstallGerberBrowser();

} // namespace meridal
