#pragma once
// The machine side's program editor in the main window: the G-code panel
// beside the program list, the program list's editor seam, the Stop
// button's caret, the first-point walk of a run, the program seams of the
// desk and the project file, the import of G-code files, the menu commands
// "Import G code ...", "Run (G0)" and "Stop", the rows "OpenPathG" and
// "AutoHomeZ".
//
// Thread safety: installed on the main thread before the main window exists;
// the hooks run on the main thread.

namespace meridal {

void InstallEditorBindings();

} // namespace meridal
