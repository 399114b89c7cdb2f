#pragma once
// The geometry of the two small notice windows, apart from their widgets so
// it can be checked without a screen: the info tip's balloon (box, stem,
// window size, where text and icon go, where the window stands for an anchor
// point) and the popup hint's box, placement and life in timer ticks.
//
// All values are pixels. Thread safety: pure functions, any thread.

#include <cstdint>

namespace meridal {

struct TIP_POINT {
    int32_t x = 0, y = 0;
};

// The balloon of an info tip for a text of textWidth x textHeight and an icon
// of iconWidth x iconHeight (0 x 0 without one). Stem styles: 0 bottom-right,
// 1 bottom-left, 2 top-left, 3 top-right, any other value no stem.
struct INFO_TIP_SHAPE {
    int32_t boxWidth = 0, boxHeight = 0; // the rounded box
    int32_t boxTop = 0;                  // 20 for the top stems, else 0
    int32_t windowWidth = 0, windowHeight = 0;
    bool hasStem = false;
    TIP_POINT stem[3];            // the stem triangle, window coordinates
    int32_t textX = 0, textY = 0; // top-left of the text
    int32_t iconX = 0, iconY = 0; // top-left of the icon
};
INFO_TIP_SHAPE InfoTipShape(int32_t textWidth, int32_t textHeight, int32_t iconWidth,
                            int32_t iconHeight, int32_t stemStyle);
// The window's top-left for an anchor point: right edge 12 right of it,
// bottom 10 below it.
TIP_POINT InfoTipOrigin(TIP_POINT anchor, const INFO_TIP_SHAPE& shape);
// The icon size the tip takes: twice the hot spot, each taken modulo 128.
int32_t InfoTipIconExtent(int32_t hotSpot);

// Where a message popup anchors over a client area of width x height (or the
// work area): ((w + 288) / 2, (h - 80) / 2), rounding toward zero.
TIP_POINT PopupAnchor(int32_t width, int32_t height);

// Popup hint: its life in 50-ms ticks for a time in ms (2 below 100 ms).
int32_t PopupHintLifeTicks(int32_t ms);
// One tick: counts while below the life; true on the tick that finds the life
// reached (the hint then closes).
bool PopupHintTick(int32_t& counter, int32_t life);
// The hint's box for its widest line and total line height, over a parent
// whose window centre is (centreX, centreY) and whose client area is
// clientWidth wide: centred, moved by (dx, dy), kept from the left edge and
// pulled left so it ends inside the client area.
struct HINT_BOX {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
HINT_BOX PopupHintBox(int32_t widestLine, int32_t totalHeight, int32_t centreX, int32_t centreY,
                      int32_t clientWidth, int32_t dx, int32_t dy);
// The hint's fill colour (0x00BBGGRR) for its flags: bit 0 white, bit 1 red,
// bit 2 light blue, none yellow; the lowest set bit wins.
uint32_t PopupHintColor(uint32_t flags);

} // namespace meridal
