/*
 * Builds a small modal form for the number format of a coordinate file: unit, absolute or
 * incremental mode, digit counts and zero suppression. The public fields hold the format and the
 * widgets mirror it: Update copies fields to widgets, and FormClose copies them back when the form
 * closes with Accepted set. Both buttons set Accepted first and then leave through Qt's accept or
 * reject, which run done and so FormClose. A caller that changes the fields after construction has
 * to call Update before exec, or the old widget states would be read back over its values.
 */
#include "gerber/ui/FormExtraSettings.h"

#include <algorithm>
#include <charconv>

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"
#include "gerber/Gerber.h"

namespace {

QRadioButton* Radio(QWidget* parent, const char* name, const char* text) {
    auto* b = new QRadioButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    meridal::SetVclClass(b, "TTntRadioButton");
    return b;
}

// Each group its own exclusive set, so that none may be checked.
QButtonGroup* Group(QWidget* parent, std::initializer_list<QRadioButton*> buttons) {
    // The buttons stay owned by their group boxes; the QButtonGroup only links them and is deleted
    // with parent.
    auto* g = new QButtonGroup(parent);
    for (QRadioButton* b : buttons)
        g->addButton(b);
    return g;
}

// Checks one button of the group, or none when on is null. An exclusive QButtonGroup refuses to
// uncheck its checked button, so exclusivity is off during the loop and back on afterwards for the
// user's clicks.
void CheckOnly(QButtonGroup* group, QRadioButton* on) {
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons())
        b->setChecked(b == on);
    group->setExclusive(true);
}

// from_chars leaves v alone when the text does not start with a number, so an empty text gives 0
// and "4" gives 4.
int32_t TextNumber(const QString& text) {
    const std::string s = text.toStdString();
    int32_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

} // namespace

TFormExtraSettings::TFormExtraSettings(QWidget* owner, const Gerber* gerber) : QDialog(owner) {
    setObjectName("FormExtraSettings");
    setWindowTitle(GetTranslateString("FormExtraSettings.Caption", "Extra Settings (274-D)"));
    auto* layout = new QVBoxLayout(this);

    auto* units = meridal::WithName(new QGroupBox(GetTranslateString("FormExtraSettings.Units", "Units"), this), "TntGroupBoxUnits");
    auto* ul = new QVBoxLayout(units);
    TntRadioButtonUnitsInch = Radio(units, "TntRadioButtonUnitsInch", "English [INCH]");
    TntRadioButtonUnitsMetric = Radio(units, "TntRadioButtonUnitsMetric", "Metric [MM]");
    ul->addWidget(TntRadioButtonUnitsInch);
    ul->addWidget(TntRadioButtonUnitsMetric);
    unitsGroup_ = Group(this, {TntRadioButtonUnitsInch, TntRadioButtonUnitsMetric});

    auto* type = meridal::WithName(new QGroupBox(GetTranslateString("FormExtraSettings.Type", "Type"), this), "TntGroupBoxType");
    auto* tl = new QVBoxLayout(type);
    TntRadioButtonTypeAbs = Radio(type, "TntRadioButtonTypeAbs", "Absolute");
    TntRadioButtonTypeInc = Radio(type, "TntRadioButtonTypeInc", "Incremental");
    tl->addWidget(TntRadioButtonTypeAbs);
    tl->addWidget(TntRadioButtonTypeInc);
    typeGroup_ = Group(this, {TntRadioButtonTypeAbs, TntRadioButtonTypeInc});

    auto* digits = meridal::WithName(new QGroupBox(GetTranslateString("FormExtraSettings.Digits", "Digits"), this), "TntGroupBoxDigits");
    auto* dl = new QGridLayout(digits);
    // The list starts at 1, so the entry index is the value less one: 3 digits sit at index 2.
    // Update relies on this and on the bounds of the loop.
    ComboBoxDigitsInt = new QComboBox(digits);
    ComboBoxDigitsInt->setObjectName("ComboBoxDigitsInt");
    for (int i = 1; i <= 5; ++i)
        ComboBoxDigitsInt->addItem(QString::number(i));
    ComboBoxDigitsDec = new QComboBox(digits);
    ComboBoxDigitsDec->setObjectName("ComboBoxDigitsDec");
    for (int i = 0; i <= 6; ++i)
        ComboBoxDigitsDec->addItem(QString::number(i));
    dl->addWidget(meridal::WithName(new QLabel(GetTranslateString("FormExtraSettings.Integer", "Integer:"), digits), "TntLabelInteger"), 0, 0);
    dl->addWidget(ComboBoxDigitsInt, 0, 1);
    dl->addWidget(meridal::WithName(new QLabel(GetTranslateString("FormExtraSettings.Decimal", "Decimal:"), digits), "TntLabelDecimal"), 1, 0);
    dl->addWidget(ComboBoxDigitsDec, 1, 1);

    auto* zeros = meridal::WithName(new QGroupBox(GetTranslateString("FormExtraSettings.Zero", "Zero suppression"), this), "TntGroupBoxZeroSuppression");
    auto* zl = new QVBoxLayout(zeros);
    TntRadioButtonLZ = Radio(zeros, "TntRadioButtonLZ", "Leading Zero");
    TntRadioButtonTZ = Radio(zeros, "TntRadioButtonTZ", "Trailing Zero");
    TntRadioButtonNZ = Radio(zeros, "TntRadioButtonNZ", "None");
    zl->addWidget(TntRadioButtonLZ);
    zl->addWidget(TntRadioButtonTZ);
    zl->addWidget(TntRadioButtonNZ);
    zerosGroup_ = Group(this, {TntRadioButtonLZ, TntRadioButtonTZ, TntRadioButtonNZ});

    auto* top = new QHBoxLayout;
    top->addWidget(units);
    top->addWidget(type);
    auto* middle = new QHBoxLayout;
    middle->addWidget(digits);
    middle->addWidget(zeros);
    layout->addLayout(top);
    layout->addLayout(middle);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(GetTranslateString("FormExtraSettings.OK", "OK"), this);
    ok->setObjectName("SpeedButtonOK");
    auto* cancel = new QPushButton(GetTranslateString("FormExtraSettings.Cancel", "Cancel"), this);
    cancel->setObjectName("SpeedButtonCANCEL");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { SpeedButtonOKClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { SpeedButtonCANCELClick(); });
    // The fixed-size constraint ties the dialog to its layout's size hint, so the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    // The dialog itself paints no pixels of its own: its background must be
    // drawn, or its free areas show whatever the buffer held.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    Accepted = 0;
    // Without a reader the header's defaults stay: inch, absolute, 2.3 digits and 'L'. The lower
    // bound 0 for the integer digits lies outside its list, so a 0 shows as no selection.
    if (gerber) {
        Inch = gerber->Inch ? 1 : 0;
        Absolute = gerber->Absolute ? 1 : 0;
        IntDigits = std::clamp(gerber->IntDigits[0], 0, 5);
        DecDigits = std::clamp(gerber->DecDigits[0], 0, 6);
        ZeroOmission = gerber->ZeroOmission;
    }
    Update();
}

