/*
 * Turns preview extents into board sizes in inches, decides whether a board fits the desk, and
 * answers small questions about the layer list. BoardSizeForThisDesk gathers the machine's
 * settings into one input, and BoardSizeRule judges it without reading any globals. Board and
 * preview sizes share the same border and lower-limit handling.
 */
#include "importui/BoardSize.h"

#include <cmath>

#include "foundation/NumberText.h"
#include "gerber/CNCGerber.h"
#include "importui/DeskSize.h"
#include "desk/DeskExtents.h"
#include "settings/SettingsGlobals.h"

namespace meridal {

namespace {

// Zero, negative and NaN sizes all become 1e-7, because the comparison fails for each of them.
double Positive(double v) {
    return v > 0 ? v : 1e-7;
}

// Rounds halves upward: with 100 steps, 25.426 becomes 25.43.
double Round(double v, double steps) {
    return std::floor(v * steps + 0.5) / steps;
}

// `%.3f" x %.3f"` or "%.3f x %.3f mm" (or two decimals for the information
// label).
std::string SizeText(double w, double h, bool mm, int decimals) {
    if (mm) {
        const double steps = decimals == 3 ? 1000 : 100;
        return FixedText(Round(w * 25.4, steps), decimals) + " x " +
               FixedText(Round(h * 25.4, steps), decimals) + " mm";
    }
    return FixedText(w, decimals) + "\" x " + FixedText(h, decimals) + "\"";
}

} // namespace

void BoardSizeInches(const DRAW_DIMENSIONS& e, double border, double& w, double& h) {
    w = Positive((e.maxX - e.minX) / 100 - 2 * border);
    h = Positive((e.maxY - e.minY) / 100 - 2 * border);
}

BoardSizeResult BoardSizeRule(const BoardSizeInput& in) {
    BoardSizeResult r;
    if (!in.anyBoardRole)
        return r;
    const DRAW_DIMENSIONS& e = in.extents;
    double w = 0, h = 0;
    BoardSizeInches(e, in.border, w, h);
    const double maxW = in.deskWidth + in.extraWidth, maxH = in.deskHeight + in.extraHeight;
    // The second pair of tests is the board turned by 90 degrees: 6 x 9 on a 10 x 7 limit fails
    // upright but passes turned. A size equal to the limit does not fit.
    r.importEnabled =
        DimensionsValid(e) && ((w < maxW && h < maxH) || (h < maxW && w < maxH));
    r.label = SizeText(w, h, in.mm, 3);
    // A board with nothing left in either direction sums to 2e-7, which is below this limit, so
    // its label turns red.
    if (r.importEnabled && w + h > 1e-5) {
        r.color = LabelColor::Navy;
    } else {
        r.label += " ";
        r.color = LabelColor::Red;
    }
    return r;
}

BoardSizeResult BoardSizeForThisDesk(bool anyBoardRole, const DRAW_DIMENSIONS& extents) {
    BoardSizeInput in;
    in.anyBoardRole = anyBoardRole;
    in.extents = extents;
    in.border = GerberExtraBoarder;
    in.deskWidth = GetDeskWidth2();
    in.deskHeight = GetDeskHeight2();
    in.extraWidth = Desk_Extra_Width;
    in.extraHeight = Desk_Extra_Height2;
    in.mm = ModeUnits == 1;
    return BoardSizeRule(in);
}

bool PreviewSizeInches(const TGerberView& view, double border, double& w, double& h) {
    w = h = 0;
    // Written as a negated test so that a NaN resolution is refused along with zero and negative
    // ones.
    if (!view.vector || !view.loaded || !(view.resolution > 0))
        return false;
    w = Positive((view.maxX - view.minX) / view.resolution - 2 * border);
    h = Positive((view.maxY - view.minY) / view.resolution - 2 * border);
    return true;
}

std::string PreviewSizeText(const TGerberView& view, double border, bool mm) {
    double w = 0, h = 0;
    if (!PreviewSizeInches(view, border, w, h))
        return "no gerber data";
    return SizeText(w, h, mm, mm ? 2 : 3);
}

int HotSpotAt(const std::vector<int>& edges, int x) {
    // Comparing b + 1 avoids the unsigned wrap of size() - 1 on an empty list. With edges 0, 20,
    // 40, x = 20 gives spot 1 and x = 40 gives -1.
    for (size_t b = 0; b + 1 < edges.size(); ++b)
        if (x >= edges[b] && x < edges[b + 1])
            return static_cast<int>(b);
    return -1;
}

int RoleCodeForClick(int spot, int infoSlot) {
    if (spot < 0)
        return -1;
    return infoSlot >= 0 ? infoSlot + 7 : spot;
}

std::string MechanicalLabel(int position, int count) {
    return count > 1 ? "Mech" + std::to_string(position) : "Mech";
}

ConvertItemState ConvertToDrillItem(bool gerberWithRecords, bool drillFileExists,
                                    bool slotFileExists) {
    return {gerberWithRecords, gerberWithRecords && !(drillFileExists && slotFileExists)};
}

} // namespace meridal
