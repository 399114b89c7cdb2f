#include "importers/DxfDrawing.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <streambuf>
#include <limits>

#include <dl_dxf.h>

#include "foundation/MachiningCalc.h"
#include "foundation/DebugLog.h"
#include "foundation/NumberLimits.h"
#include "importers/DxfSpline.h"
#include "importers/DxfText.h"
#include "project/ObjectLoader.h"

bool& fUseOrigin = fMoveImportToOrigin;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEllipseResolution = 0.01;

double Reduce360(double a) {
    return a - 360.0 * std::floor(a / 360.0);
}

bool SameCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

bool DxfRadiusKey(double radius, uint64_t& key) {
    if (!std::isfinite(radius) || radius < 0)
        return false;
    const double v = std::floor(radius * 100.0 * 10000.0 + 0.5);
    if (v >= static_cast<double>(uint64_t{1} << kDxfLayerShift))
        return false;
    key = static_cast<uint64_t>(v);
    return true;
}

double DxfArcSweep(const DxfElement& arc) {
    double s = arc.direction ? Reduce360(arc.b - arc.a) : Reduce360(arc.a - arc.b);
    if (s < 1e-9 && (arc.large || std::fabs(arc.b - arc.a) >= 359.999999))
        s = 360.0;
    return s;
}

void DxfArcEntry(const DxfElement& arc, double& x, double& y) {
    const double a = Reduce360(arc.a) * kPi / 180.0;
    x = arc.x + arc.radius * std::cos(a);
    y = arc.y + arc.radius * std::sin(a);
}

void DxfArcExit(const DxfElement& arc, double& x, double& y) {
    const double b = Reduce360(arc.b) * kPi / 180.0;
    x = arc.x + arc.radius * std::cos(b);
    y = arc.y + arc.radius * std::sin(b);
}

DXF_CClass::DXF_CClass() = default;
DXF_CClass::~DXF_CClass() = default;

bool DXF_CClass::Finite(std::initializer_list<double> values, const char* what) {
    for (double v : values)
        if (!std::isfinite(v)) {
            ErrorPrintf("DXF: %s with a value that is not a number, dropped\n", what);
            return false;
        }
    return true;
}

uint32_t DXF_CClass::LayerOf() {
    // Every element of one entity is on its layer: the entity's attributes
    // are looked at once, not for each of a million vertices.
    std::streamoff at =
        stream_ ? std::streamoff(stream_->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in))
                : std::streamoff(-1);
    if (delivering_)
        at = -2 - static_cast<std::streamoff>(delivering_->layer);
    if (at != -1 && at == layerAt_ && inPolyline_ == layerInPolyline_)
        return layerOfAt_;
    layerOfAt_ = LayerOfEntity();
    layerAt_ = at;
    layerInPolyline_ = inPolyline_;
    return layerOfAt_;
}

uint32_t DXF_CClass::LayerOfEntity() {
    std::string name = inPolyline_   ? polylineLayer_
                       : delivering_ ? preRead_.layers[delivering_->layer]
                                     : getAttributes().getLayer();
    if (name.empty())
        name = "0";
    name.resize(std::min<size_t>(name.size(), 255));
    if (cacheLayer_ < layers_.size() && layers_[cacheLayer_].name == name)
        return layers_[cacheLayer_].id;
    for (size_t i = layers_.size(); i-- > 0;)
        if (layers_[i].name == name) {
            cacheLayer_ = i;
            return layers_[i].id;
        }
    // Writers may leave the layer table out: the layer an entity names then
    // exists all the same.
    const size_t at = AddLayerRecord(name, true);
    return at < layers_.size() ? layers_[at].id : kDxfNoLayer;
}

// Appends a layer record and makes it the cached one; SIZE_MAX when the
// table is full.
size_t DXF_CClass::AddLayerRecord(const std::string& name, bool implicit) {
    DxfLayer l;
    l.name = name;
    l.id = static_cast<uint32_t>(layers_.size() + 1);
    l.implicit = implicit;
    if (l.id >= (1u << (64 - kDxfLayerShift))) {
        ErrorPrintf("DXF: too many layers, '%s' ignored\n", name.c_str());
        return SIZE_MAX;
    }
    layers_.push_back(l);
    cacheLayer_ = layers_.size() - 1;
    return cacheLayer_;
}

bool DXF_CClass::ExtrusionMirrors() {
    double n[3] = {0, 0, 1};
    if (delivering_) {
        if (delivering_->vertices < 0)
            return false;
        std::copy_n(preRead_.numbers.begin() + static_cast<std::ptrdiff_t>(delivering_->first), 3,
                    n);
    } else {
        const DL_Extrusion* e = getExtrusion();
        if (!e)
            return false;
        e->getDirection(n);
    }
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!std::isfinite(len) || len == 0)
        return false;
    // The arbitrary-axis rule takes world Y for its X axis while the normal
    // lies within 1/64 of the Z axis; below the drawing plane that axis is
    // world -X and Y stays Y.
    const bool alongZ = std::fabs(n[0] / len) < 1.0 / 64 && std::fabs(n[1] / len) < 1.0 / 64;
    if (!alongZ && !tiltNoted_) {
        tiltNoted_ = true;
        ErrorPrintf("DXF: an entity lies in a tilted plane (extrusion %g,%g,%g) and is drawn as "
                    "if it lay in the drawing plane\n",
                    n[0], n[1], n[2]);
    }
    return alongZ && n[2] < 0;
}

void DXF_CClass::Append(const DxfElement& e) {
    // Most contours are a LINE's two vertices: one allocation, not two.
    if (pending_.elements.capacity() == 0)
        pending_.elements.reserve(2);
    pending_.elements.push_back(e);
    pending_.elements.back().line = EntityLine();
    if (e.layer != kDxfNoLayer && e.layer >= 1 && e.layer <= layers_.size())
        ++layers_[e.layer - 1].count;
}

void DXF_CClass::StoreContour() {
    if (pending_.elements.empty())
        return;
    current_->push_back(std::move(pending_));
    pending_ = DXF_ARRAY_ITEM{};
}

void DXF_CClass::PenUp(double x, double y, double z) {
    if (x == penX_ && y == penY_ && z == penZ_) {
        penUpPending_ = false;
        return;
    }
    StoreContour();
    penX_ = x;
    penY_ = y;
    penZ_ = z;
    lastBulge_ = 0;
    penUpPending_ = false;
}

void DXF_CClass::PenDown(double x, double y, double z, double bulge) {
    if (penUpPending_)
        PenUp(x, y, z);
    DxfElement e;
    e.kind = kDxfVertex;
    e.layer = LayerOf();
    e.x = x;
    e.y = y;
    e.z = z;
    e.bulge = bulge;
    Append(e);
    penX_ = x;
    penY_ = y;
    penZ_ = z;
    lastBulge_ = bulge;
}

