// One tool-path contour to G-code: approach, plunge, cut, retract; whole, or
// only its parts inside the machining window.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/VectorClip.h"
#include "geometry/CNCVector.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The tool counts as at a point within this distance, layer pixels.
constexpr double kAtPoint = 0.5;

double Normalised(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

struct Element {
    uint16_t tag = 0;
    LINE_INFO_STRUCT line{};
    ARC_INFO_STRUCT arc{};
};

// The element at offset, rotated with the layer; -1 at the end of the usable
// elements (stream end or another kind).
int32_t ReadRotated(const CNCVector& layer, const POLYLINE_VECTOR_STRUCT* c, int32_t offset,
                    Element& e) {
    const int32_t next =
        meridal::ReadElement(c->Stream, c->StreamLength, offset, &e.tag, &e.line, &e.arc);
    if (next < 0 || !layer.Rotated)
        return next;
    if (e.tag == kElementLine) {
        layer.GCodeRotate(e.line.x1, e.line.y1);
        layer.GCodeRotate(e.line.x2, e.line.y2);
    } else {
        ARC_INFO_STRUCT& a = e.arc;
        layer.GCodeRotate(a.StartX, a.StartY);
        layer.GCodeRotate(a.EndX, a.EndY);
        layer.GCodeRotate(a.CenterX, a.CenterY);
        // A full circle gets its angles anew from the turned points, negated because layer Y runs
        // against the angle's sense: a start straight above the centre, at a smaller layer Y,
        // gives pi/2. Other arcs have the turn added, so their angles may leave the range 0..2 pi.
        if (a.FullCircle) {
            a.StartAngle = -std::atan2(a.StartY - a.CenterY, a.StartX - a.CenterX);
            a.EndAngle = -std::atan2(a.EndY - a.CenterY, a.EndX - a.CenterX);
        } else {
            a.StartAngle += layer.RotAngle;
            a.EndAngle += layer.RotAngle;
        }
    }
    return next;
}

bool Known() { return cnc_X != kGCodeNoValue && cnc_Y != kGCodeNoValue; }

} // namespace

// Judges a contour by the ends of its elements, plus the centre for a full circle, in machine
// coordinates; the course between those points is not tested. Without a selection object every
// readable contour passes. If the stream ends early, the elements read so far decide.
bool CNCVector::IsInsideCNCSelect(POLYLINE_VECTOR_STRUCT* contour) {
    if (!contour || !contour->Stream || contour->Count <= 0)
        return false;
    if (!CNCSelect)
        return true;
    auto inside = [&](double x, double y) {
        return CNCSelect->IsInSide(GCodeMachineX(x), GCodeMachineY(y));
    };
    int32_t at = 0;
    for (int32_t i = 0; i < contour->Count; ++i) {
        Element e;
        const int32_t next = ReadRotated(*this, contour, at, e);
        if (next < 0)
            break;
        if (e.tag == kElementLine) {
            // The start is tested for the first element alone, as a later element is taken to
            // begin where the one before ended.
            if ((i == 0 && !inside(e.line.x1, e.line.y1)) || !inside(e.line.x2, e.line.y2))
                return false;
        } else {
            if ((i == 0 && !inside(e.arc.StartX, e.arc.StartY)) ||
                !inside(e.arc.EndX, e.arc.EndY) ||
                (e.arc.FullCircle && !inside(e.arc.CenterX, e.arc.CenterY)))
                return false;
        }
        at = next;
    }
    return true;
}

// Returns false when nothing was written. A contour that fails the region selection is left out
// whole, before the window is looked at. With the window enabled, the contour's box decides
// whether the elements need clipping at all.
bool CNCVector::VectorRecord2GCode(POLYLINE_VECTOR_STRUCT* contour, double plunge, double feed) {
    if (!contour)
        return false;
    if (meridal::RegionSelectionActive() && !IsInsideCNCSelect(contour))
        return false;
    if (!CRS.Enabled)
        return VectorRecord2GCode_Std(contour, plunge, feed);
    switch (FitInClipWindow(*this, contour->MinX, contour->MinY, contour->MaxX, contour->MaxY)) {
    case WindowFit::Inside:
        return VectorRecord2GCode_Std(contour, plunge, feed);
    case WindowFit::Crossing:
        return VectorRecord2GCode_Clip(contour, plunge, feed);
    case WindowFit::Outside:
        break;
    }
    return false;
}

