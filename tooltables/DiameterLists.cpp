/*
 * Turns tool diameters into text and back, with the help of two fixed lists of standard sizes.
 * SelectDiameterList picks the list by ModeUnits, and the diameter functions walk cblt_Diameter up
 * to the row whose text is null. Row values are inches in both lists, so changing the display unit
 * needs no conversion of stored diameters. DiameterText and DiameterRead form a pair: a text
 * picked from the list is read as that row's exact value, and that value shows the same text
 * again. The two functions that write into a caller's buffer take lengths in mil instead.
 */
#include "tooltables/DiameterLists.h"

#include <cmath>
#include <cstring>

#include "settings/SettingsGlobals.h"
#include "tooltables/NumberText.h"

// Texts of the imperial list are inches despite its name.
const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_Diameter_MIL[] = {{"undef", 0},
                                                           {"0.003", 0.003},
                                                           {"0.004", 0.004},
                                                           {"0.005", 0.005},
                                                           {"0.006", 0.006},
                                                           {"0.007", 0.007},
                                                           {"0.008", 0.008},
                                                           {"0.009", 0.009},
                                                           {"0.010", 0.010},
                                                           {"0.011", 0.011},
                                                           {"0.012", 0.012},
                                                           {"0.013", 0.013},
                                                           {"0.0135", 0.0135},
                                                           {"0.014", 0.014},
                                                           {"0.015", 0.015},
                                                           {"0.016", 0.016},
                                                           {"0.017", 0.017},
                                                           {"0.018", 0.018},
                                                           {"0.019", 0.019},
                                                           {"0.0197 (0.5mm)", 0.0197},
                                                           {"0.020", 0.020},
                                                           {"0.025", 0.025},
                                                           {"0.030", 0.030},
                                                           {"0.031", 0.031},
                                                           {"0.0313 (1/32\")", 0.0313},
                                                           {"0.0315 (0.8mm)", 0.0315},
                                                           {"0.035", 0.035},
                                                           {"0.0394 (1.0mm)", 0.03937},
                                                           {"0.040", 0.040},
                                                           {"0.0433 (1.1mm)", 0.0433},
                                                           {"0.045", 0.045},
                                                           {"0.0472 (1.2mm)", 0.0472},
                                                           {"0.050", 0.050},
                                                           {"0.0512 (1.3mm)", 0.0512},
                                                           {"0.055", 0.055},
                                                           {"0.0591 (1.5mm)", 0.0591},
                                                           {"0.060", 0.060},
                                                           {"0.062", 0.062},
                                                           {"0.0625 (1/16\")", 0.0625},
                                                           {"0.063  (1.6mm)", 0.063},
                                                           {"0.065", 0.065},
                                                           {"0.070", 0.070},
                                                           {"0.0709 (1.8mm)", 0.0709},
                                                           {"0.0748 (1.9mm)", 0.0748},
                                                           {"0.075", 0.075},
                                                           {"0.078", 0.078},
                                                           {"0.0787 (2.0mm)", 0.0787},
                                                           {"0.080", 0.080},
                                                           {"0.085", 0.085},
                                                           {"0.090", 0.090},
                                                           {"0.093", 0.093},
                                                           {"0.0938 (3/32\")", 0.0938},
                                                           {"0.0945 (2.4mm)", 0.0945},
                                                           {"0.095", 0.095},
                                                           {"0.0984 (2.5mm)", 0.0984},
                                                           {"0.100", 0.100},
                                                           {"0.1094 (7/64\")", 0.1094},
                                                           {"0.1181 (3.0mm)", 0.1181},
                                                           {"0.125  (1/8\")", 0.125},
                                                           {nullptr, 0}};

