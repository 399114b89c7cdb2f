// Drawing of the parts of a placement list on its layer, and the display
// settings the filter window shares with it.
#include <algorithm>
#include <cmath>

#include <QString>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/BatchDraw.h"
#include "geometry/PnpRecords.h"

// Draws the components of a placement list on its layer: a line joining the points the file gives,
// a mark on each, up to three texts and the body outline. DrawPNP filters by side, selection and
// clip area, then sends every point through one conversion from inches to screen. PnpDisplay is
// read anew at each call, so a changed setting shows at the next drawing.
PNP_DISPLAY_STRUCT PnpDisplay;

// The selection's keys are component indexes. A negative index is refused before the cast, which
// would turn it into a huge key; without a selection list nothing is selected.
bool meridal::IsPnpSelected(const PNP_LIST_DATA& list, int32_t index) {
    return list.Selection && index >= 0 && list.Selection->Find2(static_cast<uint64_t>(index)) >= 0;
}

namespace {

constexpr uint32_t kThinLines = 0x4000;
constexpr double kPi = 3.14159265358979323846;

// Tests a square of half-width half around the point; touching counts. With left 0 and right 99,
// half 50 accepts x 149 and refuses 150.
bool Overlaps(const QRect& area, int32_t x, int32_t y, int32_t half) {
    return x + half >= area.left() && x - half <= area.right() && y + half >= area.top() &&
           y - half <= area.bottom();
}

} // namespace

