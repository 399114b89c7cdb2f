/*
 * Builds, positions, previews and tears down one layer: its vector records, its one-bit bitmap and
 * the polygon lists made from them. The constructor takes private copies of the caller's records
 * and bitmap, so the destructor can free them without touching the source. SetDIS then combines a
 * view with the layer's own position, rotation and raster correction to get screen and G-code
 * origins, so values it reads, such as the raster correction and the negative flag, must be set
 * before it runs. SetBitMapBits can later swap in another bitmap, which DrawSmallImage averages
 * down to a grey thumbnail.
 */
#include "geometry/CNCVector.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/FarMalloc.h"
#include "foundation/LayerKinds.h"
#include "foundation/Tarray.h"
#include "geometry/PNCClass.h"
#include "geometry/Polyline.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"

namespace meridal {
// Returns the one table, built on the first call and shared by every layer. The destructor tests
// each hook before calling it, so an unset one is simply skipped.
CNCVECTOR_DELETERS& CNCVectorDeleters() {
    static CNCVECTOR_DELETERS deleters;
    return deleters;
}
} // namespace meridal

namespace {

// Size in bytes, used as the floor for the constructor's point buffer.
constexpr int32_t kSmallPointBuffer = 0x80000;

// Deep-copies the outline points of the records in a fresh copy, so the copy
// no longer shares them with the reader's list. Records whose copy fails lose
// their outline (the builder then draws nothing for them).
void DeepCopyOutlines(Tarray* list) {
    for (int32_t i = 0; i < list->count; ++i) {
        auto* v = static_cast<VECTOR_INFO*>(list->GetDataPtr(i));
        if (!v->OutlinePoints)
            continue;
        const double* source = v->OutlinePoints;
        // Cleared before any check, so each early exit below leaves the record with no outline.
        // Were the reader's pointer left in place, FreeRecordCopy would later free memory this
        // list does not own.
        v->OutlinePoints = nullptr;
        // A negative count would turn into a huge value in the unsigned arithmetic below.
        if (v->OutlineCount < 0)
            continue;
        // An outline holds one x,y pair more than its count, so a count of 4 means 5 pairs, or 80
        // bytes.
        const uint64_t bytes = (static_cast<uint64_t>(v->OutlineCount) + 1) * 2 * sizeof(double);
        if (bytes > 0x7FFFFFFF)
            continue;
        auto* copy = static_cast<double*>(__farmalloc(static_cast<uint32_t>(bytes)));
        if (!copy)
            continue;
        std::memcpy(copy, source, bytes);
        v->OutlinePoints = copy;
    }
}

// Frees the outlines and then the list. It must be given a list that has been through
// DeepCopyOutlines, because it treats every outline as owned. The caller's pointer ends up null,
// so a second call does nothing.
void FreeRecordCopy(Tarray*& list) {
    if (!list)
        return;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        auto* v = static_cast<VECTOR_INFO*>(list->GetDataPtr(i));
        if (v->OutlinePoints) {
            __farfree_Ex2(v->OutlinePoints);
            v->OutlinePoints = nullptr;
        }
    }
    list->UnLock();
    delete list;
    list = nullptr;
}

// Copies at most size - 1 characters and always terminates, so "ABCDEFGHIJ" in an 8-byte buffer
// becomes "ABCDEFG". Null text gives an empty string; size must be at least 1.
void CopyName(char* out, size_t size, const char* text) {
    if (!text) {
        out[0] = 0;
        return;
    }
    std::strncpy(out, text, size - 1);
    out[size - 1] = 0;
}

} // namespace

