/*
 * Converts between the setup page's texts and the values the program keeps, and fills its lists
 * and labels. Stored values are in inches, mils or inches per minute; metric appears only in the
 * text, so setters convert before printing and getters convert back before limits are applied. A
 * row of DoubleFormatSetup gives each field its width, decimals, range and step. The rest covers
 * dwell, rapid height, captions, screen sizes, origin and thread counts.
 */
#include "settings/SetupFields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/NumberText.h"
#include "foundation/Translate.h"
#include "settings/SettingsGlobals.h"

namespace meridal {

// Callers pass the row's index as the format, and RapidHeightSteps (1) and
// InitDoubleFormatSetupMaxRate (3 and 4) have theirs fixed in code, so rows must keep their
// places.
DOUBLE_FORMAT_SETUP DoubleFormatSetup[kDoubleFormats] = {
    {5, 4, 0.0001, 5, 0.000001}, // depths, inches
    {5, 4, 0.0001, 5, 0.000001}, // rapid heights, inches
    {5, 0, 60, 120000, 1},       // rpm
    {4, 2, 0.1, 50, 0.1},        // feed, inch/min
    {4, 2, 0.1, 240, 0.1},       // plunge, inch/min
    {0, 4, 0.0001, 0.5, 0.0001}, // peck steps, inches
    {0, 4, 1, 100, 0.0001},      // stencil thickness, mil
};

// The table holds copies, so call this again after the machine limits change. Both limits must be
// at least the rows' minimum of 0.1, because std::clamp needs minimum <= maximum.
void InitDoubleFormatSetupMaxRate() {
    DoubleFormatSetup[3].maximum = abs_max_feed_rate;
    DoubleFormatSetup[4].maximum = abs_max_plunge_rate;
}

std::string SetupFixed(double value, int decimals, int width) {
    return FixedText(value, decimals, width);
}

double SetupNumber(const std::string& text) {
    return LeadingNumber(text.c_str());
}

namespace {

// An index out of range takes the nearest row: -1 reads row 0 and 99 the last one.
const DOUBLE_FORMAT_SETUP& Format(int format) {
    return DoubleFormatSetup[std::clamp(format, 0, kDoubleFormats - 1)];
}

// Works in whole steps per unit: a step of 0.0001 gives q = 10000, so 0.12346 becomes 1235 steps,
// or 0.1235. The step must divide 1 evenly, since q is rounded to a whole number; a step above 2
// would make q zero.
double RoundToStep(double v, double step) {
    const double q = std::floor(1.0 / step + 0.5);
    return std::floor(v * q + 0.5) / q;
}

std::string Print(double v, int format) {
    const DOUBLE_FORMAT_SETUP& f = Format(format);
    return SetupFixed(v, f.decimals, f.width);
}

// Rounds to the format's step and clamps; false when clamped.
bool Limit(double v, double* value, int format) {
    const DOUBLE_FORMAT_SETUP& f = Format(format);
    v = RoundToStep(v, f.step);
    // The comparison is with the rounded number, so rounding alone is no failure. With a feed
    // maximum of 50, 12.34 gives 12.3 and true, while 60 gives 50 and false. The value is stored
    // in both cases.
    const double limited = std::clamp(v, f.minimum, f.maximum);
    *value = limited;
    return limited == v;
}

} // namespace

std::string SetDoubleText(double value, int format, bool convert, bool mm) {
    if (!convert)
        return Print(value, format);
    // Rounding follows the conversion, so the step applies to the number shown: 0.1 inch becomes
    // 2.54 mm. Without convert the value is printed with no rounding to the step.
    return Print(RoundToStep(mm ? value * 25.4 : value, Format(format).step), format);
}

std::string SetDoubleRateText(double rate, int format, bool convert, bool mm) {
    // Inches per minute become millimetres per second: 15 * 25.4 / 60 = 6.35.
    return Print(convert && mm ? rate * 25.4 / 60.0 : rate, format);
}

std::string SetDoubleMilText(double mil, int format, bool convert, bool mm) {
    // The field shows inches or millimetres, not mils: 4 mil prints as 0.004 or, in metric,
    // 0.1016.
    return Print((convert && mm ? mil * 25.4 : mil) / 1000.0, format);
}

bool GetDoubleText(const std::string& text, double* value, int format, bool convert, bool mm) {
    double v = SetupNumber(text);
    if (convert && mm)
        v /= 25.4;
    // The value is in inches by now, so the row's range and step mean the same in both unit
    // systems; a typed 2.54 mm is checked as 0.1.
    return Limit(v, value, format);
}

bool GetDoubleRateText(const std::string& text, double* value, int format, bool convert,
                       bool mm) {
    double v = SetupNumber(text);
    // Reverses SetDoubleRateText, 6.35 mm/s giving 15 in/min, so that the limits are compared in
    // inches per minute.
    if (convert && mm)
        v = v / 25.4 * 60.0;
    return Limit(v, value, format);
}

bool GetDoubleMilText(const std::string& text, double* value, int format, bool convert, bool mm) {
    double v = SetupNumber(text);
    if (convert && mm)
        v /= 25.4;
    const DOUBLE_FORMAT_SETUP& f = Format(format);
    // Limit can't be used here, because the step applies to inches but the range to mils. A typed
    // 0.00404 rounds to 0.004 inch, and the resulting 4 mil is checked against 1 to 100.
    v = RoundToStep(v, f.step) * 1000.0;
    const double limited = std::clamp(v, f.minimum, f.maximum);
    *value = limited;
    return limited == v;
}

double DwellFromText(const std::string& text) {
    const double v = SetupNumber(text);
    // Written as a negation so that a NaN also gives 0. Below 0.001 there is no dwell, and
    // anything above 5 is held at 5.
    if (!(v >= 0.001))
        return 0.0;
    return std::min(v, 5.0);
}

int32_t RapidHeightSteps(const std::string& text, bool mm, double stepsPerInch) {
    double inches = 0;
    // The result is ignored on purpose of range: an out-of-range height is used at its limit, so
    // the steps are never negative. With 1000 steps per inch, 2.54 mm gives 100.
    GetDoubleText(text, &inches, 1, true, mm);
    return static_cast<int32_t>(std::floor(inches * stepsPerInch + 0.5));
}

std::string RapidHeightText(int32_t steps, bool mm, double stepsPerInch) {
    // stepsPerInch must not be zero. At 1000 steps per inch, 150 steps are 0.15 inch or 3.81 mm.
    double v = steps / stepsPerInch;
    if (mm)
        v *= 25.4;
    return SetupFixed(std::floor(v * 10000.0 + 0.5) / 10000.0, 4);
}

std::vector<std::string> LengthItems(const std::vector<double>& inches, bool mm) {
    std::vector<std::string> items;
    for (double v : inches)
        items.push_back(SetupFixed(mm ? v * 25.4 : v, 4));
    return items;
}

std::vector<std::string> RateItems(const std::vector<double>& rates, bool mm) {
    std::vector<std::string> items;
    // A rate of 15 is listed as 6.35 in metric and as 15.0 otherwise.
    for (double v : rates)
        items.push_back(mm ? SetupFixed(v * 25.4 / 60.0, 2) : SetupFixed(v, 1));
    return items;
}

std::string LabelWithUnits(const std::string& caption, LabelUnits kind, bool mm) {
    // The caption is cut to 255 characters before the unit is added, so the unit and colon are
    // always kept for the four kinds below.
    const std::string c = caption.substr(0, 255);
    switch (kind) {
    case LabelUnits::Length:
        return c + (mm ? " [mm]:" : " [in]:");
    case LabelUnits::Mil:
        return c + (mm ? " [um]:" : " [mil]:");
    case LabelUnits::Rate:
        return c + " " +
               (mm ? GetTranslateString("[S226]", "[mm/s]") : GetTranslateString("[S227]", "[in/m]"))
                   .toStdString() +
               ":";
    case LabelUnits::StepsRate:
        return c + " " +
               (mm ? GetTranslateString("[S232]", "[steps/mm]")
                   : GetTranslateString("[S233]", "[steps/in]"))
                   .toStdString() +
               ":";
    }
    return c;
}

std::pair<std::string, std::string> SplitSetupCaption(const std::string& caption, bool fits) {
    if (fits)
        return {caption, {}};
    // The search starts a third of the way in, so an early comma doesn't leave a tiny first line.
    // "Feed rate, plunge rate" has 22 characters; the search starts at 7 and finds the comma at 9.
    const size_t comma = caption.find(',', caption.size() / 3);
    // With no comma to break at, the whole caption goes into the second part and the first stays
    // empty.
    if (comma == std::string::npos)
        return {{}, caption};
    // Skips the comma and the one character after it, normally a space. The comma itself stays
    // with the first part, and a caption ending there gives an empty second part.
    const size_t second = comma + 2;
    return {caption.substr(0, comma + 1),
            second < caption.size() ? caption.substr(second) : std::string()};
}

const std::vector<SCREEN_RES>& ScreenRes() {
    // The lambda runs once, on the first call; later calls return the same table, so references
    // and row indices stay valid.
    static const std::vector<SCREEN_RES> table = [] {
        struct E {
            double d;
            int32_t w, h;
            char kind;
            const char* name;
        };
        static const E entries[] = {
            {7.2, 1280, 768, 'W', "WXGA"},     {8.4, 800, 600, 'S', "SVGA"},
            {8.9, 1024, 600, 'W', "WSVGA"},    {10.4, 1024, 768, 'S', "XGA"},
            {10.6, 1280, 768, 'W', "WXGA"},    {11.1, 1366, 768, 'W', "WXGA"},
            {12.1, 1024, 768, 'S', "XGA"},     {12.1, 1280, 768, 'W', "WXGA"},
            {12.1, 1280, 800, 'W', "WXGA"},    {12.1, 1400, 1050, 'W', "SXGA+"},
            {13.3, 1024, 768, 'S', "XGA"},     {13.3, 1280, 768, 'W', "WXGA"},
            {13.3, 1280, 800, 'W', "WXGA"},    {14.1, 1024, 768, 'S', "XGA"},
            {14.1, 1280, 768, 'W', "WXGA"},    {14.1, 1280, 800, 'W', "WXGA"},
            {14.1, 1400, 1050, 'W', "SXGA+"},  {14.1, 1440, 900, 'W', "WXGA+"},
            {15.0, 1024, 768, 'S', "XGA"},     {15.0, 1280, 800, 'W', "WXGA"},
            {15.0, 1280, 1024, 'S', "XGA+"},   {15.0, 1400, 1050, 'S', "SXGA+"},
            {15.0, 1440, 1050, 'S', "SXGA+"},  {15.0, 1600, 1200, 'S', "UXGA"},
            {15.4, 1024, 768, 'S', "XGA"},     {15.4, 1200, 800, 'W', "WXGA"},
            {15.4, 1280, 768, 'W', "WXGA"},    {15.4, 1280, 800, 'W', "WXGA"},
            {15.4, 1366, 768, 'W', "HDReady"}, {15.4, 1680, 1050, 'W', "WSXGA+"},
            {15.4, 1680, 1200, 'W', "WSXGA+"}, {15.4, 1920, 1200, 'W', "WUXGA"},
            {17.0, 1440, 900, 'W', "WXGA+"},   {17.0, 1440, 990, 'W', "WXGA+"},
            {17.0, 1600, 900, 'W', "WXGA+"},   {17.0, 1680, 1050, 'W', "WSXGA+"},
            {17.0, 1920, 1080, 'W', "FullHD"}, {17.0, 1920, 1200, 'W', "WUXGA"},
            {17.3, 1920, 1080, 'W', "FullHD"}, {19.0, 1680, 1050, 'W', "WSXGA+"},
            {20.0, 1680, 1050, 'W', "WSXGA+"}, {21.5, 1920, 1080, 'W', "FullHD"},
            {22.0, 1920, 1080, 'W', "FullHD"}, {23.0, 1920, 1080, 'W', "FullHD"},
        };
        std::vector<SCREEN_RES> t;
        for (const E& e : entries) {
            // Pixels along the diagonal divided by its length in inches: 1920x1080 at 21.5 is
            // about 2202.9 / 21.5, stored as 102.5. SelectScreenRes compares this one-decimal
            // figure exactly.
            const double px = std::sqrt(double(e.w) * e.w + double(e.h) * e.h);
            t.push_back({e.d, e.w, e.h, e.kind == 'W', e.name,
                         std::floor(px / e.d * 10.0 + 0.5) / 10.0});
        }
        return t;
    }();
    return table;
}

std::string ScreenResItemText(const SCREEN_RES& r) {
    return SetupFixed(r.diagonal, 1, 3) + "in " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + " " + (r.wide ? "Wide" : "Std") + " " + r.name;
}

int SelectScreenRes(double currentDpi, int32_t screenWidth, int32_t screenHeight) {
    const auto& t = ScreenRes();
    int both = -1, dpi = -1, size = -1;
    for (int i = 0; i < static_cast<int>(t.size()); ++i) {
        // An exact comparison, so currentDpi must carry the table's own rounding: 102.46 would not
        // match the row holding 102.5.
        const bool sameDpi = t[i].dpi == currentDpi;
        const bool sameSize = t[i].width == screenWidth && t[i].height == screenHeight;
        if (sameDpi && sameSize)
            both = i;
        if (sameDpi && dpi < 0)
            dpi = i;
        if (sameSize && size < 0)
            size = i;
    }
    // A row matching both wins, then the first with the same resolution in dots per inch, then the
    // first of the same size. An unmatched dpi on a 1920x1080 screen picks the 17.0 inch row. With
    // no match at all the result is -1.
    return both >= 0 ? both : dpi >= 0 ? dpi : size;
}

bool ScreenDpiFromText(const std::string& text, double current, double* taken) {
    const double v = SetupNumber(text);
    // False also means "unchanged", not only "out of range", and *taken is then left alone. The
    // negated range test refuses a NaN as well.
    if (!(v >= 12 && v <= 960) || v == current)
        return false;
    *taken = v;
    return true;
}

bool OriginFromText(const std::string& x, const std::string& y, bool mm, double* originX,
                    double* originY) {
    double vx = SetupNumber(x), vy = SetupNumber(y);
    if (mm) {
        vx *= 0.03937007874015748;
        vy *= 0.03937007874015748;
    }
    // Checked after conversion, so the limit is in inches for both units: 2540 mm is about 100 and
    // passes. Both coordinates must pass before either output is written, so a refusal leaves the
    // old origin whole.
    if (!(std::fabs(vx) <= 100.01 && std::fabs(vy) <= 100.01))
        return false;
    *originX = vx;
    *originY = vy;
    return true;
}

std::string OriginText(double inches, bool mm) {
    // Metric gets one more decimal than inches: 1 inch prints as 25.400000 or 1.00000.
    return mm ? SetupFixed(inches * 25.4, 6) : SetupFixed(inches, 5);
}

std::vector<std::string> ThreadItems(int32_t processors) {
    std::vector<std::string> items;
    // A processor count of zero or less still gives the entry "1 thread", so the list is never
    // empty. Entry i - 1 stands for i threads.
    for (int32_t i = 1; i <= std::max(processors, 1); ++i)
        items.push_back(std::to_string(i) + (i == 1 ? " thread" : " threads"));
    return items;
}

} // namespace meridal
