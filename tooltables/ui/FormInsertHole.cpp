/*
 * Asks for the size of a hole, or of a hole and its pad, as editable boxes of preset sizes that
 * can also be filled from the tool table. The base class owns the hole box, the buttons and the
 * flow; the through-hole dialog adds the pad by extending the validity test, the storing and the
 * reaction to a chosen tool. Box texts are the working state, and diameter_ and pad_ change only
 * when OK stores them. Constructors must create the boxes and buttons before setting sizes,
 * because each set rechecks OK. Sizes are in inches, limits in mils.
 */
#include "tooltables/ui/FormInsertHole.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "foundation/Translate.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ui/FormToolTable.h"
#include "foundation/ui/TranslateControls.h"

using namespace meridal;

namespace {

QComboBox* SizeBox(QWidget* parent, const char* name, const std::vector<double>& values) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setCompleter(nullptr);
    box->setMaxVisibleItems(20);
    for (double v : values)
        box->addItem(QString::fromUtf8(InsertHoleText(v).c_str()));
    return box;
}

void SetSize(QComboBox* box, double inches) {
    const QString text = QString::fromUtf8(InsertHoleText(inches).c_str());
    // Setting an equal text would still move the cursor to the end and drop the selection.
    if (box->currentText() != text)
        box->setEditText(text);
}

// Falls back to the held size when the text is unreadable or out of range, so a getter returns a
// usable number even while the user is halfway through typing.
double ReadSize(const QComboBox* box, double maxMil, double held) {
    double inches = 0;
    return InsertHoleRead(box->currentText().toStdString(), maxMil, &inches) ? inches : held;
}

bool SizeValid(const QComboBox* box, double maxMil) {
    double inches = 0;
    return InsertHoleRead(box->currentText().toStdString(), maxMil, &inches);
}

} // namespace

TFormInsertHoleBase::TFormInsertHoleBase(QWidget* owner, double diameter)
    : QDialog(owner), diameter_(diameter) {
    setModal(true);
}

void TFormInsertHoleBase::AddHoleBox() {
    TntLabel1 = new QLabel(this);
    TntLabel1->setObjectName("TntLabel1");
    ComboBoxDiameter = SizeBox(this, "ComboBoxDiameter", InsertHoleListValues());
    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this, [this] { UpdateOK(); });
}

void TFormInsertHoleBase::AddButtons() {
    TntSpeedButtonOK = new QPushButton(this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    TntSpeedButtonSelectTool = new QPushButton(this);
    TntSpeedButtonSelectTool->setObjectName("TntSpeedButtonSelectTool");
    for (QPushButton* b : {TntSpeedButtonOK, TntSpeedButtonSelectTool})
        b->setAutoDefault(false);
    connect(TntSpeedButtonOK, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonSelectTool, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSelectToolClick(); });
}

void TFormInsertHoleBase::SetDiameter(double inches) {
    SetSize(ComboBoxDiameter, inches);
    // The box's text signal already does this when the text changes; the direct call covers a size
    // whose text was there before, where no signal comes.
    UpdateOK();
}

double TFormInsertHoleBase::GetDiameter() const {
    return ReadSize(ComboBoxDiameter, kMaxHoleDiameterMil, diameter_);
}

bool TFormInsertHoleBase::AllValid() const {
    return SizeValid(ComboBoxDiameter, kMaxHoleDiameterMil);
}

void TFormInsertHoleBase::UpdateOK() {
    // OK only while every box holds a size in range, so no box's text is
    // silently replaced by the size held before.
    if (TntSpeedButtonOK)
        TntSpeedButtonOK->setEnabled(AllValid());
}

void TFormInsertHoleBase::Store() {
    diameter_ = GetDiameter();
}

void TFormInsertHoleBase::TntSpeedButtonOKClick() {
    if (!AllValid())
        return;
    // The sizes are stored before the dialog closes, and since AllValid has just passed, they come
    // from the boxes and not from the held fallback.
    Store();
    accepted_ = true;
    accept();
}

void TFormInsertHoleBase::TntSpeedButtonSelectToolClick() {
    MAIN_TOOL_TABLE_STRUCT tool{};
    tool.Diameter = GetDiameter();
    if (!PickFromToolTable(this, 4, &tool))
        return;
    const double mil = tool.Diameter * 1000.0;
    // A tool of 0.040 inches is tested as 40 mils. A size outside the range leaves the boxes as
    // they were, and the negated form also turns away a NaN, for which both comparisons are false.
    if (!(mil >= InsertHoleMinDiameterMil() && mil <= kMaxHoleDiameterMil))
        return;
    SetDiameter(tool.Diameter);
    ToolChosen(tool.Diameter);
}

