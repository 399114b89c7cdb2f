/*
 * Copies the selected placements, either once beside the originals or as a grid with fiducials,
 * and can group the result. FinishCloningRequest checks a request and stores its values in the
 * globals that the settings functions load and save. CloneSelectedObjects then sets the fiducials
 * and calls CloneSelectedObjects_Ex for the grid cells; that function and the single clone command
 * share EdgeFlags and CloneWalk. To group a panel, take the list from CopySelectedObjects before
 * cloning and pass it to GroupClonnedObjects_Ex afterwards, since whatever is missing from that
 * list is treated as part of the panel.
 */
#include "editing/Cloning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "editing/DeskEditing.h"
#include "editing/InsertObjects.h"
#include "editing/ObjectCommands.h"
#include "foundation/BusyCursor.h"
#include "foundation/Settings.h"
#include "appcore/SettingsRows.h"
#include "desk/DeskMouse.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObjGroup.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"

int32_t cloning_mode = 1;
double clonning_panel_size_x = 10.8, clonning_panel_size_y = 7.8;
double clonning_panel_space_x = 0.25, clonning_panel_space_y = 0.25;
double clonning_distance_x = 0.15, clonning_distance_y = 0.15;
double clonning_offset_x = 0, clonning_offset_y = 0;
char clonning_fiducial_target_filename[261] = "Target 3";
double clonning_hole_diameter = 0.0394;
double clonning_panel_fiducial_offset_x = 0.1, clonning_panel_fiducial_offset_y = 0.1;
double clonning_panel_fiducial_hole_offset_x = 0.1, clonning_panel_fiducial_hole_offset_y = 0.1;
int32_t clonning_copies_x = 2, clonning_copies_y = 2;
// Bit 1 asks for targets and bit 2 for holes, so 3 means both.
int32_t cloning_panel_fiducials = 3;
int32_t cloning_create_group = 1;
bool fCenterObjectsPanel = true;
// While this is 0, SaveCloningSettings writes nothing; loading resets it.
int32_t cloning_dialog_openings = 0;

namespace {

using meridal::CallEditHook;

constexpr const char* kSection = SZ_OPT_PANELIZATION;

struct DoubleRow {
    const char* key;
    double* value;
};

// Loading and saving both walk this table, so a new length needs one row here. The keys name
// stored values, so renaming one loses touch with what was saved under the old key.
const DoubleRow kDoubleRows[] = {
    {"PanelSizeX[in]", &clonning_panel_size_x},
    {"PanelSizeY[in]", &clonning_panel_size_y},
    {"PanelSpaceX[in]", &clonning_panel_space_x},
    {"PanelSpaceY[in]", &clonning_panel_space_y},
    {"ObjDistanceX[in]", &clonning_distance_x},
    {"ObjDistanceY[in]", &clonning_distance_y},
    {"ObjOffsetX[in]", &clonning_offset_x},
    {"ObjOffsetY[in]", &clonning_offset_y},
    {"HS[in]", &clonning_hole_diameter},
    {"PFOffsetX", &clonning_panel_fiducial_offset_x},
    {"PFOffsetY", &clonning_panel_fiducial_offset_y},
    {"PFHOffsetX", &clonning_panel_fiducial_hole_offset_x},
    {"PFHOffsetY", &clonning_panel_fiducial_hole_offset_y},
};

template <typename F> void CallLoader(F f) {
    if (f)
        f();
}

// Whether count lies in 0..limit and is a whole number.
bool CountInRange(double n) {
    // NaN and infinity fail as well, and the upper limit keeps the later cast to int32_t defined.
    return std::isfinite(n) && n >= 0 && n <= kPanelPlacementLimit;
}

// The step divides the panel size, so zero would give no finite count and a negative step a
// negative one.
bool StepUsable(double step) {
    return std::isfinite(step) && step > 0;
}

// The desk rectangle (dots) of an item for the edge rule.
bool ItemRect(CNCObj* obj, DOUBLE_RECT& r) {
    // A grouped placement is judged by its group's rectangle, because the group is cloned and
    // moved as one piece.
    if (CNCObjGroup* g = FindGroupFromObject(obj))
        return g->GetRect_Ex(r);
    obj->SetDIS(nullptr);
    return obj->GetRect_Ex(&r, false);
}

// Which offsets the far desk edges turn back: bit 1 X, bit 2 Y.
int32_t EdgeFlags() {
    const double dpi = DIS.DPI;
    const double right = DIS.DeskWidth * dpi - (Desk_Offset_X_Left + Desk_Offset_X_Right) * dpi;
    const double far = DIS.DeskHeight * dpi;
    int32_t flags = 0;
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        DOUBLE_RECT r;
        if (!obj || !obj->Selected || !ItemRect(obj, r))
            continue;
        // One item past the limit turns the step for the whole selection, which keeps the copies
        // arranged like the originals. Taking the larger edge makes the test work for a rectangle
        // stored either way round.
        if (std::max(r.left, r.right) > right)
            flags |= 1;
        if (std::max(r.top, r.bottom) > far)
            flags |= 2;
    }
    return flags;
}

