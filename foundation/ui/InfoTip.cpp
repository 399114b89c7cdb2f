/*
 * Shows balloon tips and loads the pictures they use. A TXInfoTip holds the text, icon and anchor,
 * while a separate window does the painting and takes the input. Text extent and icon size give a
 * shape, from which the window's size, mask, position and drawing all follow. A click, a key, the
 * timer or Close() closes the window; its destructor then reports to the tip, which clears its
 * state and, if asked to, deletes itself.
 */
#include "foundation/ui/InfoTip.h"

#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "foundation/TipGeometry.h"

namespace meridal {
namespace {
TextExtentFunction& Measure() {
    static TextExtentFunction measure;
    return measure;
}
} // namespace

// The replacement serves every later measurement; tips already on screen keep their size until the
// next Show.
void SetTextExtentFunction(TextExtentFunction measure) {
    Measure() = std::move(measure);
}

QSize MeasureText(const QString& text, const QFont& font) {
    if (Measure())
        return Measure()(text, font);
    if (text.isEmpty())
        return {0, 0};
    const QFontMetrics metrics(font);
    // The huge rectangle keeps the width from limiting a line, so lines break only at newlines.
    // Tabs are expanded as in paintEvent, or the drawn text would not match the measured box.
    return metrics
        .boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::TextExpandTabs, text)
        .size();
}

QPixmap LoadNoticeIcon(int id) {
    // An id of 65536 + 13001 = 78537 gives 13001 and loads ICON_13001.png.
    const int resource = id & 0xFFFF;
    QPixmap icon(QStringLiteral(":/pictures/ICON_%1.png").arg(resource));
    return icon;
}

QPixmap LoadProgramPicture(const char* name) {
    if (!name || !*name)
        return {};
    return QPixmap(QStringLiteral(":/pictures/%1.png").arg(QString::fromLatin1(name)));
}

} // namespace meridal

QIcon GetProgramIcon() {
    const QPixmap big = meridal::LoadNoticeIcon(20203);
    QIcon icon;
    if (big.isNull())
        return icon;
    icon.addPixmap(big);
    // A smoothly scaled small size is added for places that show a 16 pixel icon.
    icon.addPixmap(big.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}

// The tip's window: paints the balloon and turns every close reason into its
// destruction.
class TXInfoTipWindow : public QWidget {
public:
    TXInfoTipWindow(TXInfoTip* tip, QWidget* owner)
        : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint), tip(tip) {
        setObjectName(QStringLiteral("XInfoTip"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Turns close() into destruction, on which the whole clean-up of the tip depends.
        setAttribute(Qt::WA_DeleteOnClose);
        setEnabled(true);
    }
    // Also runs when the owner is destroyed and takes its child windows along, so the tip hears of
    // that end too.
    ~TXInfoTipWindow() override {
        if (tip)
            tip->WindowDestroyed();
    }
    TXInfoTip* tip;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!tip)
            return;
        const meridal::INFO_TIP_SHAPE s = Shape();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QPainterPath path = Outline(s);
        p.fillPath(path, palette().color(QPalette::Base));
        // The wide line goes first and the thin one over its middle, which leaves a soft edge
        // beside the dark outline.
        p.strokePath(path, QPen(palette().color(QPalette::Mid), 3));
        p.strokePath(path, QPen(palette().color(QPalette::Text), 1));
        p.setClipRect(rect());
        p.setFont(tip->font);
        p.setPen(palette().color(QPalette::Text));
        const QSize extent = meridal::MeasureText(tip->text, tip->font);
        // An empty text measures 0 x 0; the minimum of 1 x 1 keeps the rectangle valid.
        p.drawText(QRect(QPoint(s.textX, s.textY), extent.expandedTo(QSize(1, 1))),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextExpandTabs, tip->text);
        if (!tip->icon.isNull())
            p.drawPixmap(s.iconX, s.iconY, tip->icon);
    }
    void mousePressEvent(QMouseEvent*) override { close(); }
    void keyPressEvent(QKeyEvent*) override { close(); }
    void timerEvent(QTimerEvent*) override { close(); }

public:
    // Worked out afresh from the tip for both Show and paintEvent. A change of text or icon
    // therefore needs a Show, or the drawing no longer fits the window.
    meridal::INFO_TIP_SHAPE Shape() const {
        const QSize extent = meridal::MeasureText(tip->text, tip->font);
        return meridal::InfoTipShape(extent.width(), extent.height(), tip->iconWidth,
                                     tip->iconHeight, tip->stemStyle);
    }
    static QPainterPath Outline(const meridal::INFO_TIP_SHAPE& s) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, s.boxTop, s.boxWidth, s.boxHeight), 6, 5);
        if (s.hasStem) {
            QPolygonF stem;
            for (const auto& pt : s.stem)
                stem << QPointF(pt.x, pt.y);
            QPainterPath triangle;
            triangle.addPolygon(stem);
            triangle.closeSubpath();
            // Uniting the two removes the edge between box and stem, so one unbroken outline is
            // drawn.
            path = path.united(triangle);
        }
        return path;
    }
};

