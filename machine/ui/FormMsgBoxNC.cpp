/*
 * Shows a modal message box and returns the answer that ended it. MessageBoxNC ends a held jog,
 * builds the box, runs its modal loop and frees it; the constructor turns type and flags into
 * buttons, icon, input watch and speech. Answer buttons, clicked or reached by key, go through
 * ButtonClick, which stores the answer in Result and calls close(). closeEvent then runs FormClose
 * for the cleanup and ends the loop with done(). The global FormMsgBoxNC lets CloseFormMsgBoxNC
 * end the box from outside, and meridal::iMessageBoxNC is raised by the constructor and lowered by
 * FormClose.
 */
#include "machine/ui/FormMsgBoxNC.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "foundation/DebugLog.h"
#include "foundation/Speech.h"
#include "foundation/Utils.h"
#include "foundation/ui/TranslateControls.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "machine/MsgBoxNCLogic.h"
#include "appcore/ModuleHooks.h"
#include "appcore/Priority.h"
#include "settings/MachineSettings.h"

TFormMsgBoxNC* FormMsgBoxNC = nullptr;

namespace {

// The text starts right of the icon: 12 pixels of margin, 32 of icon and 12 of gap make 56.
constexpr int kLabelLeft = 56, kLabelTop = 12; // pixels
constexpr int kLabelMinWidth = 300, kLabelMaxWidth = 760;
// The least text height equals kRightPanelHeight, so a short message gives the same box height
// with or without the stop panel.
constexpr int kLabelMinHeight = 116, kLabelMaxHeight = 700;
constexpr int kButtonPanelHeight = 44, kRightPanelWidth = 120, kRightPanelHeight = 116;
constexpr int kButtonGap = 8;

// Without focus or auto-default a button takes no keys itself: they reach keyPressEvent of the
// box, which picks the answer by box type.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// None would also fall to the information icon here; the constructor tests for it before calling.
QStyle::StandardPixmap IconPixmap(meridal::MsgBoxIcon icon) {
    switch (icon) {
    case meridal::MsgBoxIcon::Error:
        return QStyle::SP_MessageBoxCritical;
    case meridal::MsgBoxIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case meridal::MsgBoxIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

// Set by InstallMessageBoxNC and called anew for each box, so the owner is the window the function
// returns at that moment, not at installation.
QWidget* (*ownerFunction)() = nullptr;

} // namespace

// The numbered steps depend on their order: captions and panel visibility must be settled before
// MyAdjustSize measures them, and the box is counted in iMessageBoxNC last.
TFormMsgBoxNC::TFormMsgBoxNC(QWidget* owner, const QString& text, const QString& caption,
                             uint32_t type, uint32_t extraFlags, uint32_t* extra)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("FormMsgBoxNC");
    setWindowTitle(QStringLiteral("Meridal"));
    setModal(true);
    resize(496, 182);
    TextMsg = new QLabel(this);
    TextMsg->setObjectName("TextMsg");
    QFont bold = TextMsg->font();
    bold.setBold(true);
    bold.setPointSize(13);
    TextMsg->setFont(bold);
    TextMsg->setAlignment(Qt::AlignCenter);
    ImageIcon = new QLabel(this);
    ImageIcon->setObjectName("ImageIcon");
    ImageIcon->setGeometry(12, kLabelTop, 32, 32);
    ImagePlasticFixture = new QLabel(this);
    ImagePlasticFixture->setObjectName("ImagePlasticFixture");
    ImagePlasticFixture->hide();
    TntPanelB = new QWidget(this);
    TntPanelB->setObjectName("TntPanelB");
    TntSpeedButton1 = MakeButton(TntPanelB, "TntSpeedButton1", "Yes");
    TntSpeedButton2 = MakeButton(TntPanelB, "TntSpeedButton2", "No");
    TntSpeedButton3 = MakeButton(TntPanelB, "TntSpeedButton3", "Cancel");
    TntSpeedButton4 = MakeButton(TntPanelB, "TntSpeedButton4", "Skip");
    TntSpeedButton4->setStyleSheet(QStringLiteral("color: maroon"));
    TntSpeedButtonVoice = new QToolButton(TntPanelB);
    TntSpeedButtonVoice->setObjectName("TntSpeedButtonVoice");
    TntSpeedButtonVoice->setCheckable(true);
    TntSpeedButtonVoice->setToolTip(QStringLiteral("Voice on/off"));
    PaintBoxLED = new QWidget(TntPanelB);
    PaintBoxLED->setObjectName("PaintBoxLED");
    PaintBoxLED->hide();
    TntPanelR = new QWidget(this);
    TntPanelR->setObjectName("TntPanelR");
    TntSpeedButtonEmStop = MakeButton(TntPanelR, "TntSpeedButtonEmStop", "Emergency Stop");
    TntSpeedButtonEmStop->setStyleSheet(
        QStringLiteral("background-color: red; color: white; font-weight: bold"));
    // A margin of 4 pixels on each side leaves a button of 112 by 108 in the 120 by 116 panel.
    TntSpeedButtonEmStop->setGeometry(4, 4, kRightPanelWidth - 8, kRightPanelHeight - 8);
    TntSpeedButtonGetToolATC = MakeButton(TntPanelR, "TntSpeedButtonGetToolATC", "Get Tool ");
    TntSpeedButtonToolLife = MakeButton(TntPanelR, "TntSpeedButtonToolLife", "Tool Life ...");
    TntSpeedButtonGetToolATC->hide();
    TntSpeedButtonToolLife->hide();
    TntPopupMenuGetToolATC = new QMenu(this);
    // The items TH1 to TH26 sit at indexes 0 to 25 and start hidden; GetMenuItemTH reaches them by
    // their 1-based number.
    for (int i = 0; i < 26; ++i) {
        getTH_[i] = TntPopupMenuGetToolATC->addAction(QStringLiteral("TH%1").arg(i + 1));
        getTH_[i]->setObjectName(QStringLiteral("GetTH%1").arg(i + 1));
        getTH_[i]->setVisible(false);
    }
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, &TFormMsgBoxNC::Timer1Timer);
    for (QPushButton* b : {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3, TntSpeedButton4})
        connect(b, &QPushButton::clicked, this, [this, b] { ButtonClick(b); });
    // Released stops the reading; pressed in a reading box reads the text
    // again and shows whether that worked.
    connect(TntSpeedButtonVoice, &QToolButton::clicked, this, [this](bool pressed) {
        // The click arrives with the new checked state. Outside a reading box a press does nothing
        // more; within one, setChecked(false) pops the button out again if the reading could not
        // start, and emits no further clicked signal.
        if (!pressed)
            StopSpeaking();
        else if (speaking_)
            TntSpeedButtonVoice->setChecked(SpeakText());
    });
    connect(TntSpeedButtonEmStop, &QPushButton::clicked, this, [this] {
        // Only the answer is recorded here. MessageBoxNC calls DoEmStop when it finds this value
        // after the modal loop has ended.
        Result = meridal::kMsgBoxEmergencyStop;
        close();
    });

