// The rubout contours of one tool as G-code: the layer header with the
// tool change, the contours nearest first, each whole or cut to the
// machining window, and the machining regions that admit whole contours.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Strings.h"
#include "foundation/Tarray.h"
#include "foundation/TextBuffer.h"
#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/RuboutWriter.h"
#include "gcodegen/ToolIdRecord.h"
#include "gcodegen/VectorClip.h"
#include "geometry/CNCVector.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/JobTools.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/RuboutToolTable.h"

namespace {

// Tells whether the writer has a position to lift from. The layer header resets it, so this is
// false until the first move after a header.
bool Known() {
    return cnc_X != kGCodeNoValue && cnc_Y != kGCodeNoValue;
}

// The filter edits in place, so it works on a copy and the caller's text stays as it was. Null
// gives an empty string.
std::string Filtered(const char* text) {
    std::string s = text ? text : "";
    FilterGcodeComment(s.data());
    return s;
}

// The folder goes first, so a dot in a folder name isn't taken for an extension: "v1.2/top" gives
// "top", and "a.b.gbr" gives "a.b".
std::string FileNameOnly(const char* path) {
    std::string s = path ? path : "";
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos)
        s.erase(dot);
    return s;
}

// Text beyond 1023 characters is cut off, since snprintf returns the full length wanted and the
// clamp limits it to what the buffer holds. A negative result gives an empty string.
std::string Format(const char* format, auto... values) {
    char buffer[1024];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, int(sizeof buffer) - 1)));
}

// Rounds halves up before printing: 0.0625 becomes 62.5 + 0.5 = 63, so 0.063, where printing the
// exact tie directly may give 0.062.
double Thousandth(double v) {
    return std::floor(v * 1000 + 0.5) / 1000;
}

// A contour point in the writer's frame: layer offsets added, rotated.
void Point(const CNCVector& layer, const CONTOUR_POINT2D& p, double& x, double& y) {
    x = p.x + layer.OffsetX;
    y = p.y + layer.OffsetY;
    // Rotation comes after the offsets, so the layer's offset turns along with the point.
    layer.GCodeRotate(x, y);
}

} // namespace

