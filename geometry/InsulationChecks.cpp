// The checks of a copper layer against its first isolation pass: contour
// counts, the raster design-rule check, and the forced-insulation polylines
// the check's polygon route leaves on the layer (kept, drawn, counted).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/Bitmaps.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/MemoryBlocks.h"
#include "foundation/Tarray.h"
#include "foundation/ThreadSetup.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "geometry/Polyline.h"
#include "gerber/BitmapDraw.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/ViewModes.h"

namespace {

constexpr uint32_t kThinLines = 0x4000;

// The list owns the Points blocks, so they go before it. The caller's pointer is nulled, which
// makes a second call do nothing.
void FreePolylines(Tarray*& list) {
    if (!list)
        return;
    list->Lock();
    POLYLINE_STRUCT p;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->GetFromIndex(i, &p) && p.Points)
            __farfree_Ex2(p.Points);
    list->UnLock();
    delete list;
    list = nullptr;
}

// A pixel and the index in the source list of a contour passing through it.
struct PointEntry {
    int32_t x, y, index;
};

// Where Tarray::Find2 finds key in an ascending list of keys, or -1: among
// equal keys the one its halving meets first, which decides the contour a
// pixel of two contours answers.
int64_t FindKey(const std::vector<uint64_t>& keys, uint64_t key) {
    const int64_t n = static_cast<int64_t>(keys.size());
    if (n == 0 || keys[static_cast<size_t>(n - 1)] < key || keys[0] > key)
        return -1;
    // The range test above guarantees keys[lo] <= key from the start. The midpoint rounds up so
    // that lo = mid always advances when two entries remain. With {5, 7, 7, 9}, key 7 is answered
    // at index 2, the first midpoint; key 8 narrows to index 2, finds 7 there and returns -1.
    int64_t lo = 0, hi = n - 1;
    for (;;) {
        const int64_t mid = (lo + hi + 1) / 2;
        const uint64_t at = keys[static_cast<size_t>(mid)];
        if (at == key)
            return mid;
        if (lo == hi)
            return -1;
        if (at < key)
            lo = mid;
        else
            hi = mid - 1;
    }
}

} // namespace

// Orders by y, then x, the same order as the lookup keys, which hold y in their high half. The
// comparison is signed and the keys are unsigned, so the two agree only for coordinates that are
// not negative.
int compare_values(const void* a, const void* b) {
    const auto* p = static_cast<const PointEntry*>(a);
    const auto* q = static_cast<const PointEntry*>(b);
    if (p->y != q->y)
        return p->y < q->y ? -1 : 1;
    if (p->x != q->x)
        return p->x < q->x ? -1 : 1;
    return 0;
}

int32_t CNCVector::Get_Forced_Insulation_Contour_Items() const {
    return ArrayForcedInsulation ? ArrayForcedInsulation->count : 0;
}

void CNCVector::FreeForcedInsulation() {
    if (ArrayForcedInsulation) {
        Tarray* list = ArrayForcedInsulation;
        list->Lock();
        VORONOI_POLYLINE_RC p;
        for (int32_t i = 0; i < list->count; ++i)
            if (list->GetFromIndex(i, &p) && p.points)
                __farfree_Ex2(p.points);
        list->UnLock();
        delete list;
        ArrayForcedInsulation = nullptr;
    }
    ForcedInsulationLength = 0;
}

// False means there is no contour list at all; an empty list gives true with both counts 0.
bool CNCVector::CheckArrayPolyAll(int& closed, int& open) {
    closed = open = 0;
    if (!ArrayPolyAll)
        return false;
    ArrayPolyAll->Lock();
    POLYLINE_STRUCT p;
    for (int32_t i = 0; i < ArrayPolyAll->count; ++i) {
        if (!ArrayPolyAll->GetFromIndex(i, &p))
            continue;
        if (p.Closed)
            ++closed;
        else
            ++open;
    }
    ArrayPolyAll->UnLock();
    return true;
}

// The result tells whether ProblemPaths has entries, which this call leaves in place; it says
// nothing about the warnings just freed.
bool CNCVector::ClearWarnings() {
    FreePolylines(ArrayWarnings);
    ForcedInsulationLength = 0;
    return !PolyVectorInfo.ProblemPaths.empty();
}

