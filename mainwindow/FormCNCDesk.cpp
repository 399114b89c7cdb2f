// The main window's desk: zoom combo and buttons, fitting, the surface
// layout and scroll bars, the paint handler, overlays, the frame buffer and
// the view-mode controls.
#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/BusyCursor.h"
#include "foundation/ColorMap.h"
#include "foundation/Settings.h"
#include "desk/DeskPaint.h"
#include "mainwindow/FormCNC.h"
#include "appcore/CloseQuery.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/FormPaint.h"
#include "desk/ViewModeLogic.h"
#include "desk/BatchDraw.h"
#include "desk/DeskExtents.h"
#include "desk/DrawInfo.h"
#include "desk/Panorama.h"
#include "desk/StencilModes.h"
#include "mainwindow/ViewCombos.h"
#include "desk/ViewTransform.h"
#include "settings/SettingsGlobals.h"

namespace {

constexpr int kBarThickness = 16; // pixels

QToolButton* DeskButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    return b;
}

// The desk's numbers of a bar: its small and large steps follow its position.
meridal::SCROLL_BAR_PARAMS DeskStepsOf(const QScrollBar* bar) {
    meridal::SCROLL_BAR_PARAMS p;
    p.page = std::max(1, bar->pageStep());
    meridal::SetScrollBarParams(p, bar->value(), bar->minimum(), bar->maximum());
    return p;
}

// An arrow moves the desk 16 pixels, fewer close to an end, so that a click
// there does not run past it.
void RefreshScrollBarSteps(QScrollBar* bar) {
    const int32_t step = DeskStepsOf(bar).smallStep;
    if (bar->singleStep() != step)
        bar->setSingleStep(step);
}

// The bars step as the desk's scrolling does. A click beside the thumb moves
// about half the view: Qt's page step is also the thumb's length, which must
// stay the view's, so the move is set as the click is handled.
void StepLikeTheDesk(QScrollBar* bar) {
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar,
                     [bar] { RefreshScrollBarSteps(bar); });
    QObject::connect(bar, &QAbstractSlider::rangeChanged, bar,
                     [bar] { RefreshScrollBarSteps(bar); });
    QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
        if (action != QAbstractSlider::SliderPageStepAdd &&
            action != QAbstractSlider::SliderPageStepSub)
            return;
        // The value is still the one before the click here.
        const int32_t large = DeskStepsOf(bar).largeStep;
        const int32_t from = bar->value();
        bar->setSliderPosition(action == QAbstractSlider::SliderPageStepAdd ? from + large
                                                                             : from - large);
    });
}

} // namespace

