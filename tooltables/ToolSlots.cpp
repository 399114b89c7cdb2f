#include "tooltables/ToolSlots.h"

#include <algorithm>
#include <cmath>

namespace {

double SortKey(const MAIN_TOOL_TABLE_STRUCT_EX& slot, int32_t index) {
    double d = slot.tool.Diameter;
    if (!std::isfinite(d) || d < 0 || d > 1000.0)
        d = 0; // a broken record must not break the ordering
    return (slot.enabled ? 0.0 : 1e9) + std::floor(d * 100000.0 + 0.5) + index;
}

} // namespace

void meridal::SortToolSlots(MAIN_TOOL_TABLE_STRUCT_EX* work) {
    if (!work)
        return;
    // Each round switches one slot off, so eight rounds always end it.
    for (int32_t round = 0; round <= 8; ++round) {
        struct Keyed {
            double key;
            MAIN_TOOL_TABLE_STRUCT_EX slot;
        };
        Keyed keyed[8];
        for (int32_t i = 0; i < 8; ++i)
            keyed[i] = {SortKey(work[i], i), work[i]};
        // Two slots can share a key (10.03 mil in slot 0 and 10.00 mil in
        // slot 3 both make 1003); kept by a keyed table, one tool would be
        // lost and its slot cleared. A stable sort keeps both, in slot order.
        std::stable_sort(keyed, keyed + 8,
                         [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        for (int32_t i = 0; i < 8; ++i)
            work[i] = keyed[i].slot;
        bool thinned = false;
        for (int32_t i = 0; i < 7; ++i) {
            if (work[i].enabled && work[i + 1].enabled &&
                work[i + 1].tool.Diameter - work[i].tool.Diameter < 0.000999999999) {
                work[i + 1].enabled = false;
                thinned = true;
                break;
            }
        }
        if (!thinned)
            break;
    }
}
