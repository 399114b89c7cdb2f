/*
 * Parses a text format of X/Y coordinates, U breaks and two-letter M and T commands into
 * polylines, joins polylines whose ends touch, and sums their lengths. Loading builds one polyline
 * at a time in a growable byte buffer of tagged line and arc elements; each finished one is copied
 * to a stream of its own and stored in a list. The joining pass reverses and concatenates those
 * streams, so it has to run after loading, as Process does. Code that walks a stream relies on
 * ReadPNCElement for bounds checks. The object owns both the build buffer and the streams in the
 * list.
 */
#include "geometry/PNCClass.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"

// Global font defaults. The constructor copies them into VFI, and #VFIS lines in a loaded text
// block change that copy, not this global.
VECTOR_FONT_INFO_STRUCT VFIS;

namespace {

// Tags are stored low byte first whatever the host's byte order: 0x0102 becomes the bytes 02 01.
// GetTag is the exact inverse, so the two must change together.
void PutTag(uint8_t* at, uint16_t tag) {
    at[0] = static_cast<uint8_t>(tag & 0xFF);
    at[1] = static_cast<uint8_t>(tag >> 8);
}

uint16_t GetTag(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The longest leading decimal number of s (sign, digits, point, digits); 0
// when there is none. Locale-free.
double LeadingNumber(const char* s, size_t n) {
    // The number is rebuilt here because std::from_chars does not accept a leading plus. The copy
    // drops that plus and a point without digits after it, so "+5." is parsed as "5" and "-.5"
    // stays "-.5".
    char clean[40];
    size_t k = 0, i = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            clean[k++] = '-';
        ++i;
    }
    bool digit = false;
    // The limit of 38 characters leaves room for the point and at least one fraction digit in the
    // 40-byte buffer.
    while (i < n && s[i] >= '0' && s[i] <= '9' && k < sizeof clean - 2) {
        clean[k++] = s[i++];
        digit = true;
    }
    if (i < n && s[i] == '.') {
        size_t at = k;
        clean[k++] = '.';
        ++i;
        bool frac = false;
        while (i < n && s[i] >= '0' && s[i] <= '9' && k < sizeof clean - 1) {
            clean[k++] = s[i++];
            frac = true;
        }
        // No digit followed the point, so k goes back to where the point was written.
        if (!frac)
            k = at;
        digit = digit || frac;
    }
    if (!digit)
        return 0;
    double v = 0;
    std::from_chars(clean, clean + k, v);
    return v;
}

bool StartsWithNoCase(const char* s, int32_t n, const char* prefix) {
    const int32_t p = static_cast<int32_t>(std::strlen(prefix));
    if (n < p)
        return false;
    for (int32_t i = 0; i < p; ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 32);
        if (a != b)
            return false;
    }
    return true;
}

// A decimal integer at the start of s (sign, digits), 0 without one.
int32_t LeadingInt(const char* s, int32_t n) {
    int32_t i = 0;
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
        neg = s[i++] == '-';
    int64_t v = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        // Clamping at each step keeps v * 10 far inside 64 bits however many digits follow. The
        // result therefore lies between -INT32_MAX and INT32_MAX.
        v = std::min<int64_t>(v * 10 + (s[i++] - '0'), INT32_MAX);
    }
    return static_cast<int32_t>(neg ? -v : v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void FreeRecord(POLYLINE_PNCCLASS_STRUCT& r) {
    __farfree_Ex1(&r.Stream);
    r.Count = 0;
    r.StreamLength = 0;
    r.LastElement = 0;
}

// Compares squared distances, which avoids a square root. A not-a-number coordinate makes the
// comparison false, so such a point meets nothing, itself included.
bool PointsMeet(double ax, double ay, double bx, double by) {
    const double dx = ax - bx, dy = ay - by;
    return dx * dx + dy * dy <= kPNCJoinToleranceSq;
}

// A record whose ends can be read: stream present, first and last tags known.
bool Ends(const POLYLINE_PNCCLASS_STRUCT& r, double& fx, double& fy, double& lx, double& ly) {
    return GetFirstPoint_PNCClass(&r, &fx, &fy, 1.0) && GetLastPoint_PNCClass(&r, &lx, &ly, 1.0);
}

} // namespace