    // 1
    meridal::SetVclClass(this, "TFormMsgBoxNC");
    // Runs before the caller's text and caption are set, so those appear as passed in; the
    // captions of the four answer buttons are replaced in step 3 as well.
    TranslateControls(this, true);
    // 2
    type_ = type;
    flags_ = extraFlags;
    extra_ = extra;
    TextMsg->setText(text);
    // The label shows the whole text; only the copy for reading aloud is cut.
    textCopy_ = text.left(4096);
    setWindowTitle(caption);
    // 3
    const auto& hooks = meridal::GetModuleHooks();
    // Without the hook the speed counts as 0. MsgBoxButtonsForType gets it along with the type and
    // returns caption, result and visibility for the four buttons.
    const double skipRPM = hooks.toolChangeSpindleRPM ? hooks.toolChangeSpindleRPM() : 0.0;
    const auto buttons = meridal::MsgBoxButtonsForType(type, skipRPM);
    QPushButton* const all[4] = {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3,
                                 TntSpeedButton4};
    for (int i = 0; i < 4; ++i)
        SetButtonState(all[i], QString::fromStdString(buttons[i].caption), buttons[i].result,
                       buttons[i].visible);
    // 4
    TntPanelR->setVisible(meridal::MsgBoxEmStopPanelShown(EmStop.load(), fModeNC.load() == 1));
    // 5
    Result = meridal::kMsgBoxClosed;
    // A type without an icon opens silently: the beep belongs to the icon.
    const meridal::MsgBoxIcon icon = meridal::MsgBoxIconForType(type);
    if (icon != meridal::MsgBoxIcon::None) {
        ImageIcon->setPixmap(style()->standardPixmap(IconPixmap(icon), nullptr, this));
        QApplication::beep();
    }
    // 6
    MyAdjustSize();
    Timer1->stop();
    // 7
    if (extraFlags & meridal::kMsgBoxFlagInputWatch) {
        // Takes the present inputs as the starting point, so an input already active when the box
        // opens does not count as a change. The watch goes before the fixture pictures if flags of
        // both are set.
        lastInputs_ = LastLimitSwitchStatus.load();
        inputChanges_ = 0;
        if (!TntSpeedButton1->isEnabled())
            TntSpeedButton1->setEnabled(true);
    } else if (extraFlags &
               (meridal::kMsgBoxFlagInsertFixture | meridal::kMsgBoxFlagRemoveFixture)) {
        Timer1->start();
        // With both fixture flags set, the removal picture wins.
        const bool remove = (extraFlags & meridal::kMsgBoxFlagRemoveFixture) != 0;
        ImagePlasticFixture->setPixmap(
            QPixmap(remove ? QStringLiteral(":/REM_PLFIX") : QStringLiteral(":/INS_PLFIX")));
        ImagePlasticFixture->setObjectName(remove ? "REM_PLFIX" : "INS_PLFIX");
        ImagePlasticFixture->show();
    }
    // 8
    if (extraFlags & meridal::kMsgBoxFlagTimer)
        Timer1->start();
    if (extraFlags & meridal::kMsgBoxFlagHideATC)
        ShowGetToolATC();
    // 9
    if (extraFlags & meridal::kMsgBoxFlagSpeak) {
        // Marks a reading box even if the voice is switched off, so that the voice button can
        // start the reading later and FormClose stores its state.
        speaking_ = true;
        const bool started = meridal::fSpeakToolChangeMessageBoxes && SpeakText();
        TntSpeedButtonVoice->setVisible(IsSpeech());
        TntSpeedButtonVoice->setChecked(started);
    } else {
        TntSpeedButtonVoice->setVisible(false);
        TntSpeedButtonVoice->setChecked(false);
    }
    // 10
    ++meridal::iMessageBoxNC;
}

