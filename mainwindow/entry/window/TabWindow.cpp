/*
 * Ties the breakout-tab and entry-point functions to the pop-up menu items and to the reader that
 * reports which of them are possible. The items that act on a spot and the reader both use the
 * pop-up point, so an item is enabled for the same place it will act on.
 */
#include "mainwindow/entry/window/TabWindow.h"

#include "editing/TabCommands.h"
#include "mainwindow/FormCNC.h"
#include "appcore/UiStateProvider.h"
#include "project/CNCObj.h"
#include "toolpaths/ToolSetup.h"

namespace meridal {

namespace {

// The pop-up items act where the menu was opened, not where the mouse went.
template <typename F> void AtPopupPoint(F f) {
    if (TFormCNC* form = GetFormCNC())
        f(form->Mouse.popupX, form->Mouse.popupY);
}

bool AnyMechanicalPlacement() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (const CNCObj* o = lpCNCObjs[i]; o && (o->ObjectType == 5 || o->ObjectType == 6))
            return true;
    return false;
}

} // namespace

void InstallTabWindow() {
    InstallTabCommands();
    ToolSetupHooks().rebuildTabs = [] { ReBuildAllBreakoutTabs(); };
    RegisterMenuCommand("BreakoutTabInsert1",
                        [] { AtPopupPoint([](int x, int y) { InsertBreakoutTab(x, y); }); });
    RegisterMenuCommand("BreakoutTabDelete1",
                        [] { AtPopupPoint([](int x, int y) { DeleteBreakoutTab(x, y, false); }); });
    RegisterMenuCommand("BreakoutTabClearAll1", [] { DeleteAllBreakoutTab(false); });
    RegisterMenuCommand("SetEntryPoint1",
                        [] { AtPopupPoint([](int x, int y) { SetEntryPoint(x, y); }); });
    GetUiStateProvider().readers.push_back([](UI_STATE& s, const UI_QUERY& q) {
        // Returning early leaves the four fields as they came and skips the hit tests when no
        // placement has type 5 or 6.
        if (!AnyMechanicalPlacement())
            return;
        s.TabInsertPossible = FindObjectAtPosition_Tab(q.PopupX, q.PopupY, 5) != nullptr;
        // Passes true where the menu command passes false: the reader wants the answer only, not a
        // deletion.
        s.TabUnderPoint = DeleteBreakoutTab(q.PopupX, q.PopupY, true);
        s.AnyTab = DeleteAllBreakoutTab(true);
        s.EntryPointPossible = IsSetEntryPoint(q.PopupX, q.PopupY);
    });
}

} // namespace meridal
