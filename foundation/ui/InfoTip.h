#pragma once
// TXInfoTip: a balloon with a text and an optional icon that opens at a screen
// point without taking the focus and closes after its display time, at the
// first click or key, or on a close request. The message popups create it with
// delete-on-close set and forget it: the object then goes with its window.
//
// The notice icons (13000 failure, 13001 notice, 13002..13006, 23002
// controller ready) and the program icon (20203) are the program's own
// pictures; LoadNoticeIcon gives a null pixmap for an id without one.
//
// Thread safety: the object and its window live on the user-interface thread.

#include <functional>

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;
class QTimer;

namespace meridal {

// How texts are measured by the tip and the popup hint (multi-line: lines at
// '\n'). Tests install fixed extents; null restores the font metrics.
using TextExtentFunction = std::function<QSize(const QString& text, const QFont& font)>;
void SetTextExtentFunction(TextExtentFunction measure);
QSize MeasureText(const QString& text, const QFont& font);

// The picture of an icon id (low 16 bits), null when there is none.
QPixmap LoadNoticeIcon(int id);
// A named picture of the program ("MDL4_LOGO", "MDL4_MACHINE2"), null when
// there is none.
QPixmap LoadProgramPicture(const char* name);

} // namespace meridal

// The program icon (icon group 20203).
QIcon GetProgramIcon();

class TXInfoTip {
public:
    static constexpr int kMaxText = 4095;

    // anchor null: the cursor position. ms 0: no self-closing.
    TXInfoTip(QWidget* owner, int stemStyle, const QString& text, int ms, const QPoint* anchor,
              bool deleteOnClose, const QPixmap& icon);
    // Does nothing else: the window's destruction cleans up.
    ~TXInfoTip();
    TXInfoTip(const TXInfoTip&) = delete;
    TXInfoTip& operator=(const TXInfoTip&) = delete;

    // New text and anchor (null: keep the anchor); reshapes, moves, repaints.
    void Show(const QString& text, const QPoint* anchor);
    void SetIcon(const QPixmap& icon);
    // Makes the window for an object whose window is gone.
    bool Create(QWidget* owner);
    // Asks the window to close; 0 when there is none.
    int Close();

    // Objects alive now (the program's notices must not pile up).
    static int Instances();

    QWidget* Window() const { return window; }
    const QString& Text() const { return text; }
    QPoint Position() const { return position; }
    int StemStyle() const { return stemStyle; }
    bool HasIcon() const { return !icon.isNull(); }
    int DisplayTime() const { return displayTime; }

private:
    friend class TXInfoTipWindow;
    void WindowDestroyed();

    QPoint position; // the anchor, screen pixels
    QString text;    // at most kMaxText characters
    int timer = -1;  // 1 while the close timer runs
    QPixmap icon;
    int iconWidth = 0, iconHeight = 0;
    QFont font;
    bool deleteOnClose = false;
    QWidget* window = nullptr; // owned by Qt (deleted on close)
    int stemStyle = 4;
    int displayTime = 0;          // ms
    QTimer* closeTimer = nullptr; // child of the window
};
