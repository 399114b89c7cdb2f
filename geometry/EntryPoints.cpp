// Entry points and direction of tool-path contours: the cutter enters a
// closed contour at its first element's start, so moving the entry point is
// a rotation of the element stream; the cut writer reverses contours for the
// chosen cutting direction.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"

// Takes the point in screen coordinates, turns it into layer pixels and leaves the search to
// SelectVectorContourEntryPoint_Ex.
bool CNCVector::SelectVectorContourEntryPoint(int32_t x, int32_t y, bool set,
                                              SET_ENTRY_POINT_STRUCT* result) {
    if (!ArrayPolyVectorAll)
        return false;
    double lx = x, ly = y;
    Screen2ObjectXY(lx, ly);
    return SelectVectorContourEntryPoint_Ex(lx, ly, set, result);
}

// Tries the visible contours in list order and stops at the first one that accepts the point, so
// where two contours overlap the lower index wins. With set false no record is changed and result
// is left alone. The list stays locked during the whole search, hence an UnLock on both ways out.
bool CNCVector::SelectVectorContourEntryPoint_Ex(double x, double y, bool set,
                                                 SET_ENTRY_POINT_STRUCT* result) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list || !std::isfinite(x) || !std::isfinite(y))
        return false;
    list->Lock();
    // The box test compares whole numbers. Converting a double outside the int32_t range is
    // undefined, so far coordinates are held to 2e9 either way first.
    const auto px = static_cast<int32_t>(std::clamp(x, -2e9, 2e9));
    const auto py = static_cast<int32_t>(std::clamp(y, -2e9, 2e9));
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->GetFromIndex(i, &c) || !c.Mech.Visible)
            continue;
        const int32_t m = ContourBoxMargin(c.Mech.ToolId);
        if (px < c.MinX - m || px > c.MaxX + m || py < c.MinY - m || py > c.MaxY + m)
            continue;
        if (!IsPointOnVectorRecord_Ex2(&c, x, y, ContourTolerance(c.Mech.ToolId), set, result))
            continue;
        // c is a copy of the record. The rotation freed the old stream and put a new one into the
        // copy, so the copy has to go back into the list; otherwise the stored record would keep a
        // freed pointer.
        if (set)
            list->SetFromIndex(i, &c);
        list->UnLock();
        return true;
    }
    list->UnLock();
    return false;
}

bool CNCVector::IsPointOnVectorRecord_Ex2(POLYLINE_VECTOR_STRUCT* c, double x, double y,
                                          double tolerance, bool set,
                                          SET_ENTRY_POINT_STRUCT* result) {
    if (!c || !c->Closed || !c->Stream)
        return false;
    double best = std::numeric_limits<double>::infinity();
    double bx = 0, by = 0;
    int32_t bestAt = -1;
    int32_t at = 0;
    for (int32_t i = 0; i < c->Count; ++i) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line;
        ARC_INFO_STRUCT arc;
        const int32_t next = meridal::ReadElement(c->Stream, c->StreamLength, at, &tag, &line, &arc);
        if (next < 0)
            break;
        double cx = line.x1, cy = line.y1;
        if (tag == kElementArc) {
            cx = Mirror ? arc.EndX : arc.StartX;
            cy = Mirror ? arc.EndY : arc.StartY;
        }
        const double d = std::hypot(cx - x, cy - y);
        if (d <= tolerance) {
            if (!set)
                return true;
            // The strict comparison keeps the earlier element when two starts are equally near.
            if (d < best) {
                best = d;
                bx = cx;
                by = cy;
                bestAt = at;
            }
        }
        at = next;
    }
    if (bestAt < 0)
        return false;
    if (result) {
        result->X = bx;
        result->Y = by;
        result->Found = 1;
    }
    return RotateVectorRecord(c, bestAt);
}

// Puts the elements from offset onwards first and the ones before it behind them; Count and the
// bounding box stay valid because no element changes. The contour is left untouched until the new
// stream is complete.
bool CNCVector::RotateVectorRecord(POLYLINE_VECTOR_STRUCT* c, int32_t offset) {
    if (!c || !c->Stream || offset <= 0 || offset >= c->StreamLength)
        return false;
    // The element standing before the chosen one comes last afterwards.
    int32_t at = 0, before = -1;
    while (at >= 0 && at < offset) {
        uint16_t tag = 0;
        before = at;
        at = meridal::ReadElement(c->Stream, c->StreamLength, at, &tag, nullptr, nullptr);
    }
    if (at != offset)
        return false; // not an element's start: a rotation there would tear an element
    const int32_t len = c->StreamLength;
    auto* s = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(len) + 2));
    if (!s)
        return false;
    std::memcpy(s, c->Stream + offset, static_cast<size_t>(len - offset));
    std::memcpy(s + (len - offset), c->Stream, static_cast<size_t>(offset));
    __farfree_Ex1(&c->Stream);
    c->Stream = s;
    // For a line, an arc and a line (42 + 90 + 42 = 174 bytes) and offset 42, before is 0, so the
    // last tag lies at 174 - 42 + 0 = 132.
    c->LastElement = len - offset + before;
    return true;
}

// On success c holds a new stream and the former one is not freed here, so c must be a copy of a
// record whose owner still holds that stream. On failure c is unchanged.
bool CNCVector::ChangePolyVectorDirection(POLYLINE_VECTOR_STRUCT* c) {
    if (!c || !c->Stream || c->Count <= 0 || c->StreamLength <= 0)
        return false;
    POLYLINE_VECTOR_STRUCT work = *c;
    work.Stream = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(c->StreamLength) + 2));
    if (!work.Stream)
        return false;
    std::memcpy(work.Stream, c->Stream, static_cast<size_t>(c->StreamLength));
    // The reversal frees the stream it reads: here our copy, never the owner's.
    if (!ReversePolylineVector(&work)) {
        __farfree_Ex1(&work.Stream);
        return false;
    }
    *c = work;
    return true;
}
