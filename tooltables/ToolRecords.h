#pragma once
// Plain tool records shared by the readers, the project file and the tool
// tables. Records only: no functions, no globals, nothing above foundation/
// included, so lower folders may include this header.
//
// The layouts are file layouts (drill layers store these records in project
// files), pinned by the asserts below. Stored images are written and read
// field by field, little-endian, never by casting the struct.

#include <cstddef>
#include <cstdint>

// Size of a stored MAIN_TOOL_TABLE_STRUCT.
inline constexpr int kMainToolRecordSize = 360;

// One drill tool: a hole size and the tool that machines it. In a drill
// layer's own list `number` is the T number of the file; in the drill tool
// table it is the row's 1-based position.
struct DRILL_TOOL_INFO {
    double diameter;  // hole diameter, inches
    int32_t number;   // tool number
    char text[128];   // defining block of the file or report, NUL-terminated
    int32_t reserved; // 0; nothing reads it
    int32_t count;    // drill-layer tools mapped to this row; stored as 0
    uint8_t padding[4];
    // The tool assigned to the hole size, a MAIN_TOOL_TABLE_STRUCT in its
    // stored form. Held as bytes until that record joins this header; the
    // drill reader never looks inside and gives it back unchanged.
    uint8_t tool[kMainToolRecordSize];
};
static_assert(sizeof(DRILL_TOOL_INFO) == 512);
static_assert(offsetof(DRILL_TOOL_INFO, diameter) == 0);
static_assert(offsetof(DRILL_TOOL_INFO, number) == 8);
static_assert(offsetof(DRILL_TOOL_INFO, text) == 12);
static_assert(offsetof(DRILL_TOOL_INFO, reserved) == 140);
static_assert(offsetof(DRILL_TOOL_INFO, count) == 144);
static_assert(offsetof(DRILL_TOOL_INFO, padding) == 148);
static_assert(offsetof(DRILL_TOOL_INFO, tool) == 152);
