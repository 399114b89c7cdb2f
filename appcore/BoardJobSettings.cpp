/*
 * Holds the machining tables of the board jobs and moves them between memory and INI-style files.
 * Reading and saving the whole block handles the global rapid height first and then runs ReadJob
 * or SaveJob once per job, with the section name picked by job number. A whole read ends by
 * switching pecking off for every job but the cut, while the one-job overloads touch that job
 * alone. The profile savers at the end turn a typed name into a file in the data folder, write it,
 * and change the current profile name only once the file is found.
 */
#include "appcore/BoardJobSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "appcore/SettingsRows.h"

// The position is the job number, so the order must match the tables below and the case labels in
// ReadJob and SaveJob.
const char* szPCBCNCSection[kBoardJobs + 1] = {"PCBRoute",  "PCBDrill",   "PCBCut",
                                               "PCBRubout", "PCBStencil", nullptr};

// Five of the eight entries are given, one per job, and the rest are zero. SetDefaultConfig copies
// these arrays by the size of the live ones, so both must keep the same length.
const double def_cnc_RouteDepth[8] = {0.1, 0.1, 0.1, 0.1, 0.1};
const double def_cnc_RapidHeight[8] = {0.15, 0.15, 0.15, 0.15, 0.15};
const double def_cnc_PenetrationDepth[8] = {0.003, 0.08, 0.08, 0.003, 0.01};
const double def_cnc_SpindleRPM[8] = {60000, 60000, 60000, 60000, 30000};
const double def_cnc_SpindleDrillRPM[8] = {60000, 60000, 60000, 60000, 60000};
const double def_cnc_FeedRate[8] = {15, 15, 7.5, 15, 7.5};
const double def_cnc_PlungeRate[8] = {40, 40, 20, 40, 20};

double cnc_RouteDepth[8] = {0.1, 0.1, 0.1, 0.1, 0.1};
double cnc_RapidHeight[8] = {0.15, 0.15, 0.15, 0.15, 0.15};
double cnc_PenetrationDepth[8] = {0.003, 0.08, 0.08, 0.003, 0.01};
double cnc_SpindleRPM[8] = {60000, 60000, 60000, 60000, 30000};
// The stencil drilling speed starts low until defaults are restored or a profile is read.
double cnc_SpindleDrillRPM[8] = {60000, 60000, 60000, 60000, 6000};
double cnc_FeedRate[8] = {15, 15, 7.5, 15, 7.5};
double cnc_PlungeRate[8] = {40, 40, 20, 40, 20};

int32_t cnc_PeckRoute = 0, cnc_PeckDrill = 0, cnc_PeckStencil = 0;
bool cnc_PeckCut = false, cnc_PeckRubout = false;
double cnc_PeckRouteStep = 0.02, cnc_PeckDrillStep = 0.02, cnc_PeckCutStep = 0.02,
       cnc_PeckRuboutStep = 0.02, cnc_PeckStencilStep = 0.02;
double cnc_Drill_DWELL = 0;
// In machine steps: at the fallback resolution of 10000 per inch, 1500 is 0.15 inches.
int32_t HomeZ_position = 1500;

char szCurrentColorProfile[64] = "Default.cpf";

