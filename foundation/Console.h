#pragma once
// The console's text and its messages, without a window: the buffer of
// zero-separated lines with its view (top line, horizontal offset, cursor
// cell), trimming, scrolling and the key queue; the keyword entries of the
// keyword console; and the handles through which any thread appends text.
//
// A console window is known to other threads only by its handle, a number
// that is never reused. Posting to a handle whose window is gone fails and
// frees what the post would have handed over. Messages carry the numbers of
// the window class: 3357 append a heap block (the window frees it), 3358
// append a text the sender keeps (delivered blocking), 3359 clear, 3334 a
// keyword entry on the heap (the window frees it).
//
// Cells are 8 x 16 pixels; a cell is one UTF-8 code point of the text (an
// invalid byte is one cell of its own).
//
// Thread safety: posting, get_tty_key2 and the formatting functions from any
// thread; a console's state only on the thread that owns its window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include <QObject>

class Tarray;

using TTYHandle = uint64_t; // 0: no console

namespace meridal {
inline constexpr uint32_t kMsgTTYAppendOwned = 3357;
inline constexpr uint32_t kMsgTTYAppendKept = 3358;
inline constexpr uint32_t kMsgTTYClear = 3359;
inline constexpr uint32_t kMsgTTYKeyword = 3334;
inline constexpr int32_t kTTYMinBuffer = 8192;
inline constexpr int32_t kTTYMaxBuffer = 65280;
inline constexpr int32_t kTTYPiece = 8192;        // bytes per posted block
inline constexpr int32_t kTTYKeyQueue = 32000;    // key ring slots
inline constexpr uint32_t kTTYResumeUnits = 2500; // 5 s in __GetTime units
} // namespace meridal

extern int32_t mmFixedTlxX;                  // cell width, pixels
extern int32_t mmFixedTlxY;                  // cell height, pixels
extern int32_t DefaultBufferSizeTTY;         // 16,384 at start
extern int32_t DefaultBufferSizeTTY_Special; // 16,384 at start
// The special-character display: carriage return, bell, escape, 31, blank and
// line feed shown as the font's glyphs 254, 253, 24, 25, 26 and 255, and the
// three that the console otherwise drops kept in its text. Off at start; a
// window's own `special` flag switches it on for that window alone.
extern bool ShowTTYSpecialCharacters;
// Set by the main window's close: no more console output from then on.
extern bool fTerminateApplication;
// The main window's console, 0 while there is none (read from any thread).
extern std::atomic<TTYHandle> hWndTTY;

// One keyword entry: the text shown in place of a keyword and its colours
// (COLORREF 0x00BBGGRR; -1 keeps the line's colour).
struct TTY_KEYWORD_RECORD {
    char text[128]; // zero-terminated, at most 127 used
    int32_t length;
    uint64_t key;
    int32_t textColor;
    int32_t backColor;
};
static_assert(sizeof(TTY_KEYWORD_RECORD) == 152);

// The state of one console window.
struct NEWTTYINFOSTRUCT {
    char* text = nullptr;     // lines separated by zero bytes; size + 17 bytes of block
    int32_t size = 0;         // 8,192 .. 65,280
    int32_t top = 0;          // index where the view starts
    int32_t length = 0;       // bytes in use; text[length] == 0
    int32_t paintedToEnd = 0; // the cursor position is valid
    int32_t cursorShown = 0;
    int32_t cursorX = 0, cursorY = 0; // pixels from the text origin
    int32_t hOffset = 0;              // horizontal scroll, pixels
    int32_t userScrolling = 0;        // following the end is suspended
    uint32_t resumeTime = 0;          // __GetTime when following resumes
    TTYHandle window = 0;
    uint32_t backgroundColor = 0xFFFFFF;
    uint32_t textColor = 0x000000;
    uint32_t cursorColorUnfocused = 0x000000;
    uint32_t cursorColorFocused = 0x008000;
    int32_t focused = 0;
    int32_t special = 0;
    char keys[meridal::kTTYKeyQueue] = {};
    int32_t keyRead = 0, keyWrite = 0;
    Tarray* entries = nullptr; // keyword entries, keyed; null in a plain console
    // The block text lies in (owned, accounted heap), twice size + 17 bytes:
    // dropping the oldest lines moves text forward instead of moving the kept
    // lines, until text would run past the block's end. Every byte after
    // text[length] is zero.
    char* block = nullptr;

