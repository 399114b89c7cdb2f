// A traced bitmap as an RS-274X file of filled regions, nested by
// containment: outlines dark, holes clear, islands in holes dark again.
#include "output/BitmapToGerber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"

using gerber_writer::Append;

namespace {

struct Box {
    ClipperLib::cInt x0, y0, x1, y1;
};

// Needs at least one point, since the first one seeds all four edges; the export keeps only paths
// of more than two points.
Box BoxOf(const ClipperLib::Path& p) {
    Box b{p[0].X, p[0].Y, p[0].X, p[0].Y};
    for (const ClipperLib::IntPoint& q : p) {
        b.x0 = std::min(b.x0, q.X);
        b.y0 = std::min(b.y0, q.Y);
        b.x1 = std::max(b.x1, q.X);
        b.y1 = std::max(b.y1, q.Y);
    }
    return b;
}

// Edges count as overlapping, so boxes that merely touch still go on to the exact point test.
bool Overlap(const Box& a, const Box& b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Whole dots, the fraction dropped; false for a point no path can hold.
bool ToIntPoint(double x, double y, ClipperLib::IntPoint& p) {
    // Written as a negated "less than" so that NaN fails too. The cast then drops the fraction
    // toward zero: 2.7 gives 2 and -2.7 gives -2.
    if (!(std::fabs(x) < 1e15 && std::fabs(y) < 1e15))
        return false;
    p = ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(x), static_cast<ClipperLib::cInt>(y));
    return true;
}

} // namespace

bool meridal::ExportBitmapVectorRecord2Path(CNCVector& l, const POLYLINE_VECTOR_STRUCT& c,
                                            ClipperLib::Path& path) {
    path.clear();
    // A refused contour leaves the path empty, because it was cleared before this test.
    if (l.Kind == 2 && !c.Mech.Visible)
        return false;
    if (!c.Stream || c.Count <= 0)
        return false;
    int32_t at = 0;
    bool any = false;
    auto add = [&](double x, double y) {
        if (l.Rotated) {
            // A positive angle turns clockwise with y up: with RotCos 0 and RotSin 1, the point
            // (10, 0) about the origin becomes (0, -10). It works on the unrounded coordinates, so
            // the fraction is dropped only once.
            const double dx = x - l.RotCenterX, dy = y - l.RotCenterY;
            x = l.RotCenterX + l.RotCos * dx + l.RotSin * dy;
            y = l.RotCenterY + l.RotCos * dy - l.RotSin * dx;
        }
        ClipperLib::IntPoint p;
        // Short steps can fall on the same dot once the fraction is gone, so a repeat of the
        // previous point is skipped. A point out of range is left out and the contour goes on
        // without it.
        if (ToIntPoint(x, y, p) && (path.empty() || !(path.back() == p)))
            path.push_back(p);
    };
    for (int32_t k = 0; k < c.Count; ++k) {
        uint16_t tag = 0;
        LINE_INFO_STRUCT line;
        ARC_INFO_STRUCT arc;
        const int32_t next = meridal::ReadElement(c.Stream, c.StreamLength, at, &tag, &line, &arc);
        // A failed read ends the walk but keeps the points gathered so far.
        if (next < 0)
            break;
        at = next;
        if (tag == kElementLine) {
            // Elements are taken as joined end to start, so only the first one contributes its
            // start point.
            if (path.empty())
                add(line.x1, line.y1);
            add(line.x2, line.y2);
            any = true;
            continue;
        }
        // Arcs are followed by chords, so a round hole stays round.
        if (path.empty())
            add(arc.StartX, arc.StartY);
        const double r = std::hypot(arc.StartX - arc.CenterX, arc.StartY - arc.CenterY);
        double a0 = std::atan2(arc.StartY - arc.CenterY, arc.StartX - arc.CenterX);
        double a1 = std::atan2(arc.EndY - arc.CenterY, arc.EndX - arc.CenterX);
        const bool up = arc.Direction != 0;
        // atan2 gives angles within half a turn either way of zero, so the end is moved by whole
        // turns until it lies on the side the arc runs to. Rising from 170 to -170 degrees, the
        // end becomes 190 and the sweep 20. Equal angles without the FullCircle flag also become a
        // whole turn.
        if (arc.FullCircle)
            a1 = up ? a0 + 2 * M_PI : a0 - 2 * M_PI;
        else if (up)
            while (a1 <= a0)
                a1 += 2 * M_PI;
        else
            while (a1 >= a0)
                a1 -= 2 * M_PI;
        const int32_t m = gerber_writer::ChordSegments(r, a0, a1);
        // Only the inner chord points are computed; the end comes from the record itself, so
        // rounding in the cosine and sine cannot open a gap to the next element.
        for (int32_t s = 1; s < m; ++s) {
            const double a = a0 + (a1 - a0) * s / m;
            add(arc.CenterX + r * std::cos(a), arc.CenterY + r * std::sin(a));
        }
        add(arc.EndX, arc.EndY);
    }
    if (c.Closed && !path.empty() && !(path.back() == path.front()))
        path.push_back(path.front());
    // One line element is enough for true, however short the path, so the caller checks the size
    // itself.
    return any || path.size() > 2;
}

