#include "foundation/PolyFill.h"

#include <algorithm>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"

namespace {

struct POLYFILL_EDGE {
    int32_t x1, y1, x2, y2; // the end with the smaller y first
    double x;               // pixels: the edge's x on the current row
    double m;               // pixels per row: (x2 - x1) / (y2 - y1)
};

// By top row, then by x. A function object, so the sort inlines it.
struct edge_cmp {
    bool operator()(const POLYFILL_EDGE& a, const POLYFILL_EDGE& b) const {
        if (a.y1 != b.y1)
            return a.y1 < b.y1;
        return a.x < b.x;
    }
};

// Pixels [xa, xb) of one row, already clipped to the row.
inline void FillSpan(uint8_t* row, int32_t xa, int32_t xb, const DRAWROW_INFO_STRUCT& t) {
    if (!t.bitMode) {
        std::memset(row + xa, t.value, static_cast<size_t>(xb - xa));
        return;
    }
    const int32_t first = xa >> 3;
    const int32_t last = (xb - 1) >> 3;
    const auto headMask = static_cast<uint8_t>(0xFFu >> (xa & 7));
    const auto tailMask = static_cast<uint8_t>(0xFFu << (7 - ((xb - 1) & 7)));
    if (first == last) {
        row[first] |= headMask & tailMask;
        return;
    }
    row[first] |= headMask;
    if (last - first > 1)
        std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
    row[last] |= tailMask;
}

// Pixels a row may take: the width asked for, never more than the row holds.
int32_t UsableWidth(const DRAWROW_INFO_STRUCT& t) {
    if (t.bytesPerRow <= 0 || t.width <= 0)
        return 0;
    const int64_t room = t.bitMode ? int64_t{t.bytesPerRow} * 8 : int64_t{t.bytesPerRow};
    return static_cast<int32_t>(std::min<int64_t>(t.width, room));
}

// Truncation toward zero, then into [0, width].
inline int32_t ClipX(double x, int32_t width) {
    const auto v = static_cast<int64_t>(x);
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, width));
}

} // namespace

void GdFillPoly(int32_t count, const POLYFILL_POINT* points, const DRAWROW_INFO_STRUCT* target) {
    if (count < 3 || !points || !target || !target->image)
        return;
    const int32_t width = UsableWidth(*target);
    const int32_t height = target->height;
    if (width <= 0 || height <= 0)
        return;
    const uint64_t edgeBytes = uint64_t(count) * sizeof(POLYFILL_EDGE);
    const uint64_t activeBytes = uint64_t(count) * sizeof(POLYFILL_EDGE*);
    if (edgeBytes > 0xFFFFFFFFull - meridal::kFarMallocOverhead) {
        ErrorPrintf("GdFillPoly: %i points are too many\r\n", count);
        return;
    }
    auto* edges = static_cast<POLYFILL_EDGE*>(__farmalloc(static_cast<uint32_t>(edgeBytes)));
    auto* active = static_cast<POLYFILL_EDGE**>(__farmalloc(static_cast<uint32_t>(activeBytes)));
    if (!edges || !active) {
        ErrorPrintf("GdFillPoly: no memory for %i edges\r\n", count);
        __farfree_Ex1(&edges);
        __farfree_Ex1(&active);
        return;
    }

    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        POLYFILL_POINT a = points[i];
        POLYFILL_POINT b = points[(i + 1) % count];
        if (a.y == b.y)
            continue;
        if (a.y > b.y)
            std::swap(a, b);
        if (b.y <= 0 || a.y >= height)
            continue; // covers no row of the image
        POLYFILL_EDGE& e = edges[n++];
        e = {a.x, a.y, b.x, b.y, double(a.x), (double(b.x) - a.x) / (double(b.y) - a.y)};
    }
    std::sort(edges, edges + n, edge_cmp{});

    int32_t next = 0;    // first edge of the sorted table not yet active
    int32_t nActive = 0; // active edges, kept in order of x
    int32_t y = n ? std::max(edges[0].y1, 0) : height;
    // Edges that begin above the image join at row 0 with their x at that row;
    // the rows above are never walked.
    for (; next < n && edges[next].y1 < y; ++next) {
        POLYFILL_EDGE& e = edges[next];
        e.x = e.x1 + e.m * (double(y) - e.y1);
        active[nActive++] = &e;
    }
    while (y < height && (nActive > 0 || next < n)) {
        if (nActive == 0 && edges[next].y1 > y) {
            y = edges[next].y1; // rows between separate parts hold nothing
            if (y >= height)
                break;
        }
        for (; next < n && edges[next].y1 == y; ++next)
            active[nActive++] = &edges[next];
        // Insertion sort: the order of x changes little from row to row.
        for (int32_t i = 1; i < nActive; ++i) {
            POLYFILL_EDGE* e = active[i];
            int32_t j = i;
            for (; j > 0 && active[j - 1]->x > e->x; --j)
                active[j] = active[j - 1];
            active[j] = e;
        }
        uint8_t* row = target->image + int64_t{y} * target->bytesPerRow;
        for (int32_t i = 0; i + 1 < nActive; i += 2) {
            const int32_t xa = ClipX(active[i]->x, width);
            const int32_t xb = ClipX(active[i + 1]->x, width);
            if (xa < xb)
                FillSpan(row, xa, xb, *target);
        }
        ++y;
        int32_t kept = 0;
        for (int32_t i = 0; i < nActive; ++i) {
            POLYFILL_EDGE* e = active[i];
            if (e->y2 == y)
                continue;
            e->x += e->m;
            active[kept++] = e;
        }
        nActive = kept;
    }

    __farfree_Ex1(&edges);
    __farfree_Ex1(&active);
}

void drawrow(int32_t x1, int32_t x2, int32_t y, const DRAWROW_INFO_STRUCT* target) {
    if (!target || !target->image || y < 0 || y >= target->height)
        return;
    const int32_t width = UsableWidth(*target);
    const int32_t xa = std::max(x1, 0);
    const int32_t xb = static_cast<int32_t>(std::min<int64_t>(int64_t{x2} + 1, width));
    if (xa < xb)
        FillSpan(target->image + int64_t{y} * target->bytesPerRow, xa, xb, *target);
}

bool bitmap_polyfill_ex(uint8_t* image, int32_t bytesPerRow, int32_t width, int32_t height,
                        const POLYFILL_POINT* points, int32_t count, bool bitMode, int32_t value) {
    const DRAWROW_INFO_STRUCT target{bitMode, uint8_t(value ? 1 : 0), image, bytesPerRow, width,
                                     height};
    GdFillPoly(count, points, &target);
    return true;
}

bool bitmap_polyfill(uint8_t* image, int32_t bytesPerRow, int32_t width, int32_t height,
                     const POLYFILL_POINT* points, int32_t count) {
    return bitmap_polyfill_ex(image, bytesPerRow, width, height, points, count, true, 1);
}
