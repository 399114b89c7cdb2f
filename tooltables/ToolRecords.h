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

// One cutting tool: a row of the main tool table, a tool of the insulation,
// rubout, drill, cut, stencil and single-tool sets, or a tool a project
// carries. A cleared record (all bytes zero) is an undefined tool.
struct MAIN_TOOL_TABLE_STRUCT {
    double Diameter;   // inches
    double FeedRate;   // inch/min; 0 = the job's default
    double PlungeRate; // inch/min; 0 = the job's default
    double speed;      // rpm; 0 = the job's default
    int32_t Type;      // tool type code; bit 0x80000 a V tool, low 8 bits its angle
    int32_t Operation; // operation mask; 0 undefined
    char Comment[256]; // NUL-terminated, at most 255 characters
    uint8_t reserved1[4];
    int32_t CounterSink; // countersink setting, kept with the record
    uint8_t reserved2[8];
    double Z;       // the tool's own depth, inches below the surface; 0 = none
    double ToolTip; // tip width of a V tool, inches; meaningful 0 .. 0.05
    uint8_t reserved3[16];
    double PDZ;     // depth override, inches; in force for 0.00001 < |PDZ| < 0.43501
    int32_t ToolID; // identifier carried with the tool; -1 none
    int32_t TypeID; // packed project tool identifier it came from; -1 none
};
static_assert(sizeof(MAIN_TOOL_TABLE_STRUCT) == kMainToolRecordSize);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Diameter) == 0);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, FeedRate) == 8);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, PlungeRate) == 16);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, speed) == 24);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Type) == 32);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Operation) == 36);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Comment) == 40);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, reserved1) == 296);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, CounterSink) == 300);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, reserved2) == 304);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, Z) == 312);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, ToolTip) == 320);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, reserved3) == 328);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, PDZ) == 344);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, ToolID) == 352);
static_assert(offsetof(MAIN_TOOL_TABLE_STRUCT, TypeID) == 356);

// One slot of an eight-slot tool set (insulation, rubout): the tool and
// whether the slot takes part in the job.
struct MAIN_TOOL_TABLE_STRUCT_EX {
    MAIN_TOOL_TABLE_STRUCT tool;
    bool enabled;
};

// One rubout tool: the diameter its key is made from (inches) and the tool.
// Also the record of the working rubout list that projects store.
struct RUBOUT_TOOL_TABLE {
    double diameter;
    MAIN_TOOL_TABLE_STRUCT tool;
};
static_assert(sizeof(RUBOUT_TOOL_TABLE) == 368);
static_assert(offsetof(RUBOUT_TOOL_TABLE, tool) == 8);

// The tool-holder state of a tool in a tool changer. Tool-table files keep
// only its first field ("TH.State").
struct ATC_TOOLHOLDER_INFO_STRUCT {
    int32_t State;
};

// Cached sizes of the current job tools that the computations read.
struct GTS_STRUCT {
    double InsulateToolMil[8];  // insulation tool diameters, mil
    double InsulateToolPx[8];   // the same in pixels of the working resolution
    uint8_t InsulateEnabled[8]; // 0 or 1 per slot
    double CutToolMil;          // mil
    double CutToolPx;           // pixels
    double StencilToolMil;      // mil
    double StencilToolPx;       // pixels
    double StencilOffsetMil;    // mil
    double StencilOffsetPx;     // pixels
};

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
    // The tool assigned to the hole size. The drill reader never looks
    // inside and gives it back unchanged.
    MAIN_TOOL_TABLE_STRUCT tool;
};
static_assert(sizeof(DRILL_TOOL_INFO) == 512);
static_assert(offsetof(DRILL_TOOL_INFO, diameter) == 0);
static_assert(offsetof(DRILL_TOOL_INFO, number) == 8);
static_assert(offsetof(DRILL_TOOL_INFO, text) == 12);
static_assert(offsetof(DRILL_TOOL_INFO, reserved) == 140);
static_assert(offsetof(DRILL_TOOL_INFO, count) == 144);
static_assert(offsetof(DRILL_TOOL_INFO, padding) == 148);
static_assert(offsetof(DRILL_TOOL_INFO, tool) == 152);
