/*
 * Works out the numbers and texts behind mouse, wheel and touch input from plain arguments. The
 * functions keep no state between calls, so the caller holds the previous gesture values and the
 * drag position and applies the results itself. The wheel, rotation and pinch functions answer 0
 * for no change, which the caller has to test before using the result as a zoom or a turn.
 */
#include "desk/DeskMouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool fUndoAsk = true;

namespace meridal {

namespace {

// Also turns -0.0 into +0.0. Measure relies on this: for a level move to the left atan2 then gives
// 180 degrees, not -180.
double Tiny(double v) {
    return std::fabs(v) < 1e-6 ? 0.0 : v;
}

std::string Printf(const char* format, double a, double b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Printf(const char* format, double a, double b, double c) {
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

std::string Line(const char* format, double v) {
    char text[96];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

} // namespace

int32_t HitMargin(double toolDots, double zoom) {
    // Written as a negation so that a NaN zoom is caught too. The fallback 2 equals the margin of
    // a zero-sized tool, floor(2.5).
    if (!(zoom > 0) || !std::isfinite(toolDots))
        return 2;
    // A tool of 100 dots at 10 dots per pixel gives floor(22.5) = 22. Clamping comes before the
    // cast to keep the value within int32_t.
    const double m = std::floor(2 * toolDots / zoom + 2.5);
    return static_cast<int32_t>(std::clamp(m, 0.0, 1e6));
}

bool ClampDragStep(const DRAG_DESK& d, double minX, double minY, double w, double h, double& stepX,
                   double& stepY) {
    const double B = d.safeBorder;
    // The limits apply to the selection's top-left corner, so the high ones subtract w and h. With
    // a left offset of 5.5, a border of 0.25 and 1000 dpi, lowX is floor(-5249.5) = -5250.
    const double lowX = std::floor(0.5 - (d.offsetXLeft + B - 0.5) * d.dpi);
    const double highX = std::floor(d.deskWidthDots - (d.offsetXLeft + 0.25 * B) * d.dpi - w + 0.5);
    const double lowY = std::floor((d.offsetYTop - d.extraHeight2 + B) * d.dpi + 0.5);
    const double highY = std::floor(d.deskHeightDots + d.extraHeight2 * d.dpi - h +
                                    (d.offsetYBottom - B) * d.dpi + 0.5);
    // A step that would cross a limit is dropped whole, not shortened to reach it. An axis without
    // a step is not tested.
    if (stepX != 0) {
        const double x = minX + stepX;
        if (x < lowX || x > highX)
            stepX = 0;
    }
    if (stepY != 0) {
        const double y = minY + stepY;
        if (y < lowY || y > highY)
            stepY = 0;
    }
    return stepX != 0 || stepY != 0;
}

MOUSE_INFO_TEXT FormatMouseInfo(double realX, double realY, double machineY, double startX,
                                double startY, bool mm, bool hiRes) {
    MOUSE_INFO_TEXT t;
    const double k = mm ? 25.4 : 1.0;
    const bool five = !mm && hiRes;
    t.position = Printf(five ? "X%5.5f, Y%5.5f" : "X%5.4f, Y%5.4f", realX * k, machineY * k);
    const double dx = Tiny(realX - startX);
    const double dy = Tiny(startY - realY);
    // The distance is taken from the unrounded components.
    const double d =
        std::sqrt((realX - startX) * (realX - startX) + (startY - realY) * (startY - realY));
    t.distance = Printf(five ? "\u0394x%5.5f, \u0394y%5.5f, \u0394%5.5f"
                             : "\u0394x%5.4f, \u0394y%5.4f, \u0394%5.4f",
                        dx * k, dy * k, d * k);
    return t;
}

MEASUREMENT Measure(double startX, double startY, double curX, double curY) {
    MEASUREMENT m;
    m.dx = Tiny(curX - startX);
    // Moving 1 inch right and 1 inch up makes curY - startY -1, so dy is 1 and the angle 45
    // degrees.
    m.dy = Tiny(-(curY - startY));
    m.d = std::sqrt(m.dx * m.dx + m.dy * m.dy);
    if (m.d > 1e-6) {
        m.angle = std::atan2(m.dy, m.dx) * 180.0 / M_PI;
        if (std::fabs(m.angle) < 5e-5)
            m.angle = 0;
    }
    return m;
}

std::string MeasurementText(int32_t mode, bool mm, double x, double machineY,
                            const MEASUREMENT& m) {
    const double k = mm ? 25.4 : 1.0;
    const char* unit = mm ? "%.4fmm" : "%.5f\"";
    // The prefix becomes part of the printf format, so a percent sign in it would have to be
    // doubled.
    auto with = [&](const char* prefix, double v) {
        return Line((std::string(prefix) + unit).c_str(), v * k);
    };
    std::string s;
    if (mode == 3) {
        s = with(" X ", x) + "\r\n" + with(" Y ", machineY) + "\r\n" + with("\x01X ", m.dx) +
            "\r\n" + with("\x01Y ", m.dy);
    } else {
        s = with(" \x01 ", m.d) + "\r\n" + with("\x01X ", m.dx) + "\r\n" + with("\x01Y ", m.dy) +
            "\r\n" + Line(" \x03 %.3f\x02", m.angle);
    }
    return s;
}

double WheelZoomTarget(int32_t delta, int32_t minDelta, double p, double maxPercent) {
    // With a threshold of 0, a delta of 0 would already count as zooming in.
    minDelta = minDelta <= 0 ? 1 : minDelta;
    if (delta >= minDelta) {
        // From 100 with a maximum of 120 the target is 120; asked again at 120, nothing grows and
        // the answer is 0.
        const double t = std::min(p * 1.5, maxPercent);
        return t > p ? t : 0;
    }
    if (delta <= -minDelta) {
        const double t = std::max(p / 1.5, 12.0);
        return t < p ? t : 0;
    }
    return 0;
}

double GestureAngle(uint32_t v) {
    return v / 65535.0 * 4 * 3.14159265 - 6.2831853;
}

uint32_t GestureArgumentOfAngle(double radians) {
    const double v = (radians + 6.2831853) / (4 * 3.14159265) * 65535.0;
    // 32768 is the middle of the argument range and decodes to an angle of almost 0.
    if (!std::isfinite(v))
        return 32768;
    return static_cast<uint32_t>(std::clamp(std::floor(v + 0.5), 0.0, 65535.0));
}

double RotateGestureStep(uint32_t current, uint32_t last, bool gridOn, double grid) {
    const double step = (GestureAngle(current) - GestureAngle(last)) * 180.0 / M_PI;
    const bool snap = gridOn && grid > 0;
    const double threshold = snap ? 0.75 * grid : 0.5;
    // Slow turns add up only if the caller leaves last unchanged while the answer is 0.
    if (std::fabs(step) < threshold)
        return 0;
    if (!snap)
        return step;
    // Rounds up to a further grid line: with a 15 degree grid the threshold is 11.25, a step of 12
    // gives 15 and one of -20 gives -30.
    const double n = std::floor(std::fabs(step) / grid + 1);
    return std::copysign(n * grid, step);
}

double ZoomGestureRatio(int32_t last, int32_t current) {
    if (last == 0 || current == 0)
        return 0;
    const double g = std::fabs(double(current) / double(last));
    return std::fabs(g - 1) >= 1e-9 ? g : 0;
}

// The first matching test wins. In CNC mode the band, object, rubout and hole flags have no
// effect, and region selection goes before the Ctrl chase.
int32_t MouseCursorId(const CURSOR_STATE& s) {
    if (s.cncMode) {
        if (s.regionSelect)
            return 11009;
        if (s.ctrlChase)
            return 11002;
        return 11006;
    }
    if (s.band || s.objectSelect)
        return 11004;
    if (s.ruboutSelect)
        return 11005;
    if (s.holeSelect)
        return 11009;
    return 11006;
}

DESK_EDIT_HOOKS& DeskEditHooks() {
    static DESK_EDIT_HOOKS hooks;
    return hooks;
}

} // namespace meridal
