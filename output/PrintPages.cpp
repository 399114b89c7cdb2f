// The page table of printing, its settings and the sheet arithmetic.
#include "output/PrintPages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <QImage>
#include <QPainter>

#include "foundation/Settings.h"
#include "foundation/TextBitmaps.h"
#include "geometry/CNCVector.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

namespace meridal {

PRINT_PAGE_STRUCT GerberPrintPages[kPrintPageSlots];
uint8_t Option_Print = 0, Option_Negative = 0, Option_Mirror = 0, Option_Caption = 0,
        Option_MirrorCaption = 0, Option_IncludeMechanical = 0;
char szSelectedPrinter[128] = {};
double PrintScaleX = 100.0, PrintScaleY = 100.0;
// SavePrintSettings writes nothing while this is 0, and LoadPrintSettings sets it back to 0.
int32_t PrintPreviewCount = 0;

namespace {

constexpr char kSection[] = "Print";

struct PageDef {
    const char* name;
    int32_t mirror;
};
// The position in this table is the page's slot number. GerberPrintAll names pages by it and the
// stored flags use it in their keys, so reordering rows would attach saved flags to other pages.
constexpr PageDef kPages[kPrintPages] = {
    {"Top Layer", 0},      {"Bottom Layer", 1},      {"Top Paste", 0},  {"Bottom Paste", 1},
    {"Top Mechanical", 0}, {"Bottom Mechanical", 0}, {"Top Silk", 0},   {"Bottom Silk", 1},
    {"Top Mask", 0},       {"Bottom Mask", 1},       {"Top Info", 0},   {"Bottom Info", 0},
    {"Top Info 2", 0},     {"Bottom Info 2", 0},
};

// Fills the page table during static initialisation. Objects of one file are initialised in the
// order they are defined, so GerberPrintPages and kPages must stay above this line.
const bool kInitialised = (ResetPrintPages(), true);

CNCVector* BaseLayer(CNCObject* c) {
    if (!c)
        return nullptr;
    return c->Vector1 ? c->Vector1 : c->Vector2;
}

int32_t ClampPixels(double v) {
    // NaN and negative sizes become 0. The cap at 1e9 keeps the cast defined and lets
    // PrintCaptionRect double a result without overflowing 32 bits.
    if (!(v > 0))
        return 0;
    return static_cast<int32_t>(std::min(v, 1e9));
}

} // namespace

void ResetPrintPages() {
    (void)kInitialised;
    for (int32_t i = 0; i < kPrintPageSlots; ++i) {
        PRINT_PAGE_STRUCT& p = GerberPrintPages[i];
        // Assigning a fresh page also releases any drawing it holds. The slot right after the
        // named pages gets id -1; slots beyond it keep the struct's defaults.
        p = PRINT_PAGE_STRUCT{};
        if (i < kPrintPages) {
            p.id = i;
            p.mirror = kPages[i].mirror;
            std::snprintf(p.name, sizeof p.name, "%s", kPages[i].name);
            p.caption = 1;
        } else if (i == kPrintPages) {
            p.id = -1;
        }
    }
}

// Records the visible objects of one type and side into a page. The outer call opens the
// recording, draws, closes it and moves the result into the page. A nested call only draws into
// the recording already open and reports whether it drew anything. An index outside the table
// still records, but the result is dropped and false returned.
bool GerberPrintSingle(int32_t, int32_t type, int32_t side, const char*, unsigned long reserved,
                       int32_t index, bool nested) {
    PRINT_PAGE_STRUCT* page = index >= 0 && index < kPrintPageSlots ? &GerberPrintPages[index]
                                                                     : nullptr;
    if (!nested) {
        if (page)
            page->metafile.reset();
        // Set before the recording starts, because GerberPrint is handed only the layer and the
        // reserved word and gets neither flag as an argument.
        GerberPrint_Negative = page && page->negative;
        GerberPrint_Mirror = page && page->mirror;
        GerberPrintStart(nullptr);
    }
    int32_t count = 0;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content)
            continue;
        CNCVector* layer = BaseLayer(o->Content);
        if (!layer)
            continue;
        o->SetDIS(&::DIS);
        if (!o->Visible)
            continue;
        // Type 7 is not compared with ObjectType: it selects stencils by IsStencil, and stencils
        // are kept out of all other types. Type 2 also takes objects of type 8.
        if (type == 7) {
            if (!o->IsStencil())
                continue;
        } else {
            if (o->IsStencil())
                continue;
            const int32_t t = o->ObjectType;
            if (type == 2 ? !(t == 2 || t == 8) : t != type)
                continue;
        }
        if (o->Layer != side)
            continue;
        count += GerberPrint(*layer, reserved);
    }
    // The page takes the first mechanical outline found: its own side's, else
    // the bottom's, else the top's.
    if (page && type != 5 && !nested && page->includeMechanical) {
        // Each later call runs only if the one before drew nothing. The nested calls pass type 5,
        // so they cannot come here again. Their result is not added to count, so a page holding
        // nothing but the outline still counts as empty.
        if (!GerberPrintSingle(0, 5, side, nullptr, reserved, index, true) &&
            !GerberPrintSingle(0, 5, 1, nullptr, reserved, index, true))
            GerberPrintSingle(0, 5, 0, nullptr, reserved, index, true);
    }
    // The recording belongs to the outer call, so a nested one must return before closing it.
    if (nested)
        return count > 0;
    GerberPrintEnd();
    // Taking the recording out of the global first means it is freed on the early returns below as
    // well.
    std::unique_ptr<GerberPrintMetafile> m = std::move(GerberPrint_HEMF);
    if (!page)
        return false;
    if (count < 1 || !m) {
        page->print = 0;
        page->metafile.reset();
        return false;
    }
    // The page bounds are left, top, right, bottom. For a mirrored page Y is negated and the two
    // values swap places, keeping the smaller first: top 10 and bottom 50 become -50 and -10.
    const QRect& b = m->bounds;
    page->bounds[0] = b.left();
    page->bounds[2] = b.right();
    if (page->mirror) {
        page->bounds[1] = -b.bottom();
        page->bounds[3] = -b.top();
    } else {
        page->bounds[1] = b.top();
        page->bounds[3] = b.bottom();
    }
    page->metafile = std::move(m);
    page->print = 1;
    return true;
}