void DXF_CClass::ArcPrimitive(double cx, double cy, double cz, double r, double a1, double a2,
                              bool reverse, bool largeGiven, bool large, const dxfPoint* entry,
                              const dxfPoint* exit) {
    DxfElement arc;
    arc.kind = kDxfArc;
    arc.layer = LayerOf();
    arc.x = cx;
    arc.y = cy;
    arc.z = cz;
    arc.radius = r;
    double span = a2 - a1;
    if (span < 0)
        span += 360.0;
    arc.large = largeGiven ? (large ? 1 : 0) : (span >= 180.0 ? 1 : 0);
    arc.a = reverse ? a2 : a1;
    arc.b = reverse ? a1 : a2;
    arc.direction = reverse ? 0 : 1;
    double ex, ey, xx, xy;
    DxfArcEntry(arc, ex, ey);
    DxfArcExit(arc, xx, xy);
    // A polyline arc joins its vertices exactly, not where the angles land.
    if (entry) {
        ex = entry->x;
        ey = entry->y;
    }
    if (exit) {
        xx = exit->x;
        xy = exit->y;
    }
    PenUp(ex, ey, cz);
    DxfElement v;
    v.kind = kDxfVertex;
    v.layer = arc.layer;
    v.x = ex;
    v.y = ey;
    v.z = cz;
    Append(v);
    Append(arc);
    penX_ = xx;
    penY_ = xy;
    penZ_ = cz;
    lastBulge_ = 0;
}

void DXF_CClass::CountCircle(double r, uint32_t layer) {
    uint64_t key = 0;
    if (!DxfRadiusKey(r, key)) {
        ErrorPrintf("DXF: circle of radius %g is no hole candidate\n", r);
        return;
    }
    auto& g = radii_[key];
    g.radius = r;
    ++g.count;
    if (layer == kDxfNoLayer)
        return;
    auto& l = layerCircles_[DxfLayerCircleKey(key, layer)];
    l.radius = r;
    ++l.count;
    l.layer = layer;
}

void DXF_CClass::CirclePrimitive(double cx, double cy, double cz, double r) {
    StoreContour();
    DxfElement c;
    c.kind = kDxfCircle;
    c.layer = LayerOf();
    c.x = cx;
    c.y = cy;
    c.z = cz;
    c.radius = r;
    c.direction = 1;
    Append(c);
    StoreContour();
    penX_ = cx;
    penY_ = cy;
    penZ_ = cz;
    lastBulge_ = 0;
    penUpPending_ = true;
    CountCircle(r, c.layer);
}

// ----- entities -----

void DXF_CClass::addLayer(const DL_LayerData& data) {
    CatchUp();
    FinishPolyline();
    const std::string name = data.name.substr(0, 255);
    if (cacheLayer_ < layers_.size() && layers_[cacheLayer_].name == name)
        return;
    // A table that comes after entities named the layer: that layer it is.
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].implicit && layers_[i].name == name) {
            layers_[i].implicit = false;
            cacheLayer_ = i;
            return;
        }
    AddLayerRecord(name, false);
}

void DXF_CClass::addPoint(const DL_PointData& d) {
    CatchUp();
    FinishPolyline();
    if (!Finite({d.x, d.y, d.z}, "POINT"))
        return;
    PenUp(d.x, d.y, d.z);
    DxfElement e;
    e.kind = kDxfVertex;
    e.layer = LayerOf();
    e.x = d.x;
    e.y = d.y;
    e.z = d.z;
    Append(e);
}

void DXF_CClass::addLine(const DL_LineData& d) {
    CatchUp();
    FinishPolyline();
    if (!Finite({d.x1, d.y1, d.z1, d.x2, d.y2, d.z2}, "LINE"))
        return;
    PenUp(d.x2, d.y2, d.z2);
    DxfElement e;
    e.kind = kDxfVertex;
    e.layer = LayerOf();
    e.x = d.x2;
    e.y = d.y2;
    e.z = d.z2;
    Append(e);
    PenDown(d.x1, d.y1, d.z1, 0);
}

void DXF_CClass::addArc(const DL_ArcData& d) {
    CatchUp();
    FinishPolyline();
    if (!Finite({d.cx, d.cy, d.cz, d.radius, d.angle1, d.angle2}, "ARC"))
        return;
    if (ExtrusionMirrors()) {
        // Seen from below: the angles mirror and the arc runs clockwise,
        // still entered where the file starts it.
        ArcPrimitive(-d.cx, d.cy, -d.cz, d.radius, 180.0 - d.angle2, 180.0 - d.angle1, true);
        return;
    }
    ArcPrimitive(d.cx, d.cy, d.cz, d.radius, d.angle1, d.angle2, false);
}

void DXF_CClass::addCircle(const DL_CircleData& d) {
    CatchUp();
    FinishPolyline();
    if (!Finite({d.cx, d.cy, d.cz, d.radius}, "CIRCLE"))
        return;
    penUpPending_ = true;
    if (ExtrusionMirrors())
        CirclePrimitive(-d.cx, d.cy, -d.cz, d.radius);
    else
        CirclePrimitive(d.cx, d.cy, d.cz, d.radius);
}

void DXF_CClass::PolylineHead(int64_t count, int flags) {
    penUpPending_ = true;
    remaining_ = count > 0 ? count : INT32_MAX;
    vertexIndex_ = 0;
    closedPending_ = (flags & 1) != 0;
}

void DXF_CClass::addPolyline(const DL_PolylineData& d) {
    CatchUp();
    FinishPolyline();
    PolylineHead(d.number, d.flags);
    // A long polyline's elements are made in one piece, not by doubling.
    const DxfEntityMark* m = delivering_ ? nullptr : EntityMark();
    reserveVertices_ = delivering_ || (m && m->exactCount) ? d.number : 0;
    inPolyline_ = true;
    polylineLayer_ = delivering_ ? preRead_.layers[delivering_->layer] : getAttributes().getLayer();
    // 3D polylines and meshes hold world coordinates; 2D ones lie in the
    // plane of their extrusion.
    polylineMirrored_ = (d.flags & (8 | 16 | 64)) == 0 && ExtrusionMirrors();
}

void DXF_CClass::BulgeArc(double x1, double y1, double z1, double x2, double y2, double /*z2*/,
                          double b) {
    // Base B and other point O: the arc runs counter-clockwise from O to B.
    const bool ccw = b > 0;
    const double bx = ccw ? x2 : x1, by = ccw ? y2 : y1;
    const double ox = ccw ? x1 : x2, oy = ccw ? y1 : y2;
    const double t = 2.0 * std::atan(std::fabs(b));
    const double c = std::hypot(ox - bx, oy - by);
    const double r = (c / 2.0) / std::sin(t);
    double phi = kPi / 2.0 - std::atan2(ox - bx, oy - by);
    if (phi <= 0)
        phi += 2.0 * kPi;
    const double cx = bx + r * std::sin(phi + t);
    const double cy = by - r * std::cos(phi + t);
    const double angleO = (phi - t) * 180.0 / kPi + 90.0;
    const double angleB = (phi + t) * 180.0 / kPi + 90.0;
    if (!std::isfinite(r) || !std::isfinite(cx) || !std::isfinite(cy))
        return;
    const bool large = std::fabs(b) >= 1.0;
    // Entered at P1: counter-clockwise from O (= P1) to B; clockwise from B
    // (= P1) back to O.
    const dxfPoint p1{x1, y1, z1}, p2{x2, y2, z1};
    ArcPrimitive(cx, cy, z1, r, angleO, angleB, !ccw, true, large, &p1, &p2);
}

