#pragma once
// The region selection of the import preview on a layer's Gerber records (or
// a drill layer's holes): a rectangle in inches of the file's own
// orientation marks what lies wholly inside it (or, excluding, what does
// not); a release stores an undo level (at most 32) and deletes the marks.
// The state lives beside the layer until the layer goes away.
//
// Thread safety: main thread only.

#include "geometry/GerberExportState.h"

class CNCVector;

namespace meridal {

void GerberSelectRecords(CNCVector& layer, double x1, double y1, double x2, double y2,
                         bool exclude);
// The same on the holes; false without a hole list.
bool GerberSelectDrill(CNCVector& layer, double x1, double y1, double x2, double y2,
                       bool exclude);
// Stores an undo level and deletes the marked records or holes; false (the
// marks cleared, nothing deleted, a beep) when the copy cannot be made.
bool SelectGerberStoreUndo(CNCVector& layer);
// Puts the last level back with its marks cleared; false without one.
bool SelectGerberRestore(CNCVector& layer);
// Frees every undo level; the edit and redraw counts stay.
void SelectGerberFreeLevels(CNCVector& layer);
// Drops all the selection state of a layer that goes away, so that a layer
// made later in its place starts with none.
void SelectGerberForget(const CNCVector* layer);
// The layer's selection, or null while it has none.
const GERBER_SELECT_STATE* SelectGerberState(const CNCVector& layer);
bool GerberSelectNeedRedraw(const CNCVector& layer);
void GerberSelectClearNeedRedraw(CNCVector& layer);

} // namespace meridal
