/*
 * Holds the shared drawing record and the view's table of hooks, and wraps the hooks so that
 * callers need not test them. An unset hook reads as false or 0.0. The table is consulted on each
 * call, so a hook set later takes effect at once.
 */
#include "mainwindow/draw/DrawInfo.h"

DRAW_INFO_STRUCT DIS;

namespace meridal {

MAINWINDOW_VIEW_HOOKS& ViewHooks() {
    static MAINWINDOW_VIEW_HOOKS hooks;
    return hooks;
}

bool ViewIsCNCLayout() { return ViewHooks().IsCNCLayout && ViewHooks().IsCNCLayout(); }
double ViewExtendedDeskHeightInch() {
    return ViewHooks().ExtendedDeskHeightInch ? ViewHooks().ExtendedDeskHeightInch() : 0.0;
}
double ViewCenterLineOffsetInch() {
    return ViewHooks().CenterLineOffsetInch ? ViewHooks().CenterLineOffsetInch() : 0.0;
}
double ViewTopDeskOffsetInch() {
    return ViewHooks().TopDeskOffsetInch ? ViewHooks().TopDeskOffsetInch() : 0.0;
}
double ViewBottomDeskOffsetInch() {
    return ViewHooks().BottomDeskOffsetInch ? ViewHooks().BottomDeskOffsetInch() : 0.0;
}
bool ViewIsMetricUnits() { return ViewHooks().IsMetricUnits && ViewHooks().IsMetricUnits(); }
// Without a hook the caller's own value comes back unchanged.
bool ViewDrillFiducialMirror(bool mirror) {
    return ViewHooks().IsDrawDrillFiducialMirror ? ViewHooks().IsDrawDrillFiducialMirror(mirror)
                                                 : mirror;
}

} // namespace meridal
