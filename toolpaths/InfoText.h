#pragma once
// The information memo of the main window: per placement its size, tool-path
// lengths, estimated machining times and design-rule warnings, the sums per
// side, the rubout paths and the tool set, as one plain text with CR LF line
// ends. BuildTextInfo is a pure function of a record that CollectTextInfo
// fills from the object table and the tool settings, so the text can be
// checked without placements or a window.
//
// Units: lengths in inches unless noted, feeds in inch/min, times in minutes.
//
// Thread safety: BuildTextInfo is pure; CollectTextInfo reads the object
// table and the tool globals and runs on the main thread while no job writes
// them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace meridal {

inline constexpr int kInfoInsulationTools = 8;

// One slot of the object table as the memo needs it.
struct TEXT_INFO_PLACEMENT {
    bool Present = false;          // false: an empty slot, skipped
    const void* Content = nullptr; // identity of the shared content; null: none
    bool HasLayerImage = false;    // board or drawing layer (not a loaded program)
    bool IsProgram = false;        // no layer image, but a loaded machine program
    std::string FileName;          // the placement's path; empty: no name line
    bool HasBaseImage = false;
    double WidthInch = 0, HeightInch = 0; // base image, inches
    int32_t Type = -1;                    // 2 copper, 5 mechanical, ...
    int32_t Layer = 0;                    // 0 top, 1 bottom
    bool Stencil = false;
    int32_t Conflicts = 0;                      // design-rule conflicts of the content
    double PathInch[kInfoInsulationTools] = {}; // tool-path length per insulation tool
    double ForcedPathInch = 0;                  // forced-insulation path
    int32_t ForcedItems = 0;                    // its polylines
    std::vector<double> RuboutDots;             // per working rubout tool, dots
    std::vector<int32_t> RuboutContours;        // per working rubout tool
};

// One index of the working rubout tool list.
struct TEXT_INFO_RUBOUT_TOOL {
    bool Present = false; // the index holds a record
    double DiameterInch = 0;
};

struct TEXT_INFO_INPUT {
    std::vector<TEXT_INFO_PLACEMENT> Placements; // in table order
    bool Metric = false;                         // mm and mm/s instead of in and in/m
    bool CalcProblems = false;                   // the design-rule detector
    bool CalcForcedInsulation = false;
    bool InsulateEnabled[kInfoInsulationTools] = {};
    double InsulateFeed[kInfoInsulationTools] = {}; // the tool's own feed; <= 0: mode 0's
    double ModeFeed[5] = {}; // G-code modes 0 route, 1 drill, 2 cut, 3 rubout, 4 stencil
    std::vector<TEXT_INFO_RUBOUT_TOOL> RuboutTools;
    double Dpi = 1000; // working resolution, dots per inch
    // Tool descriptions of the "[tools]" section.
    std::string InsulateToolInfo[kInfoInsulationTools];
    std::string RuboutToolsInfo, DrillToolsInfo, CutToolInfo, StencilToolInfo;
};

struct TEXT_INFO_RESULT {
    std::string Text;         // the memo, CR LF line ends
    std::string WarningList;  // "%s -> %s -> %i warnings\n" per content with warnings
    int32_t WarningTotal = 0; // each content counted once
    int32_t WarningSum = 0;   // over all examined placements
    int32_t Examined = 0;     // copper placements asked for conflicts
};

TEXT_INFO_RESULT BuildTextInfo(const TEXT_INFO_INPUT& in);

// The tool descriptions come from the tool summaries of the job side; an
// empty hook gives an empty description.
struct TEXT_INFO_HOOKS {
    std::function<std::string(int32_t tool)> insulateToolInfo;
    std::function<std::string(int32_t flags)> ruboutToolsInfo; // asked with 0x8000
    std::function<std::string(int32_t flags)> drillToolsInfo;  // asked with 0x8000
    std::function<std::string()> cutToolInfo;
    std::function<std::string()> stencilToolInfo;
};
TEXT_INFO_HOOKS& TextInfoHooks();

// The record of the current object table, tool settings and units.
TEXT_INFO_INPUT CollectTextInfo();

} // namespace meridal
