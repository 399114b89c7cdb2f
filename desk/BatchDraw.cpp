/*
 * Collects the points of successive MoveTo_Ex2 and LineTo_Ex2 calls in one growing buffer and
 * hands them to the current canvas in bulk when the line breaks, the pen changes or the pass ends.
 * StartDraw prepares the buffer and loads the pen cache, and EndDraw paints what is left. Flush is
 * the link between them: it must run before a pen value changes, because pending points carry no
 * pen of their own. The buffer, its counts, the pen position and the cache are file-wide state,
 * changed under one recursive mutex.
 */
#include "desk/BatchDraw.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "foundation/FarMalloc.h"
#include "desk/DrawInfo.h"

uint8_t fMergePenDraw = 0;
DRAW_POINT* ptDrawBuffer = nullptr;
int32_t DrawBufferItems = 0;
int32_t DrawItemsBufferMax = 0;
int32_t current_draw_x = kNoDrawPoint;
int32_t current_draw_y = kNoDrawPoint;

namespace {

constexpr int32_t kStartPoints = 10000;
constexpr double kCoordLimit = 1073741824.0; // 2^30 pixels

// The starting values equal those of a new TCanvas, so the cache agrees with an untouched
// recording canvas before StartDraw has run.
struct PenCache {
    uint32_t color = 0;
    int32_t width = 1;
    uint8_t mode = pmCopy;
    uint32_t brush = 0xFFFFFF;
};

// Recursive because the public functions nest: DrawRect_Ex2 and Arc_Ex hold the lock while they
// call MoveTo_Ex2 and LineTo_Ex2, which take it again.
std::recursive_mutex& Lock() {
    static std::recursive_mutex m;
    return m;
}

PenCache cache;
int32_t failAllocations = 0;

TCanvas& RecordingCanvas() {
    static TCanvas canvas;
    return canvas;
}

// Uses up one of the failures requested through FailDrawBufferGrowth; StartDraw and Grow ask here
// before touching the heap.
bool AllocationRefused() {
    if (failAllocations > 0) {
        --failAllocations;
        return true;
    }
    return false;
}

// Neighbouring chunks share a point so that the line has no gap: 20,000 points go out as indexes 0
// to 15998, then 15998 to 19999. A single point draws nothing.
void DrawChunks(TCanvas* canvas, const DRAW_POINT* points, int32_t n) {
    int32_t start = 0;
    while (start < n - 1) {
        const int32_t chunk = std::min(max_polyline_items, n - start);
        if (chunk < 2)
            break;
        canvas->Polyline(points + start, chunk);
        start += chunk - 1;
    }
}

// Draws the pending points; the pen position stays as the only one.
void Flush() {
    if (DrawBufferItems <= 0)
        return;
    DrawChunks(CurrentCanvas(), ptDrawBuffer, DrawBufferItems);
    // The last point moves to the front, so a following LineTo_Ex2 continues the line from there,
    // in the new pen if that has changed.
    ptDrawBuffer[0] = ptDrawBuffer[DrawBufferItems - 1];
    DrawBufferItems = 1;
}

bool Grow() {
    if (AllocationRefused())
        return false;
    const int64_t newSize = int64_t(DrawItemsBufferMax) + DrawItemsBufferMax / 2 + 1;
    // Equals newSize * 8 + 16, so the block always exceeds the points it is said to hold: 10,000
    // points grow to 15,001 in 120,024 bytes. From size 0 the result is 1 point.
    const int64_t bytes = (int64_t(DrawItemsBufferMax) + DrawItemsBufferMax / 2) * 8 + 24;
    // Keeps the byte count within int32_t for the cast below.
    if (newSize > INT32_MAX / 16)
        return false;
    void* p = __farrealloc(ptDrawBuffer, static_cast<int32_t>(bytes));
    if (!p)
        return false;
    ptDrawBuffer = static_cast<DRAW_POINT*>(p);
    DrawItemsBufferMax = static_cast<int32_t>(newSize);
    return true;
}

// The caller holds the lock and has made sure that there is room for one more point.
void Append(int32_t x, int32_t y) {
    ptDrawBuffer[DrawBufferItems++] = {x, y};
    current_draw_x = x;
    current_draw_y = y;
}

// A value that is not finite gives 0, since ScreenCoord then leaves r alone.
int32_t Round(double v) {
    int32_t r = 0;
    meridal::ScreenCoord(v, r);
    return r;
}

} // namespace

TCanvas* CurrentCanvas() {
    return DIS.Canvas ? DIS.Canvas : &RecordingCanvas();
}

