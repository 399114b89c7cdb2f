/*
 * Connects the generation's settings to code that reaches them through hook tables and settings
 * rows. InstallGCodeGenSettings fills the parameter hooks with lambdas that forward to the
 * getters, hands variables and their keys to BindSetting, then sets the hooks for reading, saving
 * and preprocessing. The lambdas look at the live values when they are called, so a later change
 * of mode shows without installing again. The variables defined here start with the values given
 * and keep them until something writes them.
 */
#include "gcodegen/GCodeGenInstall.h"

#include "gcodegen/DrillWriter.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramSet.h"
#include "appcore/BoardJobParams.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/SettingsRows.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"

// The generation's settings live here, apart from the writers that read them:
// a writer's file reaches the selection, the project and the drawing, which a
// program that only reads or writes the settings file must not carry.

bool fNewRouterHoleCutMode = false;
double drill_slot_overlapping_coef = 0.7;
double drill_slot_overlapping_min_distance = 0.04;

char szLiteOutputPath[4096] = "";
// Room for 80 characters and the terminating null.
char szLiteOutputName[81] = "";
char szGCodeExportFileNameExt[32] = "G";
bool fHPGL_Export = false;

bool fDrillFirstOrder = false;

namespace meridal {

void BindProgramSetSettings() {
    // The sizes count the terminating null, and sizeof gives them only because these are arrays:
    // turned into pointers, they would pass the pointer's size.
    BindSetting("GCodeExport", "Path", szLiteOutputPath,
                static_cast<int32_t>(sizeof szLiteOutputPath));
    BindSetting("GCodeExport", "Name", szLiteOutputName,
                static_cast<int32_t>(sizeof szLiteOutputName));
    BindSetting("GCodeExport", "Ext", szGCodeExportFileNameExt,
                static_cast<int32_t>(sizeof szGCodeExportFileNameExt));
    BindSetting(nullptr, "HPGL", &fHPGL_Export);
    BindSetting(nullptr, "DrillFirst", &fDrillFirstOrder);
}

void InstallGCodeGenSettings() {
    auto& h = GcodeParamsHooks();
    h.GetCurrentMode = [] { return Current_Gcode_Mode; };
    h.SetCurrentMode = [](int32_t mode) { Current_Gcode_Mode = mode; };
    // The mode is the second argument here, unlike in the getters below.
    h.FeedRate = [](int32_t mode) { return Get_FeedRate(0.0, mode); };
    h.PlungeRate = [](int32_t mode) { return Get_PlungeRate(static_cast<int>(mode)); };
    h.SpindleRPM = [](int32_t mode) { return Get_SpindleRPM(static_cast<int>(mode)); };
    h.PeckStep = [](int32_t mode) { return Get_PeckStep(static_cast<int>(mode)); };
    h.PenetrationDepth = [](int32_t mode) { return Get_PenetrationDepth(static_cast<int>(mode)); };
    h.PenetrationDepthFull = [](int32_t mode) {
        return Get_PenetrationDepth_FullNotPeck(static_cast<int>(mode));
    };
    // A kind outside 0 to 4 reads entry 0, so neither 5 nor -1 is used as an index.
    h.PenetrationDepthEntry = [](int32_t kind) {
        return cnc_PenetrationDepth[(kind >= 0 && kind <= 4) ? kind : 0];
    };

    BindSetting(nullptr, "GCodeUnits[mm]", &fGCodeUnits);
    BindSetting(nullptr, "ArcIJ", &fArcIJ);
    BindSetting(nullptr, "CDM", &ContourDirectionMode);
    BindSetting(nullptr, "T0", &tool_id_zero);
    BindSetting(nullptr, "SufSnnn", szSufixSnnnn, static_cast<int32_t>(sizeof szSufixSnnnn));
    BindSetting("ToolChange M0x", "M5", szToolChangePrefixM05,
                static_cast<int32_t>(sizeof szToolChangePrefixM05));
    BindSetting("ToolChange M0x", "M6", szToolChangeSuffixM06,
                static_cast<int32_t>(sizeof szToolChangeSuffixM06));
    BindSetting("ToolChange M0x", "M3", szToolChangeSuffixM03,
                static_cast<int32_t>(sizeof szToolChangeSuffixM03));
    // How the drill programs cut router holes and drill slots.
    BindSetting(nullptr, "HRHCM", &fNewRouterHoleCutMode);
    BindSetting("DrillSlots", "overlapping", &drill_slot_overlapping_coef);
    BindSetting("DrillSlots", "distance[in]", &drill_slot_overlapping_min_distance);

    // Bound from here, so a program that installs the settings without the writers has the export
    // rows too.
    BindProgramSetSettings();

    auto& s = GetSettingsHooks();
    s.readGCodeSettings = [] { ReadGCodeSettings(); };
    s.saveGCodeSettings = [] { SaveGCodeSettings(); };
    s.preprocessM05 = [] { PreprocessToolChangePrefixM05(); };
    s.preprocessM06 = [] { PreprocessToolChangeSuffixM06(); };
}

} // namespace meridal
