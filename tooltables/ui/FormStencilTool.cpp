/*
 * Runs the modal dialog for the stencil tool: the tool editor with its depth and drawing callbacks
 * set to stencil rules, plus boxes for thickness and tool offset. The editor holds the working
 * tool and the change count, while offset, thickness and tip are global settings in mil. A
 * thickness edit goes through the editor's depth update, which stores the setting at once; the
 * offset is stored on OK. The tip lives both in a setting, in mil, and in the tool, in inches, so
 * each place that sets one also sets the other.
 */
#include "tooltables/ui/FormStencilTool.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "appcore/BoardJobParams.h"
#include "appcore/Priority.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/SingleToolEditor.h"
#include "tooltables/ui/ToolDrawingBox.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

TFormStencilTool* FormStencilTool = nullptr;

using namespace meridal;

namespace {

constexpr int32_t kStencilJob = 4;

double StencilJobDepth() {
    const auto& h = ToolSettingsDialogHooks();
    return h.stencilJobDepth ? h.stencilJobDepth() : 0.0;
}

std::string Text(QComboBox* box) {
    return box->currentText().toStdString();
}

QString Q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// The boxes show the settings rounded (0.1 mil, or 0.001 mm). A box still
// showing its setting as written keeps the setting's exact value: read back,
// the rounded text would change the setting, and count a change, on a plain
// OK. Any other text is read as typed.
double BoxMil(QComboBox* box, double exactMil) {
    const std::string text = Text(box);
    // For example, a setting of 5.04 mil shown as 5.0 comes back as 5.04 while the text is
    // untouched; a typed 6 goes through TypedMil.
    return text == StencilSettingText(exactMil) ? exactMil : TypedMil(text);
}

double TipMil(QComboBox* box, double exactInches) {
    const std::string text = Text(box);
    // Takes inches but returns mil: an untouched tip of 0.005 inch gives 5.
    return text == SingleToolTipText(exactInches) ? exactInches * 1000.0 : TypedMil(text);
}

QString MilLabel(const QString& caption) {
    return caption + (ModeUnits == 1 ? " [mm]:" : " [mil]:");
}

} // namespace

TFormStencilTool::TFormStencilTool(QWidget* owner, const MAIN_TOOL_TABLE_STRUCT* tool)
    : QDialog(owner) {
    setObjectName("FormStencilTool");
    setModal(true);
    setWindowTitle(GetTranslateString("[S511]", "Stencil tool"));
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    pages->setObjectName("TntPageControlType");
    layout->addWidget(pages);
    Editor = new SingleToolEditor(pages, false);
    Editor->setObjectName("TabSheetStencil");
    pages->addTab(Editor, GetTranslateString("[14.016T]", "Stencil"));
    auto* dispenser = new QWidget(pages);
    dispenser->setObjectName("TabSheetDispenser");
    auto* dl = new QVBoxLayout(dispenser);
    dl->addWidget(new QLabel(GetTranslateString("[S510]", "The dispenser settings are available in "
                                                          "CNC mode ('Dispenser Setup' window)"),
                             dispenser));
    TntSpeedButton1 = new QPushButton(GetTranslateString("[14.008T]", "&OK"), dispenser);
    TntSpeedButton1->setObjectName("TntSpeedButton1");
    dl->addWidget(TntSpeedButton1);
    pages->addTab(dispenser, QStringLiteral("Dispenser"));
    pages->setTabVisible(1, false);
    pages->setCurrentIndex(0);

    auto* grid = new QGridLayout(Editor->Extras);
    grid->setContentsMargins(0, 0, 0, 0);
    TntLabelM = new QLabel(MilLabel(GetTranslateString("[14.010T]", "Stencil thickness (m)")),
                           Editor->Extras);
    TntLabelM->setObjectName("TntLabelM");
    ComboBoxM = new QComboBox(Editor->Extras);
    ComboBoxM->setObjectName("ComboBoxM");
    TntLabelF = new QLabel(MilLabel(GetTranslateString("[14.012T]", "tool offset (f)")),
                           Editor->Extras);
    TntLabelF->setObjectName("TntLabelF");
    ComboBoxF = new QComboBox(Editor->Extras);
    ComboBoxF->setObjectName("ComboBoxF");
    for (QComboBox* box : {ComboBoxM, ComboBoxF}) {
        box->setEditable(true);
        // Without this, Qt completes a typed number from the list; NoInsert below keeps Enter from
        // adding typed values to it.
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setMaxVisibleItems(24);
    }
    grid->addWidget(TntLabelM, 0, 0);
    grid->addWidget(ComboBoxM, 0, 1);
    grid->addWidget(TntLabelF, 1, 0);
    grid->addWidget(ComboBoxF, 1, 1);

    // The stencil job's own depth rules: thickness plus the V groove, and no
    // tip default for a new V type.
    Editor->vTipDefault = false;
    // Besides returning the depth, this stores the thickness read from ComboBoxM, so it must not
    // run before that box shows the setting.
    Editor->deriveDepth = [this] {
        Stencil_Tickness = BoxMil(ComboBoxM, Stencil_Tickness);
        return StencilDerivedPdz(Editor->Tool, Stencil_Tickness, StencilJobDepth());
    };
    Editor->defaultDepth = [] { return Get_PenetrationDepth(kStencilJob); };
    Editor->PaintBoxSingleTool->setObjectName("PaintBoxStencilTool");
    // The drawing reads the boxes, not the settings, so it follows typing before OK. The diameter
    // is converted to mil: 0.03 inch becomes 30.
    Editor->PaintBoxSingleTool->input = [this] {
        ToolDrawingInput in;
        in.stencil = true;
        in.d = Editor->Tool.Diameter * 1000.0;
        in.t = TypedMil(Text(Editor->ComboBoxT));
        in.m = TypedMil(Text(ComboBoxM));
        in.f = TypedMil(Text(ComboBoxF));
        in.type = Editor->Tool.Type;
        in.jobDepth = StencilJobDepth();
        return in;
    };

    // Comes after the callbacks are set, so that a depth worked out from here on follows the
    // stencil rules.
    Editor->Configure(cblt_Type_Oper_Stencil, kStencilJob);
    Editor->TntLabelT->setText(MilLabel(GetTranslateString("[14.011T]", "tool tip (t)")));
    // The peck step is offered here, but never stored.
    Editor->TntLabelPeckStep->setEnabled(true);
    Editor->ComboBoxPeckStep->setEnabled(true);
    FillComboBoxStencilOffset(ComboBoxF, DIS.StencilOffset);
    FillComboBoxStencilTickness(ComboBoxM, Stencil_Tickness);
    {
        // Filling the tip box is no edit: it must not derive a depth (which
        // would store the thickness box's text before it shows the setting).
        const QSignalBlocker quiet(Editor->ComboBoxT);
        FillComboBoxStencilToolTip(Editor->ComboBoxT, Stencil_Tool_Tip);
    }
    // Clearing the index also clears the text of an editable box, so the text is set afterwards;
    // it may be a value the list does not have.
    ComboBoxF->setCurrentIndex(-1);
    ComboBoxF->setEditText(Q(StencilSettingText(DIS.StencilOffset)));
    ComboBoxM->setCurrentIndex(-1);
    ComboBoxM->setEditText(Q(StencilSettingText(Stencil_Tickness)));
    if (tool)
        Editor->Tool = *tool;
    // Must follow the copy of *tool, because the tip setting overrides the tool's own: 5 mil
    // becomes 0.005 inch.
    Editor->Tool.ToolTip = Stencil_Tool_Tip / 1000.0;
    Editor->SetValues();
    Editor->Changes = 0;
    if (Editor->Tool.PDZ == 0)
        Editor->UpdatePenetrationDepth();

    // Connected after the boxes are filled, so loading them does not reach ComboBoxMChange. An
    // offset edit only refreshes the editor here; TntSpeedButtonOKClick counts it.
    connect(ComboBoxM, &QComboBox::editTextChanged, this, [this] { ComboBoxMChange(); });
    connect(ComboBoxF, &QComboBox::editTextChanged, this, [this] { Editor->Refresh(); });
    connect(Editor->ComboBoxPeckStep, &QComboBox::editTextChanged, this, [this] {
        if (!Editor->Loading())
            ++Editor->Changes;
    });
    connect(Editor->TntSpeedButtonSelect, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSelectClick(); });
    for (QPushButton* ok : {Editor->TntSpeedButtonOK, TntSpeedButton1})
        connect(ok, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    TranslateControls(this, true);
}

