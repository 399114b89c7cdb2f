// The layer's picture as an image object. Kept apart from the reader and the
// rasteriser so that a program that only needs the raw raster (the probe
// writing a PNG) links no image library.
#include <memory>

#include "foundation/Bitmaps.h"
#include "gerber/CNCGerber.h"

bool CNCGerber::ProcessGerber(double dpi, double growth, std::unique_ptr<QImage>* bitmap,
                              bool /*unused*/, bool growthOnlySize, bool swapStrokePolarity,
                              uint8_t mirror) {
    if (bitmap)
        bitmap->reset();
    if (!ParseGerber(dpi, growth, growthOnlySize, swapStrokePolarity, mirror))
        return false;
    std::unique_ptr<QImage> image = RenderImage(false, growthOnlySize, swapStrokePolarity);
    const bool ok = image != nullptr;
    if (bitmap)
        *bitmap = std::move(image);
    return ok;
}

std::unique_ptr<QImage> CNCGerber::RenderImage(bool /*unused*/, bool growthOnlySize,
                                               bool swapStrokePolarity) {
    if (!RenderRaster(growthOnlySize, swapStrokePolarity))
        return nullptr;
    std::unique_ptr<QImage> image =
        CreateBitmap_My(static_cast<int32_t>(Width), static_cast<int32_t>(Height), 1, 1, Raster(),
                        static_cast<int32_t>(BufferSize), static_cast<int32_t>(BytesPerRow));
    FreeRaster();
    if (!image) {
        Message = meridal::kGerberMsgNoImageMemory;
        return nullptr;
    }
    return image;
}
