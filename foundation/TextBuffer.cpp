/*
 * Builds growing zero-terminated texts, 8-bit and UTF-16, in heap blocks, and keeps one global
 * text of the same kind for generated programs. The append functions reduce their arguments to an
 * offset and a count and meet in CoreAppend, which allocates, enlarges and copies. The printf
 * forms format into a temporary area first and append the result by the same path. OutputString
 * adds pieces to the global text and sets g_outputFailed when one falls short; SaveOutputPrintf
 * then refuses until FreeOutputBuffer has been called. FormatWide is the UTF-16 formatter behind
 * SprintfBufferW.
 */
#include "foundation/TextBuffer.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <QString>

#include "foundation/AtomicSave.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

// The pointer and the length must change together, since OutputString passes the length on without
// measuring the text.
char* lpOutputBuffer = nullptr;
uint32_t dwOutputBuffer = 0;

namespace {

// Null selects __farrealloc. Being atomic, the pointer may be swapped while another thread
// appends.
std::atomic<meridal::BufferReallocFn> g_realloc{nullptr};
// An append to the output buffer fell short since the last FreeOutputBuffer.
bool g_outputFailed = false;

// The heap wrappers take a signed 32-bit size; keep clear of their own overhead.
constexpr int64_t kLargestBlock = 0x7FFFFFFFll - 1024;

// A size the int32_t cast could not hold gives the same null as a refused allocation; the old
// block p is then untouched and still the caller's.
void* Realloc(void* p, int64_t size) {
    if (size > kLargestBlock)
        return nullptr;
    const meridal::BufferReallocFn hook = g_realloc.load(std::memory_order_relaxed);
    const meridal::BufferReallocFn fn = hook ? hook : &__farrealloc;
    return fn(p, static_cast<int32_t>(size));
}

// Counts characters, not bytes: a char16_t block of 40 usable bytes is scanned for at most 20
// units. Null counts as empty. The count ends at the first zero, so texts that hold zeros need the
// Ex forms.
template <typename C> size_t TextLength(const C* b) {
    if (!b)
        return 0;
    // Bounded by the block, so a buffer that lost its terminator is not overrun.
    const uint64_t usable = __fargetsize(b) / sizeof(C);
    size_t n = 0;
    while (n < usable && b[n])
        ++n;
    return n;
}

// Sizes are computed in 64 bits: a length near 2^31 must be refused, not wrap
// into a small block.
template <typename C> int32_t CoreAppend(C** buffer, int32_t length, const C* src, int32_t count) {
    // The -1 that ZeroTerminatedLength gives for an overlong text is refused here too. A result of
    // 0 therefore means either nothing to append or a failure.
    if (!buffer || !src || count <= 0 || length < 0)
        return 0;
    constexpr int64_t unit = sizeof(C);
    C* b = *buffer;
    if (!b) {
        // A first piece of 10 characters asks for 4106 bytes as char and 4116 as char16_t, so the
        // terminator fits without a further check.
        const int64_t size = unit * count + meridal::kFirstBlockRoom;
        b = static_cast<C*>(Realloc(nullptr, size));
        if (!b) {
            ErrorPrintf("AppendToBuffer: no block of %lli bytes\r\n", static_cast<long long>(size));
            return 0;
        }
        b[0] = 0;
        // A new block holds no earlier text, so the caller's length is dropped and the piece goes
        // to offset 0.
        length = 0;
    } else {
        // The 16 spare bytes also cover the terminator. Appending 50 characters to 100 needs 166
        // bytes as char and 316 as char16_t.
        const int64_t need = unit * length + unit * count + 16;
        const uint64_t usable = __fargetsize(b);
        if (usable <= static_cast<uint64_t>(need)) {
            if (need > kLargestBlock) {
                ErrorPrintf("AppendToBuffer: %lli bytes are too many\r\n",
                            static_cast<long long>(need));
                return 0;
            }
            // The extra quarter and 128 bytes keep reallocations rare over many small appends: a
            // need of 166 asks for 166 + 41 + 128 = 335 bytes. Near the limit the size is held at
            // kLargestBlock, which still covers the need because of the check above.
            int64_t grown = need + need / 4 + 128;
            if (grown > kLargestBlock)
                grown = kLargestBlock;
            // A piece taken from the buffer itself must be read from where
            // the block lies after it moved.
            const auto base = reinterpret_cast<uintptr_t>(b);
            const auto from = reinterpret_cast<uintptr_t>(src);
            // Must be worked out before the reallocation, while the old block's size can still be
            // related to its address. A piece 20 bytes into the old block is then read 20 bytes
            // into the moved one.
            const bool inside = usable && from >= base && from < base + usable;
            C* moved = static_cast<C*>(Realloc(b, grown));
            // After a refusal *buffer still points to the old, valid block with its text
            // unchanged.
            if (!moved)
                return 0;
            if (inside)
                src =
                    reinterpret_cast<const C*>(reinterpret_cast<uintptr_t>(moved) + (from - base));
            b = moved;
        }
    }
    // A piece taken from the buffer may overlap its destination, which memcpy does not allow. The
    // terminator follows the copy, so it cannot overwrite a byte that is still to be read.
    std::memmove(b + length, src, static_cast<size_t>(unit * count));
    b[length + count] = 0;
    *buffer = b;
    return count;
}

// Gives -1 for a text longer than an int32_t can count, so that CoreAppend refuses the piece as a
// whole instead of cutting it.
template <typename C> int32_t ZeroTerminatedLength(const C* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(n);
}

// The result is formatted into a separate block before the buffer is touched, so the arguments may
// point into the buffer's own text. With atEnd the given length is ignored and measured instead.
// The work area also comes from Realloc, so an installed hook sees that request as well.
int32_t VSprintfAppend(char** buffer, int32_t length, bool atEnd, const char* format,
                       va_list args) {
    if (!buffer || !format)
        return 0;
    auto* area = static_cast<char*>(Realloc(nullptr, meridal::kSprintfWorkArea));
    if (!area)
        return 0;
    // vsnprintf returns the length the full result would have had. From 32768 on the text was cut
    // and 32767 bytes are in the area; a negative value is an error and appends nothing.
    int n = std::vsnprintf(area, meridal::kSprintfWorkArea, format, args);
    if (n >= meridal::kSprintfWorkArea)
        n = meridal::kSprintfWorkArea - 1;
    int32_t appended = 0;
    if (n > 0) {
        if (atEnd)
            length = static_cast<int32_t>(TextLength(*buffer));
        appended = AppendToBuffer_Ex(buffer, length, area, n);
    }
    __farfree_Ex1(&area);
    return appended;
}

} // namespace

