/*
 * Keeps the current job tools in step with the settings file, the main window's diameters and the
 * cached sizes in GTS. LoadSingleTools fills the global tool records and passes them through
 * CheckSingleTools, which supplies missing types and refreshes the caches; CheckInsulationTools
 * then sorts the eight insulation slots and stores them back. The captions read only GTS, so they
 * are right only after those checks have run. SaveSingleTools writes the same records back, using
 * the same table of sections as the load.
 */
#include "toolpaths/JobTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "desk/DrawInfo.h"
#include "settings/MachiningParams.h"
#include "project/JobTools.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolSlots.h"
#include "tooltables/ToolTable.h"
#include "tooltables/ToolTypes.h"

namespace {

// Ties a settings section to the global record it fills, so load and save walk one list and cannot
// disagree on a number.
struct SingleToolSection {
    int32_t section;
    MAIN_TOOL_TABLE_STRUCT* tool;
};

// The other job tools in their save order after the insulation tools.
const SingleToolSection kSingleTools[] = {
    {8, &mtts_cut_tool},
    {32, &mtts_stencil_tool},
    {128, &mtts_spotdrill_tool},
    {4, &default_drill_router_mtt},
};

// A mil is a thousandth of an inch, so 10 mil at 2000 DPI are 20 pixels.
double Px(double mil) {
    return mil * DIS.DPI / 1000.0;
}

// Must follow each change of a slot's diameter or of the DPI, since GTS holds copies. A Diameter
// of 0.008 gives 8 mil, and 16 pixels at 2000 DPI.
void CacheInsulateTool(int32_t slot) {
    GTS.InsulateToolMil[slot] = mtts_insulate_tool[slot].Diameter * 1000.0;
    GTS.InsulateToolPx[slot] = Px(GTS.InsulateToolMil[slot]);
}

// Exact comparison; a NaN counts as different.
bool Differs(double a, double b) {
    return !(a == b);
}

// The order key of a slot: enabled tools first, then by diameter in 0.01 mil,
// then by slot.
std::string DiameterNumber(double mil) {
    char number[64];
    // The call needs room for the unit, but only the number is returned.
    char unit[8];
    get_tool_diameter_string(mil, number, unit);
    return number;
}

std::string Translated(const char* id, const char* english) {
    return GetTranslateString(id, english).toStdString();
}

} // namespace

void LoadSingleTools() {
    const char* ini = GetFileNameINI();
    // One parse of the settings file; a tool holding a number no tool can
    // hold keeps the job's tool (a slot is disabled) and is told at start.
    meridal::IniDocument doc;
    std::string why;
    // A settings file that does not exist is passed over silently; only one that exists and cannot
    // be read is logged. Reading goes on in both cases with the document as it is.
    if (ini && *ini && !meridal::IniLoadDocument(ini, &doc, &why) && IsFileNameExist(ini) == 1)
        ErrorPrintf("LoadSingleTools: '%s' not read: %s\n", ini, why.c_str());
    meridal::ReadToolSetTool(doc, ini, 1, &mtts_insulate_tool[0], nullptr);
    // T0 has no enabled flag of its own in the load; it is always on.
    GTS.InsulateEnabled[0] = 1;
    for (int32_t slot = 1; slot < 8; ++slot) {
        // Starts as false, so a slot stays disabled unless the reader turns it on.
        bool enabled = false;
        meridal::ReadToolSetTool(doc, ini, 100 + slot, &mtts_insulate_tool[slot], &enabled);
        GTS.InsulateEnabled[slot] = enabled ? 1 : 0;
    }
    for (const auto& s : kSingleTools)
        meridal::ReadToolSetTool(doc, ini, s.section, s.tool, nullptr);
    CheckSingleTools();
    CheckSingleTools();
    // The window is refreshed last, when the records and cached sizes are final.
    const auto& hooks = meridal::JobToolsHooks();
    if (hooks.UpdateToolHints)
        hooks.UpdateToolHints();
    if (hooks.UpdateToolsATC)
        hooks.UpdateToolsATC();
}

bool SaveSingleTools() {
    const char* ini = GetFileNameINI();
    if (!ini || !*ini) {
        ErrorPrintf("Job tools not saved: no settings file\r\n");
        return false;
    }
    // A section whose tool was refused at start, and is still what the
    // refusal left, stays as the file holds it.
    const auto set = [ini](int32_t section, const MAIN_TOOL_TABLE_STRUCT* tool, bool enabled) {
        // A section kept as refused counts as success and is not written.
        return meridal::ToolSectionKeptAsRefused(ini, section, *tool) ||
               SetRecordToolTable(ini, section, tool, -1.0, nullptr, enabled);
    };
    bool ok = set(1, &mtts_insulate_tool[0], true);
    // After the first failure no further section is written; those before it have already been
    // passed to the writer.
    for (int32_t slot = 1; ok && slot < 8; ++slot)
        ok = set(100 + slot, &mtts_insulate_tool[slot], GTS.InsulateEnabled[slot] != 0);
    for (const auto& s : kSingleTools) {
        if (ok)
            ok = set(s.section, s.tool, true);
    }
    if (!ok)
        ErrorPrintf("Job tools not saved to '%s'\r\n", ini);
    return ok;
}