namespace meridal {

// Decodes the element at offset and returns the offset of the next one, which equals length after
// the last element. It returns -1 for a null stream, an unknown tag or an element cut off by the
// end. Either output may be null when the caller needs just the tag or the step; only the one that
// matches the tag is filled.
int64_t ReadPNCElement(const uint8_t* stream, uint32_t length, uint32_t offset, uint16_t* tag,
                       PNCCLASS_LINE_INFO_STRUCT* line, PNCCLASS_ARC_INFO_STRUCT* arc) {
    // The sum is made in 64 bits so that an offset near UINT32_MAX cannot wrap round and pass the
    // check.
    if (!stream || static_cast<uint64_t>(offset) + 2 > length)
        return -1;
    const uint16_t t = GetTag(stream + offset);
    *tag = t;
    if (t == kPNCElementLine && static_cast<uint64_t>(offset) + kPNCLineElementBytes <= length) {
        // Elements follow each other without padding, so the doubles may be unaligned and have to
        // be copied out rather than read through a cast pointer.
        if (line)
            std::memcpy(line, stream + offset + 2, sizeof *line);
        return offset + kPNCLineElementBytes;
    }
    if (t == kPNCElementArc && static_cast<uint64_t>(offset) + kPNCArcElementBytes <= length) {
        if (arc)
            std::memcpy(arc, stream + offset + 2, sizeof *arc);
        return offset + kPNCArcElementBytes;
    }
    return -1;
}

// Succeeds only when all four limits have been set. The output order is min x, max x, min y, max
// y, unlike the min, min, max, max order in which AddContour fills a record.
bool PNCClassBounds(const TPNCClass* s, double out[4]) {
    if (!s || !s->MinXValid || !s->MaxXValid || !s->MinYValid || !s->MaxYValid)
        return false;
    out[0] = s->MinX;
    out[1] = s->MaxX;
    out[2] = s->MinY;
    out[3] = s->MaxY;
    return true;
}

bool PNCClassHasText(const TPNCClass* s) { return s && s->HasText(); }

const char* PNCClassFileName(const TPNCClass* s) { return s ? s->FileName : nullptr; }

} // namespace meridal

// Reads the start of the element at offset 0 and multiplies it by factor. On failure x and y are
// left untouched.
bool GetFirstPoint_PNCClass(const POLYLINE_PNCCLASS_STRUCT* r, double* x, double* y,
                            double factor) {
    if (!r || !r->Stream || r->Count <= 0)
        return false;
    uint16_t tag = 0;
    PNCCLASS_LINE_INFO_STRUCT line;
    PNCCLASS_ARC_INFO_STRUCT arc;
    if (meridal::ReadPNCElement(r->Stream, r->StreamLength, 0, &tag, &line, &arc) < 0)
        return false;
    *x = (tag == kPNCElementLine ? line.x1 : arc.StartX) * factor;
    *y = (tag == kPNCElementLine ? line.y1 : arc.StartY) * factor;
    return true;
}

bool GetLastPoint_PNCClass(const POLYLINE_PNCCLASS_STRUCT* r, double* x, double* y,
                           double factor) {
    // LastElement is the byte offset of the final element. It gives the end point without walking
    // the stream, so whoever edits a stream must keep it exact.
    if (!r || !r->Stream || r->Count <= 0 || r->LastElement >= r->StreamLength)
        return false;
    uint16_t tag = 0;
    PNCCLASS_LINE_INFO_STRUCT line;
    PNCCLASS_ARC_INFO_STRUCT arc;
    if (meridal::ReadPNCElement(r->Stream, r->StreamLength, r->LastElement, &tag, &line, &arc) < 0)
        return false;
    *x = (tag == kPNCElementLine ? line.x2 : arc.EndX) * factor;
    *y = (tag == kPNCElementLine ? line.y2 : arc.EndY) * factor;
    return true;
}

// Reverses the path by writing the elements into a copy from back to front, each with its own ends
// swapped. False means that the copy could not be allocated; an empty record counts as done. The
// stream keeps its length and its address.
bool PNCClassRecordReverse(POLYLINE_PNCCLASS_STRUCT* r) {
    if (!r || !r->Stream || r->Count <= 0 || r->StreamLength == 0)
        return true;
    auto* copy = static_cast<uint8_t*>(__farmalloc(r->StreamLength));
    if (!copy)
        return false;
    uint32_t at = 0;
    uint32_t end = r->StreamLength;
    uint32_t last = r->LastElement;
    for (int32_t i = 0; i < r->Count; ++i) {
        uint16_t tag = 0;
        PNCCLASS_LINE_INFO_STRUCT line;
        PNCCLASS_ARC_INFO_STRUCT arc;
        const int64_t next = meridal::ReadPNCElement(r->Stream, r->StreamLength, at, &tag, &line, &arc);
        if (next < 0)
            break;
        const uint32_t size = static_cast<uint32_t>(next) - at;
        // Elements vary in size, so the write position is found by counting down from the end.
        // With a first element of 10 bytes and a second of 20, end goes 30, 20, 0: the first lands
        // at 20 and the second at 0.
        end -= size;
        PutTag(copy + end, tag);
        if (tag == kPNCElementLine) {
            std::swap(line.x1, line.x2);
            std::swap(line.y1, line.y2);
            std::memcpy(copy + end + 2, &line, sizeof line);
        } else {
            std::swap(arc.StartX, arc.EndX);
            std::swap(arc.StartY, arc.EndY);
            std::swap(arc.StartAngle, arc.EndAngle);
            // Run backwards, the arc turns the other way round its centre.
            arc.Direction = arc.Direction ? 0 : 1;
            std::memcpy(copy + end + 2, &arc, sizeof arc);
        }
        // The element that came first is now the final one, so its new offset becomes LastElement.
        if (i == 0)
            last = end;
        at = static_cast<uint32_t>(next);
    }
    // Count elements that fill the stream exactly bring end down to 0. Any other value means that
    // the front of the copy was not written and must not replace the stream.
    if (end != 0) {
        // An unreadable tail: keep the polyline as it was.
        __farfree_Ex2(copy);
        return true;
    }
    std::memcpy(r->Stream, copy, r->StreamLength);
    r->LastElement = last;
    __farfree_Ex2(copy);
    return true;
}

