#pragma once
// Copies of the selected placements: the one-step clone of the desk command,
// the grid of a panel or of a number of copies with fiducial marks and holes
// around it, the grouping of a panel, and the panel settings.
//
// Lengths of a request are inches; desk positions dots (Y downward). Copies
// share the content of what they copy, so nothing is recalculated. Fiducials
// are inserted as the desk's own target marks and holes (InsertTarget,
// InsertHole) or, for a target file, through the loader's
// InsertExternalGerber.
//
// Threads: main thread.

#include <cstdint>
#include <string>
#include <vector>

#include "project/CNCObj.h"

// More placements than this and both clone commands refuse, silently.
inline constexpr int32_t kCloneTableLimit = 4095;
// A panel must stay below this count less the placements on the desk.
inline constexpr int32_t kPanelPlacementLimit = 4084;

struct CLONING_OBJECT_STRUCT {
    double PanelSizeX = 0, PanelSizeY = 0;
    double SpaceX = 0, SpaceY = 0;       // border between panel edge and fiducial frame
    double StepX = 0, StepY = 0;         // pitch of the copies
    double DistanceX = 0, DistanceY = 0; // gap between neighbouring copies
    int32_t CopiesX = 0, CopiesY = 0;
    DOUBLE_MINMAX_STRUCT Extents; // the selection, machine inches, Y upward
    uint8_t Valid = 0;
    int32_t Mode = 1; // 1 panel, 0 number of copies
    double FiducialOffsetX = 0, FiducialOffsetY = 0;
    double FiducialHoleOffsetX = 0, FiducialHoleOffsetY = 0;
    int32_t FiducialFlags = 0; // 1 marks, 2 holes
    char TargetFileName[261] = {};
    double HoleDiameter = 0;
    int32_t CenterPanel = 0;
};

// The panel settings (section "Panelization"), lengths in inches.
extern int32_t cloning_mode;
extern double clonning_panel_size_x, clonning_panel_size_y;
extern double clonning_panel_space_x, clonning_panel_space_y;
extern double clonning_distance_x, clonning_distance_y;
extern double clonning_offset_x, clonning_offset_y;
extern char clonning_fiducial_target_filename[261];
extern double clonning_hole_diameter;
extern double clonning_panel_fiducial_offset_x, clonning_panel_fiducial_offset_y;
extern double clonning_panel_fiducial_hole_offset_x, clonning_panel_fiducial_hole_offset_y;
extern int32_t clonning_copies_x, clonning_copies_y;
extern int32_t cloning_panel_fiducials;
extern int32_t cloning_create_group;
extern bool fCenterObjectsPanel;
// Dialog openings since the settings were read; the settings are written
// only when it is above 0.
extern int32_t cloning_dialog_openings;
inline constexpr const char* SZ_OPT_PANELIZATION = "Panelization";

void LoadCloningSettings();
bool SaveCloningSettings();

// Clears the new flag of every placement.
void ClearCNCObjsNew();

// Completes a request whose lengths, counts (copies mode), flags and mode are
// filled: clamps the hole diameter, works out the copies, decides validity
// for `selected` placements on a desk of `onDesk`, and keeps the settings as
// the dialog does (the panel sizes and copies only when valid). A step that
// is not positive and finite, or a count outside 0..4084, is invalid.
bool FinishCloningRequest(CLONING_OBJECT_STRUCT& request, int32_t selected, int32_t onDesk);

// The selected placements' extents in machine inches (Y upward, both board
// sides as seen from the top); count takes how many.
bool GetSelectedObjectsDimmensions(DOUBLE_MINMAX_STRUCT& extents, int32_t& count);
// The placements not selected now: what a panel leaves out of its group.
std::vector<CNCObj*> CopySelectedObjects();

// The "Clone Selected objects" command: one copy of each selected item half
// an inch away (a quarter inch back at the desk's far edges).
bool CloneSelectedObjectsCommand();
// One grid step of a panel; the number of items cloned.
int32_t CloneSelectedObjects_Ex(double dx, double dy);

// A fiducial point of the frame, inches, as the inserts take it.
struct FIDUCIAL_POINT {
    double x = 0, y = 0;
};
// The six marks (useHoles false) or six holes of a request's frame, in the
// order they are inserted: round the copies the grid makes from the
// selection's extents, in desk inches with Y from the desk's upper edge as
// the inserts take them. edges names the far desk edges the selection
// reaches (bit 1 X, bit 2 Y), whose grid steps turn back.
std::vector<FIDUCIAL_POINT> FiducialFramePoints(const CLONING_OBJECT_STRUCT& request,
                                                bool useHoles, int32_t edges = 0);
// Carries out a request; true when anything was made.
bool CloneSelectedObjects(const CLONING_OBJECT_STRUCT& request);
// Groups everything not in `outside` and selects the new group.
bool GroupClonnedObjects_Ex(const std::vector<CNCObj*>* outside);

namespace meridal {
// Hands the clone command to the desk's keys and the panel settings to the
// settings reader and writer. Main thread, at start-up.
void InstallCloning();
} // namespace meridal
