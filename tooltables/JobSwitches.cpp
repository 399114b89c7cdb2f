#include "tooltables/JobSwitches.h"

#include <cstdio>

#include "foundation/Settings.h"
#include "mainwindow/settings/DrillToolTableGlobal.h"
#include "project/ProjectFile.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolTable.h"

bool fProcessFullRubout = true;
bool fUseMechanicalRuboutRegions = true;
bool fExcludeRuboutRegions = false;
bool fNormalRuboutRegionPolarity = true;
double RuboutToolOverlap = 1.8;
int32_t RuboutHatchesDirection = 1;
bool fCutDrillHelperEnabled = false;

void meridal::InstallProjectToolHooks() {
    auto& hooks = GetProjectHooks();
    hooks.getRecordToolTable = [](const char* file, int32_t index, MAIN_TOOL_TABLE_STRUCT* record,
                                  double* hole, bool* enabled) {
        return GetRecordToolTable(file, index, record, hole, nullptr, enabled);
    };
    hooks.setRecordToolTable = [](const char* file, int32_t index,
                                  const MAIN_TOOL_TABLE_STRUCT* record, double hole, bool enabled) {
        return SetRecordToolTable(file, index, record, hole, nullptr, enabled);
    };
    hooks.enumDrillToolTable = [] { return static_cast<int>(NumberDrillToolRows(ArrayDrillToolTable)); };
    hooks.ruboutToolTableFileName = [](char* buffer, int32_t size) -> const char* {
        return MakeFullPathName_Ex(buffer, size, "RuboutToolTable.tbl");
    };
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
