#include "machine/ui/PanelNC.h"
#include "machine/ui/FormWarmUp.h"

#include <cmath>

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "foundation/ui/MessagePopups.h"
#include "interpreter/InterpErrors.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanelText.h"
#include "appcore/Messages.h"
#include "desk/Canvas.h"
#include "desk/DeskPaint.h"
#include "desk/DeskSurface.h"
#include "desk/DrawInfo.h"

namespace {

constexpr uint32_t kMsgJogButtonDown = 3353;

template <typename W> W* Named(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text, bool latching = false) {
    auto* b = Named<QToolButton>(parent, name);
    b->setText(QString::fromUtf8(text));
    b->setCheckable(latching);
    return b;
}

void SetChecked(QToolButton* b, bool on) {
    if (b && b->isChecked() != on)
        b->setChecked(on);
}

meridal::MachinePanel& Panel() {
    return meridal::GetMachinePanel();
}

} // namespace

void DrawSpindleMarkerOn(TCanvas& canvas, double px, double py) {
    const int x = static_cast<int>(std::lround(px)), y = static_cast<int>(std::lround(py));
    const uint32_t color = canvas.PenColor();
    const int32_t width = canvas.PenWidth();
    const uint8_t mode = canvas.PenMode();
    canvas.SetPenColor(0); // black, not-XOR: inverts what is under it
    canvas.SetPenWidth(0);
    canvas.SetPenMode(pmNotXor);
    const DRAW_POINT arms[4][2] = {{{x - 9, y}, {x - 2, y}},
                                   {{x + 2, y}, {x + 10, y}},
                                   {{x, y - 9}, {x, y - 2}},
                                   {{x, y + 2}, {x, y + 9}}};
    for (const auto& arm : arms)
        canvas.Polyline(arm, 2);
    for (const int r : {11, 14}) {
        // The circle as a closed polyline through its pixel centres.
        constexpr int kSteps = 64;
        DRAW_POINT ring[kSteps + 1];
        for (int i = 0; i <= kSteps; ++i) {
            const double a = 2.0 * M_PI * (i % kSteps) / kSteps;
            ring[i] = {x + static_cast<int32_t>(std::lround(r * std::cos(a))),
                       y + static_cast<int32_t>(std::lround(r * std::sin(a)))};
        }
        canvas.Polyline(ring, kSteps + 1);
    }
    canvas.SetPenColor(color);
    canvas.SetPenWidth(width);
    canvas.SetPenMode(mode);
}

void DrawSpindleMarkerOn(QImage& image, double px, double py) {
    if (image.isNull())
        return;
    TCanvas canvas(&image);
    DrawSpindleMarkerOn(canvas, px, py);
}

TPanelNC::TPanelNC(QWidget* parent, QWidget* right) : QWidget(parent) {
    setObjectName("PanelMachine");
    Build(right);
}