uint32_t CNCVector::GetProblems() const {
    return static_cast<uint32_t>(PolyVectorInfo.ProblemPaths.size());
}

// Cuts the other layer's contours out of this layer's bitmap with the tool's pen, traces the
// contours again and keeps as warnings those that run along two different original contours. The
// bitmap and ArrayPolyAll are only borrowed: both are put back before the count is returned. Old
// warnings are dropped first, so an early return of 0 leaves none behind.
int CNCVector::CheckProblems(CNCVector* other) {
    FreePolylines(ArrayWarnings);
    ForcedInsulationLength = 0;
    if (!other || !BitMapBits || BitmapSize <= 0)
        return 0;
    auto* copy = static_cast<uint8_t*>(CopyMemoryBlock(BitMapBits, BitmapSize));
    if (!copy)
        return 0;
    TBitmapDraw pen(BitMapBits, Width, Height, BytesPerRow, BitmapSize);
    const double toolWidth = DIS.ToolWidth;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    const double c = CalcToolDiameterCorrection(toolWidth, dpi);
    // The added 0.5 and the floor round to the nearest whole dot. At 1000 dpi with a tool width of
    // 10 and a correction of 0, the sum is 0.078 + 1 + 10 + 0.5 = 11.578, so 11 dots.
    const int32_t diameter =
        static_cast<int32_t>(std::floor(dpi * 1.25 / 16000 + 1 + c + toolWidth + 0.5));
    if (!pen.Valid() || !pen.NewAperture(std::max(diameter, 2))) {
        __farfree_Ex2(copy);
        return 0;
    }
    // The contours of the uncut bitmap are the reference, so they must exist before anything is
    // drawn into it.
    if (!ArrayPolyAll || ArrayPolyAll->count == 0)
        ProcessContours(0);
    // The originals are set aside and an empty list takes their place, so the contours of the cut
    // bitmap do not mix with them.
    Tarray* source = ArrayPolyAll;
    ArrayPolyAll = new Tarray(sizeof(POLYLINE_STRUCT), 1, 1000);
    Tarray* found = nullptr;
    if (other->ArrayPolyAll && source) {
        const int32_t dx = static_cast<int32_t>(std::floor(other->OrgPosX));
        const int32_t dy = static_cast<int32_t>(std::floor(other->OrgPosY));
        // Pixels set while the bitmap is inverted end up cleared once it is inverted back, so the
        // flashes remove copper. The second inversion must come before ProcessContours.
        invert_memory_block(BitMapBits, BitmapSize);
        Tarray* band = other->ArrayPolyAll;
        band->Lock();
        POLYLINE_STRUCT p;
        for (int32_t i = band->count - 1; i >= 0; --i) {
            if (!band->GetFromIndex(i, &p) || !p.Points)
                continue;
            for (int32_t k = 0; k < p.Count; ++k)
                pen.SetPixel_Flash_Fast(p.Points[2 * k] + dx, p.Points[2 * k + 1] + dy);
        }
        band->UnLock();
        invert_memory_block(BitMapBits, BitmapSize);
        ProcessContours(0);

        // Which source contour passes through each pixel.
        const int32_t m = static_cast<int32_t>(std::floor(toolWidth * 0.25 + 0.5));
        const int32_t minLength = m >= 2 ? m : 2;
        std::vector<PointEntry> entries;
        bool mapped = true;
        try {
            source->Lock();
            // Room for every point at once: grown as they came, the array
            // was copied over and over on a dense board.
            size_t all = 0;
            // Uses the same contour filter as the filling loop below. That loop may still drop
            // border pixels, so the reserve is an upper bound and push_back never has to grow the
            // array.
            for (int32_t i = 0; i < source->count; ++i)
                if (source->GetFromIndex(i, &p) && p.Points && p.Count > minLength)
                    all += static_cast<size_t>(p.Count);
            entries.reserve(all);
            for (int32_t i = 0; i < source->count; ++i) {
                if (!source->GetFromIndex(i, &p) || !p.Points || p.Count <= minLength)
                    continue;
                for (int32_t k = 0; k < p.Count; ++k) {
                    const int32_t x = p.Points[2 * k], y = p.Points[2 * k + 1];
                    // Leaves out pixels on the left and top border. It also keeps negative values
                    // out of the entries, so the unsigned keys built from them stay ascending.
                    if (x > 1 && y > 1)
                        entries.push_back({x, y, i});
                }
            }
            source->UnLock();
        } catch (const std::bad_alloc&) {
            // The exception skips the UnLock at the end of the try block, so the lock is released
            // here. With no entries every lookup fails and no contour is kept as a warning.
            source->UnLock();
            entries.clear();
            mapped = false;
        }
        // A stable sort by the same order gives what the library's merge
        // sort gives (points of two contours on one pixel keep their
        // contours' order), without the process-wide lock the shared sort
        // holds, which kept the workers' job starts waiting.
        if (mapped && !entries.empty())
            std::stable_sort(entries.begin(), entries.end(),
                             [](const PointEntry& a, const PointEntry& b) {
                                 return compare_values(&a, &b) < 0;
                             });
        // The keys in the sorted order, ascending: a pixel's entries lie
        // together, and a lookup answers the one the list's own halving
        // search meets first, as the keyed list built from them did.
        std::vector<uint64_t> keys;
        try {
            keys.reserve(entries.size());
            // One key per entry in the same order, so a position in keys is also a position in
            // entries. Pixel x = 3, y = 2 becomes 2 * 2^32 + 3 = 8589934595.
            for (const PointEntry& e : entries)
                keys.push_back(static_cast<uint64_t>(static_cast<uint32_t>(e.x)) |
                               (static_cast<uint64_t>(static_cast<uint32_t>(e.y)) << 32));
        } catch (const std::bad_alloc&) {
            keys.clear(); // no pixel is known: no warning, as without the points
        }
        // A remaining contour along two different source contours: the
        // pass cut copper that joined them.
        Tarray* list = ArrayPolyAll;
        list->Lock();
        // Runs from the end so that Delete(i) does not move entries still to be visited.
        for (int32_t i = list->count - 1; i >= 0; --i) {
            if (!list->GetFromIndex(i, &p))
                continue;
            int32_t first = -1;
            bool problem = false;
            // Pixels that no source contour passes through, such as those along the new cut, are
            // skipped. Owners 4, none, 4, 7 make a problem at the 7, and the loop stops there.
            for (int32_t k = 0; k < p.Count && p.Points && !problem; ++k) {
                const uint64_t key =
                    static_cast<uint64_t>(static_cast<uint32_t>(p.Points[2 * k])) |
                    (static_cast<uint64_t>(static_cast<uint32_t>(p.Points[2 * k + 1])) << 32);
                const int64_t at = FindKey(keys, key);
                if (at < 0)
                    continue;
                const int32_t owner = entries[static_cast<size_t>(at)].index;
                if (first < 0)
                    first = owner;
                else if (owner != first)
                    problem = true;
            }
            if (!problem) {
                // Contours that are kept hand their Points on to ArrayWarnings; those dropped must
                // free theirs here.
                if (p.Points)
                    __farfree_Ex2(p.Points);
                list->Delete(i);
            }
        }
        list->UnLock();
        found = list;
    } else {
        FreePolylines(ArrayPolyAll);
    }
    // From here the layer owns the kept contours as warnings, and its original contour list
    // returns to its place.
    ArrayWarnings = found;
    ArrayPolyAll = source;
    std::memcpy(BitMapBits, copy, static_cast<size_t>(BitmapSize));
    __farfree_Ex2(copy);
    return ArrayWarnings ? ArrayWarnings->count : 0;
}

