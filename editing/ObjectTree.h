#pragma once
// The object tree of the left panel as data: a root for each layer ("Top
// Layer", "Bottom Layer") with the placements of that layer in drawing order,
// and what its check boxes and drags do to the placements. The window shows
// the model and hands clicks and drops back here.
//
// Check states: 1 clear (hidden), 2 ticked (visible), 3 partly ticked (roots).
// Images: 0 and 1 the roots (and their layer), 7 a stencil, else the
// placement's type code.
//
// Threads: main thread.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CNCObj;

struct OBJECT_TREE_NODE {
    std::string text;
    int32_t image = 0;
    int32_t state = 2;
    CNCObj* obj = nullptr; // null for a root
};

struct OBJECT_TREE_ROOT {
    OBJECT_TREE_NODE node;
    std::vector<OBJECT_TREE_NODE> children;
};

std::array<OBJECT_TREE_ROOT, 2> BuildObjectTreeModel();
// 3 when both 1 and 2 occur, 1 when only 1 does, else 2 (no children too).
int32_t TreeParentState(const std::vector<int32_t>& childStates);
// Whether the node's image carries a check box of its own (placements of
// types 2 to 8 and the information layers).
bool TreeNodeHasCheckBox(int32_t image);

// The check box of a placement under the root of layer was set to visible:
// the placement takes that layer and visibility; with sameFile every
// placement of exactly the same file name takes the visibility too. Returns
// the placements changed (obj first).
std::vector<CNCObj*> SetTreePlacementVisible(CNCObj* obj, int32_t layer, bool visible,
                                             bool sameFile);
// The check box of a root: its placements of the current view kind (stencils
// in a stencil view, the others in the board view) take the visibility.
// Returns the placements changed.
std::vector<CNCObj*> SetTreeLayerVisible(int32_t layer, bool visible, bool stencilView);
// Whether a change of the placement's visibility changes the rubout.
bool TreeChangeTouchesRubout(const CNCObj* obj, bool mechanicalRuboutRegions);

// A placement node dropped on the root of targetLayer (target null) or on
// the node of target: the layer follows (the contours' cutting direction
// reverses, a drill placement moves the drilling side), then the order. below:
// the drop lies lower in the tree than the start. False when nothing moved.
bool DropTreePlacement(CNCObj* obj, int32_t targetLayer, CNCObj* target, bool below);