// Plunges once at the contour's start and stays at depth until the end. Lines are written by their
// end point only, so the elements must follow on from each other.
bool CNCVector::VectorRecord2GCode_Std(POLYLINE_VECTOR_STRUCT* contour, double plunge,
                                       double feed) {
    if (!contour || !contour->Stream || contour->Count <= 0)
        return false;
    if (Kind == 2 && !contour->Mech.Visible)
        return false;
    plunge = Get_PlungeRate(plunge);
    feed = Get_FeedRate(feed);
    const double safe = Get_RapidHeight(-1);
    const double z = -Get_RouteDepth(-1);
    const bool bottom = GCodeMirror != 0;
    double entryX = 0, entryY = 0;
    int written = 0;
    int32_t at = 0;
    for (int32_t i = 0; i < contour->Count; ++i) {
        Element e;
        const int32_t next = ReadRotated(*this, contour, at, e);
        if (next < 0)
            break;
        // The approach waits for the first element that can be read, so a stream without one
        // leaves no moves in the program.
        if (written == 0) {
            entryX = e.tag == kElementLine ? e.line.x1 : e.arc.StartX;
            entryY = e.tag == kElementLine ? e.line.y1 : e.arc.StartY;
            GCode_MoveTo_Fast(entryX, entryY, safe);
            GCode_MoveTo_Slow(entryX, entryY, z, plunge);
            Add2ArrayCutDrillHelper(GCodeMachineX(entryX), GCodeMachineY(entryY));
        }
        if (e.tag == kElementLine) {
            GCode_MoveTo_Slow(e.line.x2, e.line.y2, z, feed);
        } else {
            const ARC_INFO_STRUCT& a = e.arc;
            // Direction 0 runs counter-clockwise on the top side. Mirroring turns the sense round,
            // so with GCodeMirror set the same arc is written clockwise.
            const bool ccw = bottom ? a.Direction != 0 : a.Direction == 0;
            GCode_Arc(a.StartX, a.StartY, a.EndX, a.EndY, a.CenterX, a.CenterY, a.StartAngle,
                      a.EndAngle, a.FullCircle != 0, ccw, feed, 0, a.Large == 0);
        }
        ++written;
        at = next;
    }
    if (written == 0)
        return false;
    // Adds the edge back to the entry point unless the last element already ended exactly there,
    // which avoids a move of no length.
    if (contour->Closed && (cnc_X != entryX || cnc_Y != entryY))
        GCode_MoveTo_Slow(entryX, entryY, z, feed);
    GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
    return true;
}

