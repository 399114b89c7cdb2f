#pragma once
// Standard tool diameters of the diameter boxes, one list for imperial and one
// for metric display, and how a diameter is shown and read back.
//
// Thread safety: main thread (reads the unit setting and the list in force).

#include <string>
#include <vector>

#include "tooltables/ToolTypes.h"

extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_Diameter_MIL[]; // values in inches
extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_Diameter_MM[];  // values in inches
// The list in force; the main window points it at the list of the unit
// setting whenever that changes. Starts on the imperial list.
extern const COMBOBOX_LOOKUP_RECORD_DOUBLE* cblt_Diameter;

// The diameter (mil), snapped to the first list entry within 0.00005 inch,
// as "%.3f" mm or "%5.2f" mil; the unit goes into unit (at least 4 bytes)
// or, without one, after the number. Returns buffer (at least 32 bytes).
char* get_tool_diameter_string(double mil, char* buffer, char* unit);

// "<label>: %.3f mm" (rounded to 0.001 mm) or "<label>: %.1f mil" (rounded to
// 0.1 mil) of a length in mil, by the unit setting. Returns out (room for the
// label and 32 bytes).
char* get_dimension_text(char* out, const char* label, double mil);

namespace meridal {
// Points cblt_Diameter at the list of ModeUnits.
void SelectDiameterList();
// The texts of the list in force, "undef" first.
std::vector<std::string> DiameterListTexts();
// A stored diameter (inches) as its row text, or as a number.
std::string DiameterText(double inches);
// A typed or picked text as a diameter in inches.
double DiameterRead(const char* text);
} // namespace meridal
