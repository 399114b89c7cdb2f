// Painting a parsed layer's draw list into its 1-bit picture.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/PolyFill.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gerber/Aperture.h"
#include "gerber/BitmapDraw.h"
#include "gerber/CoverSpans.h"
#include "gerber/Gerber.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Chord steps of one region arc; more only costs time, the pixels are equal.
constexpr int64_t kMaxRegionArcSteps = 1 << 20;

// A pixel coordinate from a value that should lie in the image; a damaged
// file cannot make the conversion undefined (stamps outside are clipped).
int32_t Pixel(double v) {
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int32_t>(v);
}

// The pixels a round pen of radius r covers moving from (x1, y1) to (x2, y2):
// those whose centres lie within r of the segment. Pixel i spans [i, i + 1),
// so a pen on whole-dot coordinates is exactly as wide as its diameter. The
// covered set is convex, so each row is one span: the union of the rows of
// the two end disks and of the band between them.
void PenStroke(Aperture& a, double x1, double y1, double x2, double y2, double r, bool set) {
    if (!(r >= 0) || !std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) ||
        !std::isfinite(y2) || !a.TargetBits || a.TargetRowBytes <= 0)
        return;
    const double lastRow = static_cast<double>(a.TargetRows) - 1;
    const double firstY = std::max(0.0, meridal::FirstCentre(std::min(y1, y2) - r));
    const double lastY = std::min(lastRow, meridal::LastCentre(std::max(y1, y2) + r));
    const double lastColumn = 8.0 * a.TargetRowBytes - 1;
    const meridal::Capsule capsule(x1, y1, x2, y2, r);
    bool drawn = false;
    for (double row = firstY; row <= lastY; row += 1) {
        double lo, hi;
        if (!capsule.Span(meridal::RowSample(row), lo, hi))
            continue;
        // The first and last pixel of the span (FirstCentre, LastCentre)
        // clipped to the row, in whole numbers: the span lies mostly inside
        // the row, where truncation does what the general rounding does.
        const double first = lo - 0.5 - meridal::kTieBreak; // the span begins at ceil(first)
        const double last = hi - 0.5 - meridal::kTieBreak;  // and ends at floor(last)
        if (first > lastColumn || last < 0)
            continue;
        int32_t from = 0;
        if (first > 0) {
            from = static_cast<int32_t>(first);
            from += static_cast<double>(from) < first ? 1 : 0;
        }
        const int32_t to =
            last >= lastColumn ? static_cast<int32_t>(lastColumn) : static_cast<int32_t>(last);
        if (from <= to) {
            // Row and columns lie in the bitmap: the span is set without
            // the checks of HorizontalLine, which every row would repeat.
            meridal::SetRowBits(a.TargetBits + static_cast<int64_t>(row) * a.TargetRowBytes, from,
                                to, set);
            drawn = true;
        }
    }
    // A pen below a pixel still leaves the pixel under its start.
    if (!drawn) {
        const double x = std::floor(x1), y = std::floor(y1);
        if (x >= 0 && x <= lastColumn && y >= 0 && y <= lastRow)
            a.HorizontalLine(static_cast<int32_t>(x), static_cast<int32_t>(x),
                             static_cast<int32_t>(y), set);
    }
}

