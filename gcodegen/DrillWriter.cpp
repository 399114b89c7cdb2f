/*
 * Writes single holes and slots as G-code. A writer checks the selected region and clip window,
 * lets ToolBlock bring tool and speed up to date, and then outputs either a canned cycle or
 * explicit motion lines. The cnc_ variables remember the last words written, in inches, so that
 * words under a modal switch can be left out when they do not change; whatever writes a word must
 * also record it there. Slots are milled along their outline by a router and otherwise drilled as
 * a row of holes. Depths are positive in the code and turned negative when written as Z.
 */
#include "gcodegen/DrillWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gcodegen/GCodeFrame.h"
#include "gcodegen/GCodeSettings.h"
#include "appcore/BoardJobParams.h"
#include "gcodegen/ToolIdRecord.h"
#include "gcodegen/VectorClip.h"
#include "settings/MachineSettings.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"

namespace meridal {

namespace {

// Without an active region selection the whole plane counts as inside, and CNCSelect is not
// touched.
bool InRegion(double x, double y) {
    return !RegionSelectionActive() || CNCSelect->IsInSide(x, y);
}

bool InClipWindow(double x, double y) {
    if (!CRS.Enabled)
        return true;
    // The corners may be stored in either order, so x1 = 3 and x2 = 1 still accept x = 2. Points
    // on the border count as inside.
    const RECT_DOUBLE& r = CRS.Rect;
    return x >= std::min(r.x1, r.x2) && x <= std::max(r.x1, r.x2) && y >= std::min(r.y1, r.y2) &&
           y <= std::max(r.y1, r.y2);
}

} // namespace

// The start point has to pass both tests; the flags add the end point to the region test and to
// the clip test separately. A slot with one end outside is refused as a whole, not shortened.
bool DrillHoleInArea(const DRILL_INFO& hole, bool regionEnd, bool clipEnd) {
    if (!InRegion(hole.StartX, hole.StartY) || (regionEnd && !InRegion(hole.EndX, hole.EndY)))
        return false;
    return InClipWindow(hole.StartX, hole.StartY) &&
           (!clipEnd || InClipWindow(hole.EndX, hole.EndY));
}

} // namespace meridal

