/*
 * Shows the added layer views as a picture that can be zoomed, panned and measured. RepaintRect
 * draws into picture_ through canvas_, and the paint box copies that image to the screen. Zoom
 * travels through the text of ComboBoxZoom: SetZoom writes it, ZoomChanged reads it back, and
 * SetFormPaintBounds turns the kept centre into origin, scroll bars and repaint. originX_ and
 * originY_ are the desk's zero in paint box pixels, centreX_ and centreY_ the paint box middle in
 * dots, pixelSize_ the dots per pixel; they must change together. The views are borrowed pointers,
 * so remove a view here before it is freed.
 */
#include "importui/ui/FormPaintView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ColorMap.h"
#include "foundation/Translate.h"
#include "foundation/ui/TTYWindow.h"
#include "importui/PaintViewMath.h"
#include "importui/PreviewOverlay.h"
#include "importui/RegionSelect.h"
#include "geometry/CNCVector.h"
#include "foundation/ui/SurfaceCursors.h"
#include "settings/SettingsGlobals.h"
#include "foundation/ui/TranslateControls.h"

namespace pv = meridal::paintview;

namespace meridal {

// The drawing surface: shows the window's picture and hands its mouse
// events to the window.
class PaintBoxWidget : public QWidget {
public:
    PaintBoxWidget(TFormPaintView* form, QWidget* parent) : QWidget(parent), form_(form) {
        // Mouse tracking delivers moves with no button held, which the position readout needs. The
        // opaque attribute stops Qt from clearing the widget first; the picture is made as large
        // as the paint box, so it covers the background itself.
        setObjectName("PaintBoxView");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        // Reads the form's flags first, because a paint can still arrive between closeEvent and
        // the deferred deletion, or while PanToFit holds intermediate values.
        if (form_->destroyed || form_->paintSuppressed)
            return;
        QPainter p(this);
        // Source and target rectangles are the same: one picture pixel is one widget pixel, and
        // zoom is already in the image.
        p.drawImage(e->rect(), form_->Picture(), e->rect());
    }
    void mousePressEvent(QMouseEvent* e) override {
        form_->PaintBoxMouseDown(e->button(), e->position().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        form_->PaintBoxMouseMove(e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        form_->PaintBoxMouseUp(e->position().toPoint());
    }
    void resizeEvent(QResizeEvent*) override { form_->PaintBoxResized(); }

private:
    TFormPaintView* form_;
};

} // namespace meridal

namespace {

constexpr int kBar = 16;        // scroll panel thickness, pixels
constexpr int kToolBar = 30;    // tool bar height
constexpr int kTextHeight = 13; // file message, pixels
// The low byte is red and the high byte blue, so this is red plus green.
constexpr uint32_t clYellow = 0x00FFFF;

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text,
                         const QString& hint, bool checkable) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    b->setFixedSize(26, 26);
    return b;
}

} // namespace

TFormPaintView::TFormPaintView(QWidget* owner) : QWidget(owner) {
    setObjectName("FormPaintView");
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // The controls must exist before the rest of the constructor, which uses PaintBoxView and the
    // zoom box.
    BuildControls();
    measureX = measureY = 0;
    drawFlags = meridal::kPreviewFilled;
    // Takes a copy of the global draw settings, then replaces the canvas, resolution and scroll
    // fields with this window's own.
    drawInfo = ::DIS;
    drawInfo.Canvas = &canvas_;
    drawInfo.DPI = 100.0;
    drawInfo.ScreenLeft = drawInfo.ScreenTop = 0;
    drawInfo.ScrollX = drawInfo.ScrollY = 0;
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // ScreenDPI is a divisor just below.
    if (!(drawInfo.ScreenDPI > 0))
        drawInfo.ScreenDPI = 96;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, TColorToQColor(meridal::ColorByKey("Desktop")));
    setPalette(pal);
    setAutoFillBackground(true);
    PaintBoxView->installEventFilter(this);
    installEventFilter(this);
    // Dots per screen pixel: with 100 DPI and 96 screen DPI this is about 1.042, and scale_ is its
    // inverse, 0.96.
    pixelSize_ = drawInfo.DPI / drawInfo.ScreenDPI;
    scale_ = 1.0 / pixelSize_;
    DeskSizes();
    // Quiet, so that only the text and the sizes are set; there is no picture to repaint until the
    // first resize.
    SetZoom(100, true);
    UpdateButtonStates();
    TranslateControls(this, true);
}

TFormPaintView::~TFormPaintView() {
    // Handlers that test the flag now do nothing, and the canvas lets go of picture_ before the
    // members are destroyed.
    destroyed = 1;
    canvas_.SetTarget(nullptr);
}

