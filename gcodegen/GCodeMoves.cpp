// The move, arc and layer-block writers of a layer, and its transform from
// layer pixels to machine inches.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "foundation/Strings.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/ToolIdRecord.h"
#include "geometry/CNCVector.h"
#include "platform/Platform.h"
#include "project/JobTools.h"
#include "tooltables/ToolTypes.h"

using meridal::GCodeText;
using meridal::ToProgramUnits;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// How far the tool may be from an arc's end before a connecting move is
// written, layer pixels.
constexpr double kArcJoinSlack = 0.01;
// Largest distance of a chord from the true curve when an arc on a layer with
// unequal scale factors is written as feed moves, inches.
constexpr double kChordError = 0.0001;

// Adds a coordinate word when it is due and remembers the layer value.
bool AddCoord(GCodeText& t, char letter, double layer, double& memory, bool modal, double machine) {
    // The comparison is exact and in layer units, not on the printed text: with modal on, x 100
    // after x 100 writes nothing, while a difference too small for five decimals still writes a
    // word.
    if (layer == kGCodeNoValue || (modal && layer == memory))
        return false;
    t.AddWord(letter, ToProgramUnits(machine), 5);
    memory = layer;
    return true;
}

std::string Fixed(double v, int precision, int width = 0) {
    return meridal::FixedGCodeText(v, precision, width);
}

// Works on a copy because FilterGcodeComment changes its text in place; null gives an empty
// string.
std::string Filtered(const char* text) {
    std::string s = text ? text : "";
    FilterGcodeComment(s.data());
    return s;
}

// The source file name without folder and extension.
std::string ShortName(const char* path) {
    std::string s = path ? path : "";
    const size_t slash = s.find_last_of("/\\");
    // The folder goes first, so that a dot in a folder name is not taken for the extension:
    // "a.b/board" gives "board", and "jobs/top.v2.gbr" gives "top.v2".
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos)
        s.erase(dot);
    return s;
}

// fmod keeps the sign of its argument, so a negative rest is raised by a turn: -pi/2 becomes
// 3pi/2.
double Normalised(double a) {
    a = std::fmod(a, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}

// '( <size>"/<mm>mm <middle> )' with the tool's texts made safe for a comment.
std::string ToolComment(const char* head, double inches, const std::string& middle,
                        const MAIN_TOOL_TABLE_STRUCT& tool) {
    // The text brings its own CR LF, so a line that ends with it needs no EndLine. A size of
    // 0.0394 inches reads 0.0394"/1.001mm.
    std::string s = "( ";
    s += head;
    s += Fixed(inches, 4, 5);
    s += "\"/";
    s += Fixed(inches * 25.4, 3);
    s += "mm ";
    s += middle;
    s += ' ';
    s += Filtered(tool.Comment);
    s += Filtered(szExtraToolComment);
    s += " )\r\n";
    return s;
}

} // namespace

// Tool-path points already hold the layer's own offset (the geometry adds it
// when it stores them), so only the layer origin and the object's desk
// position are added here: the same frame as the drawing and the drill data.
double CNCVector::GCodeMachineX(double x) const {
    // Scaling applies to the point alone, before the offsets, which are unscaled pixels. At 1000
    // DPI, x 500 with offsets of 250 in sum gives 0.75 inch.
    if (BitmapMode == 1)
        x *= ScaleX;
    return (x + GCodeOffsetX + DIS.ObjectX + Gcode_LS_offset_X) / DIS.DPI;
}

double CNCVector::GCodeMachineY(double y) const {
    if (BitmapMode == 1)
        y *= ScaleY;
    // Unmirrored, machine Y runs against layer Y: a sum of 2000 pixels at 1000 DPI on a desk 10
    // inches high gives 8. Mirrored, it runs with layer Y, and the sign of Gcode_LS_offset_Y
    // changes so that this offset still shifts the machine position the same way.
    if (!GCodeMirror)
        return DIS.DeskHeight - (y + GCodeOffsetY + DIS.ObjectY + Gcode_LS_offset_Y) / DIS.DPI;
    return (y + GCodeOffsetY + DIS.ObjectY - Gcode_LS_offset_Y) / DIS.DPI + GCodeMirrorY;
}