int32_t GerberPrintAll() {
    // Clears only what a recording produces; the negative, mirror and caption choices of each page
    // stay.
    for (PRINT_PAGE_STRUCT& p : GerberPrintPages) {
        p.metafile.reset();
        p.print = 0;
        std::fill(std::begin(p.bounds), std::end(p.bounds), 0);
        p.listIndex = -1;
    }
    // Each row is object type, side and page slot: {7, 0, 2} records the stencils of side 0 into
    // "Top Paste".
    static constexpr int32_t kOrder[][3] = {{2, 0, 0},   {7, 0, 2},   {2, 1, 1},   {7, 1, 3},
                                            {5, 1, 5},   {5, 0, 4},   {14, 0, 6},  {15, 1, 7},
                                            {16, 0, 8},  {17, 1, 9},  {10, 0, 10}, {11, 1, 11},
                                            {12, 0, 12}, {13, 1, 13}};
    int32_t n = 0;
    for (const auto& o : kOrder)
        n += GerberPrintSingle(0, o[0], o[1], nullptr, 0, o[2], false) ? 1 : 0;
    return n;
}

void GerberPrintAllFree() {
    for (PRINT_PAGE_STRUCT& p : GerberPrintPages)
        p.metafile.reset();
}

int32_t RebuildPrintPagesKeepQueue() {
    // GerberPrintAll sets every print flag anew from what it finds, so the queue is saved here and
    // put back afterwards. A queued page that has become empty stays queued without a drawing.
    uint8_t queued[kPrintPageSlots];
    for (int32_t i = 0; i < kPrintPageSlots; ++i)
        queued[i] = GerberPrintPages[i].print;
    GerberPrintAllFree();
    const int32_t n = GerberPrintAll();
    for (int32_t i = 0; i < kPrintPageSlots; ++i)
        GerberPrintPages[i].print = queued[i];
    return n;
}

namespace {

// Each stored flag of each page slot with its key ("P%i.N" and so on).
template <typename F> void ForEachPageFlag(F f) {
    // The suffixes and the flags array below must keep the same order; slot 3's mirror flag is
    // stored as "P3.M". Loading and saving both go through this function, so their keys cannot
    // drift apart.
    static constexpr const char* kSuffix[] = {"N", "M", "C", "MC", "MCH"};
    char key[32];
    for (int32_t i = 0; i < kPrintPageSlots; ++i) {
        PRINT_PAGE_STRUCT& p = GerberPrintPages[i];
        int32_t* flags[] = {&p.negative, &p.mirror, &p.caption, &p.mirrorCaption,
                            &p.includeMechanical};
        for (int k = 0; k < 5; ++k) {
            std::snprintf(key, sizeof key, "P%i.%s", i, kSuffix[k]);
            f(key, *flags[k]);
        }
    }
}

} // namespace

// NaN fails both comparisons, so LoadPrintSettings replaces it with 100 like any value out of
// range.
bool PrintScaleAccepted(double percent) { return percent >= 10.0 && percent <= 1000.0; }

