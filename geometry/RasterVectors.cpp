// Traced pixel contours to line-only tool-path contours, the raster step of a
// layer, and the layer rotation.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "geometry/Polyline.h"
#include "gerber/BitmapDraw.h"
#include "platform/Clock.h"

// Builds the vector list at most once: if a list exists the call ends at once, so contours traced
// later are not picked up while that list stays. The list is created even when nothing has been
// traced, so the next call returns early then too.
void CNCVector::Contours2Vectors(int32_t) {
    if (ArrayPolyVectorAll)
        return;
    const int32_t traced = ArrayPolyAll ? ArrayPolyAll->count : 0;
    ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, traced + 1);
    if (!ArrayPolyAll)
        return;
    // The lock is held around the whole loop, which is why Contour2Vector gets false here and
    // leaves the locking to its caller.
    ArrayPolyAll->Lock();
    NewVectorRecord();
    if (InitVectorRecord()) {
        for (int32_t i = 0; i < ArrayPolyAll->count; ++i)
            Contour2Vector(ArrayPolyAll->GetKey2(i), false);
    } else {
        OutOfMemory = 1;
    }
    FreeVectorRecord();
    ArrayPolyAll->UnLock();
}

// Turns one contour into a vector stream stored under the same key. Its points are gathered into
// straight runs, the runs pass through the line cache of AddLineVector, and the finished record is
// copied into a block of its own. The result is true when the insertion worked. A contour without
// points gives false and is not counted as a memory failure.
bool CNCVector::Contour2Vector(uint64_t key, bool lock) {
    if (!ArrayPolyAll)
        return false;
    if (lock)
        ArrayPolyAll->Lock();
    const auto* c = static_cast<const POLYLINE_STRUCT*>(ArrayPolyAll->GetDataPtr(key));
    bool stored = false;
    if (c && c->Points && c->Count > 0) {
        NewVectorRecord();
        const int32_t n = c->Count;
        const int32_t* p = c->Points;
        // Backwards: a closed contour from its first point, then its last down
        // to its second; an open one from its last point to its first.
        auto indexAt = [&](int32_t step) {
            if (c->Closed)
                return step == 0 ? 0 : n - step;
            return n - 1 - step;
        };
        // A run is a stretch of points with one constant step (dx, dy), and count is its number of
        // points. Visiting (0,0), (1,0), (2,0), (2,1) gives the run (0,0)-(2,0) with count 3, then
        // (2,0)-(2,1) with count 2.
        int32_t runX = 0, runY = 0, lastX = 0, lastY = 0, dx = 0, dy = 0, count = 0;
        for (int32_t step = 0; step < n; ++step) {
            const int32_t i = indexAt(step);
            const int32_t x = p[2 * i], y = p[2 * i + 1];
            if (count == 0) {
                runX = x, runY = y, count = 1;
            } else if (count == 1) {
                dx = x - lastX, dy = y - lastY, count = 2;
            } else if (x - lastX == dx && y - lastY == dy) {
                ++count;
            } else {
                AddLineVector(runX, runY, lastX, lastY, count);
                // The corner pixel belongs to both runs, so the new run starts at the last point
                // and already counts two points.
                runX = lastX, runY = lastY;
                dx = x - lastX, dy = y - lastY, count = 2;
            }
            lastX = x, lastY = y;
        }
        // The last run is still open when the loop ends. A contour of a single point has count 1
        // and adds no line.
        if (count >= 2)
            AddLineVector(runX, runY, lastX, lastY, count);
        // The cache can still hold the last two lines. They must reach the record before its item
        // count and length are read below.
        FlushLineCache();
        if (VectorRecordItems >= 1 && ArrayPolyVectorAll) {
            POLYLINE_VECTOR_STRUCT v;
            // Clears the fields that are not set below, so that the stored entry holds no stack
            // contents.
            std::memset(&v, 0, sizeof v);
            v.Stream = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(VectorRecordLen)));
            if (v.Stream) {
                std::memcpy(v.Stream, VectorRecord, static_cast<size_t>(VectorRecordLen));
                v.Count = VectorRecordItems;
                v.StreamLength = VectorRecordLen;
                v.LastElement = VectorRecordLast;
                v.MinX = c->MinX, v.MinY = c->MinY, v.MaxX = c->MaxX, v.MaxY = c->MaxY;
                v.Closed = c->Closed;
                v.Orientation = c->Orientation;
                v.Mech.Visible = 1;
                ArrayPolyVectorAll->Lock();
                stored = ArrayPolyVectorAll->Insert(key, &v) != 0;
                ArrayPolyVectorAll->UnLock();
                if (!stored) {
                    // After a failed insertion no list entry refers to the stream, so it is freed
                    // here. After a successful one the list entry keeps the pointer.
                    __farfree_Ex2(v.Stream);
                    OutOfMemory = 1;
                }
            } else {
                OutOfMemory = 1;
            }
        }
        ClearVectorRecord();
    }
    if (lock)
        ArrayPolyAll->UnLock();
    return stored;
}

