/*
 * Decodes a spool stream of "#" commands and raw raster lines into a one-bit page, crops it and
 * passes it on. Convert and ConvertMemory install a reader and call Run, which steps from
 * BeforeDoc through InDoc to InPage: ProcessCommand reads a command, RasterLine copies a line into
 * the page, and FinishPage crops it and gives it to the sink or the page queue. Parsing works on a
 * sliding window, with pos_ as the next byte and valid_ as the end of the loaded ones. Size and
 * resolution must come before BeginPage, which allocates the page. A run ends at its first
 * finished page.
 */
#include "importers/SpoolDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "importers/PageQueue.h"

namespace meridal {

namespace {

// Matched in this order; the first name that is a prefix of the bytes after
// "#" wins, so no name may be a prefix of a later one.
constexpr const char* kCommandNames[] = {
    "",          "MoveCursorY<", "BeginDoc",    "EndDoc",          "BeginPage",
    "EndPage",   "Res1000",      "Res_4000",    "Res_2000",        "Res_1000",
    "Res_500",   "SizeA4<",      "SizeLetter<", "SizePerlantoQ710<", "SizePerlantoQ740<",
    "SizePerlantoQ760<", "StartJob",
};
// Leaves out the empty name at index 0, which would match anything. The index is the command's
// number, so the table's order has to agree with the kSpool constants.
constexpr int kCommandCount = 16;

// Indexed by step_, each entry half the one before, which is why sizes and line numbers are scaled
// by shifting right by step_.
constexpr double kResolutions[4] = {4000.0, 2000.0, 1000.0, 500.0};

// The most bytes a command with its arguments can take ("#", the longest
// name, two numbers one digit too long, the comma and the ">").
constexpr int32_t kLongestCommand = 64;

// Reads through memcpy because a row need not be aligned; bytes after the last full group of eight
// are tested one by one.
bool RowHasInk(const uint8_t* row, int32_t bytes) {
    int32_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, row + i, sizeof w);
        if (w)
            return true;
    }
    for (; i < bytes; ++i)
        if (row[i])
            return true;
    return false;
}

} // namespace

double GetPrinterDriverResolution(int step) {
    if (step == -1)
        return 1000.0;
    // Wraps any other step into 0 to 3, negative ones too: 5 gives index 1, and -2 gives (-2 + 4)
    // % 4 = 2.
    return kResolutions[((step % 4) + 4) % 4];
}