TPNCClass::TPNCClass(const char* fileName) {
    // Must come first: InitPNCClassRecord tests Record, which has no defined value before this
    // call.
    ZeroVars();
    if (fileName) {
        // strncpy writes no terminator when the name fills the buffer, so the last byte is set by
        // hand and a longer name is cut.
        std::strncpy(FileName, fileName, sizeof FileName - 1);
        FileName[sizeof FileName - 1] = 0;
    }
    VFI = VFIS;
    // A constructor has no return value, so a failed allocation shows in Error. AppendElement
    // tries to allocate again when Record is null.
    if (!InitPNCClassRecord())
        Error = 1;
}

TPNCClass::~TPNCClass() {
    if (ArrayPolylines) {
        ArrayPolylines->Lock();
        for (int32_t i = ArrayPolylines->count - 1; i >= 0; --i) {
            // The list's records own their streams, so each stream is freed before Clear drops the
            // pointers to it.
            auto* r = static_cast<POLYLINE_PNCCLASS_STRUCT*>(ArrayPolylines->GetDataPtr(i));
            if (r)
                FreeRecord(*r);
        }
        ArrayPolylines->Clear();
        ArrayPolylines->UnLock();
        delete ArrayPolylines;
        ArrayPolylines = nullptr;
    }
    FreePNCClassRecord();
}

// Overwrites Record and ArrayPolylines without freeing them, so it suits a new object only; on one
// in use it would leak both.
void TPNCClass::ZeroVars() {
    MinX = MaxX = MinY = MaxY = 0;
    MinXValid = MaxXValid = MinYValid = MaxYValid = 0;
    FileName[0] = 0;
    Error = 0;
    ArrayPolylines = nullptr;
    Mode = 1;
    Text.clear();
    Record = nullptr;
    RecordSize = RecordLen = RecordLast = 0;
    RecordItems = 0;
    ClearContourMinMaxXY();
}

// Empties the build buffer but keeps an existing allocation, so the memory is reused from one
// polyline to the next.
bool TPNCClass::InitPNCClassRecord() {
    ClearPNCClassRecord();
    if (Record)
        return true;
    Record = static_cast<uint8_t*>(__farmalloc(kPNCRecordStep));
    RecordSize = Record ? kPNCRecordStep : 0;
    return Record != nullptr;
}

void TPNCClass::FreePNCClassRecord() {
    __farfree_Ex1(&Record);
    RecordSize = 0;
    ClearPNCClassRecord();
}

void TPNCClass::NewPNCClassRecord() {
    ClearPNCClassRecord();
    ClearContourMinMaxXY();
}

void TPNCClass::ClearPNCClassRecord() {
    RecordLen = 0;
    RecordItems = 0;
    RecordLast = 0;
}

bool TPNCClass::ReAllocPNCClassRecord() {
    // Guards the 32-bit addition below against wrapping.
    if (RecordSize > UINT32_MAX - kPNCRecordStep)
        return false;
    auto* grown = static_cast<uint8_t*>(
        __farrealloc(Record, static_cast<int32_t>(std::min<uint64_t>(
                                 static_cast<uint64_t>(RecordSize) + kPNCRecordStep, INT32_MAX))));
    // Record is replaced only on success, so after a failure the member still points to the old
    // buffer with the elements built so far.
    if (!grown)
        return false;
    Record = grown;
    RecordSize += kPNCRecordStep;
    return true;
}