void TFormExtraSettings::Update() {
    CheckOnly(unitsGroup_, Inch ? TntRadioButtonUnitsInch : TntRadioButtonUnitsMetric);
    CheckOnly(typeGroup_, Absolute ? TntRadioButtonTypeAbs : TntRadioButtonTypeInc);
    // A letter other than L, T or D gives null, and CheckOnly then leaves all three buttons
    // unchecked.
    QRadioButton* zero = ZeroOmission == 'L'   ? TntRadioButtonLZ
                         : ZeroOmission == 'T' ? TntRadioButtonTZ
                         : ZeroOmission == 'D' ? TntRadioButtonNZ
                                               : nullptr;
    CheckOnly(zerosGroup_, zero);
    // Outside a list's range the index is -1: no entry selected.
    ComboBoxDigitsInt->setCurrentIndex(IntDigits >= 1 && IntDigits <= 5 ? IntDigits - 1 : -1);
    ComboBoxDigitsDec->setCurrentIndex(DecDigits >= 0 && DecDigits <= 6 ? DecDigits : -1);
}

// Accepted has to be set before accept, which calls done at once; FormClose would otherwise see 0
// and drop the user's choices.
void TFormExtraSettings::SpeedButtonOKClick() {
    Accepted = 1;
    accept();
}

void TFormExtraSettings::SpeedButtonCANCELClick() {
    Accepted = 0;
    reject();
}

// Accept and reject both come through here, and with reject also Escape and the window's close
// button, so the widgets are read in one place before exec returns.
void TFormExtraSettings::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Leaves the format fields as they were unless OK was pressed, so they can be read after either
// outcome.
void TFormExtraSettings::FormClose() {
    if (!Accepted)
        return;
    Inch = TntRadioButtonUnitsInch->isChecked() ? 1 : 0;
    Absolute = TntRadioButtonTypeAbs->isChecked() ? 1 : 0;
    // An unselected list reads as an empty text: 0 digits.
    IntDigits = TextNumber(ComboBoxDigitsInt->currentText());
    DecDigits = TextNumber(ComboBoxDigitsDec->currentText());
    // With no button checked ZeroOmission keeps its value, so a letter the form cannot show
    // survives OK.
    if (TntRadioButtonLZ->isChecked())
        ZeroOmission = 'L';
    else if (TntRadioButtonTZ->isChecked())
        ZeroOmission = 'T';
    else if (TntRadioButtonNZ->isChecked())
        ZeroOmission = 'D';
}
