#pragma once
// Where the spindle has been: the positions the controller reports arrive in
// a ring (filled on any thread), are moved into the path array on the
// user-interface thread, merged where they continue a straight axis-parallel
// move, and drawn on the desk through the batched polyline layer - the new
// part on every heartbeat, the whole path on a repaint.
//
// Threads: the ring has its own lock; the array is filled and drawn on the
// user-interface thread, and LockThread guards its restart.

#include <cstdint>

class TFIFOClass;

struct PIXEL_3D {
    int32_t X, Y, Z; // steps
};
static_assert(sizeof(PIXEL_3D) == 12);

inline constexpr int32_t kPixel3DStep = 500000;    // points per allocation step
inline constexpr int32_t kPixel3DLimit = 4000000;  // the path restarts beyond this

extern PIXEL_3D* ptPixel3D;       // accounted heap, owned here
extern int32_t Pixel3DItems;      // points stored
extern int32_t Pixel3DItemsMax;   // capacity
extern int32_t Pixel3DItemsTotal; // points taken from the ring, merged or not
extern bool fInitPixel3D;
extern PIXEL_3D LastPixel_3D;            // the last point taken
extern int32_t Last_Pixel3DItems;        // how far the path has been drawn
extern int32_t Last_Pixel3DItemsTotal;
extern int32_t Z_Feed_Coor; // steps: points below are drawn as cutting

// Pushes a reported point into ring; the oldest record gives way when it is
// full. False without a ring.
bool AddPixel3D(TFIFOClass* ring, int32_t x, int32_t y, int32_t z);
// Empties the ring; false without one.
bool Clear_fifo_Pixel3D(TFIFOClass* ring);
// Takes one point from ring into the path; false when the ring is empty or
// no array could be had.
bool AddPixel3D_Ex(TFIFOClass* ring);
// Moves every queued point into the path; false without a ring.
bool Process_Pixel3D(TFIFOClass* ring);
// Stores one point with the merging rule (the step AddPixel3D_Ex runs on
// each taken point); false when no array could be had.
bool StorePixel3D(const PIXEL_3D& point);
// A fresh array of kPixel3DStep points, all counts 0; whether it exists.
bool InitPixel3D();
bool ClearPixel3D();
// Grows the array by kPixel3DStep points while it stays within the limit.
bool ReallocPixel3D();
void FreePixel3D();

// Draws the points added since the last pass (from two points back, which
// merging may have moved) on DIS.Canvas; false when there was nothing new.
bool DrawNewPixel3D();
// Whether points came in since the last drawing pass.
bool HasNewPixel3D();
// Draws the whole path (desk repaint).
void DrawPixel3D();
