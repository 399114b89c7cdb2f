/*
 * Collects points into a pending polyline and records it with its pen once it is complete. A pass
 * runs from StartDraw through MoveTo_Ex2 and AppendDrawPoint to EndDraw; a jump or a pen change in
 * between also closes the pending line. Finished lines pile up until ClearDrawRecording, as
 * StartDraw does not remove them. All functions share one state and take its lock, but a sequence
 * of calls is not protected as a whole.
 */
#include "mainwindow/draw/BatchDraw.h"

#include <algorithm>
#include <mutex>

uint8_t fMergePenDraw = 0;

namespace {

constexpr int32_t kStartPoints = 10000;

struct BatchState {
    // Recursive because AppendDrawPoint calls ReallocDrawBuffer while already holding it.
    std::recursive_mutex lock;
    std::vector<DRAW_POINT> pending; // the pending polyline, current point last
    // A limit kept by hand, separate from the vector's own capacity; AppendDrawPoint compares the
    // pending size with it.
    size_t capacity = 0;             // points the shared buffer holds
    DRAW_POINT current{kNoDrawPoint, kNoDrawPoint};
    uint32_t penColor = 0;
    int32_t penWidth = 1;
    bool merge = false;
    int32_t failGrowth = 0;
    std::vector<DRAWN_POLYLINE> drawn;
};

BatchState& State() {
    static BatchState s;
    return s;
}

// Splits long runs so that neighbouring pieces share a point and no gap appears. With 20,000
// points the first piece takes 0 to 15,998 and the second starts again at 15,998 with 4,002
// points. Fewer than two points make no line.
void Emit(BatchState& s, const DRAW_POINT* points, int32_t count) {
    if (count < 2)
        return;
    for (int32_t at = 0; at < count - 1; at += max_polyline_items - 1) {
        const int32_t n = std::min<int32_t>(max_polyline_items, count - at);
        DRAWN_POLYLINE line;
        line.Color = s.penColor;
        line.Width = s.penWidth;
        line.MergePen = s.merge;
        line.Points.assign(points + at, points + at + n);
        s.drawn.push_back(std::move(line));
    }
}

// Draws the pending points; the last one stays as the start of the next.
void Flush(BatchState& s) {
    Emit(s, s.pending.data(), static_cast<int32_t>(s.pending.size()));
    if (!s.pending.empty()) {
        // Copied before the clear, which would leave a reference dangling.
        const DRAW_POINT last = s.pending.back();
        s.pending.clear();
        s.pending.push_back(last);
    }
}

} // namespace

void StartDraw(bool keepOpen) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (keepOpen)
        return;
    // Points still pending from an earlier pass are dropped without being drawn.
    s.pending.clear();
    s.capacity = kStartPoints;
    s.current = {kNoDrawPoint, kNoDrawPoint};
    s.merge = fMergePenDraw != 0;
}

void MoveTo_Ex2(int32_t x, int32_t y) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.current.x == x && s.current.y == y)
        return;
    Emit(s, s.pending.data(), static_cast<int32_t>(s.pending.size()));
    s.pending.clear();
    // Covers a move made before the first StartDraw, when no capacity has been set yet.
    if (s.capacity == 0)
        s.capacity = kStartPoints;
    s.pending.push_back({x, y});
    s.current = {x, y};
}

bool ReallocDrawBuffer() {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (s.failGrowth > 0) {
        --s.failGrowth;
        return false;
    }
    // 10,000 becomes 15,001. The extra one makes even a capacity of 0 grow.
    s.capacity += s.capacity / 2 + 1;
    return true;
}

bool AppendDrawPoint(int32_t x, int32_t y) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    // On failure the current point stays where it was, so the next line starts from the last point
    // that was kept.
    if (s.pending.size() >= s.capacity && !ReallocDrawBuffer())
        return false;
    s.pending.push_back({x, y});
    s.current = {x, y};
    return true;
}

void EndDraw(bool keepOpen) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!keepOpen)
        Flush(s);
}

// Uses the cached pen but leaves the pending polyline and the current point alone.
void Polyline_Ex2(const DRAW_POINT* points, int32_t count) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (points)
        Emit(s, points, count);
}

uint32_t CurrentPenColor() {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.penColor;
}

int32_t CurrentPenWidth() {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.penWidth;
}

void SetCurrentPenColor(uint32_t color) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (color == s.penColor)
        return;
    // Must come before the new colour is stored, or the points already collected would be recorded
    // in it.
    Flush(s);
    s.penColor = color;
    if (fMergePenDraw)
        s.merge = true;
}

void SetCurrentPenWidth(int32_t width) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (width == s.penWidth)
        return;
    Flush(s);
    s.penWidth = width;
    // Only ever switched on here; StartDraw sets it afresh from fMergePenDraw.
    if (fMergePenDraw)
        s.merge = true;
}

QColor TColorToQColor(uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

namespace meridal {

// Returns a copy made under the lock, so later drawing does not change what the caller holds.
std::vector<DRAWN_POLYLINE> DrawnPolylines() {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.drawn;
}

void ClearDrawRecording() {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.drawn.clear();
}

DRAW_POINT CurrentDrawPoint() {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    return s.current;
}

void FailDrawBufferGrowth(int32_t n) {
    BatchState& s = State();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    s.failGrowth = n;
}

} // namespace meridal
