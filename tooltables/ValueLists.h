#pragma once
// Feed, plunge, speed, peck-step and tool-tip value lists of the tool dialogs:
// their texts in the user's units, how a stored value is shown, how the text
// left in a box is read back, the grid cell texts and the converters.
//
// Values are held in inch/min (feeds), rpm (speeds) and inches (peck steps,
// tool tips); shown in in/min or mm/s and in mil or mm by ModeUnits. A 0 feed,
// plunge, speed or peck step means the job's default. Modes: 0 route, 1 drill,
// 2 cut, 3 rubout, 4 stencil; -1 no mode.
//
// These are the pure halves; tooltables/ui/ValueComboBoxes.h puts them into
// QComboBox. Thread safety: main thread (they read the unit setting and the
// machining defaults).

#include <cstdint>
#include <string>
#include <vector>

#include "tooltables/ToolTypes.h"

extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_FeedRate[];   // inch/min
extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_PlungeRate[]; // inch/min
extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_SpeedRPM[];   // rpm
extern const COMBOBOX_LOOKUP_RECORD_DOUBLE cblt_PeckStep[];   // mil

// What showing a value does to an editable box.
struct ComboShow {
    int32_t select = -1;  // list index to select, -1 none
    bool setText = false; // whether the box text is replaced
    std::string text;     // the new box text
    int32_t result = -1;  // the table row shown, or -1
};

// Default entry texts: rewrite buffer (at least 32 bytes) from "default".
void GetDefault_FeedRate_Str(char* buffer, int32_t mode);
void GetDefault_PlungeRate_Str(char* buffer, int32_t mode);
void GetDefault_SpeedRPM_Str(char* buffer, int32_t mode);
void GetDefault_PeckStep_Str(char* buffer, int32_t mode);

bool IsValidToolTip(double inches);

// Converters of numbers typed into other dialogs' fields.
double GetComboBoxFeedRate_Ex(double typed);          // display units -> inch/min
double GetComboBoxPlungeRate_Ex(double typed);        // display units -> inch/min
double GetComboBoxSpeedRPM_Ex(double typed);          // rpm, unchanged
double GetComboBoxPenetrationDepth_Ex2(double typed); // mil or mm -> inches, sign kept
double get_units_inches(double inches, double resolution);
// The mode's default feed with its unit, in one static buffer that the next
// call overwrites (main thread).
const char* Get_FeedRate_Static_String(int32_t mode);

namespace meridal {

// List texts. keep = the caller supplies its own first entries, so the
// default entry is left out.
std::vector<std::string> FeedRateListTexts(int32_t mode, bool keep);
std::vector<std::string> PlungeRateListTexts(int32_t mode, bool keep);
std::vector<std::string> SpeedRPMListTexts(int32_t mode, bool keep);
std::vector<std::string> SpeedRPMListTextsEx(); // no default entry
std::vector<std::string> PeckStepListTexts(int32_t mode, bool keep);
std::vector<std::string> ToolTipListTexts();
std::vector<std::string> StencilOffsetListTexts();
std::vector<std::string> StencilToolTipListTexts();
std::vector<std::string> StencilTicknessListTexts();
// A stencil value (mil) in display units, as its list shows it.
std::string StencilValueText(double mil);

ComboShow FeedRateShow(double inchPerMin);
ComboShow PlungeRateShow(double inchPerMin);
// list: the texts the box holds now.
ComboShow SpeedRPMShow(double rpm, const std::vector<std::string>& list);
ComboShow ToolTipShow(double inches);

// Reading a box text back; the result is the table row matched, or -1.
int32_t FeedRateRead(const char* text, double* inchPerMin);
int32_t PlungeRateRead(const char* text, double* inchPerMin);
int32_t SpeedRPMRead(const char* text, double* rpm);
int32_t PeckStepRead(const char* text, double* inches);
int32_t ToolTipRead(const char* text, double* inches);

// Grid cell texts of stored values.
std::string FeedRateCellText(int32_t type, int32_t mode, double inchPerMin);
std::string PlungeRateCellText(int32_t mode, double inchPerMin);
std::string SpeedRPMCellText(int32_t mode, double rpm);
std::string ToolTipCellText(int32_t type, double inches);

// A rate in in/min as the box shows it: "%.1f" in/min, or mm/s in metric.
std::string RateText(double inchPerMin);

} // namespace meridal
