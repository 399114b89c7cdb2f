// Stencil offset, nesting order of clearing paths, the mappings of layer
// points to desk pixels and machine inches, and the drawing of closed paths.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Progress.h"
#include "foundation/Translate.h"
#include "geometry/CNCVector.h"
#include "geometry/GeometrySettings.h"
#include "desk/BatchDraw.h"

using namespace ClipperLib;

namespace {
// In path units: how far the chords of a rounded corner may stray from the true arc. A smaller
// value puts more points on each corner.
constexpr double kStencilArcTolerance = 31750;
constexpr int32_t kThinLines = 0x4000;
} // namespace

void CNCVector::PolyVectorPathNegativeOffset(Paths& source, Paths& result, double d,
                                             unsigned char* progress) {
    const uint64_t key = get_tty_key2();
    SetProgressInfo(key, 0);
    if (progress)
        *progress = 0;
    char diameter[64];
    GetToolDiameterString(diameter, sizeof diameter, ToolDiameter);
    char keyText[17];
    DumpProgress("%s T%i(%s) ... %s%s ('%s')\n", GetTranslateText("[S657]", "Stencil").c_str(),
                 ToolIndex - 1, diameter, "\x04\x04\x04\x04", Key2Type2Ascii(key, keyText),
                 FileNameShort);
    SetProgressInfo(key, 0);

    // source and result must be different objects, because this clear comes before source is read.
    result.clear();
    const double D = std::floor(d * kPathUnitsPerLayerUnit + 0.5);
    try {
        ClipperOffset offset(kMiterLimit, kStencilArcTolerance);
        const size_t n = source.size();
        // Percent per path. Dividing by n + 1 keeps the loop below 100: four paths give 0, 20, 40
        // and 60, and 100 is posted only after the loop.
        const float per = static_cast<float>(100.0 / (static_cast<double>(n) + 1));
        int last = -1;
        for (size_t i = 0; i < n && !fGlobalCancel.load(); ++i) {
            // Each path is offset alone; without the clear, the earlier paths would be offset
            // again with every new one.
            offset.Clear();
            Path copy;
            ::CleanPolygon(source[i], copy, kConversionCleanDistance);
            offset.AddPath(copy, jtRound, etClosedPolygon);
            Paths out;
            // Clipper turns a lone closed path to positive orientation before offsetting, so the
            // sign has to come from the area: with a positive d an outer contour grows and a hole
            // shrinks.
            offset.Execute(out, Area(copy) >= 0 ? D : -D);
            for (Path& p : out)
                result.push_back(std::move(p));
            const int w = static_cast<int>(std::floor(static_cast<float>(i) * per + 0.5f));
            // Posts multiples of ten, once each: with 999 paths, i from 95 to 104 all round to 10,
            // and only the first is shown.
            if (w % 10 == 0 && w != last) {
                last = w;
                if (progress)
                    *progress = static_cast<unsigned char>(w);
                SetProgressInfo(key, w);
            }
        }
    } catch (const std::exception& e) {
        ErrorPrintf("Stencil T%i: %s ('%s')\n", ToolIndex - 1, e.what(), FileNameShort);
        // No partial set is left after an exception or a cancel, so an empty result can mean
        // either, or that nothing survived the offset.
        result.clear();
    }
    if (fGlobalCancel.load())
        result.clear();
    if (progress)
        *progress = 100;
    SetProgressInfo(key, 100);
}

// Drops paths at odd depth and turns the rest so that the winding alternates between the kept
// levels. When it returns false here, no path has been moved or turned.
bool CNCVector::SetPathsOrder(Paths& paths) {
    PATH_Z_ORDER* order = nullptr;
    int32_t maxDepth = 0;
    if (paths.empty())
        return false;
    if (!CalcPaths_Z_order(paths, &order, &maxDepth) || !order)
        return false;
    Paths kept;
    kept.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const int32_t d = order[i].Depth;
        if (d & 1)
            continue;
        Path& p = paths[i];
        const bool positive = Area(p) >= 0;
        // Depths 0, 4, 8 get negative area and depths 2, 6, 10 positive.
        if ((d / 2) % 2 == 0) {
            if (positive)
                ReversePath(p);
        } else if (!positive) {
            ReversePath(p);
        }
        kept.push_back(std::move(p));
    }
    paths.swap(kept);
    __farfree_Ex2(order);
    return true;
}

// Empties the polygons but keeps the slots themselves, with no path marked dirty.
void CNCVector::ClearPolyRuboutPolygonesOnly() {
    PolyVectorInfo.RuboutArea.clear();
    for (POLY_RUBOUT_STRUCT& slot : PolyVectorInfo.Rubout) {
        slot.OffsetPaths.clear();
        slot.AreaPaths.clear();
        slot.PathsDirty = 0;
    }
}