// Takes the next run of n points and tries to join it to the newest cached line, so that pixel
// staircases become fewer, sloped lines. What cannot be joined is appended, and the oldest line
// moves on to the record once more than two are cached.
void CNCVector::AddLineVector(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t n) {
    LINE_INFO_STRUCT N{};
    N.x1 = x1, N.y1 = y1, N.x2 = x2, N.y2 = y2;
    N.Length = n;
    if (LineCacheCount <= 0) {
        LineCache[0] = N;
        LineCacheCount = 1;
        return;
    }
    LINE_INFO_STRUCT& L = LineCache[LineCacheCount - 1];
    const int32_t ldx = static_cast<int32_t>(L.x2 - L.x1);
    const int32_t ldy = static_cast<int32_t>(L.y2 - L.y1);
    const bool lVertical = ldx == 0, lHorizontal = ldy == 0;
    auto takeEnd = [&] {
        L.x2 = x2;
        L.y2 = y2;
    };
    if (lVertical && x1 == x2 && static_cast<int32_t>(L.y2) == y2) {
        takeEnd();
        return;
    }
    if (lHorizontal && y1 == y2 && static_cast<int32_t>(L.x2) == x2) {
        takeEnd();
        return;
    }
    // A short horizontal or vertical line followed by a one-pixel step across it becomes one
    // sloped line. (0,0)-(1,0) and then (1,0)-(1,1) give (0,0)-(1,1), and Length stays 2.
    if (L.Length < 4 && ((lHorizontal && x1 == x2 && std::abs(y2 - y1) == 1) ||
                         (lVertical && y1 == y2 && std::abs(x2 - x1) == 1))) {
        takeEnd();
        return;
    }
    // Displacement per point must agree exactly on both axes. (0,0)-(1,1) and (1,1)-(2,2), both
    // with 2 points, give 1/2 each and join to (0,0)-(2,2). The shared pixel is counted once,
    // hence n - 1 and a Length of 3.
    if (L.Length != 0 && n != 0 &&
        static_cast<double>(ldx) / L.Length == static_cast<double>(x2 - x1) / n &&
        static_cast<double>(ldy) / L.Length == static_cast<double>(y2 - y1) / n) {
        takeEnd();
        L.Length += n - 1;
        return;
    }
    // For a moment the cache holds three lines, so it needs room for that many. The loop brings it
    // back to two before returning.
    LineCache[LineCacheCount++] = N;
    while (LineCacheCount > 2) {
        LINE_INFO_STRUCT& first = LineCache[0];
        const LINE_INFO_STRUCT& second = LineCache[1];
        const int32_t k = first.Length - 1;
        // The second line is joined to the first when it repeats one step of it, the first line's
        // displacement divided by k. With (0,0)-(1,1) of Length 2, k is 1, and a second line
        // (1,1)-(2,2) extends it to (2,2).
        if (k != 0 && (second.x2 - second.x1) == (first.x2 - first.x1) / k &&
            (second.y2 - second.y1) == (first.y2 - first.y1) / k) {
            first.x2 = second.x2;
            first.y2 = second.y2;
            first.Length += k;
            std::memmove(&LineCache[1], &LineCache[2],
                         static_cast<size_t>(LineCacheCount - 2) * sizeof(LINE_INFO_STRUCT));
            --LineCacheCount;
            return;
        }
        AddVectorRecord(&LineCache[0]);
        std::memmove(&LineCache[0], &LineCache[1],
                     static_cast<size_t>(LineCacheCount - 1) * sizeof(LINE_INFO_STRUCT));
        --LineCacheCount;
    }
}