void StartDraw(bool alreadyOpen) {
    if (alreadyOpen)
        return;
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Points still pending from an earlier pass are dropped here, not drawn.
    __farfree_Ex1(&ptDrawBuffer);
    DrawBufferItems = 0;
    DrawItemsBufferMax = 0;
    // A refused buffer leaves size 0, so that the size never differs from
    // the memory behind it; the appends then try to grow it point by point.
    if (!AllocationRefused()) {
        ptDrawBuffer = static_cast<DRAW_POINT*>(__farmalloc(kStartPoints * sizeof(DRAW_POINT)));
        if (ptDrawBuffer)
            DrawItemsBufferMax = kStartPoints;
    }
    TCanvas* c = CurrentCanvas();
    cache.brush = c->BrushColor();
    cache.color = c->PenColor();
    cache.width = c->PenWidth();
    cache.mode = fMergePenDraw ? pmMerge : pmCopy;
    c->SetPenMode(cache.mode);
    current_draw_x = current_draw_y = kNoDrawPoint;
}

void MoveTo_Ex2(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (DrawBufferItems > 0) {
        if (x == current_draw_x && y == current_draw_y)
            return;
        Flush();
    }
    // Flush leaves the old end point in the buffer; without this reset the new polyline would be
    // joined to it.
    DrawBufferItems = 0;
    if (DrawItemsBufferMax == 0 && !Grow()) {
        current_draw_x = x;
        current_draw_y = y;
        return;
    }
    Append(x, y);
}

bool ReallocDrawBuffer() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    return Grow();
}

bool LineTo_Ex2(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // On failure the pen position stays at the last stored point, and the next call tries to grow
    // again.
    if (DrawBufferItems >= DrawItemsBufferMax && !Grow())
        return false;
    Append(x, y);
    return true;
}

void DrawRect_Ex2(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    MoveTo_Ex2(left, top);
    LineTo_Ex2(right, top);
    LineTo_Ex2(right, bottom);
    LineTo_Ex2(left, bottom);
    LineTo_Ex2(left, top);
}

void Arc_Ex(double x1, double y1, double x2, double y2, double cx, double cy, bool, bool forward) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) ||
        !std::isfinite(cx) || !std::isfinite(cy))
        return;
    std::lock_guard<std::recursive_mutex> g(Lock());
    double a1 = 0, a2 = 0, r = 0;
    // Equal end points mean a full circle.
    if (x1 == x2 && y1 == y2) {
        r = std::hypot(x1 - cx, y1 - cy);
        if (r < 1) {
            // Two equal points are needed for a dot, because DrawChunks skips a single one.
            MoveTo_Ex2(Round(cx), Round(cy));
            LineTo_Ex2(Round(cx), Round(cy));
            return;
        }
        a1 = 0;
        a2 = 2 * M_PI;
    } else {
        // The end points may lie at slightly different distances from the centre, so the mean is
        // used as the radius.
        r = (std::hypot(x1 - cx, y1 - cy) + std::hypot(x2 - cx, y2 - cy)) * 0.5;
        if (r <= 1) {
            MoveTo_Ex2(Round(x1), Round(y1));
            LineTo_Ex2(Round(x2), Round(y2));
            return;
        }
        a1 = std::atan2(y1 - cy, x1 - cx);
        a2 = std::atan2(y2 - cy, x2 - cx);
        if (a1 < 0)
            a1 += 2 * M_PI;
        if (a2 < 0)
            a2 += 2 * M_PI;
        // Makes the sweep positive: from 270 to 90 degrees, a2 becomes 450 and the arc covers 180.
        if (a1 >= a2)
            a2 += 2 * M_PI;
    }
    // One more chord per 5 pixels of radius; a huge radius (absurd zoom) is
    // held to what a screen can show.
    const double steps = std::min(std::floor(r / 5 + 0.5) + 11, 100000.0);
    const int32_t s = static_cast<int32_t>(steps);
    const double step = (a2 - a1) / s;
    auto at = [&](double t, int32_t& px, int32_t& py) {
        px = Round(cx + r * std::cos(t));
        py = Round(cy + r * std::sin(t));
    };
    int32_t px = 0, py = 0;
    // Walking backward starts at the second end point and ends at the first.
    double t = forward ? a1 : a2;
    at(t, px, py);
    MoveTo_Ex2(px, py);
    for (int32_t i = 0; i < s; ++i) {
        t += forward ? step : -step;
        at(t, px, py);
        LineTo_Ex2(px, py);
    }
}

void EndDraw(bool keepOpen) {
    if (keepOpen)
        return;
    std::lock_guard<std::recursive_mutex> g(Lock());
    Flush();
}

