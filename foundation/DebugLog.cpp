/*
 * Sends log text as datagrams to a socket in the runtime folder. ErrorPrintf formats into a heap
 * block, DumpString cuts the text into pieces and WriteMailSlot sends each one. All three share
 * the deadline in dwLastWriteMailSlotError: a failed send sets it, and until it passes they return
 * 0 at once. Only ErrorPrintf looks at fEnableDumpTTY; direct calls of the other two send
 * regardless of it.
 */
#include "foundation/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/FarMalloc.h"
#include "foundation/Utils.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

std::atomic<uint8_t> fEnableDumpTTY{0};
const char* szMAILSLOTNAME = "MDBGLOG";
std::atomic<uint32_t> dwLastWriteMailSlotError{0};

namespace {

bool IsSilent() {
    const uint32_t until = dwLastWriteMailSlotError.load(std::memory_order_relaxed);
    if (until == 0)
        return false;
    return !meridal::platform::DeadlineReached(__GetTime(), until);
}

void StartSilence() {
    uint32_t until = __GetTime() + meridal::kDumpMuteUnits;
    // Zero means "not silent", so a sum that wraps to exactly 0 (0xFFFFFB1E + 1250) is stored as
    // 1, one unit later.
    if (until == 0)
        until = 1;
    dwLastWriteMailSlotError.store(until, std::memory_order_relaxed);
}

} // namespace

const char* meridal::DebugLogSocketPath() {
    // Keeps the returned pointer valid until the same thread calls again.
    thread_local std::string path;
    const std::string dir = meridal::platform::RuntimeDir();
    path = dir.empty() ? std::string() : dir + "/" + szMAILSLOTNAME;
    return path.c_str();
}

int WriteMailSlot(const char* name, const void* bytes, uint32_t count) {
    if (IsSilent())
        return 0;
    if (!name) {
        StartSilence();
        return 0;
    }
    const std::string dir = meridal::platform::RuntimeDir();
    if (dir.empty() || !meridal::platform::SendDatagram(dir + "/" + name, bytes, count)) {
        StartSilence();
        return 0;
    }
    // A send that gets through ends the silence for every thread.
    dwLastWriteMailSlotError.store(0, std::memory_order_relaxed);
    return 1;
}

int DumpString(const char* text, int length) {
    if (!text || IsSilent())
        return 0;
    if (length <= 0)
        length = static_cast<int>(std::strlen(text));
    // 800 bytes go out as 368, 368 and 64. The result is the full length even when a failed piece
    // ends the loop early.
    for (int sent = 0; sent < length; sent += meridal::kDumpChunk) {
        const int piece = std::min(meridal::kDumpChunk, length - sent);
        // A failed piece starts the silence; the rest of the text is dropped.
        if (!WriteMailSlot(szMAILSLOTNAME, text + sent, static_cast<uint32_t>(piece)))
            break;
    }
    return length;
}

int ErrorPrintf(const char* format, ...) {
    if (!fEnableDumpTTY.load(std::memory_order_relaxed) || !format || IsSilent())
        return 0;
    char* work = static_cast<char*>(__farmalloc(meridal::kDumpWorkArea));
    if (!work)
        return 0;
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(work, meridal::kDumpWorkArea, format, args);
    va_end(args);
    // Text longer than the work area is cut at its end.
    if (length >= meridal::kDumpWorkArea)
        length = meridal::kDumpWorkArea - 1;
    int result = 0;
    // vsnprintf gives a negative length on a format error, and DumpString would take 0 or less as
    // a request to measure the text itself, so neither is passed on.
    if (length > 0)
        result = DumpString(work, length);
    __farfree_Ex1(&work);
    return result;
}

int __MessageBeep(unsigned type) {
    ErrorPrintf("!!!BEEP %i !!!\r\n", static_cast<int>(type));
    meridal::platform::Beep(type);
    return 1;
}

int FatalError() { return __MessageBeep(0); }

int GetLastErrorString(uint32_t code, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    char text[256] = {};
    const char* message = nullptr;
    // strerror_r (GNU form) returns a pointer; unknown codes read "Unknown error N".
    message = strerror_r(static_cast<int>(code), text, sizeof text);
    // An unknown code is written again in hexadecimal: 5000 reads "Unknown error 1388".
    if (!message || std::strncmp(message, "Unknown error", 13) == 0) {
        std::snprintf(buffer, static_cast<size_t>(size), "Unknown error %X", code);
        return 0;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", message);
    return 1;
}