void CNCVector::FlushLineCache() {
    for (int32_t i = 0; i < LineCacheCount; ++i)
        AddVectorRecord(&LineCache[i]);
    // Without the reset the first line of the next contour could be joined to the last line of
    // this one.
    LineCacheCount = 0;
}

// Formats a diameter given in thousandths of an inch: 10 gives "0.254 mm" in metric view and
// "10.00" otherwise. Values up to 0.1 are shown as zero. The buffer is returned so that the call
// can be used as an argument.
char* CNCVector::GetToolDiameterString(char* buffer, size_t size, double x) {
    if (!buffer || size == 0)
        return buffer;
    if (x <= 0.1)
        x = 0;
    if (meridal::ViewIsMetricUnits())
        std::snprintf(buffer, size, "%.3f mm", std::floor(x * 25.4 + 0.5) / 1000);
    else
        std::snprintf(buffer, size, "%.2f", std::floor(x * 1000 + 0.5) / 1000);
    return buffer;
}

void CNCVector::ProcessLines(int32_t) {
    FreeArrayLine();
    ArrayLine = new Tarray(sizeof(LINE_INFO_STRUCT), 1, 5000);
}

double CNCVector::ContourFixWidth() const {
    return Kind == 2 ? DIS.CutToolWidth : DIS.ToolWidth;
}

// Goes over the contours of another layer with a round pen on this layer's inverted bitmap, so
// that whatever the pen sets ends up cleared. The checks that can fail come before the first
// inversion, so a false result leaves this bitmap as it was.
bool CNCVector::ContourFixator(CNCVector* other, double width) {
    if (!other || !BitMapBits)
        return false;
    const double rounded = std::floor(width + 0.5);
    // The limit keeps the cast to int32_t in range. The pen is then three pixels narrower than the
    // width, but at least 2: a width of 10 gives 7, and one of 4 gives 2.
    const int32_t d = rounded > 1e6 ? 1000000 : static_cast<int32_t>(std::max(rounded, 0.0));
    TBitmapDraw draw(BitMapBits, Width, Height, BytesPerRow, BitmapSize);
    if (!draw.Valid() || !draw.SetPen(d >= 5 ? d - 3 : 2))
        return false;
    if (!other->ArrayPolyAll || other->ArrayPolyAll->count == 0)
        other->ProcessContours(0);
    if (!other->ArrayPolyAll)
        return false;
    // Rounded shift from the other layer's pixels to this one's. With origins 100 here and 130.4
    // there, u is floor(30.9) = 30, so a point at x = 5 is drawn at 35.
    const double u = std::floor(0.5 - (OrgPosX - other->OrgPosX));
    const double v = std::floor(0.5 - (OrgPosY - other->OrgPosY));
    if (!(std::fabs(u) < 1e9 && std::fabs(v) < 1e9))
        return false;
    const auto du = static_cast<int32_t>(u), dv = static_cast<int32_t>(v);
    for (int32_t i = 0; i < BitmapSize; ++i)
        BitMapBits[i] = static_cast<uint8_t>(~BitMapBits[i]);
    Tarray* list = other->ArrayPolyAll;
    list->Lock();
    for (int32_t i = list->count - 1; i >= 0; --i) {
        const auto* c = static_cast<const POLYLINE_STRUCT*>(list->GetDataPtr(i));
        for (int32_t k = 0; c->Points && k < c->Count; ++k)
            draw.SetPixel_Flash_Fast(du + c->Points[2 * k], dv + c->Points[2 * k + 1]);
    }
    list->UnLock();
    for (int32_t i = 0; i < BitmapSize; ++i)
        BitMapBits[i] = static_cast<uint8_t>(~BitMapBits[i]);
    return true;
}