CNCVector::CNCVector(int32_t kind, double posX, double posY, const QImage* bitmap, double offsetX,
                     double offsetY, Tarray* records, const char* fileName,
                     MULTITHREAD_PROGRESS_STRUCT* progress, const CNCGerber* gerber) {
    CopyName(FileName, sizeof FileName, fileName);
    // The short name is what follows the last slash: "jobs/a/top.gbr" gives "top.gbr", and a name
    // with no slash is kept whole.
    const char* slash = fileName ? std::strrchr(fileName, '/') : nullptr;
    CopyName(FileNameShort, sizeof FileNameShort, slash ? slash + 1 : fileName);
    MTPS = progress;
    if (gerber) {
        // The global view state supplies the resolution here, not the member of the same name.
        // Extents arrive in dots, so 2500 at 1000 DPI is stored as 2.5; the fallback also prevents
        // a division by zero.
        const double dpi = ::DIS.DPI > 0 ? ::DIS.DPI : 1000.0;
        ImageMinX = gerber->MinX / dpi;
        ImageMinY = gerber->MinY / dpi;
        ImageMaxX = gerber->MaxX / dpi;
        ImageMaxY = gerber->MaxY / dpi;
        ImagePositive = gerber->isImagePositive() ? 1 : 0;
        // Sizes that are the growth alone keep nothing of the file's.
        const Gerber* g = gerber->gerber;
        // Hairline sizes count the growth twice. A growth that is infinite or not a number is
        // ignored, leaving the field at its initial value.
        if (g && !g->GrowthOnlySize && std::isfinite(g->GrowthDots))
            RecordSizeGrowth = g->HairlineSize ? 2 * g->GrowthDots : g->GrowthDots;
    }
    Kind = kind;
    PosX = OrgPosX = posX;
    PosY = OrgPosY = posY;
    OffsetX = offsetX;
    OffsetY = offsetY;
    Canvas = DIS.Canvas;
    ArrayPolyAll = new Tarray(sizeof(POLYLINE_STRUCT), 1, 1000);
    if (records) {
        records->Lock();
        ArrayVectorInfo = CopyArray(records);
        records->UnLock();
        // CopyArray leaves the outline pointers shared with the source list, so each record needs
        // its own outline before this object may free it.
        if (ArrayVectorInfo)
            DeepCopyOutlines(ArrayVectorInfo);
    }

    // Format_Mono packs eight pixels to a byte with the leftmost in the high bit, the order
    // DrawSmallImage relies on. Images in other formats are ignored.
    if (bitmap && !bitmap->isNull() && bitmap->format() == QImage::Format_Mono) {
        HasBitmap = true;
        BitmapInfo.Width = bitmap->width();
        BitmapInfo.Height = bitmap->height();
        BitmapInfo.BytesPerLine = static_cast<int32_t>(bitmap->bytesPerLine());
        const int64_t size = static_cast<int64_t>(BitmapInfo.Height) * BitmapInfo.BytesPerLine;
        if (size > 0 && size <= 0x7FFFFFFF) {
            Width = BitmapInfo.Width;
            Height = BitmapInfo.Height;
            BytesPerRow = BitmapInfo.BytesPerLine;
            BitmapSize = static_cast<int32_t>(size);
            BitMapBits = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(BitmapSize)));
            const int64_t sum = static_cast<int64_t>(Width) + Height;
            // The two sizes meet at the switch: a width plus height of 16384 gives 32 * 16384 =
            // 524288, which equals the fixed minimum. Smaller bitmaps get that minimum and larger
            // ones grow in proportion.
            const int64_t want = 4 * sum < 65536 ? kSmallPointBuffer : 32 * sum;
            if (want <= 0x7FFFFFFF)
                PointBuffer = static_cast<int32_t*>(__farmalloc(static_cast<uint32_t>(want)));
            if (PointBuffer) {
                PointBufferSize = static_cast<int32_t>(want);
            } else {
                PointBufferSize = 0;
                // Failed allocations are reported through this flag rather than by an exception,
                // so the object still gets constructed.
                OutOfMemory = 1;
            }
            if (BitMapBits) {
                for (int32_t y = 0; y < Height; ++y)
                    std::memcpy(BitMapBits + static_cast<int64_t>(y) * BytesPerRow,
                                bitmap->constScanLine(y), static_cast<size_t>(BytesPerRow));
            } else {
                // Without the bitmap bits the point buffer has no use, so it is given back and its
                // size reset to match.
                __farfree_Ex1(&PointBuffer);
                PointBufferSize = 0;
                OutOfMemory = 1;
            }
        }
    }
    // Starting value without the centre line term, which SetDIS adds when it recalculates this
    // with a view.
    GCodeMirrorY = -(meridal::ViewTopDeskOffsetInch() + meridal::ViewBottomDeskOffsetInch());
    BitmapMode = 0;
}

