#pragma once
// The parameter block of a project (block 0x40000008, always first): the
// description and file version, the job's tool diameters, the working
// resolution, the breakout tab size, the desk size, the forced-insulation
// request, the machine configuration profile (name and whole file) and the
// working rubout list. Opening a project applies the tools, the profile and
// the tab size; importing one only logs them.
//
// The profile name comes from the file: only a plain name ending in ".mpf"
// is written into the data folder and loaded; any other name is logged and
// skipped, and the rest of the block still applies.
//
// Threads: main thread.

#include <cstdint>

#include "tooltables/ToolRecords.h"

class CNCProjectClass;
struct PROJECT_IMPORT_LOCAL_PARAMETERS;

namespace meridal {
enum ParameterTag : uint32_t {
    kTagDescription = 0x20000005,
    kTagFileVersion = 0x10000017,
    kTagToolDiameter = 0x7000000c,
    kTagCutDiameter = 0x7000000d,
    kTagStencilDiameter = 0x70000014,
    kTagStencilOffset = 0x70000015,
    kTagTargetDPI = 0x7000000e,
    kTagBreakoutTab = 0x70000017,
    kTagDepthLimiter = 0x10000023,
    kTagDeskWidth = 0x70000023,
    kTagDeskHeight = 0x70000024,
    kTagForcedInsulation = 0x1000002a,
    kTagToolsOrder = 0x1000002e,
    kTagCornerPrecision = 0x7000001f,
    kTagRuboutOverlap = 0x70000020,
    kTagHatchDirection = 0x1000002f,
    kTagProfileName = 0x30000006,
    kTagProfileFile = 0x30000005,
    kTagRuboutRecordSize = 0x10000018,
    kTagRuboutRecordCount = 0x10000019,
    kTagRuboutRecords = 0x40000009,
};
inline constexpr int32_t kProjectFileVersion = 1;
inline constexpr int32_t kRuboutRecordSize = 368;
inline constexpr int32_t kRuboutRecordSizeOld = 136;

// A profile name that may become a file of the data folder: a plain name
// ending in ".mpf" (any case), without '/', '\\', ':', ".." or control
// characters.
bool IsSafeProfileName(const char* name);
// Whether ImportParameters takes the block: a description, a version this
// program reads, and tool sizes, resolution, lengths and desk size that are
// numbers a project holds. False with the reason in why.
bool CheckParameters(CNCProjectClass* block, char* why, int32_t size);
} // namespace meridal

bool ExportParameters(CNCProjectClass* top);
// False for a missing description or a version above 1.
bool ImportParameters(CNCProjectClass* block, bool import, PROJECT_IMPORT_LOCAL_PARAMETERS* local);

// One entry of the working rubout list as the parameter block stores it.
struct RUBOUT_TOOL_RECORD {
    double Diameter; // inches
    MAIN_TOOL_TABLE_STRUCT Tool;
};
static_assert(sizeof(RUBOUT_TOOL_RECORD) == 368);