    NEWTTYINFOSTRUCT() = default;
    NEWTTYINFOSTRUCT(const NEWTTYINFOSTRUCT&) = delete;
    NEWTTYINFOSTRUCT& operator=(const NEWTTYINFOSTRUCT&) = delete;
    ~NEWTTYINFOSTRUCT();

    // Takes a buffer of bufferSize (clamped to 8,192..65,280); false when no
    // memory is left.
    bool Allocate(int32_t bufferSize);

    // Appends n bytes (ending early at a zero byte): LF ends a line, CR, ESC
    // and 31 vanish, what does not fit is dropped. Makes room first by
    // dropping the oldest lines. When the user is not scrolling the view then
    // follows the end for a window of visibleRows rows (0: unknown, no
    // following). Returns kChanged / kRepaintAll bits.
    enum : int { kChanged = 1, kRepaintAll = 2 };
    int Append(const char* s, int32_t n, int32_t visibleRows);
    // The special-character display applies (the switch or this window's flag).
    bool ShowsSpecial() const;
    // The glyphs of a line as the window draws it (room for n + 1); the cell
    // count. With the special display, a line that a line feed ended gets the
    // line feed's glyph after its last cell.
    int32_t LineGlyphs(const char* line, int32_t n, uint8_t* glyphs) const;
    // Empties the text, the view and the key queue; drops the entries.
    void Clear();

    // Moves top so that the lines from it to the end fit rows rows.
    bool FollowEnd(int32_t rows);
    // Rows that the text from top needs (the last line counts even when empty).
    int32_t RowsFromTop() const;
    // The cursor after the last character, in pixels from the text origin;
    // sets paintedToEnd. A paint that reaches the end of the text calls it.
    void PlaceCursor();
    // Keeps the cursor in view for a client width (pixels); true when the
    // horizontal offset changed.
    bool KeepCursorInView(int32_t clientWidth);

    // Scroll requests of the user; each suspends following for 5 seconds.
    void LineUp();
    void LineDown();
    void ThumbTo(int32_t index);
    void ColumnLeft();
    void ColumnRight();
    void ColumnThumb(int32_t column);
    // A wheel delta (120 a notch): one line up at threshold or more, one down
    // at -threshold or less; false when ignored.
    bool Wheel(int32_t delta, int32_t threshold);
    // When the user scrolled and the 5 seconds have passed: following again,
    // the view back at the end. True when it returned.
    bool ResumeIfDue(uint32_t now, int32_t visibleRows);

    // The key ring (31,999 characters at most).
    bool PutKey(char c);
    int32_t GetKey(); // 0xFFFF when empty
    int32_t KeyCount() const;

    // A keyword entry; true when it replaced one of the same key (the window
    // must repaint). False for a null record or no memory.
    bool ApplyEntry(const TTY_KEYWORD_RECORD* record, bool* replaced);
    bool FindEntry(uint64_t key, TTY_KEYWORD_RECORD* out) const;

    // The text as saved by F1: lines end with CR LF; with keywords, every
    // keyword that has an entry shows the entry's text.
    std::string SaveText(bool keywords) const;

    // Calls f(row, line, bytes) for each line from top that fits rows rows.
    void ForEachVisibleLine(int32_t rows,
                            const std::function<void(int32_t, const char*, int32_t)>& f) const;
};

