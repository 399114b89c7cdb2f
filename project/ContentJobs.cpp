#include "project/ContentJobs.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/DebugLog.h"
#include "foundation/ThreadSetup.h"
#include "foundation/Utils.h"
#include "geometry/PolygonMerge.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/JobSpin.h"

std::atomic<uint8_t> ThreadsMT{0};
std::atomic<uint8_t> ObjThreadsMT{0};
std::atomic<uint8_t> MaxThreadsMT{16};
int32_t SetupMaxThreadsMT = 16;
std::atomic<uint8_t> MaxAllowedThreadsMT{4};

namespace meridal {
namespace {
// The job signal: a count that every worker raises when it reports in or
// ends. A waiter notes the count, tests what it waits for, and then waits
// for the count to move. It spins briefly first; only a waiter that goes to
// sleep registers in g_sleepers, so a signal nobody sleeps on is one atomic
// increment. Raising the count and reading the sleepers (signal side), and
// registering and reading the count (wait side), are sequentially
// consistent, so a sleeper is always woken.
std::mutex g_signalMutex;
std::condition_variable_any g_signal;
std::atomic<uint64_t> g_signalCount{0};
std::atomic<int> g_sleepers{0};
thread_local uint64_t t_noted = 0;

bool ThreadAllowed(const void* owner) {
    auto allow = ContentJobHooks().AllowThreadStart;
    return !allow || allow(owner);
}

void ContentJobEntry(void* slot) {
    cncObject_Thread(static_cast<CNCOBJECT_JOB*>(slot));
}

void PlacementJobEntry(void* placement) {
    cncObj_Thread(static_cast<CNCObj*>(placement));
}

// Polls flag (set by a worker before it signals) every ms until it is set.
void WaitForFlag(const std::atomic<uint8_t>& flag, uint32_t ms) {
    for (;;) {
        NoteJobSignals();
        if (flag.load(std::memory_order_acquire))
            return;
        WaitJobSignal(ms);
    }
}
} // namespace

int ContentCalcConflicts_Pro(CNCObject* content, int type, int& count) {
    return content->CalcConflicts_Pro(type, count);
}

bool AllowEveryThreadStart(const void*) {
    return true;
}

CONTENT_JOB_HOOKS& ContentJobHooks() {
    static CONTENT_JOB_HOOKS hooks;
    return hooks;
}

void SignalJobs() {
    g_signalCount.fetch_add(1, std::memory_order_seq_cst);
    if (g_sleepers.load(std::memory_order_seq_cst) != 0) {
        // Taking the mutex orders this signal after a sleeper's last test.
        { std::lock_guard lock(g_signalMutex); }
        g_signal.notify_all();
    }
}

bool TryTakeWorkerPlace() {
    ScopedLockMT lock;
    if (ThreadsMT.load() >= MaxThreadsMT.load())
        return false;
    ThreadsMT.fetch_add(1);
    return true;
}

void ReleaseWorkerPlace() {
    {
        ScopedLockMT lock;
        ThreadsMT.fetch_sub(1);
    }
    SignalJobs();
}

void NoteJobSignals() {
    t_noted = g_signalCount.load(std::memory_order_seq_cst);
}

void WaitJobSignal(uint32_t ms) {
    const uint64_t noted = t_noted;
    auto moved = [noted] { return g_signalCount.load(std::memory_order_seq_cst) != noted; };
    if (!SpinUntil(moved)) {
        g_sleepers.fetch_add(1, std::memory_order_seq_cst);
        {
            std::unique_lock lock(g_signalMutex);
            platform::WaitFor(g_signal, lock, ms, moved);
        }
        g_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
    t_noted = g_signalCount.load(std::memory_order_seq_cst);
}

} // namespace meridal

int GetThreadsMT() {
    meridal::ScopedLockMT lock;
    return ThreadsMT.load();
}

int GetObjThreadsMT() {
    meridal::ScopedLockMT lock;
    return ObjThreadsMT.load();
}

int GetTotalThreadsMT() {
    meridal::ScopedLockMT lock;
    return ThreadsMT.load() + ObjThreadsMT.load();
}

int GetNumProcessors() {
    if (auto hook = meridal::ContentJobHooks().NumProcessors)
        return hook();
    return std::max(1u, std::thread::hardware_concurrency());
}

void UpdateMaxThreadsMT() {
    int n = std::min({static_cast<int>(SetupMaxThreadsMT), GetNumProcessors(),
                      static_cast<int>(MaxAllowedThreadsMT.load())});
    n = std::clamp(n, 1, 255);
    MaxThreadsMT = static_cast<uint8_t>(n);
    meridal::SetPolygonMergeThreadLimit(n);
    ErrorPrintf("MaxThreadsMT = %i\n", n);
}

// The slot counts itself in ThreadsMT from the moment its start is admitted,
// under the same lock as the admission test: two contents calculating on
// different placement threads could otherwise both pass the test before
// either worker had raised the counter, and run more jobs than the limit.
bool cncObject_MultiThread_Proc(CNCObject* content, int job) {
    if (!content || job < 0 || job >= meridal::kContentJobSlots)
        return false;
    for (;;) {
        meridal::NoteJobSignals();
        if (meridal::TryTakeWorkerPlace())
            break;
        meridal::WaitJobSignal(50);
    }
    CNCOBJECT_JOB& slot = content->Jobs[job];
    if (slot.Thread.Joinable())
        slot.Thread.Join();
    slot.JobNumber = job;
    slot.Owner = content;
    slot.ThreadHandle = -1;
    slot.Started.store(0, std::memory_order_release);
    slot.Finished.store(0, std::memory_order_release);
    slot.Completed.store(0, std::memory_order_release);
    slot.Running.store(0, std::memory_order_release);
    const bool ok = meridal::ThreadAllowed(&slot) &&
                    slot.Thread.Start(&meridal::ContentJobEntry, &slot, meridal::kWorkerStackBytes);
    if (!ok) {
        meridal::ReleaseWorkerPlace();
        ErrorPrintf("Job %i: the worker thread could not be started\n", job);
        return false;
    }
    slot.ThreadHandle = 0;
    meridal::WaitForFlag(slot.Started, 10);
    return true;
}

void cncObject_Thread(CNCOBJECT_JOB* slot) {
    InitThread8087();
    // ThreadsMT was raised for this worker when its start was admitted.
    slot->Running.store(1, std::memory_order_release);
    slot->Started.store(1, std::memory_order_release);
    meridal::SignalJobs();
    const int job = slot->JobNumber;
    if (slot->Owner && job >= 0 && job < meridal::kUsedJobSlots) {
        if (auto body = meridal::ContentJobHooks().Bodies[job]) {
            int argument = 0;
            if (job >= 3 && job <= 9)
                argument = job - 3;
            else if (job >= 10 && job <= 16)
                argument = job - 10;
            else if (job >= 17 && job <= 84)
                argument = (job - 17) % 17;
            else if (job >= 85)
                argument = job - 85;
            body(slot->Owner, argument);
        }
        slot->Completed.store(1, std::memory_order_release);
    }
    {
        meridal::ScopedLockMT lock;
        ThreadsMT.fetch_sub(1);
    }
    slot->Running.store(0, std::memory_order_release);
    slot->Finished.store(1, std::memory_order_release);
    meridal::SignalJobs();
}

// Like the content slots, the placement counts itself in ObjThreadsMT when
// its admission passes, under the lock of the test.
bool cncObj_MultiThread_Proc(CNCObj* placement) {
    if (!placement)
        return false;
    CNCOBJ_JOB& job = placement->Job;
    for (;;) {
        meridal::NoteJobSignals();
        {
            meridal::ScopedLockMT lock;
            const bool contentBusy = placement->Obj && placement->Obj->CalcRunning.load();
            if (ThreadsMT.load() + ObjThreadsMT.load() < MaxThreadsMT.load() &&
                !job.Running.load() && !contentBusy) {
                ObjThreadsMT.fetch_add(1);
                break;
            }
        }
        if (auto sleep = meridal::ContentJobHooks().MultiThreadSleep)
            sleep(50);
        else
            meridal::WaitJobSignal(50);
    }
    if (job.Thread.Joinable())
        job.Thread.Join();
    job.ThreadHandle = -1;
    job.Started.store(0, std::memory_order_release);
    job.Finished.store(0, std::memory_order_release);
    const bool ok = meridal::ThreadAllowed(&job) &&
                    job.Thread.Start(&meridal::PlacementJobEntry, placement,
                                     meridal::kWorkerStackBytes);
    if (!ok) {
        {
            meridal::ScopedLockMT lock;
            ObjThreadsMT.fetch_sub(1);
        }
        meridal::SignalJobs();
        ErrorPrintf("Placement job: the thread could not be started\n");
        return false;
    }
    job.ThreadHandle = 0;
    meridal::WaitForFlag(job.Started, 10);
    return true;
}

void cncObj_Thread(CNCObj* placement) {
    InitThread8087();
    CNCOBJ_JOB& job = placement->Job;
    CNCObject* content = placement->Obj;
    if (content) {
        content->CalcReady.store(0, std::memory_order_release);
        content->CalcRunning.store(1, std::memory_order_release);
        job.Running.store(1, std::memory_order_release);
        job.Started.store(1, std::memory_order_release);
        meridal::SignalJobs();
        const auto& hooks = meridal::ContentJobHooks();
        bool result = false;
        int count = job.ResultCount ? *job.ResultCount : 0;
        switch (job.JobKind) {
        case 1:
            result = content->Calculate(false);
            break;
        case 2:
            result = content->ProcessRubout(job.RuboutArg);
            break;
        case 3:
            result = content->CalcForcedInsulation_Pro(job.ToolIndex, count) != 0;
            break;
        case 4:
            result = content->InsulationProblemDetector(job.ToolIndex, count) != 0;
            break;
        case 5:
            result = hooks.CalcConflicts_Pro &&
                     hooks.CalcConflicts_Pro(content, job.ToolIndex, count) != 0;
            break;
        default:
            break;
        }
        if (job.JobKind >= 3 && job.JobKind <= 5 && job.ResultCount)
            *job.ResultCount = count;
        job.Result.store(result ? 1 : 0, std::memory_order_release);
        content->CalcRunning.store(0, std::memory_order_release);
        content->SetMTPS(nullptr);
        job.Running.store(0, std::memory_order_release);
        content->CalcReady.store(1, std::memory_order_release);
    } else {
        job.Started.store(1, std::memory_order_release);
        meridal::SignalJobs();
    }
    {
        meridal::ScopedLockMT lock;
        ObjThreadsMT.fetch_sub(1);
    }
    job.Finished.store(1, std::memory_order_release);
    meridal::SignalJobs();
}