// The walk of both clone commands, from the top; copies are appended above
// the walk's start and never visited. selectCopies: the command's copies
// take the selection, a panel's are left unselected.
int32_t CloneWalk(double dxDots, double dyDots, bool selectCopies) {
    int32_t cloned = 0;
    for (int32_t i = std::min(cncObjs_Items, kMaxCNCObjs) - 1; i >= 0; --i) {
        CNCObj* obj = lpCNCObjs[i];
        if (!obj || !obj->Selected)
            continue;
        if (CNCObjGroup* top = FindGroupFromObject(obj)) {
            // Nothing else in the walk remembers that this group has been handled, so the
            // deselection must reach its remaining members before the walk meets them; otherwise
            // the group would be cloned again for them.
            top->SetSelected(false);
            CNCObjGroup* clone = CNCObjGroupClone(top);
            if (!clone)
                continue;
            clone->SetSelected(selectCopies);
            // A group is handed the shift alone, while the single placement below is handed its
            // finished position.
            clone->SetPos(dxDots, dyDots);
            if (selectCopies)
                InvalidateCNCObjGroup(clone);
            // A whole group counts as one, however many placements it holds.
            ++cloned;
        } else if (obj->GroupLevel == 0) {
            auto* copy = new CNCObj(obj);
            obj->Selected = 0;
            // When the table refuses the copy it still belongs to this function, so it is deleted
            // and not counted.
            if (!AddCNCObj(copy)) {
                delete copy;
                continue;
            }
            copy->Selected = selectCopies ? 1 : 0;
            copy->Visible = obj->Visible;
            copy->SetPos(obj->PosX + dxDots, obj->PosY + dyDots, false);
            if (selectCopies)
                InvalidateCNCObj(copy);
            ++cloned;
        }
    }
    return cloned;
}

void AfterTableChange() {
    CallEditHook(meridal::ObjectEditHooks().buildTreeViewObjects);
    CallLoader(meridal::ObjectLoaderHooks().UpdateButtonStatus);
}

} // namespace

// The current values are passed as defaults, so a key that is absent keeps what the variable
// already holds. Mode and CNG are reduced to 0 or 1.
void LoadCloningSettings() {
    cloning_dialog_openings = 0;
    cloning_mode = GetInt_INI(kSection, "Mode", cloning_mode) != 0 ? 1 : 0;
    for (const DoubleRow& r : kDoubleRows)
        *r.value = GetDouble_INI(kSection, r.key, *r.value);
    // The name is read into a separate buffer because the global itself is passed as the default,
    // and source and destination should not overlap.
    char name[261] = {};
    GetString_INI(kSection, "FFN", name, sizeof name, clonning_fiducial_target_filename);
    std::memcpy(clonning_fiducial_target_filename, name, sizeof name);
    clonning_fiducial_target_filename[260] = 0;
    clonning_copies_x = GetInt_INI(kSection, "Nx", clonning_copies_x);
    clonning_copies_y = GetInt_INI(kSection, "Ny", clonning_copies_y);
    cloning_panel_fiducials = GetInt_INI(kSection, "PF", cloning_panel_fiducials);
    cloning_create_group = GetInt_INI(kSection, "CNG", cloning_create_group) != 0 ? 1 : 0;
}

