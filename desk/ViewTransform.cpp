/*
 * Converts between surface pixels, desk dots, inches and machine coordinates, and works out zoom,
 * layout, scrolling and panorama positions from the shared record DIS. SetViewZoom stores a new
 * scale there; LayoutSurface must follow it, because it recomputes the origin from the kept view
 * centre and hands it to SetScreenPos. The conversions then read that scale and origin. PanTarget,
 * ScrollInViewTarget and PanoramaClickTarget just propose a new origin and leave DIS alone, so the
 * caller has to apply it.
 */
#include "desk/ViewTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "desk/DeskExtents.h"
#include "desk/DrawInfo.h"

const int32_t ZoomFactor[kZoomFactors] = {
    12,   25,   33,   50,   75,   100,  150,  200,  300,  400,  500,   600,   700,   800,   900,
    1000, 1500, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 12000, 15000, 17000, 20000};
int32_t MaxZoomIndex = kZoomFactors - 1;
int32_t MaxAllowedZoomFactor = 20000;
int32_t ZoomChangedCounter = 0;

namespace {

// Rounds halves upward, so 2.5 gives 3 and -2.5 gives -2. The clamp to 2^30 either way keeps the
// cast defined, and a value that is not finite becomes 0.
int32_t Nearest(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::floor(v + 0.5), -1073741824.0, 1073741824.0));
}

int32_t Trunc(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

double ScaleX() {
    return DIS.ZoomX > 0 ? DIS.ZoomX : 1.0;
}
double ScaleY() {
    return DIS.ZoomY > 0 ? DIS.ZoomY : 1.0;
}

} // namespace

void Screen2RealCoor(int32_t sx, int32_t sy, double& x, double& y) {
    x = (sx - DIS.ScreenLeft - DIS.ScrollX) / ScaleX() / DIS.DPI;
    y = (sy - DIS.ScreenTop - DIS.ScrollY) / ScaleY() / DIS.DPI;
}

void Screen2RealCoorCNC(int32_t sx, int32_t sy, double& x, double& y) {
    double ry = 0;
    Screen2RealCoor(sx, sy, x, ry);
    // Y is rounded to a whole step and measured from the desk's lower edge: 2.5 inches down a desk
    // of 200000 steps gives (200000 - 25000) / 10000 = 17.5.
    y = (DIS.DeskHeightSteps - std::floor(ry * kMachineStepsPerInch + 0.5)) / kMachineStepsPerInch;
}

void Screen2RealCoor_DPI(int32_t sx, int32_t sy, double& x, double& y) {
    x = (sx - DIS.ScreenLeft - DIS.ScrollX) / ScaleX();
    y = (sy - DIS.ScreenTop - DIS.ScrollY) / ScaleY();
}

void Machine2ScreenCoord(double mx, double my, int32_t& sx, int32_t& sy) {
    sx = Nearest(mx * DIS.DPI * DIS.ZoomX + DIS.ScreenLeft + DIS.ScrollX);
    sy = Nearest(DIS.ScreenTop + (DIS.DeskHeight - my) * DIS.DPI * DIS.ZoomY + DIS.ScrollY);
}