TFormInsertHole::TFormInsertHole(QWidget* owner, double diameter)
    : TFormInsertHoleBase(owner, diameter) {
    setObjectName("FormInsertHole");
    setWindowTitle(GetTranslateString("[09.001T]", "Insert Hole"));
    AddHoleBox();
    AddButtons();
    TntLabel1->setText(GetTranslateString("[09.002T]", "Hole diameter:"));
    TntSpeedButtonOK->setText(GetTranslateString("[09.003T]", "OK"));
    TntSpeedButtonSelectTool->setText(GetTranslateString("[09.004T]", "Select Tool"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(TntLabel1, 0, 0);
    layout->addWidget(ComboBoxDiameter, 0, 1);
    layout->addWidget(TntSpeedButtonSelectTool, 1, 0);
    layout->addWidget(TntSpeedButtonOK, 1, 1);
    SetDiameter(diameter);
    TranslateControls(this, true);
    // Fixed last, when the layout holds every control with its caption, so that the size hint
    // covers them.
    setFixedSize(sizeHint());
}

TFormInsertThroughHole::TFormInsertThroughHole(QWidget* owner, double hole, double pad)
    : TFormInsertHoleBase(owner, hole), pad_(pad) {
    setObjectName("FormInsertThroughHole");
    setWindowTitle(GetTranslateString("[30.001T]", "Insert Through-Hole Pad"));
    AddHoleBox();
    TntLabel2 = new QLabel(GetTranslateString("[30.005T]", "Pad diameter:"), this);
    TntLabel2->setObjectName("TntLabel2");
    ComboBoxPadDiameter = SizeBox(this, "ComboBoxPadDiameter", PadListValues());
    connect(ComboBoxPadDiameter, &QComboBox::currentTextChanged, this, [this] { UpdateOK(); });
    // Created after the pad box because Qt's default tab order follows creation: hole, pad, then
    // the buttons.
    AddButtons();
    TntLabel1->setText(GetTranslateString("[30.002T]", "Hole diameter:"));
    TntSpeedButtonOK->setText(GetTranslateString("[30.003T]", "OK"));
    TntSpeedButtonSelectTool->setText(GetTranslateString("[30.004T]", "Select Tool"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(TntLabel1, 0, 0);
    layout->addWidget(ComboBoxDiameter, 0, 1);
    layout->addWidget(TntLabel2, 1, 0);
    layout->addWidget(ComboBoxPadDiameter, 1, 1);
    layout->addWidget(TntSpeedButtonSelectTool, 2, 0);
    layout->addWidget(TntSpeedButtonOK, 2, 1);
    SetDiameter(hole);
    SetPadDiameter(pad);
    TranslateControls(this, true);
    setFixedSize(sizeHint());
}

void TFormInsertThroughHole::SetPadDiameter(double inches) {
    SetSize(ComboBoxPadDiameter, inches);
    UpdateOK();
}

double TFormInsertThroughHole::GetPadDiameter() const {
    return ReadSize(ComboBoxPadDiameter, 10 * kMaxHoleDiameterMil, pad_);
}

bool TFormInsertThroughHole::AllValid() const {
    // The pad may be up to ten times the largest hole. The null test lets the check run before the
    // pad box exists.
    return TFormInsertHoleBase::AllValid() &&
           (!ComboBoxPadDiameter || SizeValid(ComboBoxPadDiameter, 10 * kMaxHoleDiameterMil));
}

void TFormInsertThroughHole::Store() {
    diameter_ = GetDiameter();
    pad_ = GetPadDiameter();
    // A pad is never stored smaller than its hole: hole 0.040 with pad 0.030 stores 0.040 for
    // both. The boxes may disagree until then, since OK checks each only against its own range.
    if (pad_ < diameter_)
        pad_ = diameter_;
}

void TFormInsertThroughHole::ToolChosen(double inches) {
    // Only ever enlarges the pad: with a pad of 0.060, a tool of 0.070 raises it to 0.070, while a
    // tool of 0.050 leaves it alone.
    if (inches > GetPadDiameter())
        SetPadDiameter(inches);
}
