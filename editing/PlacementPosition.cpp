#include "editing/PlacementPosition.h"

#include <algorithm>

#include "geometry/CNCVector.h"
#include "mainwindow/draw/DrawInfo.h"
#include "mainwindow/settings/SettingsGlobals.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"

bool CenterCNCObj(double w, double h, double* x, double* y) {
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
    if (!fCloning)
        if (auto invalidate = meridal::CNCObjHooks().InvalidateCNCObj)
            invalidate(target);
    return true;
}

namespace meridal {
void InstallBoardEditing() {
    ContentJobHooks().CenterCNCObj = &CenterCNCObj;
    ObjectLoaderHooks().SetOffsetCNCObjFromCNCObj = &SetOffsetCNCObjFromCNCObj;
}
} // namespace meridal
