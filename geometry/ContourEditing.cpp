// Contour editing on a mechanical layer: the point test, picking contours by
// click and rectangle, and the visible flag and tool of the picked contours.
// Every walk holds the contour list's lock, since the tool-path workers and
// the program writers read the same list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/BatchDraw.h"

namespace {

// While this bit is set in DisplayFlags, ContourPenWidth returns 0 for every tool.
constexpr uint32_t kThinLines = 0x4000;

int32_t Round(double v) {
    int32_t r = 0;
    meridal::ScreenCoord(v, r);
    return r;
}

// Squared distance of P from the segment p1 p2, or a negative value when the
// foot of the perpendicular lies outside the segment.
bool SegmentHit(double px, double py, double x1, double y1, double x2, double y2, double tol) {
    // The test needs no direction vector: it works from the squared distances d1 and d2 to the two
    // ends. The result is a plain hit or miss, and the comparison with tol is strict, so a point
    // exactly tol away is a miss.
    const double l = std::hypot(x2 - x1, y2 - y1);
    const double d1 = (px - x1) * (px - x1) + (py - y1) * (py - y1);
    // A segment this short would make the division by l below meaningless, so it counts as a
    // single point at its first end.
    if (l <= 1e-8)
        return std::sqrt(d1) < tol;
    const double d2 = (px - x2) * (px - x2) + (py - y2) * (py - y2);
    // By the law of cosines t is how far along the segment the foot of the perpendicular lies. For
    // a segment from (0,0) to (10,0) and P at (3,4), d1 is 25 and d2 is 65, so t is (-40 / 10 +
    // 10) * 0.5 = 3. Then h is 25 - 9 = 16 and the distance is 4.
    const double t = ((d1 - d2) / l + l) * 0.5;
    if (t < 0 || t > l)
        return false;
    double h = d1 - t * t;
    if (h < 0) {
        // Rounding on a point right on the line; a clearly negative value is
        // no distance at all.
        if (h <= -1e-6)
            return false;
        h = 0;
    }
    return std::sqrt(h) < tol;
}

} // namespace

// Walks the stream element by element and stops at the first line within tolerance. Arcs are not
// measured; they only carry the current point forward. The first point is remembered because a
// closed contour may end short of its start, and the gap between them is then tested as one more
// segment.
bool CNCVector::IsPointOnVectorRecord(const uint8_t* stream, int32_t count, bool closed, double x,
                                      double y, double tolerance, int32_t length) const {
    if (!stream || count <= 0 || length <= 0)
        return false;
    double firstX = 0, firstY = 0, curX = 0, curY = 0;
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line;
        ARC_INFO_STRUCT arc;
        at = meridal::ReadElement(stream, length, at, &tag, &line, &arc);
        if (at < 0)
            return false; // a damaged stream: nothing past the fault is read
        if (tag == kElementArc) {
            if (i == 0) {
                firstX = arc.StartX;
                firstY = arc.StartY;
            }
            curX = Mirror ? arc.StartX : arc.EndX;
            curY = Mirror ? arc.StartY : arc.EndY;
            continue;
        }
        if (i == 0) {
            firstX = line.x1;
            firstY = line.y1;
        }
        if (SegmentHit(x, y, line.x1, line.y1, line.x2, line.y2, tolerance))
            return true;
        curX = line.x2;
        curY = line.y2;
    }
    return closed && count >= 2 && SegmentHit(x, y, curX, curY, firstX, firstY, tolerance);
}

// Half a width, since the distance is measured from the path itself to either side. With a
// CutToolWidth of 10, a click less than 5 units off the path is a hit.
double CNCVector::ContourTolerance(int32_t toolId) const {
    if (BitmapMode == 1 && toolId == 0)
        return 0.5 * DIS.ToolWidth;
    return 0.5 * DIS.CutToolWidth;
}

// The margin must not be smaller than the tolerance, or the box test would reject points that the
// exact test accepts. The extra 2 also covers the fraction lost when the click is cut to whole
// units. A tolerance of 5 gives a margin of 7.
int32_t CNCVector::ContourBoxMargin(int32_t toolId) const {
    return static_cast<int32_t>(std::floor(ContourTolerance(toolId) + 0.5)) + 2;
}

int32_t CNCVector::ContourPenWidth(int32_t toolId) const {
    if (DIS.DisplayFlags & kThinLines)
        return 0;
    const double w = toolId == 9 ? DIS.CutToolWidth : DIS.ToolWidth;
    // One is taken off the scaled width, and the result is held at 0 or above. A width of 10 at a
    // PenScale of 0.5 gives 4; a width that rounds to 0 stays 0 instead of becoming -1.
    return std::max(0, Round(w * DIS.PenScale) - 1);
}

