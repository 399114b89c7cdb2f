#pragma once
// CNCVector: one layer of one board content for one tool pass: the 1-bit
// picture of the layer, a copy of its Gerber records, the polygon-engine
// state, the tool-path element stream and the view transform it is drawn
// with.
//
// Threads: one worker job uses a layer at a time; drawing and SetDIS run on
// the main thread. Record lists lock themselves while walked or freed; the
// arc registry is shared by all passes of a content and locked per access.

#include <QImage>
#include <clipper.hpp>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/Utils.h"
#include "geometry/ElementStream.h"
#include "geometry/PolyEngine.h"
#include "geometry/PolyVectorPaths.h"
#include "geometry/VoronoiRecords.h"
#include "gerber/VectorInfo.h"
#include "geometry/LayerDraw.h"
#include "desk/Canvas.h"
#include "desk/DrawInfo.h"

class Tarray;
class CNCGerber;
struct POLYLINE_STRUCT;
struct POLYLINE_PNCCLASS_STRUCT;
struct PNCCLASS_LINE_INFO_STRUCT;
struct PNCCLASS_ARC_INFO_STRUCT;
class TDrill;
struct DRILL_INFO;
class TGCode;
class TPNCClass;
class TPickAndPlaceClass;
class CNCProjectClass;

// How the owned program of a layer is destroyed; its module installs this.
// Empty: the object is left alone (not owned yet).
class CNCVector;

// Where a tab was cut: its index in the layer's tab list and the layer.
struct NEW_TAB_INFO_STRUCT {
    int32_t Index = 0;
    CNCVector* Layer = nullptr;
};

// The cut positions of the last tab search, layer pixels.
struct TAB_CUT_STATE {
    int32_t Count = 0;                 // cut points found, 0 to 2
    double X[2] = {}, Y[2] = {};
    int32_t Element[2] = {};           // element index of each cut point
    double QX = 0, QY = 0;             // the contour point nearest to the click
    int32_t QElement = 0;
    uint8_t FirstBeforeQ = 0;          // the first cut point lies before Q on Q's element
};

// The corner an entry point was moved to, layer pixels.
struct SET_ENTRY_POINT_STRUCT {
    double X = 0, Y = 0;
    uint8_t Found = 0;
};

struct CNCVECTOR_DELETERS {
    void (*DeleteGCode)(TGCode*) = nullptr;
    // Drops what other parts keep about a layer that is being destroyed.
    void (*ForgetLayer)(const CNCVector*) = nullptr;
};
namespace meridal {
CNCVECTOR_DELETERS& CNCVectorDeleters();
}

// Description of the layer bitmap: its width, height and bytes per row.
struct BITMAP_INFO {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BytesPerLine = 0;
};

class CNCVector {
public:
    // Polygon-engine state of a layer.
    struct POLYVECTOR_INFO_STRUCT {
        ClipperLib::Clipper Engine;
        ClipperLib::Paths Polygons;          // the layer polygons, merged by polarity
        ClipperLib::Paths IntersectionPaths;
        ClipperLib::Paths ForcedPaths;
        ClipperLib::Paths SparePaths;
        ClipperLib::Paths ProblemPaths;
        POLY_RUBOUT_STRUCT Rubout[kRuboutSlots];
        ClipperLib::Paths RuboutArea;
        ClipperLib::Paths GroupSpare1;
        ClipperLib::Paths GroupSpare2;
        ClipperLib::Paths Group;             // polygons of the current polarity group
        // Shapes waiting for their conversion to paths, cleaning and growth,
        // which depend on nothing but the shape: they are done in batches on
        // the merge's workers and appended to Group in this order. Whatever
        // reads Group calls PolyVectorRealize first.
        struct PENDING_SHAPE {
            size_t First;  // its points in PendingPoints, as the builder gave them
            int32_t Count;
            bool Ccw;
            bool Clear;
            bool Negative; // the negative-image builder's conversion
            bool Cleanup;
            int32_t GrowSteps;
            // Above 0: the points are these runs of PendingRuns from First,
            // made by the conversion; Close repeats the first point at the
            // end, Reverse turns the whole list round (before Ccw is applied).
            int32_t Runs = 0;
            bool Close = false;
            bool Reverse = false;
        };
        // Points round a centre, at angles Base + k x Step (k = 0 .. Count - 1)
        // by one of the builders' formulas (PENDING_RUN_KIND). The sines
        // and cosines of the round shapes are most of the walk's own time:
        // this way they are worked out by the conversion, on the workers,
        // by the very formulas the builders used.
        enum PENDING_RUN_KIND : uint8_t {
            RunFullCircle, // (X + R sin a, Y + R cos a), a = 2 pi k / Count
            RunHalfCircle, // (X + R sin a, Y + R cos a), a = Base + k pi / Divisions
            RunCosUp,      // (X + R cos a, Y + R sin a), a = Base + k Step
            RunCosDown,    // (X + R cos a, Y + R sin a), a = Base - k Step
        };
        struct PENDING_RUN {
            double X, Y, R, Base, Step;
            int32_t Count;
            int32_t Divisions;
            int32_t ArcId;
            PENDING_RUN_KIND Kind;
        };
        std::vector<PENDING_SHAPE> Pending;
        std::vector<POLY_DOUBLE_POINT> PendingPoints;
        std::vector<PENDING_RUN> PendingRuns;
        size_t PendingRunPoints = 0; // the points PendingRuns stand for
        // Share (0..1) of the running group merge that is done; set by the
        // record walk for its duration, called from the merge's workers.
        std::function<void(double)> MergeReport;
        // A group merged on its own and kept apart from Polygons (see
        // Process2017); Rings are normalized: winding 1 inside, 0 outside.
        struct KEPT_GROUP {
            ClipperLib::Paths Rings;
            bool Dark;
        };
        // The groups kept in file order once the walk has seen many clear
        // groups; the first is dark (what Polygons held then, if anything),
        // and Polygons stays empty until MergeKeptGroups puts them together.
        std::vector<KEPT_GROUP> Kept;
        int32_t ClearGroups = 0; // clear groups this walk has seen (counted up to the limit)
        bool MayKeep = false;    // the walk's top level: groups may be kept apart
        // Why the last pass failed (null: it did not). A constant text.
        const char* Failure = nullptr;
    };