void DXF_CClass::VertexAt(double x, double y, double z, double bulge) {
    --remaining_;
    if (vertexIndex_ > 0 && lastBulge_ != 0 && !(x == penX_ && y == penY_ && z == penZ_))
        BulgeArc(penX_, penY_, penZ_, x, y, z, lastBulge_);
    if (vertexIndex_ == 0)
        firstVertex_ = DL_VertexData(x, y, z, bulge);
    ++vertexIndex_;
    PenDown(x, y, z, bulge);
    if (reserveVertices_ > 1) {
        pending_.elements.reserve(pending_.elements.size() + static_cast<size_t>(reserveVertices_));
        reserveVertices_ = 0;
    }
    if (remaining_ == 0 && closedPending_ && lastBulge_ != 0 &&
        !(x == firstVertex_.x && y == firstVertex_.y && z == firstVertex_.z))
        BulgeArc(x, y, z, firstVertex_.x, firstVertex_.y, firstVertex_.z, lastBulge_);
}

void DXF_CClass::addVertex(const DL_VertexData& d) {
    CatchUp();
    if (!Finite({d.x, d.y, d.z, d.bulge}, "VERTEX"))
        return;
    if (inPolyline_ && polylineMirrored_)
        VertexAt(-d.x, d.y, -d.z, -d.bulge); // a mirror turns every bulge round
    else
        VertexAt(d.x, d.y, d.z, d.bulge);
}

void DXF_CClass::FinishPolyline() {
    if (closedPending_) {
        closedPending_ = false;
        if (vertexIndex_ > 0) {
            if (remaining_ != 0 && lastBulge_ != 0 &&
                !(penX_ == firstVertex_.x && penY_ == firstVertex_.y && penZ_ == firstVertex_.z))
                BulgeArc(penX_, penY_, penZ_, firstVertex_.x, firstVertex_.y, firstVertex_.z,
                         lastBulge_);
            PenDown(firstVertex_.x, firstVertex_.y, firstVertex_.z, firstVertex_.bulge);
        }
    }
    inPolyline_ = false;
    polylineMirrored_ = false;
    reserveVertices_ = 0;
}

void DXF_CClass::endEntity() {
    CatchUp();
    FinishPolyline();
}

void DXF_CClass::addSolid(const DL_SolidData& d) {
    CatchUp();
    FinishPolyline();
    for (int i = 0; i < 4; ++i)
        if (!Finite({d.x[i], d.y[i], d.z[i]}, "SOLID"))
            return;
    const double m = ExtrusionMirrors() ? -1.0 : 1.0;
    PolylineHead(4, 0);
    for (int i = 0; i < 4; ++i)
        VertexAt(m * d.x[i], d.y[i], m * d.z[i], 0);
    VertexAt(m * d.x[0], d.y[0], m * d.z[0], 0);
    FinishPolyline();
}