void TFormCNC::BuildDeskControls(QWidget* left) {
    auto* zoomRow = new QWidget(left);
    zoomRow->setObjectName("PanelZoom");
    auto* zl = new QHBoxLayout(zoomRow);
    zl->setContentsMargins(0, 0, 0, 0);
    ComboBoxZoom = new QComboBox(zoomRow);
    ComboBoxZoom->setObjectName("ComboBoxZoom");
    ComboBoxZoom->setEditable(true);
    // The list holds the zoom steps; a zoom typed is applied, not kept in it.
    ComboBoxZoom->setInsertPolicy(QComboBox::NoInsert);
    TntSpeedButtonZoomMinus = DeskButton(zoomRow, "TntSpeedButtonZoomMinus", "-");
    TntSpeedButtonZoomPlus = DeskButton(zoomRow, "TntSpeedButtonZoomPlus", "+");
    TntSpeedButtonPanToFit = DeskButton(zoomRow, "TntSpeedButtonPanToFit", "Fit");
    TntSpeedButtonFitToWidth = DeskButton(zoomRow, "TntSpeedButtonFitToWidth", "W");
    TntSpeedButtonFitToHeight = DeskButton(zoomRow, "TntSpeedButtonFitToHeight", "H");
    for (QWidget* w : std::initializer_list<QWidget*>{
             ComboBoxZoom, TntSpeedButtonZoomMinus, TntSpeedButtonZoomPlus, TntSpeedButtonPanToFit,
             TntSpeedButtonFitToWidth, TntSpeedButtonFitToHeight})
        zl->addWidget(w);
    left->layout()->addWidget(zoomRow);
    connect(TntSpeedButtonZoomPlus, &QToolButton::clicked, this,
            &TFormCNC::TntSpeedButtonZoomPlusClick);
    connect(TntSpeedButtonZoomMinus, &QToolButton::clicked, this,
            &TFormCNC::TntSpeedButtonZoomMinusClick);
    connect(TntSpeedButtonPanToFit, &QToolButton::clicked, this, &TFormCNC::SetViewDeskPan);
    connect(TntSpeedButtonFitToWidth, &QToolButton::clicked, this,
            &TFormCNC::SetViewDeskFitToWidth);
    connect(TntSpeedButtonFitToHeight, &QToolButton::clicked, this,
            &TFormCNC::SetViewDeskFitToHeight);
    // A list item applies at once; typed text with Enter.
    connect(ComboBoxZoom, &QComboBox::activated, this, [this](int) {
        autoFit_ = false;
        ZoomChanged();
    });
    connect(ComboBoxZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        autoFit_ = false;
        ZoomChanged();
    });
    // Typing applies as soon as the text is one of the list's zooms; a text
    // on its way to another zoom ("2" of "200 %") waits for Enter. Only the
    // user's edits count: the zoom writes its own text back here.
    // The percent sign applies what was typed; leaving the box shows the
    // zoom in force again.
    ComboBoxZoom->installEventFilter(this);
    ComboBoxZoom->lineEdit()->installEventFilter(this);
    connect(ComboBoxZoom->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // The entries are padded to one width; the padding is not the user's.
        bool listed = false;
        for (int i = 0; i < ComboBoxZoom->count() && !listed; ++i)
            listed = ComboBoxZoom->itemText(i).trimmed() == text.trimmed();
        if (!listed)
            return;
        autoFit_ = false;
        ZoomChanged();
    });

    auto* modes = new QWidget(left);
    modes->setObjectName("PanelDrawModes");
    auto* ml = new QHBoxLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    for (const DRAW_MODE_BUTTON& b : DrawModeButtons) {
        QToolButton* w = DeskButton(modes, b.Name, "");
        w->setCheckable(true);
        w->setVisible(b.ComboItem >= 0 || b.Toggle);
        DrawModeButtonWidgets.push_back(w);
        const DRAW_MODE_BUTTON* bp = &b;
        connect(w, &QToolButton::clicked, this, [this, bp] { DrawModeButtonClick(*bp); });
    }
    left->layout()->addWidget(modes);
    auto* sides = new QWidget(left);
    auto* sl = new QHBoxLayout(sides);
    sl->setContentsMargins(0, 0, 0, 0);
    TntSpeedButtonViewTop = DeskButton(sides, "TntSpeedButtonViewTop", "Top");
    TntSpeedButtonViewBottom = DeskButton(sides, "TntSpeedButtonViewBottom", "Bottom");
    TntSpeedButtonCOPPER_TOP = DeskButton(sides, "TntSpeedButtonCOPPER_TOP", "Cu Top");
    TntSpeedButtonCOPPER_BOTTOM = DeskButton(sides, "TntSpeedButtonCOPPER_BOTTOM", "Cu Bottom");
    for (QToolButton* b : {TntSpeedButtonViewTop, TntSpeedButtonViewBottom,
                           TntSpeedButtonCOPPER_TOP, TntSpeedButtonCOPPER_BOTTOM})
        sl->addWidget(b);
    left->layout()->addWidget(sides);
    connect(TntSpeedButtonViewTop, &QToolButton::clicked, this,
            &TFormCNC::TntSpeedButtonViewTopClick);
    connect(TntSpeedButtonViewBottom, &QToolButton::clicked, this,
            &TFormCNC::TntSpeedButtonViewBottomClick);
    connect(TntSpeedButtonCOPPER_TOP, &QToolButton::clicked, this,
            [this] { TntSpeedButtonCOPPER_Click(0); });
    connect(TntSpeedButtonCOPPER_BOTTOM, &QToolButton::clicked, this,
            [this] { TntSpeedButtonCOPPER_Click(1); });
    connect(ComboBoxView2, &QComboBox::activated, this, &TFormCNC::ComboBoxView2Change);
    for (int i = 1; i <= kViewList1Icons; ++i)
        ComboBoxView1->addItem(QString::number(i));
    meridal::InstallViewComboDrawing(ComboBoxView1, 1);
    meridal::InstallViewComboDrawing(ComboBoxView2, 2);
    connect(ComboBoxView1, &QComboBox::activated, this, &TFormCNC::ComboBoxView1Change);

    PanelStencilViewButtons = new QWidget(left);
    PanelStencilViewButtons->setObjectName("PanelStencilViewButtons");
    auto* stl = new QHBoxLayout(PanelStencilViewButtons);
    stl->setContentsMargins(0, 0, 0, 0);
    TntSpeedButtonSetPCB = DeskButton(PanelStencilViewButtons, "TntSpeedButtonSetPCB", "PCB");
    TntSpeedButtonSetStencilTop =
        DeskButton(PanelStencilViewButtons, "TntSpeedButtonSetStencilTop", "Stencil Top");
    TntSpeedButtonSetStencilBottom =
        DeskButton(PanelStencilViewButtons, "TntSpeedButtonSetStencilBottom", "Stencil Bottom");
    TntSpeedButtonSetPCB->setToolTip(QStringLiteral("Show Gerber & Drill layers"));
    TntSpeedButtonSetStencilTop->setToolTip(QStringLiteral("Show Stencil Top Layers"));
    TntSpeedButtonSetStencilBottom->setToolTip(QStringLiteral("Show Stencil Bottom Layers"));
    int mode = 0;
    for (QToolButton* b :
         {TntSpeedButtonSetPCB, TntSpeedButtonSetStencilTop, TntSpeedButtonSetStencilBottom}) {
        b->setCheckable(true);
        stl->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, mode] { SetStencilMode(mode); });
        ++mode;
    }
    // The board view is the mode a start begins in: its button is down
    // before the first placement refreshes the three.
    TntSpeedButtonSetPCB->setChecked(StencilMode == 0);
    TntSpeedButtonSetStencilTop->setChecked(StencilMode == 1);
    TntSpeedButtonSetStencilBottom->setChecked(StencilMode == 2);
    PanelStencilViewButtons->setVisible(false);
    left->layout()->addWidget(PanelStencilViewButtons);
    PanelStencilButtons = new QWidget(left);
    PanelStencilButtons->setObjectName("PanelStencilButtons");
    auto* stb = new QHBoxLayout(PanelStencilButtons);
    stb->setContentsMargins(0, 0, 0, 0);
    TntSpeedButtonStencilTool = DeskButton(PanelStencilButtons, "TntSpeedButtonStencilTool", "Stencil");
    stb->addWidget(TntSpeedButtonStencilTool);
    connect(TntSpeedButtonStencilTool, &QToolButton::clicked, this,
            [] { meridal::RunMenuCommand("TntSpeedButtonStencilTool"); });
    PanelStencilButtons->setVisible(false);
    left->layout()->addWidget(PanelStencilButtons);

    PanelHorz = new QWidget(PanelPaint);
    PanelHorz->setObjectName("PanelHorz");
    ScrollBarHorz = new QScrollBar(Qt::Horizontal, PanelHorz);
    ScrollBarHorz->setObjectName("ScrollBarHorz");
    PanelVert = new QWidget(PanelPaint);
    PanelVert->setObjectName("PanelVert");
    ScrollBarVert = new QScrollBar(Qt::Vertical, PanelVert);
    ScrollBarVert->setObjectName("ScrollBarVert");
    connect(ScrollBarHorz, &QScrollBar::valueChanged, this, &TFormCNC::ScrollBarHorzChange);
    connect(ScrollBarVert, &QScrollBar::valueChanged, this, &TFormCNC::ScrollBarVertChange);
    StepLikeTheDesk(ScrollBarHorz);
    StepLikeTheDesk(ScrollBarVert);
    PanelPaint->installEventFilter(this);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    EnableDoubleBufferedFrameBuffer1 = view->addAction(QStringLiteral("Flicker Free Mode"));
    EnableDoubleBufferedFrameBuffer1->setObjectName("EnableDoubleBufferedFrameBuffer1");
    EnableDoubleBufferedFrameBuffer1->setCheckable(true);
    connect(EnableDoubleBufferedFrameBuffer1, &QAction::triggered, this,
            &TFormCNC::EnableDoubleBufferedFrameBuffer1Click);
    TransparentGerberMode1 = view->addAction(QStringLiteral("TransparentGerberMode"));
    TransparentGerberMode1->setObjectName("TransparentGerberMode1");
    TransparentGerberMode1->setCheckable(true);
    connect(TransparentGerberMode1, &QAction::triggered, this,
            &TFormCNC::TransparentGerberMode1Click);
    mil1 = view->addAction(QStringLiteral("inches [in]"));
    mil1->setObjectName("mil1");
    Panorame1 = view->addAction(QStringLiteral("Panorame"));
    Panorame1->setObjectName("Panorame1");
    connect(Panorame1, &QAction::triggered, this, &TFormCNC::Panorame1Click);
    PanelPanorame->installEventFilter(this);
    PaintBoxPanorame->installEventFilter(this);
    mm1 = view->addAction(QStringLiteral("millimeters [mm]"));
    mm1->setObjectName("mm1");
    // The measurement's text shows lengths: it goes and comes back in the new unit.
    connect(mil1, &QAction::triggered, this, [this] {
        HideMouseMeasurement();
        SetModeUnits(0, false);
        ShowMouseMeasurement();
    });
    connect(mm1, &QAction::triggered, this, [this] {
        HideMouseMeasurement();
        SetModeUnits(1, false);
        ShowMouseMeasurement();
    });
}