void TFormPaintView::BuildControls() {
    PanelTop = new QWidget(this);
    PanelTop->setObjectName("PanelTop");
    PanelTop->setFixedHeight(kToolBar);
    auto* bar = new QHBoxLayout(PanelTop);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    TntSpeedButtonZoomMinus = SpeedButton(PanelTop, "TntSpeedButtonZoomMinus", "-",
                                          GetTranslateString("[04.001H]", "Zoom Out"), false);
    ComboBoxZoom = new QComboBox(PanelTop);
    ComboBoxZoom->setObjectName("ComboBoxZoom");
    ComboBoxZoom->setEditable(true);
    // Typed zoom values stay out of the drop-down list.
    ComboBoxZoom->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxZoom->setMaxVisibleItems(25);
    ComboBoxZoom->lineEdit()->setMaxLength(10);
    for (int step : pv::kZoomSteps)
        ComboBoxZoom->addItem(QString::number(step) + " %");
    // No signal is connected yet, so this text starts no zoom change; the constructor replaces it
    // with 100.
    ComboBoxZoom->setEditText("20000 %");
    ComboBoxZoom->lineEdit()->installEventFilter(this);
    TntSpeedButtonZoomPlus = SpeedButton(PanelTop, "TntSpeedButtonZoomPlus", "+",
                                         GetTranslateString("[04.002H]", "Zoom In"), false);
    TntSpeedButtonPanToFit = SpeedButton(PanelTop, "TntSpeedButtonPanToFit", "[ ]",
                                         GetTranslateString("[04.003H]", "Panorame view"), false);
    TntSpeedButton83 = SpeedButton(PanelTop, "TntSpeedButton83", "F", "", true);
    TntSpeedButtonDrawMode183 = SpeedButton(PanelTop, "TntSpeedButtonDrawMode183", "O", "", true);
    TntSpeedButtonSelectGerber =
        SpeedButton(PanelTop, "TntSpeedButtonSelectGerber", "R", "Delete gerber region", true);
    TntSpeedButtonAllLayers =
        SpeedButton(PanelTop, "TntSpeedButtonAllLayers", "A", "All layers", true);
    TntSpeedButtonExcludeSelected =
        SpeedButton(PanelTop, "TntSpeedButtonExcludeSelected", "X", "Exclude selected", true);
    TntSpeedButtonUndo = SpeedButton(PanelTop, "TntSpeedButtonUndo", "U", "Undo", false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             TntSpeedButtonZoomMinus, ComboBoxZoom, TntSpeedButtonZoomPlus, TntSpeedButtonPanToFit,
             TntSpeedButton83, TntSpeedButtonDrawMode183, TntSpeedButtonSelectGerber,
             TntSpeedButtonAllLayers, TntSpeedButtonExcludeSelected, TntSpeedButtonUndo})
        bar->addWidget(w);
    bar->addStretch(1);

    PaintBoxView = new meridal::PaintBoxWidget(this, this);
    // The scroll panels lie over the paint box's right and lower edges.
    PanelVert = new QWidget(PaintBoxView);
    PanelVert->setObjectName("PanelVert");
    ScrollBarVert = new QScrollBar(Qt::Vertical, PanelVert);
    PanelHorz = new QWidget(PaintBoxView);
    PanelHorz->setObjectName("PanelHorz");
    ScrollBarHorz = new QScrollBar(Qt::Horizontal, PanelHorz);
    PanelCorner = new QWidget(PanelHorz);
    PanelCorner->setObjectName("PanelCorner");
    PanelVert->hide();
    PanelHorz->hide();

    connect(TntSpeedButtonZoomMinus, &QToolButton::clicked, this, [this] { ZoomStep(false); });
    connect(TntSpeedButtonZoomPlus, &QToolButton::clicked, this, [this] { ZoomStep(true); });
    connect(TntSpeedButtonPanToFit, &QToolButton::clicked, this, [this] { PanToFit(); });
    // comboBusy_ is set while SetZoom writes the text, so that its own edit does not come back
    // here as a user's choice.
    connect(ComboBoxZoom, &QComboBox::textActivated, this, [this](const QString&) {
        if (!comboBusy_)
            ZoomChanged();
    });
    // Typing applies at once only when the text equals a list entry. Other values wait for Enter
    // or the percent key, handled in eventFilter.
    connect(ComboBoxZoom, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!comboBusy_ && ComboBoxZoom->findText(text) >= 0)
            ZoomChanged();
    });
    // These two buttons use clicked, not toggled: a click on the active one unchecks it, and
    // SetDrawMode then checks it again through UpdateButtonStates.
    connect(TntSpeedButton83, &QToolButton::clicked, this,
            [this] { SetDrawMode(meridal::kPreviewFilled); });
    connect(TntSpeedButtonDrawMode183, &QToolButton::clicked, this,
            [this] { SetDrawMode(meridal::kPreviewOutlined); });
    // Drops the undo data of the views that have a vector, not just of Targets(), because these
    // toggles change which views Targets() returns.
    auto freeUndo = [this] {
        for (int i = 0; i < viewCount; ++i)
            if (views[i] && views[i]->vector)
                meridal::SelectGerber_FreeUndo(views[i]->vector);
    };
    connect(TntSpeedButtonSelectGerber, &QToolButton::toggled, this, [this, freeUndo](bool on) {
        selectMode = on ? 1 : 0;
        freeUndo();
        UpdateButtonStates();
    });
    connect(TntSpeedButtonAllLayers, &QToolButton::toggled, this, [this, freeUndo](bool on) {
        allLayers = on ? 1 : 0;
        freeUndo();
        UpdateButtonStates();
    });
    connect(TntSpeedButtonExcludeSelected, &QToolButton::toggled, this, [this](bool on) {
        excludeSelected = on ? 1 : 0;
        UpdateButtonStates();
    });
    connect(TntSpeedButtonUndo, &QToolButton::clicked, this, [this] {
        bool any = false;
        // The |= evaluates its right side each time, so every target steps back even after an
        // earlier one has reported a change.
        for (TGerberView* v : Targets())
            any |= meridal::SelectGerber_Undo(v->vector);
        if (any)
            Redraw();
        UpdateButtonStates();
    });
    // The bar position is the negated origin, so the shift is the difference between the two. With
    // originX_ at -100 and the bar moved to 130, dx is 100 - 130 = -30 and the origin becomes
    // -130. scrollLock marks values set by the program, which must not scroll again.
    auto scrolled = [this](bool horizontal, int position) {
        if (scrollLock)
            return;
        if (horizontal)
            ScrollScreen2(-originX_ - position, 0);
        else
            ScrollScreen2(0, -originY_ - position);
    };
    connect(ScrollBarHorz, &QScrollBar::valueChanged, this,
            [scrolled](int v) { scrolled(true, v); });
    connect(ScrollBarVert, &QScrollBar::valueChanged, this,
            [scrolled](int v) { scrolled(false, v); });
}

