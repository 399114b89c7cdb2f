/*
 * Carries out the desk commands that work on the placement table lpCNCObjs, entries 0 to
 * cncObjs_Items - 1: groups, drawing order, layers, centring, and moving or rotating everything.
 * Entries may be null, so loops test an entry before they use it. Changed positions are followed
 * by a fresh push of the view state DIS into the placements and then by repaint requests, which
 * RepaintScreen drops while Idle_Loop_Counter is above 0. The object tree, the panorama and the
 * buttons are told through hooks, and InstallObjectCommands hands centring and the tree rebuild to
 * the loader, project and desk code.
 */
#include "editing/ObjectCommands.h"

#include <QRect>
#include <algorithm>
#include <cmath>

#include "foundation/Translate.h"
#include "editing/DeskEditing.h"
#include "appcore/CloseQuery.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "project/Undo.h"

int32_t RuboutChangeCount = 0;

namespace meridal {
// The hooks are built on the first call, so code that fills them does not depend on the order in
// which static objects are initialised.
OBJECT_EDIT_HOOKS& ObjectEditHooks() {
    static OBJECT_EDIT_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

using meridal::CallEditHook;

meridal::OBJECT_EDIT_HOOKS& E() {
    return meridal::ObjectEditHooks();
}

template <typename F> void CallLoader(F f) {
    if (f)
        f();
}

bool Suspended() {
    return Idle_Loop_Counter > 0;
}

// A request made while suspended is dropped here, not kept for later.
void RepaintScreen(const QRect& r) {
    if (Suspended())
        return;
    if (const auto& invalidate = meridal::SurfaceInvalidateHook())
        invalidate(r);
}

void InvalidatePanorama() {
    CallLoader(meridal::ObjectLoaderHooks().InvalidatePanorama);
}

void AllTakeTheView() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i])
            lpCNCObjs[i]->SetDIS(&DIS);
}

} // namespace

void InvalidateDesk() {
    // Starting at -2^28 with a size of 2^29, the rectangle ends at 2^28 - 1: far beyond the origin
    // on both sides, yet its edges still fit in a 32-bit int.
    RepaintScreen(QRect(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29));
}

bool InvalidateCNCObjGroup(CNCObjGroup* group) {
    if (Suspended() || !group)
        return false;
    // The same margin is used for both axes, so that what is drawn around a selected group is
    // repainted with it.
    const int32_t m = SelectionHitMargin();
    tagRECT r{};
    int count = 0;
    if (!group->GetScreenRect(r, m, m, count))
        return false;
    // The group's rectangle may come with its edges swapped. Taking the smaller and larger of each
    // pair keeps the QRect valid, and built from two points it includes both corners.
    RepaintScreen(QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                        QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom))));
    return true;
}

// Placements count as the same class when they share one Content pointer; equal file names are not
// enough. With skipSelf the obj itself is left out.
void InvalidateCNCObj_Class(CNCObj* obj, bool skipSelf) {
    if (Suspended() || !obj)
        return;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (o && o->Content == obj->Content && !(skipSelf && o == obj))
            InvalidateCNCObj(o);
    }
}

bool InvalidateCNCObject(CNCObject* content) {
    if (Suspended() || !content)
        return false;
    // The result tells whether some placement shows the content, so a caller can distinguish an
    // unused content from a shown one.
    bool any = false;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* o = lpCNCObjs[i]; o && o->Content == content) {
            InvalidateCNCObj(o);
            any = true;
        }
    return any;
}

// ---- groups ---------------------------------------------------------------------------------

