// A polyline drawing's route program: its polylines nearest-first, each
// entered from its nearer end, limited to the machining region (whole
// polylines) and cut against the machining window (segment by segment).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/PNCOrder.h"
#include "gcodegen/VectorClip.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "project/JobTools.h"

namespace {

// The tool counts as at a point within this distance, layer dots.
constexpr double kAtPoint = 0.5;

// True once a move has set both coordinates. The exact comparison works because the mark is
// assigned, not computed.
bool Known() { return cnc_X != kGCodeNoValue && cnc_Y != kGCodeNoValue; }

// The cutting depth below the surface and the rapid height of the current
// mode, inches.
std::pair<double, double> Depths() { return {Get_RouteDepth(-1), Get_RapidHeight(-1)}; }

// A polyline element in layer dots, mirrored and rotated with the layer.
struct DotElement {
    // The tag tells which of the two structures below holds the element.
    uint16_t tag = 0;
    PNCCLASS_LINE_INFO_STRUCT line{};
    PNCCLASS_ARC_INFO_STRUCT arc{};
};

// A private copy of a polyline's stream (reversed when asked); the stored
// polyline stays as it is.
class StreamCopy {
public:
    StreamCopy(const POLYLINE_PNCCLASS_STRUCT& r, bool reversed) : rec_(r) {
        // The member copy has just taken over the stored polyline's pointer. It must be cleared
        // before the early returns, or the destructor would free a stream that belongs to the
        // drawing.
        rec_.Stream = nullptr;
        if (!r.Stream || r.StreamLength == 0)
            return;
        rec_.Stream = static_cast<uint8_t*>(__farmalloc(r.StreamLength));
        if (!rec_.Stream)
            return;
        std::memcpy(rec_.Stream, r.Stream, r.StreamLength);
        // A copy that cannot be reversed is dropped rather than used in the wrong direction. Get
        // and the destructor both look at Stream afterwards, so the free has to leave it null.
        if (reversed && !PNCClassRecordReverse(&rec_))
            __farfree_Ex1(&rec_.Stream);
    }
    ~StreamCopy() { __farfree_Ex1(&rec_.Stream); }
    StreamCopy(const StreamCopy&) = delete;
    StreamCopy& operator=(const StreamCopy&) = delete;
    // Null stands for an empty stream, failed memory or a failed reversal; PNCClassRecord2GCode
    // then writes nothing.
    const POLYLINE_PNCCLASS_STRUCT* Get() const { return rec_.Stream ? &rec_ : nullptr; }

private:
    POLYLINE_PNCCLASS_STRUCT rec_;
};

} // namespace

bool CNCVector::IsPNCClass() { return PNCClass != nullptr; }