int32_t AppendToBuffer_Ex(char** buffer, int32_t length, const void* bytes, int32_t count) {
    return CoreAppend<char>(buffer, length, static_cast<const char*>(bytes), count);
}

int32_t AppendToBuffer_Ex(char** buffer, int32_t length, const char* text) {
    if (!text)
        return 0;
    return CoreAppend<char>(buffer, length, text, ZeroTerminatedLength(text));
}

int32_t AppendToBuffer_Ex3(char** buffer, int32_t length, const char* text) {
    return AppendToBuffer_Ex(buffer, length, text);
}

// Measures the existing text on each call, so many small pieces cost time that grows with the
// square of the length. Loops do better with AppendToBuffer_Ex and a running length.
int32_t AppendToBuffer(char** buffer, const void* bytes, int32_t count) {
    if (!buffer || !bytes)
        return 0;
    const size_t length = TextLength(*buffer);
    return CoreAppend<char>(buffer, static_cast<int32_t>(length), static_cast<const char*>(bytes),
                            count);
}

int32_t AppendToBuffer(char** buffer, const char* text) {
    if (!buffer || !text)
        return 0;
    return AppendToBuffer(buffer, static_cast<const void*>(text), ZeroTerminatedLength(text));
}

// The caller adds the result to its own length before the next call; otherwise the next piece
// overwrites this one.
int32_t SprintfBuffer_Ex(char** buffer, int32_t length, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = VSprintfAppend(buffer, length, false, format, args);
    va_end(args);
    return n;
}

// The length 0 is not used, because atEnd makes VSprintfAppend measure the text.
int32_t SprintfBuffer(char** buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = VSprintfAppend(buffer, 0, true, format, args);
    va_end(args);
    return n;
}

