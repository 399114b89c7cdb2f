// Pictures of real windows for the window tests: saved into the build
// folder for a person to look at, and checked for legible captions.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QString>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

namespace meridal::test {

inline QString ScreenshotPath(const char* name) {
#ifdef MERIDAL_SCREENSHOT_DIR
    const QString dir = QStringLiteral(MERIDAL_SCREENSHOT_DIR);
#else
    const QString dir = QDir::tempPath() + QStringLiteral("/meridal-screenshots");
#endif
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png");
}

// Saves the widget's picture; true when written.
inline bool SaveScreenshot(QWidget* w, const char* name) {
    return w->grab().toImage().save(ScreenshotPath(name));
}

// Pixels of `colour` (within a small tolerance, for anti-aliased glyphs) in
// `rect` of `image`.
inline int ColourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

inline int CountColourPixels(const QImage& image, const QRect& rect, const QColor& colour,
                             int tolerance = 48) {
    int n = 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (ColourDistance(image.pixelColor(x, y), colour) < tolerance)
                ++n;
        }
    return n;
}

// The text colour a widget draws its caption in, in its current state.
inline QColor CaptionColour(const QWidget* w, QPalette::ColorRole role) {
    return w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled, role);
}

// Names of the visible buttons under `top` whose caption shows no pixel of
// its text colour in the window's picture `image` (taken of `top`).
inline std::vector<std::string> ButtonsWithoutCaptionPixels(QWidget* top, const QImage& image) {
    std::vector<std::string> bad;
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(top) || b->text().isEmpty() || b->width() < 2)
            continue;
        // A button scrolled out of its column is not on the picture.
        if (b->visibleRegion().boundingRect() != b->rect())
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(b);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            continue; // a picture button: its text is the tool tip's

        const QRect r(b->mapTo(top, QPoint(0, 0)), b->size());
        // Thin glyphs are anti-aliased: a pixel nearer the text colour than
        // the button's face counts.
        const QColor text = CaptionColour(b, QPalette::ButtonText);
        const int tolerance = ColourDistance(text, CaptionColour(b, QPalette::Button)) / 2;
        if (CountColourPixels(image, r.adjusted(2, 2, -2, -2), text, tolerance) < 3)
            bad.push_back(b->objectName().toStdString() + " \"" + b->text().toStdString() + "\"");
    }
    return bad;
}

// Names and captions of the visible buttons under top whose caption does not
// show whole: squeezed below the width the button asks for (a job tool's
// button then paints what fits, ending in "…"), or shortened to "…".
inline std::vector<std::string> CutCaptions(QWidget* top) {
    std::vector<std::string> bad;
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(top) || b->text().isEmpty())
            continue;
        if (auto* tool = qobject_cast<QToolButton*>(b);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            continue; // a picture button: its text is the tool tip's
        if (b->width() < b->sizeHint().width() || b->text().endsWith(QChar(0x2026)))
            bad.push_back(b->objectName().toStdString() + " \"" + b->text().toStdString() + "\"");
    }
    return bad;
}

// Controls under top that its scroll areas cut or scroll out of sight: what
// the user sees only by scrolling.
inline std::vector<std::string> ControlsScrolledAway(QWidget* top) {
    std::vector<std::string> bad;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w);
        if (!control || !w->isVisibleTo(top) || qobject_cast<QScrollBar*>(w))
            continue;
        if (w->visibleRegion().boundingRect() != w->rect())
            bad.push_back(w->objectName().toStdString() + " [" + w->metaObject()->className() +
                          "]");
    }
    return bad;
}

// A small laptop screen, and the room a window has on it once a title bar
// and a task bar are taken.
inline constexpr QSize kSmallScreen(1366, 768);
inline constexpr QSize kSmallScreenWindow(1366, 768 - 80);

// Controls of top that are shown but lie outside area (top's coordinates),
// or are squeezed to nothing. A control inside a scroll area is reached by
// scrolling: its scroll area is checked in its place.
inline std::vector<std::string> ControlsOutside(QWidget* top, const QRect& area) {
    std::vector<std::string> bad;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top) || w->isWindow())
            continue;
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w) ||
                             qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QAbstractItemView*>(w) ||
                             qobject_cast<QAbstractSlider*>(w);
        if (!control || qobject_cast<QScrollBar*>(w))
            continue;
        QWidget* shown = w;
        for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
            if (auto* scroll = qobject_cast<QAbstractScrollArea*>(p))
                shown = scroll;
        const QRect r(shown->mapTo(top, QPoint(0, 0)), shown->size());
        if (!area.contains(r) || r.width() < 2 || r.height() < 2)
            bad.push_back(w->objectName().toStdString() + " [" + w->metaObject()->className() +
                          "] at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                          std::to_string(r.width()) + "x" + std::to_string(r.height()));
    }
    return bad;
}

// Fields under top (combo boxes, line edits) whose shown text is wider than
// the room the field gives it: a number cut to its first digits.
inline std::vector<std::string> FieldsCuttingTheirText(QWidget* top) {
    std::vector<std::string> bad;
    auto check = [&](QWidget* field, QLineEdit* edit, const QString& text) {
        if (!field->isVisibleTo(top) || text.isEmpty())
            return;
        const int room =
            edit ? edit->width() - edit->textMargins().left() - edit->textMargins().right() - 4
                 : field->width() - 24; // a list's arrow and frame
        const int need = field->fontMetrics().horizontalAdvance(text);
        if (need > room)
            bad.push_back(field->objectName().toStdString() + " \"" + text.toStdString() +
                          "\" needs " + std::to_string(need) + " px, has " + std::to_string(room));
    };
    for (QComboBox* b : top->findChildren<QComboBox*>())
        check(b, b->lineEdit(), b->currentText());
    for (QLineEdit* e : top->findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(e->parentWidget()))
            check(e, e, e->text());
    return bad;
}

} // namespace meridal::test
