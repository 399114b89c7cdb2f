/*
 * Wraps small Qt calls for windows and holds two kinds of state that other threads touch. The Ctrl
 * flag is an atomic that an event filter on the application object writes and IsControlKeyDown
 * reads, so no key or mouse event reaches it until InstallControlKeyWatch has run. The power
 * functions work in pairs: the Disable call takes a hold through the desktop bus table and stores
 * its handle, and the Enable call gives that same handle back. One mutex guards both handles.
 */
#include "foundation/WindowFunctions.h"

#include <mutex>

#include <unistd.h>

#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QRect>
#include <QString>
#include <QVariant>

#include "foundation/DebugLog.h"
#include "platform/DesktopBus.h"

bool fPowerManagementDisplayAlwaysOn = true;
bool fPowerManagementScreensaverAlwaysOff = true;
std::atomic<bool> fVistaSleepModeDisabled{false};
std::atomic<int32_t> fScreenSaverState{0};
bool fGestureReady = false;

namespace {
std::atomic<bool> controlDown{false};

// Null without an application object or when it is a plain QCoreApplication, as in a console test;
// the cast checks this before QGuiApplication::clipboard() is called.
QClipboard* Clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}
} // namespace

bool CopyText2Clipboard(QObject*, const char* text) {
    QClipboard* clipboard = Clipboard();
    if (!text || !clipboard)
        return false;
    clipboard->setText(QString::fromUtf8(text));
    return true;
}

bool CopyBitmap2Clipboard(QObject*, const QImage& image) {
    QClipboard* clipboard = Clipboard();
    if (image.isNull() || !clipboard)
        return false;
    clipboard->setImage(image);
    return true;
}

namespace {
// Builds the dynamic property's name from the index: index -21 gives "meridalLong64_-21". Setter
// and getter must both use it, or stored values are not found again.
QByteArray LongName(int32_t index) {
    return QByteArray("meridalLong64_") + QByteArray::number(index);
}
} // namespace

bool SetWindowLong64(QObject* window, int32_t index, uint64_t value) {
    if (!window)
        return false;
    window->setProperty(LongName(index).constData(), QVariant::fromValue<qulonglong>(value));
    return true;
}

uint64_t GetWindowLong64(QObject* window, int32_t index) {
    if (!window)
        return 0;
    // An index that was never set yields an invalid QVariant, which converts to 0, so callers
    // cannot tell it from a stored 0.
    return window->property(LongName(index).constData()).toULongLong();
}

// Without an override cursor the shape before counts as the arrow, so asking for the arrow then
// changes nothing.
Qt::CursorShape SetCursor_Ex(Qt::CursorShape shape) {
    const QCursor* current = QGuiApplication::overrideCursor();
    const Qt::CursorShape before = current ? current->shape() : Qt::ArrowCursor;
    if (before == shape)
        return before;
    // Qt keeps override cursors on a stack. Replacing the top entry instead of pushing another
    // keeps repeated calls from growing it.
    if (current)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
    return before;
}

// The width grows by twice dx and the height by twice dy: a 10 by 10 rectangle with dx 3 and dy 1
// becomes 16 by 12. Negative values shrink it.
void ExpandRECT(QRect* rect, int32_t dx, int32_t dy) {
    if (rect)
        rect->adjust(-dx, -dy, dx, dy);
}

void GetTextExtent_W(const QFont& font, const char16_t* text, int32_t* height, int32_t* width) {
    int32_t h = 0, w = 0;
    if (text && *text) {
        const QFontMetrics metrics(font);
        const QString s = QString::fromUtf16(text);
        // The height is the font's line height, whatever the characters are; only the width
        // depends on the text.
        h = metrics.height();
        w = metrics.horizontalAdvance(s);
    }
    // Either output may be null when the caller needs just one of the two sizes.
    if (height)
        *height = h;
    if (width)
        *width = w;
}

void meridal::SetControlKeyDown(bool down) {
    controlDown.store(down);
}

bool IsControlKeyDown() {
    return controlDown.load();
}

bool LimitSwitchCheckOnly() {
    return IsControlKeyDown();
}

