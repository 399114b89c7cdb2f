#pragma once
// The start-up step of the drawing and picture importers: binds their
// settings rows and hands the HPGL and bitmap dialogs to the main window's
// import commands.
//
// Threads: main thread, once at start-up.

namespace meridal {
void InstallImporters();
// The vector text and symbol dialogs, their settings and the close step
// (part of InstallImporters).
void InstallTextDialogs();
} // namespace meridal