void DXF_CClass::AddPolylinePoints(const std::vector<dxfPoint>& points) {
    FinishPolyline();
    PolylineHead(static_cast<int64_t>(points.size()), 0);
    for (const dxfPoint& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
            VertexAt(p.x, p.y, p.z, 0);
    FinishPolyline();
}

void DXF_CClass::addEllipse(const DL_EllipseData& d) {
    CatchUp();
    FinishPolyline();
    if (!Finite({d.cx, d.cy, d.mx, d.my, d.ratio, d.angle1, d.angle2}, "ELLIPSE"))
        return;
    const double R = std::hypot(d.mx, d.my);
    const double r = d.ratio * R;
    const double ux = R > 0 ? d.mx / R : 1.0, uy = R > 0 ? d.my / R : 0.0;
    // The minor axis is the normal times the major one: seen from below the
    // drawing plane the ellipse runs the other way round.
    const double turnMinor = ExtrusionMirrors() ? -1.0 : 1.0;
    const double vx = -uy * turnMinor, vy = ux * turnMinor;
    double t1 = d.angle1, t2 = d.angle2;
    const double turn = 2.0 * kPi;
    const double given = std::fabs(t2 - t1);
    bool closed = false;
    if (given >= turn - 1e-7 &&
        std::fabs(given - turn * std::floor(given / turn + 0.5)) < 1e-7) {
        t2 = t1 + turn;
        closed = true;
    } else {
        if (t1 > t2)
            t2 += turn * std::ceil((t1 - t2) / turn);
        t2 = std::min(t2, t1 + turn); // one turn at most
    }
    const double D = t2 - t1;
    double s = std::max(kEllipseResolution / R, turn / 500.0);
    if (!(s <= D))
        s = D / 2.0;
    std::vector<dxfPoint> pts;
    auto at = [&](double t) {
        return dxfPoint{d.cx + R * std::cos(t) * ux + r * std::sin(t) * vx,
                        d.cy + R * std::cos(t) * uy + r * std::sin(t) * vy, 0.0};
    };
    if (s > 0) {
        for (int i = 0; i < 600; ++i) {
            const double t = t1 + i * s;
            if (!(t < t2))
                break;
            pts.push_back(at(t));
        }
    }
    pts.push_back(at(t2));
    if (closed)
        pts.push_back(pts.front());
    AddPolylinePoints(pts);
}

void DXF_CClass::addSpline(const DL_SplineData& d) {
    CatchUp();
    FinishPolyline();
    FinishSpline();
    const int32_t line = EntityLine();
    // A spline without control points has no curve this reading can make:
    // one given by its fit points alone would need them interpolated.
    if (d.nControl == 0) {
        Warn(line, d.nFit > 0 ? "SPLINE given by fit points only (no control points) is not drawn"
                              : "SPLINE without control points is not drawn");
        return;
    }
    auto s = std::make_unique<CDXF_Spline>();
    if (!s->Start(static_cast<int>(std::min(d.degree, 1000u)),
                  static_cast<int>(std::min(d.nKnots, 1000000u)),
                  static_cast<int>(std::min(d.nControl, 1000000u)), d.flags)) {
        if (d.degree < 1 || d.degree > static_cast<unsigned>(kDxfMaxSplineDegree))
            Warn(line, "SPLINE of degree " + std::to_string(d.degree) +
                           " is not drawn (a curve has degree 1 to " +
                           std::to_string(kDxfMaxSplineDegree) + ")");
        else
            Warn(line, "SPLINE of " + std::to_string(d.nControl) + " control points and " +
                           std::to_string(d.nKnots) +
                           " knots is beyond what a drawing holds "
                           "and is not drawn");
        return;
    }
    spline_ = std::move(s);
    splineLine_ = line;
    if (spline_->Complete())
        FinishSpline();
}

void DXF_CClass::FinishSpline() {
    if (!spline_)
        return;
    std::unique_ptr<CDXF_Spline> s = std::move(spline_);
    const std::vector<dxfPoint> pts = s->toPoints();
    if (!pts.empty())
        AddPolylinePoints(pts);
}

void DXF_CClass::addControlPoint(const DL_ControlPointData& d) {
    CatchUp();
    if (!spline_)
        return;
    if (!Finite({d.x, d.y, d.z, d.w}, "SPLINE control point"))
        return;
    spline_->AddControlPoint(d.x, d.y, d.z, d.w);
    if (spline_->Complete())
        FinishSpline();
}

void DXF_CClass::addKnot(const DL_KnotData& d) {
    CatchUp();
    if (!spline_)
        return;
    if (!Finite({d.k}, "SPLINE knot"))
        return;
    spline_->AddKnot(d.k);
    if (spline_->Complete())
        FinishSpline();
}

// ----- blocks -----

int DXF_CClass::NameId(const std::string& name) const {
    for (size_t i = 0; i < blockNames_.size(); ++i)
        if (SameCase(blockNames_[i], name))
            return static_cast<int>(i + 1);
    return 0;
}

void DXF_CClass::addBlock(const DL_BlockData& d) {
    CatchUp();
    FinishPolyline();
    StoreContour();
    int id = NameId(d.name);
    if (id == 0) {
        blockNames_.push_back(d.name);
        nameSlot_.push_back(0);
        id = static_cast<int>(blockNames_.size());
    }
    // Every definition has a slot of its own: an INSERT read while the first
    // definition of a name stood keeps it when a second one replaces it.
    const int slot = static_cast<int>(blocks_.size()) + 1;
    Block& b = blocks_[slot];
    b.base = {std::isfinite(d.bpx) ? d.bpx : 0, std::isfinite(d.bpy) ? d.bpy : 0,
              std::isfinite(d.bpz) ? d.bpz : 0};
    b.name = d.name;
    nameSlot_[id - 1] = slot;
    current_ = &b.contours;
    currentInserts_ = &b.inserts;
    penUpPending_ = true;
}

void DXF_CClass::endBlock() {
    CatchUp();
    FinishPolyline();
    StoreContour();
    current_ = &contours_;
    currentInserts_ = &modelInserts_;
}

namespace {

struct InsertTransform {
    double bx, by, sx, sy, cosA, sinA, px, py, dx, dy, angle;
    bool below; // extrusion down Z: the placed block mirrors in X
    void Apply(double x, double y, double& ox, double& oy) const {
        const double lx = (x - bx) * sx + dx, ly = (y - by) * sy + dy;
        ox = px + lx * cosA - ly * sinA;
        oy = py + lx * sinA + ly * cosA;
        if (below)
            ox = -ox;
    }
    bool Mirror() const { return ((sx < 0) != (sy < 0)) != below; }
    double Angle(double a) const {
        if (sx < 0 && sy < 0)
            a += 180.0;
        else if (sx < 0)
            a = 180.0 - a;
        else if (sy < 0)
            a = -a;
        return below ? 180.0 - (a + angle) : a + angle;
    }
};

// A curve element under a non-uniform scale becomes points at the ellipse
// resolution: the number of steps, at most 500 for a whole circle.
int FlattenSteps(const DxfElement& e, const InsertTransform& t, double& from, double& sweep,
                 bool& ccw) {
    from = 0;
    sweep = 2 * kPi;
    ccw = true;
    if (e.kind == kDxfArc) {
        from = Reduce360(e.a) * kPi / 180.0;
        sweep = DxfArcSweep(e) * kPi / 180.0;
        ccw = e.direction != 0;
    }
    const double scale = std::max(std::fabs(t.sx), std::fabs(t.sy));
    const double R = e.radius * scale;
    double step = std::max(kEllipseResolution / R, 2 * kPi / 500.0);
    if (!(step < sweep))
        step = sweep / 2;
    return std::max(1, static_cast<int>(std::ceil(sweep / step)));
}

// The vertices Flatten makes of a curve element (an arc's entry point is the
// vertex before it, so an arc makes one fewer than a circle).
int64_t FlattenedVertices(const DxfElement& e, const InsertTransform& t) {
    double from, sweep;
    bool ccw;
    const int n = FlattenSteps(e, t, from, sweep, ccw);
    return e.kind == kDxfArc ? n : n + 1;
}

void Flatten(const DxfElement& e, const InsertTransform& t, std::vector<DxfElement>& out) {
    double from, sweep;
    bool ccw;
    const int n = FlattenSteps(e, t, from, sweep, ccw);
    for (int i = e.kind == kDxfArc ? 1 : 0; i <= n; ++i) {
        const double ang = from + (ccw ? 1 : -1) * sweep * i / n;
        DxfElement v;
        v.kind = kDxfVertex;
        v.layer = e.layer;
        t.Apply(e.x + e.radius * std::cos(ang), e.y + e.radius * std::sin(ang), v.x, v.y);
        v.z = e.z;
        v.line = e.line;
        out.push_back(v);
    }
}

} // namespace

namespace {

// Counts that may be absurd (blocks doubling 60 times) stay far below the
// 64-bit end.
constexpr int64_t kSaturated = int64_t{1} << 62;
int64_t SatAdd(int64_t a, int64_t b) {
    return a >= kSaturated - b ? kSaturated : a + b;
}
int64_t SatMul(int64_t a, int64_t b) {
    if (a == 0 || b == 0)
        return 0;
    return a >= kSaturated / b ? kSaturated : a * b;
}

int64_t ElementsOf(const std::vector<DXF_ARRAY_ITEM>& contours) {
    int64_t n = 0;
    for (const DXF_ARRAY_ITEM& c : contours)
        n += static_cast<int64_t>(c.elements.size());
    return n;
}

// Blocks nested deeper than this are no drawing's; the walk that places them
// goes one level down per block.
constexpr int kMaxBlockNesting = 100;

} // namespace

void DXF_CClass::SetSourceFacts(std::vector<DxfEntityMark> entities, const std::istream* stream,
                                double inchesPerUnit) {
    entities_ = std::move(entities);
    // Most entities make one contour: room for them at once, not by doubling
    // a list of a million (pages never written are never taken).
    contours_.reserve(entities_.size() + preRead_.entities.size());
    stream_ = stream;
    inchesPerUnit_ = inchesPerUnit;
}

void DXF_CClass::SetPreRead(DxfPreReadSet set) {
    preRead_ = std::move(set);
    preReadNext_ = 0;
}

void DXF_CClass::CatchUp() {
    if (delivering_ || preReadNext_ >= preRead_.entities.size())
        return;
    const DxfEntityMark* m = EntityMark();
    DeliverPreRead(m ? m->nameEnd : 0);
}

void DXF_CClass::DeliverPreRead(size_t before) {
    while (preReadNext_ < preRead_.entities.size() && preRead_.entities[preReadNext_].at < before) {
        const DxfPreRead& e = preRead_.entities[preReadNext_++];
        delivering_ = &e;
        DeliverOne(e);
        delivering_ = nullptr;
    }
}

void DXF_CClass::DeliverOne(const DxfPreRead& e) {
    const double* n = preRead_.numbers.data() + e.first;
    if (e.vertices < 0) {
        addLine(DL_LineData(n[0], n[1], n[2], n[3], n[4], n[5]));
        return;
    }
    addPolyline(DL_PolylineData(e.vertices, 0, 0, e.flags));
    for (int32_t i = 0; i < e.vertices; ++i) {
        const double* v = n + 3 + 4 * static_cast<size_t>(i);
        addVertex(DL_VertexData(v[0], v[1], v[2], v[3]));
    }
    endEntity();
}

int32_t DXF_CClass::EntityLine() const {
    if (delivering_)
        return delivering_->line;
    const DxfEntityMark* m = EntityMark();
    return m ? m->line : 0;
}

const DxfEntityMark* DXF_CClass::EntityMark() const {
    if (!stream_ || entities_.empty())
        return nullptr;
    // dxflib hands an entity over when it has read the name of the next one:
    // the entity is the last one whose name ended before the line just read.
    const std::streamoff pos = stream_->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    if (pos <= 0)
        return nullptr;
    if (pos == markAt_)
        return markOfAt_;
    markAt_ = pos;
    markOfAt_ = MarkBefore(static_cast<size_t>(pos));
    return markOfAt_;
}

const DxfEntityMark* DXF_CClass::MarkBefore(size_t pos) const {
    const auto last = static_cast<size_t>(pos - 1);
    auto it = std::lower_bound(entities_.begin(), entities_.end(), last,
                               [](const DxfEntityMark& m, size_t at) { return m.nameEnd < at; });
    if (it == entities_.begin())
        return nullptr;
    return &*(it - 1);
}

void DXF_CClass::Refuse(int32_t line, const std::string& text) {
    const std::string at = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
    ErrorPrintf("DXF: %s%s, drawing refused\n", at.c_str(), text.c_str());
    if (!refused_)
        refusal_ = at + text;
    refused_ = true;
}

void DXF_CClass::Warn(int32_t line, const std::string& text) {
    ErrorPrintf("DXF: line %i: %s\n", line, text.c_str());
    Warnings.push_back({line, text});
}

void DXF_CClass::addInsert(const DL_InsertData& d) {
    CatchUp();
    FinishPolyline();
    StoreContour();
    if (refused_)
        return;
    if (!Finite({d.ipx, d.ipy, d.ipz, d.sx, d.sy, d.angle, d.colSp, d.rowSp}, "INSERT"))
        return;
    // Noted where it stands; its copies are made when every block is known.
    PendingInsert p;
    p.data = d;
    p.below = ExtrusionMirrors();
    p.line = EntityLine();
    p.nameId = NameId(d.name);
    p.slot = p.nameId ? nameSlot_[p.nameId - 1] : 0;
    p.position = current_->size();
    currentInserts_->push_back(std::move(p));
    penUpPending_ = true;
    penX_ = penY_ = penZ_ = 1e20;
}

namespace {

InsertTransform TransformOf(const DL_InsertData& d, const dxfPoint& base, bool below, int64_t row,
                            int64_t col) {
    InsertTransform t{};
    t.bx = base.x;
    t.by = base.y;
    t.sx = d.sx == 0 ? 1.0 : d.sx;
    t.sy = d.sy == 0 ? 1.0 : d.sy;
    t.angle = d.angle;
    t.cosA = std::cos(d.angle * kPi / 180.0);
    t.sinA = std::sin(d.angle * kPi / 180.0);
    t.px = d.ipx;
    t.py = d.ipy;
    t.below = below;
    t.dx = static_cast<double>(col) * d.colSp;
    t.dy = static_cast<double>(row) * d.rowSp;
    return t;
}

bool Uniform(const InsertTransform& t) {
    return std::fabs(std::fabs(t.sx) - std::fabs(t.sy)) <=
           1e-12 * std::max(std::fabs(t.sx), std::fabs(t.sy));
}

bool Unscaled(const InsertTransform& t) {
    return Uniform(t) && std::fabs(t.sx) == 1.0;
}

// One element placed by a transform that keeps curves curves.
DxfElement PlaceElement(const DxfElement& e, const InsertTransform& t) {
    DxfElement n = e;
    t.Apply(e.x, e.y, n.x, n.y);
    if (e.kind != kDxfVertex)
        n.radius = e.radius * std::fabs(t.sx);
    if (e.kind == kDxfArc) {
        n.a = t.Angle(e.a);
        n.b = t.Angle(e.b);
        if (t.Mirror())
            n.direction = e.direction ? 0 : 1;
    }
    return n;
}

// The elements of a contour placed by one transform; under a non-uniform
// scale curves become vertices (an arc with nothing before it is dropped).
void PlaceElements(const std::vector<DxfElement>& from, const InsertTransform& t,
                   std::vector<DxfElement>& out) {
    out.clear();
    out.reserve(from.size());
    const bool uniform = Uniform(t);
    for (const DxfElement& e : from) {
        if (e.kind != kDxfVertex && !uniform) {
            if ((e.kind == kDxfArc && !out.empty()) || e.kind == kDxfCircle)
                Flatten(e, t, out);
            continue;
        }
        out.push_back(PlaceElement(e, t));
    }
}

// What PlaceElements makes of a contour through a chain of transforms (the
// outermost first), without making it: the first uneven scale from the inside
// flattens the curves the steps inside it have placed.
int64_t PlacedCount(const std::vector<DxfElement>& from,
                    const std::vector<InsertTransform>& chain) {
    int uneven = -1;
    for (int i = static_cast<int>(chain.size()) - 1; i >= 0; --i)
        if (!Uniform(chain[i])) {
            uneven = i;
            break;
        }
    if (uneven < 0)
        return static_cast<int64_t>(from.size());
    int64_t n = 0;
    for (const DxfElement& e : from) {
        if (e.kind == kDxfVertex) {
            ++n;
            continue;
        }
        if (e.kind == kDxfArc && n == 0)
            continue;
        DxfElement placed = e;
        for (int i = static_cast<int>(chain.size()) - 1; i > uneven; --i)
            placed = PlaceElement(placed, chain[i]);
        n += FlattenedVertices(placed, chain[uneven]);
    }
    return n;
}

} // namespace

// The walk over the copies one model-space INSERT makes, down through the
// blocks it holds: in counting mode it only adds up what it would make.
struct DXF_CClass::Placing {
    Placing(DXF_CClass& o, const PendingInsert& t) : owner(o), top(t) {}
    DXF_CClass& owner;
    const PendingInsert& top;
    bool counting = true;
    int64_t count = 0;                  // elements
    int64_t contours = 0;               // contours with an element
    std::vector<InsertTransform> chain; // the outermost first
    std::vector<DXF_ARRAY_ITEM>* into = nullptr;
    std::vector<DxfElement> a, b;

    bool Contour(const DXF_ARRAY_ITEM& src) {
        if (counting) {
            const int64_t n = PlacedCount(src.elements, chain);
            count += n;
            contours += n > 0 ? 1 : 0;
            return true;
        }
        // Placed from the innermost INSERT out, through two buffers kept
        // between contours; the last step writes the copy's own.
        std::vector<DxfElement> placed;
        bool scaled = false;
        const std::vector<DxfElement>* from = &src.elements;
        for (size_t i = chain.size(); i-- > 0;) {
            std::vector<DxfElement>& to = i == 0 ? placed : (from == &a ? b : a);
            PlaceElements(*from, chain[i], to);
            from = &to;
            scaled = scaled || !Unscaled(chain[i]);
        }
        if (from != &placed)
            placed = *from;
        if (placed.empty())
            return true;
        // The copies are where the board would be: each point (and radius)
        // a copy puts out of a board's reach refuses it.
        for (DxfElement& e : placed) {
            using meridal::NumberProblem;
            using meridal::NumberUse;
            e.line = top.line;
            char text[300] = {};
            const char* off = NumberProblem(e.x, NumberUse::Position, owner.inchesPerUnit_);
            if (!off)
                off = NumberProblem(e.y, NumberUse::Position, owner.inchesPerUnit_);
            if (const char* why = off)
                std::snprintf(text, sizeof text,
                              "INSERT of block '%.100s' puts a point at (%g, %g), which %s",
                              top.data.name.c_str(), e.x, e.y, why);
            else if (e.kind != kDxfVertex)
                if (const char* why =
                        NumberProblem(e.radius, NumberUse::Length, owner.inchesPerUnit_))
                    std::snprintf(text, sizeof text,
                                  "INSERT of block '%.100s' makes a curve of radius %g, which %s",
                                  top.data.name.c_str(), e.radius, why);
            if (text[0]) {
                owner.Refuse(top.line, text);
                return false;
            }
            // A copy under another scale is a hole candidate of its new radius;
            // an unscaled one is counted once, as read.
            if (e.kind == kDxfCircle && scaled)
                owner.CountCircle(e.radius, e.layer);
        }
        into->emplace_back();
        into->back().elements = std::move(placed);
        return true;
    }

    // The copies of ins (an INSERT of a block, at any depth).
    bool Insert(const PendingInsert& ins) {
        const Block& block = owner.blocks_.at(ins.slot);
        if (block.least == 0)
            return true;
        const int64_t cols = std::max(1, ins.data.cols), rows = std::max(1, ins.data.rows);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c) {
                chain.push_back(TransformOf(ins.data, block.base, ins.below, r, c));
                const bool on = Walk(block);
                chain.pop_back();
                if (!on)
                    return false;
            }
        return true;
    }

    // A block's contours with the copies of its own INSERTs where they stood.
    bool Walk(const Block& block) {
        size_t next = 0;
        for (size_t i = 0; i <= block.contours.size(); ++i) {
            for (; next < block.inserts.size() && block.inserts[next].position <= i; ++next) {
                const PendingInsert& inner = block.inserts[next];
                if (inner.slot != 0 && !inner.ignored && !Insert(inner))
                    return false;
            }
            if (i < block.contours.size() && !Contour(block.contours[i]))
                return false;
        }
        return true;
    }
};

