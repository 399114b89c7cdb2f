#pragma once
// Passing notices of the main window (the text viewer is
// foundation/ui/TextViewer.h).
//
// PopupMsg, PopupMsg_Ex, PopupMsg_Ex2: a balloon (no stem) with an icon that
// stands about the middle of the main window's client area (PopupMsg), of the
// owner's (PopupMsg_Ex; of the screen's work area without one), moved by dx,
// dy (PopupMsg_Ex2), and closes itself after ms milliseconds or at a click;
// 0 ms keeps it until a click. The text is formatted printf-style from a UTF-8
// format and cut at 32,767 characters; the balloon keeps 4,095. A text that
// holds a file name goes in as an argument of "%s", never as the format.
// Each returns the number of characters formatted; 0 while the program closes,
// and PopupMsg also while the progress window shows. Without a main window
// PopupMsg formats and counts but shows nothing.
//
// Thread safety: main thread only.

#include <QString>

class QWidget;

#include <functional>

#include <QPoint>

int PopupMsg(int icon, int ms, const char* format, ...) __attribute__((format(printf, 3, 4)));
int PopupMsg_Ex(QWidget* owner, int icon, int ms, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int PopupMsg_Ex2(QWidget* owner, int icon, int ms, int dx, int dy, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// A text shown as it is (the same as the format "%s").
int PopupMsg_Ex(QWidget* owner, int icon, int ms, const QString& text);

namespace meridal {

// What a notice asks the balloon for; tests record it instead of showing.
struct INFO_TIP_REQUEST {
    QWidget* owner = nullptr;
    int stemStyle = 4;
    QString text;
    int ms = 0;
    QPoint anchor; // screen pixels
    int icon = 0;
};
using InfoTipFactory = std::function<void(const INFO_TIP_REQUEST& request)>;
// Null: the real balloon.
void SetInfoTipFactory(InfoTipFactory factory);

} // namespace meridal