namespace {

int32_t Round(double v) {
    int32_t r = 0;
    meridal::ScreenCoord(v, r);
    return r;
}

} // namespace

// Sets the clip rectangle and brackets the drawing for a caller that has not started one. With
// nothing to draw it returns before touching the clip.
bool CNCVector::DrawForcedInsulation(const tagRECT* clip) {
    if (!ArrayForcedInsulation || ArrayForcedInsulation->count == 0)
        return false;
    SetClipRect(clip);
    StartDraw(false);
    const bool drawn = DrawForcedInsulation(true);
    EndDraw(false);
    return drawn;
}

// Draws up to two passes, the wide tool path and then the problem line over it, each switched by
// its own display flag. True means the list has entries, even if neither flag is set.
bool CNCVector::DrawForcedInsulation(bool wide) {
    Tarray* list = ArrayForcedInsulation;
    if (!list || list->count == 0)
        return false;
    const uint32_t flags = static_cast<uint32_t>(DIS.DisplayFlags);
    const bool outline = flags & 0x40000;
    const uint32_t problem = meridal::ColorByKey("Warning");
    const uint32_t pathColour =
        meridal::ColorByKey(DIS.Side == 0 ? "Tool path Top" : "Tool path Bottom");
    // This bit comes from the global DIS, while the other flags come from the layer's own.
    const bool thin = (::DIS.DisplayFlags & kThinLines) != 0;
    const double route = DIS.ToolWidth * DIS.ZoomX;
    // Tool width scaled to the screen: 8 dots at a zoom of 0.5 give a pen of 4. Thin lines use
    // width 0.
    const int32_t toolPen = thin ? 0 : std::max(0, Round(route));
    const uint8_t mode = CurrentPenMode();
    auto pass = [&](uint32_t colour, int32_t width) {
        SetCurrentPenColor(colour);
        SetCurrentPenWidth(width);
        list->Lock();
        VORONOI_POLYLINE_RC p;
        for (int32_t i = 0; i < list->count; ++i) {
            if (!list->GetFromIndex(i, &p) || !p.points || p.count < 2)
                continue;
            if (ClipRectValid) {
                // Starts inside out so that the first point sets all four sides. Floor and ceil
                // widen the box outward: x = 10.3 gives left 10 and right 11.
                tagRECT box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
                for (int32_t k = 0; k < p.count; ++k) {
                    box.left = std::min<int32_t>(box.left,
                                                 static_cast<int32_t>(std::floor(p.points[2 * k])));
                    box.right = std::max<int32_t>(box.right,
                                                  static_cast<int32_t>(std::ceil(p.points[2 * k])));
                    box.top = std::min<int32_t>(
                        box.top, static_cast<int32_t>(std::floor(p.points[2 * k + 1])));
                    box.bottom = std::max<int32_t>(
                        box.bottom, static_cast<int32_t>(std::ceil(p.points[2 * k + 1])));
                }
                // The box is built from unrotated points, so it is turned before the comparison
                // with the clip rectangle.
                if (Rotated)
                    RotateRect(&box);
                if (box.right < ClipRect.left || box.left > ClipRect.right ||
                    box.bottom < ClipRect.top || box.top > ClipRect.bottom)
                    continue;
            }
            int32_t sx = 0, sy = 0;
            LayerToScreen(p.points[0] - OffsetX, p.points[1] - OffsetY, sx, sy);
            MoveTo_Ex2(sx, sy);
            for (int32_t k = 1; k < p.count; ++k) {
                LayerToScreen(p.points[2 * k] - OffsetX, p.points[2 * k + 1] - OffsetY, sx, sy);
                AppendDrawPoint(sx, sy);
            }
            // Ends the line after each polyline, so the next one starts from its own MoveTo_Ex2
            // and is not joined to this one.
            EndDraw(false);
        }
        list->UnLock();
    };
    // Merge mode applies to the wide pass only; the saved mode is restored before the problem line
    // is drawn.
    if (wide && (flags & 0x2000)) {
        SetCurrentPenMode(pmMerge);
        pass(outline ? 0x008080u : pathColour, toolPen);
        SetCurrentPenMode(mode);
    }
    // Normally a line of width 0 in the warning colour, drawn last so that it lies on the wide
    // path. In outline display it takes the tool's width and the outline colour instead.
    if (flags & 0x8000)
        pass(outline ? 0x008080u : problem, outline ? toolPen : 0);
    return true;
}
