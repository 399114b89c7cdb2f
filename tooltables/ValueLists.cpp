/*
 * Turns stored feed, plunge, speed, peck-step and tool-tip values into dialog texts and reads
 * typed texts back. Four lookup tables drive it: the list builders walk them in order, the show
 * functions look a stored value up in them, and the read functions match the text first and parse
 * a number only when no row fits. The table row number therefore links a list entry, a stored
 * value and a read result. ModeUnits is consulted on each conversion, so texts built before a unit
 * change must be built again.
 */
#include "tooltables/ValueLists.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/NumberText.h"

// The row with null text ends each table, and the search loops rely on it. Value 0 stands for the
// default entry, so the terminator is recognised by its text and not by its value.
const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_FeedRate[] = {{"default", 0}, {"18.0", 18}, {"15.0", 15},
                                                       {"12.5", 12.5}, {"10.0", 10}, {"7.5", 7.5},
                                                       {"5.0", 5},     {"2.5", 2.5}, {nullptr, 0}};

const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_PlungeRate[] = {
    {"default", 0}, {"40.0", 40}, {"35.0", 35}, {"30.0", 30}, {"25.0", 25},
    {"20.0", 20},   {"15.0", 15}, {"10.0", 10}, {"5.0", 5},   {nullptr, 0}};

// The 5000 row's text begins with a space and RowOfText compares exactly, so a typed "5000" misses
// the row and goes through number parsing, giving result -1 instead of a row.
const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_SpeedRPM[] = {
    {"default", 0},   {"100000", 100000}, {"90000", 90000}, {"80000", 80000}, {"70000", 70000},
    {"60000", 60000}, {"55000", 55000},   {"50000", 50000}, {"45000", 45000}, {"40000", 40000},
    {"35000", 35000}, {"30000", 30000},   {"25000", 25000}, {"20000", 20000}, {"15000", 15000},
    {"10000", 10000}, {" 5000", 5000},    {nullptr, 0}};

// Two rows are not step sizes: "none" is negative and "default" is 0. Code that walks this table
// has to tell them apart by sign, where the rate tables can simply test for <= 0.
const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_PeckStep[] = {
    {"none", -100000}, {"default", 0},   {"40.0 mil", 40}, {"30.0 mil", 30}, {"25.0 mil", 25},
    {"20.0 mil", 20},  {"15.0 mil", 15}, {"10.0 mil", 10}, {"7.0 mil", 7},   {"5.0 mil", 5},
    {"3.0 mil", 3},    {"2.0 mil", 2},   {"1.0 mil", 1},   {nullptr, 0}};