// The Valid flags make the first value set both limits; without them the initial 0 would count as
// a coordinate. These limits cover the whole input, while the CMin and CMax fields cover the
// polyline being built.
void TPNCClass::SetMinMaxX(double x) {
    if (!MinXValid || x < MinX)
        MinX = x;
    if (!MaxXValid || x > MaxX)
        MaxX = x;
    MinXValid = MaxXValid = 1;
}

void TPNCClass::SetMinMaxY(double y) {
    if (!MinYValid || y < MinY)
        MinY = y;
    if (!MaxYValid || y > MaxY)
        MaxY = y;
    MinYValid = MaxYValid = 1;
}

void TPNCClass::SetContourMinMaxXY(double x, double y) {
    if (!CMinXValid || x < CMinX)
        CMinX = x;
    if (!CMaxXValid || x > CMaxX)
        CMaxX = x;
    if (!CMinYValid || y < CMinY)
        CMinY = y;
    if (!CMaxYValid || y > CMaxY)
        CMaxY = y;
    CMinXValid = CMaxXValid = CMinYValid = CMaxYValid = 1;
}

void TPNCClass::ClearContourMinMaxXY() {
    CMinX = CMinY = CMaxX = CMaxY = 0;
    CMinXValid = CMinYValid = CMaxXValid = CMaxYValid = 0;
}

// Appends a tag and its payload to the build buffer, growing it as needed. On failure Error is set
// and the elements already there stay as they were.
bool TPNCClass::AppendElement(uint16_t tag, const void* data, uint32_t size) {
    const uint32_t need = size + 2;
    if (!Record || RecordLen + need > RecordSize) {
        if (!Record && !InitPNCClassRecord()) {
            Error = 1;
            return false;
        }
        // A loop, since a single step need not be enough for the element.
        while (RecordLen + need > RecordSize)
            if (!ReAllocPNCClassRecord()) {
                Error = 1;
                return false;
            }
    }
    PutTag(Record + RecordLen, tag);
    std::memcpy(Record + RecordLen + 2, data, size);
    // Has to be saved before RecordLen moves on, because it must point to the start of the element
    // just written.
    RecordLast = RecordLen;
    RecordLen += need;
    ++RecordItems;
    return true;
}

bool TPNCClass::AddPNCClassRecord(const PNCCLASS_LINE_INFO_STRUCT& line) {
    SetContourMinMaxXY(line.x1, line.y1);
    SetContourMinMaxXY(line.x2, line.y2);
    // A zero-length line is dropped yet reported as success. Its point has already widened the
    // contour box, which AddContour resets if nothing else was stored.
    if (line.x1 == line.x2 && line.y1 == line.y2)
        return true;
    return AppendElement(kPNCElementLine, &line, sizeof line);
}

bool TPNCClass::AddPNCClassRecord(const PNCCLASS_ARC_INFO_STRUCT& arc) {
    // The box is that of the full circle, so it encloses the arc but may be larger. A quarter arc
    // round (0, 0) from (1, 0) to (0, 1) gets -1 to 1 on both axes.
    const double r = std::hypot(arc.StartX - arc.CenterX, arc.StartY - arc.CenterY);
    SetContourMinMaxXY(arc.CenterX - r, arc.CenterY - r);
    SetContourMinMaxXY(arc.CenterX + r, arc.CenterY + r);
    return AppendElement(kPNCElementArc, &arc, sizeof arc);
}

bool TPNCClass::AddLineVector(double x1, double y1, double x2, double y2) {
    // The length is stored with the line, and CalcPathLength adds up these stored values instead
    // of measuring again.
    PNCCLASS_LINE_INFO_STRUCT line{x1, y1, x2, y2, std::hypot(x2 - x1, y2 - y1)};
    return AddPNCClassRecord(line);
}

// Copies the build buffer into a record with a stream of exactly the used size, adds it to the
// list and starts a new polyline. False means that nothing was stored.
bool TPNCClass::AddContour() {
    if (!Record || RecordLen == 0 || RecordItems == 0) {
        // A lone point or only zero-length lines: nothing to keep, and its
        // extents must not widen the next polyline's box.
        ClearContourMinMaxXY();
        return false;
    }
    POLYLINE_PNCCLASS_STRUCT r{};
    r.Stream = static_cast<uint8_t*>(__farmalloc(RecordLen));
    if (!r.Stream)
        return false;
    std::memcpy(r.Stream, Record, RecordLen);
    // Mode is taken here, at the end of the polyline, so a T command anywhere before that point
    // applies to the polyline as a whole.
    r.Mode = Mode;
    r.Count = RecordItems;
    r.StreamLength = RecordLen;
    r.LastElement = RecordLast;
    r.MinX = CMinX;
    r.MinY = CMinY;
    r.MaxX = CMaxX;
    r.MaxY = CMaxY;
    r.BoundsValid = CMinXValid && CMinYValid && CMaxXValid && CMaxYValid;
    r.Closed = 0;
    if (!ArrayPolylines)
        ArrayPolylines = new Tarray(sizeof(POLYLINE_PNCCLASS_STRUCT), 1, 1000);
    // Keys start at 1 and follow the list's length: with three polylines stored, the next one gets
    // key 4.
    const uint64_t key = static_cast<uint64_t>(ArrayPolylines->count) + 1;
    if (!ArrayPolylines->Insert(key, &r)) {
        // The list did not take the record, so its stream still belongs to this function. After a
        // successful insert it belongs to the list and must not be freed here.
        FreeRecord(r);
        return false;
    }
    NewPNCClassRecord();
    return true;
}