TFormMsgBoxNC::~TFormMsgBoxNC() {
    // For a box destroyed without a close event; after a normal close this call returns at once.
    FormClose();
}

// The result code is kept in the button's "Tag" property, where ButtonClick reads it. The text
// must be set before the width is taken from sizeHint; a hidden button keeps its old size, since
// MyAdjustSize leaves it out.
void TFormMsgBoxNC::SetButtonState(QPushButton* button, const QString& caption, int result,
                                   bool visible) {
    button->setText(caption);
    button->setProperty("Tag", result);
    button->setVisible(visible);
    if (visible)
        button->resize(std::max(75, button->sizeHint().width()), 28);
}

void TFormMsgBoxNC::MyAdjustSize() {
    // Sizes the box from the inside out: text, then button row and side panel, then the window.
    // The size is fixed at the end, so the user cannot resize the box.
    const QScreen* screen = this->screen() ? this->screen() : QApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    TextMsg->setWordWrap(false);
    const QSize natural = TextMsg->sizeHint();
    // The unwrapped text may take three quarters of the screen within 300 to 760 pixels. On a
    // 1024-pixel screen a 900-pixel line is first held to 768 and then to 760, and wraps; a
    // 100-pixel one gets 300.
    const int width =
        std::clamp(std::min(natural.width(), screenWidth * 3 / 4), kLabelMinWidth, kLabelMaxWidth);
    TextMsg->setWordWrap(true);
    const int height = std::clamp(TextMsg->heightForWidth(width), kLabelMinHeight, kLabelMaxHeight);
    TextMsg->setGeometry(kLabelLeft, kLabelTop, width, height);
    // isHidden, not isVisible: the box itself is not on screen yet, so isVisible would be false
    // for all its children.
    const bool right = !TntPanelR->isHidden();
    int sum = 0, count = 0;
    for (QPushButton* b : {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3, TntSpeedButton4})
        if (!b->isHidden()) {
            sum += b->width();
            ++count;
        }
    // Long captions widen the box rather than run off its edges.
    const int buttonRow = sum + kButtonGap * std::max(0, count - 1) + 16;
    // For a 300-pixel text this gives 56 + 300 + 4 = 360, or 480 with the stop panel. Three
    // buttons of 75 need only 225 + 16 + 16 = 257, so there the text decides.
    const int clientWidth =
        std::max(kLabelLeft + width + 4 + (right ? kRightPanelWidth : 0), buttonRow);
    const int body = std::max(height, right ? kRightPanelHeight : 0);
    // With the least text height: 12 + 44 + 116 + 4 = 176 pixels.
    const int clientHeight = kLabelTop + kButtonPanelHeight + body + 4;
    setFixedSize(clientWidth, clientHeight);
    TntPanelR->setGeometry(clientWidth - kRightPanelWidth, kLabelTop, kRightPanelWidth,
                           kRightPanelHeight);
    TntPanelB->setGeometry(0, clientHeight - kButtonPanelHeight, clientWidth, kButtonPanelHeight);
    // The row's left edge comes from the same sum and count as the width above; buttons of 75
    // pixels then follow at steps of 83.
    int x = meridal::MsgBoxButtonRowLeft(clientWidth, sum, count);
    for (QPushButton* b : {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3, TntSpeedButton4})
        if (!b->isHidden()) {
            b->move(x, 8);
            x += b->width() + kButtonGap;
        }
}