// Both length and count are char16_t units; CoreAppend converts them to bytes.
int32_t AppendToBufferW_Ex(char16_t** buffer, int32_t length, const char16_t* chars,
                           int32_t count) {
    return CoreAppend<char16_t>(buffer, length, chars, count);
}

int32_t AppendToBufferW_Ex(char16_t** buffer, int32_t length, const char16_t* text) {
    if (!text)
        return 0;
    return CoreAppend<char16_t>(buffer, length, text, ZeroTerminatedLength(text));
}

int32_t AppendToBufferW(char16_t** buffer, const char16_t* chars, int32_t count) {
    if (!buffer || !chars)
        return 0;
    const size_t length = TextLength(*buffer);
    return CoreAppend<char16_t>(buffer, static_cast<int32_t>(length), chars, count);
}

int32_t SprintfBufferW(char16_t** buffer, const char16_t* format, ...) {
    if (!buffer || !format)
        return 0;
    // Realloc takes bytes, hence the factor 2, while FormatWide below takes its capacity in
    // characters.
    auto* area = static_cast<char16_t*>(Realloc(nullptr, 2 * meridal::kSprintfWorkAreaW));
    if (!area)
        return 0;
    va_list args;
    va_start(args, format);
    const int32_t n = meridal::FormatWide(area, meridal::kSprintfWorkAreaW, format, args);
    va_end(args);
    int32_t appended = 0;
    // A bad format gives -1 and follows the same path as an empty result: nothing is appended and
    // the area is still released.
    if (n > 0)
        appended = AppendToBufferW(buffer, area, n);
    __farfree_Ex1(&area);
    return appended;
}

// Null bytes with a positive count are recorded as a failed append and so block a later save.
int32_t OutputString(const void* bytes, int32_t count) {
    if (count <= 0)
        return count;
    // The append takes a signed length. An offset beyond 0x7FFFFFFF counts as a failed append
    // rather than being cast to a negative number.
    const int32_t appended =
        dwOutputBuffer > 0x7FFFFFFFu
            ? 0
            : AppendToBuffer_Ex(&lpOutputBuffer, static_cast<int32_t>(dwOutputBuffer), bytes,
                                count);
    if (appended != count)
        g_outputFailed = true;
    // A failed piece adds 0, so later pieces join directly onto the text before it; the flag is
    // the one trace of the loss.
    dwOutputBuffer += static_cast<uint32_t>(appended);
    return appended;
}

// The work area lies on the stack, so each call needs 32 KB there. A piece that was cut but
// appended does not set g_outputFailed. A negative result is an error from vsnprintf.
int32_t OutputPrintf(const char* format, ...) {
    if (!format)
        return 0;
    char area[meridal::kSprintfWorkArea];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(area, sizeof area, format, args);
    va_end(args);
    if (n >= meridal::kSprintfWorkArea) {
        ErrorPrintf("OutputPrintf: a piece of %i bytes was cut to %i\r\n", n,
                    meridal::kSprintfWorkArea - 1);
        n = meridal::kSprintfWorkArea - 1;
    }
    if (n > 0)
        OutputString(area, n);
    return n;
}

uint32_t GetOutputBufferOffset() {
    return dwOutputBuffer;
}

// The block keeps its size for later pieces. A remembered failure stays, even when the cut removes
// the place where the piece was lost.
void SetOutputBufferOffset(uint32_t offset) {
    if (offset >= dwOutputBuffer)
        return;
    if (lpOutputBuffer)
        lpOutputBuffer[offset] = 0;
    dwOutputBuffer = offset;
}

// Pointer, length and flag are reset together, so a failure in one program does not block saving
// the next.
void FreeOutputBuffer() {
    __farfree_Ex1(&lpOutputBuffer);
    dwOutputBuffer = 0;
    g_outputFailed = false;
}

