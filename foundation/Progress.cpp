#include "foundation/Progress.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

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

namespace {
// Formats the conversions that progress lines use (%s, %d, %i, %u, %c and
// %%, without flags, width, precision or size) as vsnprintf does: the full
// length, the text cut to room bytes (no terminator added). -1 for any other
// format and for a null string, which vsnprintf then formats. Workers write
// these lines by the ten thousand, and vsnprintf's general machinery costs
// several times the copying itself.
int FormatPlain(char* out, size_t room, const char* format, va_list args) {
    size_t n = 0;
    auto put = [&](const char* s, size_t k) {
        if (n < room)
            std::memcpy(out + n, s, std::min(k, room - n));
        n += k;
    };
    char digits[16];
    auto number = [&](auto v) {
        put(digits, static_cast<size_t>(std::to_chars(digits, std::end(digits), v).ptr - digits));
    };
    for (const char* f = format;; f += 2) {
        const char* pct = f;
        while (*pct && *pct != '%')
            ++pct;
        put(f, static_cast<size_t>(pct - f));
        if (!*pct)
            return static_cast<int>(std::min<size_t>(n, INT_MAX));
        f = pct;
        switch (f[1]) {
        case 's':
            if (const char* s = va_arg(args, const char*))
                put(s, std::strlen(s));
            else
                return -1;
            break;
        case 'd':
        case 'i':
            number(va_arg(args, int));
            break;
        case 'u':
            number(va_arg(args, unsigned));
            break;
        case 'c':
            digits[0] = static_cast<char>(va_arg(args, int));
            put(digits, 1);
            break;
        case '%':
            put("%", 1);
            break;
        default:
            return -1;
        }
    }
}
} // namespace

int DumpProgress(const char* format, ...) {
    const TTYHandle pane = hWndTTYProgress.load();
    if (!pane || !format)
        return 0;
    // Formatted on the stack: DumpStringTTY copies it into the posted block.
    char text[4096];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // A format FormatPlain refuses goes to vsnprintf whole, arguments from
    // the first.
    int n = FormatPlain(text, sizeof text, format, args);
    if (n < 0)
        n = std::vsnprintf(text, sizeof text, format, again);
    va_end(again);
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
