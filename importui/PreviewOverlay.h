#pragma once
// Several previews drawn over each other on common coordinates, the way the
// preview window shows them: the plain layers, then the selected one, then
// drill files and placement lists on top. The window draws through it, and
// so does the probe, which renders a list fitted into an image without any
// window.
//
// Threads: main thread only (the draws go through the global DIS).

#include <QImage>
#include <cstdint>
#include <vector>

#include "importui/GerberView.h"

namespace meridal {

// Draws views[0..count) with their colour indexes in overlay order. common:
// the union of the loaded views' extents (their shared origin).
void DrawOverlay(TCanvas* canvas, const DRAW_INFO_STRUCT& settings, const tagRECT* clip,
                 TGerberView* const* views, const int32_t* colorIndexes, int count,
                 int selectedIndex, const DRAW_DIMENSIONS& common, uint32_t flags);

// The union of the loaded views' extents; false when it is empty.
bool UnionOfLoadedViews(TGerberView* const* views, int count, DRAW_DIMENSIONS& u);

struct OverlayItem {
    TGerberView* view = nullptr;
    int32_t colorIndex = 0;
};
// Fills image with the desk colour and draws the list fitted into it as the
// window's "pan to fit" shows it (5 % margin, top-left origin). False when
// nothing loaded is listed (the image is then only filled).
bool RenderOverlayFitted(QImage& image, const std::vector<OverlayItem>& list,
                         uint32_t flags = kPreviewFilled);

} // namespace meridal
