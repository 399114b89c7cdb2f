#pragma once
// The popup hint: a small coloured box of text lines over the middle of a
// window that closes after its life time, or at the next key press or mouse
// movement over it (not while a message-pumping wait runs). At most one hint
// exists; showing another replaces it.
//
// Thread safety: user-interface thread only.

#include <cstdint>

#include <QString>

class QWidget;

// The hint's module values.
extern bool fRegisterPopupHintWindow;   // InstallPopupHint ran
extern QWidget* hWndPopupHint;          // the hint, or null
extern QWidget* hWndActiveParentWindow; // the window it stands over
extern uint32_t PopupHintFlags;         // colour flags of the hint
extern QString szPopupHintTitle;        // its text, at most 1,023 characters
extern int32_t PopupHintDelayTime;      // life in 50-ms ticks
extern int32_t PopupHintTimerCounter;   // ticks passed

bool InstallPopupHint();
// Ends a hint that shows; true.
bool UnInstallPopupHint();
// Formats (printf conventions, UTF-8 format; text cut at 32,767 characters)
// and shows; the formatted length.
int PopupHintWindow(QWidget* parent, uint32_t flags, int dx, int dy, int ms, const char* format,
                    ...) __attribute__((format(printf, 6, 7)));
// Shows text over parent (colour flags: bit 0 white, 1 red, 2 light blue, none
// yellow), moved by dx, dy, for ms milliseconds; the hint, or null for a null
// parent.
QWidget* CreatePopupHintWindow(QWidget* parent, uint32_t flags, int dx, int dy, int ms,
                               const QString& text);
void ClosePopupHintWindow();
bool IsPopupHint();

namespace meridal {
// One 50-ms tick of the hint (the timer's slot; tests call it directly).
void PopupHintTimerTick();
} // namespace meridal
