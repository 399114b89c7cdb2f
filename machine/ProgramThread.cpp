/*
 * Runs a G-code program on a thread of its own: the text is split into lines, each line reached is
 * interpreted into records added to a shared array, and those records are turned into machine
 * commands. RunG_Ex and MDICommand start the thread; GProgramThread walks the lines,
 * Process_Single_GCode_Line feeds out the new records and Process_G_Command carries out one of
 * them. Other threads steer the run through atomic flags, with fProgramStop and EmStop tested
 * between records. Lines before a chosen start line are interpreted but only tracked, and
 * EndSkipGcode then brings the machine to the tracked state. After the last line the same thread
 * does the end moves and clean-up before it reports itself stopped.
 */
#include "machine/ProgramThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Console.h"
#include "foundation/DateStamps.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "interpreter/Canon.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/InterpErrors.h"
#include "machine/MachineArc.h"
#include "machine/MachineCommand.h"
#include "machine/MachineHooks.h"
#include "machine/MachineJog.h"
#include "machine/Simulator.h"
#include "machine/ToolChange.h"
#include "appcore/BoardJobSettings.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "platform/Platform.h"
#include "tooltables/ToolDepth.h"

using Dodizoduvuvev::TRareDavERICommand;

// Started stays true after a run has ended, so it means "running" only together with a false
// Stopped. StartThread clears both before a new thread exists.
std::atomic<bool> fProgramThread_Started{false};
std::atomic<bool> fProgramThread_Stopped{false};
std::atomic<int32_t> GProgramThreadCount{0};
std::atomic<int32_t> dwGProgramThreadID{-1};
// Request to end the run. The thread clears it before it reports its start, so a request made
// after the start call has returned is not lost.
std::atomic<bool> fProgramStop{false};
std::atomic<bool> CNCMachine_ProgramStop{false};
// Not 0 while a tool change is pending or under way; 2 is the user's own request. While it is set,
// records skip the fiducial transform and line comments are not remembered.
std::atomic<int32_t> CNCMachine_ToolChangeInProgress{0};
std::atomic<int32_t> CNCMachine_ToolChange{-1};
// Index of the line counted from 0; messages to the user add 1.
std::atomic<int32_t> LastProcessed_GLine{0};
std::atomic<int32_t> Total_GLines{0};
std::atomic<int32_t> CNCMachine_ProgramProgress{0};
std::atomic<bool> fToolHolderOperationlInProgress{false};
std::atomic<uint32_t> dwEndOfProgramAction{0};
std::atomic<int32_t> dwEndOfProgEvent{0};
// Lines with a smaller index are tracked but not run. -1 switches the mode off, and 0 has nothing
// to skip either.
std::atomic<int32_t> Skip_Start_Line{-1};
// Index of the last line to run, itself included; 0 or less sets no end.
std::atomic<int32_t> Skip_End_Line{-1};
// Claimed by MDICommand with an exchange and given back by the thread at its end, or at once when
// the thread cannot start. While it is set RunG_Ex refuses to start.
std::atomic<bool> fMDICommand{false};
std::atomic<int32_t> Traverse_RateSPS{0};

// The state that the skipped lines would have left behind: InitSkipGcode seeds it from the
// machine, skipped records update it, and EndSkipGcode moves the machine to it.
int32_t Skip_X = 0, Skip_Y = 0, Skip_Z = 0;
int32_t Skip_Feed_RateSPS = 0;
int32_t Skip_SpindleOn = 0;
double Skip_SpindleRPM = 0;
bool Skip_MistOn = false;
bool Skip_FloodOn = false;

// Flags of 0 mean that program and machine coordinates are the same and no transform is applied.
FIDUCIAL_GCS_STRUCT FGCS{};

