// A loaded G-code program written again as part of a generated program, so
// that it is placed, turned and mirrored like every other object and shares
// the program's frame, modal memory and units; and its in-place turn.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/Tarray.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "interpreter/CanonRecords.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// One numbered line of fixed text and optional value word.
void Numbered(const char* text, char letter = 0, double value = 0, int precision = 0,
              int width = 0) {
    // The fixed texts end with a blank, which separates a following value word or is replaced by
    // CR LF. "M3 " with S and 12000 gives "M3 S12000"; letter 0 leaves the value out.
    meridal::GCodeText t;
    t.BeginLine();
    t.Add(text);
    if (letter)
        t.AddWord(letter, value, precision, width);
    t.EndLine();
    t.Flush();
}

// Turns (x, y) about (cx, cy) by the layer's rotation.
void Turn(const CNCVector& l, double cx, double cy, double& x, double& y) {
    // The formula of CNCVector::GCodeRotate, but with the centre as an argument, so it works in
    // whatever unit the caller uses, and without the test of Rotated.
    const double dx = x - cx, dy = y - cy;
    x = cx + dx * l.RotCos + dy * l.RotSin;
    y = cy - dx * l.RotSin + dy * l.RotCos;
}

} // namespace

// Replays the records in order through the layer's own move writers, which apply the placement and
// the modal memory. The result is true only if a feed or arc was written, so a program of rapids
// and M codes alone gives false.
bool CNCVector::GCode_Generate_Gcode(bool bottom, bool) {
    GCODE_DRAW_DATA data;
    const auto& hooks = meridal::LayerDrawHooks();
    if (!GCode || !hooks.GetGCodeDrawData || !hooks.GetGCodeDrawData(GCode, &data) ||
        !data.Records)
        return false;
    // Must be set before the first move, because GCodeMachineX and GCodeMachineY read these for
    // every point.
    GCodeMirror = bottom ? 1 : 0;
    GCodeOffsetX = OffsetX;
    GCodeOffsetY = OffsetY;
    const double ppu = DIS.DPI;
    double feed = Get_FeedRate(-1);
    double speed = 0;
    bool wrote = false;
    auto point = [&](double x, double y, double& px, double& py) {
        // The writers expect layer pixels, so 0.5 inch at 1000 DPI becomes 500 before the turn.
        // Heights skip this and are passed on as inches.
        px = x * ppu;
        py = y * ppu;
        GCodeRotate(px, py);
    };
    CMD_MERID_PARAMS_STRUCT r;
    for (int32_t i = 0; i < data.Records->count; ++i) {
        if (!data.Records->GetFromIndex(i, &r))
            break;
        const double* v = r.value;
        double x = 0, y = 0;
        switch (r.code) {
        case meridal::kCodeStraightTraverse:
            if (v[0] < data.MinX || v[0] > data.MaxX || v[1] < data.MinY || v[1] > data.MaxY) {
                // A park or tool-change position outside the cutting area is
                // left out, but the tool must not then travel at cutting
                // depth: its height is kept.
                if (v[2] != cnc_Z)
                    GCode_MoveTo_Fast(kGCodeNoValue, kGCodeNoValue, v[2]);
                break;
            }
            point(v[0], v[1], x, y);
            GCode_MoveTo_Fast(x, y, v[2]);
            break;
        case meridal::kCodeStraightFeed:
            point(v[0], v[1], x, y);
            GCode_MoveTo_Slow(x, y, v[2], feed);
            wrote = true;
            break;
        case meridal::kCodeArcFeedLine:
            // The segment's end and height; the start in v[0] and v[1] is not needed, as a feed
            // move begins where the tool stands.
            point(v[2], v[3], x, y);
            GCode_MoveTo_Slow(x, y, v[4], feed);
            wrote = true;
            break;
        case meridal::kCodeArcFeed: {
            double sx, sy, ex, ey, cx, cy;
            point(v[0], v[1], sx, sy);
            point(v[2], v[3], ex, ey);
            point(v[4], v[5], cx, cy);
            const double radius = (std::hypot(sx - cx, sy - cy) + std::hypot(ex - cx, ey - cy)) / 2;
            // The radius is in pixels here, so at 1000 DPI an arc under 0.001 inch becomes a
            // straight feed to its end.
            if (radius < 1.0) {
                GCode_MoveTo_Slow(ex, ey, v[6], feed);
                wrote = true;
                break;
            }
            const double dx = sx - ex, dy = sy - ey;
            double a1 = 0, a2 = kTwoPi;
            if (dx != 0 || dy != 0) {
                // Law of cosines for the angle between the ends seen from the centre: a chord of
                // radius times the square root of 2 gives c = 0 and a quarter turn. Rounding can
                // push c just past 1 or -1, where acos would return NaN, hence the limits.
                const double c = 1 + (dx * dx + dy * dy) / (-2 * radius * radius);
                const double alpha = c > 0.9999999999999    ? 0
                                     : c < -0.999999999999 ? std::numbers::pi
                                                           : std::acos(c);
                double phi = std::atan2(dy, dx) - std::numbers::pi / 2;
                if (phi < 0)
                    phi += kTwoPi;
                // A set param selects the longer arc: with alpha pi/2 the angles end up 3pi/2
                // apart instead of pi/2. GCode_Arc uses them only to detect a half turn, so their
                // difference is what matters.
                const double half = (r.param ? kTwoPi - alpha : alpha) * 0.5;
                a2 = phi + half;
                a1 = phi - half;
                if (a2 < 0)
                    a2 += kTwoPi;
                if (a1 < 0)
                    a1 += kTwoPi;
                if (a1 >= a2)
                    a2 += kTwoPi;
            }
            // On the top side GCodeMachineY turns Y over, which reverses the sense of a circle; on
            // the bottom it does not. A positive direction therefore comes out as G3 on the bottom
            // and G2 on the top.
            const bool ccw = bottom ? r.direction > 0 : r.direction <= 0;
            GCode_Arc(sx, sy, ex, ey, cx, cy, a1, a2, false, ccw, feed, 0, r.param == 0);
            wrote = true;
            break;
        }
        case meridal::kCodeDwell:
            Numbered("G4 ", 'P', v[0], 2, 4);
            break;
        case meridal::kCodeStartSpindleCW:
        case meridal::kCodeStartSpindleCCW:
            // The CCW record carries the speed negated.
            speed = std::fabs(v[0]);
            cnc_S = speed;
            Numbered(r.code == meridal::kCodeStartSpindleCW ? "M3 " : "M4 ", 'S', speed, 0, 4);
            break;
        case meridal::kCodeStopSpindle:
            Numbered("M5 ");
            break;
        case meridal::kCodeChangeTool:
        case meridal::kCodeSelectTool:
            // The change carries the speed last seen in a spindle start or speed record, or 0 when
            // there was none.
            GCode_Tool_Change(r.param, speed, 0);
            break;
        case meridal::kCodeFloodOff:
        case meridal::kCodeMistOff:
            Numbered("M9 ");
            break;
        case meridal::kCodeFloodOn:
            Numbered("M8 ");
            break;
        case meridal::kCodeMistOn:
            Numbered("M7 ");
            break;
        case meridal::kCodeSetFeedRate: // inch/s
            // Converted to inches per minute, so 0.5 becomes 30. Nothing is written here; the next
            // feed move or arc carries the F word.
            feed = v[0] * 60;
            break;
        case meridal::kCodeSetSpindleSpeed:
            // Only remembered: it reaches the output with a later tool change, while a spindle
            // start brings its own speed.
            speed = v[0];
            break;
        default:
            break;
        }
    }
    return wrote;
}