void CNCVector::RedrawEditedContour(const POLYLINE_VECTOR_STRUCT& c, bool overlaySelection) {
    SetContourColor(&c.Mech);
    SetCurrentPenWidth(ContourPenWidth(c.Mech.ToolId));
    // The count is raised to at least 0 before the cast, because a negative value would turn into
    // a huge unsigned one.
    DrawVectorRecords(c.Stream, static_cast<unsigned long>(std::max(c.Count, 0)), c.Closed,
                      c.StreamLength);
    // The selection goes on last, as a line of pen width 0 over the contour's own stroke, so that
    // both stay visible.
    if (overlaySelection) {
        SetCurrentPenColor(meridal::ColorByKey("Rubout selection"));
        SetCurrentPenWidth(0);
        DrawVectorRecords(c.Stream, static_cast<unsigned long>(std::max(c.Count, 0)), c.Closed,
                          c.StreamLength);
    }
}

bool CNCVector::SelectVectorContour(int32_t x, int32_t y) {
    if (!ArrayPolyVectorAll)
        return false;
    double lx = x, ly = y;
    Screen2ObjectXY(lx, ly);
    return SelectVectorContour_Ex(lx, ly);
}

// Changes at most one contour: the first in list order that passes both tests. Every return after
// Lock has to release the list first.
bool CNCVector::SelectVectorContour_Ex(double x, double y) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list)
        return false;
    list->Lock();
    // Clamping comes before the cast because converting a double outside the int32_t range is
    // undefined. These whole numbers serve the quick box test only; the exact test takes the
    // unrounded x and y.
    const int32_t px = static_cast<int32_t>(std::clamp(x, -2e9, 2e9));
    const int32_t py = static_cast<int32_t>(std::clamp(y, -2e9, 2e9));
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->GetFromIndex(i, &c))
            continue;
        const int32_t m = ContourBoxMargin(c.Mech.ToolId);
        if (px < c.MinX - m || px > c.MaxX + m || py < c.MinY - m || py > c.MaxY + m)
            continue;
        if (!IsPointOnVectorRecord(c.Stream, c.Count, c.Closed, x, y,
                                   ContourTolerance(c.Mech.ToolId), c.StreamLength))
            continue;
        // A picture layer's click picks the contour for the tool and
        // visibility commands; a Gerber outline's click switches it on or off.
        if (BitmapMode == 1)
            c.Mech.Selected = c.Mech.Selected ? 0 : 1;
        else
            c.Mech.Visible = c.Mech.Visible ? 0 : 1;
        // c is a working record, so the new flag reaches the list only through this call.
        list->SetFromIndex(i, &c);
        StartDraw(false);
        RedrawEditedContour(c, BitmapMode == 1 && c.Mech.Selected);
        EndDraw(false);
        list->UnLock();
        return true;
    }
    list->UnLock();
    return false;
}

// Selects the contours whose whole box lies in the rectangle, and returns how many changed state,
// not how many are selected. With exclusive set, the ones outside lose their selection; otherwise
// they keep it.
int32_t CNCVector::SelectVectorContour(const tagRECT* rect, bool exclusive) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list || !rect)
        return 0;
    double x0 = rect->left, y0 = rect->top, x1 = rect->right, y1 = rect->bottom;
    Screen2ObjectXY(x0, y0);
    Screen2ObjectXY(x1, y1);
    const double r0x = std::floor(x0 + 0.5), r0y = std::floor(y0 + 0.5);
    const double r1x = std::floor(x1 + 0.5), r1y = std::floor(y1 + 0.5);
    // The corners are sorted after the conversion, since the rectangle may be dragged in any
    // direction and the conversion may turn an axis round.
    const double minX = std::min(r0x, r1x), maxX = std::max(r0x, r1x);
    const double minY = std::min(r0y, r1y), maxY = std::max(r0y, r1y);
    int32_t changed = 0;
    list->Lock();
    StartDraw(false);
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->GetFromIndex(i, &c))
            continue;
        // The edges count as inside: a contour from 100 to 200 fits a rectangle from 100 to 250,
        // but one from 99 to 200 does not.
        const bool inside =
            c.MinX >= minX && c.MaxX <= maxX && c.MinY >= minY && c.MaxY <= maxY;
        uint8_t want = c.Mech.Selected;
        if (inside)
            want = 1;
        else if (exclusive)
            want = 0;
        if (want == c.Mech.Selected)
            continue;
        c.Mech.Selected = want;
        list->SetFromIndex(i, &c);
        // A newly selected contour needs only the thin overlay on top. A deselected one is drawn
        // again in its own colour and width to cover the overlay.
        if (want) {
            SetCurrentPenColor(meridal::ColorByKey("Rubout selection"));
            SetCurrentPenWidth(0);
            DrawVectorRecords(c.Stream, static_cast<unsigned long>(std::max(c.Count, 0)), c.Closed,
                              c.StreamLength);
        } else {
            RedrawEditedContour(c, false);
        }
        ++changed;
    }
    EndDraw(false);
    list->UnLock();
    return changed;
}