CNCVector::~CNCVector() {
    // Runs first, while the members are still intact for whatever the hook needs to look up.
    if (const auto forget = meridal::CNCVectorDeleters().ForgetLayer)
        forget(this);
    ClearPolyRubout();
    FreeRecordCopy(ArrayVectorInfo);
    // Drill, like PNP below, is just dropped: this class does not delete the object it points to.
    Drill = nullptr;
    FreeArrayPolyVectorAll();
    FreeArrayPolyVectorAll_IPD();
    FreeVectorRecord();
    FreeBitmap();
    ClearArrayPolyAll_Ex(ArrayPolyAll, true);
    ClearArrayPolyAll_Ex(ArrayPolyAllIPD, true);
    ClearArrayPolyAll_Ex(ArrayWarnings, true);
    FreeForcedInsulation();
    __farfree_Ex1(&BitMapBits);
    __farfree_Ex1(&VisitedBits);
    __farfree_Ex1(&PointBuffer);
    PointBufferSize = 0;
    FreeArrayArc();
    FreeArrayLine();
    delete ArrayTabs;
    ArrayTabs = nullptr;
    FreeArrayPolyVectorAll_Tabs();
    const CNCVECTOR_DELETERS& d = meridal::CNCVectorDeleters();
    // The G-code object is destroyed through the hook, so this code needs no delete of its own for
    // that type.
    if (GCode && d.DeleteGCode)
        d.DeleteGCode(GCode);
    GCode = nullptr;
    delete PNCClass;
    PNCClass = nullptr;
    PNP = nullptr;
}

