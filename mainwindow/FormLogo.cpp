/*
 * Shows a frameless splash window that stays on top, fades in, and fades out after a click; it
 * also supplies texts and a link label for use elsewhere. ShowMeridLogo creates the window and
 * starts its 40 ms timer, whose ticks refresh the colours and move the opacity one step while
 * fadingIn or fadingOut is set. FormLogo and fMeridLogo are set and cleared together, and the
 * show, hide and close functions test them. Closing the window only hides it and stops the timer;
 * the object lives until HideMeridLogo or CloseMeridLogo deletes it.
 */
#include "mainwindow/FormLogo.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "foundation/ColorMap.h"
#include "foundation/ProgramIdentity.h"
#include "foundation/Utils.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/TranslateControls.h"
#include "settings/SetupConsole.h"

TFormLogo* FormLogo = nullptr;
bool fMeridLogo = false;

namespace meridal {

// The local static is built at the first call, so hooks can be filled early in the program, and
// every caller works on the same object through the reference.
IDENTITY_WINDOW_HOOKS& GetIdentityWindowHooks() {
    static IDENTITY_WINDOW_HOOKS hooks;
    return hooks;
}

uint32_t SplashTextColor(uint32_t background) {
    // The mask drops the inverted top byte: 0x102030 gives 0xEFDFCF. Black gives 0xFFFFFF, which
    // the next line replaces.
    const uint32_t c = ~background & 0xFFFFFF;
    return c == 0xFFFFFF ? 0xFEFEFE : c;
}

std::string VersionLabelText() {
    return std::string("Meridal64 v") + GetProgramVersion() + " ";
}

// The system information's own label: one place holds the build date, so
// the splash and the Setup page never show two dates after a partial rebuild.
std::string ReleaseLabelText() {
    return SysInfoReleaseLabel();
}

void WebPageLabel::ShowAsLink() {
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette blue = palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    setPalette(blue);
}

void WebPageLabel::mousePressEvent(QMouseEvent* e) {
    // Accepting the press stops it from going on to the parent; on the splash the parent's handler
    // would start the fade-out as well.
    e->accept();
    OpenHomeWebPage();
}

} // namespace meridal

namespace {

QColor FromColorRef(uint32_t c) {
    // Red is the low byte: 0x0000FF gives pure red, 0xFF0000 pure blue.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void SetTextColor(QLabel* label, const QColor& color) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

} // namespace

TFormLogo::TFormLogo()
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool) {
    setObjectName(QStringLiteral("FormLogo"));
    setAttribute(Qt::WA_TranslucentBackground);
    ImageMerid = new QLabel(this);
    ImageMerid->setObjectName(QStringLiteral("ImageMerid"));
    ImageMachine = new meridal::WebPageLabel(this);
    ImageMachine->setObjectName(QStringLiteral("ImageMachine"));
    LabelTorvaMiskelan = new QLabel(QStringLiteral("PCB Prototyping Software"), this);
    LabelTorvaMiskelan->setObjectName(QStringLiteral("LabelTorvaMiskelan"));
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelFirmware = new QLabel(this);
    LabelFirmware->setObjectName(QStringLiteral("LabelFirmware"));
    LabelRelease = new QLabel(this);
    LabelRelease->setObjectName(QStringLiteral("LabelRelease"));
    LabelWebPage = new meridal::WebPageLabel(this);
    LabelWebPage->setObjectName(QStringLiteral("LabelWebPage"));
    Timer1 = new QTimer(this);
    Timer1->setInterval(40);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // 1
    TranslateControls(this, true);
    // 3: pictures; the machine sits at the right, the logo centred left of it.
    const QPixmap logo = meridal::LoadProgramPicture("MDL4_LOGO");
    const QPixmap machine = meridal::LoadProgramPicture("MDL4_MACHINE2");
    const int machineLeft = 300;
    ImageMachine->setPixmap(machine);
    ImageMachine->setGeometry(machineLeft, 8 + 2, machine.width(), machine.height());
    ImageMerid->setPixmap(logo);
    // Centres the logo between the 8-pixel margin and the machine picture at 300: a logo 200 wide
    // lands at 8 + (300 - 8 - 200) / 2 = 54.
    const int logoLeft = 8 + (ImageMachine->x() - 8 - logo.width()) / 2;
    ImageMerid->setGeometry(logoLeft, 16, logo.width(), logo.height());
    LabelTorvaMiskelan->setGeometry(16, 84, 280, 18);
    LabelVersion->setGeometry(16, 104, 280, 18);
    LabelFirmware->setGeometry(16, 122, 280, 18);
    LabelRelease->setGeometry(16, 140, 420, 18);
    LabelWebPage->setGeometry(16, 160, 420, 18);
    // 4
    LabelWebPage->setText(QString::fromUtf8(GetWebPage()));
    QFont underlined = LabelWebPage->font();
    underlined.setUnderline(true);
    LabelWebPage->setFont(underlined);
    SetTextColor(LabelWebPage, Qt::blue);
    LabelVersion->setText(QString::fromStdString(meridal::VersionLabelText()));
    const auto& hooks = meridal::GetIdentityWindowHooks();
    LabelFirmware->setText(
        QString::fromStdString(hooks.firmwareText ? hooks.firmwareText() : std::string()));
    LabelRelease->setText(QString::fromStdString(meridal::ReleaseLabelText()));
    ApplyColors();
    resize(machineLeft + machine.width() + 16, 186);
    fadeLevel = 0;
    // Fully transparent before the first show, so the window does not flash up at full strength
    // ahead of the fade.
    setWindowOpacity(0.0);
    tickCount = __GetTime();
    fadingIn = true;
    fadingOut = false;
    closed = false;
}

