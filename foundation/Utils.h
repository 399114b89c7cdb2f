#pragma once
// The utilities layer: the process-wide locks, each bound to one kind of shared
// data, the 2 ms clock all waits use, and the start-up and shutdown of both.
//
// Thread safety: the locks and the clock may be used from any thread; install
// and uninstall run on the main thread only, with no worker running.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// One worker's entry of the progress table: the worker index, then three
// counters the computations fill in (the second is the percentage done).
struct MULTITHREAD_PROGRESS_STRUCT {
    int32_t index;
    int32_t counter1;
    int32_t percent;
    int32_t counter3;
};
static_assert(sizeof(MULTITHREAD_PROGRESS_STRUCT) == 16);

extern std::recursive_mutex g_CriticalSectionMdLock;
extern std::recursive_mutex g_CriticalSectionMdLockSim;
extern std::recursive_mutex g_CriticalSectionMdLockMd;
extern std::recursive_mutex g_CriticalSection_Q710;
extern std::recursive_mutex g_CriticalSectionThreadLock;
extern std::recursive_mutex g_CriticalSectionMT;
extern std::recursive_mutex g_CriticalSectionMTD;
extern std::recursive_mutex g_CriticalSectionGetTime;

extern std::atomic<bool> fInstallMerid_Utils;
extern std::atomic<bool> fLock_Q710;
extern std::atomic<bool> f_InstallLockMT;
extern std::atomic<bool> f_InstallLockMTD;
extern std::atomic<bool> fInitializedLockID;
extern std::atomic<bool> InitializedGetTime;
extern std::atomic<bool> fInstallLockCNC; // machine and thread locks are usable

// Timer resolution in microseconds (settings key "Res[ns]" of "WinSysTimer").
extern uint32_t dwMeridSystemTimerResolution;
extern const char* szSecSysTimer;

// Worker progress table, a block of the accounted heap; owned by this layer.
extern MULTITHREAD_PROGRESS_STRUCT* gMTPS;
extern std::atomic<int32_t> ItemsgMTPS;

void InstallMerid_Utils();
void UnInstallMerid_Utils();

void LockCNC();
void UnLockCNC();
void LockCNCSim();
int UnLockCNCSim();
void LockCNCMd();
int UnLockCNCMd();
void Lock_Q710();
void UnLock_Q710();
void LockThread();
void UnLockThread();
void LockMT();
void UnLockMT();
void LockMTD();
void UnLockMTD();
// The eight ID locks; only 0 has a user (the rubout of one drawing object).
void LockID(int id);
void UnLockID(int id);

// The single steps of the install and uninstall sequences.
void InstallLockMT();
void UnInstallLockMT();
void InstallLockMTD();
void UnInstallLockMTD();
void InstallGetTime();
void UnInstallGetTime();
void InstallLockCNC();
void UnInstallLockCNC();
void InstallLockCNCSim();
void UnInstallLockCNCSim();
void InstallLockCNCMd();
void UnInstallLockCNCMd();
void InstallLockThread();
void UnInstallLockThread();
void Initialize_Lock_Q710();
void UnInitialize_Lock_Q710();
void InstallLockID();
void UnInstallLockID();

// Clock in 2 ms units that runs on across the tick count's wrap. A time-out is
// deadline = __GetTime() + ms / 2, tested with DeadlineReached.
uint32_t __GetTime();
// Resets the clock's state (tests that switch the platform clock).
void ResetGetTime();

// Timer resolution: Linux needs no request, so these keep the setting's value
// and clamping and make no call.
bool InstallSystemTimerResolution();
bool UnInstallSystemTimerResolution();
bool SetSystemTimerResolution();
int NT_NtSetTimerResolution(uint32_t resolution, bool set, uint32_t* current);
int NT_NtQueryTimerResolution(uint32_t* minimum, uint32_t* maximum, uint32_t* current);

bool MultiThreadAllocMTPS_Ex(int32_t n);
void MultiThreadFreeMTPS_Ex();

namespace meridal {

// Calls from the utilities layer into higher subsystems, installed by them at
// start-up; an empty hook is skipped.
struct UtilsHooks {
    std::function<void()> installMainToolTable;
    std::function<void()> uninstallMainToolTable;
    std::function<void()> freeDrawBuffer;
    std::function<void()> loadCursors;
    std::function<void()> initSpeech;
    std::function<void()> uninitSpeech;
    // Settings access for the timer resolution (section, key, default).
    std::function<long(const char*, const char*, long)> readSettingInt;
    std::function<void(const char*, const char*, long)> writeSettingInt;
    // Before a new progress table: MultiThreadFreeMTPS(false) of the job system.
    std::function<void()> freeProgressTable;
    std::function<void()> clearApertureCache;
    std::function<void()> updateMaxThreads;
};
UtilsHooks& GetUtilsHooks();

// Scoped forms of the global locks for new code.
template <void (*L)(), void (*U)()> struct ScopedGlobalLock {
    ScopedGlobalLock() { L(); }
    ~ScopedGlobalLock() { U(); }
    ScopedGlobalLock(const ScopedGlobalLock&) = delete;
    ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;
};
using ScopedLockMT = ScopedGlobalLock<&LockMT, &UnLockMT>;
using ScopedLockMTD = ScopedGlobalLock<&LockMTD, &UnLockMTD>;

} // namespace meridal
