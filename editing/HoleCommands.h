#pragma once
// The desk's hole commands over the visible drill placements: selection by
// the hole-selection rectangles, deselection, and the diameter change and
// deletion of the selected holes with their undo records and the rewrite of
// the edited drill data.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <string>

class Tarray;

// Selects the holes inside the rectangles on every visible drill placement;
// false (and no tip) when none is inside.
bool HolesSelect(bool fiducial);
// Frees the rectangles and clears every hole selection; repaints when any
// hole was deselected and redraw is set.
void HolesDeSelect(bool redraw);
// The selected holes of every visible drill placement by diameter
// (HOLE_SUMMARY_ITEM); the total selected.
int32_t CollectSelectedHoles(Tarray* summary);
// The deletion question for a summary; mm: millimetres first.
std::string DeleteHolesQuestion(Tarray* summary, bool mm);
// The "Selected holes" items; true when holes changed.
bool ChangeSelectedHolesDiameter();
bool DeleteSelectedHoles();

namespace meridal {
// What the hole commands ask of the window; empty members answer no.
struct HOLE_COMMAND_HOOKS {
    std::function<void(const std::string& text)> tip;
    // The new diameter for the summary (inches); false: cancelled.
    std::function<bool(Tarray* summary, double& diameter)> askDiameter;
    // Yes 6, anything else no.
    std::function<int(const std::string& text, const std::string& caption, uint32_t type)> ask;
    std::function<void()> drillToolTableChanged;
    std::function<void()> repaint;
};
HOLE_COMMAND_HOOKS& HoleCommandHooks();
void InstallHoleCommands();
} // namespace meridal
