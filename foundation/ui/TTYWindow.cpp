/*
 * Wraps each console core in a Qt widget and reaches it from outside by handle. The widget turns
 * keys, wheel, scroll bars, focus and timer ticks into changes of the core's state and schedules a
 * repaint; paintEvent draws the visible lines from that state. Painting also decides whether the
 * cursor can be placed, and the next tick blinks it only if so. A console can be created only
 * after the initialising function of its kind has run. The number of rows depends on whether the
 * scroll bars are hidden, so every change of theirs must be followed by a fresh look at the client
 * size.
 */
#include "foundation/ui/TTYWindow.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/SingleInstance.h"
#include "foundation/TextBitmaps.h"
#include "foundation/Utils.h"
#include "foundation/ui/Focus.h"
#include "foundation/ui/MainWindowWidget.h"
#include "platform/Clock.h"

bool fInitializedTTY = false;
bool fInitializedTTY_Special = false;
int32_t CreateWindowCounter = 0;
int32_t CreateWindowCounter_Special = 0;
int32_t min_wheel_delta = 16;

namespace {

constexpr int kTimerMs = 164;
constexpr int kKeywordWheelStep = 12; // deltas above 11
// The horizontal bar counts cells, its range as well as its position and its
// thumb: a range in pixels beside a position in cells would keep the thumb
// near the left end whatever the offset.
constexpr int kColumnsRange = 320;

QRgb Rgb(uint32_t colorRef) {
    return qRgb(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

int DrawGlyphs(QImage& image, int x, int y, const uint8_t* glyphs, int32_t cells, QRgb fg,
               QRgb bg);

// Draws n bytes of text as cells at pixel x of row y into image; the x after.
int DrawCells(QImage& image, int x, int y, const char* s, int32_t n, QRgb fg, QRgb bg) {
    // The buffer has one glyph of room for each byte of text, and a negative n counts as empty.
    std::vector<uint8_t> glyphs(static_cast<size_t>(n > 0 ? n : 0));
    const int32_t cells = meridal::TTYGlyphs(s, n, glyphs.data());
    return DrawGlyphs(image, x, y, glyphs.data(), cells, fg, bg);
}

int DrawGlyphs(QImage& image, int x, int y, const uint8_t* glyphs, int32_t cells, QRgb fg,
               QRgb bg) {
    const int w = image.width(), h = image.height();
    for (int32_t c = 0; c < cells; ++c, x += mmFixedTlxX) {
        // A cell wholly outside the image is skipped, but x still advances, so the returned
        // position is right for the run that follows.
        if (x + mmFixedTlxX <= 0 || x >= w)
            continue;
        // A glyph is 16 bytes, one for each pixel row, so glyph 65 starts at byte 1040. In a row
        // the highest bit is the leftmost pixel.
        const uint8_t* glyph = CyrFontTable16 + 16 * glyphs[c];
        for (int r = 0; r < 16 && y + r < h; ++r) {
            if (y + r < 0)
                continue;
            // The cast needs an image of 32 bits a pixel, which paintEvent's Format_RGB32
            // provides.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y + r));
            const uint8_t bits = glyph[r];
            for (int b = 0; b < 8; ++b) {
                const int px = x + b;
                // A cell may be cut by either edge after sideways scrolling. These writes go
                // straight into the image's memory, so a pixel outside the row would land in
                // another row or beyond the buffer.
                if (px >= 0 && px < w)
                    line[px] = (bits & (0x80 >> b)) ? fg : bg;
            }
        }
    }
    return x;
}

meridal::TTYWindow* WindowOf(TTYHandle window) {
    meridal::TTYCore* core = meridal::TTYCore::Find(window);
    // The core is created as a child of its window, so its parent leads from the handle back to
    // the widget.
    return core ? qobject_cast<meridal::TTYWindow*>(core->parent()) : nullptr;
}

TTYHandle Create(QWidget* parent, int32_t bufferSize, bool keywords, bool show) {
    auto* w = new meridal::TTYWindow(parent, bufferSize, keywords);
    // With an invalid core the constructor stopped early and left the bars and the timer null, so
    // the window can't be used or shown.
    if (!w->IsValid()) {
        delete w;
        return 0;
    }
    w->setGeometry(0, 0, 200, 600);
    if (show)
        w->show();
    return w->Handle();
}

} // namespace

int InitializeTTY() {
    // The font is built in; its cells are fixed.
    mmFixedTlxX = 8;
    mmFixedTlxY = 16;
    fInitializedTTY = true;
    return 1;
}

int InitializeTTY_Special() {
    fInitializedTTY_Special = true;
    return 1;
}

int UnInitializeTTY() {
    if (!fInitializedTTY)
        return 0;
    // This only makes CreateTTYWindow return 0 from now on; consoles that stand are not destroyed.
    fInitializedTTY = false;
    return 1;
}

int UnInitializeTTY_Special() {
    if (!fInitializedTTY_Special)
        return 0;
    fInitializedTTY_Special = false;
    return 1;
}

TTYHandle CreateTTYWindow(QWidget* parent, int32_t bufferSize) {
    if (!fInitializedTTY)
        return 0;
    // A request for 1,000 becomes 8,192 and one for 100,000 becomes 65,280.
    DefaultBufferSizeTTY = std::clamp(bufferSize, meridal::kTTYMinBuffer, meridal::kTTYMaxBuffer);
    return Create(parent, DefaultBufferSizeTTY, false, true);
}

TTYHandle CreateTTYWindow_Special(QWidget* parent, int32_t bufferSize, bool show) {
    if (!fInitializedTTY_Special)
        return 0;
    DefaultBufferSizeTTY_Special =
        std::clamp(bufferSize, meridal::kTTYMinBuffer, meridal::kTTYMaxBuffer);
    return Create(parent, DefaultBufferSizeTTY_Special, true, show);
}

bool DestroyTTYWindow(TTYHandle window) {
    meridal::TTYWindow* w = WindowOf(window);
    if (!w)
        return false;
    // The deletion is immediate, so this must not be called from one of the window's own event
    // handlers.
    delete w;
    return true;
}

QWidget* GetTTYWidget(TTYHandle window) {
    return WindowOf(window);
}

bool IsTTYWindowVisible(TTYHandle window) {
    const meridal::TTYWindow* w = WindowOf(window);
    if (!w || w->window()->isMinimized() || w->isMinimized() || !w->isVisible())
        return false;
    // The consoles of other windows (the progress log) wait for the main
    // window as well.
    if (const QWidget* main = meridal::MainWindowWidget(); main && main->isMinimized())
        return false;
    const QSize client = w->ClientSize();
    // Strictly greater: with 16-pixel cells a client area 16 high counts as not visible, one 17
    // high does.
    return client.height() > mmFixedTlxY && client.width() > mmFixedTlxX;
}

namespace meridal {

TTYWindow::TTYWindow(QWidget* parent, int32_t bufferSize, bool keywords)
    : QWidget(parent), keywords_(keywords) {
    core_ = new TTYCore(bufferSize, keywords, this);
    // An invalid core leaves the counter alone. The destructor makes the same test, so each count
    // up is matched by one count down.
    if (!core_->IsValid())
        return;
    ++(keywords_ ? CreateWindowCounter_Special : CreateWindowCounter);
    // paintEvent covers the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::ArrowCursor);
    core_->visibleRows = [this] { return VisibleRows(); };
    // Bursts of messages coalesce into one paint.
    core_->changed = [this](int) {
        update();
        if (State().focused)
            UpdateScrollBars();
    };
    vbar_ = new QScrollBar(Qt::Vertical, this);
    hbar_ = new QScrollBar(Qt::Horizontal, this);
    vbar_->hide();
    hbar_->hide();
    // A page step moves a single line too, as a step by the arrows does. The bar's own value is
    // not used here; the state decides where the view stands.
    connect(vbar_, &QScrollBar::actionTriggered, this, [this](int action) {
        NEWTTYINFOSTRUCT& s = State();
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub:
            s.LineUp();
            break;
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd:
            s.LineDown();
            break;
        case QAbstractSlider::SliderMove:
            // While this signal runs, sliderPosition() already holds the dragged place and value()
            // still the old one.
            s.ThumbTo(vbar_->sliderPosition());
            break;
        default:
            return;
        }
        // The bar takes over its own new value after this signal, so the position from the state
        // is written once control is back in the event loop; written here it would be overwritten.
        QTimer::singleShot(0, this, [this] { UpdateScrollBars(); });
        update();
    });
    connect(hbar_, &QScrollBar::actionTriggered, this, [this](int action) {
        NEWTTYINFOSTRUCT& s = State();
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepSub:
            s.ColumnLeft();
            break;
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderPageStepAdd:
            s.ColumnRight();
            break;
        case QAbstractSlider::SliderMove:
            // The position is in cells, matching the range that UpdateScrollBars sets.
            s.ColumnThumb(hbar_->sliderPosition());
            break;
        default:
            return;
        }
        QTimer::singleShot(0, this, [this] { UpdateScrollBars(); });
        update();
    });
    timer_ = new QTimer(this);
    timer_->setInterval(kTimerMs);
    connect(timer_, &QTimer::timeout, this, &TTYWindow::TimerTick);
    timer_->start();
}

TTYWindow::~TTYWindow() {
    if (core_ && core_->IsValid())
        --(keywords_ ? CreateWindowCounter_Special : CreateWindowCounter);
    // The core goes first so that no post reaches a half-destroyed window.
    delete core_;
    // Deleting a child takes it out of its parent's list, so QWidget's destructor does not free
    // the core again.
    core_ = nullptr;
}

TTYHandle TTYWindow::Handle() const {
    return core_ ? core_->Handle() : 0;
}

bool TTYWindow::IsValid() const {
    return core_ && core_->IsValid();
}

// Needs a core; it is dereferenced without a test.
NEWTTYINFOSTRUCT& TTYWindow::State() {
    return core_->State();
}

// A 200-pixel window with a 15-pixel vertical bar leaves 185. isHidden is asked because it tells
// the bar's own state even while the window itself is not shown. The null tests cover a call
// before the bars exist, and the result never goes below zero.
QSize TTYWindow::ClientSize() const {
    // The bars stand beside the text, not over it, as bars outside a
    // window's client area do.
    const int w = width() - (vbar_ && !vbar_->isHidden() ? vbar_->width() : 0);
    const int h = height() - (hbar_ && !hbar_->isHidden() ? hbar_->height() : 0);
    return {std::max(w, 0), std::max(h, 0)};
}

int32_t TTYWindow::VisibleRows() const {
    return TTYVisibleRows(ClientSize().height());
}

void TTYWindow::ClientChanged() {
    // The text that followed its end keeps following it in the new room.
    NEWTTYINFOSTRUCT& s = State();
    if (!s.userScrolling)
        s.FollowEnd(VisibleRows());
    update();
}

void TTYWindow::TimerTick() {
    NEWTTYINFOSTRUCT& s = State();
    // The cursor is handled only if the last paint reached the end of the text.
    if (s.paintedToEnd) {
        if (s.KeepCursorInView(ClientSize().width())) {
            if (s.focused)
                UpdateScrollBars();
            update();
        }
        // The phase flips on each such tick, so a full blink takes two ticks, 328 ms. It flips
        // before the repaint is requested, and that repaint covers just the cursor's cell.
        cursorPhase_ = !cursorPhase_;
        s.cursorShown = cursorPhase_ ? 1 : 0;
        // Without the focus the cursor leaves no mark.
        if (s.focused)
            update(s.cursorX - s.hOffset, s.cursorY, mmFixedTlxX, mmFixedTlxY);
    }
    // The order of the tests matters: ResumeIfDue is reached only for a visible console, so a view
    // that was scrolled while hidden or minimised returns to the end after it can be seen again.
    if (s.userScrolling && IsTTYWindowVisible(Handle()) &&
        s.ResumeIfDue(__GetTime(), VisibleRows())) {
        if (s.focused)
            UpdateScrollBars();
        update();
    }
}

void TTYWindow::paintEvent(QPaintEvent*) {
    const NEWTTYINFOSTRUCT& s = State();
    QImage image(size(), QImage::Format_RGB32);
    const QRgb bg = Rgb(s.backgroundColor), fg = Rgb(s.textColor);
    image.fill(bg);
    s.ForEachVisibleLine(VisibleRows(), [&](int32_t row, const char* line, int32_t n) {
        const int y = row * mmFixedTlxY;
        // hOffset is in pixels; 24 starts the line at -24, which puts three cells out of sight on
        // the left.
        int x = -s.hOffset;
        int32_t before = 0;
        uint64_t key = 0;
        // A line with a keyword is drawn in three runs: the text before it, the entry's text in
        // its own colours, and the rest. Each run starts at the x where the last ended, so an
        // entry may be longer or shorter than the keyword it replaces.
        if (!keywords_ || !s.entries || !FindTTYKeyword(line, n, &before, &key)) {
            std::vector<uint8_t> glyphs(static_cast<size_t>(n > 0 ? n : 0) + 1);
            const int32_t cells = s.LineGlyphs(line, n, glyphs.data());
            DrawGlyphs(image, x, y, glyphs.data(), cells, fg, bg);
            return;
        }
        x = DrawCells(image, x, y, line, before, fg, bg);
        TTY_KEYWORD_RECORD e{};
        // A keyword with no entry yet shows a black placeholder on grey.
        if (!s.FindEntry(key, &e)) {
            std::snprintf(e.text, sizeof e.text, " --- ");
            e.textColor = 0x000000;
            e.backColor = 0xC0C0C0;
        }
        // A colour of -1 means the console's own text or background colour.
        x = DrawCells(image, x, y, e.text, static_cast<int32_t>(std::strlen(e.text)),
                      e.textColor == -1 ? fg : Rgb(static_cast<uint32_t>(e.textColor)),
                      e.backColor == -1 ? bg : Rgb(static_cast<uint32_t>(e.backColor)));
        // The keyword's own bytes are skipped: with 10 bytes before it the rest starts at 10 +
        // kTTYKeywordBytes.
        const int32_t rest = before + kTTYKeywordBytes;
        DrawCells(image, x, y, line + rest, n - rest, fg, bg);
    });
    // State() is the object that s refers to, so the cursor test below sees what is changed here.
    if (s.RowsFromTop() <= VisibleRows())
        State().PlaceCursor();
    else
        State().paintedToEnd = 0;
    // The blinking cursor: a green block while focused, no mark otherwise.
    if (s.paintedToEnd && cursorPhase_ && s.focused) {
        const char blank = ' ';
        DrawCells(image, s.cursorX - s.hOffset, s.cursorY, &blank, 1, bg,
                  Rgb(s.cursorColorFocused));
    }
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void TTYWindow::resizeEvent(QResizeEvent* event) {
    PlaceScrollBars();
    QWidget::resizeEvent(event);
}

void TTYWindow::PlaceScrollBars() {
    // The size hints serve because the bars may still be hidden. The corner stays free: with
    // 15-pixel bars in 200 x 600, the vertical one stands at x 185 and is 585 high.
    const int v = vbar_->sizeHint().width(), h = hbar_->sizeHint().height();
    vbar_->setGeometry(width() - v, 0, v, height() - h);
    hbar_->setGeometry(0, height() - h, width() - v, h);
}

void TTYWindow::UpdateScrollBars() {
    const NEWTTYINFOSTRUCT& s = State();
    // Blocked signals keep values set from the state from being answered as if the user had
    // scrolled.
    const QSignalBlocker b1(vbar_), b2(hbar_);
    vbar_->setRange(0, s.length);
    vbar_->setValue(s.top);
    hbar_->setRange(0, kColumnsRange);
    // Pixels become cells here: an offset of 40 with 8-pixel cells is position 5.
    hbar_->setValue(s.hOffset / mmFixedTlxX);
}

void TTYWindow::focusInEvent(QFocusEvent* event) {
    State().focused = 1;
    PlaceScrollBars();
    UpdateScrollBars();
    vbar_->show();
    hbar_->show();
    // This must follow the show calls, because the number of rows is worked out from the room the
    // visible bars leave.
    ClientChanged();
    QWidget::focusInEvent(event);
}

void TTYWindow::focusOutEvent(QFocusEvent* event) {
    State().focused = 0;
    vbar_->hide();
    hbar_->hide();
    ClientChanged();
    QWidget::focusOutEvent(event);
}

void TTYWindow::keyPressEvent(QKeyEvent* event) {
    // F1 is tested first, so the text can still be saved once fTerminateApplication is set.
    if (event->key() == Qt::Key_F1) {
        SaveAndOpen();
        return;
    }
    if (fTerminateApplication)
        return;
    // The core takes keys as single bytes: A goes on as 0x41. A key without text, such as an arrow
    // key, puts nothing.
    for (const QChar c : event->text())
        if (c.unicode() & 0xFF)
            State().PutKey(static_cast<char>(c.unicode() & 0xFF));
}

void TTYWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        SetFocus_Ex(this);
    QWidget::mousePressEvent(event);
}

void TTYWindow::wheelEvent(QWheelEvent* event) {
    const int threshold = keywords_ ? kKeywordWheelStep : min_wheel_delta;
    if (State().Wheel(event->angleDelta().y(), threshold)) {
        if (State().focused)
            UpdateScrollBars();
        update();
    }
    // Accepted even when nothing moved, so the wheel does not scroll a parent instead.
    event->accept();
}

std::string TTYWindow::SaveAndOpen() {
    const NEWTTYINFOSTRUCT& s = State();
    if (s.length == 0)
        return {};
    const std::string text = s.SaveText(keywords_);
    char folder[512] = {};
    if (!__GetTempPath_Ex(folder, sizeof folder, nullptr))
        return {};
    char path[600];
    // The name is the tick count plus the handle in hexadecimal, so two consoles saved at the same
    // tick get different names. If the name is taken all the same, the open below fails and
    // nothing is saved.
    std::snprintf(path, sizeof path, "%s/%X.TXT", folder,
                  static_cast<unsigned>(meridal::platform::TickCountMs() + Handle()));
    // This copy's own folder, and never a file that is there already.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ErrorPrintf("Console: can't create '%s' (%i)\n", path, errno);
        return {};
    }
    size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than it was offered, so the loop goes on from where it
        // stopped.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // close stands first in the condition so that it runs even after a short write; it can also
    // report a write error that came late. A file that is not complete is removed.
    const bool ok = ::close(fd) == 0 && done == text.size();
    if (!ok) {
        unlink(path);
        return {};
    }
    // The result of opening is not looked at: the path is returned once the file is saved.
    OpenFileWithBrowser(nullptr, path, 1);
    return path;
}

} // namespace meridal