bool LoadPrintSettings() {
    PrintPreviewCount = 0;
    GetString_INI(kSection, "Printer", szSelectedPrinter, sizeof szSelectedPrinter, "");
    szSelectedPrinter[sizeof szSelectedPrinter - 1] = 0;
    // The current value serves as the default, so a missing key leaves the scale as it was; the
    // page flags are read the same way.
    PrintScaleX = GetDouble_INI(kSection, "PrintScaleX", PrintScaleX);
    PrintScaleY = GetDouble_INI(kSection, "PrintScaleY", PrintScaleY);
    if (!PrintScaleAccepted(PrintScaleX))
        PrintScaleX = 100.0;
    if (!PrintScaleAccepted(PrintScaleY))
        PrintScaleY = 100.0;
    ForEachPageFlag([](const char* key, int32_t& v) { v = GetInt_INI(kSection, key, v); });
    return true;
}

bool SavePrintSettings() {
    if (PrintPreviewCount == 0)
        return false;
    SetString_INI(kSection, "Printer", szSelectedPrinter);
    SetDouble_INI(kSection, "PrintScaleX", PrintScaleX);
    SetDouble_INI(kSection, "PrintScaleY", PrintScaleY);
    ForEachPageFlag([](const char* key, int32_t& v) { SetInt_INI(kSection, key, v); });
    return true;
}

PRINTER_DEV_CAPS_STRUCT DefaultPrinterDevCaps() {
    PRINTER_DEV_CAPS_STRUCT c;
    // The figures belong together: 960 / 96 is 10 inches and 1152 / 96 is 12. A valid of 0 marks
    // them as not coming from a printer.
    c.resX = c.resY = 96;
    c.physW = 960;
    c.physH = 1152;
    c.pageW = 10.0;
    c.pageH = 12.0;
    c.valid = 0;
    return c;
}

bool PrinterDevCapsFrom(int32_t resX, int32_t resY, int32_t physW, int32_t physH,
                        PRINTER_DEV_CAPS_STRUCT& caps) {
    caps = PRINTER_DEV_CAPS_STRUCT{};
    auto ok = [](int32_t r) { return r >= 11 && r <= 99999999; };
    // Both resolutions are checked before they divide. For example 600 dpi with 4960 by 7016 dots
    // gives about 8.27 by 11.69 inches. On any failure caps still holds the usable defaults, and
    // false tells the caller so.
    if (ok(resX) && ok(resY)) {
        const double w = static_cast<double>(physW) / resX, h = static_cast<double>(physH) / resY;
        if (w > 0.1 && h > 0.1) {
            caps.resX = resX, caps.resY = resY;
            caps.physW = physW, caps.physH = physH;
            caps.pageW = w, caps.pageH = h;
            caps.valid = 1;
            return true;
        }
    }
    caps = DefaultPrinterDevCaps();
    return false;
}

QRect PrintDrawingRect(const int32_t b[4], int32_t sheetW, int32_t sheetH, double sx, double sy,
                       double scaleX, double scaleY) {
    // Widened to double before subtracting, so extreme bounds cannot overflow.
    const double dw = static_cast<double>(b[2]) - b[0], dh = static_cast<double>(b[3]) - b[1];
    // Recorded units become inches, then are scaled by percent and turned into sheet dots. A
    // drawing 2 inches wide at 50 percent and 600 dpi is 600 dots; on a sheet of 4960 it starts at
    // 2180. A drawing larger than the sheet gets a negative start and overhangs both sides
    // equally.
    const int32_t w = ClampPixels(std::floor(dw / GerberPrint_DPI_X * scaleX / 100 * sx + 0.5));
    const int32_t h = ClampPixels(std::floor(dh / GerberPrint_DPI_Y * scaleY / 100 * sy + 0.5));
    const int32_t left = static_cast<int32_t>((static_cast<int64_t>(sheetW) - w) / 2);
    const int32_t top = static_cast<int32_t>((static_cast<int64_t>(sheetH) - h) / 2);
    return QRect(left, top, w, h);
}

QRect PrintCaptionRect(const QRect& drawing, int32_t sheetBottom, int32_t bw, int32_t bh,
                       double sx, double sy) {
    if (bw <= 0 || bh <= 0)
        return {};
    // The caption is 0.2 inch high and its width follows the bitmap's proportions. At 600 dpi a
    // 400 by 40 bitmap becomes 1200 by 120 dots, its top 240 above the sheet's bottom, leaving one
    // caption height free below. It is dropped when the drawing reaches down to that line.
    const int32_t ch = ClampPixels(std::floor(0.2 * sy + 0.5));
    const int32_t cw = ClampPixels(std::floor(bw * 0.2 / bh * sx + 0.5));
    const int32_t y1 = sheetBottom - 2 * ch;
    const int32_t drawingBottom = drawing.y() + drawing.height();
    if (ch <= 0 || cw <= 0 || drawingBottom >= y1)
        return {};
    const int32_t x = drawing.x() + (drawing.width() - cw) / 2;
    return QRect(x, y1, cw, ch);
}

