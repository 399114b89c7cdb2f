/*
 * Runs a small modal dialog that edits the global BreakoutTabSize. The box text is the single
 * source of the width: it is parsed again on each change to enable Apply, and once more when Apply
 * is pressed. The caller learns through the changed flag whether the panel needs new tabs, and
 * cancelling leaves both globals untouched.
 */
#include "tooltables/ui/FormBreakoutTabSetup.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "geometry/LayerDraw.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/ToolDialogRules.h"
#include "foundation/ui/TranslateControls.h"

TFormBreakoutTabSetup* FormBreakoutTabSetup = nullptr;

using namespace meridal;

TFormBreakoutTabSetup::TFormBreakoutTabSetup(QWidget* owner) : QDialog(owner) {
    setObjectName("FormBreakoutTabSetup");
    setWindowTitle(GetTranslateString("[11.001T]", "Breakout Tab Setup"));
    setModal(true);
    const bool mm = ModeUnits == 1;
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    TntLabel1 = new QLabel(GetTranslateString("[11.002T]", "Tab size [mil]:"), this);
    TntLabel1->setObjectName("TntLabel1");
    ComboBoxTabSize = new QComboBox(this);
    ComboBoxTabSize->setObjectName("ComboBoxTabSize");
    ComboBoxTabSize->setEditable(true);
    ComboBoxTabSize->setMaxVisibleItems(20);
    // Turns off completion so a typed width is not extended to a list entry. It has to follow
    // setEditable, which creates the line edit and its completer.
    ComboBoxTabSize->setCompleter(nullptr);
    for (const std::string& t : BreakoutTabListTexts(mm))
        ComboBoxTabSize->addItem(QString::fromUtf8(t.c_str()));
    // Adding the first item selects it, so the selection is cleared before the current width is
    // written as free text; that width need not be in the list.
    ComboBoxTabSize->setCurrentIndex(-1);
    ComboBoxTabSize->setEditText(QString::fromUtf8(BreakoutTabText(BreakoutTabSize, mm).c_str()));
    ComboBoxTabSize->installEventFilter(this);
    ComboBoxTabSize->lineEdit()->installEventFilter(this);
    row->addWidget(TntLabel1);
    row->addWidget(ComboBoxTabSize, 1);
    layout->addLayout(row);
    TntSpeedButtonOK = new QPushButton(GetTranslateString("[11.003T]", "Apply"), this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    TntSpeedButtonOK->setAutoDefault(false);
    layout->addWidget(TntSpeedButtonOK);
    TranslateControls(this, true);
    // The size is fixed after translation, so the hint is measured with the final texts.
    setFixedSize(sizeHint());

    connect(ComboBoxTabSize, &QComboBox::currentTextChanged, this,
            [this] { ComboBoxTabSizeChange(); });
    connect(TntSpeedButtonOK, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    // The signals were connected after the box was filled, so the initial Apply state has to be
    // set by hand.
    ComboBoxTabSizeChange();
}

double TFormBreakoutTabSetup::Width() const {
    return BreakoutTabRead(ComboBoxTabSize->currentText().toStdString(), ModeUnits == 1);
}

void TFormBreakoutTabSetup::ComboBoxTabSizeChange() {
    TntSpeedButtonOK->setEnabled(BreakoutTabValid(Width()));
}

void TFormBreakoutTabSetup::TntSpeedButtonOKClick() {
    const double width = Width();
    // The check is repeated here because this method is public and can be called without the
    // button.
    if (!BreakoutTabValid(width))
        return;
    if (width != BreakoutTabSize) {
        BreakoutTabSize = width;
        changed_ = true;
    }
    DefaultBreakoutTabSize = width;
    accept();
}

bool TFormBreakoutTabSetup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == ComboBoxTabSize || watched == ComboBoxTabSize->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            reject();
            return true;
        }
        // Enter is swallowed even while Apply is disabled, so an invalid width neither closes the
        // dialog nor reaches its default key handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (TntSpeedButtonOK->isEnabled())
                TntSpeedButtonOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowFormBreakoutTabSetup(QWidget* owner) {
    SetPopUpWindowCountPP();
    bool changed = false;
    {
        TFormBreakoutTabSetup form(owner);
        FormBreakoutTabSetup = &form;
        form.exec();
        // The flag is read while the form still exists. The global pointer is valid only during
        // exec.
        changed = form.Changed();
        FormBreakoutTabSetup = nullptr;
    }
    SetPopUpWindowCountMM();
    return changed;
}