// Inverse of GCodeMachineX: offsets come off before the scale is divided out, the reverse of the
// order there. A change to either must be made in both.
double CNCVector::GCodeLayerX(double machineX) const {
    const double x = machineX * DIS.DPI - GCodeOffsetX - DIS.ObjectX - Gcode_LS_offset_X;
    return BitmapMode == 1 ? x / ScaleX : x;
}

// Inverse of GCodeMachineY, with the same two cases for the side; the sign of Gcode_LS_offset_Y
// differs between them as it does there.
double CNCVector::GCodeLayerY(double machineY) const {
    const double y =
        !GCodeMirror
            ? (DIS.DeskHeight - machineY) * DIS.DPI - GCodeOffsetY - DIS.ObjectY - Gcode_LS_offset_Y
            : (machineY - GCodeMirrorY) * DIS.DPI - GCodeOffsetY - DIS.ObjectY + Gcode_LS_offset_Y;
    return BitmapMode == 1 ? y / ScaleY : y;
}

void CNCVector::GCodeRotate(double& x, double& y) const {
    if (!Rotated)
        return;
    // Both differences are taken before x is overwritten, since the new y needs the old x. With
    // RotCos 0 and RotSin 1, a point one pixel right of the centre moves to one pixel below it in
    // y value.
    const double dx = x - RotCenterAbsX;
    const double dy = y - RotCenterAbsY;
    x = RotCenterAbsX + dx * RotCos + dy * RotSin;
    y = RotCenterAbsY - dx * RotSin + dy * RotCos;
}

// x and y are layer pixels, z is machine inches; kGCodeNoValue leaves an axis out.
void CNCVector::GCode_MoveTo_Fast(double x, double y, double z) {
    if (fQUENBY) {
        GCode_MoveTo_Fast_QUENBY(x, y, z);
        return;
    }
    GCodeText t;
    t.BeginLine();
    const int32_t before = cnc_G;
    if (!(fModal_G && cnc_G == 0)) {
        t.AddMotion(0);
        cnc_G = 0;
    }
    bool any = AddCoord(t, 'X', x, cnc_X, fModal_X, GCodeMachineX(x));
    any |= AddCoord(t, 'Y', y, cnc_Y, fModal_Y, GCodeMachineY(y));
    any |= AddCoord(t, 'Z', z, cnc_Z, fModal_Z, z);
    if (!any) {
        // The line is dropped, so its G0 never reached the output; the modal G must go back, or
        // the next rapid would omit a word it needs.
        cnc_G = before;
        return;
    }
    t.EndLine();
    t.Flush();
}

// Splits the move into an XY line and then a Z line, with G0 written on both whatever fModal_G
// says. Z is written even when unchanged, as its modal flag is passed as false.
void CNCVector::GCode_MoveTo_Fast_QUENBY(double x, double y, double z) {
    GCodeText t;
    t.BeginLine();
    t.AddMotion(0);
    cnc_G = 0;
    bool any = AddCoord(t, 'X', x, cnc_X, fModal_X, GCodeMachineX(x));
    any |= AddCoord(t, 'Y', y, cnc_Y, fModal_Y, GCodeMachineY(y));
    if (any)
        t.EndLine(true);
    else
        t.Rewind(0);
    if (z != kGCodeNoValue) {
        t.BeginLine();
        t.AddMotion(0);
        AddCoord(t, 'Z', z, cnc_Z, false, z);
        t.EndLine(true);
    }
    t.Flush();
}

// Coordinates as in GCode_MoveTo_Fast; the feed is inches per minute and converted with the
// lengths.
void CNCVector::GCode_MoveTo_Slow(double x, double y, double z, double feed) {
    GCodeText t;
    const int32_t before = cnc_G;
    t.BeginLine();
    if (!(fModal_G && cnc_G == 1)) {
        t.AddMotion(1);
        cnc_G = 1;
    }
    bool any = AddCoord(t, 'X', x, cnc_X, fModal_X, GCodeMachineX(x));
    any |= AddCoord(t, 'Y', y, cnc_Y, fModal_Y, GCodeMachineY(y));
    any |= AddCoord(t, 'Z', z, cnc_Z, fModal_Z, z);
    // A changed feed is enough to write the line, even when no axis moves.
    if (!(fModal_F && feed == cnc_F)) {
        t.AddWord('F', ToProgramUnits(feed), 1, 4);
        cnc_F = feed;
        any = true;
    }
    if (!any) {
        cnc_G = before;
        return;
    }
    t.EndLine();
    t.Flush();
}

