/*
 * Draws the coordinate axes, the markers and the fiducial circle onto the current canvas.
 * Positions are projected to view pixels with Machine2ScreenCoord, rounded and stroked as batched
 * lines, and each batch is ended before the pen changes. The pen is state shared with the other
 * drawers, so every public function holds a PenScope while it works. Markers and circle use the
 * XOR mode and vanish only when redrawn with an unchanged view, while the axes are painted in copy
 * mode.
 */
#include "editing/CoordsOverlays.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editing/GCodeSystem.h"
#include "editing/Markers.h"
#include "machine/ProgramThread.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DeskExtents.h"
#include "desk/ViewTransform.h"
#include "settings/MachineSettings.h"

namespace meridal {

namespace {

constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kSilver = 0xC0C0C0;

// Keeps the pen of the drawers around a drawing.
class PenScope {
public:
    PenScope()
        : colour_(CurrentPenColor()), width_(CurrentPenWidth()), mode_(CurrentPenMode()) {
        EndDraw(false);
    }
    // Dashing is not among the saved values: it is switched off here, so a caller that wants
    // dashes must turn them on again.
    ~PenScope() {
        EndDraw(false);
        if (TCanvas* c = CurrentCanvas())
            c->SetPenDashed(false);
        SetCurrentPenMode(mode_);
        SetCurrentPenWidth(width_);
        SetCurrentPenColor(colour_);
    }

private:
    uint32_t colour_;
    int32_t width_;
    uint8_t mode_;
};

void Dashed(bool on) {
    EndDraw(false);
    if (TCanvas* c = CurrentCanvas())
        c->SetPenDashed(on);
}

int32_t Px(double v) {
    return static_cast<int32_t>(std::lround(v));
}

void Head(double tx, double ty, const ARROW_HEAD& h) {
    MoveTo_Ex2(Px(tx), Px(ty));
    LineTo_Ex2(Px(h.x1), Px(h.y1));
    LineTo_Ex2(Px(h.x2), Px(h.y2));
    LineTo_Ex2(Px(tx), Px(ty));
    EndDraw(false);
}

void Circle(int32_t cx, int32_t cy, double r) {
    // The segment count follows the radius: 40 pixels give 40 segments, 5 give 16 and 1000 give
    // 360. The last step lands on the starting point and closes the ring.
    const int n = std::clamp(static_cast<int>(r), 16, 360);
    MoveTo_Ex2(cx + Px(r), cy);
    for (int i = 1; i <= n; ++i) {
        const double a = 2 * M_PI * i / n;
        LineTo_Ex2(cx + Px(r * std::cos(a)), cy - Px(r * std::sin(a)));
    }
    EndDraw(false);
}

} // namespace

void DrawFiducialAxesOnDesk() {
    if (FGCS.flags == 0)
        return;
    PenScope keep;
    const double w = GetDeskWidth(), h = GetDeskHeight() + Get_ATC_Offset_Y();
    const AXES_POINTS p = FiducialAxesPoints(FGCS, w, h, [](double x, double y, double& sx, double& sy) {
        int32_t ix = 0, iy = 0;
        Machine2ScreenCoord(x, y, ix, iy);
        sx = ix;
        sy = iy;
    });
    SetCurrentPenColor(kGreen);
    SetCurrentPenWidth(0);
    SetCurrentPenMode(pmCopy);
    MoveTo_Ex2(Px(p.yx), Px(p.yy));
    LineTo_Ex2(Px(p.ox), Px(p.oy));
    LineTo_Ex2(Px(p.xx), Px(p.xy));
    EndDraw(false);
    Head(p.yx, p.yy, YAxisHead(p.yx, p.yy, FGCS.angle));
    Head(p.xx, p.xy, XAxisHead(p.xx, p.xy, FGCS.angle));
}

void DrawMarkersOnDesk() {
    PenScope keep;
    SetCurrentPenWidth(0);
    SetCurrentPenMode(pmXor);
    for (const auto& m : P_MS) {
        // Type 0 is a dashed circle with a small cross, type 1 a cross alone; other types are not
        // drawn.
        if (!m.visible || (m.type != 0 && m.type != 1))
            continue;
        SetCurrentPenColor(static_cast<uint32_t>(m.color));
        int32_t cx = 0, cy = 0;
        Machine2ScreenCoord(m.x / 10000.0, m.y / 10000.0, cx, cy);
        int32_t arm = m.size;
        if (m.type == 0) {
            // Projecting a second point one size away yields the radius in pixels, so the circle
            // follows the zoom.
            int32_t ex = 0, ey = 0;
            Machine2ScreenCoord((m.x + m.size) / 10000.0, m.y / 10000.0, ex, ey);
            Dashed(true);
            Circle(cx, cy, std::abs(ex - cx));
            // Integer division: a size of 1000 leaves an arm of 200, a size below 5 an arm of 0.
            arm = m.size / 5;
        }
        int32_t left = 0, top = 0, ignored = 0;
        Machine2ScreenCoord((m.x - arm) / 10000.0, m.y / 10000.0, left, ignored);
        Machine2ScreenCoord(m.x / 10000.0, (m.y + arm) / 10000.0, ignored, top);
        // Mirrors the projected end about the centre and adds one pixel: cx 100 and left 90 give
        // right 111.
        const int32_t right = 2 * cx - left + 1, bottom = 2 * cy - top + 1;
        Dashed(right - left >= 64);
        MoveTo_Ex2(left, cy);
        LineTo_Ex2(right, cy);
        EndDraw(false);
        MoveTo_Ex2(cx, top);
        LineTo_Ex2(cx, bottom);
        EndDraw(false);
    }
}

void DrawFiducialCircleOnDesk(double cx, double cy, double px, double py) {
    PenScope keep;
    int32_t sx = 0, sy = 0, tx = 0, ty = 0;
    Machine2ScreenCoord(cx, cy, sx, sy);
    Machine2ScreenCoord(px, py, tx, ty);
    SetCurrentPenColor(kSilver);
    SetCurrentPenWidth(0);
    SetCurrentPenMode(pmXor);
    Dashed(true);
    // The radius is measured between the projected points, so it is already in pixels.
    Circle(sx, sy, std::hypot(tx - sx, ty - sy));
}

} // namespace meridal