namespace {

// Rapid moves at or below the work surface would cut through the board; the
// dialogs offer up to five inches.
constexpr double kMinRapidHeight = 0.0001; // inches
constexpr double kMaxRapidHeight = 5.0;    // inches

double RapidHeight(double v) {
    // Written as a negated comparison so that NaN is caught as well. A height of 0 becomes 0.0001
    // and a height of 7 becomes 5.
    if (!(v >= kMinRapidHeight))
        return kMinRapidHeight;
    return std::min(v, kMaxRapidHeight);
}

// Most keys pass the value in memory as the fallback, so the result can depend on what was loaded
// before. Penetration depth falls back to the built-in default, and the pecking switches and the
// dwell fall back to 0.
void ReadJob(const char* file, int job) {
    const char* sec = szPCBCNCSection[job];
    cnc_RouteDepth[job] = GetDouble_INI(file, sec, "Depth", cnc_RouteDepth[job]);
    cnc_RapidHeight[job] =
        RapidHeight(GetDouble_INI(file, sec, "RapidHeight", cnc_RapidHeight[job]));
    cnc_PenetrationDepth[job] =
        GetDouble_INI(file, sec, "PenetrationDepth", def_cnc_PenetrationDepth[job]);
    // The drill job keeps its speed in the drill table, so cnc_SpindleRPM[1] is not changed by a
    // read. SaveJob and TableSpeed choose the same way and must stay in step with this line.
    double& rpm = job == 1 ? cnc_SpindleDrillRPM[1] : cnc_SpindleRPM[job];
    rpm = GetDouble_INI(file, sec, "SpindleRPM", rpm);
    cnc_FeedRate[job] = GetDouble_INI(file, sec, "FeedRate", cnc_FeedRate[job]);
    if (cnc_FeedRate[job] > abs_max_feed_rate)
        cnc_FeedRate[job] = abs_max_feed_rate;
    cnc_PlungeRate[job] = GetDouble_INI(file, sec, "PlungeRate", cnc_PlungeRate[job]);
    if (cnc_PlungeRate[job] > abs_max_plunge_rate)
        cnc_PlungeRate[job] = abs_max_plunge_rate;
    // The floor of 0.0001 lies above the limit IsPeckOn tests, so a job whose switch is on also
    // has a step that counts.
    auto step = [&](double current) {
        return std::max(GetDouble_INI(file, sec, "PeckStep", current), 0.0001);
    };
    switch (job) {
    case 0:
        cnc_PeckRoute = GetInt_INI(file, sec, "PeckRoute", 0);
        cnc_PeckRouteStep = step(cnc_PeckRouteStep);
        break;
    case 1: {
        cnc_PeckDrill = GetInt_INI(file, sec, "PeckDrill", 0);
        cnc_PeckDrillStep = step(cnc_PeckDrillStep);
        double dwell = GetDouble_INI(file, sec, "G82_DWELL[s]", 0);
        // Anything under a millisecond, negative or NaN means no dwell, and the line after the
        // test caps the rest: 0.0005 gives 0, 0.5 stays, 12 gives 5.
        if (!(dwell >= 0.001))
            dwell = 0;
        cnc_Drill_DWELL = std::min(dwell, 5.0);
        break;
    }
    case 2:
        cnc_PeckCut = GetInt_INI(file, sec, "PeckCut", 0) != 0;
        cnc_PeckCutStep = step(cnc_PeckCutStep);
        break;
    case 3:
        cnc_PeckRubout = GetInt_INI(file, sec, "PeckRubout", 0) != 0;
        cnc_PeckRuboutStep = step(cnc_PeckRuboutStep);
        break;
    case 4:
        cnc_PeckStencil = GetInt_INI(file, sec, "PeckStencil", 0);
        cnc_PeckStencilStep = step(cnc_PeckStencilStep);
        Stencil_Tickness = GetDouble_INI(file, sec, "Thickness", Stencil_Tickness);
        break;
    default:
        break;
    }
}

// Pecking is not offered for the route, drill, rubout and stencil jobs:
// every read leaves it off there. The cut keeps what was read: a board
// outline cut through 1.6 mm of FR-4 in one pass breaks small end mills, so
// the cut job's passes are the user's choice (on in the shipped defaults).
void ClearPeck() {
    // The steps go to 0 together with the switches, because getters such as Get_PeckRouteStep
    // return the step without looking at the switch.
    cnc_PeckRoute = cnc_PeckDrill = cnc_PeckStencil = 0;
    cnc_PeckRubout = false;
    cnc_PeckRouteStep = cnc_PeckDrillStep = cnc_PeckRuboutStep = cnc_PeckStencilStep = 0;
}

void SaveJob(const char* file, int job) {
    const char* sec = szPCBCNCSection[job];
    SetDouble_INI(file, sec, "Depth", cnc_RouteDepth[job]);
    SetDouble_INI(file, sec, "RapidHeight", cnc_RapidHeight[job]);
    SetDouble_INI(file, sec, "PenetrationDepth", cnc_PenetrationDepth[job]);
    SetDouble_INI(file, sec, "SpindleRPM", job == 1 ? cnc_SpindleDrillRPM[1] : cnc_SpindleRPM[job]);
    SetDouble_INI(file, sec, "FeedRate", cnc_FeedRate[job]);
    SetDouble_INI(file, sec, "PlungeRate", cnc_PlungeRate[job]);
    switch (job) {
    case 0:
        SetInt_INI(file, sec, "PeckRoute", cnc_PeckRoute);
        SetDouble_INI(file, sec, "PeckStep", cnc_PeckRouteStep);
        break;
    case 1:
        SetInt_INI(file, sec, "PeckDrill", cnc_PeckDrill);
        SetDouble_INI(file, sec, "PeckStep", cnc_PeckDrillStep);
        SetDouble_INI(file, sec, "G82_DWELL[s]", cnc_Drill_DWELL);
        break;
    case 2:
        SetInt_INI(file, sec, "PeckCut", cnc_PeckCut ? 1 : 0);
        SetDouble_INI(file, sec, "PeckStep", cnc_PeckCutStep);
        break;
    case 3:
        SetInt_INI(file, sec, "PeckRubout", cnc_PeckRubout ? 1 : 0);
        SetDouble_INI(file, sec, "PeckStep", cnc_PeckRuboutStep);
        break;
    case 4:
        SetInt_INI(file, sec, "PeckStencil", cnc_PeckStencil);
        SetDouble_INI(file, sec, "PeckStep", cnc_PeckStencilStep);
        SetDouble_INI(file, sec, "Thickness", Stencil_Tickness);
        break;
    default:
        break;
    }
}

// Folder of the data files plus name, or "" when it would not fit in 229.
std::string DataPath(const char* name) {
    // Zero-filled so that the test below sees an empty string if the call writes nothing.
    char folder[512] = {};
    MakeFullPathName_Ex(folder, sizeof folder, nullptr);
    if (!folder[0])
        return {};
    std::string full = std::string(folder) + "/" + name;
    return full.size() <= 229 ? full : std::string();
}

// The name (without folder) of the data-folder file a rebuilt name means,
// letter case aside: saving "Board.mpf" over a listed "Board.MPF" writes that
// file instead of a second one beside it.
std::string DataName(const char* name) {
    // When the path does not fit, the name comes back unchanged, and the saver's own DataPath call
    // then fails and ends the save.
    const std::string path = DataPath(name);
    if (path.empty())
        return name;
    const std::string found = ExistingNameCase(path);
    const size_t cut = found.find_last_of('/');
    return cut == std::string::npos ? found : found.substr(cut + 1);
}

} // namespace