bool SaveCloningSettings() {
    if (cloning_dialog_openings <= 0)
        return false;
    SetInt_INI(kSection, "Mode", cloning_mode);
    for (const DoubleRow& r : kDoubleRows)
        SetDouble_INI(kSection, r.key, *r.value);
    SetString_INI(kSection, "FFN", clonning_fiducial_target_filename);
    SetInt_INI(kSection, "Nx", clonning_copies_x);
    SetInt_INI(kSection, "Ny", clonning_copies_y);
    SetInt_INI(kSection, "PF", cloning_panel_fiducials);
    SetInt_INI(kSection, "CNG", cloning_create_group);
    return true;
}

void ClearCNCObjsNew() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (lpCNCObjs[i])
            lpCNCObjs[i]->IsNew = 0;
}

// Completes a request and decides whether it may run. The distances, offsets, flags and target
// name are remembered even if the request is then refused, while the panel size and the copy
// counts are remembered after it has passed.
bool FinishCloningRequest(CLONING_OBJECT_STRUCT& q, int32_t selected, int32_t onDesk) {
    q.Valid = 0;
    // A diameter that is not finite becomes the smallest one, 0.004; clamping NaN directly would
    // let it through.
    q.HoleDiameter = std::clamp(std::isfinite(q.HoleDiameter) ? q.HoleDiameter : 0.004, 0.004, 0.5);
    clonning_hole_diameter = q.HoleDiameter;
    clonning_offset_x = q.StepX;
    clonning_offset_y = q.StepY;
    clonning_panel_space_x = q.SpaceX;
    clonning_panel_space_y = q.SpaceY;
    clonning_distance_x = q.DistanceX;
    clonning_distance_y = q.DistanceY;
    clonning_panel_fiducial_offset_x = q.FiducialOffsetX;
    clonning_panel_fiducial_offset_y = q.FiducialOffsetY;
    clonning_panel_fiducial_hole_offset_x = q.FiducialHoleOffsetX;
    clonning_panel_fiducial_hole_offset_y = q.FiducialHoleOffsetY;
    cloning_panel_fiducials = q.FiducialFlags;
    // Copies the full 261 bytes, so the request's name buffer must be at least that long; the next
    // line guarantees the terminator.
    std::memcpy(clonning_fiducial_target_filename, q.TargetFileName,
                sizeof clonning_fiducial_target_filename);
    clonning_fiducial_target_filename[260] = 0;

    // The counts are worked out in double: a zero, negative or tiny step, or
    // a huge edit, must give an invalid request and not an overflowed int.
    double nx = 0, ny = 0;
    bool usable = StepUsable(q.StepX) && StepUsable(q.StepY);
    if (q.Mode == 1) {
        if (usable) {
            // The distance is added back because the last copy needs no gap after it. A 10.8 panel
            // with 0.25 space, 0.15 distance and step 2.15 gives 10.45 / 2.15 = 4.86, so 4 copies.
            // A panel size below 0.0001 leaves the count at 0, which makes the request invalid.
            if (q.PanelSizeX >= 0.0001)
                nx = std::floor((q.PanelSizeX - 2 * q.SpaceX + q.DistanceX) / q.StepX);
            if (q.PanelSizeY >= 0.0001)
                ny = std::floor((q.PanelSizeY - 2 * q.SpaceY + q.DistanceY) / q.StepY);
        }
    } else {
        nx = q.CopiesX;
        ny = q.CopiesY;
    }
    usable = usable && CountInRange(nx) && CountInRange(ny);
    // The cast waits until the range has been checked; an unusable request reports 0 by 0 copies.
    q.CopiesX = usable ? static_cast<int32_t>(nx) : 0;
    q.CopiesY = usable ? static_cast<int32_t>(ny) : 0;
    if (!usable)
        return false;
    const int64_t cells = static_cast<int64_t>(q.CopiesX) * q.CopiesY;
    // One cell is just the original, so normally at least two are needed. With given counts and
    // fiducials, a 1 by 1 grid is accepted, because the fiducials alone are work to do.
    const int64_t least = (q.Mode == 0 && q.FiducialFlags != 0) ? 0 : 1;
    // The product includes the original cell, which is on the desk already, so the limit is kept
    // with a margin. The 64-bit arithmetic stops large counts from overflowing.
    if (q.CopiesX > 0 && q.CopiesY > 0 && cells > least &&
        cells * selected < static_cast<int64_t>(kPanelPlacementLimit) - onDesk)
        q.Valid = 1;
    if (!q.Valid)
        return false;
    clonning_panel_size_x = q.PanelSizeX;
    clonning_panel_size_y = q.PanelSizeY;
    // In the other mode the counts follow from the panel size, so they do not overwrite the copies
    // the user last asked for.
    if (q.Mode == 0) {
        clonning_copies_x = q.CopiesX;
        clonning_copies_y = q.CopiesY;
    }
    return true;
}

