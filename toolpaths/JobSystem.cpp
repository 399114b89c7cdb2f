/*
 * Runs the main thread's side of a calculation round. InstallToolPathJobs puts the job bodies and
 * wait functions into the content jobs' hooks once at start-up. CalcMaxThreads then limits the
 * threads by weighing memory against the estimate of CalcMaxObjectsMemory, and WaitMultiThread
 * loops over the placements, calling MultiThreadSleep until their jobs have ended. Both wait
 * functions share one refresh deadline and reach the main window only through JobSystemHooks,
 * whose empty entries are skipped.
 */
#include "toolpaths/JobSystem.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/BusyCursor.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Utils.h"
#include "gerber/ApertureCircle.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "toolpaths/ForcedInsulation.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutPasses.h"

uint32_t dwMultiThreadSleepUpdateProgress = 0;
int32_t dwUniqueCncObjectID = 0;

namespace {
// Border counted round each content in the memory estimate, inches.
constexpr double kSafeBorderInches = 0.25;

} // namespace

namespace meridal {

uint64_t ReadMemAvailable() {
    FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f)
        return 0;
    char text[4096];
    // One byte is held back for the terminator that the text search in ParseMemAvailable needs.
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    return ParseMemAvailable(text);
}

uint64_t ProgramUsedMemory() {
    return GetUsedMemory();
}

JOB_SYSTEM_HOOKS& JobSystemHooks() {
    static JOB_SYSTEM_HOOKS hooks;
    return hooks;
}

// Takes the number after the label and scales it from kB to bytes: "MemAvailable:   2048 kB" gives
// 2048 * 1024 = 2097152. A null text, a missing label or a missing number gives 0.
uint64_t ParseMemAvailable(const char* text) {
    const char* at = text ? std::strstr(text, "MemAvailable:") : nullptr;
    if (!at)
        return 0;
    at += std::strlen("MemAvailable:");
    // std::from_chars does not skip leading blanks itself, so without this loop the padded number
    // would fail to parse.
    while (*at == ' ' || *at == '\t')
        ++at;
    uint64_t kb = 0;
    const auto r = std::from_chars(at, at + std::strlen(at), kb);
    // The second test keeps the multiplication by 1024 from overflowing.
    if (r.ec != std::errc() || kb > UINT64_MAX / 1024)
        return 0;
    return kb * 1024;
}

void InstallToolPathJobs() {
    auto& h = ContentJobHooks();
    h.Bodies[0] = [](CNCObject* c, int) { InsulationVector1(c); };
    h.Bodies[1] = [](CNCObject* c, int) { InsulationVector2(c); };
    // Passes 0 to 6 take entries 3 to 9 for their paths and 10 to 16 for their intersections. The
    // pass number reaches a body as its argument; p only selects the entry here.
    for (int p = 0; p < 7; ++p) {
        h.Bodies[3 + p] = [](CNCObject* c, int pass) { InsulationVector3(pass, c); };
        h.Bodies[10 + p] = [](CNCObject* c, int pass) { InsulationIntersection(pass, c); };
    }
    InstallForcedInsulationJobs();
    InstallRuboutJobs();
    h.MultiThreadSleep = &MultiThreadSleep;
    h.WindowWait = &ContentWindowWait;
    GetUtilsHooks().updateMaxThreads = [] {
        // Sets MaxAllowedThreadsMT first, so the new limit is in place when UpdateMaxThreadsMT
        // runs.
        CalcMaxThreads();
        UpdateMaxThreadsMT();
    };
}

} // namespace meridal

// Adds up, for each counted content, its area with border times a weight for its items and the
// number of passes. At 1000 DPI the margin is 500, so a 2000 by 1000 content with 6000 items and
// only T0 enabled counts (1 + 1) * 1 * 1500 * 2500 = 7500000.
double CalcMaxObjectsMemory(int* objects) {
    int count = 0;
    const double dpi = ::DIS.DPI > 0 ? ::DIS.DPI : 1000.0;
    const double margin = std::floor(2 * kSafeBorderInches * dpi + 0.5);
    int passes = 1;
    for (int i = 1; i < 8; ++i)
        passes += GTS.InsulateEnabled[i] ? 1 : 0;
    // The first pass weighs 1 and each further one 0.5: three passes give a factor of 2.
    const float factor = static_cast<float>(passes * 0.5 + 0.5);
    const int32_t stamp = ++dwUniqueCncObjectID;
    double sum = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        CNCObject* c = obj ? obj->Obj : nullptr;
        if (!c || c->unique_count_id == stamp)
            continue;
        if (c->ObjectType == 2 || c->ObjectType == 5) {
            ++count;
            sum += (c->GetGerberInfoItems() / 6000.0 + 1.0) * factor * (c->GetHeight() + margin) *
                   (c->GetWidth() + margin);
        }
        // Contents of other types are stamped too, so a later placement sharing one skips it at
        // once.
        c->unique_count_id = stamp;
    }
    if (objects)
        *objects = count;
    return sum;
}

