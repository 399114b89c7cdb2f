#pragma once
// Drill data of a layer in machine coordinates, and the rebuild of the drill
// tool table from the drill layers of the work area.
//
// The layer operations are the CNCVector members MixDrillData and
// GetDrillToolTable (declared with the layer, defined here).
//
// Thread safety: main thread (program generation and table rebuilds).

#include <cstdint>
#include <vector>

class CNCObj;
class CNCVector;
class Tarray;

namespace meridal {

// The surface correction of a project; installed by the board editing. An
// empty hook corrects nothing.
struct SURFACE_TRANS_HOOKS {
    bool (*IsEnabled)() = nullptr;
    // Corrects a point in machine inches; false when it could not.
    bool (*CalcXY)(double* x, double* y) = nullptr;
};
SURFACE_TRANS_HOOKS& SurfaceTransHooks();

// One drill layer placed on the desk, as the hole programs and the table
// rebuild see it: the layer (not owned), the board side of its placement
// (0 top, 1 bottom), whether it is shown, and the placement itself. Copies
// of a board share one layer, so the holes of each are read with its own
// placement's position pushed into the layer first.
struct DRILL_PLACEMENT {
    CNCVector* layer;
    int32_t side;
    bool visible;
    CNCObj* placement = nullptr; // null: the layer as it stands
};

// The drill placements of the work area in desk order. The placement table
// fills it whenever placements or drill layers change.
std::vector<DRILL_PLACEMENT>& DrillPlacements();

// Rebuilds ArrayDrillToolTable from the given drill layers (counts cleared,
// layers merged, unused rows dropped, rows renumbered); returns the table,
// null when there is none. Rows keep their tools while some layer still
// uses their diameter.
Tarray* MergeDrillPlacementTools(const std::vector<DRILL_PLACEMENT>& placements);

// A hole point of the layer's own frame (inches, Y down) to machine inches,
// as the drilling program of that side places it (no surface correction).
void DrillPointToMachine(const CNCVector& layer, bool bottom, double x, double y, double* mx,
                         double* my);

} // namespace meridal

// Rebuilds ArrayDrillToolTable from every placement of the desk table, each
// given the current draw info first (the drill placements are collected
// again); returns the table, null when there is none.
Tarray* GetDrillToolTable();
// Renumbers ArrayDrillToolTable 1..n; returns the row count (0 without one).
int EnumDrillToolTable();
// Empties ArrayDrillToolTable, creating it when missing.
bool ClearDrillToolTable();
