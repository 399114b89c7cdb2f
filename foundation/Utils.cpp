/*
 * Provides the program's named locks, a running clock, the shared progress table and the start-up
 * and shut-down sequence around them. The locks are recursive mutexes behind install flags: apart
 * from the clock's, they do nothing until their flag is set, which InstallMerid_Utils does. A
 * thread must unlock as often as it locked. Work that belongs to other modules is reached through
 * the function table of GetUtilsHooks, whose null entries are skipped.
 */
#include "foundation/Utils.h"

#include "foundation/Checksum.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "platform/Clock.h"

std::recursive_mutex g_CriticalSectionMdLock;
std::recursive_mutex g_CriticalSectionMdLockSim;
std::recursive_mutex g_CriticalSectionMdLockMd;
std::recursive_mutex g_CriticalSection_Q710;
std::recursive_mutex g_CriticalSectionThreadLock;
std::recursive_mutex g_CriticalSectionMT;
std::recursive_mutex g_CriticalSectionMTD;
std::recursive_mutex g_CriticalSectionGetTime;

std::atomic<bool> fInstallMerid_Utils{false};
std::atomic<bool> fLock_Q710{false};
std::atomic<bool> f_InstallLockMT{false};
std::atomic<bool> f_InstallLockMTD{false};
std::atomic<bool> fInitializedLockID{false};
std::atomic<bool> InitializedGetTime{false};
std::atomic<bool> fInstallLockCNC{false};

// 0 leaves the timer setting off; InstallSystemTimerResolution brings other values into the range
// 500 to 10000.
uint32_t dwMeridSystemTimerResolution = 1000;
const char* szSecSysTimer = "WinSysTimer";

// Changed together with ItemsgMTPS under LockMTD; a null table goes with a count of 0.
MULTITHREAD_PROGRESS_STRUCT* gMTPS = nullptr;
std::atomic<int32_t> ItemsgMTPS{0};

namespace {
// The lock objects are std::recursive_mutex and so always exist; the flags say
// whether a lock is in force, so code that runs before start-up or after
// shutdown neither blocks nor faults.
std::recursive_mutex g_CriticalSectionLockID[8];
std::atomic<bool> fInstallLockThread{false};

uint32_t dwR = 0; // last clock value returned
uint32_t dwO = 0; // last tick count read, halved

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// The flag is read again at the unlock, so it must not change while a thread is between the two
// calls: cleared then, it leaves the mutex held; set then, it unlocks a mutex the thread never
// locked.
void LockIf(std::atomic<bool>& flag, std::recursive_mutex& m) {
    if (flag.load(std::memory_order_acquire))
        m.lock();
}
void UnLockIf(std::atomic<bool>& flag, std::recursive_mutex& m) {
    if (flag.load(std::memory_order_acquire))
        m.unlock();
}
} // namespace

// One table for the whole program, created on the first call. Entries must be filled before
// InstallMerid_Utils for its start-up calls to reach them.
meridal::UtilsHooks& meridal::GetUtilsHooks() {
    static UtilsHooks hooks;
    return hooks;
}

void LockCNC() { LockIf(fInstallLockCNC, g_CriticalSectionMdLock); }
void UnLockCNC() { UnLockIf(fInstallLockCNC, g_CriticalSectionMdLock); }
// The simulator thread and a queuing thread take this lock on every record,
// each for well under a microsecond; a thread that finds it taken tries again
// for a little while before it sleeps, since a sleep and its wake-up cost the
// kernel far more than the wait.
void LockCNCSim() {
    if (!fInstallLockCNC.load(std::memory_order_acquire))
        return;
    for (int i = 0; i < 100; ++i) {
        if (g_CriticalSectionMdLockSim.try_lock())
            return;
        CpuRelax();
    }
    g_CriticalSectionMdLockSim.lock();
}
int UnLockCNCSim() {
    UnLockIf(fInstallLockCNC, g_CriticalSectionMdLockSim);
    return 0;
}
void LockCNCMd() { LockIf(fInstallLockCNC, g_CriticalSectionMdLockMd); }
int UnLockCNCMd() {
    UnLockIf(fInstallLockCNC, g_CriticalSectionMdLockMd);
    return 0;
}
void Lock_Q710() { LockIf(fLock_Q710, g_CriticalSection_Q710); }
void UnLock_Q710() { UnLockIf(fLock_Q710, g_CriticalSection_Q710); }
void LockThread() { LockIf(fInstallLockThread, g_CriticalSectionThreadLock); }
void UnLockThread() { UnLockIf(fInstallLockThread, g_CriticalSectionThreadLock); }
void LockMT() { LockIf(f_InstallLockMT, g_CriticalSectionMT); }
void UnLockMT() { UnLockIf(f_InstallLockMT, g_CriticalSectionMT); }
void LockMTD() { LockIf(f_InstallLockMTD, g_CriticalSectionMTD); }
void UnLockMTD() { UnLockIf(f_InstallLockMTD, g_CriticalSectionMTD); }
// Ids 0 to 7 have a lock each; for any other id both calls do nothing, so a pair stays balanced.
void LockID(int id) {
    if (id >= 0 && id < 8)
        LockIf(fInitializedLockID, g_CriticalSectionLockID[id]);
}
void UnLockID(int id) {
    if (id >= 0 && id < 8)
        UnLockIf(fInitializedLockID, g_CriticalSectionLockID[id]);
}