// Recalculates everything that depends on the view. It starts from a fresh copy of the view and
// from the original position, so repeated calls do not accumulate offsets, rotation or scale. With
// a null view, just the layer index and colours change.
void CNCVector::SetDIS(const DRAW_INFO_STRUCT* view, int32_t layerIndex) {
    LayerIndex = layerIndex;
    if (IsInfoFile(Kind)) {
        // Info kinds index their colour table from 9, so kind 9 takes entry 0, and both slots of
        // both arrays get that colour.
        for (int i = 0; i < 2; ++i)
            LayerColors[i] = FlashColors[i] = clInfo[Kind - 9];
    } else {
        UpdateColors();
        std::memcpy(LayerColors, clLayer, sizeof LayerColors);
        std::memcpy(FlashColors, clLayer_Flash, sizeof FlashColors);
    }
    if (!view)
        return;
    DIS = *view;
    Canvas = DIS.Canvas;
    PosX = OrgPosX;
    PosY = OrgPosY;
    RasterCorrX_Rot = RasterCorrX_View;
    RasterCorrY_Rot = RasterCorrY_View;
    // Replaces the view's tool widths before PenWidth is taken from them below. A negative layer
    // still ends up with the stencil width.
    if (Kind == 2 && BitmapMode != 1) {
        DIS.ToolWidth = DIS.CutToolWidth;
        DIS.ToolWidth2 = DIS.CutToolWidth2;
    }
    if (Rotated) {
        // Both results are computed from the old pair before either is stored. With cosine 0 and
        // sine 1, position (10, 0) becomes (0, -10).
        const double x = RotCos * PosX + RotSin * PosY;
        const double y = RotCos * PosY - RotSin * PosX;
        PosX = x;
        PosY = y;
        const double rx = RotCos * RasterCorrX_Rot + RotSin * RasterCorrY_Rot;
        const double ry = RotCos * RasterCorrY_Rot - RotSin * RasterCorrX_Rot;
        RasterCorrX_Rot = rx;
        RasterCorrY_Rot = ry;
        if (Kind == 0 && PNCClass) {
            // A polyline set turns about its pen's corner, not its origin.
            const double p = DIS.ToolWidth2;
            // Shifts the position so that the point (p, p) stays fixed under the turn. With cosine
            // 0 and sine 1, x is unchanged and y grows by 2p.
            PosX = p + PosX - (RotCos * p + RotSin * p);
            PosY = PosY + p - (RotCos * p - RotSin * p);
        }
    }
    // The view's object origin now includes the layer position, and the screen origins below
    // depend on that.
    DIS.ObjectX += PosX;
    DIS.ObjectY += PosY;
    if (Negative) {
        PenWidth = DIS.StencilToolWidth;
        DIS.ToolWidth = DIS.StencilToolWidth;
    } else {
        PenWidth = DIS.ToolWidth;
    }
    const double extended = meridal::ViewExtendedDeskHeightInch();
    // The window and scroll sum is cut to whole pixels before the scaled position is added. A sum
    // of 13.7 with a scaled position of 100 gives 13 + 100 + 0.5 = 113.5.
    ScreenOriginX = static_cast<int32_t>(DIS.ScreenLeft + DIS.ScrollX) + DIS.ObjectX * DIS.ZoomX + 0.5;
    ScreenOriginY = static_cast<int32_t>(DIS.ScreenTop + DIS.ScrollY) + DIS.ObjectY * DIS.ZoomY + 0.5;
    // Counterpart for a y axis that points up: the object's y is subtracted from the desk height,
    // and scrolling works in the opposite direction.
    ScreenOriginYUp = (DIS.MirrorDeskHeight - DIS.ObjectY + extended * DIS.DPI) * DIS.ZoomY + 0.5 +
                      DIS.ScreenTop - DIS.ScrollY;
    Mirror = meridal::ViewIsCNCLayout() && DIS.Side == 1;
    if (Drill)
        Mirror = meridal::ViewDrillFiducialMirror(Mirror != 0);
    GCodeMirrorY = -2 * meridal::ViewCenterLineOffsetInch() -
                   (meridal::ViewTopDeskOffsetInch() + meridal::ViewBottomDeskOffsetInch());
    if (PNCClass) {
        GCodeOffsetX = OffsetX;
        GCodeOffsetY = OffsetY;
    } else {
        // The position is subtracted because the screen origin already contains it. Adding the two
        // for ScreenLayerX cancels it, leaving the view's object origin plus the rotated
        // correction.
        GCodeOffsetX = RasterCorrX_Rot - PosX;
        GCodeOffsetY = RasterCorrY_Rot - PosY;
    }
    ScreenLayerX = GCodeOffsetX * DIS.ZoomX + ScreenOriginX;
    ScreenLayerY = GCodeOffsetY * DIS.ZoomY + ScreenOriginY;
    ScreenLayerYUp = (extended * DIS.DPI + DIS.MirrorDeskHeight - (GCodeOffsetY + DIS.ObjectY)) *
                         DIS.ZoomY +
                     DIS.ScreenTop - DIS.ScrollY + 0.5;
    // Applied last, so the origins above use the view's plain zoom and just later users of DIS see
    // the scaled one.
    if (BitmapMode == 1) {
        DIS.ZoomX *= ScaleX;
        DIS.ZoomY *= ScaleY;
    }
}

// Stores the correction unrotated. The next SetDIS copies it and turns it with the layer, so a
// change here does not move the screen origins until then.
void CNCVector::set_raster_correction(double x, double y) {
    constexpr double calc_raster_correction_new = 0.0;
    RasterCorrectionX = x;
    RasterCorrectionY = y;
    RasterCorrX_View = x + calc_raster_correction_new;
    RasterCorrY_View = y + calc_raster_correction_new;
}

void CNCVector::SetProgressParams(double base, double span) {
    ProgressLastStep = -1;
    ProgressBase = base;
    ProgressSpan = span;
}

// Stores the settings for a polygon run. The arc list is borrowed: the destructor does not delete
// it, so the caller must keep it alive while it is in use. SetDIS reads the negative flag to
// choose the pen width.
void CNCVector::PolyVectorInit(double toolDiameter, bool flag, int32_t toolIndex,
                               Tarray* registeredArcs, bool negative) {
    Negative = negative ? 1 : 0;
    // Held slightly under the given diameter, so 10 is kept as 9.999.
    ToolDiameter = toolDiameter - 0.001;
    PolyVectorFlag = flag ? 1 : 0;
    ToolIndex = toolIndex;
    ArrayRegisteredArcs = registeredArcs;
}

