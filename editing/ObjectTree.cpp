/*
 * Turns the placement table into the two-root model of the object tree and applies the tree's
 * check boxes and drops to the placements. BuildObjectTreeModel sorts placements under their layer
 * and derives each root's tick from its children through TreeParentState. The setters change layer
 * and visibility directly and return the placements touched; undo records, repaints and the
 * rebuilding of the model are left to the caller.
 */
#include "editing/ObjectTree.h"

#include <cstring>

#include "editing/ObjectCommands.h"
#include "foundation/LayerKinds.h"
#include "geometry/CNCVector.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"

namespace {

// Cuts at the last separator of either kind, so "C:\jobs/top.gbr" becomes "top.gbr". A null path
// gives an empty text, and names are limited to 256 bytes.
std::string FileNamePart(const char* path) {
    std::string s(path ? path : "");
    const size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos)
        s.erase(0, slash + 1);
    if (s.size() > 256)
        s.resize(256);
    return s;
}

int32_t NodeImage(const CNCObj* obj) {
    return obj->IsStencil() ? 7 : obj->ObjectType;
}

void Show(CNCObj* obj, bool visible) {
    obj->Visible = visible ? 1 : 0;
}

} // namespace

std::array<OBJECT_TREE_ROOT, 2> BuildObjectTreeModel() {
    std::array<OBJECT_TREE_ROOT, 2> roots;
    roots[0].node = {"Top Layer", 0, 2, nullptr};
    roots[1].node = {"Bottom Layer", 1, 2, nullptr};
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj)
            continue;
        // Layer 0 goes to the first root and any other value to the second, so no placement drops
        // out of the tree.
        OBJECT_TREE_ROOT& root = roots[obj->Layer == 0 ? 0 : 1];
        root.children.push_back(
            {FileNamePart(obj->FileName), NodeImage(obj), obj->Visible ? 2 : 1, obj});
    }
    for (OBJECT_TREE_ROOT& root : roots) {
        std::vector<int32_t> states;
        for (const OBJECT_TREE_NODE& n : root.children)
            states.push_back(n.state);
        root.node.state = TreeParentState(states);
    }
    return roots;
}

int32_t TreeParentState(const std::vector<int32_t>& childStates) {
    // Two flags suffice: states 1, 2, 2 set both and give 3. An empty list sets neither and counts
    // as ticked.
    bool clear = false, ticked = false;
    for (int32_t s : childStates) {
        clear |= s == 1;
        ticked |= s == 2;
    }
    if (clear && ticked)
        return 3;
    return clear ? 1 : 2;
}

bool TreeNodeHasCheckBox(int32_t image) {
    return (image >= 2 && image <= 8) || IsInfoFile(image);
}

std::vector<CNCObj*> SetTreePlacementVisible(CNCObj* obj, int32_t layer, bool visible,
                                             bool sameFile) {
    std::vector<CNCObj*> changed;
    if (!obj)
        return changed;
    obj->SetLayer(layer);
    Show(obj, visible);
    changed.push_back(obj);
    if (!sameFile)
        return changed;
    // The other placements of the file take only the visibility; each keeps its own layer.
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (o && o != obj && std::strcmp(o->FileName, obj->FileName) == 0) {
            Show(o, visible);
            changed.push_back(o);
        }
    }
    return changed;
}

std::vector<CNCObj*> SetTreeLayerVisible(int32_t layer, bool visible, bool stencilView) {
    std::vector<CNCObj*> changed;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || (o->Layer == 0 ? 0 : 1) != layer || o->IsStencil() != stencilView)
            continue;
        // A placement counted as bottom by any non-zero layer gets the exact value of layer here.
        o->SetLayer(layer);
        Show(o, visible);
        changed.push_back(o);
    }
    return changed;
}

bool TreeChangeTouchesRubout(const CNCObj* obj, bool mechanicalRuboutRegions) {
    if (!obj)
        return false;
    return obj->ObjectType == 9 || obj->ObjectType == 21 ||
           (obj->ObjectType == 5 && mechanicalRuboutRegions);
}

bool DropTreePlacement(CNCObj* obj, int32_t targetLayer, CNCObj* target, bool below) {
    if (!obj || obj == target)
        return false;
    // The direction flag is toggled, not set, so this must run only on a real change of layer; a
    // drop within the same layer would otherwise reverse the cut.
    if (targetLayer != obj->Layer) {
        obj->SetLayer(targetLayer);
        if (obj->Content) {
            // Seen from the other side, a contour is cut the other way round.
            if (CNCVector* contours = obj->Content->Vector2)
                contours->ReverseDirection = contours->ReverseDirection ? 0 : 1;
            if (obj->Content->Drill)
                if (const auto& side = meridal::ObjectLoaderHooks().SetDrillLayer)
                    side(targetLayer);
        }
    }
    // Only the order is left to do. With a null target the placement becomes the first entry of
    // the table, or the second when below is set.
    MoveCNCObj(obj, target, below);
    return true;
}