namespace {

// The printed span of a page and the layout of its cropped copy.
struct ClipSpan {
    // top and bottom are source rows, bottom included in the copy; left counts bytes, not dots.
    int32_t top = 0, bottom = 0, left = 0;
    int32_t P = 0;      // bytes per cropped row
    int32_t height = 0; // cropped rows, two empty ones above and below included
};

// Keeps an empty row and byte around the ink where there is room. With 100 rows and ink in rows 10
// to 20, top is 9 and bottom 21; the 13 rows copied and two empty ones at each end give a height
// of 21 - 9 + 5 = 17.
bool FindClipSpan(const uint8_t* bits, int32_t firstLine, int32_t lines, int32_t lastLine,
                  int32_t rowBytes, ClipSpan* span) {
    if (!bits || lines <= 0 || rowBytes <= 0)
        return false;
    auto row = [&](int32_t r) { return bits + static_cast<size_t>(r) * rowBytes; };
    int32_t top = -1;
    for (int32_t r = 0; r < lines; ++r)
        if (RowHasInk(row(r), rowBytes)) {
            top = r - 1;
            break;
        }
    // Without an inked row to go by, the span follows the line numbers the caller gave.
    if (top == -1)
        top = firstLine - 1;
    top = std::max(top, 0);
    int32_t bottom = -1;
    for (int32_t r = lines - 2; r > top; --r)
        if (RowHasInk(row(r), rowBytes)) {
            bottom = r + 1;
            break;
        }
    if (bottom == -1)
        bottom = std::min(lines - 1, lastLine + 1);
    bottom = std::min(bottom, lines);
    if (bottom <= top)
        return false;
    // One pass over the printed rows gives every column's ink at once, a
    // machine word at a time.
    std::vector<uint64_t> ink((static_cast<size_t>(rowBytes) + 7) / 8, 0);
    const int32_t words = rowBytes / 8;
    for (int32_t r = top; r < bottom && r < lines; ++r) {
        const uint8_t* p = row(r);
        for (int32_t w = 0; w < words; ++w) {
            uint64_t v;
            std::memcpy(&v, p + 8 * w, sizeof v);
            ink[w] |= v;
        }
        if (rowBytes > 8 * words) {
            // Starts at zero, so the bytes past the row's end count as empty.
            uint64_t v = 0;
            std::memcpy(&v, p + 8 * words, static_cast<size_t>(rowBytes - 8 * words));
            ink[words] |= v;
        }
    }
    // Takes the byte back out of memory as it was loaded, so the host's byte order does not
    // matter.
    auto inkAt = [&](int32_t c) {
        uint64_t w = ink[c / 8];
        uint8_t b;
        std::memcpy(&b, reinterpret_cast<const uint8_t*>(&w) + c % 8, 1);
        return b != 0;
    };
    int32_t left = 0, right = rowBytes;
    for (int32_t c = 0; c < rowBytes; ++c)
        if (inkAt(c)) {
            left = std::max(c - 1, 0);
            break;
        }
    for (int32_t c = rowBytes - 1; c >= 0; --c)
        if (inkAt(c)) {
            right = std::min(c + 1, rowBytes);
            break;
        }
    if (right <= left)
        return false;
    // right is one past the last ink, and the + 1 keeps an empty byte after it. Ink in bytes 10 to
    // 20 gives left 9, right 21 and width 13, which the next steps round up to a P of 16, a
    // multiple of 4.
    const int32_t width = std::min(right - left + 1, rowBytes);
    span->top = top;
    span->bottom = bottom;
    span->left = left;
    span->P = ((width * 8 + 31) / 32) * 4;
    span->height = bottom - top + 5;
    // The size must fit the 32-bit argument of the allocation in ClipBitmap_Ex.
    return static_cast<uint64_t>(span->P) * span->height <= 0xFFFFFFFFu;
}

// Clears every other field, so the resolution must be set after this call. Width counts the
// padding bits as well.
void FillClipResult(const ClipSpan& span, uint8_t* buffer, MERID_BITMAP_INFO_STRUCT* out) {
    std::memset(out, 0, sizeof *out);
    out->Width = 8 * span.P;
    out->Height = span.height;
    out->BytesPerRow = span.P;
    out->Bits = buffer;
    out->InputType = -1;
}

// ClipBitmap_Ex without a second page: the page lies in block (an accounted
// block) from its third row on, with three rows to spare after it, so every
// cropped row lands at or before its source and the rows can move down in
// place, top first. On success block belongs to out (shrunk when the crop is
// much smaller); on failure it stays the caller's.
bool ClipPageInPlace(uint8_t* block, int32_t firstLine, int32_t lines, int32_t lastLine,
                     int32_t rowBytes, MERID_BITMAP_INFO_STRUCT* out) {
    const uint8_t* bits = block + 2 * static_cast<size_t>(rowBytes);
    ClipSpan span;
    if (!FindClipSpan(bits, firstLine, lines, lastLine, rowBytes, &span))
        return false;
    const size_t P = static_cast<size_t>(span.P);
    // P is at most rowBytes, which is a multiple of 4 here, so this stays within the two spare
    // rows and cannot touch the page.
    std::memset(block, 0, 2 * P);
    int32_t row = 2;
    for (int32_t r = span.top; r <= span.bottom && r < lines; ++r, ++row) {
        // Near the right edge fewer than P bytes are left in the source: with rows of 1036 bytes
        // and left at 1034, 2 bytes are copied and the other 2 cleared.
        const size_t n = static_cast<size_t>(std::min(span.P, rowBytes - span.left));
        uint8_t* to = block + static_cast<size_t>(row) * P;
        // Source and target may overlap, which memcpy does not allow.
        std::memmove(to, bits + static_cast<size_t>(r) * rowBytes + span.left, n);
        std::memset(to + n, 0, P - n);
    }
    // The closing rows still hold old page data, because the block is reused.
    std::memset(block + static_cast<size_t>(row) * P, 0,
                static_cast<size_t>(span.height - row) * P);
    const uint64_t used = static_cast<uint64_t>(P) * span.height;
    const uint64_t held = __fargetsize(block);
    // Shrinks only when the crop takes less than half the block. If that fails, the larger block
    // is kept and is just as valid.
    if (used < held / 2) {
        if (void* smaller = __farrealloc(block, static_cast<int32_t>(used)))
            block = static_cast<uint8_t*>(smaller);
    }
    FillClipResult(span, block, out);
    return true;
}

} // namespace

