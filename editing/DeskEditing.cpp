/*
 * Finds, selects, moves, turns and reorders the placements in lpCNCObjs and draws the frames
 * around the selected ones. Array order is drawing order, so hit tests run from the end and
 * raising a placement shifts entries, which makes indices held elsewhere stale. Frames are drawn
 * in an inverting mode: they have to be taken off while the old positions and Selected flags still
 * hold, and put back after the change. Placements are handed the shared view DIS before their
 * screen rectangles are asked for. InstallDeskEditing exposes all this to the desk as hooks that
 * name placements by index.
 */
#include "editing/DeskEditing.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "editing/DeskSelection.h"
#include "editing/ObjectCommands.h"
#include "foundation/ColorMap.h"
#include "foundation/Console.h"
#include "geometry/LayerDraw.h"
#include "desk/BatchDraw.h"
#include "desk/Canvas.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "appcore/CloseQuery.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"

namespace {

uint32_t SelectionColour() {
    // The map is searched at each call, so a changed entry counts from the next frame drawn;
    // without the entry the fixed colour below is used.
    for (const COLOR_MAP_ENTRY& e : color_map)
        if (e.name && std::string_view(e.name) == "Selection rectangle")
            return e.color;
    return 0x0000FF;
}

// Sorts the edges, so left 50 and right 10 become 10 to 50. The two-point constructor of QRect
// takes both corners as inside the rectangle.
QRect ToQRect(const tagRECT& r) {
    return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
                 QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)));
}

// On false, out keeps its old value, so callers must test the result before using it.
bool ScreenRectOf(CNCObj* obj, QRect& out, int32_t margin) {
    tagRECT r{};
    obj->SetDIS(&DIS);
    if (!obj->GetScreenRect_Ex(r, margin, margin, false))
        return false;
    out = ToQRect(r);
    return true;
}

bool GroupScreenRect(CNCObjGroup* g, QRect& out, int32_t margin) {
    tagRECT r{};
    int count = 0;
    if (!g || !g->GetScreenRect(r, margin, margin, count))
        return false;
    out = ToQRect(r);
    return true;
}

// Above 0 the two repaint helpers return at once. Nothing here remembers the request, so it is
// dropped and not postponed.
bool DrawingSuspended() {
    return Idle_Loop_Counter > 0;
}

void Repaint(const QRect& r) {
    if (DrawingSuspended())
        return;
    if (const auto& invalidate = meridal::SurfaceInvalidateHook())
        invalidate(r);
}

void RepaintAll() {
    if (DrawingSuspended())
        return;
    // Reaches from -2^28 to about 2^28 on both axes: larger than a view, yet small enough that
    // left plus width stays within 32 bits.
    if (const auto& invalidate = meridal::SurfaceInvalidateHook())
        invalidate(QRect(-(1 << 28), -(1 << 28), 1 << 29, 1 << 29));
}

// The panorama draws every placement where it lies.
void RepaintPanorama() {
    if (const auto& panorama = meridal::ObjectLoaderHooks().InvalidatePanorama)
        panorama();
}

// Edges count as inside: 10 to 20 fits a band of 10 to 20, while 9 to 20 does not.
bool Inside(const QRect& inner, const QRect& band) {
    return inner.left() >= band.left() && inner.right() <= band.right() &&
           inner.top() >= band.top() && inner.bottom() <= band.bottom();
}

} // namespace

// The width is in mils, hence the division by 1000: 10 mil at 1000 DPI are 10 dots. The zoom is
// passed on separately.
int32_t SelectionHitMargin() {
    // The insulation tool of "RouteTool[mil]" in dots at the working resolution.
    const double tool = DIS.ToolWidth2 * DIS.DPI / 1000.0;
    return meridal::HitMargin(tool, DIS.Zoom);
}

// Covers only the place where the placement lies now. After a move the place it left needs a
// repaint of its own.
void InvalidateCNCObj(CNCObj* obj) {
    if (!obj || DrawingSuspended() || fTerminateApplication)
        return;
    QRect r;
    if (ScreenRectOf(obj, r, SelectionHitMargin() + 1))
        Repaint(r);
}

