/*
 * Holds start-up behind a modal window for as long as driver installations run.
 * ShowFormWaitForDriverInstallation opens the window, and a 50 ms timer then does the work: each
 * tick hands the current time and the number of running installations to clock_, which decides
 * when to close, when the next animation frame is due and which elapsed time to show. The pointer
 * FormWaitForDriverInstallation marks the window as open, so a second call cannot stack another
 * one.
 */
#include "machine/ui/FormWaitForDriverInstallation.h"

#include <cmath>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Utils.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"

namespace {

TFormWaitForDriverInstallation* FormWaitForDriverInstallation = nullptr;
constexpr int kFrames = 8;

// Our own animation: a ring of dots with one lit dot moving round.
QPixmap Frame(int n) {
    QPixmap p(48, 48);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    for (int i = 0; i < kFrames; ++i) {
        // With eight dots the step is 45 degrees on a circle of radius 16 round the centre (24,
        // 24): dot 0 lies at (40, 24) and dot 2 at (24, 40). As y grows downwards, a rising n
        // moves the lit dot clockwise.
        const double a = i * 2 * M_PI / kFrames;
        g.setBrush(i == n ? QColor(86, 118, 243) : QColor(200, 200, 200));
        g.drawEllipse(QPointF(24 + 16 * std::cos(a), 24 + 16 * std::sin(a)), 4, 4);
    }
    return p;
}

} // namespace

TFormWaitForDriverInstallation::TFormWaitForDriverInstallation(QWidget* owner)
    : QDialog(owner), clock_(__GetTime()) {
    setObjectName(QStringLiteral("FormWaitForDriverInstallation"));
    setWindowTitle(QStringLiteral("Meridal"));
    setWindowIcon(GetProgramIcon());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    setWindowOpacity(240 / 255.0);
    auto* box = new QVBoxLayout(this);
    TntLabel1 = new QLabel(QStringLiteral("USB driver is being installed ..."), this);
    TntLabel1->setObjectName(QStringLiteral("TntLabel1"));
    TntLabel2 = new QLabel(QStringLiteral("Please wait!"), this);
    TntLabel2->setObjectName(QStringLiteral("TntLabel2"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    LabelTime = new QLabel(QStringLiteral("0.0 s"), this);
    LabelTime->setObjectName(QStringLiteral("LabelTime"));
    box->addWidget(TntLabel1, 0, Qt::AlignHCenter);
    box->addWidget(TntLabel2, 0, Qt::AlignHCenter);
    box->addWidget(Image1, 0, Qt::AlignHCenter);
    box->addWidget(LabelTime, 0, Qt::AlignHCenter);
    TranslateControls(this, true);
    Image1->setPixmap(Frame(0));
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

TFormWaitForDriverInstallation::~TFormWaitForDriverInstallation() {
    if (FormWaitForDriverInstallation == this)
        FormWaitForDriverInstallation = nullptr;
}

void TFormWaitForDriverInstallation::Timer1Timer() {
    const uint32_t now = __GetTime();
    // The move waits for the first tick because the window has its final size and position only
    // once exec() has shown it.
    if (firstTick_) {
        firstTick_ = false;
        // Out of the way of the splash in the middle of the screen.
        const int up = static_cast<int>(height() * 1.5);
        // A window 120 pixels high goes up by 180, but not beyond the top of the usable screen
        // area, so the title bar stays in view.
        int top = y() - up;
        if (const QScreen* s = screen(); s && top < s->availableGeometry().top())
            top = s->availableGeometry().top();
        move(x(), top);
    }
    // The timer stops before accept(), so no later tick works on a window that is already closing.
    if (clock_.Tick(now, meridal::ActiveDriverInstallCount())) {
        Timer1->stop();
        accept();
        return;
    }
    LabelTime->setText(QString::fromStdString(clock_.ElapsedText(now)));
    if (clock_.NextFrameDue(now)) {
        frame_ = (frame_ + 1) % kFrames;
        Image1->setPixmap(Frame(frame_));
    }
}

bool ShowFormWaitForDriverInstallation() {
    if (meridal::ActiveDriverInstallCount() == 0)
        return true;
    if (FormWaitForDriverInstallation)
        return false;
    auto* form = new TFormWaitForDriverInstallation(nullptr);
    // Becomes null if the form is destroyed while exec() runs; the delete below then does nothing
    // instead of freeing it twice.
    const QPointer<TFormWaitForDriverInstallation> guard(form);
    FormWaitForDriverInstallation = form;
    SetPopUpWindowCountPP();
    form->exec();
    SetPopUpWindowCountMM();
    FormWaitForDriverInstallation = nullptr;
    delete guard.data();
    return true;
}

bool IsFormWaitForDriverInstallation() {
    return FormWaitForDriverInstallation != nullptr;
}