bool CreateGroupFromSelected() {
    meridal::InstallArrayGroup();
    auto* group = new CNCObjGroup(0);
    // Counts selected placements, not entries added to the group. With A loose and B and C in
    // group G, A goes in by AddObject, B brings G in by AddGroup, C already finds the new group
    // and is skipped, and counted ends at 3.
    int32_t counted = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Selected)
            continue;
        if (obj->GroupLevel == 0) {
            group->AddObject(obj);
        } else {
            CNCObjGroup* top = FindGroupFromObject(obj);
            // Later members of a group already taken in find the new group.
            if (top && top != group)
                group->AddGroup(top);
        }
        ++counted;
    }
    if (counted >= 2) {
        group->SetSelected(true);
        return true;
    }
    // With 0 or 1 selected placement the new group makes no sense, so it is dissolved again and a
    // single placement is not left in a group of its own.
    UnGroupGroup(group);
    return false;
}

bool DeleteGroupFromSelected() {
    // Runs from the end of the table because later entries lie higher in the drawing order.
    // Selected placements without a group are passed over, and the first group found ends the
    // search, so one call dissolves one group.
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Selected)
            continue;
        if (CNCObjGroup* top = FindGroupFromObject(obj))
            return UnGroupGroup(top);
    }
    return false;
}

namespace {
// One undo record, the change with the frames hidden; they come back only
// when something changed.
bool GroupingCommand(unsigned long undoType, bool (*change)()) {
    // The record has to come before change(), which alters the grouping that the record is to
    // bring back.
    Undo_Store(undoType, false);
    HideSelectionOverlays();
    const bool done = change();
    if (done) {
        ShowSelectionOverlays();
        CallEditHook(E().buildTreeViewObjects);
    }
    return done;
}
} // namespace

bool GroupSelectedObjects() {
    return GroupingCommand(4, &CreateGroupFromSelected);
}

bool UngroupSelectedObjects() {
    return GroupingCommand(5, &DeleteGroupFromSelected);
}

// ---- order and layer ------------------------------------------------------------------------

bool MoveCNCObj(CNCObj* obj, CNCObj* target, bool after) {
    // Takes obj out, closes the gap, then looks for target in the shortened table, so the index
    // needs no correction for the entry removed. Moving A after C in A B C D gives B C D, finds C
    // at 1, raises the index to 2 and ends as B C A D. The number of entries stays the same.
    if (cncObjs_Items < 2 || obj == target)
        return false;
    const int32_t from = FindCNCObjIndex(obj);
    if (from < 0)
        return false;
    std::copy(lpCNCObjs + from + 1, lpCNCObjs + cncObjs_Items, lpCNCObjs + from);
    const int32_t n = cncObjs_Items - 1;
    // A null target, or one not in the table, leaves the index at 0: obj becomes the first entry,
    // or the second with after set. At least one other entry remains, so index 1 is still within
    // the table.
    int32_t at = 0;
    for (int32_t i = 0; target && i < n; ++i)
        if (lpCNCObjs[i] == target) {
            at = i;
            break;
        }
    if (after)
        ++at;
    // The ranges overlap with the destination further right, so the copy must run from the back; a
    // forward copy would overwrite entries before they were moved.
    std::copy_backward(lpCNCObjs + at, lpCNCObjs + n, lpCNCObjs + n + 1);
    lpCNCObjs[at] = obj;
    return true;
}

void SetLayer(CNCObj* obj, int32_t layer) {
    // An unchanged layer returns early, which spares the tree rebuild and the repaints.
    if (!obj || obj->Layer == layer)
        return;
    obj->SetLayer(layer);
    CallEditHook(E().buildTreeViewObjects);
    InvalidateCNCObj(obj);
    CallLoader(meridal::ObjectLoaderHooks().UpdateTextInfo);
    InvalidatePanorama();
    CallLoader(meridal::ObjectLoaderHooks().UpdateButtonStatus);
}

// ---- centring -------------------------------------------------------------------------------

namespace {

bool TakenForCentring(int32_t mode, const CNCObj* obj) {
    if (mode == 2)
        return true;
    if (mode == 4)
        return obj->Selected || obj->IsNew;
    return false;
}

} // namespace