bool TFormCNC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fmPaint && fmPaint && SurfaceEvent(event))
        return true;
    if (ComboBoxZoom && (watched == ComboBoxZoom || watched == ComboBoxZoom->lineEdit())) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->text() == QLatin1String("%")) {
            // The zoom writes its text back with the sign; the key adds nothing.
            autoFit_ = false;
            ZoomChanged();
            return true;
        }
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            ComboBoxZoomExit();
    }
    if (watched == PanelPaint && event->type() == QEvent::Resize) {
        if (autoFit_)
            SetViewDeskPan();
        SetFormPaintBounds(true);
        // The machine's notice stays centred on the desk the panel now shows.
        MessageResize();
    }
    if ((watched == PanelNC_L || watched == PanelDeskBar) && event->type() == QEvent::LayoutRequest)
        KeepLeftColumnWidth();
    if (watched == PanelPanorame && event->type() == QEvent::Resize)
        InitPanelPanorame();
    if (watched == PaintBoxPanorame && event->type() == QEvent::Paint) {
        PaintBoxPanoramePaint();
        return true;
    }
    if (watched == PaintBoxPanorame && event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        PaintBoxPanorameClick(at.x(), at.y());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormCNC::KeepLeftColumnWidth() {
    if (auto* box = qobject_cast<QScrollArea*>(
            PanelNC_L->parentWidget() ? PanelNC_L->parentWidget()->parentWidget() : nullptr)) {
        const int bar = box->verticalScrollBar()->sizeHint().width();
        // The desk bar under the scroll shares the column's width.
        const int width = std::max(PanelNC_L->sizeHint().width() + bar,
                                   PanelDeskBar ? PanelDeskBar->sizeHint().width() : 0);
        if (box->width() != width || box->minimumWidth() != width)
            box->setFixedWidth(width);
    }
}

void TFormCNC::FillComboBoxZoom() {
    ComboBoxZoom->clear();
    MaxZoomIndex = 0;
    for (int i = 0; i < kZoomFactors && ZoomFactor[i] <= MaxAllowedZoomFactor; ++i) {
        char text[32];
        meridal::FormatZoom(ZoomFactor[i], text, sizeof text);
        ComboBoxZoom->addItem(QString::fromLatin1(text));
        MaxZoomIndex = i;
    }
}

void TFormCNC::SetZoom_Ex2(double zoom) {
    meridal::HideOverlay(ovMouseMeasurement);
    meridal::SetViewZoom(zoom);
}

void TFormCNC::SetZoom_Ex(double percent) {
    SetZoom_Ex2(meridal::ZoomOfPercent(percent));
}

double TFormCNC::GetZoom_Ex() const {
    return meridal::PercentOfZoom();
}

namespace {
// The zoom box's text and the zoom buttons for a percent, and the keys back
// to the desk.
void ShowZoom(TFormCNC* f, double percent) {
    char text[32];
    meridal::FormatZoom(percent, text, sizeof text);
    if (!f->ComboBoxZoom->currentText().startsWith(QString::fromLatin1(text)))
        f->ComboBoxZoom->setCurrentText(QString::fromLatin1(text));
}
void ShowZoomButtons(TFormCNC* f, double percent) {
    f->TntSpeedButtonZoomMinus->setEnabled(meridal::ZoomMinusEnabled(percent));
    f->TntSpeedButtonZoomPlus->setEnabled(meridal::ZoomPlusEnabled(percent));
    if (f->fmPaint)
        f->fmPaint->setFocus();
}
} // namespace

void TFormCNC::SetZoom(double percent, bool direct) {
    // A zoom chosen by anyone but the fit (the combo, the buttons, the wheel,
    // a pinch, a caller) is kept when the panel resizes later.
    if (!direct && !fitting_)
        autoFit_ = false;
    ShowZoom(this, percent);
    if (direct)
        SetZoom_Ex2(DIS.DPI / (DIS.ScreenDPI * percent / 100.0));
    else
        ZoomChanged();
    ShowZoomButtons(this, percent);
}

void TFormCNC::ZoomChanged() {
    const double p = meridal::ClampedZoomText(ComboBoxZoom->currentText().toLatin1().constData());
    SetZoom_Ex2(DIS.DPI / (p * DIS.ScreenDPI / 100.0));
    SetFormPaintBounds(true);
    UpdateButtonStatus(true);
}

void TFormCNC::SetCurrentZoom() {
    SetZoom(std::floor(GetZoom_Ex() + 0.5), true);
}

// A number typed and never applied does not stay in the box as if it were
// the zoom. The focus stays where the user put it: this only rewrites the
// text, where showing a zoom would also hand the focus to the desk.
void TFormCNC::ComboBoxZoomExit() {
    char text[32];
    meridal::FormatZoom(std::floor(GetZoom_Ex() + 0.5), text, sizeof text);
    const QString shown = QString::fromLatin1(text);
    if (ComboBoxZoom->currentText() != shown)
        ComboBoxZoom->setCurrentText(shown);
}

void TFormCNC::TntSpeedButtonZoomPlusClick() {
    const double p = meridal::ClampedZoomText(ComboBoxZoom->currentText().toLatin1().constData());
    if (const int32_t next = meridal::NextZoomPercent(p, true)) {
        const QRect s = fmPaint ? fmPaint->geometry() : QRect();
        ZoomAt(next, s.x() + s.width() / 2, s.y() + s.height() / 2);
    }
}

void TFormCNC::TntSpeedButtonZoomMinusClick() {
    const double p = meridal::ClampedZoomText(ComboBoxZoom->currentText().toLatin1().constData());
    if (const int32_t next = meridal::NextZoomPercent(p, false)) {
        const QRect s = fmPaint ? fmPaint->geometry() : QRect();
        ZoomAt(next, s.x() + s.width() / 2, s.y() + s.height() / 2);
    }
}

void TFormCNC::ZoomAt(double percent, int32_t px, int32_t py) {
    if (!fmPaint) {
        SetZoom(percent, false);
        return;
    }
    autoFit_ = false;
    ZOOM_ANCHOR& a = zoomAnchor_;
    const bool same = a.valid && a.px == px && a.py == py && a.screenX == DIS.ScreenLeft &&
                      a.screenY == DIS.ScreenTop && a.zoom == DIS.Zoom &&
                      a.scrollX == DIS.ScrollX && a.scrollY == DIS.ScrollY &&
                      a.surface == fmPaint->pos();
    if (!same) {
        a.px = px;
        a.py = py;
        ::Screen2RealCoor_DPI(px - fmPaint->x(), py - fmPaint->y(), a.dotsX, a.dotsY);
    }
    SetZoom(percent, false);
    // The surface may have moved or resized in the panel; the origin is
    // chosen so the held point lands on the same panel pixel. Halves round
    // down, as the drawing rounds them up.
    const QRect s = fmPaint->geometry();
    auto origin = [](int32_t pixel, int32_t surfaceAt, double margin, double dots, double scale,
                     int32_t view, int32_t desk) {
        int32_t o =
            static_cast<int32_t>(std::ceil(pixel - surfaceAt - margin - dots * scale - 0.5));
        // A point that falls on a pixel's half can round either way in the
        // sum above; the origin is nudged until the drawn pixel is the held one.
        for (int i = 0; i < 2; ++i) {
            const int32_t drawn =
                surfaceAt + static_cast<int32_t>(std::floor(o + margin + dots * scale + 0.5));
            if (drawn < pixel)
                ++o;
            else if (drawn > pixel)
                --o;
        }
        return std::clamp(o, std::min(0, view - desk), 0);
    };
    const int32_t sx =
        origin(px, s.x(), DIS.ScrollX, a.dotsX, DIS.ZoomX, s.width(), DIS.DeskWidthScreen);
    const int32_t sy =
        origin(py, s.y(), DIS.ScrollY, a.dotsY, DIS.ZoomY, s.height(), DIS.DeskHeightScreen);
    if (sx != DIS.ScreenLeft || sy != DIS.ScreenTop) {
        meridal::SetScreenPos(sx, sy, s.width(), s.height());
        ++settingPositions_;
        ScrollBarHorz->setValue(-sx);
        ScrollBarVert->setValue(-sy);
        --settingPositions_;
        FullRepaint();
        PaintBoxPanorame->update();
    }
    a.valid = true;
    a.screenX = DIS.ScreenLeft;
    a.screenY = DIS.ScreenTop;
    a.zoom = DIS.Zoom;
    a.scrollX = DIS.ScrollX;
    a.scrollY = DIS.ScrollY;
    a.surface = fmPaint->pos();
}

void TFormCNC::FitDesk(int mode) {
    PanelHorz->setVisible(false);
    PanelVert->setVisible(false);
    const double p = meridal::FitZoomPercent(PanelPaint->width(), PanelPaint->height(), mode);
    if (p > 0) {
        fitting_ = true;
        SetZoom(std::floor(p + 0.5), false);
        fitting_ = false;
    }
}

void TFormCNC::SetViewDeskPan() {
    FitDesk(0);
}
void TFormCNC::SetViewDeskFitToWidth() {
    FitDesk(1);
}
void TFormCNC::SetViewDeskFitToHeight() {
    FitDesk(2);
}

void TFormCNC::SetFormPaintBounds(bool force) {
    if (!fmPaint || layoutRunning_ || DIS.Zoom <= 0)
        return;
    layoutRunning_ = true;
    ++settingPositions_;
    const meridal::SURFACE_LAYOUT l = meridal::LayoutSurface(
        PanelPaint->width(), PanelPaint->height(), kBarThickness, kBarThickness);
    PanelHorz->setVisible(l.horzBar);
    PanelVert->setVisible(l.vertBar);
    const int cw = PanelPaint->width(), ch = PanelPaint->height();
    PanelHorz->setGeometry(0, ch - kBarThickness, cw - (l.vertBar ? kBarThickness : 0),
                           kBarThickness);
    ScrollBarHorz->setGeometry(0, 0, PanelHorz->width(), kBarThickness);
    PanelVert->setGeometry(cw - kBarThickness, 0, kBarThickness,
                           ch - (l.horzBar ? kBarThickness : 0));
    ScrollBarVert->setGeometry(0, 0, kBarThickness, PanelVert->height());
    ScrollBarHorz->setRange(0, l.horzMax);
    ScrollBarHorz->setPageStep(std::max(1, l.width));
    ScrollBarHorz->setValue(-l.screenX);
    ScrollBarVert->setRange(0, l.vertMax);
    ScrollBarVert->setPageStep(std::max(1, l.height));
    ScrollBarVert->setValue(-l.screenY);
    // A new page size changes the steps even where the position stayed.
    RefreshScrollBarSteps(ScrollBarHorz);
    RefreshScrollBarSteps(ScrollBarVert);
    const QRect bounds(l.left, l.top, std::max(1, l.width), std::max(1, l.height));
    if (fmPaint->geometry() != bounds)
        fmPaint->setGeometry(bounds);
    fmPaint->EnsureImage();
    --settingPositions_;
    layoutRunning_ = false;
    // The text and the buttons follow the zoom the layout was made at; the
    // zoom itself is not applied again: rounded, a caller's fractional zoom
    // would no longer be the one laid out, and through its percent it would
    // drift by a rounding error with every layout.
    ShowZoom(this, GetZoom_Ex());
    ShowZoomButtons(this, GetZoom_Ex());
    if (force || l.originClamped || l.sizeChanged)
        FullRepaint();
    PaintBoxPanorame->update();
}

int TFormCNC::ScrollScreen2(int32_t dx, int32_t dy) {
    if (!fmPaint || (dx == 0 && dy == 0))
        return 0;
    // A view the user (or a caller) moved is not fitted away by a later resize.
    autoFit_ = false;
    // What was pending is painted first, so that the strips are all a move
    // paints. The mouse's overlays sit on the window, not on the desk: they
    // go before the pixels move and come back at the end. The others are
    // drawn where the desk puts them, so they move with the pixels and the
    // strip's paint completes them.
    fmPaint->RunPendingPaint();
    const bool mouseOverlays = Mouse.bandShown || Mouse.fMouseMeasurement;
    HideMouseOverlays();
    QRegion painted;
    // Moves the pixels and paints only the strip they uncovered. The strip
    // grows by the move on its inner side, so that a line or a pen width
    // cut at the old edge is drawn whole again.
    auto scroll = [&](int32_t sx, int32_t sy) {
        meridal::SetScreenPos(DIS.ScreenLeft + sx, DIS.ScreenTop + sy, fmPaint->width(),
                              fmPaint->height());
        QRect strip = fmPaint->ScrollDC(sx, sy);
        if (sx < 0)
            strip.setLeft(strip.left() + sx);
        else if (sx > 0)
            strip.setRight(strip.right() + sx);
        if (sy < 0)
            strip.setTop(strip.top() + sy);
        else if (sy > 0)
            strip.setBottom(strip.bottom() + sy);
        strip &= fmPaint->Image.rect();
        // The paint hands the placements the moved view before they draw.
        // The window gets the strip with its own scroll below; a request
        // here too would only be more region work for the window system.
        fmPaint->InvalidateImageRect(strip);
        fmPaint->RunPendingPaint();
        // The paint brought the mouse's overlays back; they wait for the end.
        HideMouseOverlays();
        painted = painted.translated(sx, sy) + strip;
    };
    int moved = 0;
    if (dx != 0) {
        scroll(dx, 0);
        moved |= 1;
    }
    if (dy != 0) {
        scroll(0, dy);
        moved |= 2;
    }
    ShowMouseOverlays();
    // The window's pixels move as the picture's did; only the strips (and
    // the mouse's overlays, which stayed) are copied to it.
    fmPaint->ScrollWindow(dx, dy, mouseOverlays ? QRegion(fmPaint->rect()) : painted);
    // The bars follow the content without moving it a second time; they and
    // the panorama's frame are drawn with the next events.
    ++settingPositions_;
    if (ScrollBarHorz->value() != -DIS.ScreenLeft)
        ScrollBarHorz->setValue(-DIS.ScreenLeft);
    if (ScrollBarVert->value() != -DIS.ScreenTop)
        ScrollBarVert->setValue(-DIS.ScreenTop);
    --settingPositions_;
    PaintBoxPanorame->update();
    return moved;
}

void TFormCNC::ScrollBarHorzChange() {
    if (layoutRunning_ || settingPositions_)
        return;
    autoFit_ = false;
    ScrollScreen2(-DIS.ScreenLeft - ScrollBarHorz->value(), 0);
}

void TFormCNC::ScrollBarVertChange() {
    if (layoutRunning_ || settingPositions_)
        return;
    autoFit_ = false;
    ScrollScreen2(0, -DIS.ScreenTop - ScrollBarVert->value());
}

bool TFormCNC::SetTargetDPI_Ex2(double) {
    // The working resolution is fixed at 1000 DPI; a project made at another
    // one is converted by the loader. Only the layout follows.
    if (DIS.DPI != 1000.0) {
        DIS.DPI = 1000.0;
        Update_Desk_Offset_Y_Top();
        DIS.DeskWidthPx = DIS.DeskWidth * DIS.DPI;
        DIS.DeskHeightPx = DIS.DeskHeight * DIS.DPI;
        SetStatusBarTargetDPI();
        SetViewDeskPan();
        SetFormPaintBounds(true);
    }
    return true;
}

void TFormCNC::FormPaintPaint(const QRect& clip) {
    if (!fmPaint)
        return;
    meridal::DeskPaintState().BackgroundColour = color_map[0].color;
    meridal::DeskPaintState().CNCMode = meridal::ViewIsCNCLayout();
    // While the mechanical layer is edited its hidden contours show, coloured
    // by their state, so a click can pick them again.
    fContourEditing = Mouse.mEditMechanicalMode ? 1 : 0;
    // The rubber band and the measurement go whole before a partial repaint
    // and come back after it, so no part of them is painted over.
    HideMouseOverlays();
    meridal::FormPaintPaint(fmPaint->Image, fmPaint->Canvas, clip);
    ShowMouseOverlays();
}

void TFormCNC::FullRepaint() {
    if (Idle_Loop_Counter > 0 || !fmPaint)
        return;
    EndDraw(false);
    if (!FrameBuffer.Installed) {
        fmPaint->EnsureImage();
        fmPaint->Canvas.FillRect(fmPaint->Image.rect(), color_map[0].color);
    }
    fmPaint->Invalidate();
}

void TFormCNC::ObjectRedraw() {
    ++ObjectRedrawCount;
    if (const auto& h = meridal::DeskPlacementHooks(); h.SetDISAll)
        h.SetDISAll(DIS);
    if (fmPaint)
        fmPaint->Invalidate();
}

void TFormCNC::DrawCNCObj(const QRect& screenRect) {
    if (!fmPaint || screenRect.isEmpty())
        return;
    fmPaint->InvalidateRect(screenRect);
    fmPaint->UpdateWindow();
}

void TFormCNC::DrawAllCNCObjs() {
    if (!fmPaint)
        return;
    fmPaint->Invalidate();
    fmPaint->UpdateWindow();
}

void TFormCNC::DrawBorders() {
    meridal::DrawBorders();
    if (fmPaint)
        fmPaint->update();
}

void TFormCNC::ShowInverted() {
    meridal::ShowInverted();
    if (fmPaint)
        fmPaint->update();
}

void TFormCNC::HideInverted() {
    meridal::HideInverted();
    if (fmPaint)
        fmPaint->update();
}

bool TFormCNC::InstallDoubleBufferedCanvas() {
    const QSize screen(1920, 1080);
    const int w = std::max(fmPaint ? fmPaint->width() : 0, screen.width());
    const int h = std::max(fmPaint ? fmPaint->height() : 0, screen.height());
    return meridal::InstallDoubleBufferedCanvas(w, h);
}

void TFormCNC::UnInstallDoubleBufferedCanvas() {
    meridal::UnInstallDoubleBufferedCanvas();
}

void TFormCNC::EnableDoubleBufferedFrameBuffer1Click() {
    fEnableDoubleBufferedFrameBuffer = !fEnableDoubleBufferedFrameBuffer;
    SetInt_INI("EDBFB", fEnableDoubleBufferedFrameBuffer);
    if (fEnableDoubleBufferedFrameBuffer)
        InstallDoubleBufferedCanvas();
    else
        UnInstallDoubleBufferedCanvas();
    EnableDoubleBufferedFrameBuffer1->setChecked(fEnableDoubleBufferedFrameBuffer);
    if (fmPaint)
        fmPaint->Invalidate();
}

void TFormCNC::DrawModeButtonClick(const DRAW_MODE_BUTTON& b) {
    if (!meridal::DrawModeButtonClick(b)) {
        UpdateButtonStatus(true);
        return;
    }
    UpdateButtonStatus(true);
    ObjectRedraw();
}

void TFormCNC::ComboBoxView2Change(int item) {
    bool copper = false;
    const bool changed = meridal::ComboBoxView2Change(item, meridal::ViewIsCNCLayout(), &copper);
    ComboBoxView1->setEnabled(!copper);
    if (changed)
        ObjectRedraw();
    UpdateButtonStatus(true);
}

void TFormCNC::TntSpeedButtonViewTopClick() {
    meridal::ViewSideClick(true);
    if (fmPaint)
        fmPaint->Invalidate();
    UpdateButtonStatus(true);
}

void TFormCNC::TntSpeedButtonViewBottomClick() {
    meridal::ViewSideClick(false);
    if (fmPaint)
        fmPaint->Invalidate();
    UpdateButtonStatus(true);
}

void TFormCNC::TntSpeedButtonCOPPER_Click(int side) {
    const bool changed = meridal::CopperViewClick(side);
    UpdateButtonStatus(true);
    if (changed)
        ObjectRedraw();
}

// The origin mark is drawn with each layer, so the whole desk is painted again.
void TFormCNC::ShowOrigin1Click() {
    fShowOrigin = fShowOrigin ? 0 : 1;
    if (fmPaint)
        fmPaint->Invalidate();
}

void TFormCNC::TransparentGerberMode1Click() {
    fTransparentGerberMode = !fTransparentGerberMode;
    TransparentGerberMode1->setChecked(fTransparentGerberMode != 0);
    if (GlobalViewMode != 3 && color_map[0].color == 0)
        return;
    if (fTransparentGerberMode)
        color_map[0].color = 0;
    if (fmPaint)
        fmPaint->Colour = color_map[0].color;
    ApplyDeskColour();
    FullRepaint();
    UpdateButtonStatus(true);
}

void TFormCNC::SetModeUnits(int32_t unit, bool force) {
    if (ModeUnits == unit && !force)
        return;
    ModeUnits = unit;
    SetInt_INI("Units[mm]", unit);
    // Every text that shows lengths follows the unit at once: the diameter
    // lists, the tool captions and summaries, the machine's coordinates and
    // jog distances, the memo, the mouse position and the status bar.
    meridal::CallHook(meridal::GetModuleHooks().modeUnitsChanged);
    UpdateTextInfo();
    UpdateMouseInfo();
    SetStatusBarTargetDPI();
}

void TFormCNC::SetStatusBarTargetDPI() {
    StatusPanels[3]->setText(ModeUnits == 1 ? QStringLiteral("[mm]") : QStringLiteral("[in]"));
    StatusPanels[3]->repaint();
}

void TFormCNC::DrawFirstOverlays() {
    meridal::ShowBorders();
    meridal::ShowOverlay(ovMarkers);
    if (fmPaint)
        fmPaint->update();
}

int TFormCNC::ScrollInView(int32_t x, int32_t y) {
    if (!fmPaint)
        return 0;
    int32_t tx = 0, ty = 0;
    if (!meridal::ScrollInViewTarget(x, y, fmPaint->width(), fmPaint->height(), tx, ty))
        return 0;
    return ScrollScreen2(tx - DIS.ScreenLeft, ty - DIS.ScreenTop);
}

bool FormCNC_ScrollInView(int32_t x, int32_t y) {
    if (!FormCNC)
        return false;
    FormCNC->ScrollInView(x, y);
    return true;
}

bool FormCNC_SetZoom_Force(double percent, bool direct) {
    if (!FormCNC || !(std::fabs(percent - FormCNC->GetZoom_Ex()) > 0.1))
        return false;
    FormCNC->SetZoom(percent, direct);
    // A zoom shown directly leaves the surface laid out for the old one; the
    // window that asked goes on to look for its parts in the new view, so the
    // surface, its origin and the bars follow at once.
    if (direct)
        FormCNC->SetFormPaintBounds(true);
    return true;
}

void TFormCNC::InitPanelPanorame() {
    // The box keeps the desk's proportions. Its height follows the width the
    // column is built for (the job tools'), not the width the panel has now:
    // the column's scroll bar takes width as it comes and gives it back as it
    // goes, and a height that followed would make the column taller or shorter
    // with it, so that the scroll area answered with the bar again, without end.
    const QMargins m = PanelPanorame->contentsMargins();
    auto* tools = findChild<QWidget*>(QStringLiteral("PanelToolButtons"));
    const int32_t built = tools ? tools->minimumWidth() : 0;
    const int32_t h = meridal::PanoramaHeight(built > 0 ? built : PanelPanorame->width());
    if (h <= 0) {
        PaintBoxPanorameWidth = PaintBoxPanorame->width();
        return;
    }
    const int32_t height = h + m.top() + m.bottom();
    if (PanelPanorame->minimumHeight() != height || PanelPanorame->maximumHeight() != height)
        PanelPanorame->setFixedHeight(height);
    // The picture: as wide as the panel gives at the desk's proportions, no
    // taller than the box, centred.
    const int32_t room = std::max(1, PanelPanorame->width() - m.left() - m.right());
    int32_t w = room;
    int32_t bh = meridal::PanoramaHeight(room);
    if (bh <= 0 || bh > h) {
        bh = h;
        w = std::min<int32_t>(room, static_cast<int32_t>(
                                        std::lround(h * DIS.DeskWidth / DIS.DeskHeight)));
    }
    PaintBoxPanorame->setMinimumSize(0, 0);
    PaintBoxPanorame->setGeometry(m.left() + (room - w) / 2, m.top(), w, bh);
    PaintBoxPanorameWidth = PaintBoxPanorame->width();
}

QImage TFormCNC::PanoramaImage() const {
    QImage box(PaintBoxPanorame->size(), QImage::Format_RGB32);
    box.fill(Qt::black);
    if (fmPaint)
        meridal::PaintPanorama(box, fmPaint->width(), fmPaint->height(), color_map[0].color);
    return box;
}

void TFormCNC::PaintBoxPanoramePaint() {
    if (DIS.DeskWidthScreen <= 0 || DIS.DeskHeightScreen <= 0)
        return;
    QPainter p(PaintBoxPanorame);
    p.drawImage(0, 0, PanoramaImage());
}

void TFormCNC::PaintBoxPanorameClick(int32_t px, int32_t py) {
    if (!fmPaint)
        return;
    int32_t tx = 0, ty = 0;
    meridal::PanoramaClickTarget(px, py, PaintBoxPanorame->width(), PaintBoxPanorame->height(),
                                 fmPaint->width(), fmPaint->height(), tx, ty);
    ScrollScreen2(tx - DIS.ScreenLeft, ty - DIS.ScreenTop);
}

void TFormCNC::Panorame1Click() {
    SetViewDeskPan();
}

void TFormCNC::ComboBoxView1Change(int item) {
    for (const DRAW_MODE_BUTTON& b : DrawModeButtons)
        if (b.ComboItem == item && item >= 0) {
            DrawModeButtonClick(b);
            return;
        }
}

int32_t TFormCNC::ComboBoxView1FindIndex() {
    return meridal::ComboBoxView1FindIndex([this](const char* name) {
        for (size_t i = 0; i < DrawModeButtonWidgets.size() && i < size_t(kDrawModeButtons); ++i)
            if (std::strcmp(DrawModeButtons[i].Name, name) == 0)
                return DrawModeButtonWidgets[i]->isChecked();
        return false;
    });
}

bool TFormCNC::SetStencilMode(int32_t mode) {
    const bool changed = meridal::SetStencilMode(mode);
    const auto& hooks = meridal::GetModuleHooks();
    if (changed) {
        // The tree's items and the memo's figures follow what is shown.
        CursorWAIT();
        if (hooks.buildTreeViewObjects)
            hooks.buildTreeViewObjects();
        UpdateTextInfo();
        CursorARROW();
    }
    ObjectRedraw();
    PaintBoxPanorame->update();
    UpdateStencilButtonModes();
    if (hooks.isObjectsPNP)
        hooks.isObjectsPNP();
    UpdateButtonStatus(true);
    return changed;
}

void TFormCNC::UpdateStencilButtonModes() {
    const STENCIL_BUTTON_STATES s =
        meridal::UpdateStencilButtonModes(meridal::GetMessageMapState().fObjectsPNP);
    TntSpeedButtonSetPCB->setEnabled(s.PCBEnabled);
    TntSpeedButtonSetStencilTop->setEnabled(s.TopEnabled);
    TntSpeedButtonSetStencilBottom->setEnabled(s.BottomEnabled);
    TntSpeedButtonSetPCB->setChecked(s.Down == 0);
    TntSpeedButtonSetStencilTop->setChecked(s.Down == 1);
    TntSpeedButtonSetStencilBottom->setChecked(s.Down == 2);
    ShowStencilButtons(s.Show);
}

void TFormCNC::ShowStencilButtons(bool show) {
    // In the layout the tool panel grows or shrinks with the two panels and
    // the controls below them move with it.
    if (PanelStencilViewButtons->isVisibleTo(this) != show)
        PanelStencilViewButtons->setVisible(show);
    if (PanelStencilButtons->isVisibleTo(this) != show)
        PanelStencilButtons->setVisible(show);
}
