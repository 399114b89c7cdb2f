#pragma once
// The drill record of a placement: a drill layer keeps its source, not its
// holes. The record holds the reader's number format, mirror flags, the name
// of the Excellon file (whose bytes the project stores separately) and the
// whole tool table with the user's machining settings; loading re-reads the
// file with that format and those tools, so tool sizes edited by the user win
// over the file's header.
//
// TDrill::Export (declared with the reader) is defined here, beside the
// container it writes.
//
// Thread safety: main thread (project save and load).

#include <cstdint>

#include "gerber/Drill.h"

class CNCProjectClass;
class Tarray;

namespace meridal {

// Tags of the drill record, in the order written.
enum DrillRecordTag : uint32_t {
    kDrillTagMirrorX = 0x1000002B,
    kDrillTagMirrorY = 0x1000002C,
    kDrillTagReservedA = 0x70000019,
    kDrillTagReservedB = 0x7000001A,
    kDrillTagVersion = 0x10000001,
    kDrillTagToolCount = 0x1000000B,
    kDrillTagToolSize = 0x1000000C,
    kDrillTagFileName = 0x20000003,
    kDrillTagInfoFileName = 0x20000004,
    kDrillTagCountersink = 0x10000021,
    kDrillTagTools = 0x40000004,
    kDrillTagHoleCount = 0x1000000E,
    kDrillTagInches = 0x1000000F,
    kDrillTagZeroMode = 0x10000010,
    kDrillTagAbsolute = 0x10000011,
    kDrillTagIntegersX = 0x10000012,
    kDrillTagIntegersY = 0x10000013,
    kDrillTagDecimalsX = 0x10000014,
    kDrillTagDecimalsY = 0x10000015,
};
// The memory field of a placement record that holds the drill record.
inline constexpr uint32_t kPlacementTagDrill = 0x40000005;
inline constexpr int32_t kDrillRecordVersion = 3;
inline constexpr int32_t kDrillToolImageSize = 512;

// The stored image of a tool record, field by field, little-endian; the hole
// count is written as 0.
void WriteDrillToolImage(const DRILL_TOOL_INFO& tool, uint8_t image[kDrillToolImageSize]);
// A stored record of the given size (512, 152, or 504 and above) as a
// 512-byte record; false for sizes that restore no tool. Texts without a NUL
// are cut at their field size.
bool ReadDrillToolImage(const uint8_t* image, int32_t size, DRILL_TOOL_INFO* tool);

} // namespace meridal

// A new reader (owned by the caller) read from the file that the project
// brought along, with the stored format and tools; null when the record is
// refused, the file is not in the map or missing, or the read does not end
// with an end code. fileMap: PROJECT_FILE_MAP_INFO records.
TDrill* ImportDrill(CNCProjectClass* record, Tarray* fileMap);
namespace meridal {
// Why the last ImportDrill refused its record; empty after a read.
const char* DrillRecordFailure();
} // namespace meridal
