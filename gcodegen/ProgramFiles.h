#pragma once
// The program files: every existing program of the program set in its own
// file, plus one joined file per side, in the output folder. The programs'
// tool numbers are given at generation (gcodegen/ProgramToolNumbers.h).
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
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
// The HPGL export: a plot file per milling program and the drill files of
// both sides through the writers' hooks; true when a file was written.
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

// The plot and drill writers of the HPGL export, installed by the layer
// export at start-up; an empty hook writes nothing.
struct HPGL_OUTPUT_HOOKS {
    // The plot file (and readme) of one program text under a name.
    std::function<bool(const char* text, const char* name)> exportProgram;
    // The drill file name of a name; false without an output folder.
    std::function<bool(char* buffer, int32_t size, const char* name)> drillName;
    // The Excellon file of a side (0 top, 1 bottom) in the chosen format.
    std::function<bool(const char* path, int32_t side, const char* comment, int32_t slot)>
        exportDrill;
    // The registration pins' drill file.
    std::function<bool(const char* path, const char* comment)> exportRegPins;
};
HPGL_OUTPUT_HOOKS& HpglOutputHooks();

// Binds the output settings rows and "DrillFirst" (start-up).
void BindProgramSetSettings();
} // namespace meridal
