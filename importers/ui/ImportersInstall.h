#pragma once
// The start-up step of the drawing and picture importers: binds their
// settings rows and hands the HPGL and bitmap dialogs to the main window's
// import commands.
//
// Threads: main thread, once at start-up.

namespace meridal {
void InstallImporters();
} // namespace meridal
