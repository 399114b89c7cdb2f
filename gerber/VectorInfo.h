#pragma once
// VECTOR_INFO: one drawing operation of a Gerber layer (a flash, a stroke, an
// arc or a region edge) as the reader hands it to the polygon engine, the
// layer drawing and the exporters. Coordinates and sizes are dots of the
// reader's resolution with the Y axis pointing down; angles are radians unless
// a field says otherwise.
//
// The record is copied byte-wise by Tarray, so it stays one flat plain record;
// the outline point array is the only thing it owns.

#include <cstdint>

// Aperture type numbers shared by reader, records, polygon engine and drawing.
enum : int32_t {
    GERBER_AP_NONE = -1,         // no aperture selected
    GERBER_AP_UNKNOWN = 0,       // macro primitive with an unsupported code
    GERBER_AP_CIRCLE = 1,        // %AD C, and the region aperture
    GERBER_AP_OBROUND = 2,       // %AD O
    GERBER_AP_MACRO_CIRCLE = 3,  // macro primitive 1
    GERBER_AP_RECTANGLE = 4,     // %AD R
    GERBER_AP_THERMAL = 5,       // macro primitive 7
    GERBER_AP_POLYGON = 6,       // %AD P
    GERBER_AP_MACRO_POLYGON = 7, // macro primitive 5
    GERBER_AP_MOIRE = 8,         // macro primitive 6
    GERBER_AP_OUTLINE = 9,       // macro primitive 4
    GERBER_AP_MACRO_LINE = 10,   // macro primitives 2, 20, 21, 22
};

struct VECTOR_INFO {
    double X1;             // stroke: start X; flash: X; arc: centre X (dots)
    double Y1;             // stroke: start Y; flash: Y; arc: centre Y (dots)
    double X2;             // stroke: end X; flash: X; arc: first angle (radians)
    double Y2;             // stroke: end Y; flash: Y; arc: second angle (radians), > X2
    double Radius;         // arc: radius (dots); types 5-8 off arcs: outer diameter (dots)
    int32_t PlotMode;      // Gerber::DrawList::PLOT_MODE
    int32_t ArcMode;       // arc: 1 clockwise, 2 counter-clockwise; flash: interpolation mode
    int32_t MacroCode;     // primitive code; 0 standard aperture; -1 no aperture
    double SizeX;          // dots, growth included
    double SizeY;          // dots, growth included
    double OffsetX;        // primitive centre relative to the flash point (dots)
    double OffsetY;        // the same in record axes (dots)
    int32_t ApertureType;  // aperture type number
    int32_t RegionFlag;    // 0 outside a region, 128 first record of a contour, 1 further
    uint8_t Clear;         // 1 erases, 0 paints
    double CornerX[4];     // type 10 corners (dots, relative to X1,Y1); 5: gap; 8: hair thickness
    double CornerY[4];     // type 10 corners (dots); 8: cross-hair length
    int32_t Vertices;      // 6, 7: vertex count 3..100; 5: 4; 8: ring count
    double Rotation;       // 6, 7: radians; 5, 8: degrees as in the file
    double* OutlinePoints; // type 9: (x, y) pairs in dots relative to X1,Y1; accounted heap,
                           // owned by the record
    int32_t OutlineCount;  // type 9: vertex count; OutlineCount + 1 points are stored
    double HoleX;          // 1, 2, 4, 6: hole diameter or width; 5: inner diameter; 8: ring
                           // thickness
    double HoleY;          // 1, 2, 4, 6: hole height; 5: ring width; 8: ring gap (dots)
    int32_t HoleParams;    // 1, 2, 4, 6: 0 no hole, 1 round, 2 rectangular
    int32_t Dark;          // layer polarity in force: 1 dark, 0 clear
    uint8_t Erased;        // set by the paint editor's selection; drawing skips such records
};
static_assert(sizeof(VECTOR_INFO) == 232);