void InstallLockMT() { f_InstallLockMT.store(true); }
void UnInstallLockMT() { f_InstallLockMT.store(false); }
void InstallLockMTD() { f_InstallLockMTD.store(true); }
void UnInstallLockMTD() { f_InstallLockMTD.store(false); }
void InstallGetTime() { InitializedGetTime.store(true); }
void UnInstallGetTime() { InitializedGetTime.store(false); }
void InstallLockCNC() { fInstallLockCNC.store(true); }
void UnInstallLockCNC() { fInstallLockCNC.store(false); }
// The three CNC mutexes share one flag: any of their installers puts all three in force, and
// UnInstallLockCNC takes all three out, so the Sim and Md uninstallers leave the flag alone.
void InstallLockCNCSim() { fInstallLockCNC.store(true); }
void UnInstallLockCNCSim() {}
void InstallLockCNCMd() { fInstallLockCNC.store(true); }
void UnInstallLockCNCMd() {}
void InstallLockThread() { fInstallLockThread.store(true); }
void UnInstallLockThread() { fInstallLockThread.store(false); }
void Initialize_Lock_Q710() { fLock_Q710.store(true); }
void UnInitialize_Lock_Q710() { fLock_Q710.store(false); }
void InstallLockID() { fInitializedLockID.store(true); }
void UnInstallLockID() { fInitializedLockID.store(false); }

uint32_t __GetTime() {
    // The clock lock is always taken: unlike the Windows critical section it
    // replaces, the mutex exists before start-up, and the read-modify-write of
    // the two words must be atomic whenever two threads read the clock.
    std::lock_guard<std::recursive_mutex> lock(g_CriticalSectionGetTime);
    // Halving makes one unit 2 ms. The result grows by the change since the last call: with dwR
    // 100 and dwO 5000, a t of 5010 returns 110.
    const uint32_t t = meridal::platform::TickCountMs() >> 1;
    uint32_t r = dwR + t - dwO;
    if (t < dwO)
        r += 0x7FFFFFFF;
    dwR = r;
    dwO = t;
    return r;
}

void ResetGetTime() {
    std::lock_guard<std::recursive_mutex> lock(g_CriticalSectionGetTime);
    // With both words 0, the next __GetTime returns the halved tick count itself, not 0.
    dwR = 0;
    dwO = 0;
}

// Sets no timer and returns 0, so the three functions below that test for a non-zero result return
// false.
int NT_NtSetTimerResolution(uint32_t, bool, uint32_t* current) {
    if (current)
        *current = 0;
    return 0;
}

int NT_NtQueryTimerResolution(uint32_t* minimum, uint32_t* maximum, uint32_t* current) {
    for (uint32_t* p : {minimum, maximum, current})
        if (p)
            *p = 0;
    return 0;
}

bool InstallSystemTimerResolution() {
    auto& hooks = meridal::GetUtilsHooks();
    if (hooks.readSettingInt)
        dwMeridSystemTimerResolution = static_cast<uint32_t>(
            hooks.readSettingInt(szSecSysTimer, "Res[ns]", dwMeridSystemTimerResolution));
    if (dwMeridSystemTimerResolution == 0)
        return false;
    // 0 has already returned as "off"; 1 to 499 rise to 500, and 20000 falls to 10000.
    // UnInstallSystemTimerResolution later writes the setting from this same global.
    if (dwMeridSystemTimerResolution <= 499)
        dwMeridSystemTimerResolution = 500;
    else if (dwMeridSystemTimerResolution > 10000)
        dwMeridSystemTimerResolution = 10000;
    uint32_t current = 0;
    return NT_NtSetTimerResolution(dwMeridSystemTimerResolution * 10, true, &current) != 0;
}