// Copies the window's cut and stencil widths into the records, then derives the GTS sizes from the
// records, so the copy has to come first. A CutToolWidth2 of 40 becomes a Diameter of 0.04 and a
// CutToolMil of 40. Type 0 stands for a tool without a type and is replaced by a default.
bool CheckSingleTools() {
    bool changed = false;
    for (int32_t slot = 0; slot < 8; ++slot)
        CacheInsulateTool(slot);

    const double cut = DIS.CutToolWidth2 / 1000.0;
    if (Differs(mtts_cut_tool.Diameter, cut)) {
        mtts_cut_tool.Diameter = cut;
        changed = true;
    }
    GTS.CutToolMil = mtts_cut_tool.Diameter * 1000.0;
    GTS.CutToolPx = Px(GTS.CutToolMil);
    if (mtts_cut_tool.Type == 0) {
        mtts_cut_tool.Type = kToolTypeRouterBit;
        changed = true;
    }
    for (auto& tool : mtts_insulate_tool) {
        if (tool.Type == 0) {
            tool.Type = kToolTypeV90;
            changed = true;
        }
    }

    const double stencil = DIS.StencilToolWidth2 / 1000.0;
    if (Differs(mtts_stencil_tool.Diameter, stencil)) {
        mtts_stencil_tool.Diameter = stencil;
        changed = true;
    }
    if (mtts_stencil_tool.Type == 0) {
        mtts_stencil_tool.Type = kToolTypeV90;
        changed = true;
    }
    if (mtts_spotdrill_tool.Type == 0) {
        mtts_spotdrill_tool.Type = kToolTypeV90;
        changed = true;
    }
    GTS.StencilToolMil = mtts_stencil_tool.Diameter * 1000.0;
    GTS.StencilToolPx = Px(GTS.StencilToolMil);

    // Anything but a router bit of positive diameter is wiped whole, so later code finds either a
    // usable record or zeros. The negated comparison also catches a NaN.
    if (default_drill_router_mtt.Type != kToolTypeRouterBit ||
        !(default_drill_router_mtt.Diameter > 0))
        std::memset(&default_drill_router_mtt, 0, sizeof default_drill_router_mtt);
    return changed;
}

// Sorts either the caller's eight slots in place or a copy of the current ones. In both cases the
// sorted slots are then written to mtts_insulate_tool and GTS, so passing a set also replaces the
// current tools.
int32_t CheckInsulationTools(MAIN_TOOL_TABLE_STRUCT_EX* set, bool* changed) {
    MAIN_TOOL_TABLE_STRUCT_EX current[8];
    MAIN_TOOL_TABLE_STRUCT_EX* work = set;
    if (!work) {
        for (int32_t i = 0; i < 8; ++i) {
            current[i].tool = mtts_insulate_tool[i];
            current[i].enabled = GTS.InsulateEnabled[i] != 0;
        }
        work = current;
    }
    meridal::SortToolSlots(work);

    int32_t count = 0;
    int32_t enabledCount = 0;
    for (int32_t i = 0; i < 8; ++i) {
        // The old values are taken before CacheInsulateTool overwrites them, as the comparison
        // below needs both.
        const double oldMil = GTS.InsulateToolMil[i];
        const uint8_t oldEnabled = GTS.InsulateEnabled[i];
        mtts_insulate_tool[i] = work[i].tool;
        GTS.InsulateEnabled[i] = work[i].enabled ? 1 : 0;
        CacheInsulateTool(i);
        // Compares slot by slot, so two tools of 8 and 10 mil changing places count as a change,
        // while a shift of 0.0005 mil does not. A NaN counts as changed.
        if (!(std::fabs(GTS.InsulateToolMil[i] - oldMil) <= 0.001))
            ++count;
        if (GTS.InsulateEnabled[i] != oldEnabled)
            ++count;
        if (work[i].enabled)
            ++enabledCount;
    }
    if (changed)
        *changed = count > 0;
    return enabledCount;
}

double DefaultEndMillCuttingDepth = 3.5;

double GetDefaultEndMillCuttingDepth(int32_t kind) {
    if (kind < 0 || kind > 5)
        kind = 0;
    return meridal::GcodePenetrationDepthEntry(kind);
}

std::string GetInsulateToolCaption() {
    std::string text = Translated("[S307]", "Insulate:");
    // Picks the separator, a blank before the first number and a comma before later ones. If it is
    // still true after the loop, no slot was enabled and the caption ends in "none".
    bool first = true;
    for (int32_t slot = 0; slot < 8; ++slot) {
        if (!GTS.InsulateEnabled[slot])
            continue;
        text += (first ? " " : ", ") + DiameterNumber(GTS.InsulateToolMil[slot]);
        first = false;
    }
    if (first)
        text += " none";
    return text;
}

std::string GetCutToolCaption() {
    return Translated("[S308]", "Cut:") + " " + DiameterNumber(GTS.CutToolMil);
}

std::string GetStencilToolCaption() {
    char number[64];
    char unit[8];
    // Formats the offset; its unit closes the caption and is the only one shown, as DiameterNumber
    // drops the tool's.
    get_tool_diameter_string(GTS.StencilOffsetMil, number, unit);
    return Translated("[S309]", "Stencil:") + " " + DiameterNumber(GTS.StencilToolMil) + " + " +
           number + " " + unit;
}

namespace meridal {
JOB_TOOLS_HOOKS& JobToolsHooks() {
    static JOB_TOOLS_HOOKS hooks;
    return hooks;
}
} // namespace meridal