// Tests the bounding rectangle widened by the margin, not the drawn shape, so a click in an empty
// corner still hits. Type -1 accepts any placement, 5 also accepts 6, and other values must match
// exactly.
CNCObj* FindObjectAtPosition(int32_t x, int32_t y, int32_t type, bool includeHidden) {
    const int32_t m = SelectionHitMargin();
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || (!includeHidden && !obj->Visible))
            continue;
        if (type == 5) {
            if (obj->ObjectType != 5 && obj->ObjectType != 6)
                continue;
        } else if (type != -1 && obj->ObjectType != type) {
            continue;
        }
        QRect r;
        if (ScreenRectOf(obj, r, m) && r.contains(x, y))
            return obj;
    }
    return nullptr;
}

// The result is the group the placement belongs to, not a sign of success: a single placement
// gives null even when it has just been selected.
CNCObjGroup* SelectObjectOrGroup(CNCObj* obj) {
    if (!obj)
        return nullptr;
    if (CNCObjGroup* g = FindGroupFromObject(obj)) {
        if (g->Selected)
            return g;
        // The flag has to be set before the frame is drawn, because DrawGroupObject ignores a
        // group that is not selected.
        g->SetSelected(true);
        if (meridal::Overlay(ovGroupObjects).Shown)
            DrawGroupObject(g);
        return g;
    }
    // A placement that is already selected must not get this far: a second frame in the inverting
    // mode would erase the first.
    if (obj->GroupLevel != 0 || obj->Selected)
        return nullptr;
    BringToTopCNCObj(obj, true);
    obj->Selected = 1;
    if (obj->Visible && meridal::Overlay(ovSelectedObjects).Shown)
        DrawSelectedObject(obj);
    return nullptr;
}

bool BringToTopCNCObj(CNCObj* obj, bool repaint) {
    const int32_t i = FindCNCObjIndex(obj);
    if (i < 0 || i == cncObjs_Items - 1)
        return false;
    // Moves one entry to the end and closes the gap, the others keeping their order: raising B in
    // A B C D gives A C D B.
    std::rotate(lpCNCObjs + i, lpCNCObjs + i + 1, lpCNCObjs + cncObjs_Items);
    if (repaint && !DrawingSuspended()) {
        QRect r;
        if (ScreenRectOf(obj, r, SelectionHitMargin()))
            Repaint(r);
    }
    // The tree lists the drawing order. A panel selects its boards one by
    // one and rebuilds the tree once when it has grouped them.
    if (!fCloning)
        meridal::CallEditHook(meridal::ObjectEditHooks().buildTreeViewObjects);
    return true;
}

void HideSelectionOverlays() {
    meridal::HideOverlay(ovSelectedObjects);
    meridal::HideOverlay(ovGroupObjects);
}

void ShowSelectionOverlays() {
    meridal::ShowOverlay(ovSelectedObjects);
    meridal::ShowOverlay(ovGroupObjects);
}

void ClearSelectedObjects(bool redraw) {
    if (CountSelectedObjects() == 0)
        return;
    // The frames go first, while the flags still tell which ones are drawn. With redraw false the
    // caller has to look after them.
    if (redraw)
        HideSelectionOverlays();
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i])
            lpCNCObjs[i]->Selected = 0;
    ClearSelectedGroupObjects();
    if (redraw)
        ShowSelectionOverlays();
}

void SelectAllObjects(bool redraw) {
    if (redraw)
        HideSelectionOverlays();
    FormCNC_SelectAllObjects(false);
    if (redraw)
        ShowSelectionOverlays();
}

int32_t CountSelectedObjects() {
    int32_t n = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Selected)
            ++n;
    return n;
}

// Makes the selection of the visible items match the band, dropping those not wholly inside it.
// Hidden placements, and those without a screen rectangle, keep their state. A group is judged by
// its whole rectangle, so each of its members reaches the same answer, and the Selected tests let
// only the first one change and draw it.
void SelectObjectsInRect(const QRect& band) {
    const bool framesShown = meridal::Overlay(ovSelectedObjects).Shown;
    const bool groupsShown = meridal::Overlay(ovGroupObjects).Shown;
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Visible)
            continue;
        CNCObjGroup* g = FindGroupFromObject(obj);
        QRect r;
        if (!(g ? GroupScreenRect(g, r, 0) : ScreenRectOf(obj, r, 0)))
            continue;
        if (Inside(r, band)) {
            if (g) {
                if (!g->Selected) {
                    g->SetSelected(true);
                    if (g->Level == 0 && groupsShown)
                        DrawGroupObject(g);
                }
            } else if (!obj->Selected) {
                if (framesShown && obj->GroupLevel == 0)
                    DrawSelectedObject(obj);
                obj->Selected = 1;
            }
        } else if (g) {
            if (g->Selected) {
                // Drawing again erases the frame. It has to come before SetSelected(false), since
                // DrawGroupObject does nothing for an unselected group.
                if (g->Level == 0 && groupsShown)
                    DrawGroupObject(g);
                g->SetSelected(false);
            }
        } else if (obj->Selected) {
            if (framesShown && obj->GroupLevel == 0)
                DrawSelectedObject(obj);
            obj->Selected = 0;
        }
    }
}

