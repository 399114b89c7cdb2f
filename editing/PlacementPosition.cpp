/*
 * Computes where content lands on the desk: at its centre, exactly over another layer of the same
 * board, or at the machine's zero corner. Results are desk dots, made from settings in inches
 * times DIS.DPI, and reach the placement through SetPos. InstallBoardEditing hands three of these
 * functions to the loaders, which call them through hooks.
 */
#include "editing/PlacementPosition.h"

#include <algorithm>

#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/Undo.h"
#include "editing/ObjectCommands.h"
#include "desk/DeskExtents.h"
#include "settings/MachineSettings.h"
#include "settings/SetupValues.h"

bool CenterCNCObj(double w, double h, double* x, double* y) {
    // Half of the free space, cut off at 0 for content larger than the desk. At 1000 dots per
    // inch, a width of 4000 on a 12 inch desk gives x = 4000, while 14000 would give -1000 and
    // becomes 0. For y the desk offsets are added before the cut.
    const double dpi = DIS.DPI;
    if (x)
        *x = std::max(0.0, (DIS.DeskWidth * dpi - w) * 0.5);
    if (y)
        *y = std::max(0.0, (DIS.DeskHeight * dpi - h) * 0.5 +
                               (Desk_Offset_Y_Top + Desk_Offset_Y_Bottom) * dpi);
    return true;
}

bool SetOffsetCNCObjFromCNCObj(CNCObj* source, CNCObj* target) {
    if (!source || !target || !source->Content || !target->Content ||
        !source->Content->Vector1 || !target->Content->Vector1)
        return false;
    // A polyline drawing is drawn with the pen's width around its origin; the
    // insulation tool in desk dots takes that width out and puts it back.
    const double c = DIS.ToolWidth;
    double x = source->Content->Vector1->OffsetX;
    double y = source->Content->Vector1->OffsetY;
    // Source and target are adjusted separately, so any mix works. With c = 10 and a source
    // drawing at 100, a plain target gets 90 and a target drawing gets 100 again.
    if (source->Content->PNCClass) {
        x -= c;
        y -= c;
    }
    CNCVector* layer = target->Content->Vector1;
    layer->OffsetX = x;
    layer->OffsetY = y;
    target->SetDIS(&DIS);
    if (target->Content->PNCClass) {
        layer->OffsetX += c;
        layer->OffsetY += c;
    }
    target->SetPos(source->PosX, source->PosY, false);
    // While cloning, no repaint is requested for the single placement.
    if (!fCloning)
        if (auto invalidate = meridal::CNCObjHooks().InvalidateCNCObj)
            invalidate(target);
    return true;
}

bool SetPositionCNCObj(double, double, double* px, double* py) {
    if (px && *px < 0)
        *px = 0;
    if (py && *py < 0)
        *py = 0;
    return true;
}

void SetFirstObjectOffset(const SPECIAL_OBJECT_OFFSET_STRUCT* request, CNCObj* obj) {
    if (request && obj)
        obj->SetPos(request->X, request->Y, request->Shift != 0);
}

bool RotateObjects(const SPECIAL_OBJECT_OFFSET_STRUCT* request) {
    if (!request || request->Angle == 0)
        return false;
    // The group turns before the single placement, both about the same point.
    if (request->Group)
        request->Group->Rotate(request->Angle, request->X, request->Y);
    if (request->Obj)
        request->Obj->Rotate(request->Angle, request->X, request->Y);
    return true;
}

bool Move2Zero(CNCObj* obj) {
    if (!obj || !obj->Content || !obj->Content->Vector1)
        return false;
    const double dpi = DIS.DPI;
    // A polyline drawing already carries the pen's width in its outline.
    const double m = obj->Content->PNCClass ? 0.0 : dpi * mtts_insulate_tool[0].Diameter;
    const double offX = obj->Content->Vector1->OffsetX;
    const double offY = obj->Content->Vector1->OffsetY;
    // The layer offset is subtracted so that the layer's origin, not the placement's, meets the
    // zero point. With all offsets and origins 0, a 9 inch desk, 1000 dots per inch and a 0.01
    // inch tool, x is -10 and y is 9000 - 10 = 8990, near the lower edge because Y runs downward.
    const double x = ImportOriginX * dpi - offX - m;
    const double y = (Desk_Offset_Y_Top + Desk_Offset_Y_Bottom) * dpi + GetDeskHeight() * dpi -
                     Get_ATC_Offset_Y() * dpi - offY - m - ImportOriginY * dpi;
    obj->SetPos(x, y, false);
    return true;
}

bool Move2Zero(CNCObj* const* list, int count) {
    if (!list)
        return false;
    // A list holding only nulls returns here, before an undo record is written for nothing.
    bool present = false;
    for (int i = 0; i < count; ++i)
        present |= list[i] != nullptr;
    if (!present)
        return false;
    Undo_Store(1, false);
    bool moved = false;
    // The call stands on the right of |=, so it runs for each entry whatever the earlier ones
    // returned.
    for (int i = 0; i < count; ++i)
        moved |= Move2Zero(list[i]);
    if (moved)
        InvalidateDesk();
    return moved;
}

namespace meridal {
void InstallBoardEditing() {
    // The lambda selects the list form of the two Move2Zero overloads.
    ObjectLoaderHooks().Move2Zero = [](CNCObj* const* list, int count) {
        return Move2Zero(list, count);
    };
    ContentJobHooks().CenterCNCObj = &CenterCNCObj;
    ObjectLoaderHooks().SetOffsetCNCObjFromCNCObj = &SetOffsetCNCObjFromCNCObj;
}
} // namespace meridal
