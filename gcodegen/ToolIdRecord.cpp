/*
 * Collects, for one program at a time, which project tool id stands behind a T number in the text.
 * StartToolIdRecording empties the static Recorder and sets what the drill block means,
 * RecordToolId adds pairs while recording is on, and TakeToolIdRecording ends it and moves the
 * pairs out. The layer and drill variants work out the id and pass it to RecordToolId.
 */
#include "gcodegen/ToolIdRecord.h"

#include <algorithm>

#include "foundation/Tarray.h"
#include "gcodegen/DrillPrograms.h"
#include "settings/DrillToolTableGlobal.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ToolRecords.h"

namespace meridal {

namespace {

struct Recorder {
    bool on = false;
    DrillBlockTools drill = DrillBlockTools::None;
    TOOL_ID_RECORDS pairs;
};

Recorder& State() {
    static Recorder r;
    return r;
}

} // namespace

void StartToolIdRecording(DrillBlockTools drill) {
    Recorder& r = State();
    r.on = true;
    r.drill = drill;
    r.pairs.clear();
}

TOOL_ID_RECORDS TakeToolIdRecording() {
    Recorder& r = State();
    r.on = false;
    r.drill = DrillBlockTools::None;
    TOOL_ID_RECORDS out;
    out.swap(r.pairs);
    return out;
}

bool IsToolIdRecording() {
    return State().on;
}

void RecordToolId(int32_t written, uint32_t id) {
    Recorder& r = State();
    if (!r.on)
        return;
    // Both fields are compared, so one T number may stand with several ids: (3, 0x100001) and (3,
    // 0x100004) are both kept.
    const TOOL_ID_RECORD rec{written, id};
    // A program has a handful of tools; the list stays tiny.
    if (std::find(r.pairs.begin(), r.pairs.end(), rec) == r.pairs.end())
        r.pairs.push_back(rec);
}

void RecordLayerToolId(int32_t written, int32_t selector, bool stencil) {
    // The cut selectors are tested first, so 9 and 10 give the cut id even with stencil set.
    // Selector 8 without stencil records nothing.
    if (selector == 9 || selector == 10)
        RecordToolId(written, 0x20000);
    else if (stencil)
        RecordToolId(written, 0x40000);
    else if (selector >= 0 && selector <= 7)
        RecordToolId(written, 0x10000u + static_cast<uint32_t>(selector));
}

void RecordDrillToolId(int32_t written, const DRILL_TOOL_INFO& row) {
    Recorder& r = State();
    if (!r.on)
        return;
    switch (r.drill) {
    case DrillBlockTools::None:
        return;
    case DrillBlockTools::MarkingDrill:
        RecordToolId(written, 0x200000);
        return;
    case DrillBlockTools::Helper:
        RecordToolId(written, 0x400000);
        return;
    case DrillBlockTools::DrillTable:
        break;
    }
    // Every program row with this tool number stands for the drill-table row
    // of its hole size; a row the table does not hold stands for no tool.
    if (!ArrayTools || !ArrayDrillToolTable)
        return;
    for (int32_t i = 0; i < ArrayTools->count; ++i) {
        DRILL_TOOL_INFO other;
        if (!ArrayTools->GetFromIndex(i, &other) || other.number != row.number)
            continue;
        const int32_t at = ArrayDrillToolTable->Find2(ArrayTools->GetKey2(i));
        // The bound keeps the row inside the low 16 bits: row 5 gives 0x100005, while 0x10000
        // would carry into the group bits.
        if (at >= 0 && at < 0x10000)
            RecordToolId(written, 0x100000u + static_cast<uint32_t>(at));
    }
}

} // namespace meridal
