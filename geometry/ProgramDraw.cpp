/*
 * Turns stored motion records into pen moves, lines and arcs on the desk surface. DrawGCodeLines
 * maps a range of program lines to a range of record indices and hands it to DrawArrayGCode, which
 * copies out one record at a time, applies the optional transform, scales to the surface through
 * DIS and draws. The pen position carries over from record to record: a straight move stores only
 * its end point, so records must be drawn in ascending order.
 */
#include "geometry/ProgramDraw.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/Tarray.h"
#include "geometry/LayerDraw.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeProgram.h"
#include "desk/BatchDraw.h"
#include "desk/DrawInfo.h"

namespace {

constexpr uint32_t kYellow = 0x00FFFF; // TColor

// Machine inches to surface pixels, unrounded.
void ToScreen(double x, double y, double& sx, double& sy) {
    // Y is flipped because machine Y grows upward: with DeskHeight 10, y 2, ZoomY 1 and DPI 100
    // the point lies 800 pixels below ScreenTop + ScrollY.
    sx = DIS.ScreenLeft + DIS.ScrollX + x * DIS.ZoomX * DIS.DPI;
    sy = DIS.ScreenTop + DIS.ScrollY + (DIS.DeskHeight - y) * DIS.ZoomY * DIS.DPI;
}

bool ToPixel(double x, double y, int32_t& px, int32_t& py) {
    double sx = 0, sy = 0;
    ToScreen(x, y, sx, sy);
    return meridal::ScreenCoord(sx, px) && meridal::ScreenCoord(sy, py);
}

} // namespace

namespace meridal {

int32_t DrawArrayGCode(Tarray* records, int32_t from, int32_t to, int32_t mode,
                       const PROGRAM_DRAW_OPTIONS& o) {
    if (!records)
        return 0;
    const bool grey = mode == 1;
    const uint32_t traverse = ColorByKey(grey ? "Traverse gray" : "Traverse");
    const uint32_t feed = ColorByKey(grey ? "Feed gray" : "Feed");
    const uint32_t arc = ColorByKey(grey ? "Feed arc gray" : "Feed arc");
    auto point = [&](double x, double y, int32_t& px, int32_t& py) {
        if (o.Transform)
            o.Transform(&x, &y);
        return ToPixel(x, y, px, py);
    };
    SetCurrentPenWidth(0);
    bool first = true;
    int32_t last = 0;
    from = std::max(from, 0);
    for (int32_t i = from; i < to; ++i) {
        CMD_MERID_PARAMS_STRUCT r{};
        // The count test and the copy share one lock; drawing then works on the copy, so the lock
        // is not held during it. A range reaching past the end stops at the first index that
        // cannot be read.
        records->Lock();
        const bool ok = i < records->count && records->GetFromIndex(i, &r);
        records->UnLock();
        if (!ok)
            break;
        int32_t x = 0, y = 0, ex = 0, ey = 0;
        switch (r.code) {
        case kCodeStraightTraverse:
        case kCodeStraightFeed:
            SetCurrentPenColor(r.code == kCodeStraightTraverse ? traverse : feed);
            // A skipped record changes neither first nor last, and the pen stays put, so the next
            // straight line starts from the last point reached.
            if (!point(r.value[0], r.value[1], x, y))
                continue;
            // The first record has no known start, so the pen goes to its end point instead of
            // drawing a line from wherever it was left.
            if (first)
                MoveTo_Ex2(x, y);
            if (!LineTo_Ex2(x, y))
                return last;
            break;
        case kCodeArcFeedLine:
            SetCurrentPenColor(feed);
            if (!point(r.value[0], r.value[1], x, y) || !point(r.value[2], r.value[3], ex, ey))
                continue;
            MoveTo_Ex2(x, y);
            if (!LineTo_Ex2(ex, ey))
                return last;
            break;
        case kCodeArcFeed: {
            SetCurrentPenColor(arc);
            double p[3][2] = {
                {r.value[0], r.value[1]}, {r.value[2], r.value[3]}, {r.value[4], r.value[5]}};
            double s[3][2];
            bool finite = true;
            for (auto& q : p) {
                if (o.Transform)
                    o.Transform(&q[0], &q[1]);
            }
            for (int k = 0; k < 3; ++k) {
                ToScreen(p[k][0], p[k][1], s[k][0], s[k][1]);
                finite = finite && std::isfinite(s[k][0]) && std::isfinite(s[k][1]);
            }
            if (!finite)
                continue;
            // p is already transformed, so ToPixel is used here; the point lambda would apply the
            // transform a second time.
            if (first && ToPixel(p[0][0], p[0][1], x, y))
                MoveTo_Ex2(x, y);
            // Screen Y runs downward, so a counter-clockwise record walks the
            // flattened arc backward.
            if (r.direction >= 0)
                Arc_Ex(s[1][0], s[1][1], s[0][0], s[0][1], s[2][0], s[2][1], r.param != 0, false);
            else
                Arc_Ex(s[0][0], s[0][1], s[1][0], s[1][1], s[2][0], s[2][1], r.param != 0, true);
            if (o.MarkArcCentres) {
                // The cross moves the pen and changes its colour; both are put back afterwards so
                // that a following straight record continues from where the arc left the pen.
                const DRAW_POINT back = CurrentDrawPoint();
                const double radius = std::hypot(s[0][0] - s[2][0], s[0][1] - s[2][1]);
                int32_t cx = 0, cy = 0;
                if (ScreenCoord(s[2][0], cx) && ScreenCoord(s[2][1], cy)) {
                    // Arms shrink with small arcs: radius 2.7 gives 2 pixels, radius 40 gives 6.
                    const int32_t arm = static_cast<int32_t>(std::min(radius, 6.0));
                    const uint32_t colour = CurrentPenColor();
                    EndDraw(false);
                    SetCurrentPenColor(kYellow);
                    MoveTo_Ex2(cx - arm, cy);
                    LineTo_Ex2(cx + arm, cy);
                    MoveTo_Ex2(cx, cy - arm);
                    LineTo_Ex2(cx, cy + arm);
                    EndDraw(false);
                    SetCurrentPenColor(colour);
                    MoveTo_Ex2(back.x, back.y);
                }
            }
            break;
        }
        default:
            continue;
        }
        first = false;
        last = i;
    }
    return last;
}

void DrawGCodeLines(Tarray* records, Tarray* lineIndex, int32_t fromLine, int32_t toLine,
                    int32_t mode, const PROGRAM_DRAW_OPTIONS& o) {
    if (!records || !lineIndex || records->count <= 0 || lineIndex->count <= 0 || fromLine < 0)
        return;
    GCodeLineEntry first{}, end{};
    if (!lineIndex->GetFromKey2(uint64_t(fromLine) + 1, &first))
        return;
    if (toLine == INT32_MAX) {
        if (!lineIndex->GetFromIndex(lineIndex->count - 1, &end))
            return;
    } else {
        const int32_t line = std::max(0, std::min(toLine, lineIndex->count - 2));
        if (!lineIndex->GetFromKey2(uint64_t(line) + 1, &end))
            return;
    }
    DrawArrayGCode(records, first.first, end.after, mode, o);
}

} // namespace meridal