namespace {

using meridal::GCodeText;

constexpr double kMinRadius = 0.0001;   // inches: below it a router plunges instead of milling
constexpr double kMachineStep = 0.0001; // inches: closest spacing of a slot's hole row
constexpr const char* kDegree = "\xC2\xB0";

// Keeps the mode passed to the depth and height functions within 0 to 4; any other value falls
// back to 0.
int32_t ModeOrRoute() {
    return Current_Gcode_Mode >= 0 && Current_Gcode_Mode <= 4 ? Current_Gcode_Mode : 0;
}

std::string Num(double v, int precision, int width = 0) {
    return meridal::FixedGCodeText(v, precision, width);
}

// The tool's text for a comment: the caller's text filtered in place, or a
// filtered copy of the tool's own Comment.
std::string CommentText(char* comment, const DRILL_TOOL_INFO& row) {
    // A null pointer and an empty text mean different things: null takes the tool's own comment,
    // while an empty text leaves the comment empty.
    if (comment)
        return FilterGcodeComment(comment);
    char copy[sizeof row.tool.Comment];
    std::memcpy(copy, row.tool.Comment, sizeof copy);
    // The field may be filled to its last byte, so the copy is ended by force, at the cost of that
    // last character.
    copy[sizeof copy - 1] = 0;
    return FilterGcodeComment(copy);
}

std::string DepthComment(const DRILL_TOOL_INFO& row, int32_t mode) {
    MAIN_TOOL_TABLE_STRUCT tool = row.tool;
    char buf[128] = {};
    Get_ToolATC_Info_Gcode(&tool, mode, buf);
    return buf;
}

// "( %.4f\"/%.3fmm <words> %s )\r\n"
std::string SizeComment(double inches, const std::string& words, const std::string& text) {
    return "( " + Num(inches, 4) + "\"/" + Num(inches * 25.4, 3) + "mm " + words + " " + text +
           " )\r\n";
}

// Routers and drill bits are named by their own size; for any other type the hole's diameter is
// the one shown.
std::string DrillComment(const DRILL_INFO& hole, const DRILL_TOOL_INFO& row,
                         const std::string& text) {
    if (row.tool.Type == kToolTypeRouterBit)
        return SizeComment(row.tool.Diameter, "ROUTER", text);
    if (row.tool.Type == kToolTypeDrillBit)
        return SizeComment(row.tool.Diameter, "DRILL", text);
    return SizeComment(hole.Diameter, "DRILL", text);
}

// The comments of the marking-drill and cut-drill-helper writers.
std::string MarkComment(const DRILL_INFO& hole, const DRILL_TOOL_INFO& row,
                        const std::string& words, const std::string& text) {
    const int32_t type = row.tool.Type;
    if (type == kToolTypeDrillBit)
        return SizeComment(row.tool.Diameter, words, text);
    if (type == kToolTypeRouterBit)
        return SizeComment(row.tool.Diameter, words + " ROUTER", text);
    // V bits are recognised by a flag, and the low byte of the type is printed as the angle: a low
    // byte of 60 gives "V60 TOOL MARKING DRILL".
    if (type & kToolTypeVBit)
        return SizeComment(row.tool.Diameter, "V" + std::to_string(type & 0xFF) + " TOOL " + words,
                           text);
    return SizeComment(hole.Diameter, words, text);
}

struct BlockForm {
    bool suffixAfterT; // the spindle-speed suffix follows the tool-change words
    bool suffixAfterS; // ... and the S word
    bool giveBackLine; // a block that writes nothing gives its line number back
};

// After a tool change nothing of the earlier state may be relied on, so the words that follow are
// written in full. cnc_T is left out because ToolBlock has just set it.
void ForgetMemory() {
    cnc_G = -1;
    cnc_X = cnc_Y = cnc_Z = cnc_R = cnc_Q = cnc_P = kGCodeNoValue;
    cnc_S = -1.0;
    cnc_F = -1.0;
}

// Tool change, speed, dwell after a speed change, tool comment and spindle
// start, as far as due. comment: the whole tool comment line.
void ToolBlock(const DRILL_TOOL_INFO& row, const BlockForm& form, const std::string& comment) {
    GCodeText t;
    t.BeginLine();
    // Decided once, before cnc_T is updated, since the speed and comment steps below depend on it
    // too. With fModal_T off, the tool change is written for each call, even if the tool is the
    // same.
    const bool changed = !(fModal_T && cnc_T == row.number);
    if (changed) {
        t.Add(szToolChangePrefixM05);
        t.Add("T");
        t.Add(std::to_string(row.number + tool_id_zero));
        // The recorded number is the printed one, with tool_id_zero added, so it matches the T
        // word in the program.
        meridal::RecordDrillToolId(row.number + tool_id_zero, row);
        t.Add(szToolChangeSuffixM06);
        t.Add(" ");
        if (form.suffixAfterT)
            t.Add(szSufixSnnnn);
        cnc_T = row.number;
        ForgetMemory();
    }
    bool output = false;
    const double speed = Get_SpindleDrillRPM(row.tool.speed);
    // After a tool change the S word is due even at an unchanged speed, and it shares the line
    // with the T word. For the same tool it gets its own line, followed by the dwell.
    if (changed || cnc_S != speed) {
        cnc_S = speed;
        t.Add("S" + Num(speed, 0, 4) + " ");
        if (form.suffixAfterS)
            t.Add(szSufixSnnnn);
        if (!changed) {
            // The spindle needs a moment to reach the new speed.
            t.EndLine();
            t.BeginLine();
            t.Add("G4 P1.5\r\n");
            t.Flush();
            output = true;
        }
    }
    if (changed) {
        t.Add(comment);
        if (szToolChangeSuffixM03[0]) {
            t.BeginLine();
            t.Add(szToolChangeSuffixM03);
            t.Add("\r\n");
        }
        t.Flush();
        output = true;
    }
    // Nothing was flushed, so the text begun above is dropped and its line number can be used by
    // the next line; otherwise the numbering would show a gap.
    if (!output && form.giveBackLine && fInclude_N)
        cnc_LineNumber -= cnc_LineNumberStep;
}

// Inches to the unit of the program.
double InUnits(double v) {
    return meridal::ToProgramUnits(v);
}

// One coordinate word under its modal switch; true when written.
bool Coord(GCodeText& t, char letter, double v, bool modal, double& memory) {
    if (modal && memory == v)
        return false;
    t.AddWord(letter, InUnits(v), 5);
    memory = v;
    return true;
}

bool Feed(GCodeText& t, double f) {
    if (fModal_F && cnc_F == f)
        return false;
    t.AddWord('F', InUnits(f), 1);
    cnc_F = f;
    return true;
}

// The canned-cycle line: G81, G82 with its dwell, or G83 with its step.
void CannedCycle(int cycle, double x, double y, double depth, double height, double plunge,
                 double dwell, double step) {
    GCodeText t;
    t.BeginLine();
    bool any = false;
    bool wroteCycle = false;
    if (!(fModal_G && cnc_G == cycle)) {
        t.Add(cycle == 81 ? "G81 " : cycle == 82 ? "G82 " : "G83 ");
        cnc_G = cycle;
        // A new cycle word must carry its own retract height, feed and step, so these are
        // forgotten and the calls below write them again. X, Y and Z stay remembered.
        cnc_R = cnc_F = cnc_Q = kGCodeNoValue;
        if (cycle != 82)
            cnc_P = kGCodeNoValue;
        wroteCycle = any = true;
    }
    // The |= matters: it calls Coord for each word, while || would stop at the first one written
    // and lose the rest.
    any |= Coord(t, 'X', x, fModal_X, cnc_X);
    any |= Coord(t, 'Y', y, fModal_Y, cnc_Y);
    any |= Coord(t, 'Z', -depth, fModal_Z, cnc_Z);
    any |= Coord(t, 'R', height, fModal_R, cnc_R);
    if (cycle == 83)
        any |= Coord(t, 'Q', step, fModal_Q, cnc_Q);
    // P goes out on a line that also carries the G82 word, and then only if the dwell differs from
    // the remembered one.
    if (cycle == 82 && wroteCycle && cnc_P != dwell) {
        t.AddWord('P', dwell, 3);
        cnc_P = dwell;
        any = true;
    }
    any |= Feed(t, plunge);
    if (!any)
        return;
    t.EndLine();
    t.Flush();
}

// Starts a line with its motion word and records it.
void Motion(GCodeText& t, int g) {
    t.BeginLine();
    t.AddMotion(g);
    cnc_G = g;
}

// Ignores the modal switch but still records the value, so that later words under a modal switch
// compare against the true position.
void Always(GCodeText& t, char letter, double v, double& memory) {
    t.AddWord(letter, InUnits(v), 5);
    memory = v;
}

void AlwaysFeed(GCodeText& t, double f) {
    t.AddWord('F', InUnits(f), 1);
    cnc_F = f;
}

// Rapid over the hole, plunge, rapid back; every word written.
void PlainPlunge(double x, double y, double depth, double height, double plunge) {
    GCodeText t;
    Motion(t, 0);
    Always(t, 'X', x, cnc_X);
    Always(t, 'Y', y, cnc_Y);
    t.EndLine(true);
    Motion(t, 1);
    Always(t, 'Z', -depth, cnc_Z);
    AlwaysFeed(t, plunge);
    t.EndLine(true);
    Motion(t, 0);
    Always(t, 'Z', height, cnc_Z);
    t.EndLine(true);
    t.Flush();
}

// A router hole wider than the tool: one full circle of radius r.
void MillCircle(double x, double y, double r, double depth, double height, double plunge,
                double feed) {
    const double sx = x - r;
    const double ex = fNewRouterHoleCutMode ? x - r + std::min(r, 0.002) : sx;
    GCodeText t;
    Motion(t, 0);
    Always(t, 'X', ex, cnc_X);
    Always(t, 'Y', y, cnc_Y);
    t.EndLine(true);
    Motion(t, 1);
    Always(t, 'Z', -depth, cnc_Z);
    AlwaysFeed(t, plunge);
    t.EndLine(true);
    if (fNewRouterHoleCutMode) {
        Motion(t, 1);
        Always(t, 'X', sx, cnc_X);
        Always(t, 'Y', y, cnc_Y);
        AlwaysFeed(t, feed);
        t.EndLine(true);
    }
    // Start and end are the same point, which makes the arc a full circle. The contour direction
    // chooses between G3 and G2.
    Motion(t, ContourDirectionMode == 2 ? 3 : 2);
    Always(t, 'X', sx, cnc_X);
    Always(t, 'Y', y, cnc_Y);
    t.AddWord('I', InUnits(r), 6);
    t.AddWord('J', 0.0, 6);
    AlwaysFeed(t, feed);
    t.EndLine(true);
    // Moves off the wall before lifting. No F is written, so the feed of the circle goes on.
    if (fNewRouterHoleCutMode) {
        Motion(t, 1);
        Always(t, 'X', ex, cnc_X);
        Always(t, 'Y', y, cnc_Y);
        t.EndLine(true);
    }
    Motion(t, 0);
    Always(t, 'Z', height, cnc_Z);
    t.EndLine(true);
    t.Flush();
}

// The hole of GCode_Drill_Ex2 and of its pecking form (cycle 83).
void DrillHole(const DRILL_INFO& hole, double x, double y, const DRILL_TOOL_INFO& row, double dwell,
               bool peck) {
    const int32_t mode = ModeOrRoute();
    const double depth = Get_RouteDepth(mode);
    const double plunge = Get_PlungeRate(row.tool.PlungeRate);
    const double height = Get_RapidHeight(mode);
    // Tested before the tool type, so this setting gives a plain plunge for routers and for
    // pecking as well.
    if (fQUENBY) {
        PlainPlunge(x, y, depth, height, plunge);
        return;
    }
    if (row.tool.Type != kToolTypeRouterBit) {
        if (peck)
            CannedCycle(83, x, y, depth, height, plunge, 0.0, Get_PeckDrillStep());
        else
            CannedCycle(dwell < 0.0001 ? 81 : 82, x, y, depth, height, plunge, dwell, 0.0);
        return;
    }
    // Half the difference is what the tool has to travel around the centre: a 0.125 hole and a
    // 0.0625 router give 0.03125. A router as wide as the hole or wider gives zero or less and
    // just plunges.
    const double r = (hole.Diameter - row.tool.Diameter) / 2.0;
    if (r > kMinRadius)
        MillCircle(x, y, r, depth, height, plunge, Get_FeedRate(row.tool.FeedRate));
    else
        PlainPlunge(x, y, depth, height, plunge);
}

void DrillToolBlock(const DRILL_INFO& hole, const DRILL_TOOL_INFO& row, char* comment) {
    ToolBlock(row, {true, true, true}, DrillComment(hole, row, CommentText(comment, row)));
}

// The row of holes that drills a slot no router mills: the start hole was
// written; holes about 0.7 slot widths apart follow, the last on the end.
template <typename WriteHole>
void SlotHoleRow(const DRILL_INFO& hole, const DRILL_TOOL_INFO& row, WriteHole write) {
    const double dx = hole.EndX - hole.StartX;
    const double dy = hole.EndY - hole.StartY;
    const double length = std::sqrt(dx * dx + dy * dy);
    const double d = row.diameter;
    // A slot too short by both measures keeps just its start hole. The finite test also keeps a
    // broken coordinate out of the count below.
    if (!std::isfinite(length) ||
        (length < drill_slot_overlapping_coef * d && length <= drill_slot_overlapping_min_distance))
        return;
    // Rounds to the nearest number of steps: length 0.1, width 0.04 and a coefficient of 0.7 give
    // 3.57, so 4 steps of 0.025. The added 1e-8 avoids a division by zero for a zero width.
    double n = std::floor(length / (drill_slot_overlapping_coef * (d + 1e-8)) + 0.5);
    // A slot of a zero-width tool would ask for a hole every 1e-8 inch: no
    // two holes of the row are closer than one machine step.
    n = std::min(n, std::floor(length / kMachineStep));
    // At least one step, so the end of the slot gets its hole even if the length rounds down to
    // none.
    n = std::max(n, 1.0);
    const int64_t count = static_cast<int64_t>(n);
    for (int64_t i = 1; i <= count; ++i) {
        // i reaches n exactly, so the last factor is 1 and the last hole falls on the slot's end.
        const double f = static_cast<double>(i) / n;
        write(hole.StartX + f * dx, hole.StartY + f * dy);
    }
}

// Points of a slot outline; direction from start to end, left normal.
struct SlotFrame {
    double x1, y1, x2, y2, nx, ny;
};

// For a slot running along +X the normal is (0, 1). A slot of no length gives the same normal,
// because atan2 of two zeros is 0, so the outline stays defined and becomes a circle.
SlotFrame FrameOf(const DRILL_INFO& hole) {
    const double t = std::atan2(hole.EndY - hole.StartY, hole.EndX - hole.StartX);
    return {hole.StartX, hole.StartY, hole.EndX, hole.EndY, -std::sin(t), std::cos(t)};
}

bool IsRouterSlot(const DRILL_INFO& hole, const DRILL_TOOL_INFO& row) {
    return hole.Slot && row.tool.Type == kToolTypeRouterBit;
}

} // namespace