void TPanelNC::Build(QWidget* right) {
    // Rows close together: the whole panel, spindle group and progress bars
    // included, stands on a 1366 x 768 screen without scrolling.
    constexpr int kGap = 3;
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(kGap);
    // Each axis in one row: its letter, its position and its two jog buttons.
    auto* position = new QGridLayout;
    position->setSpacing(kGap);
    position->setColumnStretch(1, 1);
    LabelX = Named<QLabel>(this, "LabelX");
    LabelY = Named<QLabel>(this, "LabelY");
    LabelZ = Named<QLabel>(this, "LabelZ");
    int row = 0;
    for (auto [axis, label] :
         {std::pair{"X", LabelX}, std::pair{"Y", LabelY}, std::pair{"Z", LabelZ}}) {
        position->addWidget(new QLabel(QString::fromUtf8(axis), this), row, 0);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        position->addWidget(label, row++, 1);
    }
    box->addLayout(position);
    // Jog buttons: press, release and leave, never click.
    static const char* const jogNames[6] = {"TntSpeedButtonJogX_Minus", "TntSpeedButtonJogX_Plus",
                                            "TntSpeedButtonJogY_Minus", "TntSpeedButtonJogY_Plus",
                                            "TntSpeedButtonJogZ_Minus", "TntSpeedButtonJogZ_Plus"};
    static const char* const jogText[6] = {"X-", "X+", "Y-", "Y+", "Z-", "Z+"};
    QGridLayout* jog = position;
    for (int i = 0; i < 6; ++i) {
        JogButtons[i] = Button(this, jogNames[i], jogText[i], true);
        JogButtons[i]->setProperty("JogButton", i + 1);
        JogButtons[i]->installEventFilter(this);
        JogButtons[i]->setFocusPolicy(Qt::NoFocus);
        connect(JogButtons[i], &QToolButton::pressed, this,
                [i] { FormCNC_PostMessage(kMsgJogButtonDown, static_cast<uint64_t>(i + 1), 0); });
        connect(JogButtons[i], &QToolButton::released, this,
                [] { Panel().On_WM_JOG_BUTTON_DOWN(7, 0); });
        jog->addWidget(JogButtons[i], i / 2, 2 + i % 2);
    }
    // Jog distances: each button latches alone; all may be up.
    static const char* const distNames[6] = {
        "TntSpeedButtonJogDistance1",    "TntSpeedButtonJogDistance10",
        "TntSpeedButtonJogDistance100",  "TntSpeedButtonJogDistance1000",
        "TntSpeedButtonJogDistance5000", "TntSpeedButtonJogDistance10000"};
    auto* distances = new QHBoxLayout;
    distances->setSpacing(kGap);
    for (int i = 0; i < 6; ++i) {
        JogDistanceButtons[i] = Button(this, distNames[i], "", true);
        connect(JogDistanceButtons[i], &QToolButton::clicked, this, [this, i] {
            if (!syncing_)
                Panel().JogDistanceButtonClick(i);
        });
        distances->addWidget(JogDistanceButtons[i]);
    }
    box->addLayout(distances);
    EditJogDistance = Named<QLineEdit>(this, "EditJogDistance");
    EditJogDistance->setReadOnly(true);
    EditJogDistance->setMaxLength(10);
    connect(EditJogDistance, &QLineEdit::textEdited, this,
            [](const QString& t) { Panel().EditJogDistanceChange(t.toStdString()); });
    box->addWidget(EditJogDistance);
    // Home, zero, park.
    auto* home = new QGridLayout;
    home->setSpacing(kGap);
    TntSpeedButtonHomeXY = Button(this, "TntSpeedButtonHomeXY", "Home XY");
    TntSpeedButtonHomeX = Button(this, "TntSpeedButtonHomeX", "Home X");
    TntSpeedButtonHomeY = Button(this, "TntSpeedButtonHomeY", "Home Y");
    TntSpeedButtonHomeZ = Button(this, "TntSpeedButtonHomeZ", "Home Z");
    TntSpeedButtonSetX0 = Button(this, "TntSpeedButtonSetX0", "X=0");
    TntSpeedButtonSetY0 = Button(this, "TntSpeedButtonSetY0", "Y=0");
    TntSpeedButtonSetZ0 = Button(this, "TntSpeedButtonSetZ0", "Z=0");
    TntSpeedButtonPark = Button(this, "TntSpeedButtonPark", "Park");
    TntSpeedButtonPark->setToolTip(QStringLiteral("Park Spindle"));
    TntSpeedButtonChaseMouse =
        Button(this, "TntSpeedButtonChaseMouse", "Chase mouse (Spindle mode)", true);
    TntSpeedButtonScrollInView = Button(this, "TntSpeedButtonScrollInView", "Scroll In View", true);
    connect(TntSpeedButtonHomeXY, &QToolButton::clicked, this, [] { Panel().Home_XYZ(); });
    connect(TntSpeedButtonHomeX, &QToolButton::clicked, this, [] { Panel().Home_X(); });
    connect(TntSpeedButtonHomeY, &QToolButton::clicked, this, [] { Panel().Home_Y(); });
    connect(TntSpeedButtonHomeZ, &QToolButton::clicked, this,
            [] { Panel().TntSpeedButtonHomeZClick(); });
    connect(TntSpeedButtonSetX0, &QToolButton::clicked, this,
            [] { Panel().TntSpeedButtonSetX0Click(); });
    connect(TntSpeedButtonSetY0, &QToolButton::clicked, this,
            [] { Panel().TntSpeedButtonSetY0Click(); });
    connect(TntSpeedButtonSetZ0, &QToolButton::clicked, this,
            [] { Panel().TntSpeedButtonSetZ0Click(); });
    auto* zMenu = new QMenu(TntSpeedButtonSetZ0);
    zMenu->addAction(QStringLiteral("Set Z position"), [] { Panel().SetZposition1Click(); })
        ->setObjectName("SetZposition1");
    TntSpeedButtonSetZ0->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        TntSpeedButtonSetZ0, &QWidget::customContextMenuRequested, this,
        [this, zMenu](const QPoint& at) { zMenu->popup(TntSpeedButtonSetZ0->mapToGlobal(at)); });
    connect(TntSpeedButtonPark, &QToolButton::clicked, this,
            [] { Panel().TntSpeedButtonParkClick(); });
    connect(TntSpeedButtonChaseMouse, &QToolButton::clicked, this,
            [](bool down) { Panel().TntSpeedButtonChaseMouseClick(down); });
    connect(TntSpeedButtonScrollInView, &QToolButton::clicked, this,
            [](bool down) { Panel().TntSpeedButtonScrollInViewClick(down); });
    const QToolButton* homeButtons[] = {
        TntSpeedButtonHomeXY, TntSpeedButtonHomeX, TntSpeedButtonHomeY, TntSpeedButtonHomeZ,
        TntSpeedButtonSetX0,  TntSpeedButtonSetY0, TntSpeedButtonSetZ0, TntSpeedButtonPark};
    for (int i = 0; i < 8; ++i)
        home->addWidget(const_cast<QToolButton*>(homeButtons[i]), i / 4, i % 4);
    box->addLayout(home);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(kGap);
    modes->addWidget(TntSpeedButtonChaseMouse);
    modes->addWidget(TntSpeedButtonScrollInView);
    box->addLayout(modes);
    // Pause and emergency stop.
    auto* stop = new QHBoxLayout;
    stop->setSpacing(kGap);
    TntSpeedButtonPause = Button(this, "TntSpeedButtonPause", "Pause", true);
    TntSpeedButtonPause->setToolTip(QStringLiteral("Pause/Continue"));
    TntSpeedButtonEmStop = Button(this, "TntSpeedButtonEmStop", "Emergency Stop", true);
    TntSpeedButtonEmStop->setStyleSheet(QStringLiteral("QToolButton { color: red; }"));
    connect(TntSpeedButtonPause, &QToolButton::clicked, this, [this] {
        if (!syncing_)
            Panel().TntSpeedButtonPauseClick();
    });
    connect(TntSpeedButtonEmStop, &QToolButton::clicked, this, [this] {
        if (!syncing_)
            Panel().TntSpeedButtonEmStopClick();
    });
    stop->addWidget(TntSpeedButtonPause);
    stop->addWidget(TntSpeedButtonEmStop);
    box->addLayout(stop);
    // Override.
    auto* overrideGroup = Named<QGroupBox>(this, "GroupBoxFeedRateOverride");
    overrideGroup->setTitle(QStringLiteral("Feed Rate Overide"));
    auto* og = new QGridLayout(overrideGroup);
    og->setContentsMargins(4, 2, 4, 2);
    og->setSpacing(kGap);
    TrackBarFeedRateOverride = Named<QSlider>(overrideGroup, "TrackBarFeedRateOverride");
    TrackBarFeedRateOverride->setOrientation(Qt::Horizontal);
    TrackBarFeedRateOverride->setRange(-6, 10);
    TrackBarFeedRateOverride->setValue(0);
    connect(TrackBarFeedRateOverride, &QSlider::valueChanged, this, [this](int v) {
        if (!syncing_)
            Panel().TrackBarFeedRateOverrideChange(v);
    });
    LabelFeedRateOveride = Named<QLabel>(overrideGroup, "LabelFeedRateOveride");
    og->addWidget(new QLabel(QStringLiteral("+15%"), overrideGroup), 0, 0);
    og->addWidget(TrackBarFeedRateOverride, 0, 1);
    og->addWidget(new QLabel(QStringLiteral("-25%"), overrideGroup), 0, 2);
    // The override's value beside the slider, room kept for the longest.
    LabelFeedRateOveride->setMinimumWidth(
        LabelFeedRateOveride->fontMetrics().horizontalAdvance(QStringLiteral("+100.0%")));
    LabelFeedRateOveride->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    og->addWidget(LabelFeedRateOveride, 0, 3);
    box->addWidget(overrideGroup);
    // Spindle.
    auto* spindle = Named<QGroupBox>(this, "GroupBoxSpindle");
    spindle->setTitle(QStringLiteral("Spindle"));
    auto* sg = new QGridLayout(spindle);
    sg->setContentsMargins(4, 2, 4, 2);
    sg->setSpacing(kGap);
    TntSpeedButtonSpindleON = Button(spindle, "TntSpeedButtonSpindleON", "Spindle ON", true);
    TntSpeedButtonWarmUp = Button(spindle, "TntSpeedButtonWarmUp", "Warm Up");
    TntSpeedButtonMistON = Button(spindle, "TntSpeedButtonMistON", "Vacuum", true);
    TntSpeedButtonMistON->setToolTip(QStringLiteral("Vacuum On/Off"));
    connect(TntSpeedButtonSpindleON, &QToolButton::clicked, this, [this] {
        if (!syncing_)
            Panel().TntSpeedButtonSpindleONClick();
    });
    connect(TntSpeedButtonMistON, &QToolButton::clicked, this, [this] {
        if (!syncing_)
            Panel().TntSpeedButtonMistONClick();
    });
    connect(TntSpeedButtonWarmUp, &QToolButton::clicked, this,
            [this] { TntSpeedButtonWarmUpClick(window()); });
    TrackBarPWM = Named<QSlider>(spindle, "TrackBarPWM");
    TrackBarPWM->setOrientation(Qt::Horizontal);
    TrackBarPWM->setRange(0, 26);
    connect(TrackBarPWM, &QSlider::valueChanged, this, [this](int v) {
        if (!syncing_)
            Panel().TrackBarPWMChange(v);
    });
    LabelPWM = Named<QLabel>(spindle, "LabelPWM");
    LabelMaxRPM = Named<QLabel>(spindle, "LabelMaxRPM");
    sg->addWidget(TntSpeedButtonSpindleON, 0, 0);
    sg->addWidget(TntSpeedButtonWarmUp, 0, 1);
    sg->addWidget(TntSpeedButtonMistON, 0, 2);
    sg->addWidget(new QLabel(QStringLiteral("0 rpm"), spindle), 1, 0);
    sg->addWidget(TrackBarPWM, 1, 1);
    sg->addWidget(LabelMaxRPM, 1, 2);
    sg->addWidget(LabelPWM, 2, 1);
    box->addWidget(spindle);
    // Status, tool change, progress.
    LabelCurrentTool = Named<QLabel>(this, "LabelCurrentTool");
    LabelCurrentTool->setText(QStringLiteral("Tool: "));
    LabelCurrentRPM = Named<QLabel>(this, "LabelCurrentRPM");
    LabelCurrentRPM->setText(QStringLiteral("RPM:"));
    TntSpeedButtonToolChange = Button(this, "TntSpeedButtonToolChange", "Tool Change");
    connect(TntSpeedButtonToolChange, &QToolButton::clicked, this, [] {
        if (const auto& click = meridal::GetMachinePanelHooks().toolChangeButtonClick)
            click();
    });
    TntSpeedButtonClearTTY = Button(this, "TntSpeedButtonClearTTY", "Clear TTY");
    connect(TntSpeedButtonClearTTY, &QToolButton::clicked, this, [this] { ClearConsole(); });
    LabelProgramError = Named<QLabel>(this, "LabelProgramError");
    // A long cause wraps rather than widening the column; without an error
    // the row takes no room.
    LabelProgramError->setWordWrap(true);
    LabelProgramError->setVisible(false);
    ProgressBar = Named<QProgressBar>(this, "ProgressBar");
    ProgressBar->setRange(0, 100);
    ProgressBarFIFO = Named<QProgressBar>(this, "ProgressBarFIFO");
    ProgressBarFIFO->setRange(0, 200);
    auto* status = new QHBoxLayout;
    status->setSpacing(kGap);
    status->addWidget(LabelCurrentTool, 1);
    status->addWidget(LabelCurrentRPM, 1);
    box->addLayout(status);
    auto* console = new QHBoxLayout;
    console->setSpacing(kGap);
    console->addWidget(TntSpeedButtonToolChange);
    console->addWidget(TntSpeedButtonClearTTY);
    console->addStretch(1);
    box->addLayout(console);
    for (QWidget* w : {static_cast<QWidget*>(LabelProgramError), static_cast<QWidget*>(ProgressBar),
                       static_cast<QWidget*>(ProgressBarFIFO)})
        box->addWidget(w);
    box->addStretch(1);
    // The right panel: the program list; the editor's panel joins it below.
    PanelNC_R = Named<QWidget>(right, "PanelNC_R");
    auto* r = new QVBoxLayout(PanelNC_R);
    TntLabel4 = Named<QLabel>(PanelNC_R, "TntLabel4");
    TntLabel4->setText(QStringLiteral("Program:"));
    ComboBoxCNCProcess = Named<QComboBox>(PanelNC_R, "ComboBoxCNCProcess");
    TntLabel4->setBuddy(ComboBoxCNCProcess);
    r->addWidget(TntLabel4);
    r->addWidget(ComboBoxCNCProcess);
    r->addStretch(1);
    PanelNC_R->hide();
    hide();
}