// The element at offset in layer dots; -1 at the end of the usable elements.
static int64_t ReadDots(const CNCVector& layer, const POLYLINE_PNCCLASS_STRUCT* r, uint32_t at,
                        DotElement& e) {
    const int64_t next =
        meridal::ReadPNCElement(r->Stream, r->StreamLength, at, &e.tag, &e.line, &e.arc);
    if (next < 0)
        return next;
    if (e.tag == kPNCElementLine) {
        layer.PNCPointToDots(e.line.x1, e.line.y1);
        layer.PNCPointToDots(e.line.x2, e.line.y2);
        return next;
    }
    PNCCLASS_ARC_INFO_STRUCT& a = e.arc;
    layer.PNCPointToDots(a.StartX, a.StartY);
    layer.PNCPointToDots(a.EndX, a.EndY);
    layer.PNCPointToDots(a.CenterX, a.CenterY);
    // The radius is a length, so it takes the scale but neither mirror nor rotation: 0.05 at 1000
    // DPI becomes 50 dots.
    a.Radius *= layer.DIS.DPI;
    if (layer.Rotated) {
        // A full circle gets its angles anew from the points already turned above; the minus sign
        // makes a start 10 dots along +Y from the center read as -pi/2. Other arcs keep their
        // stored sweep, since both angles shift by the same RotAngle. In an unrotated layer the
        // stored angles stay.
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

// Decides for the polyline as a whole: one end point outside the region rejects all of it. Points
// are compared in machine coordinates, hence the conversion from layer dots. Without a region, or
// without a stream, the answer is true.
bool CNCVector::IsInsideCNCSelect(const POLYLINE_PNCCLASS_STRUCT* r) {
    if (!CNCSelect)
        return true;
    if (!r || !r->Stream)
        return true;
    auto inside = [&](double x, double y) {
        return CNCSelect->IsInSide(GCodeMachineX(x), GCodeMachineY(y));
    };
    uint32_t at = 0;
    for (int32_t i = 0; i < r->Count; ++i) {
        DotElement e;
        const int64_t next = ReadDots(*this, r, at, e);
        if (next < 0)
            break;
        const bool line = e.tag == kPNCElementLine;
        // The start point is tested for the first element alone; from then on each element adds
        // its end point.
        if (i == 0 && !(line ? inside(e.line.x1, e.line.y1) : inside(e.arc.StartX, e.arc.StartY)))
            return false;
        if (!(line ? inside(e.line.x2, e.line.y2) : inside(e.arc.EndX, e.arc.EndY)))
            return false;
        at = static_cast<uint32_t>(next);
    }
    return true;
}

int CNCVector::PNCClassRecord2GCode(const POLYLINE_PNCCLASS_STRUCT* r, double plunge,
                                   double feed, bool reversed) {
    if (!r)
        return 0;
    if (meridal::RegionSelectionActive() && !IsInsideCNCSelect(r))
        return 0;
    // The writers below work on this copy, so the reversal for cutting backwards does not reach
    // the stored polyline.
    StreamCopy copy(*r, reversed);
    if (!copy.Get())
        return 0;
    // PNCClassRecord2GCode_Std reads this flag to turn its arcs round. It has to be cleared after
    // the call so that it does not carry over to another polyline.
    PNCReversed = reversed ? 1 : 0;
    const int n = CRS.Enabled ? PNCClassRecord2GCode_Clip(copy.Get(), plunge, feed)
                              : PNCClassRecord2GCode_Std(copy.Get(), plunge, feed);
    PNCReversed = 0;
    return n;
}

// Rapids to the first point, plunges, cuts element by element and lifts at the end. Returns the
// number of elements written; an unreadable element ends the loop, and what was cut so far is
// still closed and lifted.
int CNCVector::PNCClassRecord2GCode_Std(const POLYLINE_PNCCLASS_STRUCT* r, double plunge,
                                       double feed) {
    if (!r || !r->Stream)
        return 0;
    const auto [D, H] = Depths();
    plunge = plunge > 0 ? plunge : Get_PlungeRate(-1);
    feed = Get_FeedRate(feed);
    double firstX = 0, firstY = 0;
    int written = 0;
    uint32_t at = 0;
    for (int32_t i = 0; i < r->Count; ++i) {
        DotElement e;
        const int64_t next = ReadDots(*this, r, at, e);
        if (next < 0)
            break;
        at = static_cast<uint32_t>(next);
        const bool line = e.tag == kPNCElementLine;
        // The first readable element supplies the start point, which is kept for closing the
        // contour below.
        if (written == 0) {
            firstX = line ? e.line.x1 : e.arc.StartX;
            firstY = line ? e.line.y1 : e.arc.StartY;
            GCode_MoveTo_Fast(firstX, firstY, H);
            GCode_MoveTo_Slow(firstX, firstY, -D, plunge);
        }
        if (line) {
            GCode_MoveTo_Slow(e.line.x2, e.line.y2, -D, feed);
        } else {
            const PNCCLASS_ARC_INFO_STRUCT& a = e.arc;
            // A polyline entered from its end runs its arcs the other way.
            const bool ccw = (GCodeMirror != 0) != (PNCReversed != 0);
            // ccw is true when exactly one of mirror and reversal applies. A bottom-side polyline
            // entered from its first point gives true; entered from its end, the two flips cancel
            // and it gives false.
            GCode_Arc(a.StartX, a.StartY, a.EndX, a.EndY, a.CenterX, a.CenterY, a.StartAngle,
                      a.EndAngle, a.FullCircle != 0, ccw, feed, 0, false);
        }
        ++written;
    }
    if (written == 0)
        return 0;
    // A closed polyline whose last element already ends exactly on the start needs no closing cut,
    // so no zero-length move is written.
    if (r->Closed && (cnc_X != firstX || cnc_Y != firstY))
        GCode_MoveTo_Slow(firstX, firstY, -D, feed);
    // Lifts straight up, because the remembered position is where the last cut ended.
    GCode_MoveTo_Fast(cnc_X, cnc_Y, H);
    return written;
}

int CNCVector::PNCClassRecord2GCode_Clip(const POLYLINE_PNCCLASS_STRUCT* r, double plunge,
                                        double feed) {
    if (!r || !r->Stream)
        return 0;
    const auto [D, H] = Depths();
    plunge = plunge > 0 ? plunge : Get_PlungeRate(-1);
    feed = Get_FeedRate(feed);
    // The corners may come in any order: (4, 3) and (1, 5) become the window 1, 3 to 4, 5.
    const RECT_DOUBLE window = {std::min(CRS.Rect.x1, CRS.Rect.x2),
                                std::min(CRS.Rect.y1, CRS.Rect.y2),
                                std::max(CRS.Rect.x1, CRS.Rect.x2),
                                std::max(CRS.Rect.y1, CRS.Rect.y2)};
    // The tolerance absorbs the rounding of the trip from layer to machine coordinates and back.
    // Before any move the coordinates hold the -1e20 mark, so no real point counts as near.
    auto near = [](double px, double py) {
        return std::fabs(cnc_X - px) <= kAtPoint && std::fabs(cnc_Y - py) <= kAtPoint;
    };
    // True while the tool is down from the previous visible segment, so a segment that continues
    // there needs no new plunge.
    bool joined = false;
    int written = 0;
    uint32_t at = 0;
    for (int32_t i = 0; i < r->Count; ++i) {
        DotElement e;
        const int64_t next = ReadDots(*this, r, at, e);
        if (next < 0)
            break;
        at = static_cast<uint32_t>(next);
        if (e.tag != kPNCElementLine)
            continue; // arcs are not cut against the window
        double x1 = GCodeMachineX(e.line.x1), y1 = GCodeMachineY(e.line.y1);
        double x2 = GCodeMachineX(e.line.x2), y2 = GCodeMachineY(e.line.y2);
        // A segment wholly outside breaks the chain: the next visible one must lift, travel and
        // plunge, even if it begins close to the tool.
        if (!clip_rect_line(window, x1, y1, x2, y2)) {
            joined = false;
            continue;
        }
        double ax = GCodeLayerX(x1), ay = GCodeLayerY(y1);
        double bx = GCodeLayerX(x2), by = GCodeLayerY(y2);
        // Cuts the segment backwards when the tool already stands at its far end. With the tool at
        // (50, 0), a segment from (80, 0) to (50, 0) is cut from 50 to 80.
        if (!near(ax, ay) && near(bx, by)) {
            std::swap(ax, bx);
            std::swap(ay, by);
        }
        if (!near(ax, ay) || !joined) {
            // Lifts where the tool stands before travelling sideways, so the rapid does not drag
            // through the material. The lift is skipped when the tool is already above the start
            // at rapid height, or has no known position.
            if (Known() && !(cnc_X == ax && cnc_Y == ay && cnc_Z == H))
                GCode_MoveTo_Fast(cnc_X, cnc_Y, H);
            GCode_MoveTo_Fast(ax, ay, H);
            GCode_MoveTo_Slow(ax, ay, -D, plunge);
            joined = true;
        }
        GCode_MoveTo_Slow(bx, by, -D, feed);
        ++written;
    }
    if (Known())
        GCode_MoveTo_Fast(cnc_X, cnc_Y, H);
    return written;
}

// Writes the program for tool index 0 and refuses others. Returns false as well when no element
// was written, for instance because every polyline lies outside the region.
bool CNCVector::GCode_Generate_PNCClass(bool bottom, int layerNumber, int toolIndex) {
    if (!PNCClass || !PNCClass->ArrayPolylines || toolIndex != 0)
        return false;
    // Must be set before the polylines are written, since the arc direction in
    // PNCClassRecord2GCode_Std depends on it.
    GCodeMirror = bottom ? 1 : 0;
    SetPNCTextMirror();
    Tarray* list = PNCClass->ArrayPolylines;
    // The lock spans both loops, because the keys collected in the first are looked up again in
    // the second.
    list->Lock();
    std::vector<meridal::PNC_ORDER_CANDIDATE> cand;
    cand.reserve(static_cast<size_t>(list->count));
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!list->GetFromIndex(i, &r))
            continue;
        meridal::PNC_ORDER_CANDIDATE c{};
        c.key = list->GetKey2(i);
        c.hasFirst = GetFirstPoint_PNCClass(&r, &c.fx, &c.fy, DIS.DPI);
        // A closed polyline offers no last point, so it can be entered at its first point alone
        // and is not reversed.
        c.hasLast = !r.Closed && GetLastPoint_PNCClass(&r, &c.lx, &c.ly, DIS.DPI);
        cand.push_back(c);
    }
    GCode_Start_Layer_Gerber(layerNumber, 0);
    const MAIN_TOOL_TABLE_STRUCT& tool = mtts_insulate_tool[0];
    // The rates of tool 0 win when positive; otherwise the rate of the current mode applies.
    const double plunge = tool.PlungeRate > 0 ? tool.PlungeRate : Get_PlungeRate(-1);
    const double feed = Get_FeedRate(tool.FeedRate > 0 ? tool.FeedRate : 0.0);
    int count = 0;
    for (const meridal::PNC_ORDER_STEP& s : meridal::OrderPNCNearestFirst(cand, 0, 0)) {
        POLYLINE_PNCCLASS_STRUCT r{};
        if (!list->GetFromKey2(s.key, &r))
            continue;
        count += PNCClassRecord2GCode(&r, plunge, feed, s.reversed);
    }
    list->UnLock();
    return count > 0;
}

