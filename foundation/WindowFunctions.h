#pragma once
// Thin services every window uses the same way: one-call clipboard transfers,
// 64-bit values kept on a window, the cursor, text measurement, the Ctrl key
// as other threads see it, and keeping the computer and its screen awake
// while a machine program runs (logind's inhibitor and the desktop's screen
// saver, through the platform's bus table).
//
// Thread safety: the clipboard, window, cursor and text functions on the
// user-interface thread; IsControlKeyDown, LimitSwitchCheckOnly and the power
// functions from any thread (the program thread calls the power pair).

#include <atomic>
#include <cstdint>

#include <Qt>

class QFont;
class QImage;
class QObject;
class QRect;

// Options of the settings dialog ("PowerOptions": "DisplayOn",
// "ScreensaverOff").
extern bool fPowerManagementDisplayAlwaysOn;
extern bool fPowerManagementScreensaverAlwaysOff;
// True while the computer is held awake.
extern std::atomic<bool> fVistaSleepModeDisabled;
// 1 when a screen saver was there to hold off at DisableScreenSaver.
extern std::atomic<int32_t> fScreenSaverState;
extern bool fGestureReady;

// Puts the 8-bit (UTF-8) text on the clipboard; false for a null text or
// without a clipboard. An empty text puts an empty text there.
bool CopyText2Clipboard(QObject* owner, const char* text);
// Puts the image on the clipboard; false for a null image or without one.
bool CopyBitmap2Clipboard(QObject* owner, const QImage& image);

// A 64-bit value kept on a window under an index (a dynamic property).
bool SetWindowLong64(QObject* window, int32_t index, uint64_t value);
uint64_t GetWindowLong64(QObject* window, int32_t index);

// Makes the shape the application's cursor when it is not already; returns
// the shape shown before.
Qt::CursorShape SetCursor_Ex(Qt::CursorShape shape);

// Grows the rectangle by dx left and right, dy top and bottom.
void ExpandRECT(QRect* rect, int32_t dx, int32_t dy);

// The text's size in the font; both 0 for a null or empty text.
void GetTextExtent_W(const QFont& font, const char16_t* text, int32_t* height, int32_t* width);

// True while Ctrl is held down, as the application's event filter last saw
// it; homing then only checks the limit switches. Any thread.
bool IsControlKeyDown();
bool LimitSwitchCheckOnly();
// Installs the event filter that keeps the flag (once, on the application).
void InstallControlKeyWatch();
namespace meridal {
// Sets the flag as the filter would (tests, and the filter itself).
void SetControlKeyDown(bool down);
} // namespace meridal

// The touch points of the system (0 without touch input); logged.
int32_t IsTouchScreenEnabled();

// Holds the computer awake (and the display too with DisplayOn) until
// EnableVistaSleepMode; a second call while held does nothing.
void DisableVistaSleepMode();
void EnableVistaSleepMode();
// With ScreensaverOff: holds the screen saver off until EnableScreenSaver.
void DisableScreenSaver();
void EnableScreenSaver();