void TFormPaintView::resizeEvent(QResizeEvent*) {
    PanelTop->setGeometry(0, 0, width(), kToolBar);
    PaintBoxView->setGeometry(0, kToolBar, width(), std::max(0, height() - kToolBar));
}

void TFormPaintView::LayoutPanels() {
    const int w = PaintBoxView->width(), h = PaintBoxView->height();
    // isVisibleTo tells whether a panel would show once its parent is shown; isVisible would be
    // false for both while the window is still hidden.
    const bool v = PanelVert->isVisibleTo(PaintBoxView), hz = PanelHorz->isVisibleTo(PaintBoxView);
    // The vertical panel gives way to the horizontal one, which spans the full width and holds the
    // corner. In an 800 by 600 box with both shown, the vertical panel is 584 high, the horizontal
    // bar 784 wide and the corner starts at x 784.
    PanelVert->setGeometry(w - kBar, 0, kBar, h - (hz ? kBar : 0));
    ScrollBarVert->setGeometry(0, 0, kBar, PanelVert->height());
    PanelHorz->setGeometry(0, h - kBar, w, kBar);
    ScrollBarHorz->setGeometry(0, 0, w - (v ? kBar : 0), kBar);
    PanelCorner->setGeometry(w - kBar, 0, kBar, kBar);
    PanelCorner->setVisible(v);
}

void TFormPaintView::PaintBoxResized() {
    if (destroyed)
        return;
    const QSize size = PaintBoxView->size();
    // An empty size would give a null image, so the previous picture is kept until there is an
    // area to draw on.
    if (size.isEmpty())
        return;
    // The canvas must release the old image before it is replaced, and gets the new one only once
    // it exists.
    canvas_.SetTarget(nullptr);
    picture_ = QImage(size, QImage::Format_RGB32);
    canvas_.SetTarget(&picture_);
    SetFormPaintBounds(true);
    // A new QImage has undefined pixels. SetFormPaintBounds returns at once when it is already
    // running, so the fill is requested here as well.
    Redraw();
}

bool TFormPaintView::UnionOfLoaded(DRAW_DIMENSIONS& u) const {
    return meridal::UnionOfLoadedViews(views, viewCount, u);
}

// Gives the scrollable area in dots. Loaded views count with five percent extra, so an extent of
// 2000 dots gives 2100; with nothing loaded the global desk size is used.
void TFormPaintView::DeskSizes() {
    DRAW_DIMENSIONS u;
    if (UnionOfLoaded(u)) {
        deskDotsW_ = (u.maxX - u.minX) * 1.05;
        deskDotsH_ = (u.maxY - u.minY) * 1.05;
    } else {
        deskDotsW_ = ::DIS.DeskWidth * drawInfo.DPI;
        deskDotsH_ = ::DIS.DeskHeight * drawInfo.DPI;
    }
}

double TFormPaintView::CurrentZoom() const {
    return pv::ZoomFromText(ComboBoxZoom->currentText().toStdString());
}

static int ToPixels(double v) {
    // Converting a double outside the int range is undefined, so the value is clamped to a billion
    // either way, and infinity or NaN, as from a division by zero, becomes 0.
    return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e9, 1e9)) : 0;
}

// With quiet set, only the text, pixel size and desk sizes are updated; origin and picture stay.
// Otherwise ZoomChanged applies the zoom by reading the text back, so the effective zoom is the
// one the text can express, not necessarily the exact argument.
void TFormPaintView::SetZoom(double zoom, bool quiet) {
    const QString text = QString::fromStdString(pv::ZoomText(zoom));
    // A text that already begins with the formatted zoom is left alone, which keeps the edit
    // cursor in place.
    if (!ComboBoxZoom->currentText().startsWith(text, Qt::CaseInsensitive)) {
        comboBusy_ = true;
        ComboBoxZoom->setEditText(text);
        comboBusy_ = false;
    }
    if (quiet) {
        pixelSize_ = pv::PixelSize(drawInfo.DPI, zoom, drawInfo.ScreenDPI);
        scale_ = 1.0 / pixelSize_;
        DeskSizes();
        deskPxW_ = ToPixels(std::floor(deskDotsW_ / pixelSize_ + 0.5));
        deskPxH_ = ToPixels(std::floor(deskDotsH_ / pixelSize_ + 0.5));
    } else {
        ZoomChanged();
    }
    if (isEnabled() && isVisible())
        setFocus();
}

void TFormPaintView::ZoomChanged() {
    const double zoom = CurrentZoom();
    pixelSize_ = pv::PixelSize(drawInfo.DPI, zoom, drawInfo.ScreenDPI);
    scale_ = 1.0 / pixelSize_;
    DeskSizes();
    deskPxW_ = ToPixels(std::floor(deskDotsW_ / pixelSize_ + 0.5));
    deskPxH_ = ToPixels(std::floor(deskDotsH_ / pixelSize_ + 0.5));
    // The centre in dots is still that of the old zoom, and the new origin is computed from it
    // with the new pixel size. That is what keeps the middle of the view in place.
    SetFormPaintBounds(true);
    UpdateButtonStates();
}

