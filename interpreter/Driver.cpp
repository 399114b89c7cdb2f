/*
 * Drives the process-wide interpreter either over a whole file into a record array or line by line
 * into the caller's array. Starting the stack creates the status record and brings up the io,
 * motion and task layers; after that each line is read and executed, and the resulting records are
 * fetched from the sink's current array. Closing the plan and halting the layers ends a run and
 * frees the status record. The interpreter's setup, emcStatus and the sink's extents are shared by
 * both ways of working, so one run must be ended before another starts.
 */
#include "interpreter/Driver.h"
#include "interpreter/InterpErrors.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/Utils.h"
#include "interpreter/Canon.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"
#include "interpreter/TaskInterface.h"

int32_t EMC_DEBUG = 0;
double EMC_TASK_CYCLE_TIME = 0.0;

namespace {

// Allocated by the first push and kept for later ones; fbackup_setup alone tells whether it holds
// a state that is still to be restored.
std::unique_ptr<setup_struct> backup_setup;
bool fbackup_setup = false;
bool planFileOpen = false;
bool planWaitFlag = false;
char lastErrorText[255] = "";
char lastStackName[255] = "";
int lastLoadResult = 0;
int lastLoadLine = 0;

// Cuts the text to size - 1 characters and always terminates it; a null text becomes an empty one.
void CopyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// Nulling the pointer matters as much as the delete: the null checks on emcStatus are how the rest
// of the driver tells that no stack is running.
void FreeStatus() {
    delete emcStatus;
    emcStatus = nullptr;
}

// Halts every layer and frees the status record; safe to call when nothing
// was started.
void HaltStack() {
    if (!emcStatus)
        return;
    // The status record is freed last, so emcStatus is still set while the layers are being
    // halted.
    emcTaskHalt();
    emcTaskPlanExit();
    emcMotionHalt();
    emcIoHalt();
    FreeStatus();
}

// Without this, the extents of one load would carry over into the next, since the sink keeps them
// in globals.
void ResetExtents() {
    Merid_GCode_fFirstCoor = true;
    Merid_GCode_fFirstCoorMin = true;
    Merid_GCode_min_x = Merid_GCode_max_x = 0.0;
    Merid_GCode_min_y = Merid_GCode_max_y = 0.0;
    Merid_GCode_min_cx = Merid_GCode_min_cy = 0.0;
}

void CopyExtents(double* minX, double* maxX, double* minY, double* maxY, double* minPointX,
                 double* minPointY) {
    if (minX)
        *minX = Merid_GCode_min_x;
    if (maxX)
        *maxX = Merid_GCode_max_x;
    if (minY)
        *minY = Merid_GCode_min_y;
    if (maxY)
        *maxY = Merid_GCode_max_y;
    if (minPointX)
        *minPointX = Merid_GCode_min_cx;
    if (minPointY)
        *minPointY = Merid_GCode_min_cy;
}

} // namespace

const char* meridal::LastOperatorError() {
    return lastErrorText;
}

int meridal::LastLoadResult() {
    return lastLoadResult;
}

int meridal::LastLoadLine() {
    return lastLoadLine;
}

// ---- operator messages ----

int emcOperatorError(int id, const char* format, ...) {
    // An empty format leaves the former error text in place.
    if (!format || !format[0])
        return -1;
    char text[255];
    int used = 0;
    // A nonzero id becomes a prefix: id 7 writes "[7] ", so used is 4 and 251 bytes remain for the
    // message. The longest prefix of a 32-bit id is 14 characters, so the remaining size cannot
    // wrap below zero.
    if (id != 0)
        used = std::snprintf(text, sizeof text, "[%d] ", id);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + used, sizeof text - static_cast<size_t>(used), format, args);
    va_end(args);
    // Formatting goes to a local buffer first, so an argument may itself point to the last error
    // text.
    CopyText(lastErrorText, sizeof lastErrorText, text);
    return 0;
}

int emcOperatorText(int, const char* format, ...) {
    if (!format)
        return 0;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return 0;
}

int emcOperatorDisplay(int, const char* format, ...) {
    if (!format)
        return 0;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return 0;
}