// Reads the run of number characters at the cursor and moves past the whole run, even where the
// number ends sooner: "1-2" gives 1 and leaves the cursor after the 2. An empty or overlong run
// returns false and changes neither output. The text must end in a byte that is not a number
// character, such as NUL.
bool TPNCClass::get_coord(const char** cursor, double* value) {
    const char* s = *cursor;
    int32_t n = 0;
    while (IsNumberChar(s[n])) {
        if (++n > kPNCMaxNumber)
            return false;
    }
    if (n == 0)
        return false;
    *value = LeadingNumber(s, static_cast<size_t>(n));
    *cursor = s + n;
    return true;
}

bool TPNCClass::Process() {
    if (!FileName[0]) {
        Failure = "no file name";
        return false;
    }
    if (!LoadFromFile(FileName))
        return false;
    // The result is not needed: a successful load has already put at least one polyline in the
    // list.
    Optimize();
    return true;
}

bool TPNCClass::LoadFromFile(const char* path) {
    char* image = nullptr;
    uint32_t size = 0;
    if (!path || !LoadFileInMemory(path, &image, &size) || !image) {
        Failure = "the file cannot be read";
        FailureLine = 0;
        return false;
    }
    const bool ok = LoadFromMemory(image, size);
    __farfree_Ex1(&image);
    return ok;
}

// Scans the bytes once, command by command. X and Y just update the current point; the newline
// turns it into a segment from the previous point. Scanning stops at a NUL, at the end of the
// bytes, after a text block or at the first malformed command, and bytes that start no command are
// skipped.
bool TPNCClass::LoadFromMemory(const char* bytes, uint32_t size) {
    Mode = 1;
    MinXValid = MaxXValid = MinYValid = MaxYValid = 0;
    MinX = MaxX = MinY = MaxY = 0;
    FreePNCClassRecord();
    if (!InitPNCClassRecord())
        Error = 1;
    ClearContourMinMaxXY();
    bool havePrev = false;
    double prevX = 0, prevY = 0;
    int32_t coords = 0;
    double x = 0, y = 0;
    bool rejected = false;
    int32_t line = 1;
    Failure = nullptr;
    FailureLine = 0;
    const char* p = bytes;
    const char* end = bytes + size;
    while (p < end && *p) {
        const char c = *p;
        if (c == '\n') {
            ++p;
            ++line;
            // A line without coordinates, such as one holding just a command, adds no point.
            if (coords == 0)
                continue;
            coords = 0;
            // The first point of a polyline has no predecessor and merely becomes the start of the
            // next segment. x and y keep their values between lines, so "X1Y2" followed by "X3"
            // gives a segment from (1, -2) to (3, -2).
            if (havePrev)
                AddLineVector(prevX, prevY, x, y);
            prevX = x;
            prevY = y;
            havePrev = true;
        } else if (c == 'U') {
            ++p;
            AddContour();
            // Without this reset a line would be drawn from the end of the finished polyline to
            // the start of the next.
            havePrev = false;
        } else if (c == 'M') {
            const char d = p + 1 < end ? p[1] : 0;
            if (d != 'M' && d != 'I') {
                Failure = "\"M\" is not followed by \"M\" or \"I\"";
                rejected = true;
                break;
            }
            p += 2;
        } else if (c == 'T') {
            const char d = p + 1 < end ? p[1] : 0;
            if (d == 'I')
                Mode = 1;
            else if (d == 'C')
                Mode = 2;
            else {
                Failure = "\"T\" is not followed by \"I\" or \"C\"";
                rejected = true;
                break;
            }
            p += 2;
        } else if (c == 'X' || c == 'Y') {
            ++p;
            // The number ends at the first byte outside its class; the NUL
            // that the loader appends (or the caller's end) stops it.
            char digits[kPNCMaxNumber + 2];
            int32_t n = 0;
            // Copies at most one character more than get_coord accepts. With a limit of 30, a
            // longer run stops at n = 31, the NUL goes into the last of the 32 bytes, and
            // get_coord rejects the number for its length.
            while (p + n < end && IsNumberChar(p[n]) && n <= kPNCMaxNumber) {
                digits[n] = p[n];
                ++n;
            }
            digits[n] = 0;
            const char* cur = digits;
            double v = 0;
            if (!get_coord(&cur, &v)) {
                Failure = n == 0 ? "a coordinate without a number" : "a number of more than 30 characters";
                rejected = true;
                break;
            }
            p += cur - digits;
            if (c == 'X') {
                x = v;
                SetMinMaxX(x);
            } else {
                // The y axis is flipped on reading, so Y2.5 is stored as -2.5, and the limits
                // describe the flipped values.
                y = -v;
                SetMinMaxY(y);
            }
            ++coords;
        } else if (c == '#') {
            // The text block runs to the end; its lines end at CR, LF or CR LF.
            const char* q = p;
            while (q < end && *q) {
                const char* e = q;
                while (e < end && *e && *e != '\r' && *e != '\n')
                    ++e;
                // The result is ignored, so unknown or malformed text lines do not fail the load.
                process_textparams(q, static_cast<int32_t>(e - q));
                if (e < end && *e == '\r')
                    ++e;
                if (e < end && *e == '\n')
                    ++e;
                q = e;
            }
            break;
        } else {
            ++p;
        }
    }
    // Stores a last polyline that no U has ended. This also runs after a rejection, so polylines
    // read before the error stay in the list although the load returns false.
    AddContour();
    const bool ok = !rejected && ArrayPolylines && ArrayPolylines->count > 0;
    if (rejected)
        FailureLine = line;
    else if (!ok)
        Failure = "no polyline (an empty file, single points or zero-length lines only)";
    FreePNCClassRecord();
    return ok;
}

