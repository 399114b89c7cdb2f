#pragma once
// Which project tool each written T word stands for. While a program is
// generated, the tool-change writers record the pair (T number as written,
// project tool id); the program files renumber the T words by these pairs
// and the project tools' ToolIDs, so the renumbering does not depend on how
// a writer counted its tools (tool_id_zero, drill rows sharing one tool).
//
// Project tool ids: high 16 bits the group, low 16 bits the index (insulation
// 0x10000 + slot, cut 0x20000, stencil 0x40000, rubout 0x80000 + entry, drill
// 0x100000 + drill-table row, marking drill 0x200000, helper 0x400000).
//
// Thread safety: the thread that writes programs, one program at a time.

#include <cstdint>
#include <vector>

struct DRILL_TOOL_INFO;

namespace meridal {

struct TOOL_ID_RECORD {
    int32_t written; // the T number in the program text
    uint32_t id;     // project tool id
    bool operator==(const TOOL_ID_RECORD&) const = default;
};
using TOOL_ID_RECORDS = std::vector<TOOL_ID_RECORD>;

// What the drill tool block stands for in the program being written.
enum class DrillBlockTools : uint8_t {
    None,         // nothing is recorded (countersink: its files are not renumbered)
    DrillTable,   // the drill-table rows that share the block's tool number
    MarkingDrill, // 0x200000
    Helper,       // 0x400000
};

// Starts recording for one program; what was recorded before is dropped.
void StartToolIdRecording(DrillBlockTools drill);
// Ends recording and hands over the pairs, each pair once, in first-written
// order.
TOOL_ID_RECORDS TakeToolIdRecording();
bool IsToolIdRecording();

// Called by the writers when they write a T word. Nothing happens while no
// program is recorded.
void RecordToolId(int32_t written, uint32_t id);
// The layer block: selector 0..7 an insulation slot, 9 and 10 the cut tool,
// any selector in a stencil program the stencil tool.
void RecordLayerToolId(int32_t written, int32_t selector, bool stencil);
// The drill tool block of a row (its number, without tool_id_zero).
void RecordDrillToolId(int32_t written, const DRILL_TOOL_INFO& row);

} // namespace meridal