// Shared walk behind the setters below. The edit callback changes the record and must return true
// only when it did, because that result decides whether the record is written back, counted and
// redrawn.
int32_t CNCVector::EditContours(bool redraw, bool selectedOnly,
                                bool (*edit)(MECHANICAL_POLYLINE_STRUCT& m, int32_t arg),
                                int32_t arg) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list)
        return 0;
    int32_t changed = 0;
    list->Lock();
    if (redraw)
        StartDraw(false);
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        // The order of the tests matters: edit runs only on a record that was read and, with
        // selectedOnly, is selected.
        if (!list->GetFromIndex(i, &c) || (selectedOnly && !c.Mech.Selected) || !edit(c.Mech, arg))
            continue;
        list->SetFromIndex(i, &c);
        ++changed;
        if (redraw)
            RedrawEditedContour(c, c.Mech.Selected != 0);
    }
    if (redraw)
        EndDraw(false);
    list->UnLock();
    return changed;
}

namespace {

// arg: 2 toggles, else the value. True when the flag changed.
bool SetFlag(uint8_t& flag, int32_t arg) {
    // A toggle always differs from the old value, so it always reports a change. A set value is
    // brought to 0 or 1 first, so setting a flag that is already 1 returns false.
    const uint8_t want = arg == 2 ? (flag ? 0 : 1) : (arg ? 1 : 0);
    if (want == flag)
        return false;
    flag = want;
    return true;
}

} // namespace

// Goes over all contours, since limiting it to selected ones would make it impossible to select
// anything. The lambda captures nothing, as EditContours takes a plain function pointer; the value
// travels in arg.
int32_t CNCVector::SetSelectedVectorContour(bool redraw, bool toggle, bool value) {
    return EditContours(
        redraw, false,
        [](MECHANICAL_POLYLINE_STRUCT& m, int32_t arg) { return SetFlag(m.Selected, arg); },
        toggle ? 2 : (value ? 1 : 0));
}

// Only selected contours are touched. A toggle flips each one by itself, so a mixed selection
// stays mixed with the states exchanged.
int32_t CNCVector::SetVisibleVectorContour(bool redraw, bool toggle, bool value) {
    return EditContours(
        redraw, true,
        [](MECHANICAL_POLYLINE_STRUCT& m, int32_t arg) { return SetFlag(m.Visible, arg); },
        toggle ? 2 : (value ? 1 : 0));
}

int32_t CNCVector::SetSelectedVectorContourToolId(bool redraw, int32_t toolId) {
    return EditContours(
        redraw, true,
        [](MECHANICAL_POLYLINE_STRUCT& m, int32_t tool) {
            // A contour that already has the tool is neither counted nor redrawn.
            if (m.ToolId == tool)
                return false;
            m.ToolId = tool;
            return true;
        },
        toolId);
}

bool CNCVector::AddTab(double px, double py, double ax, double ay, double bx, double by,
                       int32_t toolId) {
    // The coordinates are divided by the resolution, with 1000 standing in when DPI is not
    // positive. At 1000, ends at 2000 and 4000 are stored as 2 and 4, and their midpoint as 3.
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    if (!ArrayTabs)
        ArrayTabs = new Tarray(sizeof(TAB_INFO_STRUCT), 1, 10);
    TAB_INFO_STRUCT t;
    std::memset(&t, 0, sizeof t);
    t.PX = px / dpi;
    t.PY = py / dpi;
    t.AX = ax / dpi;
    t.AY = ay / dpi;
    t.BX = bx / dpi;
    t.BY = by / dpi;
    t.MX = (t.AX + t.BX) * 0.5;
    t.MY = (t.AY + t.BY) * 0.5;
    t.ToolId = toolId;
    // The key is the current count plus one, so the first tab gets key 1.
    return ArrayTabs->Insert(static_cast<uint64_t>(ArrayTabs->count) + 1, &t) != 0;
}