// ---------------------------------------------------------------- drilling

void GCode_Drill_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row, char* comment,
                     double dwell) {
    DrillToolBlock(*hole, *row, comment);
    DrillHole(*hole, x, y, *row, dwell, false);
}

void GCode_Drill_Peck_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row,
                          char* comment) {
    DrillToolBlock(*hole, *row, comment);
    DrillHole(*hole, x, y, *row, 0.0, true);
}

// False means the hole lies outside the region or clip window. For a slot both ends must be
// inside.
bool GCode_Drill_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    if (!meridal::DrillHoleInArea(*hole, hole->Slot != 0, hole->Slot != 0))
        return false;
    // GCode_Drill_Slot returns false before writing anything unless the tool is a router, so
    // falling through to the row of holes does not output the slot twice.
    if (hole->Slot && GCode_Drill_Slot(hole, row, comment))
        return true;
    const double dwell = Get_Drill_DWELL();
    GCode_Drill_Ex2(hole, hole->StartX, hole->StartY, row, comment, dwell);
    if (hole->Slot)
        SlotHoleRow(*hole, *row,
                    [&](double x, double y) { GCode_Drill_Ex2(hole, x, y, row, comment, dwell); });
    return true;
}

// Follows GCode_Drill_Ex with pecking at each position, including those of a slot's row. No dwell
// is used here.
bool GCode_Drill_Peck_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    if (!meridal::DrillHoleInArea(*hole, hole->Slot != 0, hole->Slot != 0))
        return false;
    if (hole->Slot && GCode_Drill_Slot_Peck(hole, row, comment))
        return true;
    GCode_Drill_Peck_Ex2(hole, hole->StartX, hole->StartY, row, comment);
    if (hole->Slot)
        SlotHoleRow(*hole, *row,
                    [&](double x, double y) { GCode_Drill_Peck_Ex2(hole, x, y, row, comment); });
    return true;
}