void TFormPaintView::ZoomStep(bool in) {
    const double zoom = CurrentZoom();
    // An empty result means there is no further step, and the zoom stays as it is.
    if (const auto next = in ? pv::ZoomInStep(zoom) : pv::ZoomOutStep(zoom))
        SetZoom(*next, false);
}

void TFormPaintView::SetBarPosition(QScrollBar* bar, int position, int maximum, int page) {
    // Changing range or value emits valueChanged; the lock keeps the connected handler from
    // scrolling the picture a second time.
    scrollLock = 1;
    const pv::ScrollSteps steps = pv::ScrollStep(position, maximum, page);
    // The largest position is maximum - 1, and the max keeps the range valid when there is nothing
    // to scroll.
    bar->setRange(0, std::max(0, maximum - 1));
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(steps.small);
    bar->setValue(position);
    scrollLock = 0;
}

void TFormPaintView::SetFormPaintBounds(bool repaint) {
    // Showing panels and setting the zoom below can lead back here, so a nested call returns at
    // once.
    if (boundsBusy || destroyed)
        return;
    boundsBusy = 1;
    const int cw = PaintBoxView->width(), ch = PaintBoxView->height();
    const int dw = ToPixels(std::trunc(deskDotsW_ / pixelSize_));
    const int dh = ToPixels(std::trunc(deskDotsH_ / pixelSize_));
    // A changed desk size makes the existing picture stale, even if the caller asked for no
    // repaint.
    if (dw != deskPxW_ || dh != deskPxH_)
        repaint = true;
    deskPxW_ = dw;
    deskPxH_ = dh;
    pv::PanelState state{PanelHorz->isVisibleTo(PaintBoxView), PanelVert->isVisibleTo(PaintBoxView),
                         0, 0};
    // Which panels show and how large a page is depend on each other, since a shown bar takes
    // space from the other direction. The current visibility goes in and the settled one comes
    // out, and the origins below need the resulting page sizes.
    state = pv::UpdatePanels(cw, ch, dw, dh, kBar, kBar, state);
    PanelHorz->setVisible(state.horzShown);
    PanelVert->setVisible(state.vertShown);
    LayoutPanels();
    const int ox = pv::CentredOrigin(centreX_, pixelSize_, state.pageW, dw);
    const int oy = pv::CentredOrigin(centreY_, pixelSize_, state.pageH, dh);
    if (ox != originX_ || oy != originY_)
        repaint = true;
    originX_ = ox;
    originY_ = oy;
    // Recomputed from the whole-pixel origin really used. With a box 800 wide, an origin of -100
    // and 2 dots per pixel, the centre is (400 + 100) * 2 = 1000 dots.
    centreX_ = (cw / 2.0 - originX_) * pixelSize_;
    centreY_ = (ch / 2.0 - originY_) * pixelSize_;
    SetBarPosition(ScrollBarHorz, -originX_, pv::ScrollMaximum(dw, state.pageW), state.pageW);
    SetBarPosition(ScrollBarVert, -originY_, pv::ScrollMaximum(dh, state.pageH), state.pageH);
    // Must be the quiet form, as the other one would run ZoomChanged and come back to this method.
    SetZoom(CurrentZoom(), true);
    // Released before the repaint, which starts only when origin, sizes and bars agree.
    boundsBusy = 0;
    if (repaint)
        Redraw();
}

// Shifts the existing pixels so that a scroll redraws only a strip. The uncovered band keeps its
// old content until the caller repaints it. A shift as large as the picture leaves nothing to
// reuse and is skipped.
void TFormPaintView::MovePicture(int dx, int dy) {
    if (picture_.isNull())
        return;
    const int w = picture_.width(), h = picture_.height();
    if (std::abs(dx) >= w || std::abs(dy) >= h)
        return;
    // The picture is always created as Format_RGB32, which has four bytes per pixel.
    const int bpp = 4;
    if (dy != 0) {
        const int rows = h - std::abs(dy);
        if (dy > 0)
            for (int y = rows - 1; y >= 0; --y)
                std::memcpy(picture_.scanLine(y + dy), picture_.constScanLine(y),
                            static_cast<size_t>(w) * bpp);
        else
            for (int y = 0; y < rows; ++y)
                std::memcpy(picture_.scanLine(y), picture_.constScanLine(y - dy),
                            static_cast<size_t>(w) * bpp);
    }
    if (dx != 0) {
        // Source and target overlap within one line, so this needs memmove. For a width of 200 and
        // dx 10, 190 pixels or 760 bytes move by 40 bytes.
        const size_t n = static_cast<size_t>(w - std::abs(dx)) * bpp;
        for (int y = 0; y < h; ++y) {
            uchar* row = picture_.scanLine(y);
            if (dx > 0)
                std::memmove(row + dx * bpp, row, n);
            else
                std::memmove(row, row - dx * bpp, n);
        }
    }
}