namespace {
// Changed only by the constructor and destructor; as tips cannot be copied, the two stay in
// balance.
int liveTips = 0;
}

int TXInfoTip::Instances() {
    return liveTips;
}

TXInfoTip::~TXInfoTip() {
    --liveTips;
}

TXInfoTip::TXInfoTip(QWidget* owner, int stemStyle, const QString& text, int ms,
                     const QPoint* anchor, bool deleteOnClose, const QPixmap& icon)
    : deleteOnClose(deleteOnClose), stemStyle(stemStyle), displayTime(ms) {
    ++liveTips;
    this->text = text.left(kMaxText);
    // Position and icon are set before Create, which shows the window at once and needs both.
    position = anchor ? *anchor : QCursor::pos();
    SetIcon(icon);
    Create(owner);
}

// Only stores the icon and its extents, worked out from half the picture's size (32 for a 64 pixel
// picture). A visible tip takes the new shape at the next Show.
void TXInfoTip::SetIcon(const QPixmap& newIcon) {
    icon = newIcon;
    iconWidth = icon.isNull() ? 0 : meridal::InfoTipIconExtent(icon.width() / 2);
    iconHeight = icon.isNull() ? 0 : meridal::InfoTipIconExtent(icon.height() / 2);
}

bool TXInfoTip::Create(QWidget* owner) {
    if (window)
        return true;
    auto* w = new TXInfoTipWindow(this, owner);
    // Has to be set before Show, which without a window only stores the text and anchor.
    window = w;
    Show(text, nullptr);
    if (displayTime > 0) {
        // A child of the window, so it cannot fire after the window is gone. It runs from
        // creation; a later Show does not restart it.
        closeTimer = new QTimer(w);
        closeTimer->setSingleShot(true);
        QObject::connect(closeTimer, &QTimer::timeout, w, &QWidget::close);
        closeTimer->start(displayTime);
        timer = 1;
    }
    return true;
}

void TXInfoTip::Show(const QString& newText, const QPoint* anchor) {
    text = newText.left(kMaxText);
    if (anchor)
        position = *anchor;
    auto* w = static_cast<TXInfoTipWindow*>(window);
    if (!w)
        return;
    const meridal::INFO_TIP_SHAPE s = w->Shape();
    w->resize(s.windowWidth, s.windowHeight);
    // Cuts the window to the balloon, so the area outside the outline neither paints nor takes
    // clicks.
    w->setMask(QRegion(TXInfoTipWindow::Outline(s).toFillPolygon().toPolygon()));
    const meridal::TIP_POINT origin = meridal::InfoTipOrigin({position.x(), position.y()}, s);
    w->move(origin.x, origin.y);
    w->show();
    w->update();
}

int TXInfoTip::Close() {
    if (!window)
        return 0;
    // Qt deletes the closed window later, from the event loop, so Window() can still be non-null
    // right after this returns.
    window->close();
    return 1;
}

void TXInfoTip::WindowDestroyed() {
    closeTimer = nullptr;
    timer = -1;
    icon = QPixmap();
    window = nullptr;
    // Has to stay the last step, since no member may be touched after it. A caller that asked for
    // delete-on-close must not use its pointer once the window may have closed.
    if (deleteOnClose)
        delete this;
}
