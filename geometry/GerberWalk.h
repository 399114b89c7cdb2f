#pragma once
// The Gerber record walk of a layer, shared by every back end that visits
// the records: the screen drawing, the RS-274X and polyline writers and the
// preview's region selection. The walk owns the record order, the skip mark,
// the turn of each record copy with the layer and the gathering of region
// edges (with the arc subdivision of region arcs); the back end decides what
// a point, a region and a record become.

#include <cstdint>

#include "geometry/PolyVectorPaths.h"
#include "gerber/VectorInfo.h"

class CNCVector;

class GerberWalkBackEnd {
public:
    virtual ~GerberWalkBackEnd() = default;
    // Records carrying the skip mark are passed over unless this says no.
    virtual bool PassOverMarked() const { return true; }
    // Region records are gathered into polygons; otherwise they reach Record.
    virtual bool GatherRegions() const { return true; }
    // A region is finished as soon as its last point equals its first.
    virtual bool CloseOnReturn() const { return false; }
    // A record copy before it is turned (and before the stored-record copy
    // handed to Record is taken from it).
    virtual void Prepare(VECTOR_INFO&) const {}
    // Whether a copy that needs turning (rotated layer, rectangle) is turned.
    virtual bool TurnRecord(const VECTOR_INFO&) const { return true; }
    // A region point in layer dots (after the layer turn) into the back
    // end's own space; false drops the point.
    virtual bool RegionPoint(double x, double y, double& ox, double& oy) = 0;
    // A gathered region of n >= 2 points of the back end's space; clear is
    // the polarity of its first record, first and last its record indexes.
    virtual void Region(const DOUBLE_POINT* points, int32_t n, bool clear, int32_t first,
                        int32_t last) = 0;
    // A record outside a region: v is the turned copy, orig the stored one.
    virtual void Record(int32_t index, const VECTOR_INFO& v, const VECTOR_INFO& orig) = 0;
    // The walk could not grow a region's buffer: what was gathered is kept,
    // the rest of that region skipped.
    virtual void RegionTruncated() {}
};

namespace meridal {
// Walks the layer's records in order through a back end.
void WalkGerberRecords(CNCVector& layer, GerberWalkBackEnd& backEnd);
} // namespace meridal