// Drawing the same rectangle twice restores the pixels, so one function both shows and erases. Pen
// style 1 is dashed, any other solid, and dashing is left off afterwards.
void DrawSelectionRect(uint32_t colour, const QRect& r, int32_t penStyle) {
    EndDraw(false);
    TCanvas* c = CurrentCanvas();
    if (!c)
        return;
    const uint32_t oldColour = CurrentPenColor();
    const int32_t oldWidth = CurrentPenWidth();
    const uint8_t oldMode = CurrentPenMode();
    SetCurrentPenColor(colour);
    SetCurrentPenWidth(0);
    SetCurrentPenMode(pmNotXor);
    c->SetPenDashed(penStyle == 1);
    MoveTo_Ex2(r.left(), r.top());
    LineTo_Ex2(r.right(), r.top());
    LineTo_Ex2(r.right(), r.bottom());
    LineTo_Ex2(r.left(), r.bottom());
    LineTo_Ex2(r.left(), r.top());
    // Ends the batch while the frame's pen is still set; only then may the old mode, width and
    // colour return.
    EndDraw(false);
    c->SetPenDashed(false);
    SetCurrentPenMode(oldMode);
    SetCurrentPenWidth(oldWidth);
    SetCurrentPenColor(oldColour);
}

// Does not look at Selected, so callers may draw before or after changing the flag. To erase, the
// placement and the view must be as they were when the frame was drawn.
void DrawSelectedObject(CNCObj* obj) {
    QRect r;
    if (obj && ScreenRectOf(obj, r, 0))
        DrawSelectionRect(SelectionColour(), r, 0);
}

void DrawSelectedObjects() {
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        // Placements inside a group are passed over here, as the group has one common frame drawn
        // by DrawGroupObjects.
        if (obj && obj->Selected && obj->Visible && obj->GroupLevel == 0)
            DrawSelectedObject(obj);
    }
}

// True means the group is selected and at level 0, even if no rectangle could be had and nothing
// was drawn.
bool DrawGroupObject(CNCObjGroup* g) {
    if (!g || g->Level != 0 || !g->Selected)
        return false;
    QRect r;
    if (GroupScreenRect(g, r, 0))
        DrawSelectionRect(SelectionColour(), r, 0);
    return true;
}

bool DrawGroupObjects() {
    if (!lpArrayGroup)
        return false;
    for (int32_t i = 0; i < GetArrayGroupCount(); ++i)
        if (CNCObjGroup* g = GetArrayGroup(i); g && g->Level == 0 && g->Selected)
            DrawGroupObject(g);
    return true;
}

// Builds two boxes in one pass: rect in screen pixels with the margins, and the desk box in dots
// without them. When nothing is found, rect becomes null and the four numbers are left as they
// were.
bool GetSelectedObjectRect_Ex(QRect& rect, double& width, double& height, double& minX,
                              double& minY, int32_t marginX, int32_t marginY) {
    bool have = false;
    QRect acc;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Selected)
            continue;
        tagRECT r{};
        obj->SetDIS(&DIS);
        DOUBLE_RECT d{};
        // A placement that fails either query is skipped whole, so both boxes cover the same
        // placements.
        if (!obj->GetScreenRect_Ex(r, marginX, marginY, false) || !obj->GetRect(&d))
            continue;
        const QRect q = ToQRect(r);
        const double l = std::min(d.left, d.right), rr = std::max(d.left, d.right);
        const double t = std::min(d.top, d.bottom), b = std::max(d.top, d.bottom);
        if (!have) {
            acc = q;
            x0 = l, x1 = rr, y0 = t, y1 = b;
        } else {
            acc |= q;
            x0 = std::min(x0, l), x1 = std::max(x1, rr);
            y0 = std::min(y0, t), y1 = std::max(y1, b);
        }
        have = true;
    }
    if (!have) {
        rect = QRect();
        return false;
    }
    rect = acc;
    // Sizes are rounded to whole dots, halves upward: 120.5 becomes 121 and 120.4 becomes 120. The
    // minimum corner is not rounded.
    width = std::floor(x1 - x0 + 0.5);
    height = std::floor(y1 - y0 + 0.5);
    minX = x0;
    minY = y0;
    return true;
}

