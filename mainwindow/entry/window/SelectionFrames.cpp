/*
 * Turns the rectangle the user drags into the frame shown for it, by filling slots 3 and 4 of the
 * band drawers. Slot 3 goes through one shared toggle band, whose callback works out the points
 * and the colour and returns false when no frame can be made. Slot 4 hands the band to the plain
 * rectangle drawer.
 */
#include "mainwindow/entry/window/SelectionFrames.h"

#include "editing/DeskEditing.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "desk/BatchDraw.h"
#include "desk/RuboutBand.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "toolpaths/RuboutCommands.h"

namespace meridal {

namespace {

constexpr uint32_t kYellow = 0x00FFFF; // TColor: blue, green, red

TURNED_BAND shownFrame;

bool DrawContourDragFrame(const QRect& band, int32_t x, int32_t y) {
    return shownFrame.Toggle([&](DRAW_POINT* points, uint32_t& colour) {
        CNCObj* start = FindObjectAtPosition(x, y, 5, false);
        CNCObject* c = start ? start->Content : nullptr;
        CNCVector* layer = c ? (c->Vector2 ? c->Vector2 : c->Vector1) : nullptr;
        RUBOUT_RECT r{};
        // QRect's right() is the last pixel inside, while a tagRECT ends one past it: left 10 and
        // width 5 give right() 14, and 15 here.
        const tagRECT drag{band.left(), band.top(), band.right() + 1, band.bottom() + 1};
        if (!layer || !CalcRuboutSelection(start, drag, &r) ||
            !layer->CalcScreen_iRectRotate(points, &r))
            return false;
        colour = ColorByKey("Selection rectangle");
        return true;
    });
}

bool DrawYellowFrame(const QRect& band, int32_t, int32_t) {
    DrawSelectionRect(kYellow, band, 0);
    return true;
}

} // namespace

void InstallSelectionFrames() {
    shownFrame = {};
    BandDrawerHook(3) = DrawContourDragFrame;
    BandDrawerHook(4) = DrawYellowFrame;
}

} // namespace meridal
