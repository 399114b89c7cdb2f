// The desk's input: mouse presses, moves and releases with the rubber
// bands and the drag of selected placements, the measurement overlay and
// the mouse information in the status bar, the keys and the wheel of the
// surface, and touch gestures. The editing commands are reached through
// DeskEditHooks(); the arithmetic lives in desk/DeskMouse.
//
// Thread safety: main thread only.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGestureEvent>
#include <QNativeGestureEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPanGesture>
#include <QPinchGesture>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/TextBitmaps.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "foundation/ui/SurfaceCursors.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/CloseQuery.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "desk/RuboutBand.h"
#include "desk/ViewModes.h"
#include "desk/ViewTransform.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"

// Turns the events of the drawing surface into panning, zooming, selecting, dragging and region
// drawing. InstallSurfaceInput wires the surface to the handlers; a press then chooses one action
// from the active modes, the moves carry it out and the release completes it, with the progress
// kept in Mouse. The rubber band and the measurement are inverted drawings, so drawing the same
// thing again removes it, and what they are drawn from must stay unchanged while they are visible.
// Keyboard, wheel and gesture zooms or scrolls are therefore enclosed by HideMouseOverlays and
// ShowMouseOverlays. Editing goes through hooks that may be empty, which Call and Ask tolerate.
extern int32_t min_wheel_delta; // "MouseWheel"

namespace meridal {
// One hook lives for the whole run and is handed out by reference, so assigning to the result
// installs the drawer that DrawBand tries first for bands of kind 2.
RUBOUT_BAND_HOOK& RuboutBandHook() {
    static RUBOUT_BAND_HOOK hook;
    return hook;
}
// Alternates between putting the band on and taking it off. The first call asks for the outline
// and keeps its points and colour; the second draws those kept values again without asking, so a
// board that changed in between cannot leave remains behind. The result tells the caller whether
// the band was handled here or has to be drawn as a plain rectangle.
bool TURNED_BAND::Toggle(const std::function<bool(DRAW_POINT*, uint32_t&)>& outline) {
    if (kind == Turned) {
        DrawSelectionPolygone(points, 5, colour);
        kind = None;
        return true;
    }
    // The first call of this pair was refused, so the second is refused too: the caller drew a
    // plain rectangle and has to draw the same one again to remove it.
    if (kind == Plain) {
        kind = None;
        return false;
    }
    // A missing outline function and one that returns false are treated alike. Plain is remembered
    // so that the matching second call takes the same way even if an outline has become available
    // by then.
    if (!outline || !outline(points, colour)) {
        kind = Plain;
        return false;
    }
    DrawSelectionPolygone(points, 5, colour);
    kind = Turned;
    return true;
}
// Kinds 3 and 4 map to slots 0 and 1. Another kind gets a shared dummy that is emptied on each
// such request, so a drawer assigned to it by mistake is gone by the next lookup and the plain
// rectangle is used.
RUBOUT_BAND_HOOK& BandDrawerHook(int32_t kind) {
    static RUBOUT_BAND_HOOK hooks[2], none;
    if (kind != 3 && kind != 4) {
        none = nullptr;
        return none;
    }
    return hooks[kind - 3];
}
} // namespace meridal

namespace {

// Looks the hooks up at each use instead of keeping a copy, so a hook installed later is seen by
// the handlers.
meridal::DESK_EDIT_HOOKS& H() {
    return meridal::DeskEditHooks();
}

// Runs a hook that has no result to report; an empty hook is skipped silently, which lets the
// surface work before or without the editing module.
template <typename F, typename... A> void Call(const F& f, A&&... a) {
    if (f)
        f(std::forward<A>(a)...);
}

// A corner of a region (CNC mode) or hole (design mode) rectangle: the
// surface point in machine inches, kept inside the usable desk, and where
// that lies on the surface (the point itself unless it was moved).
QPoint RegionCorner(int x, int y, double& mx, double& my) {
    Screen2RealCoorCNC(x, y, mx, my);
    const double ux = mx, uy = my;
    if (const auto& clamp = H().ClampToDesk)
        clamp(mx, my);
    // Exact comparison is enough, since the values differ only if the clamp wrote to them.
    // Returning the pointer's own pixel avoids a conversion to inches and back, whose rounding
    // could shift the corner by a pixel.
    if (mx == ux && my == uy)
        return QPoint(x, y);
    int32_t sx = x, sy = y;
    Machine2ScreenCoord(mx, my, sx, sy);
    return QPoint(sx, sy);
}

// The desk's keys run the commands of the menu items they stand for, which
// do all the item does (the buttons and menus refreshed after it, the
// placement of the last right click forgotten when it is deleted); the
// desk's own editing call serves when no such command is installed.
template <typename F, typename... A> void RunItemOr(const char* item, const F& f, A&&... a) {
    if (meridal::IsMenuCommandRegistered(item))
        meridal::RunMenuCommand(item);
    else
        Call(f, std::forward<A>(a)...);
}

// Asks a hook for a value and gives the neutral answer when it is empty. The result has the type
// of that neutral value, so Ask(-1, ...) yields an int in which a missing hit test looks the same
// as no hit.
template <typename R, typename F, typename... A> R Ask(R neutral, const F& f, A&&... a) {
    return f ? f(std::forward<A>(a)...) : neutral;
}

bool IsCNC() {
    return meridal::ViewIsCNCLayout();
}

// The measurement the overlay shows, kept so that removing it draws exactly
// what showing it drew, whatever changed in between.
struct MEASURE_DRAWN {
    bool line = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // real inches
    std::string text;
};
MEASURE_DRAWN measureDrawn;

// Real inches to surface pixels with the overlay's rounding.
void InchToSurface(double x, double y, int32_t& sx, int32_t& sy) {
    const float scale = static_cast<float>(DIS.DPI / 10000.0 * DIS.ZoomX);
    sx = static_cast<int32_t>(std::floor(x * 10000.0 * scale + 0.5)) + DIS.ScreenLeft +
         static_cast<int32_t>(std::floor(DIS.ScrollX + 0.5));
    sy = static_cast<int32_t>(std::floor(y * 10000.0 * scale + 0.5)) + DIS.ScreenTop +
         static_cast<int32_t>(std::floor(DIS.ScrollY + 0.5));
}

// Inverts the image's pixels where the 1-bit text bitmap is set.
void XorText(QImage& image, const QImage& text, int32_t x, int32_t y) {
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    // Clipping to the image keeps the scan line access in range when the text hangs over an edge.
    // Without an overlap the intersection is a null rectangle with top 0 and bottom -1, and the
    // loop does not run.
    const QRect area = QRect(x, y, text.width(), text.height()) & image.rect();
    for (int32_t row = area.top(); row <= area.bottom(); ++row) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(row));
        for (int32_t col = area.left(); col <= area.right(); ++col)
            if (text.pixelIndex(col - x, row - y) == 1)
                line[col] ^= 0x00FFFFFF;
    }
}

// A dashed inverted rectangle: the rubber bands.
void DrawBand(const QRect& r) {
    EndDraw(false);
    if (!CurrentCanvas())
        return;
    TCanvas* c = CurrentCanvas();
    const uint32_t colour = CurrentPenColor();
    const int32_t width = CurrentPenWidth();
    const uint8_t mode = CurrentPenMode();
    SetCurrentPenColor(0x0000FF);
    SetCurrentPenWidth(0);
    SetCurrentPenMode(pmNotXor);
    c->SetPenDashed(true);
    MoveTo_Ex2(r.left(), r.top());
    LineTo_Ex2(r.right(), r.top());
    LineTo_Ex2(r.right(), r.bottom());
    LineTo_Ex2(r.left(), r.bottom());
    LineTo_Ex2(r.left(), r.top());
    // The lines have to be finished while the dashed inverting pen is still set; restoring the pen
    // first could let pending lines be drawn with the wrong one.
    EndDraw(false);
    c->SetPenDashed(false);
    SetCurrentPenMode(mode);
    SetCurrentPenWidth(width);
    SetCurrentPenColor(colour);
}

