#pragma once
// The value fields of the settings dialog without the dialog: the number
// formats of its editable lists, the conversions between the stored units
// (inches, inch/min, mil) and the display units, the unit suffixes of labels,
// the page list's caption split, the display table, and the closing rules of
// the screen resolution, the import origin and the thread limit.
//
// Texts are 8-bit; numbers are read with the atof prefix rule and written
// with std::to_chars, never through the locale.
//
// Thread safety: main thread only (the format table is process-wide).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace meridal {

struct DOUBLE_FORMAT_SETUP {
    int width;    // printf field width
    int decimals; // digits after the point
    double minimum, maximum, step;
};
// 0 depths, 1 rapid heights, 2 spindle rpm, 3 feed in/min, 4 plunge in/min,
// 5 peck steps, 6 stencil thickness (mil).
inline constexpr int kDoubleFormats = 7;
extern DOUBLE_FORMAT_SETUP DoubleFormatSetup[kDoubleFormats];

// The feed and plunge ceilings into formats 3 and 4 (abs_max_feed_rate,
// abs_max_plunge_rate), after the machine settings were read.
void InitDoubleFormatSetupMaxRate();

// "%*.*f" made with std::to_chars.
std::string SetupFixed(double value, int decimals, int width = 0);
// The leading number of a text (atof prefix rule); 0 when there is none.
double SetupNumber(const std::string& text);

// The text a field shows. mm: the interface shows millimetres.
std::string SetDoubleText(double value, int format, bool convert, bool mm);
std::string SetDoubleRateText(double rateInchPerMin, int format, bool convert, bool mm);
std::string SetDoubleMilText(double mil, int format, bool convert, bool mm);
// The value a field's text stores; false when it had to be clamped. Every
// format is clamped to its limits, rapid heights included (a rapid height at
// or below the work surface would cut through the board).
bool GetDoubleText(const std::string& text, double* value, int format, bool convert, bool mm);
bool GetDoubleRateText(const std::string& text, double* value, int format, bool convert, bool mm);
bool GetDoubleMilText(const std::string& text, double* value, int format, bool convert, bool mm);
// Drill dwell in seconds: "none" and anything below 0.001 is 0, at most 5.
double DwellFromText(const std::string& text);
// The global rapid height typed (display units) in machine steps, clamped
// like a job's rapid height.
int32_t RapidHeightSteps(const std::string& text, bool mm, double stepsPerInch);
// The global rapid height shown: inches (or mm) rounded to four decimals.
std::string RapidHeightText(int32_t steps, bool mm, double stepsPerInch);
// Preset list items: lengths "%.4f" (× 25.4 in mm), rates "%.1f" in/min or
// "%.2f" mm/s.
std::vector<std::string> LengthItems(const std::vector<double>& inches, bool mm);
std::vector<std::string> RateItems(const std::vector<double>& inchPerMin, bool mm);

// Label captions with their unit suffix appended.
enum class LabelUnits { Length, Mil, Rate, StepsRate };
std::string LabelWithUnits(const std::string& caption, LabelUnits kind, bool mm);

// A page list caption in one or two lines: when it fits, one line; else
// broken after the first comma at or after a third of its length, the blank
// after the comma dropped. No such comma: an empty first line.
std::pair<std::string, std::string> SplitSetupCaption(const std::string& caption, bool fits);

// The display table: diagonal (inches), pixels, "Std"/"Wide", class name and
// its resolution (diagonal pixels over inches, one decimal).
struct SCREEN_RES {
    double diagonal;
    int32_t width, height;
    bool wide;
    const char* name;
    double dpi;
};
const std::vector<SCREEN_RES>& ScreenRes();
std::string ScreenResItemText(const SCREEN_RES& r);
// The entry to select for the current resolution setting and screen size
// (exact comparison of resolutions), or -1.
int SelectScreenRes(double currentDpi, int32_t screenWidth, int32_t screenHeight);
// The screen resolution typed: taken when 12..960 and different.
bool ScreenDpiFromText(const std::string& text, double current, double* taken);

// The import origin typed (display units): both stored only when each lies
// within 100.01 inches.
bool OriginFromText(const std::string& x, const std::string& y, bool mm, double* originX,
                    double* originY);
std::string OriginText(double inches, bool mm);

// "1 thread", "2 threads", ... up to the processor count.
std::vector<std::string> ThreadItems(int32_t processors);

} // namespace meridal
