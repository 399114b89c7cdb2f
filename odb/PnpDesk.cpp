// Placement lists on the desk: which placements show one, and the screen
// rectangle of their selected parts. Widgets-free; main thread only.
#include <algorithm>

#include "geometry/CNCVector.h"
#include "odb/PickAndPlace.h"
#include "odb/PnpDesk.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ObjectLoader.h"

// Adds to r and count rather than starting them, so one rectangle can be gathered over several
// calls. The first point met while count is 0 sets r; before that r is not written, so the caller
// zeroes count first and ignores r if it stays 0.
void CNCVector::GetSelectedRectPNP(tagRECT& r, int32_t& count) const {
    const PNP_LIST_DATA* list = PNP ? meridal::PnpListData(PNP) : nullptr;
    if (!list || !list->Components)
        return;
    const double dpi = DIS.DPI;
    for (int32_t i = 0; i < list->Count; ++i) {
        const PNP_COMPONENT_STRUCT& c = list->Components[i];
        if (c.Layer != PnpDisplay.Side || !meridal::IsPnpSelected(*list, i))
            continue;
        // Positions are inches and are scaled before the rotation: 2 inches at a DPI of 1000
        // become 2000.
        double x = c.MX * dpi, y = c.MY * dpi;
        RotatePoint(x, y);
        int32_t sx = 0, sy = 0;
        if (!WalkPoint(x, y, sx, sy))
            continue;
        if (count == 0) {
            r = {sx, sy, sx, sy};
        } else {
            r.left = std::min(r.left, sx);
            r.top = std::min(r.top, sy);
            r.right = std::max(r.right, sx);
            r.bottom = std::max(r.bottom, sy);
        }
        ++count;
    }
}

namespace meridal {

// Slots of the table can be null and are skipped. The pointers come in table order and still
// belong to the table.
std::vector<CNCObj*> PlacementsWithLists() {
    std::vector<CNCObj*> out;
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        CNCObj* obj = lpCNCObjs[i];
        if (obj && obj->Visible && obj->Content && obj->Content->PNP)
            out.push_back(obj);
    }
    return out;
}

// Stops at the first match.
bool IsObjectsPNP() {
    for (int32_t i = 0; i < cncObjs_Items; ++i) {
        const CNCObj* obj = lpCNCObjs[i];
        if (obj && obj->Visible && obj->Content && obj->Content->Vector1 && obj->Content->PNP)
            return true;
    }
    return false;
}

} // namespace meridal
