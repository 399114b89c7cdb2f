#pragma once
// One DXF drawing as contours: chains of vertex, arc and circle elements in
// drawing units, with the layer table, the block definitions, the circle
// tables (hole candidates), the header units and the drawing extents. dxflib
// delivers the entities; ReadDXF builds one object per file. The drawing is
// then joined into cutter paths (ProcessContours), painted (Draw) and written
// as Gerber, Excellon and polyline files (ExportGerber, ExportDrill,
// ExportPNC).
//
// Block references are baked into the copied coordinates (base point,
// scale, mirror, rotation and column x row copies), so every model-space
// contour has world coordinates and needs no placement. Entities drawn in
// their own plane (arcs, circles, 2D polylines, solids, inserts) whose
// extrusion points down Z are mirrored into world coordinates; a layer an
// entity names that the layer table lacks exists all the same.
//
// A DXF file does not order its BLOCKS section: an INSERT is noted where it
// stands and placed once the whole file is read, so a block may be used
// before it is defined (a block inserting itself, directly or through
// others, is left out with a warning).
//
// The file is outside input: counts never drive allocations unchecked, a
// number of a drawn entity that is not finite or lies beyond a board's reach
// (2 m in the header's units; in the finest unit a drawing may be in when
// it names none) refuses the drawing with its line, and a drawing whose block
// copies would make more than kDxfMaxElements elements (curves flattened
// under a non-uniform scale counted as the vertices they become) is refused
// with the line of the INSERT before anything is copied. A drawing that spans
// more than a board can hold in the header's units is read with a warning.
//
// Threads: main thread (one object is never shared).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dl_creationadapter.h>

class QPainter;

// The imports' one "Use Origin" setting (settings key "UseOrigin"): the DXF
// exports write drawing coordinates as they are, and an import moves what it
// made to the machine zero. It is the very flag the import reads, so that the
// inserts that clear it for their duration really land where they were put.
extern bool& fUseOrigin;

inline constexpr uint32_t kDxfVertex = 2;
inline constexpr uint32_t kDxfArc = 3;
inline constexpr uint32_t kDxfCircle = 4;
inline constexpr uint32_t kDxfNoLayer = 0xFFFFFFFFu;
inline constexpr int kDxfLayerShift = 42;
inline constexpr uint64_t kDxfRadiusMask = (uint64_t{1} << kDxfLayerShift) - 1;
inline constexpr int64_t kDxfMaxElements = 2000000;
// Every copy of an element is placed once per block it is nested in: blocks
// nested deep over many elements cost their placements, not only their count
// (2,000,000 elements placed through 8 blocks each, or 1,000,000 through 16).
inline constexpr int64_t kDxfMaxPlacements = 8 * kDxfMaxElements;
inline constexpr int kDxfMaxSplinePoints = 100000;
inline constexpr int kDxfMaxSplineDegree = 25;

struct dxfPoint {
    double x = 0, y = 0, z = 0;
};

struct DxfElement {
    uint32_t kind = kDxfVertex;
    uint32_t layer = kDxfNoLayer;
    double x = 0, y = 0, z = 0; // vertex point, or arc and circle centre
    double bulge = 0;           // vertex: the file's bulge, for information
    double a = 0, b = 0;        // arc: entry and exit angle, degrees, unreduced
    double radius = 0;
    uint8_t large = 0;     // arc spans 180 degrees or more
    uint8_t direction = 1; // 1 counter-clockwise from a to b
    int32_t line = 0;      // line of the entity (of the INSERT for a copy); 0 unknown
};

struct DXF_ARRAY_ITEM {
    std::vector<DxfElement> elements;
    dxfPoint start, end;
    uint8_t closed = 0;
    int32_t level = 0;
};

struct DxfLayer {
    std::string name;
    uint32_t id = 0;
    uint32_t count = 0; // elements made on the layer
    // Named by an entity but missing from the layer table: it exists with
    // the default properties, as DXF readers take it.
    bool implicit = false;
};

// Where the name of an entity ends in the text dxflib reads (the offset of
// its line's LF) and the line of the file it stands on.
struct DxfEntityMark {
    size_t nameEnd = 0;
    int32_t line = 0;
    bool exactCount = false; // its vertex count is the number it gives
};

