/*
 * Saves a form's place under a section of the settings and puts it back, corrected for the screen
 * in use now. Both readers take the same path: fetch the stored values, limit the size to the
 * screen, raise it to the form's minimum, then shift the position if the right or bottom edge runs
 * over. The size has to be final before the position is corrected, since the shift is worked out
 * from it.
 */
#include "foundation/ui/FormBounds.h"

#include <algorithm>

#include <QWidget>

#include "foundation/Settings.h"

namespace {
// The window manager adds a title bar and borders around the client area;
// what a window has of the screen is its client area plus these.
constexpr int32_t kFrameWidth = 16, kFrameHeight = 40;

// A client area no larger than the screen less a frame: whatever was stored
// (a larger screen, a window that once ran off this one), the whole window,
// title bar to status bar, opens on the screen.
void FitInScreen(int32_t screenW, int32_t screenH, int32_t* width, int32_t* height) {
    // On a 1920 x 1080 screen the client area may be at most 1904 x 1040; a screen size of 0 sets
    // no limit.
    if (screenW > kFrameWidth)
        *width = std::min(*width, screenW - kFrameWidth);
    if (screenH > kFrameHeight)
        *height = std::min(*height, screenH - kFrameHeight);
}

// Runs after the screen limit, so a form's minimum size wins even where the screen is smaller.
void ApplyMinimum(const QWidget* form, int32_t* width, int32_t* height) {
    if (form->minimumWidth() > 0 && form->minimumWidth() > *width)
        *width = form->minimumWidth();
    if (form->minimumHeight() > 0 && form->minimumHeight() > *height)
        *height = form->minimumHeight();
}

void Apply(QWidget* form, int32_t left, int32_t top, int32_t width, int32_t height) {
    // move() places the frame and resize() sets the client area, matching the x(), y(), width()
    // and height() that were saved.
    form->move(left, top);
    form->resize(width, height);
}
} // namespace

int WriteDefaultBounds(QWidget* form, const char* section) {
    if (!form || !section)
        return 1;
    return SetFormBounds(section, form->x(), form->y(), form->width(), form->height());
}

int ReadDefaultBounds(QWidget* form, const char* section, bool fullScreen) {
    if (!form || !section)
        return 0;
    int32_t screenW = 0, screenH = 0;
    meridal::FullScreenClientSize(&screenW, &screenH);
    int32_t left = 0, top = 0, width = 0, height = 0;
    if (fullScreen) {
        GetFormBounds(section, &left, &top, &width, &height, screenW, screenH);
    } else {
        GetFormBounds(section, &left, &top, &width, &height, 0, 0);
        // Has to come before the minimum is applied, which could turn a missing size into a usable
        // one.
        if (width == 0 && height == 0)
            return 0;
    }
    FitInScreen(screenW, screenH, &width, &height);
    ApplyMinimum(form, &width, &height);
    // With a screen 1920 wide, left 1500 and width 800 reach 2300, so left becomes (1920 - 800) /
    // 2 = 560.
    if (left + width > screenW)
        left = std::max((screenW - width) / 2, 0);
    if (top + height > screenH)
        top = std::max((screenH - height) / 2, 0);
    if (width <= 64 || height <= 64)
        return 0;
    Apply(form, left, top, width, height);
    return 1;
}

int ReadDefaultBounds_Ex(QWidget* form, const char* section, QWidget* parent) {
    if (!form || !section)
        return 0;
    int32_t screenW = 0, screenH = 0;
    meridal::FullScreenClientSize(&screenW, &screenH);
    int32_t left = 0, top = 0, width = 0, height = 0;
    GetFormBounds(section, &left, &top, &width, &height, 0, 0);
    if (width == 0 && height == 0)
        return 0;
    FitInScreen(screenW, screenH, &width, &height);
    ApplyMinimum(form, &width, &height);
    // The same 1500 + 800 on 1920 gives left 1120 here, flush with the right edge.
    if (left + width > screenW)
        left = std::max(screenW - width, 0);
    if (top + height > screenH)
        top = std::max(screenH - height, 0);
    if (parent) {
        // Tested after the screen, so the parent's limits have the last word.
        if (left + width > parent->width())
            left = std::max(parent->width() - width, 0);
        if (top + height > parent->height())
            top = std::max(parent->height() - height, 0);
    }
    if (width <= 64 || height <= 64)
        return 0;
    Apply(form, left, top, width, height);
    return 1;
}

void FitToScreen(QWidget* form, int32_t wantedWidth, int32_t wantedHeight) {
    if (!form)
        return;
    int32_t screenW = 0, screenH = 0;
    meridal::FullScreenClientSize(&screenW, &screenH);
    // Without a screen size the wanted one stands. On 1366 x 768 a wanted 900 x 900 becomes 900 x
    // 728.
    int32_t width = screenW > 0 ? std::min(wantedWidth, screenW - kFrameWidth) : wantedWidth;
    int32_t height = screenH > 0 ? std::min(wantedHeight, screenH - kFrameHeight) : wantedHeight;
    ApplyMinimum(form, &width, &height);
    form->resize(width, height);
}