// Scrolls by a pixel offset, each direction only while its panel is shown. The result has bit 1
// for a horizontal and bit 2 for a vertical move, which lets the mouse handler see what really
// happened.
int TFormPaintView::ScrollScreen2(int dx, int dy) {
    if (destroyed)
        return 0;
    int result = 0;
    const int w = PaintBoxView->width(), h = PaintBoxView->height();
    if (dx != 0 && PanelHorz->isVisibleTo(PaintBoxView)) {
        MovePicture(dx, 0);
        // The strip is twice the shift, so it overlaps the moved pixels. From half the width on it
        // covers the whole picture, which also serves the shifts that MovePicture skips.
        const int strip = std::min(w, 2 * std::abs(dx));
        const QRect exposed = dx > 0 ? QRect(0, 0, strip, h) : QRect(w - strip, 0, strip, h);
        // Origin and centre must change before RepaintRect, which draws the strip from them.
        originX_ += dx;
        centreX_ = (w / 2.0 - originX_) * pixelSize_;
        // The page is the width left beside the vertical panel, at most the desk width: 800 - 16 =
        // 784 for a desk of 5000 pixels.
        const pv::PanelState st{true, PanelVert->isVisibleTo(PaintBoxView),
                                std::min(w - (PanelVert->isVisibleTo(PaintBoxView) ? kBar : 0),
                                         deskPxW_),
                                0};
        SetBarPosition(ScrollBarHorz, -originX_, pv::ScrollMaximum(deskPxW_, st.pageW), st.pageW);
        RepaintRect(exposed);
        result |= 1;
    }
    if (dy != 0 && PanelVert->isVisibleTo(PaintBoxView)) {
        MovePicture(0, dy);
        const int strip = std::min(h, 2 * std::abs(dy));
        const QRect exposed = dy > 0 ? QRect(0, 0, w, strip) : QRect(0, h - strip, w, strip);
        originY_ += dy;
        centreY_ = (h / 2.0 - originY_) * pixelSize_;
        const int page =
            std::min(h - (PanelHorz->isVisibleTo(PaintBoxView) ? kBar : 0), deskPxH_);
        SetBarPosition(ScrollBarVert, -originY_, pv::ScrollMaximum(deskPxH_, page), page);
        RepaintRect(exposed);
        result |= 2;
    }
    if (result)
        PaintBoxView->update();
    return result;
}

// Starts from drawInfo so that the resolutions carry over, then fills in the present view. Despite
// the names, DeskWidthPx and DeskHeightPx receive dots, while DeskWidthScreen and DeskHeightScreen
// receive pixels.
DRAW_INFO_STRUCT TFormPaintView::WindowDrawInfo() {
    DRAW_INFO_STRUCT d = drawInfo;
    d.Canvas = &canvas_;
    d.ScreenLeft = originX_;
    d.ScreenTop = originY_;
    d.ScrollX = d.ScrollY = 0;
    d.ZoomX = d.ZoomY = d.PenScale = d.Zoom = scale_;
    d.ObjectX = d.ObjectY = 0;
    d.CentreX = centreX_;
    d.CentreY = centreY_;
    d.DeskWidthPx = deskDotsW_;
    d.DeskHeightPx = deskDotsH_;
    d.DeskWidthScreen = deskPxW_;
    d.DeskHeightScreen = deskPxH_;
    d.Side = 0;
    return d;
}

void TFormPaintView::Redraw() {
    RepaintRect(QRect(QPoint(0, 0), picture_.size()));
}

// Redraws one part of picture_ and then asks the paint box to copy it. The order matters:
// background, layers, selection rectangle, message, each over the one before.
void TFormPaintView::RepaintRect(const QRect& rect) {
    if (destroyed || paintSuppressed || picture_.isNull())
        return;
    const QRect r = rect.intersected(picture_.rect());
    if (r.isEmpty())
        return;
    // Constructed before the global DIS is overwritten with this window's values, and alive until
    // the repaint ends.
    const meridal::ScopedDis keep;
    drawInfo = WindowDrawInfo();
    ::DIS = drawInfo;
    canvas_.SetClipRect(&r);
    canvas_.FillRect(r, meridal::ColorByKey("Desktop"));
    DRAW_DIMENSIONS u;
    if (UnionOfLoaded(u)) {
        // Five more pixels on each side include objects whose edges only just reach into the area.
        const QRect wide = r.adjusted(-5, -5, 5, 5);
        tagRECT clip;
        clip.left = pv::PixelToDots(wide.left(), originX_, 0, pixelSize_);
        clip.top = pv::PixelToDots(wide.top(), originY_, 0, pixelSize_);
        // QRect::right() is the last pixel inside, so one is added to get the outer edge. An area
        // of pixels 0 to 99 is widened to -5 to 104 and passed as -5 to 105, converted to dots.
        clip.right = pv::PixelToDots(wide.right() + 1, originX_, 0, pixelSize_);
        clip.bottom = pv::PixelToDots(wide.bottom() + 1, originY_, 0, pixelSize_);
        meridal::DrawOverlay(&canvas_, drawInfo, &clip, views, colorIndexes, viewCount,
                             selectedIndex, u, drawFlags);
        if (selectionRectShown)
            DrawSelectionRect();
    }
    if (showFileMessage)
        DrawFileMessage();
    // The clip must not outlive the repaint, because PaintBoxMouseUp draws the rectangle directly.
    canvas_.SetClipRect(nullptr);
    PaintBoxView->update(r);
}

// Drawn with an inverting pen, so the same outline drawn a second time removes itself.
// PaintBoxMouseUp relies on this.
void TFormPaintView::DrawSelectionRect() {
    const QRect& s = selectionRect;
    const DRAW_POINT pts[5] = {{s.left(), s.top()},
                               {s.right(), s.top()},
                               {s.right(), s.bottom()},
                               {s.left(), s.bottom()},
                               {s.left(), s.top()}};
    // The pen mode is put back afterwards, since later drawing on this canvas would otherwise
    // invert too.
    const uint8_t mode = canvas_.PenMode();
    canvas_.SetPenColor(meridal::ColorByKey("Selection rectangle"));
    canvas_.SetPenWidth(0);
    canvas_.SetPenMode(pmNotXor);
    canvas_.SetPenDashed(true);
    canvas_.Polyline(pts, 5);
    canvas_.SetPenDashed(false);
    canvas_.SetPenMode(mode);
}

