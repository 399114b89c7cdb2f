#include "foundation/Console.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <pthread.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"

int32_t mmFixedTlxX = 8;
int32_t mmFixedTlxY = 16;
int32_t DefaultBufferSizeTTY = 16384;
int32_t DefaultBufferSizeTTY_Special = 16384;
bool ShowTTYSpecialCharacters = false;
bool fTerminateApplication = false;
std::atomic<TTYHandle> hWndTTY{0};

using namespace meridal;

namespace {

constexpr char kMarker[] = "\x04\x04\x04\x04";

bool IsTerminatorByte(char c) {
    return c == 0;
}

// What Append does with each byte: most are copied as they are.
enum : uint8_t { kCopy, kEnd, kLineEnd, kDropped };
constexpr auto kAppendKind = [] {
    std::array<uint8_t, 256> kind{};
    kind[0] = kEnd;
    kind['\n'] = kLineEnd;
    kind['\r'] = kind[27] = kind[31] = kDropped; // kept only by the special display
    return kind;
}();

// The top bit of each byte of w below 32 (read little-endian). Exact up to
// the lowest such byte; a borrow may mark bytes above it that are not.
constexpr uint64_t BytesBelowBlank(uint64_t w) {
    return (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;
}

} // namespace

// ---------------------------------------------------------------------------
// Cells and keywords

namespace {
// Code points outside ASCII that the console font has: the DOS Cyrillic
// letters and box drawing, the Greek and mathematical signs, delta and angle.
struct GlyphOf {
    char32_t code;
    uint8_t glyph;
};
constexpr GlyphOf kGlyphs[] = {
    {0x00B0, 0xF8}, {0x00B1, 0xF1}, {0x00B2, 0xFD}, {0x00B5, 0xE6}, {0x00B7, 0xFA}, {0x00DF, 0xE1},
    {0x00F7, 0xF6}, {0x0393, 0xE2}, {0x0394, 0x01}, {0x0398, 0xE9}, {0x03A3, 0xE4}, {0x03A6, 0xE8},
    {0x03A9, 0xEA}, {0x03B1, 0xE0}, {0x03B4, 0xEB}, {0x03B5, 0xEE}, {0x03C0, 0xE3}, {0x03C3, 0xE5},
    {0x03C4, 0xE7}, {0x03C6, 0xED}, {0x0410, 0x80}, {0x0411, 0x81}, {0x0412, 0x82}, {0x0413, 0x83},
    {0x0414, 0x84}, {0x0415, 0x85}, {0x0416, 0x86}, {0x0417, 0x87}, {0x0418, 0x88}, {0x0419, 0x89},
    {0x041A, 0x8A}, {0x041B, 0x8B}, {0x041C, 0x8C}, {0x041D, 0x8D}, {0x041E, 0x8E}, {0x041F, 0x8F},
    {0x0420, 0x90}, {0x0421, 0x91}, {0x0422, 0x92}, {0x0423, 0x93}, {0x0424, 0x94}, {0x0425, 0x95},
    {0x0426, 0x96}, {0x0427, 0x97}, {0x0428, 0x98}, {0x0429, 0x99}, {0x042A, 0x9A}, {0x042B, 0x9B},
    {0x042C, 0x9C}, {0x042D, 0x9D}, {0x042E, 0x9E}, {0x042F, 0x9F}, {0x0430, 0xA0}, {0x0431, 0xA1},
    {0x0432, 0xA2}, {0x0433, 0xA3}, {0x0434, 0xA4}, {0x0435, 0xA5}, {0x0436, 0xA6}, {0x0437, 0xA7},
    {0x0438, 0xA8}, {0x0439, 0xA9}, {0x043A, 0xAA}, {0x043B, 0xAB}, {0x043C, 0xAC}, {0x043D, 0xAD},
    {0x043E, 0xAE}, {0x043F, 0xAF}, {0x207F, 0xFC}, {0x2219, 0xF9}, {0x221A, 0xFB}, {0x221E, 0xEC},
    {0x2220, 0x03}, {0x2229, 0xEF}, {0x2248, 0xF7}, {0x2261, 0xF0}, {0x2264, 0xF3}, {0x2265, 0xF2},
    {0x2320, 0xF4}, {0x2321, 0xF5}, {0x2500, 0xC4}, {0x2502, 0xB3}, {0x250C, 0xDA}, {0x2510, 0xBF},
    {0x2514, 0xC0}, {0x2518, 0xD9}, {0x251C, 0xC3}, {0x2524, 0xB4}, {0x252C, 0xC2}, {0x2534, 0xC1},
    {0x253C, 0xC5}, {0x2550, 0xCD}, {0x2551, 0xBA}, {0x2552, 0xD5}, {0x2553, 0xD6}, {0x2554, 0xC9},
    {0x2555, 0xB8}, {0x2556, 0xB7}, {0x2557, 0xBB}, {0x2558, 0xD4}, {0x2559, 0xD3}, {0x255A, 0xC8},
    {0x255B, 0xBE}, {0x255C, 0xBD}, {0x255D, 0xBC}, {0x255E, 0xC6}, {0x255F, 0xC7}, {0x2560, 0xCC},
    {0x2561, 0xB5}, {0x2562, 0xB6}, {0x2563, 0xB9}, {0x2564, 0xD1}, {0x2565, 0xD2}, {0x2566, 0xCB},
    {0x2567, 0xCF}, {0x2568, 0xD0}, {0x2569, 0xCA}, {0x256A, 0xD8}, {0x256B, 0xD7}, {0x256C, 0xCE},
    {0x2580, 0xDF}, {0x2584, 0xDC}, {0x2588, 0xDB}, {0x258C, 0xDD}, {0x2590, 0xDE}, {0x2591, 0xB0},
    {0x2592, 0xB1}, {0x2593, 0xB2}, {0x25A0, 0xFE}};
} // namespace

uint8_t meridal::TTYGlyph(char32_t code) {
    if (code < 0x80)
        return static_cast<uint8_t>(code);
    const auto* end = std::end(kGlyphs);
    const auto* it = std::lower_bound(std::begin(kGlyphs), end, code,
                                      [](const GlyphOf& g, char32_t c) { return g.code < c; });
    return it != end && it->code == code ? it->glyph : static_cast<uint8_t>('?');
}

namespace {
// One cell of UTF-8 text at p[i] (i < n): its bytes and code point. An invalid
// or cut sequence is a cell of its first byte alone, with ok false.
struct Utf8Cell {
    int32_t bytes;
    bool ok;
    char32_t code;
};
Utf8Cell NextCell(const unsigned char* p, int32_t i, int32_t n) {
    const unsigned char c = p[i];
    const int32_t extra = c < 0x80             ? 0
                          : (c & 0xE0) == 0xC0 ? 1
                          : (c & 0xF0) == 0xE0 ? 2
                          : (c & 0xF8) == 0xF0 ? 3
                                               : -1;
    bool ok = extra >= 0 && i + extra < n;
    char32_t code = ok ? (extra == 0 ? c : c & (0x3F >> extra)) : 0;
    for (int32_t k = 1; ok && k <= extra; ++k) {
        ok = (p[i + k] & 0xC0) == 0x80;
        code = (code << 6) | (p[i + k] & 0x3F);
    }
    return {ok ? extra + 1 : 1, ok, code};
}
} // namespace

int32_t meridal::TTYGlyphs(const char* s, int32_t n, uint8_t* glyphs, bool special) {
    int32_t cells = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    for (int32_t i = 0; i < n; ++cells) {
        const Utf8Cell cell = NextCell(p, i, n);
        i += cell.bytes;
        if (!glyphs)
            continue;
        uint8_t glyph = cell.ok ? TTYGlyph(cell.code) : static_cast<uint8_t>('?');
        if (special && cell.bytes == 1) {
            switch (p[i - 1]) {
            case '\r': glyph = 254; break;
            case 7: glyph = 253; break;
            case 27: glyph = 24; break;
            case 31: glyph = 25; break;
            case ' ': glyph = 26; break;
            default: break;
            }
        }
        glyphs[cells] = glyph;
    }
    return cells;
}

int32_t meridal::TTYGlyphs(const char* s, int32_t n, uint8_t* glyphs) {
    return TTYGlyphs(s, n, glyphs, false);
}

int32_t meridal::TTYCells(const char* s, int32_t n) {
    return TTYGlyphs(s, n, nullptr);
}

int32_t meridal::TTYVisibleRows(int32_t clientHeight) {
    return clientHeight > 0 ? (clientHeight - 1) / mmFixedTlxY : 0;
}

bool meridal::FindTTYKeyword(const char* line, int32_t n, int32_t* before, uint64_t* key) {
    for (int32_t i = 0; i + kTTYKeywordBytes <= n; ++i) {
        if (std::memcmp(line + i, kMarker, 4) != 0)
            continue;
        char digits[17];
        std::memcpy(digits, line + i + 4, 16);
        digits[16] = 0;
        const uint64_t k = Ascii2Key2Type(digits);
        if (k == 0 && std::strcmp(digits, "0000000000000000") != 0)
            return false;
        if (before)
            *before = i;
        if (key)
            *key = k;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The state

namespace {
size_t BlockBytes(int32_t size) {
    return 2 * static_cast<size_t>(size) + 17;
}
} // namespace

NEWTTYINFOSTRUCT::~NEWTTYINFOSTRUCT() {
    delete entries;
    text = nullptr;
    __farfree_Ex1(&block);
}

bool NEWTTYINFOSTRUCT::Allocate(int32_t bufferSize) {
    size = std::clamp(bufferSize, kTTYMinBuffer, kTTYMaxBuffer);
    block = static_cast<char*>(__farmalloc(static_cast<uint32_t>(BlockBytes(size))));
    text = block;
    if (!text)
        return false;
    std::memset(block, 0, BlockBytes(size));
    return true;
}

int NEWTTYINFOSTRUCT::Append(const char* s, int32_t n, int32_t visibleRows) {
    if (!text || !s || n <= 0)
        return 0;
    int result = 0;
    // Make room: drop the oldest lines up to a line end at least n + size/10
    // bytes in; the kept text starts with that terminator (an empty line).
    if (length + 2 * n >= size - 16) {
        int32_t cut = std::min(n + size / 10, length);
        while (cut < length && !IsTerminatorByte(text[cut]))
            ++cut;
        text += cut;
        length -= cut;
        if (top < cut) {
            top = 0;
            result |= kRepaintAll;
        } else {
            top -= cut;
        }
        // Back to the block's start once a full buffer after text would not
        // fit the block; what the kept lines leave behind becomes zeros.
        const size_t ahead = static_cast<size_t>(text - block);
        if (ahead > static_cast<size_t>(size)) {
            std::memmove(block, text, static_cast<size_t>(length) + 1);
            std::memset(block + length + 1, 0, ahead);
            text = block;
        }
    }
    const int32_t before = length;
    const bool keepAll = ShowsSpecial();
    // Held in locals: a store through a char pointer could change any member,
    // and every report would reload them for each of its bytes.
    char* const out = text;
    const int32_t last = size - 1;
    int32_t at = length;
    // Eight bytes at a time up to the first control character, the only kind
    // that may be other than copied; a word goes out whole before its bytes
    // are looked at, and the zeros stored after the text at the end clear
    // what it put past the text's end (at most eight bytes: the block has
    // room beyond the buffer).
    for (int32_t i = 0;;) {
        while (i + 8 <= n && at + 8 <= last) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            std::memcpy(out + at, &word, 8);
            if (const uint64_t below = BytesBelowBlank(word)) {
                const int32_t clean = __builtin_ctzll(below) / 8;
                i += clean;
                at += clean;
                break;
            }
            i += 8;
            at += 8;
        }
        if (i >= n || at >= last)
            break;
        const char c = s[i++];
        const uint8_t kind = kAppendKind[static_cast<unsigned char>(c)];
        if (kind == kEnd)
            break;
        if (kind != kDropped || keepAll)
            out[at++] = kind == kLineEnd ? 0 : c;
    }
    std::memset(out + at, 0, 8);
    length = at;
    if (length != before)
        result |= kChanged;
    if (!userScrolling && visibleRows > 0 && FollowEnd(visibleRows))
        result |= kRepaintAll;
    // The cursor is placed by the next paint that reaches the end; walking the
    // text here would make every append cost the whole buffer.
    if (result)
        paintedToEnd = 0;
    return result;
}

bool NEWTTYINFOSTRUCT::ShowsSpecial() const {
    return ShowTTYSpecialCharacters || special != 0;
}

int32_t NEWTTYINFOSTRUCT::LineGlyphs(const char* line, int32_t n, uint8_t* glyphs) const {
    const bool shows = ShowsSpecial();
    int32_t cells = meridal::TTYGlyphs(line, n, glyphs, shows);
    // Every line but the text's last was ended by a line feed.
    if (shows && text && line + n < text + length)
        glyphs[cells++] = meridal::kTTYLineFeedGlyph;
    return cells;
}

void NEWTTYINFOSTRUCT::Clear() {
    top = 0;
    length = 0;
    hOffset = 0;
    cursorX = cursorY = 0;
    keyRead = keyWrite = 0;
    if (text) {
        text = block;
        std::memset(block, 0, BlockBytes(size));
    }
    delete entries;
    entries = nullptr;
}

int32_t NEWTTYINFOSTRUCT::RowsFromTop() const {
    int32_t rows = 1;
    for (int32_t i = top; i < length; ++i)
        rows += IsTerminatorByte(text[i]);
    return rows;
}

bool NEWTTYINFOSTRUCT::FollowEnd(int32_t rows) {
    if (!text || rows <= 0)
        return false;
    int32_t excess = RowsFromTop() - rows;
    if (excess <= 0)
        return false;
    int32_t i = top;
    while (excess > 0 && i < length) {
        if (IsTerminatorByte(text[i]))
            --excess;
        ++i;
    }
    top = i;
    return true;
}

void NEWTTYINFOSTRUCT::PlaceCursor() {
    if (!text)
        return;
    int32_t row = 0, lineStart = top;
    for (int32_t i = top; i < length; ++i)
        if (IsTerminatorByte(text[i])) {
            ++row;
            lineStart = i + 1;
        }
    cursorX = TTYCells(text + lineStart, length - lineStart) * mmFixedTlxX;
    cursorY = row * mmFixedTlxY;
    paintedToEnd = 1;
}

bool NEWTTYINFOSTRUCT::KeepCursorInView(int32_t clientWidth) {
    if (userScrolling || clientWidth <= 0)
        return false;
    const int32_t c = mmFixedTlxX, w = clientWidth;
    const int32_t x = cursorX - hOffset;
    int32_t offset = hOffset;
    if (x >= w - c) {
        const int32_t b = w - std::min(8 * c, w / 8);
        offset = cursorX - (b - b % c);
    } else if (x < 0) {
        offset = std::max(cursorX - c, 0);
    } else if (cursorX < w / 2) {
        offset = 0;
    }
    if (offset < 0)
        offset = 0;
    if (offset == hOffset)
        return false;
    hOffset = offset;
    return true;
}

namespace {
void Suspend(NEWTTYINFOSTRUCT& s) {
    s.userScrolling = 1;
    s.resumeTime = __GetTime() + kTTYResumeUnits;
}
} // namespace

void NEWTTYINFOSTRUCT::LineUp() {
    Suspend(*this);
    if (!text || top == 0)
        return;
    // Back to the terminator before the line that top lies in or ends.
    for (int32_t i = top - 1; i >= 0; --i)
        if (IsTerminatorByte(text[i])) {
            top = i;
            return;
        }
    top = 0;
}

void NEWTTYINFOSTRUCT::LineDown() {
    Suspend(*this);
    if (!text)
        return;
    for (int32_t i = top + 1; i < length; ++i)
        if (IsTerminatorByte(text[i])) {
            top = i;
            return;
        }
}

void NEWTTYINFOSTRUCT::ThumbTo(int32_t index) {
    Suspend(*this);
    if (!text)
        return;
    for (int32_t i = std::clamp(index, 0, length); i < length; ++i)
        if (IsTerminatorByte(text[i])) {
            top = i;
            return;
        }
}

void NEWTTYINFOSTRUCT::ColumnLeft() {
    Suspend(*this);
    if (hOffset >= mmFixedTlxX)
        hOffset -= mmFixedTlxX;
}

void NEWTTYINFOSTRUCT::ColumnRight() {
    Suspend(*this);
    hOffset += mmFixedTlxX;
}

void NEWTTYINFOSTRUCT::ColumnThumb(int32_t column) {
    Suspend(*this);
    hOffset = std::max(column, 0) * mmFixedTlxX;
}

bool NEWTTYINFOSTRUCT::Wheel(int32_t delta, int32_t threshold) {
    if (delta >= threshold) {
        LineUp();
        return true;
    }
    if (delta <= -threshold) {
        LineDown();
        return true;
    }
    return false;
}

bool NEWTTYINFOSTRUCT::ResumeIfDue(uint32_t now, int32_t visibleRows) {
    if (!userScrolling || static_cast<int32_t>(now - resumeTime) < 0)
        return false;
    userScrolling = 0;
    top = 0;
    FollowEnd(visibleRows);
    PlaceCursor();
    return true;
}

bool NEWTTYINFOSTRUCT::PutKey(char c) {
    const int32_t next = (keyWrite + 1) % kTTYKeyQueue;
    if (next == keyRead)
        return false;
    keys[keyWrite] = c;
    keyWrite = next;
    return true;
}

int32_t NEWTTYINFOSTRUCT::GetKey() {
    if (keyRead == keyWrite)
        return 0xFFFF;
    const auto c = static_cast<unsigned char>(keys[keyRead]);
    keyRead = (keyRead + 1) % kTTYKeyQueue;
    return c;
}

int32_t NEWTTYINFOSTRUCT::KeyCount() const {
    return (keyWrite - keyRead + kTTYKeyQueue) % kTTYKeyQueue;
}

bool NEWTTYINFOSTRUCT::ApplyEntry(const TTY_KEYWORD_RECORD* record, bool* replaced) {
    if (replaced)
        *replaced = false;
    if (!record)
        return false;
    if (!entries) {
        entries = new Tarray(sizeof(TTY_KEYWORD_RECORD), 1, 50);
        if (!IsValidArray(entries)) {
            delete entries;
            entries = nullptr;
            return false;
        }
    }
    TTY_KEYWORD_RECORD copy = *record;
    copy.text[sizeof copy.text - 1] = 0;
    copy.length = static_cast<int32_t>(std::strlen(copy.text));
    const int r = entries->Insert(copy.key, &copy);
    if (replaced)
        *replaced = r == 3;
    return r != 0;
}

bool NEWTTYINFOSTRUCT::FindEntry(uint64_t key, TTY_KEYWORD_RECORD* out) const {
    return entries && entries->GetFromKey2(key, out) != 0;
}

std::string NEWTTYINFOSTRUCT::SaveText(bool keywords) const {
    std::string out;
    if (!text)
        return out;
    out.reserve(static_cast<size_t>(length) * 2);
    int32_t start = 0;
    for (int32_t i = 0; i <= length; ++i) {
        if (i < length && !IsTerminatorByte(text[i]))
            continue;
        const char* line = text + start;
        int32_t n = i - start;
        // Every keyword with an entry shows the entry's text.
        while (keywords && entries && n > 0) {
            int32_t before = 0;
            uint64_t key = 0;
            TTY_KEYWORD_RECORD e;
            if (!FindTTYKeyword(line, n, &before, &key))
                break;
            out.append(line, static_cast<size_t>(before));
            if (FindEntry(key, &e))
                out.append(e.text);
            else
                out.append(line + before, kTTYKeywordBytes);
            line += before + kTTYKeywordBytes;
            n -= before + kTTYKeywordBytes;
        }
        out.append(line, static_cast<size_t>(n));
        if (i < length)
            out.append("\r\n");
        start = i + 1;
    }
    return out;
}

void NEWTTYINFOSTRUCT::ForEachVisibleLine(
    int32_t rows, const std::function<void(int32_t, const char*, int32_t)>& f) const {
    if (!text)
        return;
    int32_t row = 0, start = top;
    for (int32_t i = top; i <= length && row < rows; ++i) {
        if (i < length && !IsTerminatorByte(text[i]))
            continue;
        f(row++, text + start, i - start);
        start = i + 1;
    }
}

// ---------------------------------------------------------------------------
// Handles and messages

namespace {

// The registry's lock: shared by the posts of every thread (a post holds it
// until the event is queued, so that the console cannot go meanwhile), taken
// whole by a console's start and end. A waiting end goes before further
// posts: workers that post without pause never keep a closing window waiting.
class RegistryGuard {
public:
    RegistryGuard() {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attr);
        pthread_rwlockattr_destroy(&attr);
    }
    RegistryGuard(const RegistryGuard&) = delete;
    RegistryGuard& operator=(const RegistryGuard&) = delete;
    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};

RegistryGuard& RegistryLock() {
    static RegistryGuard lock;
    return lock;
}
std::unordered_map<TTYHandle, TTYCore*>& Registry() {
    static std::unordered_map<TTYHandle, TTYCore*> map;
    return map;
}
TTYHandle g_nextHandle = 1;

// A send's waiter: told when the event was handled or dropped.
struct SendWait {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool handled = false;
};

int EventType() {
    static const int type = QEvent::registerEventType();
    return type;
}

bool OwnsBlock(uint32_t message) {
    return message == kMsgTTYAppendOwned || message == kMsgTTYKeyword;
}

void FreeOwned(uint32_t message, int64_t lParam) {
    if (OwnsBlock(message) && lParam) {
        void* block = reinterpret_cast<void*>(lParam);
        __farfree_Ex1(&block);
    }
}

// A message in flight. It owns the heap block of 3357 and 3334, so an event
// that a dying console drops unhandled frees it too. The events come from the
// accounted heap; one made WithBlock carries its block after itself, so that
// a posted line or entry costs one allocation and one release, not two.
class TTYEvent : public QEvent {
public:
    TTYEvent(uint32_t message, uint64_t wParam, int64_t lParam, std::shared_ptr<SendWait> wait)
        : QEvent(static_cast<QEvent::Type>(EventType())), message(message), wParam(wParam),
          lParam(lParam), wait(std::move(wait)) {}
    ~TTYEvent() override {
        if (!carriesBlock_)
            FreeOwned(message, lParam);
        if (wait) {
            std::lock_guard<std::mutex> lock(wait->lock);
            wait->finished = true;
            wait->done.notify_all();
        }
    }
    // An event whose lParam is a block of bytes that lies within it; null when
    // no memory is left.
    static TTYEvent* WithBlock(uint32_t message, uint64_t wParam, uint32_t bytes) {
        auto* e = new (bytes) TTYEvent(message, wParam, 0, nullptr);
        if (e) {
            e->lParam = reinterpret_cast<int64_t>(e + 1);
            e->carriesBlock_ = true;
        }
        return e;
    }
    void* Block() const { return reinterpret_cast<void*>(lParam); }

    static void* operator new(size_t size) noexcept { return operator new(size, 0); }
    static void* operator new(size_t size, uint32_t extra) noexcept {
        return size + extra > UINT32_MAX ? nullptr
                                         : __farmalloc(static_cast<uint32_t>(size + extra));
    }
    static void operator delete(void* p) { __farfree_Ex1(&p); }
    static void operator delete(void* p, uint32_t) { __farfree_Ex1(&p); }

    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    std::shared_ptr<SendWait> wait;

private:
    bool carriesBlock_ = false;
};
// The accounted heap aligns to 8 bytes: enough for the event and for a block
// (a keyword record) placed right after it.
static_assert(alignof(TTYEvent) <= 8 && sizeof(TTYEvent) % 8 == 0 &&
              alignof(TTY_KEYWORD_RECORD) <= 8);

// Hands e to the console's queue, or deletes it (and what it owns) when the
// console is gone.
bool PostTTYEvent(TTYHandle window, TTYEvent* e) {
    std::shared_lock<RegistryGuard> lock(RegistryLock());
    const auto it = window ? Registry().find(window) : Registry().end();
    if (it == Registry().end()) {
        delete e;
        return false;
    }
    QCoreApplication::postEvent(it->second, e);
    return true;
}

} // namespace

TTYCore::TTYCore(int32_t bufferSize, bool keywords, QObject* parent)
    : QObject(parent), keywords_(keywords) {
    if (!state_.Allocate(bufferSize))
        return;
    std::lock_guard<RegistryGuard> lock(RegistryLock());
    state_.window = g_nextHandle++;
    Registry()[state_.window] = this;
}

TTYCore::~TTYCore() {
    // From here on posts fail; events already queued are dropped (and free
    // their blocks) by QObject's destructor.
    std::lock_guard<RegistryGuard> lock(RegistryLock());
    if (state_.window)
        Registry().erase(state_.window);
}

void TTYCore::Handle(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!state_.text)
        return;
    int what = 0;
    switch (message) {
    case kMsgTTYAppendOwned:
    case kMsgTTYAppendKept:
        if (lParam)
            what = state_.Append(reinterpret_cast<const char*>(lParam),
                                 static_cast<int32_t>(std::min<uint64_t>(wParam, 0x7FFFFFFF)),
                                 visibleRows ? visibleRows() : 0);
        break;
    case kMsgTTYClear:
        state_.Clear();
        what = NEWTTYINFOSTRUCT::kRepaintAll;
        break;
    case kMsgTTYKeyword: {
        bool replaced = false;
        if (lParam && keywords_ &&
            state_.ApplyEntry(reinterpret_cast<const TTY_KEYWORD_RECORD*>(lParam), &replaced) &&
            replaced)
            what = NEWTTYINFOSTRUCT::kRepaintAll;
        break;
    }
    default:
        return;
    }
    if (onMessage)
        onMessage(message, wParam);
    if (what && changed)
        changed(what);
}

