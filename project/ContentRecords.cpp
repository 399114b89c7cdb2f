/*
 * Moves a content's bitmap and contour edits into and out of a project record, and adapts the
 * bitmap scale when the desk DPI changes. Export and import share the same field tags, so a change
 * to one side must be matched on the other. Import checks the stored sizes before it touches the
 * content, then lets LoadBitmapA build the vector that receives the mode and the contour edits.
 */
#include "project/ContentRecords.h"

#include <cmath>
#include <cstring>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "project/CNCObject.h"
#include "project/CNCProjectClass.h"
#include "project/ProjectFile.h"

using namespace meridal;

bool ExportMechanicalBitmap(CNCObject* content, CNCProjectClass* record) {
    if (!content || !record)
        return false;
    // An outline loaded but not yet computed still owes its stored edits to
    // the next save.
    if (content->PendingContourInfo && content->ObjectType == 5) {
        AppendMechanicalContourInfo(content->PendingContourInfo, record);
        return true;
    }
    if (!content->Vector2)
        return false;
    CNCVector* v = content->Vector2;
    // Multiplied in 64 bits because the record stores the size as int32: 50,000 rows of 50,000
    // bytes make 2.5e9, above the 2,147,483,647 limit. Such a bitmap is left out, while the
    // contour edits are still written.
    const uint64_t size = static_cast<uint64_t>(v->Height) * static_cast<uint64_t>(v->BytesPerRow);
    if (content->ObjectType == 6 && v->BitMapBits && v->Height > 0 && v->BytesPerRow > 0 &&
        size <= INT32_MAX) {
        record->AddIntegerField(0x10000001, 4);
        record->AddIntegerField(0x10000003, content->ContentID);
        record->AddIntegerField(kTagBitmapHeight, v->Height);
        record->AddIntegerField(kTagBitmapWidth, v->Width);
        record->AddIntegerField(kTagBitmapBytesPerRow, v->BytesPerRow);
        record->AddIntegerField(kTagBitmapSize, static_cast<int32_t>(size));
        record->AddZipField(kTagBitmapBits, v->BitMapBits, static_cast<uint32_t>(size));
        record->AddDoubleField(kTagBitmapScaleX, v->ScaleX);
        record->AddDoubleField(kTagBitmapScaleY, v->ScaleY);
        record->AddIntegerField(kTagBitmapMode, v->BitmapMode);
        record->AddDoubleField(kTagBitmapDPIX, v->BitmapDPIX);
        record->AddDoubleField(kTagBitmapDPIY, v->BitmapDPIY);
    }
    v->ExportMechanicalContourInfo(record);
    return true;
}

bool ImportMechanicalBitmap(CNCObject* content, CNCProjectClass* record) {
    if (!content || !record)
        return false;
    const int32_t height = record->GetIntegerField(kTagBitmapHeight, 0);
    const int32_t width = record->GetIntegerField(kTagBitmapWidth, 0);
    const int32_t bpr = record->GetIntegerField(kTagBitmapBytesPerRow, 0);
    const int32_t size = record->GetIntegerField(kTagBitmapSize, 0);
    const int32_t mode = record->GetIntegerField(kTagBitmapMode, -1);
    const double dpiX = record->GetDoubleField(kTagBitmapDPIX, 1000.0);
    const double dpiY = record->GetDoubleField(kTagBitmapDPIY, 1000.0);
    uint8_t* bits = nullptr;
    uint32_t n = 0;
    // From here this function owns the unpacked buffer and must free it on each failure, unless
    // the vector has taken it.
    if (!record->GetZipField(kTagBitmapBits, &bits, &n))
        return false;
    // The stored sizes decide how the pixels are walked: they must agree
    // with each other and with the data that is actually there.
    const bool sane = height > 0 && width > 0 && bpr > 0 && size > 0 &&
                      static_cast<int64_t>(width) <= 8 * static_cast<int64_t>(bpr) &&
                      static_cast<int64_t>(height) * bpr == size &&
                      static_cast<uint64_t>(size) == n && std::isfinite(dpiX) &&
                      std::isfinite(dpiY) && dpiX > 0 && dpiY > 0;
    // At least one bit per pixel is required: a width of 100 needs 13 bytes per row, since 8 x 12
    // is only 96. The 64-bit products keep huge stored sizes from wrapping into a match.
    if (!sane) {
        ErrorPrintf("Project: bitmap record refused (%ix%i, %i bytes per row, size %i, %u bytes)\n",
                    width, height, bpr, size, n);
        if (bits)
            __farfree_Ex1(&bits);
        return false;
    }
    content->ObjectSubType = mode;
    content->ImageHeight = height;
    content->ImageWidth = width;
    MERID_BITMAP_INFO_STRUCT info{};
    info.Width = width;
    info.Height = height;
    info.BytesPerRow = bpr;
    info.Bits = bits;
    info.DpiX = dpiX;
    info.DpiY = dpiY;
    auto& hooks = GetProjectHooks();
    const int panorama = hooks.panoramaWidth ? hooks.panoramaWidth() : 200;
    // Works on a terminated copy, so a full FileName field still ends in zero and changes to the
    // field during the load cannot alter the argument.
    char name[sizeof content->FileName];
    std::memcpy(name, content->FileName, sizeof name);
    name[sizeof name - 1] = 0;
    const bool ok = content->LoadBitmapA(name, panorama, 6, &info);
    if (!ok) {
        // If the vector already holds the buffer, freeing it here would leave that vector with a
        // dangling pointer.
        if (!content->Vector2 || content->Vector2->BitMapBits != bits)
            __farfree_Ex1(&bits);
        return false;
    }
    if (content->Vector2) {
        content->Vector2->BitmapMode = mode;
        content->Vector2->SetDIS(&DIS, kPassLayerIndex);
        content->Vector2->ImportMechanicalContourInfo(record);
    }
    // Set again so that the stored mode holds whatever the load left in the field.
    content->ObjectSubType = mode;
    return true;
}

// Call once per change, after DIS.DPI has its new value; a second call would scale again.
void ChangedTargetDPI(CNCObject* content, double previousDPI) {
    if (!content || content->unique_session_id == global_unique_session_id)
        return;
    CNCVector* v = content->Vector2;
    // Written as a negated comparison so that a NaN DPI is refused too; zero scales would divide
    // by zero below.
    if (!v || !(previousDPI > 0) || !(v->ScaleX != 0) || !(v->ScaleY != 0))
        return;
    // previousDPI / ScaleX is the bitmap's own resolution, which stays fixed: scale 2 at 1000 DPI
    // means 500, so at 2000 DPI the scale becomes 4.
    v->ScaleX = DIS.DPI / (previousDPI / v->ScaleX);
    v->ScaleY = DIS.DPI / (previousDPI / v->ScaleY);
}
