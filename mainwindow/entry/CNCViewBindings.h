#pragma once
// The desk paint's CNC views bound to the program side: the cut-and-drill
// guide of the current program and the program records (the compiled
// editor program and the processed records of the run).
//
// Thread safety: main thread.

class TGCode;

namespace meridal {
void InstallCNCViewBindings();
// The compiled editor program the views draw; null: none. Not owned.
void SetDeskProgram(const TGCode* program);
} // namespace meridal