void DXF_CClass::ResolveInserts() {
    // Names bound now are of blocks defined after the INSERT.
    auto bind = [&](std::vector<PendingInsert>& list) {
        for (PendingInsert& p : list) {
            if (p.slot == 0) {
                p.nameId = NameId(p.data.name);
                p.slot = p.nameId ? nameSlot_[p.nameId - 1] : 0;
            }
            if (p.slot == 0)
                Warn(p.line, "INSERT of block '" + p.data.name.substr(0, 100) +
                                 "', which the file does not define, draws nothing");
        }
    };
    bind(modelInserts_);
    for (auto& [slot, b] : blocks_)
        bind(b.inserts);

    // What each block makes at least, counted from the bottom up without a
    // call per level (a file may nest thousands of blocks); an INSERT that
    // would place a block inside itself is left out.
    for (auto& entry : blocks_) {
        const int first = entry.first;
        if (entry.second.state != 0)
            continue;
        std::vector<std::pair<int, size_t>> stack{{first, 0}};
        blocks_.at(first).state = 1;
        while (!stack.empty()) {
            const int slot = stack.back().first;
            Block& b = blocks_.at(slot);
            if (stack.back().second < b.inserts.size()) {
                PendingInsert& p = b.inserts[stack.back().second++];
                if (p.slot == 0 || p.ignored)
                    continue;
                Block& t = blocks_.at(p.slot);
                if (t.state == 1) {
                    p.ignored = true;
                    Warn(p.line, p.slot == slot
                                     ? "INSERT of block '" + b.name.substr(0, 100) +
                                           "' inside its own definition is left out"
                                     : "INSERT of block '" + t.name.substr(0, 100) +
                                           "' inside block '" + b.name.substr(0, 100) +
                                           "' would place it inside itself; it is left out");
                } else if (t.state == 0) {
                    t.state = 1;
                    stack.emplace_back(p.slot, 0);
                }
                continue;
            }
            int64_t least = ElementsOf(b.contours), placements = 0;
            int64_t pieces = static_cast<int64_t>(b.contours.size());
            int depth = 0;
            for (const PendingInsert& p : b.inserts) {
                if (p.slot == 0 || p.ignored)
                    continue;
                const Block& t = blocks_.at(p.slot);
                const int64_t copies = SatMul(std::max(1, p.data.cols), std::max(1, p.data.rows));
                least = SatAdd(least, SatMul(copies, t.least));
                pieces = SatAdd(pieces, SatMul(copies, t.pieces));
                placements = SatAdd(placements, SatMul(copies, SatAdd(t.least, t.placements)));
                if (t.least > 0)
                    depth = std::max(depth, t.depth + 1);
                b.uneven =
                    b.uneven || t.uneven || !Uniform(TransformOf(p.data, t.base, p.below, 0, 0));
            }
            b.least = least;
            b.pieces = pieces;
            b.placements = placements;
            b.depth = depth;
            b.state = 2;
            stack.pop_back();
        }
    }

    // The model space's INSERTs, counted before anything is made: first what
    // each makes at least, then exactly (curves flattened under an uneven
    // scale counted as the vertices they become).
    const int64_t own = ElementsOf(contours_);
    auto tooMany = [&](const PendingInsert& p, int64_t makes, int64_t besides) {
        std::string text = "block '" + p.data.name.substr(0, 100) + "' inserted ";
        const int64_t copies = SatMul(std::max(1, p.data.cols), std::max(1, p.data.rows));
        text += copies == 1 ? std::string("once") : std::to_string(copies) + " times";
        const Block& t = blocks_.at(p.slot);
        if (t.depth > 0)
            text += " (blocks nested " + std::to_string(t.depth) + " deep)";
        text += " makes " + std::to_string(makes) + " elements";
        text += besides > 0 ? "; with the " + std::to_string(besides) +
                                  " the drawing holds besides, that is"
                            : std::string(",");
        text += " more than the " + std::to_string(kDxfMaxElements) + " a drawing may hold";
        Refuse(p.line, text);
    };
    int64_t made = own, placements = 0;
    for (const PendingInsert& p : modelInserts_) {
        if (p.slot == 0 || p.ignored)
            continue;
        const Block& t = blocks_.at(p.slot);
        const int64_t copies = SatMul(std::max(1, p.data.cols), std::max(1, p.data.rows));
        const int64_t least = SatMul(copies, t.least);
        if (SatAdd(made, least) > kDxfMaxElements) {
            tooMany(p, least, made);
            return;
        }
        if (t.depth > kMaxBlockNesting) {
            Refuse(p.line, "INSERT of block '" + p.data.name.substr(0, 100) + "' nests blocks " +
                               std::to_string(t.depth) + " deep, more than the " +
                               std::to_string(kMaxBlockNesting) + " a drawing may nest");
            return;
        }
        const int64_t work = SatMul(copies, SatAdd(t.least, t.placements));
        if (SatAdd(placements, work) > kDxfMaxPlacements) {
            Refuse(p.line, "INSERT of block '" + p.data.name.substr(0, 100) + "' places " +
                               std::to_string(least) + " elements through blocks nested " +
                               std::to_string(t.depth) + " deep, " + std::to_string(work) +
                               " placements in all, more than the " +
                               std::to_string(kDxfMaxPlacements) + " a drawing may take");
            return;
        }
        made = SatAdd(made, least);
        placements = SatAdd(placements, work);
    }
    made = own;
    size_t copies = 0;
    for (const PendingInsert& p : modelInserts_) {
        if (p.slot == 0 || p.ignored)
            continue;
        // At most kDxfMaxElements contours to visit: what each makes at least
        // is within the limit. Without an uneven scale that is what it makes.
        Placing walk(*this, p);
        const Block& t = blocks_.at(p.slot);
        if (t.uneven || !Uniform(TransformOf(p.data, t.base, p.below, 0, 0))) {
            walk.Insert(p);
        } else {
            const int64_t copies = SatMul(std::max(1, p.data.cols), std::max(1, p.data.rows));
            walk.count = SatMul(copies, t.least);
            walk.contours = SatMul(copies, t.pieces);
        }
        if (made + walk.count > kDxfMaxElements) {
            tooMany(p, walk.count, made);
            return;
        }
        made += walk.count;
        copies += static_cast<size_t>(walk.contours);
    }

    if (copies == 0)
        return; // the list as read is the drawing: no second one beside it
    // Every copy where its INSERT stood.
    std::vector<DXF_ARRAY_ITEM> read;
    read.swap(contours_);
    contours_.reserve(read.size() + copies);
    size_t next = 0;
    for (size_t i = 0; i <= read.size(); ++i) {
        for (; next < modelInserts_.size() && modelInserts_[next].position <= i; ++next) {
            const PendingInsert& p = modelInserts_[next];
            if (p.slot == 0 || p.ignored)
                continue;
            Placing walk(*this, p);
            walk.counting = false;
            walk.into = &contours_;
            if (!walk.Insert(p))
                return;
        }
        if (i < read.size())
            contours_.push_back(std::move(read[i]));
    }
}