// Code 0 is ignored, so a stored error code is not overwritten by a success. The message is passed
// through "%s", which keeps a percent sign in it from being read as a format.
int emcTaskPlanReportError(int code) {
    if (code == 0)
        return 0;
    if (emcStatus)
        emcStatus->task.interpreterErrcode = code;
    // The operator reads the cause with the code, never the code alone.
    emcOperatorError(0, "%s", meridal::InterpErrorMessage(code).c_str());
    if (EMC_DEBUG & 0x100) {
        for (int i = 0; i < 5; ++i) {
            interp.stack_name(i, lastStackName, sizeof lastStackName);
            if (!lastStackName[0])
                break;
        }
    }
    return 0;
}

// ---- task-plan layer ----

int emcTaskInit() {
    return 0;
}
int emcTaskHalt() {
    return 0;
}
int emcTaskAbort() {
    return 0;
}
int emcTaskPlanInit() {
    return 0;
}
int emcSystemCmd(const char*) {
    return 0;
}

// Modes 2 and 3 are handled alike: trajectory mode 2, then a synch of the interpreter. Mode 1 does
// no synch.
int emcTaskSetMode(int mode) {
    switch (mode) {
    case 1:
        emcTrajSetMode(1);
        return 0;
    case 2:
    case 3:
        emcTrajSetMode(2);
        interp.synch();
        return 0;
    default:
        return -1;
    }
}

int emcTaskSetState(int state) {
    // Without a status record the axis count is 0, so the loops below do nothing and only the
    // trajectory and emergency-stop calls are made.
    const int axes = emcStatus ? emcStatus->motion.traj.axes : 0;
    switch (state) {
    case 1:
        emcAuxEstopOn();
        for (int axis = 0; axis < axes; ++axis)
            emcAxisDisable(axis);
        emcTrajDisable();
        return 0;
    case 2:
        emcAuxEstopOff();
        return 0;
    case 3:
        for (int axis = 0; axis < axes; ++axis)
            emcAxisDisable(axis);
        emcTrajDisable();
        return 0;
    case 4:
        // Enabling runs in the reverse order of disabling: trajectory first, then the axes.
        emcTrajEnable();
        for (int axis = 0; axis < axes; ++axis)
            emcAxisEnable(axis);
        return 0;
    default:
        return -1;
    }
}

int emcTaskPlanOpen(const char* fileName) {
    if (emcStatus) {
        emcStatus->task.motionLine = 0;
        emcStatus->task.currentLine = 0;
        emcStatus->task.readLine = 0;
    }
    // A null name counts as success and opens nothing; line-by-line use starts the stack this way.
    if (!fileName) {
        planFileOpen = false;
        return 0;
    }
    const int r = interp.open(fileName);
    if (r >= INTERP_NOTHING_TO_READ) {
        emcTaskPlanReportError(r);
        return r;
    }
    planFileOpen = true;
    return r;
}

int emcTaskPlanRead() {
    int r = interp.read(nullptr);
    // When there is nothing to read but the status record names a file, that file is opened again
    // and read once more. A failed reopen is reported, yet the result returned is that of the
    // second read.
    if (r == INTERP_NOTHING_TO_READ && emcStatus && emcStatus->task.file[0]) {
        char file[sizeof emcStatus->task.file];
        CopyText(file, sizeof file, emcStatus->task.file);
        const int opened = interp.open(file);
        if (opened >= INTERP_MIN_ERROR)
            emcTaskPlanReportError(opened);
        r = interp.read(nullptr);
    }
    if (r >= INTERP_NOTHING_TO_READ)
        emcTaskPlanReportError(r);
    return r;
}

int emcTaskPlanExecute(const char* command) {
    // The synch is made only for a command given as text while the trajectory is enabled.
    // ProcessGCode passes null to run the line just read, so a program does not synch at every
    // line.
    if (command && command[0] && emcStatus && emcStatus->motion.traj.enabled)
        interp.synch();
    const int r = interp.execute(command);
    if (r >= INTERP_NOTHING_TO_READ)
        emcTaskPlanReportError(r);
    return r;
}

int emcTaskPlanClose() {
    const int r = interp.close();
    if (r >= INTERP_NOTHING_TO_READ)
        emcTaskPlanReportError(r);
    planFileOpen = false;
    return r;
}

int emcTaskPlanExit() {
    return interp.exit();
}

int emcTaskPlanLine() {
    return interp.sequence_number();
}

// The buffer must hold INTERP_LINELEN characters; no size is passed in.
int emcTaskPlanCommand(char* out) {
    if (out)
        interp.line_text(out, INTERP_LINELEN);
    return 0;
}

