/*
 * Moves the eight insulation tools between their table file and the globals mtts_insulate_tool and
 * GTS, and maps two precision values to and from list rows 0 to 2. Loading fills the tool, its
 * enabled flag and two cached diameters slot by slot; saving gathers tools and flags from the same
 * globals and hands them over in one call.
 */
#include "tooltables/InsulationTools.h"

#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "desk/DrawInfo.h"
#include "project/JobTools.h"
#include "tooltables/ToolTable.h"

bool LoadInsulationToolTable_Global() {
    char path[1024] = {};
    meridal::InsulationToolTableFileName(path, sizeof path);
    meridal::IniDocument doc;
    std::string why;
    // A failed read is logged only when the file exists, so a missing file stays quiet. The loop
    // below runs either way.
    if (!meridal::IniLoadDocument(path, &doc, &why) && IsFileNameExist(path) == 1)
        ErrorPrintf("LoadInsulationToolTable_Global: '%s' not read: %s\n", path, why.c_str());
    for (int32_t slot = 0; slot < 8; ++slot) {
        // A slot whose tool holds a number no tool can hold keeps its tool
        // and is disabled; the file keeps the section.
        bool enabled = false;
        meridal::ReadToolSetTool(doc, path, slot + 1, &mtts_insulate_tool[slot], &enabled);
        GTS.InsulateEnabled[slot] = enabled ? 1 : 0;
        // Diameter is in inches: 0.01 caches 10 mil, and 10 pixels at a DPI of 1000. Code that
        // changes a tool's diameter has to refresh both caches.
        GTS.InsulateToolMil[slot] = mtts_insulate_tool[slot].Diameter * 1000.0;
        GTS.InsulateToolPx[slot] = mtts_insulate_tool[slot].Diameter * DIS.DPI;
    }
    return true;
}

bool SaveInsulationToolTable_Global() {
    char path[1024] = {};
    meridal::InsulationToolTableFileName(path, sizeof path);
    std::vector<meridal::ToolTableEntry> entries;
    for (int32_t slot = 0; slot < 8; ++slot)
        entries.push_back(
            {slot + 1, mtts_insulate_tool[slot], -1.0, nullptr, GTS.InsulateEnabled[slot] != 0});
    return meridal::SaveToolTableFile(path, entries);
}

namespace meridal {

const char* InsulationToolTableFileName(char* buffer, int32_t size) {
    if (size > 0)
        buffer[0] = 0;
    return MakeFullPathName_Ex(buffer, size, "InsulationToolTable2.tbl");
}

int32_t ArcPrecisionRow(double v) {
    // The middle band reaches 0.005 to either side of 0.1745, so the value ArcPrecisionOfRow gives
    // for a row leads back to that row.
    if (v < 0.1695)
        return 0;
    return v <= 0.1795 ? 1 : 2;
}

double ArcPrecisionOfRow(int32_t row) {
    if (row == 2)
        return 0.249;
    return row == 0 ? 0.1 : 0.1745;
}

int32_t CornerPrecisionRow(double v) {
    // Same scheme around 0.35: 0.0 gives row 0, 0.35 row 1 and 0.7 row 2.
    if (v < 0.345)
        return 0;
    return v <= 0.355 ? 1 : 2;
}

double CornerPrecisionOfRow(int32_t row) {
    if (row == 1)
        return 0.35;
    return row == 2 ? 0.7 : 0.0;
}

} // namespace meridal