// The LINEs and LWPOLYLINEs of the ENTITIES section, read by the walk over
// the text rather than by dxflib (which makes a stream and a buffer for every
// number: seconds for a million), and cut out of what dxflib reads. Each is
// handed to the drawing where it stood, between dxflib's entities.
struct DxfPreRead {
    size_t at = 0;         // where it was cut out of the text dxflib reads
    size_t first = 0;      // its numbers in DxfPreReadSet::numbers
    int32_t line = 0;      // line of its name
    uint32_t layer = 0;    // its layer name in DxfPreReadSet::layers
    int32_t flags = 0;     // LWPOLYLINE: group 70
    int32_t vertices = -1; // LWPOLYLINE: vertices; -1 for a LINE
};
// Numbers: a LINE's x1 y1 z1 x2 y2 z2; an LWPOLYLINE's extrusion (x y z)
// and x y z bulge of each vertex.
struct DxfPreReadSet {
    std::vector<DxfPreRead> entities; // in file order
    std::vector<double> numbers;
    std::vector<std::string> layers;
};

// A fault the reading let pass: what was read is kept, the user is told.
struct DxfWarning {
    int32_t line = 0; // 0 when no line is to blame
    std::string text;
};

// The extents of a list of contours (world positions, arcs by their axis
// extremes within the sweep) and the lines of the elements that reach them.
struct DxfExtents {
    double minX = 1e10, maxX = -1e10, minY = 1e10, maxY = -1e10;
    int32_t minXLine = 0, maxXLine = 0, minYLine = 0, maxYLine = 0;
};

struct DxfCircleGroup {
    double radius = 0;
    int32_t count = 0;
    uint32_t layer = 0;
};

// A role map of the dialog and the exports: key -> colour and flags.
struct DxfRole {
    int32_t colour = 0;
    int32_t flags = 0;
};
using DxfRoleMap = std::map<uint64_t, DxfRole>;

// The radius key: the radius in millionths rounded; false (and no key) for a
// radius that is not finite, negative or beyond 42 bits.
bool DxfRadiusKey(double radius, uint64_t& key);
inline uint64_t DxfLayerCircleKey(uint64_t radiusKey, uint32_t layer) {
    return radiusKey + (static_cast<uint64_t>(layer) << kDxfLayerShift);
}
// The end points and the sweep (degrees, in the arc's direction, 0 < s <= 360).
double DxfArcSweep(const DxfElement& arc);
void DxfArcEntry(const DxfElement& arc, double& x, double& y);
void DxfArcExit(const DxfElement& arc, double& x, double& y);

class CDXF_Spline;

class DXF_CClass : public DL_CreationAdapter {
public:
    DXF_CClass();
    ~DXF_CClass() override;
    DXF_CClass(const DXF_CClass&) = delete;
    DXF_CClass& operator=(const DXF_CClass&) = delete;

    // ----- reading -----
    void addLayer(const DL_LayerData& data) override;
    void addBlock(const DL_BlockData& data) override;
    void endBlock() override;
    void addPoint(const DL_PointData& data) override;
    void addLine(const DL_LineData& data) override;
    void addArc(const DL_ArcData& data) override;
    void addCircle(const DL_CircleData& data) override;
    void addEllipse(const DL_EllipseData& data) override;
    void addPolyline(const DL_PolylineData& data) override;
    void addVertex(const DL_VertexData& data) override;
    void addSpline(const DL_SplineData& data) override;
    void addControlPoint(const DL_ControlPointData& data) override;
    void addKnot(const DL_KnotData& data) override;
    void addInsert(const DL_InsertData& data) override;
    void addSolid(const DL_SolidData& data) override;
    void endEntity() override;
    void setVariableVector(const std::string& key, double v1, double v2, double v3,
                           int code) override;
    void setVariableInt(const std::string& key, int value, int code) override;
    void setVariableDouble(const std::string& key, double value, int code) override;

    // Ends reading: stores the pending contour, drops a pending spline.
    void FinishReading();
    bool Refused() const { return refused_; }
    // What the reading of the file knows before the entities arrive: where
    // every entity's name stands, in file order, and inches per drawing unit
    // (of the finest unit the drawing may be in when its header names none),
    // so that block copies a board cannot hold are refused with their line.
    // stream: what dxflib reads (it outlives the reading), so that each
    // element knows its line.
    void SetSourceFacts(std::vector<DxfEntityMark> entities, const std::istream* stream,
                        double inchesPerUnit);
    // The entities read before dxflib started, handed over where they stood.
    void SetPreRead(DxfPreReadSet set);
    // Why the drawing was refused, as the user reads it.
    const std::string& Refusal() const { return refusal_; }

