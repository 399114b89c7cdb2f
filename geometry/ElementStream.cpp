/*
 * Builds, reads, reverses and stores contours as packed byte streams, in which each element is a
 * two-byte tag followed by the raw line or arc structure. CNCVector collects elements in one
 * growing working buffer, and StoreVectorRecord copies the finished stream with its bounding box
 * into ArrayPolyVectorAll. The buffer can then be cleared and filled again, since the stored
 * contour has its own memory. Elements differ in size, so a stream can only be walked forwards,
 * with ReadElement giving the offset of the next one.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"

namespace {

// The low byte goes first and the tag is written byte by byte, because an element may start at any
// address. GetTag must read in the same order: 0x0102 is stored as 02 01.
void PutTag(uint8_t* at, uint16_t tag) {
    at[0] = static_cast<uint8_t>(tag & 0xFF);
    at[1] = static_cast<uint8_t>(tag >> 8);
}

uint16_t GetTag(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

} // namespace

namespace meridal {

// Returns the offset of the next element, or -1 for an unknown tag or an element that does not fit
// in length. An offset equal to length also gives -1, so callers stop by their element count.
// Either output structure may be null when only the step is wanted.
int32_t ReadElement(const uint8_t* stream, int32_t length, int32_t offset, uint16_t* tag,
                    LINE_INFO_STRUCT* line, ARC_INFO_STRUCT* arc) {
    if (!stream || offset < 0 || offset + 2 > length)
        return -1;
    const uint16_t t = GetTag(stream + offset);
    *tag = t;
    if (t == kElementLine && offset + kLineElementBytes <= length) {
        // Copied rather than read through a cast pointer, as the body sits two bytes in and may
        // not be aligned.
        if (line)
            std::memcpy(line, stream + offset + 2, sizeof *line);
        return offset + kLineElementBytes;
    }
    if (t == kElementArc && offset + kArcElementBytes <= length) {
        if (arc)
            std::memcpy(arc, stream + offset + 2, sizeof *arc);
        return offset + kArcElementBytes;
    }
    return -1;
}

} // namespace meridal

void FreePolylineVector(POLYLINE_VECTOR_STRUCT* contour) {
    if (!contour)
        return;
    __farfree_Ex1(&contour->Stream);
    contour->Count = 0;
    contour->StreamLength = 0;
    contour->LastElement = 0;
}

// An empty contour counts as reversed. When memory runs out the result is false and the contour is
// left as it was, because the new stream is built apart from the old one.
bool ReversePolylineVector(POLYLINE_VECTOR_STRUCT* c) {
    if (!c || c->Count <= 0 || !c->Stream)
        return true;
    // Offsets of the elements, read once forwards.
    auto* offsets =
        static_cast<int32_t*>(__farmalloc(static_cast<uint32_t>(c->Count) * sizeof(int32_t)));
    auto* out = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(c->StreamLength) + 2));
    if (!offsets || !out) {
        __farfree_Ex2(offsets);
        __farfree_Ex2(out);
        return false;
    }
    int32_t at = 0;
    int32_t n = 0;
    for (; n < c->Count; ++n) {
        uint16_t tag = 0;
        offsets[n] = at;
        at = meridal::ReadElement(c->Stream, c->StreamLength, at, &tag, nullptr, nullptr);
        // On a damaged element n stays at the number of good ones before it, so only those are
        // reversed and the contour's Count shrinks to match.
        if (at < 0)
            break;
    }
    int32_t len = 0;
    int32_t last = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line;
        ARC_INFO_STRUCT arc;
        meridal::ReadElement(c->Stream, c->StreamLength, offsets[i], &tag, &line, &arc);
        // Ends up as the offset of the element written last, which was the first one before the
        // reversal.
        last = len;
        PutTag(out + len, tag);
        if (tag == kElementLine) {
            std::swap(line.x1, line.x2);
            std::swap(line.y1, line.y2);
            std::memcpy(out + len + 2, &line, sizeof line);
            len += kLineElementBytes;
        } else {
            const double startAngle = arc.StartAngle;
            const double endAngle = arc.EndAngle;
            std::swap(arc.StartX, arc.EndX);
            std::swap(arc.StartY, arc.EndY);
            arc.StartAngle = endAngle;
            // The angles change places, and a full turn is added where the old end was the larger.
            // A start of 0 with an end of pi/2 becomes a start of pi/2 with an end of 2 pi.
            arc.EndAngle = startAngle + (endAngle > startAngle ? 2 * std::numbers::pi : 0.0);
            arc.Direction = static_cast<uint8_t>(1 - (arc.Direction & 1));
            std::memcpy(out + len + 2, &arc, sizeof arc);
            len += kArcElementBytes;
        }
    }
    __farfree_Ex2(offsets);
    // The old stream is released only now, after its last read; the contour then owns the new one.
    __farfree_Ex2(c->Stream);
    c->Stream = out;
    c->Count = n;
    c->StreamLength = len;
    c->LastElement = last;
    return true;
}

bool CNCVector::InitVectorRecord() {
    VectorRecordLen = 0;
    VectorRecordItems = 0;
    VectorRecordLast = 0;
    LineCacheCount = 0;
    PrevLineValid = 0;
    // The counters are reset and the old buffer released before the allocation, so a failure
    // leaves a size of 0 and no elements.
    __farfree_Ex1(&VectorRecord);
    VectorRecordSize = 0;
    VectorRecord = static_cast<uint8_t*>(__farmalloc(kVectorRecordStep + kVectorRecordSpare));
    if (!VectorRecord) {
        OutOfMemory = 1;
        return false;
    }
    // The spare bytes are left out of the recorded size, so the room checks never count on them.
    VectorRecordSize = kVectorRecordStep;
    return true;
}

void CNCVector::NewVectorRecord() {
    ClearVectorRecord();
    PrevLineValid = 0;
}

// The buffer and its size are kept, so the next contour can be written without a new allocation.
void CNCVector::ClearVectorRecord() {
    VectorRecordLen = 0;
    VectorRecordItems = 0;
    VectorRecordLast = 0;
    LineCacheCount = 0;
}

bool CNCVector::ReAllocVectorRecord() {
    // Tested before the sum below, which could otherwise overflow int32_t.
    if (VectorRecordSize > 0x7FFFFFFF - 2 * kVectorRecordStep) {
        OutOfMemory = 1;
        return false;
    }
    const int32_t bytes = VectorRecordSize + kVectorRecordStep + kVectorRecordSpare;
    // The result is held apart until it is known to be good, so a failure does not overwrite
    // VectorRecord. Only one step is added, so a step must be at least as long as the largest
    // element.
    auto* grown = static_cast<uint8_t*>(__farrealloc(VectorRecord, bytes));
    if (!grown) {
        OutOfMemory = 1;
        return false;
    }
    VectorRecord = grown;
    VectorRecordSize += kVectorRecordStep;
    return true;
}

bool CNCVector::AddVectorRecord(const LINE_INFO_STRUCT* line) {
    // A line without length adds nothing and is reported as success.
    if (line->x1 == line->x2 && line->y1 == line->y2)
        return true;
    if (!VectorRecord && !InitVectorRecord())
        return false;
    if (VectorRecordSize - VectorRecordLen < kLineElementBytes && !ReAllocVectorRecord())
        return false;
    // A line that starts exactly where the previous one ended, on the same vertical or horizontal,
    // extends that element instead of adding one. (0,0)-(10,0) followed by (10,0)-(25,0) is kept
    // as (0,0)-(25,0), and the item count stays the same. Lines at other angles always become new
    // elements.
    if (PrevLineValid && VectorRecordItems > 0 && line->x1 == PrevLine.x2 &&
        line->y1 == PrevLine.y2) {
        const bool vertical = PrevLine.x1 == PrevLine.x2 && PrevLine.x1 == line->x2;
        const bool horizontal = PrevLine.y1 == PrevLine.y2 && PrevLine.y1 == line->y2;
        if (vertical || horizontal) {
            PrevLine.x2 = line->x2;
            PrevLine.y2 = line->y2;
            PrevLine.Length += line->Length;
            std::memcpy(VectorRecord + VectorRecordLast + 2, &PrevLine, sizeof PrevLine);
            return true;
        }
    }
    VectorRecordLast = VectorRecordLen;
    PutTag(VectorRecord + VectorRecordLen, kElementLine);
    std::memcpy(VectorRecord + VectorRecordLen + 2, line, sizeof *line);
    VectorRecordLen += kLineElementBytes;
    // PrevLine mirrors the element at VectorRecordLast, which is what lets a later merge rewrite
    // it in place.
    PrevLine = *line;
    PrevLineValid = 1;
    ++VectorRecordItems;
    return true;
}

bool CNCVector::AddVectorRecord(const ARC_INFO_STRUCT* arc) {
    if (!VectorRecord && !InitVectorRecord())
        return false;
    if (VectorRecordSize - VectorRecordLen < kArcElementBytes && !ReAllocVectorRecord())
        return false;
    VectorRecordLast = VectorRecordLen;
    PutTag(VectorRecord + VectorRecordLen, kElementArc);
    std::memcpy(VectorRecord + VectorRecordLen + 2, arc, sizeof *arc);
    VectorRecordLen += kArcElementBytes;
    ++VectorRecordItems;
    // VectorRecordLast now points at an arc, so a merge by the next line would write over it.
    PrevLineValid = 0;
    return true;
}

// Adds the line shifted by the offsets as an element of its own, without merging. The fields not
// set here, Length among them, stay 0.
bool CNCVector::PolyVectorAddLineVector(double x1, double y1, double x2, double y2) {
    LINE_INFO_STRUCT line{};
    line.x1 = x1 + OffsetX;
    line.y1 = y1 + OffsetY;
    line.x2 = x2 + OffsetX;
    line.y2 = y2 + OffsetY;
    // Tested after the shift, because the shifted ends are what gets stored.
    if (line.x1 == line.x2 && line.y1 == line.y2)
        return true;
    if (!VectorRecord && !InitVectorRecord())
        return false;
    if (VectorRecordSize - VectorRecordLen < kLineElementBytes && !ReAllocVectorRecord())
        return false;
    VectorRecordLast = VectorRecordLen;
    PutTag(VectorRecord + VectorRecordLen, kElementLine);
    std::memcpy(VectorRecord + VectorRecordLen + 2, &line, sizeof line);
    VectorRecordLen += kLineElementBytes;
    ++VectorRecordItems;
    return true;
}

void CNCVector::FreeVectorRecord() {
    __farfree_Ex1(&VectorRecord);
    VectorRecordSize = 0;
    VectorRecordLen = 0;
    VectorRecordItems = 0;
    VectorRecordLast = 0;
    PrevLineValid = 0;
}

// Copies the working stream into a new list entry and leaves the working buffer untouched. An
// empty record returns false without setting OutOfMemory, which tells it apart from a failed
// allocation.
bool CNCVector::StoreVectorRecord(uint64_t key, bool closed, uint8_t orientation,
                                  int32_t sourceIndex, bool reversed) {
    if (VectorRecordItems <= 0 || VectorRecordLen <= 0)
        return false;
    if (!ArrayPolyVectorAll)
        ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 1000);
    POLYLINE_VECTOR_STRUCT c;
    std::memset(&c, 0, sizeof c);
    c.Stream = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(VectorRecordLen)));
    if (!c.Stream) {
        OutOfMemory = 1;
        return false;
    }
    std::memcpy(c.Stream, VectorRecord, static_cast<size_t>(VectorRecordLen));
    c.Count = VectorRecordItems;
    c.StreamLength = VectorRecordLen;
    c.LastElement = VectorRecordLast;
    c.Closed = closed ? 1 : 0;
    c.Orientation = orientation;
    c.Mech.SourceIndex = sourceIndex;
    c.Mech.Reversed = reversed ? 1 : 0;
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    auto take = [&](double x, double y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    };
    for (int32_t at = 0, i = 0; i < c.Count && at >= 0; ++i) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line;
        ARC_INFO_STRUCT arc;
        at = meridal::ReadElement(c.Stream, c.StreamLength, at, &tag, &line, &arc);
        if (at < 0)
            break;
        if (tag == kElementLine) {
            take(line.x1, line.y1);
            take(line.x2, line.y2);
        } else {
            take(arc.StartX, arc.StartY);
            take(arc.EndX, arc.EndY);
        }
    }
    auto toInt = [](double v) {
        // Only NaN differs from itself, and it becomes 0; everything else is clamped so that the
        // cast stays in range.
        return v == v ? static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0)) : 0;
    };
    // Rounding goes outwards so that the whole-number box still encloses the points: 10.2 to 19.4
    // becomes 10 to 20.
    c.MinX = toInt(std::floor(minX));
    c.MinY = toInt(std::floor(minY));
    c.MaxX = toInt(std::ceil(maxX));
    c.MaxY = toInt(std::ceil(maxY));
    ArrayPolyVectorAll->Lock();
    // A key of 0 means append: with three contours stored, the new one gets key 4. The count is
    // read under the same lock as the insert, so no other holder of the lock can change it in
    // between.
    const uint64_t k = key ? key : static_cast<uint64_t>(ArrayPolyVectorAll->count) + 1;
    const int r = ArrayPolyVectorAll->Insert(k, &c);
    ArrayPolyVectorAll->UnLock();
    if (r == 0) {
        // The list did not take the entry, so the stream copy is still owned here and has to be
        // released.
        __farfree_Ex2(c.Stream);
        OutOfMemory = 1;
        return false;
    }
    return true;
}
