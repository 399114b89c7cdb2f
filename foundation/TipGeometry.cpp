/*
 * Computes size and position of the balloon tip and the popup hint by integer arithmetic on the
 * caller's measurements. InfoTipShape lays the balloon out in window coordinates, and
 * InfoTipOrigin then places that window at an anchor. The hint keeps no state here: its tick
 * counter belongs to the caller.
 */
#include "foundation/TipGeometry.h"

namespace meridal {

INFO_TIP_SHAPE InfoTipShape(int32_t textWidth, int32_t textHeight, int32_t iconWidth,
                            int32_t iconHeight, int32_t stemStyle) {
    INFO_TIP_SHAPE s;
    int32_t h = textHeight;
    int32_t textOffset = 0, iconOffset = 0;
    // An icon taller than the text sets the height and the text is shifted down: text 16 and icon
    // 32 without a top stem give box height 46, textY 13 and iconY 8. Without text both offsets
    // stay 0.
    if (iconHeight > h) {
        if (h > 0) {
            textOffset = (iconHeight - h) / 2;
            iconOffset = -5;
        }
        h = iconHeight + 4;
    }
    const bool icon = iconWidth > 0 || iconHeight > 0;
    // The 17 is 6 left of the icon, 5 between icon and text, and 6 on the right.
    s.boxWidth = icon ? textWidth + iconWidth + 17 : textWidth + 12;
    s.boxHeight = h + 10;
    const int32_t W = s.boxWidth, H = s.boxHeight;
    s.hasStem = true;
    switch (stemStyle) {
    case 0:
        s.stem[0] = {W - 12, H - 10};
        s.stem[1] = {W - 12, H + 15};
        s.stem[2] = {W - 37, H - 10};
        break;
    case 1:
        s.stem[0] = {24, H - 10};
        s.stem[1] = {24, H + 15};
        s.stem[2] = {-1, H - 10};
        break;
    case 2:
        s.stem[0] = {36, 0};
        s.stem[1] = {36, 25};
        s.stem[2] = {11, 20};
        s.boxTop = 20;
        break;
    case 3:
        s.stem[0] = {W - 36, 0};
        s.stem[1] = {W - 36, 25};
        s.stem[2] = {W - 11, 20};
        s.boxTop = 20;
        break;
    default:
        s.hasStem = false;
        break;
    }
    s.windowWidth = W;
    s.windowHeight = H + 25 + s.boxTop;
    s.textX = icon ? iconWidth + 11 : 6;
    s.textY = 5 + textOffset + s.boxTop;
    s.iconX = 6;
    s.iconY = 5 + textOffset + iconOffset + s.boxTop;
    return s;
}

TIP_POINT InfoTipOrigin(TIP_POINT anchor, const INFO_TIP_SHAPE& shape) {
    // For stem style 0 this puts the stem's tip, (W - 12, H + 15) in the window, exactly on the
    // anchor.
    return {anchor.x - shape.windowWidth + 12, anchor.y - shape.windowHeight + 10};
}

int32_t InfoTipIconExtent(int32_t hotSpot) {
    return 2 * (hotSpot % 128);
}

TIP_POINT PopupAnchor(int32_t width, int32_t height) {
    return {(width + 288) / 2, (height - 80) / 2};
}

int32_t PopupHintLifeTicks(int32_t ms) {
    return ms < 100 ? 2 : ms / 50;
}

bool PopupHintTick(int32_t& counter, int32_t life) {
    // A life of 2 counts on two ticks and returns true on the third.
    if (counter < life) {
        ++counter;
        return false;
    }
    return true;
}

HINT_BOX PopupHintBox(int32_t widestLine, int32_t totalHeight, int32_t centreX, int32_t centreY,
                      int32_t clientWidth, int32_t dx, int32_t dy) {
    HINT_BOX b;
    b.width = widestLine + 4;
    b.height = totalHeight + 3;
    b.x = centreX - (b.width + 3) / 2 + dx;
    if (b.x < 0)
        b.x = 0;
    if (b.x + widestLine + 3 >= clientWidth)
        b.x = clientWidth - widestLine - 3;
    b.y = centreY - (b.height + 3) / 2 + dy;
    return b;
}

uint32_t PopupHintColor(uint32_t flags) {
    if (flags & 1)
        return 0xFFFFFF;
    if (flags & 2)
        return 0x0000FF;
    if (flags & 4)
        return 0xFF8080;
    return 0x00FFFF;
}

} // namespace meridal