void CNCVector::GCode_Arc(double x1, double y1, double x2, double y2, double cx, double cy,
                          double startAngle, double endAngle, bool fullCircle, bool ccw,
                          double feed, double /*reserved*/, bool smallArc) {
    // The angles are brought to 0..2pi and a2 is then raised above a1, so that a2 - a1 is a
    // positive span. For a1 = 3pi/2 and a2 = pi/2, a2 becomes 5pi/2 and the span is pi; equal
    // points give a whole turn.
    double a1 = std::atan2(y1 - cy, x1 - cx);
    double a2 = std::atan2(y2 - cy, x2 - cx);
    // The ends may lie at slightly different distances from the centre. With 99 and 101 the radius
    // is 100, and sx, sy, ex, ey are the ends moved onto that circle, so that the centre words fit
    // both.
    const double r = (std::hypot(x1 - cx, y1 - cy) + std::hypot(x2 - cx, y2 - cy)) / 2.0;
    if (a1 < 0)
        a1 += kTwoPi;
    if (a2 < 0)
        a2 += kTwoPi;
    if (!(a1 < a2))
        a2 += kTwoPi;
    const double sx = cx + r * std::cos(a1), sy = cy + r * std::sin(a1);
    const double ex = cx + r * std::cos(a2), ey = cy + r * std::sin(a2);
    const double i0 = cx - sx, j0 = cy - sy;

    const double connectFeed = feed > 0 ? feed : Get_FeedRate(-1);
    const double wordFeed = connectFeed;
    const double depth = Get_RouteDepth(-1);

    // An arc starts from where the tool stands, so the tool is first fed to the start at cutting
    // depth.
    if (std::fabs(cnc_X - sx) > kArcJoinSlack || std::fabs(cnc_Y - sy) > kArcJoinSlack)
        GCode_MoveTo_Slow(sx, sy, -depth, connectFeed);

    const bool full = fullCircle || (sx == ex && sy == ey);
    const bool scaled = BitmapMode == 1;
    if (scaled && ScaleX != ScaleY) {
        // The circle becomes an ellipse on the machine: follow it with chords.
        // The sweep runs with atan2 in layer pixels when the machine direction
        // and the side agree (machine Y runs against layer Y on the top side).
        const bool increasing = ccw == (GCodeMirror != 0);
        double span = full ? kTwoPi : a2 - a1;
        // Running the other way covers the rest of the turn: from 0 to pi/2 the sweep is pi/2 or
        // -3pi/2. For a full circle that rest is 0, which the next test turns into a whole
        // negative turn.
        double sweep = increasing ? span : span - kTwoPi;
        if (!increasing && sweep == 0)
            sweep = -kTwoPi;
        // The larger scale factor gives the largest radius, so the chord error is judged where it
        // is greatest.
        const double rMachine =
            r * std::max(std::fabs(ScaleX), std::fabs(ScaleY)) / DIS.DPI; // inches
        double step = kTwoPi;
        // A chord over angle s leaves the circle by r(1 - cos(s/2)), solved here for s. A radius
        // of 1 inch gives a step of about 0.0283, so a full circle takes 223 chords. At a radius
        // no larger than the error the step stays a whole turn, which also keeps acos within its
        // range.
        if (rMachine > kChordError)
            step = 2.0 * std::acos(1.0 - kChordError / rMachine);
        double pieces = std::ceil(std::fabs(sweep) / step);
        // Written as a negation so that a NaN also becomes 1; the cap below keeps the conversion
        // to int in range.
        if (!(pieces >= 1))
            pieces = 1;
        pieces = std::min(pieces, 1048576.0);
        const int n = static_cast<int>(pieces);
        for (int k = 1; k <= n; ++k) {
            // Each angle is computed from a1 instead of adding steps, so rounding does not build
            // up towards the end. Z is left out and stays at the depth reached before.
            const double a = a1 + sweep * k / n;
            GCode_MoveTo_Slow(cx + r * std::cos(a), cy + r * std::sin(a), kGCodeNoValue, wordFeed);
        }
        return;
    }
    // Unequal factors have returned above, so ScaleX serves both axes.
    const double scale = scaled ? ScaleX : 1.0;
    const double ppu = DIS.DPI;
    const double jSign = GCodeMirror ? 1.0 : -1.0;
    auto arcWord = [&](GCodeText& t, char letter, double layerValue) {
        const double inches = meridal::RoundArcWord(layerValue * scale / ppu);
        t.AddWord(letter, ToProgramUnits(inches), letter == 'R' ? 6 : 6);
    };

    GCodeText t;
    t.BeginLine();
    if (full) {
        t.AddMotion(3);
        cnc_G = 3;
        // A full circle ends where it starts, so the words repeat the tool's remembered position,
        // not sx and sy, which may differ from it by the slack.
        t.AddWord('X', ToProgramUnits(GCodeMachineX(cnc_X)), 5);
        t.AddWord('Y', ToProgramUnits(GCodeMachineY(cnc_Y)), 5);
        arcWord(t, 'I', i0);
        arcWord(t, 'J', jSign * j0);
    } else {
        // The angles passed in serve only to recognise a half turn; the points come from the
        // coordinates.
        double sa = Normalised(startAngle), ea = Normalised(endAngle);
        if (!(ea > sa))
            ea += kTwoPi;
        const int g = ccw ? 3 : 2;
        t.AddMotion(g);
        cnc_G = g;
        if (ea - sa == std::numbers::pi) {
            t.AddWord('X', ToProgramUnits(GCodeMachineX(ex)), 5);
            t.AddWord('Y', ToProgramUnits(GCodeMachineY(ey)), 5);
            cnc_X = ex;
            cnc_Y = ey;
            arcWord(t, 'I', (sx + ex) / 2 - sx);
            arcWord(t, 'J', jSign * ((sy + ey) / 2 - sy));
        } else {
            AddCoord(t, 'X', ex, cnc_X, fModal_X, GCodeMachineX(ex));
            AddCoord(t, 'Y', ey, cnc_Y, fModal_Y, GCodeMachineY(ey));
            if (fArcIJ) {
                arcWord(t, 'I', i0);
                arcWord(t, 'J', jSign * j0);
            } else {
                // The sign of R picks between the two arcs through the same ends: positive for up
                // to half a turn, negative for more.
                arcWord(t, 'R', smallArc ? r : -r);
            }
        }
    }
    if (!(fModal_F && wordFeed == cnc_F)) {
        t.AddWord('F', ToProgramUnits(wordFeed), 1, 4);
        cnc_F = wordFeed;
    }
    t.EndLine();
    t.Flush();

    // After a partial arc the memory already holds ex and ey, so this move is written only after a
    // full circle whose given end lies away from its start.
    if (std::fabs(cnc_X - ex) > kArcJoinSlack || std::fabs(cnc_Y - ey) > kArcJoinSlack)
        GCode_MoveTo_Slow(ex, ey, -depth, connectFeed);
}

