#include "mainwindow/entry/window/SelectionFrames.h"

#include "editing/DeskEditing.h"
#include "geometry/CNCVector.h"
#include "geometry/LayerDraw.h"
#include "mainwindow/draw/BatchDraw.h"
#include "mainwindow/draw/RuboutBand.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "toolpaths/RuboutCommands.h"

namespace meridal {

namespace {

constexpr uint32_t kYellow = 0x00FFFF; // TColor: blue, green, red

// What the contour band last drew, so that the next call erases exactly
// that even when the board changed meanwhile.
struct SHOWN_FRAME {
    enum { None, Turned, Plain } kind = None;
    DRAW_POINT points[5] = {};
    uint32_t colour = 0;
};
SHOWN_FRAME shownFrame;

bool DrawContourDragFrame(const QRect& band, int32_t x, int32_t y) {
    SHOWN_FRAME& s = shownFrame;
    if (s.kind == SHOWN_FRAME::Turned) {
        DrawSelectionPolygone(s.points, 5, s.colour);
        s.kind = SHOWN_FRAME::None;
        return true;
    }
    if (s.kind == SHOWN_FRAME::Plain) {
        s.kind = SHOWN_FRAME::None;
        return false;
    }
    CNCObj* start = FindObjectAtPosition(x, y, 5, false);
    CNCObject* c = start ? start->Content : nullptr;
    CNCVector* layer = c ? (c->Vector2 ? c->Vector2 : c->Vector1) : nullptr;
    RUBOUT_RECT r{};
    const tagRECT drag{band.left(), band.top(), band.right() + 1, band.bottom() + 1};
    if (!layer || !CalcRuboutSelection(start, drag, &r) ||
        !layer->CalcScreen_iRectRotate(s.points, &r)) {
        s.kind = SHOWN_FRAME::Plain;
        return false;
    }
    s.colour = ColorByKey("Selection rectangle");
    DrawSelectionPolygone(s.points, 5, s.colour);
    s.kind = SHOWN_FRAME::Turned;
    return true;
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