// The pixels a rectangle of w x h dots covers moving from (x1, y1) to (x2,
// y2): those whose centres lie in the area it sweeps, the convex hull of the
// rectangle at both ends. Stamping the grid along the path would round the
// path to whole pixels and add a pixel staircase along every slanted side.
void RectStroke(Aperture& a, double x1, double y1, double x2, double y2, double w, double h,
                bool set) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2) ||
        !std::isfinite(w) || !std::isfinite(h))
        return;
    struct P {
        double x, y;
    };
    P pts[8];
    int n = 0;
    for (const P& c : {P{x1, y1}, P{x2, y2}})
        for (const P& k : {P{-1, -1}, P{1, -1}, P{1, 1}, P{-1, 1}})
            pts[n++] = {c.x + k.x * w / 2, c.y + k.y * h / 2};
    std::sort(pts, pts + n, [](const P& p, const P& q) { return p.x != q.x ? p.x < q.x : p.y < q.y; });
    auto turn = [](const P& o, const P& p, const P& q) {
        return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x);
    };
    // Monotone chain: the lower and the upper hull.
    P hull[16];
    int m = 0;
    for (int i = 0; i < n; ++i) {
        while (m >= 2 && turn(hull[m - 2], hull[m - 1], pts[i]) <= 0)
            --m;
        hull[m++] = pts[i];
    }
    for (int i = n - 2, lower = m + 1; i >= 0; --i) {
        while (m >= lower && turn(hull[m - 2], hull[m - 1], pts[i]) <= 0)
            --m;
        hull[m++] = pts[i];
    }
    --m; // the last point repeats the first
    double xs[16], ys[16];
    double top = HUGE_VAL, bottom = -HUGE_VAL;
    for (int i = 0; i < m; ++i) {
        xs[i] = hull[i].x;
        ys[i] = hull[i].y;
        top = std::min(top, ys[i]);
        bottom = std::max(bottom, ys[i]);
    }
    const double lastColumn = 8.0 * a.TargetRowBytes - 1;
    meridal::PolygonSpans(
        xs, ys, static_cast<size_t>(m), std::max(0.0, meridal::FirstCentre(top)),
        std::min(static_cast<double>(a.TargetRows) - 1, meridal::LastCentre(bottom)),
        [&](double row, double from, double to) {
            from = std::max(0.0, from);
            to = std::min(lastColumn, to);
            if (from <= to)
                a.HorizontalLine(static_cast<int32_t>(from), static_cast<int32_t>(to),
                                 static_cast<int32_t>(row), set);
        });
}

// Readies an aperture for stamping into the layer bitmap, once.
void Prepare(Aperture& a, uint8_t* buffer, int32_t bytesPerRow, int32_t height) {
    if (a.Initialized)
        return;
    a.TargetBits = buffer;
    a.TargetRowBytes = bytesPerRow;
    a.TargetRows = height;
    a.initalize(false);
    a.Initialized = 1;
    // The run lists hold the shape now; a large grid would only hold memory
    // until the apertures go.
    delete a.Pad;
    a.Pad = nullptr;
}

uint32_t Ms(uint32_t start) {
    return (__GetTime() - start) * 2;
}
} // namespace

static_assert(sizeof(Gerber::PolyEdge) * meridal::kMostRegionEdges <= 0x7FF00000);

namespace meridal {
int64_t GrownRegionEdgeCapacity(int64_t capacity) {
    // Half as much again: a region of many arcs has hundreds of thousands of
    // chords, and a fixed step copied the list once per step.
    return std::min(kMostRegionEdges, capacity + std::max<int64_t>(256, capacity / 2));
}
} // namespace meridal

void Gerber::AddPolyEdge(double x1, double y1, double x2, double y2, uint8_t paint) {
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    if (polyCount_ >= polyCapacity_) {
        const int64_t grown = meridal::GrownRegionEdgeCapacity(polyCapacity_);
        if (grown <= polyCapacity_)
            return;
        void* bigger = __farrealloc(
            polyEdges_, static_cast<int32_t>(grown * static_cast<int64_t>(sizeof(PolyEdge))));
        if (!bigger)
            return; // the edge is dropped
        polyEdges_ = static_cast<PolyEdge*>(bigger);
        polyCapacity_ = static_cast<int32_t>(grown);
    }
    polyEdges_[polyCount_++] = {x1, y1, x2, y2, paint};
}

