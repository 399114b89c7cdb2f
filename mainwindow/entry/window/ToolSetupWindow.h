#pragma once
// The tools of the main window: the rubout tool tables at start-up and close,
// the tool buttons' captions and hints, the tool texts of the information
// memo, the working rubout list for the rubout G-code and the project file,
// the tool setup commands behind the tool buttons, the Setup and contour
// menus and the output dialog, and the settings rows of the tool switches.
//
// The dialogs the commands open are installed into ToolSetupHooks()
// (toolpaths/ToolSetup.h) by their own libraries; a Show hook left empty
// answers "not accepted".
//
// Thread safety: installed on the main thread before the main window exists.

namespace meridal {

// Call once from the program entry, after the entry's own module hooks are
// set: it chains the tool-table load, save and free steps onto them.
void InstallToolSetupWindow();

} // namespace meridal