// The opposite of the test by which SlotHoleRow stops at the start hole: for a finite length, true
// means that more holes follow. With a coefficient of 0.7 and a diameter of 0.04 the first limit
// is 0.028.
bool is_safe_to_drill_slot(DRILL_INFO* hole, DRILL_TOOL_INFO* row) {
    const double length = std::hypot(hole->EndX - hole->StartX, hole->EndY - hole->StartY);
    return length >= drill_slot_overlapping_coef * row->diameter ||
           length > drill_slot_overlapping_min_distance;
}

// Takes z with its sign, unlike CannedCycle, which negates a depth. It writes no tool block, so
// tool and speed must be set beforehand. True means that the point lies in the area, even if no
// word had to be written.
bool GCode_Drill_Canon(double x, double y, double z, double r, double f) {
    DRILL_INFO at{};
    at.StartX = at.EndX = x;
    at.StartY = at.EndY = y;
    if (!meridal::DrillHoleInArea(at, false, false))
        return false;
    GCodeText t;
    t.BeginLine();
    bool any = false;
    if (!(fModal_G && cnc_G == 81)) {
        t.Add("G81 ");
        cnc_G = 81;
        cnc_R = cnc_F = cnc_Q = cnc_P = kGCodeNoValue;
        any = true;
    }
    any |= Coord(t, 'X', x, fModal_X, cnc_X);
    any |= Coord(t, 'Y', y, fModal_Y, cnc_Y);
    any |= Coord(t, 'Z', z, fModal_Z, cnc_Z);
    any |= Coord(t, 'R', r, fModal_R, cnc_R);
    any |= Feed(t, f);
    if (any) {
        t.EndLine();
        t.Flush();
    }
    return true;
}

