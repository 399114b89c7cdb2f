// The forced-insulation polylines of a copper layer as G-code of the first
// insulation tool: nearest end first, whole (dropped when the machining
// regions exclude any point), or cut to the machining window.

#include "gcodegen/ForcedInsulationWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/ContourOrder.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/VectorClip.h"
#include "geometry/CNCVector.h"
#include "project/JobTools.h"

namespace meridal {

// Greedy search on squared distances, which rank the same as true ones without a square root. From
// (0, 0) with A running (5, 0) to (1, 0) and B running (2, 0) to (9, 0), A's last point wins with
// 1, so A is cut backwards and leaves the tool at (5, 0). B's first point is then nearer (9
// against 16), so B runs forwards and ends at (9, 0).
std::vector<NEAREST_END> OrderNearestEnd(const std::vector<POLYLINE_ENDS>& ends, double& px,
                                         double& py) {
    std::vector<NEAREST_END> order;
    order.reserve(ends.size());
    std::vector<int32_t> left(ends.size());
    for (size_t i = 0; i < ends.size(); ++i)
        left[i] = static_cast<int32_t>(i);
    while (!left.empty()) {
        double best = 1e20;
        size_t found = left.size();
        bool fromLast = false;
        // With the strict comparison, a tie goes to the entry seen first, which is the higher
        // index. A closed polyline, whose two ends coincide, is therefore cut from its first
        // point.
        for (size_t k = left.size(); k-- > 0;) {
            const POLYLINE_ENDS& e = ends[static_cast<size_t>(left[k])];
            const double d1 = (e.x1 - px) * (e.x1 - px) + (e.y1 - py) * (e.y1 - py);
            if (d1 < best) {
                best = d1;
                found = k;
                fromLast = false;
            }
            const double d2 = (e.x2 - px) * (e.x2 - px) + (e.y2 - py) * (e.y2 - py);
            if (d2 < best) {
                best = d2;
                found = k;
                fromLast = true;
            }
        }
        // Nothing beat the starting limit, which happens when each remaining squared distance is
        // 1e20 or more, or not a number. The loop has to stop here, because found is not a valid
        // index; the remaining polylines stay out of the order.
        if (found == left.size())
            break;
        const POLYLINE_ENDS& e = ends[static_cast<size_t>(left[found])];
        order.push_back({left[found], fromLast});
        px = fromLast ? e.x1 : e.x2;
        py = fromLast ? e.y1 : e.y2;
        // Erasing keeps the rest in index order, which the tie rule relies on; swapping in the
        // last entry would change the cutting order.
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(found));
    }
    return order;
}

} // namespace meridal

