#pragma once
// The panorama: the whole desk in a small box, each visible placement as its
// thumbnail, and a red frame around the part the surface shows. Drawn into
// an image so that the box's paint event only copies it.
//
// Thread safety: main thread only.

#include <cstdint>

class QImage;

namespace meridal {

// Paints the panorama into box (its whole size) for a surface of w x h
// pixels; nothing while the desk has no pixel size.
void PaintPanorama(QImage& box, int32_t w, int32_t h, uint32_t background);

} // namespace meridal