namespace {
cInt TruncPixel(double v) {
    // NaN would pass through the clamp, and converting it to an integer is undefined. The clamp
    // also leaves room for the later product: 1e13 * 25400 is 2.54e17, within 64 bits.
    if (!(v == v))
        return 0;
    return static_cast<cInt>(std::trunc(std::clamp(v, -1.0e13, 1.0e13)));
}
} // namespace

// Appends to result, leaving the points already there as they are.
bool CNCVector::BuildRegion(const Path& source, Path& result) {
    const size_t first = result.size();
    for (const IntPoint& q : source) {
        double u = q.X / kPathUnitsPerLayerUnit + DIS.ToolWidth2 / 2 + RasterCorrectionX;
        double v = q.Y / kPathUnitsPerLayerUnit + DIS.ToolWidth2 / 2 + RasterCorrectionY;
        if (Rotated) {
            // Both new coordinates need the old u and v, hence the temporaries. With RotCos 0 and
            // RotSin 1, a point 10 right of the centre lands 10 below it in v.
            const double ur = (u - RotCenterX) * RotCos + (v - RotCenterY) * RotSin + RotCenterX;
            const double vr = (v - RotCenterY) * RotCos - (u - RotCenterX) * RotSin + RotCenterY;
            u = ur;
            v = vr;
        }
        const cInt X = TruncPixel(u + OffsetX + DIS.ObjectX);
        // Flips y from the desk height: at 1000 DPI and 12 inches, with ObjectY 0, 500 becomes
        // 11500. A mirror height of 12 inches then turns that back into 500.
        const double A = DIS.DPI * DIS.DeskHeight - DIS.ObjectY - (v + OffsetY);
        const cInt Y = TruncPixel(Mirror ? DIS.MirrorHeightInch * DIS.DPI - A : A);
        result.push_back(IntPoint(X * 25400, Y * 25400, 0));
    }
    // Mirroring y reverses the winding; reversing only the appended points restores it.
    if (Mirror)
        std::reverse(result.begin() + static_cast<std::ptrdiff_t>(first), result.end());
    return false;
}

// Converts the point in place, from pixels to inches.
void CNCVector::GetMachineCoordXY(double& x, double& y) {
    const double dpi = DIS.DPI;
    if (!PNCClass) {
        x += OffsetX;
        y += OffsetY;
    }
    x /= dpi;
    y /= dpi;
    if (Rotated) {
        // The centre is kept in pixels; the point is in inches by now.
        const double cx = RotCenterAbsX / dpi, cy = RotCenterAbsY / dpi;
        const double u = (x - cx) * RotCos + (y - cy) * RotSin + cx;
        const double v = (y - cy) * RotCos - (x - cx) * RotSin + cy;
        x = u;
        y = v;
    }
    double X = x * dpi;
    // Scaling comes before the offsets are added, so they are not scaled.
    if (BitmapMode == 1)
        X *= ScaleX;
    x = (X + GCodeOffsetX + DIS.ObjectX + OutputOffsetX) / dpi;
    double Y = y * dpi;
    if (BitmapMode == 1)
        Y *= ScaleY;
    // OutputOffsetY changes sign between the branches because only the second subtracts from the
    // desk height; a positive value lowers y in both.
    if (GCodeMirror)
        y = (Y + GCodeOffsetY + DIS.ObjectY - OutputOffsetY) / dpi + GCodeMirrorY;
    else
        y = DIS.DeskHeight - (Y + GCodeOffsetY + DIS.ObjectY + OutputOffsetY) / dpi;
}

void CNCVector::PolyVectorPathDraw(const Path& path, uint32_t color, int32_t width) {
    if (path.empty())
        return;
    // Changing the pen draws what is pending and keeps the current point.
    SetCurrentPenColor(color);
    if (::DIS.DisplayFlags & kThinLines) // the main view's, not the copy
        width = 0;
    SetCurrentPenWidth(width);
    int32_t sx = 0, sy = 0;
    LayerToScreen(path[0].X / kPathUnitsPerLayerUnit, path[0].Y / kPathUnitsPerLayerUnit, sx, sy);
    MoveTo_Ex2(sx, sy);
    // Runs one past the end so the index wraps and closes the outline: three points are drawn as
    // 0, 1, 2, 0.
    for (size_t i = 0; i <= path.size(); ++i) {
        const IntPoint& q = path[i % path.size()];
        LayerToScreen(q.X / kPathUnitsPerLayerUnit, q.Y / kPathUnitsPerLayerUnit, sx, sy);
        AppendDrawPoint(sx, sy);
    }
    EndDraw(false);
}

void CNCVector::PolyVectorPathsDraw(const Paths& paths, uint32_t color, int32_t width) {
    for (const Path& p : paths)
        PolyVectorPathDraw(p, color, width);
}
