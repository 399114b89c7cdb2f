/*
 * Holds the export dialog's settings as globals and the window-free rules applied to them.
 * BindOutputSettings hands the globals' addresses to the settings store, and ResetOutputSettings
 * puts the built-in values back. The two lists turn a stored resolution or drill format into a row
 * to select and a chosen row back into a value. Typed names, extensions and offsets pass through
 * the cleaning and reading functions, folders through the three folder checks, and UncuttableJobs
 * looks over the project's tools.
 */
#include "output/OutputSettings.h"

#include <cmath>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/TextFields.h"
#include "foundation/Translate.h"
#include "gcodegen/ProgramFiles.h"
#include "appcore/SettingsRows.h"
#include "tooltables/NumberText.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolDepth.h"

bool fUseProjectName = true;
bool fLiteCNCSimulator = true;
bool fLiteOpenDestinationFolder = false;
bool fSaveProfileSettings = false;
// 1016 units per inch is 25.4 / 0.025, the "0.025 mm" row of the list below. These starting values
// are repeated in ResetOutputSettings, so a changed default has to be changed in both places.
double HPGL_units = 1016;
int32_t HPGL_Drill_Format = 0x8000000;
double Gcode_LS_offset_X_inch = 0;
double Gcode_LS_offset_Y_inch = 0;

const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_HPGL_Res[] = {
    {"1.0 mil", 1000},     {"0.1 mil", 10000}, {"0.01 mil", 100000}, {"0.001 mil", 1000000},
    {"0.0001 mil", 1e7},   {"0.025 mm", 1016}, {"0.010 mm", 2540},   {"0.001 mm", 25400},
    {"0.0001 mm", 254000}, {nullptr, 0}};

// The words are distinct single bits in no numeric order, so a row can only be found by exact
// match. All lie below 0x80000000 and so survive storage in the signed HPGL_Drill_Format.
const HPGL_DRILL_FORMAT_RECORD cblt_HPGL_Drill_Format[] = {
    {"1.0 mil INCH;2.3;TZ", 0x8000000},     {"0.1 mil INCH;2.4;TZ", 0x4000000},
    {"0.01 mil INCH;2.5;TZ", 0x20000000},   {"0.001 mil INCH;2.6;TZ", 0x100000},
    {"0.0001 mil INCH;2.7;TZ", 0x200000},   {"0.025mm METRIC;TZ", 0x40000000},
    {"0.010mm METRIC;3:2;TZ", 0x2000000},   {"0.001mm METRIC;3.3;TZ", 0x1000000},
    {"0.0001mm METRIC;3.4;TZ", 0x10000000}, {nullptr, 0}};