bool CNCVector::Process(CNCVector* other, unsigned char* progress) {
    return Process(other, progress, ContourFixWidth());
}

bool CNCVector::Process(CNCVector* other, unsigned char* progress, double fixWidth) {
    if (Processed)
        return true;
    // Set before the work starts, so a second call returns true without doing anything.
    Processed = 1;
    const uint64_t start = meridal::platform::NowMs();
    if (Kind != 0) {
        const uint64_t key = get_tty_key2();
        SetProgressInfo(key, 0);
        if (progress)
            *progress = 0;
        char diameter[64];
        GetToolDiameterString(diameter, sizeof diameter, ToolDiameter);
        char keyText[17];
        DumpProgress("%s T%i(%s) ... %s%s ('%s')\n",
                     GetTranslateText("[S656]", "Photoplot").c_str(), ToolIndex - 1, diameter,
                     "\x04\x04\x04\x04", Key2Type2Ascii(key, keyText), FileNameShort);
        // Must come before ProcessContours, so that the contours are taken from the bitmap after
        // it has been changed. A false result is ignored and processing goes on.
        if (other)
            ContourFixator(other, fixWidth);
        ProcessContours(0);
        FreeArrayArc();
        ArrayArc = new Tarray(sizeof(ARC_INFO_STRUCT), 1, 5000);
        ProcessLines(0);
        if (progress)
            *progress = 100;
        SetProgressInfo(key, 100, static_cast<double>(meridal::platform::NowMs() - start));
    }
    ErrorPrintf("TOTAL PROCESS TIME: %i MS\n",
                static_cast<int32_t>(meridal::platform::NowMs() - start));
    return true;
}

// Sets the rotation state from an angle in radians; no pixels or contours are touched. The
// position is reset to the original one and the angle replaces the old one, so repeated calls do
// not add up.
bool CNCVector::Rotate(double angle, double cx, double cy) {
    PosX = OrgPosX;
    PosY = OrgPosY;
    // The added 1000 turns bring moderate negative angles into 0 to 2 pi: -pi/2 becomes 3 pi/2. An
    // exact 0 skips this, so no rounding residue can appear.
    RotAngle = angle == 0 ? 0 : std::fmod(angle + 2000 * std::numbers::pi, 2 * std::numbers::pi);
    Rotated = std::fabs(RotAngle) > 1e-10 ? 1 : 0;
    RotCos = std::cos(RotAngle);
    RotSin = std::sin(RotAngle);
    RotCenterX = cx - OffsetX;
    RotCenterY = cy - OffsetY;
    if (GCode) {
        // G-code layers get a whole-number centre, with halves rounded down: 10.5 gives 10 and
        // 10.6 gives 11.
        RotCenterAbsX = std::ceil(OffsetX + RotCenterX - 0.5);
        RotCenterAbsY = std::ceil(OffsetY + RotCenterY - 0.5);
    } else {
        RotCenterAbsX = RotCenterX + OffsetX;
        RotCenterAbsY = RotCenterY + OffsetY;
    }
    return true;
}

bool CNCVector::RotateTest(double angle, double cx, double cy, void*, int32_t, int32_t) {
    return Rotate(angle, cx, cy);
}
