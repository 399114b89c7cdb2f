/*
 * Lets the user pick a machine model from the MIS table in a modal list. OK, a double click and
 * the close box all end in done(), which hands the current row to PickerTakeRow once and keeps the
 * answer in changed. ShowFormHalvornMachines then reads these flags from the dialog, which is
 * still alive, and copies the chosen table entry to the caller.
 */
#include "machine/ui/FormHalvornMachines.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"
#include "appcore/Priority.h"

namespace {
TFormHalvornMachines* FormHalvornMachines = nullptr;

// Our own drawing of a desk machine: a gantry over a table.
QPixmap MachinePicture() {
    QPixmap p(120, 90);
    p.fill(Qt::white);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(60, 60, 60), 2));
    g.setBrush(QColor(200, 200, 210));
    g.drawRect(10, 60, 100, 18);
    g.setBrush(QColor(86, 118, 243));
    g.drawRect(20, 20, 8, 42);
    g.drawRect(92, 20, 8, 42);
    g.drawRect(20, 16, 80, 10);
    g.setBrush(QColor(240, 200, 60));
    g.drawRect(54, 26, 12, 22);
    g.drawLine(60, 48, 60, 56);
    return p;
}
} // namespace

TFormHalvornMachines::TFormHalvornMachines(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormHalvornMachines"));
    setWindowTitle(QStringLiteral("Machines"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* box = new QVBoxLayout(this);
    TntLabel1 = new QLabel(QStringLiteral("Select your machine model:"), this);
    TntLabel1->setObjectName(QStringLiteral("TntLabel1"));
    TntListBox1 = new QListWidget(this);
    TntListBox1->setObjectName(QStringLiteral("TntListBox1"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(MachinePicture());
    TntSpeedButtonOK = new QPushButton(QStringLiteral("OK"), this);
    TntSpeedButtonOK->setObjectName(QStringLiteral("TntSpeedButtonOK"));
    box->addWidget(TntLabel1);
    box->addWidget(TntListBox1);
    box->addWidget(Image1, 0, Qt::AlignHCenter);
    box->addWidget(TntSpeedButtonOK);
    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    // The table ends at the first entry with a null name. Rows are added in table order and the
    // row number later indexes MIS directly, so the list must not be sorted or filtered.
    for (int32_t i = 0; MIS[i].name; ++i)
        TntListBox1->addItem(QString::fromUtf8(MIS[i].name));
    TntListBox1->setCurrentRow(meridal::PickerInitialRow(szHalvornMachineModel));
    connect(TntSpeedButtonOK, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntListBox1, &QListWidget::itemDoubleClicked, this, [this] { TntSpeedButtonOKClick(); });
}

void TFormHalvornMachines::TntSpeedButtonOKClick() {
    close();
}

// Runs before the base class ends exec(), so the flags are ready when ShowFormHalvornMachines
// reads them. selectionMade keeps a repeated call from taking the row a second time.
void TFormHalvornMachines::done(int r) {
    // The close box counts as "OK": the selected row is taken either way.
    if (!selectionMade) {
        changed = meridal::PickerTakeRow(TntListBox1->currentRow());
        selectionMade = true;
    }
    QDialog::done(r);
}

bool ShowFormHalvornMachines(QWidget* owner, bool* chosen, MACHINE_MODEL_ROW* row) {
    CloseFormHalvornMachines();
    auto* form = new TFormHalvornMachines(owner);
    // Turns null if the owner destroys the dialog during exec(); the function then returns false
    // and leaves chosen and row untouched.
    const QPointer<TFormHalvornMachines> guard(form);
    FormHalvornMachines = form;
    SetPopUpWindowCountPP();
    form->exec();
    SetPopUpWindowCountMM();
    bool result = false;
    if (guard) {
        const int selected = form->TntListBox1->currentRow();
        // currentRow() is -1 when nothing is selected, so both bounds are checked before the row
        // indexes MIS. Either output pointer may be null.
        if (form->selectionMade && form->changed && selected >= 0 &&
            selected < meridal::MachineModelCount()) {
            if (row)
                *row = MIS[selected];
            if (chosen)
                *chosen = true;
            result = true;
        }
    }
    FormHalvornMachines = nullptr;
    delete guard.data();
    return result;
}

// Only closes the dialog; ShowFormHalvornMachines deletes it once exec() has returned. Closing a
// visible picker this way also passes through done() and so takes the selected row.
void CloseFormHalvornMachines() {
    if (FormHalvornMachines) {
        FormHalvornMachines->close();
        FormHalvornMachines = nullptr;
    }
}
