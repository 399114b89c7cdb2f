#pragma once
// The interpreter driver: a whole G-code file into a record array with its
// extents, or one line at a time into the caller's array, and the task-plan
// layer of the machine-control design through which the stack is started.
//
// Extents are inches, always in this order: smallest X, largest X, smallest Y,
// largest Y of the feed moves and arc circles, smallest X and smallest Y of
// the feed points.
//
// Threads: none of its own and no locks. The interpreter, the canonical layer
// and the sink are single process-wide instances, so only one thread may use
// the driver at a time: the program thread's line-by-line run and a program
// load on the user-interface thread never overlap.

#include <cstdint>

#include "foundation/Tarray.h"
#include "interpreter/EmcStatus.h"

extern int32_t EMC_DEBUG;
extern double EMC_TASK_CYCLE_TIME;

// Interprets the whole file into a new record array handed out through
// records (also when an error stopped it, with the records before the error).
// True when the program read to its end, an M2/M30 or past block-delete lines.
bool LoadGCode(const char* fileName, Tarray** records, double* minX, double* maxX, double* minY,
               double* maxY, double* minPointX, double* minPointY);

// Line-by-line interpretation: Init hands out a new empty array; each line
// appends to the caller's array (a null one is replaced by a fresh one) and
// returns the interpreter's result; UnInit ends it (the caller frees its array).
bool InitGCode_Line(Tarray** records);
int ProcessGCode_Line(const char* line, int lineIndex, Tarray** records);
int ProcessGCode_Line_Ex(const char* line, int lineIndex, Tarray** records, double* minX,
                         double* maxX, double* minY, double* maxY, double* minPointX,
                         double* minPointY);
bool UnInitGCode_Line();

// Sets the interpreter's units (G20 when inch) and current point; the
// canonical point becomes the same point in millimetres. Always false.
bool Gcode_Interpreter_SetXYZ(double x, double y, double z, bool inch);
bool Gcode_Interpreter_GetXYZ(double* x, double* y, double* z);

// One saved copy of the interpreter state (around a tool change). Always false.
bool Push_Gcode_InterpreterState();
bool Pop_Gcode_InterpreterState();

// Starts the stack and opens fileName (null: no file). 0, the open's error, or
// 1 when a layer fails to start. On any failure nothing is left open.
int GCodeCompilerSuperInit(const char* fileName);
int Execute_G_Command(const char* line);
int ProcessGCode();

// Task-plan layer.
int emcTaskInit();
int emcTaskHalt();
int emcTaskAbort();
int emcTaskPlanInit();
int emcSystemCmd(const char* command);
int emcTaskSetMode(int mode);
int emcTaskSetState(int state);
int emcTaskPlanOpen(const char* fileName);
int emcTaskPlanRead();
int emcTaskPlanExecute(const char* command);
int emcTaskPlanClose();
int emcTaskPlanExit();
int emcTaskPlanLine();
int emcTaskPlanCommand(char* out);
int emcTaskPlanSynch();
int emcTaskPlanSetWait();
int emcTaskPlanIsWait();
int emcTaskPlanClearWait();
int emcTaskUpdate(EMC_TASK_STAT* status);
int emcTaskPlanReportError(int code);

// Operator messages: formatted and dropped (no receiver in this system).
int emcOperatorError(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));
int emcOperatorText(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));
int emcOperatorDisplay(int id, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Offered test harness and helpers.
int main_ex(int argc, char** argv);
void print_position();
int loadToolTable(const char* fileName, CANON_TOOL_TABLE* table);

namespace meridal {
// The text of the last operator error (for tests).
const char* LastOperatorError();
// The interpreter's last result of the last LoadGCode and the file line it
// stopped at (0 when the file never opened).
int LastLoadResult();
int LastLoadLine();
} // namespace meridal