void CNCVector::GCode_Start_Layer_Gerber(int continuation, int tool) {
    char time[16] = {}, date[16] = {};
    ___strtime(time);
    ___strdate(date);
    std::string head = "( Created ";
    head += time;
    head += ' ';
    head += date;
    head += " from :'";
    head += Filtered(ShortName(FileName).c_str());
    head += "' )\r\n";

    const double ppu = DIS.DPI;
    const bool stencil = fStencil_GCode_Mode != 0;
    const MAIN_TOOL_TABLE_STRUCT* entry = nullptr;
    std::string first, second;
    // Tools 9 and 10 are tested before the stencil mode, so they use the cut tool even then.
    // CutToolWidth is in pixels and needs the division, while Diameter is used as inches.
    if (tool == 9) {
        entry = &mtts_cut_tool;
        const double w = DIS.CutToolWidth / ppu;
        const std::string middle = "Cut " + Filtered(GetToolType(entry->Type));
        first = ToolComment("Tool 0: ", w, middle, *entry);
        second = ToolComment("", w, middle, *entry);
    } else if (tool == 10) {
        entry = &mtts_cut_tool;
        const std::string type = Filtered(GetToolType(entry->Type));
        first = ToolComment("Tool 1: ", entry->Diameter, "Cut " + type, *entry);
        second = ToolComment("", entry->Diameter, "Cut2 " + type, *entry);
    } else if (stencil) {
        entry = &mtts_stencil_tool;
        const std::string middle = Filtered(GetToolType(entry->Type)) + " Stencil " +
                                   (fStencil_GCode_Mode == 1 ? "Top" : "Bottom");
        first = ToolComment("Tool 0: ", StencilPenWidth / ppu, middle, *entry);
        second = ToolComment("", entry->Diameter, middle, *entry);
    } else if (tool >= 0 && tool <= 7) {
        entry = &mtts_insulate_tool[tool];
        const std::string middle = "Insulate " + Filtered(GetToolType(entry->Type));
        char head2[24];
        // The digits go in first at offset 5 and the prefix is copied in front of them; tool 3
        // gives "Tool 3: ".
        auto r = std::to_chars(head2 + 5, head2 + 16, tool);
        std::memcpy(head2, "Tool ", 5);
        *r.ptr++ = ':';
        *r.ptr++ = ' ';
        *r.ptr = 0;
        first = ToolComment(head2, entry->Diameter, middle, *entry);
        second = ToolComment("", entry->Diameter, middle, *entry);
    } else {
        meridal::platform::Beep(0);
    }
    const double speed = entry ? (entry->speed > 0 ? entry->speed : Get_SpindleRPM(-1)) : 0.0;

    GCodeText t;
    t.Add(head);
    t.Add(first);
    t.Flush();

    // Forgetting the position, feed and motion makes the first move of the layer write its words
    // in full. It comes before the return below, so a continued layer gets it too.
    cnc_X = cnc_Y = cnc_Z = cnc_F = kGCodeNoValue;
    cnc_R = cnc_Q = cnc_P = kGCodeNoValue;
    cnc_G = -1;
    // A continuation with the tool already in use gets the comments but no tool change.
    if (continuation != 0 && cnc_T == tool)
        return;
    cnc_T = -1;
    cnc_S = -1.0;

    t.BeginLine();
    t.Add(szToolChangePrefixM05);
    t.Add("T");
    // With tool_id_zero 1, tool 9 is written as T1, tool 10 as T2 and tool 3 as T4.
    const int number = tool_id_zero + (tool == 10 ? 1 : tool == 9 ? 0 : tool);
    meridal::RecordLayerToolId(number, tool, stencil);
    char num[16];
    auto r = std::to_chars(num, num + sizeof num, number);
    t.Add(std::string_view(num, static_cast<size_t>(r.ptr - num)));
    t.Add(szToolChangeSuffixM06);
    t.Add(" ");
    t.AddWord('S', speed, 0, 4);
    t.Add(szSufixSnnnn);
    if (second.empty())
        t.EndLine();
    else
        t.Add(second);
    // Keeps the caller's number, not the one written after T, because the continuation test
    // compares it with tool.
    cnc_T = tool;
    if (szToolChangeSuffixM03[0]) {
        t.BeginLine();
        t.Add(szToolChangeSuffixM03);
        t.EndLine();
    }
    t.Flush();
}