// ---------------------------------------------------------------- slots

bool GCode_Drill_Slot(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    if (!IsRouterSlot(*hole, *row))
        return false;
    ToolBlock(*row, {false, false, true}, DrillComment(*hole, *row, CommentText(comment, *row)));
    const int32_t mode = ModeOrRoute();
    const double depth = Get_RouteDepth(mode);
    const double plunge = Get_PlungeRate(row->tool.PlungeRate);
    const double feed = Get_FeedRate(row->tool.FeedRate);
    const double height = Get_RapidHeight(mode);
    const SlotFrame s = FrameOf(*hole);
    const double r = (hole->Diameter - row->tool.Diameter) / 2.0;
    GCodeText t;
    // The router fills the slot's width, so one cut along the centre line is enough. A router
    // wider than the slot gives a negative r and also ends up here.
    if (r <= kMinRadius) {
        Motion(t, 0);
        Always(t, 'X', s.x1, cnc_X);
        Always(t, 'Y', s.y1, cnc_Y);
        t.EndLine(true);
        Motion(t, 1);
        Always(t, 'Z', -depth, cnc_Z);
        AlwaysFeed(t, plunge);
        t.EndLine(true);
        Motion(t, 1);
        Always(t, 'X', s.x2, cnc_X);
        Always(t, 'Y', s.y2, cnc_Y);
        AlwaysFeed(t, feed);
        t.EndLine(true);
        Motion(t, 0);
        Always(t, 'Z', height, cnc_Z);
        t.EndLine(true);
        t.Flush();
        return true;
    }
    // Climb milling runs the outline the other way round.
    const bool climb = ContourDirectionMode == 2;
    // The sign of e swaps the two sides of the slot and arc swaps the direction of turn. They must
    // change together, or the arcs would bulge into the slot instead of round its ends.
    const double e = climb ? -r : r;
    const int arc = climb ? 3 : 2;
    // For a slot from (0, 0) to (1, 0) with r = 0.01 and no climb: a1 is (0, -0.01), b1 (0, 0.01),
    // b2 (1, 0.01) and a2 (1, -0.01). The cut runs a1, b1, b2, a2 and back to a1, with arcs around
    // both ends.
    const double a1x = s.x1 - e * s.nx, a1y = s.y1 - e * s.ny;
    const double b1x = s.x1 + e * s.nx, b1y = s.y1 + e * s.ny;
    const double b2x = s.x2 + e * s.nx, b2y = s.y2 + e * s.ny;
    const double a2x = s.x2 - e * s.nx, a2y = s.y2 - e * s.ny;
    Motion(t, 0);
    Always(t, 'X', a1x, cnc_X);
    Always(t, 'Y', a1y, cnc_Y);
    t.EndLine(true);
    Motion(t, 1);
    Always(t, 'Z', -depth, cnc_Z);
    Feed(t, plunge);
    t.EndLine(true);
    Motion(t, arc);
    Always(t, 'X', b1x, cnc_X);
    Always(t, 'Y', b1y, cnc_Y);
    t.AddWord('I', InUnits(s.x1 - a1x), 6);
    t.AddWord('J', InUnits(s.y1 - a1y), 6);
    Feed(t, feed);
    t.EndLine(true);
    Motion(t, 1);
    Always(t, 'X', b2x, cnc_X);
    Always(t, 'Y', b2y, cnc_Y);
    Feed(t, feed);
    t.EndLine(true);
    Motion(t, arc);
    Always(t, 'X', a2x, cnc_X);
    Always(t, 'Y', a2y, cnc_Y);
    t.AddWord('I', InUnits(s.x2 - b2x), 6);
    t.AddWord('J', InUnits(s.y2 - b2y), 6);
    Feed(t, feed);
    t.EndLine(true);
    Motion(t, 1);
    Always(t, 'X', a1x, cnc_X);
    Always(t, 'Y', a1y, cnc_Y);
    Feed(t, feed);
    t.EndLine(true);
    Motion(t, 0);
    Always(t, 'Z', height, cnc_Z);
    t.EndLine(true);
    t.Flush();
    return true;
}

