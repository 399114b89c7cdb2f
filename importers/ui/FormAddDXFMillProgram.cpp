/*
 * Asks for a depth and a side and enables the add button only while they form a program not yet in
 * the list. Every edit runs Check, which reads the boxes through Read and compares the result with
 * the given programs. Add stores the accepted values in the form, and ShowFormAddDXFMillProgram
 * copies them to the caller after the dialog closes.
 */
#include "importers/ui/FormAddDXFMillProgram.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/Translate.h"

namespace {

// Serves as the list entry and as the text Read compares with, so it stays untranslated in both
// places.
constexpr const char* kEngraving = "Engraving";

// A depth in inches as the box shows it: 0.01 reads 0.2540 mm when ModeUnits is 1, otherwise
// 0.0100 with an inch sign.
QString DepthText(double inch) {
    char buf[64];
    if (ModeUnits == 1)
        std::snprintf(buf, sizeof buf, "%.4f mm", std::round(inch * 25.4 * 10000) / 10000);
    else
        std::snprintf(buf, sizeof buf, "%.4f\"", std::round(inch * 10000) / 10000);
    return QString::fromLatin1(buf);
}

} // namespace

// The form keeps the programs pointer without copying the list, so the list must outlive it; null
// turns the duplicate test off.
TFormAddDXFMillProgram::TFormAddDXFMillProgram(QWidget* owner, double depth, int side,
                                               const std::vector<DxfMillProgram>* programs)
    : QDialog(owner), programs_(programs), depth_(depth), side_(side) {
    setObjectName(QStringLiteral("FormAddDXFMillProgram"));
    setWindowTitle(tr("Add mill program"));
    auto* grid = new QGridLayout(this);
    TntLabelZ = new QLabel(GetTranslateString("[06.901T]", "Mill depth Z") + (ModeUnits == 1 ? " [mm]:" : " [in]:"), this);
    ComboBoxZ = new QComboBox(this);
    ComboBoxZ->setObjectName("ComboBoxZ");
    ComboBoxZ->setEditable(true);
    // Enter takes the typed text; it does not become an entry of the list.
    ComboBoxZ->setInsertPolicy(QComboBox::NoInsert);
    QFont bold = ComboBoxZ->font();
    bold.setBold(true);
    ComboBoxZ->setFont(bold);
    ComboBoxZ->addItem(kEngraving);
    for (int i = 1; i <= 10; ++i)
        ComboBoxZ->addItem(DepthText(0.01 * i));
    // Set after the entries are added, because the first entry of an empty combo box becomes its
    // current text.
    ComboBoxZ->setEditText(depth == kDxfEngravingDepth ? QString(kEngraving) : DepthText(depth));
    ComboBoxMillLayer = new QComboBox(this);
    ComboBoxMillLayer->addItems({GetTranslateString("[S705]", "Top Layer"),
                                 GetTranslateString("[S704]", "Bottom Layer")});
    // A side other than 1 is shown as the bottom layer.
    ComboBoxMillLayer->setCurrentIndex(side == 1 ? 0 : 1);
    TntSpeedButtonAdd = meridal::WithName(new QToolButton(this), "TntSpeedButtonAdd");
    TntSpeedButtonAdd->setText(tr("Add program"));
    TntSpeedButtonCancel = meridal::WithName(new QToolButton(this), "TntSpeedButtonCancel");
    TntSpeedButtonCancel->setText(tr("Cancel"));
    grid->addWidget(TntLabelZ, 0, 0);
    grid->addWidget(ComboBoxZ, 0, 1);
    grid->addWidget(meridal::WithName(new QLabel(tr("Layer:"), this), "TntLabelLayer"), 1, 0);
    grid->addWidget(ComboBoxMillLayer, 1, 1);
    grid->addWidget(TntSpeedButtonAdd, 2, 0);
    grid->addWidget(TntSpeedButtonCancel, 2, 1);
    connect(ComboBoxZ, &QComboBox::editTextChanged, this, [this] { Check(); });
    connect(ComboBoxMillLayer, &QComboBox::currentIndexChanged, this, [this] { Check(); });
    connect(TntSpeedButtonAdd, &QToolButton::clicked, this, [this] { Add(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] {
        result_ = false;
        reject();
    });
    // The signals were connected after the boxes were filled, so the button needs this first
    // check.
    Check();
    TranslateControls(this, true);
}

bool TFormAddDXFMillProgram::Read(double& depth, int& side) const {
    side = ComboBoxMillLayer->currentIndex() == 0 ? 1 : 2;
    const QString text = ComboBoxZ->currentText().trimmed();
    if (text == kEngraving) {
        depth = kDxfEngravingDepth;
    } else {
        const QByteArray bytes = text.toLatin1();
        // strtod stops at the unit, so the list's own texts read back: "0.2540 mm" gives 0.254,
        // and divided by 25.4 that is 0.01 inch. Text without a number gives 0.
        depth = std::strtod(bytes.constData(), nullptr);
        if (!std::isfinite(depth))
            depth = 0;
        if (ModeUnits == 1)
            depth /= 25.4;
    }
    // The small tolerance keeps both limits valid after the division by 25.4. The engraving depth
    // is accepted whatever its value.
    return (depth >= 0.0001 - 1e-12 && depth <= 1.0 + 1e-12) || depth == kDxfEngravingDepth;
}

bool TFormAddDXFMillProgram::Check() {
    double depth = 0;
    int side = 1;
    bool ok = Read(depth, side);
    if (ok && programs_) {
        // Programs are compared by key, the same depth on the other side being tested with its own
        // side.
        const uint64_t key = DxfProgramKey(depth, side);
        for (const DxfMillProgram& p : *programs_)
            if (DxfProgramKey(p.depth, p.side) == key)
                ok = false;
    }
    TntSpeedButtonAdd->setEnabled(ok);
    return ok;
}

void TFormAddDXFMillProgram::Add() {
    double depth = 0;
    int side = 1;
    // Read repeats only the range test; the duplicate verdict comes from the button, as the last
    // Check left it.
    if (!Read(depth, side) || !TntSpeedButtonAdd->isEnabled())
        return;
    depth_ = depth;
    side_ = side;
    result_ = true;
    accept();
}

bool ShowFormAddDXFMillProgram(QWidget* owner, double& depth, int& side,
                               const std::vector<DxfMillProgram>* programs) {
    SetPopUpWindowCountPP();
    bool result = false;
    {
        TFormAddDXFMillProgram form(owner, depth, side, programs);
        form.exec();
        // Copied out while the form still exists. Cancel or closing the window leaves the result
        // false and the caller's depth and side unchanged.
        result = form.Result();
        if (result) {
            depth = form.Depth();
            side = form.Side();
        }
    }
    SetPopUpWindowCountMM();
    return result;
}