void TFormLogo::ApplyColors() {
    const uint32_t background = color_map[0].color & 0xFFFFFF;
    textColor = meridal::SplashTextColor(background);
    QPalette p = palette();
    p.setColor(QPalette::Window, FromColorRef(background));
    setPalette(p);
    for (QLabel* label : {LabelVersion, LabelTorvaMiskelan, LabelRelease, LabelFirmware})
        SetTextColor(label, FromColorRef(textColor));
}

void TFormLogo::Timer1Timer() {
    // Runs on each tick even when no fade is active, so a change of the colour map reaches the
    // splash until closeEvent stops the timer.
    ApplyColors();
    if (fadingIn) {
        // From 0, fifteen steps reach 240 and the sixteenth is cut to 255, so the fade takes about
        // 16 x 40 = 640 ms; the fade-out mirrors this down to 0.
        fadeLevel = std::min(fadeLevel + 16, 255);
        setWindowOpacity(fadeLevel / 255.0);
        if (fadeLevel >= 255)
            fadingIn = false;
    } else if (fadingOut) {
        fadeLevel = std::max(fadeLevel - 16, 0);
        setWindowOpacity(fadeLevel / 255.0);
        if (fadeLevel <= 0) {
            fadingOut = false;
            // Runs closeEvent at once but does not delete the window, which would be unsafe inside
            // its own timer slot.
            close();
        }
    }
}

void TFormLogo::mousePressEvent(QMouseEvent* e) {
    e->accept();
    // Must be cleared, since Timer1Timer tests fadingIn first; the fade-out then starts from the
    // level reached so far.
    fadingIn = false;
    fadingOut = true;
}

void TFormLogo::closeEvent(QCloseEvent* e) {
    closed = true;
    Timer1->stop();
    e->accept(); // hidden; HideMeridLogo or CloseMeridLogo frees it
}

void TFormLogo::showEvent(QShowEvent* e) {
    ApplyColors();
    QWidget::showEvent(e);
}

bool ShowMeridLogo() {
    if (FormLogo || fMeridLogo)
        return false;
    auto* logo = new TFormLogo();
    FormLogo = logo;
    fMeridLogo = true;
    // No main window yet: centred on the screen it will open on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = logo->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        logo->move(frame.topLeft());
    }
    logo->show();
    logo->Timer1->start();
    // Paints now instead of waiting for the event loop; the fade steps are timer events and do
    // need the loop.
    logo->repaint();
    return true;
}

bool HideMeridLogo() {
    if (FormLogo) {
        FormLogo->close();
        // close() has already run closeEvent by the time it returns, so closed tells whether the
        // window may be freed here.
        if (FormLogo->closed) {
            if (fMeridLogo) {
                delete FormLogo;
                FormLogo = nullptr;
                fMeridLogo = false;
            }
        } else {
            FormLogo->fadingIn = false;
            FormLogo->fadingOut = true;
        }
    }
    if (const auto& changed = meridal::GetIdentityWindowHooks().machineStatusChanged; changed)
        changed();
    return true;
}

bool CloseMeridLogo() {
    if (!FormLogo || !fMeridLogo)
        return false;
    // Deletes directly, without closeEvent, a fade or the machineStatusChanged hook.
    delete FormLogo;
    FormLogo = nullptr;
    fMeridLogo = false;
    return true;
}
