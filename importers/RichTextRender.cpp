/*
 * Renders a rich-text document to one black-and-white page and puts it in the page queue.
 * PrintRichEdit lays out a clone at printer density, paints it into a grey image, packs dark
 * pixels into bits, crops them with ClipBitmap_Ex and hands the block to Add2ArrayBitmapQueue.
 * Text below the page's height limit is not drawn.
 */
#include "importers/RichTextRender.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/FarMalloc.h"
#include "importers/PageQueue.h"
#include "importers/SpoolDecoder.h"

namespace meridal {

int32_t RasterTextInputType = 1;

namespace {

// 1000 / 0.0254 + 0.5 = 39370.58, cut to 39370.
constexpr int kDotsPerMeter = static_cast<int>(kRichTextDpi / 0.0254 + 0.5);

// The pixels start uninitialised, so a caller that reads them has to fill the image first.
QImage PageImage(int w, int h) {
    QImage image(w, h, QImage::Format_Grayscale8);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    return image;
}

} // namespace

bool PrintRichEdit(const QTextDocument& doc, int32_t widthPixels, int32_t use, int32_t* dpiX,
                   int32_t* dpiY, int32_t* rendered, RICH_TEXT_PAGE_INFO* info) {
    // Cleared first, so every failure below reports 0.
    if (rendered)
        *rendered = 0;
    // A document with blank text still counts when its HTML holds an image.
    if (doc.isEmpty() || (doc.toPlainText().trimmed().isEmpty() &&
                          doc.toHtml().indexOf("<img", 0, Qt::CaseInsensitive) < 0))
        return false;
    if (dpiX)
        *dpiX = kRichTextDpi;
    if (dpiY)
        *dpiY = kRichTextDpi;
    const int32_t w = std::min<int32_t>(
        static_cast<int32_t>(static_cast<int64_t>(std::max(0, widthPixels)) * kRichTextDpi / 96),
        kRichTextPageWidth);
    // 480 pixels give w = 5000 and a wrap width of 4996; a width of 0 still gives 1.
    const int32_t layoutWidth = std::max(1, (w & ~1) - kRichTextMarginDots);
    // The text laid out on a device of the printer's resolution, so that
    // point sizes become printer dots.
    std::unique_ptr<QTextDocument> copy(doc.clone());
    QImage layoutDevice = PageImage(1, 1);
    copy->documentLayout()->setPaintDevice(&layoutDevice);
    copy->setDocumentMargin(0);
    copy->setTextWidth(layoutWidth);
    // Rounded to whole 32-bit groups: 5000 becomes 5024 and 8268 becomes 8288. A w of 0 stays 0
    // and is refused below.
    const int32_t width =
        std::min((std::min(kRichTextPageWidth, w) + 31) / 32 * 32, kRichTextMaxWidth);
    const int32_t height = std::min(
        {kRichTextPageHeight, kRichTextMaxRows,
         static_cast<int32_t>(std::ceil(copy->size().height())) + 2 * kRichTextMarginDots});
    if (info) {
        info->LayoutWidth = layoutWidth;
        info->Width = width;
        info->Height = height;
    }
    if (width <= 0 || height <= 0)
        return false;
    QImage page = PageImage(width, height);
    page.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read.
        QPainter p(&page);
        p.translate(kRichTextMarginDots, 0);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.palette.setColor(QPalette::Text, Qt::black);
        ctx.clip = QRectF(0, 0, layoutWidth, height);
        p.setClipRect(ctx.clip);
        copy->documentLayout()->draw(&p, ctx);
    }
    // Printed dots are set bits, bit 7 leftmost.
    const int32_t rowBytes = width / 8;
    std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * height, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uchar* line = page.constScanLine(y);
        uint8_t* out = bits.data() + static_cast<size_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x)
            if (line[x] < 128)
                out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    // Needed before the crop, which keeps the full width of a page without ink instead of failing.
    if (std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }))
        return false;
    MERID_BITMAP_INFO_STRUCT cropped{};
    // Nothing printed is a failure the dialog tells, not a success.
    if (!ClipBitmap_Ex(bits.data(), 0, height, height, rowBytes, &cropped))
        return false;
    // Set after the crop, because ClipBitmap_Ex clears the whole structure and sets InputType to
    // -1.
    cropped.DpiX = kRichTextDpi;
    cropped.DpiY = kRichTextDpi;
    // The page carries its use: pages printed meanwhile keep the printer's.
    cropped.InputType = use;
    if (!Add2ArrayBitmapQueue(&cropped)) {
        __farfree_Ex1(&cropped.Bits);
        return false;
    }
    if (rendered)
        *rendered = 1;
    return true;
}

} // namespace meridal
