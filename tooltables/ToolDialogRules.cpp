/*
 * Turns tool values into the texts of the tool dialogs and typed text back into inches, and
 * decides which values are acceptable. Lengths are kept in inches, and the unit is applied only
 * when a text is made or read, from an argument or from ModeUnits. The drill table derives a job
 * mode from each row and hands it to the cell texts for speed and rates. The router and spot drill
 * descriptions are built under a temporary G-code mode that is put back afterwards.
 */
#include "tooltables/ToolDialogRules.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/Translate.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/NumberText.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ValueLists.h"

namespace meridal {
namespace {

// In mil, ended by the 0, so a new size must go before it.
const double kBreakoutTabSizesMil[] = {3.9,  5.0,  6.0,  7.0,  8.0,  9.0,  9.8,  10.0, 12.0, 15.0,
                                       19.7, 20.0, 25.0, 30.0, 39.4, 40.0, 50.0, 59.1, 0};

// The scale is the number of steps per unit: Round(3.14159, 1000) is 3.142. Halves go up, also
// below zero, so -2.5 at scale 1 becomes -2.
double Round(double v, double scale) {
    return std::floor(v * scale + 0.5) / scale;
}

// Both numbers are always passed; a format with one field ignores the second. Fields must take
// doubles, and the text is cut to 95 characters.
std::string Format(const char* format, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

bool Metric() {
    return ModeUnits == 1;
}

// The table ends at a null text. A code that is not listed gives an empty text, never null.
const char* CodeText(const COMBOBOX_LOOKUP_RECORD* table, int32_t code) {
    for (const auto* r = table; r->text; ++r)
        if (r->code == code)
            return r->text;
    return "";
}

// Runs f with the G-code mode set to mode, then puts the previous one back:
// a dialog's paint must not decide the defaults of later computations.
template <typename F>
std::string InMode(int32_t mode, F f) {
    const int32_t before = GetCurrentGcodeMode();
    SetCurrentGcodeMode(mode);
    // The text is complete before the old mode returns, so all that f looks up sees the requested
    // mode.
    std::string text = f();
    SetCurrentGcodeMode(before);
    return text;
}

// A stored value of zero or less means not set. NaN takes the fallback too.
double Or(double value, double fallback) {
    return value > 0 ? value : fallback;
}

std::string CommentOf(const MAIN_TOOL_TABLE_STRUCT& t) {
    // The length is bounded by the array because a full comment field may have no terminating
    // zero.
    return std::string(t.Comment, strnlen(t.Comment, sizeof t.Comment));
}

} // namespace

// --- breakout tab

std::vector<std::string> BreakoutTabListTexts(bool mm) {
    std::vector<std::string> texts;
    // Mil times 25.4 is micrometres, rounded to a whole number before it becomes mm: 19.7 mil is
    // 500.38, shown as "0.500 mm".
    for (const double* v = kBreakoutTabSizesMil; *v >= 0.001; ++v)
        texts.push_back(mm ? FixedText(std::floor(*v * 25.4 + 0.5) / 1000.0, 3) + " mm"
                           : FixedText(Round(*v, 10), 1) + " mil");
    return texts;
}

std::string BreakoutTabText(double inches, bool mm) {
    // Rounds as the list does, so 0.0197 inch shows the list's own "19.7 mil" or "0.500 mm".
    return mm ? FixedText(std::floor(inches * 25.4 * 1000.0 + 0.5) / 1000.0, 3) + " mm"
              : FixedText(std::floor(inches * 1000.0 * 10.0 + 0.5) / 10.0, 1) + " mil";
}

double BreakoutTabRead(const std::string& text, bool mm) {
    // The number is read in the unit of the flag; a unit typed behind it does not change that.
    // "19.7 mil" gives 0.0197 inch.
    const double v = LeadingNumber(text.substr(0, 126).c_str());
    return mm ? v / 25.4 : v / 1000.0;
}

bool BreakoutTabValid(double inches) {
    return inches >= kMinBreakoutTab && inches <= kMaxBreakoutTab;
}

// --- selected holes

std::string HoleDiameterBoxText(double inches, bool mm) {
    // The number in parentheses is mil in metric and mm in inches: 0.0315 inch shows as "0.800 mm
    // (31.5)" or "0.0315 (0.800 mm)".
    return mm ? Format("%.3f mm (%.1f)", Round(inches * 25.4, 1000), Round(inches * 1000, 10))
              : Format("%.4f (%.3f mm)", inches, inches * 25.4);
}

std::string HoleDiameterListText(double inches, bool mm) {
    // Differs from the box text only in the inch mark of the inch format.
    return mm ? Format("%.3f mm (%.1f)", Round(inches * 25.4, 1000), Round(inches * 1000, 10))
              : Format("%.4f\" (%.3f mm)", inches, inches * 25.4);
}

bool HoleDiameterValid(double inches) {
    return inches >= 0.001 && inches <= 12.0;
}

// --- inserted hole and pad

std::function<double()>& InsertHoleMinDiameterHook() {
    static std::function<double()> hook;
    return hook;
}

double InsertHoleMinDiameterMil() {
    const auto& hook = InsertHoleMinDiameterHook();
    // The default limit lies a hair below 1.18 mil so that a typed 1.18 is not refused through
    // rounding. A hook's value is used as it is.
    return hook ? hook() : 1.18 - 0.0001;
}

std::string InsertHoleText(double inches) {
    return Metric() ? Format("%.4f mm", get_units_inches(inches, 10000))
                    : Format("%.2f mil", Round(inches * 1000, 100));
}

std::vector<double> InsertHoleListValues() {
    std::vector<double> values;
    // Copes with a missing list; a null text ends it. Sizes under 0.008 inch are not offered for
    // holes.
    for (const auto* r = cblt_Diameter; r && r->text; ++r)
        if (r->value >= 0.008)
            values.push_back(r->value);
    return values;
}

std::vector<double> PadListValues() {
    std::vector<double> values;
    double step = 0.005;
    // Gives 0.020 to 0.050 by 0.005, on to 0.100 by 0.01, then to 0.500 by 0.025. The limits sit
    // slightly off the round values because the repeated sums are not exact.
    for (double d = 0.020; d <= 0.500001; d += step) {
        values.push_back(d);
        // The larger limit is tested first, since the values from 0.1 up would also meet the
        // smaller one. The new step already applies to the next value.
        if (d >= 0.099999)
            step = 0.025;
        else if (d >= 0.049999)
            step = 0.01;
    }
    return values;
}

bool InsertHoleRead(const std::string& text, double maxMil, double* inches) {
    double mil = LeadingNumber(text.substr(0, 126).c_str());
    // Metric input is brought to mil before the range check, as both limits are in mil: 0.8 mm is
    // 31.496 mil.
    if (Metric())
        mil = mil / 25.4 * 1000.0;
    // The negated form refuses NaN as well. The output is left alone on refusal.
    if (!(mil >= InsertHoleMinDiameterMil() && mil <= maxMil))
        return false;
    *inches = mil / 1000.0;
    return true;
}

// --- drill tool table

int32_t DrillRowMode(const DRILL_TOOL_INFO& row) {
    // Router and drill bits are settled by type alone. A V tool counts as route work only when the
    // row is a countersink; everything else is drilling.
    const int32_t type = row.tool.Type;
    if (type == kToolTypeRouterBit)
        return 2;
    if (type == kToolTypeDrillBit)
        return 1;
    if (IsVTool(type) && row.tool.CounterSink != 0)
        return 0;
    return 1;
}

namespace {
std::string DrillLength(double inches) {
    return Metric() ? FixedText(Round(inches * 25.4, 1000), 3) + " mm"
                    : FixedText(Round(inches, 10000), 4);
}
} // namespace

std::string DrillToolCellText(const DRILL_TOOL_INFO& row, int32_t column, int32_t rowNumber) {
    const MAIN_TOOL_TABLE_STRUCT& t = row.tool;
    const int32_t mode = DrillRowMode(row);
    switch (column) {
    case 0:
        return " #" + std::to_string(rowNumber);
    case 1:
        return DrillLength(row.diameter);
    case 2:
        // Compares doubles exactly, so the list's own text appears only for a diameter equal to a
        // list value. Others are formatted as a length.
        for (const auto* r = cblt_Diameter; r && r->text; ++r)
            if (r->value == t.Diameter)
                return r->text;
        return DrillLength(t.Diameter);
    case 3:
        // The countersink flag chooses the table in which the type code is looked up. A code
        // absent from that table shows an empty cell.
        return CodeText(t.CounterSink ? cblt_Type_Frezenk : cblt_Type_Drill, t.Type);
    case 4:
        return SpeedRPMCellText(mode, t.speed);
    case 5:
        return PlungeRateCellText(mode, t.PlungeRate);
    case 6:
        return FeedRateCellText(t.Type, mode, t.FeedRate);
    case 7:
        return CommentOf(t);
    case 8:
        // Only countersinks show a depth. It has four decimals in either unit and, unlike the
        // diameters, no "mm" behind it.
        return t.CounterSink ? FixedText(Round(Metric() ? t.Z * 25.4 : t.Z, 10000), 4)
                             : std::string();
    default:
        return {};
    }
}

// The first text is the title, the second the unit line, which stays empty for type and comment.
// Column 0 has neither.
std::pair<std::string, std::string> DrillToolHeader(int32_t column) {
    const bool mm = Metric();
    const auto tr = [](const char* id, const char* english) {
        return GetTranslateString(id, english).toStdString();
    };
    const std::string length = mm ? tr("[S216]", "[mm]") : tr("[S217]", "[in]");
    const std::string rate = mm ? tr("[S226]", "[mm/s]") : tr("[S227]", "[in/m]");
    switch (column) {
    case 1:
        return {tr("[S236]", "hole"), length};
    case 2:
        return {tr("[S215]", "Diameter"), length};
    case 3:
        return {tr("[S222]", "Type"), {}};
    case 4:
        return {tr("[S223]", "Speed"), tr("[S224]", "[rpm]")};
    case 5:
        return {tr("[S225]", "Plunge rate"), rate};
    case 6:
        return {tr("[S228]", "Feed rate"), rate};
    case 7:
        return {tr("[S231]", "Comment"), {}};
    case 8:
        return {tr("[S235]", "Z depth"), length};
    default:
        return {};
    }
}

bool DrillToolTooWide(const DRILL_TOOL_INFO& row) {
    // Strict and without tolerance, whereas DrillToolTooWideQuestion stays silent below 0.0001
    // inch.
    return row.tool.Diameter > row.diameter;
}

double DrillDepthRead(const std::string& text) {
    double v = LeadingNumber(text.substr(0, 14).c_str());
    if (Metric())
        v /= 25.4;
    // The limit of one inch either way applies after the conversion, so 50.8 mm becomes 2.0 and
    // then 1.0.
    return v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v;
}

std::string DrillToolTooWideQuestion(const DRILL_TOOL_INFO& row,
                                     const MAIN_TOOL_TABLE_STRUCT& tool) {
    // A smaller excess would hardly show in the four decimals of the question: hole 0.0400 and
    // tool 0.04005 ask nothing. An empty result means that there is nothing to ask.
    if (!(tool.Diameter - row.diameter >= 0.0001))
        return {};
    const char* format = nullptr;
    if (tool.Type == kToolTypeRouterBit)
        format = "For the hole with diameter %.4f\", you had chosen bigger router tool from the "
                 "necessary (%.4f\" > %.4f\")!\nDo you want to continue?";
    else if (tool.Type == kToolTypeDrillBit)
        format = "For the hole with diameter %.4f\", you had chosen bigger drill tool (%.4f\" > "
                 "%.4f\")!\n\nDo you want to continue?";
    // Only router and drill bits have a question, so a V tool wider than the hole passes silently.
    if (!format)
        return {};
    return TooWideQuestionText(tool.Type == kToolTypeRouterBit ? "[S258]" : "[S259]", format,
                               row.diameter, tool.Diameter);
}

std::string TooWideQuestionText(const char* id, const char* english, double hole, double tool) {
    const std::string f = GetTranslateString(id, english).toStdString();
    // A translation is a format of its own: only one with exactly three
    // number fields and no other conversion is used.
    int fields = 0;
    bool other = false;
    for (size_t i = 0; i + 1 < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        // Both characters of "%%" are skipped; otherwise the second could be taken for the start
        // of a field.
        if (f[i + 1] == '%') {
            ++i;
            continue;
        }
        // Only the exact field "%.4f" counts. A translation with "%s" or "%.3f" falls back to the
        // English text, because the arguments are three doubles.
        if (f.compare(i, 4, "%.4f") == 0)
            ++fields;
        else
            other = true;
    }
    char text[512];
    // The hole is passed twice because the text names it first and then compares tool > hole. The
    // English format must therefore keep the same three fields in that order.
    std::snprintf(text, sizeof text, fields == 3 && !other ? f.c_str() : english, hole, tool,
                  hole);
    return text;
}

bool DefaultRouterValid(const MAIN_TOOL_TABLE_STRUCT& router) {
    return router.Type == kToolTypeRouterBit && router.Diameter > 0;
}

std::string DefaultRouterInfo(const MAIN_TOOL_TABLE_STRUCT& router) {
    // Checked first, so the text below can name the router type without looking at the record
    // again.
    if (!DefaultRouterValid(router))
        return "not defined!";
    return InMode(2, [&router] {
        char text[512];
        // Speed and rates that are not set are shown as the cut mode's values, not as 0.
        std::snprintf(text, sizeof text, "%.4f\"/%.3fmm %s S%.0f FR%.1f PR%.1f %s",
                      router.Diameter, router.Diameter * 25.4, GetToolType(kToolTypeRouterBit),
                      Or(router.speed, GcodeSpindleRPM(2)), Or(router.FeedRate, GcodeFeedRate(2)),
                      Or(router.PlungeRate, GcodePlungeRate(2)), CommentOf(router).c_str());
        return std::string(text);
    });
}

std::string SpotDrillInfo(const MAIN_TOOL_TABLE_STRUCT& tool) {
    std::string comment = CommentOf(tool);
    // 16 characters stay whole; from 17 on the first 16 are kept and dots added, 19 in all.
    if (comment.size() >= 17)
        comment = comment.substr(0, 16) + "...";
    return InMode(0, [&tool, &comment] {
        char text[512];
        const double speed = Or(tool.speed, GcodeSpindleRPM(0));
        const double plunge = Or(tool.PlungeRate, GcodePlungeRate(0));
        // The low byte of the type is the angle, so a 60 degree tool reads "V60 Tool". Besides V
        // tools only the stub end mill is described.
        if (IsVTool(tool.Type))
            std::snprintf(text, sizeof text, "V%i Tool %.4f\"/%.3fmm %s S%.0f PR%.1f %s",
                          tool.Type & 0xFF, tool.Diameter, tool.Diameter * 25.4,
                          GetToolType(tool.Type), speed, plunge, comment.c_str());
        else if (tool.Type == kToolTypeStubEndMill)
            std::snprintf(text, sizeof text, "Stub End Mill %.4f\"/%.3fmm %s S%.0f PR%.1f %s",
                          tool.Diameter, tool.Diameter * 25.4, GetToolType(tool.Type), speed,
                          plunge, comment.c_str());
        else
            std::snprintf(text, sizeof text, "not defined!");
        return std::string(text);
    });
}

} // namespace meridal
