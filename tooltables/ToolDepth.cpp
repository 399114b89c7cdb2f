/*
 * Picks a tool's cutting depth, speed and rates by falling back from its record to the settings of
 * the job mode, writes and reads back the depth comment, and turns desk sizes into rectangles in
 * machine steps. Both depth getters go through Depth, which may write to the record it is given,
 * so one call can decide the answer of the next. The comment writer stores the depth it used in a
 * global. Both comment readers share ReadCommon and differ only in how they find the second depth.
 * Calc_Mirror_DeckHeight has to run before IsWorkingCoordinates limits anything.
 */
#include "tooltables/ToolDepth.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/DebugLog.h"
#include "desk/DrawInfo.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/NumberText.h"
#include "tooltables/ToolTypes.h"

double Gcode_PenetrationDepth = 0.0;
int32_t CNC_WorkingRectangle[4] = {};
int32_t CNC_MachineRectangle[4] = {};
bool fCNC_WorkingRectangle = false;
bool fCNC_MachineRectangle = false;
double CentralLineOffsetY = 0.0;

namespace {

// One step is 0.0001 inch, so 1.5 inch is 15000 steps.
constexpr double kStepsPerInch = 10000.0;
constexpr double kPi = 3.14159265358979323846;

// Runs before the mode is compared with 4 in Depth, since -1 would never match. Other values pass
// through unchecked.
int32_t ResolveMode(int32_t mode) {
    return mode == -1 ? meridal::GetCurrentGcodeMode() : mode;
}

// The tool changer reports no holder in this system.
void SetHolder(int32_t* holder) {
    if (holder)
        *holder = 0;
}

// The flag full matters only where the mode's depth is returned, for a null tool and at the very
// end. A depth from PDZ, the V rule or Z is the same for both getters.
double Depth(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder, bool full) {
    mode = ResolveMode(mode);
    SetHolder(holder);
    if (!tool)
        return full ? meridal::GcodePenetrationDepthFull(mode)
                    : meridal::GcodePenetrationDepth(mode);
    if (IsValidPenetrationDepth(tool->PDZ))
        return tool->PDZ;
    if (meridal::IsVTool(tool->Type)) {
        // The low byte of a V type is its full angle in degrees: 0x3C is 60.
        const int32_t angle = tool->Type & 0xFF;
        // Outside 1..179 degrees tan(angle / 2) gives an infinite or negative
        // depth; such a code is no V tool the rule can measure.
        if (angle >= 1 && angle <= 179) {
            // Stencil mode adds the stencil thickness, divided by 1000 to bring it to inches like
            // the rest of the sum.
            const double extra = mode == 4 ? Stencil_Tickness / 1000.0 : 0.0;
            // Written as a negated range so that NaN is reset too. The reset goes into the
            // caller's record.
            if (!(tool->ToolTip >= 0.0 && tool->ToolTip <= 0.05))
                tool->ToolTip = 0.0;
            // A tip wider than the diameter counts as no width instead of giving a negative depth.
            const double width = std::fmax(tool->Diameter - tool->ToolTip, 0.0);
            // The depth at which the cone reaches the diameter: 60 degrees, diameter 0.020 and tip
            // 0.004 give 0.016 / (2 x 0.57735) = 0.01386 inch. It is not stored in PDZ, so a
            // changed diameter or tip counts at the next call.
            return width / (2.0 * std::tan(angle * kPi / 180.0 / 2.0)) + extra;
        }
        ErrorPrintf("V tool type 0x%X has no usable angle; its depth follows Z or the job\r\n",
                    static_cast<unsigned>(tool->Type));
    }
    // Z is compared with 0 only. Once copied, an in-range PDZ answers first on later calls, so a
    // new Z has no effect until PDZ is cleared.
    if (tool->Z != 0) {
        tool->PDZ = tool->Z;
        return tool->Z;
    }
    return full ? meridal::GcodePenetrationDepthFull(mode) : meridal::GcodePenetrationDepth(mode);
}

// Case-insensitive search for a two-letter word.
size_t FindNoCase(std::string_view text, char a, char b, size_t from = 0) {
    // Folds ASCII letters only. Other characters, such as the brace of "{Z", must match exactly.
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    for (size_t i = from; i + 1 < text.size(); ++i) {
        if (lower(text[i]) == lower(a) && lower(text[i + 1]) == lower(b))
            return i;
    }
    return std::string_view::npos;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Number text: after blanks, a digit, a point and a digit, or a sign followed
// by either; its value is the leading number.
bool NumberText(std::string_view s, double* value) {
    if (s.size() > 255)
        s = s.substr(0, 255);
    // The copy gives the number parser a terminated string, which a view into the middle of a
    // comment is not.
    std::string t(s);
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    size_t j = i;
    if (j < t.size() && (t[j] == '+' || t[j] == '-'))
        ++j;
    // The first character after the sign decides: "-.5" and "3mm" pass, "." and "{Z1" do not. On
    // failure the caller's value stays as it was.
    const bool ok =
        (j < t.size() && IsDigit(t[j])) || (j + 1 < t.size() && t[j] == '.' && IsDigit(t[j + 1]));
    if (!ok)
        return false;
    *value = meridal::LeadingNumber(t.c_str() + i);
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Steps 1 to 4 of both readers; returns false when the text holds no comment.
bool ReadCommon(std::string_view text, size_t* open, size_t* close, double* depth, int32_t* holder,
                int32_t* bits) {
    *open = text.find('(');
    if (*open == std::string_view::npos)
        return false;
    *close = text.find(')', *open);
    // Searched from the opening parenthesis, so an earlier closing one is ignored and only the
    // first pair counts.
    if (*close == std::string_view::npos)
        return false;
    const size_t z = FindNoCase(text, '{', 'Z');
    // Only the first "{Z" of the text is considered, and it must follow the opening parenthesis.
    if (z != std::string_view::npos && z > *open) {
        const size_t quote = text.find('"', z);
        double v = 0;
        if (quote != std::string_view::npos && quote < *close &&
            NumberText(text.substr(z + 2, quote - (z + 2)), &v)) {
            // Inches to mil, sign kept: {Z-0.0040" gives -4.0. The bit is set even when the output
            // is null, since it reports what the text holds.
            if (depth)
                *depth = v * 1000.0;
            *bits |= 1;
        }
        // Looked for independently of the depth, so bit 4 can be set without bit 1.
        const size_t brace = text.find('}', z);
        if (brace != std::string_view::npos && brace < *close) {
            std::string_view inner = text.substr(z + 2, brace - (z + 2));
            if (inner.size() > 255)
                inner = inner.substr(0, 255);
            inner = Trim(inner);
            const size_t th = inner.find("TH");
            // Both digits must lie inside the braces. Unlike "{Z", "TH" must be in capitals;
            // "TH07" gives 7.
            if (th != std::string_view::npos && th + 3 < inner.size() + 0 &&
                IsDigit(inner[th + 2]) && IsDigit(inner[th + 3])) {
                if (holder)
                    *holder = (inner[th + 2] - '0') * 10 + (inner[th + 3] - '0');
                *bits |= 4;
            }
        }
    }
    // True means that a parenthesis pair was found, even when no bit was set.
    return true;
}

} // namespace

double Get_ToolATC_PenetrationDepth(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder) {
    return Depth(tool, mode, holder, false);
}

double Get_ToolATC_PenetrationDepth_FullNotPeck(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode,
                                                int32_t* holder) {
    return Depth(tool, mode, holder, true);
}

char* Get_ToolATC_Info_Gcode(MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, char* buffer) {
    static char staticBuffer[96];
    char* out = buffer ? buffer : staticBuffer;
    int32_t holder = 0;
    const double d = Get_ToolATC_PenetrationDepth(tool, mode, &holder);
    Gcode_PenetrationDepth = d;
    // Rounded while positive, then negated: a depth of 0.004 prints as -0.0040.
    const double inches = -(std::floor(d * 10000.0 + 0.5) / 10000.0);
    // Taken from the unrounded depth, so the inch rounding does not carry over: 0.004 inch is
    // 0.1016 mm and prints as -0.102.
    const double mm = -(std::floor(d * 25.4 * 1000.0 + 0.5) / 1000.0);
    char th[8];
    // The remainder keeps the number to the two digits that the readers expect after "TH".
    std::snprintf(th, sizeof th, "%02i", static_cast<int>(holder % 100));
    const std::string text = " {Z" + meridal::FixedText(inches, 4) + "\"/" +
                             meridal::FixedText(mm, 3) + "mm, TH" + th + "} ";
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

double Get_ToolATC_SpeedRPM(const MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder) {
    mode = ResolveMode(mode);
    SetHolder(holder);
    // A speed of zero, a negative one or NaN counts as not set, and the mode's speed is used.
    if (tool && tool->speed > 0.000001)
        return tool->speed;
    return meridal::GcodeSpindleRPM(mode);
}

double Get_ToolATC_FeedRate(const MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder) {
    mode = ResolveMode(mode);
    SetHolder(holder);
    if (tool && tool->FeedRate > 0.000001)
        return tool->FeedRate;
    return meridal::GcodeFeedRate(mode);
}

double Get_ToolATC_PlungeRate(const MAIN_TOOL_TABLE_STRUCT* tool, int32_t mode, int32_t* holder) {
    mode = ResolveMode(mode);
    SetHolder(holder);
    if (tool && tool->PlungeRate > 0.000001)
        return tool->PlungeRate;
    return meridal::GcodePlungeRate(mode);
}

// The sign is ignored and both limits are exclusive: 0.435 is valid, while 0, the cleared state of
// PDZ, and NaN are not.
bool IsValidPenetrationDepth(double inches) {
    const double a = std::fabs(inches);
    return a > 0.00001 && a < 0.43501;
}

bool IsValidSpeedRPM(double rpm) {
    return rpm > 0.000001;
}

bool IsValidFeedRate(double inchPerMin) {
    return inchPerMin > 0.000001;
}

bool IsValidPlungeRate(double inchPerMin) {
    return inchPerMin > 0.000001;
}

bool IsValidToolPenetrationDepth_DC4080(double) {
    return true;
}

bool ResetVtoolPenetrationDepth(MAIN_TOOL_TABLE_STRUCT* tool) {
    if (fDisableResetVtoolPenetrationDepth > 0 || !tool || !meridal::IsVTool(tool->Type))
        return false;
    // Zero fails IsValidPenetrationDepth, so the next depth call gets past PDZ to the V rule.
    tool->PDZ = 0.0;
    return true;
}

int32_t GetToolDepthFromCommentDC4080(const char* text, double* depth, double* depth2,
                                      int32_t* holder) {
    // Cleared before any early return, so the holder is defined on failure. The depths are written
    // only when their bit is set.
    if (holder)
        *holder = 0;
    if (!text)
        return 0;
    const std::string_view s(text);
    size_t open = 0, close = 0;
    int32_t bits = 0;
    if (!ReadCommon(s, &open, &close, depth, holder, &bits))
        return 0;
    // The second depth must start right after the parenthesis, blanks aside: (0.0040"/ gives 4.0
    // mil. In ( {Z-0.0040"/ a brace comes first, so bit 2 stays clear.
    const size_t quote = s.find("\"/", open);
    double v = 0;
    if (quote != std::string_view::npos && quote < close &&
        NumberText(s.substr(open + 1, quote - (open + 1)), &v)) {
        if (depth2)
            *depth2 = v * 1000.0;
        bits |= 2;
    }
    return bits;
}

int32_t GetToolDepthFromCommentDC4080_mm(const char* text, double* depth, double* depth2,
                                         int32_t* holder) {
    if (holder)
        *holder = 0;
    if (!text)
        return 0;
    const std::string_view s(text);
    size_t open = 0, close = 0;
    int32_t bits = 0;
    if (!ReadCommon(s, &open, &close, depth, holder, &bits))
        return 0;
    // Searched from the start of the text; a match before the parenthesis is then refused. As the
    // number sits behind the quote, the text after "{Z" serves too: -0.102mm gives -4.016 mil.
    const size_t quote = s.find("\"/");
    if (quote != std::string_view::npos) {
        const size_t mm = FindNoCase(s, 'm', 'm', quote + 2);
        double v = 0;
        if (mm != std::string_view::npos && quote >= open && mm + 2 <= close &&
            NumberText(s.substr(quote + 2, mm - (quote + 2)), &v)) {
            if (depth2)
                *depth2 = v * 1000.0 / 25.4;
            bits |= 2;
        }
    }
    return bits;
}

double CalcTravelTime(double dx, double dy, double dz, double speed) {
    // Zero, negative and NaN speeds give no time instead of a division by them. Otherwise 3, 4, 0
    // at speed 2 takes 2.5.
    if (!(speed > 1e-11))
        return 0.0;
    return std::sqrt(dx * dx + dy * dy + dz * dz) / speed;
}

void Calc_Mirror_DeckHeight(DRAW_INFO_STRUCT* dis) {
    if (!dis)
        return;
    const auto& h = meridal::DeskHooks();
    CentralLineOffsetY = h.Get_Center_Line_Offset_Y ? h.Get_Center_Line_Offset_Y() : 0.0;
    // Runs before the rack offset is queried, so that the query sees whatever the update changed.
    if (h.Update_Desk_Offset_Y_Top)
        h.Update_Desk_Offset_Y_Top();
    const double rack = h.Get_ATC_Offset_Y ? h.Get_ATC_Offset_Y() : 0.0;
    // An offset of 0.25, a height of 12 and a rack of 1 give 0.5 + 12 - 1 = 11.5 inches, or 115000
    // steps.
    dis->MirrorDeskHeightInch = 2.0 * CentralLineOffsetY + dis->DeskHeight - rack;
    dis->MirrorDeskHeight = dis->DPI * dis->MirrorDeskHeightInch;
    dis->MirrorDeskHeightSteps =
        static_cast<int32_t>(std::floor(dis->MirrorDeskHeightInch * kStepsPerInch + 0.5));
    dis->MirrorHeightInch = 2.0 * (h.GetCentralLineY ? h.GetCentralLineY() : 0.0);

    CNC_WorkingRectangle[0] = 0;
    CNC_WorkingRectangle[1] = 0;
    CNC_WorkingRectangle[2] = static_cast<int32_t>(std::floor(
        (dis->DeskWidth - Desk_Offset_X_Left - Desk_Offset_X_Right) * kStepsPerInch + 0.5));
    // The rack offset comes off twice here, but only once in the mirror height.
    CNC_WorkingRectangle[3] =
        static_cast<int32_t>(std::floor((dis->DeskHeight - 2.0 * rack) * kStepsPerInch + 0.5));
    fCNC_WorkingRectangle = true;
    CNC_MachineRectangle[0] =
        -static_cast<int32_t>(std::floor(Home_Position_X_in * kStepsPerInch + 0.5));
    CNC_MachineRectangle[1] =
        -static_cast<int32_t>(std::floor(Home_Position_Y_in * kStepsPerInch + 0.5));
    CNC_MachineRectangle[2] = CNC_WorkingRectangle[2];
    CNC_MachineRectangle[3] = CNC_WorkingRectangle[3];
    fCNC_MachineRectangle = true;
}

bool IsWorkingCoordinates(int32_t x, int32_t y) {
    // Until the window has been computed every point is accepted; afterwards the edges count as
    // inside.
    if (!fCNC_WorkingRectangle)
        return true;
    return x >= CNC_WorkingRectangle[0] && x <= CNC_WorkingRectangle[2] &&
           y >= CNC_WorkingRectangle[1] && y <= CNC_WorkingRectangle[3];
}

bool is_ATC_mode() {
    return false;
}

bool Set_SoftLimit(bool, bool) {
    return false;
}

double Get_SoftLimit_Y() {
    return 0.0;
}

namespace meridal {
DESK_HOOKS& DeskHooks() {
    // Built at first use, so hooks can be installed during static initialization in any order.
    static DESK_HOOKS hooks;
    return hooks;
}
} // namespace meridal
