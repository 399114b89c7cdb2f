/*
 * Shows one short-lived text box as a child widget over a parent window and takes it down again.
 * CreatePopupHintWindow ends the hint that stands, stores the new text, colour flags and life in
 * the module values, sizes the box from the measured lines and shows it; painting and the timer
 * then read those values back. A used-up life, a key press, a mouse move over the box and
 * UnInstallPopupHint all end in Finish, which gives up hWndPopupHint at once and leaves the
 * deletion to the event loop.
 */
#include "foundation/ui/PopupHint.h"

#include <cstdarg>
#include <limits>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "foundation/BusyCursor.h"
#include "foundation/TipGeometry.h"
#include "foundation/ui/InfoTip.h"

bool fRegisterPopupHintWindow = false;
QWidget* hWndPopupHint = nullptr;
QWidget* hWndActiveParentWindow = nullptr;
uint32_t PopupHintFlags = 0;
QString szPopupHintTitle;
int32_t PopupHintDelayTime = 8;
int32_t PopupHintTimerCounter = 0;

namespace {

QColor FromColorRef(uint32_t c) {
    // The lowest byte is red, the reverse of a QRgb: 0x0000FF becomes pure red.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

class PopupHintWidget : public QWidget {
public:
    explicit PopupHintWidget(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("MeridPopupHint"));
        setAttribute(Qt::WA_DeleteOnClose);
        setEnabled(false);
        PopupHintTimerCounter = 0;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [] { meridal::PopupHintTimerTick(); });
        timer.start();
        // Disabled, the hint gets no input itself: keys anywhere and moves
        // over it are watched at the application.
        qApp->installEventFilter(this);
    }
    ~PopupHintWidget() override {
        timer.stop();
        // A destroyed parent takes the hint with it without Finish. The comparison keeps a hint
        // that is deleted late from clearing the pointer to its successor.
        if (hWndPopupHint == this)
            hWndPopupHint = nullptr;
        PopupHintTimerCounter = 0;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        const bool key = e->type() == QEvent::KeyPress;
        bool move = false;
        if (e->type() == QEvent::MouseMove && isVisible()) {
            const auto* m = static_cast<QMouseEvent*>(e);
            // The move was sent to another widget, so its local position is in that widget's
            // coordinates; the global one is mapped into the box instead.
            move = rect().contains(mapFromGlobal(m->globalPosition().toPoint()));
        }
        if ((key || move) && !fIdleLoop_Ex)
            Finish();
        // False passes the event on, so the key that ends the hint still does its own work.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), FromColorRef(meridal::PopupHintColor(PopupHintFlags)));
        p.setPen(Qt::black);
        // A one-pixel outline reaches one pixel past the rectangle's width and height; without the
        // -1 its right and bottom edges would fall outside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setFont(font());
        int y = 1;
        for (const QString& line : szPopupHintTitle.split(QLatin1Char('\n'))) {
            const QSize extent = meridal::MeasureText(line, font());
            p.drawText(QRect(1, y, qMax(extent.width(), 1), qMax(extent.height(), 1)),
                       Qt::AlignLeft | Qt::AlignTop, line);
            y += extent.height();
        }
    }

public:
    void Finish() {
        // The object lives on until deleteLater is served, so the filter and the timer go first
        // and can't finish it a second time meanwhile.
        qApp->removeEventFilter(this);
        timer.stop();
        if (hWndPopupHint == this)
            hWndPopupHint = nullptr;
        hide();
        deleteLater();
    }
    QTimer timer;
};

void DestroyHint() {
    if (auto* hint = static_cast<PopupHintWidget*>(hWndPopupHint))
        hint->Finish();
    hWndPopupHint = nullptr;
}

} // namespace

namespace meridal {
void PopupHintTimerTick() {
    auto* hint = static_cast<PopupHintWidget*>(hWndPopupHint);
    if (!hint)
        return;
    if (PopupHintTick(PopupHintTimerCounter, PopupHintDelayTime))
        hint->Finish();
}
} // namespace meridal

bool InstallPopupHint() {
    fRegisterPopupHintWindow = true;
    return true;
}

bool UnInstallPopupHint() {
    PopupHintTimerCounter = std::numeric_limits<int32_t>::max();
    DestroyHint();
    return true;
}

void ClosePopupHintWindow() {
    UnInstallPopupHint();
}

bool IsPopupHint() {
    return hWndPopupHint != nullptr;
}

QWidget* CreatePopupHintWindow(QWidget* parent, uint32_t flags, int dx, int dy, int ms,
                               const QString& text) {
    // A refused call leaves a standing hint untouched. An empty text that is not null is accepted.
    if (!parent || text.isNull())
        return nullptr;
    InstallPopupHint();
    DestroyHint();
    PopupHintFlags = flags;
    szPopupHintTitle = text.left(1023);
    PopupHintDelayTime = meridal::PopupHintLifeTicks(ms);
    auto* hint = new PopupHintWidget(parent);
    int widest = 0, total = 0;
    for (const QString& line : szPopupHintTitle.split(QLatin1Char('\n'))) {
        const QSize extent = meridal::MeasureText(line, hint->font());
        widest = qMax(widest, extent.width());
        total += extent.height();
    }
    const meridal::HINT_BOX box = meridal::PopupHintBox(
        widest, total, parent->width() / 2, parent->height() / 2, parent->width(), dx, dy);
    hint->setGeometry(box.x, box.y, box.width, box.height);
    hWndPopupHint = hint;
    hWndActiveParentWindow = parent;
    hint->raise();
    hint->show();
    return hint;
}

int PopupHintWindow(QWidget* parent, uint32_t flags, int dx, int dy, int ms, const char* format,
                    ...) {
    if (!format)
        return 0;
    va_list args;
    va_start(args, format);
    QString text = QString::vasprintf(format, args);
    va_end(args);
    if (text.size() > 32767)
        text.truncate(32767);
    CreatePopupHintWindow(parent, flags, dx, dy, ms, text);
    // The length counts the formatted text even where the hint keeps only 1,023 characters of it,
    // or a null parent means that nothing is shown.
    return static_cast<int>(text.size());
}