TFormStencilTool::~TFormStencilTool() {
    if (FormStencilTool == this)
        FormStencilTool = nullptr;
}

const MAIN_TOOL_TABLE_STRUCT& TFormStencilTool::Tool() const {
    return Editor->Tool;
}

int32_t TFormStencilTool::Changes() const {
    return Editor->Changes;
}

// Ignores text changes made while the editor loads. Otherwise the depth update stores the new
// thickness through deriveDepth, and the refresh comes second so that it sees the updated tool.
void TFormStencilTool::ComboBoxMChange() {
    if (Editor->Loading())
        return;
    Editor->UpdatePenetrationDepth();
    Editor->Refresh();
}

void TFormStencilTool::TntSpeedButtonSelectClick() {
    const auto& h = ToolSettingsDialogHooks();
    const double minMil = h.minToolDiameterStencilMil ? h.minToolDiameterStencilMil() : 0.0;
    // A successful pick replaces the tip setting at once to match the tool: 0.005 inch gives 5
    // mil. With no hook installed the minimum diameter is 0.
    if (Editor->Select(this, kToolTableFilterStencil, 0, minMil))
        Stencil_Tool_Tip = Editor->Tool.ToolTip * 1000.0;
}

void TFormStencilTool::TntSpeedButtonOKClick() {
    accepted_ = true;
    // The boxes are read against the old exact values before a setting is overwritten. An
    // untouched offset of 2.04 mil shown as 2.0 compares equal and counts no change.
    const double offset = BoxMil(ComboBoxF, DIS.StencilOffset);
    const double thickness = BoxMil(ComboBoxM, Stencil_Tickness);
    const double tip = TipMil(Editor->ComboBoxT, Editor->Tool.ToolTip);
    if (offset != DIS.StencilOffset)
        ++Editor->Changes;
    DIS.StencilOffset = offset;
    Stencil_Tickness = thickness;
    Stencil_Tool_Tip = tip;
    // Brings the tool's tip in line with the setting before the dialog ends, since ShowStencilTool
    // copies Tool() afterwards.
    Editor->Tool.ToolTip = Stencil_Tool_Tip / 1000.0;
    accept();
}

// Returns true only after OK with a nonzero count and a non-null tool; the stencil settings may
// have changed even when it returns false. The pointer is reset to null, not to an earlier dialog,
// so this expects no other stencil dialog to be open.
bool ShowStencilTool(QWidget* owner, MAIN_TOOL_TABLE_STRUCT* tool) {
    SetPopUpWindowCountPP();
    bool result = false;
    {
        TFormStencilTool form(owner, tool);
        FormStencilTool = &form;
        form.exec();
        if (form.Changes() != 0 && form.Accepted() && tool) {
            *tool = form.Tool();
            result = true;
        }
        FormStencilTool = nullptr;
    }
    SetPopUpWindowCountMM();
    return result;
}
