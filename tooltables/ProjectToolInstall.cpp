/*
 * Fills the project file's hook table with functions for tool records, drill rows and the rubout
 * table's path, and with the addresses of the job switches. Nothing is read or written here; the
 * work happens when a hook is called.
 */
#include "tooltables/JobSwitches.h"

#include <cstdio>

#include "foundation/Settings.h"
#include "settings/DrillToolTableGlobal.h"
#include "project/ProjectFile.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTable.h"

// Apart from the switches themselves: the machine's tool changer reads them
// without linking the project and its drawing, which these hooks reach.
void meridal::InstallProjectToolHooks() {
    auto& hooks = GetProjectHooks();
    hooks.getRecordToolTable = [](const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                                  double* hole, bool* enabled) {
        // The hook's signature has no place for the argument before the enabled flag, so null is
        // passed for it here and in the write below.
        return GetRecordToolTable(file, index, record, hole, nullptr, enabled);
    };
    hooks.setRecordToolTable = [](const char* file, int32_t index,
                                  const MAIN_TOOL_TABLE_STRUCT* record, double hole, bool enabled) {
        return SetRecordToolTable(file, index, record, hole, nullptr, enabled);
    };
    // The drill table is looked at on each call, so the count follows later changes.
    hooks.enumDrillToolTable = [] { return static_cast<int>(NumberDrillToolRows(ArrayDrillToolTable)); };
    hooks.ruboutToolTableFileName = [](char* buffer, int32_t size) -> const char* {
        return MakeFullPathName_Ex(buffer, size, "RuboutToolTable.tbl");
    };
    // Addresses are handed over, not values, so both sides see each other's changes. The variables
    // are globals, so the pointers stay valid while the program runs.
    auto& s = hooks.settings;
    s.fProcessFullRubout = &fProcessFullRubout;
    s.fUseMechanicalRuboutRegions = &fUseMechanicalRuboutRegions;
    s.fExcludeRuboutRegions = &fExcludeRuboutRegions;
    s.fNormalRuboutRegionPolarity = &fNormalRuboutRegionPolarity;
    s.fSpotDrillEnabled = &fSpotDrillEnabled;
    s.fCutDrillHelperEnabled = &fCutDrillHelperEnabled;
    s.BreakoutTabSize = &BreakoutTabSize;
    s.RuboutToolOverlap = &RuboutToolOverlap;
    s.RuboutHatchesDirection = &RuboutHatchesDirection;
}