// Pending points are not flushed first, so they are painted later than these.
void Polyline_Ex2(const DRAW_POINT* points, int32_t count) {
    if (!points)
        return;
    std::lock_guard<std::recursive_mutex> g(Lock());
    DrawChunks(CurrentCanvas(), points, count);
}

void DrawSelectionPolygone(const DRAW_POINT* points, int32_t n, uint32_t color) {
    if (!points || n < 2)
        return;
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Paints the pending line before the pen is altered for the outline.
    Flush();
    TCanvas* c = CurrentCanvas();
    const uint8_t mode = c->PenMode();
    const uint32_t pen = c->PenColor();
    const int32_t width = c->PenWidth();
    c->SetPenMode(pmNotXor);
    c->SetPenColor(color);
    c->SetPenWidth(0);
    c->SetPenDashed(true);
    c->Polyline(points, n);
    c->SetPenDashed(false);
    // The canvas was changed behind the cache, so these values must go back or the cache would no
    // longer match it.
    c->SetPenMode(mode);
    c->SetPenColor(pen);
    c->SetPenWidth(width);
}

// Pending points are discarded undrawn. A later MoveTo_Ex2 or LineTo_Ex2 allocates again through
// Grow, starting from one point.
void FreeDrawBuffer() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    __farfree_Ex1(&ptDrawBuffer);
    DrawBufferItems = 0;
    DrawItemsBufferMax = 0;
}

void InitCanvasPenAndBrush() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    TCanvas* c = CurrentCanvas();
    cache.width = c->PenWidth();
    cache.color = c->PenColor();
    cache.brush = c->BrushColor();
    // Takes the mode as the canvas has it, whereas StartDraw imposes one.
    cache.mode = c->PenMode();
}

uint32_t CurrentPenColor() {
    return cache.color;
}
int32_t CurrentPenWidth() {
    return cache.width;
}
uint8_t CurrentPenMode() {
    return cache.mode;
}
uint32_t CurrentBrushColor() {
    return cache.brush;
}

void SetCurrentPenColor(uint32_t color) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (color == cache.color)
        return;
    Flush();
    cache.color = color;
    CurrentCanvas()->SetPenColor(color);
    if (fMergePenDraw) {
        cache.mode = pmMerge;
        CurrentCanvas()->SetPenMode(pmMerge);
    }
}

void SetCurrentPenWidth(int32_t width) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (width < 0)
        width = 0;
    if (width == cache.width)
        return;
    Flush();
    cache.width = width;
    CurrentCanvas()->SetPenWidth(width);
    if (fMergePenDraw) {
        cache.mode = pmMerge;
        CurrentCanvas()->SetPenMode(pmMerge);
    }
}

void SetCurrentPenMode(uint8_t mode) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (mode == cache.mode)
        return;
    Flush();
    cache.mode = mode;
    CurrentCanvas()->SetPenMode(mode);
}

void SetCurrentBrushColor(uint32_t color) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    if (color == cache.brush)
        return;
    Flush();
    cache.brush = color;
    CurrentCanvas()->SetBrushColor(color);
}

void InvalidatePenCache() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    // Has bits above the 0x00BBGGRR range, so no ordinary colour compares equal and the next
    // setter call reaches the canvas. Width and mode stay cached.
    cache.color = 0x1FFFFFFF;
    cache.brush = 0x1FFFFFFF;
}

namespace meridal {

// Returns a copy; points still pending in the buffer are not in it until a flush.
std::vector<DRAWN_POLYLINE> DrawnPolylines() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    return CurrentCanvas()->Recorded;
}

void ClearDrawRecording() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    CurrentCanvas()->Recorded.clear();
    RecordingCanvas().Recorded.clear();
}

DRAW_POINT CurrentDrawPoint() {
    std::lock_guard<std::recursive_mutex> g(Lock());
    return {current_draw_x, current_draw_y};
}

void FailDrawBufferGrowth(int32_t n) {
    std::lock_guard<std::recursive_mutex> g(Lock());
    failAllocations = n;
}

bool ScreenCoord(double v, int32_t& out) {
    if (!std::isfinite(v))
        return false;
    // Halves go upward: 2.5 gives 3 and -2.5 gives -2.
    v = std::floor(v + 0.5);
    // The clamp must precede the cast, since converting a double outside the int32_t range is
    // undefined.
    out = static_cast<int32_t>(std::clamp(v, -kCoordLimit, kCoordLimit));
    return true;
}

bool ScreenCoordTrunc(double v, int32_t& out) {
    if (!std::isfinite(v))
        return false;
    out = static_cast<int32_t>(std::clamp(std::trunc(v), -kCoordLimit, kCoordLimit));
    return true;
}

} // namespace meridal
