#pragma once
// The desk's paint: the layer order and filter by which placements are
// drawn, the inverted overlays and their protocol, the usable-area borders,
// the frame-buffer record and the full-repaint rule. Placements are reached
// through hooks that the program entry installs (the main window includes
// no higher folder).
//
// Thread safety: main thread only; the paint runs under LockMTD.

#include <QRect>
#include <cstdint>
#include <functional>

#include "desk/DrawInfo.h"

class QImage;
class TCanvas;

// What the paint needs to know of one placement.
struct DESK_PLACEMENT {
    int32_t Type = -1; // object type code
    int32_t Layer = 0; // 0 top, 1 bottom
    bool Visible = true;
    bool Selected = false;
    bool Stencil = false;
    bool Exists = false; // false for an empty slot
    QRect ScreenRect;    // surface pixels
    double Angle = 0;    // radians, for the panorama's thumbnail
};

struct DESK_PLACEMENT_HOOKS {
    std::function<int32_t()> Count;
    std::function<bool(int32_t index, DESK_PLACEMENT* out)> Get;
    // Draws placement index clipped to a surface rectangle (null: all).
    std::function<void(int32_t index, const QRect* clip)> Draw;
    // Hands the drawing info to every placement.
    std::function<void(const DRAW_INFO_STRUCT& view)> SetDISAll;
    // The largest tool size, dots (the repaint margin); 0.
    std::function<double()> ToolSizeDots;
    // The panorama's thumbnail of placement index; null: none.
    std::function<const QImage*(int32_t index)> Thumbnail;
    // Shows or hides placement index (the stencil views).
    std::function<void(int32_t index, bool visible)> SetVisible;
};

// Overlays in the order of their shown flags.
enum DeskOverlay : int {
    ovSpindle,
    ovFiducialArc,
    ovClipWindow,
    ovMarkers,
    ovBorders,
    ovGroupObjects,
    ovSelectedObjects,
    ovMouseMeasurement,
    ovCNCSelect, // the machining regions' outlines
    ovCount
};

// A drawer toggles its overlay by drawing it inverted; the protocol keeps
// the shown flag. Later subsystems register their drawers here.
struct DESK_OVERLAY {
    uint8_t Shown = 0;
    std::function<void()> Draw;
};

// The frame buffer of "Flicker Free Mode": grown, never shrunk. The surface
// image is the backing store in both modes; the buffer's presence makes
// every repaint full.
struct FRAME_BUFFER_RECORD {
    bool Installed = false;
    int32_t Width = 0, Height = 0;
    bool Batch = false;
};

// State of the paint that the main window keeps.
struct DESK_PAINT_STATE {
    bool CNCMode = false;
    bool ShowGerberInCNC = false;   // TntSpeedButtonShowGerberData down
    bool DrawRawDown = false;       // TntSpeedButtonDrawRaw down
    bool DrawRawGerberDown = false; // TntSpeedButtonDrawRawGerberView down
    uint32_t CurrentCNCProcess = 0; // program code in CNC mode
    bool FiducialMode = false;
    bool ClipWindowActive = false; // a machining window or a window selection
    bool SuppressPaint = false;
    uint32_t BackgroundColour = 0; // TColor
};

// The CNC views the paint draws after the placements: the cut-and-drill
// guide (CNC mode) and the program views (CNC mode or the raw Gerber view).
// The button states are written by the buttons' owners; the drawers are
// installed at start-up. An empty drawer draws nothing.
struct DESK_CNC_VIEWS {
    bool CutDrillHelper = false; // the cut-and-drill guide flag
    bool DrawAll = false;        // "Draw all (G code)" down
    bool DrawToCursor = false;   // "Draw to cursor (G code)" down
    bool DrawProcessed = false;  // "Show processed G code path" down
    int32_t MemoG_EndLine = 0;   // the editor's caret line, 0-based
    int32_t LastDrawProcessedGCodes_Index = 0;
    std::function<void()> DrawCutDrillHelper;
    // Records of program lines from .. to (INT32_MAX: to the end).
    std::function<void(int32_t fromLine, int32_t toLine, int32_t mode)> Draw_GCodeRun;
    // The processed records; answers the index of the last one drawn.
    std::function<int32_t(int32_t mode)> DrawProcessedGCodes;
    // The rotated coordinate system, drawn only while it is active.
    std::function<void()> DrawFiducialAxes;
    // The spindle's recorded trail.
    std::function<void()> DrawPixel3D;
    // After every paint, when the overlays are back: whoever counts the
    // spindle marker as shown takes the desk's word for it.
    std::function<void()> Repainted;
};

extern const int32_t draw_layer_order[9][9];
extern uint8_t fDisableShowBorders; // overlays suspended (drag)
extern uint8_t fDisableShowMarkers; // markers hidden by the user
extern uint32_t dwUniqueDrawID;     // paint generation
extern FRAME_BUFFER_RECORD FrameBuffer;
extern uint8_t fEnableDoubleBufferedFrameBuffer; // "EDBFB"

namespace meridal {

DESK_PLACEMENT_HOOKS& DeskPlacementHooks();
// Asks the surface to repaint a rectangle; the main window installs it.
std::function<void(const QRect&)>& SurfaceInvalidateHook();
DESK_OVERLAY& Overlay(DeskOverlay id);
DESK_PAINT_STATE& DeskPaintState();
DESK_CNC_VIEWS& DeskCNCViews();

// Whether a placement of type/layer belongs to a layer-order entry.
bool PlacementMatchesEntry(int32_t entry, int32_t type, int32_t layer);
// The paint's filter for one placement at one entry.
bool PlacementPassesFilter(const DESK_PLACEMENT& p, int32_t entry, const DESK_PAINT_STATE& s);

// The overlay protocol.
void ShowOverlay(DeskOverlay id);
void HideOverlay(DeskOverlay id);
void HideInverted();
void ShowInverted();
// Toggles the borders overlay (DrawBorders) and the show/hide pair, which
// also remove a shown measurement.
void DrawBorders();
void ShowBorders();
void HideBorders();
// Resets flags and drawers, the start-up ones too (tests).
void ResetOverlays();
// A new drawing surface shows nothing yet: every overlay is taken as hidden
// and the display switches as on; the drawers installed at start-up stay.
void ForgetShownOverlays();

// Frame buffer: installing twice keeps the first; the size only grows.
bool InstallDoubleBufferedCanvas(int32_t w, int32_t h);
void UnInstallDoubleBufferedCanvas();
bool UpdateDoubleBufferedBitmap(int32_t w, int32_t h);

// Whether a change inside a surface rectangle needs a full repaint.
bool IsNeedFullRepaint(const QRect& r);
bool IsNeedFullRepaintPlacement(int32_t index);

// The paint handler: draws the clip rectangle of image through canvas.
void FormPaintPaint(QImage& image, TCanvas& canvas, const QRect& clip);

} // namespace meridal
