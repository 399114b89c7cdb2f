/*
 * Keeps one saved copy of the main tools and of the two keyed tool tables in file-level storage.
 * PushAllTools fills it, and PopAllTools writes it back and zeroes the counts. There is a single
 * level, so a second push overwrites the first. Table rows are held as raw bytes without their
 * keys, which Restore makes again from each diameter.
 */
#include "tooltables/AllTools.h"

#include <cmath>
#include <cstring>

#include "foundation/Tarray.h"
#include "project/JobTools.h"
#include "project/ProjectFile.h"
#include "tooltables/DrillToolTable.h"

MAIN_TOOL_TABLE_STRUCT mtts_global[kSavedMainTools];
int32_t n_mtts_global = 0;
int32_t n_rtt_global = 0;
int32_t n_dti_global = 0;

namespace {

// Raw records of a keyed table; the first field of each is its diameter in
// inches, from which the key is made again.
struct SavedTable {
    uint32_t itemSize = 0;
    std::vector<uint8_t> bytes;
};
SavedTable rtt_global;
SavedTable dti_global;

MAIN_TOOL_TABLE_STRUCT* MainTool(int32_t i) {
    // Indexes 0 to 7 are the insulate tools and 8 to 12 the single ones: 8 gives mtts_cut_tool, 12
    // gives mtts_cutdrillhelper_tool. Callers must stay below kSavedMainTools.
    if (i < 8)
        return &mtts_insulate_tool[i];
    MAIN_TOOL_TABLE_STRUCT* rest[] = {&mtts_cut_tool, &mtts_stencil_tool, &default_drill_router_mtt,
                                      &mtts_spotdrill_tool, &mtts_cutdrillhelper_tool};
    return rest[i - 8];
}

Tarray* RuboutTable() {
    Tarray** t = meridal::GetProjectHooks().settings.ArrayRuboutToolTable;
    return t ? *t : nullptr;
}

int32_t Save(Tarray* table, int32_t limit, SavedTable& saved) {
    saved.bytes.clear();
    saved.itemSize = table ? table->itemSize : 0;
    if (!table || saved.itemSize < sizeof(double))
        return 0;
    int32_t n = 0;
    std::vector<uint8_t> item(saved.itemSize);
    // A negative limit means every row, as for the drill table.
    for (int32_t i = 0; i < table->count && (limit < 0 || n < limit); ++i) {
        if (!table->GetFromIndex(i, item.data()))
            break;
        saved.bytes.insert(saved.bytes.end(), item.begin(), item.end());
        ++n;
    }
    return n;
}

void Restore(Tarray* table, int32_t n, const SavedTable& saved) {
    // Raw rows fit only a table of the same record size; otherwise the table is left as it is, not
    // even cleared.
    if (!table || table->itemSize != saved.itemSize || saved.itemSize < sizeof(double))
        return;
    table->Clear();
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* item = saved.bytes.data() + static_cast<std::size_t>(i) * saved.itemSize;
        double diameter = 0;
        std::memcpy(&diameter, item, sizeof diameter);
        uint64_t key = 0;
        // A diameter no key can hold came from a damaged record: it is left out.
        if (meridal::DrillToolKey(diameter, &key))
            table->Insert(key, item);
    }
}

} // namespace

bool PushAllTools() {
    for (int32_t i = 0; i < kSavedMainTools; ++i)
        mtts_global[i] = *MainTool(i);
    n_mtts_global = kSavedMainTools;
    n_rtt_global = Save(RuboutTable(), kSavedRuboutTools, rtt_global);
    n_dti_global = Save(ArrayDrillToolTable, -1, dti_global);
    return false;
}

bool PopAllTools() {
    // This count doubles as the mark that a save exists, so a second pop changes nothing.
    if (n_mtts_global == 0)
        return false;
    for (int32_t i = 0; i < kSavedMainTools; ++i)
        *MainTool(i) = mtts_global[i];
    Restore(RuboutTable(), n_rtt_global, rtt_global);
    Restore(ArrayDrillToolTable, n_dti_global, dti_global);
    n_mtts_global = n_rtt_global = n_dti_global = 0;
    return true;
}
