/*
 * Provides the progress calls without a log pane: live fields go only to an observer, if one is
 * set, and log lines go to the debug log. The field setters therefore return false, their answer
 * for no pane. Keys come from two counters under one lock, while the observer is an atomic
 * pointer.
 */
#include "foundation/ProgressStandIn.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/DebugLog.h"

std::atomic<bool> fGlobalCancel{false};

namespace {
std::mutex g_keyLock;
uint32_t g_uniqueId1 = 1;
uint32_t g_uniqueId2 = 0x80000000u;
std::atomic<meridal::ProgressObserver> g_observer{nullptr};

// The pointer is loaded once, so clearing the observer meanwhile cannot turn the tested pointer
// null before the call.
void Notify(uint64_t key, const char* text) {
    if (meridal::ProgressObserver o = g_observer.load())
        o(key, text);
}
} // namespace

// Both halves advance under the same lock; the first key is 0x0000000180000001.
uint64_t get_tty_key2() {
    std::lock_guard<std::mutex> lock(g_keyLock);
    const uint64_t high = g_uniqueId1++;
    const uint64_t low = ++g_uniqueId2;
    return (high << 32) | low;
}

// Writes the highest four bits first; out must hold 17 bytes, 16 digits and the terminator.
char* Key2Type2Ascii(uint64_t key, char* out) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i)
        out[i] = digits[(key >> (60 - 4 * i)) & 0xF];
    out[16] = 0;
    return out;
}

bool SetProgressInfo(uint64_t key, int percent) {
    char text[32];
    std::snprintf(text, sizeof text, " %-3i%% ", percent);
    Notify(key, text);
    return false;
}

bool SetProgressInfo(uint64_t key, int percent, double milliseconds) {
    char text[64];
    std::snprintf(text, sizeof text, " %-3i%% (%.3fs)", percent, milliseconds / 1000.0);
    Notify(key, text);
    return false;
}

bool SetProgressInfo(uint64_t key, const char* text, int /*kind*/) {
    Notify(key, text ? text : "");
    return false;
}

int DumpProgress(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A length above 4095 means the text was cut, so nothing is logged.
    if (n < 1 || n > 4095)
        return 0;
    ErrorPrintf("%s", text);
    return n;
}

namespace meridal {
void SetProgressObserver(ProgressObserver observer) { g_observer = observer; }
} // namespace meridal
