/*
 * Runs one shared progress window through the life of the program. ShowFormProcess makes or reuses
 * it and blocks the main window, UpdateFormProcess is then called again and again from the
 * computation to refresh it and let events run, and HideFormProcess undoes the show. The Stop
 * button only raises fGlobalCancel; the computation itself has to look at that flag and end. The
 * log pane has a shorter life than the window: a close destroys it, and the next show makes a new
 * one.
 */
#include "foundation/ui/FormProcess.h"

#include <cmath>

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/BusyCursor.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "foundation/ui/Focus.h"
#include "foundation/ui/TTYWindow.h"
#include "foundation/ui/TranslateControls.h"
#include "platform/Clock.h"

TFormProcess* FormProcess = nullptr;
int32_t DisableShowFormProgress = 0;
bool fUpdateForm = false;

namespace {

constexpr int kBarHeight = 27;
constexpr int kLogBuffer = 65536;
// One unit is 2 ms, so the eight frames take about 2.7 seconds for a full turn.
constexpr uint32_t kFrameUnits = 167; // 334 ms

class BusyBox : public QWidget {
public:
    BusyBox(TFormProcess* form, QWidget* parent) : QWidget(parent), form_(form) {
        setObjectName("PaintBoxWorking");
        setFixedSize(kBarHeight, kBarHeight);
    }

protected:
    // The frame comes from the form's counter, so a repaint caused by the system draws the same
    // frame again and does not advance the animation.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        TFormProcess::DrawBusyFrame(p, form_->frameCounter % TFormProcess::kFrames, width());
    }

private:
    TFormProcess* form_;
};

} // namespace

// A function-local static is built at the first call, so the hooks can be filled in before any
// window exists.
meridal::ProcessWindowHooks& meridal::GetProcessWindowHooks() {
    static ProcessWindowHooks hooks;
    return hooks;
}

TFormProcess::TFormProcess(QWidget* owner) : QDialog(owner) {
    setObjectName("FormProcess");
    setWindowTitle(QStringLiteral("Processing ..."));
    // No border icons: the Stop button is the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowOpacity(200.0 / 255.0);
    setFont(QApplication::font());
    resize(530, 256);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(kBarHeight);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    PaintBoxWorking = new BusyBox(this, Panel1);
    LabelInfo = new QLabel(Panel1);
    LabelInfo->setObjectName("LabelInfo");
    LabelInfo->setAlignment(Qt::AlignCenter);
    LabelInfo->setWordWrap(true);
    TntSpeedButtonCancel = new QToolButton(Panel1);
    TntSpeedButtonCancel->setObjectName("TntSpeedButtonCancel");
    meridal::SetVclClass(TntSpeedButtonCancel, "TTntSpeedButton");
    TntSpeedButtonCancel->setText(QStringLiteral("Stop"));
    QFont bold = TntSpeedButtonCancel->font();
    bold.setBold(true);
    TntSpeedButtonCancel->setFont(bold);
    // Raises the flag and nothing more; the window stays until the computation calls
    // HideFormProcess.
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [] { fGlobalCancel = true; });
    bar->addWidget(PaintBoxWorking);
    bar->addWidget(LabelInfo, 1);
    bar->addWidget(TntSpeedButtonCancel);
    layout->addWidget(Panel1);
    PanelTTY = new QWidget(this);
    PanelTTY->setObjectName("PanelTTY");
    PanelTTY->setAutoFillBackground(true);
    QPalette white = PanelTTY->palette();
    white.setColor(QPalette::Window, Qt::white);
    PanelTTY->setPalette(white);
    // The log pane is in no layout, so the filter has to follow the panel's size for it.
    PanelTTY->installEventFilter(this);
    layout->addWidget(PanelTTY, 1);
    ProgressBarGlobal = new QProgressBar(this);
    ProgressBarGlobal->setObjectName("ProgressBarGlobal");
    ProgressBarGlobal->setRange(0, 100);
    ProgressBarGlobal->setTextVisible(false);
    layout->addWidget(ProgressBarGlobal);
    // Needs PanelTTY, and comes before the translation so that all controls exist by then.
    MakeLogPane();
    TranslateControls(this, true);
}

bool TFormProcess::MakeLogPane() {
    hWndTTY = CreateTTYWindow_Special(PanelTTY, kLogBuffer, true);
    if (QWidget* pane = GetTTYWidget(hWndTTY))
        pane->setGeometry(2, 2, PanelTTY->width() - 2, PanelTTY->height() - 2);
    // Published even when it is 0, so that no handle of an earlier pane stays behind.
    hWndTTYProgress = hWndTTY;
    return hWndTTY != 0;
}

TFormProcess::~TFormProcess() {
    // Withdraws the published handle only if it is this window's own; another pane may have been
    // published since.
    if (hWndTTYProgress.load() == hWndTTY)
        hWndTTYProgress = 0;
    // Its owner may take it along without CloseFormProcess.
    if (FormProcess == this)
        FormProcess = nullptr;
}

void TFormProcess::DrawBusyFrame(QPainter& p, int index, int side) {
    // Eight dots on a circle, the current one dark: 19 x 19 pixels.
    constexpr int kSize = 19;
    // For a side of 27 the centre is 13.5 and the dots, 2 pixels in radius, sit on a circle of
    // radius 7.
    const double c = side / 2.0, r = kSize / 2.0 - 2.5;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < kFrames; ++i) {
        const double a = i * 2 * M_PI / kFrames;
        // Steps since dot i was the current one; adding kFrames keeps the remainder from going
        // negative. With index 2, dot 2 has age 0 (value 40, darkest), dot 1 age 1 (65) and dot 3
        // age 7 (215, lightest), so the tail fades behind a clockwise turn that starts at the top.
        const int age = (index - i + kFrames) % kFrames;
        p.setBrush(QColor::fromHsv(0, 0, 40 + age * 25));
        p.drawEllipse(QPointF(c + r * std::sin(a), c - r * std::cos(a)), 2.0, 2.0);
    }
}

