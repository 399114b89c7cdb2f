#pragma once
// Program generation: the computed tool paths of every placement on the desk
// become the programs of the program set (gcodegen/ProgramSet.h), one per job
// and board side, with their depth groups and passes, in a fixed order.
//
// The main window's commands of these names (TFormCNC::GenerateGCode and its
// kin) forward here.
//
// Thread safety: main thread only; one generation at a time.

#include <cstdint>
#include <functional>
#include <vector>

#include "gcodegen/DrillPrograms.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolRecords.h"

class CNCObj;
class CNCVector;
class Tarray;
struct DRAW_INFO_STRUCT;

// Cut-drill helper ("Drill Entry Points"); its switch fCutDrillHelperEnabled
// lives with the other job switches in tooltables/JobSwitches.h.
// The recorded entry points of each side (index 0 top, 1 bottom): 8-byte
// records as ArrayCutDrillHelper_Ex holds them; null when none. Owned here.
extern Tarray* ArrayCutDrillHelper[2];

namespace meridal {

// What generation asks of a placement and its content; each entry starts as
// the production answer, which tests replace with stand-ins.
bool PlacementIsStencil(CNCObj* o);                                 // CNCObj::IsStencil
void PlacementSetDIS(CNCObj* o, const DRAW_INFO_STRUCT* dis);       // CNCObj::SetDIS
bool LayerGenerateGcode(CNCVector* layer, bool mirror, bool again); // GCode_Generate_Gcode
struct PROGRAM_PLACEMENT_HOOKS {
    std::function<bool(CNCObj*)> isStencil = PlacementIsStencil;
    // The content's own milling depth, inches; empty: 0 (contents carry none).
    std::function<double(CNCObj*)> ownDepth;
    // Pushes the view into the placement and its content.
    std::function<void(CNCObj*, const DRAW_INFO_STRUCT*)> setDIS = PlacementSetDIS;
    // The placement's rubout paths of one rubout tool; CNCObj::GCode_Generate_Rubout.
    std::function<bool(CNCObj*, bool mirror, int number, int toolIndex)> generateRubout;
    // A loaded G-code program again, on the first layer.
    std::function<bool(CNCVector*, bool mirror, bool)> generateGcode = LayerGenerateGcode;
};
PROGRAM_PLACEMENT_HOOKS& ProgramPlacementHooks();

// What the last GenerateGCode did: programs stored, programs that were cut
// short by a failed append (not stored).
struct GENERATION_STATS {
    int stored = 0;
    int cutShort = 0;
    // What each hole program made (drill, marking drill, countersink), by
    // the index of its code's bit.
    DRILL_PROGRAM_STATS holes[17] = {};
};
const GENERATION_STATS& LastGenerationStats();

// Fills the drill placements of the hole programs from the object table
// (visible placements whose base layer holds drill data).
void CollectDrillPlacements();

} // namespace meridal

// Regenerates all programs; true.
bool GenerateGCode();
// The insulation program of a side; true when made (the text is then in the
// output buffer).
bool GenerateGCode_Route(int side);
// The insulation section of one tool; startProgram writes the program start
// first. Never writes the program end. True when anything was written.
bool GenerateGCode_Route_Ex(int side, int tool, bool startProgram);
bool GenerateGCode_Rubout(int side);
bool GenerateGCode_Rubout_Tool(int side, int toolIndex);
bool GenerateGCode_Cut(int side);
bool GenerateGCode_PeckCut(int side);
bool GenerateGCode_Stencil(int side);
// The "Drill EP" program body from the list being filled (argument unused).
bool GCode_Generate_CutDrillHelper(int);
void GCode_Start_Layer_CutDrillHelper();
// Frees the recorded helper positions of both sides (New Project).
void Clear_CutDrillHelper();

namespace meridal {
// One mark of DrawCutDrillHelper, in view pixels.
struct CUT_DRILL_HELPER_MARK {
    int32_t x, y; // the position on the view
    int32_t size; // pen width of the dot, pixels
    int32_t half; // half the cross, pixels
    bool dot;     // a dot is drawn
    bool olive;   // the dot is olive (copper view), else the drill-hole colour
    bool cross;   // a cross in the cross colour is drawn
    bool thin;    // the dot's pen is a thin line
};
// The marks DrawCutDrillHelper draws for the current program's side on the
// view, last recorded position first; empty without a program of a side or
// without positions. The desk's paint handler draws them.
std::vector<CUT_DRILL_HELPER_MARK> CutDrillHelperMarks(const DRAW_INFO_STRUCT& view);
} // namespace meridal