// The rubout band follows the board it was started on (turned, mirrored).
void DrawBand(const meridal::DESK_MOUSE_STATE& m) {
    const auto& turned = meridal::RuboutBandHook();
    if (m.bandKind == 2 && turned && turned(m.bandRect, m.bandStartX, m.bandStartY))
        return;
    const auto& drawer = meridal::BandDrawerHook(m.bandKind);
    if (drawer && drawer(m.bandRect, m.bandStartX, m.bandStartY))
        return;
    DrawBand(m.bandRect);
}

} // namespace

// Tells SetMouseCursor whether cursors may be kept in cursors_ for reuse; until InstallCursors
// sets it, a cursor is made anew for each change.
static bool& CursorsInstalled() {
    static bool installed = false;
    return installed;
}

void InstallCursors() {
    CursorsInstalled() = true;
}

// Connects the surface's callbacks, event filter, gestures and overlays to this form. The overlay
// hooks are tested and taken over here, so they must be installed before this call; one that is
// still empty leaves its overlay without a drawing from here.
void TFormCNC::InstallSurfaceInput() {
    if (!fmPaint)
        return;
    fmPaint->MouseDown = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        FormPaintMouseDown(e->button(), e->modifiers(), p.x(), p.y());
    };
    fmPaint->MouseMove = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        FormPaintMouseMove(e->modifiers(), p.x(), p.y());
    };
    fmPaint->MouseUp = [this](QMouseEvent* e) {
        const QPoint p = e->position().toPoint();
        FormPaintMouseUp(e->button(), e->modifiers(), p.x(), p.y());
    };
    // The second press of a double click reaches a widget as the double click
    // itself. The desk takes it as a press too, after the left button's
    // double-click action, which may have the press ignored.
    fmPaint->DblClick = [this](QMouseEvent* e) {
        // Runs before the press because it may set ignoreNextPress, which the FormPaintMouseDown
        // call below then consumes. It works at the last recorded pointer position, not at the
        // position in this event.
        if (e->button() == Qt::LeftButton)
            FormPaintDblClick();
        const QPoint p = e->position().toPoint();
        FormPaintMouseDown(e->button(), e->modifiers(), p.x(), p.y());
    };
    fmPaint->MouseEnter = [this] { FormPaintMouseEnter(); };
    fmPaint->MouseLeave = [this] { FormPaintMouseLeave(); };
    fmPaint->installEventFilter(this);
    // Qt delivers pinch and pan events only to widgets that have asked for them; SurfaceEvent
    // decodes them.
    fmPaint->grabGesture(Qt::PinchGesture);
    fmPaint->grabGesture(Qt::PanGesture);
    meridal::Overlay(ovMouseMeasurement).Draw = [this] { DrawMouseMeasurementMode(); };
    if (H().DrawSelectedObjects)
        meridal::Overlay(ovSelectedObjects).Draw = H().DrawSelectedObjects;
    if (H().DrawGroupObjects)
        meridal::Overlay(ovGroupObjects).Draw = H().DrawGroupObjects;
    if (H().DrawCNCSelect)
        meridal::Overlay(ovCNCSelect).Draw = H().DrawCNCSelect;
    if (H().DrawClipWindow)
        meridal::Overlay(ovClipWindow).Draw = H().DrawClipWindow;
    meridal::ShowOverlay(ovSelectedObjects);
    meridal::ShowOverlay(ovGroupObjects);
    SetMouseCursor();
}

void TFormCNC::GetMouseCoor(int& x, int& y) const {
    // The last position the surface saw; the window system's pointer query
    // is not answered everywhere.
    x = Mouse.mouseX;
    y = Mouse.mouseY;
}

// ---- overlays of the mouse ----------------------------------------------------------------

void TFormCNC::HideMouseOverlays() {
    meridal::HideOverlay(ovMouseMeasurement);
    if (Mouse.bandShown) {
        DrawBand(Mouse);
        Mouse.bandShown = false;
        Mouse.bandHiddenForPaint = true;
    }
}

// Brings back what HideMouseOverlays took off. The band returns at the same surface pixels,
// whereas the measurement is recalculated from inches and so follows the desk through a zoom or
// scroll.
void TFormCNC::ShowMouseOverlays() {
    if (Mouse.bandHiddenForPaint) {
        Mouse.bandHiddenForPaint = false;
        // The drag may have ended while the band was hidden; kind 0 then means there is nothing
        // left to draw.
        if (Mouse.bandKind != 0) {
            DrawBand(Mouse);
            Mouse.bandShown = true;
        }
    }
    if (Mouse.fMouseMeasurement)
        meridal::ShowOverlay(ovMouseMeasurement);
}

// Serves both directions of the overlay and relies on Shown still holding the state before the
// change: 0 means it is about to appear, nonzero that it is being removed. Only the first case
// works out a new measurement; removal repeats the one kept in measureDrawn.
void TFormCNC::DrawMouseMeasurementMode() {
    if (!fmPaint)
        return;
    const bool shown = meridal::Overlay(ovMouseMeasurement).Shown != 0;
    if (!shown) {
        // Showing: decide what to draw from the present state.
        const int32_t mode = Mouse.fMouseMeasurementMode;
        // Emptied before the early returns, so that a show which draws nothing is followed by a
        // hide which draws nothing either.
        measureDrawn = {};
        const bool haveStart = Mouse.startX != meridal::kNoMeasurementStart &&
                               Mouse.startY != meridal::kNoMeasurementStart;
        if ((mode == 1 || mode == 2) && !haveStart)
            return;
        if (mode < 1 || mode > 3)
            return;
        // Only mode 3 gets this far without a start point. The pointer then stands in as the
        // start, which makes the distance zero.
        const double sx = haveStart ? Mouse.startX : Mouse.dMeasurementMouseX;
        const double sy = haveStart ? Mouse.startY : Mouse.dMeasurementMouseY;
        const meridal::MEASUREMENT m =
            meridal::Measure(sx, sy, Mouse.dMeasurementMouseX, Mouse.dMeasurementMouseY);
        // Machine Y runs opposite to surface Y and is rounded to whole steps first. With a desk
        // height of 200000 steps and 10000 steps per inch, 5 inches on the surface give (200000 -
        // 50000) / 10000 = 15 inches.
        const double machineY =
            (DIS.DeskHeightSteps -
             std::floor(Mouse.dMeasurementMouseY * kMachineStepsPerInch + 0.5)) /
            kMachineStepsPerInch;
        measureDrawn.line = mode != 3;
        measureDrawn.x0 = sx;
        measureDrawn.y0 = sy;
        measureDrawn.x1 = Mouse.dMeasurementMouseX;
        measureDrawn.y1 = Mouse.dMeasurementMouseY;
        measureDrawn.text =
            meridal::MeasurementText(mode, ModeUnits == 1, Mouse.dMeasurementMouseX, machineY, m);
    }
    int32_t x1 = 0, y1 = 0;
    InchToSurface(measureDrawn.x1, measureDrawn.y1, x1, y1);
    if (measureDrawn.line) {
        int32_t x0 = 0, y0 = 0;
        InchToSurface(measureDrawn.x0, measureDrawn.y0, x0, y0);
        EndDraw(false);
        const uint32_t colour = CurrentPenColor();
        const int32_t width = CurrentPenWidth();
        const uint8_t mode = CurrentPenMode();
        // Colour 0 in not-xor mode inverts every colour bit beneath the line, so the line can be
        // seen on light and dark ground and disappears when it is drawn again.
        SetCurrentPenColor(0);
        SetCurrentPenWidth(0);
        SetCurrentPenMode(pmNotXor);
        MoveTo_Ex2(x0, y0);
        LineTo_Ex2(x1, y1);
        EndDraw(false);
        SetCurrentPenMode(mode);
        SetCurrentPenWidth(width);
        SetCurrentPenColor(colour);
    }
    if (!measureDrawn.text.empty())
        if (const auto bitmap = CreateTextBitmapBW(measureDrawn.text.c_str()))
            XorText(fmPaint->Image, *bitmap, x1, y1);
    fmPaint->update();
}