// Gathers the extents in dots and converts them to inches at the end. With nothing measured it
// returns false, and the extents then carry no meaning.
bool GetSelectedObjectsDimmensions(DOUBLE_MINMAX_STRUCT& extents, int32_t& count) {
    extents = DOUBLE_MINMAX_STRUCT{};
    count = 0;
    for (int32_t i = cncObjs_Items - 1; i >= 0; --i)
        if (CNCObj* obj = lpCNCObjs[i]; obj && obj->Selected)
            if (update_cncObj_min_max_Ex(obj, &extents))
                ++count;
    const double dpi = DIS.DPI;
    extents.MinX /= dpi;
    extents.MaxX /= dpi;
    extents.MinY /= dpi;
    extents.MaxY /= dpi;
    return count > 0;
}

// Returns the placements that are not selected, as plain pointers without ownership. They are
// sorted because GroupClonnedObjects_Ex looks them up by binary search, and they must stay alive
// until then.
std::vector<CNCObj*> CopySelectedObjects() {
    std::vector<CNCObj*> outside;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* obj = lpCNCObjs[i]; obj && !obj->Selected)
            outside.push_back(obj);
    std::sort(outside.begin(), outside.end());
    return outside;
}

bool CloneSelectedObjectsCommand() {
    if (cncObjs_Items > kCloneTableLimit)
        return false;
    Undo_Store(3, false);
    HideSelectionOverlays();
    // Read before the walk, which deselects the originals and would leave no selection to test.
    const int32_t edges = EdgeFlags();
    const double dpi = DIS.DPI;
    // Copies normally land half an inch right and down; at a far edge they go a quarter inch back
    // instead. At 1000 DPI that is 500 or -250 dots.
    const double dx = (edges & 1) ? -0.25 : 0.5;
    const double dy = (edges & 2) ? -0.25 : 0.5;
    const int32_t cloned = CloneWalk(dx * dpi, dy * dpi, true);
    if (cloned > 0)
        AfterTableChange();
    CallLoader(meridal::ObjectLoaderHooks().UpdateTextInfo);
    return cloned > 0;
}

// Clones the selection for one grid cell, with the shift in inches. It stores no undo record and
// leaves both originals and copies deselected, so a caller that repeats it must restore the
// selection first. At a far edge a shift of 4.3 becomes -2.15.
int32_t CloneSelectedObjects_Ex(double dx, double dy) {
    if (cncObjs_Items > kCloneTableLimit)
        return 0;
    const int32_t edges = EdgeFlags();
    if (edges & 1)
        dx *= -0.5;
    if (edges & 2)
        dy *= -0.5;
    return CloneWalk(dx * DIS.DPI, dy * DIS.DPI, false);
}