void SelectionChangeNotification() {
    const auto& hooks = meridal::ObjectEditHooks();
    meridal::CallEditHook(hooks.closeFormFilterPNP);
    if (hooks.isObjectsPNP)
        hooks.isObjectsPNP();
    // Counts up with each change, but an empty desk sets it back to 0 and so no longer counts as
    // changed.
    if (cncObjs_Items > 0)
        ++ProjectChanged;
    else
        ProjectChanged = 0;
    if (const auto& update = meridal::ObjectLoaderHooks().UpdateButtonStatus)
        update();
}

// Takes dots and only shifts positions. Frames and repainting are left to the caller, unlike in
// MoveSelectedObjects.
void MoveSelectedObjectsDots(double dx, double dy) {
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (obj && obj->Selected)
            obj->SetPos(obj->PosX + dx, obj->PosY + dy, false);
    }
}

bool MoveSelectedObjects(double dx, double dy) {
    SelectionChangeNotification();
    bool any = false;
    HideSelectionOverlays();
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Selected)
            continue;
        // The distance comes in inches and positions are dots: 0.5 at 1000 DPI moves by 500.
        obj->SetPos(obj->PosX + dx * DIS.DPI, obj->PosY + dy * DIS.DPI, false);
        any = true;
    }
    if (any) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i])
                lpCNCObjs[i]->SetDIS(&DIS);
        // The whole surface is repainted, as both the places left and the places reached have
        // changed.
        RepaintAll();
        RepaintPanorama();
    }
    ShowSelectionOverlays();
    return any;
}

bool GetRotationCenter(double& x, double& y) {
    QRect r;
    double w = 0, h = 0, minX = 0, minY = 0;
    const int32_t m = SelectionHitMargin();
    if (!GetSelectedObjectRect_Ex(r, w, h, minX, minY, m, m))
        return false;
    // Adds half the rounded size to the unrounded corner: minX 100 and width 51 give 125.5. The
    // margin widens only the screen rectangle, which is not used here.
    x = minX + w / 2;
    y = minY + h / 2;
    return true;
}

bool RotateSelectedObjects(double angle, double cx, double cy) {
    bool any = false;
    HideSelectionOverlays();
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Selected)
            continue;
        obj->SetDIS(&DIS);
        // All placements turn about the same point in desk dots, so the selection keeps its
        // arrangement instead of each one spinning in place.
        obj->Rotate(angle, cx, cy);
        any = true;
    }
    if (any) {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i])
                lpCNCObjs[i]->SetDIS(&DIS);
        RepaintAll();
        RepaintPanorama();
    }
    ShowSelectionOverlays();
    return any;
}

bool RotateSelectedObjects(double angle) {
    double cx = 0, cy = 0;
    // The centre is worked out once, before anything turns, because turning changes the extents it
    // is derived from.
    if (!GetRotationCenter(cx, cy))
        return false;
    return RotateSelectedObjects(angle, cx, cy);
}

// Puts the selected placements first and keeps the order within both halves: A b C d with b and d
// selected becomes b d A C. Null entries are dropped on the way.
bool MoveSelectedToBottom(bool testOnly) {
    if (cncObjs_Items < 2)
        return false;
    std::vector<CNCObj*> order;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && lpCNCObjs[i]->Selected)
            order.push_back(lpCNCObjs[i]);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i] && !lpCNCObjs[i]->Selected)
            order.push_back(lpCNCObjs[i]);
    // An unchanged order means there is nothing to do. The size is compared too, since a null
    // entry at the end would otherwise go unnoticed: A, null gives a matching list of 1 against a
    // count of 2.
    if (std::equal(order.begin(), order.end(), lpCNCObjs) &&
        static_cast<int32_t>(order.size()) == cncObjs_Items)
        return false;
    // The question is answered before the undo step is stored, so asking changes nothing.
    if (testOnly)
        return true;
    // Stored before the array is rewritten, so that the undo step holds the old order.
    Undo_Store(11, false);
    HideSelectionOverlays();
    std::copy(order.begin(), order.end(), lpCNCObjs);
    // Clears the slots freed by dropped nulls and the one after the old end, within the array's
    // limit: 5 entries with one null leave 4, and slots 4 and 5 are cleared.
    for (int32_t i = static_cast<int32_t>(order.size()); i <= cncObjs_Items && i <= kMaxCNCObjs;
         ++i)
        lpCNCObjs[i] = nullptr;
    cncObjs_Items = static_cast<int32_t>(order.size());
    if (CountSelectedObjects() > 0) {
        // No null test is needed here, as the array was just rebuilt from non-null entries. The
        // frames are already hidden, so the flags can simply be cleared.
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            lpCNCObjs[i]->Selected = 0;
        ClearSelectedGroupObjects();
    }
    ShowSelectionOverlays();
    RepaintAll();
    return true;
}

