#pragma once
// Passing notices of the main window (the text viewer is
// foundation/ui/TextViewer.h).
//
// PopupMsg_Ex: a frameless label about the middle of the owner's client area
// (of the screen without owner) that closes itself after ms milliseconds, or
// at a click; 0 ms keeps it until a click. The text is shown as given (no
// format string). Returns its length in characters; 0 while the program
// closes.
//
// Thread safety: main thread only.

#include <QString>

class QWidget;

int PopupMsg_Ex(QWidget* owner, int icon, int ms, const QString& text);
