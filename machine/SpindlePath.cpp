/*
 * Turns position points queued in a ring into a growing array that holds the travelled path.
 * Points go through the ring one at a time into the storing step, which allocates the array on
 * first use, drops repeats, stretches the last segment or appends, and restarts the path once the
 * array can't grow. The counts, the last point and the array are shared globals and must be reset
 * together.
 */
#include "machine/SpindlePath.h"

#include <algorithm>

#include "foundation/FIFO.h"
#include "foundation/FarMalloc.h"
#include "foundation/Utils.h"

PIXEL_3D* ptPixel3D = nullptr;
int32_t Pixel3DItems = 0;
int32_t Pixel3DItemsMax = 0;
int32_t Pixel3DItemsTotal = 0;
bool fInitPixel3D = false;
PIXEL_3D LastPixel_3D{};
int32_t Last_Pixel3DItems = 0;
int32_t Last_Pixel3DItemsTotal = 0;
int32_t Z_Feed_Coor = 0;

namespace {

struct ThreadLock {
    ThreadLock() { LockThread(); }
    ~ThreadLock() { UnLockThread(); }
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;
};

void ResetCounts() {
    Pixel3DItems = 0;
    Pixel3DItemsTotal = 0;
    Last_Pixel3DItems = 0;
    Last_Pixel3DItemsTotal = 0;
    LastPixel_3D = {};
}

// Whether n continues the move p -> l along one axis in the same sense.
bool ContinuesStraight(const PIXEL_3D& p, const PIXEL_3D& l, const PIXEL_3D& n) {
    const bool sameX = p.X == l.X && l.X == n.X;
    const bool sameY = p.Y == l.Y && l.Y == n.Y;
    const bool sameZ = p.Z == l.Z && l.Z == n.Z;
    // Two axes must stay fixed over all three points and the third must keep its sense: X 0, 10,
    // 15 continues, while 0, 10, 4 is a reversal and stays a corner.
    if (sameZ && sameX)
        return (n.Y > l.Y) == (l.Y > p.Y);
    if (sameZ && sameY)
        return (n.X > l.X) == (l.X > p.X);
    if (sameX && sameY)
        return (n.Z > l.Z) == (l.Z > p.Z);
    return false;
}

} // namespace

bool AddPixel3D(TFIFOClass* ring, int32_t x, int32_t y, int32_t z) {
    if (!ring)
        return false;
    const PIXEL_3D p{x, y, z};
    return ring->PutDrop(&p);
}

bool Clear_fifo_Pixel3D(TFIFOClass* ring) {
    if (!ring)
        return false;
    ring->Clear();
    return true;
}

bool InitPixel3D() {
    ThreadLock lock;
    if (ptPixel3D)
        __farfree_Ex1(&ptPixel3D);
    ResetCounts();
    Pixel3DItemsMax = 0;
    ptPixel3D = static_cast<PIXEL_3D*>(__farmalloc(kPixel3DStep * sizeof(PIXEL_3D)));
    if (ptPixel3D)
        Pixel3DItemsMax = kPixel3DStep;
    fInitPixel3D = ptPixel3D != nullptr;
    return fInitPixel3D;
}

bool ClearPixel3D() {
    // InitPixel3D takes the same lock again, so LockThread has to allow nested entry by one
    // thread.
    ThreadLock lock;
    return InitPixel3D();
}

bool ReallocPixel3D() {
    if (!ptPixel3D || Pixel3DItemsMax + kPixel3DStep > kPixel3DLimit)
        return false;
    // Growing from 500,000 points asks for 1,000,002 records, 12,000,024 bytes; the two extra
    // records are not counted in Pixel3DItemsMax.
    const int64_t bytes = (static_cast<int64_t>(Pixel3DItemsMax) + kPixel3DStep + 2) *
                          static_cast<int64_t>(sizeof(PIXEL_3D));
    void* grown = __farrealloc(ptPixel3D, static_cast<int32_t>(bytes));
    if (!grown)
        return false; // the old array stays
    ptPixel3D = static_cast<PIXEL_3D*>(grown);
    Pixel3DItemsMax += kPixel3DStep;
    return true;
}

void FreePixel3D() {
    ThreadLock lock;
    if (ptPixel3D)
        __farfree_Ex1(&ptPixel3D);
    ResetCounts();
    Pixel3DItemsMax = 0;
    fInitPixel3D = false;
}

bool StorePixel3D(const PIXEL_3D& point) {
    if (!fInitPixel3D && !InitPixel3D())
        return false;
    int32_t n = Pixel3DItems;
    if (n >= Pixel3DItemsMax && !ReallocPixel3D()) {
        // The path is full: it starts again from this point.
        if (!ClearPixel3D())
            return false;
        n = 0;
    }
    if (n == 0) {
        ptPixel3D[0] = point;
        Pixel3DItems = 1;
    } else {
        const PIXEL_3D& l = LastPixel_3D;
        if (point.X == l.X && point.Y == l.Y && point.Z == l.Z)
            return true; // no movement: nothing counted
        // Merging needs a stored segment, hence two points. With X 0 and 10 stored, 15 overwrites
        // the 10: the item count stays 2 while the total rises to 3.
        if (n >= 2 && ContinuesStraight(ptPixel3D[n - 2], l, point)) {
            ptPixel3D[n - 1] = point;
        } else {
            ptPixel3D[n] = point;
            Pixel3DItems = n + 1;
        }
    }
    // l refers to this global, so it may change only after the comparisons above.
    LastPixel_3D = point;
    ++Pixel3DItemsTotal;
    return true;
}

bool AddPixel3D_Ex(TFIFOClass* ring) {
    PIXEL_3D p;
    if (!ring || !ring->Take(&p))
        return false;
    return StorePixel3D(p);
}

bool Process_Pixel3D(TFIFOClass* ring) {
    if (!ring)
        return false;
    while (ring->Count() >= 1)
        if (!AddPixel3D_Ex(ring) && !fInitPixel3D)
            break; // no array: the points stay queued
    return true;
}

bool HasNewPixel3D() {
    // Totals are compared because a merged point leaves Pixel3DItems unchanged.
    return ptPixel3D && Pixel3DItems > 0 && Last_Pixel3DItemsTotal < Pixel3DItemsTotal;
}
