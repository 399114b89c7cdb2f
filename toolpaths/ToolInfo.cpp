/*
 * Builds the texts that describe the tools of each job and pushes them to the main window through
 * ToolInfoHooks(). ToolInfoLine makes the common line for a tool; the _Ex builders put headings
 * and row separators around such lines, and the Update functions without a suffix send the results
 * to buttons as hints. The two TableChanged handlers drive a whole refresh after an edit: table
 * first, then caption, then job tools and hints. Builders read the global tool tables and set the
 * G-code mode as they go, so a caller that depends on that mode must set it again afterwards.
 */
#include "toolpaths/ToolInfo.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "desk/DrawInfo.h"
#include "settings/DrillToolTableGlobal.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "toolpaths/JobTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolTypes.h"

namespace meridal {

TOOL_INFO_HOOKS& ToolInfoHooks() {
    static TOOL_INFO_HOOKS hooks;
    return hooks;
}

namespace {

constexpr const char* kRuboutButton = "TntSpeedButtonRuboutToolTable";
constexpr const char* kDrillButton = "TntSpeedButtonDrillToolTable";
constexpr const char* kCRLF = "\r\n";
constexpr int32_t kRouterBit = 0x100000;
constexpr int32_t kDrillBit = 0x20000;

// The attribute lets the compiler check the arguments of each call against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass for long texts needs its own copy, and
    // both exits must end it.
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    if (n < static_cast<int>(sizeof small)) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        // One extra byte takes the end mark that vsnprintf writes; the resize after it drops that
        // byte from the string again.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

// Appends as much of piece as fits in a text of limit bytes with its end mark.
void Append(std::string& text, const std::string& piece, int32_t limit) {
    // The limit counts the end mark, so the text itself may hold limit - 1 bytes. With a limit of
    // 4096 and 4090 bytes present, at most 5 more go in. A limit of 0 or less leaves no room.
    const size_t room = limit > 0 ? static_cast<size_t>(limit - 1) : 0;
    if (text.size() >= room)
        return;
    text.append(piece, 0, room - text.size());
}

// Unlike Append, a limit of 0 or less means no cutting here.
void Cut(std::string& text, int32_t limit) {
    if (limit > 0 && text.size() > static_cast<size_t>(limit - 1))
        text.resize(static_cast<size_t>(limit - 1));
}

std::string Tr(const char* id, const char* english) {
    return GetTranslateString(id, english).toStdString();
}

double Through(const std::function<double(double)>& f, double v) {
    return f ? f(v) : v;
}

std::string Comment(const MAIN_TOOL_TABLE_STRUCT& tool) {
    // The extra zero byte ends the text even when the Comment field is filled to its last byte.
    // The filter edits this copy in place, so the tool record stays as it was.
    char comment[sizeof tool.Comment + 1] = {};
    std::memcpy(comment, tool.Comment, sizeof tool.Comment);
    if (const auto& filter = ToolInfoHooks().filterComment)
        filter(comment);
    return comment;
}

// The tool comes by value because Get_ToolATC_Info_Gcode takes a non-const pointer; whatever it
// writes there stays in the copy.
std::string DepthText(MAIN_TOOL_TABLE_STRUCT tool, int32_t job) {
    char buffer[128] = {};
    Get_ToolATC_Info_Gcode(&tool, job, buffer);
    return buffer;
}

// Infinite and NaN values become 0, so they never reach the texts as "inf" or "nan".
double Finite(double v) {
    return std::isfinite(v) ? v : 0;
}

// A table diameter as the captions show it: mm to 0.001 or mil to 0.1.
std::string CaptionNumber(double inches) {
    inches = Finite(inches);
    if (ModeUnits == 1)
        return Format("%.3f", std::floor(inches * 25.4 * 1000 + 0.5) / 1000);
    // Adding 0.5 before floor rounds halves up: 0.03125 inch is 31.25 mil, scaled to 312.5,
    // floored from 313.0 to 313 and shown as 31.3.
    return Format("%.1f", std::floor(inches * 1000 * 10 + 0.5) / 10);
}

} // namespace

std::string ToolInfoLine(int32_t number, double diameter, MAIN_TOOL_TABLE_STRUCT tool,
                         int32_t mode, int32_t depthJob) {
    // The mode must be set before the hooks below run, since they replace a value of 0 by the
    // current mode's default.
    SetCurrentGcodeMode(mode);
    const auto& h = ToolInfoHooks();
    diameter = Finite(diameter);
    std::string line = Format("T%i %.4f\"/%.3fmm %s S%.0f FR%.1f PR%.1f %s", number, diameter,
                              diameter * 25.4, GetToolType(tool.Type),
                              Finite(Through(h.spindleRPM, tool.speed)),
                              Finite(Through(h.feedRate, tool.FeedRate)),
                              Finite(Through(h.plungeRate, tool.PlungeRate)), Comment(tool).c_str());
    return line + DepthText(tool, depthJob);
}

std::string UpdateInsulateToolInfo_Ex(int32_t slot) {
    if (slot < 0 || slot > 7)
        return {};
    std::string text = ToolInfoLine(slot, mtts_insulate_tool[slot].Diameter,
                                    mtts_insulate_tool[slot], 0, 0);
    Cut(text, kToolHintSize);
    return text;
}

// Adds one line for each entry of the working rubout list, with separators only between rows. A
// failed read ends the list but keeps the rows already written, and "none" stands in when there
// are no rows.
std::string UpdateRuboutToolsInfo_Ex(int32_t size) {
    std::string text = "rubout tools:";
    text += kCRLF;
    int32_t written = 0;
    Tarray* list = ArrayRuboutToolTable;
    for (int32_t i = 0; list && i < list->count; ++i) {
        // No new row starts once fewer than 256 bytes remain: with a size of 4096 the loop stops
        // when the text is longer than 3840 bytes. The 64-bit cast keeps the comparison signed.
        if (static_cast<int64_t>(text.size()) > size - 256)
            break;
        RUBOUT_TOOL_TABLE r;
        if (!list->GetFromIndex(i, &r))
            break;
        // Entries that are insulation tools take their default speeds and feeds from mode 0, the
        // others from mode 3. The depth text is asked for job 3 either way.
        const int32_t mode = IsRuboutInsulationTool(i) ? 0 : 3;
        std::string line = written ? kCRLF : "";
        line += ToolInfoLine(i, r.diameter, r.tool, mode, 3);
        Append(text, line, size);
        ++written;
    }
    if (!written)
        Append(text, "none", size);
    Cut(text, size);
    return text;
}

// Works like the rubout list, but each row shows the hole and its tool, so it formats its own
// line. Holes are numbered from 1, while rubout tools are numbered from 0.
std::string UpdateDrillToolsInfo_Ex(int32_t size) {
    std::string text = "drill tools:";
    text += kCRLF;
    int32_t written = 0;
    Tarray* table = ArrayDrillToolTable;
    const auto& h = ToolInfoHooks();
    for (int32_t i = 0; table && i < table->count; ++i) {
        if (static_cast<int64_t>(text.size()) > size - 256)
            break;
        DRILL_TOOL_INFO row;
        if (!table->GetFromIndex(i, &row))
            break;
        // Set on each row before the hooks are called, so that zero values resolve to the drilling
        // defaults. The spindle speed goes through spindleDrillRPM, not spindleRPM.
        SetCurrentGcodeMode(1);
        const double hole = Finite(row.diameter);
        const double d = Finite(row.tool.Diameter);
        std::string line = written ? kCRLF : "";
        line += Format("Hole %i %.3f\"/%.3fmm(%c%.3f\"/%.3fmm) %s S%.0f FR%.1f PR%.1f %s", i + 1,
                       hole, hole * 25.4, row.tool.Type == kRouterBit ? 'R' : 'D', d, d * 25.4,
                       GetToolType(row.tool.Type),
                       Finite(Through(h.spindleDrillRPM, row.tool.speed)),
                       Finite(Through(h.feedRate, row.tool.FeedRate)),
                       Finite(Through(h.plungeRate, row.tool.PlungeRate)),
                       Comment(row.tool).c_str());
        line += DepthText(row.tool, 1);
        Append(text, line, size);
        ++written;
    }
    if (!written)
        Append(text, "none", size);
    Cut(text, size);
    return text;
}

std::string UpdateCutToolInfo_Ex() {
    std::string text = std::string("cutting tool:") + kCRLF +
                       ToolInfoLine(0, mtts_cut_tool.Diameter, mtts_cut_tool, 2, 2);
    Cut(text, kToolHintSize);
    return text;
}

std::string UpdateStencilToolInfo_Ex() {
    std::string text = std::string("stencil tool:") + kCRLF +
                       ToolInfoLine(0, mtts_stencil_tool.Diameter, mtts_stencil_tool, 4, 4) +
                       kCRLF;
    // The offset is held in mil, unlike the tool diameters, which are in inches: 5 mil is shown as
    // 0.127 mm.
    const double mil = Finite(DIS.StencilOffset);
    text += Format("stencil tool offset: %.1fmil/%.3fmm", mil, mil * 25.4 / 1000);
    Cut(text, kToolHintSize);
    return text;
}

namespace {
void Hint(const char* button, const std::string& text) {
    if (const auto& set = ToolInfoHooks().setHint)
        set(button, text);
}
} // namespace

// Lists the enabled slots only. The separator depends on the first line written, not on slot 0,
// which may be disabled. With no slot enabled the hint is just its heading.
void UpdateInsulateToolInfo() {
    std::string text = std::string("insulate tool(s):") + kCRLF;
    bool first = true;
    for (int32_t slot = 0; slot < 8; ++slot) {
        if (!GTS.InsulateEnabled[slot])
            continue;
        Append(text, (first ? "" : kCRLF) + UpdateInsulateToolInfo_Ex(slot), kToolHintSize);
        first = false;
    }
    Hint("TntSpeedButtonInsulateTool", text);
}

void UpdateRuboutToolsInfo() {
    Hint(kRuboutButton, UpdateRuboutToolsInfo_Ex(kRuboutHintSize));
}

void UpdateDrillToolsInfo() {
    Hint(kDrillButton, UpdateDrillToolsInfo_Ex(kDrillHintSize));
}

void UpdateCutToolInfo() {
    Hint("TntSpeedButtonCutTool", UpdateCutToolInfo_Ex());
}

void UpdateStencilToolInfo() {
    Hint("TntSpeedButtonStencilTool", UpdateStencilToolInfo_Ex());
}

// The cut hint comes last, so the G-code mode is left at 2.
void UpdateToolHints() {
    UpdateRuboutToolsInfo();
    UpdateDrillToolsInfo();
    UpdateInsulateToolInfo();
    UpdateStencilToolInfo();
    UpdateCutToolInfo();
}

std::string RuboutToolsCaption() {
    std::string text = Tr("[S253]", "rubout tools") + ": ";
    int32_t written = 0;
    Tarray* list = ArrayRuboutToolTable;
    // Runs from the last entry to the first, so the caption shows the working list in reverse. A
    // missing list starts at -1 and skips the loop.
    for (int32_t i = list ? list->count - 1 : -1; i >= 0; --i) {
        // Leaves at least 15 bytes for the next separator and number within the 4095 usable ones.
        if (text.size() >= 4081)
            break;
        RUBOUT_TOOL_TABLE r;
        if (!list->GetFromIndex(i, &r))
            break;
        Append(text, (written ? ", " : "") + CaptionNumber(r.diameter), kRuboutCaptionSize);
        ++written;
    }
    if (!written)
        Append(text, Tr("[S254]", "none"), kRuboutCaptionSize);
    Cut(text, kRuboutCaptionSize);
    return text;
}

// A null table gives a bare "none", while a table without rows keeps the heading in front of it.
// The entry's form depends on the tool type, and the first case that fits wins.
std::string DrillToolsCaption(Tarray* table, int32_t* rowsWritten) {
    int32_t written = 0;
    std::string text;
    if (!table) {
        text = Tr("[S254]", "none");
    } else {
        text = Tr("[S255]", "drill tools") + ": ";
        const bool mm = ModeUnits == 1;
        for (int32_t i = 0; i < table->count; ++i) {
            DRILL_TOOL_INFO row;
            if (!table->GetFromIndex(i, &row))
                break;
            if (written)
                Append(text, ", ", kDrillCaptionSize);
            if (text.size() > 2032)
                break;
            const MAIN_TOOL_TABLE_STRUCT& t = row.tool;
            const std::string hole = CaptionNumber(row.diameter);
            std::string entry;
            // Type 0 shows the hole alone.
            if (t.Type == 0) {
                entry = hole;
            } else if (t.Type == kDrillBit && std::floor(Finite(t.Diameter) * 10000 + 0.5) !=
                                                  std::floor(Finite(row.diameter) * 10000 + 0.5)) {
                // Reached only when drill and hole differ after rounding to 0.0001 inch. In mil, a
                // 0.0400 hole with a 0.0390 drill reads 40.0(d39.0); equal sizes fall through to
                // the later cases.
                entry = hole + "(d" + CaptionNumber(t.Diameter) + ")";
            } else if (t.Type == kRouterBit) {
                entry = hole + "(r" + CaptionNumber(t.Diameter) + ")";
            } else if (IsVTool(t.Type)) {
                entry = "F" + hole + "(Z" + CaptionNumber(t.Z) + ")";
            } else {
                // The remaining types show the tool's diameter in mm mode but the hole's in mil
                // mode.
                entry = mm ? CaptionNumber(t.Diameter) : hole;
            }
            Append(text, entry, kDrillCaptionSize);
            ++written;
        }
        if (!written)
            Append(text, Tr("[S254]", "none"), kDrillCaptionSize);
    }
    Cut(text, kDrillCaptionSize);
    if (rowsWritten)
        *rowsWritten = written;
    return text;
}

// The working list is rebuilt first because the caption and the rubout hint both read it. With
// keep set, the computed rubout survives and only the displays are refreshed.
void RuboutToolTableChanged(bool keep) {
    const auto& h = ToolInfoHooks();
    CreateArrayRuboutToolTable();
    const std::string caption = RuboutToolsCaption();
    if (h.setCaption)
        h.setCaption(kRuboutButton, caption);
    if (!keep && h.resetRubout)
        h.resetRubout();
    if (h.updateTextInfo)
        h.updateTextInfo();
    CheckSingleTools();
    UpdateToolHints();
    if (h.updateToolsATC)
        h.updateToolsATC();
    if (h.updateButtonStatus)
        h.updateButtonStatus(true);
}

// The caption and the row count come from the table the hook returns, whereas the drill hint reads
// ArrayDrillToolTable. Without the hook the table is null, no rows count as written, and the
// button is disabled.
bool DrillToolTableChanged() {
    const auto& h = ToolInfoHooks();
    Tarray* table = h.getDrillToolTable ? h.getDrillToolTable() : nullptr;
    int32_t written = 0;
    const std::string caption = DrillToolsCaption(table, &written);
    if (h.setCaption)
        h.setCaption(kDrillButton, caption);
    if (h.setEnabled)
        h.setEnabled(kDrillButton, written > 0);
    CheckSingleTools();
    UpdateToolHints();
    if (h.updateToolsATC)
        h.updateToolsATC();
    return written > 0;
}

} // namespace meridal
