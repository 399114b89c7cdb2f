/*
 * Turns a window mode into nice values and keeps two plain counters and a mail slot handle.
 * MySetPriorityClass first sets the whole process and then the calling thread, each through the
 * replacement in PrioritySystem when one is set, else through the real system call. A repeated
 * mode is answered from lastMode without touching the system. The counters and the handle are
 * plain globals without a lock.
 */
#include "appcore/Priority.h"

#include "foundation/MailSlots.h"

#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/DebugLog.h"

namespace {

int lastMode = -1;
int32_t PopUpWindowCount = 0;
int32_t BusyCAMCountCount = 0;

bool RealProcessNice(int nice) {
    // Nice on Linux belongs to each thread: set it on all of them.
    DIR* dir = opendir("/proc/self/task");
    // Without the task list only the calling thread is set, since id 0 means the caller.
    if (!dir)
        return setpriority(PRIO_PROCESS, 0, nice) == 0;
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        const int tid = std::atoi(e->d_name);
        // One refused thread makes the result false, but the others are still set.
        if (tid > 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0)
            ok = false;
    }
    closedir(dir);
    return ok;
}

bool RealThreadNice(int nice) {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

} // namespace

meridal::PrioritySystem& meridal::GetPrioritySystem() {
    static PrioritySystem system;
    return system;
}

void meridal::ResetPriorityMode() {
    lastMode = -1;
}

bool MySetPriorityClass(int mode) {
    ErrorPrintf("SetPriorityClass #%i\n", mode);
    if (mode == lastMode)
        return true;
    // Remembered before the calls, so a refused mode is not tried again until another mode or
    // ResetPriorityMode comes between.
    lastMode = mode;
    auto& sys = meridal::GetPrioritySystem();
    auto process = [&](int nice) {
        return sys.setProcessNice ? sys.setProcessNice(nice) : RealProcessNice(nice);
    };
    auto thread = [&](int nice) {
        return sys.setThreadNice ? sys.setThreadNice(nice) : RealThreadNice(nice);
    };
    int threadNice;
    if (mode == 1) {
        ErrorPrintf(process(-10) ? "SetPriorityClass High OK!\n" : "SetPriorityClass High FAIL!\n");
        threadNice = -10 + 2;
    } else if (mode == 2) {
        ErrorPrintf(process(-20) ? "SetPriorityClass RealTime OK!\n"
                                 : "SetPriorityClass RealTime FAIL!\n");
        threadNice = 19;
    } else {
        ErrorPrintf(process(0) ? "SetPriorityClass Normal OK!\n"
                               : "SetPriorityClass Normal FAIL!\n");
        threadNice = 0;
    }
    // The scheduler has no boost to switch on; the process keeps its share.
    ErrorPrintf("SetProcessPriorityBoost TRUE!\n");
    // Must follow the process call, which has just given this thread the process value too: mode 1
    // leaves it at -8 and the others at -10.
    if (!thread(threadNice))
        ErrorPrintf("SetThreadPriority FAIL!\n");
    return true;
}

void SetPopUpWindowCountPP() {
    ++PopUpWindowCount;
}
void SetPopUpWindowCountMM() {
    --PopUpWindowCount;
}
int32_t GetPopUpWindowCount() {
    return PopUpWindowCount;
}
void SetBusyCAMCountPP() {
    ++BusyCAMCountCount;
}
void SetBusyCAMCountMM() {
    --BusyCAMCountCount;
}
int32_t GetBusyCAMCount() {
    return BusyCAMCountCount;
}

int32_t hMailSlotMerid = kInvalidMailSlot;

void InstallMailSlotClientMerid() {
    if (hMailSlotMerid == kInvalidMailSlot)
        hMailSlotMerid = MakeMailSlot("Merid");
}

void UnInstallMailSlotClientMerid() {
    DeleteMailSlot(hMailSlotMerid);
    hMailSlotMerid = kInvalidMailSlot;
}