namespace meridal {

int RuboutWorkingCount() {
    Tarray* list = ArrayRuboutToolTable;
    return list ? list->count : 0;
}

// Copies row t of the working table. Either output may be null, and both stay untouched when the
// row doesn't exist. Count and row are read under one lock so that they belong together.
bool RuboutWorkingEntry(int t, double* diameter, MAIN_TOOL_TABLE_STRUCT* tool) {
    Tarray* list = ArrayRuboutToolTable;
    if (!list || t < 0)
        return false;
    RUBOUT_TOOL_TABLE r{};
    list->Lock();
    const bool ok = t < list->count && list->GetFromIndex(t, &r);
    list->UnLock();
    if (!ok)
        return false;
    if (diameter)
        *diameter = r.diameter;
    if (tool)
        *tool = r.tool;
    return true;
}

// Gives the id under which GetToolProperties finds the tool of working row t: group 0x10000 for a
// merged insulation tool, group 0x80000 for a real rubout tool.
uint32_t RuboutToolId(int t) {
    if (IsRuboutInsulationTool(t)) {
        // A merged insulation tool stands for the insulation slot it was
        // merged from: same type, size (and tip) and comment.
        MAIN_TOOL_TABLE_STRUCT r{};
        RuboutWorkingEntry(t, nullptr, &r);
        for (int slot = 0; slot < 8; ++slot) {
            const MAIN_TOOL_TABLE_STRUCT& s = mtts_insulate_tool[slot];
            // Written as "not less than", so a diameter that is no number fails the match too.
            if (s.Type != r.Type || !(std::fabs(s.Diameter - r.Diameter) < 0.000021))
                continue;
            if (IsVTool(s.Type) && !(std::fabs(s.ToolTip - r.ToolTip) < 0.000021))
                continue;
            if (std::strncmp(s.Comment, r.Comment, sizeof s.Comment) != 0)
                continue;
            return 0x10000u + static_cast<uint32_t>(slot);
        }
        return 0x10000u + static_cast<uint32_t>(std::max(0, t));
    }
    // The row in the working table need not be the row in the global one, so the tool is looked up
    // there by the key of its diameter. With no match, t itself serves as the index.
    Tarray* list = ArrayRuboutToolTable_Global;
    double d = 0;
    if (list && RuboutWorkingEntry(t, &d, nullptr)) {
        list->Lock();
        const int32_t at = list->Find2(RuboutToolKey(d));
        list->UnLock();
        if (at >= 0)
            return 0x80000u + static_cast<uint32_t>(at);
    }
    return 0x80000u + static_cast<uint32_t>(std::max(0, t));
}

// The placement's number is passed on as noToolChange: number 0 writes the tool change, and the
// others carry on with the tool already loaded.
bool GenerateRuboutOfPlacement(CNCObj* o, bool mirror, int number, int t) {
    return o && o->Obj && o->Obj->Vector2 && GCode_Generate_Rubout(o->Obj, mirror, number, t);
}

bool GCode_Generate_Rubout(CNCObject* content, bool mirror, int noToolChange, int t) {
    CNCVector* layer = content ? content->Vector2 : nullptr;
    // The bound on t guards the index into the fixed Rubout slots below.
    if (!layer || t < 0 || t >= kRuboutSlots)
        return false;
    const POLY_RUBOUT_STRUCT& slot = layer->PolyVectorInfo.Rubout[t];
    if (!slot.ContoursValid || !slot.RuboutContours)
        return false;
    return layer->GCode_Generate_PolyRubout(slot.RuboutContours, mirror, noToolChange, t);
}

void InstallRuboutWriters() {
    ProgramPlacementHooks().generateRubout = &GenerateRuboutOfPlacement;
}

// Greedy nearest neighbour: from the current point it takes the unused contour with the nearest
// start, then goes on from that contour's end. With x spans 0 to 10, 1 to 2 and 9 to 5 and a start
// at 0, the order is 0, 2, 1. The result holds indices into ends, and the work grows with the
// square of their number.
std::vector<int32_t> OrderRuboutContours(const std::vector<RUBOUT_ENDS>& ends, double x,
                                         double y) {
    std::vector<int32_t> order;
    order.reserve(ends.size());
    std::vector<uint8_t> used(ends.size(), 0);
    for (size_t round = 0; round < ends.size(); ++round) {
        double best = 1e20;
        int32_t found = -1;
        // Counting down with a strict comparison lets the highest index win a tie. Changing either
        // one changes the order of the output.
        for (size_t i = ends.size(); i-- > 0;) {
            if (used[i])
                continue;
            const double dx = ends[i].fx - x, dy = ends[i].fy - y;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = static_cast<int32_t>(i);
            }
        }
        // No remaining start lies within a squared distance of 1e20, so the rest is left out of
        // the order.
        if (found < 0)
            break;
        used[static_cast<size_t>(found)] = 1;
        order.push_back(found);
        x = ends[static_cast<size_t>(found)].lx;
        y = ends[static_cast<size_t>(found)].ly;
    }
    return order;
}

} // namespace meridal

// Writes the header, then the contours in nearest-first order. False means that no contour was
// written, for example because all lay outside the window; the header may be in the output even
// then.
bool CNCVector::GCode_Generate_PolyRubout(Tarray* list, bool mirror, int noToolChange, int t) {
    if (!list)
        return false;
    GCodeMirror = mirror ? 1 : 0;
    // The stored list keeps its order: the contours are taken from a copy.
    std::vector<CONTOUR_STRUCT2D> work;
    list->Lock();
    work.reserve(static_cast<size_t>(list->count));
    CONTOUR_STRUCT2D c;
    // Empty contours are dropped here, which lets the code below read the first and last point
    // without a test.
    for (int32_t i = 0; i < list->count; ++i)
        if (list->GetFromIndex(i, &c) && c.points && c.count > 0)
            work.push_back(c);
    list->UnLock();
    GCode_Start_Layer_Gerber_Rubout(noToolChange, t);
    double diameter = 0;
    MAIN_TOOL_TABLE_STRUCT tool{};
    if (!meridal::RuboutWorkingEntry(t, &diameter, &tool))
        tool = {};
    // Entry i belongs to work[i], so the indices that come back from the ordering can be used on
    // work directly.
    std::vector<meridal::RUBOUT_ENDS> ends;
    ends.reserve(work.size());
    for (const CONTOUR_STRUCT2D& k : work)
        ends.push_back({k.points[0].x + OffsetX, k.points[0].y + OffsetY,
                        k.points[k.count - 1].x + OffsetX, k.points[k.count - 1].y + OffsetY});
    int written = 0;
    for (int32_t i : meridal::OrderRuboutContours(ends, 0, 0))
        if (PolyRuboutVectorRecord2GCode(&work[static_cast<size_t>(i)], tool.PlungeRate,
                                         tool.FeedRate))
            ++written;
    GCode_End_Layer_Gerber_Rubout();
    return written > 0;
}