// The text gives millimetres first and mils in parentheses, while the value stays in inches:
// "0.500 mm (19.7)" stands for 0.0197. Sizes rise down the list, and the null text at the end is
// what stops every search, so it must stay last. Each text must be unique, because DiameterRead
// returns the value of the first row whose text matches.
const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_Diameter_MM[] = {{"undef", 0},
                                                          {"0.076 mm (3)", 0.003},
                                                          {"0.100 mm (3.9)", 0.003937},
                                                          {"0.102 mm (4)", 0.004},
                                                          {"0.125 mm (4.9)", 0.004921},
                                                          {"0.127 mm (5)", 0.005},
                                                          {"0.150 mm (5.9)", 0.005906},
                                                          {"0.152 mm (6)", 0.006},
                                                          {"0.175 mm (6.9)", 0.0069},
                                                          {"0.178 mm (7)", 0.007},
                                                          {"0.200 mm (7.9)", 0.007874},
                                                          {"0.203 mm (8)", 0.008},
                                                          {"0.225 mm (8.9)", 0.00886},
                                                          {"0.229 mm (9)", 0.009},
                                                          {"0.250 mm (9.8)", 0.00984},
                                                          {"0.254 mm (10)", 0.01},
                                                          {"0.275 mm (10.8)", 0.01083},
                                                          {"0.279 mm (11)", 0.011},
                                                          {"0.300 mm (11.8)", 0.0118},
                                                          {"0.305 mm (12)", 0.012},
                                                          {"0.325 mm (12.8)", 0.0128},
                                                          {"0.330 mm (13)", 0.013},
                                                          {"0.343 mm (13.5)", 0.0135},
                                                          {"0.350 mm (13.8)", 0.01378},
                                                          {"0.356 mm (14)", 0.014},
                                                          {"0.375 mm (14.8)", 0.01476},
                                                          {"0.381 mm (15)", 0.015},
                                                          {"0.400 mm (15.7)", 0.01575},
                                                          {"0.406 mm (16)", 0.016},
                                                          {"0.425 mm (16.7)", 0.01673},
                                                          {"0.432 mm (17)", 0.017},
                                                          {"0.450 mm (17.7)", 0.0177},
                                                          {"0.457 mm (18)", 0.018},
                                                          {"0.475 mm (18.7)", 0.0187},
                                                          {"0.483 mm (19)", 0.019},
                                                          {"0.500 mm (19.7)", 0.0197},
                                                          {"0.508 mm (20)", 0.02},
                                                          {"0.550 mm (21.7)", 0.02165},
                                                          {"0.600 mm (23.6)", 0.02362},
                                                          {"0.635 mm (25)", 0.025},
                                                          {"0.650 mm (25.6)", 0.0256},
                                                          {"0.700 mm (27.6)", 0.02756},
                                                          {"0.750 mm (29.5)", 0.02953},
                                                          {"0.762 mm (30)", 0.03},
                                                          {"0.787 mm (31)", 0.031},
                                                          {"0.795 mm (31.3)", 0.0313},
                                                          {"0.800 mm (31.5)", 0.0315},
                                                          {"0.889 mm (35)", 0.035},
                                                          {"0.900 mm (35.4)", 0.03543},
                                                          {"1.000 mm (39.4)", 0.03937},
                                                          {"1.016 mm (40)", 0.04},
                                                          {"1.100 mm (43.3)", 0.0433},
                                                          {"1.143 mm (45)", 0.045},
                                                          {"1.200 mm (47.2)", 0.04724},
                                                          {"1.250 mm (49.2)", 0.0492},
                                                          {"1.270 mm (50)", 0.05},
                                                          {"1.300 mm (51.2)", 0.0512},
                                                          {"1.397 mm (55)", 0.055},
                                                          {"1.400 mm (55.1)", 0.05512},
                                                          {"1.500 mm (59.1)", 0.05906},
                                                          {"1.524 mm (60)", 0.06},
                                                          {"1.575 mm (62)", 0.062},
                                                          {"1.588 mm (62.5)", 0.0625},
                                                          {"1.600 mm (63)", 0.063},
                                                          {"1.650 mm (65)", 0.06496},
                                                          {"1.750 mm (68.9)", 0.0689},
                                                          {"1.778 mm (70)", 0.07},
                                                          {"1.800 mm (70.9)", 0.070866},
                                                          {"1.900 mm (74.8)", 0.0748},
                                                          {"1.905 mm (75)", 0.075},
                                                          {"1.981 mm (78)", 0.078},
                                                          {"2.000 mm (78.7)", 0.07874},
                                                          {"2.032 mm (80)", 0.08},
                                                          {"2.160 mm (85)", 0.085},
                                                          {"2.250 mm (88.5)", 0.08858},
                                                          {"2.286 mm (90)", 0.09},
                                                          {"2.362 mm (93)", 0.093},
                                                          {"2.383 mm (93.8)", 0.0938},
                                                          {"2.400 mm (94.5)", 0.0945},
                                                          {"2.413 mm (95)", 0.095},
                                                          {"2.500 mm (98.4)", 0.09843},
                                                          {"2.540 mm (100)", 0.1},
                                                          {"2.750 mm (108.3)", 0.1083},
                                                          {"2.779 mm (109.4)", 0.1094},
                                                          {"3.000 mm (118.1)", 0.1181},
                                                          {"3.175 mm (125)", 0.125},
                                                          {nullptr, 0}};