// Takes ownership of bits on success, so they must come from __farmalloc to suit the later free.
// On false the caller still owns them, and the current bitmap and its dimensions stay as they
// were.
bool CNCVector::SetBitMapBits(int32_t width, int32_t height, int32_t bytesPerRow, uint8_t* bits) {
    if (!bits || width <= 0 || height <= 0 || bytesPerRow <= 0)
        return false;
    const int64_t size = static_cast<int64_t>(height) * bytesPerRow;
    // Each row must have a bit for every pixel: a width of 17 needs at least 3 bytes.
    if (size > 0x7FFFFFFF || static_cast<int64_t>(bytesPerRow) * 8 < width)
        return false;
    __farfree_Ex1(&VisitedBits);
    auto* visited = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(size)));
    if (!visited)
        return false;
    std::memset(visited, 0, static_cast<size_t>(size));
    // The caller may pass the buffer already held, for example with new dimensions, and freeing it
    // then would destroy the new bitmap.
    if (BitMapBits != bits)
        __farfree_Ex1(&BitMapBits);
    Width = width;
    Height = height;
    BytesPerRow = bytesPerRow;
    BitmapSize = static_cast<int32_t>(size);
    BitMapBits = bits;
    VisitedBits = visited;
    return true;
}

// Averages the block of source pixels behind each output pixel, turning its share of clear bits
// into a grey level. The output is zeroed first, so blocks that are empty or fully set stay black.
// pixels must hold w * h entries.
void CNCVector::DrawSmallImage(int32_t w, int32_t h, uint32_t* pixels) const {
    if (w <= 0 || h <= 0 || !pixels)
        return;
    std::memset(pixels, 0, static_cast<size_t>(w) * h * 4);
    if (!BitMapBits || Width <= 0 || Height <= 0)
        return;
    const float rx = static_cast<float>(Width) / static_cast<float>(w);
    const float ry = static_cast<float>(Height) / static_cast<float>(h);
    for (int32_t i = 0; i < h; ++i) {
        const int32_t y0 = static_cast<int32_t>(static_cast<float>(i) * ry);
        // A block ends where the next one starts, so no source row is counted twice. The clamp
        // keeps float rounding from reaching past the last row.
        const int32_t y1 = std::min(Height, static_cast<int32_t>(static_cast<float>(i + 1) * ry));
        for (int32_t j = 0; j < w; ++j) {
            const int32_t x0 = static_cast<int32_t>(static_cast<float>(j) * rx);
            const int32_t x1 = std::min(Width, static_cast<int32_t>(static_cast<float>(j + 1) * rx));
            const int64_t area = static_cast<int64_t>(y1 - y0) * (x1 - x0);
            // Happens when the thumbnail is larger than the bitmap: 4 columns spread over 8 put
            // output column 0 at 0 to 0. It also avoids a division by zero.
            if (area <= 0)
                continue;
            int64_t clear = 0;
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t* row = BitMapBits + static_cast<int64_t>(y) * BytesPerRow;
                int32_t x = x0;
                while (x < x1) {
                    // Counts whole bytes at once where the block covers them. For columns 5 to 19,
                    // bits 5-7 and 16-19 are tested singly and 8-15 in one step.
                    if ((x & 7) == 0 && x + 8 <= x1) {
                        clear += 8 - std::popcount(static_cast<unsigned>(row[x >> 3]));
                        x += 8;
                    } else {
                        // The leftmost pixel is the high bit, so column 10 is found in byte 1
                        // after a shift of 5.
                        clear += ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
                        ++x;
                    }
                }
            }
            if (clear == 0)
                continue;
            // The scale keeps the result within a byte: a fully clear block gives 253 and a half
            // clear one 126.
            const uint32_t grey = static_cast<uint8_t>(static_cast<double>(clear) * 253.999 /
                                                       static_cast<double>(area));
            // 65793 is 0x010101, which repeats the grey in all three colour bytes, so 126 becomes
            // 0x7E7E7E.
            pixels[static_cast<int64_t>(i) * w + j] = grey * 65793u;
        }
    }
}