std::vector<FIDUCIAL_POINT> FiducialFramePoints(const CLONING_OBJECT_STRUCT& q, bool useHoles,
                                                int32_t edges) {
    // The frame goes round the copies where the grid steps really put them:
    // right and down the desk, or half a step back over the original where
    // a far desk edge turns a step around.
    const double stepX = (edges & 1) ? -0.5 * q.StepX : q.StepX;
    const double stepY = (edges & 2) ? -0.5 * q.StepY : q.StepY;
    // Three copies at step 2 span 4 inches to the right, or -2 when the edge turns the step. The
    // sign decides whether the left or the right side of the frame moves out.
    const double spanX = std::max(q.CopiesX - 1, 0) * stepX;
    const double spanY = std::max(q.CopiesY - 1, 0) * stepY;
    const double left = q.Extents.MinX + std::min(0.0, spanX);
    const double right = q.Extents.MaxX + std::max(0.0, spanX);
    // The extents are machine inches with Y upward; the inserts take desk
    // inches with Y from the desk's upper edge, the way the copies step.
    const double hs = std::floor(GetDeskHeight() * 10000);
    // Turns a height above the lower edge into a distance from the upper one, in whole 1/10000
    // inch: 17.5 on a 20 inch desk gives (200000 - 175000) / 10000 = 2.5.
    auto fromTop = [hs](double up) { return (hs - std::floor(up * 10000 + 0.5)) / 10000; };
    const double top = fromTop(q.Extents.MaxY) + std::min(0.0, spanY);
    const double bottom = fromTop(q.Extents.MinY) + std::max(0.0, spanY);
    const double ox = useHoles ? q.FiducialHoleOffsetX : q.FiducialOffsetX;
    const double oy = useHoles ? q.FiducialHoleOffsetY : q.FiducialOffsetY;
    double x1, x2, y1, y2;
    if (q.Mode == 1) {
        // The panel is centred on the grid.
        const double l = left - (q.PanelSizeX - (right - left)) / 2;
        const double t = top - (q.PanelSizeY - (bottom - top)) / 2;
        // The offset pushes the points outward from the panel's inner margin. For a grid 8.45 wide
        // on a 10.8 panel, space 0.25 and offset 0.1 give x1 = left - 1.175 + 0.25 - 0.1 = left -
        // 1.025.
        x1 = l + q.SpaceX - ox;
        x2 = l + q.PanelSizeX - q.SpaceX + ox;
        y1 = t + q.SpaceY - oy;
        y2 = t + q.PanelSizeY - q.SpaceY + oy;
    } else {
        x1 = left - ox;
        x2 = right + ox;
        y1 = top - oy;
        y2 = bottom + oy;
    }
    const double ym = (y1 + y2) / 2;
    // Two points at mid-height on the left and right sides, then the four corners.
    return {{x1, ym}, {x2, ym}, {x1, y1}, {x1, y2}, {x2, y1}, {x2, y2}};
}

