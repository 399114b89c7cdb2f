// A package of the EDA data drawn on a picture through the view's batched
// drawing: the body green, pin "1" red, the other pins white.

#include <algorithm>
#include <cmath>

#include <QImage>

#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"
#include "odb/OdbJob.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kBodyColor = 0x008000; // TColor 0x00BBGGRR
constexpr uint32_t kPinOneColor = 0x0000FF;
constexpr uint32_t kPinColor = 0xFFFFFF;

// Draws on DIS's canvas for the length of one call.
class CanvasScope {
  public:
    // canvas_ is built on the image before DIS.Canvas is pointed at it, and the old pointer is
    // kept so the destructor can put it back on each way out of Draw. DIS is shared, so nested
    // scopes must end in the reverse order of their start.
    explicit CanvasScope(QImage& image) : canvas_(&image), saved_(DIS.Canvas) { DIS.Canvas = &canvas_; }
    ~CanvasScope() { DIS.Canvas = saved_; }
    TCanvas& canvas() { return canvas_; }

  private:
    TCanvas canvas_;
    TCanvas* saved_;
};

} // namespace

// Returns false and draws nothing for an index outside packages or a null image. The angle is set
// on the package itself, so it stays set after the call; px reads the package's cosine and sine
// and therefore has to run after SetAngle.
bool TODBpp::Draw(int index, QImage& image, const ODB_DRAW_SETTINGS& st) {
    if (index < 0 || static_cast<size_t>(index) >= packages.size() || image.isNull())
        return false;
    TODBppPKG& pkg = *packages[static_cast<size_t>(index)];
    pkg.SetAngle(st.angle);
    double scale = st.scale;
    // Written as a negation so that NaN is caught along with zero and negative values; each of
    // them asks for a scale that fits the picture. The extents are measured from the package
    // origin, since that origin lands on (st.x, st.y). A 200 pixel wide image and an extent of 0.5
    // give (100 - 2) / 0.5 = 196 pixels a unit, 2 pixels being kept free at the edge.
    if (!(scale > 0)) {
        const ODB_FOOTPRINT_STRUCT& f = pkg.footprint;
        const double ex = std::max(std::fabs(f.xmin), std::fabs(f.xmax));
        const double ey = std::max(std::fabs(f.ymin), std::fabs(f.ymax));
        scale = 0;
        if (ex > 0)
            scale = (image.width() / 2.0 - 2) / ex;
        if (ey > 0) {
            const double sy = (image.height() / 2.0 - 2) / ey;
            scale = scale > 0 ? std::min(scale, sy) : sy;
        }
        // Reached with no positive scale when the footprint has no extent or the image is under
        // about 4 pixels, where half the size less 2 is not positive.
        if (!(scale > 0) || !std::isfinite(scale))
            scale = 1;
    }
    const auto px = [&](double x, double y, int32_t& X, int32_t& Y) {
        // Turns clockwise, then flips y because picture rows grow downwards: with cosine 0 and
        // sine 1 the point (1, 0) becomes (0, -1) and lands below st.y. The clamp keeps far points
        // within int32_t.
        const double rx = x * pkg.cosine + y * pkg.sine, ry = y * pkg.cosine - x * pkg.sine;
        const double fx = st.x + rx * scale, fy = st.y - ry * scale;
        X = static_cast<int32_t>(std::clamp(std::lround(fx), -1000000L, 1000000L));
        Y = static_cast<int32_t>(std::clamp(std::lround(fy), -1000000L, 1000000L));
    };
    const auto moveTo = [&](double x, double y) {
        int32_t X = 0, Y = 0;
        px(x, y, X, Y);
        MoveTo_Ex2(X, Y);
    };
    const auto lineTo = [&](double x, double y) {
        int32_t X = 0, Y = 0;
        px(x, y, X, Y);
        LineTo_Ex2(X, Y);
    };
    // An arc about (cx, cy) from (x0, y0) to (x1, y1); equal ends: a circle.
    const auto arc = [&](double x0, double y0, double x1, double y1, double cx, double cy, bool ccw) {
        const double r = std::hypot(x0 - cx, y0 - cy);
        double a0 = std::atan2(y0 - cy, x0 - cx), a1 = std::atan2(y1 - cy, x1 - cx);
        // atan2 gives angles from -pi to pi, so one added turn is enough to make the sweep run the
        // wanted way. Equal ends get a whole turn, which case 9 uses for its circle.
        if (ccw && a1 <= a0)
            a1 += 2 * kPi;
        if (!ccw && a1 >= a0)
            a1 -= 2 * kPi;
        const int n = 48;
        // Starts at 1 because the pen already stands at the arc's start; a full circle is drawn as
        // 48 chords of 7.5 degrees.
        for (int i = 1; i <= n; ++i) {
            const double a = a0 + (a1 - a0) * i / n;
            lineTo(cx + r * std::cos(a), cy + r * std::sin(a));
        }
    };
    CanvasScope scope(image);
    if (st.fillBackground)
        scope.canvas().FillRect(image.rect(), 0);
    StartDraw(false);
    SetCurrentPenWidth(1);
    if (st.centreCross) {
        SetCurrentPenColor(kPinColor);
        const int32_t x = static_cast<int32_t>(std::lround(st.x)), y = static_cast<int32_t>(std::lround(st.y));
        MoveTo_Ex2(x - 4, y);
        LineTo_Ex2(x + 4, y);
        MoveTo_Ex2(x, y - 4);
        LineTo_Ex2(x, y + 4);
    }
    for (const ODB_PIN_STRUCT& item : pkg.items) {
        SetCurrentPenColor(item.name.empty() ? kBodyColor : item.name == "1" ? kPinOneColor : kPinColor);
        // The contour's start (sx, sy) and current point (cx, cy) live across the records of one
        // item: case 4 sets both, cases 7 and 6 move the current point, and case 8 draws back to
        // the start.
        double sx = 0, sy = 0, cx = 0, cy = 0;
        for (const ODB_SHAPE_RECORD& r : item.shape) {
            const double* v = r.v;
            switch (r.type) {
            // A corner with width and height, while case 5 is a centre with half the side: v = {0,
            // 0, 2} there runs from -2 to 2.
            case 1:
                moveTo(v[0], v[1]);
                lineTo(v[0] + v[2], v[1]);
                lineTo(v[0] + v[2], v[1] + v[3]);
                lineTo(v[0], v[1] + v[3]);
                lineTo(v[0], v[1]);
                break;
            case 5:
                moveTo(v[0] - v[2], v[1] - v[2]);
                lineTo(v[0] + v[2], v[1] - v[2]);
                lineTo(v[0] + v[2], v[1] + v[2]);
                lineTo(v[0] - v[2], v[1] + v[2]);
                lineTo(v[0] - v[2], v[1] - v[2]);
                break;
            case 9:
                moveTo(v[0] + v[2], v[1]);
                arc(v[0] + v[2], v[1], v[0] + v[2], v[1], v[0], v[1], true);
                break;
            case 4:
                moveTo(v[0], v[1]);
                sx = cx = v[0];
                sy = cy = v[1];
                break;
            case 7:
                lineTo(v[0], v[1]);
                cx = v[0];
                cy = v[1];
                break;
            case 6:
                arc(cx, cy, v[0], v[1], v[2], v[3], r.flag != 0);
                cx = v[0];
                cy = v[1];
                break;
            case 8:
                lineTo(sx, sy);
                break;
            default:
                break;
            }
        }
    }
    // Has to come before scope ends, while DIS.Canvas still points at the image's canvas.
    EndDraw(false);
    return true;
}

bool TODBpp::DrawFootPrint(const std::string& name, QImage& image, const ODB_DRAW_SETTINGS& settings) {
    const int i = FindFootPrint(name);
    return i >= 0 && Draw(i, image, settings);
}