// Leaves the source alone and, on failure, out as well. The new block comes zeroed, so its border
// rows and row padding need no clearing, unlike in ClipPageInPlace.
bool ClipBitmap_Ex(const uint8_t* bits, int32_t firstLine, int32_t lines, int32_t lastLine,
                   int32_t rowBytes, MERID_BITMAP_INFO_STRUCT* out) {
    ClipSpan span;
    if (!out || !FindClipSpan(bits, firstLine, lines, lastLine, rowBytes, &span))
        return false;
    const uint64_t size = static_cast<uint64_t>(span.P) * span.height;
    auto* buffer = static_cast<uint8_t*>(__farcalloc(static_cast<uint32_t>(size)));
    if (!buffer)
        return false;
    for (int32_t r = span.top; r <= span.bottom && r < lines; ++r) {
        const int32_t n = std::min(span.P, rowBytes - span.left);
        if (n > 0)
            std::memcpy(buffer + static_cast<size_t>(r - span.top + 2) * span.P,
                        bits + static_cast<size_t>(r) * rowBytes + span.left, n);
    }
    FillClipResult(span, buffer, out);
    return true;
}

// Only the pointer to the stop flag is kept, so the flag must outlive the decoder. Use one decoder
// per conversion: Run does not reset the window position or the reason.
TNTPRNDecode::TNTPRNDecode(const std::atomic<bool>* stop, SpoolPageSink sink)
    : stop_(stop), sink_(std::move(sink)) {}

// Frees a page that was never finished; FinishPage sets page_ to null once its block belongs to
// the result.
TNTPRNDecode::~TNTPRNDecode() {
    __farfree_Ex1(&window_);
    __farfree_Ex1(&page_);
}

bool TNTPRNDecode::Fail(const char* reason) {
    // The first reason wins, as it is closest to the cause. The position is counted from the start
    // of the stream, not of the window.
    if (reason_.empty()) {
        reason_ = reason;
        reasonByte_ = windowStart_ + pos_;
    }
    return false;
}

SpoolDecodeResult TNTPRNDecode::Convert(const char* path) {
    SpoolDecodeResult result;
    const int fd = path ? open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    // The type and size come from the open descriptor, so they describe the very file that is
    // read. A symbolic link as the last part of the path is not opened.
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        result.reason = "cannot be opened";
        return result;
    }
    fileSize_ = st.st_size;
    read_ = [fd](uint8_t* out, int64_t n) -> int64_t {
        int64_t done = 0;
        // read may deliver less than asked; only the end or an error stops the loop, and the short
        // count then tells ReadBuffer.
        while (done < n) {
            const ssize_t got = read(fd, out + done, static_cast<size_t>(n - done));
            if (got <= 0)
                break;
            done += got;
        }
        return done;
    };
    result = Run();
    close(fd);
    // The reader holds the descriptor just closed, so it must not stay callable.
    read_ = nullptr;
    return result;
}

SpoolDecodeResult TNTPRNDecode::ConvertMemory(const uint8_t* data, size_t size) {
    fileSize_ = static_cast<int64_t>(size);
    size_t at = 0;
    // Refers to the local at, so read_ is cleared before this function returns.
    read_ = [data, size, &at](uint8_t* out, int64_t n) -> int64_t {
        const size_t take = std::min(static_cast<size_t>(n), size - at);
        if (take)
            std::memcpy(out, data + at, take);
        at += take;
        return static_cast<int64_t>(take);
    };
    SpoolDecodeResult result = Run();
    read_ = nullptr;
    return result;
}

// Appends behind the loaded bytes as far as the window and the stream allow. Nothing left to read
// is a success; fewer bytes than expected is a failure.
bool TNTPRNDecode::ReadBuffer() {
    const int64_t want =
        std::min<int64_t>(kSpoolWindowBytes - valid_, fileSize_ - fileRead_);
    if (want <= 0)
        return true;
    const int64_t got = read_(window_ + valid_, want);
    valid_ += static_cast<int32_t>(got);
    fileRead_ += got;
    return got == want;
}

