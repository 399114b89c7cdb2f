/*
 * Lets the user declare the machine's current Z. Each edit is checked through GetZ, which turns
 * the text into steps and decides whether "Set Z" is enabled; confirming passes the steps to
 * SetHomeZ0 and closes the dialog. SetZposition1Click runs it modally and counts it as a pop-up
 * window meanwhile.
 */
#include "machine/ui/FormSetZ.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "foundation/ui/TranslateControls.h"
#include "machine/MachineCommand.h"
#include "machine/MachineJog.h"
#include "machine/WarmUp.h"
#include "machine/ui/MachineBalloons.h"
#include "appcore/Priority.h"

TFormSetZ::TFormSetZ(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormSetZ"));
    setWindowTitle(QStringLiteral("Set Z position"));
    auto* grid = new QGridLayout(this);
    TntLabel1 = new QLabel(QStringLiteral("Z [in]:"), this);
    TntLabel1->setObjectName(QStringLiteral("TntLabel1"));
    EditZ = new QLineEdit(this);
    EditZ->setObjectName(QStringLiteral("EditZ"));
    EditZ->setMaxLength(meridal::kSetZMaxChars);
    TntSpeedButtonOK = new QPushButton(QStringLiteral("Set Z"), this);
    TntSpeedButtonOK->setObjectName(QStringLiteral("TntSpeedButtonOK"));
    TntSpeedButtonOK->setAutoDefault(false);
    grid->addWidget(TntLabel1, 0, 0);
    grid->addWidget(EditZ, 0, 1);
    grid->addWidget(TntSpeedButtonOK, 0, 2);
    TranslateControls(this, true);
    // Set before the signals are connected, so the button's first state is the explicit one below.
    EditZ->setText(QString::fromStdString(meridal::SetZInitialText(CurZ.load())));
    TntSpeedButtonOK->setEnabled(false);
    connect(EditZ, &QLineEdit::textChanged, this, [this] { EditZChange(); });
    connect(EditZ, &QLineEdit::returnPressed, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonOK, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
}

bool TFormSetZ::GetZ(int32_t& steps) const {
    return meridal::GetZ(EditZ->text().toStdString(), CurZ.load(), steps);
}

void TFormSetZ::EditZChange() {
    int32_t steps = 0;
    TntSpeedButtonOK->setEnabled(GetZ(steps));
}

void TFormSetZ::TntSpeedButtonOKClick() {
    int32_t steps = 0;
    // Enter in the edit field comes here even while the button is disabled, so the value is
    // checked again.
    if (!GetZ(steps))
        return;
    SetHomeZ0(steps, false);
    PopupMsgSetPos("Z", CurZ.load());
    accept();
}

void SetZposition1Click(QWidget* owner) {
    auto* form = new TFormSetZ(owner);
    // Becomes null if the form is destroyed during exec(), for example with its owner; the delete
    // below then does nothing.
    const QPointer<TFormSetZ> guard(form);
    SetPopUpWindowCountPP();
    form->exec();
    SetPopUpWindowCountMM();
    delete guard.data();
}
