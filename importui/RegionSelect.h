#pragma once
// The record selection of a preview layer that the preview window's region
// tools drive: mark what a rectangle holds, store an undo level at the end of
// a drag, undo, forget the undo levels, and report a changed selection. The
// layer library installs it; until then every layer answers "nothing marked,
// no undo level".
//
// Threads: main thread only.

#include <cstdint>

class CNCVector;

namespace meridal {

// Inches of the file's own orientation (Y up); corners in either order.
struct RECT_DOUBLE_IN {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct REGION_SELECT_LINK {
    void (*GerberSelect)(CNCVector* layer, const RECT_DOUBLE_IN& rect, bool exclude) = nullptr;
    // Stores an undo level; true when one was stored.
    bool (*SetUndo)(CNCVector* layer) = nullptr;
    // Restores the last level; false when there is none.
    bool (*Undo)(CNCVector* layer) = nullptr;
    void (*FreeUndo)(CNCVector* layer) = nullptr;
    int32_t (*UndoLevels)(const CNCVector* layer) = nullptr;
    bool (*GetNeedRedraw)(const CNCVector* layer) = nullptr;
    void (*ClearNeedRedraw)(CNCVector* layer) = nullptr;
};
REGION_SELECT_LINK& RegionSelectLink();

// The link's answers, or the neutral ones without it.
void GerberSelect(CNCVector* layer, const RECT_DOUBLE_IN& rect, bool exclude);
bool SelectGerber_SetUndo(CNCVector* layer);
bool SelectGerber_Undo(CNCVector* layer);
void SelectGerber_FreeUndo(CNCVector* layer);
int32_t SelectGerber_UndoLevels(const CNCVector* layer);
bool GerberSelect_GetNeedRedraw(const CNCVector* layer);
void GerberSelect_ClearNeedRedraw(CNCVector* layer);

} // namespace meridal