bool meridal::ExportBitmapCreatePaths(CNCVector& l, ClipperLib::Paths& paths) {
    paths.clear();
    Tarray* list = l.ArrayPolyVectorAll;
    if (!list || list->count == 0)
        return false;
    // The records are copied but their stream pointers still lead into the list's data, so the
    // lock is held until the last contour is converted. Contours are then taken from last to
    // first, and open ones are skipped.
    std::vector<POLYLINE_VECTOR_STRUCT> copy;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_VECTOR_STRUCT c{};
        if (list->GetFromIndex(i, &c))
            copy.push_back(c);
    }
    // The streams stay the list's: they are read under its lock.
    for (size_t i = copy.size(); i-- > 0;) {
        if (!copy[i].Closed)
            continue;
        ClipperLib::Path path;
        if (ExportBitmapVectorRecord2Path(l, copy[i], path) && path.size() > 2)
            paths.push_back(std::move(path));
    }
    list->UnLock();
    return !paths.empty();
}

bool meridal::ExportBitmap2GerberPath(const ClipperLib::Path& path, bool dark, std::string& text,
                                      double fx, double fy) {
    if (path.size() < 3)
        return false;
    auto out = [](double v, int64_t& o) {
        // Five decimals, as the %FSLAX25Y25*% header line declares: 1.234567 inches becomes
        // 123457. The negated range test also refuses NaN.
        const double r = std::floor(v * 100000 + 0.5);
        if (!(r >= INT32_MIN && r <= INT32_MAX))
            return false;
        o = static_cast<int64_t>(r);
        return true;
    };
    std::vector<std::pair<int64_t, int64_t>> pts;
    pts.reserve(path.size());
    // Every point is converted before anything is appended, so a refused path leaves the text
    // untouched.
    for (const ClipperLib::IntPoint& p : path) {
        int64_t x = 0, y = 0;
        if (!out(double(p.X) * fx, x) || !out(double(p.Y) * fy, y))
            return false;
        pts.emplace_back(x, y);
    }
    Append(text, dark ? "%%LPD*%%" : "%%LPC*%%");
    gerber_writer::RegionLines(text, pts);
    return true;
}

bool meridal::ExportBitmap2Gerber(CNCVector& l, const char* path, bool positive, bool mirror) {
    const auto start = std::chrono::steady_clock::now();
    ClipperLib::Paths paths;
    if (!path || !ExportBitmapCreatePaths(l, paths))
        return false;
    const double res = l.DIS.DPI > 0 ? l.DIS.DPI : 1000;
    // Inches per dot: at a layer DPI of 1000 and a bitmap DPI of 600, 600 dots make one inch. A
    // DPI of zero or less counts as 1000. Mirroring negates y about zero without shifting the
    // result back.
    const double fx = res / 1000 / (l.BitmapDPIX > 0 ? l.BitmapDPIX : 1000);
    const double fy = (mirror ? -1 : 1) * res / 1000 / (l.BitmapDPIY > 0 ? l.BitmapDPIY : 1000);
    std::vector<int32_t> depth;
    const int32_t deepest = meridal::BitmapPathDepths(paths, depth);
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    ErrorPrintf("Bitmap2gerber: [%i ms] (%i) z_max=%i\n", static_cast<int>(ms),
                static_cast<int>(paths.size()), deepest);
    std::string text;
    Append(text, "G04 %s '%s' *", meridal::ExportProgramText().c_str(), "Bitmap to Gerber");
    for (const char* line : {"%FSLAX25Y25*%", "%MOIN*%", positive ? "%IPPOS*%" : "%IPNEG*%",
                             "%ASAXBY*%", "G70*", "G75*", "G90*", "G01*", "%ADD10C,0.001*%",
                             "G54D10*"})
        Append(text, "%s", line);
    int32_t written = 0;
    // Later regions paint over earlier ones, so shallow depths must go first: outlines at depth 1
    // dark, holes at 2 clear, islands at 3 dark. Writing a hole before its outline would fill it
    // again.
    for (int32_t d = 1; d <= deepest; ++d)
        for (size_t i = 0; i < paths.size(); ++i)
            if (depth[i] == d && ExportBitmap2GerberPath(paths[i], d % 2 == 1, text, fx, fy))
                ++written;
    // Paths that do not fit are skipped one by one; the export fails, and saves no file, only when
    // none is left.
    if (written == 0) {
        ErrorPrintf("Bitmap2gerber: %s: no contour fits the file format\n", path);
        return false;
    }
    text += "M02*\r\n";
    return Save2File(path, text.data(), static_cast<int32_t>(text.size()));
}

// A path's depth is one plus the number of other paths around its first point. That point stands
// for the whole path, which holds as long as contours do not cross. The work grows with the square
// of the path count.
int32_t meridal::BitmapPathDepths(const ClipperLib::Paths& paths, std::vector<int32_t>& depth) {
    std::vector<Box> boxes(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        boxes[i] = BoxOf(paths[i]);
    depth.assign(paths.size(), 1);
    int32_t deepest = 1;
    // The box test first: the point test is the dear one.
    for (size_t a = 0; a < paths.size(); ++a) {
        // PointInPolygon returns 1 only strictly inside and -1 on the edge, so two identical paths
        // do not nest in each other.
        for (size_t b = 0; b < paths.size(); ++b)
            if (a != b && Overlap(boxes[a], boxes[b]) &&
                ClipperLib::PointInPolygon(paths[a][0], paths[b]) == 1)
                ++depth[a];
        deepest = std::max(deepest, depth[a]);
    }
    return deepest;
}
