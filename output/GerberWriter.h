#pragma once
// The RS-274X back end of the Gerber record walk (the CNCVector members are
// declared with the class) and what the file writers share with it.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "geometry/GerberExportState.h"
#include "geometry/PolyVectorPaths.h"
#include "gerber/VectorInfo.h"

class CNCVector;

namespace gerber_writer {
// Appends one printf line and CR LF.
void Append(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Chords of a region arc of radius r (dots) at the arc precision; 0 below it.
int32_t ArcChords(double r);
// A region of output points: "G36*", the first point as a move, each later
// one by the coordinates that changed (none: nothing), "D02*", "G37*".
void RegionLines(std::string& text, const std::vector<std::pair<int64_t, int64_t>>& points);
// Chords of an arc of radius r (dots) from angle a0 to a1: a share of the
// circle's chords, plus three.
int32_t ChordSegments(double r, double a0, double a1);
} // namespace gerber_writer

namespace meridal {

// The RS-274X writer of one layer: the state of one export and the
// primitives and shapes of each record, in inches of the desk or, in local
// mode, of the layer's own frame.
class GerberLayerWriter {
public:
    explicit GerberLayerWriter(CNCVector& layer) : L(layer) {}
    // Resets, keeps table and flags, writes the layer into GES.Text and
    // answers the records written (for a layer without records: the line
    // elements of its drawing or traced contours).
    int32_t GerberExport(GerberApertureTable* table, uint32_t flags);
    void GerberExportFree(); // reset; table, flags and mode stay
    double CalcScreen_X_GerberExport(double x) const; // layer dots to inches
    double CalcScreen_Y_GerberExport(double y) const;
    void SetPenWidth_GerberExport(double d);
    void MoveTo_Ex2_GerberExport(double x, double y);
    void LineTo_Ex2_GerberExport(double x, double y);
    void LineTo_Ex2_GerberExport_Ex(double x, double y);
    void Arc_Ex_GerberExport(double sx, double sy, double ex, double ey, double cx, double cy,
                             bool unused, bool ccw);
    void Polygon_Ex3_GerberExport(bool a, bool b, bool c, const DOUBLE_POINT* points, int32_t n);
    void SetColor_BrushPen_GerberExport(bool clear);
    void DrawApertureRegularPolygon_GerberExport(const VECTOR_INFO* v);
    void DrawApertureSpecialPolygon_GerberExport(const VECTOR_INFO* v);
    void DrawApertureOutline_GerberExport(const VECTOR_INFO* v);
    void DrawApertureMoire_GerberExport(const VECTOR_INFO* v);
    void DrawApertureThermalCross_GerberExport(const VECTOR_INFO* v);
    int32_t GerberExport_PNCClass(unsigned long flags);
    int32_t GerberExport_RasterContours(unsigned long flags);
    // The surface-transformed forms: the layer's merged paths by nesting
    // depth (invert: a negative image, written as a dark extent with its
    // paths of swapped polarity), one path, one region with its edges
    // subdivided so that the correction follows them.
    int32_t GerberExport_SurfaceTrans_Paths(const ClipperLib::Paths& paths, bool invert);
    int32_t GerberExport_SurfaceTrans_Path(const ClipperLib::Path& path, int32_t depth, bool invert);
    void GerberExport_SurfaceTrans_Polygon(bool a, bool b, bool c, const DOUBLE_POINT* points,
                                           int32_t n);
    // The merged paths of one nesting depth (the desk writer's passes); 0
    // when the layer has none that deep.
    int32_t GerberExport_SurfaceTrans_Optimized(uint32_t flags, int32_t depth);
    // A layer point (dots) turned with the layer.
    void RotateLayerPoint(double& x, double& y) const;
    CNCVector& L;
    GERBER_EXPORT_STATE GES;
    // A shape of a macro flash being gathered: a circle (centre, diameter)
    // or a closed outline, in inches, with its exposure.
    struct MACRO_SHAPE {
        bool On = true;
        bool Circle = false;
        double X = 0, Y = 0, D = 0;
        std::vector<DOUBLE_POINT> Points;
    };
    // Set while the primitives of one macro flash are gathered: regions go
    // here instead of into the text, with the exposure in CaptureOn.
    std::vector<MACRO_SHAPE>* Capture = nullptr;
    bool CaptureOn = true;
    // What a record would draw, gathered instead of written while it is
    // tried against a negative layer's window: a stroke with round ends
    // (one point: a dot), a region, or an area in clipping units.
    struct CLIP_PIECE {
        bool Dark = true;                  // as the file draws it
        bool Stroke = false;
        double Width = 0;                  // inches, strokes
        std::vector<DOUBLE_POINT> Points;  // inches
        ClipperLib::Paths Area;            // clipping units
    };
    std::vector<CLIP_PIECE>* Collect = nullptr;
    // The picture of a negative layer written inverted on a desk-wide file
    // (inches of the desk, closed), empty otherwise. The reader draws such
    // a layer only inside it, so nothing of its records may reach past it.
    std::vector<DOUBLE_POINT> Window;
    // Writes what write() draws: as it is when it stays inside the window
    // (or there is none), else cut to the window as regions in the
    // polarities it would have had; nothing when it lies wholly outside.
    void WriteWindowed(const std::function<void()>& write);
};

// The layer alone in its own frame as an RS-274X file (flags bit 0 negates
// X, bit 1 keeps Y); its holes as an Excellon file. True when written.
bool GerberExportSingle(CNCVector& layer, const char* path, const char* comment, uint32_t flags);
bool GerberExportSingleDrill(CNCVector& layer, const char* path, const char* comment,
                             uint32_t flags);
// Several layers, each in its own frame as GerberExportSingle writes it, one
// after another in one RS-274X file with one aperture list, so that a D-code
// keeps one shape for the whole file. Layers without records add nothing;
// the image is negative only when every layer is. True when written.
bool GerberExportMerged(const std::vector<CNCVector*>& layers, const char* path,
                        const char* comment, uint32_t flags);

// Whether the project's surface transformation is running, and a point in
// inches through it (unchanged when it cannot correct it).
bool SurfaceTransActive();
void SurfaceTransPoint(double& x, double& y);
// Subdivision step of transformed lines and the deviation that keeps a
// subdivision point, inches.
inline constexpr double kGerberSurfaceTransStep = 0.04;
inline constexpr double kSurfaceTransMaxLineError = 0.0001;

// One record outside a region, turned (v) and as stored (orig).
void GerberExportRecord(GerberLayerWriter& layer, const VECTOR_INFO& v, const VECTOR_INFO& orig);
// Whether a record is a rectangle flash written as a rectangle aperture (a
// layer that is not turned): the walk leaves such a record unturned.
bool GerberExportRectangleFlash(const GerberLayerWriter& layer, const VECTOR_INFO& v);
// The primitives of one macro flash that has exposure-off primitives, as an
// aperture macro of the file flashed once, so that they clear only inside
// the flash; prims are the walk's turned copies.
void GerberExportMacroShapes(GerberLayerWriter& layer, const VECTOR_INFO& v);
void GerberExportMacroFlash(GerberLayerWriter& layer, const VECTOR_INFO& first,
                            std::vector<GerberLayerWriter::MACRO_SHAPE>& shapes);
// The dark extent a negative image is written on, as one region: the layer
// picture, or the box of paths when the layer has none; false when there is
// neither.
bool GerberExportNegativeExtent(GerberLayerWriter& layer, const ClipperLib::Paths& paths);
// floor((v - origin) x scale x 100000 + 0.5); false (out 0) when it does not
// fit 32 bits or is not a number.
bool GerberOutputCoordinate(double v, double origin, double scale, int64_t& out);
} // namespace meridal