void CNCVector::GCode_Start_Layer_Gerber_Rubout(int noToolChange, int t) {
    char time[16] = {}, date[16] = {};
    ___strtime(time);
    ___strdate(date);
    std::string text = "( Created " + std::string(time) + " " + date + " from Gerber:'" +
                       Filtered(FileNameOnly(FileName).c_str()) + "' )\r\n";
    double diameter = 0;
    MAIN_TOOL_TABLE_STRUCT tool{};
    if (!meridal::RuboutWorkingEntry(t, &diameter, &tool))
        return; // no header without its tool
    // The same numbers as the kinds of GetToolProperties: 0 insulation, 3 rubout.
    Current_Gcode_Mode = IsRuboutInsulationTool(t) ? 0 : 3;
    const std::string comment = Filtered(tool.Comment);
    const std::string extra = Filtered(szExtraToolComment);
    const double inch = Thousandth(diameter), mm = Thousandth(diameter * 25.4);
    // The row number t stands here as plain text, not as a T word, so the later tool numbering
    // leaves it alone.
    text += Format("( Tool %i: %.3f\"/%.3fmm rubout %s%s )\r\n", t, inch, mm, comment.c_str(),
                   extra.c_str());
    OutputString(text.data(), static_cast<int32_t>(text.size()));

    // Forgets the position even when no tool change follows, so the clipped writer makes no lift
    // from a stale place before its first move.
    cnc_X = cnc_Y = cnc_Z = cnc_F = cnc_R = cnc_Q = cnc_P = kGCodeNoValue;
    cnc_G = -1;
    if (noToolChange != 0)
        return;
    cnc_T = -1;
    cnc_S = -1.0;
    // A tool without a speed of its own takes the one from the settings.
    const double speed = tool.speed > 0 ? tool.speed : Get_SpindleRPM(-1);
    const int number = t + tool_id_zero;
    // The recorded number has to equal the T number written below, because the numbering of the
    // program set matches T words to project tools by it. With a base of 1, row 2 is recorded and
    // written as 3.
    meridal::RecordToolId(number, meridal::RuboutToolId(t));
    meridal::GCodeText block;
    block.BeginLine();
    block.Add(Format("%sT%i%s S%4.0f %s", szToolChangePrefixM05, number, szToolChangeSuffixM06,
                     speed, szSufixSnnnn));
    block.Add(Format("( %5.3f\"/%.3fmm rubout %s%s )", inch, mm, comment.c_str(), extra.c_str()));
    block.Add("\r\n");
    cnc_T = t;
    if (szToolChangeSuffixM03[0]) {
        block.BeginLine();
        block.Add(szToolChangeSuffixM03);
        block.Add("\r\n");
    }
    block.Flush();
}

// Nothing is left to write, since each contour writer lifts the tool to the safe height itself.
void CNCVector::GCode_End_Layer_Gerber_Rubout() {}

// True when every point, taken in machine coordinates, lies in the selection. Without a selection
// object any contour that has points passes.
bool CNCVector::IsInsideCNCSelect(const CONTOUR_STRUCT2D* contour) {
    if (!contour || !contour->points || contour->count <= 0)
        return false;
    if (!CNCSelect)
        return true;
    for (int32_t k = 0; k < contour->count; ++k) {
        double x = 0, y = 0;
        Point(*this, contour->points[k], x, y);
        if (!CNCSelect->IsInSide(GCodeMachineX(x), GCodeMachineY(y)))
            return false;
    }
    return true;
}

// Chooses how a contour is written. An active region selection admits contours whole or not at
// all; the machining window comes after it and may still cut an admitted contour into pieces.
bool CNCVector::PolyRuboutVectorRecord2GCode(const CONTOUR_STRUCT2D* contour, double plunge,
                                             double feed) {
    if (!contour)
        return false;
    const bool selection = meridal::RegionSelectionActive();
    if (!CRS.Enabled && !selection)
        return PolyRuboutVectorRecord2GCode_Std(contour, plunge, feed);
    if (selection && !IsInsideCNCSelect(contour))
        return false;
    if (!CRS.Enabled)
        return PolyRuboutVectorRecord2GCode_Std(contour, plunge, feed);
    // The contour's box: top holds the greatest y.
    switch (FitInClipWindow(*this, contour->left, contour->bottom, contour->right, contour->top)) {
    case WindowFit::Inside:
        return PolyRuboutVectorRecord2GCode_Std(contour, plunge, feed);
    case WindowFit::Crossing:
        return PolyRuboutVectorRecord2GCode_Clip(contour, plunge, feed);
    case WindowFit::Outside:
        break;
    }
    return false;
}