bool TTYCore::event(QEvent* e) {
    if (e->type() != EventType())
        return QObject::event(e);
    auto* m = static_cast<TTYEvent*>(e);
    Handle(m->message, m->wParam, m->lParam);
    if (m->wait) {
        std::lock_guard<std::mutex> lock(m->wait->lock);
        m->wait->handled = true;
    }
    return true;
}

bool PostMessageTTY(TTYHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    auto* e = new TTYEvent(message, wParam, lParam, nullptr);
    if (!e) {
        FreeOwned(message, lParam);
        return false;
    }
    return PostTTYEvent(window, e);
}

bool SendMessageTTY(TTYHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
    TTYCore* core = nullptr;
    std::shared_ptr<SendWait> wait;
    {
        std::shared_lock<RegistryGuard> lock(RegistryLock());
        const auto it = window ? Registry().find(window) : Registry().end();
        if (it == Registry().end()) {
            FreeOwned(message, lParam);
            return false;
        }
        if (it->second->thread() == QThread::currentThread()) {
            core = it->second;
        } else {
            wait = std::make_shared<SendWait>();
            auto* e = new TTYEvent(message, wParam, lParam, wait);
            if (!e) {
                FreeOwned(message, lParam);
                return false;
            }
            QCoreApplication::postEvent(it->second, e);
        }
    }
    if (wait) {
        // The console may go away meanwhile: its dropped event wakes us unhandled.
        std::unique_lock<std::mutex> w(wait->lock);
        wait->done.wait(w, [&] { return wait->finished; });
        return wait->handled;
    }
    // The console's own thread: nothing can destroy it before this returns.
    core->Handle(message, wParam, lParam);
    FreeOwned(message, lParam);
    return true;
}