// Writes the parts of each element inside the window and joins them where they meet. An element
// may be run backwards when the tool already stands at its far end, which saves a lift and a
// plunge.
bool CNCVector::VectorRecord2GCode_Clip(POLYLINE_VECTOR_STRUCT* contour, double plunge,
                                        double feed) {
    if (!contour || !contour->Stream || contour->Count <= 0)
        return false;
    if (Kind == 2 && !contour->Mech.Visible)
        return false;
    plunge = Get_PlungeRate(plunge);
    feed = Get_FeedRate(feed);
    const double safe = Get_RapidHeight(-1);
    const double z = -Get_RouteDepth(-1);
    const bool bottom = GCodeMirror != 0;
    RECT_DOUBLE window = CRS.Rect;
    window = {std::min(window.x1, window.x2), std::min(window.y1, window.y2),
              std::max(window.x1, window.x2), std::max(window.y1, window.y2)};
    // True while the tool stands in the cut at the end of the last piece written. It is cleared
    // when an element has nothing inside the window, so the next piece gets its own approach.
    bool down = false;
    int written = 0;

    // Brings the tool to a piece's start. If it is down within half a pixel of that point, the cut
    // simply goes on: from (100, 50) to a piece starting at (100.3, 50) there is no lift, to one
    // at (101, 50) there is. The tolerance also absorbs rounding from converting to machine inches
    // and back.
    auto join = [&](double px, double py) {
        if (down && std::fabs(cnc_X - px) <= kAtPoint && std::fabs(cnc_Y - py) <= kAtPoint)
            return;
        // Lifts in place before travelling, so the tool isn't dragged through the board. It is
        // skipped when no position is known yet or the tool is already above the point at safe
        // height.
        if (Known() && !(cnc_X == px && cnc_Y == py && cnc_Z == safe))
            GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
        GCode_MoveTo_Fast(px, py, safe);
        GCode_MoveTo_Slow(px, py, z, plunge);
        Add2ArrayCutDrillHelper(GCodeMachineX(px), GCodeMachineY(py));
        down = true;
    };
    auto near = [&](double px, double py) {
        return std::fabs(cnc_X - px) <= kAtPoint && std::fabs(cnc_Y - py) <= kAtPoint;
    };

    int32_t at = 0;
    for (int32_t i = 0; i < contour->Count; ++i) {
        Element e;
        const int32_t next = ReadRotated(*this, contour, at, e);
        if (next < 0)
            break;
        at = next;
        if (e.tag == kElementLine) {
            double x1 = GCodeMachineX(e.line.x1), y1 = GCodeMachineY(e.line.y1);
            double x2 = GCodeMachineX(e.line.x2), y2 = GCodeMachineY(e.line.y2);
            if (!clip_rect_line(window, x1, y1, x2, y2)) {
                down = false;
                continue;
            }
            // Clipping works in machine inches but the move functions take layer pixels, so the
            // cut ends are converted back.
            double ax = GCodeLayerX(x1), ay = GCodeLayerY(y1);
            double bx = GCodeLayerX(x2), by = GCodeLayerY(y2);
            // Swaps the ends only when the tool is at the far end and not also at the near one; a
            // line shorter than the tolerance keeps its direction.
            if (near(bx, by) && !near(ax, ay)) {
                std::swap(ax, bx);
                std::swap(ay, by);
            }
            join(ax, ay);
            GCode_MoveTo_Slow(bx, by, z, feed);
            ++written;
            continue;
        }

        const ARC_INFO_STRUCT& a = e.arc;
        const bool ccw = bottom ? a.Direction != 0 : a.Direction == 0; // on the machine
        // Brings the radius to machine inches like the centre: 500 pixels at 1000 DPI are 0.5, or
        // 1.0 when BitmapMode is 1 and ScaleX is 2.
        const double scale = BitmapMode == 1 ? std::fabs(ScaleX) : 1.0;
        const double mcx = GCodeMachineX(a.CenterX), mcy = GCodeMachineY(a.CenterY);
        const double mr = a.Radius * scale / DIS.DPI;
        // Tests the whole circle, not just the arc. If it fits, the arc is written with its own
        // ends and angles and no clipping is needed.
        if (mcx - mr >= window.x1 && mcx + mr <= window.x2 && mcy - mr >= window.y1 &&
            mcy + mr <= window.y2) {
            join(a.StartX, a.StartY);
            GCode_Arc(a.StartX, a.StartY, a.EndX, a.EndY, a.CenterX, a.CenterY, a.StartAngle,
                      a.EndAngle, a.FullCircle != 0, ccw, feed, 0, a.Large == 0);
            ++written;
            continue;
        }
        // The sweep as machine angles, counter-clockwise from start to end.
        double from, to;
        auto machineAngle = [&](double px, double py) {
            return Normalised(std::atan2(GCodeMachineY(py) - mcy, GCodeMachineX(px) - mcx));
        };
        // Start and end of a full circle coincide, so its sweep is set to one turn instead of
        // being taken from two equal angles.
        if (a.FullCircle) {
            from = machineAngle(a.StartX, a.StartY);
            to = from + kTwoPi;
        } else {
            const double s = machineAngle(a.StartX, a.StartY);
            const double t = machineAngle(a.EndX, a.EndY);
            // CalcArcClip expects a counter-clockwise sweep, so a clockwise arc from pi/2 to 0 is
            // handed over as 0..pi/2.
            from = ccw ? s : t;
            to = ccw ? t : s;
            // A sweep through angle 0 must still rise: 3 pi/2 to pi/2 becomes 3 pi/2 to 5 pi/2.
            if (!(to > from))
                to += kTwoPi;
        }
        ARC_CLIP_STRUCT pieces[kMaxArcClipPieces];
        const int n = CalcArcClip(&window, from, to, mcx, mcy, mr, a.Large != 0, pieces);
        OptimizeArcClip(from, to, mcx, mcy, mr, pieces, n, ccw);
        for (int k = 0; k < n; ++k) {
            // The piece's ends back in layer pixels (machine Y runs against
            // layer Y on the top side).
            auto layerPoint = [&](double angle, double& lx, double& ly) {
                lx = GCodeLayerX(mcx + mr * std::cos(angle));
                ly = GCodeLayerY(mcy + mr * std::sin(angle));
            };
            double px, py, qx, qy;
            layerPoint(pieces[k].Start, px, py);
            layerPoint(pieces[k].End, qx, qy);
            bool forward = ccw; // run the piece the way the arc runs
            // Turns the piece round only when the tool stands at its far end and not at its near
            // one. The arc's sense must turn with its ends, which is why forward is also what
            // GCode_Arc gets as the counter-clockwise flag.
            if (forward ? (near(qx, qy) && !near(px, py)) : (near(px, py) && !near(qx, qy)))
                forward = !forward;
            const double sx = forward ? px : qx, sy = forward ? py : qy;
            const double ex = forward ? qx : px, ey = forward ? qy : py;
            // The angles are taken anew from the piece's ends, since those stored with the arc
            // belong to its uncut ends.
            const double sa = -std::atan2(sy - a.CenterY, sx - a.CenterX);
            const double ea = -std::atan2(ey - a.CenterY, ex - a.CenterX);
            join(sx, sy);
            GCode_Arc(sx, sy, ex, ey, a.CenterX, a.CenterY, sa, ea, false, forward, feed, 0,
                      !pieces[k].Large);
            ++written;
        }
        if (a.FullCircle && n > 0)
            break;
        if (n == 0)
            down = false;
    }
    // Successive pieces leave the tool down, so the lift at the end of the contour is made here,
    // straight up from the last position.
    if (Known())
        GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
    return written > 0;
}