QAction* TFormMsgBoxNC::GetMenuItemTH(int n) const {
    // Takes 1 to 26; 0, 27 and anything else outside give null, so a caller must test the result.
    return n >= 1 && n <= 26 ? getTH_[n - 1] : nullptr;
}

void TFormMsgBoxNC::ShowGetToolATC() {
    TntSpeedButtonGetToolATC->hide();
    TntSpeedButtonToolLife->hide();
}

void TFormMsgBoxNC::ButtonClick(QPushButton* button) {
    // Keys click through here too: Enter, Space, O or Esc must not press an
    // "OK" that the input watch still holds disabled, or the operator could
    // answer from the keyboard without having acted at the machine.
    if (!button->isVisible() || !button->isEnabled())
        return;
    // Result must be set before close(), because closeEvent hands it to done() at once.
    Result = button->property("Tag").toInt();
    close();
}

void TFormMsgBoxNC::keyPressEvent(QKeyEvent* event) {
    // Keys not listed here are ignored, so Qt may pass them on to the parent. Listed ones are
    // accepted even if they mean nothing for this box type.
    meridal::MsgBoxKey key;
    switch (event->key()) {
    case Qt::Key_Y:
        key = meridal::MsgBoxKey::Y;
        break;
    case Qt::Key_N:
        key = meridal::MsgBoxKey::N;
        break;
    case Qt::Key_C:
        key = meridal::MsgBoxKey::C;
        break;
    case Qt::Key_O:
        key = meridal::MsgBoxKey::O;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = meridal::MsgBoxKey::Enter;
        break;
    case Qt::Key_Space:
        key = meridal::MsgBoxKey::Space;
        break;
    case Qt::Key_Escape:
        key = meridal::MsgBoxKey::Escape;
        break;
    default:
        event->ignore();
        return;
    }
    event->accept();
    // The box type decides: a key may close the box without an answer, click one of the four
    // buttons by index, or do nothing.
    const meridal::MsgBoxKeyAction a = meridal::MsgBoxKeyActionFor(type_, key);
    if (a.kind == meridal::MsgBoxKeyAction::Close) {
        Result = meridal::kMsgBoxClosed;
        close();
    } else if (a.kind == meridal::MsgBoxKeyAction::Click) {
        QPushButton* const all[4] = {TntSpeedButton1, TntSpeedButton2, TntSpeedButton3,
                                     TntSpeedButton4};
        ButtonClick(all[a.button]);
    }
}

// QDialog's own reject would end the loop with 0 and go round closeEvent and its cleanup.
void TFormMsgBoxNC::reject() {
    // Esc reaches keyPressEvent; a reject from elsewhere closes with 2.
    close();
}