bool TFormProcess::eventFilter(QObject* watched, QEvent* event) {
    // The panel already has its new size when the event arrives. The event is passed on, so the
    // panel still handles it itself.
    if (watched == PanelTTY && event->type() == QEvent::Resize)
        if (QWidget* pane = GetTTYWidget(hWndTTY))
            pane->setGeometry(2, 2, PanelTTY->width() - 2, PanelTTY->height() - 2);
    return QDialog::eventFilter(watched, event);
}

// The handle is withdrawn from the workers before the pane is destroyed. The 0 left in hWndTTY
// makes UpdateFormProcess return early and ShowFormProcess build a new pane; the window object
// itself lives on.
void TFormProcess::closeEvent(QCloseEvent* event) {
    hide();
    if (hWndTTYProgress.load() == hWndTTY)
        hWndTTYProgress = 0;
    DestroyTTYWindow(hWndTTY);
    hWndTTY = 0;
    event->accept();
}

void TFormProcess::reject() {
    // Escape does not end a computation; Stop does.
}

bool ShowFormProcess(QWidget* owner) {
    // Cleared even when the window is disabled, or a Stop from the previous computation would end
    // the next one at once.
    fGlobalCancel = false;
    if (DisableShowFormProgress)
        return true;
    auto& hooks = meridal::GetProcessWindowHooks();
    if (!FormProcess)
        FormProcess = new TFormProcess(owner);
    // A close from the window manager (the window has no close button, but
    // Alt+F4 reaches it) takes the log pane along; without a new one every
    // later computation would show an empty window and its lines and live
    // percentages would go nowhere.
    if (!FormProcess->hWndTTY)
        FormProcess->MakeLogPane();
    // Paired with busyCountMM in HideFormProcess. DisableShowFormProgress must have the same state
    // at the show and at its hide, or the count stays raised and the main window disabled.
    if (hooks.busyCountPP)
        hooks.busyCountPP();
    // Posted, so that lines already on their way are cleared too.
    PostMessageTTY(FormProcess->hWndTTY, meridal::kMsgTTYClear, 0, 0);
    if (owner) {
        const QRect o = owner->frameGeometry();
        FormProcess->move(o.center() - QPoint(FormProcess->width() / 2, FormProcess->height() / 2));
    }
    FormProcess->show();
    const std::string direction = hooks.cuttingDirectionName
                                      ? hooks.cuttingDirectionName()
                                      : GetTranslateText("[S661]", "Default");
    DumpProgress("%s %s\r\n", GetTranslateText("[S658]", "Contour direction:").c_str(),
                 direction.c_str());
    SetFocus_Ex(FormProcess);
    if (hooks.enableFormCNC)
        hooks.enableFormCNC(false);
    // Paints at once, without waiting for the event loop, which the computation may not return to
    // for a while.
    FormProcess->repaint();
    IdleLoop_Ex2();
    return true;
}

void HideFormProcess() {
    if (DisableShowFormProgress || !FormProcess)
        return;
    auto& hooks = meridal::GetProcessWindowHooks();
    // Enabled before the progress window goes, because a disabled window cannot take the focus
    // back.
    if (hooks.enableFormCNC)
        hooks.enableFormCNC(true);
    FormProcess->hide();
    if (hooks.busyCountMM)
        hooks.busyCountMM();
}

int UpdateFormProcess(int percent) {
    if (!FormProcess)
        return percent;
    if (!FormProcess->hWndTTY || fUpdateForm)
        return 0;
    // The event loop below can lead back into this function; a nested call then returns 0 at the
    // guard above and does not recurse.
    fUpdateForm = true;
    const int p = std::clamp(percent, 0, 100);
    if (FormProcess->ProgressBarGlobal->value() != p)
        FormProcess->ProgressBarGlobal->setValue(p);
    const auto& hooks = meridal::GetProcessWindowHooks();
    const int threads = hooks.threadsMT ? hooks.threadsMT() : 0;
    // lastThreads starts at -1, so the first call writes the label even with 0 threads.
    if (threads != FormProcess->lastThreads) {
        FormProcess->lastThreads = threads;
        // The translation passed the specifier check, so it takes one int.
        const QByteArray format = GetTranslateString("[S515]", "Active threads: %i").toUtf8();
        FormProcess->LabelInfo->setText(QString::asprintf(format.constData(), threads));
    }
    const uint32_t now = __GetTime();
    if (meridal::platform::DeadlineReached(now, FormProcess->nextFrameTime)) {
        // Counted from now and not from the missed deadline, so a late call advances one frame and
        // does not race through the skipped ones.
        FormProcess->nextFrameTime = now + kFrameUnits;
        ++FormProcess->frameCounter;
        FormProcess->PaintBoxWorking->repaint();
    }
    // Keeps Stop and repaints working during the computation. Nothing after this touches the
    // window, which an event handled here may have closed.
    IdleLoop_Ex3(nullptr, 5);
    fUpdateForm = false;
    return 0;
}

bool IsFormProcessVisible() {
    return FormProcess && FormProcess->isVisible();
}

void SetFocusFormProcess() {
    if (FormProcess)
        SetFocus_Ex(FormProcess);
}

void FormProgressToTop() {}

void CloseFormProcess() {
    if (!FormProcess)
        return;
    // close() runs closeEvent before it returns, so the pane is withdrawn and destroyed before the
    // window is deleted.
    FormProcess->close();
    delete FormProcess;
    FormProcess = nullptr;
}
