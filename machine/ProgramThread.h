#pragma once
// The program thread: runs a G-code text line by line on the machine. Each
// line goes through the interpreter driver, which appends canonical records to
// the processed-codes array; each new record is turned at once into machine
// commands of the command layer, throttled against the controller's queue.
// Around the run: partial runs (skip mode), tool-change interruptions, stop
// and e-stop, the end-of-program moves and the end-of-program messages.
//
// Units: machine positions in steps (10,000 per inch), rates in steps per
// second; canonical records carry inches and inch/s.
//
// Threads: the run flags below are written by one side and polled by the
// other. Start, stop and the window handlers run on the user-interface thread
// (or a test's own thread); GProgramThread and everything it calls run on the
// program thread. One program thread at a time.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Tarray.h"
#include "interpreter/CanonRecords.h"
#include "machine/FiducialRecord.h"

// ---- run state ---------------------------------------------------------------------
extern std::atomic<bool> fProgramThread_Started; // first act of the thread
extern std::atomic<bool> fProgramThread_Stopped; // last act of the thread
extern std::atomic<int32_t> GProgramThreadCount; // threads alive (dropped before Stopped is set)
extern std::atomic<int32_t> dwGProgramThreadID;  // -1 when no thread
extern std::atomic<bool> fProgramStop;           // the user asked the program to stop
extern std::atomic<bool> CNCMachine_ProgramStop; // a PROGRAM STOP record ran (tool-change script)
// 0 none; 1 requested by a program record; 2 requested by the user.
extern std::atomic<int32_t> CNCMachine_ToolChangeInProgress;
extern std::atomic<int32_t> CNCMachine_ToolChange; // tool of the pending change, -1 none
extern std::atomic<int32_t> LastProcessed_GLine;   // 0-based line being executed
extern std::atomic<int32_t> Total_GLines;
extern std::atomic<int32_t> CNCMachine_ProgramProgress; // percent
extern std::atomic<bool> fToolHolderOperationlInProgress;
extern std::atomic<uint32_t> dwEndOfProgramAction; // bit 0: raise Z and park
extern std::atomic<int32_t> dwEndOfProgEvent;
extern std::atomic<int32_t> Skip_Start_Line; // first executed line, -1 none
extern std::atomic<int32_t> Skip_End_Line;   // last executed line, -1 none
extern std::atomic<bool> fMDICommand;        // the running text is an MDI program
extern std::atomic<int32_t>
    Traverse_RateSPS; // steps/s, stored from the program; rapids use CNC_MaxSPS

// Skip state: what the skipped lines would have left (program thread only).
extern int32_t Skip_X, Skip_Y, Skip_Z; // steps
extern int32_t Skip_Feed_RateSPS;      // steps/s
extern int32_t Skip_SpindleOn;         // 0 off, 105 clockwise, 106 counter-clockwise
extern double Skip_SpindleRPM;         // rpm
extern bool Skip_MistOn;
extern bool Skip_FloodOn; // recorded, never applied

// The controller's queue fill the thread never lets a record start above.
inline constexpr int32_t CNCfifo_Limit = 200;

// ---- the fiducial coordinate system --------------------------------------------------
// Active when flags != 0 (machine/FiducialRecord.h).
extern FIDUCIAL_GCS_STRUCT FGCS; // set between runs only (user-interface thread)

namespace meridal {
// Program point to machine point, and back; inches.
void FiducialTransform(const FIDUCIAL_GCS_STRUCT& f, double* x, double* y);
void FiducialInverse(const FIDUCIAL_GCS_STRUCT& f, double* x, double* y);
} // namespace meridal

// ---- starting and querying -----------------------------------------------------------
// The thread body; takes ownership of text (accounted heap, lines ended by CR
// LF or LF) and frees it.
void GProgramThread(void* text);
bool IsGProgramActive();
bool IsGProgramActive_Ex();
bool Is_Active_CNC_Movement();
bool IsInPosition(bool checkProgram);
bool IsPaused();
bool IsStop();
void StopGProgram();
bool WaitUntilInPosition2(int ms);
bool SpecialIdleProc(uint32_t deadline); // deadline in 2 ms units of __GetTime

