#pragma once
// The main view's drawing state DRAW_INFO_STRUCT and the global DIS, kept
// apart from the main window's widgets so that layers and placements can take
// a copy without linking Qt Widgets.
//
// Thread safety: DIS is written and read on the main thread; workers only
// read copies handed to them.

#include <cstdint>

// The canvas drawing goes to (desk/Canvas.h).
class TCanvas;

struct DRAW_INFO_STRUCT {
    int32_t DisplayFlags = 0;        // display-mode bits
    double PenScale = 1.0;           // pen widths in pixels to screen pixels
    double ZoomX = 1.0;              // screen pixels per layer pixel
    double ZoomY = 1.0;
    double ObjectX = 0;              // desk position of the content, pixels
    double ObjectY = 0;
    int32_t ScreenLeft = 0;          // screen position of the drawing area, pixels
    int32_t ScreenTop = 0;
    double ScrollX = 0;              // scroll position, screen pixels
    double ScrollY = 0;
    double DeskHeight = 0;           // inches
    double DeskWidth = 0;            // inches
    double DeskZ = 0;                // inches, Z travel
    double DeskWidthPx = 0;          // desk pixels
    double DeskHeightPx = 0;
    double MirrorDeskHeight = 0;     // height of the mirrored desk, pixels
    int32_t DeskHeightSteps = 0;     // desk depth in machine steps
    double ScreenDPI = 96;           // "Screen[DPI]"
    double DPI = 1000;               // working resolution, pixels per inch
    double Zoom = 1.0;               // screen-to-desk scale factor
    TCanvas* Canvas = nullptr;       // the view's canvas; not owned
    void* SurfaceWindow = nullptr;   // the window drawn into; not owned
    double ToolWidth = 0;            // tool-path pen width, pixels
    double ToolWidth2 = 8.0;         // the same tool width, mil ("RouteTool[mil]")
    double CutToolWidth = 0;         // cut tool width, pixels
    double CutToolWidth2 = 62.5;     // cut tool width, mil ("CutTool[mil]")
    double StencilToolWidth = 0;     // stencil pen width, pixels
    double StencilToolWidth2 = 8.0;  // stencil tool diameter, mil
    double StencilOffset = 0;        // mil
    int32_t Side = 0;                // 1 = bottom side
    double MirrorHeightInch = 0;     // inches: twice the Y of the desk's centre line
    double MirrorDeskHeightInch = 0; // height of the mirrored desk, inches
    int32_t MirrorDeskHeightSteps = 0; // the same in machine steps
    // The main window's own view fields.
    double CentreX = 0, CentreY = 0;  // view centre, desk dots
    int32_t DeskWidthScreen = 0;      // desk picture at this zoom, screen pixels
    int32_t DeskHeightScreen = 0;
};

// The main view's state; the main window fills it.
extern DRAW_INFO_STRUCT DIS;

// What the fiducial registration (above the layers) answers a drill layer's
// view setup; the editing commands install it at start-up.
struct MAINWINDOW_VIEW_HOOKS {
    // Mirror given the plain answer. Empty: the plain answer.
    bool (*IsDrawDrillFiducialMirror)(bool mirror) = nullptr;
};

namespace meridal {
MAINWINDOW_VIEW_HOOKS& ViewHooks();
// Main-window state that a layer's view setup reads.
bool ViewIsCNCLayout();                    // the machine layout is shown
double ViewExtendedDeskHeightInch();       // "ExtendedDeskHeight[in]"
double ViewCenterLineOffsetInch();         // the desk's centre line
double ViewTopDeskOffsetInch();            // the desk's top margin
double ViewBottomDeskOffsetInch();         // the desk's bottom margin
bool ViewIsMetricUnits();                  // millimetres shown (else mil)
bool ViewDrillFiducialMirror(bool mirror); // through the hook above
} // namespace meridal