// Shows the measurement at the present pointer position. Callers that want it to follow the
// pointer hide it first, because the stored position is left alone while the overlay is visible.
// fMouseMeasurement records that it should come back after a temporary hide.
void TFormCNC::ShowMouseMeasurement() {
    if (Mouse.fMouseMeasurementMode == 0)
        return;
    double x = 0, y = 0;
    Screen2RealCoor(Mouse.mouseX, Mouse.mouseY, x, y);
    if (!meridal::Overlay(ovMouseMeasurement).Shown) {
        Mouse.dMeasurementMouseX = x;
        Mouse.dMeasurementMouseY = y;
    }
    meridal::ShowOverlay(ovMouseMeasurement);
    Mouse.fMouseMeasurement = true;
}

// Hides the measurement but keeps the mode and the start point, so the next ShowMouseMeasurement
// continues with them. ClearMouseMeasurementMode is the one that ends the mode.
void TFormCNC::HideMouseMeasurement() {
    if (Mouse.fMouseMeasurementMode == 0 && !meridal::Overlay(ovMouseMeasurement).Shown)
        return;
    meridal::HideOverlay(ovMouseMeasurement);
    Mouse.fMouseMeasurement = false;
}

void TFormCNC::ClearMouseMeasurementMode() {
    meridal::HideOverlay(ovMouseMeasurement);
    Mouse.fMouseMeasurement = false;
    Mouse.fMouseMeasurementMode = 0;
}

// Switches mode 2 on, or off when it is already active. No start point exists at first, so the
// overlay stays blank until the next left press sets one in FormPaintMouseDown.
void TFormCNC::MouseMeasure1Click() {
    if (Mouse.fMouseMeasurementMode == 2) {
        ClearMouseMeasurementMode();
        return;
    }
    HideMouseMeasurement();
    Mouse.fMouseMeasurementMode = 2;
    Mouse.startX = Mouse.startY = meridal::kNoMeasurementStart;
    ShowMouseMeasurement();
}

// Switches mode 3 on or off. By menu the text waits for the next move or entry of the pointer;
// with Ctrl+F1 it appears at once, which needs f1Down to be set before this call, as
// SurfaceKeyDown does.
void TFormCNC::MouseInfoMode1Click() {
    HideMouseMeasurement();
    if (Mouse.fMouseMeasurementMode == 3) {
        Mouse.fMouseMeasurementMode = 0;
        return;
    }
    Mouse.fMouseMeasurementMode = 3;
    const auto mods = QGuiApplication::queryKeyboardModifiers();
    if ((mods & Qt::ControlModifier) && Mouse.f1Down)
        ShowMouseMeasurement();
}

void TFormCNC::FormPaintMouseEnter() {
    if (Mouse.fMouseMeasurementMode != 0)
        ShowMouseMeasurement();
}

void TFormCNC::FormPaintMouseLeave() {
    HideMouseMeasurement();
}

void TFormCNC::UpdateMouseInfo() {
    double x = 0, y = 0, my = 0;
    Screen2RealCoor(Mouse.mouseX, Mouse.mouseY, x, y);
    // This call overwrites x and puts the machine's Y into my, while y keeps the surface value
    // from the line before; the status text needs both.
    Screen2RealCoorCNC(Mouse.mouseX, Mouse.mouseY, x, my);
    const bool haveStart = Mouse.startX != meridal::kNoMeasurementStart;
    // Without a start point the pointer itself is passed as the start, so the formatter works on a
    // zero distance and not on the marker value kNoMeasurementStart.
    const meridal::MOUSE_INFO_TEXT t = meridal::FormatMouseInfo(
        x, y, my, haveStart ? Mouse.startX : x, haveStart ? Mouse.startY : y, ModeUnits == 1,
        kMachineStepsPerInch > 10000.1);
    if (StatusPanels.size() > 2) {
        StatusPanels[1]->setText(QString::fromUtf8(t.position.c_str()));
        // Without a start point there is no distance to show.
        StatusPanels[2]->setText(haveStart ? QString::fromUtf8(t.distance.c_str()) : QString());
    }
    SetMouseCursor();
}

