/*
 * Maintains drill tool tables with one row per hole diameter. A rebuild has a fixed order:
 * ClearDrillToolCounts zeroes the counts, MergeDrillLayerTools raises them or adds rows for each
 * layer, and DropUnusedDrillTools removes rows still at zero, so a diameter that remains in use
 * keeps its tool. Only ResetDrillToolTable and FreeDrillToolTable touch the shared
 * ArrayDrillToolTable; the rest work on what they are handed.
 */
#include "tooltables/DrillToolTable.h"

#include <cmath>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/MachiningCalc.h"
#include "foundation/Tarray.h"
#include "tooltables/ToolTypes.h"

uint8_t fSpotDrillEnabled = 0;

namespace meridal {

namespace {
// 2^64: the first value that no longer fits the key.
constexpr double kKeyLimit = 18446744073709551616.0;
} // namespace

bool DrillToolKey(double diameter, uint64_t* key) {
    if (!std::isfinite(diameter) || diameter < 0.0)
        return false;
    // Diameters that round to the same tenth of a mil share a row: 0.0197 and 0.01968 both give
    // key 197.
    const double k = std::floor(diameter * 10000.0 + 0.5);
    // A finite diameter can still overflow to infinity in the product; this test rejects that too.
    if (!(k < kKeyLimit))
        return false;
    *key = static_cast<uint64_t>(k);
    return true;
}

Tarray* NewDrillToolTable(int32_t growStep) {
    return new Tarray(sizeof(DRILL_TOOL_INFO), 1, growStep);
}

bool ResetDrillToolTable() {
    if (ArrayDrillToolTable) {
        // An existing table is emptied, not replaced, so pointers to it stay valid.
        ArrayDrillToolTable->Clear();
        return true;
    }
    ArrayDrillToolTable = NewDrillToolTable(kDrillToolTableGrowStep);
    return IsValidArray(ArrayDrillToolTable) != 0;
}

void FreeDrillToolTable() {
    delete ArrayDrillToolTable;
    ArrayDrillToolTable = nullptr;
}

void ClearDrillToolCounts(Tarray* table) {
    if (!table)
        return;
    for (int32_t i = 0; i < table->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(i));
        if (row)
            row->count = 0;
    }
}

bool IsEmptyDrillTool(const MAIN_TOOL_TABLE_STRUCT& tool) {
    return tool.Type == 0 && tool.Diameter == 0.0;
}

void SetCountersinkTool(DRILL_TOOL_INFO* row, int32_t type) {
    row->tool.Type = type;
    // The low byte of the type is the tool's angle; when it is 0, Z keeps its old value.
    const int32_t angle = type & 0xFF;
    if (angle != 0)
        row->tool.Z = CalcFrezenkDepthZ(row->diameter, angle);
}

int32_t MergeDrillLayerTools(Tarray* table, Tarray* layerTools, bool countersink,
                             const char* fileName) {
    if (!table || !layerTools)
        return 0;
    int32_t visited = 0;
    for (int32_t i = 0; i < layerTools->count; ++i) {
        DRILL_TOOL_INFO row;
        if (!layerTools->GetFromIndex(i, &row))
            break;
        ++visited;
        uint64_t key = 0;
        if (!DrillToolKey(row.diameter, &key)) {
            ErrorPrintf("%s: drill tool T%d has an invalid diameter; its holes get no tool row\n",
                        fileName ? fileName : "", row.number);
            continue;
        }
        DRILL_TOOL_INFO stored;
        if (table->GetFromKey2(key, &stored)) {
            // The count rises once per layer row, not per hole. stored is a copy, so it has to be
            // written back.
            stored.count += 1;
            table->Insert(key, &stored);
            continue;
        }
        row.count = 1;
        // Has to come before the countersink branch, which fills in Diameter and Type and would
        // make the tool look chosen.
        if (IsEmptyDrillTool(row.tool)) {
            row.tool.ToolID = -1;
            row.tool.TypeID = -1;
        }
        row.tool.CounterSink = countersink ? 1 : 0;
        if (countersink) {
            row.tool.Diameter = row.diameter;
            SetCountersinkTool(&row, kToolTypeV90);
        }
        table->Insert(key, &row);
    }
    return visited;
}

int32_t NumberDrillToolRows(Tarray* table) {
    if (!table)
        return 0;
    int32_t n = 0;
    for (; n < table->count; ++n) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(n));
        if (!row)
            break;
        row->number = n + 1;
    }
    return n;
}

int32_t DropUnusedDrillTools(Tarray* table) {
    if (!table)
        return 0;
    // Runs backwards because a deletion moves the later rows down; the indexes still to visit stay
    // right.
    for (int32_t i = table->count - 1; i >= 0; --i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(i));
        if (row && row->count == 0)
            table->Delete(i);
    }
    return NumberDrillToolRows(table);
}

bool GiveDrillRowDefaultTool(DRILL_TOOL_INFO* row) {
    if (row->tool.Diameter > 0.0 || row->tool.Type != 0)
        return false;
    row->tool.Diameter = row->diameter;
    row->tool.Type = kToolTypeDrillBit;
    return true;
}

int32_t ApplyDefaultDrillRouter(Tarray* table, const MAIN_TOOL_TABLE_STRUCT& router) {
    if (!table || router.Type != kToolTypeRouterBit || !(router.Diameter > 0.0))
        return 0;
    int32_t changed = 0;
    for (int32_t i = 0; i < table->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(i));
        if (!row || row->tool.CounterSink != 0 || row->diameter < router.Diameter)
            continue;
        // Only the tool is replaced; the row keeps its hole diameter, so ResetDrillToolRows can go
        // back to it.
        row->tool = router;
        ++changed;
    }
    return changed;
}

void ResetDrillToolRows(Tarray* table) {
    if (!table)
        return;
    for (int32_t i = 0; i < table->count; ++i) {
        auto* row = static_cast<DRILL_TOOL_INFO*>(table->GetDataPtr(i));
        if (!row)
            continue;
        // A 0.125 hole given a 0.04 router gets a tool diameter of 0.125 again.
        row->tool.Diameter = row->diameter;
        row->tool.FeedRate = 0.0;
        row->tool.PlungeRate = 0.0;
        row->tool.speed = 0.0;
        if (row->tool.CounterSink == 0) {
            row->tool.Type = kToolTypeDrillBit;
            row->tool.Comment[0] = 0;
        }
    }
}

} // namespace meridal
