/*
 * Forwards each selection call for a layer to a function pointer in one shared table. A null layer
 * or an empty table entry ends the call quietly, with false, 0 or no effect as the answer, so
 * callers need no test of their own.
 */
#include "importui/RegionSelect.h"

namespace meridal {

REGION_SELECT_LINK& RegionSelectLink() {
    // Built on the first call, with its pointers null until someone fills them in.
    static REGION_SELECT_LINK link;
    return link;
}

void GerberSelect(CNCVector* layer, const RECT_DOUBLE_IN& rect, bool exclude) {
    if (layer && RegionSelectLink().GerberSelect)
        RegionSelectLink().GerberSelect(layer, rect, exclude);
}

bool SelectGerber_SetUndo(CNCVector* layer) {
    return layer && RegionSelectLink().SetUndo && RegionSelectLink().SetUndo(layer);
}

bool SelectGerber_Undo(CNCVector* layer) {
    return layer && RegionSelectLink().Undo && RegionSelectLink().Undo(layer);
}

void SelectGerber_FreeUndo(CNCVector* layer) {
    if (layer && RegionSelectLink().FreeUndo)
        RegionSelectLink().FreeUndo(layer);
}

int32_t SelectGerber_UndoLevels(const CNCVector* layer) {
    return layer && RegionSelectLink().UndoLevels ? RegionSelectLink().UndoLevels(layer) : 0;
}

bool GerberSelect_GetNeedRedraw(const CNCVector* layer) {
    return layer && RegionSelectLink().GetNeedRedraw && RegionSelectLink().GetNeedRedraw(layer);
}

void GerberSelect_ClearNeedRedraw(CNCVector* layer) {
    if (layer && RegionSelectLink().ClearNeedRedraw)
        RegionSelectLink().ClearNeedRedraw(layer);
}

} // namespace meridal