namespace {

bool Metric() {
    return ModeUnits == 1;
}

// x rounded to 1/k: floor(x * k + 0.5) / k.
double RoundK(double x, double k) {
    return std::floor(x * k + 0.5) / k;
}

// Copies the terminator too and checks no size, so the caller's buffer must hold the whole text
// plus one byte.
void CopyOut(char* buffer, const std::string& text) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// Compares doubles exactly: 12.5 finds row 3 of the feed table, while 12.49 gives -1 and is
// treated as a custom value.
int32_t RowOfValue(const COMBOBOX_LOOKUP_RECORD_DOUBLE* table, double value) {
    for (int32_t i = 0; table[i].text; ++i) {
        if (table[i].value == value)
            return i;
    }
    return -1;
}

int32_t RowOfText(const COMBOBOX_LOOKUP_RECORD_DOUBLE* table, const char* text) {
    for (int32_t i = 0; table[i].text; ++i) {
        if (std::strcmp(table[i].text, text) == 0)
            return i;
    }
    return -1;
}

// The box text as the program reads it: at most 255 characters.
std::string BoxText(const char* text) {
    if (!text)
        return {};
    return std::string(text, strnlen(text, 255));
}

// The rule overwrites the buffer with the mode's own default, such as "(12.5)", or leaves
// "default" when the mode is negative or has no positive value.
std::string DefaultText(void (*rule)(char*, int32_t), int32_t mode) {
    char buffer[64] = "default";
    rule(buffer, mode);
    return buffer;
}

// Emits one text per table row in table order, so a list index equals the table row while the
// default entry is present. With keep set, the caller has to put one entry in front to hold that
// match.
std::vector<std::string> RateListTexts(const COMBOBOX_LOOKUP_RECORD_DOUBLE* table,
                                       void (*rule)(char*, int32_t), int32_t mode, bool keep) {
    std::vector<std::string> texts;
    for (const auto* row = table; row->text; ++row) {
        if (row->value <= 0) {
            if (!keep)
                texts.push_back(DefaultText(rule, mode));
        } else {
            texts.push_back(Metric() ? meridal::RateText(row->value) : row->text);
        }
    }
    return texts;
}

// The table row doubles as the list index to select. A stored 0 selects row 0 but leaves the text
// alone, so the list's own default wording stays visible; a value outside the table selects
// nothing and is written as a number.
ComboShow RateShow(const COMBOBOX_LOOKUP_RECORD_DOUBLE* table, double value) {
    ComboShow show;
    const int32_t row = RowOfValue(table, value);
    if (row >= 0) {
        show.select = row;
        show.result = row;
        if (table[row].value != 0) {
            show.setText = true;
            show.text = Metric() ? meridal::RateText(value) : table[row].text;
        }
    } else {
        show.setText = true;
        show.text = meridal::RateText(value);
    }
    return show;
}

int32_t RateRead(const COMBOBOX_LOOKUP_RECORD_DOUBLE* table, double limit, const char* text,
                 double* out) {
    const std::string typed = BoxText(text);
    const int32_t row = RowOfText(table, typed.c_str());
    if (row >= 0) {
        *out = table[row].value;
        return row;
    }
    // Metric input is mm/s and becomes inch/min before the table search, since the table holds
    // inch/min.
    double v = meridal::LeadingNumber(typed.c_str());
    if (Metric())
        v = v / 25.4 * 60.0;
    // Display rounding to one decimal loses precision, so a near match is pulled back to the table
    // value. For example 5 in/min shows as 2.1 mm/s, which reads back as 4.96 and snaps to 5.
    for (const auto* r = table; r->text; ++r) {
        if (std::fabs(r->value - v) <= 0.05) {
            v = r->value;
            break;
        }
    }
    if (v < 0)
        v = 0;
    // The cap comes after the snap, so a snapped table value is still held to the machine limit.
    // The result is -1 even when a row was snapped to.
    if (v > limit)
        v = limit;
    *out = v;
    return -1;
}

// A value outside the table is shown as a number. A stored 0 matches the default row and shows the
// mode's default text instead of "0.0".
std::string RateCell(const COMBOBOX_LOOKUP_RECORD_DOUBLE* table, void (*rule)(char*, int32_t),
                     int32_t mode, double value) {
    const int32_t row = RowOfValue(table, value);
    if (row < 0)
        return meridal::RateText(value);
    if (value <= 0)
        return DefaultText(rule, mode);
    return Metric() ? meridal::RateText(value) : table[row].text;
}

// Values in mil, stepped from first while not above stop.
std::vector<std::string> MilListTexts(double first, double step, double stop) {
    std::vector<std::string> texts;
    for (double v = first; v <= stop; v += step)
        texts.push_back(meridal::StencilValueText(v));
    return texts;
}

} // namespace

// The buffer is set to "default" first, so a negative mode or a default of 0 leaves a usable text.
// Parentheses mark a value taken from the job, such as 12.5 in/min shown as "(12.5)".
void GetDefault_FeedRate_Str(char* buffer, int32_t mode) {
    std::strcpy(buffer, "default");
    if (mode < 0)
        return;
    const double d = meridal::GcodeFeedRate(mode);
    if (d > 0)
        CopyOut(buffer, "(" + meridal::FixedText(Metric() ? d * 25.4 / 60.0 : d, 1) + ")");
}

void GetDefault_PlungeRate_Str(char* buffer, int32_t mode) {
    std::strcpy(buffer, "default");
    if (mode < 0)
        return;
    const double d = meridal::GcodePlungeRate(mode);
    if (d > 0)
        CopyOut(buffer, "(" + meridal::FixedText(Metric() ? d * 25.4 / 60.0 : d, 1) + ")");
}

void GetDefault_SpeedRPM_Str(char* buffer, int32_t mode) {
    std::strcpy(buffer, "default");
    if (mode < 0)
        return;
    const double d = meridal::GcodeSpindleRPM(mode);
    if (d > 0)
        CopyOut(buffer, "(" + meridal::FixedText(d, 0) + ")");
}

void GetDefault_PeckStep_Str(char* buffer, int32_t mode) {
    std::strcpy(buffer, "default");
    if (mode < 0)
        return;
    const double d = meridal::GcodePeckStep(mode);
    // Steps under 0.0001 inch count as no pecking and show "(none)". A default of 0.005 inch shows
    // as "(5.0) mil", or "(0.127) mm" in metric.
    if (d >= 0.0001)
        CopyOut(buffer, Metric() ? "(" + meridal::FixedText(d * 25.4, 3) + ") mm"
                                 : "(" + meridal::FixedText(d * 1000.0, 1) + ") mil");
    else
        std::strcpy(buffer, "(none)");
}

