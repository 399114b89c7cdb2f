// The status bar's drawn panels, the information memo, the contour warnings
// and the machine notice over the drawing surface.
//
// Thread safety: main thread only.

// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include "mainwindow/FormCNC.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStatusBar>

#include "foundation/ColorMap.h"
#include "foundation/Console.h"
#include "mainwindow/FormPaint.h"
#include "foundation/ui/MessagePopups.h"
#include "foundation/ui/TextViewer.h"
#include "appcore/ModuleHooks.h"
#include "appcore/StatusInfo.h"
#include "meridal_version.h"

namespace {

using meridal::CallHook;

// A minimum that InitContourWarningInfo sets on panel 0; the layout may still make the panel
// wider.
constexpr int kWarningPanelWidth = 120; // pixels
constexpr int kLimitPanelWidth = 24;    // pixels
constexpr int kMessageIconSize = 32;    // pixels
constexpr int kCloseSize = 12;          // pixels

// Red sits in the low byte, so 0x0000A0FF gives red 255, green 160, blue 0.
QColor FromColorRef(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Our own small pictures in place of the image lists: a disc, a square or a
// triangle in a colour that tells the state.
void DrawPicture(QPainter& p, const QRect& r, const QColor& colour, int shape) {
    // The painter is shared with the caller, so its pen, brush and hints are saved here and put
    // back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(colour);
    // The inset keeps the one-pixel outline and its smoothed edge inside r; a 16-pixel square
    // leaves a 13-pixel shape.
    const QRectF box = QRectF(r).adjusted(1.5, 1.5, -1.5, -1.5);
    if (shape == 0) {
        p.drawEllipse(box);
    } else if (shape == 1) {
        p.drawRect(box);
    } else {
        QPainterPath tri;
        tri.moveTo(box.center().x(), box.top());
        tri.lineTo(box.bottomRight());
        tri.lineTo(box.bottomLeft());
        tri.closeSubpath();
        p.drawPath(tri);
    }
    p.restore();
}

// ImageListMenu's warning pictures: 17 warnings, 18 clean, 19 no information.
void DrawMenuImage(QPainter& p, int index, const QRect& r) {
    if (index == 17)
        DrawPicture(p, r, QColor(255, 160, 0), 2);
    else if (index == 18)
        DrawPicture(p, r, QColor(0, 170, 0), 0);
    else
        DrawPicture(p, r, QColor(160, 160, 160), 0);
}

// ImageListLS: 1 a limit switch, 2 the probe, 3 both.
void DrawLimitImage(QPainter& p, int index, const QRect& r) {
    static const QColor colours[4] = {Qt::transparent, Qt::red, Qt::yellow, QColor(0, 120, 255)};
    // The mask keeps the lookup inside the four-entry table whatever index comes in. Entry 0 has a
    // transparent fill but would still get the black outline, so the caller skips index 0.
    DrawPicture(p, r, colours[index & 3], 1);
}

// ImageListMessage: 0 error, 1 waiting, 2 information, 4 warning.
void DrawMessageImage(QPainter& p, int index, const QRect& r) {
    switch (index) {
    case 0:
        DrawPicture(p, r, Qt::red, 0);
        break;
    case 1:
        DrawPicture(p, r, QColor(0, 120, 255), 0);
        break;
    case 2:
        DrawPicture(p, r, QColor(0, 170, 0), 0);
        break;
    // Index 4 lands here, and so does any index without a case of its own.
    default:
        DrawPicture(p, r, QColor(255, 160, 0), 2);
        break;
    }
}

// Paints and presses of the drawn panels, the notice and the memo's keys
// go to the window's handlers.
class StatusEvents : public QObject {
public:
    explicit StatusEvents(TFormCNC* form) : QObject(form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        // Only panels 0 and 4 are drawn by hand; the other status panels keep their own painting.
        for (int panel : {0, 4}) {
            if (watched != form_->StatusPanels[panel])
                continue;
            if (type == QEvent::Paint) {
                // Qt allows painting on a widget only during its paint event, and the filter runs
                // inside that event's delivery. Returning true afterwards keeps the panel's own
                // paint from drawing over the result.
                QPainter painter(form_->StatusPanels[panel]);
                form_->StatusBarDrawPanel(painter, panel, form_->StatusPanels[panel]->rect());
                return true;
            }
            if (type == QEvent::MouseButtonPress) {
                const auto* e = static_cast<QMouseEvent*>(event);
                form_->StatusBarMouseDown(panel, static_cast<int>(e->position().x()));
                return true;
            }
        }
        if (watched == form_->PaintBoxMessage && type == QEvent::Paint) {
            QPainter painter(form_->PaintBoxMessage);
            form_->PaintBoxMessagePaint(painter);
            return true;
        }
        // The resize is not consumed, so the frame still gets it after the closing mark has been
        // moved.
        if (watched == form_->PanelMessage && type == QEvent::Resize)
            form_->PanelMessageResize();
        // The children are tested along with the panel, so a press on the icon, the text or the
        // cross hides the notice just as one on the bare frame does.
        if (type == QEvent::MouseButtonPress &&
            (watched == form_->PanelMessage || watched == form_->PaintBoxMessage ||
             watched == form_->TntLabelStatusMessage || watched == form_->ImageMessageClose)) {
            form_->PanelMessageClick();
            return true;
        }
        if (watched == form_->MemoInfo && type == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            form_->MemoInfoKeyDown(key);
            // Only F1 is held back. Other keys go on to the memo, which needs them for scrolling
            // and copying.
            if (key == Qt::Key_F1)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TFormCNC* form_;
};

// The window's one filter, made on first use.
QObject* Events(TFormCNC* f) {
    const QString name = QStringLiteral("StatusEvents");
    if (QObject* e = f->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return e;
    auto* e = new StatusEvents(f);
    e->setObjectName(name);
    return e;
}

} // namespace

// Creates the memo and the notice and hooks panel 4 to the event filter. PanelTools_L, PanelNC_L,
// PanelPaint and the status panels must exist before the call. Panel 0 is left to
// InitContourWarningInfo.
void TFormCNC::BuildStatusControls() {
    QObject* events = Events(this);
    // The memo under the object tree, with the design side's tools.
    MemoInfo = new QPlainTextEdit(PanelTools_L);
    MemoInfo->setObjectName("MemoInfo");
    MemoInfo->setReadOnly(true);
    MemoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Without a box layout the cast gives null and the memo stays a plain child of the panel. The
    // stretch of 1 lets it take spare height.
    if (auto* left = qobject_cast<QBoxLayout*>(PanelTools_L->layout()))
        left->addWidget(MemoInfo, 1);
    MemoInfo->installEventFilter(events);

    // The notice: a framed panel over the drawing surface, raised when shown.
    if (PanelMessage) {
        // An earlier PanelMessage is taken out of its layout and deleted, because the new one must
        // be a child of PanelPaint to float over the drawing.
        if (QLayout* l = PanelNC_L->layout())
            l->removeWidget(PanelMessage);
        delete PanelMessage;
    }
    auto* frame = new QFrame(PanelPaint);
    frame->setObjectName("PanelMessage");
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setAutoFillBackground(true);
    // The panel sits on the desk's panel, whose palette is the desk colour;
    // its own notice colours keep the text readable on any desk colour.
    QPalette notice = QApplication::palette();
    notice.setColor(QPalette::Window, notice.color(QPalette::ToolTipBase));
    notice.setColor(QPalette::WindowText, notice.color(QPalette::ToolTipText));
    frame->setPalette(notice);
    // An explicit hide, so that showing the parent does not bring the notice up with it.
    frame->setVisible(false);
    PanelMessage = frame;
    PaintBoxMessage = new QWidget(frame);
    PaintBoxMessage->setObjectName("PaintBoxMessage");
    // MessageResize reads this position and size back to lay out the text, so moving the icon here
    // moves the label too.
    PaintBoxMessage->setGeometry(4, 4, kMessageIconSize, kMessageIconSize);
    TntLabelStatusMessage = new QLabel(frame);
    TntLabelStatusMessage->setObjectName("TntLabelStatusMessage");
    QFont bold = TntLabelStatusMessage->font();
    bold.setBold(true);
    TntLabelStatusMessage->setFont(bold);
    ImageMessageClose = new QLabel(QStringLiteral("\u00D7"), frame);
    ImageMessageClose->setObjectName("ImageMessageClose");
    ImageMessageClose->setAlignment(Qt::AlignCenter);
    ImageMessageClose->resize(kCloseSize, kCloseSize);
    // The filters go on last because the handlers use all four widgets: a resize of the frame, for
    // one, moves ImageMessageClose.
    for (QWidget* w :
         {static_cast<QWidget*>(frame), PaintBoxMessage,
          static_cast<QWidget*>(TntLabelStatusMessage), static_cast<QWidget*>(ImageMessageClose)})
        w->installEventFilter(events);

    StatusPanels[4]->setMinimumWidth(kLimitPanelWidth);
    StatusPanels[4]->installEventFilter(events);
}

// Hands panel 0 over to StatusBarDrawPanel and brings the two buttons in line with the hooks. A
// button that is not found is skipped, and the result is true either way.
bool TFormCNC::InitContourWarningInfo() {
    // Panel 0 is drawn by the window from here on.
    StatusPanels[0]->clear();
    StatusPanels[0]->setMinimumWidth(kWarningPanelWidth);
    StatusPanels[0]->installEventFilter(Events(this));
    StatusPanels[0]->update();
    const auto& hooks = meridal::GetModuleHooks();
    // The switches are set by name once their buttons exist.
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("TntSpeedButtonProblemDetector"))) {
        // Must come before setChecked, which has no effect on a button that is not checkable.
        b->setCheckable(true);
        b->setChecked(CallHook(hooks.calcProblems, false));
        b->setVisible(true);
    }
    if (auto* b = findChild<QAbstractButton*>(QStringLiteral("TntSpeedButtonFullRubout"))) {
        b->setCheckable(true);
        b->setVisible(true);
        b->setChecked(CallHook(hooks.processFullRubout, false));
    }
    return true;
}

// Stores the list for the popup and the count for panel 0. Only the count shows on the panel, so a
// new text with the same count needs no repaint; StatusBarMouseDown reads the text when the panel
// is pressed.
bool TFormCNC::SetContourWarningInfo(std::string text, int32_t count) {
    auto& s = meridal::ContourWarnings();
    s.ContourWarningInfo = std::move(text);
    s.HasList = true;
    if (count != s.NumberConflictContours) {
        s.NumberConflictContours = count;
        // repaint draws at once, where update would wait for the event loop; the new count shows
        // even if the caller stays busy.
        StatusPanels[0]->repaint();
    }
    return true;
}

bool TFormCNC::ClearContourWarningInfo() {
    auto& s = meridal::ContourWarnings();
    s.ContourWarningInfo.clear();
    s.HasList = false;
    // The panel is redrawn only when the count really drops to 0, so repeated clears do not make
    // it flicker.
    if (s.NumberConflictContours != 0) {
        s.NumberConflictContours = 0;
        StatusPanels[0]->repaint();
    }
    return true;
}

// Asks the buildTextInfo hook for the memo text, the warnings and their count in one call, then
// refreshes the memo and, if needed, panel 0. Without the hook or the memo nothing changes.
void TFormCNC::UpdateTextInfo() {
    const auto& build = meridal::GetModuleHooks().buildTextInfo;
    if (!build || !MemoInfo)
        return;
    std::string memo, warnings;
    int32_t total = 0;
    bool detectorOn = false;
    build(memo, warnings, total, detectorOn);
    QString text = QString::fromUtf8(memo);
    // Line ends are brought to a bare newline before the text goes to the memo.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MemoInfo->setPlainText(text);
    // The stored warnings are updated in the condition itself, so the call must stay even if the
    // repaint is dropped. The warnings text is moved from and must not be used afterwards.
    if (meridal::ApplyContourWarnings(meridal::ContourWarnings(), detectorOn, std::move(warnings),
                                      total))
        StatusPanels[0]->repaint();
}

void TFormCNC::StatusBarDrawPanel(QPainter& painter, int panel, const QRect& rect) {
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(rect, face);
    // The picture is square, at most 16 pixels and at least 1, so a panel squeezed to no height
    // still gives a valid size.
    const int side = std::max(1, std::min(rect.height(), 16));
    if (panel == 4) {
        const int32_t status = meridal::GetModuleHooks().limitSwitchStatus
                                   ? meridal::GetModuleHooks().limitSwitchStatus()
                                   : 0;
        if (const int32_t image = meridal::LimitSwitchImage(status))
            DrawLimitImage(painter, image, QRect(rect.topLeft(), QSize(side, side)));
        return;
    }
    if (panel != 0)
        return;
    const int32_t count = meridal::ContourWarnings().NumberConflictContours;
    if (count > 0)
        painter.fillRect(rect, FromColorRef(color_map[43].color));
    // Centred by height: in a panel 22 pixels high the 16-pixel picture starts 3 pixels down.
    const QRect image(rect.left(), rect.top() + (rect.height() - side) / 2, side, side);
    DrawMenuImage(painter, meridal::WarningPanelImage(count), image);
    // The theme's text colour is used only for a count of 0. A positive count has the coloured
    // fill behind it, where black does not depend on the theme.
    painter.setPen(count == 0 ? palette().color(QPalette::ButtonText) : QColor(Qt::black));
    // With a 16-pixel picture the text starts 24 pixels in for a count of 0 and 18 pixels in
    // otherwise.
    const int gap = count == 0 ? 8 : 2;
    painter.drawText(rect.adjusted(side + gap, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     meridal::WarningPanelText(count));
}

void TFormCNC::StatusBarMouseDown(int panel, int x) {
    // Both edges are excluded: in a panel 120 pixels wide, x from 1 to 119 counts as a press.
    if (panel != 0 || x <= 0 || x >= StatusPanels[0]->width())
        return;
    const QString text = meridal::ContourWarningPopupText(meridal::ContourWarnings());
    if (!text.isEmpty())
        PopupMsg_Ex(this, 13000, 3000, text);
}

void TFormCNC::MemoInfoKeyDown(int key) {
    if (key == Qt::Key_F1 && MemoInfo)
        ShowNotepad(this, MemoInfo->toPlainText(), QStringLiteral("Info"), true, true);
}

// Does nothing while the same code is already on show, so a periodic caller causes no flicker; a
// new text under an unchanged code is therefore not picked up until the notice has been hidden.
void TFormCNC::ShowMessage(const QString& text, uint32_t code) {
    if (code == MessageCode && PanelMessage->isVisible())
        return;
    // Set before any painting, since PaintBoxMessagePaint chooses the icon from this member.
    MessageCode = code;
    TntLabelStatusMessage->setText(text);
    // Must follow setText, because the panel is sized from the label's size hint.
    MessageResize();
    PanelMessage->raise();
    PanelMessage->setVisible(CallHook(meridal::GetModuleHooks().isModeNC, false));
    // The notice may already be visible with another code, and then nothing else would redraw the
    // icon.
    PaintBoxMessage->update();
}

// Turns the machine's state, read through the hooks, into the notice. Outside NC mode it hides the
// notice and asks nothing more; in NC mode BuildMachineMessage picks the text and code, and an
// empty text means there is nothing to tell. A hook that is not set counts as false.
void TFormCNC::ShowMessageProc() {
    if (!fmPaint || !PanelMessage)
        return;
    const auto& hooks = meridal::GetModuleHooks();
    meridal::MACHINE_MESSAGE_STATE s;
    s.modeNC = CallHook(hooks.isModeNC, false);
    if (!s.modeNC) {
        if (PanelMessage->isVisible()) {
            PanelMessage->setVisible(false);
            MessageCode = 0;
        }
        return;
    }
    s.emStop = CallHook(hooks.isEmergencyStop, false);
    s.paused = CallHook(hooks.isPaused, false);
    s.toolChange = CallHook(hooks.isToolChangeInProgress, false);
    s.homing = CallHook(hooks.isHomeInProgress, false);
    s.homingZ = CallHook(hooks.isHomeZInProgress, false);
    const meridal::MACHINE_MESSAGE m = meridal::BuildMachineMessage(s);
    if (!m.text.isEmpty()) {
        ShowMessage(m.text, m.code);
    } else if (PanelMessage->isVisible()) {
        PanelMessage->setVisible(false);
        MessageCode = 0;
    }
}

void TFormCNC::MessageResize() {
    if (!PanelMessage || !fmPaint)
        return;
    const QSize label = TntLabelStatusMessage->sizeHint();
    const meridal::MESSAGE_PANEL_GEOMETRY g = meridal::MessagePanelGeometry(
        PaintBoxMessage->x(), PaintBoxMessage->width(), PaintBoxMessage->height(), label.width(),
        label.height(), fmPaint->x(), fmPaint->y(), fmPaint->width(), fmPaint->height());
    // If this changes the panel's size, the resize event reaches PanelMessageResize, which puts
    // the cross back in the corner.
    PanelMessage->setGeometry(g.left, g.top, g.width, g.height);
    TntLabelStatusMessage->setGeometry(g.labelLeft, g.labelTop, g.labelWidth, g.labelHeight);
}

void TFormCNC::PanelMessageResize() {
    // Two pixels in from the top right corner: a panel 200 wide puts the 12-pixel cross at x 186.
    ImageMessageClose->move(PanelMessage->width() - ImageMessageClose->width() - 2, 2);
}

void TFormCNC::PaintBoxMessagePaint(QPainter& painter) {
    const int32_t index = meridal::MessageIconIndex(static_cast<int32_t>(MessageCode));
    // A negative index means the code has no icon, and the box stays empty.
    if (index >= 0)
        DrawMessageImage(painter, index, PaintBoxMessage->rect());
}

// ShowMessage tests visibility as well as the code, which is what lets an unchanged code bring the
// notice back.
void TFormCNC::PanelMessageClick() {
    // The code stays: the next refresh shows the notice again while its
    // condition lasts.
    PanelMessage->setVisible(false);
}

void TFormCNC::FormResize_Ex(bool leftTools, bool rightTools) {
    if (fTerminateApplication)
        return;
    // The panels sit in the window's layouts, which place the drawing panel
    // between them.
    if (PanelTools_L->isHidden() == leftTools)
        PanelTools_L->setVisible(leftTools);
    if (PanelTools_R->isHidden() == rightTools)
        PanelTools_R->setVisible(rightTools);
    // Runs even when neither panel changed, since the window's own size may have.
    SetFormPaintBounds(true);
}