bool GetObjectsDimensions(int32_t mode, CNCObjGroup* group, CNCObj* obj,
                          DOUBLE_MINMAX_STRUCT& extents) {
    // GetDimensions adds to the extents it is given, so they must start empty. Without a placement
    // that adds to them Valid stays 0 and the result is false.
    extents = DOUBLE_MINMAX_STRUCT{};
    if (mode == 2 || mode == 4) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (CNCObj* o = lpCNCObjs[i]; o && TakenForCentring(mode, o)) {
                o->SetDIS(&DIS);
                o->GetDimensions(&extents);
            }
    } else {
        // Modes other than 2 and 4 go by which pointers are not null; the bits of mode are not
        // looked at here.
        if (obj) {
            obj->SetDIS(&DIS);
            obj->GetDimensions(&extents);
        }
        if (group)
            group->GetDimensions(&extents);
    }
    return extents.Valid != 0;
}

bool Center_CNCObj_Ex3(CNCObj* obj, double dx, double dy) {
    // A shift of exactly 0 on both axes reports false, so content that is already centred causes
    // no repaint.
    if (!obj || (dx == 0 && dy == 0))
        return false;
    obj->SetPos(obj->PosX + dx, obj->PosY + dy, false);
    obj->SetDIS(&DIS);
    return true;
}

bool Center_COG_Ex3(CNCObjGroup* group, double dx, double dy) {
    if (!group || group->ItemCount() == 0)
        return false;
    bool any = false;
    for (int32_t i = 0; i < group->ItemCount(); ++i) {
        CNCOBJGROUP_ITEM item{};
        // An item that names the group itself is skipped, since following it would recurse without
        // end.
        if (!group->GetItem(i, &item) || item.Member == group)
            continue;
        if (item.Kind == kGroupItemObject)
            any |= Center_CNCObj_Ex3(static_cast<CNCObj*>(item.Member), dx, dy);
        else if (item.Kind == kGroupItemGroup)
            any |= Center_COG_Ex3(static_cast<CNCObjGroup*>(item.Member), dx, dy);
    }
    return any;
}

bool CenterObjects(int32_t mode, bool storeUndo, CNCObjGroup* group, CNCObj* obj) {
    DOUBLE_MINMAX_STRUCT ext;
    if (!GetObjectsDimensions(mode, group, obj, ext))
        return false;
    const double dpi = DIS.DPI;
    const std::vector<meridal::REGISTRATION_PIN> pins =
        E().registrationPins ? E().registrationPins() : std::vector<meridal::REGISTRATION_PIN>{};
    double tx1 = 0, ty1 = 0, tx2 = GetDeskWidth(), ty2 = GetDeskHeight();
    // 0 stands for no partner found. Pin 0 can never be its own partner, because the search starts
    // at 1.
    size_t partner = 0;
    if (pins.size() >= 2) {
        const double width = (ext.MaxX - ext.MinX) / dpi;
        // Takes the first pin in list order that lies further right of pin 0 than the content is
        // wide. For content 3 inches wide and pins at X 0, 2 and 5 the gaps are 2 and 5, so
        // partner becomes 2. Without such a pin the desk's own corners stay the target.
        for (size_t i = 1; i < pins.size(); ++i)
            if (pins[i].x - pins[0].x > width) {
                partner = i;
                break;
            }
        if (partner) {
            tx1 = pins[0].x, ty1 = pins[0].y;
            tx2 = pins[partner].x, ty2 = pins[partner].y;
        }
    }
    // Stored only after the extents proved valid, so centring nothing leaves no record, and before
    // the first SetPos.
    if (storeUndo)
        Undo_Store(1, false);
    // Target middle less content middle, in dots. On a desk 12 inches wide at 1000 dots per inch,
    // content from 1000 to 3000 gets 6000 - 2000 = 4000. For Y the subtraction runs the other way
    // round, so a larger middle of the extents gives a larger shift of PosY. All placements taken
    // get the same shift and keep their arrangement.
    const double dx = (tx1 + tx2) / 2 * dpi - (ext.MinX + ext.MaxX) / 2;
    const double dy = (ext.MinY + ext.MaxY) / 2 - (ty1 + ty2) / 2 * dpi;
    bool any = false;
    if (mode == 2 || mode == 4) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (CNCObj* o = lpCNCObjs[i]; o && TakenForCentring(mode, o))
                any |= Center_CNCObj_Ex3(o, dx, dy);
    } else {
        if (obj) {
            obj->SetDIS(&DIS);
            any |= Center_CNCObj_Ex3(obj, dx, dy);
        }
        any |= Center_COG_Ex3(group, dx, dy);
    }
    if (any) {
        InvalidateDesk();
        InvalidatePanorama();
    }
    // Any partner other than pin 1 means that pin 1 is not further from pin 0 than the content is
    // wide, so the user is told. The move has been made by then.
    if (pins.size() >= 2 && partner != 1)
        CallEditHook(E().popupMessage,
                     GetTranslateText("[S752]", "Registration pin in one or more objects!"));
    return true;
}