    // kind: 0 picture only, 1 copper layer of a pass, 2 bitmap or mechanical
    // layer. posX, posY: desk position, pixels. bitmap: the rendered layer
    // (Format_Mono, a set bit is copper), copied; may be null. offsetX,
    // offsetY: image origin offset, pixels. records: VECTOR_INFO list, copied
    // (the caller keeps its own). gerber: the layer's converter, whose image
    // extent and polarity are read here only; may be null.
    CNCVector(int32_t kind, double posX, double posY, const QImage* bitmap, double offsetX,
              double offsetY, Tarray* records, const char* fileName,
              MULTITHREAD_PROGRESS_STRUCT* progress, const CNCGerber* gerber);
    ~CNCVector();
    CNCVector(const CNCVector&) = delete;
    CNCVector& operator=(const CNCVector&) = delete;

    // View setup; main thread.
    void SetDIS(const DRAW_INFO_STRUCT* view, int32_t layerIndex);
    // Screen position of layer pixel (x, y) under the last view setup.
    double ScreenX(double x) const { return std::floor(ScreenLayerX + x * DIS.ZoomX + 0.5); }
    double ScreenY(double y) const {
        return Mirror ? std::floor(ScreenLayerYUp - y * DIS.ZoomY + 0.5)
                      : std::floor(ScreenLayerY + y * DIS.ZoomY + 0.5);
    }
    void set_raster_correction(double x, double y);
    void SetProgressParams(double base, double span);
    bool SetProgress(int32_t, int32_t) { return true; }

    // Drill data for the hole programs; defined in gcodegen/. Appends the
    // layer's holes and slots to out (DRILL_INFO) in machine inches and
    // returns how many; bottom selects the mirrored frame of the bottom side.
    int MixDrillData(bool bottom, Tarray* out, bool surface);
    // Merges the layer's drill tools into a drill tool table; returns the
    // layer rows visited.
    int GetDrillToolTable(Tarray* table);
    // Hole selection and editing on a drill layer, through the hole-selection
    // rectangles (machine inches, top side); defined in output/.
    bool IsHoleSelected(const DRILL_INFO* hole);
    int32_t HolesSelect();
    // Adds the selected holes to summary (HOLE_SUMMARY_ITEM by diameter key;
    // may be null); the number selected.
    int32_t GetHolesSelect(Tarray* summary);
    bool GetHolesSelect(DRILL_INFO* out);
    bool ClearHolesSelect();
    int32_t SetHolesSelect(const DRILL_INFO* model);
    int32_t DelHolesSelect();
    // A drill header of the layer's own tools, and its empty end. The drill
    // programs write their own header; these are offered for a single layer.
    void GCode_Start_Layer_Drill();
    void GCode_End_Layer_Drill();

    // Prepares the polygon engine for a pass. toolDiameter: layer units.
    void PolyVectorInit(double toolDiameter, bool flag, int32_t toolIndex, Tarray* registeredArcs,
                        bool negative);
    // Adopts an accounted-heap pixel buffer (rows of bytesPerRow, bit 7 the
    // leftmost pixel). False when null or the visited mask cannot be made.
    bool SetBitMapBits(int32_t width, int32_t height, int32_t bytesPerRow, uint8_t* bits);
    // Thumbnail, Format_RGB32; null image for w or h not positive.
    QImage GetSmallImageBitmap(int32_t w, int32_t h) const;
    void DrawSmallImage(int32_t w, int32_t h, uint32_t* pixels) const;

    void ClearArrayPolyAll();
    void ClearArrayPolyAll_Ex(Tarray*& list, bool destroy);
    void ClearArrayPolyAllIPD();
    void FreeArrayPolyVectorAll();
    void FreeArrayPolyVectorAll_IPD();
    bool FreeBitmap();
    void FreeArrayArc();
    void FreeArrayLine();
    void ClearPolyRubout();

    // Tool-path length, layer pixels: of one element stream (closed: the gap
    // from the last end back to the first start counts), or of every
    // readable contour of the layer (on kind 2 only visible ones).
    static double CalcPathLength(const uint8_t* stream, uint32_t count, bool closed,
                                 int32_t length = INT32_MAX);
    double CalcPathLength();

    // Element stream (tool-path contours).
    bool InitVectorRecord();
    void NewVectorRecord();
    void ClearVectorRecord();
    bool ReAllocVectorRecord();
    bool AddVectorRecord(const LINE_INFO_STRUCT* line);
    bool AddVectorRecord(const ARC_INFO_STRUCT* arc);
    bool PolyVectorAddLineVector(double x1, double y1, double x2, double y2);
    void FreeVectorRecord();
    // Makes a contour of the stream built so far and inserts it into
    // ArrayPolyVectorAll with key (0: the list's count + 1). False when the
    // stream is empty or memory is short.
    bool StoreVectorRecord(uint64_t key, bool closed, uint8_t orientation, int32_t sourceIndex,
                           bool reversed);

    // Arc registry.
    int32_t PolyVectorRegisterArc(double cx, double cy, double radius);
    bool PolyVectorCheckArc(uint32_t id, double x, double y, double& chordSq);
    bool PolyVectorisEqualArcs(uint32_t a, uint32_t b);
    bool PolyVectorGetArc(uint32_t id, POLY_ARC_STRUCT* out);
    void PolyVectorClear();

    // The record walk; the result is in PolyVectorInfo.Polygons. Returns 0
    // done, 1 cancelled, -1 failed (PolyVectorInfo.Failure says why).
    int PolyVector(uint64_t progressKey);
    // The polygon stage of the pass: logs, empties the sets, walks the
    // records. progress: 0 while working, 100 at the end. False when the pass
    // failed (its polygons are then empty).
    bool PolyVectorProcess(unsigned char* progress);