// Changes the loaded records themselves, so a second call turns them again. Both arguments are
// ignored: the program, centre and angle come from the layer.
void CNCVector::GCode_Rotate(TGCode*, double) {
    GCODE_DRAW_DATA data;
    const auto& hooks = meridal::LayerDrawHooks();
    if (!GCode || !hooks.GetGCodeDrawData || !hooks.GetGCodeDrawData(GCode, &data) ||
        !data.Records)
        return;
    // The records are inches; the centre is kept in layer pixels.
    const double cx = RotCenterAbsX / DIS.DPI, cy = RotCenterAbsY / DIS.DPI;
    Tarray* list = data.Records;
    list->Lock();
    CMD_MERID_PARAMS_STRUCT r;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->GetFromIndex(i, &r))
            break;
        double* v = r.value;
        // Only the XY pairs are turned. Heights, directions and the choice of arc stay as they
        // are, since a turn does not alter them.
        switch (r.code) {
        case meridal::kCodeStraightTraverse:
        case meridal::kCodeStraightFeed:
            Turn(*this, cx, cy, v[0], v[1]);
            break;
        case meridal::kCodeArcFeedLine:
            Turn(*this, cx, cy, v[0], v[1]);
            Turn(*this, cx, cy, v[2], v[3]);
            break;
        case meridal::kCodeArcFeed:
            Turn(*this, cx, cy, v[0], v[1]);
            Turn(*this, cx, cy, v[2], v[3]);
            Turn(*this, cx, cy, v[4], v[5]);
            break;
        default:
            // Skips the write-back for records without coordinates.
            continue;
        }
        // r is a local copy, so the turned values must be stored back.
        list->SetFromIndex(i, &r);
    }
    list->UnLock();
    // All four corners: two opposite ones alone give an inverted box after a
    // half turn, and every rapid would then fall outside it.
    double xs[4] = {data.MinX, data.MaxX, data.MaxX, data.MinX};
    double ys[4] = {data.MinY, data.MinY, data.MaxY, data.MaxY};
    // GCode_Generate_Gcode compares rapids with these extents, so they must turn along with the
    // records. With RotCos 0 and RotSin 1 about the origin, a box of 0..4 by 0..2 becomes 0..2 by
    // -4..0.
    for (int k = 0; k < 4; ++k)
        Turn(*this, cx, cy, xs[k], ys[k]);
    if (hooks.SetGCodeExtents)
        hooks.SetGCodeExtents(GCode, *std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                              *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4));
}
