/*
 * Turns a printf-style message into a balloon request. The public functions check whether notices
 * are allowed now, format the text and pass it to Show, which works out the anchor and hands the
 * request to the installed factory or else to a real TXInfoTip. The return value counts the
 * formatted text, whether or not a balloon appeared.
 */
#include "foundation/ui/MessagePopups.h"

#include <cstdarg>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Console.h"
#include "foundation/TipGeometry.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/MainWindowWidget.h"

namespace {

constexpr int kMaxNoticeText = 32767;

meridal::InfoTipFactory& Factory() {
    static meridal::InfoTipFactory factory;
    return factory;
}

QString Format(const char* format, va_list args) {
    if (!format)
        return {};
    QString text = QString::vasprintf(format, args);
    // Cut here, before the count is taken, so no function returns more than 32767.
    if (text.size() > kMaxNoticeText)
        text.truncate(kMaxNoticeText);
    return text;
}

// The anchor over owner's client area, or over the screen's work area.
QPoint Anchor(QWidget* owner) {
    // An owner without any area has no middle to stand on and falls through to the screen.
    if (owner && owner->width() > 0 && owner->height() > 0) {
        const auto a = meridal::PopupAnchor(owner->width(), owner->height());
        return owner->mapToGlobal(QPoint(a.x, a.y));
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const auto a = meridal::PopupAnchor(area.width(), area.height());
        // PopupAnchor works from the size alone, so the corner is added; the work area need not
        // start at 0, 0 when a panel takes the top or left edge.
        return area.topLeft() + QPoint(a.x, a.y);
    }
    return {};
}

int Show(QWidget* owner, int icon, int ms, QPoint shift, const QString& text) {
    meridal::INFO_TIP_REQUEST r;
    r.owner = owner;
    r.text = text;
    r.ms = ms;
    r.icon = icon;
    // A shift of 20, -30 moves an anchor at 800, 400 to 820, 370.
    r.anchor = Anchor(owner) + shift;
    if (Factory()) {
        Factory()(r);
    } else {
        // The balloon deletes itself when it closes; nothing keeps it.
        new TXInfoTip(r.owner, r.stemStyle, r.text, r.ms, &r.anchor, true,
                      meridal::LoadNoticeIcon(r.icon));
    }
    // The full length, though the balloon keeps less: a text of 5000 characters returns 5000 and
    // shows 4095.
    return static_cast<int>(text.size());
}

// The notices over a given window (or the screen), moved by shift.
int FormatAndShow(QWidget* owner, int icon, int ms, QPoint shift, const char* format,
                  va_list args) {
    // Tested before formatting, so the arguments are not read at all while the program closes.
    if (fTerminateApplication)
        return 0;
    return Show(owner, icon, ms, shift, Format(format, args));
}

} // namespace

void meridal::SetInfoTipFactory(InfoTipFactory factory) {
    Factory() = std::move(factory);
}

int PopupMsg(int icon, int ms, const char* format, ...) {
    if (fTerminateApplication || IsFormProcessVisible())
        return 0;
    va_list args;
    va_start(args, format);
    const QString text = Format(format, args);
    va_end(args);
    QWidget* main = meridal::MainWindowWidget();
    // Comes after the formatting, because the caller gets the count even with no window to show
    // the notice over.
    if (!main)
        return static_cast<int>(text.size());
    return Show(main, icon, ms, {}, text);
}

int PopupMsg_Ex(QWidget* owner, int icon, int ms, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = FormatAndShow(owner, icon, ms, {}, format, args);
    va_end(args);
    return count;
}

int PopupMsg_Ex2(QWidget* owner, int icon, int ms, int dx, int dy, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int count = FormatAndShow(owner, icon, ms, {dx, dy}, format, args);
    va_end(args);
    return count;
}

// The text never passes through a format, so a percent sign in it is shown as it stands.
int PopupMsg_Ex(QWidget* owner, int icon, int ms, const QString& text) {
    if (fTerminateApplication)
        return 0;
    return Show(owner, icon, ms, {}, text.left(kMaxNoticeText));
}