// Only this pointer changes when the unit does; both lists are constant. The searches below test
// it for null, and without a list they fall back to plain numbers.
const COMBOBOX_LOOKUP_RECORD_DOUBLE* cblt_Diameter = cblt_Diameter_MIL;

// Works in three steps: convert to inches, snap to a standard size, then format in the display
// unit. With 19.68 mil the list row 0.0197 is hit, so the result is "19.70 mil" in imperial
// display and "0.500 mm" in metric.
char* get_tool_diameter_string(double mil, char* buffer, char* unit) {
    if (!buffer)
        return buffer;
    // The argument is in mil but the list is in inches, hence the division. An infinite or NaN
    // value is shown as zero, which keeps it out of the rounding below.
    double inches = std::isfinite(mil) ? mil / 1000.0 : 0.0;
    if (cblt_Diameter) {
        for (const auto* row = cblt_Diameter; row->text; ++row) {
            // The tolerance is 0.05 mil to either side, enough to absorb rounding in a converted
            // size. Some metric rows lie closer together than twice that, for example 0.003937 and
            // 0.004, so the order of the list decides: the search stops at the first row in range,
            // not the nearest one.
            if (std::fabs(row->value - inches) <= 0.00005) {
                // From here on the row's own value is formatted, so sizes that snap to the same
                // row give the same text.
                inches = row->value;
                break;
            }
        }
    }
    std::string text;
    const char* unitText;
    if (ModeUnits == 1) {
        // Rounds to 0.001 mm before formatting: 0.0197 inch is 0.50038 mm, which becomes 500
        // thousandths and then 0.500.
        text = meridal::FixedText(std::floor(inches * 25.4 * 1000.0 + 0.5) / 1000.0, 3);
        unitText = "mm";
    } else {
        // Goes from inches to mil and rounds to 0.01 mil: 0.0197 becomes 1970 hundredths, then
        // 19.70. The last argument is the least width, so sizes below 10 mil are padded to five
        // characters.
        text = meridal::FixedText(std::floor(inches * 1000.0 * 100.0 + 0.5) / 100.0, 2, 5);
        unitText = "mil";
    }
    // The caller chooses between two layouts. With a unit buffer the number stands alone in buffer
    // and the unit is copied separately, where "mil" with its end mark takes four bytes; without
    // one, both share buffer with a space between them.
    if (unit)
        std::strcpy(unit, unitText);
    else
        text = text + " " + unitText;
    // The extra byte copies the terminating zero. No length is passed in, so the caller's buffer
    // must hold the whole text.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return buffer;
}