namespace meridal {

namespace {

template <typename Row> int32_t Rows(const Row* table) {
    int32_t n = 0;
    while (table[n].text)
        ++n;
    return n;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    // An all-blank text has to leave here, because substr throws when it starts at npos. Only
    // spaces count as blanks; a tab stays.
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The longest folder the setting holds without a doubt: a stored text that
// fills the setting may have been cut when it was read.
constexpr size_t kFolderRoom = sizeof szLiteOutputPath - 1;

std::string ExportIn(const char* base) {
    // Without this an empty base would give "/Export" at the root of the file system.
    if (!*base)
        return {};
    return std::string(base) + "/Export";
}

} // namespace

OUTPUT_DIALOG_HOOKS& OutputDialogHooks() {
    static OUTPUT_DIALOG_HOOKS hooks;
    return hooks;
}

int32_t HPGL_ResRow(double units) {
    int32_t row = 0;
    // The tolerance absorbs small rounding in a stored value: 1016.4 still selects row 5 (1016),
    // while 1017 is a full 1.0 away and falls back to row 0.
    for (int32_t i = 0; cblt_HPGL_Res[i].text; ++i)
        if (std::fabs(cblt_HPGL_Res[i].value - units) < 1.0)
            row = i;
    return row;
}

double HPGL_ResOfRow(int32_t row, double fallback) {
    // The range test comes first so that -1 for no selection, or the closing null row, is never
    // read as a value.
    if (row < 0 || row >= Rows(cblt_HPGL_Res) || !(cblt_HPGL_Res[row].value > 1.0))
        return fallback;
    return cblt_HPGL_Res[row].value;
}

int32_t HPGL_DrillFormatRow(uint32_t flags) {
    int32_t row = 0;
    for (int32_t i = 0; cblt_HPGL_Drill_Format[i].text; ++i)
        if (cblt_HPGL_Drill_Format[i].flags == flags)
            row = i;
    return row;
}

uint32_t HPGL_DrillFormatOfRow(int32_t row, uint32_t fallback) {
    if (row < 0 || row >= Rows(cblt_HPGL_Drill_Format) || cblt_HPGL_Drill_Format[row].flags == 0)
        return fallback;
    return cblt_HPGL_Drill_Format[row].flags;
}

std::string CleanExportName(const std::string& text) {
    // FilterFileName edits a zero-terminated buffer in place, hence the copy. Trimming follows the
    // filter, so a tab at the end has already become '~' and stays in the name.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    FilterFileName(buf.data(), '~');
    return Trimmed(buf.data());
}

std::string ExportExtension(const std::string& typed) {
    // For example "  .nc " becomes ".nc" and then "nc". Only one dot goes, so "..nc" leaves ".nc".
    std::string ext = Trimmed(typed.substr(0, 255));
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    return CleanExportName(ext.substr(0, 31));
}

bool ExportNameFromProject(const std::string& projectFile, std::string* name) {
    const size_t slash = projectFile.find_last_of('/');
    std::string base = slash == std::string::npos ? projectFile : projectFile.substr(slash + 1);
    // Only the last extension is cut: "/jobs/board.v2.prj" gives "board.v2". A name that is
    // nothing but an extension, or a path ending in '/', leaves an empty base and returns false.
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos)
        base.erase(dot);
    if (base.empty())
        return false;
    *name = base == "Merid" ? std::string() : CleanExportName(base);
    return true;
}

double ReadOffset(const std::string& typed, bool metric) {
    const double v = LeadingNumber(typed.substr(0, 254).c_str());
    // Typed "25.4" in metric gives 1 inch; OffsetText turns that back into "25.40000".
    return metric ? v / 25.4 : v;
}

std::string OffsetText(double inches, bool metric) {
    return FixedText(metric ? inches * 25.4 : inches, 5);
}

bool IsExportFolderAccepted(const std::string& folder) {
    // A text of exactly kFolderRoom bytes is refused too, so an accepted folder never looks like
    // one that was cut on reading. Unlike CheckExportFolder, this check does not try to make a
    // missing folder.
    if (folder.empty() || folder.size() >= kFolderRoom)
        return false;
    if (ActiveUAC && IsInProgramFilesFolder(folder.c_str()))
        return false;
    return IsValidPath(folder.c_str());
}

std::string ChooseExportFolder(const std::string& stored) {
    std::string folder = stored;
    // The length is tested first, so a possibly cut path is not probed; the probe would create
    // that wrong folder.
    if (folder.size() >= kFolderRoom || IsFolderReadOnly(folder.c_str()) ||
        (ActiveUAC && IsInProgramFilesFolder(folder.c_str())))
        folder.clear();
    if (!folder.empty())
        return folder;
    char base[512] = {};
    if (!ActiveUAC) {
        MakeFullPathName(base, sizeof base, nullptr);
        const std::string candidate = ExportIn(base);
        // IsFolderReadOnly makes the folder when it is missing.
        if (!candidate.empty() && !IsFolderReadOnly(candidate.c_str()))
            return candidate;
    }
    // The data folder persists; the temporary folders are removed at shutdown
    // and must never receive the user's programs.
    base[0] = 0;
    // The buffer was emptied just above, so if this call writes nothing, ExportIn yields ""
    // instead of reusing the program folder.
    MakeFullPathName_Ex(base, sizeof base, nullptr);
    const std::string candidate = ExportIn(base);
    if (!candidate.empty() && MakeDir(candidate.c_str()))
        return candidate;
    return {};
}

ExportFolderState CheckExportFolder(const std::string& folder) {
    if (folder.empty() || folder.size() >= kFolderRoom)
        return ExportFolderState::Invalid;
    // The result of MakeDir is not used; the second IsValidPath decides, so a failed creation ends
    // as Invalid. The read-only probe runs only on a folder that exists.
    if (!IsValidPath(folder.c_str()))
        MakeDir(folder.c_str());
    if (!IsValidPath(folder.c_str()))
        return ExportFolderState::Invalid;
    return IsFolderReadOnly(folder.c_str()) ? ExportFolderState::ReadOnly : ExportFolderState::Ok;
}

void BindOutputSettings() {
    BindSetting("GCodeExport", "UseProjectName", &fUseProjectName);
    BindSetting("GCodeExport", "Simulator", &fLiteCNCSimulator);
    BindSetting("GCodeExport", "OpenFolder", &fLiteOpenDestinationFolder);
    BindSetting(nullptr, "SaveProfileSettings", &fSaveProfileSettings);
    BindSetting(nullptr, "HPGL_Res", &HPGL_units);
    BindSetting(nullptr, "HPGL_DF", &HPGL_Drill_Format);
    // The job offset the dialog shows and the close keeps; its Export turns
    // it into dots.
    BindSetting(nullptr, "OriginX", &Gcode_LS_offset_X_inch);
    BindSetting(nullptr, "OriginY", &Gcode_LS_offset_Y_inch);
}

// Also resets fAutoSetupPenetrationDepth, which is not among the rows BindOutputSettings binds.
void ResetOutputSettings() {
    fUseProjectName = true;
    fLiteCNCSimulator = true;
    fLiteOpenDestinationFolder = false;
    fSaveProfileSettings = false;
    fAutoSetupPenetrationDepth = true;
    HPGL_units = 1016;
    HPGL_Drill_Format = 0x8000000;
    Gcode_LS_offset_X_inch = 0;
    Gcode_LS_offset_Y_inch = 0;
}

std::vector<std::string> UncuttableJobs() {
    std::vector<std::string> lines;
    for (const uint32_t id : ProjectToolIds()) {
        MAIN_TOOL_TABLE_STRUCT tool{};
        int32_t slot = 0, kind = -1;
        if (!GetToolProperties(id, &tool, slot, &kind) || kind < 0)
            continue;
        // The upper 16 bits of an id are its tool group: 0x00100003 masks to 0x100000, a drill
        // row.
        const bool drillRow = (id & 0xFFFF0000u) == 0x100000u;
        const std::string job = ProjectToolName(id);
        // Written as "not above 0" so that NaN is caught as well. A drill row skips only this test
        // and still has its depth checked. The continue keeps each tool to one line at most.
        if (!(tool.Diameter > 0.0) && !drillRow) {
            lines.push_back(job + ": " +
                            GetTranslateText("[S684]", "a tool of 0 inches cannot cut"));
            continue;
        }
        // The depth the program would cut to: own override, V-tool rule, the
        // tool's own depth, else the job's configured depth (the whole depth,
        // not a peck pass: no pass is being written here).
        const double depth =
            Get_ToolATC_PenetrationDepth_FullNotPeck(&tool, kind, nullptr); // inches
        if (!(depth > 0.0))
            lines.push_back(job + ": " +
                            GetTranslateText("[S685]", "a depth of 0 inches cuts nothing"));
    }
    return lines;
}

} // namespace meridal
