#pragma once
// The main view's drawing state DRAW_INFO_STRUCT and the global DIS, kept
// apart from the main window's widgets so that lower libraries can read it
// without linking Qt Widgets.
//
// Thread safety: DIS is written and read on the main thread; workers only
// read copies handed to them.

#include <cstdint>

struct DRAW_INFO_STRUCT {
    double DeskHeight = 0;             // inches
    double DeskWidth = 0;              // inches
    double MirrorDeskHeight = 0;       // height of the mirrored desk, dots
    double DPI = 1000;                 // working resolution, dots per inch
    double ToolWidth = 0;              // current insulation tool, pixels
    double ToolWidth2 = 8.0;           // the same, mil ("RouteTool[mil]")
    double CutToolWidth = 0;           // current cut tool, pixels
    double CutToolWidth2 = 62.5;       // the same, mil ("CutTool[mil]")
    double StencilToolWidth = 0;       // current stencil tool, pixels
    double StencilToolWidth2 = 8.0;    // the same, mil
    double StencilOffset = 0;          // mil ("Offset[mil]" of "Stencil")
    double MirrorHeightInch = 0;       // inches: twice the Y of the desk's centre line
    double MirrorDeskHeightInch = 0;   // height of the mirrored desk, inches
    int32_t MirrorDeskHeightSteps = 0; // the same in machine steps
};

// The main view's state; the main window fills it.
extern DRAW_INFO_STRUCT DIS;