    // ----- tables -----
    double get_dxf_units_scale() const;
    int64_t FindLayer(const std::string& name) const; // id, or -1
    int64_t GetLayerItems(const std::string& name) const;
    int64_t GetLayerItems(uint32_t id) const;
    const std::vector<DxfLayer>& Layers() const { return layers_; }
    const std::map<uint64_t, DxfCircleGroup>& RadiusTable() const { return radii_; }
    const std::map<uint64_t, DxfCircleGroup>& LayerCircleTable() const { return layerCircles_; }
    std::vector<DXF_ARRAY_ITEM>& Contours() { return contours_; }
    const std::vector<DXF_ARRAY_ITEM>& Contours() const { return contours_; }
    int64_t ElementCount() const;

    int32_t insUnits = 0;
    bool insUnitsGiven = false;
    int32_t measurement = 0;
    bool measurementGiven = false;
    bool extMinGiven = false, extMaxGiven = false;

    // The last line of a file that ends before its "0 / EOF" pair (cut
    // short: what was read is kept, but entities may be missing); 0 when the
    // file ends as it should.
    int32_t EndsEarlyLine = 0;
    // What the user must be told of a drawing that was read (the file cut
    // short among them), in line order of finding.
    std::vector<DxfWarning> Warnings;

    // Drawing extents (world positions); +1e10 / -1e10 until computed.
    double minX = 1e10, maxX = -1e10, minY = 1e10, maxY = -1e10;

    // ----- joining -----
    bool ProcessContours();
    bool MixContours();
    void ContoursInit();
    void SearchForClosedContours();
    static bool GetDxfContourStartEndpoints(const DXF_ARRAY_ITEM& c, double& sx, double& sy,
                                            double& ex, double& ey, uint32_t& layer);
    static bool reverse_dxf_array_item(DXF_ARRAY_ITEM& c);
    // Extents of every element, arcs by their axis extremes within the sweep.
    void ComputeExtents();
    static DxfExtents ExtentsOf(const std::vector<DXF_ARRAY_ITEM>& contours);

    // ----- preview -----
    bool Draw(QPainter* canvas, int width, int height, const DxfRoleMap& layerColours,
              const DxfRoleMap& holes, const DxfRoleMap& countersinks,
              const DxfRoleMap& programLayers, bool flag, const DxfRoleMap* infoLayers);

    // ----- exports -----
    bool ExportGerber(const char* path, const DxfRoleMap& layers, const DxfRoleMap& holes,
                      const DxfRoleMap& countersinks, bool milling, bool positive, bool info);
    bool ExportDrill(const char* path, const DxfRoleMap& holes, int mode);
    bool ExportPNC(const char* path, const DxfRoleMap& layers, const DxfRoleMap& holes,
                   const DxfRoleMap& countersinks, bool allContours, bool unused);

    // Feed of an evaluated spline (also used by tests).
    void AddPolylinePoints(const std::vector<dxfPoint>& points);

private:
    // An INSERT as read, placed when the whole file is in.
    struct PendingInsert {
        DL_InsertData data{"", 0, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0};
        bool below = false;   // extrusion down Z: the placed block mirrors in X
        int32_t line = 0;     // line of the INSERT
        int slot = 0;         // the block's definition when it came before, else 0
        int nameId = 0;       // the block's name (position + 1 in the name list)
        size_t position = 0;  // contours of its list before it
        bool ignored = false; // it would insert a block into itself
    };
    struct Block {
        dxfPoint base;
        std::string name;
        std::vector<DXF_ARRAY_ITEM> contours;
        std::vector<PendingInsert> inserts;
        // Filled when the inserts are placed: elements and placements of one
        // copy with curves counted as one element each (what the block makes
        // at least), saturated; 0 unknown, 1 being counted, 2 counted.
        int state = 0;
        int64_t least = 0;
        int64_t pieces = 0; // contours of one copy
        int64_t placements = 0;
        int depth = 0;
        bool uneven = false; // a copy inside it is scaled unevenly: curves flatten
    };
    struct Placing;