void TFormMsgBoxNC::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first showing takes the front and the focus; a later one after hiding leaves the
    // window order alone.
    if (firstShow_) {
        firstShow_ = false;
        raise();
        activateWindow();
        QApplication::alert(this);
    }
}

void TFormMsgBoxNC::closeEvent(QCloseEvent* event) {
    // Cleanup comes first, while the voice button still holds the user's choice; done() then ends
    // exec().
    FormClose();
    done(Result);
    event->accept();
}

void TFormMsgBoxNC::FormClose() {
    // Reached from closeEvent and again from the destructor; the flag keeps the box count from
    // being lowered twice.
    if (closed_)
        return;
    closed_ = true;
    Timer1->stop();
    meridal::iMessageBoxNC = std::max(0, meridal::iMessageBoxNC - 1);
    if (speaking_) {
        StopSpeaking();
        // The voice button's last state becomes the setting for the next reading box.
        meridal::fSpeakToolChangeMessageBoxes = TntSpeedButtonVoice->isChecked();
        SetSystemTimerResolution();
    }
}

bool TFormMsgBoxNC::SpeakText() {
    // Reads from a member, so the characters stay in place for as long as the box exists.
    return StartSpeaking(reinterpret_cast<const char16_t*>(textCopy_.utf16()), false);
}

void TFormMsgBoxNC::Timer1Timer() {
    if (!(flags_ & meridal::kMsgBoxFlagInputWatch))
        return;
    const int32_t inputs = LastLimitSwitchStatus.load();
    // Counts changes between ticks: an input that goes on and off again within one 50 ms interval
    // is not noticed.
    if (inputs != lastInputs_) {
        ++inputChanges_;
        lastInputs_ = inputs;
    }
    // The first button needs a change seen since opening and all inputs back at 0, with no homing
    // or emergency stop. Inputs read as 0, 4, 0 give: disabled, disabled with one change, then
    // enabled with two.
    const bool enable =
        HomeInProgress.load() == 0 && !EmStop.load() && inputChanges_ > 0 && inputs == 0;
    // Touches the button only on a real change, not 20 times a second.
    if (TntSpeedButton1->isEnabled() != enable)
        TntSpeedButton1->setEnabled(enable);
}

int MessageBoxNC(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                 uint32_t extraFlags, uint32_t* extra) {
    // A held jog's release goes to the box: end the jog first.
    meridal::GetMachinePanel().JogStopOnFocusLoss();
    // Paired with SetPopUpWindowCountMM below; the catch lets a failed box get there too.
    SetPopUpWindowCountPP();
    int result = meridal::kMsgBoxClosed;
    TFormMsgBoxNC* box = nullptr;
    try {
        box = new TFormMsgBoxNC(owner, text, caption, type, extraFlags, extra);
        TFormMsgBoxNC* outer = FormMsgBoxNC;
        (void)outer;
        FormMsgBoxNC = box;
        box->raise();
        box->exec();
        result = box->Result;
    } catch (...) {
        __MessageBeep(0);
        // A box that could not be built or run counts as closed without an answer.
        result = meridal::kMsgBoxClosed;
    }
    if (result == meridal::kMsgBoxEmergencyStop)
        DoEmStop(true);
    FormMsgBoxNC = nullptr;
    delete box;
    SetPopUpWindowCountMM();
    return result;
}

// Only asks the box to close. MessageBoxNC frees it when exec() returns, so nothing may be deleted
// here.
void CloseFormMsgBoxNC(QWidget* owner) {
    if (FormMsgBoxNC && (!owner || FormMsgBoxNC->parentWidget() == owner))
        FormMsgBoxNC->close();
}

namespace meridal {

void InstallMessageBoxNC(QWidget* (*owner)()) {
    ownerFunction = owner;
    SetMessageBoxNCFunction(
        [](const std::string& text, const std::string& caption, uint32_t type, uint32_t flags) {
            return ::MessageBoxNC(ownerFunction ? ownerFunction() : nullptr,
                                  QString::fromStdString(text), QString::fromStdString(caption),
                                  type, flags, nullptr);
        });
}

} // namespace meridal