int emcTaskPlanSynch() {
    return interp.synch();
}

int emcTaskPlanSetWait() {
    planWaitFlag = true;
    return 0;
}
int emcTaskPlanIsWait() {
    return planWaitFlag ? 1 : 0;
}
int emcTaskPlanClearWait() {
    planWaitFlag = false;
    return 0;
}

int emcTaskUpdate(EMC_TASK_STAT* status) {
    if (!status)
        return -1;
    // Mode and state are reported as fixed values, not taken from the last emcTaskSetMode or
    // emcTaskSetState call.
    status->mode = 2;
    status->state = 4;
    // With no positive motion id, motionLine keeps its former value.
    if (emcStatus && emcStatus->motion.traj.id > 0)
        status->motionLine = emcStatus->motion.traj.id;
    interp.file_name(status->file, sizeof status->file);
    int g[12];
    int m[7];
    interp.active_g_codes(g);
    interp.active_m_codes(m);
    interp.active_settings(status->activeSettings);
    for (int i = 0; i < 12; ++i)
        status->activeGCodes[i] = g[i];
    for (int i = 0; i < 7; ++i)
        status->activeMCodes[i] = m[i];
    status->heartbeat++;
    return 0;
}

// ---- initialisation and loading ----

int GCodeCompilerSuperInit(const char* fileName) {
    emcInitGlobals();
    EMC_DEBUG = 0;
    EMC_TASK_CYCLE_TIME = -1.0;
    init_module();

    // A status record left by an earlier run is replaced, never leaked.
    FreeStatus();
    emcStatus = new mac_stat();

    emcIoInit();
    const bool ioOk = emcIoUpdate(&emcStatus->io) == 0;
    emcMotionInit();
    // motionOk includes ioOk, and the motion update is skipped when the io update failed, so the
    // one test below covers both layers.
    const bool motionOk = ioOk && emcMotionUpdate(&emcStatus->motion) == 0;
    if (!motionOk || emcTaskPlanInit() != 0 || emcTaskInit() != 0) {
        HaltStack();
        return 1;
    }

    emcTaskUpdate(&emcStatus->task);
    // State 2 releases the emergency stop before state 4 enables the trajectory and axes. State 4
    // takes the axis count from emcStatus, so it must follow the motion update above.
    emcTaskSetState(2);
    emcTaskSetState(4);
    // Updated again after enabling, because emcTaskPlanExecute consults traj.enabled in this
    // record.
    emcMotionUpdate(&emcStatus->motion);
    emcTaskSetMode(3);
    emcTaskPlanInit();

    const int r = emcTaskPlanOpen(fileName);
    emcStatus->task.interpState = 2;
    emcStatus->debug = EMC_DEBUG;
    // Stricter than emcTaskPlanOpen: any result other than INTERP_OK ends the start, even one that
    // was not reported as an error.
    if (r != INTERP_OK) {
        // Close what the open left behind, or every later load would find a
        // file already open.
        emcTaskPlanClose();
        HaltStack();
    }
    return r;
}

// Goes straight to the interpreter, without the synch and error report of emcTaskPlanExecute.
int Execute_G_Command(const char* line) {
    return interp.execute(line);
}

int ProcessGCode() {
    // Any read result other than INTERP_OK is returned unexecuted, which is how the end of the
    // file or a passed-over line reaches the caller.
    const int r = emcTaskPlanRead();
    if (r != INTERP_OK)
        return r;
    if (emcStatus) {
        // Stored before execution, so the status record names the line that is being executed.
        emcStatus->task.readLine = emcTaskPlanLine();
        emcTaskPlanCommand(emcStatus->task.command);
    }
    return emcTaskPlanExecute(nullptr);
}