    // Shape builders; each ends in PolyVectorPolygon.
    void PolyVectorCircle(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorCircle_Ex(POLYVECTOR_INFO_STRUCT* p, double cx, double cy, double radius,
                             bool clear);
    void PolyVectorOblongX(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorOblongY(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorOblong(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorRectangle(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorPadHole(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v, size_t padStart);
    // The shape of one aperture-shape record (types 3 to 10) into the group.
    void PolyVectorSpecial(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    // One past the last record of the macro flash starting at record j when
    // its primitives include exposure off (they then make one image); j
    // otherwise.
    int32_t MacroFlashEnd(Tarray* list, int32_t j, int32_t records, const VECTOR_INFO& v);
    // The image of the macro flash of records from .. to - 1 into the group,
    // its exposure-off primitives cutting only the flash's own primitives.
    void PolyVectorMacroFlash(POLYVECTOR_INFO_STRUCT* p, Tarray* list, int32_t from, int32_t to);
    void PolyVectorApertureRegularPolygon(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorApertureSpecialPolygon(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorApertureOutline(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorApertureMoire(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorApertureThermalCross(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorMacroLine(POLYVECTOR_INFO_STRUCT* p, const VECTOR_INFO* v);
    void PolyVectorArc(POLYVECTOR_INFO_STRUCT* p, bool clear, double width, double sx, double sy,
                       double ex, double ey, double cx, double cy, bool unused, bool direction);
    void PolyVectorArcSQR(POLYVECTOR_INFO_STRUCT* p, bool clear, double ri, double ris,
                          double rie, double ro, double ros, double roe, double cx, double cy,
                          bool unused, bool direction);

    // Conversion and polarity merge.
    void PolyVectorPolygon(POLYVECTOR_INFO_STRUCT* p, bool clear, const POLY_DOUBLE_POINT* points,
                           int count, bool ccw, int growSteps, bool cleanup);
    void PolyVectorPolygon_EX(POLYVECTOR_INFO_STRUCT* p, bool clear, int growSteps,
                              ClipperLib::Path& path);
    void PolyVectorPolygon_Negative(POLYVECTOR_INFO_STRUCT* p, bool clear,
                                    const POLY_DOUBLE_POINT* points, int count, bool ccw,
                                    int growSteps, bool cleanup);
    // A shape made of runs (in order): deferred as runs where its conversion
    // waits for the batch anyway, otherwise made into points here and given
    // to PolyVectorPolygon (ccw = reverse, grow steps 0, no cleanup). The
    // same points either way.
    void PolyVectorRuns(POLYVECTOR_INFO_STRUCT* p, bool clear,
                        const POLYVECTOR_INFO_STRUCT::PENDING_RUN* runs, int count, bool close,
                        bool reverse);
    // Keeps the shape's points for the next batch of conversions.
    void Defer(POLYVECTOR_INFO_STRUCT* p, const POLY_DOUBLE_POINT* points, int count,
               POLYVECTOR_INFO_STRUCT::PENDING_SHAPE shape);
    void PolyVectorPolygon_Negative_EX(POLYVECTOR_INFO_STRUCT* p, double halfDiameter, bool clear,
                                       int growSteps, ClipperLib::Path& path);
    // Merges the group into the layer: unions it with Polygons (dark) or
    // cuts it from them (clear), or keeps it apart once the walk has seen
    // many clear groups.
    void Process2017(bool dark);
    // Polygons from the groups kept apart: each dark group less the later
    // clear groups that reach into its box, then one union of the pieces.
    // Stoppable (fGlobalCancel): Polygons then hold the first group alone.
    // Reports through MergeReport.
    void MergeKeptGroups();
    // Converts the pending shapes into Group (in their order).
    void PolyVectorRealize(POLYVECTOR_INFO_STRUCT* p);

    // G-code writers; defined in gcodegen/. Moves take layer pixels (already
    // rotated), z in inches (negative below the surface) and feeds in
    // inch/min; they append to the output buffer. One program is written at a
    // time, by one thread.
    void GCode_MoveTo_Fast(double x, double y, double z);
    void GCode_MoveTo_Fast_QUENBY(double x, double y, double z);
    void GCode_MoveTo_Slow(double x, double y, double z, double feed);
    void GCode_Arc(double x1, double y1, double x2, double y2, double cx, double cy,
                   double startAngle, double endAngle, bool fullCircle, bool ccw, double feed,
                   double reserved, bool smallArc);
    void GCode_Start_Layer_Gerber(int continuation, int tool);
    void GCode_End_Layer_Gerber();
    bool GCode_GetFirstPoint(POLYLINE_VECTOR_STRUCT* contour, double& x, double& y);
    bool GCode_GetLastPoint(POLYLINE_VECTOR_STRUCT* contour, double& x, double& y);
    bool GCode_Generate(bool bottom, int continuation, CNCVector* forcedLayer, int tool);
    bool GCode_Generate_IPD(bool bottom, int reserved, int tool);
    bool GCode_Generate_ForcedInsulation(bool bottom, int continuation);
    bool GCode_Generate_ForcedInsulation_Std(bool bottom, int continuation);
    bool GCode_Generate_ForcedInsulation_Clip(bool bottom, int continuation);
    bool GCode_Generate_Cut(bool bottom, int continuation, int tool);
    bool ChangeArrayPolyVectorAllDirection(Tarray* contours);
    bool VectorRecord2GCode(POLYLINE_VECTOR_STRUCT* contour, double plunge, double feed);
    bool VectorRecord2GCode_Std(POLYLINE_VECTOR_STRUCT* contour, double plunge, double feed);
    bool VectorRecord2GCode_Clip(POLYLINE_VECTOR_STRUCT* contour, double plunge, double feed);
    bool IsInsideCNCSelect(POLYLINE_VECTOR_STRUCT* contour);
    // A polyline drawing's route program; written only in the program of
    // the first insulation tool (toolIndex 0). True when anything was cut.
    bool GCode_Generate_PNCClass(bool bottom, int layerNumber, int toolIndex);
    // One polyline (reversed: entered from its end); elements written.
    int PNCClassRecord2GCode(const POLYLINE_PNCCLASS_STRUCT* r, double plunge, double feed,
                             bool reversed);
    int PNCClassRecord2GCode_Std(const POLYLINE_PNCCLASS_STRUCT* r, double plunge, double feed);
    int PNCClassRecord2GCode_Clip(const POLYLINE_PNCCLASS_STRUCT* r, double plunge, double feed);
    bool IsInsideCNCSelect(const POLYLINE_PNCCLASS_STRUCT* r);
    bool IsPNCClass();
    // The text mirror of a vector text on the mirrored view.
    void SetPNCTextMirror();
    // A drawing point (inches as stored) to layer dots: scaled, mirrored
    // as text, rotated with the layer.
    void PNCPointToDots(double& x, double& y) const;
    // A loaded program written again through this layer's transform; true
    // when a feed move or arc was written. The second argument is not used.
    bool GCode_Generate_Gcode(bool bottom, bool reserved);
    // Turns the layer's loaded program in place by the layer rotation; both
    // arguments are not used.
    void GCode_Rotate(TGCode* program, double reserved);
    // Layer pixels to machine inches (no rotation, no millimetres) and back.
    double GCodeMachineX(double x) const;
    double GCodeMachineY(double y) const;
    double GCodeLayerX(double machineX) const;
    double GCodeLayerY(double machineY) const;
    // The layer rotation applied to a point in layer pixels.
    void GCodeRotate(double& x, double& y) const;

    // Pass intersections, offsets and path filters. Distances are layer units.
    // Worker threads; each call touches only the sets handed to it.
    //
    // Offsets every source contour (outer ones inward by d2, holes outward by
    // d1), and subtracts the clip set from them level by level of nesting
    // into result (emptied first). The clip set's points get path tags.
    // progress: 0..100. False when a working table could not be allocated
    // (result keeps what it had received) or when cancelled (fGlobalCancel;
    // result keeps the levels done).
    bool PolyVectorIntersection(ClipperLib::Paths& clip, ClipperLib::Paths& source,
                                ClipperLib::Paths& result, double d2, double d1, const char* label,
                                unsigned char* progress);
    // The same, region by region on the workers: the source contours whose
    // offsets meet, directly or through others, and the clip paths reaching
    // them, make a region that is computed apart. The rings are those of the
    // one call, level by level from the deepest, regions in the order of
    // their first contour; a crossing of two edges may round to another
    // point on its edge, within two path units; within a level the rings
    // come in another order and from other start points than the one call's,
    // and an offset contour's vertex that is also a crossing may lose its tag
    // (which nothing reads). The order and start points follow the data
    // alone, never the number of workers, so the insulation passes use this
    // on one worker too: a program must be the same on any machine. Progress
    // moves with the regions done; a stop ends it between their steps.
    bool PolyVectorIntersectionByRegion(ClipperLib::Paths& clip, ClipperLib::Paths& source,
                                        ClipperLib::Paths& result, double d2, double d1,
                                        const char* label, unsigned char* progress);
    // The same level-by-level subtraction without offset and tagging.
    bool PolyVectorIntersection4(ClipperLib::Paths& clip, ClipperLib::Paths& source,
                                 ClipperLib::Paths& result, const char* label,
                                 unsigned char* progress);
    // The whole source set offset by d (positive outward) into result, which
    // it replaces; true when the result is not empty.
    bool PolyVectorOffset3(int32_t pass, ClipperLib::Paths& source, ClipperLib::Paths& result,
                           double d);
    // True when the closed path is too short to keep: its perimeter is at most
    // length (path units), unless it runs along two different clip paths.
    static bool IsPolyVectorPathIsUseless(const ClipperLib::Path& path, double length);
    // True when the path has points of two different clip paths (the tags
    // the intersection gives its clip set, 1,000,000,001 and up).
    static bool RunsAlongTwoClipPaths(const ClipperLib::Path& path);
    // Appends every source path that is not useless to target (kept as it
    // was); true when the target is empty afterwards.
    static bool IsPolyVectorPathsIsUseless(const ClipperLib::Paths& source,
                                           ClipperLib::Paths& target, double length);
    // True when the closed path's perimeter is at most length (layer units)
    // and no segment is longer than 0.1989 length. False for an empty path.
    static bool IsShortPolyPath(const ClipperLib::Path& path, double length);

    // Polygon paths to tool-path contours. Take LockMTD for their whole run.
    // Replaces ArrayPolyVectorAll with the contours of the paths, oriented by
    // nesting and ContourDirectionMode, arcs re-fitted (Kind 2: lines only).
    // False when memory ran short (OutOfMemory is set).
    bool PolyVectorPaths2Vector(ClipperLib::Paths& paths, bool reverse);
    // The same into ArrayPolyVectorAll_IPD.
    bool PolyVectorPaths2VectorIPD(ClipperLib::Paths& paths, bool reverse);
    // One path with arcs re-fitted, stored as the next contour.
    bool PolyVectorPath2Vector(const ClipperLib::Path& path, int32_t sourceIndex, bool reversed);
    bool PolyVectorPath2Vector_LinesOnly(const ClipperLib::Path& path, bool visible, int32_t depth,
                                         int32_t sourceIndex, bool reversed);
    // Arc elements of one run of count points on registered arc arcId, from
    // (sx, sy) to (ex, ey), layer pixels; split into pieces shorter than a
    // half circle. depth: split depth, 0 from the caller.
    bool PolyVectorAddArcVector(double sx, double sy, double ex, double ey, int32_t count,
                                uint32_t arcId, const DOUBLE_POINT* run, int32_t depth);
    // Moves the view's drawing position to layer pixel (x, y); draws nothing.
    void PolyVectorDrawMoveToVector(double x, double y);

    // Stencil offset, path order, coordinate transforms and path drawing.
    // The source paths offset by d (layer units; positive outward; holes
    // turn round) into result. Worker threads.
    void PolyVectorPathNegativeOffset(ClipperLib::Paths& source, ClipperLib::Paths& result,
                                      double d, unsigned char* progress);
    // Keeps paths of even nesting depth, depth 0, 4, 8... clockwise and 2, 6,
    // ... counter-clockwise. False for an empty set or without memory (set
    // unchanged).
    bool SetPathsOrder(ClipperLib::Paths& paths);
    void ClearPolyRuboutPolygonesOnly();
    // Appends the source mapped to whole desk pixels x 25400 to result;
    // keeps the rotational sense on a mirrored layer. Returns false. Main thread.
    bool BuildRegion(const ClipperLib::Path& source, ClipperLib::Path& result);
    // Layer point (pixels) to machine position (inches). Main thread.
    void GetMachineCoordXY(double& x, double& y);
    // Draws closed paths through the view's batch (StartDraw done). Main thread.
    void PolyVectorPathDraw(const ClipperLib::Path& path, uint32_t color, int32_t width);
    void PolyVectorPathsDraw(const ClipperLib::Paths& paths, uint32_t color, int32_t width);
    // Screen point of layer pixel (x, y) with rotation, offset, zoom, mirror.
    void LayerToScreen(double x, double y, int32_t& sx, int32_t& sy) const;

    // Drawing on the view (main thread). Draw opens and closes its own
    // batched pass; flags are the display bits plus the phase bits
    // 0x10000000 (image part) and 0x20000000 (tool paths); clip is the part
    // of the view to draw in the layer's pixel frame, or null.
    bool Draw(unsigned long flags, const tagRECT* clip, bool transparent);
    void SetClipRect(const tagRECT* clip);
    // The Gerber record walk: mode 0x10000 fills, anything else outlines.
    void DrawVectors(unsigned long mode);
    // Rotates a record copy by the layer rotation; rectangles become type 10.
    void RotateGerberRecord(VECTOR_INFO& v) const;
    // A point of the layer (dots) turned with it about its rotation centre,
    // as the walk turns its record copies; unchanged on a layer not turned.
    void RotatePoint(double& x, double& y) const;
    void DrawApertureThermalCross(const VECTOR_INFO* v);
    void DrawApertureRegularPolygon(const VECTOR_INFO* v);
    void DrawApertureSpecialPolygon(const VECTOR_INFO* v);
    void DrawApertureMoire(const VECTOR_INFO* v);
    void DrawApertureOutline(const VECTOR_INFO* v);
    void SetColor_BrushPen(bool clear, bool flash);
    void DrawVectorContours(bool withWidth);
    void DrawVectorContours_IPD(bool centreOnly);
    void DrawVectorRecords(const uint8_t* stream, unsigned long count, bool closed,
                           int32_t length = INT32_MAX);
    void SetContourColor(const MECHANICAL_POLYLINE_STRUCT* m);
    void RotateRect(tagRECT* r) const;
    // Traced contours and arc records.
    void DrawContours();
    bool DrawContour(Tarray* list, uint64_t key, bool lock);
    void Polyline_Ex(const DRAW_POINT* points, int32_t count);
    void ProcessContour(const POLYLINE_STRUCT* contour);
    void DrawArcs();
    bool DrawArcAIS(const ARC_INFO_STRUCT* arc);
    // Tabs (index < 0: draw all; else invalidate), holes, parts, program.
    bool DrawTabs(int32_t index);
    // A polyline drawing: tool width (tool mode) or outlines.
    void DrawPNCClassContours(bool toolMode);
    void DrawPNCClassRecords(const uint8_t* stream, uint32_t length, int32_t count, bool closed);
    void DrawPNCLineLIS_Ex(const PNCCLASS_LINE_INFO_STRUCT* line);
    bool DrawPNCArcAIS(const PNCCLASS_ARC_INFO_STRUCT* arc);
    void DrawDrill();
    void DrawPNP();
    // Widens r (screen pixels) by the selected parts of PNP on the side
    // PnpDisplay shows; count says how many were taken so far (0: r starts at
    // the first part) and grows by one per part. Defined with the list in odb/.
    void GetSelectedRectPNP(tagRECT& r, int32_t& count) const;
    void DrawGCode();
    // Forced insulation (the cut lines through narrow gaps) of the copper
    // layer. Drawing: the polylines inside the caller's clip (layer pixel
    // frame, or null), in their own batched pass; false when there are none.
    bool DrawForcedInsulation(const tagRECT* clip);
    bool DrawForcedInsulation(bool wide);
    double Get_Forced_Insulation_Path() const { return ForcedInsulationLength; }
    int32_t Get_Forced_Insulation_Contour_Items() const;
    void FreeForcedInsulation();
    // Defined with the forced-insulation job (toolpaths/): the polylines of
    // the problem path set, and the samples of one problem path along its
    // copper parts (scale samples per pixel; count x, y pairs, accounted
    // heap, null when there are none).
    void PolyVectorVoronoi();
    int32_t* PolyVectorProcessVoronoiPath(const ClipperLib::Path& path, int32_t& count,
                                          double scale);
    // Defined in gcodegen/: every point of the polyline lies in the CNC
    // selection.
    bool IsInsideCNCSelect(const VORONOI_POLYLINE_RC* polyline);

    // Insulation checks between this layer and the first-pass layer.
    // Closed and open traced contours; false without a contour list.
    bool CheckArrayPolyAll(int& closed, int& open);
    // The design-rule check of the raster: the first-pass paths of other
    // milled into this copper picture with a round pen; the remaining copper
    // contours that touch two different copper features become the warnings.
    int CheckProblems(CNCVector* other);
    // Frees the warnings; true when the polygon engine holds problem paths.
    bool ClearWarnings();
    uint32_t GetProblems() const;
    // The raster problem detector does nothing: 0.
    int InsulationProblemDetector() { return 0; }
    int CalcForcedInsulation_Pro(CNCVector*) { return 1; }

    // Rubout contours (CONTOUR_STRUCT2D lists of the rubout slots). Appends
    // one path as a contour keyed count + 1 (true for an empty path); false
    // when its points cannot be allocated.
    bool PolyRubout2Path(const ClipperLib::Path& path, Tarray* list, bool closed);
    // Creates the list on first use and appends the paths last first; false
    // at the first failure (what was appended stays).
    bool PolyRubout2Paths(const ClipperLib::Paths& paths, Tarray** list, bool closed);
    // Frees a contour list with its point arrays; list becomes null.
    static void FreeRuboutContours(Tarray*& list);
    // Sum of the segment lengths of all contours, layer pixels; 0 for null.
    static double CalcPolyRuboutToolPath(Tarray* list);
    // Draws the leading finished slots (main thread, view set up).
    void DrawPolyRubout(int32_t withWidth);
    // The five screen points (corners, the first again) and the bounding
    // screen rectangle of a rubout rectangle; false for null arguments.
    bool CalcScreen_iRectRotate(DRAW_POINT* corners, const RUBOUT_RECT* r) const;
    bool CalcScreen_iRect(tagRECT* out, const RUBOUT_RECT* r) const;
    // A view point, in place, to the layer pixels the contours, tabs and
    // rubout regions are kept in, which include the layer offset: the
    // inverse of how those are drawn (turned about the offset rotation
    // centre, then LayerPoint). LayerToScreen adds the offset to points kept
    // without it, so this is not its inverse. The hit tests compare the
    // pointer with the points the user sees, so it must undo the drawing.
    void Screen2ObjectXY(double& x, double& y) const;
    // Rubout G-code; defined in gcodegen/. The program of one tool's
    // contours (true when any was written), its layer header (no tool
    // change unless noToolChange is 0) and end, one contour whole or cut to
    // the machining window, and the region test of a whole contour.
    bool GCode_Generate_PolyRubout(Tarray* list, bool mirror, int noToolChange, int t);
    void GCode_Start_Layer_Gerber_Rubout(int noToolChange, int t);
    void GCode_End_Layer_Gerber_Rubout();
    bool PolyRuboutVectorRecord2GCode(const CONTOUR_STRUCT2D* c, double plunge, double feed);
    bool PolyRuboutVectorRecord2GCode_Std(const CONTOUR_STRUCT2D* c, double plunge, double feed);
    bool PolyRuboutVectorRecord2GCode_Clip(const CONTOUR_STRUCT2D* c, double plunge, double feed);
    bool IsInsideCNCSelect(const CONTOUR_STRUCT2D* c);

    // Contour editing on a mechanical layer (kind 2); the caller hands the
    // layer the view first (SetDIS). Main thread; each walk locks the list.
    // The point test of one contour: within tolerance of a line element or,
    // closed, of the gap back to the first point. Arcs only move the walk on.
    bool IsPointOnVectorRecord(const uint8_t* stream, int32_t count, bool closed, double x,
                               double y, double tolerance, int32_t length = INT32_MAX) const;
    // Toggles the first contour under a view point (picture layer: its
    // selection; Gerber layer: its visible flag) and redraws it.
    bool SelectVectorContour(int32_t x, int32_t y);
    bool SelectVectorContour_Ex(double x, double y);
    // Selects the contours wholly inside a view rectangle; exclusive also
    // deselects the others. The number changed.
    int32_t SelectVectorContour(const tagRECT* rect, bool exclusive);
    // All contours: selected flag, and the visible flag or tool of the
    // selected ones. Toggle inverts, else value is set. The number changed.
    int32_t SetSelectedVectorContour(bool redraw, bool toggle, bool value);
    int32_t SetVisibleVectorContour(bool redraw, bool toggle, bool value);
    int32_t SetSelectedVectorContourToolId(bool redraw, int32_t toolId);
    // The contour states and tab points in an object's project record, and
    // back; defined in project/. Import runs both halves and is true when
    // either restored something.
    bool ExportMechanicalContourInfo(CNCProjectClass* record);
    bool ImportMechanicalContourInfo(CNCProjectClass* record);
    bool ImportMechanicalContourInfo_Ex1(CNCProjectClass* record);
    bool ImportMechanicalContourInfo_Ex2(CNCProjectClass* record);
    // Appends a tab (points in layer pixels, stored in inches).
    bool AddTab(double px, double py, double ax, double ay, double bx, double by, int32_t toolId);

    // Breakout tabs. A view point (after SetDIS) or a layer point; the tab
    // size in inches, below 0.001 meaning BreakoutTabSize. testOnly changes
    // nothing and answers whether a tab could be cut (or found).
    bool AddMechanicalTab(int32_t x, int32_t y, NEW_TAB_INFO_STRUCT* result, bool testOnly);
    bool AddMechanicalTab_Ex(double x, double y, NEW_TAB_INFO_STRUCT* result, bool testOnly,
                             double tabSize);
    bool InsertMechanicalTab(int32_t index, POLYLINE_VECTOR_STRUCT* contour, double x, double y,
                             double tolerance, NEW_TAB_INFO_STRUCT* result, bool testOnly,
                             double tabSize);
    // The two cut points of a tab on one contour into TabCut; the element
    // offsets found go to offsets (may be null, else room for Count).
    bool FindMechanicalTabPosition(const POLYLINE_VECTOR_STRUCT* contour, double x, double y,
                                   double tolerance, int32_t* offsets, double tabSize);
    // Keeps the untabbed contours before the first cut; true when kept.
    bool CopyArrayPolyVectorAll_Tabs();
    void FreeArrayPolyVectorAll_Tabs();
    bool DeleteTab(int32_t x, int32_t y, NEW_TAB_INFO_STRUCT* result, bool testOnly,
                   bool& changed);
    // testOnly: whether the layer has a tab. Otherwise drops the tab list and
    // brings back the untabbed contours; false without a list, and false
    // when the list was dropped but nothing was cut (the contours stay).
    bool DeleteAllTabs(bool testOnly);
    // Cuts every tab of tabs again on the untabbed contours; changed tells
    // whether contour states of the tabbed pieces went back to them.
    bool ReBuildTabs(Tarray* tabs, bool& changed);
    bool ReBuildTabs();
    // Cuts a saved tab list into freshly computed contours.
    bool SetArrayTabs(Tarray* tabs);

    // Entry points: moves a closed contour's start to the corner at a view
    // (or layer) point; with set false only tests.
    bool SelectVectorContourEntryPoint(int32_t x, int32_t y, bool set,
                                       SET_ENTRY_POINT_STRUCT* result);
    bool SelectVectorContourEntryPoint_Ex(double x, double y, bool set,
                                          SET_ENTRY_POINT_STRUCT* result);
    bool IsPointOnVectorRecord_Ex2(POLYLINE_VECTOR_STRUCT* contour, double x, double y,
                                   double tolerance, bool set, SET_ENTRY_POINT_STRUCT* result);
    // The element at offset comes first; false for offset 0, one past the
    // stream, or no memory.
    static bool RotateVectorRecord(POLYLINE_VECTOR_STRUCT* contour, int32_t offset);
    // A new reversed stream; the old one still belongs to its owner.
    static bool ChangePolyVectorDirection(POLYLINE_VECTOR_STRUCT* contour);
    // Hit tolerance, box margin and pen width of a contour with this tool.
    double ContourTolerance(int32_t toolId) const;
    int32_t ContourBoxMargin(int32_t toolId) const;
    int32_t ContourPenWidth(int32_t toolId) const;

    // Raster contour tracing of BitMapBits into ArrayPolyAll. Worker thread.
    // ProcessContours empties the detector's contours too; TraceContours
    // traces alone. Either holds VisitedBits only while it runs.
    bool ProcessContours(int32_t unused);
    bool TraceContours();
    bool TraceAll(); // the speck removal and scan of TraceContours, which owns VisitedBits
    // Frees the traced contours of a layer whose calculation reads them no
    // more; the view traces them again when it draws them
    // (ContoursReleased). The thread that traced the layer, holding LockMTD
    // against the view's drawing.
    void ReleaseContours();
    bool InitPointBuffer();
    bool ClearPointBuffer();
    bool ReAllocPointBuffer();
    bool Trace5_CW();
    bool Trace5_CCW();
    bool AddPixel5();
    bool AddContour(Tarray* list);
    // Joins open chains a (stored under key) and b; false when joined and
    // stored, true when they do not join.
    bool MixContours(Tarray* list, POLYLINE_STRUCT* a, POLYLINE_STRUCT* b, uint64_t key);
    // Traced contours to line-only tool-path contours.
    void Contours2Vectors(int32_t unused);
    bool Contour2Vector(uint64_t key, bool lock);
    void AddLineVector(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t count);
    void FlushLineCache();
    // The raster step of the layer, once: carve, trace. Answers true. The
    // carving pen follows the tool of the layer's view (ContourFixWidth); a
    // caller whose view may be rewritten meanwhile hands the width it read
    // before.
    bool Process(CNCVector* other, unsigned char* progress);
    bool Process(CNCVector* other, unsigned char* progress, double fixWidth);
    double ContourFixWidth() const; // pixels
    bool ContourFixator(CNCVector* other, double width);
    void ProcessLines(int32_t unused);
    // Tool diameter (mil) for log lines into buffer of size bytes.
    static char* GetToolDiameterString(char* buffer, size_t size, double diameter);
    bool Rotate(double angle, double cx, double cy);
    bool RotateTest(double angle, double cx, double cy, void* rubout, int32_t, int32_t);

    // Members (lengths in layer pixels unless noted).
    double PosX = 0, PosY = 0;
    int32_t Kind = 0;
    Tarray* ArrayPolyAll = nullptr;   // traced contours (56-byte records), owned
    uint8_t* BitMapBits = nullptr;    // accounted heap, owned; a set bit is copper
    // Accounted heap, owned: made by SetBitMapBits or the trace, freed when
    // the trace ends.
    uint8_t* VisitedBits = nullptr;
    BITMAP_INFO BitmapInfo;
    int32_t Width = 0, Height = 0;
    int32_t BytesPerRow = 0;
    int32_t BitmapSize = 0;
    TCanvas* Canvas = nullptr;        // the view's; not owned
    double RasterCorrectionX = 0, RasterCorrectionY = 0;
    int32_t* PointBuffer = nullptr;   // accounted heap, owned; (x, y) pairs
    int32_t PointBufferBytes = 0;
    int32_t PointBufferSize = 0;
    int64_t PointCount = 0;
    int32_t OutOfMemory = 0;          // set on a failed buffer; never cleared
    int32_t TraceShortage = 0;        // the running trace's failed buffer (trace thread only)
    int32_t LayerIndex = 0;
    double PenWidth = 0;
    Tarray* ArrayArc = nullptr;       // ARC_INFO_STRUCT, owned
    double OffsetX = 0, OffsetY = 0;
    double OrgPosX = 0, OrgPosY = 0;
    double ScreenOriginX = 0, ScreenOriginY = 0, ScreenOriginYUp = 0;
    double ScreenLayerX = 0, ScreenLayerY = 0, ScreenLayerYUp = 0;
    double RasterCorrX_Rot = 0, RasterCorrY_Rot = 0;
    double RasterCorrX_View = 0, RasterCorrY_View = 0;
    Tarray* ArrayVectorInfo = nullptr; // VECTOR_INFO copy, owned (with the outline points)
    DRAW_INFO_STRUCT DIS;
    uint8_t Processed = 0;
    int32_t ProgressLastStep = -1;
    double ProgressBase = 0, ProgressSpan = 100.0;
    bool HasBitmap = false;            // a layer bitmap was given
    Tarray* ArrayLine = nullptr;       // LINE_INFO_STRUCT, owned
    uint8_t* VectorRecord = nullptr;   // accounted heap, owned
    int32_t VectorRecordSize = 0;
    int32_t VectorRecordLen = 0;
    int32_t VectorRecordItems = 0;
    int32_t LineCacheCount = 0;
    LINE_INFO_STRUCT LineCache[8] = {};
    Tarray* ArrayPolyVectorAll = nullptr; // POLYLINE_VECTOR_STRUCT, owned
    int32_t VectorRecordLast = 0;
    char FileName[261] = {};
    TDrill* Drill = nullptr;           // not owned
    TPickAndPlaceClass* PNP = nullptr; // not owned
    TGCode* GCode = nullptr;           // owned, freed through the installed deleter
    TPNCClass* PNCClass = nullptr;     // owned
    uint8_t Rotated = 0;
    double RotCos = 1.0, RotSin = 0;
    double RotAngle = 0;               // radians, [0, 2 pi)
    double RotCenterX = 0, RotCenterY = 0;
    double RotCenterAbsX = 0, RotCenterAbsY = 0;
    LINE_INFO_STRUCT PrevLine = {};
    uint8_t PrevLineValid = 0;
    uint8_t Mirror = 0;
    // Text mirror of a polyline drawing (set at each writing and drawing):
    // Y becomes PNCTextMirrorSum - Y, layer dots.
    uint8_t PNCTextMirror = 0;
    double PNCTextMirrorSum = 0;
    uint8_t PNCReversed = 0;           // the polyline being written runs backwards
    uint8_t GCodeMirror = 0;
    double GCodeMirrorY = 0;           // inches
    double GCodeOffsetY = 0, GCodeOffsetX = 0;
    int32_t BitmapMode = 0;
    double ScaleX = 1.0, ScaleY = 1.0;
    double BitmapDPIX = 1000.0, BitmapDPIY = 1000.0;
    Tarray* ArrayWarnings = nullptr;   // POLYLINE_STRUCT, owned
    uint8_t Negative = 0;
    uint8_t StencilOffsetValid = 0;
    double StencilPenWidth = 0;
    double ImageMinX = 0, ImageMinY = 0, ImageMaxX = 0, ImageMaxY = 0; // inches
    Tarray* ArrayPolyAllIPD = nullptr;      // owned
    Tarray* ArrayPolyVectorAll_IPD = nullptr; // owned
    MULTITHREAD_PROGRESS_STRUCT* MTPS = nullptr; // not owned
    uint8_t GroupDark = 0;
    uint8_t GroupClear = 0;
    double ToolDiameter = -0.001;      // layer units, less 0.001
    uint8_t PolyVectorFlag = 1;
    POLYVECTOR_INFO_STRUCT PolyVectorInfo;
    int32_t ToolIndex = 0;
    Tarray* ArrayRegisteredArcs = nullptr; // the content's; not owned
    char FileNameShort[256] = {};
    uint8_t ImagePositive = 1;
    // Dots the reader added to every aperture size of the records (the
    // load's growth, twice for hairline sizes); the writers take it off, so
    // a written file keeps the source's apertures.
    double RecordSizeGrowth = 0;
    uint8_t RegionPathsOrdered = 0;    // a rubout-region layer's polygons were ordered once
    uint8_t PrintColors = 0;
    uint8_t ReverseDirection = 0;
    uint32_t LayerColors[4] = {};      // copper and flash colours of the last view setup
    uint32_t FlashColors[4] = {};
    // Tracer state, layer pixels.
    int32_t TraceCurX = 0, TraceCurY = 0;
    int32_t TracePrevX = 0, TracePrevY = 0;
    int32_t TraceSecondX = 0, TraceSecondY = 0;
    uint8_t TraceDirection = 1;        // 1 clockwise trace, 0 counter-clockwise
    uint64_t LastContourKey = 0;
    uint8_t ContoursReleased = 0; // the traced contours were freed after the trace
    // Drawing state.
    uint8_t ClipRectValid = 0;
    tagRECT ClipRect = {};             // layer pixels
    int32_t EntryX = -1000000000;      // entry point of the contour drawn last, screen
    int32_t EntryY = -1000000000;
    uint8_t ArcDrawMode = 0;
    Tarray* ArrayTabs = nullptr;       // TAB_INFO_STRUCT, owned
    Tarray* ArrayPolyVectorAll_Tabs = nullptr; // the contours before the first tab, owned
    TAB_CUT_STATE TabCut;              // cut positions of the last tab search
    // Forced insulation of the copper layer (job 2 writes, the main thread
    // reads after the calculation).
    Tarray* ArrayForcedInsulation = nullptr; // VORONOI_POLYLINE_RC by number 1.., owned
    double ForcedInsulationLength = 0;       // layer pixels
    double VoronoiOffsetX = 0, VoronoiOffsetY = 0; // diagram frame to layer pixels
    ClipperLib::Paths ProcessedProblemPaths; // problem areas that got polylines

private:
    // Draws an edited contour in its colour, and in the selection colour over it.
    void RedrawEditedContour(const POLYLINE_VECTOR_STRUCT& c, bool overlaySelection);
    // Applies edit to every contour (or every selected one) under the lock;
    // a contour whose state it changed is written back, counted and redrawn.
    int32_t EditContours(bool redraw, bool selectedOnly,
                         bool (*edit)(MECHANICAL_POLYLINE_STRUCT& m, int32_t arg), int32_t arg);
    // Layer pixel to screen by the walk's rule (cut toward zero) and by the
    // contours' rule (rounded); false for a point that is not finite.
    bool WalkPoint(double x, double y, int32_t& sx, int32_t& sy) const;
    bool LayerPoint(double x, double y, int32_t& sx, int32_t& sy) const;
    int32_t WalkPen(double w, double widen) const;
    void RotatePointAbs(double& x, double& y) const;
    bool CullRecord(const VECTOR_INFO& v, bool fill) const;
    void DrawRecordFill(const VECTOR_INFO& v, const VECTOR_INFO& orig, double widen);
    void DrawRecordOutline(const VECTOR_INFO& v, const VECTOR_INFO& orig);
    void WalkLine(double x1, double y1, double x2, double y2);
    void WalkArc(const VECTOR_INFO& v, const VECTOR_INFO& orig);
    void FillTurnedBar(double cx, double cy, double x0, double y0, double x1, double y1,
                       double angle, bool clear);
};

// Fills a closed polygon on the view canvas with pen width 0: colour a, or for
// clear polarity colour b (with the merge-pen flag: inverted over colour a).
void Polygon_Ex3(bool clear, uint32_t a, uint32_t b, const DRAW_POINT* points, int32_t n);

// Order of the design-rule check's pixel entries {x, y, contour}: by y, then
// by x.
int compare_values(const void* a, const void* b);

// Layer colour of a pass layer (no colour index).
inline constexpr int32_t kPassLayerIndex = -1;