// Mills the slot in several passes of equal depth and lifts the tool after each one. Returns false
// without output if this is no router slot, and the caller then pecks a row of holes.
bool GCode_Drill_Slot_Peck(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    if (!IsRouterSlot(*hole, *row))
        return false;
    ToolBlock(*row, {false, false, false},
              SizeComment(row->tool.Diameter, "ROUTER", CommentText(comment, *row)));
    const int32_t mode = ModeOrRoute();
    const double depth = Get_RouteDepth(mode);
    const double plunge = Get_PlungeRate(row->tool.PlungeRate);
    const double feed = Get_FeedRate(row->tool.FeedRate);
    const double height = Get_RapidHeight(mode);
    const double step0 = Get_PeckDrillStep();
    // Rounds up once the fraction reaches a quarter: with a step of 0.02 a depth of 0.07 gives 4
    // passes of 0.0175, while 0.064 gives 3 passes of about 0.0213. A pass can therefore be a
    // little deeper than the set step.
    double passes = std::floor(depth / step0 + 0.25 + 0.5);
    // Written as a negation so that a NaN, as from zero depth over zero step, also ends up as one
    // pass.
    if (!(passes >= 1.0))
        passes = 1.0;
    // A depth step finer than a machine step drills nothing more.
    passes = std::min(passes, std::max(1.0, std::floor(depth / kMachineStep)));
    const int64_t n = static_cast<int64_t>(passes);
    const double step = depth / passes;
    const SlotFrame s = FrameOf(*hole);
    const double r = (hole->Diameter - row->tool.Diameter) / 2.0;
    const bool wide = r > kMinRadius;
    // l1 and l2 lie left of the slot's direction, r1 and r2 right of it. The outline runs l1, r1,
    // r2, l2 and back to l1, with G3 arcs in either contour direction mode.
    const double l1x = s.x1 + r * s.nx, l1y = s.y1 + r * s.ny;
    const double r1x = s.x1 - r * s.nx, r1y = s.y1 - r * s.ny;
    const double l2x = s.x2 + r * s.nx, l2y = s.y2 + r * s.ny;
    const double r2x = s.x2 - r * s.nx, r2y = s.y2 - r * s.ny;
    const double entryX = wide ? l1x : s.x1;
    const double entryY = wide ? l1y : s.y1;

    GCodeText t;
    // Rapid height first, then over the entry point.
    {
        t.BeginLine();
        // The mark is taken after BeginLine, so what that put into the buffer does not count as
        // content. If no word follows, the line is taken back.
        const size_t mark = t.Mark();
        if (!(fModal_G && cnc_G == 0)) {
            t.AddMotion(0);
            cnc_G = 0;
        }
        Coord(t, 'Z', height, fModal_Z, cnc_Z);
        if (t.Mark() != mark)
            t.EndLine();
        else
            t.Rewind(0);
        t.Flush();
        t.BeginLine();
        const size_t mark2 = t.Mark();
        if (!(fModal_G && cnc_G == 0)) {
            t.AddMotion(0);
            cnc_G = 0;
        }
        Coord(t, 'X', entryX, fModal_X, cnc_X);
        Coord(t, 'Y', entryY, fModal_Y, cnc_Y);
        if (t.Mark() != mark2)
            t.EndLine();
        else
            t.Rewind(0);
        t.Flush();
    }
    for (int64_t k = 1; k <= n; ++k) {
        // The limit keeps rounding in k * step from going below the wanted depth on the last pass.
        const double level = std::min(static_cast<double>(k) * step, depth);
        if (wide) {
            t.BeginLine();
            const size_t mark = t.Mark();
            if (!(fModal_G && cnc_G == 0)) {
                t.AddMotion(0);
                cnc_G = 0;
            }
            Coord(t, 'X', l1x, fModal_X, cnc_X);
            Coord(t, 'Y', l1y, fModal_Y, cnc_Y);
            // From the second pass on the tool is already over l1. If the modal switches suppress
            // all words, the plunge uses the line begun above and no new one is started.
            if (t.Mark() != mark) {
                t.EndLine(true);
                t.BeginLine();
            }
            t.AddMotion(1);
            cnc_G = 1;
            Always(t, 'Z', -level, cnc_Z);
            Feed(t, plunge);
            t.EndLine(true);
            Motion(t, 3);
            Always(t, 'X', r1x, cnc_X);
            Always(t, 'Y', r1y, cnc_Y);
            t.AddWord('I', InUnits(s.x1 - l1x), 6);
            t.AddWord('J', InUnits(s.y1 - l1y), 6);
            Feed(t, feed);
            t.EndLine(true);
            Motion(t, 1);
            Always(t, 'X', r2x, cnc_X);
            Always(t, 'Y', r2y, cnc_Y);
            Feed(t, feed);
            t.EndLine(true);
            Motion(t, 3);
            Always(t, 'X', l2x, cnc_X);
            Always(t, 'Y', l2y, cnc_Y);
            t.AddWord('I', InUnits(s.x2 - r2x), 6);
            t.AddWord('J', InUnits(s.y2 - r2y), 6);
            Feed(t, feed);
            t.EndLine(true);
            Motion(t, 1);
            Always(t, 'X', l1x, cnc_X);
            Always(t, 'Y', l1y, cnc_Y);
            Feed(t, feed);
            t.EndLine(true);
        } else {
            // The pass before ended at the far end, so each pass first returns to the start above
            // the surface and then cuts in the same direction.
            Motion(t, 0);
            Coord(t, 'X', s.x1, fModal_X, cnc_X);
            Coord(t, 'Y', s.y1, fModal_Y, cnc_Y);
            t.EndLine(true);
            Motion(t, 1);
            Always(t, 'Z', -level, cnc_Z);
            AlwaysFeed(t, plunge);
            t.EndLine(true);
            Motion(t, 1);
            Coord(t, 'X', s.x2, fModal_X, cnc_X);
            Coord(t, 'Y', s.y2, fModal_Y, cnc_Y);
            Feed(t, feed);
            t.EndLine(true);
        }
        // Up one step above the surface between passes, to clear the chips.
        Motion(t, 0);
        Always(t, 'Z', step, cnc_Z);
        t.EndLine();
        t.Flush();
    }
    // The lift after the last pass went up by just one step, so the tool is still raised to the
    // full rapid height here.
    Motion(t, 0);
    Always(t, 'Z', height, cnc_Z);
    t.EndLine();
    t.Flush();
    return true;
}

