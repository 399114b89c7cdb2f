#pragma once
// The project record of a mechanical bitmap (written inside its placement's
// record) and the rescaling of a bitmap layer after a change of the working
// resolution.
//
// A stored bitmap is accepted only when its sizes agree: every value
// positive, width <= 8 x bytes per row, and height x bytes per row equal to
// the size field and to the decompressed pixel data.
//
// Threads: main thread.

#include <cstdint>

class CNCObject;
class CNCProjectClass;

namespace meridal {
enum BitmapTag : uint32_t {
    kTagBitmapHeight = 0x1000001A,
    kTagBitmapWidth = 0x1000001B,
    kTagBitmapBytesPerRow = 0x1000001C,
    kTagBitmapMode = 0x1000001D,
    kTagBitmapSize = 0x1000001E,
    kTagBitmapBits = 0x4000000A,
    kTagBitmapScaleX = 0x7000000F,
    kTagBitmapScaleY = 0x70000010,
    kTagBitmapDPIX = 0x70000011,
    kTagBitmapDPIY = 0x70000012,
};
} // namespace meridal

// Writes the bitmap of a type-6 content (its Vector2 pixels); false without
// Vector2.
bool ExportMechanicalBitmap(CNCObject* content, CNCProjectClass* record);
// Reads the bitmap into the content (LoadBitmapA under its FileName); false
// without pixels, for sizes that disagree, or when the load fails.
bool ImportMechanicalBitmap(CNCObject* content, CNCProjectClass* record);
// The contour-state and tab fields of a record in a container of their own,
// kept for an outline whose contours are computed later; null when the
// record holds none.
CNCProjectClass* CopyMechanicalContourInfo(CNCProjectClass* record);
// Appends those fields of from to to, in their saved order; true when any.
bool AppendMechanicalContourInfo(CNCProjectClass* from, CNCProjectClass* to);
// Rescales the bitmap layer after the working resolution changed from
// previousDPI, unless the content was loaded at the new resolution.
void ChangedTargetDPI(CNCObject* content, double previousDPI);