// Renders into a temporary buffer and copies it to an image. Bad sizes or a failed allocation
// return a null image, which callers must check for.
QImage CNCVector::GetSmallImageBitmap(int32_t w, int32_t h) const {
    if (w <= 0 || h <= 0)
        return QImage();
    // Leaves room for one extra column and row: 100 by 50 asks for 404 * 51 = 20604 bytes. The
    // 64-bit arithmetic lets the limit below catch oversized requests.
    const uint64_t bytes = (static_cast<uint64_t>(w) * 4 + 4) * (static_cast<uint64_t>(h) + 1);
    if (bytes > 0x7FFFFFFF)
        return QImage();
    auto* buffer = static_cast<uint32_t*>(__farmalloc(static_cast<uint32_t>(bytes)));
    if (!buffer)
        return QImage();
    DrawSmallImage(w, h, buffer);
    QImage image(w, h, QImage::Format_RGB32);
    if (!image.isNull()) {
        for (int32_t i = 0; i < h; ++i) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(i));
            // DrawSmallImage leaves the top byte zero, so it is set to opaque here.
            for (int32_t j = 0; j < w; ++j)
                row[j] = 0xFF000000u | buffer[static_cast<int64_t>(i) * w + j];
        }
    }
    __farfree_Ex2(buffer);
    return image;
}

// Frees the points of each polyline before emptying the list, since clearing the list would lose
// the pointers to them. With destroy the list goes too and the caller's pointer becomes null;
// otherwise the empty list stays ready for reuse.
void CNCVector::ClearArrayPolyAll_Ex(Tarray*& list, bool destroy) {
    if (!list)
        return;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i) {
        auto* c = static_cast<POLYLINE_STRUCT*>(list->GetDataPtr(i));
        if (c->Points)
            __farfree_Ex1(&c->Points);
    }
    list->Clear();
    list->UnLock();
    if (destroy) {
        delete list;
        list = nullptr;
    }
}

void CNCVector::ClearArrayPolyAll() { ClearArrayPolyAll_Ex(ArrayPolyAll, false); }
void CNCVector::ClearArrayPolyAllIPD() { ClearArrayPolyAll_Ex(ArrayPolyAllIPD, false); }

namespace {
// Releases what each contour holds before deleting the list, then nulls the caller's pointer so
// that a repeated call is harmless.
void FreeContourList(Tarray*& list) {
    if (!list)
        return;
    list->Lock();
    for (int32_t i = 0; i < list->count; ++i)
        FreePolylineVector(static_cast<POLYLINE_VECTOR_STRUCT*>(list->GetDataPtr(i)));
    list->UnLock();
    delete list;
    list = nullptr;
}
} // namespace

void CNCVector::FreeArrayPolyVectorAll() { FreeContourList(ArrayPolyVectorAll); }
void CNCVector::FreeArrayPolyVectorAll_IPD() { FreeContourList(ArrayPolyVectorAll_IPD); }

// Clears the flag and returns its previous value. The pixel buffer itself stays allocated until
// SetBitMapBits replaces it or the destructor frees it.
bool CNCVector::FreeBitmap() {
    const bool had = HasBitmap;
    HasBitmap = false;
    return had;
}

void CNCVector::FreeArrayArc() {
    delete ArrayArc;
    ArrayArc = nullptr;
}

void CNCVector::FreeArrayLine() {
    delete ArrayLine;
    ArrayLine = nullptr;
}

// Returns every rubout slot to its empty state. The validity flag and counts are reset together
// with the contours, so no slot claims results that have been freed.
void CNCVector::ClearPolyRubout() {
    PolyVectorInfo.RuboutArea.clear();
    for (POLY_RUBOUT_STRUCT& slot : PolyVectorInfo.Rubout) {
        slot.OffsetPaths.clear();
        slot.AreaPaths.clear();
        slot.PathsDirty = 0;
        slot.ContoursValid = 0;
        FreeRuboutContours(slot.RuboutContours);
        slot.ContourCount = 0;
        slot.PathLength = 0;
    }
}