// ---- executing -----------------------------------------------------------------------
// Interprets one line (lineIndex -1 for script and MDI lines) and executes
// the records it produced. Callers look at the flags. An interpreter error
// stops the run; a program end (M2, M30) ends it normally.
void Process_Single_GCode_Line(int lineIndex, const char* line, bool skip);
// Executes one record; the fiducial transform is applied in place. Always true.
bool Process_G_Command(CMD_MERID_PARAMS_STRUCT* record, bool skip);
void InitSkipGcode();
bool EndSkipGcode(); // false when an e-stop cut it short
void ClearSkipMode();
int32_t Get_Safe_RapidHeight(); // steps
double Get_GCode_Units_Interpreter(double inch);
bool Gcode_Interpreter_SetXYZ_Ex(double x, double y, double z, bool inch);
void FreeArrayProcessedGCodes();
void UnInstallMachineObjects();
void ClearGCodeComment();
// Unless a tool change is pending, the line's comment (from its first opening
// parenthesis, at most 256 characters) becomes the last comment, cleared
// first; returns that copy, or the end of the line when there is none. The
// program thread keeps the comment itself; this serves other callers, and
// the copy is only stable while no program runs.
const char* CheckForGCodeComment(const char* line);

// ---- stopping and ending ---------------------------------------------------------------
void SetEndOfProgramAction(uint32_t actions);
void ClearEndOfProgramAction();
void EndOfProgramActionProc();

namespace meridal {

// Window services the program side needs; each stays inert until the main
// window installs it. Called from the thread that runs the operation.
struct ProgramThreadHooks {
    // Keeps the computer and the display awake while a program runs.
    std::function<void(bool on)> keepAwake;
    // Moves the editor caret to a 0-based program line (Stop).
    std::function<void(int line)> caretToLine;
    // Refreshes the machine panel's buttons (UpdateCNCButtonStatus).
    std::function<void()> updateButtons;
    // The main window exists (end-of-program action).
    std::function<bool()> mainWindowExists;
    // Chases the machine to a desk point in inches (JogChaseMouse).
    std::function<void(double x, double y)> jogChase;
};
ProgramThreadHooks& GetProgramThreadHooks();

// Starts the program thread on a copy of text and waits until it has started
// (RunG_Ex's window-free core). False while a program is active or when the
// thread cannot start. The skip lines are used as set.
bool RunG_Ex(const char* text);
// The same for an MDI text: fMDICommand set, no end-of-program moves, skip
// lines untouched. False while a program or MDI text runs.
bool MDICommand(const char* text);
// Joins a finished program thread (shutdown, tests); waits for a running one.
void JoinProgramThread();
// Waits up to ms of clock time for a running program thread to end, then
// joins it. True when no program thread runs any more; false when it still
// runs after ms (it is left running, its objects with it).
bool JoinProgramThread(uint32_t ms);

// The processed-codes array of the running (or last) program; shared with the
// readers, so a drawing pass keeps it alive while it walks it. Readers hold
// the array's own lock (Lock/UnLock) while they walk: the program thread
// holds it while a line appends records.
std::shared_ptr<Tarray> GetArrayProcessedGCodes();

// The comment of the last executed program line (a copy).
std::string LastGCodeComment();

// How the last run ended: 0 normally (M2/M30 included), the interpreter's
// code (5 and above), or 253 for a limit; with the 0-based line it ended on.
// machineMs: the clock time from the thread's start to its end.
struct ProgramRunResult {
    int code = 0;
    int line = -1;
    uint64_t machineMs = 0;
};
ProgramRunResult LastProgramRunResult();

// Message 3244 (end of program): sleeps 20 ms, saves the ATC tool table and
// counts the event. Message 3347: runs the end-of-program action unless in
// e-stop, then clears the action set and the counter.
void On_WM_MERID_END_PROGRAM_EVENT();
void On_WM_END_OF_PROC_ACTION();
// The Stop button: clears the end-of-program action; while a program runs
// asks it to stop, waits 100 ms and moves the caret to the line being run;
// otherwise only clears the stop request.
void StopButtonClick();

inline constexpr uint32_t kMsgEndOfProgram = 3244;
inline constexpr uint32_t kMsgEndOfProgramAction = 3347;

} // namespace meridal
