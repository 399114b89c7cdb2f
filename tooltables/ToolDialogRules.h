#pragma once
// The rules of the small tool dialogs without widgets: the breakout tab
// width, the new diameter of selected holes, the inserted hole and pad, and
// the texts and limits of the drill tool table dialog.
//
// Thread safety: main thread (reads the unit setting and the diameter list).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tooltables/ToolRecords.h"

namespace meridal {

// --- breakout tab width (inches; the box shows mil, or mm in metric units)
inline constexpr double kMinBreakoutTab = 0.001;
inline constexpr double kMaxBreakoutTab = 0.5;
std::vector<std::string> BreakoutTabListTexts(bool mm);
std::string BreakoutTabText(double inches, bool mm);
// The typed number (0 when none) as inches.
double BreakoutTabRead(const std::string& text, bool mm);
bool BreakoutTabValid(double inches);

// --- selected holes' new diameter (inches)
// The box text of a picked row: "%.3f mm (%.1f)" (mm, then mil) or
// "%.4f (%.3f mm)" (inches, then mm).
std::string HoleDiameterBoxText(double inches, bool mm);
// The list row text: the same, with an inch mark after the inches.
std::string HoleDiameterListText(double inches, bool mm);
bool HoleDiameterValid(double inches); // 0.001 .. 12 in

// --- inserted hole and through-hole pad
inline constexpr double kMaxHoleDiameterMil = 250.000001; // the largest tool
// The smallest tool diameter in mil (the "MTDI[mil]" setting less 0.0001);
// the main window installs its value, 1.1799 until then.
std::function<double()>& InsertHoleMinDiameterHook();
double InsertHoleMinDiameterMil();
// "%.4f mm" or "%.2f mil" of a diameter in inches.
std::string InsertHoleText(double inches);
// The hole list: the diameter list in force from 0.008 in on, in inches.
std::vector<double> InsertHoleListValues();
// The pad list: 28 sizes from 0.020 to 0.500 in.
std::vector<double> PadListValues();
// The typed value (current units) in inches when it lies within the limits
// (min .. maxMil mil); otherwise false.
bool InsertHoleRead(const std::string& text, double maxMil, double* inches);

// --- drill tool table dialog
// The machining mode of a row whose "default" values the grid shows:
// router 2, drill bit 1, V tool on a countersink row 0, else 1.
int32_t DrillRowMode(const DRILL_TOOL_INFO& row);
// Grid texts: 0 row number, 1 hole, 2 tool diameter, 3 type, 4 speed,
// 5 plunge rate, 6 feed rate, 7 comment, 8 countersink depth.
std::string DrillToolCellText(const DRILL_TOOL_INFO& row, int32_t column, int32_t rowNumber);
std::pair<std::string, std::string> DrillToolHeader(int32_t column);
// Whether the hole cell is drawn red: the tool is wider than the hole.
bool DrillToolTooWide(const DRILL_TOOL_INFO& row);
// A typed countersink depth: the first 14 characters as a number, mm in
// metric units, limited to -1 .. 1 inch.
double DrillDepthRead(const std::string& text);
// The question before a tool 0.0001 in or more wider than the hole is taken;
// empty when none is needed.
std::string DrillToolTooWideQuestion(const DRILL_TOOL_INFO& row,
                                     const MAIN_TOOL_TABLE_STRUCT& tool);
// The text of such a question: the translation of id when it is a format
// with exactly three "%.4f" fields (hole, tool, hole), else english.
std::string TooWideQuestionText(const char* id, const char* english, double hole, double tool);
// The information lines of the default router and the marking drill; each
// computes its defaults in its own G-code mode (2 and 0) and leaves the
// current mode as it was.
std::string DefaultRouterInfo(const MAIN_TOOL_TABLE_STRUCT& router);
std::string SpotDrillInfo(const MAIN_TOOL_TABLE_STRUCT& tool);
bool DefaultRouterValid(const MAIN_TOOL_TABLE_STRUCT& router);

} // namespace meridal