void CNCVector::DrawPNP() {
    const PNP_LIST_DATA* list = PNP ? meridal::PnpListData(PNP) : nullptr;
    if (!list || !list->Components || list->Count <= 0)
        return;
    TCanvas* canvas = CurrentCanvas();
    // Overlaps needs left below right and top below bottom, hence normalized. Without a canvas the
    // area test and the texts are skipped.
    const QRect area = canvas ? canvas->ClipBox().normalized() : QRect();
    const bool thin = (::DIS.DisplayFlags & kThinLines) != 0;
    const float s = static_cast<float>(DIS.PenScale * DIS.DPI / 1000.0);
    // The added 1 keeps marks at least one wide at small scales. With s 0.5 the widths are 7, 5
    // and 6, the text height h is 20 and the margin 300.
    const int32_t m1 = static_cast<int32_t>(12 * s + 1);
    const int32_t m2 = static_cast<int32_t>(8 * s + 1);
    const int32_t m3 = static_cast<int32_t>(10 * s + 1);
    const int32_t h = static_cast<int32_t>(std::floor(40 * s + 0.5));
    const int32_t margin = h * 10 + 100;
    const uint32_t blink = PnpDisplay.BlinkPhase ? 0x00D7FF : 0x808080;
    const double r0 = RotAngle * 180.0 / kPi;
    const uint32_t present = list->FieldsPresent;
    // Both bits of a pair must be present; a file giving only X does not count as having the
    // point.
    const bool hasCentre = (present & meridal::kPnpCentre) == meridal::kPnpCentre;
    const bool hasRef = (present & meridal::kPnpRef) == meridal::kPnpRef;
    const bool hasPad = (present & meridal::kPnpPad) == meridal::kPnpPad;
    const bool hasSize = (present & meridal::kPnpSize) == meridal::kPnpSize;
    const bool showComment = PnpDisplay.ShowComment && (present & meridal::kPnpComment);
    const bool showFootprint = PnpDisplay.ShowFootprint && (present & meridal::kPnpFootprint);
    const double dpi = DIS.DPI;
    auto screen = [&](double x, double y, int32_t& sx, int32_t& sy) {
        x *= dpi;
        y *= dpi;
        RotatePoint(x, y);
        return WalkPoint(x, y, sx, sy);
    };
    for (int32_t i = 0; i < list->Count; ++i) {
        const PNP_COMPONENT_STRUCT& c = list->Components[i];
        // A component of unknown side has Layer 0, which matches neither 'T' nor 'B', so it is not
        // drawn.
        if (c.Layer != PnpDisplay.Side)
            continue;
        const bool selected = meridal::IsPnpSelected(*list, i);
        if (PnpDisplay.OnlySelected && !selected)
            continue;
        int32_t cx = 0, cy = 0, rx = 0, ry = 0, px = 0, py = 0;
        // Points the file does not give are 0 and are converted too; one refused point skips the
        // whole component.
        if (!screen(c.MX, c.MY, cx, cy) || !screen(c.RX, c.RY, rx, ry) ||
            !screen(c.PX, c.PY, px, py))
            continue;
        // Only the centre is tested, so the margin leaves room for texts and marks that reach into
        // the area from outside.
        if (canvas && !Overlaps(area, cx, cy, margin))
            continue;
        // The line through the points the file gives, then a mark on each.
        if (hasCentre + hasRef + hasPad >= 2) {
            SetCurrentPenColor(0x20E6E6);
            SetCurrentPenWidth(0);
            bool first = true;
            auto through = [&](bool has, int32_t x, int32_t y) {
                if (!has)
                    return;
                if (first)
                    MoveTo_Ex2(x, y);
                else
                    LineTo_Ex2(x, y);
                first = false;
            };
            through(hasCentre, cx, cy);
            through(hasRef, rx, ry);
            through(hasPad, px, py);
        }
        auto mark = [&](bool has, int32_t x, int32_t y, uint32_t colour, int32_t width) {
            if (!has)
                return;
            SetCurrentPenColor(colour);
            SetCurrentPenWidth(thin ? 0 : width);
            MoveTo_Ex2(x, y);
            // A line back to the same point leaves a dot as wide as the pen.
            LineTo_Ex2(x, y);
        };
        mark(hasCentre, cx, cy, 0x20C6C6, m1);
        mark(hasRef, rx, ry, 0x20A6A6, m2);
        mark(hasPad, px, py, 0x2086FF, m3);
        const uint32_t colour = selected ? blink : 0xFFFFFF;
        // Outside this height range only the texts are dropped; the marks and the outline are
        // still drawn.
        if (h >= 2 && h <= 1023 && canvas) {
            // The texts go straight to the canvas while lines are batched, so the batch is ended
            // first to keep the drawing order.
            EndDraw(false);
            const float a = static_cast<float>(c.Rotation + r0);
            const double phi = a * kPi / 180.0;
            const double cs = std::cos(phi), sn = std::sin(phi);
            auto text = [&](const char* t, int lines) {
                const QString q = QString::fromLatin1(t);
                const QSize size = canvas->TextExtent(q, h);
                const double w2 = size.width() / 2.0, ht = size.height() * lines;
                const double x = cx - (w2 * cs + ht * sn);
                const double y = cy - (ht * cs - w2 * sn);
                canvas->TextOut(static_cast<int32_t>(x), static_cast<int32_t>(y), q, h, a, colour);
            };
            text(c.Designator, 0);
            if (showComment)
                text(c.Comment, 1);
            // The footprint keeps its place two lines off even when the comment is hidden.
            if (showFootprint)
                text(c.Footprint, 2);
        }
        if (hasSize) {
            const double x0 = c.MX - c.SizeX / 2, x1 = c.MX + c.SizeX / 2;
            const double y0 = c.MY - c.SizeY / 2, y1 = c.MY + c.SizeY / 2;
            const double xs[5] = {x0, x1, x1, x0, x0}, ys[5] = {y0, y0, y1, y1, y0};
            int32_t sx[5], sy[5];
            bool ok = true;
            // All corners are converted before the pen moves, so a refused corner drops the
            // outline instead of leaving part of it. The fifth repeats the first to close it.
            for (int k = 0; k < 5 && ok; ++k)
                ok = screen(xs[k], ys[k], sx[k], sy[k]);
            if (ok) {
                SetCurrentPenColor(colour);
                SetCurrentPenWidth(thin ? 0 : 2);
                MoveTo_Ex2(sx[0], sy[0]);
                for (int k = 1; k < 5; ++k)
                    LineTo_Ex2(sx[k], sy[k]);
            }
        }
    }
}