namespace {
// Follows Ctrl through the application's input events, so that threads which
// cannot ask the window system still see it.
class ControlKeyFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Key and mouse events both carry the modifier state, so a Ctrl change missed by one is
        // corrected by the next event of either kind.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto* key = static_cast<QKeyEvent*>(event);
            bool down = (key->modifiers() & Qt::ControlModifier) != 0;
            // The Ctrl key's own event carries the state from before it.
            if (key->key() == Qt::Key_Control)
                down = event->type() == QEvent::KeyPress;
            meridal::SetControlKeyDown(down);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            meridal::SetControlKeyDown(
                (static_cast<QInputEvent*>(event)->modifiers() & Qt::ControlModifier) != 0);
            break;
        case QEvent::ApplicationDeactivate:
            // A release while another program has the keyboard goes unseen.
            meridal::SetControlKeyDown(false);
            break;
        default:
            break;
        }
        // The event is only observed: the base class returns false, so it still goes on to its
        // receiver.
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void InstallControlKeyWatch() {
    // One filter per application object; it goes with the application.
    static QPointer<QObject> installed;
    // The filter is a child of the application and dies with it, which clears the QPointer. A
    // later application object therefore gets a filter of its own, while a second call for the
    // same one returns early.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || (installed && installed->parent() == app))
        return;
    installed = new ControlKeyFilter(app);
    app->installEventFilter(installed);
}

int32_t IsTouchScreenEnabled() {
    int32_t points = 0;
    // Takes the largest count of one touch screen, not the sum: screens with 5 and 10 points give
    // 10. Touch pads are passed over.
    for (const QInputDevice* d : QInputDevice::devices())
        if (d->type() == QInputDevice::DeviceType::TouchScreen)
            if (const auto* p = qobject_cast<const QPointingDevice*>(d))
                points = std::max(points, static_cast<int32_t>(p->maximumPoints()));
    ErrorPrintf("SM_MAXIMUMTOUCHES=%i GestureReady=%i\r\n", points, fGestureReady ? 1 : 0);
    return points;
}

namespace {
std::mutex powerMutex;
// Descriptor of the held logind inhibitor, or -1 for none. The hold lasts as long as the
// descriptor stays open.
int sleepInhibitor = -1;
// Cookie the screen saver service gave for the hold, needed to release it; 0 means none is held.
uint32_t saverCookie = 0;
const char* const kWho = "Meridal";
const char* const kWhy = "The machine is executing a program";
} // namespace

void DisableVistaSleepMode() {
    std::lock_guard<std::mutex> lock(powerMutex);
    if (fVistaSleepModeDisabled)
        return;
    const auto& inhibit = meridal::platform::GetDesktopBus().inhibit;
    // "idle" keeps the session from blanking and locking the display.
    const char* what = fPowerManagementDisplayAlwaysOn ? "sleep:idle" : "sleep";
    sleepInhibitor = inhibit ? inhibit(what, kWho, kWhy, "block") : -1;
    if (sleepInhibitor < 0)
        ErrorPrintf("No logind inhibitor: the computer may sleep during the program\n");
    // Set even when no inhibitor was obtained, so repeated calls neither ask nor log again until
    // EnableVistaSleepMode resets it.
    fVistaSleepModeDisabled = true;
}

void EnableVistaSleepMode() {
    std::lock_guard<std::mutex> lock(powerMutex);
    if (!fVistaSleepModeDisabled)
        return;
    // Closing the descriptor is what releases the inhibitor. It is then reset to -1 so that the
    // same number, perhaps reused by another file, is not closed twice.
    if (sleepInhibitor >= 0)
        ::close(sleepInhibitor);
    sleepInhibitor = -1;
    fVistaSleepModeDisabled = false;
}

void DisableScreenSaver() {
    if (!fPowerManagementScreensaverAlwaysOff)
        return;
    std::lock_guard<std::mutex> lock(powerMutex);
    // A cookie is already held; asking again would overwrite it, and the first hold could no
    // longer be released.
    if (saverCookie != 0)
        return;
    const auto& bus = meridal::platform::GetDesktopBus();
    // A saver that answers is one that would start during the run; whether it
    // shows at this moment does not matter.
    const int active = bus.screenSaverActive ? bus.screenSaverActive() : -1;
    // A negative answer, or no query function at all, counts as no saver. The cookie stays 0, so
    // the next call asks again.
    fScreenSaverState = active >= 0 ? 1 : 0;
    if (active < 0)
        return;
    saverCookie = bus.screenSaverInhibit ? bus.screenSaverInhibit(kWho, kWhy) : 0;
    if (saverCookie == 0) {
        ErrorPrintf("The screen saver refused to be held off\n");
        // Back to 0 because nothing is held, which makes EnableScreenSaver return without a
        // release call.
        fScreenSaverState = 0;
    }
}

void EnableScreenSaver() {
    // The option is not asked again: a saver held off is always let go, even
    // when the option was switched off while the program ran.
    std::lock_guard<std::mutex> lock(powerMutex);
    if (fScreenSaverState != 1)
        return;
    const auto& unInhibit = meridal::platform::GetDesktopBus().screenSaverUnInhibit;
    if (saverCookie != 0 && unInhibit)
        unInhibit(saverCookie);
    saverCookie = 0;
    fScreenSaverState = 0;
}
