#pragma once
// The desk commands that change the placements as a whole beyond moving the
// selection: groups, drawing order and layer, centring on the desk or between
// registration pins, moving and rotating everything, and the repaint requests
// for a group or a content.
//
// Desk positions are dots at the working resolution (Y downward), pins and
// moves in inches. What lies above this library (the object tree, the
// pins, the G-code coordinate system, pop-up messages) is reached through
// ObjectEditHooks(), the panorama, the memo and the buttons through the
// loader's hooks; an empty hook does the neutral thing noted beside it.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CNCObj;
class CNCObjGroup;
class CNCObject;
struct DOUBLE_MINMAX_STRUCT;

namespace meridal {

// A registration pin: X in inches, Y in inches downward from the desk's top.
struct REGISTRATION_PIN {
    double x = 0, y = 0;
};

struct OBJECT_EDIT_HOOKS {
    std::function<std::vector<REGISTRATION_PIN>()> registrationPins; // none
    // The G-code coordinate system on an empty desk in the machine view.
    std::function<void(double dxInch, double dyInch)> shiftGCodeSystem;        // nothing
    std::function<void(double angle, double cx, double cy)> rotateGCodeSystem; // nothing
    // Resets the coordinate system and the fiducial points; true when it was
    // active (the view is then repainted).
    std::function<bool()> resetGCodeRotationXY; // false
    std::function<bool()> machineView;          // false
    std::function<void(const std::string& text)> popupMessage;
    std::function<void()> buildTreeViewObjects;
    std::function<void()> closeFormFilterPNP;
    std::function<bool()> isObjectsPNP; // false
    std::function<void()> holesDeSelect;
};
OBJECT_EDIT_HOOKS& ObjectEditHooks();

// Runs the hook when it is set.
template <typename F, typename... A> void CallEditHook(const F& f, A&&... a) {
    if (f)
        f(std::forward<A>(a)...);
}

} // namespace meridal

// Raised whenever a change of visibility, layer or order alters what the
// rubout regions cover.
extern int32_t RuboutChangeCount;

// Repaints the whole view (nothing while drawing is suspended).
void InvalidateDesk();
bool InvalidateCNCObjGroup(CNCObjGroup* group);
void InvalidateCNCObj_Class(CNCObj* obj, bool skipSelf);
bool InvalidateCNCObject(CNCObject* content);

// Groups the selection; false (no group left behind) under 2 placements.
bool CreateGroupFromSelected();
// Dissolves the top-level group of the topmost selected grouped placement.
bool DeleteGroupFromSelected();
// The menu commands: one undo record each, the frames hidden around.
bool GroupSelectedObjects();
bool UngroupSelectedObjects();

// Puts obj directly after or before target (null: the first entry).
bool MoveCNCObj(CNCObj* obj, CNCObj* target, bool after);
void SetLayer(CNCObj* obj, int32_t layer);

// Mode 2 all placements, 4 selected or new ones, bit 1 obj, bit 8 group.
bool GetObjectsDimensions(int32_t mode, CNCObjGroup* group, CNCObj* obj,
                          DOUBLE_MINMAX_STRUCT& extents);
bool CenterObjects(int32_t mode, bool storeUndo, CNCObjGroup* group, CNCObj* obj);
bool Center_CNCObj_Ex3(CNCObj* obj, double dx, double dy);
bool Center_COG_Ex3(CNCObjGroup* group, double dx, double dy);

bool MoveAllObjects(double dxInch, double dyInch);
bool RotateAllObjects(double angle, double cx, double cy);
// The quarter-turn button: one undo record, then pi/4 about the selection.
bool RotateSelectionEighthTurn();

// The change notification after a command (pick-and-place filter, change
// counter, buttons).
void ObjectsChangeNotification();
// The refresh after the table changed as a whole (tree, panorama, memo).
void ObjectTableRefresh();

namespace meridal {
// Hands centring, the tree rebuild and the clone seam to the loaders and the
// desk hooks. Main thread, at start-up.
void InstallObjectCommands();
} // namespace meridal