bool TNTPRNDecode::CheckReadBuffer(int32_t needed) {
    // Moving the window costs as much as the bytes left in it; it only moves
    // when the next step could look past its end. Every step looks at most
    // `needed` bytes ahead, so this reads what a refill before every command
    // would read.
    if (fileRead_ >= fileSize_ || pos_ > valid_ || valid_ - pos_ >= needed)
        return true;
    const int32_t rest = valid_ - pos_;
    if (pos_ > 0 && rest > 0)
        std::memmove(window_, window_ + pos_, static_cast<size_t>(rest));
    // Raised by what is dropped, so windowStart_ + pos_ remains the same stream position after
    // pos_ returns to 0.
    windowStart_ += pos_;
    valid_ = rest;
    pos_ = 0;
    return ReadBuffer();
}

// Derives the line layout from size and step. With step 1 and width 16536, w is 8268, a stream
// line B_ is 1034 bytes, a page row R_ is 1036, and O_ = 1 centres the K_ = 1034 bytes copied. A
// measured length L_ replaces the computed B_. Step -1 shifts nothing.
void TNTPRNDecode::UpdatePageResolution() {
    const int32_t t = std::max(step_, 0);
    const int32_t w = width_ >> t;
    B_ = L_ != 0 ? L_ : (w + 7) / 8;
    R_ = ((w + 47) / 32) * 4;
    O_ = R_ - B_ > 0 ? (R_ - B_) / 2 : 0;
    K_ = std::min(R_, B_);
    H_ = length_ >> t;
}

// A name that is only partly loaded does not match, so callers load enough bytes first.
bool TNTPRNDecode::Matches(const char* name) const {
    const size_t n = std::strlen(name);
    return static_cast<int64_t>(pos_) + static_cast<int64_t>(n) <= valid_ &&
           std::memcmp(window_ + pos_, name, n) == 0;
}

// Measures the first line by the distance to the next line command, looking at most twice the
// expected length ahead. If that command follows after 1040 bytes where 1034 were expected, the
// result is 1040; if none is found, the expected length stands.
int32_t TNTPRNDecode::DetectScanLineSize() const {
    static constexpr char kLine[] = "#MoveCursorY<";
    const int32_t n = sizeof kLine - 1;
    const int64_t end = std::min<int64_t>(valid_, static_cast<int64_t>(pos_) + 2 * int64_t{B_});
    for (int64_t i = pos_; i + n <= end; ++i)
        if (window_[i] == '#' && std::memcmp(window_ + i, kLine, n) == 0)
            return static_cast<int32_t>(i - pos_);
    return B_;
}

// No digits at all is a success with value 0, which the caller can tell by digits. The digit limit
// also keeps value far from overflowing.
bool TNTPRNDecode::ReadNumber(int maxDigits, int32_t& value, int& digits) {
    value = 0;
    digits = 0;
    while (pos_ < valid_ && window_[pos_] >= '0' && window_[pos_] <= '9') {
        if (digits == maxDigits)
            return Fail("number too long");
        value = value * 10 + (window_[pos_] - '0');
        ++digits;
        ++pos_;
    }
    return true;
}