// The region covers the pixels whose centres lie inside the contour (even-odd
// rule), as the round pen covers those within its radius: a region of whole
// dots is exactly as large as the file says.
bool Gerber::DrawToBitMapPolyFill(uint8_t* buffer, int32_t bytesPerRow) {
    if (polyCount_ < 2 || !buffer)
        return false;
    struct Crossing {
        int32_t row;
        double x;
    };
    std::vector<Crossing> crossings;
    auto edge = [&](double xa, double ya, double xb, double yb) {
        if (ya == yb)
            return;
        const double lo = std::min(ya, yb), hi = std::max(ya, yb);
        // Rows whose centre y + 0.5 lies in [lo, hi): a shared vertex counts once.
        const double first = std::max(0.0, std::ceil(lo - 0.5));
        const double last = std::min(static_cast<double>(drawHeight_) - 1, std::ceil(hi - 0.5) - 1);
        for (double r = first; r <= last; r += 1) {
            const double yc = r + 0.5;
            crossings.push_back({static_cast<int32_t>(r), xa + (yc - ya) * (xb - xa) / (yb - ya)});
        }
    };
    for (int32_t i = 0; i < polyCount_; ++i)
        edge(polyEdges_[i].x1, polyEdges_[i].y1, polyEdges_[i].x2, polyEdges_[i].y2);
    // A contour left open is closed from the end of its last edge back to its start.
    const PolyEdge& last = polyEdges_[polyCount_ - 1];
    edge(last.x2, last.y2, polyEdges_[0].x1, polyEdges_[0].y1);
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) {
        return p.row != q.row ? p.row < q.row : p.x < q.x;
    });
    const bool paint = polyEdges_[0].paint != 0;
    const double lastColumn = 8.0 * bytesPerRow - 1;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
        const Crossing& l = crossings[i];
        const Crossing& r = crossings[i + 1];
        if (l.row != r.row)
            continue;
        ++i; // pairs: inside between the first and the second crossing
        const double from = std::max(0.0, std::ceil(l.x - 0.5));
        const double to = std::min(lastColumn, std::ceil(r.x - 0.5) - 1);
        if (from > to)
            continue;
        const int64_t x1 = static_cast<int64_t>(from), x2 = static_cast<int64_t>(to);
        uint8_t* row = buffer + static_cast<int64_t>(l.row) * bytesPerRow;
        for (int64_t x = x1; x <= x2;) {
            const uint8_t bit = static_cast<uint8_t>(0x80u >> (x & 7));
            if ((x & 7) == 0 && x + 7 <= x2) {
                row[x >> 3] = paint ? 0xFF : 0x00;
                x += 8;
                continue;
            }
            row[x >> 3] = paint ? row[x >> 3] | bit : row[x >> 3] & static_cast<uint8_t>(~bit);
            ++x;
        }
    }
    return true;
}

