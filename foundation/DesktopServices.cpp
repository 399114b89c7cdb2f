/*
 * Connects the foundation to Qt's cursor, document opener and screen. InstallDesktopServices hands
 * over the first two as callbacks, while FullScreenClientSize is called directly and supplies
 * GetFormBounds with default sizes.
 */
#include "foundation/DesktopServices.h"

#include <atomic>
#include <cstdint>

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "foundation/BusyCursor.h"
#include "foundation/Settings.h"
#include "foundation/SingleInstance.h"

namespace {
std::atomic<int32_t> screenWidthOverride{0};
std::atomic<int32_t> screenHeightOverride{0};

// Qt stacks override cursors, so each call with true needs a later one with false, or the wait
// cursor stays.
void DisplayWait(bool wait) {
    // Only an application with a GUI has cursors (tests run a core one).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (wait)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}
} // namespace

void meridal::InstallDesktopServices() {
    SetWaitCursorDisplay(&DisplayWait);
    SetUrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

void meridal::FullScreenClientSize(int32_t* width, int32_t* height) {
    int32_t w = screenWidthOverride.load();
    int32_t h = screenHeightOverride.load();
    // The override counts only when both sides are positive, so setting 0 x 0 brings back the real
    // screen. Without a GUI application or a screen the result is 0 x 0.
    if (w <= 0 || h <= 0) {
        w = h = 0;
        if (qGuiApp) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                w = area.width();
                h = area.height();
            }
        }
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void meridal::SetFullScreenClientSize(int32_t width, int32_t height) {
    screenWidthOverride.store(width);
    screenHeightOverride.store(height);
}

int GetFormBounds(const char* section, int32_t* left, int32_t* top, int32_t* width, int32_t* height,
                  int32_t defaultWidth, int32_t defaultHeight) {
    // A negative default stands for the screen's size on that side: with defaults -1 and 600 on a
    // usable area of 1920 x 1040, the fallbacks are 1920 and 600.
    int32_t screenW = 0, screenH = 0;
    if (defaultWidth < 0 || defaultHeight < 0)
        meridal::FullScreenClientSize(&screenW, &screenH);
    if (left)
        *left = GetInt_INI(section, "Left", 0);
    if (top)
        *top = GetInt_INI(section, "Top", 0);
    if (width)
        *width = GetInt_INI(section, "Width", defaultWidth < 0 ? screenW : defaultWidth);
    if (height)
        *height = GetInt_INI(section, "Height", defaultHeight < 0 ? screenH : defaultHeight);
    return 1;
}