// Both ends are included; 0.05 inch is 50 mil or 1.27 mm.
bool IsValidToolTip(double inches) {
    return inches >= 0.0 && inches <= 0.05;
}

// For example 10 mm/s becomes 10 / 25.4 * 60 = 23.6 in/min. No limit is applied, unlike
// FeedRateRead.
double GetComboBoxFeedRate_Ex(double typed) {
    return Metric() ? typed / 25.4 * 60.0 : typed;
}

double GetComboBoxPlungeRate_Ex(double typed) {
    return Metric() ? typed / 25.4 * 60.0 : typed;
}

double GetComboBoxSpeedRPM_Ex(double typed) {
    return typed;
}

double GetComboBoxPenetrationDepth_Ex2(double typed) {
    return Metric() ? typed / 25.4 : typed / 1000.0;
}

// Resolution is the number of steps per display unit: 0.1 inch with resolution 100 gives 2.54 in
// metric.
double get_units_inches(double inches, double resolution) {
    const double v = Metric() ? inches * 25.4 : inches;
    return RoundK(v, resolution);
}

const char* Get_FeedRate_Static_String(int32_t mode) {
    static char text[64];
    const double feed = meridal::GcodeFeedRate(mode);
    CopyOut(text, Metric() ? meridal::FixedText(RoundK(feed * 25.4 / 60.0, 10), 1) + " mm/s"
                           : meridal::FixedText(RoundK(feed, 10), 1) + " in/m");
    return text;
}