// A macro whose primitives include exposure off is one image: its clearing
// primitives clear only what its own primitives drew, never the copper of
// other objects under it. The image is built on a strip of the layer's own
// row width, then painted (or, under clear polarity, erased) through.
// Returns the index of the last entry of the flash, or -1 when the flash is
// drawn primitive by primitive as usual.
int32_t Gerber::FlashMacro(int32_t first, const DrawList& e, uint8_t* buffer, int32_t bytesPerRow,
                           double offsetX, double offsetY) {
    const int32_t x = Pixel(std::ceil(e.X1 + offsetX - 0.5));
    const int32_t y = Pixel(std::ceil(e.Y1 + offsetY - 0.5));
    bool clearing = false;
    int64_t top = INT64_MAX, bottom = INT64_MIN;
    int64_t left = INT64_MAX, right = INT64_MIN;
    int32_t last = first;
    int32_t k = first;
    for (Aperture* p = e.aperture; p; p = p->NextPrimitive) {
        if (k >= drawCount_)
            return -1;
        const DrawList d = k == first ? e : DrawEntry(k);
        if (d.aperture != p || d.PlotMode != DrawList::PLOT_FLASH || d.X1 != e.X1 || d.Y1 != e.Y1)
            return -1; // not the primitives of one flash
        Prepare(*p, buffer, bytesPerRow, drawHeight_);
        if (p->Status == 0 && p->BoxY1 <= p->BoxY2) {
            clearing |= p->ExposureOff != 0;
            top = std::min<int64_t>(top, p->BoxY1);
            bottom = std::max<int64_t>(bottom, p->BoxY2);
            left = std::min<int64_t>(left, p->BoxX1);
            right = std::max<int64_t>(right, p->BoxX2);
        }
        last = k++;
    }
    if (!clearing)
        return -1;
    const int64_t y0 = std::max<int64_t>(0, y + top);
    const int64_t y1 = std::min<int64_t>(drawHeight_ - 1, y + bottom);
    if (y0 > y1)
        return last;
    const int64_t rows = y1 - y0 + 1;
    const int64_t bytes = rows * bytesPerRow;
    if (bytes > 0x7FF00000)
        return -1;
    // Every band of a primitive lies inside its box, so only the bytes under
    // the boxes can change: a flash costs its own size, not rows of the
    // layer's whole width.
    const int64_t from = std::max<int64_t>(0, x + left);
    const int64_t to = std::min<int64_t>(8 * static_cast<int64_t>(bytesPerRow) - 1, x + right);
    if (from > to)
        return last;
    const int64_t b0 = from >> 3;
    const int64_t width = (to >> 3) - b0 + 1;
    // One strip serves every flash of the drawing; the bytes outside the
    // boxes are never read, so only those under them are cleared.
    if (bytes > flashStripBytes_) {
        __farfree_Ex1(&flashStrip_);
        flashStripBytes_ = 0;
        flashStrip_ = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(bytes)));
        if (!flashStrip_)
            return -1;
        flashStripBytes_ = bytes;
    }
    uint8_t* strip = flashStrip_;
    for (int64_t r = 0; r < rows; ++r)
        std::memset(strip + r * bytesPerRow + b0, 0, static_cast<size_t>(width));
    for (Aperture* p = e.aperture; p; p = p->NextPrimitive) {
        if (p->Status != 0)
            continue;
        p->TargetBits = strip;
        p->TargetRows = static_cast<int32_t>(rows);
        p->ForgetStamp();
        p->DrawToBitmap(x, static_cast<int32_t>(y - y0), true);
        p->TargetBits = buffer;
        p->TargetRows = drawHeight_;
        p->ForgetStamp();
    }
    const bool paint = (ImagePositive != (e.Dark == 0)) != SwapStrokePolarity;
    for (int64_t r = 0; r < rows; ++r) {
        uint8_t* dst = buffer + (y0 + r) * bytesPerRow + b0;
        const uint8_t* src = strip + r * bytesPerRow + b0;
        if (paint) {
            for (int64_t i = 0; i < width; ++i)
                dst[i] |= src[i];
        } else {
            for (int64_t i = 0; i < width; ++i)
                dst[i] &= static_cast<uint8_t>(~src[i]);
        }
    }
    return last;
}