    int32_t EntityLine() const;
    const DxfEntityMark* EntityMark() const;   // null before the first entity
    int NameId(const std::string& name) const; // 0 when no block has the name
    void ResolveInserts();
    void CountBlock(int slot, std::vector<int>& stack);
    bool PlaceInsert(const PendingInsert& ins, int64_t made, std::vector<DXF_ARRAY_ITEM>* into);
    void Refuse(int32_t line, const std::string& text);
    void Warn(int32_t line, const std::string& text);
    uint32_t LayerOf();
    uint32_t LayerOfEntity();
    // Hands over the pre-read entities that stood before the entity dxflib
    // is delivering (all of them with SIZE_MAX).
    void CatchUp();
    void DeliverPreRead(size_t before);
    void DeliverOne(const DxfPreRead& e);
    const DxfEntityMark* MarkBefore(size_t pos) const;
    size_t AddLayerRecord(const std::string& name, bool implicit);
    // The entity's extrusion points down Z: its object coordinates mirror X.
    bool ExtrusionMirrors();
    void Append(const DxfElement& e);
    void StoreContour();
    void PenUp(double x, double y, double z);
    void PenDown(double x, double y, double z, double bulge);
    void ArcPrimitive(double cx, double cy, double cz, double r, double a1, double a2,
                      bool reverse, bool largeGiven = false, bool large = false,
                      const dxfPoint* entry = nullptr, const dxfPoint* exit = nullptr);
    void CirclePrimitive(double cx, double cy, double cz, double r);
    void CountCircle(double r, uint32_t layer);
    void FinishPolyline();
    void BulgeArc(double x1, double y1, double z1, double x2, double y2, double z2, double b);
    void PolylineHead(int64_t count, int flags);
    void VertexAt(double x, double y, double z, double bulge);
    bool Finite(std::initializer_list<double> values, const char* what);
    void FinishSpline();

    std::vector<DXF_ARRAY_ITEM> contours_;
    std::vector<DXF_ARRAY_ITEM>* current_ = &contours_;
    DXF_ARRAY_ITEM pending_;
    std::vector<DxfLayer> layers_;
    size_t cacheLayer_ = SIZE_MAX;
    std::vector<std::string> blockNames_;
    std::vector<int> nameSlot_;   // the last definition of each name (slot), 0 none
    std::map<int, Block> blocks_; // by slot: every definition has its own
    std::vector<PendingInsert> modelInserts_;
    std::vector<PendingInsert>* currentInserts_ = &modelInserts_;
    std::map<uint64_t, DxfCircleGroup> radii_;
    std::map<uint64_t, DxfCircleGroup> layerCircles_;
    double penX_ = 1e20, penY_ = 1e20, penZ_ = 1e20;
    double lastBulge_ = 0;
    bool penUpPending_ = false;
    int64_t remaining_ = 0;
    int64_t vertexIndex_ = 0;
    DL_VertexData firstVertex_;
    int64_t reserveVertices_ = 0; // the head's count, when it is what the file gives
    bool closedPending_ = false;
    // An old-style POLYLINE's VERTEX records carry their own attributes; the
    // polyline belongs to its head's layer and lies in its head's plane.
    bool inPolyline_ = false;
    std::string polylineLayer_;
    bool polylineMirrored_ = false;
    bool tiltNoted_ = false;
    std::unique_ptr<CDXF_Spline> spline_;
    bool refused_ = false;
    std::string refusal_;
    std::vector<DxfEntityMark> entities_;
    const std::istream* stream_ = nullptr;
    int32_t splineLine_ = 0; // line of the pending spline
    // The entity at the last position asked for, and its layer: all
    // callbacks of one entity come at one position.
    mutable std::streamoff markAt_ = -1;
    mutable const DxfEntityMark* markOfAt_ = nullptr;
    std::streamoff layerAt_ = -1; // stream position, or -2 - layer of a pre-read entity
    bool layerInPolyline_ = false;
    uint32_t layerOfAt_ = kDxfNoLayer;
    DxfPreReadSet preRead_;
    size_t preReadNext_ = 0;
    const DxfPreRead* delivering_ = nullptr; // the pre-read entity being handed over
    double inchesPerUnit_ = 1.0;
};

// Reads a DXF file; true with a filled object, false (and no object) when
// the file cannot be read or is refused, with the reason in *reason when
// given (a line number where there is one).
bool ReadDXF(const char* path, std::unique_ptr<DXF_CClass>& out, std::string* reason = nullptr);
// The same on a file's bytes; name is only for the log.
bool ReadDXFText(const std::string& text, const char* name, std::unique_ptr<DXF_CClass>& out,
                 std::string* reason = nullptr);