namespace meridal {

// A refused zoom leaves DIS and the counter untouched. The view centre is not changed here, so a
// following LayoutSurface can keep the same desk point in the middle.
bool SetViewZoom(double z) {
    if (!std::isfinite(z) || z <= 0)
        return false;
    DIS.Zoom = z;
    DIS.PenScale = DIS.ZoomX = DIS.ZoomY = 1.0 / z;
    DIS.DeskWidthScreen = Nearest(DIS.DeskWidthPx / z);
    DIS.DeskHeightScreen = Nearest(DIS.DeskHeightPx / z);
    DIS.ScrollX = Desk_Offset_X_Left * DIS.DPI * DIS.ZoomX;
    DIS.ScrollY = -Desk_Offset_Y_Top * DIS.DPI * DIS.ZoomY;
    ++ZoomChangedCounter;
    return true;
}

// With 1000 dots per inch and a 96 DPI screen, 100 percent gives 1000 / 96, about 10.42 dots per
// pixel. PercentOfZoom is the inverse.
double ZoomOfPercent(double percent) {
    return DIS.DPI / (percent / 100.0 * DIS.ScreenDPI);
}

double PercentOfZoom() {
    return DIS.DPI * 100.0 / (DIS.ScreenDPI * DIS.Zoom);
}

// Text after the number is ignored, so "150%" gives 150. Text without a number, or with one too
// large for a double, counts as 0 and comes back as MinZoomFactor.
double ClampedZoomText(const char* text) {
    double p = 0;
    if (text) {
        while (*text == ' ')
            ++text;
        char* end = nullptr;
        p = std::strtod(text, &end);
        if (end == text || !std::isfinite(p))
            p = 0;
    }
    return std::clamp(p, double(MinZoomFactor), double(MaxAllowedZoomFactor));
}

// The comparisons are strict, so a percent equal to an entry moves on to its neighbour: 100 gives
// 150 or 75, and 110 gives 150 or 100.
int32_t NextZoomPercent(double p, bool larger) {
    const int last = std::clamp(MaxZoomIndex, 0, kZoomFactors - 1);
    if (larger) {
        for (int i = 0; i <= last; ++i)
            if (ZoomFactor[i] > p)
                return ZoomFactor[i];
    } else {
        for (int i = last; i >= 0; --i)
            if (ZoomFactor[i] < p)
                return ZoomFactor[i];
    }
    return 0;
}

bool ZoomPlusEnabled(double p) {
    return p < ZoomFactor[std::clamp(MaxZoomIndex, 0, kZoomFactors - 1)];
}

bool ZoomMinusEnabled(double p) {
    return p > ZoomFactor[0];
}

double FitZoomPercent(int32_t w, int32_t h, int mode) {
    if (w < 1 || h < 1 || DIS.ScreenDPI <= 0)
        return 0;
    // Desk inches over panel inches: a 20 inch desk on 960 pixels at 96 DPI gives 20 / 10 = 2,
    // hence 50 percent. For the whole desk the larger ratio wins, so that both directions fit.
    const double fw = DIS.DeskWidth / (w / DIS.ScreenDPI);
    const double fh = DIS.DeskHeight / (h / DIS.ScreenDPI);
    const double f = mode == 1 ? fw : mode == 2 ? fh : std::max(fw, fh);
    return f > 0 ? 100.0 / f : 0;
}

void FormatZoom(double percent, char* out, int size) {
    std::snprintf(out, size, "%5.f%%", percent);
}

void SetScreenPos(int32_t screenX, int32_t screenY, int32_t w, int32_t h) {
    DIS.ScreenLeft = screenX;
    DIS.ScreenTop = screenY;
    // The centre is kept in dots so that it survives a zoom change: width 800, origin -100 and
    // zoom 2 give (400 + 100) * 2 = 1000.
    DIS.CentreX = (w / 2.0 - screenX) * DIS.Zoom;
    DIS.CentreY = (h / 2.0 - screenY) * DIS.Zoom;
}

SURFACE_LAYOUT LayoutSurface(int32_t cw, int32_t ch, int32_t barWidth, int32_t barHeight) {
    SURFACE_LAYOUT l;
    const int32_t dw = Trunc(DIS.DeskWidthPx / DIS.Zoom);
    const int32_t dh = Trunc(DIS.DeskHeightPx / DIS.Zoom);
    l.sizeChanged = dw != DIS.DeskWidthScreen || dh != DIS.DeskHeightScreen;
    DIS.DeskWidthScreen = dw;
    DIS.DeskHeightScreen = dh;
    // A bar is needed when the desk does not fit beside the other bar; two
    // rounds settle the case where one bar makes the other necessary.
    l.horzBar = dw >= cw;
    l.vertBar = dh >= ch;
    for (int round = 0; round < 2; ++round) {
        l.horzBar = dw > cw - (l.vertBar ? barWidth : 0) || dw >= cw;
        l.vertBar = dh > ch - (l.horzBar ? barHeight : 0) || dh >= ch;
    }
    const int32_t availW = cw - (l.vertBar ? barWidth : 0);
    const int32_t availH = ch - (l.horzBar ? barHeight : 0);
    int32_t m = dw < availW ? dw : availW;
    int32_t t = dh < availH ? dh : availH;
    m = std::max(m, 0);
    t = std::max(t, 0);
    l.width = m;
    l.height = t;
    // Inverts SetScreenPos: centre 1000 at zoom 2 with width 800 gives -(500 - 400) = -100.
    int32_t sx = -Nearest(DIS.CentreX / DIS.Zoom - m * 0.5);
    int32_t sy = -Nearest(DIS.CentreY / DIS.Zoom - t * 0.5);
    const int32_t keepX = sx, keepY = sy;
    // Limits the origin to -(dw - m)..0, so no strip beyond the desk shows; when the whole width
    // fits, that leaves 0.
    if (-sx >= dw - m)
        sx = -(dw - m);
    if (sx > 0)
        sx = 0;
    if (-sy >= dh - t)
        sy = -(dh - t);
    if (sy > 0)
        sy = 0;
    l.originClamped = sx != keepX || sy != keepY;
    l.screenX = sx;
    l.screenY = sy;
    // Comes after the clamp, so the stored centre matches the origin really shown.
    SetScreenPos(sx, sy, m, t);
    l.horzMax = std::max(1, dw - m);
    l.vertMax = std::max(1, dh - t);
    const int32_t dxFree = cw - (l.vertBar ? barWidth : 0) - m;
    const int32_t dyFree = ch - (l.horzBar ? barHeight : 0) - t;
    l.left = dxFree < -1 ? 0 : dxFree / 2;
    l.top = dyFree < -1 ? 0 : dyFree / 2;
    return l;
}

void SetScrollBarMinChange(SCROLL_BAR_PARAMS& bar) {
    static const int32_t steps[] = {16, 8, 4, 2, 1};
    for (int32_t s : steps) {
        // Takes the largest step that is smaller than the distance to both ends, so steps shrink
        // near them: position 10 of 100 gives 8.
        if (s < bar.position && s < bar.max - bar.position) {
            bar.smallStep = s;
            bar.largeStep = std::max(s, std::min(bar.page / 2 - 1, bar.max - s));
            return;
        }
    }
    bar.smallStep = 1;
    if (bar.position < bar.max - 1)
        bar.largeStep = bar.page / 2 < 2 ? 1 : bar.page / 2 - 1;
    else
        bar.largeStep = 1;
}

void SetScrollBarParams(SCROLL_BAR_PARAMS& bar, int32_t position, int32_t min, int32_t max) {
    if (max <= 0)
        max = 1;
    bar.page = std::min(bar.page, max);
    bar.largeStep = bar.page < 2 ? 1 : bar.page / 2;
    bar.smallStep = 1;
    bar.min = min;
    bar.max = max;
    // std::clamp needs min <= max, which the caller must ensure. The call below then replaces both
    // steps to suit the position.
    bar.position = std::clamp(position, min, max);
    SetScrollBarMinChange(bar);
}

// A move is refused when it would end less than 63 pixels from the end ahead: with min 0, position
// 100 goes back to 68, but 90 would reach 58 and gives -1.
int32_t ArrowKeyScroll(const SCROLL_BAR_PARAMS& bar, bool back) {
    if (back) {
        const int32_t p = bar.position - 32;
        return p < bar.max && p >= bar.min + 63 ? p : -1;
    }
    const int32_t p = bar.position + 32;
    return p <= bar.max - 63 && p >= bar.min ? p : -1;
}

void PanTarget(int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t& x, int32_t& y) {
    const int32_t minX = std::min(0, w - DIS.DeskWidthScreen);
    const int32_t minY = std::min(0, h - DIS.DeskHeightScreen);
    x = std::clamp(DIS.ScreenLeft - dx, minX, 0);
    y = std::clamp(DIS.ScreenTop - dy, minY, 0);
}

bool ScrollInViewTarget(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& tx, int32_t& ty) {
    // The surface is never wider than the desk picture, so w - desk <= 0; the
    // min keeps a stale layout from giving a positive origin.
    const int32_t minX = std::min(0, w - DIS.DeskWidthScreen);
    const int32_t minY = std::min(0, h - DIS.DeskHeightScreen);
    tx = std::max(minX, std::min(0, DIS.ScreenLeft - x));
    ty = std::max(minY, std::min(0, DIS.ScreenTop - y));
    return tx != DIS.ScreenLeft || ty != DIS.ScreenTop;
}

int32_t PanoramaHeight(int32_t width) {
    // The negated comparisons refuse NaN extents too.
    if (!(DIS.DeskHeight > 0) || !(DIS.DeskWidth > 0) || width <= 0)
        return 0;
    return Nearest(width * DIS.DeskHeight / DIS.DeskWidth);
}

PANORAMA_FRAME PanoramaFrame(int32_t w, int32_t h, int32_t bw, int32_t bh) {
    PANORAMA_FRAME f;
    if (DIS.DeskWidthScreen <= 0 || DIS.DeskHeightScreen <= 0)
        return f;
    // For a 2000 pixel desk in a 200 pixel box, origin -500 and a surface width of 800 give left
    // 50 and right 130.
    const double sx = double(bw) / DIS.DeskWidthScreen;
    const double sy = double(bh) / DIS.DeskHeightScreen;
    const double x = std::max(0, -DIS.ScreenLeft);
    const double y = std::max(0, -DIS.ScreenTop);
    f.left = Nearest(x * sx);
    f.top = Nearest(y * sy);
    f.right = Nearest((x + std::min(DIS.DeskWidthScreen, w)) * sx);
    f.bottom = Nearest((y + std::min(DIS.DeskHeightScreen, h)) * sy);
    return f;
}

void PanoramaClickTarget(int32_t px, int32_t py, int32_t bw, int32_t bh, int32_t w, int32_t h,
                         int32_t& tx, int32_t& ty) {
    tx = DIS.ScreenLeft;
    ty = DIS.ScreenTop;
    if (bw <= 0 || bh <= 0)
        return;
    px = std::clamp(px, 0, bw);
    py = std::clamp(py, 0, bh);
    const int32_t minX = std::min(0, w - DIS.DeskWidthScreen);
    const int32_t minY = std::min(0, h - DIS.DeskHeightScreen);
    // Scales the click to a desk pixel and steps back half the view: a 2000 pixel desk, a 200
    // pixel box and an 800 pixel view turn a click at 100 into -(1000 - 400) = -600.
    tx = std::clamp(-Nearest(double(DIS.DeskWidthScreen) * px / bw - w * 0.5), minX, 0);
    ty = std::clamp(-Nearest(double(DIS.DeskHeightScreen) * py / bh - h * 0.5), minY, 0);
}

} // namespace meridal
