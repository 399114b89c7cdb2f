#pragma once
// The program editor's decisions, without widgets: how a program text is
// shown (line ends), what a caret move draws, which popup items are usable,
// when Enter in the MDI line runs its text, the run-time balloon's text, the
// first machine point of a compiled program, and the import of a G-code file
// as a placement on the desk. The editor window (machine/ui) asks these and
// does what they answer.
//
// Units: machine positions in steps (10,000 per inch); program extents in
// inches; desk positions in dots of the working resolution.
//
// Threads: user-interface thread only; a program is compiled or imported
// only while no program thread interprets (the interpreter is one instance).

#include <cstdint>
#include <string>

class CNCObj;
class TGCode;
struct CMD_MERID_PARAMS_STRUCT;

// Folder of the G-code open and save dialogs ("OpenPathG"), UTF-8.
extern char szOpenFilePathG[4096];
// Automatic Z homing before a run is off ("AutoHomeZ").
extern bool fDisableAutoHomeZ;
// The depth-limiter mode changed since the last run-time estimate: the next
// balloon estimates again.
extern int32_t iDepthLimiterModeChanged;
// Set when an MDI line was started from the MDI edit.
extern bool fMDICommand_Active_Z_Disabled;

namespace meridal {

// The text as the editor shows it: every CR CR becomes one CR until none is
// left, then each CR LF, LF or CR ends one line (as the compiler splits), and
// lines are joined by LF. Null gives an empty text.
std::string ProgramTextForEditor(const char* text);
// The editor's text (lines joined by LF) as the interpreter takes it: lines
// joined by CR LF.
std::string EditorTextForInterpreter(const std::string& text);

// What moving the caret from one editor line to another asks of the desk.
struct CARET_LINE_ACTION {
    enum Kind { None, DrawLines, Repaint };
    Kind kind = None;
    int32_t fromLine = 0, toLine = 0; // DrawLines: program lines, both drawn
};
CARET_LINE_ACTION CaretLineChange(int32_t oldLine, int32_t newLine);

// The editor popup's inputs and its items' states.
struct MEMO_POPUP_INPUT {
    int32_t textLength = 0;
    int32_t selectionLength = 0;
    bool clipboardHasText = false;
    bool programActive = false, emStop = false, paused = false;
    int32_t lastProcessedLine = 0;
    bool modeNC = false;
    bool showRunTimeInfo = false; // "RunTimeInfo"
    bool searchAvailable = false; // the text search dialog exists
};
struct MEMO_POPUP_STATE {
    bool copy = false, paste = false, cut = false, del = false;
    bool selectAll = false, saveAs = false, gotoFirst = false, gotoLast = false;
    bool runFromCursor = false, runToCursor = false, compile = false;
    bool gotoLastExecuted = false, search = false;
    bool runTimeInfoVisible = false, runTimeInfoEnabled = false;
};
MEMO_POPUP_STATE MemoPopupState(const MEMO_POPUP_INPUT& in);

// Whether Enter in the MDI line may run its text: not while a program runs,
// a jog or a homing is in progress, or more than one command waits in the
// controller's queue.
bool MDIEnterAccepted(bool programActive, bool jogging, bool homing, int32_t queued);
// The MDI line's text as run: at most 255 bytes of UTF-8, never a cut character.
std::string MDILineText(const std::string& text);

// Whether the Run command of other windows may start the editor program.
bool CanRunG0(bool paused, bool emStop, bool windowExists, bool runEnabled);

// The balloon's text for a compiled program, or empty when it has no
// estimate to show (interpretation failed, no record). The path length is in
// millimetres when millimetres is set, else inches.
std::string RunTimeInfoText(const TGCode& program, bool millimetres);

// The first machine point of the program's records whose X and Y are both
// non-zero (codes 100-103 after the program thread's fiducial transform);
// false when there is none or no program.
bool GetFirstGcodeXYZ(const TGCode* program, int32_t& x, int32_t& y, int32_t& z);

// A G-code file interpreted whole and mirrored about mirrorLine (inches); null
// with a message naming the file (and the line and "Error G%i" when the
// interpreter stopped with an error) when it cannot be read or interpreted.
// The caller owns the program.
TGCode* LoadGCodeProgramFile(const char* path, double mirrorLine, std::string* message);

// The import core: the file as a new placement on layer 0 of the desk, its
// program shifted by minus its minimum X and Y and the placement put at that
// minimum (times the resolution), then centred. False with a message, and no
// placement added, on failure. *made: the placement.
bool ImportGCodeProgram(const char* path, std::string* message, CNCObj** made = nullptr);

// The generated program of the current program kind (CurrentCNCProcess);
// null for a whole-side code, no selection or a program not generated.
char* GetActiveGCodeProgram();

// The program seams of the lower libraries (drawing data, deleter, file name,
// bounds, the project reader's program loader). Idempotent.
void InstallGCodeObjectHooks();

} // namespace meridal