namespace meridal {
// Cells of n bytes of UTF-8 text.
int32_t TTYCells(const char* s, int32_t n);
// The font glyphs of those cells into glyphs (room for n); the cell count.
// ASCII and the characters of the console font show as themselves, others
// as '?'.
int32_t TTYGlyphs(const char* s, int32_t n, uint8_t* glyphs);
// The same with the special characters shown as their glyphs.
int32_t TTYGlyphs(const char* s, int32_t n, uint8_t* glyphs, bool special);
inline constexpr uint8_t kTTYLineFeedGlyph = 255;
uint8_t TTYGlyph(char32_t code);
// Rows that fit a client height: a row is drawn only when its bottom lies
// above the bottom edge.
int32_t TTYVisibleRows(int32_t clientHeight);
// A keyword inside a line: bytes before its marker and the key after it.
// False when the line has no marker followed by 16 hexadecimal digits.
bool FindTTYKeyword(const char* line, int32_t n, int32_t* before, uint64_t* key);
inline constexpr int32_t kTTYKeywordBytes = 20; // marker and digits

// The receiver of one console's messages. Lives on the window's thread; the
// window makes one as its child and is told of every change.
class TTYCore : public QObject {
    Q_OBJECT
public:
    explicit TTYCore(int32_t bufferSize, bool keywords, QObject* parent = nullptr);
    ~TTYCore() override;

    TTYHandle Handle() const { return state_.window; }
    bool IsValid() const { return state_.text != nullptr; }
    NEWTTYINFOSTRUCT& State() { return state_; }
    const NEWTTYINFOSTRUCT& State() const { return state_; }
    bool HasKeywords() const { return keywords_; }
    // The core of a handle; null when gone. The console's own thread only.
    static TTYCore* Find(TTYHandle window);

    // The window's rows, for following the end (0: unknown).
    std::function<int32_t()> visibleRows;
    // After every handled message: what to repaint (NEWTTYINFOSTRUCT bits).
    std::function<void(int what)> changed;
    // Every handled message with its first parameter (tests).
    std::function<void(uint32_t message, uint64_t wParam)> onMessage;

    // Handles one message on this thread.
    void Handle(uint32_t message, uint64_t wParam, int64_t lParam);

protected:
    bool event(QEvent* e) override;

private:
    NEWTTYINFOSTRUCT state_;
    bool keywords_;
};
} // namespace meridal

// Posts a message to the console (any thread). For 3357 and 3334 lParam is a
// heap block that the console frees; a failed post frees it at once. False
// when the console is gone.
bool PostMessageTTY(TTYHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// Delivers a message and waits until the console has handled it (directly on
// the console's own thread). False when the console is gone, also while
// waiting.
bool SendMessageTTY(TTYHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
// True while the console exists.
bool IsTTYWindow(TTYHandle window);
// The console's state; null when gone. Its own thread only.
NEWTTYINFOSTRUCT* GetTTYInfo(TTYHandle window);

// Appends length bytes in posted pieces of at most 8,192 (zero bytes become
// blanks). 1 when every piece was posted; 0 for no length, no console or a
// failed post.
int DumpStringTTY(TTYHandle window, const char* text, int32_t length);
// Formats (at most 16,383 characters) and appends; the formatted length, 0
// when nothing was sent (no console, or the program is closing).
int DumpMessageTTY(TTYHandle window, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The key ring of a console (its own thread).
int PutKeyTTY(TTYHandle window, int c);
int GetKeyTTY(TTYHandle window);
int ClearKeyTTY(TTYHandle window);
int KeyBufferCounter(TTYHandle window);
// Clears the console directly, as message 3359 does.
int ClearTTY(TTYHandle window);

// A fresh key for a keyword (any thread): every call gives a new one, the
// first 0x0000000180000001.
uint64_t get_tty_key2();
namespace meridal {
// Starts the keys again from the first (tests).
void ResetTTYKeys();
} // namespace meridal
// The key as 16 upper-case hexadecimal digits into out (17 bytes); out.
char* Key2Type2Ascii(uint64_t key, char* out);
// The inverse; 0 for anything that is not 16 hexadecimal digits.
uint64_t Ascii2Key2Type(const char* digits);
// Posts an entry (text cut to 127 bytes) as message 3334; false for no
// console, no memory or a failed post.
bool add_tty_keyword(TTYHandle window, uint64_t key, const char* text, int32_t textColor,
                     int32_t backColor);
// add_tty_keyword with the colours of kind: 1 black on green, 2 yellow on dark
// red, any other black on yellow.
bool set_tty_key2_info(TTYHandle window, uint64_t key, const char* text, int kind);
