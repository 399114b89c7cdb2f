#pragma once
// The arithmetic behind the desk's mouse, key, wheel and touch handlers:
// drag limits, the status-bar and measurement texts, the wheel's zoom
// target, the gesture decoding and the cursor choice. The main window's
// handlers call these; they touch no window and are tested alone.
//
// The editing commands that the handlers reach live above the main window;
// they are called through DeskEditHooks(), which the program entry fills.
// Every empty hook does the neutral thing noted beside it.
//
// Thread safety: main thread only.

#include <QRect>
#include <cstdint>
#include <functional>
#include <string>

// Ask before a keyboard undo of a special undo type ("UndoAsk").
extern bool fUndoAsk;

namespace meridal {

// The hit and repaint margin around a placement, screen pixels:
// floor(2 x tool / zoom + 2.5) with the tool in dots and zoom in dots per
// screen pixel.
int32_t HitMargin(double toolDots, double zoom);

// What the drag limits need of the desk; lengths in inches, sizes in dots.
struct DRAG_DESK {
    double dpi = 1000;
    double safeBorder = 0.25; // "Border[in]"
    double offsetXLeft = 0;   // Desk_Offset_X_Left
    double offsetYTop = 0;    // Desk_Offset_Y_Top
    double offsetYBottom = 0; // Desk_Offset_Y_Bottom
    double extraHeight2 = 0;  // Desk_Extra_Height2
    double deskWidthDots = 0; // the desk picture, dots
    double deskHeightDots = 0;
};
// A selection whose top-left corner is (minX, minY) and size w x h (dots)
// asks to move by (stepX, stepY) dots. Each axis whose moved corner would
// cross its limit is dropped (set to 0). True when any axis still moves.
bool ClampDragStep(const DRAG_DESK& desk, double minX, double minY, double w, double h,
                   double& stepX, double& stepY);

// Status bar texts: the position (machine Y, upward) and the distance from
// the measurement start (real coordinates, Y downward from the desk's top),
// inches in; millimetres when mm. hiRes: the machine resolves finer than
// 10,000 steps per inch (five decimals in inches).
struct MOUSE_INFO_TEXT {
    std::string position; // panel 1
    std::string distance; // panel 2
};
MOUSE_INFO_TEXT FormatMouseInfo(double realX, double realY, double machineY, double startX,
                                double startY, bool mm, bool hiRes);

// The measurement from start to current (real inches, Y downward):
// components with Y upward, each 0 below 1e-6 in magnitude, the distance,
// and the angle in degrees (0 for a vanishing distance or an angle below
// 5e-5 in magnitude).
struct MEASUREMENT {
    double dx = 0, dy = 0, d = 0, angle = 0;
};
MEASUREMENT Measure(double startX, double startY, double curX, double curY);

// The overlay's text, lines joined by CR LF; bytes 1, 2 and 3 stand for the
// delta, degree and angle signs of the console font. Mode 3 shows position
// (x, machine y) and components; modes 1 and 2 distance, components, angle.
std::string MeasurementText(int32_t mode, bool mm, double x, double machineY, const MEASUREMENT& m);

// The start point coordinate meaning "no start point".
inline constexpr double kNoMeasurementStart = -1.23456e78;

// The zoom percent a wheel step asks for, or 0 for none: delta at least
// minDelta zooms in to min(p x 1.5, maxPercent), at most -minDelta out to
// max(p / 1.5, 12); a target that does not move in that direction is none.
double WheelZoomTarget(int32_t delta, int32_t minDelta, double p, double maxPercent);

// Rotation gesture arguments: a(v) = v / 65535 x 4 x 3.14159265 - 6.2831853
// radians, and the argument of an angle (the inverse, clamped to 0..65535).
double GestureAngle(uint32_t argument);
uint32_t GestureArgumentOfAngle(double radians);
// The rotation step in degrees between two arguments, snapped to the grid
// when gridOn; 0 when it does not yet count (0.75 x grid with the grid,
// else 0.5 degrees).
double RotateGestureStep(uint32_t current, uint32_t last, bool gridOn, double gridDegrees);
// The zoom ratio between the last and the current finger distance, or 0 when
// it does not count (a distance of 0, or a ratio within 1e-9 of 1).
double ZoomGestureRatio(int32_t last, int32_t current);

// Gesture kinds and flags as the decoder numbers them.
inline constexpr int32_t kGestureZoom = 3;
inline constexpr int32_t kGesturePan = 4;
inline constexpr int32_t kGestureRotate = 5;
inline constexpr uint32_t kGestureBegin = 1;
inline constexpr uint32_t kGestureEnd = 4;
struct GESTURE_INFO {
    int32_t Kind = 0;
    uint32_t Flags = 0;
    int32_t X = 0, Y = 0; // location, surface client pixels
    uint32_t Argument = 0;
};

// Cursor ids of the surface and what decides between them.
struct CURSOR_STATE {
    bool cncMode = false;
    bool regionSelect = false; // CNC mode, region selection on
    bool ctrlChase = false;    // Ctrl held in chase-mouse mode
    bool band = false;         // a rubber band is active
    bool objectSelect = false;
    bool ruboutSelect = false;
    bool holeSelect = false;
};
int32_t MouseCursorId(const CURSOR_STATE& s);

// The main window's press, drag, band, measurement and gesture state.
struct DESK_MOUSE_STATE {
    // Tool modes; their buttons set them and switch each other off.
    bool fSelectObjects = false;          // TntSpeedButtonArrow down
    bool fRuboutSelect = false;           // TntSpeedButtonRuboutSelect down
    bool mEditMechanicalMode = false;     // TntSpeedButtonMechanical down
    bool mClipRectSelect = false;         // the machining-window corner is picked
    bool fSelectContoursAndHoles = false; // CNC mode: region selection (R held)
    bool fSelectHoles = false;            // design mode: hole selection (R held)
    bool fRSelection = false;             // the R key switched a selection on
    bool fRKeyDown = false;               // R is held (auto-repeat ignored)
    bool fHolesAddFlag = false;           // Ctrl with R: add to the hole selection
    bool fSpaceDown = false;
    // Measurement: mode 0 none, 1 Space held, 2 "Measure", 3 "Mouse Info".
    int32_t fMouseMeasurementMode = 0;
    double startX = kNoMeasurementStart, startY = kNoMeasurementStart; // real inches
    double dMeasurementMouseX = 0, dMeasurementMouseY = 0;             // real inches
    bool fMouseMeasurement = false;     // the overlay is on the surface
    int32_t measureX = 0, measureY = 0; // where it was drawn, surface pixels
    // Press and drag.
    int32_t mouseX = 0, mouseY = 0; // the last pointer position, surface pixels
    bool f1Down = false;
    bool ignoreNextPress = false;
    bool panOrDrag = false;
    int32_t lastX = 0, lastY = 0; // surface pixels
    bool grabbed = false;
    uint32_t dwMouseLeftButtonDownTimeOut = 0; // __GetTime units
    int32_t undo_moved_objects = 0;
    // Rubber bands: 1 placements, 2 rubout region, 3 mechanical contours,
    // 4 region or hole rectangle (machine inches kept in rectX/rectY).
    int32_t bandKind = 0;
    bool bandShown = false;
    bool bandHiddenForPaint = false;
    int32_t bandStartX = 0, bandStartY = 0;
    QRect bandRect;
    double rectX0 = 0, rectY0 = 0, rectX1 = 0, rectY1 = 0; // machine inches
    // The pop-up point: surface pixels and inches (Y from the desk's top).
    int32_t popupX = 0, popupY = 0;
    double popupInchX = 0, popupInchY = 0;
    int32_t popupObject = -1;
    // Gestures. One pinch brings a turn and a zoom together, and a pan may
    // run beside it, so each kind keeps its own last values.
    int32_t gestureLastX = 0, gestureLastY = 0;     // pan, surface pixels
    uint32_t gestureLastRotateArgument = 0;         // the angle's argument
    uint32_t gestureLastZoomArgument = 0;           // finger distance
    int32_t gestureZoomX = 0, gestureZoomY = 0;     // zoom, surface pixels
    // A touch pad's pinch comes as steps; their sums since it began.
    double touchPadTurn = 0;  // degrees, clockwise on the screen
    double touchPadScale = 1; // ratio of the finger distance
    // The surface cursor id.
    int32_t cursorId = 11006;
};

// What the handlers call above the main window.
struct DESK_EDIT_HOOKS {
    // Selection (the placement table's index stands for a placement).
    std::function<int32_t(int32_t x, int32_t y, int32_t type, bool includeHidden)>
        FindObjectAtPosition;                               // -1
    std::function<int32_t(int32_t index)> ObjectType;       // -1
    std::function<bool(int32_t index)> HasToolPath;         // false
    std::function<void(int32_t index)> SelectObjectOrGroup; // nothing
    std::function<void(bool redraw)> ClearSelectedObjects;  // nothing
    std::function<void(bool redraw)> SelectAllObjects;      // nothing
    std::function<int32_t()> CountSelectedObjects;          // 0
    std::function<int32_t()> PlacementCount;                // 0
    // Selects what lies wholly inside band (screen pixels), deselects the rest.
    std::function<void(const QRect& band)> SelectObjectsInRect; // nothing
    // The union of the selected placements' screen rectangles (widened by
    // margin) and their desk extents in dots. False when none is selected.
    std::function<bool(QRect& screen, double& minX, double& minY, double& w, double& h,
                       int32_t margin)>
        GetSelectedObjectRect;
    // Moves every selected placement by (dx, dy) dots (axes as given).
    std::function<void(double dx, double dy)> MoveSelectedDots;
    // Whether a repaint of screen rectangle r must be full.
    std::function<bool(const QRect& r)> NeedFullRepaint;                   // true
    std::function<bool(double dxInch, double dyInch)> MoveSelectedObjects; // false
    std::function<bool(double radians)> RotateSelectedObjects;             // false
    std::function<bool()> DeleteSelectedObjects1;                          // false
    std::function<bool()> MoveSelectedToBottom;                            // false
    std::function<void()> ProjectChangedNotify; // a placement moved; nothing
    std::function<double()> ToolSizeDots;       // 0
    std::function<double()> SafeBorderInch;     // 0.25
    // Undo (types as the undo store numbers them).
    std::function<bool(int32_t type)> UndoStore; // false
    std::function<bool()> CanUndo, CanRedo;      // false
    std::function<bool()> Undo, Redo;            // false
    std::function<bool()> IsSpecialUndo;         // false
    std::function<std::string()> UndoMenuName;   // ""
    // Commands of the editing modules; each does nothing until installed.
    std::function<void()> CloneSelectedObjects;
    std::function<bool(int32_t x, int32_t y)> InsertBreakoutTab; // false
    std::function<bool(int32_t x, int32_t y)> DeleteBreakoutTab; // false
    std::function<void(int32_t x, int32_t y)> SetEntryPoint;
    std::function<void()> CenterObjects;
    std::function<void()> HolesDeSelect;
    std::function<void(int32_t index)> EditVectorText;
    std::function<void(const QRect& band, bool ctrl)> AddRuboutRegion;
    std::function<bool(int32_t index, int32_t x, int32_t y)> SelectVectorContour; // false
    std::function<bool(const QRect& band)> SelectMechanicalContours;              // false
    std::function<void()> ClearMechanicalSelection;
    // A region (CNC mode) or hole (design mode) rectangle, machine inches,
    // X ascending and Y descending.
    std::function<void(double x0, double y0, double x1, double y1, bool holes)> AddRegionRect;
    // Key R in design mode: without a set of hole rectangles, clears the hole
    // selection and begins one; with one, the drags add to it.
    std::function<void()> StartHoleSelection;
    // CNC mode: fiducial registration waits for its points or an automatic
    // registration runs, and the R key's region selection stays off.
    std::function<bool()> FiducialRegistrationBusy; // false
    // Keeps a point (machine inches) inside the usable desk, in place; empty:
    // the point stays as it is.
    std::function<void(double& x, double& y)> ClampToDesk;
    // The machining window's second corner, machine inches.
    std::function<void(double x, double y)> SetClipWindowCorner;
    // The second corner follows the mouse while the window is picked.
    std::function<void(double x, double y)> MoveClipWindowCorner;
    // Pop-up menus: the objects menu at the cursor for a placement (-1: none),
    // and the CNC menu.
    std::function<void(int32_t index, const QPoint& global)> ShowObjectsPopup;
    std::function<void(const QPoint& global)> ShowCNCPopup;
    // Machine state and the chase jog (inches, real X and machine Y).
    std::function<bool()> ChaseMouseMode;                  // false
    std::function<void(double x, double y)> JogChaseMouse; // real inches, Y from the top
    std::function<bool()> HomeInProgress;                  // false
    std::function<bool()> ToolChangeInProgress;            // false
    // The user takes the view over (a press on the desk, an arrow key): the
    // view stops following the spindle and its button is released.
    std::function<void()> ReleaseScrollInView;
    // A question box (UTF-8): Yes 6, No 7. Empty: a plain box.
    std::function<int(const std::string& text, const std::string& caption, uint32_t type)>
        MessageBoxNC;
    // Draws the selection and group frames (the overlay drawers); installed
    // into the overlay table by the main window after it resets it.
    std::function<void()> DrawSelectedObjects, DrawGroupObjects;
    // The machining regions' outlines (the same protocol).
    std::function<void()> DrawCNCSelect;
    // The machining window's outline (the same protocol).
    std::function<void()> DrawClipWindow;
};
DESK_EDIT_HOOKS& DeskEditHooks();

} // namespace meridal
