#pragma once
// The virtual printer's page stream: "#" commands and raw 1-bit raster lines,
// decoded into the first page of a print job as a cropped page bitmap.
//
// The stream comes from whatever local program printed, so every count in it
// is checked against the page buffer and the read window before it is used.
//
// Thread safety: a decoder belongs to one call on one thread (the spool
// watcher's); ClipBitmap_Ex keeps no state and runs on any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "project/CNCObject.h"

namespace meridal {

// Size of the read window; a command and the raster line after it must fit.
inline constexpr int32_t kSpoolWindowBytes = 65536;
// Rows of the page buffer at 1000 dpi and finer; coarser steps divide them.
inline constexpr int32_t kSpoolMaxRows = 64402;
// A page whose buffer would pass this is refused rather than allocated.
inline constexpr int64_t kSpoolMaxPageBytes = int64_t{256} * 1024 * 1024;

// Command numbers of the stream (0: not a valid command).
enum SpoolCommand : int {
    kSpoolNone = 0,
    kSpoolMoveCursorY = 1,
    kSpoolBeginDoc = 2,
    kSpoolEndDoc = 3,
    kSpoolBeginPage = 4,
    kSpoolEndPage = 5,
    kSpoolRes1000 = 6,
    kSpoolRes4000 = 7,
    kSpoolRes2000 = 8,
    kSpoolRes1000Scaled = 9,
    kSpoolRes500 = 10,
    kSpoolSizeA4 = 11,
    kSpoolSizeLetter = 12,
    kSpoolSizeQ710 = 13,
    kSpoolSizeQ740 = 14,
    kSpoolSizeQ760 = 15,
    kSpoolStartJob = 16,
};

// dpi of a resolution step: -1 gives 1000, any other step s the table entry s mod 4.
double GetPrinterDriverResolution(int step);

// Crops a page to its printed area with about one empty byte column and row
// around it and two empty rows above and below. bits: lines rows of rowBytes
// bytes (not changed). On success out gets a fresh accounted-heap row buffer
// (the caller frees it), width, height and bytes per row; its resolutions are
// 0 and its InputType -1. False (nothing allocated) when the span is empty or
// memory runs out.
bool ClipBitmap_Ex(const uint8_t* bits, int32_t firstLine, int32_t lines, int32_t lastLine,
                   int32_t rowBytes, MERID_BITMAP_INFO_STRUCT* out);

// Where a decoded page goes; true when it took the rows. Empty: the page queue.
using SpoolPageSink = std::function<bool(MERID_BITMAP_INFO_STRUCT& page)>;

// Why a conversion ended, for the log and the probe.
struct SpoolDecodeResult {
    bool ok = false;
    bool page = false;     // a page went to the sink
    std::string reason;    // failure, empty on success
    int64_t byte = 0;      // stream offset of the failure
    int32_t firstLine = 0; // the first line command's line (Y0)
};

class TNTPRNDecode {
public:
    // stop: polled before every command; set, the conversion fails.
    explicit TNTPRNDecode(const std::atomic<bool>* stop = nullptr, SpoolPageSink sink = {});
    ~TNTPRNDecode();
    TNTPRNDecode(const TNTPRNDecode&) = delete;
    TNTPRNDecode& operator=(const TNTPRNDecode&) = delete;

    // Decodes the file at path (opened without following a link).
    SpoolDecodeResult Convert(const char* path);
    // Decodes a stream held in memory (the intake's rewritten pictures, tests).
    SpoolDecodeResult ConvertMemory(const uint8_t* data, size_t size);

    // Geometry after the last command, for tests and the probe.
    int32_t ResolutionStep() const { return step_; }
    int32_t PageWidth() const { return width_; }
    int32_t PageLength() const { return length_; }
    int32_t LineBytes() const { return B_; }
    int32_t RowBytes() const { return R_; }
    int32_t PageLines() const { return H_; }
    int32_t FirstLine() const { return Y0_; }

    // The stream's command at the read position (see SpoolCommand).
    int ProcessCommand();

private:
    enum class State { BeforeDoc, InDoc, InPage };

    SpoolDecodeResult Run();
    bool CheckReadBuffer(int32_t needed);
    bool ReadBuffer();
    void UpdatePageResolution();
    int32_t DetectScanLineSize() const;
    bool Matches(const char* name) const;
    bool ReadNumber(int maxDigits, int32_t& value, int& digits);
    bool RasterLine();
    bool FinishPage();
    bool Fail(const char* reason);

    const std::atomic<bool>* stop_;
    SpoolPageSink sink_;
    std::function<int64_t(uint8_t*, int64_t)> read_;
    int64_t fileSize_ = 0;
    int64_t fileRead_ = 0;
    uint8_t* window_ = nullptr; // kSpoolWindowBytes + 16, owned
    int32_t valid_ = 0;
    int32_t pos_ = 0;
    int64_t windowStart_ = 0; // stream offset of window_[0]
    State state_ = State::BeforeDoc;
    int32_t step_ = -1;
    int32_t width_ = 0;  // dots
    int32_t length_ = 0; // lines
    int32_t B_ = 0, R_ = 0, O_ = 0, K_ = 0, H_ = 0;
    int32_t L_ = 0;
    int32_t Y_ = 0;
    int32_t Y0_ = 0;
    bool firstLine_ = true;
    // Accounted block of pageRows_ + 5 rows of pageR_ bytes; page row r is
    // block row r + 2. Owned until the cropped page goes to the sink.
    uint8_t* page_ = nullptr;
    int32_t pageRows_ = 0;
    int32_t pageR_ = 0;
    std::string reason_;
    int64_t reasonByte_ = 0;
    bool pageSent_ = false;
};

// Decodes one spool file into the page queue; true when a page was queued or
// the document ended cleanly. stop as for TNTPRNDecode.
bool ConvertNTPPRNfile(const char* path, const std::atomic<bool>* stop = nullptr);

} // namespace meridal
