/*
 * Holds the drawing state DIS and gives a layer's view setup plain reads of mode and settings
 * globals, so that callers need not include the settings headers.
 */
#include "desk/DrawInfo.h"

#include "desk/DeskExtents.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"

DRAW_INFO_STRUCT DIS;

namespace meridal {

MAINWINDOW_VIEW_HOOKS& ViewHooks() {
    static MAINWINDOW_VIEW_HOOKS hooks;
    return hooks;
}

bool ViewIsCNCLayout() {
    return fModeNC.load() == 1;
}
double ViewExtendedDeskHeightInch() {
    return Desk_Extra_Height;
}
double ViewCenterLineOffsetInch() {
    return Get_Center_Line_Offset_Y();
}
double ViewTopDeskOffsetInch() {
    return Desk_Offset_Y_Top;
}
double ViewBottomDeskOffsetInch() {
    return Desk_Offset_Y_Bottom;
}
bool ViewIsMetricUnits() {
    return ModeUnits == 1;
}
// The hook is looked up at call time; until one is installed, a drill layer keeps the mirror it
// was given.
bool ViewDrillFiducialMirror(bool mirror) {
    return ViewHooks().IsDrawDrillFiducialMirror ? ViewHooks().IsDrawDrillFiducialMirror(mirror)
                                                 : mirror;
}

} // namespace meridal
