/*
 * Copies and frees record lists whose records point to outline blocks of their own. A copied
 * record gets a new block instead of sharing the source's, so a list and its copy can be freed in
 * either order. Freeing takes the outlines first, then the list, and an undo level goes the same
 * way, its hole list with a plain delete.
 */
#include <cstring>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/GerberExportState.h"
#include "gerber/VectorInfo.h"

Tarray* meridal::CopyRecordList(const Tarray* list) {
    if (!list)
        return nullptr;
    auto* copy = new Tarray(sizeof(VECTOR_INFO), 1, 1000);
    for (int32_t i = 0; i < list->count; ++i) {
        VECTOR_INFO v{};
        if (!list->GetFromIndex(i, &v))
            break;
        if (v.OutlinePoints) {
            const double* source = v.OutlinePoints;
            v.OutlinePoints = nullptr;
            // OutlineCount + 1 points of two doubles: a count of 4 gives 5 * 2 * 8 = 80 bytes. A
            // negative count gives 0 and no block.
            const uint64_t bytes =
                v.OutlineCount >= 0 ? (uint64_t(v.OutlineCount) + 1) * 2 * sizeof(double) : 0;
            if (bytes > 0 && bytes <= 0x7FFFFFFF) {
                auto* points = static_cast<double*>(__farmalloc(static_cast<uint32_t>(bytes)));
                if (points) {
                    std::memcpy(points, source, bytes);
                    v.OutlinePoints = points;
                }
            }
        }
        // The rejected record is not in the list, so its points are freed here.
        if (!copy->Insert(list->GetKey2(i), &v)) {
            if (v.OutlinePoints)
                __farfree_Ex2(v.OutlinePoints);
            FreeRecordList(copy);
            return nullptr;
        }
    }
    return copy;
}

void meridal::FreeRecordList(Tarray*& list) {
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i) {
        auto* v = static_cast<VECTOR_INFO*>(list->GetDataPtr(i));
        if (v && v->OutlinePoints) {
            __farfree_Ex2(v->OutlinePoints);
            v->OutlinePoints = nullptr;
        }
    }
    delete list;
    list = nullptr;
}

void GERBER_SELECT_STATE::FreeLevels() {
    for (int32_t i = 0; i < LevelCount && i < kLevels; ++i) {
        meridal::FreeRecordList(Levels[i].Records);
        delete Levels[i].Holes;
        Levels[i].Holes = nullptr;
    }
    LevelCount = 0;
}