double meridal::MachineResolution() {
    // A setting that is zero, negative or NaN is replaced, which matters because the callers
    // divide by the result.
    const double r = SettingReal(nullptr, "MachineResolution[DPI]");
    return r > 0 ? r : 10000.0;
}

void ReadPCBCNCSettings(const char* file, int job) {
    if (!file || job < 0 || job >= kBoardJobs)
        return;
    // Only this job's values change: the global rapid height is not read, and ClearPeck is not
    // run, so a pecking switch read from the file stays on.
    ReadJob(file, job);
}

void ReadPCBCNCSettings(const char* file) {
    if (!file || !*file)
        return;
    const double res = meridal::MachineResolution();
    // The height is limited in inches and then stored in whole steps. For 0.15 at 10000 steps,
    // adding 0.5 before the floor gives 1500 even if the product comes out slightly below it.
    const double rapid =
        RapidHeight(GetDouble_INI(file, "Global", "RapidHeight", HomeZ_position / res));
    HomeZ_position = static_cast<int32_t>(std::floor(rapid * res + 0.5));
    for (int job = 0; job < kBoardJobs; ++job)
        ReadJob(file, job);
    // Has to follow the loop, since ReadJob has just loaded the switches from the file.
    ClearPeck();
}

void ReadPCBCNCSettings() {
    ReadPCBCNCSettings(GetFileNameINI());
}

void SavePCBCNCSettings(const char* file, int job) {
    if (!file || job < 0 || job >= kBoardJobs)
        return;
    SaveJob(file, job);
}