// Lays out the whole panel under a single undo record. The counts and steps are used as they
// stand, so the request should have passed FinishCloningRequest. Returns false when neither
// fiducials nor copies were asked for or made.
bool CloneSelectedObjects(const CLONING_OBJECT_STRUCT& q) {
    ClearCNCObjsNew();
    if (cncObjs_Items > kCloneTableLimit)
        return false;
    CursorWAIT();
    Undo_Store(3, false);
    HideSelectionOverlays();
    // Drawing and undo records stay off while the panel is laid out: the
    // one record above takes the whole panel back.
    fCloning = true;
    int32_t count = 0;
    // The fiducials are not selected, so the edge rule sees the same
    // selection for the frame as for every grid step after it.
    const int32_t edges = EdgeFlags();
    if (q.FiducialFlags & 1) {
        for (const FIDUCIAL_POINT& p : FiducialFramePoints(q, false, edges)) {
            if (q.TargetFileName[0])
                InsertExternalGerber(q.TargetFileName, p.x, p.y);
            else
                InsertTarget(0.1, 0, p.x, p.y);
        }
    }
    if (q.FiducialFlags & 2)
        for (const FIDUCIAL_POINT& p : FiducialFramePoints(q, true, edges))
            InsertHole(q.HoleDiameter / 2, p.x, p.y);
    // Fiducials alone count as a change, so a 1 by 1 panel still gets its redraw and tree rebuild.
    if (q.FiducialFlags & 3)
        count = 1;
    std::vector<std::pair<CNCObj*, uint8_t>> marks;
    std::vector<std::pair<CNCObjGroup*, uint8_t>> groupMarks;
    for (int32_t i = 0; i < q.CopiesX; ++i)
        for (int32_t j = 0; j < q.CopiesY; ++j) {
            // Cell 0, 0 is the original itself.
            if (i == 0 && j == 0)
                continue;
            // CloneSelectedObjects_Ex deselects what it copies, so the flags of placements and
            // groups are noted before the call and put back after it. Without this the second cell
            // would find nothing selected.
            marks.clear();
            groupMarks.clear();
            for (int32_t k = 0; k < cncObjs_Items; ++k)
                marks.emplace_back(lpCNCObjs[k], lpCNCObjs[k]->Selected);
            for (int32_t k = 0; k < GetArrayGroupCount(); ++k)
                if (CNCObjGroup* g = GetArrayGroup(k))
                    groupMarks.emplace_back(g, g->Selected);
            const int32_t before = cncObjs_Items;
            // The shift is measured from the original, not from the previous cell, so errors do
            // not add up along the grid.
            const int32_t made = CloneSelectedObjects_Ex(i * q.StepX, j * q.StepY);
            // Copies sit from the old item count upward; clearing them keeps the next cell from
            // cloning copies of copies.
            for (int32_t k = before; k < cncObjs_Items; ++k)
                lpCNCObjs[k]->Selected = 0;
            for (auto& [g, sel] : groupMarks)
                g->Selected = sel;
            for (auto& [obj, sel] : marks)
                obj->Selected = sel;
            count += made;
        }
    // Switched off before centring and repainting, so that these steps run in the normal state
    // again.
    fCloning = false;
    if (count > 0) {
        if (q.CenterPanel)
            CenterObjects(4, false, nullptr, nullptr);
        InvalidateDesk();
        AfterTableChange();
    }
    ShowSelectionOverlays();
    CallLoader(meridal::ObjectLoaderHooks().UpdateTextInfo);
    CursorARROW();
    ClearCNCObjsNew();
    return count > 0;
}

// Groups what is not in the outside list, which must be sorted as CopySelectedObjects leaves it.
// Placements added after the list was taken, fiducials included, therefore join the group. A null
// list does nothing.
bool GroupClonnedObjects_Ex(const std::vector<CNCObj*>* outside) {
    if (!outside)
        return false;
    // The panel's own record only removes the copies; without a record of
    // the grouping an undo would leave the first board in a group of one.
    Undo_Store(4, false);
    fCloning = true;
    HideSelectionOverlays();
    // Starts from an empty selection, because the group is built from whatever is selected at the
    // end of the walk.
    ClearSelectedObjects(false);
    CNCObj* last = nullptr;
    // Selecting an ungrouped placement brings it to the top of the table, so
    // the walk goes over a copy of the order and meets every placement once.
    const std::vector<CNCObj*> order(lpCNCObjs, lpCNCObjs + cncObjs_Items);
    for (CNCObj* obj : order) {
        if (std::binary_search(outside->begin(), outside->end(), obj)) {
            obj->Selected = 0;
            continue;
        }
        SelectObjectOrGroup(obj);
        obj->Selected = 1;
        last = obj;
    }
    const bool made = CreateGroupFromSelected();
    fCloning = false;
    // The selections above reordered the table without rebuilding the tree.
    CallEditHook(meridal::ObjectEditHooks().buildTreeViewObjects);
    InvalidateDesk();
    // The selection used for grouping is dropped, and one panel member is then passed on so that
    // the group it belongs to can be selected.
    ClearSelectedObjects(true);
    if (last)
        SelectObjectOrGroup(last);
    ShowSelectionOverlays();
    return made;
}

namespace meridal {

// Connects the clone command and the settings functions to their hooks; the lambdas drop the
// functions' results, so a refused clone or a skipped save is not reported through them.
void InstallCloning() {
    DeskEditHooks().CloneSelectedObjects = [] { CloneSelectedObjectsCommand(); };
    auto& settings = GetSettingsHooks();
    settings.loadCloningSettings = [] { LoadCloningSettings(); };
    settings.saveCloningSettings = [] { SaveCloningSettings(); };
}

} // namespace meridal