namespace meridal {

void InstallDeskEditing() {
    auto& h = DeskEditHooks();
    // Turns an index outside the array into null, which the functions it feeds accept. Selecting
    // may raise a placement to the end, so the desk has to look its index up again afterwards.
    auto at = [](int32_t i) -> CNCObj* {
        return i >= 0 && i < cncObjs_Items ? lpCNCObjs[i] : nullptr;
    };
    h.FindObjectAtPosition = [](int32_t x, int32_t y, int32_t type, bool hidden) {
        return FindCNCObjIndex(FindObjectAtPosition(x, y, type, hidden));
    };
    h.ObjectType = [at](int32_t i) {
        const CNCObj* o = at(i);
        return o ? o->ObjectType : -1;
    };
    h.SelectObjectOrGroup = [at](int32_t i) { SelectObjectOrGroup(at(i)); };
    h.ClearSelectedObjects = &ClearSelectedObjects;
    h.SelectAllObjects = &SelectAllObjects;
    h.CountSelectedObjects = &CountSelectedObjects;
    h.PlacementCount = [] { return cncObjs_Items; };
    h.SelectObjectsInRect = &SelectObjectsInRect;
    h.GetSelectedObjectRect = [](QRect& screen, double& minX, double& minY, double& w, double& hgt,
                                 int32_t margin) {
        // The hook lists the corner before the size, GetSelectedObjectRect_Ex the size before the
        // corner. All four are doubles, so a mix-up would compile without complaint.
        return GetSelectedObjectRect_Ex(screen, w, hgt, minX, minY, margin, margin);
    };
    h.MoveSelectedDots = &MoveSelectedObjectsDots;
    h.NeedFullRepaint = [](const QRect& r) { return meridal::IsNeedFullRepaint(r); };
    h.MoveSelectedObjects = [](double dx, double dy) { return MoveSelectedObjects(dx, dy); };
    h.RotateSelectedObjects = [](double a) { return RotateSelectedObjects(a); };
    h.DeleteSelectedObjects1 = [] {
        // The frames are hidden while the placements they surround still exist; after the deletion
        // their rectangles could no longer be worked out.
        HideSelectionOverlays();
        const bool done = DeleteSelectedObjects(true, true, false);
        ShowSelectionOverlays();
        RepaintAll();
        return done;
    };
    h.MoveSelectedToBottom = [] { return MoveSelectedToBottom(false); };
    h.ProjectChangedNotify = &SelectionChangeNotification;
    // The same formula as in SelectionHitMargin; the two have to change together.
    h.ToolSizeDots = [] { return DIS.ToolWidth2 * DIS.DPI / 1000.0; };
    h.SafeBorderInch = [] { return SafeBorder; };
    h.UndoStore = [](int32_t type) { return Undo_Store(static_cast<unsigned long>(type), false); };
    h.CanUndo = [] { return IsPossible_Undo_Undo(); };
    h.CanRedo = [] { return IsPossible_Redo_Redo(); };
    h.Undo = [] { return Undo_Undo(); };
    h.Redo = [] { return Redo_Redo(); };
    h.IsSpecialUndo = [] { return IsSpecialUndoType(); };
    h.UndoMenuName = [] {
        const char* name = Get_Menu_Undo_Type_Name();
        // A std::string must not be built from a null pointer, so a missing name becomes an empty
        // one.
        return std::string(name ? name : "");
    };
    h.DrawSelectedObjects = &DrawSelectedObjects;
    h.DrawGroupObjects = [] { DrawGroupObjects(); };
}

} // namespace meridal
