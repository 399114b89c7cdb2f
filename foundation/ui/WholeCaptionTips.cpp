#include "foundation/ui/WholeCaptionTips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>

namespace meridal {
namespace {

// The caption as shown: a single '&' marks a mnemonic, "&&" is one '&'.
QString Shown(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

bool WiderThan(const QFontMetrics& fm, const QString& text, int room) {
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (fm.horizontalAdvance(line) > room)
            return true;
    return false;
}

// The whole caption first; a hint of the control's own (not merely an older
// caption it began with) follows it.
QString WithHint(const QString& caption, const QString& hint) {
    if (hint.isEmpty() || caption.startsWith(hint) || hint == caption)
        return caption;
    return caption + QLatin1Char('\n') + hint;
}

class TipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(watched);
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = WholeCaptionTip(w, help->pos());
        if (tip.isEmpty())
            return false;
        QToolTip::showText(help->globalPos(), tip, w);
        return true;
    }
};

} // namespace

QString WholeCaptionTip(const QWidget* w, const QPoint& pos) {
    if (!w)
        return {};
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (const auto* tool = qobject_cast<const QToolButton*>(b);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return {}; // a picture button: its tool tip is its caption already
        const QString caption = Shown(b->text());
        // The button's own wish for room includes its icon, indicator and
        // margins: more than it got means the caption is cut.
        if (caption.isEmpty() || b->sizeHint().width() <= b->width())
            return {};
        return WithHint(caption, b->toolTip());
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            return {};
        const QString caption = label->buddy() ? Shown(label->text()) : label->text();
        const bool cut = label->wordWrap()
                             ? label->heightForWidth(label->width()) > label->height()
                             : WiderThan(label->fontMetrics(), caption,
                                         label->contentsRect().width() - 2 * label->margin());
        return cut ? WithHint(caption, label->toolTip()) : QString();
    }
    if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
        const int i = tabs->tabAt(pos);
        if (i < 0)
            return {};
        const QString caption = Shown(tabs->tabText(i));
        const int margins =
            2 * tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        if (!WiderThan(tabs->fontMetrics(), caption, tabs->tabRect(i).width() - margins))
            return {};
        return WithHint(caption, tabs->tabToolTip(i));
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        if (combo->isEditable() || combo->currentText().isEmpty())
            return {};
        // The drop-down arrow and the frame take about a line's height.
        const int room = combo->width() - combo->fontMetrics().height() - 16;
        if (!WiderThan(combo->fontMetrics(), combo->currentText(), room))
            return {};
        return WithHint(combo->currentText(), combo->toolTip());
    }
    return {};
}

void InstallWholeCaptionTips() {
    // The filter goes with the application that owns it.
    static QPointer<QObject> filter;
    if (filter || !qApp)
        return;
    filter = new TipFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace meridal
