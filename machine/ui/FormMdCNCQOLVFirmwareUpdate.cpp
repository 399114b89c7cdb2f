/*
 * Shows the progress of a firmware update in a window the user cannot close.
 * ShowFormMdCNCQOLVFirmwareUpdate opens it and returns at once; later calls find it through the
 * global pointer, move the bar or end it. Every regular end goes through Finished, which unlocks
 * closing, announces the result and closes, after which Qt deletes the dialog. fCanClose is the
 * lock that closeEvent and reject both obey.
 */
#include "machine/ui/FormMdCNCQOLVFirmwareUpdate.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/ui/InfoTip.h"
#include "foundation/ui/TranslateControls.h"
#include "machine/MdFirmware.h"
#include "machine/MdLink.h"
#include "foundation/ui/MessagePopups.h"
#include "appcore/Priority.h"
#include "platform/Platform.h"

TFormMdCNCQOLVFirmwareUpdate* FormMdCNCQOLVFirmwareUpdate = nullptr;

namespace {

QString VersionOf(uint16_t w) {
    return QString::fromStdString(MdFirmwareVersionText(w));
}

void PopupResult(bool failed) {
    // The three-argument arg() fills all places in one pass, so a percent sign inside an inserted
    // text is not taken for another place marker.
    const QString text = QStringLiteral("   %1 firmware update (%2) %3! ")
                             .arg(QString::fromUtf8(szMdCNCQOLV),
                                  VersionOf(MdCNCQOLV_BIN_Version_Full),
                                  failed ? QStringLiteral("FAILED")
                                         : QStringLiteral("finished successfully"));
    if (failed)
        meridal::platform::Beep(0);
    PopupMsg_Ex(nullptr, failed ? 13000 : 13001, failed ? 5000 : 2500, text);
}

} // namespace

TFormMdCNCQOLVFirmwareUpdate::TFormMdCNCQOLVFirmwareUpdate(QWidget* owner, uint16_t oldVersion)
    : QDialog(owner) {
    setObjectName(QStringLiteral("FormMdCNCQOLVFirmwareUpdate"));
    // The dialog owns itself: closing it schedules its deletion, so it must be created with new
    // and not be used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // No border icons, fixed size, above every other window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    TntLabelWait = new QLabel(QStringLiteral("Please Wait !"), this);
    TntLabelWait->setObjectName(QStringLiteral("TntLabelWait"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(meridal::LoadProgramPicture("MDL4_CNC_32"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    TntLabelProgress = new QLabel(QStringLiteral("0 %"), this);
    TntLabelProgress->setObjectName(QStringLiteral("TntLabelProgress"));
    TntLabelProgress->setAlignment(Qt::AlignCenter);
    layout->addWidget(TntLabelWait);
    layout->addWidget(Image1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(TntLabelProgress);
    TranslateControls(this, true);
    setWindowTitle(QStringLiteral("%1 firmware update: %2 -> %3")
                       .arg(QString::fromUtf8(szMdCNCQOLV), VersionOf(oldVersion),
                            VersionOf(MdCNCQOLV_BIN_Version_Full)));
    setFixedSize(360, 160);
    // Stays false until Finished, or a new dialog taking over, allows the close.
    fCanClose = false;
    SetProgress(0);
    Timer1 = new QTimer(this);
    Timer1->setInterval(200);
    connect(Timer1, &QTimer::timeout, this, &TFormMdCNCQOLVFirmwareUpdate::Timer1Timer);
    Timer1->start();
}

TFormMdCNCQOLVFirmwareUpdate::~TFormMdCNCQOLVFirmwareUpdate() {
    // Deletion after a close is deferred, so a replacement may already be stored in the global
    // pointer when the old dialog is destroyed. The comparison keeps the old one from clearing its
    // successor.
    if (FormMdCNCQOLVFirmwareUpdate == this)
        FormMdCNCQOLVFirmwareUpdate = nullptr;
}

// 0 to 100 moves the bar and the caption. 101 stands for the restart: only the caption changes and
// the bar stays where it was. Other values, such as -1 or 102, are ignored.
void TFormMdCNCQOLVFirmwareUpdate::SetProgress(int value) {
    if (value >= 0 && value <= 100) {
        ProgressBar1->setValue(value);
        TntLabelProgress->setText(QStringLiteral("%1 %").arg(value));
    } else if (value == 101) {
        TntLabelProgress->setText(QStringLiteral("RESTART IN PROGRESS"));
    }
}

void TFormMdCNCQOLVFirmwareUpdate::Timer1Timer() {
    TntLabelWait->setVisible(!TntLabelWait->isVisible());
}

// fCanClose has to be set first, or closeEvent would refuse the close() below and the window would
// stay.
void TFormMdCNCQOLVFirmwareUpdate::Finished(bool failed) {
    fCanClose = true;
    PopupResult(failed);
    close();
}

void TFormMdCNCQOLVFirmwareUpdate::closeEvent(QCloseEvent* event) {
    if (!fCanClose) {
        event->ignore();
        return;
    }
    // Balances the SetPopUpWindowCountPP made in ShowFormMdCNCQOLVFirmwareUpdate, and only for a
    // close that is really carried out.
    SetPopUpWindowCountMM();
    QDialog::closeEvent(event);
}

// Escape reaches a dialog here without a close event, so the lock must be checked in this place as
// well.
void TFormMdCNCQOLVFirmwareUpdate::reject() {
    if (fCanClose)
        QDialog::reject();
}

bool ShowFormMdCNCQOLVFirmwareUpdate(QWidget* owner, uint16_t oldVersion) {
    // A dialog left from an earlier update is unlocked and closed first. Its closeEvent runs
    // within close(), so its popup count call comes before the new one. No result message appears,
    // as Finished is bypassed.
    if (FormMdCNCQOLVFirmwareUpdate) {
        FormMdCNCQOLVFirmwareUpdate->fCanClose = true;
        FormMdCNCQOLVFirmwareUpdate->close();
    }
    SetPopUpWindowCountPP();
    FormMdCNCQOLVFirmwareUpdate = new TFormMdCNCQOLVFirmwareUpdate(owner, oldVersion);
    // Modal for the user, without a nested loop: the progress and end
    // messages arrive through the main window's queue.
    FormMdCNCQOLVFirmwareUpdate->setWindowModality(Qt::ApplicationModal);
    FormMdCNCQOLVFirmwareUpdate->show();
    FormMdCNCQOLVFirmwareUpdate->raise();
    return false;
}

// A failure takes precedence: value is then ignored and the dialog ends. Reaching 100 does not
// close it; success is reported through CloseFormMdCNCQOLVFirmwareUpdate. False means that no
// dialog was open.
bool SetProgreeFormMdCNCQOLVFirmwareUpdate(int value, bool failed) {
    if (!FormMdCNCQOLVFirmwareUpdate)
        return false;
    if (failed) {
        FormMdCNCQOLVFirmwareUpdate->Finished(true);
        return true;
    }
    FormMdCNCQOLVFirmwareUpdate->SetProgress(value);
    return true;
}

// The result message is part of Finished, so without an open dialog nothing is announced and false
// is returned.
bool CloseFormMdCNCQOLVFirmwareUpdate(bool failed) {
    if (!FormMdCNCQOLVFirmwareUpdate)
        return false;
    FormMdCNCQOLVFirmwareUpdate->Finished(failed);
    return true;
}