bool TPNCClass::MirrorY(double) { return true; }

int32_t TPNCClass::PolylineCount() const { return ArrayPolylines ? ArrayPolylines->count : 0; }

// Appends b's elements to a; the caller must already have turned both so that a ends where b
// starts. On failure a is unchanged. b is just read, so its stream remains for the caller to free.
bool TPNCClass::RecordConcat(POLYLINE_PNCCLASS_STRUCT* a, const POLYLINE_PNCCLASS_STRUCT* b) {
    const uint64_t total = static_cast<uint64_t>(a->StreamLength) + b->StreamLength;
    // __farrealloc takes a signed 32-bit size, which sets the limit for a joined stream.
    if (total > INT32_MAX)
        return false;
    auto* grown = static_cast<uint8_t*>(__farrealloc(a->Stream, static_cast<int32_t>(total)));
    if (!grown)
        return false;
    std::memcpy(grown + a->StreamLength, b->Stream, b->StreamLength);
    a->Stream = grown;
    a->Count += b->Count;
    // Must come before StreamLength is updated, since b's offsets shift by a's old length: with a
    // old length of 84 and b's last element at 42, the new offset is 126.
    a->LastElement = a->StreamLength + b->LastElement;
    a->StreamLength = static_cast<uint32_t>(total);
    if (a->BoundsValid && b->BoundsValid) {
        a->MinX = std::min(a->MinX, b->MinX);
        a->MinY = std::min(a->MinY, b->MinY);
        a->MaxX = std::max(a->MaxX, b->MaxX);
        a->MaxY = std::max(a->MaxY, b->MaxY);
    } else {
        // A box that leaves out one part would be wrong, so an unknown box on either side makes
        // the joined one unknown.
        a->BoundsValid = 0;
    }
    return true;
}