bool LoadGCode(const char* fileName, Tarray** records, double* minX, double* maxX, double* minY,
               double* maxY, double* minPointX, double* minPointY) {
    ResetExtents();
    Merid_GCode_Install(0);
    // A whole program is kept for drawing and estimates, one record per
    // canonical call: each repeats most of the one before it (the staging
    // record keeps what a code does not set), so packed they take a third.
    if (ArrayGCodes)
        ArrayGCodes->Pack();
    lastLoadLine = 0;
    lastLoadResult = fileName ? GCodeCompilerSuperInit(fileName) : NCE_UNABLE_TO_OPEN_FILE;
    if (lastLoadResult != INTERP_OK) {
        // Opening reads up to the first line that is not blank; one too
        // long is named by its line, as it would be further down.
        if (lastLoadResult == NCE_COMMAND_TOO_LONG)
            lastLoadLine = emcTaskPlanLine();
        // On this path *records is not touched: the caller keeps whatever array it had.
        Merid_GCode_UnInstall();
        return false;
    }
    // The loaded records are drawn, estimated and re-emitted, never sent to a
    // machine record by record: a rate that repeats adds nothing to them.
    meridal::DropRepeatedRateRecords();
    int r = INTERP_OK;
    for (;;) {
        r = ProcessGCode();
        // A block-delete line or an executed probe move is passed over: the
        // rest of the program still counts.
        if (r == INTERP_EXECUTE_FINISH)
            continue;
        if (r != INTERP_OK)
            break;
    }
    lastLoadResult = r;
    // Taken while the file is still open, before the close and the halt below.
    lastLoadLine = emcTaskPlanLine();
    emcTaskPlanClose();
    HaltStack();
    Tarray* array = GetArrayGCodes();
    if (records) {
        // The former array is deleted, so *records must be null or an array the caller owns on
        // entry, never an uninitialised pointer.
        delete *records;
        *records = array;
    } else {
        delete array;
    }
    CopyExtents(minX, maxX, minY, maxY, minPointX, minPointY);
    // The loop passes over INTERP_OK and INTERP_EXECUTE_FINISH, so r is now either a program end,
    // below INTERP_NOTHING_TO_READ, or an error.
    return r < INTERP_NOTHING_TO_READ;
}

bool InitGCode_Line(Tarray** records) {
    ResetExtents();
    Merid_GCode_Install(0);
    GCodeCompilerSuperInit(nullptr);
    // Unlike LoadGCode, this overwrites *records without deleting an earlier array, so the caller
    // must free that first.
    Tarray* array = GetArrayGCodes();
    if (records)
        *records = array;
    else
        delete array;
    return true;
}

int ProcessGCode_Line(const char* line, int, Tarray** records) {
    // Lends the caller's array to the sink for one line. It is fetched back afterwards because the
    // pointer can differ, as when a null array was replaced.
    SetArrayGCodes(records ? *records : nullptr);
    const int r = interp.execute(line);
    Tarray* array = GetArrayGCodes();
    if (records)
        *records = array;
    else
        delete array;
    return r;
}

int ProcessGCode_Line_Ex(const char* line, int lineIndex, Tarray** records, double* minX,
                         double* maxX, double* minY, double* maxY, double* minPointX,
                         double* minPointY) {
    const int r = ProcessGCode_Line(line, lineIndex, records);
    // minX switches the whole copy: when it is null the other extents are not written either.
    // Nothing is reset between lines, so the values cover the run since InitGCode_Line.
    if (minX)
        CopyExtents(minX, maxX, minY, maxY, minPointX, minPointY);
    return r;
}

bool UnInitGCode_Line() {
    emcTaskPlanClose();
    HaltStack();
    return true;
}

// ---- units, position and saved state ----

bool Gcode_Interpreter_SetXYZ(double x, double y, double z, bool inch) {
    setup_struct& s = Interp::_setup;
    // 200 and 210 are G20 and G21 times ten. The unit switch comes first, so the point stored
    // afterwards is taken in the new units.
    interp.convert_length_units(inch ? 200 : 210, &s);
    s.current_x = x;
    s.current_y = y;
    s.current_z = z;
    // With inch set and x = 2, current_x becomes 2 while the canonical point gets 50.8 mm.
    const double k = inch ? 25.4 : 1.0;
    canonUpdateEndPoint(k * x, k * y, k * z);
    return false;
}

bool Gcode_Interpreter_GetXYZ(double* x, double* y, double* z) {
    // The values are in the interpreter's current program units, without conversion.
    const setup_struct& s = Interp::_setup;
    if (x)
        *x = s.current_x;
    if (y)
        *y = s.current_y;
    if (z)
        *z = s.current_z;
    return true;
}

bool Push_Gcode_InterpreterState() {
    // There is one level only: a second push before a pop overwrites the first copy.
    if (!backup_setup)
        backup_setup = std::make_unique<setup_struct>();
    // The file pointer is copied with the rest: the tool change runs between
    // lines, never while a file is being read.
    std::memcpy(static_cast<void*>(backup_setup.get()), &Interp::_setup, sizeof(setup_struct));
    fbackup_setup = true;
    return false;
}

