/*
 * Draws several previews into one canvas on shared coordinates. UnionOfLoadedViews yields the
 * common extents, and DrawOverlay sorts the views by kind and draws them. RenderOverlayFitted uses
 * both for an image: it fills the background, works out zoom and centre from the extents, puts
 * them into the global DIS and draws with the same settings.
 */
#include "importui/PreviewOverlay.h"

#include "foundation/ColorMap.h"
#include "importui/PaintViewMath.h"
#include "desk/Canvas.h"

namespace pv = meridal::paintview;

namespace meridal {

bool UnionOfLoadedViews(TGerberView* const* views, int count, DRAW_DIMENSIONS& u) {
    bool any = false;
    u = {};
    for (int i = 0; i < count; ++i)
        if (views[i] && views[i]->loaded)
            UnionDimensions(u, views[i]->Extents(), any);
    return any && DimensionsValid(u);
}

void DrawOverlay(TCanvas* canvas, const DRAW_INFO_STRUCT& settings, const tagRECT* clip,
                 TGerberView* const* views, const int32_t* colorIndexes, int count,
                 int selectedIndex, const DRAW_DIMENSIONS& common, uint32_t flags) {
    std::vector<pv::EntryKind> kinds(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        kinds[static_cast<size_t>(i)] =
            !views[i]                                         ? pv::EntryKind::None
            : views[i]->isDrill || views[i]->isPickAndPlace ? pv::EntryKind::DrillOrPlacement
                                                              : pv::EntryKind::Layer;
    // views[i] is used here without a null test, so DrawOrder has to leave out the entries marked
    // None. kinds, views and colorIndexes share one index.
    for (int i : pv::DrawOrder(kinds, selectedIndex))
        views[i]->DrawGerber2(canvas, settings, clip, colorIndexes[i], &common, flags);
}

bool RenderOverlayFitted(QImage& image, const std::vector<OverlayItem>& list, uint32_t flags) {
    if (image.isNull())
        return false;
    std::vector<TGerberView*> views;
    std::vector<int32_t> colors;
    for (const OverlayItem& item : list) {
        if (views.size() >= size_t(pv::kMaxEntries))
            break;
        views.push_back(item.view);
        colors.push_back(item.colorIndex);
    }
    TCanvas canvas(&image);
    const QRect all = image.rect();
    canvas.FillRect(all, ColorByKey("Desktop"));
    DRAW_DIMENSIONS u;
    const int n = int(views.size());
    if (!UnionOfLoadedViews(views.data(), n, u))
        return false;
    const ScopedDis keep;
    DRAW_INFO_STRUCT d = ::DIS;
    d.Canvas = &canvas;
    d.DPI = 100.0;
    // Written as a negation so that NaN takes the 96 as well as zero and negative values.
    if (!(d.ScreenDPI > 0))
        d.ScreenDPI = 96;
    // The factor 1.05 is the margin: a union 1000 units wide gives a desk width of 1050.
    const double deskW = (u.maxX - u.minX) * 1.05, deskH = (u.maxY - u.minY) * 1.05;
    const int cw = image.width(), ch = image.height();
    // The window reads its zoom back from the whole-number zoom text.
    const double zoom =
        pv::ZoomFromText(pv::ZoomText(pv::FitZoom(deskW, deskH, d.DPI, cw, ch, d.ScreenDPI)));
    // One image pixel covers pixelSize desk units. With pixelSize 2, an image 800 pixels wide has
    // its centre at 800, and a desk width of 1050 becomes int(525.5) = 525 screen pixels.
    const double pixelSize = pv::PixelSize(d.DPI, zoom, d.ScreenDPI);
    d.ScreenLeft = d.ScreenTop = 0;
    d.ScrollX = d.ScrollY = 0;
    d.ZoomX = d.ZoomY = d.PenScale = d.Zoom = 1.0 / pixelSize;
    d.ObjectX = d.ObjectY = 0;
    d.CentreX = cw / 2.0 * pixelSize;
    d.CentreY = ch / 2.0 * pixelSize;
    d.DeskWidthPx = deskW;
    d.DeskHeightPx = deskH;
    d.DeskWidthScreen = int(deskW / pixelSize + 0.5);
    d.DeskHeightScreen = int(deskH / pixelSize + 0.5);
    d.Side = 0;
    ::DIS = d;
    tagRECT clip;
    // The clip reaches five pixels beyond each edge of the image.
    clip.left = pv::PixelToDots(-5, 0, 0, pixelSize);
    clip.top = pv::PixelToDots(-5, 0, 0, pixelSize);
    clip.right = pv::PixelToDots(cw + 5, 0, 0, pixelSize);
    clip.bottom = pv::PixelToDots(ch + 5, 0, 0, pixelSize);
    DrawOverlay(&canvas, d, &clip, views.data(), colors.data(), n, -1, u, flags);
    return true;
}

} // namespace meridal
