#pragma once
// The print back end of the Gerber record walk: a layer's records become pen
// strokes and filled shapes in black and white, recorded into a QPicture in
// device units of 1/10,000 inch. One recording is one printed page; the page
// builder opens it (GerberPrintStart), lets every layer of the page draw
// itself (GerberPrint) and closes it (GerberPrintEnd).
//
// Threads: main thread only; one recording at a time.

#include <cstdint>
#include <memory>
#include <vector>

#include <QPicture>
#include <QPointF>
#include <QRect>

#include "geometry/PolyVectorPaths.h"
#include "gerber/VectorInfo.h"

class CNCVector;
class QPainter;
class QPaintDevice;
struct POLYLINE_PNCCLASS_STRUCT;

namespace meridal {

// A finished recording: the picture and the extent of what was drawn, in
// device units (left, top, right, bottom; empty when nothing was drawn).
struct GerberPrintMetafile {
    QPicture picture;
    QRect bounds;
    bool empty = true;
};

// Device units per inch; the page layout relies on them.
inline constexpr double GerberPrint_DPI_X = 10000.0;
inline constexpr double GerberPrint_DPI_Y = 10000.0;

// Page flags, set by the page builder before GerberPrintStart.
extern bool GerberPrint_Negative;
extern bool GerberPrint_Mirror;
// The finished recording until the page builder takes it.
extern std::unique_ptr<GerberPrintMetafile> GerberPrint_HEMF;

// Opens a recording (the reference device is not needed by a QPicture and
// may be null); true when it is open.
bool GerberPrintStart(QPaintDevice* reference);
// Closes the recording into GerberPrint_HEMF.
void GerberPrintEnd();
// True between GerberPrintStart and GerberPrintEnd.
bool GerberPrintRecording();

// Draws the layer into the open recording; the records drawn, or for a
// layer without records the elements of its vector drawing.
int32_t GerberPrint(CNCVector& layer, unsigned long reserved);

// Segments of a printed arc of radius r inches from a0 to a1 on a layer of
// dpi dots per inch at the arc precision in force.
int32_t GerberPrintArcSegments(double r, double a0, double a1, double dpi);

// Plays a recording so that its bounds fill target (device pixels), X and Y
// scaled on their own.
void PlayGerberPrint(QPainter& painter, const GerberPrintMetafile& metafile, const QRectF& target);

// The primitives and shapes of one layer into the open recording; points in
// inches of the desk, sizes in dots of the layer.
class GerberLayerPrinter {
public:
    explicit GerberLayerPrinter(CNCVector& layer) : L(layer) {}
    int32_t GerberPrint(unsigned long reserved);
    int32_t GerberPrint_PNCClass(unsigned long reserved);
    int32_t Gerberprint_PNCClassRecord(const POLYLINE_PNCCLASS_STRUCT* r);
    double CalcScreen_X_GerberPrint(double x) const;
    double CalcScreen_Y_GerberPrint(double y) const;
    void SetPenColor_GerberPrint(bool dark);
    void SetBrushColor_GerberPrint(bool dark);
    void SetPenWidth_GerberPrint(double dots);
    void SetColor_BrushPen_GerberPrint(bool clear, bool unused);
    void MoveTo_Ex2_GerberPrint(double x, double y);
    void LineTo_Ex2_GerberPrint(double x, double y);
    void Polygon_Ex3_GerberPrint(bool a, bool b, bool c, const DOUBLE_POINT* points, int32_t n);
    void Arc_Ex_GerberPrint(double sx, double sy, double ex, double ey, double cx, double cy,
                            bool unused, bool ccw);
    void DrawApertureRegularPolygon_GerberPrint(const VECTOR_INFO* v);
    void DrawApertureSpecialPolygon_GerberPrint(const VECTOR_INFO* v);
    void DrawApertureOutline_GerberPrint(const VECTOR_INFO* v);
    void DrawApertureMoire_GerberPrint(const VECTOR_INFO* v);
    void DrawApertureThermalCross_GerberPrint(const VECTOR_INFO* v);
    // One record outside a region: v turned with the layer, orig as stored.
    void Record(const VECTOR_INFO& v, const VECTOR_INFO& orig);
    // A layer point (dots) turned with the layer.
    void RotateLayerPoint(double& x, double& y) const;
    // A polygon in dots, mapped, of the given darkness, less a hole (dots):
    // one inside the outline is left out by the odd-even rule, one that
    // reaches past it (holeInside false) is taken away.
    void FillDots(const std::vector<DOUBLE_POINT>& outline, bool dark,
                  const std::vector<DOUBLE_POINT>* hole = nullptr, bool holeInside = true);
    CNCVector& L;
};

} // namespace meridal
