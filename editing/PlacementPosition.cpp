#include "editing/PlacementPosition.h"

#include <algorithm>

#include "mainwindow/draw/DrawInfo.h"
#include "mainwindow/settings/SettingsGlobals.h"
#include "project/ContentJobs.h"

bool CenterCNCObj(double w, double h, double* x, double* y) {
    const double dpi = DIS.DPI;
    if (x)
        *x = std::max(0.0, (DIS.DeskWidth * dpi - w) * 0.5);
    if (y)
        *y = std::max(0.0, (DIS.DeskHeight * dpi - h) * 0.5 +
                               (Desk_Offset_Y_Top + Desk_Offset_Y_Bottom) * dpi);
    return true;
}

namespace meridal {
void InstallBoardEditing() {
    ContentJobHooks().CenterCNCObj = &CenterCNCObj;
}
} // namespace meridal
