#pragma once
// The console windows: a scrolling log in 8 x 16 cells of the console font
// (CyrFontTable16) that any thread appends to through its handle
// (foundation/Console.h). The keyword console also shows keyword entries in
// place of the keywords in its lines. Scroll bars show only while the window
// has the focus; after a scroll the view returns to the end 5 seconds later.
// F1 saves the text into this copy's own temporary folder and opens it.
//
// Thread safety: main thread only (the handles may be posted to from any
// thread).

#include <cstdint>

#include <QWidget>

#include "foundation/Console.h"

class QScrollBar;
class QTimer;

extern bool fInitializedTTY;
extern bool fInitializedTTY_Special;
extern int32_t CreateWindowCounter;
extern int32_t CreateWindowCounter_Special;
// The wheel delta that counts as one step ("MouseWheel", 16); the keyword
// console uses a fixed 11 instead.
extern int32_t min_wheel_delta;

// Register the two window classes; 1.
int InitializeTTY();
int InitializeTTY_Special();
// 1 when they were registered, else 0.
int UnInitializeTTY();
int UnInitializeTTY_Special();

// A console (buffer clamped to 8,192..65,280) inside parent at 0,0 with
// 200 x 600 pixels, shown; its handle, or 0 when the class is not registered
// or no memory is left.
TTYHandle CreateTTYWindow(QWidget* parent, int32_t bufferSize);
// The keyword console; shown only when show is true.
TTYHandle CreateTTYWindow_Special(QWidget* parent, int32_t bufferSize, bool show);
// Destroys the console; false when it is gone already.
bool DestroyTTYWindow(TTYHandle window);
// The console's widget; null when gone.
QWidget* GetTTYWidget(TTYHandle window);
// False when the main window, the console's top-level window or the console
// is minimised, the console is hidden, or its client area is at most one cell
// high or wide.
bool IsTTYWindowVisible(TTYHandle window);

namespace meridal {

class TTYWindow : public QWidget {
    Q_OBJECT
public:
    TTYWindow(QWidget* parent, int32_t bufferSize, bool keywords);
    ~TTYWindow() override;

    TTYHandle Handle() const;
    bool IsValid() const;
    NEWTTYINFOSTRUCT& State();
    // The room for the text: the window less the scroll bars it shows.
    QSize ClientSize() const;
    int32_t VisibleRows() const;

    // One tick of the 164 ms timer (tests call it): cursor blink, keeping the
    // cursor in view, the return to the end.
    void TimerTick();
    // What F1 does; the saved file's path, empty when nothing was saved.
    std::string SaveAndOpen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void UpdateScrollBars();
    void PlaceScrollBars();
    void ClientChanged();

    TTYCore* core_ = nullptr;
    QTimer* timer_ = nullptr;
    QScrollBar* vbar_ = nullptr;
    QScrollBar* hbar_ = nullptr;
    bool keywords_;
    bool cursorPhase_ = false; // the blinking cursor is drawn
};

} // namespace meridal