namespace meridal {

std::string RateText(double inchPerMin) {
    const double v = Metric() ? inchPerMin * 25.4 / 60.0 : inchPerMin;
    return FixedText(RoundK(v, 10), 1);
}

std::vector<std::string> FeedRateListTexts(int32_t mode, bool keep) {
    return RateListTexts(cblt_FeedRate, GetDefault_FeedRate_Str, mode, keep);
}

std::vector<std::string> PlungeRateListTexts(int32_t mode, bool keep) {
    return RateListTexts(cblt_PlungeRate, GetDefault_PlungeRate_Str, mode, keep);
}

std::vector<std::string> SpeedRPMListTexts(int32_t mode, bool keep) {
    std::vector<std::string> texts;
    for (const auto* row = cblt_SpeedRPM; row->text; ++row) {
        if (row->value <= 0) {
            if (!keep)
                texts.push_back(DefaultText(GetDefault_SpeedRPM_Str, mode));
        } else if (abs_max_speed_rpm == 0 || row->value <= abs_max_speed_rpm + 1) {
            texts.push_back(row->text);
        }
    }
    return texts;
}

std::vector<std::string> SpeedRPMListTextsEx() {
    return SpeedRPMListTexts(-1, true);
}

std::vector<std::string> PeckStepListTexts(int32_t mode, bool keep) {
    std::vector<std::string> texts;
    for (const auto* row = cblt_PeckStep; row->text; ++row) {
        // "none" stays even with keep set, because keep drops only the default row, whose value is
        // exactly 0.
        if (row->value < -0.00001)
            texts.push_back(row->text);
        else if (row->value == 0) {
            if (!keep)
                texts.push_back(DefaultText(GetDefault_PeckStep_Str, mode));
        } else {
            texts.push_back(Metric() ? FixedText(RoundK(row->value * 0.0254, 1000), 3) + " mm"
                                     : row->text);
        }
    }
    return texts;
}

std::string StencilValueText(double mil) {
    return Metric() ? FixedText(RoundK(mil * 25.4 / 1000.0, 1000), 3)
                    : FixedText(RoundK(mil, 10), 1);
}

std::vector<std::string> ToolTipListTexts() {
    // Gives 121 entries, 0.0 to 12.0 mil; the small excess in the stop value absorbs the summed
    // error of the 0.1 steps.
    return MilListTexts(0.0, 0.1, 12.0000001);
}

std::vector<std::string> StencilOffsetListTexts() {
    return MilListTexts(0.0, 1.0, 7.0001);
}

std::vector<std::string> StencilToolTipListTexts() {
    return MilListTexts(0.0, 0.5, 7.0001);
}

std::vector<std::string> StencilTicknessListTexts() {
    return MilListTexts(4.0, 2.0, 6.0);
}

ComboShow FeedRateShow(double inchPerMin) {
    return RateShow(cblt_FeedRate, inchPerMin);
}

ComboShow PlungeRateShow(double inchPerMin) {
    return RateShow(cblt_PlungeRate, inchPerMin);
}

// The speed limit may have removed rows from the list, so the table row cannot serve as the list
// index. The text is searched in the list instead: select is the position found there, while
// result remains the table row.
ComboShow SpeedRPMShow(double rpm, const std::vector<std::string>& list) {
    ComboShow show;
    const int32_t row = RowOfValue(cblt_SpeedRPM, rpm);
    if (row >= 0) {
        const auto it = std::find(list.begin(), list.end(), cblt_SpeedRPM[row].text);
        if (it != list.end()) {
            show.select = static_cast<int32_t>(it - list.begin());
            show.result = row;
            return show;
        }
        // The default entry may read "(20000)" rather than "default", so the text search misses
        // it. Stored 0 then selects the first entry, where the default stands.
        if (cblt_SpeedRPM[row].value == 0 && !list.empty()) {
            show.select = 0;
            show.result = 0;
            return show;
        }
    }
    show.setText = true;
    show.text = FixedText(RoundK(std::min(rpm, abs_max_speed_rpm), 1), 0);
    return show;
}

ComboShow ToolTipShow(double inches) {
    ComboShow show;
    show.setText = true;
    show.text = Metric() ? FixedText(RoundK(inches * 25.4, 1000), 3)
                         : FixedText(RoundK(inches * 1000.0, 10), 1);
    return show;
}

int32_t FeedRateRead(const char* text, double* inchPerMin) {
    return RateRead(cblt_FeedRate, abs_max_feed_rate, text, inchPerMin);
}

int32_t PlungeRateRead(const char* text, double* inchPerMin) {
    return RateRead(cblt_PlungeRate, abs_max_plunge_rate, text, inchPerMin);
}

int32_t SpeedRPMRead(const char* text, double* rpm) {
    const std::string typed = BoxText(text);
    const int32_t row = RowOfText(cblt_SpeedRPM, typed.c_str());
    if (row >= 0) {
        *rpm = cblt_SpeedRPM[row].value;
        return row;
    }
    double v = LeadingNumber(typed.c_str());
    if (v < 0)
        v = 0;
    if (v > abs_max_speed_rpm)
        v = abs_max_speed_rpm;
    *rpm = v;
    return -1;
}

// The table holds mil and the result is inches, so the "40.0 mil" row returns 0.04. A metric list
// text such as "0.127 mm" has no table row and is parsed, giving 0.005 inch.
int32_t PeckStepRead(const char* text, double* inches) {
    const std::string typed = BoxText(text);
    const int32_t row = RowOfText(cblt_PeckStep, typed.c_str());
    if (row >= 0) {
        *inches = cblt_PeckStep[row].value / 1000.0;
        return row;
    }
    double v = LeadingNumber(typed.c_str());
    v = Metric() ? v / 25.4 : v / 1000.0;
    if (v < -0.00001)
        v = -100000.0; // no pecking
    else if (v <= 0)
        v = 0.0; // the job's default
    *inches = v;
    return -1;
}

// Has no table to match, hence the constant -1. The range is not checked here; IsValidToolTip does
// that separately.
int32_t ToolTipRead(const char* text, double* inches) {
    const double v = LeadingNumber(BoxText(text).c_str());
    *inches = Metric() ? v / 25.4 : v / 1000.0;
    return -1;
}

std::string FeedRateCellText(int32_t type, int32_t mode, double inchPerMin) {
    // A drill bit's feed is hidden only when it equals a table value, including 0; another stored
    // feed still shows as a number.
    if (type == kToolTypeDrillBit && RowOfValue(cblt_FeedRate, inchPerMin) >= 0)
        return " - "; // drill bits have no feed
    return RateCell(cblt_FeedRate, GetDefault_FeedRate_Str, mode, inchPerMin);
}

std::string PlungeRateCellText(int32_t mode, double inchPerMin) {
    return RateCell(cblt_PlungeRate, GetDefault_PlungeRate_Str, mode, inchPerMin);
}

std::string SpeedRPMCellText(int32_t mode, double rpm) {
    const int32_t row = RowOfValue(cblt_SpeedRPM, rpm);
    if (row < 0)
        return FixedText(RoundK(rpm, 1), 0);
    if (rpm <= 0)
        return DefaultText(GetDefault_SpeedRPM_Str, mode);
    return cblt_SpeedRPM[row].text;
}

std::string ToolTipCellText(int32_t type, double inches) {
    return IsVTool(type) ? ToolTipShow(inches).text : std::string("-");
}

} // namespace meridal