bool Pop_Gcode_InterpreterState() {
    // A pop without a push changes nothing, and clearing the flag keeps one saved state from being
    // restored twice.
    if (fbackup_setup && backup_setup)
        std::memcpy(static_cast<void*>(&Interp::_setup), backup_setup.get(), sizeof(setup_struct));
    fbackup_setup = false;
    return false;
}

// ---- offered harness and helpers ----

void print_position() {
    static int counter = 0;
    if (counter++ == 0 && emcStatus) {
        const _EmcPose& p = emcStatus->motion.traj.position;
        std::printf("%f %f %f\n", p.x, p.y, p.z);
    }
}

int main_ex(int argc, char** argv) {
    const uint32_t start = __GetTime();
    if (argc < 2 || GCodeCompilerSuperInit(argv[1]) != 0)
        return 2;
    std::printf("BEGIN MOTION ");
    int r = INTERP_OK;
    // Stops at the first result that is not INTERP_OK, so a block-delete line ends this run,
    // whereas LoadGCode goes on. The return value is 0 whatever that result was.
    while (r == INTERP_OK)
        r = ProcessGCode();
    std::printf("retcode = %i\r\n", r);
    emcTaskPlanClose();
    HaltStack();
    std::printf("TIME: %i ms\r\n", static_cast<int>((__GetTime() - start) * 2));
    return 0;
}

namespace {

// fgets that also ends a line at a CR alone (old Macintosh files); the line
// end is dropped. False at the end of the file with nothing read.
bool ReadTableLine(char* line, int size, FILE* file) {
    int n = 0;
    int c = EOF;
    // The size test comes before the read, so no character is lost when the buffer is full: the
    // rest of a long line is returned by the next call.
    while (n < size - 1 && (c = std::getc(file)) != EOF) {
        if (c == '\n')
            break;
        if (c == '\r') {
            // Looks one character ahead so that CR LF counts as one line end; any other character
            // is put back as the start of the next line.
            const int next = std::getc(file);
            if (next != '\n' && next != EOF)
                std::ungetc(next, file);
            break;
        }
        line[n++] = static_cast<char>(c);
    }
    line[n] = 0;
    // A blank line gives n = 0 but c holds the line end, so it returns true and does not stop the
    // caller's loop.
    return n > 0 || c != EOF;
}

} // namespace

int loadToolTable(const char* fileName, CANON_TOOL_TABLE* table) {
    const char* name = (fileName && fileName[0]) ? fileName : TOOL_TABLE_FILE;
    // Binary mode hands the line ends over untranslated, as ReadTableLine deals with them itself.
    FILE* file = std::fopen(name, "rb");
    if (!file)
        return -1;
    // The table must have 129 entries, pockets 0 to 128. It is left alone if the file cannot be
    // opened, but is already cleared when an empty file returns -1.
    for (int i = 0; i <= 128; ++i)
        table[i] = CANON_TOOL_TABLE{0, 0.0, 0.0};
    char line[256];
    // The first line is taken as a heading and its content is ignored.
    if (!ReadTableLine(line, sizeof line, file)) {
        std::fclose(file);
        return -1;
    }
    while (ReadTableLine(line, sizeof line, file)) {
        int pocket = 0;
        int tool = 0;
        double length = 0.0;
        double diameter = 0.0;
        const char* p = line;
        const char* end = line + std::strlen(line);
        auto skip = [&] {
            while (p < end && (*p == ' ' || *p == '\t'))
                ++p;
        };
        bool ok = true;
        // from_chars does not skip leading blanks, hence the skip before each number. One failed
        // field makes ok false for the whole line.
        auto next = [&](auto& value) {
            skip();
            const auto got = std::from_chars(p, end, value);
            ok = ok && got.ec == std::errc();
            p = got.ptr;
        };
        next(pocket);
        next(tool);
        next(length);
        next(diameter);
        // "3 12 1.5 0.25" sets pocket 3 to tool 12, length 1.5, diameter 0.25. "3 12 1.5" lacks a
        // field and is dropped. Text after the fourth number is ignored, and a later line for the
        // same pocket replaces the earlier one.
        if (ok && pocket >= 0 && pocket <= 128) {
            table[pocket].id = tool;
            table[pocket].length = length;
            table[pocket].diameter = diameter;
        }
    }
    std::fclose(file);
    return 0;
}