int TNTPRNDecode::ProcessCommand() {
    // Loads enough for the longest command, so that names and numbers below are not split at the
    // window's end.
    if (!CheckReadBuffer(kLongestCommand)) {
        Fail("short read");
        return kSpoolNone;
    }
    if (pos_ >= valid_) {
        Fail("stream ends where a command is expected");
        return kSpoolNone;
    }
    if (window_[pos_] != '#') {
        Fail("not a command");
        return kSpoolNone;
    }
    ++pos_;
    int command = kSpoolNone;
    for (int i = 1; i <= kCommandCount; ++i)
        if (Matches(kCommandNames[i])) {
            command = i;
            pos_ += static_cast<int32_t>(std::strlen(kCommandNames[i]));
            break;
        }
    if (command == kSpoolNone) {
        // Steps back so that the reported position is that of the "#".
        --pos_;
        Fail("unknown command");
        return kSpoolNone;
    }
    if (command == kSpoolMoveCursorY) {
        int32_t value = 0;
        int digits = 0;
        if (!ReadNumber(6, value, digits))
            return kSpoolNone;
        if (pos_ >= valid_ || window_[pos_] != '>') {
            Fail("line command not closed");
            return kSpoolNone;
        }
        ++pos_;
        Y_ = step_ > 0 ? value >> step_ : value;
        if (firstLine_) {
            Y0_ = Y_;
            firstLine_ = false;
        }
        return command;
    }
    if (command >= kSpoolSizeA4 && command <= kSpoolSizeQ760) {
        // The length comes first, then an optional comma and width. Without a comma the old width
        // stays; a comma without digits sets it to 0, which makes a later BeginPage fail. A
        // missing length keeps the old one.
        int32_t length = 0, width = width_;
        int digits = 0;
        if (!ReadNumber(5, length, digits))
            return kSpoolNone;
        const bool haveLength = digits > 0;
        if (pos_ < valid_ && window_[pos_] == ',') {
            ++pos_;
            if (!ReadNumber(5, width, digits))
                return kSpoolNone;
            if (digits == 0)
                width = 0;
        }
        if (pos_ >= valid_ || window_[pos_] != '>') {
            Fail("size command not closed");
            return kSpoolNone;
        }
        ++pos_;
        // The page buffer is sized at BeginPage: a new size inside the page
        // would let later lines run past it, so it waits for no one.
        if (state_ != State::InPage) {
            if (haveLength)
                length_ = length;
            width_ = width;
            UpdatePageResolution();
        }
    }
    return command;
}

bool TNTPRNDecode::RasterLine() {
    // Y is a row of the buffer only while it lies within both the page and
    // the rows allocated for it.
    if (Y_ > H_ || Y_ >= pageRows_)
        return Fail("line outside the page");
    // Until the line length is known, two expected lines are needed for DetectScanLineSize to see
    // the next command. At least 8 bytes are loaded so that "#EndPage" can be recognised.
    const int32_t ahead = L_ == 0 ? 2 * B_ : B_;
    if (!CheckReadBuffer(std::min(std::max(ahead, 8), kSpoolWindowBytes)))
        return Fail("short read");
    // A line command may be followed directly by the page's end, without raster data. pos_ stays,
    // and Run finds the same mark again.
    if (Matches("#EndPage"))
        return true; // handled by the caller
    if (L_ == 0) {
        L_ = DetectScanLineSize();
        UpdatePageResolution();
        // The buffer's rows keep the width they were made with.
        if (R_ != pageR_)
            return Fail("line length does not fit the page");
    }
    if (static_cast<int64_t>(pos_) + B_ > valid_)
        return Fail("raster line cut short");
    // The + 2 skips the spare rows that the in-place crop needs. K_ bytes are copied but B_ are
    // consumed, so what exceeds the row is skipped and the stream stays in step.
    std::memcpy(page_ + static_cast<size_t>(Y_ + 2) * pageR_ + O_, window_ + pos_,
                static_cast<size_t>(K_));
    pos_ += B_;
    return true;
}

bool TNTPRNDecode::FinishPage() {
    MERID_BITMAP_INFO_STRUCT out{};
    const int32_t lines = std::min(H_, pageRows_);
    // On failure page_ still owns the block and the destructor frees it.
    if (!ClipPageInPlace(page_, Y0_, lines, Y_, pageR_, &out))
        return Fail("nothing to keep on the page");
    page_ = nullptr; // the cropped page is out.Bits now
    out.DpiX = out.DpiY = GetPrinterDriverResolution(step_);
    // A sink replaces the queue and follows the same rule: true means that it now owns out.Bits,
    // false leaves them to be freed here.
    const bool taken = sink_ ? sink_(out) : Add2ArrayBitmapQueue(&out);
    if (!taken) {
        __farfree_Ex1(&out.Bits);
        return Fail("the page queue refused the page");
    }
    pageSent_ = true;
    return true;
}

