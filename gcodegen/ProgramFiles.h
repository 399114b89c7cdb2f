#pragma once
// The program files: every existing program of the program set in its own
// file, plus one joined file per side, in the output folder; tool numbers are
// renumbered to the ToolIDs the user gave the project's tools.
//
// Thread safety: main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "gcodegen/ToolIdRecord.h"

// Values of the output dialog ("GCodeExport" section, "HPGL").
extern char szLiteOutputPath[4096];       // the output folder, whole (a Linux path may be long)
extern char szLiteOutputName[81];         // put in front of every file name; empty: none
extern char szGCodeExportFileNameExt[32]; // file-name extension without the dot
extern bool fHPGL_Export;                 // export HPGL plots instead
extern int32_t HPGL_Export_Files;         // files written by the HPGL export

// Room a caller gives SaveLiteOutputGCode for the full file name.
inline constexpr int kLiteOutputPathSize = 512;

// Appends program text under title to the merged text *merged of length
// length (both updated). False with no text, or when the merged text is not
// empty and the program has no "( **BEGIN** )" line (nothing changes then).
bool MergeGcode(char** merged, const char* text, const char* title, int32_t& length);

// Writes one program to "<folder>/<name> - <title>.<ext>" (or "<title>.<ext>"
// without a name). group: first project tool id of the program's tools, 0 for
// none; ids: the T words recorded for the program (null: none). *text may be
// replaced by its renumbered form. path (kLiteOutputPathSize bytes, may be
// null) receives the full file name, reason (may be null) the system's
// reason of a failure. True when written; a null text is false without error;
// a failed write adds 1 to errors and sets failed.
bool SaveLiteOutputGCode(char** text, const char* title, int& errors, bool& failed, char* path,
                         unsigned long group, const meridal::TOOL_ID_RECORDS* ids = nullptr,
                         std::string* reason = nullptr);

// Writes all files; true when at least one file was written and none failed.
// In HPGL mode: the HPGL export's result.
bool LiteOutputGCode();
// The HPGL export needs the plot writers, which this system does not have
// yet: writes nothing and returns false.
bool LiteOutputHPGL();

namespace meridal {
// Renames the recorded T words of group's tools (" T<n> ") to the ToolIDs of
// the project tools group + 0, 1, ... (stopping at a failed lookup or a ToolID
// of -1), in two phases so one renaming cannot feed the next. A T word that
// stands for tools with different ToolIDs stays as written. Returns whether
// the text changed.
bool RenumberProgramTools(std::string& text, uint32_t group, const TOOL_ID_RECORDS& ids);

// One file of the last LiteOutputGCode: its name (no folder), its lines and
// bytes, whether it was written and the reason when not.
struct LITE_OUTPUT_FILE {
    std::string name;
    int64_t lines = 0;
    int64_t bytes = 0;
    bool written = false;
    std::string reason;
};
const std::vector<LITE_OUTPUT_FILE>& LastLiteOutputFiles();

// Binds the output settings rows and "DrillFirst" (start-up).
void BindProgramSetSettings();
} // namespace meridal