bool TPanelNC::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Leave) {
        const int button = watched->property("JogButton").toInt();
        auto* b = qobject_cast<QToolButton*>(watched);
        // Still held: only the look goes; the move runs until the release.
        if (button >= 1 && b && b->isDown())
            Panel().JogButtonLeave(button);
    }
    return QWidget::eventFilter(watched, event);
}

void TPanelNC::SetLayoutNC(bool nc, bool oldStyle) {
    QWidget* top = window();
    const bool entering = nc && isHidden();
    const bool leaving = !nc && !isHidden();
    // The machine panels may widen the window; leaving gives the user back
    // the size and place the window had before.
    if (entering && top && top != this)
        geometryBeforeNC_ = top->normalGeometry();
    // The design side's tools go first, so the column never holds both.
    if (ToolsLeft)
        ToolsLeft->setVisible(!nc);
    setVisible(nc);
    for (QWidget* w : MachineLeft)
        if (w)
            w->setVisible(nc);
    PanelNC_R->setVisible(nc);
    if (ToolsRight)
        ToolsRight->setVisible(oldStyle);
    if (CNCButton)
        SetChecked(CNCButton, nc);
    if (leaving && top && top != this && geometryBeforeNC_.isValid() &&
        !(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        top->setGeometry(geometryBeforeNC_);
        geometryBeforeNC_ = QRect();
    }
}

void TPanelNC::SetCNCButtonDown(bool down) {
    cncButtonDown_ = down;
    if (CNCButton)
        SetChecked(CNCButton, down);
}

bool TPanelNC::IsCNCButtonDown() const {
    return CNCButton ? CNCButton->isChecked() : cncButtonDown_;
}

void TPanelNC::SetPositionLabel(int axis, const std::string& text) {
    QLabel* labels[3] = {LabelX, LabelY, LabelZ};
    if (axis >= 0 && axis < 3)
        labels[axis]->setText(QString::fromStdString(text));
}

void TPanelNC::SetJogDistanceText(const std::string& text) {
    EditJogDistance->setText(QString::fromStdString(text));
}

void TPanelNC::SetJogDistanceCaptions(const std::array<std::string, 6>& captions) {
    for (int i = 0; i < 6; ++i)
        JogDistanceButtons[i]->setText(QString::fromStdString(captions[i]));
}

void TPanelNC::SetJogDistanceButtonsPressed(uint32_t mask) {
    syncing_ = true;
    for (int i = 0; i < 6; ++i)
        SetChecked(JogDistanceButtons[i], (mask >> i) & 1);
    syncing_ = false;
}

void TPanelNC::SetJogButtonDown(int button, bool down) {
    if (button < 1 || button > 6)
        return;
    // One group: at most one shows pressed.
    if (down)
        for (int i = 0; i < 6; ++i)
            if (i != button - 1)
                SetChecked(JogButtons[i], false);
    SetChecked(JogButtons[button - 1], down);
}

bool TPanelNC::IsJogButtonHeld(int button) const {
    return button >= 1 && button <= 6 && JogButtons[button - 1]->isDown();
}

void TPanelNC::ReleaseJogButtons() {
    for (QToolButton* b : JogButtons)
        SetChecked(b, false);
}

void TPanelNC::SetProgressBar(int percent) {
    ProgressBar->setValue(std::clamp(percent, 0, 100));
}

void TPanelNC::SetFifoBar(int value, int maximum) {
    ProgressBarFIFO->setMaximum(maximum);
    ProgressBarFIFO->setValue(std::clamp(value, 0, maximum));
}

void TPanelNC::SetStatusLabels(const std::string& rpm, const std::string& pwm,
                               const std::string& override, bool chaseDown,
                               const std::string& tool) {
    LabelCurrentRPM->setText(QString::fromStdString(rpm));
    LabelPWM->setText(QString::fromStdString(pwm));
    LabelFeedRateOveride->setText(QString::fromStdString(override));
    SetChecked(TntSpeedButtonChaseMouse, chaseDown);
    LabelCurrentTool->setText(QString::fromStdString(tool));
    // The main window's button states, which the status refresh applies
    // right after these labels, press the same latching buttons; the panel
    // presses them itself too, so that it shows the machine's state also
    // where no main window applies those states (the machine side alone).
    syncing_ = true;
    SetChecked(TntSpeedButtonSpindleON, IsSpindleOn());
    SetChecked(TntSpeedButtonMistON, IsMistOn());
    SetChecked(TntSpeedButtonEmStop, EmStop.load());
    syncing_ = false;
}

void TPanelNC::SetOverrideText(const std::string& text) {
    LabelFeedRateOveride->setText(QString::fromStdString(text));
}

void TPanelNC::SetToolText(const std::string& text) {
    LabelCurrentTool->setText(QString::fromStdString(text));
}

void TPanelNC::SetPauseButton(bool pressed, const std::string& caption) {
    syncing_ = true;
    SetChecked(TntSpeedButtonPause, pressed);
    syncing_ = false;
    TntSpeedButtonPause->setText(QString::fromStdString(caption));
}

void TPanelNC::SetEmStopButtonDown(bool down) {
    syncing_ = true;
    SetChecked(TntSpeedButtonEmStop, down);
    syncing_ = false;
}

void TPanelNC::SetPWMRange(int maximum, const std::string& maxRPMText) {
    syncing_ = true;
    TrackBarPWM->setMaximum(maximum);
    syncing_ = false;
    LabelMaxRPM->setText(QString::fromStdString(maxRPMText));
}

void TPanelNC::SetScrollInViewDown(bool down) {
    SetChecked(TntSpeedButtonScrollInView, down);
}

void TPanelNC::ClearConsole() {
    // The console window clears itself on message 3359.
    if (const auto& clear = meridal::GetMachinePanelHooks().clearConsole)
        clear();
}

void TPanelNC::RepaintStatusBar() {
    if (window())
        window()->update();
}

void TPanelNC::InvalidateView() {
    if (meridal::DeskSurface* surface = Surface())
        surface->Invalidate();
    else if (DeskView)
        DeskView->update();
}

void TPanelNC::ShowFatalErrorBox(const std::string& text) {
    // A held jog's release would go to the box.
    Panel().JogStopOnFocusLoss();
    QMessageBox box(QMessageBox::Critical, GetTranslateString("[S590]", "Meridal -> Fatal Error"),
                    QString::fromStdString(text), QMessageBox::Ok, window());
    box.setObjectName("FatalErrorBox");
    box.exec();
}

void TPanelNC::Popup(const std::string& text, int icon, int ms) {
    // The balloon over the main window; the log keeps the loss too, for the
    // user who looked away while the balloon showed.
    ErrorPrintf("%s\n", text.c_str());
    PopupMsg(icon, ms, "%s", text.c_str());
}

meridal::DeskSurface* TPanelNC::Surface() const {
    return dynamic_cast<meridal::DeskSurface*>(DeskView.data());
}

void TPanelNC::InstallSpindleOverlay() {
    auto& overlay = meridal::Overlay(ovSpindle);
    overlay.Shown = 0;
    overlay.Draw = [this] { ToggleSpindleOverlay(); };
    // A repaint outside CNC mode takes the marker off the desk; the machine
    // panel must not go on counting it as shown, or it would not come back
    // when the machine side opens again.
    meridal::DeskCNCViews().Repainted = [] {
        meridal::GetMachinePanel().fSpindleShown = meridal::Overlay(ovSpindle).Shown != 0;
    };
    // The desk outlives no panel: its overlay goes with the panel.
    connect(this, &QObject::destroyed, [] {
        meridal::Overlay(ovSpindle) = {};
        meridal::DeskCNCViews().Repainted = nullptr;
    });
}

void TPanelNC::ToggleSpindleOverlay() {
    meridal::DeskSurface* surface = Surface();
    if (!surface)
        return;
    double px = 0, py = 0;
    meridal::SpindleViewPoint(ViewTransform(), SpindleMarkX, SpindleMarkY, &px, &py);
    // The surface's canvas holds the image's painter: draw through it.
    TCanvas& canvas = surface->SurfaceCanvas();
    QImage& image = surface->SurfaceImage();
    if (canvas.Target() != &image)
        canvas.SetTarget(&image);
    DrawSpindleMarkerOn(canvas, px, py);
    DeskView->update();
}

// The panel toggles the marker at a position; the desk keeps whether it is
// shown, and a repaint erases and redraws it through the same drawer, so the
// marker follows scrolling and zooming.
void TPanelNC::DrawSpindleMarkerAt(int32_t x, int32_t y) {
    auto& overlay = meridal::Overlay(ovSpindle);
    if (!overlay.Draw) {
        MachinePanelView::DrawSpindleMarkerAt(x, y);
        return;
    }
    if (overlay.Shown) {
        meridal::HideOverlay(ovSpindle);
        if (x == SpindleMarkX && y == SpindleMarkY)
            return;
    }
    SpindleMarkX = x;
    SpindleMarkY = y;
    meridal::ShowOverlay(ovSpindle);
}

void TPanelNC::SetDrawRawDown(bool down) {
    meridal::DeskPaintState().DrawRawDown = down;
    // The button sits in the editor's panel on the right.
    if (auto* b = PanelNC_R->findChild<QToolButton*>(QStringLiteral("TntSpeedButtonDrawRaw")))
        SetChecked(b, down);
}

bool TPanelNC::IsDrawRawDown() const {
    return meridal::DeskPaintState().DrawRawDown;
}

void TPanelNC::SurfaceDrawn() {
    if (DeskView)
        DeskView->update();
}

meridal::SpindleViewTransform TPanelNC::ViewTransform() const {
    meridal::SpindleViewTransform t;
    // The desk's own mapping of machine inches, so that the marker sits on
    // the path the desk draws.
    t.pixelsPerInch = DIS.DPI;
    t.zoom = DIS.ZoomX;
    t.originX = DIS.ScreenLeft;
    t.originY = DIS.ScreenTop;
    t.offsetX = DIS.ScrollX;
    t.offsetY = DIS.ScrollY;
    t.deskHeightSteps = static_cast<int32_t>(std::lround(DIS.DeskHeight * meridal::kStepsPerInch));
    if (DeskView) {
        t.width = DeskView->width();
        t.height = DeskView->height();
    }
    return t;
}

int TPanelNC::ScrollView(int dx, int dy) {
    // The window's own scrolling moves the desk, its bars and the panorama
    // together; the drawing transform's margins are not the panel's to move.
    const auto& scroll = meridal::GetMachinePanelHooks().scrollDeskView;
    return scroll ? scroll(dx, dy) : 0;
}

void TPanelNC::ShowProgramError(int code, int line) {
    if (code < 5) {
        LabelProgramError->clear();
        LabelProgramError->setVisible(false);
        return;
    }
    // The code alone tells the user nothing: the interpreter's words follow.
    QString text = QStringLiteral("Error G%1, line %2").arg(code + 432).arg(line + 1);
    const QString cause = meridal::InterpErrorCause(code);
    if (!cause.isEmpty())
        text += QStringLiteral(": ") + cause;
    LabelProgramError->setText(text);
    LabelProgramError->setVisible(true);
}