bool UnInstallSystemTimerResolution() {
    auto& hooks = meridal::GetUtilsHooks();
    if (hooks.writeSettingInt)
        hooks.writeSettingInt(szSecSysTimer, "Res[ns]", dwMeridSystemTimerResolution);
    if (dwMeridSystemTimerResolution == 0)
        return false;
    uint32_t current = 0;
    return NT_NtSetTimerResolution(dwMeridSystemTimerResolution * 10, false, &current) != 0;
}

bool SetSystemTimerResolution() {
    uint32_t current = 0;
    return NT_NtSetTimerResolution(dwMeridSystemTimerResolution * 10, true, &current) != 0;
}

void InstallMerid_Utils() {
    // The exchange lets one caller through even when two threads arrive together; the other
    // returns at once, perhaps before the first has finished.
    if (fInstallMerid_Utils.exchange(true))
        return;
    chksum_crc32gentab();
    // These locks and the heap are in force before the first hook runs; the Q710 and ID locks
    // follow after the last.
    InstallLockMT();
    InstallLockMTD();
    InstallGetTime();
    InstallLockCNC();
    InstallFarMalloc();
    InstallLockThread();
    InstallSystemTimerResolution();
    auto& hooks = meridal::GetUtilsHooks();
    if (hooks.installMainToolTable)
        hooks.installMainToolTable();
    if (hooks.loadCursors)
        hooks.loadCursors();
    if (hooks.initSpeech)
        hooks.initSpeech();
    Initialize_Lock_Q710();
    InstallLockID();
}

void UnInstallMerid_Utils() {
    if (!fInstallMerid_Utils.exchange(false))
        return;
    auto& hooks = meridal::GetUtilsHooks();
    // Threads go before the locks they use: the speech thread is stopped first,
    // and the heap and clock locks are removed only after it has ended.
    if (hooks.uninitSpeech)
        hooks.uninitSpeech();
    UnInstallLockID();
    if (hooks.uninstallMainToolTable)
        hooks.uninstallMainToolTable();
    if (hooks.freeDrawBuffer)
        hooks.freeDrawBuffer();
    UnInstallFarMalloc();
    UnInstallGetTime();
    UnInstallLockCNC();
    UnInstallLockThread();
    UnInstallSystemTimerResolution();
    UnInitialize_Lock_Q710();
    UnInstallLockMTD();
    UnInstallLockMT();
}

void MultiThreadFreeMTPS_Ex() {
    // The table is detached under the lock but freed outside it, so a thread may use gMTPS only
    // while it holds LockMTD: a pointer kept longer can refer to freed memory.
    LockMTD();
    ItemsgMTPS.store(0);
    MULTITHREAD_PROGRESS_STRUCT* table = gMTPS;
    gMTPS = nullptr;
    UnLockMTD();
    __farfree_Ex1(&table);
}

bool MultiThreadAllocMTPS_Ex(int32_t n) {
    auto& hooks = meridal::GetUtilsHooks();
    // The old table is released first, by the hook when one is set, so no progress carries over,
    // and an n of 0 or less allocates nothing new.
    if (hooks.freeProgressTable)
        hooks.freeProgressTable();
    else
        MultiThreadFreeMTPS_Ex();
    if (n > 0 && n < 1 << 20) {
        auto* table = static_cast<MULTITHREAD_PROGRESS_STRUCT*>(
            __farmalloc(static_cast<uint32_t>(n) * sizeof(MULTITHREAD_PROGRESS_STRUCT) + 16));
        if (table) {
            // Filled while still private: other threads can reach the table only once gMTPS is set
            // under the lock. The first member holds the entry's own index.
            for (int32_t i = 0; i < n; ++i)
                table[i] = MULTITHREAD_PROGRESS_STRUCT{i, 0, 0, 0};
            LockMTD();
            gMTPS = table;
            ItemsgMTPS.store(n);
            UnLockMTD();
        }
    }
    // Both hooks run whether or not a table was made.
    if (hooks.clearApertureCache)
        hooks.clearApertureCache();
    if (hooks.updateMaxThreads)
        hooks.updateMaxThreads();
    return gMTPS != nullptr;
}