// ----- header -----

void DXF_CClass::setVariableVector(const std::string& key, double v1, double v2, double,
                                   int) {
    if (!std::isfinite(v1) || !std::isfinite(v2))
        return;
    if (key == "$EXTMIN")
        extMinGiven = true;
    else if (key == "$EXTMAX")
        extMaxGiven = true;
}

void DXF_CClass::setVariableInt(const std::string& key, int value, int) {
    if (key == "$INSUNITS") {
        insUnits = value;
        insUnitsGiven = true;
    } else if (key == "$MEASUREMENT") {
        measurement = value;
        measurementGiven = true;
    }
}

void DXF_CClass::setVariableDouble(const std::string& key, double value, int code) {
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        return;
    if (key == "$INSUNITS" || key == "$MEASUREMENT")
        setVariableInt(key, static_cast<int>(std::floor(value + 0.5)), code);
}

double DXF_CClass::get_dxf_units_scale() const {
    if (insUnitsGiven)
        return ::get_dxf_units_scale(insUnits);
    if (measurementGiven)
        return measurement == 0 ? 1.0 : 0.03937007874015748;
    return 1.0;
}

int64_t DXF_CClass::FindLayer(const std::string& name) const {
    for (size_t i = layers_.size(); i-- > 0;)
        if (layers_[i].name == name)
            return layers_[i].id;
    return -1;
}