// Writes the contour whole: rapid to the first point at safe height, plunge, cut through the other
// points, lift. A single point becomes a plunge and a lift.
bool CNCVector::PolyRuboutVectorRecord2GCode_Std(const CONTOUR_STRUCT2D* contour, double plunge,
                                                 double feed) {
    if (!contour || !contour->points || contour->count <= 0)
        return false;
    const double safe = Get_RapidHeight(-1);
    const double z = -Get_RouteDepth(-1);
    plunge = Get_PlungeRate(plunge);
    feed = Get_FeedRate(feed);
    double x = 0, y = 0;
    Point(*this, contour->points[0], x, y);
    GCode_MoveTo_Fast(x, y, safe);
    GCode_MoveTo_Slow(x, y, z, plunge);
    // No closing move is added, so a closed contour has to repeat its first point at the end.
    for (int32_t k = 1; k < contour->count; ++k) {
        Point(*this, contour->points[k], x, y);
        GCode_MoveTo_Slow(x, y, z, feed);
    }
    GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
    return true;
}

// Writes only the parts inside the window, segment by segment, so it needs at least two points.
// Segments that follow on from each other are cut without lifting.
bool CNCVector::PolyRuboutVectorRecord2GCode_Clip(const CONTOUR_STRUCT2D* contour, double plunge,
                                                  double feed) {
    if (!contour || !contour->points || contour->count < 2)
        return false;
    const double safe = Get_RapidHeight(-1);
    const double z = -Get_RouteDepth(-1);
    plunge = Get_PlungeRate(plunge);
    feed = Get_FeedRate(feed);
    // The rectangle's corners may come in any order, so they are sorted into least and greatest
    // first.
    const RECT_DOUBLE window = {std::min(CRS.Rect.x1, CRS.Rect.x2),
                                std::min(CRS.Rect.y1, CRS.Rect.y2),
                                std::max(CRS.Rect.x1, CRS.Rect.x2),
                                std::max(CRS.Rect.y1, CRS.Rect.y2)};
    // True while the tool is down at the end of the last piece. A segment outside the window
    // clears it, and so does one cut short: if it runs to x 100 and the window ends at 60, the gap
    // of 40 exceeds 0.5. The margin absorbs rounding from converting to machine coordinates and
    // back.
    bool cutting = false;
    int written = 0;
    for (int32_t k = 1; k < contour->count; ++k) {
        double ax = 0, ay = 0, bx = 0, by = 0;
        Point(*this, contour->points[k - 1], ax, ay);
        Point(*this, contour->points[k], bx, by);
        double x1 = GCodeMachineX(ax), y1 = GCodeMachineY(ay);
        double x2 = GCodeMachineX(bx), y2 = GCodeMachineY(by);
        if (!clip_rect_line(window, x1, y1, x2, y2)) {
            cutting = false;
            continue;
        }
        // Clipping is done in machine coordinates, where the window lies; the moves take layer
        // coordinates, so the clipped ends are converted back.
        const double sx = GCodeLayerX(x1), sy = GCodeLayerY(y1);
        const double ex = GCodeLayerX(x2), ey = GCodeLayerY(y2);
        if (!cutting) {
            // Lifts straight up where the last piece ended before travelling on. Without this the
            // rapid to the new start could begin with the tool still in the material.
            if (Known() && !(cnc_X == sx && cnc_Y == sy && cnc_Z == safe))
                GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
            GCode_MoveTo_Fast(sx, sy, safe);
            GCode_MoveTo_Slow(sx, sy, z, plunge);
            cutting = true;
        }
        GCode_MoveTo_Slow(ex, ey, z, feed);
        ++written;
        // Left through the window's edge: the next piece inside starts anew.
        if (std::fabs(ex - bx) > 0.5 || std::fabs(ey - by) > 0.5)
            cutting = false;
    }
    // Nothing was cut, so no move was made and no lift is needed.
    if (written == 0)
        return false;
    if (Known())
        GCode_MoveTo_Fast(cnc_X, cnc_Y, safe);
    return true;
}