TTYCore* TTYCore::Find(TTYHandle window) {
    std::shared_lock<RegistryGuard> lock(RegistryLock());
    const auto it = window ? Registry().find(window) : Registry().end();
    return it == Registry().end() ? nullptr : it->second;
}

bool IsTTYWindow(TTYHandle window) {
    std::shared_lock<RegistryGuard> lock(RegistryLock());
    return window && Registry().count(window) != 0;
}

NEWTTYINFOSTRUCT* GetTTYInfo(TTYHandle window) {
    std::shared_lock<RegistryGuard> lock(RegistryLock());
    const auto it = window ? Registry().find(window) : Registry().end();
    return it == Registry().end() ? nullptr : &it->second->State();
}

int DumpStringTTY(TTYHandle window, const char* text, int32_t length) {
    if (!text || length <= 0 || !window)
        return 0;
    for (int32_t done = 0; done < length;) {
        const int32_t n = std::min(length - done, kTTYPiece);
        TTYEvent* e = TTYEvent::WithBlock(kMsgTTYAppendOwned, static_cast<uint64_t>(n),
                                          static_cast<uint32_t>(n) + 1);
        if (!e)
            return 0;
        char* const block = static_cast<char*>(e->Block());
        std::memcpy(block, text + done, static_cast<size_t>(n));
        for (char* z = block;
             (z = static_cast<char*>(std::memchr(z, 0, static_cast<size_t>(block + n - z))));)
            *z++ = ' ';
        block[n] = 0;
        if (!PostTTYEvent(window, e))
            return 0;
        done += n;
    }
    return 1;
}