// Derives the cursor from the modes each time instead of tracking changes, so it can be called
// after any of them. The Ctrl key is read from the keyboard itself because several callers have no
// event at hand.
void TFormCNC::SetMouseCursor() {
    meridal::CURSOR_STATE s;
    s.cncMode = IsCNC();
    s.regionSelect = Mouse.fSelectContoursAndHoles;
    s.ctrlChase = Ask(false, H().ChaseMouseMode) &&
                  (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
    s.band = Mouse.bandKind == 1;
    s.objectSelect = Mouse.fSelectObjects;
    s.ruboutSelect = Mouse.fRuboutSelect;
    s.holeSelect = Mouse.fSelectHoles;
    const int32_t id = meridal::MouseCursorId(s);
    Mouse.cursorId = id;
    if (!fmPaint)
        return;
    if (!CursorsInstalled()) {
        fmPaint->setCursor(CursorForId(id));
        return;
    }
    // Cursors are kept by id, so the frequent calls during mouse moves build one only the first
    // time its id turns up.
    auto it = cursors_.find(id);
    if (it == cursors_.end())
        it = cursors_.emplace(id, CursorForId(id)).first;
    fmPaint->setCursor(it->second);
}

// ---- press, move, release ----------------------------------------------------------------

void TFormCNC::FormPaintMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                  int y) {
    if (!fmPaint)
        return;
    // Swallows exactly one press, the one that arrives together with a double click whose action
    // has already been carried out.
    if (Mouse.ignoreNextPress) {
        Mouse.ignoreNextPress = false;
        return;
    }
    Mouse.mouseX = x;
    Mouse.mouseY = y;
    fmPaint->setFocus();
    Call(H().ReleaseScrollInView);
    const bool ctrl = shift & Qt::ControlModifier;
    if (button == Qt::RightButton) {
        if (Ask(false, H().HomeInProgress))
            return;
        // The popup position is kept in pixels and inches, because a menu command runs later, when
        // the pointer has moved on.
        Mouse.popupX = x;
        Mouse.popupY = y;
        Screen2RealCoor(x, y, Mouse.popupInchX, Mouse.popupInchY);
        UpdateMouseInfo();
        const QPoint global = fmPaint->mapToGlobal(QPoint(x, y));
        if (IsCNC()) {
            // In chase mode, Ctrl with the right button jogs to the point and opens no menu.
            // Otherwise the menu opens unless a tool change is running.
            if (Ask(false, H().ChaseMouseMode) && ctrl) {
                ClearMouseMeasurementMode();
                Call(H().JogChaseMouse, Mouse.popupInchX, Mouse.popupInchY);
            } else if (!Ask(false, H().ToolChangeInProgress)) {
                // The markers are always enabled (from the window's construction on).
                Call(H().ShowCNCPopup, global);
            }
        } else {
            // A miss stores -1 and the popup is still requested, so a right click on the empty
            // desk also forgets the placement of an earlier one.
            Mouse.popupObject = Ask(-1, H().FindObjectAtPosition, x, y, -1, false);
            Call(H().ShowObjectsPopup, Mouse.popupObject, global);
        }
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // In mode 2 a left press sets a new start point. The overlay is taken off before startX and
    // startY change and shown again afterwards; the press then goes on to its normal action below.
    if (Mouse.fMouseMeasurementMode == 2) {
        HideMouseMeasurement();
        Screen2RealCoor(x, y, Mouse.startX, Mouse.startY);
        UpdateMouseInfo();
        ShowMouseMeasurement();
    }
    // The count restarts with each left press so that the first real step of a drag stores one
    // undo state.
    Mouse.undo_moved_objects = 0;
    Mouse.grabbed = false;
    bool band = false;
    const bool cnc = IsCNC();
    // The first matching branch wins: object selection, rubout, mechanical editing, clip window,
    // region or hole rectangle, and finally plain panning. A mode further down has no effect while
    // an earlier one is active in the same layout.
    if (Mouse.fSelectObjects && !cnc) {
        const int32_t hit = Ask(-1, H().FindObjectAtPosition, x, y, -1, false);
        if (hit < 0) {
            Call(H().ClearSelectedObjects, true);
            StartBand(1, x, y);
            band = true;
            if (FrameBuffer.Installed)
                fmPaint->Invalidate();
        } else {
            Call(H().SelectObjectOrGroup, hit);
            Mouse.grabbed = true;
            // The grabbed placement does not move until this deadline has passed, so a quick click
            // with a slight tremor selects it without shifting it or storing an undo state.
            Mouse.dwMouseLeftButtonDownTimeOut = __GetTime() + 75;
        }
        // The selection and the drawing order changed: the panorama draws
        // the order. The object menus follow the new selection; the placement
        // of the last right click is forgotten, so that opening a menu later
        // does not select it again.
        if (PaintBoxPanorame)
            PaintBoxPanorame->update();
        UpdateTntPopupMenuObjects(nullptr);
        fmPaint->setCursor(Qt::SizeAllCursor);
    } else if (Mouse.fRuboutSelect && !cnc) {
        // The hit test is made with 2 first and repeated with 6 only after a miss, so a hit of the
        // first kind takes precedence.
        int32_t hit = Ask(-1, H().FindObjectAtPosition, x, y, 2, false);
        if (hit < 0)
            hit = Ask(-1, H().FindObjectAtPosition, x, y, 6, false);
        if (hit >= 0) {
            StartBand(2, x, y);
            fmPaint->setCursor(Qt::SizeAllCursor);
        }
        // Set even when nothing was hit: bandKind then stays 0 and panOrDrag is not set, so
        // dragging from an empty place in this mode does nothing.
        band = true;
    } else if (Mouse.mEditMechanicalMode && !cnc) {
        const int32_t hit = Ask(-1, H().FindObjectAtPosition, x, y, 5, false);
        // A direct hit on a contour needs no rectangle and leaves band false, so moving on with
        // the button held pans the view. A miss starts the rectangle, and without Ctrl the earlier
        // mechanical selection is dropped first.
        const bool picked = hit >= 0 && Ask(false, H().HasToolPath, hit) &&
                            Ask(false, H().SelectVectorContour, hit, x, y);
        if (!picked) {
            StartBand(3, x, y);
            band = true;
            fmPaint->setCursor(Qt::SizeAllCursor);
            if (!ctrl)
                Call(H().ClearMechanicalSelection);
        }
    } else if (Mouse.mClipRectSelect) {
        double mx = 0, my = 0;
        Screen2RealCoorCNC(x, y, mx, my);
        // The corner follows the pointer while this flag is set, so clearing it fixes the corner
        // at the pressed point.
        Mouse.mClipRectSelect = false;
        Call(H().SetClipWindowCorner, mx, my);
        fmPaint->Invalidate();
    } else if ((cnc && Mouse.fSelectContoursAndHoles) || (!cnc && Mouse.fSelectHoles)) {
        // The corner is kept in two forms: inches for the region that is added at the release, and
        // the pixel the band starts from. Both come from the clamped point, so the band shows what
        // will be added.
        const QPoint corner = RegionCorner(x, y, Mouse.rectX0, Mouse.rectY0);
        // The opposite corner begins on the first one, so a release without a move yields a
        // rectangle of zero size and not the corner of an earlier drag.
        Mouse.rectX1 = Mouse.rectX0;
        Mouse.rectY1 = Mouse.rectY0;
        StartBand(4, corner.x(), corner.y());
        band = true;
    } else {
        fmPaint->setCursor(Qt::OpenHandCursor);
    }
    // One flag covers both panning and dragging; the move handler decides between them by
    // fSelectObjects, the layout and grabbed.
    if (!band)
        Mouse.panOrDrag = true;
    Mouse.lastX = x;
    Mouse.lastY = y;
    fmPaint->setFocus();
}

// Prepares a band without drawing it. It becomes visible with the first move, and FormPaintMouseUp
// uses this to tell a click from a drag for kind 2. bandShown is simply reset here, so a visible
// band has to be removed before the call.
void TFormCNC::StartBand(int32_t kind, int x, int y) {
    Mouse.bandKind = kind;
    Mouse.bandShown = false;
    Mouse.bandStartX = x;
    Mouse.bandStartY = y;
    Mouse.bandRect = QRect(x, y, 1, 1);
}

// Removes the region rectangle from the picture without ending the drag: bandKind stays 4, so the
// next mouse move draws it again.
void TFormCNC::EraseRegionBand() {
    if (Mouse.bandKind != 4 || !Mouse.bandShown)
        return;
    DrawBand(Mouse);
    Mouse.bandShown = false;
    if (fmPaint)
        fmPaint->update();
}

void TFormCNC::FormPaintMouseMove(Qt::KeyboardModifiers, int x, int y) {
    // Moves are dropped while a press is waiting to be ignored, so they cannot act on the state
    // from before the double click.
    if (!fmPaint || Mouse.ignoreNextPress)
        return;
    Mouse.mouseX = x;
    Mouse.mouseY = y;
    // The measurement is removed before the band, the selection or the view changes, and shown
    // again at the end with the new position.
    HideMouseMeasurement();
    UpdateMouseInfo();
    if (isActiveWindow())
        fmPaint->setFocus();
    if (Mouse.mClipRectSelect && H().MoveClipWindowCorner) {
        double mx = 0, my = 0;
        Screen2RealCoorCNC(x, y, mx, my);
        H().MoveClipWindowCorner(mx, my);
        fmPaint->update();
    }
    if (Mouse.bandKind != 0) {
        // The old band has to go before bandRect and, for kind 4, the end corner are changed,
        // because removal means drawing the identical rectangle again.
        if (Mouse.bandShown) {
            DrawBand(Mouse);
            Mouse.bandShown = false;
        }
        // A region or hole rectangle ends inside the usable desk, as drawn.
        const QPoint end =
            Mouse.bandKind == 4 ? RegionCorner(x, y, Mouse.rectX1, Mouse.rectY1) : QPoint(x, y);
        // Sorts the two corners so that dragging in any direction gives a proper rectangle: a
        // start at (100, 80) and an end at (40, 120) become (40, 80) to (100, 120), both corners
        // included.
        Mouse.bandRect =
            QRect(QPoint(std::min(Mouse.bandStartX, end.x()), std::min(Mouse.bandStartY, end.y())),
                  QPoint(std::max(Mouse.bandStartX, end.x()), std::max(Mouse.bandStartY, end.y())));
        // Kinds 1 and 3 update their selection during the drag, at each move; kinds 2 and 4 wait
        // for the release.
        if (Mouse.bandKind == 1)
            Call(H().SelectObjectsInRect, Mouse.bandRect);
        else if (Mouse.bandKind == 3 && Ask(false, H().SelectMechanicalContours, Mouse.bandRect))
            fmPaint->Invalidate();
        DrawBand(Mouse);
        Mouse.bandShown = true;
        fmPaint->update();
    } else if (Mouse.panOrDrag) {
        if (!Mouse.fSelectObjects || IsCNC()) {
            fmPaint->setCursor(Qt::ClosedHandCursor);
            // Pointer movement is passed as last minus current. The last position advances even
            // when the view is at its limit, so panning back responds at once without first making
            // up the excess distance.
            const bool panned = ScrollScreen3(Mouse.lastX - x, Mouse.lastY - y);
            Mouse.lastX = x;
            Mouse.lastY = y;
            if (Mouse.fMouseMeasurementMode != 0) {
                // The scrolled picture has to be painted before the measurement is inverted into
                // it; a later paint would otherwise cover it. The return below avoids showing the
                // measurement a second time.
                if (panned)
                    fmPaint->UpdateWindow();
                ShowMouseMeasurement();
            }
            return;
        }
        if (Mouse.grabbed) {
            fmPaint->setCursor(Qt::SizeAllCursor);
            // Until the deadline lastX and lastY stay at the pressed point, so the first accepted
            // step covers the whole distance moved since then and the placement catches up with
            // the pointer.
            if ((x != Mouse.lastX || y != Mouse.lastY) &&
                meridal::platform::DeadlineReached(__GetTime(),
                                                   Mouse.dwMouseLeftButtonDownTimeOut)) {
                // The undo state is stored before the first step and not again in this drag, so a
                // single undo brings the selection back to where it was grabbed.
                if (Mouse.undo_moved_objects++ == 0)
                    Call(H().UndoStore, 1);
                // Bit 1 of the result reports a move in X and bit 2 one in Y. An axis that was
                // held back keeps its old last position: from 100 to a refused 110 and then to 95,
                // the next step asks for 5 pixels to the left, not 15.
                const int moved = ScrollScreen(Mouse.lastX - x, Mouse.lastY - y);
                if (moved & 1)
                    Mouse.lastX = x;
                if (moved & 2)
                    Mouse.lastY = y;
                // The panorama shows the placements where they now lie.
                if (moved != 0)
                    PaintBoxPanorame->update();
            }
        }
    }
    if (Mouse.fMouseMeasurementMode != 0)
        ShowMouseMeasurement();
}

void TFormCNC::FormPaintMouseUp(Qt::MouseButton, Qt::KeyboardModifiers shift, int x, int y) {
    if (!fmPaint)
        return;
    Mouse.mouseX = x;
    Mouse.mouseY = y;
    Mouse.panOrDrag = false;
    Mouse.grabbed = false;
    // Kind and visibility are copied first because removing the band and ending the drag clear
    // them, while the completion below still depends on both.
    const int32_t kind = Mouse.bandKind;
    const bool drawn = Mouse.bandShown;
    if (Mouse.bandShown) {
        DrawBand(Mouse);
        Mouse.bandShown = false;
        fmPaint->update();
    }
    Mouse.bandKind = 0;
    // The band must have been drawn, so a click without movement adds no rubout region and leaves
    // the mode on. After one region the mode switches itself off.
    if (kind == 2 && drawn) {
        Call(H().AddRuboutRegion, Mouse.bandRect, (shift & Qt::ControlModifier) != 0);
        Mouse.fRuboutSelect = false;
        UpdateButtonStatus(true);
    } else if (kind == 4) {
        // The first corner gets the smaller X and the larger Y, whatever the direction of the
        // drag: corners (5, 1) and (2, 4) are passed as (2, 4) and (5, 1). The last argument is
        // true in design mode, where the rectangle selects holes.
        const double x0 = std::min(Mouse.rectX0, Mouse.rectX1);
        const double x1 = std::max(Mouse.rectX0, Mouse.rectX1);
        const double y0 = std::max(Mouse.rectY0, Mouse.rectY1);
        const double y1 = std::min(Mouse.rectY0, Mouse.rectY1);
        Call(H().AddRegionRect, x0, y0, x1, y1, !IsCNC());
        fmPaint->Invalidate();
    }
    // Completes what SurfaceKeyUp put off: R was released during the drag, so the selection mode
    // it started ends with this rectangle. While R is still held, further rectangles can follow.
    if (Mouse.fRSelection && !Mouse.fRKeyDown) {
        Mouse.fRSelection = false;
        Mouse.fSelectContoursAndHoles = false;
        Mouse.fSelectHoles = false;
        Mouse.fHolesAddFlag = false;
    }
    SetMouseCursor();
}

void TFormCNC::FormPaintDblClick() {
    if (IsCNC() || !fmPaint)
        return;
    const int32_t hit = Ask(-1, H().FindObjectAtPosition, Mouse.mouseX, Mouse.mouseY, 8, false);
    if (hit >= 0) {
        Call(H().EditVectorText, hit);
        // The press that comes with this double click would grab what the
        // editor may just have replaced.
        Mouse.ignoreNextPress = true;
    }
    UpdateButtonStatus(true);
}

// Switches the arrow tool and leaves the modes that would compete with it. A visible band is
// removed before bandKind is cleared, since it could not be removed correctly afterwards.
void TFormCNC::TntSpeedButtonArrowClick(bool down) {
    Mouse.fSelectObjects = down;
    Mouse.grabbed = false;
    if (Mouse.bandShown) {
        DrawBand(Mouse);
        Mouse.bandShown = false;
    }
    Mouse.bandKind = 0;
    Call(H().ClearSelectedObjects, true);
    if (Mouse.mEditMechanicalMode) {
        Mouse.mEditMechanicalMode = false;
        Call(H().ClearMechanicalSelection);
        if (fmPaint)
            fmPaint->Invalidate();
    }
    Mouse.fRuboutSelect = false;
    UpdateButtonStatus(true);
    SetMouseCursor();
}

// ---- moving the selection and the view ----------------------------------------------------

int TFormCNC::ScrollScreen(int32_t dx, int32_t dy) {
    if (!fmPaint || (dx == 0 && dy == 0) || !H().GetSelectedObjectRect)
        return 0;
    const int32_t m = meridal::HitMargin(Ask(0.0, H().ToolSizeDots), DIS.Zoom);
    QRect sel;
    double minX = 0, minY = 0, w = 0, h = 0;
    if (!H().GetSelectedObjectRect(sel, minX, minY, w, h, m))
        return 0;
    Call(H().ProjectChangedNotify);
    UpdateButtonStatus(true);
    const bool full = Ask(true, H().NeedFullRepaint, sel);
    // The sign is turned because the arguments are last minus current. A pointer moved 20 pixels
    // to the right gives dx = -20, and at ZoomX 0.5 the selection should go 40 dots to the right.
    double sx = -dx / DIS.ZoomX, sy = -dy / DIS.ZoomY; // dots
    meridal::DRAG_DESK desk;
    desk.dpi = DIS.DPI;
    desk.safeBorder = Ask(0.25, H().SafeBorderInch);
    desk.offsetXLeft = Desk_Offset_X_Left;
    desk.offsetYTop = Desk_Offset_Y_Top;
    desk.offsetYBottom = Desk_Offset_Y_Bottom;
    desk.extraHeight2 = Desk_Extra_Height2;
    desk.deskWidthDots = DIS.DeskWidthPx;
    desk.deskHeightDots = DIS.DeskHeightPx;
    // The step is passed by reference and may come back shortened to keep the selection on the
    // desk, so everything below must use sx and sy and no longer dx and dy.
    if (!meridal::ClampDragStep(desk, minX, minY, w, h, sx, sy))
        return 0;
    int result = 0;
    if (full) {
        meridal::HideInverted();
        fDisableShowBorders = 1;
        // The margin covers what is drawn around a placement. With the origin shown it grows as
        // the zoom falls: zoom 8 gives 4096 / 8 + 96 = 608 pixels, while zoom 1 would give 4192
        // and is held at 1024.
        const int32_t k =
            fShowOrigin ? std::min(1024, static_cast<int32_t>(std::trunc(4096 / DIS.Zoom + 96)))
                        : 32;
        QRect update = sel.adjusted(-k, -k, k, k);
        Call(H().MoveSelectedDots, sx, sy);
        QRect after;
        // The area after the move is added to the one before it, so the vacated ground is
        // repainted along with the new place.
        if (H().GetSelectedObjectRect(after, minX, minY, w, h, m))
            update |= after.adjusted(-k, -k, k, k);
        if (FrameBuffer.Installed) {
            const int32_t g = static_cast<int32_t>(std::trunc(512 / DIS.Zoom));
            update.adjust(-g, -g, g, g);
        }
        fmPaint->InvalidateRect(update);
        // Painted at once, while borders are disabled and the inverted drawings are off; only then
        // are both restored on top of the new picture.
        fmPaint->UpdateWindow();
        result = 3;
        fDisableShowBorders = 0;
        meridal::ShowInverted();
        fmPaint->update();
        return result;
    }
    // Surface pixel of a desk coordinate (dots), rounded as the placements'
    // screen rectangles are.
    auto pixel = [](double v, double zoom, double origin) {
        return static_cast<int32_t>(std::floor(std::floor(v * zoom + 0.5) + origin + 0.5));
    };
    const double left = DIS.ScreenLeft + DIS.ScrollX;
    const double top = DIS.ScreenTop + DIS.ScrollY;
    // The shift is the difference of two rounded positions, not the rounded step, so repeated
    // moves do not drift from where a repaint would put the placement. At zoom 0.5 and origin 0,
    // one dot from 101 to 102 stays on pixel 51, whereas 102 to 103 goes from 51 to 52.
    const int32_t shiftX =
        sx != 0 ? pixel(minX + sx, DIS.ZoomX, left) - pixel(minX, DIS.ZoomX, left) : 0;
    const int32_t shiftY =
        sy != 0 ? pixel(minY + sy, DIS.ZoomY, top) - pixel(minY, DIS.ZoomY, top) : 0;
    // Only the overlays' pixels inside the moved area are taken off and put
    // back (inverted drawings clipped to it); the measurement, whose text is
    // not clipped, goes whole.
    const QRect touched = sel | sel.translated(shiftX, shiftY);
    const bool measured = meridal::Overlay(ovMouseMeasurement).Shown != 0;
    // Taken off before the clip is set, because a clipped removal would not match the unclipped
    // text.
    meridal::HideOverlay(ovMouseMeasurement);
    TCanvas& canvas = fmPaint->Canvas;
    if (canvas.Target() != &fmPaint->Image)
        canvas.SetTarget(&fmPaint->Image);
    canvas.SetClipRect(&touched);
    // Remembers which overlays were visible, so that only those return after the move.
    bool wasShown[ovCount] = {};
    for (int id = 0; id < ovCount; ++id)
        if (id != ovMouseMeasurement && meridal::Overlay(DeskOverlay(id)).Shown) {
            wasShown[id] = true;
            meridal::HideOverlay(DeskOverlay(id));
        }
    // Pending drawing has to be finished while the clip is still in force, or the removal would
    // reach outside the touched area. The same order is kept when the overlays return.
    EndDraw(false);
    canvas.SetClipRect(nullptr);
    fDisableShowBorders = 1;
    // X and Y are moved one after the other, each with its own pixel shift and repaint of the
    // uncovered strip. The bit is set even when the shift rounds to 0 pixels, since the placement
    // itself has moved.
    if (sx != 0) {
        Call(H().MoveSelectedDots, sx, 0.0);
        if (shiftX != 0) {
            fmPaint->ScrollRectDC(sel, shiftX, 0);
            // The pixels now lie at the new X, so the vertical shift has to start from there.
            sel.translate(shiftX, 0);
            fmPaint->RunPendingPaint();
        }
        result |= 1;
    }
    if (sy != 0) {
        Call(H().MoveSelectedDots, 0.0, sy);
        if (shiftY != 0) {
            fmPaint->ScrollRectDC(sel, 0, shiftY);
            fmPaint->RunPendingPaint();
        }
        result |= 2;
    }
    // The overlays suspended for the move come back at the new place.
    fDisableShowBorders = 0;
    if (canvas.Target() != &fmPaint->Image)
        canvas.SetTarget(&fmPaint->Image);
    canvas.SetClipRect(&touched);
    for (int id = 0; id < ovCount; ++id)
        if (wasShown[id])
            meridal::ShowOverlay(DeskOverlay(id));
    EndDraw(false);
    canvas.SetClipRect(nullptr);
    if (measured)
        meridal::ShowOverlay(ovMouseMeasurement);
    fmPaint->update(touched);
    return result;
}

// Pans the view and tells whether it moved. PanTarget turns the step into a new position of the
// surface; if that equals the present one, nothing is scrolled or painted.
bool TFormCNC::ScrollScreen3(int32_t dx, int32_t dy) {
    if (!fmPaint)
        return false;
    int32_t x = 0, y = 0;
    meridal::PanTarget(dx, dy, fmPaint->width(), fmPaint->height(), x, y);
    if (x == DIS.ScreenLeft && y == DIS.ScreenTop)
        return false;
    ScrollScreen2(x - DIS.ScreenLeft, y - DIS.ScreenTop);
    // The view has already been scrolled, so the bars are set silently; their signals would start
    // another scroll. Their values are the negated position: ScreenLeft -300 corresponds to 300.
    const QSignalBlocker bh(ScrollBarHorz), bv(ScrollBarVert);
    ScrollBarHorz->setValue(-DIS.ScreenLeft);
    ScrollBarVert->setValue(-DIS.ScreenTop);
    fmPaint->UpdateWindow();
    return true;
}

void TFormCNC::ScrollScreenKeys0(int key) {
    const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
    QScrollBar* bar = horizontal ? ScrollBarHorz : ScrollBarVert;
    QWidget* panel = horizontal ? PanelHorz : PanelVert;
    if (!bar || !panel || !panel->isVisible())
        return;
    meridal::SCROLL_BAR_PARAMS p;
    p.position = bar->value();
    p.min = bar->minimum();
    p.max = bar->maximum();
    // A negative result means there is no step to make, and the overlays are then left untouched.
    // Otherwise the bar is set with its signals active, unlike in ScrollScreen3, because here the
    // bar is what drives the view.
    const int32_t next = meridal::ArrowKeyScroll(p, key == Qt::Key_Left || key == Qt::Key_Up);
    if (next >= 0) {
        HideMouseOverlays();
        bar->setValue(next);
        ShowMouseOverlays();
    }
}

// ---- keys and wheel -----------------------------------------------------------------------

bool TFormCNC::SurfaceKeyDown(int key, Qt::KeyboardModifiers mods, bool autoRepeat) {
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool design = !IsCNC();
    int mx = 0, my = 0;
    GetMouseCoor(mx, my);
    bool handled = true;
    switch (key) {
    case Qt::Key_PageUp:
        if (TntSpeedButtonZoomPlus->isEnabled())
            TntSpeedButtonZoomPlusClick();
        break;
    case Qt::Key_PageDown:
        if (TntSpeedButtonZoomMinus->isEnabled())
            TntSpeedButtonZoomMinusClick();
        break;
    case Qt::Key_Delete:
        if (design && Mouse.fSelectObjects)
            RunItemOr("DeleteSelectedObjects1", H().DeleteSelectedObjects1);
        break;
    case Qt::Key_B:
        if (ctrl && design)
            Call(H().MoveSelectedToBottom);
        break;
    case Qt::Key_Z:
        if (ctrl && shift)
            Redo1Click();
        else if (ctrl)
            Undo1Click();
        break;
    case Qt::Key_Escape:
        if (design) {
            Call(H().HolesDeSelect);
            Call(H().ClearSelectedObjects, true);
        }
        if (Mouse.fMouseMeasurementMode != 0)
            ClearMouseMeasurementMode();
        break;
    case Qt::Key_T:
        // Ctrl+T works as a toggle: when no tab could be inserted at the pointer, the one there is
        // to be deleted instead.
        if (ctrl && design && !Ask(false, H().InsertBreakoutTab, mx, my))
            Call(H().DeleteBreakoutTab, mx, my);
        break;
    case Qt::Key_C:
        if (ctrl && design && Mouse.fSelectObjects)
            RunItemOr("CloneSelectedobjects1", H().CloneSelectedObjects);
        break;
    case Qt::Key_A:
        if (ctrl && design && Mouse.fSelectObjects)
            RunItemOr("SelectAll2", H().SelectAllObjects, true);
        break;
    case Qt::Key_Space:
        // Holding Space measures from the point where it was pressed. Repeats and a key already
        // held are skipped, as they would move the start point along with the pointer.
        if (ctrl || shift || autoRepeat || Mouse.fSpaceDown)
            break;
        Mouse.fSpaceDown = true;
        // The overlay of mode 2 or 3 is removed while its mode is still set, before mode 1
        // replaces it.
        if (Mouse.fMouseMeasurementMode == 2 || Mouse.fMouseMeasurementMode == 3)
            HideMouseMeasurement();
        if (Mouse.fMouseMeasurementMode != 1) {
            Screen2RealCoor(mx, my, Mouse.startX, Mouse.startY);
            Mouse.fMouseMeasurementMode = 1;
            UpdateMouseInfo();
            ShowMouseMeasurement();
        } else {
            UpdateMouseInfo();
        }
        break;
    case Qt::Key_E:
        if (ctrl && design)
            Call(H().SetEntryPoint, mx, my);
        break;
    case Qt::Key_R:
        if (autoRepeat || Mouse.fRKeyDown)
            break;
        // Set before the conditions are checked, so a refused press is not tried again until R has
        // been released.
        Mouse.fRKeyDown = true;
        if (Ask(0, H().PlacementCount) < 1)
            break;
        if (!design) {
            if (Ask(false, H().FiducialRegistrationBusy))
                break;
            Mouse.fSelectContoursAndHoles = true;
            // Marks the selection mode as started by the key, so releasing R ends it; a mode
            // switched on by a button is not affected.
            Mouse.fRSelection = true;
        } else if (!Mouse.fSelectHoles && !Mouse.fSelectObjects) {
            Mouse.fSelectHoles = true;
            Mouse.fHolesAddFlag = ctrl;
            Mouse.fRSelection = true;
            Call(H().StartHoleSelection);
        }
        break;
    case Qt::Key_F1:
        Mouse.f1Down = true;
        if (ctrl)
            MouseInfoMode1Click();
        break;
    case Qt::Key_F2:
        if (ctrl)
            MouseMeasure1Click();
        break;
    case Qt::Key_M:
        if (ctrl && shift)
            (ModeUnits == 1 ? mil1 : mm1)->trigger();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        Call(H().ReleaseScrollInView);
        ScrollScreenKeys0(key);
        break;
    default:
        handled = false;
        break;
    }
    // Ctrl and the modes changed above both influence the cursor, so it is chosen again after each
    // key.
    SetMouseCursor();
    return handled;
}

void TFormCNC::Undo1Click() {
    if (!Ask(false, H().CanUndo))
        return;
    // Only a special undo asks first, and only while the fUndoAsk setting is on; others run
    // directly.
    if (Ask(false, H().IsSpecialUndo) && fUndoAsk) {
        const std::string name = Ask(std::string(), H().UndoMenuName);
        // The bytes are kept in a named variable because asprintf reads them through a bare
        // pointer. A translation has to keep exactly one %s, which receives the command's name as
        // UTF-8.
        const QByteArray format =
            GetTranslateString("[S001]", "Do you really want to execute:\n\n \"%s\" ? ").toUtf8();
        const QString text = QString::asprintf(format.constData(), name.c_str());
        // Both ways of asking are brought to the same answer codes, 6 for Yes and 7 for No, so one
        // test below serves them.
        const int answer =
            H().MessageBoxNC
                ? H().MessageBoxNC(text.toStdString(),
                                   GetTranslateText("[S523]", "Meridal -> Undo!"), 0x24)
                : (QMessageBox::question(this, GetTranslateString("[S523]", "Meridal -> Undo!"),
                                         text) == QMessageBox::Yes
                       ? 6
                       : 7);
        if (answer != 6)
            return;
    }
    Call(H().Undo);
    // The menus' captions and the undo buttons follow the stores.
    ++iUpdateButtonStatus;
}

void TFormCNC::Redo1Click() {
    if (!Ask(false, H().CanRedo))
        return;
    Call(H().Redo);
    ++iUpdateButtonStatus;
}

bool TFormCNC::SurfaceKeyUp(int key, Qt::KeyboardModifiers, bool autoRepeat) {
    // A held key produces repeated releases as well. Acting on them would end the measurement or
    // the R selection at the first repeat, so they are swallowed for these two keys.
    if (autoRepeat)
        return key == Qt::Key_Space || key == Qt::Key_R;
    switch (key) {
    case Qt::Key_Space:
        if (Mouse.fSpaceDown) {
            Mouse.fSpaceDown = false;
            // Another measurement mode may have been chosen while Space was held; only the one
            // that Space started is ended.
            if (Mouse.fMouseMeasurementMode == 1)
                ClearMouseMeasurementMode();
        }
        break;
    case Qt::Key_R:
        Mouse.fRKeyDown = false;
        // A rectangle still being dragged finishes the selection it belongs
        // to, fiducial or not; the mouse release ends it.
        if (Mouse.fRSelection && Mouse.bandKind != 4) {
            Mouse.fRSelection = false;
            Mouse.fSelectContoursAndHoles = false;
            Mouse.fSelectHoles = false;
            Mouse.fHolesAddFlag = false;
        }
        break;
    case Qt::Key_F1:
        Mouse.f1Down = false;
        break;
    case Qt::Key_F5:
        if (!IsCNC() && Ask(0, H().PlacementCount) > 0)
            Call(H().CenterObjects);
        break;
    default:
        break;
    }
    SetMouseCursor();
    return true;
}

// Zooms about the pointer. Nothing happens while Idle_Loop_Counter is above zero or when
// WheelZoomTarget returns no usable factor.
void TFormCNC::SurfaceWheel(int delta, int x, int y) {
    if (Idle_Loop_Counter > 0 || !fmPaint)
        return;
    const double p = GetZoom_Ex();
    // MaxZoomIndex is held within the table, so the largest permitted factor can be read whatever
    // the index is set to.
    const int32_t last = std::clamp(MaxZoomIndex, 0, kZoomFactors - 1);
    const double target =
        meridal::WheelZoomTarget(delta, std::abs(min_wheel_delta), p, ZoomFactor[last]);
    if (target <= 0)
        return;
    HideMouseOverlays();
    // The desk point under the pointer stays under it; the pointer is never
    // moved, so the board cannot slide away from the user's eye.
    const QPoint at = fmPaint->pos() + QPoint(x, y);
    ZoomAt(target, at.x(), at.y());
    const QPoint now = at - fmPaint->pos();
    Mouse.mouseX = now.x();
    Mouse.mouseY = now.y();
    ShowMouseOverlays();
}

// ---- gestures -----------------------------------------------------------------------------

int TFormCNC::DecodeGesture(const meridal::GESTURE_INFO& g) {
    if (!fmPaint)
        return 0;
    switch (g.Kind) {
    case meridal::kGestureRotate: {
        if (g.Flags & meridal::kGestureBegin) {
            Mouse.gestureLastRotateArgument = meridal::GestureArgumentOfAngle(0);
            break;
        }
        const double step = meridal::RotateGestureStep(
            g.Argument, Mouse.gestureLastRotateArgument, fRotateAngleGrid, RotateAngleGridStep);
        ErrorPrintf("ProcessRotate(%f, %i, %i)\r\n", step, g.X, g.Y);
        if (step == 0)
            break;
        Call(H().UndoStore, 7);
        // The reference advances only when the selection was turned. Until a step is accepted the
        // angle keeps adding up, so slow turning still reaches the next position of the angle
        // grid.
        if (Ask(false, H().RotateSelectedObjects, step * M_PI / 180.0))
            Mouse.gestureLastRotateArgument = g.Argument;
        break;
    }
    case meridal::kGesturePan: {
        if (g.Flags & meridal::kGestureBegin) {
            Mouse.gestureLastX = g.X;
            Mouse.gestureLastY = g.Y;
            break;
        }
        const int32_t dx = g.X - Mouse.gestureLastX, dy = g.Y - Mouse.gestureLastY;
        ErrorPrintf("ProcessMove(%i,%i)\r\n", dx, dy);
        if (dx != 0 || dy != 0) {
            // Pixels are converted to inches: 50 pixels at ZoomX 0.5 and DPI 1000 are 0.1 inch. If
            // the hook moves nothing, the same gesture pans the view, with the signs turned
            // because ScrollScreen3 expects last minus current.
            const bool moved = Ask(false, H().MoveSelectedObjects, dx / DIS.ZoomX / DIS.DPI,
                                   dy / DIS.ZoomY / DIS.DPI);
            if (!moved) {
                HideMouseOverlays();
                ScrollScreen3(-dx, -dy);
                ShowMouseOverlays();
                if (Mouse.fMouseMeasurementMode != 0) {
                    fmPaint->UpdateWindow();
                    ShowMouseMeasurement();
                }
            }
        }
        Mouse.gestureLastX = g.X;
        Mouse.gestureLastY = g.Y;
        break;
    }
    case meridal::kGestureZoom: {
        if (g.Flags & meridal::kGestureBegin) {
            Mouse.gestureLastZoomArgument = g.Argument;
            Mouse.gestureZoomX = g.X;
            Mouse.gestureZoomY = g.Y;
            break;
        }
        const double ratio = meridal::ZoomGestureRatio(
            static_cast<int32_t>(Mouse.gestureLastZoomArgument), static_cast<int32_t>(g.Argument));
        if (ratio > 0) {
            HideMouseOverlays();
            SetZoom(GetZoom_Ex() * ratio, false);
            ShowMouseOverlays();
        }
        // Unlike the rotation, the reference advances even when no zoom was made, so the next
        // ratio covers only the newest change in spread.
        Mouse.gestureLastZoomArgument = g.Argument;
        Mouse.gestureZoomX = g.X;
        Mouse.gestureZoomY = g.Y;
        break;
    }
    default:
        break;
    }
    return 0;
}

// The surface's events: keys (auto-repeat of R and Space ignored), the wheel
// and touch gestures turned into the decoder's kinds.
bool TFormCNC::SurfaceEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(event);
        return SurfaceKeyDown(k->key(), k->modifiers(), k->isAutoRepeat());
    }
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(event);
        return SurfaceKeyUp(k->key(), k->modifiers(), k->isAutoRepeat());
    }
    case QEvent::ShortcutOverride: {
        // Arrow keys and the desk's keys stay with the surface.
        auto* k = static_cast<QKeyEvent*>(event);
        switch (k->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Space:
        case Qt::Key_Escape:
            // Accepting a shortcut override makes Qt deliver the key as an ordinary press to the
            // surface instead of triggering a shortcut.
            event->accept();
            return true;
        case Qt::Key_Z:
        case Qt::Key_F1:
        case Qt::Key_F2:
            // The menus' shortcuts of the same keys run the same commands;
            // the surface keeps them so that a held F1 is seen.
            if (k->modifiers() & Qt::ControlModifier) {
                event->accept();
                return true;
            }
            return false;
        case Qt::Key_Alt:
            // Alt alone does not take the keys from the desk to the menu bar
            // (a style may arm the bar on it); Alt with a letter still opens
            // its menu.
            event->accept();
            return true;
        default:
            return false;
        }
    }
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(event);
        const QPoint p = w->position().toPoint();
        SurfaceWheel(w->angleDelta().y(), p.x(), p.y());
        return true;
    }
    case QEvent::NativeGesture: {
        // A touch pad's pinch does not pass through the gesture recognisers:
        // the window system sends it as steps of turn and spread, which are
        // summed here so that the decoder sees the same totals a touch
        // screen's pinch gives it.
        if (!meridal::GetMessageMapState().fGestureReady)
            return true;
        auto* n = static_cast<QNativeGestureEvent*>(event);
        meridal::GESTURE_INFO g;
        const QPoint at = n->position().toPoint();
        g.X = at.x();
        g.Y = at.y();
        switch (n->gestureType()) {
        case Qt::BeginNativeGesture:
            // One begin event opens both a turn and a spread, so both totals and both decoder
            // references are reset. 10000 is the argument for a scale of exactly 1.
            Mouse.touchPadTurn = 0;
            Mouse.touchPadScale = 1;
            g.Flags = meridal::kGestureBegin;
            g.Kind = meridal::kGestureRotate;
            g.Argument = meridal::GestureArgumentOfAngle(0);
            DecodeGesture(g);
            g.Kind = meridal::kGestureZoom;
            g.Argument = 10000;
            DecodeGesture(g);
            break;
        case Qt::RotateNativeGesture:
            Mouse.touchPadTurn += n->value();
            g.Kind = meridal::kGestureRotate;
            // Clockwise on the screen, as a touch screen's pinch counts it.
            g.Argument = meridal::GestureArgumentOfAngle(-Mouse.touchPadTurn * M_PI / 180.0);
            DecodeGesture(g);
            break;
        case Qt::ZoomNativeGesture:
            // Each step is relative to the spread before it, so the steps multiply: two of 0.1
            // give 1.21, passed on as 12100.
            Mouse.touchPadScale *= 1.0 + n->value();
            g.Kind = meridal::kGestureZoom;
            // The limits keep the argument from becoming zero and below the largest signed 32-bit
            // value, to which the decoder converts it.
            g.Argument =
                static_cast<uint32_t>(std::clamp(Mouse.touchPadScale * 10000.0, 1.0, 2e9));
            DecodeGesture(g);
            break;
        default:
            break;
        }
        return true;
    }
    case QEvent::Gesture: {
        if (!meridal::GetMessageMapState().fGestureReady)
            return true;
        auto* ge = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(ge->gesture(Qt::PinchGesture))) {
            meridal::GESTURE_INFO g;
            // Qt reports the centre of a pinch in screen coordinates, while the decoder works in
            // those of the surface.
            const QPoint at = fmPaint->mapFromGlobal(pinch->centerPoint().toPoint());
            g.X = at.x();
            g.Y = at.y();
            g.Flags = pinch->state() == Qt::GestureStarted ? meridal::kGestureBegin : 0;
            // The start is passed on for both kinds even if only one value changed, otherwise the
            // other would be compared with the reference of an earlier pinch.
            if ((pinch->changeFlags() & QPinchGesture::RotationAngleChanged) ||
                pinch->state() == Qt::GestureStarted) {
                g.Kind = meridal::kGestureRotate;
                // Qt counts clockwise on the screen; the placements turn
                // counter-clockwise for a positive angle.
                g.Argument =
                    meridal::GestureArgumentOfAngle(-pinch->totalRotationAngle() * M_PI / 180.0);
                DecodeGesture(g);
            }
            if ((pinch->changeFlags() & QPinchGesture::ScaleFactorChanged) ||
                pinch->state() == Qt::GestureStarted) {
                g.Kind = meridal::kGestureZoom;
                g.Argument = static_cast<uint32_t>(
                    std::clamp(pinch->totalScaleFactor() * 10000.0, 1.0, 2e9));
                DecodeGesture(g);
            }
            ge->accept(pinch);
        }
        if (auto* pan = static_cast<QPanGesture*>(ge->gesture(Qt::PanGesture))) {
            meridal::GESTURE_INFO g;
            g.Kind = meridal::kGesturePan;
            g.Flags = pan->state() == Qt::GestureStarted ? meridal::kGestureBegin : 0;
            // The offset counts from the start of the gesture and is not a position. That
            // suffices, as the decoder uses only the difference between successive values.
            const QPointF o = pan->offset();
            g.X = static_cast<int32_t>(std::lround(o.x()));
            g.Y = static_cast<int32_t>(std::lround(o.y()));
            DecodeGesture(g);
            ge->accept(pan);
        }
        return true;
    }
    default:
        return false;
    }
}
