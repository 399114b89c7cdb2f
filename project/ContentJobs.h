#pragma once
// The two levels of calculation threads: the job slots of a board content
// and the placement threads (each job runs on a reused worker thread, see
// JobWorkers.h), the running-thread counters they share and the thread limit.
//
// Threads: the counters change only under LockMT. Workers signal whenever
// they report in or end; every wait here spins briefly and then waits for
// that signal with a timeout through the platform clock, so a wait ends as
// soon as what it waits for has happened and at the latest after the poll
// time.

#include <atomic>
#include <cstddef>
#include <cstdint>

class CNCObject;
class CNCObj;
struct CNCOBJECT_JOB;

// Running content worker jobs (including a content rendering a pass image or
// computing a stencil on its calculating thread).
extern std::atomic<uint8_t> ThreadsMT;
// Running placement threads and content-level operations (loading, rubout).
extern std::atomic<uint8_t> ObjThreadsMT;
// The limit both kinds of thread share; never 0 once set.
extern std::atomic<uint8_t> MaxThreadsMT; // 16 until first set
// The configured maximum ("Multithreading2"); main thread.
extern int32_t SetupMaxThreadsMT;
extern std::atomic<uint8_t> MaxAllowedThreadsMT; // by the memory estimate, 4 at start

int GetThreadsMT();
int GetObjThreadsMT();
int GetTotalThreadsMT();

// MaxThreadsMT := max(1, min(SetupMaxThreadsMT, processors, MaxAllowedThreadsMT));
// logs "MaxThreadsMT = %i\n". Main thread, no calculation running.
void UpdateMaxThreadsMT();
// Processor count the limit uses (the hook when installed, else the system's).
int GetNumProcessors();

// Starts job `job` (0..92) of the content in the slot of the same number.
// Waits while ThreadsMT >= MaxThreadsMT, then until the worker reports in.
// False when the thread could not be started (the slot stays not started).
bool cncObject_MultiThread_Proc(CNCObject* content, int job);
// Body of a content job thread.
void cncObject_Thread(CNCOBJECT_JOB* slot);

// Starts the placement's thread for the job already filled into its record:
// waits (through the sleep hook) until ThreadsMT + ObjThreadsMT < MaxThreadsMT
// and the placement is free, then until the thread reports in. Main thread.
bool cncObj_MultiThread_Proc(CNCObj* placement);
void cncObj_Thread(CNCObj* placement);

namespace meridal {

// One job body: the content and the job's argument (pass or tool index).
using ContentJobBody = void (*)(CNCObject* content, int argument);
inline constexpr int kContentJobSlots = 103;
inline constexpr int kUsedJobSlots = 93;
inline constexpr std::size_t kWorkerStackBytes = 128000;

// CNCObject::CalcConflicts_Pro of content.
int ContentCalcConflicts_Pro(CNCObject* content, int type, int& count);
// True: the operating system decides whether a worker thread starts.
bool AllowEveryThreadStart(const void* owner);

// Upward calls of the calculation threads, filled at start-up by the
// libraries that own them; an empty entry does nothing (a job without a body
// still counts itself in and out and sets Finished).
struct CONTENT_JOB_HOOKS {
    ContentJobBody Bodies[kUsedJobSlots] = {};
    // The waiting and progress loop of the job system (ms); empty: a plain
    // timed wait on the job signal.
    void (*MultiThreadSleep)(uint32_t ms) = nullptr;
    // A calculation may run on the window's thread (an import calculates its
    // layer there) and then waits there for its own jobs. WindowWaitAllowed
    // tells whether the calling thread may keep the window alive meanwhile:
    // the window's thread, the main window up and its contents closed to
    // input for a computation. WindowWait is then one such wait of up to ms
    // for the content's jobs: the progress window moves and hears its Stop
    // button, the window's queued events run. Either empty, or not allowed:
    // the plain wait on the job signal.
    bool (*WindowWaitAllowed)() = nullptr;
    void (*WindowWait)(CNCObject* content, uint32_t ms) = nullptr;
    // Desk centre for a content of w x h desk pixels.
    bool (*CenterCNCObj)(double w, double h, double* x, double* y) = nullptr;
    // Processor count; empty: std::thread::hardware_concurrency.
    int (*NumProcessors)() = nullptr;
    // The placement-level rubout of a content (the rubout passes); empty:
    // false.
    bool (*ProcessRubout)(CNCObject* content, unsigned long flags) = nullptr;
    // The placement-level conflict check (CNCObject::CalcConflicts_Pro);
    // tests put stand-ins in to time the placement jobs.
    int (*CalcConflicts_Pro)(CNCObject* content, int type, int& count) = &ContentCalcConflicts_Pro;
    // Asked before every thread start with the slot or placement; false
    // makes the start fail as a refused thread would. The program allows
    // every start; tests refuse some.
    bool (*AllowThreadStart)(const void* owner) = &AllowEveryThreadStart;
};
CONTENT_JOB_HOOKS& ContentJobHooks();

// Notes the workers' signals seen so far by this thread. A poll loop calls it
// before it tests its condition, so that a worker ending between the test and
// the wait still ends the wait.
void NoteJobSignals();
// Waits up to ms for a worker signal this thread has not noted yet, then
// notes it: the sleep of every poll loop here. Any thread.
void WaitJobSignal(uint32_t ms);
// Wakes the waits above; called by workers after every counter or flag change.
void SignalJobs();
// Takes one of the MaxThreadsMT worker places when one is free; the test and
// the count are one step under the MT lock, so two threads never both pass
// the test for the last place.
bool TryTakeWorkerPlace();
// Gives a place taken above back and wakes the waits.
void ReleaseWorkerPlace();

} // namespace meridal