SpoolDecodeResult TNTPRNDecode::Run() {
    SpoolDecodeResult result;
    auto done = [&](bool ok) {
        result.ok = ok;
        result.page = pageSent_;
        result.reason = ok ? std::string() : reason_;
        result.byte = ok ? 0 : reasonByte_;
        result.firstLine = Y0_;
        return result;
    };
    window_ = static_cast<uint8_t*>(__farmalloc(kSpoolWindowBytes + 16));
    if (!window_) {
        Fail("out of memory");
        return done(false);
    }
    std::memset(window_, 0, kSpoolWindowBytes + 16);
    state_ = State::BeforeDoc;
    // Stands for 1000 dpi until a resolution command arrives.
    step_ = -1;
    L_ = 0;
    if (!ReadBuffer()) {
        Fail("short read");
        return done(false);
    }
    for (;;) {
        // Relaxed order is enough, since the flag carries no other data. It is looked at once per
        // command.
        if (stop_ && stop_->load(std::memory_order_relaxed)) {
            Fail("stopped");
            return done(false);
        }
        const int command = ProcessCommand();
        if (command == kSpoolNone) {
            // Puts in front of the detailed reason how far the stream had got.
            if (state_ == State::BeforeDoc)
                reason_ = "no document: " + reason_;
            else if (state_ == State::InDoc)
                reason_ = "no page: " + reason_;
            else
                reason_ = "page not ended: " + reason_;
            return done(false);
        }
        const bool resolution = command >= kSpoolRes1000 && command <= kSpoolRes500;
        switch (state_) {
        case State::BeforeDoc:
        case State::InDoc:
            if (resolution) {
                // Res_4000 to Res_500 give 0 to 3, relying on consecutive command numbers.
                step_ = command - kSpoolRes4000; // Res1000 gives -1
                UpdatePageResolution();
            } else if (state_ == State::BeforeDoc && command == kSpoolBeginDoc) {
                state_ = State::InDoc;
            } else if (state_ == State::InDoc && command == kSpoolEndDoc) {
                // A document without a page is a success, with result.page false.
                return done(true);
            } else if (state_ == State::InDoc && command == kSpoolBeginPage) {
                if (B_ == 0 || K_ == 0 || H_ == 0) {
                    Fail("page begins before its size");
                    return done(false);
                }
                // A coarser step lowers the row limit: step 2 allows (64401 >> 2) + 1 = 16101
                // rows. For H_ = 11693 the page gets 11694 rows, one more than H_, because
                // RasterLine accepts row H_ itself.
                const int32_t most = step_ <= 0 ? kSpoolMaxRows : (64401 >> step_) + 1;
                pageRows_ = static_cast<int32_t>(std::min<int64_t>(int64_t{H_} + 1, most));
                pageR_ = R_;
                // Computed in 64 bits, so a large product is compared with the limit before it is
                // narrowed for the allocation.
                const int64_t bytes = static_cast<int64_t>(pageRows_) * pageR_;
                if (bytes > kSpoolMaxPageBytes) {
                    ErrorPrintf("Spool: page of %i x %i bytes refused\n", pageR_, pageRows_);
                    Fail("page too large");
                    return done(false);
                }
                // Fresh zeroed pages from the system: the rows no line
                // reaches are never written, so most of the page costs
                // nothing. Two rows before the page and three after it let
                // the crop happen in place, and the block itself goes to the
                // queue: no second page is made and copied.
                page_ = static_cast<uint8_t*>(__farcalloc(
                    static_cast<uint32_t>(bytes + 5 * int64_t{pageR_})));
                if (!page_) {
                    Fail("out of memory");
                    return done(false);
                }
                state_ = State::InPage;
            }
            break;
        case State::InPage:
            if (command == kSpoolMoveCursorY) {
                if (!RasterLine())
                    return done(false);
                // Catches the page's end right after a line. If the mark is not fully loaded yet,
                // the next ProcessCommand loads it and the branch below finishes the page.
                if (Matches("#EndPage")) {
                    pos_ += 8;
                    return done(FinishPage());
                }
            } else if (command == kSpoolEndPage) {
                return done(FinishPage());
            }
            break;
        }
    }
}

// True means that the stream was decoded, which includes a document that ends without a page.
bool ConvertNTPPRNfile(const char* path, const std::atomic<bool>* stop) {
    TNTPRNDecode decoder(stop);
    const SpoolDecodeResult r = decoder.Convert(path);
    if (!r.ok)
        ErrorPrintf("Spool: '%s' not decoded: %s (byte %lli)\n", path ? path : "",
                    r.reason.c_str(), static_cast<long long>(r.byte));
    return r.ok;
}

} // namespace meridal
