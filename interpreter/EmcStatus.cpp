/*
 * Gives the status records their start values and supplies small configuration helpers and empty
 * run-time services. Each constructor passes its type and size to the mac_stat_log base, which
 * clears the storage first, so only fields that start at something other than 0 are set here. In
 * mac_stat that clear runs before the task, motion and io members are built, so their values
 * survive it.
 */
#include "interpreter/EmcStatus.h"

#include <cstring>

using namespace meridal;

mac_stat* emcStatus = nullptr;
char TOOL_TABLE_FILE[256] = {};

EMC_TASK_STAT::EMC_TASK_STAT() : mac_stat_log(kEmcTaskStatType, sizeof(EMC_TASK_STAT)) {
    mode = 1;
    state = 1;
    execState = 2;
    interpState = 1;
    // Unused slots hold -1, because the cleared value 0 is itself a G and an M number.
    for (auto& g : activeGCodes)
        g = -1;
    for (auto& m : activeMCodes)
        m = -1;
}

EMC_TRAJ_STAT::EMC_TRAJ_STAT() : mac_stat_log(kEmcTrajStatType, sizeof(EMC_TRAJ_STAT)) {
    linearUnits = 1.0;
    angularUnits = 1.0;
    axes = 1;
    mode = 1;
    inpos = 1;
    velocity = 1.0;
    acceleration = 1.0;
    maxVelocity = 1.0;
    maxAcceleration = 1.0;
}

EMC_AXIS_STAT::EMC_AXIS_STAT() : mac_stat_log(kEmcAxisStatType, sizeof(EMC_AXIS_STAT)) {
    static constexpr double kConfig[25] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,  0.0, 0.0,
                                           0.0, 1.0, 1.0, 0.0, 1.0, 0.0, -1.0, 1.0, -1.0,
                                           1.0, 1.0, 0.0, 1.0, 1.0, 2.0, 0.0};
    axisType = 1;
    units = 1.0;
    // kConfig and config must keep the same length: the copy takes its size from config.
    std::memcpy(config, kConfig, sizeof config);
    std::memset(polarity, 1, sizeof polarity);
    inpos = 1;
}

EMC_MOTION_STAT::EMC_MOTION_STAT() : mac_stat_log(kEmcMotionStatType, sizeof(EMC_MOTION_STAT)) {}

EMC_TOOL_STAT::EMC_TOOL_STAT() : mac_stat_log(kEmcToolStatType, sizeof(EMC_TOOL_STAT)) {}

EMC_SPINDLE_STAT::EMC_SPINDLE_STAT() : mac_stat_log(kEmcSpindleStatType, sizeof(EMC_SPINDLE_STAT)) {
    brake = 1;
}

EMC_COOLANT_STAT::EMC_COOLANT_STAT()
    : mac_stat_log(kEmcCoolantStatType, sizeof(EMC_COOLANT_STAT)) {}

EMC_AUX_STAT::EMC_AUX_STAT() : mac_stat_log(kEmcAuxStatType, sizeof(EMC_AUX_STAT)) {
    estop = 1;
}

EMC_LUBE_STAT::EMC_LUBE_STAT() : mac_stat_log(kEmcLubeStatType, sizeof(EMC_LUBE_STAT)) {
    level = 1;
}

EMC_IO_STAT::EMC_IO_STAT() : mac_stat_log(kEmcIoStatType, sizeof(EMC_IO_STAT)) {}

mac_stat::mac_stat() : mac_stat_log(kMacStatType, sizeof(mac_stat)) {}

int iniTool(const char*) {
    return 0;
}

int dumpAxis(int, const char*, EMC_AXIS_STAT*) {
    return 0;
}

int emcToolSetToolTableFile(const char* fileName) {
    if (!fileName)
        fileName = "";
    // A long name is cut, not refused: 300 characters keep the first 255, with the terminator in
    // the last byte, and the result is still 0.
    const size_t n = std::strlen(fileName);
    const size_t keep = n < sizeof TOOL_TABLE_FILE ? n : sizeof TOOL_TABLE_FILE - 1;
    std::memcpy(TOOL_TABLE_FILE, fileName, keep);
    TOOL_TABLE_FILE[keep] = 0;
    return 0;
}

// Counting stops at the first non-digit: "0.12345" gives 5, while "2.5e-7" has one digit and gives
// 3, as does null.
int iniGetFloatPrec(const char* text) {
    int digits = 0;
    if (text) {
        const char* point = std::strchr(text, '.');
        if (point)
            for (const char* p = point + 1; *p >= '0' && *p <= '9'; ++p)
                ++digits;
    }
    return digits < 3 ? 3 : digits;
}

// The result is a printf format, not a formatted number: "X" with "0.1250" gives "X = %.4f" and a
// line feed.
std::string iniFormatFloat(const char* name, const char* number) {
    const std::string prec = std::to_string(iniGetFloatPrec(number));
    return std::string(name ? name : "") + " = %." + prec + "f\n";
}

std::string iniFormatFloat2(const char* name, const char* number) {
    const std::string prec = std::to_string(iniGetFloatPrec(number));
    return std::string(name ? name : "") + " = %." + prec + "f %." + prec + "f\n";
}

void rtapi_print(const char*, ...) {}

void rtapi_print_msg(int, const char*, ...) {}
