/*
 * Turns the desk extension settings into margins around the usable table area. Read_Desk_Offset
 * computes the global margins, Update_Desk_Offset_Y_Top then picks the top one by layout, and
 * InstallDeskExtentHooks copies the results into the margins record, so it has to run again after
 * each change to them.
 */
#include "desk/DeskExtents.h"

#include <algorithm>

#include "foundation/Settings.h"
#include "desk/ViewState.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"

double Desk_Extra_Width = 4.0;
double Desk_Extra_Height2 = 2.0;
double Desk_Extra_Height = 0.0;
bool fATCDeskLayout = false;

namespace {
constexpr double kAtcOffsetY = 1.2;      // inches
constexpr double kAtcTopMargin = 1.95;   // inches
constexpr double kPlainTopMargin = 0.75; // inches
constexpr double kAtcCentreLine = 0.15;  // inches
} // namespace

void Read_Desk_Offset() {
    Desk_Extra_Height2 =
        std::clamp(GetDouble_INI("ExtendedDeskY[in]", Desk_Extra_Height2), 0.0, 20.0);
    Desk_Extra_Width = std::clamp(GetDouble_INI("ExtendedDesk[in]", Desk_Extra_Width), 0.0, 50.0);
    Desk_Extra_Height = GetDouble_INI("ExtendedDeskHeight[in]", Desk_Extra_Height);
    // With a 4.0 inch extension the left margin becomes 5.5 and the right one 4.5.
    Desk_Offset_X_Left = Desk_Extra_Width + 1.5;
    Desk_Offset_X_Right = Desk_Extra_Width + 0.5;
    // Takes no notice of the layout: with fATCDeskLayout on, the 1.95 inch margin comes only from
    // a later Update_Desk_Offset_Y_Top.
    Desk_Offset_Y_Top = kPlainTopMargin;
    Desk_Offset_Y_Bottom = Desk_Extra_Height + 0.75;
}

bool Update_Desk_Offset_Y_Top() {
    Desk_Offset_Y_Top = fATCDeskLayout ? kAtcTopMargin : kPlainTopMargin;
    return fATCDeskLayout;
}

double Get_ATC_Offset_Y() {
    return fATCDeskLayout ? kAtcOffsetY : 0.0;
}

double Get_Center_Line_Offset_Y() {
    return GetDouble_INI("CentralLineOffsetY[inch]", 0.0) + (fATCDeskLayout ? kAtcCentreLine : 0.0);
}

double GetDeskZ() {
    return DIS.DeskZ;
}

namespace meridal {

void InstallDeskExtentHooks() {
    auto& m = GetDeskMargins();
    m.left = Desk_Offset_X_Left;
    m.right = Desk_Offset_X_Right;
    m.top = Desk_Offset_Y_Top;
    m.bottom = Desk_Offset_Y_Bottom;
    m.atcOffsetY = Get_ATC_Offset_Y();
}

} // namespace meridal
