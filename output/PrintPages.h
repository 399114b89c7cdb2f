#pragma once
// The printed pages: one per layer kind and side of the desk, each recorded
// by the print back end, with the options the user chose for it; the print
// settings; and the sheet arithmetic shared by the preview and the printer.
//
// Threads: main thread only. The page table, the options and the scales live
// as long as the program, so that choices survive from one preview to the
// next.

#include <cstdint>
#include <memory>

#include <QRect>

#include "output/GerberPrint.h"

class QPainter;
class QImage;

namespace meridal {

inline constexpr int32_t kPrintPageSlots = 32;
inline constexpr int32_t kPrintPages = 14;

struct PRINT_PAGE_STRUCT {
    int32_t id = 0;
    int32_t negative = 0;
    int32_t mirror = 0;
    char name[68] = {};
    std::unique_ptr<GerberPrintMetafile> metafile; // null: nothing to print
    uint8_t print = 0;                               // in the print queue
    int32_t caption = 0;
    int32_t mirrorCaption = 0;
    int32_t includeMechanical = 0;
    // Left, top, right, bottom in device units; a mirrored page's recorded
    // Y range is turned back to positive.
    int32_t bounds[4] = {};
    int32_t listIndex = -1;
    int32_t tabIndex = -2;
};

extern PRINT_PAGE_STRUCT GerberPrintPages[kPrintPageSlots];

// Options of the selected page while the preview is open.
extern uint8_t Option_Print, Option_Negative, Option_Mirror, Option_Caption,
    Option_MirrorCaption, Option_IncludeMechanical;

// Print settings.
extern char szSelectedPrinter[128];
extern double PrintScaleX, PrintScaleY; // percent, 10 .. 1000
extern int32_t PrintPreviewCount;

// The page table back to its first contents (tests; the program starts so).
void ResetPrintPages();

// Builds one page (object type, side, page index), or with nested adds the
// layers to the open recording; true when something was drawn.
bool GerberPrintSingle(int32_t unused, int32_t type, int32_t side, const char* unusedText,
                       unsigned long reserved, int32_t page, bool nested);
// Builds every page; the number with content. Every page with content is
// queued afterwards.
int32_t GerberPrintAll();
// Frees every page's recording.
void GerberPrintAllFree();
// Rebuilds every page after an option changed, keeping the user's queue
// choices.
int32_t RebuildPrintPagesKeepQueue();

// The "Print" section of the settings file.
bool LoadPrintSettings();
bool SavePrintSettings(); // only after the preview was opened
// A scale in percent as the settings and the scale boxes accept it.
bool PrintScaleAccepted(double percent);

// The capabilities of a printer.
struct PRINTER_DEV_CAPS_STRUCT {
    int32_t resX = 0, resY = 0;       // dots per inch
    int32_t physW = 0, physH = 0;     // page in device pixels
    uint8_t valid = 0;
    double pageW = 0, pageH = 0;      // inches
    int32_t orientation = 0;          // 0 unknown, 1 landscape, 2 portrait
};
// From a device's resolutions and full page in pixels; false (and the
// 96-dpi, 10 x 12 in defaults) for resolutions outside 11 .. 99,999,999 or a
// page of 0.1 in or less.
bool PrinterDevCapsFrom(int32_t resX, int32_t resY, int32_t physW, int32_t physH,
                        PRINTER_DEV_CAPS_STRUCT& caps);
// The defaults of no device.
PRINTER_DEV_CAPS_STRUCT DefaultPrinterDevCaps();

// Sheet layout: the drawing of a page of bounds (l, t, r, b) at the print
// scales, centred on a sheet of w x h pixels of sx x sy pixels per inch.
QRect PrintDrawingRect(const int32_t bounds[4], int32_t sheetW, int32_t sheetH, double sx,
                       double sy, double scaleX, double scaleY);
// The caption under a drawing: the target of a text bitmap of bw x bh
// pixels in the band 0.2 to 0.4 in above the sheet's bottom edge (the edge
// exclusive), or an empty rectangle when the drawing does not end above it.
QRect PrintCaptionRect(const QRect& drawing, int32_t sheetBottom, int32_t bw, int32_t bh,
                       double sx, double sy);
// The sheet in a box of boxW x boxH pixels: sheetW x sheetH inches fitted
// with a margin of 8 pixels, centred.
QRect PrintSheetFit(int32_t boxW, int32_t boxH, double sheetW, double sheetH);
// The thumbnail of a page of the given aspect (height / width) in a cell.
QRect PrintThumbnailRect(const QRect& cell, double aspect);
// The page list's line height for a list width and the union of the page
// bounds (left, top, right, bottom).
int32_t PrintListLineHeight(int32_t listWidth, const int32_t unionBounds[4]);

// One page on a sheet of w x h pixels at sx x sy pixels per inch: the sheet
// (black when negative), the caption and the drawing.
void PaintPrintPage(QPainter& painter, const PRINT_PAGE_STRUCT& page, const QRect& sheet,
                    double sx, double sy);

} // namespace meridal