void CalcMaxThreads() {
    const auto& hooks = meridal::JobSystemHooks();
    const double available = static_cast<double>(
        hooks.AvailableMemory ? hooks.AvailableMemory() : meridal::ReadMemAvailable());
    const double used =
        static_cast<double>(hooks.UsedMemory ? hooks.UsedMemory() : meridal::ProgramUsedMemory());
    int objects = 0;
    const double estimate = CalcMaxObjectsMemory(&objects);
    // The floor of 10000000 keeps an empty desk from dividing by zero. With 1000 million bytes in
    // total and an estimate of 400 million, n is floor(2.5 + 1) = 3 and the limit 16, so 8
    // processors allow 8 threads and 32 allow 16. Even with both memory figures at 0, n is 1 and
    // the limit 8.
    const double n = std::floor((available + used) / std::max(10000000.0, estimate) + 0.5 + 0.5);
    const double limit = 4 * n + 4;
    const int processors = GetNumProcessors();
    int allowed = 1;
    if (limit > processors)
        allowed = processors;
    else if (limit > 0)
        allowed = static_cast<int>(limit);
    // The limit is stored in one byte, so it must stay within 1 to 255.
    MaxAllowedThreadsMT = static_cast<uint8_t>(std::clamp(allowed, 1, 255));
    constexpr double mb = 1048576.0;
    ErrorPrintf("MaxThreads: %i/%i (Est:%.2fMB, %i, Max:%.2fMB, Used:%.2fMB)\r\n", allowed,
                static_cast<int>(limit), estimate / mb, objects, available / mb, used / mb);
}

void MultiThreadSleep(uint32_t ms) {
    const auto& hooks = meridal::JobSystemHooks();
    {
        // Held for the progress figures and redraws only; the block ends before events run and
        // before the wait.
        meridal::ScopedLockMTD lock;
        const uint32_t now = __GetTime();
        if (gMTPS && ItemsgMTPS.load() > 0 &&
            meridal::platform::DeadlineReached(now, dwMultiThreadSleepUpdateProgress)) {
            double sum = 0;
            int placements = 0;
            for (int32_t i = 0; i < cncObjs_Items; ++i) {
                CNCObj* obj = lpCNCObjs[i];
                CNCObject* c = obj ? obj->Obj : nullptr;
                if (!c)
                    continue;
                ++placements;
                if (c->Drill) {
                    // A drill placement counts as complete: 10300 is 100 percent of the 103 it is
                    // divided by below. Beside a content whose entries sum to 5150, the bar shows
                    // 15450 / 206 = 75.
                    sum += 10300;
                } else {
                    for (const auto& p : c->Progress)
                        sum += p.load(std::memory_order_acquire);
                }
                if (!c->CalcRunning.load() && c->CalcReady.load()) {
                    // Cleared before drawing, so one finished calculation is drawn once and not on
                    // each refresh.
                    c->CalcReady.store(0);
                    if (hooks.DrawCNCObj)
                        hooks.DrawCNCObj(obj);
                }
            }
            const int percent =
                placements ? static_cast<int>(std::floor(sum / (placements * 103.0) + 0.5)) : 100;
            if (hooks.UpdateFormProcess)
                hooks.UpdateFormProcess(percent);
            dwMultiThreadSleepUpdateProgress = now + 167;
        }
    }
    if (hooks.ProcessEvents)
        hooks.ProcessEvents();
    meridal::WaitJobSignal(ms);
}

void ContentWindowWait(CNCObject* content, uint32_t ms) {
    const auto& hooks = meridal::JobSystemHooks();
    const uint32_t now = __GetTime();
    // Without a content only the refresh is left out; events and the wait still follow.
    if (content && meridal::platform::DeadlineReached(now, dwMultiThreadSleepUpdateProgress)) {
        // Only this content calculates: the other placements' figures would
        // hold the bar still.
        double sum = 0;
        for (const auto& p : content->Progress)
            sum += p.load(std::memory_order_acquire);
        if (hooks.UpdateFormProcess)
            hooks.UpdateFormProcess(static_cast<int>(std::floor(sum / kProgressEntries + 0.5)));
        dwMultiThreadSleepUpdateProgress = now + 167;
    }
    if (hooks.ProcessEvents)
        hooks.ProcessEvents();
    meridal::WaitJobSignal(ms);
}

void InitGlobalProgress(int32_t) {}
void SetGlobalProgress(int32_t) {}
void IncrementGlobalProgress() {}

bool WaitMultiThread() {
    if (MaxThreadsMT.load()) {
        // Waiting lets events run, so a placement already passed may be running again by the end
        // of the first sweep; the second sweep waits for it.
        for (int pass = 0; pass < 2; ++pass)
            for (int32_t i = 0; i < cncObjs_Items; ++i) {
                CNCObj* obj = lpCNCObjs[i];
                for (;;) {
                    meridal::NoteJobSignals();
                    if (!obj || !obj->Job.Running.load(std::memory_order_acquire))
                        break;
                    MultiThreadSleep(20);
                }
            }
    }
    // The round pens of this round go; the next round traces what it needs.
    UnInstallArrayApertureCyrcle();
    dwMultiThreadSleepUpdateProgress = 0;
    return true;
}

void MultiThreadFreeMTPS(bool hide) {
    MultiThreadFreeMTPS_Ex();
    if (hide)
        if (const auto& h = meridal::MainCommandsHooks().HideFormProcess; h)
            h();
    // Runs whether or not the window is hidden, so each call must match one raised level of the
    // busy cursor.
    CursorARROW();
}
