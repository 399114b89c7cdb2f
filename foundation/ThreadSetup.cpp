/*
 * Sorts an array while holding the MT lock, resets a thread's floating-point state and keeps the
 * host name in a fixed buffer.
 */
#include "foundation/ThreadSetup.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Utils.h"
#include "platform/Platform.h"

char szLocalComputerName[30] = {};

void qsortMT(void* base, uint64_t count, uint64_t size, int (*compare)(const void*, const void*)) {
    if (!base || !compare || count < 2 || size == 0)
        return;
    LockMT();
    std::qsort(base, count, size, compare);
    UnLockMT();
}

void InitThread8087() { meridal::platform::ResetFloatingPoint(); }

bool InitLocalComputerName() {
    const std::string name = meridal::platform::ComputerName();
    std::memset(szLocalComputerName, 0, sizeof szLocalComputerName);
    if (name.empty())
        return false;
    // Copies at most 29 characters; the thirtieth byte, zeroed above, ends a longer name.
    std::strncpy(szLocalComputerName, name.c_str(), sizeof szLocalComputerName - 1);
    return true;
}
