#pragma once
// The import browser's board-size rule and the pure parts of its layer list:
// whether the board fits the machine (in either orientation) so that
// "Import" may run, the size texts of the labels, the hot spots of a row and
// the role a click on them sets, the mechanical entries' names and the
// "Convert Gerber to Drill" item's state.
//
// Threads: any (the ForThisDesk helper reads settings: main thread).

#include <string>
#include <vector>

#include "importui/GerberView.h"

namespace meridal {

struct BoardSizeInput {
    bool anyBoardRole = false;  // a Top, Bottom, drill, mechanical, stencil or V-Cut file
    DRAW_DIMENSIONS extents;    // preview dots, 100 per inch
    double border = 0;          // the converter's border on every side, inches
    double deskWidth = 0;       // usable desk, inches
    double deskHeight = 0;      // usable desk height (less soft limit and rack), inches
    double extraWidth = 0;      // inches
    double extraHeight = 0;     // inches
    bool mm = false;
};

enum class LabelColor { Navy, Red };

struct BoardSizeResult {
    bool importEnabled = false;
    std::string label; // empty when no file has a board role
    LabelColor color = LabelColor::Navy;
};

BoardSizeResult BoardSizeRule(const BoardSizeInput& in);
// The board's width and height in inches: extents (100 dots per inch) less
// the border on each side, 1e-7 where nothing is left.
void BoardSizeInches(const DRAW_DIMENSIONS& extents, double border, double& w, double& h);
// The same with the desk, its extra margins, the border and the unit of this
// machine's settings.
BoardSizeResult BoardSizeForThisDesk(bool anyBoardRole, const DRAW_DIMENSIONS& extents);

// The information label's size of one preview: "1.000\" x 2.000\"" or
// "25.40 x 50.80 mm"; "no gerber data" without content.
std::string PreviewSizeText(const TGerberView& view, double border, bool mm);
// That size in inches, border taken off (1e-7 where nothing is left); false
// without content.
bool PreviewSizeInches(const TGerberView& view, double border, double& w, double& h);

// The hot spot under x among the left edges of a row's boxes (the last edge
// only ends the spot before it); -1 outside them all.
int HotSpotAt(const std::vector<int>& edges, int x);
// The role code a click on hot spot b sets: the file's info slot n gives
// n + 7 (the click takes it away again), anything else b (0 Top, 1 Bottom,
// 2 Mechanical, 3 Stencil Top, 4 Stencil Bottom). -1 when b is none.
int RoleCodeForClick(int spot, int infoSlot);
// "Mech", or "Mech2" for the second of several mechanical files.
std::string MechanicalLabel(int position, int count);
// "Convert Gerber to Drill" (and "Layer" with it) is shown for a Gerber
// preview that holds records, and enabled unless both outputs exist.
struct ConvertItemState {
    bool visible = false, enabled = false;
};
ConvertItemState ConvertToDrillItem(bool gerberWithRecords, bool drillFileExists,
                                    bool slotFileExists);

} // namespace meridal