namespace meridal {

// Greedy search: each step scans all remaining candidates and compares squared distances, which
// saves the root without changing the order. The work grows with the square of the count.
std::vector<PNC_ORDER_STEP> OrderPNCNearestFirst(const std::vector<PNC_ORDER_CANDIDATE>& cand,
                                                 double px, double py) {
    std::vector<PNC_ORDER_CANDIDATE> left(cand);
    std::vector<PNC_ORDER_STEP> order;
    order.reserve(left.size());
    while (!left.empty()) {
        double best = 1e20;
        size_t found = left.size();
        bool fromEnd = false;
        // Running downwards with a strict comparison lets the higher index keep a tie. Within one
        // polyline the first point is tested before the last, so equal distances mean no reversal.
        for (size_t i = left.size(); i-- > 0;) {
            const PNC_ORDER_CANDIDATE& c = left[i];
            if (!c.hasFirst)
                continue;
            double dx = c.fx - px, dy = c.fy - py;
            double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = i;
                fromEnd = false;
            }
            if (c.hasLast) {
                dx = c.lx - px;
                dy = c.ly - py;
                d = dx * dx + dy * dy;
                if (d < best) {
                    best = d;
                    found = i;
                    fromEnd = true;
                }
            }
        }
        // No remaining candidate has a first point closer than the starting limit; these are left
        // out of the order.
        if (found == left.size())
            break;
        // This reference points into left, so the key and the new position must be taken before
        // the erase below.
        const PNC_ORDER_CANDIDATE& c = left[found];
        order.push_back({c.key, fromEnd});
        // The next search starts where the tool leaves the polyline. From (0, 0), an open one
        // running (10, 0) to (3, 0) has squared distances 100 and 9, is entered from its end and
        // leaves the tool at (10, 0).
        if (!c.hasLast) {
            px = c.fx;
            py = c.fy;
        } else if (fromEnd) {
            px = c.fx;
            py = c.fy;
        } else {
            px = c.lx;
            py = c.ly;
        }
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(found));
    }
    return order;
}

} // namespace meridal
