#include "foundation/Progress.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

std::atomic<bool> fGlobalCancel{false};
std::atomic<TTYHandle> hWndTTYProgress{0};

namespace {
std::atomic<meridal::ProgressObserver> g_observer{nullptr};
std::atomic<int> g_computationDepth{0};

bool Post(uint64_t key, const char* text, int kind) {
    if (meridal::ProgressObserver o = g_observer.load())
        o(key, text);
    const TTYHandle pane = hWndTTYProgress.load();
    return pane && set_tty_key2_info(pane, key, text, kind);
}
} // namespace

bool SetProgressInfo(uint64_t key, int percent) {
    // " %-3i%% ", written by hand: workers report this by the ten thousand.
    char text[32];
    char* p = text;
    *p++ = ' ';
    char* const digits = p;
    p = std::to_chars(p, text + 16, percent).ptr;
    while (p - digits < 3)
        *p++ = ' ';
    *p++ = '%';
    *p++ = ' ';
    *p = 0;
    return Post(key, text, percent > 99 ? 1 : 0);
}

bool SetProgressInfo(uint64_t key, int percent, double milliseconds) {
    char text[64];
    std::snprintf(text, sizeof text, " %-3i%% (%.3fs)", percent, milliseconds / 1000.0);
    return Post(key, text, percent > 99 ? 1 : 0);
}

bool SetProgressInfo(uint64_t key, const char* text, int kind) {
    return Post(key, text ? text : "", kind);
}

int DumpProgress(const char* format, ...) {
    const TTYHandle pane = hWndTTYProgress.load();
    if (!pane || !format)
        return 0;
    // Formatted on the stack: DumpStringTTY copies it into the posted block.
    char text[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n >= 1 && n <= 4095 && DumpStringTTY(pane, text, n) ? n : 0;
}

namespace meridal {
void SetProgressObserver(ProgressObserver observer) {
    g_observer = observer;
}
} // namespace meridal

namespace meridal {

ComputationScope::ComputationScope() {
    if (g_computationDepth.fetch_add(1) == 0)
        fGlobalCancel = false;
}

ComputationScope::~ComputationScope() {
    g_computationDepth.fetch_sub(1);
}

} // namespace meridal
