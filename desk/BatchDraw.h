#pragma once
// The view's batched drawing: one shared buffer of the pending polyline's
// screen points and a pen cache. Points are appended one store each and reach
// the canvas (DIS.Canvas) as polylines of at most max_polyline_items points,
// consecutive pieces sharing their end point. Without a canvas in DIS the
// passes go to a recording canvas, kept for tests.
//
// Threads: the main thread draws; a conversion job may move the drawing
// position while it holds LockMTD. The state is guarded by its own mutex so
// such a move never tears the buffer.

#include <cstdint>
#include <vector>

#include "desk/Canvas.h"

// Most points one polyline call draws; longer runs are split, sharing a point.
inline constexpr int32_t max_polyline_items = 15999;
// The pen position when there is none.
inline constexpr int32_t kNoDrawPoint = -999999999;

// While set, StartDraw and every colour or width change select merge-pen.
extern uint8_t fMergePenDraw;

// The buffer as the drawers see it (read-only outside this module).
extern DRAW_POINT* ptDrawBuffer;   // accounted heap, owned here
extern int32_t DrawBufferItems;    // points pending
extern int32_t DrawItemsBufferMax; // points the buffer holds
extern int32_t current_draw_x, current_draw_y;

// Opens a pass (unless alreadyOpen): a fresh buffer of 10,000 points (size 0
// when that fails), merge-pen or copy mode from fMergePenDraw, the pen cache
// from the canvas, no pen position.
void StartDraw(bool alreadyOpen);
// Starts a new polyline at (x, y); the pending one is drawn first. A move to
// the pen position while points are pending continues the polyline.
void MoveTo_Ex2(int32_t x, int32_t y);
// Grows the buffer by half its size plus one point; false without memory
// (the buffer is then unchanged).
bool ReallocDrawBuffer();
// Appends (x, y) to the pending polyline; false when the buffer could not
// grow (the point is dropped).
bool LineTo_Ex2(int32_t x, int32_t y);
inline bool AppendDrawPoint(int32_t x, int32_t y) {
    return LineTo_Ex2(x, y);
}
// The closed outline left-top, right-top, right-bottom, left-bottom, left-top.
void DrawRect_Ex2(int32_t left, int32_t top, int32_t right, int32_t bottom);
// Appends a flattened arc from (x1, y1) to (x2, y2) about (cx, cy), all in
// pixels, running toward increasing angle; forward false walks it backward.
void Arc_Ex(double x1, double y1, double x2, double y2, double cx, double cy, bool ignored,
            bool forward);
// Draws the pending points (unless keepOpen or none are pending) and keeps
// the pen position as the only pending point.
void EndDraw(bool keepOpen);
// Draws count points as polylines of at most max_polyline_items points,
// without touching the buffer.
void Polyline_Ex2(const DRAW_POINT* points, int32_t count);
// A selection outline: a dashed one-pixel polyline in not-XOR mode, so that
// drawing it again removes it. The pen mode is restored afterwards.
void DrawSelectionPolygone(const DRAW_POINT* points, int32_t n, uint32_t color);
// Frees the buffer; count and size 0.
void FreeDrawBuffer();
// The pen cache from the current canvas.
void InitCanvasPenAndBrush();
// The canvas drawing goes to: DIS.Canvas, or the recording canvas.
TCanvas* CurrentCanvas();

// The pen cache. Setting the value it holds does nothing; otherwise the
// pending polyline is drawn (its last point stays as the next start), the
// canvas takes the value and, under fMergePenDraw, merge-pen again.
uint32_t CurrentPenColor();
int32_t CurrentPenWidth();
uint8_t CurrentPenMode();
uint32_t CurrentBrushColor();
void SetCurrentPenColor(uint32_t color);
void SetCurrentPenWidth(int32_t width);
void SetCurrentPenMode(uint8_t mode);
void SetCurrentBrushColor(uint32_t color);
// Forgets the cached colours, so that the next colour change is carried out.
void InvalidatePenCache();

namespace meridal {
// What the recording canvas (or a recording DIS.Canvas) drew since the last clear.
std::vector<DRAWN_POLYLINE> DrawnPolylines();
void ClearDrawRecording();
DRAW_POINT CurrentDrawPoint();
// Test hook: the next n buffer allocations (StartDraw's and growths) fail.
void FailDrawBufferGrowth(int32_t n);
// Screen coordinate of a computed value: rounded as floor(v + 0.5) (or cut
// toward zero with trunc), clamped to +-2^30; a value that is not finite
// answers false and leaves out unchanged.
bool ScreenCoord(double v, int32_t& out);
bool ScreenCoordTrunc(double v, int32_t& out);
} // namespace meridal