void TFormPaintView::DrawFileMessage() {
    // The missing tool table is reported only when a single loaded drill view is shown.
    const bool flagged = viewCount == 1 && views[0] && views[0]->loaded && views[0]->isDrill &&
                         views[0]->missingToolTable;
    const auto message = pv::FileMessageFor(viewCount, flagged, views[0] ? views[0]->fileName : "",
                                            simpleFileName);
    if (!message)
        return;
    const QString lines[2] = {QString::fromStdString(message->name),
                              QString::fromStdString(message->text)};
    const int th = canvas_.TextExtent(lines[0], kTextHeight).height();
    // Centres the two lines as a block: with a height of 400 and lines of 16 the first starts at
    // 184 and the second, after a gap of 2, at 202.
    int y = (PaintBoxView->height() - 2 * th) / 2;
    for (const QString& line : lines) {
        const int w = canvas_.TextExtent(line, kTextHeight).width();
        canvas_.TextOut((PaintBoxView->width() - w) / 2, y, line, kTextHeight, 0, clYellow);
        y += th + 2;
    }
}

bool TFormPaintView::ClearDraw() {
    // Only forgets the pointers; the views themselves are not deleted.
    std::fill(std::begin(views), std::end(views), nullptr);
    viewCount = 0;
    return true;
}

bool TFormPaintView::Add2Draw(TGerberView* view, int32_t colorIndex) {
    // A full list refuses the view and returns false, leaving the lists unchanged.
    if (viewCount >= pv::kMaxEntries)
        return false;
    views[viewCount] = view;
    colorIndexes[viewCount] = colorIndex;
    ++viewCount;
    return true;
}

void TFormPaintView::remove_mGerberView(TGerberView* view) {
    for (int i = 0; i < viewCount; ++i) {
        if (views[i] != view)
            continue;
        // Closes the gap in both arrays together, because a view and its colour share an index.
        // The drawing order of the rest is kept, and only the first match is removed.
        for (int j = i; j + 1 < viewCount; ++j) {
            views[j] = views[j + 1];
            colorIndexes[j] = colorIndexes[j + 1];
        }
        --viewCount;
        views[viewCount] = nullptr;
        colorIndexes[viewCount] = 0;
        return;
    }
}

// Returns the first view whose name matches exactly, including case, or -1 for a null or unknown
// name.
int TFormPaintView::GetFileIndex(const char* name) const {
    if (!name)
        return -1;
    for (int i = 0; i < viewCount; ++i)
        if (views[i] && std::strcmp(views[i]->fileName, name) == 0)
            return i;
    return -1;
}

void TFormPaintView::SetSelectedGerberFileIndex(int index) {
    selectedIndex = index;
    UpdateButtonStates();
}

// Returns whether the stored name changed. A null name counts as empty, and a long one is cut to
// fit; the comparison comes after the cut, so names that differ only beyond it count as equal.
bool TFormPaintView::SetSimpleFileName(const char* name) {
    char next[sizeof simpleFileName] = {};
    if (name) {
        const size_t n = std::min(std::strlen(name), sizeof next - 1);
        std::memcpy(next, name, n);
    }
    const bool changed = std::strcmp(next, simpleFileName) != 0;
    std::memcpy(simpleFileName, next, sizeof next);
    return changed;
}

void TFormPaintView::PanToFit() {
    // Both panels go first, so that the fit can use the full paint box.
    PanelHorz->hide();
    PanelVert->hide();
    LayoutPanels();
    const int cw = PaintBoxView->width(), ch = PaintBoxView->height();
    DRAW_DIMENSIONS u;
    if (!UnionOfLoaded(u) || cw <= 0 || ch <= 0)
        return;
    // Holds back drawing while zoom, centre and origin do not yet agree; one Redraw follows at the
    // end.
    paintSuppressed = 1;
    DeskSizes();
    const double zoom =
        pv::FitZoom(deskDotsW_, deskDotsH_, drawInfo.DPI, cw, ch, drawInfo.ScreenDPI);
    // The centre has to be set before SetZoom, which derives the origin from it.
    centreX_ = cw / 2.0 * pv::PixelSize(drawInfo.DPI, zoom, drawInfo.ScreenDPI);
    centreY_ = ch / 2.0 * pv::PixelSize(drawInfo.DPI, zoom, drawInfo.ScreenDPI);
    SetZoom(zoom, false);
    originX_ = originY_ = 0;
    // Computed again from pixelSize_, because the zoom has meanwhile passed through the combo box
    // text and may have been rounded.
    centreX_ = cw / 2.0 * pixelSize_;
    centreY_ = ch / 2.0 * pixelSize_;
    scrollLock = 1;
    ScrollBarHorz->setValue(0);
    ScrollBarVert->setValue(0);
    scrollLock = 0;
    paintSuppressed = 0;
    Redraw();
}

void TFormPaintView::SetStatusPanels(QStatusBar* bar, int first) {
    statusBar = bar;
    firstPanel = first;
    UpdateButtonStates();
}

void TFormPaintView::UpdateMouseInfo() {
    if (!statusBar)
        return;
    const QList<QLabel*> panels = statusBar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // An index without a label is ignored, so a status bar with fewer labels does no harm.
    auto set = [&](int i, const std::string& text) {
        if (i >= 0 && i < panels.size())
            panels[i]->setText(QString::fromStdString(text));
    };
    const double x = pv::PixelToInch(mouse_.x(), originX_, 0, scale_, drawInfo.DPI);
    const double y = pv::PixelToInch(mouse_.y(), originY_, 0, scale_, drawInfo.DPI);
    // The first two texts use the current unit and the third shows the same distance in the other
    // one.
    const bool mm = ModeUnits == 1;
    set(firstPanel, pv::PositionText(x, y, mm));
    set(firstPanel + 1, pv::DistanceText(x - measureX, y - measureY, mm));
    set(firstPanel + 2, pv::DistanceText(x - measureX, y - measureY, !mm));
}