int64_t DXF_CClass::GetLayerItems(const std::string& name) const {
    const int64_t id = FindLayer(name);
    return id < 0 ? -1 : GetLayerItems(static_cast<uint32_t>(id));
}

int64_t DXF_CClass::GetLayerItems(uint32_t id) const {
    if (id < 1 || id > layers_.size())
        return -1;
    return layers_[id - 1].count;
}

int64_t DXF_CClass::ElementCount() const {
    int64_t n = 0;
    for (const auto& c : contours_)
        n += static_cast<int64_t>(c.elements.size());
    return n;
}

void DXF_CClass::FinishReading() {
    DeliverPreRead(SIZE_MAX);
    preRead_ = DxfPreReadSet{};
    FinishPolyline();
    if (spline_) {
        // An incomplete spline is not drawn.
        spline_.reset();
        Warn(splineLine_, "SPLINE lacks control points or knots its head announces and is not "
                          "drawn");
    }
    StoreContour();
    current_ = &contours_;
    currentInserts_ = &modelInserts_;
    stream_ = nullptr;
    if (!refused_)
        ResolveInserts();
}

namespace {

const char* UnitName(int32_t code) {
    switch (code) {
    case 1:
        return "in";
    case 2:
        return "ft";
    case 4:
        return "mm";
    case 5:
        return "cm";
    case 6:
        return "m";
    case 7:
        return "km";
    case 8:
        return "microinches";
    case 9:
        return "mil";
    case 10:
        return "yd";
    case 12:
        return "nm";
    case 13:
        return "um";
    case 14:
        return "dm";
    default:
        return "in";
    }
}

std::string Number(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

} // namespace

// A drawing wider or higher than a board can be in the units its header
// names is told to every caller; the import dialog checks again in the unit
// the user chooses. A header that names none is read in the finest unit a
// drawing may be in, as its numbers are.
static void CheckDxfDrawingSize(DXF_CClass& d, double finestInchesPerUnit) {
    const DxfExtents x = DXF_CClass::ExtentsOf(d.Contours());
    if (x.minX > x.maxX || x.minY > x.maxY)
        return;
    const bool named = d.insUnitsGiven || d.measurementGiven;
    const double f = named ? d.get_dxf_units_scale() : finestInchesPerUnit;
    const double w = x.maxX - x.minX, h = x.maxY - x.minY;
    using meridal::NumberProblem;
    using meridal::NumberUse;
    const bool wide = NumberProblem(w, NumberUse::Length, f) != nullptr;
    const bool high = NumberProblem(h, NumberUse::Length, f) != nullptr;
    if (!wide && !high)
        return;
    std::string size = Number(w) + " x " + Number(h);
    if (!named)
        size += " drawing units (in the finest unit a drawing may be in, " + Number(w * f * 25.4) +
                " x " + Number(h * f * 25.4) + " mm)";
    else if (d.insUnitsGiven)
        size += std::string(" ") + UnitName(d.insUnits) + " (the header's unit)";
    else
        size += d.measurement == 0 ? " in (the header's unit)" : " mm (the header's unit)";
    const int32_t from = wide ? x.minXLine : x.minYLine, to = wide ? x.maxXLine : x.maxYLine;
    std::string text = "the drawing spans " + size + ", more than the 2 m a board can hold";
    if (from > 0 && from != to)
        text += " (from line " + std::to_string(from) + " to this one)";
    d.Warnings.push_back({to, text});
    ErrorPrintf("DXF: line %i: %s\n", to, text.c_str());
}

namespace {

// What dxflib reads: the prepared text in place, no copy of it. dxflib
// rewinds before it starts, and the reading asks where it stands.
class DxfTextBuffer : public std::streambuf {
public:
    explicit DxfTextBuffer(std::string& text) {
        char* p = text.data();
        setg(p, p, p + text.size());
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in))
            return pos_type(off_type(-1));
        const off_type base = dir == std::ios_base::beg   ? 0
                              : dir == std::ios_base::cur ? gptr() - eback()
                                                          : egptr() - eback();
        const off_type at = base + off;
        if (at < 0 || at > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + at, egptr());
        return pos_type(at);
    }
    pos_type seekpos(pos_type at, std::ios_base::openmode which) override {
        return seekoff(off_type(at), std::ios_base::beg, which);
    }
};

