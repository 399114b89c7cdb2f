/*
 * Takes the board limits from the desk settings; a rack hook that is not set counts as zero.
 */
#include "importui/DeskSize.h"

#include "settings/MachineSettings.h"
#include "tooltables/ToolDepth.h"

double GetDeskWidth2() {
    return GetDeskWidth();
}

double GetDeskHeight2() {
    const auto& desk = meridal::DeskHooks();
    const double rack = desk.Get_ATC_Offset_Y ? desk.Get_ATC_Offset_Y() : 0.0;
    return GetDeskHeight() - Get_SoftLimit_Y() - rack;
}
