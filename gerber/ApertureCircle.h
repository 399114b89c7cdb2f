#pragma once
// The round-pen outline cache: the boundary pixels of a round pen of a given
// diameter (dots), in order of angle, and a direction index that finds the
// boundary pixel nearest to any direction in two array reads. One global table
// for the whole process, keyed by the exact bit pattern of the diameter.
//
// Threads: any thread may call every operation here, with or without LockMT
// held; the table has a lock of its own, and each plain form is the same call
// as its _Ex form. Records handed out stay valid until the next clear, and the
// clears run only while no worker computes.

#include <cstdint>

class Tarray;

struct APERTURE_CYRCLE_POINT {
    int32_t X;    // pixel offset from the pen centre
    int32_t Y;    // rows downward
    double Angle; // radians at which the trace first reached the pixel
};
static_assert(sizeof(APERTURE_CYRCLE_POINT) == 16);

struct APERTURE_CYRCLE_STRUCT {
    double Diameter;               // dots, at least 2
    int32_t Count;                 // outline points
    APERTURE_CYRCLE_POINT* Points; // accounted heap, owned by the table
    double Step;                   // radians, 2 pi / N with N a multiple of 256
    double Radius;                 // dots, Diameter / 2 - 0.5
    int32_t* Index;                // point number per slot; owned by the table; may be null
    int32_t IndexSize;             // slots
    double Bucket;                 // radians per slot, Step / 2
};

// The table: ascending keys (the diameter's bit pattern); null until made.
// Read directly only while no other thread uses the table.
extern Tarray* ArrayApertureCyrcle;

bool CreateAperture(double diameter, APERTURE_CYRCLE_STRUCT* out);
// Finds or traces the outline of the diameter (dots) and copies its record
// into out; false below 2 dots, without memory, or when the trace does not
// close.
bool CreateAperture_Ex(double diameter, APERTURE_CYRCLE_STRUCT* out);
// Makes the empty table when there is none; true when it exists.
bool InstallArrayApertureCyrcle();
// Frees every record and empties the table (true); with no table, makes one
// when create is set and answers whether it exists; otherwise false.
bool ClearArrayApertureCyrcle(bool create);
bool ClearArrayApertureCyrcle_Ex(bool create);
// Frees every record and destroys the table; false when there was none.
bool UnInstallArrayApertureCyrcle();
bool UnInstallArrayApertureCyrcle_Ex();

namespace meridal {
// The outline point of a cached record nearest to direction theta (radians,
// at least 0); null when the record has no index or no points.
const APERTURE_CYRCLE_POINT* ApertureEdgePoint(const APERTURE_CYRCLE_STRUCT& pen, double theta);
} // namespace meridal