QRect PrintSheetFit(int32_t boxW, int32_t boxH, double sheetW, double sheetH) {
    if (!(sheetW > 0) || !(sheetH > 0) || boxW <= 8 || boxH <= 8)
        return {};
    int32_t w = 0, h = 0;
    // The side with the smaller scale limits the fit and gives up 8 pixels, 4 at each end. A box
    // of 208 by 308 with a 10 by 12 sheet is limited by width: 200 by 240, placed at (4, 34).
    if (static_cast<double>(boxH) / sheetH >= static_cast<double>(boxW) / sheetW) {
        w = boxW - 8;
        h = ClampPixels(std::floor(w * sheetH / sheetW + 0.5));
    } else {
        h = boxH - 8;
        w = ClampPixels(std::floor(h * sheetW / sheetH + 0.5));
    }
    return QRect((boxW - w) / 2, (boxH - h) / 2, w, h);
}

QRect PrintThumbnailRect(const QRect& cell, double aspect) {
    if (!(aspect > 0) || !std::isfinite(aspect))
        aspect = 0.7;
    // Leaves 8 pixels at the left, right and top and 28 below. A cell of 116 by 136 has a 100 by
    // 100 area; with aspect 0.7 (height over width) the picture is 100 by 70, centred in it.
    const int32_t areaW = cell.width() - 16, areaH = cell.height() - 36;
    int32_t w = std::max(0, areaW);
    int32_t h = ClampPixels(std::floor(w * aspect + 0.5));
    if (h > areaH) {
        h = std::max(0, areaH);
        w = ClampPixels(std::floor(h / aspect + 0.5));
    }
    return QRect(cell.x() + 8 + (areaW - w) / 2, cell.y() + 8 + (areaH - h) / 2, w, h);
}

int32_t PrintListLineHeight(int32_t listWidth, const int32_t u[4]) {
    const double w = static_cast<double>(u[2]) - u[0], h = static_cast<double>(u[3]) - u[1];
    const double aspect = w > 1 && h > 1 ? h / w : 0.7;
    // The picture is held to half the list's width, so a tall page cannot make a huge row. At
    // width 300 a square page gives 150 + 44 = 194, and one four times as wide as high gives 75 +
    // 44 = 119.
    const double line = std::min(std::floor(listWidth * aspect + 0.5), listWidth / 2.0);
    return static_cast<int32_t>(std::max(0.0, line)) + 44;
}

void PaintPrintPage(QPainter& painter, const PRINT_PAGE_STRUCT& page, const QRect& sheet,
                    double sx, double sy) {
    // The ground is painted even when there is no drawing, so an empty page comes out as a blank
    // sheet.
    painter.fillRect(sheet, page.negative ? Qt::black : Qt::white);
    if (!page.metafile)
        return;
    QRect drawing =
        PrintDrawingRect(page.bounds, sheet.width(), sheet.height(), sx, sy, PrintScaleX, PrintScaleY);
    // PrintDrawingRect centres within a sheet starting at (0, 0). The shift must come before the
    // caption is placed, since that compares the drawing with the sheet's real bottom.
    drawing.translate(sheet.topLeft());
    if (page.caption) {
        char text[80];
        std::snprintf(text, sizeof text, " %s ", page.name);
        std::unique_ptr<QImage> bitmap = CreateTextBitmapBW(text);
        if (bitmap && !bitmap->isNull()) {
            const QRect c = PrintCaptionRect(drawing, sheet.y() + sheet.height(), bitmap->width(),
                                             bitmap->height(), sx, sy);
            if (!c.isEmpty()) {
                // Black text on white paper, white text on a negative page's
                // black: the bitmap's first row is background.
                QImage img = bitmap->convertToFormat(QImage::Format_RGB32);
                const bool darkGround = qGray(img.pixel(0, 0)) < 128;
                // Inverts only when the bitmap's ground and the page's differ, so either polarity
                // from CreateTextBitmapBW ends up right.
                if (darkGround != (page.negative != 0))
                    img.invertPixels();
                if (page.mirrorCaption)
                    img = img.mirrored(false, true);
                painter.drawImage(c, img);
            }
        }
    }
    PlayGerberPrint(painter, *page.metafile, drawing);
}

} // namespace meridal