void TFormPaintView::SetMeasuringPoint() {
    // The same conversion as in UpdateMouseInfo, so the distance reads zero right after the point
    // is set.
    measureX = pv::PixelToInch(mouse_.x(), originX_, 0, scale_, drawInfo.DPI);
    measureY = pv::PixelToInch(mouse_.y(), originY_, 0, scale_, drawInfo.DPI);
    UpdateMouseInfo();
}

bool TFormPaintView::NeedRedraw() const {
    for (int i = 0; i < viewCount; ++i)
        if (views[i] && meridal::GerberSelect_GetNeedRedraw(views[i]->vector))
            return true;
    return false;
}

void TFormPaintView::ClearNeedRedraw() {
    for (int i = 0; i < viewCount; ++i)
        if (views[i])
            meridal::GerberSelect_ClearNeedRedraw(views[i]->vector);
}

// The views that region selection and undo act on: every view with a vector in all-layers mode,
// otherwise the selected one or none. Callers use v->vector unchecked and depend on this filter.
std::vector<TGerberView*> TFormPaintView::Targets() const {
    std::vector<TGerberView*> out;
    if (allLayers) {
        for (int i = 0; i < viewCount; ++i)
            if (views[i] && views[i]->vector)
                out.push_back(views[i]);
    } else if (selectedIndex >= 0 && selectedIndex < viewCount && views[selectedIndex] &&
               views[selectedIndex]->vector) {
        out.push_back(views[selectedIndex]);
    }
    return out;
}

void TFormPaintView::UpdateButtonStates() {
    // Without the blockers, setChecked would emit toggled, whose handlers free the undo data and
    // call this method again.
    const QSignalBlocker b1(TntSpeedButtonSelectGerber), b2(TntSpeedButtonAllLayers),
        b3(TntSpeedButtonExcludeSelected), b4(TntSpeedButton83), b5(TntSpeedButtonDrawMode183);
    // With this panel index the region tools are hidden, and select mode is switched off so that
    // the left button pans.
    if (firstPanel == 2) {
        TntSpeedButtonSelectGerber->setVisible(false);
        TntSpeedButtonSelectGerber->setEnabled(false);
        TntSpeedButtonAllLayers->setVisible(false);
        TntSpeedButtonExcludeSelected->setVisible(false);
        TntSpeedButtonUndo->setVisible(false);
        selectMode = 0;
    } else {
        // Select mode cannot outlast the last view.
        if (viewCount == 0)
            selectMode = 0;
        TntSpeedButtonSelectGerber->setVisible(true);
        TntSpeedButtonSelectGerber->setChecked(selectMode);
        TntSpeedButtonSelectGerber->setEnabled(selectedIndex >= 0 && selectedIndex < 32 &&
                                               viewCount > 0);
        TntSpeedButtonAllLayers->setVisible(true);
        TntSpeedButtonExcludeSelected->setVisible(true);
        TntSpeedButtonAllLayers->setEnabled(selectMode);
        TntSpeedButtonExcludeSelected->setEnabled(selectMode);
        bool levels = false;
        for (TGerberView* v : Targets())
            levels |= meridal::SelectGerber_UndoLevels(v->vector) > 0;
        TntSpeedButtonUndo->setVisible(true);
        TntSpeedButtonUndo->setEnabled(levels);
    }
    // Also brings back the normal cursor after a pan has shown the closed hand.
    PaintBoxView->setCursor(CursorForId(!selectMode ? 11006 : excludeSelected ? 11008 : 11007));
    TntSpeedButton83->setChecked(drawFlags == meridal::kPreviewFilled);
    TntSpeedButtonDrawMode183->setChecked(drawFlags == meridal::kPreviewOutlined);
}

void TFormPaintView::SetDrawMode(uint32_t flags) {
    if (drawFlags == flags) {
        // Clicking the active mode has unchecked its button; this checks it again.
        UpdateButtonStates();
        return;
    }
    drawFlags = flags;
    Redraw();
    UpdateButtonStates();
}

