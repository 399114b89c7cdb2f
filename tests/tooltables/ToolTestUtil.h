#pragma once
// Shared fixtures of the tool-table tests: a sandboxed data folder, a file
// that refuses writes even for root, and unit and parameter settings put back
// after each test.

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desk/DrawInfo.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "tests/foundation/FilesSandbox.h"
#include "tooltables/DiameterLists.h"
#include "foundation/IniFile.h"
#include "tooltables/ToolRecords.h"
#include "tooltables/ToolTable.h"

namespace meridal::test {

// Puts the global settings this folder reads back to their start values.
struct SettingsReset {
    SettingsReset() { Reset(); }
    ~SettingsReset() { Reset(); }
    static void Reset() {
        ModeUnits = 0;
        abs_max_feed_rate = 240.0;
        abs_max_plunge_rate = 240.0;
        abs_max_speed_rpm = 120000.0;
        Stencil_Tickness = 4.0;
        fDisableResetVtoolPenetrationDepth = 0;
        GcodeParamsHooks() = GCODE_PARAMS_HOOKS{};
        SetCurrentGcodeMode(-1);
        cblt_Diameter = cblt_Diameter_MIL;
        DIS = DRAW_INFO_STRUCT{};
    }
    static void Metric() {
        ModeUnits = 1;
        SelectDiameterList();
    }
};

// While it lives, no file of more than a few bytes can be written: writes
// fail as on a full disk, for root as well.
class WriteLimit {
public:
    WriteLimit() {
        old_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~WriteLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_);
    }

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

inline MAIN_TOOL_TABLE_STRUCT Tool(double diameter, int32_t type, int32_t operation = 1) {
    MAIN_TOOL_TABLE_STRUCT t{};
    t.Diameter = diameter;
    t.Type = type;
    t.Operation = operation;
    t.ToolID = -1;
    t.TypeID = -1;
    return t;
}

// The whole file as bytes ("" when missing).
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A tool file holding these tools as "Tool1", "Tool2", ...; the settings
// cache forgets the old one.
inline bool WriteToolFile(const std::string& path, const std::vector<MAIN_TOOL_TABLE_STRUCT>& tools) {
    std::vector<ToolTableEntry> entries;
    for (size_t i = 0; i < tools.size(); ++i)
        entries.push_back({static_cast<int32_t>(i + 1), tools[i], -1.0, nullptr, true});
    const bool ok = SaveToolTableFile(path.c_str(), entries);
    IniClearCache();
    return ok;
}

} // namespace meridal::test
