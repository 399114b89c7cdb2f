#pragma once
// Process and main-thread priorities of the two window modes, and the counters
// of open pop-up windows and running CAM computations.
//
// Linux has classes only as nice values: normal 0, high -10, real time -20 for
// every thread of the process (never real-time scheduling); the main thread
// then runs 2 lower (mode 1) or at 19 (mode 2), so the user interface stays
// below the machine threads. Refusals (no right to raise) log "FAIL!".
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>

namespace meridal {
// The system calls, replaceable by tests: nice of every thread of the process,
// nice of the calling thread; true on success.
struct PrioritySystem {
    std::function<bool(int nice)> setProcessNice;
    std::function<bool(int nice)> setThreadNice;
};
PrioritySystem& GetPrioritySystem(); // empty members: the real calls
void ResetPriorityMode();            // forget the last mode (tests)
} // namespace meridal

// Mode 1 high, 2 real time, anything else normal; true.
bool MySetPriorityClass(int mode);

void SetPopUpWindowCountPP();
void SetPopUpWindowCountMM();
int32_t GetPopUpWindowCount();
void SetBusyCAMCountPP();
void SetBusyCAMCountMM();
int32_t GetBusyCAMCount();

// The receiving mail slot "Merid": made and removed here; nothing in the
// program sends to it or reads it. hMailSlotMerid is -1 while there is none.
extern int32_t hMailSlotMerid;
void InstallMailSlotClientMerid();
void UnInstallMailSlotClientMerid();
