#pragma once
// The values of the G-code & HPGL export dialog and its rules that need no
// window: the HPGL resolution and drill-format lists, the export folder
// choice, the cleaning of the export name and extension, and the reading of
// the typed offsets. The program-file values themselves (folder, name,
// extension, HPGL switch) belong to gcodegen/ProgramFiles.h.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tooltables/ToolTypes.h"

extern bool fUseProjectName;            // name the files after the project ("UseProjectName")
extern bool fLiteCNCSimulator;          // enter the machine simulation after the export
extern bool fLiteOpenDestinationFolder; // open the folder after the export
extern bool fSaveProfileSettings;       // write the machine settings into the profile
extern bool
    fAutoSetupPenetrationDepth;   // a depth edit spreads to like tools (tooltables/ProjectTools.h)
extern double HPGL_units;         // HPGL units per inch ("HPGL_Res")
extern int32_t HPGL_Drill_Format; // Excellon number-format flag word ("HPGL_DF")
extern double Gcode_LS_offset_X_inch; // inches; the extra offset of the whole job
extern double Gcode_LS_offset_Y_inch; // inches

// One row of the HPGL drill-format list.
struct HPGL_DRILL_FORMAT_RECORD {
    const char* text;
    uint32_t flags;
};
// Both lists end with a row whose text is null.
extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_HPGL_Res[]; // units per inch
extern const HPGL_DRILL_FORMAT_RECORD cblt_HPGL_Drill_Format[];

namespace meridal {

// The export dialog's reach to what is not built below it; an empty entry
// answers "" / false.
struct OUTPUT_DIALOG_HOOKS {
    // The tool-setup command of a project tool group (0x10000 insulation ...
    // 0x200000 spot drill); true when the user changed a tool.
    std::function<bool(uint32_t group)> toolSetup;
    // Rebuilds the working rubout list and the rubout dialog's table from the
    // rubout tool table.
    std::function<void()> rebuildRuboutTables;
};
OUTPUT_DIALOG_HOOKS& OutputDialogHooks();

// The row of the resolution list to select: the last whose value differs
// from units by less than 1.0; 0 when none.
int32_t HPGL_ResRow(double units);
// The resolution of a row; fallback for no row or a value not above 1.0.
double HPGL_ResOfRow(int32_t row, double fallback);
// The last row with exactly this flag word; 0 when none.
int32_t HPGL_DrillFormatRow(uint32_t flags);
// The flag word of a row; fallback for no row or a zero word.
uint32_t HPGL_DrillFormatOfRow(int32_t row, uint32_t fallback);

// Control bytes, '*', '/', '?', '\' and bytes from 128 up become '~'; blanks
// around are dropped.
std::string CleanExportName(const std::string& text);
// The extension typed: blanks around dropped, then one leading dot; at most
// 31 bytes, cleaned as a name.
std::string ExportExtension(const std::string& typed);
// The export name from a project path: its file name without folder and
// extension, cleaned; "Merid" (the untitled project) gives "". False, and
// name untouched, when the path has no file name.
bool ExportNameFromProject(const std::string& projectFile, std::string* name);

// A typed offset: the leading number ("12abc" reads 12, garbage 0), in
// inches (millimetres divided by 25.4 when metric). At most 254 bytes read.
double ReadOffset(const std::string& typed, bool metric);
// "%.5f" of the offset in the display unit.
std::string OffsetText(double inches, bool metric);

// Whether a folder may receive the programs as typed: not empty, not longer
// than the folder setting holds, not under a system prefix in per-user
// mode, an existing folder.
bool IsExportFolderAccepted(const std::string& folder);
// The folder at the dialog's start: the stored one unless it is read-only,
// under a system prefix in per-user mode, or as long as the setting holds
// (it may have been cut when read); else "Export" in the program folder when
// that is usable, else "Export" in the data folder (made when missing).
// Never a folder the program deletes at shutdown. "" when none can be had.
std::string ChooseExportFolder(const std::string& stored);

// Why an export folder cannot take the files.
enum class ExportFolderState { Ok, ReadOnly, Invalid };
// The folder is made (one level) when missing, then probed.
ExportFolderState CheckExportFolder(const std::string& folder);

// The project tools that cannot cut as they stand, one "<job>: <why>" line
// each: a tool of diameter 0 (not above 0), or an effective depth of 0 or
// less (above the surface). Drill rows without a tool are left alone: they
// are drilled with a bit of the hole's size. Empty when every job can cut.
std::vector<std::string> UncuttableJobs();

// Binds the dialog's settings rows (start-up).
void BindOutputSettings();
// The settings back to their built-in values (tests).
void ResetOutputSettings();

} // namespace meridal