// ---- everything at once ---------------------------------------------------------------------

bool MoveAllObjects(double dxInch, double dyInch) {
    // Without placements the G-code coordinate system is shifted instead, but only in the machine
    // view. The result is false all the same, since no placement moved.
    if (cncObjs_Items == 0) {
        if (E().machineView && E().machineView())
            CallEditHook(E().shiftGCodeSystem, dxInch, dyInch);
        return false;
    }
    SelectionChangeNotification();
    bool any = false;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* o = lpCNCObjs[i]) {
            // The shift arrives in inches and positions are dots: 0.5 inch at 1000 dots per inch
            // adds 500.
            o->SetPos(o->PosX + dxInch * DIS.DPI, o->PosY + dyInch * DIS.DPI, false);
            any = true;
        }
    if (any) {
        AllTakeTheView();
        InvalidateDesk();
        InvalidatePanorama();
    }
    return any;
}

bool RotateAllObjects(double angle, double cx, double cy) {
    if (cncObjs_Items == 0) {
        if (E().machineView && E().machineView())
            CallEditHook(E().rotateGCodeSystem, angle, cx, cy);
        return false;
    }
    bool any = false;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* o = lpCNCObjs[i]) {
            // The current view state goes in before Rotate2, and AllTakeTheView pushes it again
            // once the positions have changed.
            o->SetDIS(&DIS);
            any |= o->Rotate2(angle, cx, cy);
        }
    if (any) {
        AllTakeTheView();
        InvalidateDesk();
        InvalidatePanorama();
    }
    return any;
}

bool RotateSelectionEighthTurn() {
    double cx = 0, cy = 0;
    // The centre is asked for before the undo record, so a selection without a centre leaves no
    // record. The angle below is pi/4 in radians, 45 degrees.
    if (!GetRotationCenter(cx, cy))
        return false;
    // Every change stores its undo record first, this one included.
    Undo_Store(7, false);
    return RotateSelectedObjects(0.7853981633974483, cx, cy);
}

void ObjectTableRefresh() {
    CallEditHook(E().buildTreeViewObjects);
    InvalidatePanorama();
    CallLoader(meridal::ObjectLoaderHooks().UpdateTextInfo);
}

namespace meridal {

void InstallObjectCommands() {
    auto& loader = ObjectLoaderHooks();
    loader.CenterObjects = [](int mode, bool storeUndo, CNCObjGroup* group, CNCObj* obj) {
        CenterObjects(mode, storeUndo, group, obj);
    };
    // The lambda looks the hook up at each call, so buildTreeViewObjects may be set or replaced
    // after this installation.
    loader.BuildTreeViewObjects = [] { CallEditHook(ObjectEditHooks().buildTreeViewObjects); };
    GetProjectHooks().centerObjects = [](int mode, bool storeUndo) {
        CenterObjects(mode, storeUndo, nullptr, nullptr);
    };
    GetProjectHooks().buildTreeViewObjects = [] {
        CallEditHook(ObjectEditHooks().buildTreeViewObjects);
    };
    DeskEditHooks().CenterObjects = [] { CenterObjects(2, true, nullptr, nullptr); };
}

} // namespace meridal
