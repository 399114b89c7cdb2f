#pragma once
// The view's batched drawing: a shared point buffer of the pending polyline
// and a pen cache, flushed as polylines when the position jumps or the pen
// changes. Until the desk's painter is attached this is a recording stand-in:
// every flushed polyline is kept with its pen, so that callers can be checked
// against the screen points they would have drawn.
//
// Threads: the main thread draws; a conversion job may move the drawing
// position while it holds LockMTD. The state is guarded by its own mutex so
// such a move never tears the buffer.

#include <QColor>
#include <cstdint>
#include <vector>

struct DRAW_POINT {
    int32_t x, y; // screen pixels
};

// One polyline as it would reach the canvas.
struct DRAWN_POLYLINE {
    uint32_t Color = 0;     // TColor 0x00BBGGRR
    int32_t Width = 0;      // pen width, screen pixels (0 = hairline)
    bool MergePen = false;  // drawn with the merge-pen raster operation
    std::vector<DRAW_POINT> Points;
};

// Most points one polyline call draws; longer runs are split, sharing a point.
inline constexpr int32_t max_polyline_items = 15999;
inline constexpr int32_t kNoDrawPoint = -1000000000;

// While set, every colour or width change selects merge-pen again.
extern uint8_t fMergePenDraw;

// Opens a pass (unless keepOpen says one is open): empty buffer of 10,000
// points, current point (kNoDrawPoint, kNoDrawPoint).
void StartDraw(bool keepOpen);
// Starts a new polyline at (x, y) unless that is the current point; the
// pending one is drawn first.
void MoveTo_Ex2(int32_t x, int32_t y);
// Grows the point buffer by half its size plus one point; false without memory.
bool ReallocDrawBuffer();
// Appends (x, y) to the pending polyline (a line to it); it becomes the
// current point. False when the buffer could not grow (the point is dropped).
bool AppendDrawPoint(int32_t x, int32_t y);
// Draws the pending points (unless keepOpen) and keeps the last as the only
// pending one.
void EndDraw(bool keepOpen);
// Draws count points as polylines of at most max_polyline_items points.
void Polyline_Ex2(const DRAW_POINT* points, int32_t count);

// The pen cache. Setting the value it holds does nothing; otherwise the
// pending polyline is drawn, its last point stays as the next start.
uint32_t CurrentPenColor();
int32_t CurrentPenWidth();
void SetCurrentPenColor(uint32_t color);
void SetCurrentPenWidth(int32_t width);

// TColor (0x00BBGGRR) as a Qt colour; the one conversion the painter uses.
QColor TColorToQColor(uint32_t color);

namespace meridal {
// What the stand-in drew since the last clear, and its current point.
std::vector<DRAWN_POLYLINE> DrawnPolylines();
void ClearDrawRecording();
DRAW_POINT CurrentDrawPoint();
// Test hook: the next n buffer growths fail.
void FailDrawBufferGrowth(int32_t n);
} // namespace meridal