char* get_dimension_text(char* out, const char* label, double mil) {
    if (!out)
        return out;
    const double value = std::isfinite(mil) ? mil : 0.0;
    // A null label counts as empty, so the text then starts with the colon.
    std::string text = std::string(label ? label : "") + ": ";
    // Mil to millimetres goes through inches: 19.68 / 1000 * 25.4 is 0.499872, which rounds to
    // 0.500.
    if (ModeUnits == 1)
        text += meridal::FixedText(std::floor(value / 1000.0 * 25.4 * 1000.0 + 0.5) / 1000.0, 3) +
                " mm";
    else
        text += meridal::FixedText(std::floor(value * 10.0 + 0.5) / 10.0, 1) + " mil";
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

namespace meridal {

// Must run after each change of ModeUnits. The functions below read the unit and the list
// separately, so between the two steps they would search the rows of one unit and format or parse
// numbers in the other. Every ModeUnits value except 1 selects the imperial list.
void SelectDiameterList() {
    cblt_Diameter = ModeUnits == 1 ? cblt_Diameter_MM : cblt_Diameter_MIL;
}

// The texts come in list order, so a position in the result is also the row's position in the list
// in force. They are copies and stay valid after the list is switched, but then no longer describe
// it.
std::vector<std::string> DiameterListTexts() {
    std::vector<std::string> texts;
    for (const auto* row = cblt_Diameter; row && row->text; ++row)
        texts.push_back(row->text);
    return texts;
}

std::string DiameterText(double inches) {
    for (const auto* row = cblt_Diameter; row && row->text; ++row) {
        // The comparison is exact on purpose of the pairing with DiameterRead, which hands out the
        // row's own value. A diameter that differs even slightly, such as 0.01968 against 0.0197,
        // is shown as a number and not under the name of a standard size. Zero finds the first row
        // and shows "undef".
        if (row->value == inches)
            return row->text;
    }
    // For a size not in the list, 0.0137 inch is 0.34798 mm, rounded to 0.3480 and shown as "0.348
    // mm".
    if (ModeUnits == 1)
        return FixedText(std::floor(inches * 25.4 * 10000.0 + 0.5) / 10000.0, 3) + " mm";
    // Imperial numbers are inches with four decimals and no unit, like the plain rows of the
    // imperial list: 0.01968 gives "0.0197".
    return FixedText(std::floor(inches * 10000.0 + 0.5) / 10000.0, 4);
}

// Tries the whole text against the list first and only then reads it as a number. The order
// matters because a row's text may be rounded: "0.0394 (1.0mm)" has to give 0.03937, whereas its
// leading number alone would give 0.0394, a value that DiameterText could not find in the list
// again.
double DiameterRead(const char* text) {
    // Null is read as an empty text. At most 255 characters are looked at, so a longer text is cut
    // there before it is compared or parsed.
    const std::string typed = text ? std::string(text, strnlen(text, 255)) : std::string();
    for (const auto* row = cblt_Diameter; row && row->text; ++row) {
        // The match is on the complete text, including spaces and case. A text from the other
        // unit's list is normally not found here and goes on to the number.
        if (typed == row->text)
            return row->value;
    }
    double v = LeadingNumber(typed.c_str());
    // In metric display the number is taken as millimetres: 0.5 becomes about 0.019685 inch.
    if (ModeUnits == 1)
        v /= 25.4;
    // Negative input ends as 0, the value of the "undef" row.
    if (v < 0)
        v = 0;
    // The limit applies to inches, after the metric conversion. In imperial display 20 is too
    // large for inches and becomes 0.020, while 2.9 stays 2.9 inches. In metric display the limit
    // lies at 76.2, so 500 gives 19.685 and then 0.019685 inch, which is 0.5 mm.
    if (v >= 3.0)
        v /= 1000.0; // typed in thousandths of an inch, or micrometres
    return v;
}

} // namespace meridal
