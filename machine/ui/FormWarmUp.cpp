/*
 * Runs the spindle for a set time from a modal dialog. StartSpindleWarmUp creates the dialog,
 * whose boxes are filled from the global warm-up settings; a start records duration and start
 * tick, sends the speed, requests the spindle on and lets a one-second timer show the time left.
 * Closing leads to done(), which requests the spindle off after a start and stores speed and
 * reminder time back in the globals. The speed is clamped to the machine's range both when it is
 * sent and when it is stored.
 */
#include "machine/ui/FormWarmUp.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "foundation/ui/TranslateControls.h"
#include "machine/MachineCommand.h"
#include "machine/WarmUp.h"
#include "appcore/Priority.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"

TFormWarmUp* FormWarmUp = nullptr;

namespace {
QLabel* Text(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    return l;
}
QComboBox* Combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    return c;
}
// The box is editable, so its text is parsed instead of the selected index being used. Typed text
// can hold anything, which is why the callers clamp the result.
int64_t ComboInt(const QComboBox* c) {
    return meridal::LeadingInt(c->currentText().toStdString());
}
} // namespace

TFormWarmUp::TFormWarmUp(QWidget* owner, bool autoStart) : QDialog(owner), autoStart_(autoStart) {
    setObjectName(QStringLiteral("FormWarmUp"));
    setWindowTitle(QStringLiteral("Spindle Warm Up"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(Text(this, "TntLabelAdvice", "To prolonge the life of the spindle of your machine, we strongly "
                               "recommend to you to warm it up before usage!"),
                    0, 0, 1, 2);
    grid->addWidget(
        Text(this, "TntLabelRemind", "Remind me to warm up the spindle if it was shut down for more than:"), 1, 0);
    ComboBoxOffTime = Combo(this, "ComboBoxOffTime");
    ComboBoxOffTime->addItems({GetTranslateString("[S214]", "none"), "10 min", "15 min", "20 min", "25 min", "30 min", "60 min",
                               "90 min", "120 min"});
    grid->addWidget(ComboBoxOffTime, 1, 1);
    grid->addWidget(Text(this, "TntLabelShutDown", "The spindle had been shut down before:"), 2, 0);
    LabelSpindleOnTime = new QLabel(QStringLiteral("never"), this);
    LabelSpindleOnTime->setObjectName(QStringLiteral("LabelSpindleOnTime"));
    grid->addWidget(LabelSpindleOnTime, 2, 1);
    grid->addWidget(Text(this, "TntLabelDuration", "Duration of the warm up (sec.):"), 3, 0);
    ComboBoxSEC = Combo(this, "ComboBoxSEC");
    ComboBoxSEC->addItems({"30", "60", "90", "120", "180", "240", "300", "360", "420", "480"});
    grid->addWidget(ComboBoxSEC, 3, 1);
    grid->addWidget(Text(this, "TntLabelSpeed", "spindle speed for warm up [rpm]:"), 4, 0);
    ComboBoxRPM = Combo(this, "ComboBoxRPM");
    grid->addWidget(ComboBoxRPM, 4, 1);
    grid->addWidget(Text(this, "TntLabelRemaining", "Remaining time till the end of the procedure:"), 5, 0);
    LabelTimeLeft = new QLabel(QStringLiteral("000 s"), this);
    LabelTimeLeft->setObjectName(QStringLiteral("LabelTimeLeft"));
    grid->addWidget(LabelTimeLeft, 5, 1);
    TntSpeedButtonStart = new QPushButton(QStringLiteral("Start"), this);
    TntSpeedButtonStart->setObjectName(QStringLiteral("TntSpeedButtonStart"));
    TntSpeedButtonStart->setAutoDefault(false);
    TntSpeedButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    TntSpeedButton1->setObjectName(QStringLiteral("TntSpeedButton1"));
    TntSpeedButton1->setAutoDefault(false);
    grid->addWidget(TntSpeedButtonStart, 6, 0);
    grid->addWidget(TntSpeedButton1, 6, 1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    TranslateControls(this, true);
    // Has to come before the edit texts are set: adding the first item to an empty box selects it
    // and would overwrite the text. It also clamps the stored speed that is shown below.
    FillComboBoxRPM();
    ComboBoxSEC->setEditText(QString::number(Spindle_WarmUp_sec));
    ComboBoxRPM->setEditText(QString::number(Spindle_WarmUp_rpm));
    // The multiplication is done in 64 bits, so a large number of seconds does not overflow.
    LabelTimeLeft->setText(QString::fromStdString(
        meridal::TimeLeftText(static_cast<int64_t>(Spindle_WarmUp_sec) * 1000)));
    LabelSpindleOnTime->setText(QString::fromStdString(
        meridal::SpindleOffTimeText(dwSpindleTime_OFF, __GetTime())));
    ComboBoxOffTime->setEditText(
        QString::fromStdString(meridal::OffTimeText(dwSpindleNeedWarmUp)));

    // Connected only now, so that filling the boxes above does not run the change handlers.
    connect(TntSpeedButtonStart, &QPushButton::clicked, this, [this] { TntSpeedButtonStartClick(); });
    connect(TntSpeedButton1, &QPushButton::clicked, this, [this] { TntSpeedButton1Click(); });
    connect(ComboBoxRPM, &QComboBox::currentTextChanged, this, [this] {
        // Typing a speed before the start must not switch the spindle on.
        if (started_)
            SetRPM();
    });
    connect(ComboBoxSEC, &QComboBox::currentTextChanged, this, [this] { ComboBoxSECChange(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Comes last because the start reads the boxes and needs the connected timer. The spindle is
    // thus requested on before exec() begins, while the ticks arrive only inside it.
    if (autoStart_)
        TntSpeedButtonStartClick();
}

TFormWarmUp::~TFormWarmUp() {
    if (FormWarmUp == this)
        FormWarmUp = nullptr;
}

void TFormWarmUp::FillComboBoxRPM() {
    ComboBoxRPM->clear();
    for (const int32_t r : meridal::WarmUpRpmList(CNCMachine_min_RPM, CNCMachine_max_RPM))
        ComboBoxRPM->addItem(QString::number(r));
    // Changes the global setting itself, not just the display, so a speed stored for another range
    // is replaced as soon as the dialog opens.
    Spindle_WarmUp_rpm =
        meridal::ClampWarmUpRpm(Spindle_WarmUp_rpm, CNCMachine_min_RPM, CNCMachine_max_RPM);
}

// started_ is set before any request goes out, so done() will switch the spindle off from here on.
// The speed is sent before the spindle is requested on, so that it does not start with an earlier
// one. Another press restarts the countdown with the full duration.
void TFormWarmUp::TntSpeedButtonStartClick() {
    started_ = true;
    duration_ = meridal::WarmUpDurationMs(ComboBoxSEC->currentText().toStdString());
    startTime_ = __GetTime();
    SetTimeLeft(duration_);
    SetRPM();
    Spindle_Request(true);
    Timer1->start();
}

void TFormWarmUp::SetRPM() {
    // Bad text would send a speed of 0: the machine gets the nearest
    // speed the list allows instead.
    const int32_t r =
        meridal::ClampWarmUpRpm(ComboInt(ComboBoxRPM), CNCMachine_min_RPM, CNCMachine_max_RPM);
    // The second argument is in revolutions per second: 12000 rpm gives 200.0.
    PWM_Request(Calc_PWM(r), r / 60.0);
}

// A change during the run counts from the original start: with 50 s gone, a duration_ changed from
// 120000 to 60000 leaves 10 s at the next tick. Without a running timer no tick would refresh the
// label, so it is set here.
void TFormWarmUp::ComboBoxSECChange() {
    duration_ = meridal::WarmUpDurationMs(ComboBoxSEC->currentText().toStdString());
    if (!Timer1->isActive())
        SetTimeLeft(duration_);
}

void TFormWarmUp::Timer1Timer() {
    // A tick that arrives while an earlier one is still being handled is dropped. Nothing is lost,
    // as the next one computes the time afresh from startTime_.
    if (timerBusy_)
        return;
    timerBusy_ = true;
    const uint32_t now = __GetTime();
    if (meridal::WarmUpFinished(startTime_, duration_, now)) {
        Timer1->stop();
        LabelTimeLeft->setText(QStringLiteral("0 s"));
        // Draws the zero at once, because the sleep blocks the event loop that would otherwise
        // paint it.
        LabelTimeLeft->repaint();
        meridal::platform::SleepMs(200);
        close();
    } else {
        // Computed from the ticks rather than counted down, so late timer events add no drift:
        // 60000 ms with 45000 gone leaves 15000.
        const int64_t left =
            static_cast<int64_t>(duration_) - static_cast<int64_t>(meridal::TickSpanMs(startTime_, now));
        LabelTimeLeft->setText(QString::fromStdString(meridal::TimeLeftText(left)));
    }
    timerBusy_ = false;
}

void TFormWarmUp::SetTimeLeft(int32_t ms) {
    LabelTimeLeft->setText(QString::fromStdString(meridal::TimeLeftText(ms)));
}

void TFormWarmUp::TntSpeedButton1Click() {
    // QDialog turns this into reject() and then done(), where the spindle is stopped.
    close();
}

void TFormWarmUp::done(int r) {
    // Every way out (timer, Cancel, close box, Escape, fatal error) passes here.
    if (!closing_) {
        // Set first, so that a nested or repeated call goes straight to QDialog::done and the
        // shutdown runs once.
        closing_ = true;
        if (started_) {
            Timer1->stop();
            Spindle_Request(false);
            meridal::platform::SleepMs(100);
        }
        // Stored on Cancel too, and without a start: these are settings in their own right, not
        // results of a run.
        Spindle_WarmUp_rpm = meridal::ClampWarmUpRpm(ComboInt(ComboBoxRPM), CNCMachine_min_RPM,
                                                     CNCMachine_max_RPM);
        dwSpindleNeedWarmUp = meridal::OffTimeMs(ComboBoxOffTime->currentText().toStdString());
    }
    QDialog::done(r);
}

bool StartSpindleWarmUp(QWidget* owner, bool autoStart) {
    if (!ControllerFound.load())
        return false;
    auto* form = new TFormWarmUp(owner, autoStart);
    const QPointer<TFormWarmUp> guard(form);
    SetPopUpWindowCountPP();
    // Set before exec() so that CloseFormWarmUp can reach the dialog from inside the modal loop.
    // That call only ends the loop; the form is deleted here.
    FormWarmUp = form;
    form->exec();
    FormWarmUp = nullptr;
    delete guard.data();
    SetPopUpWindowCountMM();
    return true;
}

void CloseFormWarmUp() {
    if (FormWarmUp)
        FormWarmUp->close();
}

void TntSpeedButtonWarmUpClick(QWidget* owner) {
    StartSpindleWarmUp(owner, false);
    CNCMachine_StatusChanged.store(true);
}