int DumpMessageTTY(TTYHandle window, const char* format, ...) {
    if (fTerminateApplication || !format || !IsTTYWindow(window))
        return 0;
    constexpr uint32_t kBlock = 16384;
    char* block = static_cast<char*>(__farmalloc(kBlock));
    if (!block)
        return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(block, kBlock, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    n = std::min<int>(n, static_cast<int>(kBlock) - 1);
    const int sent = n > 0 && DumpStringTTY(window, block, n) ? n : 0;
    __farfree_Ex1(&block);
    return sent;
}

int PutKeyTTY(TTYHandle window, int c) {
    NEWTTYINFOSTRUCT* s = GetTTYInfo(window);
    return s && s->PutKey(static_cast<char>(c)) ? 1 : 0;
}

int GetKeyTTY(TTYHandle window) {
    NEWTTYINFOSTRUCT* s = GetTTYInfo(window);
    return s ? s->GetKey() : 0xFFFF;
}

int ClearKeyTTY(TTYHandle window) {
    NEWTTYINFOSTRUCT* s = GetTTYInfo(window);
    if (!s)
        return 0;
    s->keyRead = s->keyWrite = 0;
    return 1;
}

int KeyBufferCounter(TTYHandle window) {
    NEWTTYINFOSTRUCT* s = GetTTYInfo(window);
    return s ? s->KeyCount() : 0;
}

int ClearTTY(TTYHandle window) {
    return SendMessageTTY(window, kMsgTTYClear, 0, 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Keywords

namespace {
// One counter for both halves of the key, so concurrent callers never see a
// high half and a low half of different calls.
std::atomic<uint64_t> g_keyCounter{0};
} // namespace

uint64_t get_tty_key2() {
    const uint64_t k = g_keyCounter.fetch_add(1);
    return ((1 + k) << 32) | static_cast<uint32_t>(0x80000001u + k);
}

void meridal::ResetTTYKeys() {
    g_keyCounter = 0;
}

char* Key2Type2Ascii(uint64_t key, char* out) {
    // Two digits a step: every progress line carries a key.
    static constexpr auto kPairs = [] {
        constexpr char digits[] = "0123456789ABCDEF";
        std::array<char, 512> pairs{};
        for (int b = 0; b < 256; ++b) {
            pairs[static_cast<size_t>(2 * b)] = digits[b >> 4];
            pairs[static_cast<size_t>(2 * b + 1)] = digits[b & 0xF];
        }
        return pairs;
    }();
    for (int i = 0; i < 8; ++i)
        std::memcpy(out + 2 * i, &kPairs[2 * ((key >> (56 - 8 * i)) & 0xFF)], 2);
    out[16] = 0;
    return out;
}

uint64_t Ascii2Key2Type(const char* digits) {
    if (!digits)
        return 0;
    uint64_t key = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = digits[i];
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (v < 0)
            return 0;
        key = (key << 4) | static_cast<uint64_t>(v);
    }
    return key;
}

bool add_tty_keyword(TTYHandle window, uint64_t key, const char* text, int32_t textColor,
                     int32_t backColor) {
    if (!window)
        return false;
    TTYEvent* e = TTYEvent::WithBlock(kMsgTTYKeyword, 0, sizeof(TTY_KEYWORD_RECORD));
    if (!e)
        return false;
    auto* r = static_cast<TTY_KEYWORD_RECORD*>(e->Block());
    std::memset(r, 0, sizeof *r);
    const size_t n = text ? strnlen(text, sizeof r->text - 1) : 0;
    if (n)
        std::memcpy(r->text, text, n);
    r->length = static_cast<int32_t>(n);
    r->key = key;
    r->textColor = textColor;
    r->backColor = backColor;
    return PostTTYEvent(window, e);
}

bool set_tty_key2_info(TTYHandle window, uint64_t key, const char* text, int kind) {
    int32_t fg = 0x000000, bg = 0x00F0FF;
    if (kind == 1) {
        bg = 0x00FF00;
    } else if (kind == 2) {
        fg = 0x00F0FF;
        bg = 0x000080;
    }
    return add_tty_keyword(window, key, text, fg, bg);
}