void TFormPaintView::PaintBoxMouseDown(Qt::MouseButton button, QPoint p) {
    if (destroyed)
        return;
    mouse_ = p;
    if (button == Qt::RightButton) {
        SetMeasuringPoint();
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (selectMode) {
        selecting = 1;
        // The rectangle appears with the first move, so a plain click selects no region.
        selectionRectShown = 0;
        pressX = p.x();
        pressY = p.y();
        return;
    }
    panning = 1;
    panStartX = p.x();
    panStartY = p.y();
    PaintBoxView->setCursor(Qt::ClosedHandCursor);
}

void TFormPaintView::PaintBoxMouseMove(QPoint p) {
    if (destroyed)
        return;
    mouse_ = p;
    if (panning) {
        const int cw = PaintBoxView->width(), ch = PaintBoxView->height();
        // The wanted origin is found first and passed on as a difference, so at a limit the shift
        // is zero.
        const int wantX = pv::PanOrigin(originX_, p.x() - panStartX, cw, deskPxW_);
        const int wantY = pv::PanOrigin(originY_, p.y() - panStartY, ch, deskPxH_);
        const int moved = ScrollScreen2(wantX - originX_, wantY - originY_);
        // The start point advances only in a direction that really scrolled; otherwise the
        // distance dragged so far stays counted.
        if (moved & 1)
            panStartX = p.x();
        if (moved & 2)
            panStartY = p.y();
    } else if (selecting) {
        selectionRect = QRect(QPoint(pressX, pressY), p).normalized();
        selectionRectShown = 1;
        // The rectangle is converted for each view separately, because every vector has its own
        // offset.
        for (TGerberView* v : Targets()) {
            meridal::RECT_DOUBLE_IN r;
            pv::PixelToFileInch(selectionRect.left(), selectionRect.top(), originX_, originY_,
                                scale_, drawInfo.DPI, v->vector->OffsetX, v->vector->OffsetY, r.x1,
                                r.y1);
            pv::PixelToFileInch(selectionRect.right(), selectionRect.bottom(), originX_, originY_,
                                scale_, drawInfo.DPI, v->vector->OffsetX, v->vector->OffsetY, r.x2,
                                r.y2);
            meridal::GerberSelect(v->vector, r, excludeSelected != 0);
        }
        Redraw();
    }
    UpdateMouseInfo();
    // Takes the focus so that the space bar reaches this window's event filter rather than the
    // zoom box.
    if (isEnabled() && isVisible())
        setFocus();
}

void TFormPaintView::PaintBoxMouseUp(QPoint p) {
    if (destroyed)
        return;
    mouse_ = p;
    if (panning) {
        panning = 0;
        UpdateButtonStates();
    }
    if (!selecting)
        return;
    if (selectionRectShown) {
        // Drawing the outline a second time erases it. The flag is cleared before the Redraw
        // below, which would otherwise draw it again.
        DrawSelectionRect();
        PaintBoxView->update();
        selectionRectShown = 0;
    }
    bool any = false;
    for (TGerberView* v : Targets())
        any |= meridal::SelectGerber_SetUndo(v->vector);
    if (any)
        Redraw();
    selecting = 0;
    UpdateButtonStates();
}

// Zooms about the mouse position. With a width of 800, the mouse at 300 and the origin at -100,
// the origin moves by 400 - 300 to 0; the desk pixel under the mouse, 300 + 100 = 400, then lies
// in the middle.
void TFormPaintView::PaintBoxWheel(int delta, QPoint p) {
    if (destroyed)
        return;
    const auto zoom = pv::WheelZoom(CurrentZoom(), delta, min_wheel_delta);
    if (!zoom)
        return;
    const int cw = PaintBoxView->width(), ch = PaintBoxView->height();
    // The point under the mouse becomes the centre, then the zoom keeps it.
    originX_ += cw / 2 - p.x();
    originY_ += ch / 2 - p.y();
    centreX_ = (cw / 2.0 - originX_) * pixelSize_;
    centreY_ = (ch / 2.0 - originY_) * pixelSize_;
    SetZoom(*zoom, false);
    // Where the platform refuses to move the pointer it stays where it is.
    QCursor::setPos(PaintBoxView->mapToGlobal(QPoint(cw / 2, ch / 2)));
    // Follows the pointer to the middle, so that a measuring point set before the next move uses
    // the right place.
    mouse_ = QPoint(cw / 2, ch / 2);
}

bool TFormPaintView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ComboBoxZoom->lineEdit()) {
        if (event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                ZoomChanged();
                // Enter is consumed here, so the line edit does not handle it as well.
                return true;
            }
            if (k->key() == Qt::Key_Percent) {
                // The filter runs before the line edit has inserted the sign. The queued call
                // reads the text afterwards, and returning false lets the key through.
                QMetaObject::invokeMethod(this, [this] { ZoomChanged(); }, Qt::QueuedConnection);
                return false;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box rewrites the typed text in the standard form.
            SetZoom(CurrentZoom(), true);
        }
        return false;
    }
    if (watched != this && watched != PaintBoxView)
        return QWidget::eventFilter(watched, event);
    if (destroyed)
        return false;
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* w = static_cast<QWheelEvent*>(event);
        const QPoint p = PaintBoxView->mapFromGlobal(w->globalPosition().toPoint());
        // A wheel event that reaches the window itself counts only over the picture, not over the
        // tool bar.
        if (watched == this && !PaintBoxView->rect().contains(p))
            return false;
        PaintBoxWheel(w->angleDelta().y(), p);
        return true;
    }
    case QEvent::KeyPress: {
        const auto* k = static_cast<QKeyEvent*>(event);
        // Auto-repeat is ignored, so holding the key does not drag the measuring point along.
        if (k->key() == Qt::Key_Space && !k->isAutoRepeat())
            SetMeasuringPoint();
        // The other keys are consumed as well.
        return true;
    }
    default:
        return false;
    }
}

void TFormPaintView::closeEvent(QCloseEvent* event) {
    event->accept();
    paintSuppressed = 1;
    // Deletion waits for the event loop, and events that arrive until then must find the flag set.
    destroyed = 1;
    deleteLater();
}

// Creates the view as a child of panel, which therefore owns it, and returns null without a panel.
// An existing layout is reused; otherwise one without margins is added.
TFormPaintView* CreateFormPaintView(QWidget* panel, QStatusBar* bar, int firstPanel) {
    if (!panel)
        return nullptr;
    auto* form = new TFormPaintView(panel);
    // Set before show, because firstPanel decides which tool buttons appear.
    form->SetStatusPanels(bar, firstPanel);
    QLayout* layout = panel->layout();
    if (!layout) {
        layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(form);
    form->show();
    return form;
}