// ---------------------------------------------------------------- countersink, marks, helpers

bool GCode_Drill_Ex_Frezenk(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    if (!meridal::DrillHoleInArea(*hole, hole->Slot != 0, true))
        return false;
    const std::string text = CommentText(comment, *row);
    const std::string line = "( Countersink: " + Num(hole->Diameter, 4) + "\"/" +
                             Num(hole->Diameter * 25.4, 3) + "mm V" +
                             std::to_string(row->tool.Type & 0xFF) + kDegree + " " +
                             DepthComment(*row, 1) + text + " )\r\n";
    ToolBlock(*row, {false, false, false}, line);
    const int32_t mode = ModeOrRoute();
    // The bit's own depth sets the width of the countersink, so tool.Z is used unless the depth
    // limiter is on.
    const double depth = IsDepthLimiter() ? Get_RouteDepth(mode) : row->tool.Z;
    const double plunge = Get_PlungeRate(row->tool.PlungeRate);
    const double height = Get_RapidHeight(mode);
    auto motion = [](GCodeText& t, int g) {
        if (fModal_G && cnc_G == g)
            return false;
        t.AddMotion(g);
        cnc_G = g;
        // A changed motion word also forgets the feed, so the plunge line states its F again after
        // a rapid.
        cnc_R = cnc_F = cnc_Q = kGCodeNoValue;
        return true;
    };
    GCodeText t;
    // Drops a line that got no words, so a rapid to the place where the tool already stands leaves
    // no bare line.
    auto finish = [&t](size_t mark, bool any) {
        if (any)
            t.EndLine();
        else
            t.Rewind(mark);
        t.Flush();
    };
    t.BeginLine();
    bool any = motion(t, 0);
    any |= Coord(t, 'X', hole->StartX, fModal_X, cnc_X);
    any |= Coord(t, 'Y', hole->StartY, fModal_Y, cnc_Y);
    any |= Coord(t, 'Z', height, fModal_Z, cnc_Z);
    finish(0, any);
    t.BeginLine();
    any = motion(t, 1);
    any |= Coord(t, 'Z', -depth, fModal_Z, cnc_Z);
    any |= Feed(t, plunge);
    finish(0, any);
    t.BeginLine();
    any = motion(t, 0);
    any |= Coord(t, 'Z', height, fModal_Z, cnc_Z);
    finish(0, any);
    return true;
}