void SavePCBCNCSettings(const char* file) {
    if (!file || !*file)
        return;
    SetDouble_INI(file, "Global", "RapidHeight", HomeZ_position / meridal::MachineResolution());
    for (int job = 0; job < kBoardJobs; ++job)
        SaveJob(file, job);
}

void SavePCBCNCSettings() {
    SavePCBCNCSettings(GetFileNameINI());
}

void SetDefaultConfig() {
    // Brings the stencil entry of the drill speeds from its starting 6000 to 60000. The stencil
    // thickness is not among the values restored.
    std::memcpy(cnc_RouteDepth, def_cnc_RouteDepth, sizeof cnc_RouteDepth);
    std::memcpy(cnc_RapidHeight, def_cnc_RapidHeight, sizeof cnc_RapidHeight);
    std::memcpy(cnc_PenetrationDepth, def_cnc_PenetrationDepth, sizeof cnc_PenetrationDepth);
    std::memcpy(cnc_SpindleRPM, def_cnc_SpindleRPM, sizeof cnc_SpindleRPM);
    std::memcpy(cnc_SpindleDrillRPM, def_cnc_SpindleDrillRPM, sizeof cnc_SpindleDrillRPM);
    std::memcpy(cnc_FeedRate, def_cnc_FeedRate, sizeof cnc_FeedRate);
    std::memcpy(cnc_PlungeRate, def_cnc_PlungeRate, sizeof cnc_PlungeRate);
    cnc_PeckRoute = cnc_PeckDrill = cnc_PeckStencil = 0;
    cnc_PeckCut = cnc_PeckRubout = false;
    cnc_PeckRouteStep = cnc_PeckDrillStep = cnc_PeckCutStep = cnc_PeckRuboutStep =
        cnc_PeckStencilStep = 0.02;
    cnc_Drill_DWELL = 0;
    std::strcpy(szCurrentConfigProfile, "Default.mpf");
}

bool SaveCurrentConfigProfile(const char* comboText) {
    if (!comboText || !*comboText)
        return false;
    // The zeroed buffer is larger than the 127 characters copied, which keeps the text terminated
    // and leaves room for the extension. The extension goes on before filtering, and the match
    // with an existing file comes last because it needs the final name.
    char name[128 + 8] = {};
    std::strncpy(name, comboText, 127);
    ReplaceFileNameExt(name, ".mpf");
    FilterFileName(name);
    std::snprintf(name, sizeof name, "%s", DataName(name).c_str());
    const std::string path = DataPath(name);
    if (path.empty())
        return false;
    SavePCBCNCSettings(path.c_str());
    // Checked before the current profile name is touched, so when no file is found the old name
    // stays and the hook is not called.
    if (IsFileNameExist(path.c_str()) != 1)
        return false;
    std::memset(szCurrentConfigProfile, 0, sizeof szCurrentConfigProfile);
    std::snprintf(szCurrentConfigProfile, sizeof szCurrentConfigProfile, "%.63s", name);
    auto& hooks = meridal::GetConfigProfileHooks();
    if (hooks.setConfigProfile)
        hooks.setConfigProfile(szCurrentConfigProfile);
    return true;
}

bool SaveColorMapProfile(const char* comboText) {
    if (!comboText || !*comboText)
        return false;
    char name[128 + 8] = {};
    std::strncpy(name, comboText, 127);
    FilterFileName(name);
    std::string path = DataPath(name);
    if (path.empty())
        return false;
    char full[512 + 8] = {};
    std::strncpy(full, path.c_str(), 511);
    // The extension goes on the full path, not on name: the text "Blue" writes Blue.cpf and leaves
    // "Blue" as the current colour profile.
    ReplaceFileNameExt(full, ".cpf");
    const std::string target = ExistingNameCase(full);
    SaveColorMap_Ex(target.c_str());
    if (IsFileNameExist(target.c_str()) != 1)
        return false;
    std::memset(szCurrentColorProfile, 0, sizeof szCurrentColorProfile);
    std::snprintf(szCurrentColorProfile, sizeof szCurrentColorProfile, "%.63s", name);
    return true;
}
