#pragma once
// Shared conventions of the polygon engine.
//
// Path units: one layer unit (a dot of the layer's resolution, one mil at
// 1000 DPI) is 25400 path units; v becomes floor(v * 25400 + 0.5). The 64-bit
// Z of a point is two halves: the high 32 bits are the id of the registered
// arc the point lies on (0 none), the low 32 bits a path tag written by the
// intersection step (0 untagged).
//
// Arc registry: a Tarray of POLY_ARC_STRUCT keyed by id (1, 2, 3, ... in the
// order of registration), owned by the board content and shared by the jobs
// of all its passes; every access takes the array's lock.

#include <atomic>
#include <clipper.hpp>
#include <cstdint>

class Tarray;

inline constexpr double kPathUnitsPerLayerUnit = 25400.0;
// Distance the conversion cleans paths with: 0.039 layer units.
inline constexpr double kConversionCleanDistance = 990.6;
// Arc tolerances of the offsets, path units.
inline constexpr double kBuildArcTolerance = 635;       // layer polygons
inline constexpr double kIsolationArcTolerance = 31750; // isolation, negative image
inline constexpr double kMiterLimit = 2.0;
// Coordinates beyond this (path units) would leave the clipping library's
// range once offset; shapes reaching them fail the pass.
inline constexpr double kPathCoordinateLimit = 1.0e18;

// Arc tolerance t in layer units: the largest sagitta of a chord; the settings
// reader stores "arc_precision" here, clamped to 0.1 .. 0.5.
extern std::atomic<double> arc_precision_detection;
// Clamps and stores a value read from the settings.
void SetArcPrecisionDetection(double value);

struct POLY_DOUBLE_POINT {
    double PointX; // layer units
    double PointY; // layer units
    int32_t ArcId; // registered arc the vertex lies on, 0 none
};

struct POLY_ARC_STRUCT {
    double CenterX, CenterY; // layer units
    double ArcRadius;        // layer units
    double InnerSq;          // (r - t - 0.0195)^2
    double OuterSq;          // (r + 0.0195)^2
    double ChordSq;          // (2 r acos((r - t) / r) * 1.01)^2
};
static_assert(sizeof(POLY_ARC_STRUCT) == 48);

// Integer box of a path, path units; left and top are the minima.
struct Rectangle {
    int64_t left, top, right, bottom;
};

// One rubout region of a content: inches, in the frame of its base image
// (the layer pixels plus the image offset, divided by the resolution).
struct RUBOUT_RECT {
    double x0, y0, x1, y1;
};
static_assert(sizeof(RUBOUT_RECT) == 32);

// One point of a rubout contour, layer pixels from the layer origin.
struct CONTOUR_POINT2D {
    double x, y;
};

// One rubout contour of a slot. The bounding box is in desk pixels (layer
// offsets added, rounded) and, as the view's rectangles are, holds the
// greatest y in top. A closed contour repeats its first point at the end.
struct CONTOUR_STRUCT2D {
    CONTOUR_POINT2D* points; // accounted heap, owned by the slot's list
    int32_t count;
    int32_t left, top, right, bottom;
};

// One rubout tool's slot of the engine state; filled by the rubout jobs.
struct POLY_RUBOUT_STRUCT {
    ClipperLib::Paths OffsetPaths;
    ClipperLib::Paths AreaPaths;
    double RuboutDiameter = 0; // layer units
    double RuboutReach = 0;    // layer units
    uint8_t ContoursValid = 0; // the slot's run finished (not cancelled)
    uint8_t PathsDirty = 0;
    Tarray* RuboutContours = nullptr; // owned; records own their point buffers
    double PathLength = 0;
    int32_t ContourCount = 0;
};

inline constexpr int kRuboutSlots = 17;

namespace meridal {
// Path coordinate of a layer coordinate; false when out of range (or NaN).
bool ToPathUnits(double v, ClipperLib::cInt* out);
inline uint32_t ArcIdOf(const ClipperLib::IntPoint& p) {
    return static_cast<uint32_t>(static_cast<uint64_t>(p.Z) >> 32);
}
inline ClipperLib::cInt ZOfArcId(uint32_t id) {
    return static_cast<ClipperLib::cInt>(static_cast<uint64_t>(id) << 32);
}

// Chord counts for a circle of radius r (layer units) at tolerance t: the raw
// even count, 0 when r <= 1.1 t, and the clamps each kind of shape uses.
int RawSegmentCount(double r, double t);
int FullCircleSegments(double r, double t);  // 6 .. 499
int HalfCircleSegments(double r, double t);  // 3 .. 249
int RegionArcSegments(double r, double t);   // 6 .. 499
int RimSegments(double r, double t);         // 6 .. 1000
int CapSegments(double r, double t);         // (6 .. 499) / 2
// Orientation sum over (x_i + x_i+1)(y_i - y_i+1), cyclic.
double OrientationSum(const POLY_DOUBLE_POINT* points, int count);

// A fresh, empty arc registry (the content owns it).
Tarray* NewArcRegistry();
} // namespace meridal

// The engine's path cleaning (distance in path units), in place of the
// library's function of the same name: call it as ::CleanPolygon, since
// argument lookup also finds the library's. A surviving point takes
// the larger arc id of a removed neighbour. Fewer than 3 points give an empty
// path.
void CleanPolygon(const ClipperLib::Path& in, ClipperLib::Path& out, double distance);
void CleanPolygon(ClipperLib::Path& path, double distance);
void CleanPolygons(ClipperLib::Paths& paths, double distance);

void AddPaths2Paths(ClipperLib::Paths& target, const ClipperLib::Paths& source);
bool IsPolygonCCW(const ClipperLib::Path& path);
bool IsPolygonCCW(const POLY_DOUBLE_POINT* points, int count);
// Untouched for an empty path.
void CalcPathRectangle(const ClipperLib::Path& path, Rectangle& rect);
bool IsCommonPolyVectorRectangle(const Rectangle* a, const Rectangle* b);
