#include "machine/SpindlePath.h"

#include <algorithm>

#include "geometry/LayerDraw.h"
#include "desk/BatchDraw.h"
#include "desk/ViewTransform.h"

// The spindle path's drawing, apart from its keeping: a run without a view
// (the probe's "run --path") keeps the path without linking the drawing.

namespace {

void ScreenPoint(const PIXEL_3D& p, int32_t& sx, int32_t& sy) {
    Machine2ScreenCoord(p.X / kMachineStepsPerInch, p.Y / kMachineStepsPerInch, sx, sy);
}

// Draws points from..Pixel3DItems - 1 as one batched pass.
void DrawRange(int32_t from) {
    const uint32_t feed = meridal::ColorByKey("Feed");
    const uint32_t traverse = meridal::ColorByKey("Traverse");
    StartDraw(false);
    SetCurrentPenWidth(0);
    int32_t sx = 0, sy = 0;
    ScreenPoint(ptPixel3D[from], sx, sy);
    uint32_t pen = ptPixel3D[from].Z < Z_Feed_Coor ? feed : traverse;
    SetCurrentPenColor(pen);
    MoveTo_Ex2(sx, sy);
    for (int32_t i = from; i < Pixel3DItems; ++i) {
        // The pen changes seldom along a path: only a change costs a call.
        const uint32_t colour = ptPixel3D[i].Z < Z_Feed_Coor ? feed : traverse;
        if (colour != pen) {
            pen = colour;
            SetCurrentPenColor(pen);
        }
        ScreenPoint(ptPixel3D[i], sx, sy);
        LineTo_Ex2(sx, sy);
    }
    EndDraw(false);
}

} // namespace

bool DrawNewPixel3D() {
    if (!HasNewPixel3D())
        return false;
    DrawRange(std::max(Last_Pixel3DItems - 2, 0));
    Last_Pixel3DItems = Pixel3DItems;
    Last_Pixel3DItemsTotal = Pixel3DItemsTotal;
    return true;
}

void DrawPixel3D() {
    if (ptPixel3D && Pixel3DItems > 0)
        DrawRange(0);
}
