#pragma once
// The start-up and close steps of the main window that libraries below it
// own (tool-change script, mirrored desk, program thread, machine objects),
// the desk queries of the view and the tool tables, the cut-drill helper's
// drawing size, the opened project's tool sizes, the laser mode of imports,
// the machine side's undo, output buffer and console, and the utilities'
// settings and progress-table calls.
//
// Thread safety: installed on the main thread before the main window exists.

#include <cstdint>

namespace meridal {

void InstallModuleLifeBindings();

// The machine objects go at close: the processed program lines, the drill
// programs' tool list and the desk's view of the editor program; then the
// machine panel's buttons are refreshed (message 3340). Main thread, after
// the program thread has ended.
void ShutDownCNCMachine();

} // namespace meridal