// Reads a DXF text it may rewrite; the text is freed as soon as dxflib is
// done with it, before the caller joins the contours.
bool ReadOwnedDxfText(std::string text, const char* name, std::unique_ptr<DXF_CClass>& out,
                      std::string* reason) {
    out.reset();
    std::string why;
    // The finest unit the import dialog offers: the header's unit may be
    // wrong, and the user chooses the drawing's units after the reading, so
    // only a number beyond a board's reach in every unit is refused here (the
    // dialog's size check takes the chosen unit).
    const double inchesPerUnit = get_dxf_units_scale(12);
    bool ok = false;
    try {
        DxfTextFacts facts;
        if (PrepareDxfText(text, name, inchesPerUnit, why, facts)) {
            const int32_t endsEarly = facts.endsEarly;
            if (endsEarly)
                ErrorPrintf("DXF: %s line %i: the file ends before its EOF marker\n", name,
                            endsEarly);
            // Most of a big drawing's text is cut out now: give back the rest.
            text.shrink_to_fit();
            auto object = std::make_unique<DXF_CClass>();
            object->SetPreRead(std::move(facts.preRead));
            DxfTextBuffer buffer(text);
            std::istream stream(&buffer);
            object->SetSourceFacts(std::move(facts.entities), &stream, inchesPerUnit);
            DL_Dxf reader;
            ok = reader.in(stream, object.get());
            if (!ok)
                why = "not a DXF drawing";
            if (ok)
                object->FinishReading(); // places the INSERTs: it may refuse
            std::string().swap(text);
            if (ok && object->Refused()) {
                ok = false;
                why = object->Refusal();
            }
            if (ok) {
                object->EndsEarlyLine = endsEarly;
                // What the walk found and what the reading found, by line;
                // a file cut short first of all.
                auto& w = object->Warnings;
                w.insert(w.end(), facts.warnings.begin(), facts.warnings.end());
                std::stable_sort(w.begin(), w.end(), [](const DxfWarning& x, const DxfWarning& y) {
                    return x.line < y.line;
                });
                if (endsEarly)
                    w.insert(w.begin(), {endsEarly, "the file ends before its EOF marker; the "
                                                    "drawing may be incomplete"});
                CheckDxfDrawingSize(*object, inchesPerUnit);
                out = std::move(object);
            }
        }
    } catch (const std::bad_alloc&) {
        // What was built is freed on the way out; the user learns why.
        ErrorPrintf("DXF: %s: out of memory\n", name);
        why = "the drawing needs more memory than this computer can give";
        out.reset();
        ok = false;
    } catch (const std::exception& e) {
        ErrorPrintf("DXF: %s: %s\n", name, e.what());
        why = std::string("not a readable DXF drawing (") + e.what() + ")";
        out.reset();
        ok = false;
    }
    if (reason)
        *reason = ok ? std::string() : why;
    return ok;
}

} // namespace

bool ReadDXFText(const std::string& text, const char* name, std::unique_ptr<DXF_CClass>& out,
                 std::string* reason) {
    return ReadOwnedDxfText(text, name, out, reason);
}

bool ReadDXF(const char* path, std::unique_ptr<DXF_CClass>& out, std::string* reason) {
    const auto start = std::chrono::steady_clock::now();
    out.reset();
    bool ok = false;
    std::string why = "the file cannot be opened";
    std::ifstream in(path, std::ios::binary);
    if (in) {
        // Straight into the one string the reading rewrites.
        std::string text;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size > 0) {
            text.resize(static_cast<size_t>(size));
            in.read(text.data(), size);
            text.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        }
        if (in || in.eof())
            ok = ReadOwnedDxfText(std::move(text), path, out, &why);
        else
            why = "the file cannot be read";
    }
    if (reason)
        *reason = ok ? std::string() : why;
    ErrorPrintf("OpenDXF %s %ims\r\n", path,
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count()));
    return ok;
}
