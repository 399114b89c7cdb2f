/*
 * Builds the about box at fixed pixel positions, runs it in a nested event loop and deletes it
 * afterwards. ShowFormAbout publishes the box in the global FormAbout before running it, so
 * CloseFormAbout can reach it from inside that loop and a second call is refused. The destructor
 * clears the global again, whoever deletes the box.
 */
#include "mainwindow/FormAbout.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "foundation/ProgramIdentity.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ui/TranslateControls.h"
#include "mainwindow/FormLogo.h"
#include "appcore/Priority.h"

TFormAbout* FormAbout = nullptr;

namespace {

// The parent owns the label and deletes it, so callers keep only a plain pointer.
QLabel* Label(QWidget* parent, const char* name, const QRect& where) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(where);
    return label;
}

} // namespace

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("About %1").arg(QStringLiteral("Meridal64")));
    setWindowIcon(GetProgramIcon());

    ImageMerid = Label(this, "ImageMerid", {});
    ImageMachine = new meridal::WebPageLabel(this);
    ImageMachine->setObjectName(QStringLiteral("ImageMachine"));
    const QPixmap logo = meridal::LoadProgramPicture("MDL4_LOGO");
    const QPixmap machine = meridal::LoadProgramPicture("MDL4_MACHINE2");
    ImageMachine->setPixmap(machine);
    ImageMachine->setScaledContents(false);
    ImageMachine->setGeometry(300, 10 + 2, machine.width(), machine.height());
    ImageMerid->setPixmap(logo);
    // Centres the logo between x = 12 and the machine picture, so that picture must be placed
    // first. With a logo 200 wide: 12 + (300 - 12 - 200) / 2 = 56, which leaves 44 on either side.
    ImageMerid->setGeometry(12 + (ImageMachine->x() - 12 - logo.width()) / 2, 16, logo.width(),
                            logo.height());

    LabelVersion = Label(this, "LabelVersion", {16, 90, 280, 18});
    LabelFirmware = Label(this, "LabelFirmware", {16, 108, 280, 18});
    LabelRelease = Label(this, "LabelRelease", {16, 126, 440, 18});
    LabelSN = Label(this, "LabelSN", {16, 144, 280, 18});
    LabelWeb = new meridal::WebPageLabel(this);
    LabelWeb->setObjectName(QStringLiteral("LabelWeb"));
    LabelWeb->setGeometry(16, 162, 440, 18);
    TntStaticTextAddr = Label(this, "TntStaticTextAddr", {16, 186, 440, 48});
    TntStaticTextContact = Label(this, "TntStaticTextContact", {16, 236, 440, 48});
    for (QLabel* text : {TntStaticTextAddr, TntStaticTextContact}) {
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Plain text keeps characters such as < in the address from being read as markup.
        text->setTextFormat(Qt::PlainText);
    }
    TntSpeedButtonOK = new QToolButton(this);
    TntSpeedButtonOK->setObjectName(QStringLiteral("TntSpeedButtonOK"));
    TntSpeedButtonOK->setText(QStringLiteral("OK"));
    TntSpeedButtonOK->setGeometry(380, 292, 80, 26);
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, &QDialog::close);

    TranslateControls(this, true);
    // The run-time texts are set after TranslateControls, so they are the last written to their
    // labels. An unset hook counts as an empty string.
    const auto& hooks = meridal::GetIdentityWindowHooks();
    LabelVersion->setText(QString::fromStdString(meridal::VersionLabelText()));
    LabelFirmware->setText(
        QString::fromStdString(hooks.firmwareText ? hooks.firmwareText() : std::string()));
    LabelRelease->setText(QString::fromStdString(meridal::ReleaseLabelText()));
    const std::string serial = hooks.serialNumber ? hooks.serialNumber() : std::string();
    LabelSN->setText(QStringLiteral("S/N: %1").arg(QString::fromStdString(serial)));
    // Without a serial number the whole line is hidden, not shown as a bare prefix.
    LabelSN->setVisible(!serial.empty());
    LabelWeb->setText(QString::fromUtf8(GetWebURL()));
    LabelWeb->ShowAsLink();
    TntStaticTextAddr->setText(QString::fromUtf16(GetDistributorAddr()));
    TntStaticTextContact->setText(QString::fromUtf16(GetContactInfo()));
    setFixedSize(472, 328);
}

TFormAbout::~TFormAbout() {
    // Only the published box clears the global; destroying another instance leaves it alone.
    if (FormAbout == this)
        FormAbout = nullptr;
}

bool ShowFormAbout(QWidget* owner) {
    if (FormAbout)
        return false;
    auto* box = new TFormAbout(owner);
    FormAbout = box;
    if (owner) {
        QRect frame = box->frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        box->move(frame.topLeft());
    }
    SetPopUpWindowCountPP();
    // The owner may go while the box runs (the program closes); the box goes
    // with it then.
    const QPointer<TFormAbout> guard(box);
    box->exec();
    // The guard is null if the owner already deleted the box, and deleting null does nothing; the
    // raw pointer would be deleted twice.
    delete guard.data();
    FormAbout = nullptr;
    SetPopUpWindowCountMM();
    return true;
}

// Only ends the modal loop; ShowFormAbout deletes the box once exec returns.
void CloseFormAbout() {
    if (FormAbout)
        FormAbout->close();
}
