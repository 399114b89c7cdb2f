#include "mainwindow/entry/SettingsBindings.h"

#include <cmath>
#include <cstdint>

#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "gerber/CNCGerber.h"
#include "appcore/SettingsRows.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/ContentJobs.h"
#include "project/ImportCommands.h"
#include "project/JobTools.h"
#include "project/ProjectCommands.h"
#include "toolpaths/JobTools.h"

namespace {

// The machine's steps per inch are an integer while the file holds a real:
// rounded to the nearest step and kept within what the integer holds. Values
// of 0 and below stay "none", which every reader replaces by 10000.
int32_t StepsPerInch(double v) {
    if (!(v > 0))
        return 0;
    const double r = std::floor(v + 0.5);
    return r >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(r);
}

} // namespace

void meridal::BindModuleSettings() {
    // Machine kinematics: the interpreter's run-time estimate reads them.
    BindSetting("KinematicsMERIDAL", "Accel", &CNC_Accel);
    BindSetting("KinematicsMERIDAL", "MaxSPS", &CNC_MaxSPS);
    BindSetting("KinematicsMERIDAL", "StartSPS", &CNC_StartVel);
    BindSetting("KinematicsMERIDAL", "AccScale", &CNC_AScale);
    BindSetting(nullptr, "RunTimeInfo", &fShowGCodeRunTimeInfo);
    BindSetting(
        nullptr, "MachineResolution[DPI]", [] { return static_cast<double>(MachineResolution); },
        [](double v) { MachineResolution = StepsPerInch(v); });
    // Layer geometry: jobs read these from worker threads, hence the atomics.
    BindSetting(
        nullptr, "arc_precision", [] { return arc_precision_detection.load(); },
        [](double v) { SetArcPrecisionDetection(v); });
    BindSetting(
        nullptr, "GerberBorder[in]", [] { return GerberExtraBoarder.load(); },
        [](double v) { GerberExtraBoarder = v; });
    BindSetting("IPD", "min", &IPDSettings.min);
    BindSetting("IPD", "max", &IPDSettings.max);
    BindSetting("IPD", "size", &IPDSettings.size);
    // Insulation jobs of the work area.
    BindSetting(nullptr, "crnr_precision", &corner_precision_coef);
    BindSetting(nullptr, "ITO", &InsulationToolsOrderAscending);
    // Calculation threads.
    BindSetting(nullptr, "Multithreading2", &SetupMaxThreadsMT);
    // Machine rows read by the command layer, the simulator, jog and homing.
    BindSetting(nullptr, "DeskWidth[in]", &DeskWidth_in);
    BindSetting(nullptr, "DeskHeight[in]", &DeskHeight_in);
    BindSetting(nullptr, "SF[ms]", &dwSpindleFailDelayMS);
    BindSetting(nullptr, "CheckLS", &fCheckLimitHit);
    BindSetting(nullptr, "CheckSF", &fCheckSpindleFail);
    BindSetting("HomeMERIDAL", "pos_X[in]", &Home_Position_X_in);
    BindSetting("HomeMERIDAL", "pos_Y[in]", &Home_Position_Y_in);
    BindSetting("HomeMERIDAL", "pos_Z[in]", &Home_Position_Z_in);
    BindSetting("HomeMERIDAL", "home_xy[sps]", &Find_Home_Slow_SpeedSPS);
    BindSetting("HomeMERIDAL", "home_z[sps]", &Find_Home_Slow_SpeedSPS_Z);
    BindSetting("PerlantoMERIDAL", "COM", &Port);
    BindSetting("PerlantoMERIDAL", "maxRPM", &CNCMachine_max_RPM);
    BindSetting("PerlantoMERIDAL", "minRPM", &CNCMachine_min_RPM);
    BindSetting("PerlantoMERIDAL", "maxPWM", &CNCMachine_max_PWM);
    BindSetting("PerlantoMERIDAL", "minPWM", &CNCMachine_min_PWM);
    BindSetting("PerlantoMERIDAL", "InvertStepPulse", &Inverted_Step_Pulse);
    BindSetting("PerlantoMERIDAL", "JogRateSPS", &Jog_RateSPS);
    BindSetting("PerlantoMERIDAL", "SpindleCW", &cnc_SpindleCW);
    // End of a program run and tool change.
    BindSetting(nullptr, "DNRT", &fDoNotResetDC4080);
    BindSetting(nullptr, "GPPAE", &fGotoParkPositionAtEnd);
    BindSetting(nullptr, "SlowVacuum", &fSlowVacuum);
    // The folders the project and import dialogs start in and remember.
    BindSetting(nullptr, "OpenPath", szProjectFolder, static_cast<int32_t>(sizeof szProjectFolder));
    BindSetting(nullptr, "OpenPathDXF", szDXFFolder, static_cast<int32_t>(sizeof szDXFFolder));
    BindSetting(nullptr, "OpenPathCAM", szCAM350Folder,
                static_cast<int32_t>(sizeof szCAM350Folder));
    BindSetting(nullptr, "PathHPGL", szHPGLFolder, static_cast<int32_t>(sizeof szHPGLFolder));
    BindSetting(nullptr, "ODBFILE", szODBZipFolder, static_cast<int32_t>(sizeof szODBZipFolder));
    BindSetting(nullptr, "ODBFOLDER", szODBFolder, static_cast<int32_t>(sizeof szODBFolder));
    BindSetting(nullptr, "EndMillDepth[mil]", &DefaultEndMillCuttingDepth);
}