// The unnamed last argument takes a dwell that is not used: marks are made with G81 whatever the
// caller passes.
void GCode_SpotDrill_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row, char* comment,
                         double) {
    ToolBlock(*row, {false, true, true},
              MarkComment(*hole, *row, "MARKING DRILL", CommentText(comment, *row)));
    const int32_t mode = ModeOrRoute();
    CannedCycle(81, x, y, Get_RouteDepth(mode), Get_RapidHeight(mode),
                Get_PlungeRate(row->tool.PlungeRate), 0.0, 0.0);
}

// Differs from the marking writer in the words of the tool comment; the cycle and the source of
// its values are the same.
void GCode_CutDrillHelper_Ex2(DRILL_INFO* hole, double x, double y, DRILL_TOOL_INFO* row,
                              char* comment, double) {
    ToolBlock(*row, {false, true, true},
              MarkComment(*hole, *row, "CUT DRILL HELPER", CommentText(comment, *row)));
    const int32_t mode = ModeOrRoute();
    CannedCycle(81, x, y, Get_RouteDepth(mode), Get_RapidHeight(mode),
                Get_PlungeRate(row->tool.PlungeRate), 0.0, 0.0);
}

bool GCode_SpotDrill_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    // Slots are refused even inside the area, so a marking program has no mark for them.
    if (!meridal::DrillHoleInArea(*hole, hole->Slot != 0, false) || hole->Slot)
        return false;
    GCode_SpotDrill_Ex2(hole, hole->StartX, hole->StartY, row, comment, 0.0);
    return true;
}

// Makes no area test, so the hole is written wherever it lies and the result is true in each case.
bool GCode_CutDrillHelper_Ex(DRILL_INFO* hole, DRILL_TOOL_INFO* row, char* comment) {
    GCode_CutDrillHelper_Ex2(hole, hole->StartX, hole->StartY, row, comment, 0.0);
    return true;
}