bool SaveOutputPrintf(const char* path) {
    if (!lpOutputBuffer || dwOutputBuffer == 0)
        return false;
    // An empty buffer is refused silently above; this refusal is logged because text exists but
    // has a gap.
    if (g_outputFailed) {
        ErrorPrintf("SaveOutputPrintf: %s not written, the program is incomplete (out of "
                    "memory while it was made)\r\n",
                    path ? path : "");
        return false;
    }
    return meridal::SaveBytesAtomically(path, lpOutputBuffer, dwOutputBuffer);
}

namespace meridal {

bool OutputBufferFailed() {
    return g_outputFailed;
}

// Applies from the next request on. A block made under one function may be enlarged by the other,
// so a hook has to work on the same heap.
void SetBufferReallocForTest(BufferReallocFn fn) {
    g_realloc.store(fn);
}

namespace {

// After the buffer is full, n goes on counting while nothing more is stored, and the last place
// stays free for the terminator. With a capacity of 8, ten calls of Put store 7 characters and
// leave n at 10.
struct WideWriter {
    char16_t* out;
    int32_t capacity;
    int32_t n = 0;
    void Put(char16_t c) {
        if (n < capacity - 1)
            out[n] = c;
        ++n;
    }
    void Pad(int32_t count, char16_t c) {
        for (int32_t i = 0; i < count; ++i)
            Put(c);
    }
};

// T must be the type that the size and letter in narrowFormat promise, as snprintf relies on them.
// At most 511 characters are passed on, and a negative len puts nothing. The cast through unsigned
// char keeps bytes from 128 up from being sign-extended.
template <typename T> void PutNumber(WideWriter& w, const std::string& narrowFormat, T value) {
    char text[512];
    const int len = std::snprintf(text, sizeof text, narrowFormat.c_str(), value);
    for (int i = 0; i < len && i < static_cast<int>(sizeof text) - 1; ++i)
        w.Put(static_cast<char16_t>(static_cast<unsigned char>(text[i])));
}

} // namespace

// Splits each conversion into flags, width, precision, size and letter. Numbers are rebuilt as a
// narrow format for snprintf; texts are padded and cut here, as snprintf does not know char16_t
// strings. Arguments must be fetched in format order: star width, star precision, then the value.
int32_t FormatWide(char16_t* out, int32_t capacity, const char16_t* format, va_list args) {
    if (!out || capacity <= 0 || !format)
        return -1;
    va_list ap;
    // Reading a copy leaves the caller's args unmoved. The copy needs its va_end, so errors inside
    // the loop set bad instead of returning.
    va_copy(ap, args);
    WideWriter w{out, capacity};
    bool bad = false;
    for (const char16_t* f = format; *f && !bad; ++f) {
        if (*f != u'%') {
            w.Put(*f);
            continue;
        }
        ++f;
        if (*f == u'%') {
            w.Put(u'%');
            continue;
        }
        std::string narrowFormat = "%";
        bool left = false;
        while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'#' || *f == u'0') {
            left |= *f == u'-';
            narrowFormat += static_cast<char>(*f++);
        }
        int width = -1;
        if (*f == u'*') {
            width = va_arg(ap, int);
            // As in printf, a negative star width means left alignment: "%*d" with -6 is passed on
            // as "%-6d".
            if (width < 0) {
                left = true;
                narrowFormat += '-';
                width = -width;
            }
            ++f;
        } else if (*f >= u'0' && *f <= u'9') {
            width = 0;
            while (*f >= u'0' && *f <= u'9')
                width = width * 10 + (*f++ - u'0');
        }
        if (width > 4096)
            width = 4096;
        if (width >= 0)
            narrowFormat += std::to_string(width);
        // -1 stands for no precision, also when a star supplies a negative value. A dot without
        // digits means 0, so "%.s" puts an empty text.
        int precision = -1;
        if (*f == u'.') {
            ++f;
            precision = 0;
            if (*f == u'*') {
                precision = va_arg(ap, int);
                ++f;
            } else {
                while (*f >= u'0' && *f <= u'9')
                    precision = precision * 10 + (*f++ - u'0');
            }
            if (precision > 4096)
                precision = 4096;
            if (precision >= 0)
                narrowFormat += "." + std::to_string(precision);
        }
        std::string size;
        while (*f == u'h' || *f == u'l' || *f == u'L' || *f == u'z' || *f == u'j' || *f == u't' ||
               *f == u'w')
            size += static_cast<char>(*f++);
        const char16_t conv = *f;
        if (conv == u's' || conv == u'S' || conv == u'c' || conv == u'C') {
            // "%s" and "%ls" both read UTF-16; a capital letter or the size h selects 8-bit text.
            const bool narrow = conv == u'S' || conv == u'C' || size == "h";
            std::u16string text;
            if (conv == u'c' || conv == u'C') {
                const int c = va_arg(ap, int);
                text.push_back(narrow ? static_cast<char16_t>(static_cast<unsigned char>(c))
                                      : static_cast<char16_t>(c));
            } else if (narrow) {
                const char* s = va_arg(ap, const char*);
                // Decoding comes before padding and cutting, so width and precision count UTF-16
                // units and not UTF-8 bytes.
                const QString q = QString::fromUtf8(s ? s : "(null)");
                text.assign(reinterpret_cast<const char16_t*>(q.utf16()), q.size());
            } else {
                const char16_t* s = va_arg(ap, const char16_t*);
                text = s ? s : u"(null)";
            }
            // The text has already been read up to its terminator, so the argument needs one even
            // with a precision. "%.2s" turns "abc" into "ab".
            if (precision >= 0 && conv != u'c' && conv != u'C' &&
                text.size() > static_cast<size_t>(precision))
                text.resize(static_cast<size_t>(precision));
            // "%5s" puts two spaces before "abc" and "%-5s" puts them behind it. The 0 flag has no
            // effect on texts.
            const int32_t pad = width > static_cast<int>(text.size())
                                    ? width - static_cast<int32_t>(text.size())
                                    : 0;
            if (!left)
                w.Pad(pad, u' ');
            for (char16_t c : text)
                w.Put(c);
            if (left)
                w.Pad(pad, u' ');
            continue;
        }
        // An unsupported size fails the whole format: without the argument's type, the arguments
        // behind it could not be read in step.
        if (size == "w" || size.size() > 2) {
            bad = true;
            break;
        }
        narrowFormat += size;
        narrowFormat += static_cast<char>(conv);
        // Arguments for h and hh arrive promoted to int and so take the plain int branches; the
        // size kept in narrowFormat lets snprintf narrow them again.
        switch (conv) {
        case u'd':
        case u'i':
            if (size == "l")
                PutNumber(w, narrowFormat, va_arg(ap, long));
            else if (size == "ll")
                PutNumber(w, narrowFormat, va_arg(ap, long long));
            else if (size == "z" || size == "t")
                PutNumber(w, narrowFormat, va_arg(ap, ptrdiff_t));
            else if (size == "j")
                PutNumber(w, narrowFormat, va_arg(ap, intmax_t));
            else
                PutNumber(w, narrowFormat, va_arg(ap, int));
            break;
        case u'u':
        case u'o':
        case u'x':
        case u'X':
            if (size == "l")
                PutNumber(w, narrowFormat, va_arg(ap, unsigned long));
            else if (size == "ll")
                PutNumber(w, narrowFormat, va_arg(ap, unsigned long long));
            else if (size == "z" || size == "t")
                PutNumber(w, narrowFormat, va_arg(ap, size_t));
            else if (size == "j")
                PutNumber(w, narrowFormat, va_arg(ap, uintmax_t));
            else
                PutNumber(w, narrowFormat, va_arg(ap, unsigned));
            break;
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            // A float argument arrives as double, so no size and l read the same type.
            if (size == "L")
                PutNumber(w, narrowFormat, va_arg(ap, long double));
            else if (size.empty() || size == "l")
                PutNumber(w, narrowFormat, va_arg(ap, double));
            else
                bad = true;
            break;
        case u'p':
            PutNumber(w, narrowFormat, va_arg(ap, void*));
            break;
        default: // %n, unknown conversions and a format cut after '%'
            bad = true;
            break;
        }
    }
    va_end(ap);
    // Text written before the error is dropped, so the caller gets an empty string together with
    // -1.
    if (bad) {
        out[0] = 0;
        return -1;
    }
    const int32_t written = w.n < capacity - 1 ? w.n : capacity - 1;
    out[written] = 0;
    return written;
}

} // namespace meridal