// The first polyline B after A (in list order) that meets one of A's ends
// is appended to A, then the search starts again for the longer A. Ends are
// found through a grid of cells no smaller than the tolerance, so a point's
// partners lie in its own or a neighbouring cell; the order of joins is the
// same as a scan of the whole list for each A.
bool TPNCClass::Optimize() {
    Tarray* list = ArrayPolylines;
    if (!list)
        return false;
    const int32_t n = list->count;
    // Works on shallow copies that share their stream pointers with the list. Reversing and
    // joining change these copies, so the list's records are out of date until the write-back at
    // the end.
    std::vector<POLYLINE_PNCCLASS_STRUCT> recs(static_cast<size_t>(n));
    std::vector<uint64_t> keys(static_cast<size_t>(n));
    std::vector<uint8_t> alive(static_cast<size_t>(n), 1);
    for (int32_t i = 0; i < n; ++i) {
        list->GetFromIndex(i, &recs[static_cast<size_t>(i)]);
        keys[static_cast<size_t>(i)] = list->GetKey2(i);
    }
    constexpr double kCell = 1e-3; // inches, above the 1e-4 tolerance
    // A file may hold any number: far-out (or not-a-number) coordinates share
    // the outermost cells, where the exact end comparison still decides.
    auto cellOf = [](double v) {
        constexpr double kOuter = 4.0e18;
        // floor, unlike truncation, keeps the cells round zero the same size as the others: 0.0005
        // falls in cell 0 and -0.0005 in cell -1.
        const double c = std::floor(v / kCell);
        // Written as a negated comparison so that not-a-number, which fails every ordering test,
        // is caught here before the integer cast. The outer limit also leaves room in int64_t for
        // the neighbour steps of -1 and +1.
        if (!(c > -kOuter))
            return static_cast<int64_t>(-kOuter);
        return static_cast<int64_t>(std::min(c, kOuter));
    };
    auto cellKey = [](int64_t cx, int64_t cy) {
        return (static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(cy);
    };
    // The cell is kept beside the id because two different cells can share one hash key; the
    // lookup compares cx and cy to sort them apart.
    struct End {
        int32_t id;
        int64_t cx, cy;
    };
    std::unordered_map<uint64_t, std::vector<End>> grid;
    grid.reserve(static_cast<size_t>(n) * 2 + 1);
    auto insertEnd = [&](int32_t id, double x, double y) {
        const int64_t cx = cellOf(x), cy = cellOf(y);
        grid[cellKey(cx, cy)].push_back({id, cx, cy});
    };
    // The grid is filled once and needs no update. Searches from i look at higher ids, which are
    // not yet extended; reversing one just swaps its two ends, and both are listed. Joined ones
    // are filtered out through alive.
    for (int32_t i = 0; i < n; ++i) {
        const auto& r = recs[static_cast<size_t>(i)];
        double fx, fy, lx, ly;
        if (r.Closed || !Ends(r, fx, fy, lx, ly))
            continue;
        insertEnd(i, fx, fy);
        insertEnd(i, lx, ly);
    }
    // The smallest id above `after` of a live, open polyline of the mode with
    // an end meeting (x, y); n when none.
    auto nearestId = [&](int32_t after, int32_t mode, double x, double y, int32_t best) {
        // best is an upper bound as well as the fallback result, so passing the answer for one end
        // into the search for the other gives the lowest id that meets either end.
        const int64_t cx = cellOf(x), cy = cellOf(y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = grid.find(cellKey(cx + dx, cy + dy));
                if (it == grid.end())
                    continue;
                for (const End& e : it->second) {
                    if (e.cx != cx + dx || e.cy != cy + dy || e.id <= after || e.id >= best ||
                        !alive[static_cast<size_t>(e.id)])
                        continue;
                    const auto& b = recs[static_cast<size_t>(e.id)];
                    double bfx, bfy, blx, bly;
                    if (b.Mode != mode || b.Closed || !Ends(b, bfx, bfy, blx, bly))
                        continue;
                    if (PointsMeet(x, y, bfx, bfy) || PointsMeet(x, y, blx, bly))
                        best = e.id;
                }
            }
        return best;
    };

    for (int32_t i = 0; i < n; ++i) {
        if (!alive[static_cast<size_t>(i)])
            continue;
        auto& a = recs[static_cast<size_t>(i)];
        if (a.Closed)
            continue;
        double afx, afy, alx, aly;
        if (!Ends(a, afx, afy, alx, aly))
            break; // a damaged record ends the joining
        // Each pass joins one polyline to a and frees it, so the loop ends once no partner is left
        // or a step fails.
        for (;;) {
            int32_t j = nearestId(i, a.Mode, afx, afy, n);
            j = nearestId(i, a.Mode, alx, aly, j);
            if (j >= n)
                break;
            auto& b = recs[static_cast<size_t>(j)];
            double bfx, bfy, blx, bly;
            Ends(b, bfx, bfy, blx, bly);
            bool ok = true;
            // The join needs a's last point to meet b's first, and the branches turn the records
            // until it does. For a from (0, 0) to (1, 0) and b from (0, 0) to (0, 1), a is
            // reversed and the result runs (1, 0), (0, 0), (0, 1).
            if (PointsMeet(afx, afy, bfx, bfy)) {
                ok = PNCClassRecordReverse(&a);
            } else if (PointsMeet(afx, afy, blx, bly)) {
                ok = PNCClassRecordReverse(&a) && PNCClassRecordReverse(&b);
            } else if (PointsMeet(alx, aly, bfx, bfy)) {
            } else {
                ok = PNCClassRecordReverse(&b);
            }
            // If memory runs out, both polylines stay alive as separate entries, so no geometry is
            // lost.
            if (!ok || !RecordConcat(&a, &b))
                break;
            // b's bytes are now part of a, so its own stream is freed, and clearing alive keeps
            // the emptied record out of later searches and the write-back.
            FreeRecord(b);
            alive[static_cast<size_t>(j)] = 0;
            // The ends are read again because a has grown and may have been reversed.
            if (!Ends(a, afx, afy, alx, aly))
                break;
        }
    }
    // Write back the survivors in their order under their keys.
    list->Lock();
    // From here until the loop ends, recs holds the only pointers to the surviving streams, so
    // leaving early would leak them.
    list->Clear();
    for (int32_t i = 0; i < n; ++i)
        if (alive[static_cast<size_t>(i)])
            list->InsertAppend(keys[static_cast<size_t>(i)], &recs[static_cast<size_t>(i)]);
    list->UnLock();
    return list->count > 0;
}

// Handles one line of the text block, given without its line ending. Prefixes match in either
// case. True means that the line was recognised and, for #Text=, decoded in full.
bool TPNCClass::process_textparams(const char* line, int32_t length) {
    if (!line || length <= 5 || line[0] != '#')
        return false;
    if (StartsWithNoCase(line, length, "#Text=")) {
        // Cleared before the length check, so a "#Text=" line without a value empties the text and
        // returns false.
        Text.clear();
        if (length - 6 < 4)
            return false;
        // Each group of four hex digits is one UTF-16 unit: "#Text=00480069" has (14 - 6) / 4 = 2
        // groups and gives "Hi". One to three digits left over at the end are ignored.
        const int32_t groups = (length - 6) / 4;
        int32_t decoded = 0;
        for (; decoded < groups; ++decoded) {
            const char* g = line + 6 + decoded * 4;
            int v = 0;
            bool good = true;
            for (int k = 0; k < 4 && good; ++k) {
                const int h = HexDigit(g[k]);
                good = h >= 0;
                v = v * 16 + h;
            }
            if (!good)
                break;
            Text.push_back(static_cast<char16_t>(v));
        }
        // A bad digit ends the decoding; the characters before it stay in Text, and the result is
        // false.
        return decoded == groups;
    }
    // These prefixes are 8 characters long, so a line may end right after the equals sign;
    // LeadingInt then gets length 0 and the field becomes 0.
    if (length > 7) {
        if (StartsWithNoCase(line, length, "#VFIS.i=")) {
            VFI.Italic = LeadingInt(line + 8, length - 8);
            return true;
        }
        if (StartsWithNoCase(line, length, "#VFIS.w=")) {
            VFI.Width = LeadingInt(line + 8, length - 8);
            return true;
        }
        if (StartsWithNoCase(line, length, "#VFIS.s=")) {
            VFI.Spacing = LeadingInt(line + 8, length - 8);
            return true;
        }
    }
    if (length >= 9) {
        if (StartsWithNoCase(line, length, "#VFIS.ls=")) {
            VFI.LineSpacing = LeadingInt(line + 9, length - 9);
            return true;
        }
        if (StartsWithNoCase(line, length, "#VFIS.fs=")) {
            // The size is read as a decimal number, so it may have a fraction, unlike the integer
            // fields above.
            VFI.FontSize = LeadingNumber(line + 9, static_cast<size_t>(length - 9));
            return true;
        }
    }
    return false;
}

// Adds the stored lengths of the line elements. Arcs are stepped over and add nothing to the sum.
// An unreadable element ends the walk, and the sum so far is returned.
double TPNCClass::CalcPathLength(const uint8_t* stream, uint32_t count, bool, uint32_t length) {
    double sum = 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        PNCCLASS_LINE_INFO_STRUCT line;
        const int64_t next = meridal::ReadPNCElement(stream, length, at, &tag, &line, nullptr);
        if (next < 0)
            break;
        if (tag == kPNCElementLine)
            sum += line.Length;
        at = static_cast<uint32_t>(next);
    }
    return sum;
}

double TPNCClass::CalcPathLength() {
    if (!ArrayPolylines)
        return 0;
    double sum = 0;
    ArrayPolylines->Lock();
    for (int32_t i = 0; i < ArrayPolylines->count; ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!ArrayPolylines->GetFromIndex(i, &r))
            continue;
        // Count is signed; without the lower limit of 0 a negative value would turn into a huge
        // unsigned one. r is a shallow copy, so its stream still belongs to the list and is not
        // freed here.
        sum += CalcPathLength(r.Stream, static_cast<uint32_t>(std::max(r.Count, 0)),
                              r.Closed != 0, r.StreamLength);
    }
    ArrayPolylines->UnLock();
    return sum;
}
