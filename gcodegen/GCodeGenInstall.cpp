#include "gcodegen/MachiningParams.h"

#include "gcodegen/DrillWriter.h"
#include "gcodegen/ForcedInsulationWriter.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/RuboutWriter.h"
#include "mainwindow/core/BoardJobSettings.h"
#include "mainwindow/core/SettingsRows.h"
#include "mainwindow/settings/MachiningParams.h"
#include "mainwindow/settings/SettingsGlobals.h"

// Apart from the getters: the writers installed here pull in the whole of
// program generation, which a program that only runs G-code (the machine's
// program thread reads the getters) must not carry, nor the drawing that
// generation links.

namespace meridal {

void InstallGCodeGenHooks() {
    InstallRuboutWriters();
    auto& h = GcodeParamsHooks();
    h.GetCurrentMode = [] { return Current_Gcode_Mode; };
    h.SetCurrentMode = [](int32_t mode) { Current_Gcode_Mode = mode; };
    h.FeedRate = [](int32_t mode) { return Get_FeedRate(0.0, mode); };
    h.PlungeRate = [](int32_t mode) { return Get_PlungeRate(static_cast<int>(mode)); };
    h.SpindleRPM = [](int32_t mode) { return Get_SpindleRPM(static_cast<int>(mode)); };
    h.PeckStep = [](int32_t mode) { return Get_PeckStep(static_cast<int>(mode)); };
    h.PenetrationDepth = [](int32_t mode) { return Get_PenetrationDepth(static_cast<int>(mode)); };
    h.PenetrationDepthFull = [](int32_t mode) {
        return Get_PenetrationDepth_FullNotPeck(static_cast<int>(mode));
    };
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

    BindProgramSetSettings();
    InstallForcedInsulationWriters();

    auto& s = GetSettingsHooks();
    s.readGCodeSettings = [] { ReadGCodeSettings(); };
    s.saveGCodeSettings = [] { SaveGCodeSettings(); };
    s.preprocessM05 = [] { PreprocessToolChangePrefixM05(); };
    s.preprocessM06 = [] { PreprocessToolChangeSuffixM06(); };
}

} // namespace meridal
