#pragma once
// The program files: every existing program of the program set in its own
// file, plus one joined file per side, in the output folder. The programs'
// tool numbers are given at generation (gcodegen/ProgramToolNumbers.h).
//
// Thread safety: main thread only.

#include <cstdint>
#include <string>
#include <vector>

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
// without a name). path (kLiteOutputPathSize bytes, may be null) receives the
// full file name, reason (may be null) the system's reason of a failure.
// True when written; a null text is false without error; a failed write adds
// 1 to errors and sets failed.
bool SaveLiteOutputGCode(char** text, const char* title, int& errors, bool& failed, char* path,
                         std::string* reason = nullptr);

// Writes all files; true when at least one file was written and none failed.
// In HPGL mode: the HPGL export's result.
bool LiteOutputGCode();
// The HPGL export needs the plot writers, which this system does not have
// yet: writes nothing and returns false.
bool LiteOutputHPGL();

namespace meridal {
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
