#pragma once
// The tool texts of the main window's tool panel: the hint of each job's tool
// button (its tools with their machining values, the lines the information
// memo shows too), the captions of the rubout and drill table buttons, and
// the handlers that follow a change of the rubout or drill tool table.
//
// The main window's members of these names (TFormCNC::UpdateRuboutToolsInfo,
// TFormCNC::RuboutToolTableChanged, ...) forward here; the buttons, the memo
// and the values of the G-code writer are reached through ToolInfoHooks().
//
// Text limits (end mark included): rubout hint 4096, drill hint 8192, the
// single-tool hints 16384, rubout caption 4096, drill caption 2048. A text
// never goes past its limit; an entry that would not fit whole is cut there.
// Each builder leaves Current_Gcode_Mode at the job of the tool it wrote.
//
// Thread safety: main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "tooltables/ToolRecords.h"

class Tarray;

namespace meridal {

inline constexpr int32_t kRuboutHintSize = 4096;
inline constexpr int32_t kDrillHintSize = 8192;
inline constexpr int32_t kToolHintSize = 16384;
inline constexpr int32_t kRuboutCaptionSize = 4096;
inline constexpr int32_t kDrillCaptionSize = 2048;

struct TOOL_INFO_HOOKS {
    // The G-code writer's effective values of a tool value (0: the current
    // mode's default); empty: the value itself.
    std::function<double(double)> spindleRPM;
    std::function<double(double)> spindleDrillRPM;
    std::function<double(double)> feedRate;
    std::function<double(double)> plungeRate;
    // A comment made safe for a G-code comment; empty: unchanged.
    std::function<void(char* text)> filterComment;
    // Rebuilds the drill tool table from the drill layers and returns it;
    // empty or null: there is none.
    std::function<Tarray*()> getDrillToolTable;
    // The main window's buttons by object name; empty: nothing.
    std::function<void(const char* button, const std::string& text)> setCaption;
    std::function<void(const char* button, const std::string& text)> setHint;
    std::function<void(const char* button, bool enabled)> setEnabled;
    // Refreshes after a table change; empty: skipped.
    std::function<void()> resetRubout;    // drop the computed rubout of all objects
    std::function<void()> updateTextInfo; // the information memo
    std::function<void()> updateToolsATC; // the project-tools button
    std::function<void(bool all)> updateButtonStatus;
};
TOOL_INFO_HOOKS& ToolInfoHooks();

// One line per tool: "T%i %.4f\"/%.3fmm %s S%.0f FR%.1f PR%.1f %s" then the
// depth text of the tool in the job (mode: the defaults' job).
std::string ToolInfoLine(int32_t number, double diameter, MAIN_TOOL_TABLE_STRUCT tool,
                         int32_t mode, int32_t depthJob);

std::string UpdateInsulateToolInfo_Ex(int32_t slot);
std::string UpdateRuboutToolsInfo_Ex(int32_t size);
std::string UpdateDrillToolsInfo_Ex(int32_t size);
std::string UpdateCutToolInfo_Ex();
std::string UpdateStencilToolInfo_Ex();

// The five hint setters.
void UpdateInsulateToolInfo();
void UpdateRuboutToolsInfo();
void UpdateDrillToolsInfo();
void UpdateCutToolInfo();
void UpdateStencilToolInfo();
// Rubout, drill, insulation, stencil, cut: the order the handlers use.
void UpdateToolHints();

// The captions, built from the working rubout list and a drill table.
std::string RuboutToolsCaption();
// rowsWritten: how many rows the caption shows.
std::string DrillToolsCaption(Tarray* table, int32_t* rowsWritten);

// After the rubout tool table or the insulation tools changed: rebuilds the
// working list, sets the caption, drops the computed rubout unless keep, and
// refreshes memo, job tools, hints and buttons.
void RuboutToolTableChanged(bool keep);
// After objects, drill layers or drill tools changed: rebuilds the drill
// table, sets the caption (the button enabled only with rows) and refreshes
// job tools and hints. True when rows were shown.
bool DrillToolTableChanged();

} // namespace meridal