namespace {

// The layer's polylines, copied so that the order can take them out.
std::vector<VORONOI_POLYLINE_RC> Polylines(CNCVector& layer) {
    std::vector<VORONOI_POLYLINE_RC> out;
    Tarray* list = layer.ArrayForcedInsulation;
    if (!list)
        return out;
    list->Lock();
    VORONOI_POLYLINE_RC p;
    // Records without points are dropped here, so WriteForced can read the first and last point of
    // each entry without testing again.
    for (int32_t i = 0; i < list->count; ++i)
        if (list->GetFromIndex(i, &p) && p.points && p.count > 0)
            out.push_back(p);
    list->UnLock();
    return out;
}

// Region polygons count only while one of the two mechanical-layer flags is on; user rectangles
// count regardless of the flags.
bool SelectionInUse() {
    return CNCSelect && (CNCSelect->UserRectCount() > 0 ||
                         ((fUseMechanicalLayerAsRegion || fUseMechanicalLayerAsRegionCutout) &&
                          CNCSelect->RegionPolygonCount() > 0));
}

// Guards moves that reuse the current X and Y: while either still holds the no-value marker, it
// must not be passed on as a coordinate.
bool Known() {
    return cnc_X != kGCodeNoValue && cnc_Y != kGCodeNoValue;
}

// Writes the program frame and the polylines in nearest-end order; cut is
// handed each polyline's points (layer pixels, rotated) in cutting order.
template <typename Cut>
bool WriteForced(CNCVector* layer, bool bottom, int continuation, bool selection, Cut cut) {
    if (!layer)
        return false;
    std::vector<VORONOI_POLYLINE_RC> lines = Polylines(*layer);
    // Leaves before the frame is started, so a layer without usable polylines adds nothing to the
    // program.
    if (lines.empty())
        return false;
    layer->GCodeMirror = bottom ? 1 : 0;
    layer->GCode_Start_Layer_Gerber(continuation, 0);
    const MAIN_TOOL_TABLE_STRUCT& t = mtts_insulate_tool[0];
    const double plunge = t.PlungeRate > 0 ? t.PlungeRate : Get_PlungeRate(-1);
    const double feed = Get_FeedRate(t.FeedRate);
    OutputPrintf("( Forced Insulation - Begin )\r\n");
    std::vector<meridal::POLYLINE_ENDS> ends;
    ends.reserve(lines.size());
    // Points are stored as x, y pairs, so with a count of 3 the last point is at indexes 4 and 5.
    // A single-point polyline gets two equal ends.
    for (const auto& l : lines)
        ends.push_back({l.points[0], l.points[1], l.points[2 * (l.count - 1)],
                        l.points[2 * (l.count - 1) + 1]});
    double px = 0, py = 0;
    const auto order = meridal::OrderNearestEnd(ends, px, py);
    int written = 0;
    const bool inUse = selection && SelectionInUse();
    for (const auto& o : order) {
        const VORONOI_POLYLINE_RC& l = lines[static_cast<size_t>(o.index)];
        if (inUse && !layer->IsInsideCNCSelect(&l))
            continue;
        std::vector<double> pts(static_cast<size_t>(l.count) * 2);
        for (int32_t k = 0; k < l.count; ++k) {
            // Backward cutting only reverses the reading index: with 4 points, k = 0 reads point 3
            // and k = 3 reads point 0. The cut functions thus need no notion of direction.
            const int32_t s = o.fromLast ? l.count - 1 - k : k;
            double x = l.points[2 * s], y = l.points[2 * s + 1];
            layer->GCodeRotate(x, y);
            pts[2 * k] = x;
            pts[2 * k + 1] = y;
        }
        if (cut(*layer, pts, plunge, feed))
            ++written;
    }
    OutputPrintf("( Forced Insulation - End )\r\n");
    return written > 0;
}

// Goes to the first point at rapid height, plunges there, follows the other points at depth and
// lifts. The depth is negated because Z is negative below the surface. A single point gives just a
// plunge and a lift.
bool CutWhole(CNCVector& layer, const std::vector<double>& pts, double plunge, double feed) {
    const double safe = Get_RapidHeight(-1);
    const double z = -Get_RouteDepth(-1);
    layer.GCode_MoveTo_Fast(pts[0], pts[1], safe);
    layer.GCode_MoveTo_Slow(pts[0], pts[1], z, Get_PlungeRate(plunge));
    for (size_t k = 2; k + 1 < pts.size(); k += 2)
        layer.GCode_MoveTo_Slow(pts[k], pts[k + 1], z, feed);
    layer.GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
    return true;
}

// Clips segment by segment, and down records whether the tool is already at depth at the start of
// the next piece. A single-point polyline has no segment, so it writes nothing and returns false.
bool CutInWindow(CNCVector& layer, const std::vector<double>& pts, double plunge, double feed) {
    const double safe = Get_RapidHeight(-1);
    const double z = -Get_RouteDepth(-1);
    RECT_DOUBLE window = CRS.Rect;
    window = {std::min(window.x1, window.x2), std::min(window.y1, window.y2),
              std::max(window.x1, window.x2), std::max(window.y1, window.y2)};
    bool down = false;
    int written = 0;
    for (size_t k = 2; k + 1 < pts.size(); k += 2) {
        // The window is in machine coordinates, so each segment is converted for clipping and its
        // visible part converted back to layer coordinates for the moves.
        double x1 = layer.GCodeMachineX(pts[k - 2]), y1 = layer.GCodeMachineY(pts[k - 1]);
        double x2 = layer.GCodeMachineX(pts[k]), y2 = layer.GCodeMachineY(pts[k + 1]);
        if (!clip_rect_line(window, x1, y1, x2, y2)) {
            down = false;
            continue;
        }
        const double ax = layer.GCodeLayerX(x1), ay = layer.GCodeLayerY(y1);
        const double bx = layer.GCodeLayerX(x2), by = layer.GCodeLayerY(y2);
        if (!down) {
            // Lifts straight up at the current position before travelling; otherwise the move to
            // the next piece would start with the tool still in the material.
            if (Known() && cnc_Z != safe)
                layer.GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
            layer.GCode_MoveTo_Fast(ax, ay, safe);
            layer.GCode_MoveTo_Slow(ax, ay, z, Get_PlungeRate(plunge));
            down = true;
        }
        layer.GCode_MoveTo_Slow(bx, by, z, feed);
        ++written;
        // Cut short by the window: the next visible piece starts anew.
        if (std::fabs(bx - pts[k]) > 0.5 || std::fabs(by - pts[k + 1]) > 0.5)
            down = false;
    }
    if (written > 0 && Known())
        layer.GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
    return written > 0;
}

} // namespace

// The decision rests on the polyline's points, rotated and converted to machine coordinates as
// they are for cutting. One point outside rejects the whole polyline; with no selection object
// every non-empty polyline passes.
bool CNCVector::IsInsideCNCSelect(const VORONOI_POLYLINE_RC* polyline) {
    if (!polyline || !polyline->points || polyline->count <= 0)
        return false;
    if (!CNCSelect)
        return true;
    for (int32_t k = 0; k < polyline->count; ++k) {
        double x = polyline->points[2 * k], y = polyline->points[2 * k + 1];
        GCodeRotate(x, y);
        if (!CNCSelect->IsInSide(GCodeMachineX(x), GCodeMachineY(y)))
            return false;
    }
    return true;
}

namespace meridal {

bool ForcedInsulationStd(CNCVector* layer, bool bottom, int continuation) {
    return WriteForced(layer, bottom, continuation, true, CutWhole);
}

// Passes false for selection because CutInWindow trims each polyline itself, so none is rejected
// as a whole beforehand.
bool ForcedInsulationClip(CNCVector* layer, bool bottom, int continuation) {
    return WriteForced(layer, bottom, continuation, false, CutInWindow);
}

void InstallForcedInsulationWriters() {
    ForcedInsulationWriters().Std = &ForcedInsulationStd;
    ForcedInsulationWriters().Clip = &ForcedInsulationClip;
}

} // namespace meridal
