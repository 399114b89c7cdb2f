#pragma once
// Formatted text rendered as a page of the virtual printer: laid out at the
// printer's resolution, drawn black on white, turned into printed dots,
// cropped and queued with its use, so that the main window's printer timer
// places it like any printed page.
//
// Threads: main thread (Qt GUI painting).

#include <cstdint>

class QTextDocument;

namespace meridal {

// The use last chosen in the rich-text dialog ("RTDI"): 1 positive, 2
// negative Gerber, 0 engraving.
extern int32_t RasterTextInputType;

// The virtual printer's page: 1000 dpi, A4.
inline constexpr int32_t kRichTextDpi = 1000;
inline constexpr int32_t kRichTextPageWidth = 8268;   // dots
inline constexpr int32_t kRichTextPageHeight = 11693; // dots
inline constexpr int32_t kRichTextMaxRows = 16000;
inline constexpr int32_t kRichTextMaxWidth = 32000;
inline constexpr int32_t kRichTextMarginDots = 4;

struct RICH_TEXT_PAGE_INFO {
    int32_t LayoutWidth = 0; // dots the text is wrapped at
    int32_t Width = 0, Height = 0; // the drawn bitmap before cropping
};

// Renders the whole document for an editor widthPixels wide (screen pixels
// at 96 dpi) and queues the cropped page with the given use. False for an
// empty or blank text, a render that printed nothing, or a full queue.
bool PrintRichEdit(const QTextDocument& doc, int32_t widthPixels, int32_t use, int32_t* dpiX,
                   int32_t* dpiY, int32_t* rendered, RICH_TEXT_PAGE_INFO* info = nullptr);

} // namespace meridal