void Gerber::Draw(uint8_t* buffer, int32_t bytesPerRow, double offsetX, double offsetY,
                  int32_t /*unused*/, int32_t width, int32_t height, int64_t size) {
    ErrorPrintf("Gerber::Draw START\r\n");
    const uint32_t start = __GetTime();
    delete Pen;
    Pen = new (std::nothrow) TBitmapDraw(buffer, width, height, bytesPerRow, size);
    if (!Pen || !Pen->Valid()) {
        ErrorPrintf("Gerber::Draw END (OUT OF MEMORY)\r\n");
        return;
    }
    drawWidth_ = width;
    drawHeight_ = height;
    // Primitives with exposure 2 toggle what the primitive drawn before them
    // left; a drawing starts from the state of a new object.
    LastClear = 0;
    // Round and rectangular strokes are drawn as the spans they sweep; with
    // delta stamping off (the benchmarks' full-stamp baseline) every entry is
    // stamped in full at each step instead, as plain stamping draws.
    const bool spans = Aperture::DeltaStamping.load(std::memory_order_relaxed);
    try {
        const int passes = GrowthDots >= 1.0 && SwapStrokePolarity ? 2 : 1;
        for (int pass = 0; pass < passes && !ErrorFlag; ++pass) {
            bool open = false;
            polyCount_ = 0;
            auto closePolygon = [&] {
                if (open)
                    DrawToBitMapPolyFill(buffer, bytesPerRow);
                polyCount_ = 0;
                open = false;
            };
            for (int32_t i = 0; i < drawCount_; ++i) {
                if (!drawItems_[i].aperture)
                    continue;
                const DrawList entry = DrawEntry(i);
                const DrawList* e = &entry;
                Aperture* a = e->aperture;
                if (!a)
                    continue;
                Prepare(*a, buffer, bytesPerRow, height);
                if (e->PlotMode == DrawList::PLOT_FLASH && e->RegionFlag == 0 && a->NextPrimitive &&
                    a->DCode != -1) {
                    const int32_t last =
                        FlashMacro(i, entry, buffer, bytesPerRow, offsetX, offsetY);
                    if (last >= 0) {
                        if (pass == 0)
                            closePolygon();
                        i = last;
                        continue;
                    }
                }
                if (a->Status != 0)
                    continue;
                const bool positiveXorClear = ImagePositive != (e->Clear != 0);
                const bool paint = positiveXorClear != SwapStrokePolarity;
                const bool inRegion = e->RegionFlag != 0;
                const bool stamp = !(inRegion && positiveXorClear == SwapStrokePolarity);
                const uint8_t edgePaint = (e->Clear != 0) != ImagePositive ? 1 : 0;
                auto regionStart = [&] {
                    if (pass != 0)
                        return;
                    if (!inRegion) {
                        closePolygon();
                        return;
                    }
                    if (e->RegionFlag == 128)
                        closePolygon();
                    open = true;
                };
                // A standard circle is a round pen: drawn where its centre
                // runs, without rounding the path to whole pixels.
                double pen = -1;
                if (a->Type == GERBER_AP_CIRCLE && e->PlotMode != DrawList::PLOT_ARC && spans)
                    pen = static_cast<apOrbround*>(a)->RoundPenDiameter(e->PlotMode ==
                                                                        DrawList::PLOT_FLASH);
                const bool penSet = paint != (a->ExposureOff != 0);
                // The region aperture has no size of its own: without growth
                // its outline adds nothing to the filled region.
                const bool bareRegionEdge = inRegion && a->Type == GERBER_AP_CIRCLE &&
                                            !(a->Param(0) * a->Scale + GrowthDots > 0);
                if (e->PlotMode == DrawList::PLOT_LINE || e->PlotMode == DrawList::PLOT_FLASH) {
                    regionStart();
                    if (pass == 0 && inRegion)
                        AddPolyEdge(e->X1 + offsetX, e->Y1 + offsetY, e->X2 + offsetX,
                                    e->Y2 + offsetY, edgePaint);
                    if (!stamp || bareRegionEdge)
                        continue;
                    if (pen >= 0) {
                        PenStroke(*a, e->X1 + offsetX, e->Y1 + offsetY, e->X2 + offsetX,
                                  e->Y2 + offsetY, pen / 2, penSet);
                        continue;
                    }
                    double rw, rh;
                    if (spans && e->PlotMode == DrawList::PLOT_LINE &&
                        a->Type == GERBER_AP_RECTANGLE &&
                        static_cast<apRectangle*>(a)->DrawnSize(rw, rh)) {
                        RectStroke(*a, e->X1 + offsetX, e->Y1 + offsetY, e->X2 + offsetX,
                                   e->Y2 + offsetY, rw, rh, penSet);
                        continue;
                    }
                    // Pixel end points only for the stamps: a pen and a
                    // rectangle draw from the unrounded ones above.
                    const int32_t x1 = Pixel(meridal::Ceil(e->X1 + offsetX - 0.5));
                    const int32_t y1 = Pixel(meridal::Ceil(e->Y1 + offsetY - 0.5));
                    const int32_t x2 = Pixel(meridal::Ceil(e->X2 + offsetX - 0.5));
                    const int32_t y2 = Pixel(meridal::Ceil(e->Y2 + offsetY - 0.5));
                    if (e->PlotMode == DrawList::PLOT_FLASH) {
                        a->DrawToBitmap(x1, y1, paint);
                        continue;
                    }
                    const int64_t dx = static_cast<int64_t>(x2) - x1;
                    const int64_t dy = static_cast<int64_t>(y2) - y1;
                    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
                    const int64_t steps = xMajor ? std::llabs(dx) : std::llabs(dy);
                    const int64_t slope = steps ? (xMajor ? dy : dx) * 32768 / steps : 0;
                    const int64_t dir = (xMajor ? dx : dy) < 0 ? -1 : 1;
                    for (int64_t k = 0; k <= steps; ++k) {
                        const int64_t off = (k * slope) >> 15;
                        const int64_t px = xMajor ? x1 + dir * k : x1 + off;
                        const int64_t py = xMajor ? y1 + off : y1 + dir * k;
                        a->DrawToBitmap(static_cast<int32_t>(px), static_cast<int32_t>(py), paint);
                    }
                } else if (e->PlotMode == DrawList::PLOT_ARC) {
                    // The region's bookkeeping comes first: an arc too small
                    // to draw still opens its own contour.
                    regionStart();
                    // Centre and radius stay unrounded: an arc far below a
                    // pixel still carries the pen round its few pixels.
                    const double cx = e->X1 + offsetX;
                    const double cy = e->Y1 + offsetY;
                    const double r = std::fabs(e->Radius);
                    if (!std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy) ||
                        std::atan2(0.5, r) == 0)
                        continue;
                    const double a1 = e->X2;
                    double a2 = e->Y2;
                    if (!std::isfinite(a1) || !std::isfinite(a2))
                        continue;
                    if (a1 >= a2)
                        a2 += kTwoPi;
                    auto point = [&](double t, int32_t& px, int32_t& py) {
                        px = Pixel(std::floor(r * std::cos(t) + cx + 0.5));
                        py = Pixel(std::floor(r * std::sin(t) + cy + 0.5));
                    };
                    if (pass == 0 && inRegion) {
                        // Chords whose bulge stays below a twentieth of a pixel.
                        const double chordStep =
                            r > 0.05 ? std::min(kPi / 8, 2 * std::acos(1 - 0.05 / r)) : kPi / 8;
                        const int64_t k = std::clamp<int64_t>(
                            static_cast<int64_t>(std::ceil((a2 - a1) / chordStep)), 1,
                            kMaxRegionArcSteps);
                        const bool forward = e->ArcMode == 1;
                        const double from = forward ? a1 : a2;
                        const double to = forward ? a2 : a1;
                        double px = cx + r * std::cos(from), py = cy + r * std::sin(from);
                        for (int64_t i = 1; i <= k; ++i) {
                            const double t = i == k ? to
                                                    : from + (to - from) * static_cast<double>(i) /
                                                                 static_cast<double>(k);
                            const double qx = cx + r * std::cos(t), qy = cy + r * std::sin(t);
                            AddPolyEdge(px, py, qx, qy, edgePaint);
                            px = qx;
                            py = qy;
                        }
                    }
                    if (!stamp || bareRegionEdge)
                        continue;
                    const double arcPen = a->Type == GERBER_AP_CIRCLE && spans
                                              ? static_cast<apOrbround*>(a)->RoundPenDiameter(false)
                                              : -1;
                    double rw = 0, rh = 0;
                    const bool rectArc = spans && a->Type == GERBER_AP_RECTANGLE &&
                                         static_cast<apRectangle*>(a)->DrawnSize(rw, rh);
                    if (arcPen >= 0 || rectArc) {
                        // Chords whose bulge stays below a twentieth of a pixel.
                        const double sweep = a2 - a1;
                        const double step =
                            r > 0.05 ? std::min(kPi / 8, 2 * std::acos(1 - 0.05 / r)) : kPi / 8;
                        const int64_t chords = std::clamp<int64_t>(
                            static_cast<int64_t>(std::ceil(sweep / step)), 1, kMaxRegionArcSteps);
                        double px = cx + r * std::cos(a1), py = cy + r * std::sin(a1);
                        for (int64_t i = 1; i <= chords; ++i) {
                            const double t =
                                i == chords ? a2
                                            : a1 + sweep * static_cast<double>(i) /
                                                       static_cast<double>(chords);
                            const double qx = cx + r * std::cos(t), qy = cy + r * std::sin(t);
                            if (rectArc)
                                RectStroke(*a, px, py, qx, qy, rw, rh, penSet);
                            else
                                PenStroke(*a, px, py, qx, qy, arcPen / 2, penSet);
                            px = qx;
                            py = qy;
                        }
                        continue;
                    }
                    const double n =
                        std::floor((std::floor(kTwoPi / std::atan2(0.5, r) + 8.5)) / 8) * 8;
                    const double delta = kTwoPi / n;
                    const int64_t count = static_cast<int64_t>(std::ceil((a2 - a1) / delta)) + 1;
                    for (int64_t i = 0; i < count; ++i) {
                        const double t = a1 + static_cast<double>(i) * delta;
                        if (!(t < a2))
                            break;
                        int32_t px, py;
                        point(t, px, py);
                        a->DrawToBitmap(px, py, paint);
                    }
                    int32_t ex, ey;
                    point(a2, ex, ey);
                    a->DrawToBitmap(ex, ey, paint);
                } else {
                    ErrorFlag = true;
                    break;
                }
            }
            if (pass == 0)
                closePolygon();
            __farfree_Ex1(&polyEdges_);
            polyCount_ = polyCapacity_ = 0;
        }
        if (GrowthDots > 1.5 && Records && outlines_) {
            const uint32_t amsoStart = __GetTime();
            int32_t drawn = 0;
            Pen->SetPen(static_cast<int32_t>(std::min(std::floor(GrowthDots), 65536.0)));
            for (int32_t i = 0; i < Records->count; ++i) {
                const auto* r = static_cast<const VECTOR_INFO*>(Records->ReadItem(i));
                if (!r || r->ApertureType != GERBER_AP_OUTLINE || !r->OutlinePoints ||
                    r->OutlineCount < 1)
                    continue;
                const double* p = r->OutlinePoints;
                for (int32_t k = 0; k < r->OutlineCount; ++k) {
                    Pen->DrawLine2(Pixel(std::floor(r->X1 + p[2 * k] + offsetX + 0.5)),
                                   Pixel(std::floor(r->Y1 + p[2 * k + 1] + offsetY + 0.5)),
                                   Pixel(std::floor(r->X1 + p[2 * k + 2] + offsetX + 0.5)),
                                   Pixel(std::floor(r->Y1 + p[2 * k + 3] + offsetY + 0.5)));
                }
                ++drawn;
            }
            if (drawn)
                ErrorPrintf("AMSO %i items (%ims)\n", drawn, static_cast<int>(Ms(amsoStart)));
        }
    } catch (const std::exception&) {
        ErrorFlag = true;
        __farfree_Ex1(&ErrorText);
    }
    __farfree_Ex1(&polyEdges_);
    polyCount_ = polyCapacity_ = 0;
    __farfree_Ex1(&flashStrip_);
    flashStripBytes_ = 0;
    ErrorPrintf("Gerber::Draw %i ms\r\n", static_cast<int>(Ms(start)));
}