namespace {

constexpr size_t kMaxLine = 1023;   // characters of a program line handed on
constexpr size_t kMaxComment = 256; // characters of a remembered comment
// 4 inches per second is 240 inches per minute, or 40,000 steps per second.
constexpr double kMaxFeedInchPerSec = 4.0;
constexpr int kErrorBadCoordinate = 252; // run result: a record point no step can hold
// The same number serves as the status byte for a position outside the limits and as the run's
// result code, so a status must be compared with it before it is read as a queue fill.
constexpr int kResultLimit = 253;

std::mutex commentLock;
char szLastGCodeComment[kMaxComment + 1] = {};

// The processed-codes array: the program thread replaces it, readers take a
// shared reference under this lock.
std::mutex arrayLock;
std::shared_ptr<Tarray> ArrayProcessedGCodes;

std::mutex resultLock;
meridal::ProgramRunResult lastResult;

// A program end (M2, M30) was interpreted: the loop ends normally.
std::atomic<bool> fProgramEndReached{false};
// A tool-change or tool-select record ran in this run. A manual change is
// served after the line of its tool word, not after the lines before it.
std::atomic<bool> toolRecordSeen{false};

// Guards starting and joining, so that two threads cannot replace or join programThread at once.
std::mutex threadLock;
meridal::platform::Thread programThread;

// The thread's start and end, for the threads that wait for either: the
// thread signals after it raises its started or stopped flag.
std::mutex threadStateMutex;
std::condition_variable_any threadStateCv;

// The empty lock closes a gap: a waiter that has found its condition false but is not asleep yet
// still holds the mutex. Without passing through the mutex, the notification could fall into that
// gap and be lost.
void SignalThreadState() {
    { std::lock_guard<std::mutex> g(threadStateMutex); }
    meridal::platform::WakeClockDrivers(&threadStateCv);
    threadStateCv.notify_all();
}

// Waits until done() holds or ms of clock time have passed; done()'s final
// value. The manual clock keeps the plain sleeps, which move it.
template <typename Pred> bool WaitForThreadState(uint32_t ms, Pred done) {
    namespace platform = meridal::platform;
    // Sleeps of at most 10 ms move the manual clock on, with the last one cut to the deadline: a
    // wait of 25 ms sleeps 10, 10 and 5.
    if (platform::GetClockMode() == platform::ClockMode::Manual) {
        const uint64_t deadline = platform::NowMs() + ms;
        while (!done()) {
            const uint64_t now = platform::NowMs();
            if (now >= deadline)
                return false;
            platform::SleepMs(static_cast<uint32_t>(std::min<uint64_t>(10, deadline - now)));
        }
        return true;
    }
    std::unique_lock<std::mutex> lock(threadStateMutex);
    return platform::WaitFor(threadStateCv, lock, ms, done);
}

// A program still running when the process exits would be joined by the
// destructor of programThread, which waits for the whole program (or for
// ever, once the simulator is gone), while the thread still uses objects that
// exit destroys. Registered when the first program starts, so it runs before
// those destructors: the program is stopped and joined first. The e-stop
// skips the end moves that nothing would carry out any more.
void StopProgramAtExit() {
    if (!programThread.Joinable())
        return;
    // The flags are set before the waiters are woken; a waiter woken earlier would find no reason
    // to stop and go back to waiting.
    fProgramStop.store(true);
    EmStop.store(true);
    Dodizoduvuvev::Sim_WakeWaiters();
    programThread.Join();
}

uint32_t programStartTime = 0; // 2 ms units

void StatusChanged() {
    CNCMachine_StatusChanged.store(true);
}

bool StopOrEmStop() {
    return fProgramStop.load() || EmStop.load();
}

// What ends the wait for room besides the machine's own state: a stop, a
// lost controller (its status reads 0), or a request of another thread that
// SpecialSleep carries out.
bool RoomWaitInterrupted() {
    return StopOrEmStop() || !ControllerFound.load() || RequestAwaitsSpecialSleep();
}

void SetResult(int code, int line) {
    std::lock_guard<std::mutex> g(resultLock);
    lastResult.code = code;
    lastResult.line = line;
}

int ResultCode() {
    std::lock_guard<std::mutex> g(resultLock);
    return lastResult.code;
}

// A position outside the travel limits: e-stop, and the run ends on it.
void LimitHit() {
    // An error recorded earlier in the run is kept, since it is the first cause; the e-stop
    // follows in either case.
    if (ResultCode() == 0)
        SetResult(kResultLimit, LastProcessed_GLine.load());
    LimitHit_DoEmStop();
}

// Ends the run as the Stop button does, after an error that the run cannot
// go past; the code and line stay for the window.
// cause: the words after the line, or empty.
void StopWithError(int code, int lineIndex, const char* text, const std::string& cause = {}) {
    const int line = lineIndex >= 0 ? lineIndex : LastProcessed_GLine.load();
    SetResult(code, line);
    const char* sep = cause.empty() ? "" : ": ";
    DumpMessageTTY("%s line %i%s%s\r\n", text, line + 1, sep, cause.c_str());
    ErrorPrintf("Program stopped: %s line %i%s%s\n", text, line + 1, sep, cause.c_str());
    // The stop is raised after the result is stored, so a thread that sees the stop can already
    // read why.
    fProgramStop.store(true);
}

// The returned reference is the caller's own share: the array stays valid for as long as it is
// held, even if a new run replaces the published one meanwhile.
std::shared_ptr<Tarray> CurrentArray() {
    std::lock_guard<std::mutex> g(arrayLock);
    return ArrayProcessedGCodes;
}

void PublishArray(Tarray* array) {
    // Declared outside the locked block so that a last reference is freed after arrayLock is
    // released, and readers do not wait for the freeing. A null argument just withdraws the
    // current array.
    std::shared_ptr<Tarray> old;
    {
        std::lock_guard<std::mutex> g(arrayLock);
        old = std::move(ArrayProcessedGCodes);
        if (array)
            ArrayProcessedGCodes.reset(array);
    }
    // A reader still holding the old array keeps it alive; the last one frees it.
}

void SetComment(const char* line) {
    std::lock_guard<std::mutex> g(commentLock);
    szLastGCodeComment[0] = '\0';
    // Keeps the text from the first opening bracket to the end of the line, whatever follows the
    // closing one. A line without a bracket leaves the comment empty, so an older comment does not
    // linger.
    if (const char* open = std::strchr(line, '(')) {
        std::strncpy(szLastGCodeComment, open, kMaxComment);
        // strncpy writes no terminator when it fills all 256 characters.
        szLastGCodeComment[kMaxComment] = '\0';
    }
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
    if (!fDebugModeCNC.load())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    DumpMessageTTY("%s", text);
}

double TracedRate(int32_t sps) {
    // Steps per second to inches per minute: 40,000 gives 240.
    return sps * 60.0 / 10000.0;
}

// Lets the moves sent so far finish, then refreshes the Cur values. Records that switch something
// or wait call this first, so that they take effect where the program says and not while earlier
// moves are still queued.
void WaitAndRead() {
    GetStatusUntilInPosition();
    UpdatePositionFromController();
}

// A coordinate that fits the step range after conversion.
bool FitsSteps(double inch) {
    if (!std::isfinite(inch))
        return false;
    // Rounded before the test, since rounding could carry a value over the edge. 200,000 inches
    // make 2,000,000,000 steps and fit; 300,000 inches do not.
    const double steps = std::floor(inch * 10000.0 + 0.5);
    return steps >= -2147483648.0 && steps <= 2147483647.0;
}

bool RecordCoordinatesFit(const CMD_MERID_PARAMS_STRUCT& r) {
    int n = 0;
    // The count is how many values of the record are coordinates: three for a plain point, an X/Y
    // pair plus an end point for 102, and three X/Y pairs plus a Z for 103. Other codes hold
    // rates, speeds or times and pass.
    switch (r.code) {
    case 100:
    case 101:
    case 120:
        n = 3;
        break;
    case 102:
        n = 5;
        break;
    case 103:
        n = 7;
        break;
    default:
        return true;
    }
    for (int i = 0; i < n; ++i)
        if (!FitsSteps(r.value[i]))
            return false;
    return true;
}

// Rate in inch/s to steps/s, kept within what the controller counts.
int32_t RateSteps(double inchPerSec) {
    // An infinite, undefined, zero or negative rate becomes 0 steps per second before the
    // conversion is reached.
    if (!std::isfinite(inchPerSec) || inchPerSec <= 0)
        return 0;
    return meridal::InchToSteps(inchPerSec);
}

void SendMove(int type, int32_t x, int32_t y, int32_t z, int32_t rate, int32_t endRate) {
    TRareDavERICommand cmd{};
    cmd.type = type;
    cmd.x = x;
    cmd.y = y;
    cmd.z = z;
    cmd.rate = rate;
    cmd.endRate = endRate;
    CNCMachineCommand(&cmd);
}

// The interpreter's current point from the machine's, in the interpreter's
// units; fiducial true takes the point back through the fiducial transform.
void TellInterpreterPosition(bool fiducial) {
    double x = CurX.load() / 10000.0;
    double y = CurY.load() / 10000.0;
    double z = CurZ.load() / 10000.0;
    // The interpreter works in program coordinates, and Process_G_Command transforms its records
    // on the way out. Handing it the machine point as it is would apply the transform twice to an
    // axis that the next line does not name. During a tool change neither direction is applied, so
    // the two stay matched.
    if (fiducial && FGCS.flags != 0 && CNCMachine_ToolChangeInProgress.load() == 0)
        meridal::FiducialInverse(FGCS, &x, &y);
    // The last argument says whether the values are inches. In millimetre mode a position of
    // 10,000 steps is 1 inch and is passed as 25.4 with false.
    if (fGCodeUnits == 1)
        Gcode_Interpreter_SetXYZ(x * 25.4, y * 25.4, z * 25.4, false);
    else
        Gcode_Interpreter_SetXYZ(x, y, z, true);
}

// Time-critical where the system permits it; otherwise the normal priority.
void RaiseThreadPriority() {
    // On Linux setpriority accepts a thread id, so this thread alone is raised. It tries -15, -10
    // and -5 and keeps the first the system grants; without the right to any of them the run goes
    // on at normal priority.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    for (int nice = -15; nice < 0; nice += 5)
        if (setpriority(PRIO_PROCESS, tid, nice) == 0)
            return;
}

std::vector<std::string> SplitLines(const char* text) {
    std::vector<std::string> lines;
    if (!text)
        return lines;
    // LF, CR LF, or a CR alone (old Macintosh files) ends a line.
    const char* p = text;
    // Empty lines are kept so that an index here matches the line in the editor. "G0 CR LF CR LF
    // M2 CR LF" gives "G0", an empty line and "M2"; the last line end adds no further line.
    while (*p) {
        const size_t n = std::strcspn(p, "\r\n");
        lines.emplace_back(p, n);
        p += n;
        if (!*p)
            break;
        p += (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
    }
    return lines;
}

// The allocator takes a 32-bit size, so a longer text is refused instead of being cut. Null means
// that nothing was allocated.
char* HeapCopy(const char* text) {
    const size_t n = std::strlen(text);
    if (n >= 0x7fffffffu)
        return nullptr;
    auto* copy = static_cast<char*>(__farmalloc(static_cast<uint32_t>(n + 1)));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

void ConsoleTime(const char* format) {
    char stamp[32];
    DumpMessageTTY(format, get_timedate(stamp, true));
}

bool StartThread(const char* text) {
    // The thread gets its own copy, so the caller may free its text at once. The copy belongs to
    // GProgramThread once the thread runs, and is freed here only when the start fails.
    char* copy = HeapCopy(text);
    if (!copy)
        return false;
    std::lock_guard<std::mutex> g(threadLock);
    // A finished thread still has to be joined before the object can hold a new one. If the former
    // program is still running, this waits for its end.
    if (programThread.Joinable())
        programThread.Join();
    // Cleared before the start, or the wait below would be satisfied by the flags of the previous
    // run.
    fProgramThread_Started.store(false);
    fProgramThread_Stopped.store(false);
    dwGProgramThreadID.store(-1);
    // The program thread drives the paced clock from before it runs: the
    // clock must not run on while the thread is being started.
    const auto driver = meridal::platform::MakeClockDriver();
    const bool ok = programThread.Start(
        [copy, driver] {
            meridal::platform::AdoptClockDriver(driver);
            GProgramThread(copy);
            meridal::platform::ReleaseClockDriver(driver);
        },
        128000, "GProgram");
    [[maybe_unused]] static const bool stopAtExit = std::atexit(&StopProgramAtExit) == 0;
    if (!ok) {
        meridal::platform::ReleaseClockDriver(driver);
        __farfree_Ex1(&copy);
        return false;
    }
    dwGProgramThreadID.store(1);
    // Returns only when the thread has reported itself; the 1000 ms is the length of one wait and
    // not a limit. Stopped is accepted too, because a very short program may already be over.
    while (!WaitForThreadState(1000, [] {
        return fProgramThread_Started.load(std::memory_order_acquire) ||
               fProgramThread_Stopped.load(std::memory_order_acquire);
    })) {
    }
    return true;
}

} // namespace

// ---- fiducial transform -------------------------------------------------------------

void meridal::FiducialTransform(const FIDUCIAL_GCS_STRUCT& f, double* x, double* y) {
    // Shifts to the program's reference point, rotates, and shifts to the machine's. With c = 0
    // and s = 1 an offset of (1, 0) becomes (0, -1). Both differences are taken first because *x
    // is overwritten before *y is worked out.
    const double dx = *x - f.x0, dy = *y - f.y0;
    *x = f.c * dx + f.s * dy + f.X0;
    *y = f.c * dy - f.s * dx + f.Y0;
}

void meridal::FiducialInverse(const FIDUCIAL_GCS_STRUCT& f, double* x, double* y) {
    const double X = *x, Y = *y;
    // Relies on c and s being the cosine and sine of one angle, so that their squares add up to 1;
    // with a scale in them the result would be wrong.
    const double py = f.y0 + f.s * (X - f.X0) + f.c * (Y - f.Y0);
    double px;
    // X is solved from whichever forward equation can be divided. Close to a quarter turn c
    // approaches 0, and the Y equation with its division by s is used, where s is close to 1 or
    // -1.
    if (std::fabs(f.c) > 0.001)
        px = (X - f.X0 + f.c * f.x0 + f.s * f.y0 - f.s * py) / f.c;
    else
        px = (f.c * py - f.c * f.y0 + f.s * f.x0 - Y + f.Y0) / f.s;
    *x = px;
    *y = py;
}

// ---- hooks and queries ----------------------------------------------------------------

meridal::ProgramThreadHooks& meridal::GetProgramThreadHooks() {
    static ProgramThreadHooks hooks;
    return hooks;
}

std::shared_ptr<Tarray> meridal::GetArrayProcessedGCodes() {
    return CurrentArray();
}

std::string meridal::LastGCodeComment() {
    std::lock_guard<std::mutex> g(commentLock);
    return szLastGCodeComment;
}

meridal::ProgramRunResult meridal::LastProgramRunResult() {
    std::lock_guard<std::mutex> g(resultLock);
    return lastResult;
}

bool IsGProgramActive() {
    // The thread raises the count before Started and lowers it before Stopped, so this turns false
    // as soon as the clean-up is done, a moment before the Stopped flag is up.
    return fProgramThread_Started.load(std::memory_order_acquire) &&
           !fProgramThread_Stopped.load(std::memory_order_acquire) &&
           GProgramThreadCount.load(std::memory_order_acquire) > 0;
}

bool IsGProgramActive_Ex() {
    return IsGProgramActive();
}

bool Is_Active_CNC_Movement() {
    return IsGProgramActive() || HomeInProgress.load() != 0 || Jogging.load();
}

bool IsInPosition(bool checkProgram) {
    // With checkProgram a running program counts as not in position even while the machine rests
    // between two records.
    if (checkProgram && IsGProgramActive())
        return false;
    int x = 0, y = 0, z = 0, a = 0;
    return Dodizoduvuvev::Sim_GetPosition(x, y, z, a) == Dodizoduvuvev::kSimIdle;
}

bool IsPaused() {
    return Paused.load();
}

bool IsStop() {
    return EmStop.load() || fProgramStop.load();
}

void StopGProgram() {
    // Leaves fProgramStop as it is; ending the whole run is the work of StopButtonClick.
    Dodizoduvuvev::Sim_EndCurrentMove();
}

bool WaitUntilInPosition2(int ms) {
    static std::atomic<bool> busy{false};
    // Only one caller waits at a time; a second one gets false at once and must not read that as
    // "in position".
    if (busy.exchange(true))
        return false;
    const uint32_t start = meridal::platform::TickCountMs();
    do {
        GetStatusUntilInPosition();
        UpdatePositionFromController();
    } while (meridal::platform::TickCountMs() - start < static_cast<uint32_t>(std::max(ms, 0)));
    busy.store(false);
    return true;
}

bool SpecialIdleProc(uint32_t deadline) {
    GetStatusUntilInPosition();
    UpdatePositionFromController();
    // True ends the caller's waiting, either because the time is up or because of a stop, so the
    // caller has to test the flags to tell them apart.
    return meridal::platform::DeadlineReached(__GetTime(), deadline) || StopOrEmStop();
}

// ---- units and small operations ----------------------------------------------------------

int32_t Get_Safe_RapidHeight() {
    const int32_t rapid = meridal::InchToSteps(Get_RapidHeight(Current_Gcode_Mode));
    // The current Z is one of the candidates, so a move to this height never lowers the tool.
    return std::max({CurZ.load(), HomeZ_position, rapid});
}

double Get_GCode_Units_Interpreter(double inch) {
    return fGCodeUnits == 1 ? inch * 25.4 : inch;
}

bool Gcode_Interpreter_SetXYZ_Ex(double x, double y, double z, bool inch) {
    return Gcode_Interpreter_SetXYZ(x, y, z, inch);
}

void FreeArrayProcessedGCodes() {
    PublishArray(nullptr);
}

void UnInstallMachineObjects() {
    FreeArrayProcessedGCodes();
}

const char* CheckForGCodeComment(const char* line) {
    const char* end = line + std::strlen(line);
    // A change runs G-code of its own, so the program's remembered comment is left alone and an
    // empty string is returned.
    if (CNCMachine_ToolChangeInProgress.load() != 0)
        return end;
    SetComment(line);
    // The result is never null, but it points into the shared buffer or into the caller's line: it
    // changes with the next comment and lives no longer than that line.
    return std::strchr(line, '(') ? szLastGCodeComment : end;
}

void ClearGCodeComment() {
    std::lock_guard<std::mutex> g(commentLock);
    szLastGCodeComment[0] = '\0';
}

void ClearSkipMode() {
    Skip_Start_Line.store(-1);
    Skip_End_Line.store(-1);
}

// ---- skip mode ----------------------------------------------------------------------------

void InitSkipGcode() {
    // Seeds the tracked state from the machine, so whatever the skipped lines do not mention keeps
    // its present value.
    Skip_X = CurX.load();
    Skip_Y = CurY.load();
    Skip_Z = CurZ.load();
    Skip_Feed_RateSPS = Feed_RateSPS.load();
    Skip_MistOn = Skip_FloodOn = false;
    // The record code of a clockwise spindle, which is what the skip end starts.
    Skip_SpindleOn = fSpindleOn.load() ? 105 : 0;
    Skip_SpindleRPM = CNCMachine_SpeedRPM;
}

bool EndSkipGcode() {
    // The order matters: the spindle is started and given time to speed up, the tool is raised,
    // moved over the point and only then lowered, so it does not enter the material at rest or
    // cross it sideways. The e-stop is tested after the steps, and false means that the machine
    // did not reach the tracked state.
    WaitAndRead();
    if (Skip_SpindleOn != 0) {
        CNCMachine_SetSpindleSpeed(Skip_SpindleRPM);
        if (Skip_SpindleOn == 105)
            CNCMachine_StartSpindleCW();
        else
            CNCMachine_StartSpindleCCW();
        if (EmStop.load())
            return false;
        CNCMachineWait(1.75);
        if (EmStop.load())
            return false;
        if (Skip_MistOn) {
            MistON(true);
            CNCMachineWait(0.25);
            if (EmStop.load())
                return false;
        }
    }
    WaitAndRead();
    ErrorPrintf("Skip_X=%i, Skip_Y=%i, Skip_Z=%i\n", Skip_X, Skip_Y, Skip_Z);
    const int32_t h = meridal::InchToSteps(Get_RapidHeight(0));
    // Raised only when below the rapid height; a tool already higher travels at its present Z.
    if (CurZ.load() < h) {
        CNCMachineSlowMove(CurX.load(), CurY.load(), h, CNC_StartVel, 0, true);
        if (EmStop.load())
            return false;
        WaitAndRead();
    }
    CNCMachineSlowMove(Skip_X, Skip_Y, CurZ.load(), CNC_MaxSPS / 2, 0, true);
    if (EmStop.load())
        return false;
    meridal::platform::SleepMs(20);
    WaitAndRead();
    meridal::platform::SleepMs(20);
    // The way down uses the slow start rate, as the target may lie inside the material.
    CNCMachineSlowMove(Skip_X, Skip_Y, Skip_Z, CNC_StartVel, 0, true);
    if (EmStop.load())
        return false;
    meridal::platform::SleepMs(100);
    WaitAndRead();
    // As at the start of a run: with a fiducial system the interpreter must
    // see the program point, not the machine point.
    TellInterpreterPosition(true);
    return true;
}

// ---- one record -----------------------------------------------------------------------------

bool Process_G_Command(CMD_MERID_PARAMS_STRUCT* r, bool skip) {
    // The result is true on every path, errors included; a caller learns of trouble from the stop
    // flags and the stored result.
    if (!r)
        return true;
    // Tested before any conversion to int32_t steps, because a coordinate beyond that range has no
    // valid step value.
    if (!RecordCoordinatesFit(*r)) {
        StopWithError(kErrorBadCoordinate, LastProcessed_GLine.load(),
                      GetTranslateText("[S665]", "Error: coordinate out of range").c_str());
        return true;
    }
    // Changes the record in place, so each record may pass here once only. The caller hands over a
    // copy, and the array keeps the program's own coordinates. Z is not touched.
    if (FGCS.flags != 0 && CNCMachine_ToolChangeInProgress.load() == 0) {
        switch (r->code) {
        case 100:
        case 101:
            meridal::FiducialTransform(FGCS, &r->value[0], &r->value[1]);
            break;
        case 102:
            meridal::FiducialTransform(FGCS, &r->value[0], &r->value[1]);
            meridal::FiducialTransform(FGCS, &r->value[2], &r->value[3]);
            break;
        case 103:
            meridal::FiducialTransform(FGCS, &r->value[0], &r->value[1]);
            meridal::FiducialTransform(FGCS, &r->value[2], &r->value[3]);
            meridal::FiducialTransform(FGCS, &r->value[4], &r->value[5]);
            break;
        default:
            break;
        }
        // A second test is needed because the shift and rotation can push a point out of range
        // that fitted before.
        if (!RecordCoordinatesFit(*r)) {
            StopWithError(kErrorBadCoordinate, LastProcessed_GLine.load(),
                          GetTranslateText("[S665]", "Error: coordinate out of range").c_str());
            return true;
        }
    }
    const double* v = r->value;
    using meridal::InchToSteps;
    switch (r->code) {
    case 100: {
        const int32_t x = InchToSteps(v[0]), y = InchToSteps(v[1]), z = InchToSteps(v[2]);
        // The skip branches in this switch send no command; they only note where the machine would
        // be and what would be switched on.
        if (skip) {
            Skip_X = x, Skip_Y = y, Skip_Z = z;
            break;
        }
        Trace(" FAST F%.1f X%i Y%i Z%i\r\n", TracedRate(CNC_MaxSPS), x, y, z);
        SendMove(14, x, y, z, CNC_MaxSPS, 0);
        break;
    }
    case 101: {
        const int32_t x = InchToSteps(v[0]), y = InchToSteps(v[1]), z = InchToSteps(v[2]);
        if (skip) {
            Skip_X = x, Skip_Y = y, Skip_Z = z;
            Skip_Feed_RateSPS = Feed_RateSPS.load();
            break;
        }
        const int32_t f = Feed_RateSPS.load();
        Trace(" SLOW F%.1f X%i Y%i Z%i EF%.1f\r\n", TracedRate(f), x, y, z, TracedRate(f));
        // The feed is passed as the end rate too, whereas the rapid above and code 102 below pass
        // 0.
        SendMove(13, x, y, z, f, f);
        break;
    }
    case 102: {
        // Only the end point in values 2 to 4 is used, and the move there is straight; the first
        // pair has merely been checked and transformed.
        const int32_t x = InchToSteps(v[2]), y = InchToSteps(v[3]), z = InchToSteps(v[4]);
        if (skip) {
            Skip_X = x, Skip_Y = y, Skip_Z = z;
            Skip_Feed_RateSPS = Feed_RateSPS.load();
            break;
        }
        const int32_t f = Feed_RateSPS.load();
        Trace(" ARC/LINE F%.1f X%i Y%i Z%i\r\n", TracedRate(f), x, y, z);
        SendMove(13, x, y, z, f, 0);
        break;
    }
    case 103:
        // The end of an arc is the second X/Y pair with value 6 as its Z.
        if (skip) {
            Skip_X = InchToSteps(v[2]);
            Skip_Y = InchToSteps(v[3]);
            Skip_Z = InchToSteps(v[6]);
            break;
        }
        Draw_Machine_Arc(r->reserved, v[0], v[1], v[2], v[3], v[4], v[5], r->param != 0,
                         r->direction, v[6]);
        break;
    case 104:
        if (skip)
            break;
        // The earlier moves must be finished first, or the dwell would run out while they are
        // still being cut.
        WaitAndRead();
        Trace(" WAIT %5.2f sec\r\n", v[0]);
        CNCMachineWait(v[0]);
        break;
    case 105:
    case 106: {
        // The direction comes from the code alone, so a negative speed does not reverse the
        // spindle.
        const double rpm = std::fabs(v[0]);
        if (skip) {
            Skip_SpindleOn = r->code;
            Skip_SpindleRPM = rpm;
            break;
        }
        WaitAndRead();
        Trace(r->code == 105 ? " SPINDLE CW ON S%6.1f\r\n" : " SPINDLE CCW ON S%6.1f\r\n", rpm);
        CNCMachine_SetSpindleSpeed(rpm);
        if (r->code == 105)
            CNCMachine_StartSpindleCW();
        else
            CNCMachine_StartSpindleCCW();
        break;
    }
    case 107:
        if (skip) {
            Skip_SpindleOn = 0;
            break;
        }
        WaitAndRead();
        Trace(" SPINDLE OFF\r\n");
        CNCMachine_StopSpindle();
        break;
    case 108:
    case 109:
        if (skip) {
            // A skipped tool record changes no tool here; it is tracked as leaving the spindle on
            // clockwise with mist, which EndSkipGcode then switches on.
            Skip_SpindleOn = 105;
            Skip_MistOn = true;
            break;
        }
        WaitAndRead();
        // Lets GProgramThread serve a pending manual change after this line.
        toolRecordSeen.store(true);
        Trace(r->code == 108 ? " TOOL CHANGE T%i\r\n" : " TOOL SELECT T%i\r\n", r->param);
        // A tool word met while a change is already in progress must not start a second one inside
        // it.
        if (CNCMachine_ToolChangeInProgress.load() == 0)
            StartToolChangeCommand(r->param, 1);
        break;
    case 110:
        if (skip)
            Skip_FloodOn = false;
        break;
    case 111:
        if (skip)
            Skip_FloodOn = true;
        break;
    case 113:
    case 114:
        if (skip) {
            Skip_MistOn = r->code == 114;
            break;
        }
        WaitAndRead();
        Trace(r->code == 114 ? " MIST ON\r\n" : " MIST OFF\r\n");
        Mist_Request(r->code == 114);
        break;
    case 115:
        if (skip)
            break;
        WaitAndRead();
        Trace(" STOP\r\n");
        break;
    case 116:
        if (skip)
            break;
        WaitAndRead();
        Trace(" PROGRAM STOP\r\n");
        // Only raises the flag; the loop over the lines does not end on it.
        CNCMachine_ProgramStop.store(true);
        break;
    case 117:
        if (skip)
            break;
        WaitAndRead();
        Trace(" PROGRAM END\r\n");
        // Nothing ends here: the run ends because the interpreter returned INTERP_EXIT for this
        // line, which sets fProgramEndReached.
        break;
    case 120:
        if (!skip)
            Trace(" SET ORIGIN X%i Y%i Z%i\r\n", InchToSteps(v[0]), InchToSteps(v[1]),
                  InchToSteps(v[2]));
        break;
    case 121:
        Traverse_RateSPS.store(RateSteps(v[0]));
        Trace(" SET RAPID F%.1f\r\n", TracedRate(Traverse_RateSPS.load()));
        break;
    case 122: {
        // A feed of 5 inches per second is held to 4, giving 40,000 steps per second. The global
        // rate is set for skipped lines too, since skipped moves copy it and the first line really
        // run may rely on it.
        const int32_t f = RateSteps(std::min(v[0], kMaxFeedInchPerSec));
        Feed_RateSPS.store(f);
        if (skip) {
            Skip_Feed_RateSPS = f;
            break;
        }
        Trace(" SET FEED F%.1f\r\n", TracedRate(f));
        break;
    }
    case 123:
        if (!skip)
            Trace(" DRILL CYCLE %s\r\n", r->param == 2 ? "BEGIN" : "END");
        break;
    case 124:
        if (skip) {
            Skip_SpindleRPM = v[0];
            break;
        }
        WaitAndRead();
        CNCMachine_SetSpindleSpeed(v[0]);
        break;
    default:
        break;
    }
    return true;
}

// ---- one line ---------------------------------------------------------------------------------

void Process_Single_GCode_Line(int lineIndex, const char* lineText, bool skip) {
    if (!lineText)
        return;
    // This share keeps the array alive for the whole line, even if it is withdrawn meanwhile.
    std::shared_ptr<Tarray> array = CurrentArray();
    if (!array)
        return;
    const std::string line(lineText, std::min(std::strlen(lineText), kMaxLine));
    array->Lock();
    // The array grows over the whole run, so the records of this line are those from this index
    // on.
    const int32_t first = array->count;
    array->UnLock();
    if (!skip)
        DumpMessageTTY("%s\r\n", line.c_str());
    if (CNCMachine_ToolChangeInProgress.load() == 0)
        SetComment(line.c_str());

    // Held through the interpretation so that readers do not see the array while it is growing.
    // The loop below locks it for one record at a time, so the long waits for the machine do not
    // block them.
    array->Lock();
    Tarray* records = array.get();
    const int result = ProcessGCode_Line(line.c_str(), lineIndex, &records);
    array->UnLock();
    if (records != array.get()) {
        // The driver handed back a new array (it never does for one passed in).
        PublishArray(records);
        array = CurrentArray();
        if (!array)
            return;
    }
    // An error drops the whole line: records it had already produced are not carried out.
    if (result >= INTERP_MIN_ERROR) {
        const std::string text = "Error G" + std::to_string(result + 432);
        StopWithError(result, lineIndex, text.c_str(),
                      meridal::InterpErrorCause(result).toStdString());
        return;
    }
    // Only notes the end. The records of this line are still run, and the loop in GProgramThread
    // breaks before the next one.
    if (result == INTERP_EXIT)
        fProgramEndReached.store(true);

    for (int32_t k = first;; ++k) {
        CMD_MERID_PARAMS_STRUCT record{};
        array->Lock();
        const bool exists = k < array->count && array->GetFromIndex(k, &record) != 0;
        array->UnLock();
        if (!exists)
            break;
        if (!skip) {
            // The status byte is the queue's fill, or 253 for a position outside the limits; the
            // wait below is for a full queue only.
            uint8_t s = UpdatePositionFromController();
            if (s == kResultLimit)
                LimitHit();
            while (s >= CNCfifo_Limit && s != kResultLimit) {
                // The program thread can sleep until there is room. Without it the caller has to
                // keep the idle loop going, or nothing would move on while it waits.
                if (fUseThread.load()) {
                    // Woken when the fill has fallen to the batch mark, the
                    // machine leaves its limits, or a stop or request
                    // arrives; the wait never looks at the clock in between.
                    if (Dodizoduvuvev::Sim_WaitForRoom(
                            CNCfifo_Limit, Dodizoduvuvev::kSimWaitGuardMs, &RoomWaitInterrupted))
                        SpecialSleep(0);
                    else
                        SpecialSleep(ThreadSleepMS);
                } else
                    meridal::MachineIdleLoop();
                s = UpdatePositionFromController();
                if (s == kResultLimit)
                    LimitHit();
                // Also ends the wait after LimitHit, whose e-stop makes the test true.
                if (StopOrEmStop())
                    return;
            }
        }
        // Tested again just before the command, as a stop may have come while the record was
        // fetched or the queue was full.
        if (StopOrEmStop())
            return;
        Process_G_Command(&record, skip);
        if (!skip) {
            // A sleep of 0 still carries out requests that other threads have left for this one.
            SpecialSleep(0);
            if (StopOrEmStop())
                return;
        }
    }
}

// ---- the thread
// ----------------------------------------------------------------------------------

void GProgramThread(void* textArg) {
    // Owns the text and frees it once it is split. The text must come from the allocator that
    // __farfree_Ex1 belongs to, as HeapCopy makes it.
    char* text = static_cast<char*>(textArg);
    GProgramThreadCount.fetch_add(1, std::memory_order_acq_rel);
    RaiseThreadPriority();
    meridal::platform::SetMinimalTimerSlack();
    InitThread8087();
    programStartTime = __GetTime();
    const uint64_t startMs = meridal::platform::NowMs();
    dwEndOfProgEvent.store(0);
    auto& hooks = meridal::GetProgramThreadHooks();
    if (hooks.keepAwake)
        hooks.keepAwake(true);

    fProgramThread_Stopped.store(false, std::memory_order_release);
    // These are cleared before Started is raised, because StartThread returns on that flag and its
    // caller may ask for a stop straight away.
    fProgramStop.store(false);
    fProgramEndReached.store(false);
    toolRecordSeen.store(false);
    fProgramThread_Started.store(true, std::memory_order_release);
    SignalThreadState();

    Total_GLines.store(0);
    fATC_Proc_Active.store(false);
    CNCMachine_ProgramStop.store(false);
    // A manual change runs as an MDI text whose tool word must not start a
    // second change: the user's request (mode 2) is kept for it.
    if (!fManualToolChange.load()) {
        CNCMachine_ToolChange.store(-1);
        CNCMachine_ToolChangeInProgress.store(0);
    }
    CNCMachine_MessageToolChange.store(0);
    StatusChanged();
    CNCMachine_ProgramProgress.store(0);
    ClearGCodeComment();
    // Code 0 with line -1 means that nothing has been run or gone wrong yet.
    SetResult(0, -1);
    FreeArrayProcessedGCodes();
    Set_SoftLimit(true, true);

    // Has to come before the first line, while the Cur values still show the state the machine was
    // left in.
    if (Skip_Start_Line.load() > 0)
        InitSkipGcode();

    std::vector<std::string> lines = SplitLines(text);
    __farfree_Ex1(&text);
    fUseThread.store(true);
    Tarray* fresh = nullptr;
    InitGCode_Line(&fresh);
    PublishArray(fresh);

    // Without an array no line is run, but the end moves and the clean-up below still take place.
    if (fresh) {
        TellInterpreterPosition(true);
        const int n = static_cast<int>(lines.size());
        Total_GLines.store(n);
        bool previousSkipped = false;
        for (int i = 0; i < n; ++i) {
            std::string& line = lines[static_cast<size_t>(i)];
            if (line.size() > kMaxLine)
                line.resize(kMaxLine);
            // A program end keeps the line that ended it as the last one run.
            if (fProgramEndReached.load())
                break;
            const int endLine = Skip_End_Line.load();
            if (endLine > 0 && i > endLine)
                break;
            // Set before the empty-line test, so blank lines count as reached as well.
            LastProcessed_GLine.store(i);
            if (fTerminateApplication || StopOrEmStop())
                break;
            if (line.empty())
                continue;
            const bool skip = i < Skip_Start_Line.load();
            // True once, at the first non-empty line from the start line on, and only if a line
            // before it was skipped. The machine must reach the tracked state before this line is
            // interpreted.
            if (previousSkipped && !skip) {
                EndSkipGcode();
                StatusChanged();
            }
            previousSkipped = skip;
            Process_Single_GCode_Line(i, line.c_str(), skip);
            if (!skip) {
                if (EmStop.load())
                    break;
                const bool serve = CNCMachine_ToolChangeInProgress.load() != 0 &&
                                   (!fManualToolChange.load() || toolRecordSeen.load());
                if (serve && !fProgramStop.load()) {
                    // The user's request names no new tool: the broken-tool state is reset and the
                    // change is started for the tool already selected.
                    if (CNCMachine_ToolChangeInProgress.load() == 2) {
                        ResetBrokenTool();
                        StartToolChangeCommand(CurrentSelectedTool.load(), 2);
                        if (EmStop.load())
                            break;
                    }
                    Process_ToolChange_Program();
                    if (EmStop.load())
                        break;
                }
                // With four lines the last one gives 3 * 100 / 5 = 60 percent; the value 100 is
                // set further down.
                CNCMachine_ProgramProgress.store((i * 100) / (n + 1));
            }
        }
    }
    // A run without an error gets its last line stored with code 0; an error keeps the line it was
    // stored with.
    if (ResultCode() == 0)
        SetResult(0, LastProcessed_GLine.load());
    // The per-line share never reaches 100 (the last line gives n-1 of n+1);
    // a run that went to its end is done whole.
    if (fresh && ResultCode() == 0 && !StopOrEmStop() && !fTerminateApplication)
        CNCMachine_ProgramProgress.store(100);
    UnInitGCode_Line();
    lines.clear();

    fToolHolderOperationlInProgress.store(true);
    if (fProgramStop.load())
        Dodizoduvuvev::SimStop();
    UpdatePositionFromController();
    meridal::platform::SleepMs(50);
    GetStatusUntilInPosition();
    meridal::platform::SleepMs(50);
    const uint8_t r = GetStatusUntilInPosition();
    meridal::platform::SleepMs(10);
    // Switched off only after the waits above, so the spindle does not stop while the last moves
    // are still cutting.
    SpindleON(false);
    MistON(false);
    UpdatePositionFromController();
    if (r == kResultLimit)
        LimitHit();
    fManualToolChange.store(false);

    // An MDI line leaves the machine where it ended, so that the next one can go on from there.
    // After an e-stop no end move is sent.
    if (!EmStop.load() && !fMDICommand.load()) {
        const int32_t z = Get_Safe_RapidHeight();
        if (!fDoNotResetDC4080) {
            // The tool is raised before it travels sideways. A stop by the user still gets this
            // lift, but not the move to the end position.
            if (CurZ.load() < z) {
                CNCMachineSlowMove(CurX.load(), CurY.load(), z, Find_Home_Rapid_SpeedSPS, 0, true);
                WaitAndRead();
            }
            if (!EmStop.load() && !fProgramStop.load()) {
                // Without parking, the end position is 10,000 steps, or 1 inch, on the negative
                // side of X zero, at Y 0.
                int32_t px = -10000, py = 0;
                if (fGotoParkPositionAtEnd) {
                    px = meridal::InchToSteps(GetDeskWidth());
                    py = meridal::InchToSteps(GetDeskHeight() - Desk_Offset_Y_Top -
                                              Desk_Offset_Y_Bottom);
                }
                CNCMachineSlowMove(px, py, CurZ.load(), Find_Home_Rapid_SpeedSPS, 0, true);
                WaitAndRead();
            }
        }
    }
    Set_SoftLimit(true, true);
    // Given back only here, because the test before the end moves still needs it.
    fMDICommand.store(false);
    ClearSkipMode();
    ClearGCodeComment();

    char stamp[32];
    DumpMessageTTY("%s\n", get_timedate(stamp, true));
    // The clock counts in units of 2 ms, so 30,000 units are 60 seconds.
    DumpMessageTTY("Program Time: %u sec\n\n",
                   static_cast<unsigned>((__GetTime() - programStartTime) * 2u / 1000u));

    fATC_Proc_Active.store(false);
    ResetBrokenTool();
    fToolHolderOperationlInProgress.store(false);
    StatusChanged();
    meridal::MachinePostMessage(meridal::kMsgEndOfProgram, 0, 0);
    if (hooks.keepAwake)
        hooks.keepAwake(false);
    // Cleared before the left requests are carried out: no further SpecialSleep of this thread
    // will pick them up, so what is still waiting is dealt with now.
    fUseThread.store(false);
    CarryOutLeftRequests();
    StatusChanged();
    dwGProgramThreadID.store(-1);
    {
        std::lock_guard<std::mutex> g(resultLock);
        // Stored before Stopped is raised, so whoever waits for the end reads the final time, end
        // moves included.
        lastResult.machineMs = meridal::platform::NowMs() - startMs;
    }
    GProgramThreadCount.fetch_sub(1, std::memory_order_release);
    // Must stay behind all other work on shared state, because from here on another program may be
    // started.
    fProgramThread_Stopped.store(true, std::memory_order_release);
    SignalThreadState();
}

// ---- starting ----------------------------------------------------------------------------------

bool meridal::RunG_Ex(const char* text) {
    // Refused while a program or an MDI line is in progress. A null text starts nothing and gives
    // false, yet the buttons are still updated.
    if (fProgramThread_Started.load() && !fProgramThread_Stopped.load())
        return false;
    if (fMDICommand.load())
        return false;
    LastProcessed_GLine.store(0);
    bool started = false;
    if (text) {
        ConsoleTime("\n%s\n");
        ResetBrokenTool();
        started = StartThread(text);
    }
    if (auto& h = GetProgramThreadHooks(); h.updateButtons)
        h.updateButtons();
    return started;
}

bool meridal::MDICommand(const char* text) {
    // The exchange stands last, so a call refused for the earlier reasons does not leave the flag
    // set. Of two calls at the same moment only one sees false and goes on.
    if (!text || IsGProgramActive() || fMDICommand.exchange(true))
        return false;
    if (!StartThread(text)) {
        fMDICommand.store(false);
        return false;
    }
    StatusChanged();
    return true;
}

void meridal::JoinProgramThread() {
    // The lock is held for the whole wait, so a new start has to wait as well.
    std::lock_guard<std::mutex> g(threadLock);
    if (programThread.Joinable())
        programThread.Join();
}

bool meridal::JoinProgramThread(uint32_t ms) {
    const auto running = [] {
        return fProgramThread_Started.load(std::memory_order_acquire) &&
               !fProgramThread_Stopped.load(std::memory_order_acquire);
    };
    // A program that was never started counts as not running and gives true. The join after it is
    // short, since the thread raises Stopped at its very end; on a timeout the thread is left
    // running and unjoined.
    if (!WaitForThreadState(ms, [&] { return !running(); }))
        return false;
    JoinProgramThread();
    return true;
}

// ---- stopping and ending ------------------------------------------------------------------------

void SetEndOfProgramAction(uint32_t actions) {
    dwEndOfProgramAction.store(actions);
}

void ClearEndOfProgramAction() {
    dwEndOfProgramAction.store(0);
    dwEndOfProgEvent.store(0);
}

void EndOfProgramActionProc() {
    // While a program is active the action stays pending for a later call.
    if (dwEndOfProgramAction.load() == 0 || IsGProgramActive())
        return;
    // After a stop the action is dropped, so the machine does not move by itself once the user has
    // halted it.
    if (fProgramStop.load() || EmStop.load()) {
        ClearEndOfProgramAction();
        return;
    }
    auto& h = meridal::GetProgramThreadHooks();
    const bool window = h.mainWindowExists && h.mainWindowExists();
    // Bit 0 asks for parking. It is done only with a main window present and nothing else moving
    // the machine; otherwise the action is cleared without being carried out.
    if ((dwEndOfProgramAction.load() & 1) && window && HomeInProgress.load() == 0 &&
        !Jogging.load() && !fUseThread.load()) {
        // Z goes to its home first, and the sideways jog follows.
        MoveToHomePos_Z(false);
        if (h.jogChase)
            h.jogChase(GetDeskWidth() - ParkLimitOffset,
                       Desk_Offset_Y_Top + Desk_Offset_Y_Bottom + ParkLimitOffset);
        if (h.updateButtons)
            h.updateButtons();
    }
    ClearEndOfProgramAction();
}

void meridal::On_WM_MERID_END_PROGRAM_EVENT() {
    platform::SleepMs(20);
    SaveToolTableATC();
    dwEndOfProgEvent.fetch_add(1);
}

void meridal::On_WM_END_OF_PROC_ACTION() {
    if (!EmStop.load())
        EndOfProgramActionProc();
    ClearEndOfProgramAction();
}

void meridal::StopButtonClick() {
    // Dropped first, so the end of the stopped run cannot set off the action.
    ClearEndOfProgramAction();
    if (IsGProgramActive()) {
        // Set before the waiters are woken, so a program waiting for room in the queue finds the
        // stop when it looks.
        fProgramStop.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        MachineCursorWait();
        platform::SleepMs(100);
        if (auto& h = GetProgramThreadHooks(); h.caretToLine)
            h.caretToLine(LastProcessed_GLine.load());
        MachineCursorArrow();
    } else {
        // With no program running the button takes back a stop left from an earlier run, which
        // IsStop would otherwise go on reporting.
        fProgramStop.store(false);
    }
}
