#include "mainwindow/MessagePopups.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Console.h"
#include "mainwindow/core/Priority.h"

namespace {

// A notice that goes at the first click.
class PopupLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent*) override { close(); }
};

} // namespace

int PopupMsg_Ex(QWidget* owner, int icon, int ms, const QString& text) {
    (void)icon; // the notices carry no picture of their own here
    if (fTerminateApplication)
        return 0;
    auto* tip = new PopupLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    tip->setObjectName("PopupMsg");
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->setFrameStyle(QFrame::Box | QFrame::Plain);
    tip->setMargin(8);
    tip->setText(text);
    tip->adjustSize();
    // The anchor lies right of and below the middle; the notice sits above
    // and left of it.
    QPoint anchor;
    if (owner && owner->width() > 0) {
        anchor = owner->mapToGlobal(QPoint((owner->width() + 288) / 2, (owner->height() - 80) / 2));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        anchor = area.topLeft() + QPoint((area.width() + 288) / 2, (area.height() - 80) / 2);
    }
    tip->move(anchor - QPoint(tip->width(), tip->height()));
    tip->show();
    if (ms > 0)
        QTimer::singleShot(ms, tip, &QWidget::close);
    return static_cast<int>(text.size());
}