void CNCVector::GCode_End_Layer_Gerber() {}

// Returns false and leaves x and y alone when the contour is empty or its first element cannot be
// read.
bool CNCVector::GCode_GetFirstPoint(POLYLINE_VECTOR_STRUCT* contour, double& x, double& y) {
    if (!contour || !contour->Stream || contour->Count <= 0)
        return false;
    uint16_t tag = 0;
    LINE_INFO_STRUCT line;
    ARC_INFO_STRUCT arc;
    if (meridal::ReadElement(contour->Stream, contour->StreamLength, 0, &tag, &line, &arc) < 0)
        return false;
    // Lines and arcs both begin with their start and end points.
    x = tag == kElementLine ? line.x1 : arc.StartX;
    y = tag == kElementLine ? line.y1 : arc.StartY;
    return true;
}

bool CNCVector::GCode_GetLastPoint(POLYLINE_VECTOR_STRUCT* contour, double& x, double& y) {
    if (!contour || !contour->Stream || contour->Count <= 0)
        return false;
    uint16_t tag = 0;
    LINE_INFO_STRUCT line;
    ARC_INFO_STRUCT arc;
    // LastElement takes the place of the 0 used for the first point, so the last element is read
    // directly without walking the contour.
    if (meridal::ReadElement(contour->Stream, contour->StreamLength, contour->LastElement, &tag,
                             &line, &arc) < 0)
        return false;
    x = tag == kElementLine ? line.x2 : arc.EndX;
    y = tag == kElementLine ? line.y2 : arc.EndY;
    return true;
}
