/*
 * Runs a modal dialog that edits one tool through an embedded editor, which holds the working copy
 * and the change count. The constructor sets the editor up for the given kind, loads the tool and
 * then zeroes the count. The cut tool's dialog can open a second instance for the helper drill. A
 * caller's tool is replaced only after OK with a nonzero count, whereas the helper drill and its
 * on/off flag are globals written while the dialog is open.
 */
#include "tooltables/ui/FormSingleTool.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "appcore/Priority.h"
#include "project/JobTools.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/SingleToolEditor.h"
#include "tooltables/ui/ToolDrawingBox.h"
#include "foundation/ui/TranslateControls.h"

TFormSingleTool* FormSingleTool = nullptr;

using namespace meridal;

namespace {

// How far the helper drill may exceed the cut tool, inches.
constexpr double kHelperTolerance = 0.0001;

} // namespace

TFormSingleTool::TFormSingleTool(QWidget* owner, int32_t kind, const MAIN_TOOL_TABLE_STRUCT* tool,
                                 int32_t page, double limit)
    : QDialog(owner), kind_(kind), page_(page), limit_(limit) {
    setObjectName("FormSingleTool");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    Editor = new SingleToolEditor(this, false);
    layout->addWidget(Editor);

    auto* extras = new QHBoxLayout(Editor->Extras);
    extras->setContentsMargins(0, 0, 0, 0);
    TntCheckBoxCutDrillHelper =
        new QCheckBox(GetTranslateString("[12.070T]", "Drill Entry Points"), Editor->Extras);
    TntCheckBoxCutDrillHelper->setObjectName("TntCheckBoxCutDrillHelper");
    TntSpeedButtonCutDrillHelper = new QPushButton(Editor->Extras);
    TntSpeedButtonCutDrillHelper->setObjectName("TntSpeedButtonCutDrillHelper");
    // Push buttons in a QDialog are auto-default, so without this the Enter key could open the
    // helper drill's dialog.
    TntSpeedButtonCutDrillHelper->setAutoDefault(false);
    HelperMarker = new QWidget(Editor->Extras);
    HelperMarker->setObjectName("PaintBoxTHCutDrillHelper");
    HelperMarker->setFixedSize(16, 16);
    PanelFinalCut = new QWidget(Editor->Extras);
    PanelFinalCut->setObjectName("PanelFinalCut");
    auto* finalRow = new QHBoxLayout(PanelFinalCut);
    finalRow->setContentsMargins(0, 0, 0, 0);
    TntCheckBoxFinalCut = new QCheckBox(QStringLiteral("Final Cut Feed rate"), PanelFinalCut);
    TntCheckBoxFinalCut->setObjectName("TntCheckBoxFinalCut");
    auto* finalRate = new QComboBox(PanelFinalCut);
    finalRate->setObjectName("ComboBoxFeedRateFinalCut");
    finalRow->addWidget(TntCheckBoxFinalCut);
    finalRow->addWidget(finalRate);
    PanelCut2 = new QWidget(Editor->Extras);
    PanelCut2->setObjectName("PanelCut2");
    extras->addWidget(TntCheckBoxCutDrillHelper);
    extras->addWidget(TntSpeedButtonCutDrillHelper);
    extras->addWidget(HelperMarker);
    extras->addWidget(PanelFinalCut);
    extras->addWidget(PanelCut2);
    extras->addStretch(1);

    // 1
    const bool cut = kind == 8;
    TntCheckBoxCutDrillHelper->setVisible(cut);
    TntSpeedButtonCutDrillHelper->setVisible(cut);
    // 3
    const COMBOBOX_LOOKUP_RECORD* types = cblt_Type_Oper_Insulate;
    // Job mode and type list go to the editor together: 8 gives 2 with the cut types, 256 gives 1
    // with the helper types, and 128 or an unlisted kind keeps 0 with the insulation types.
    int32_t jobMode = 0;
    switch (kind) {
    case 8:
        setWindowTitle(GetTranslateString("[S242]", "Cutting tool"));
        types = cblt_Type_Oper_Cut;
        jobMode = 2;
        Editor->PaintBoxSingleTool->hide();
        Editor->TntLabelT->hide();
        Editor->ComboBoxT->hide();
        PanelFinalCut->hide();
        break;
    case 128:
        setWindowTitle(GetTranslateString("[S320]", "Marking drill tool"));
        Editor->ComboBoxFeedRate->setEnabled(false);
        break;
    case 256:
        setWindowTitle(GetTranslateString("[S321]", "Drill EP tool"));
        types = cblt_Type_Oper_CutDrillHelper;
        jobMode = 1;
        Editor->PaintBoxSingleTool->hide();
        Editor->TntLabelT->hide();
        Editor->ComboBoxT->hide();
        PanelFinalCut->hide();
        Editor->ComboBoxFeedRate->setEnabled(false);
        break;
    default:
        PanelFinalCut->hide();
        break;
    }
    // 4, 6
    Editor->Configure(types, jobMode);
    // 5: the marking drill picks and stores as an insulation-kind tool.
    if (tool)
        Editor->Tool = *tool;
    // From here Kind() reports 1 for a marking drill, and TntSpeedButtonSelectClick passes 1 to
    // Select with a limit of 0.
    if (kind_ == 128)
        kind_ = 1;
    // 7
    Editor->SetValues();
    // Zeroed after loading so that filling the boxes is no change. The helper check runs later, so
    // a helper switched off on opening does count.
    Editor->Changes = 0;
    if (Editor->Tool.PDZ == 0)
        Editor->UpdatePenetrationDepth();
    Editor->onRefresh = [this] { UpdateCutDrillHelperStatus(); };
    // 8
    UpdateCutDrillHelperStatus();
    if (page_ == 0x100 && kind == 8) {
        // Opens once the modal loop runs, on top of this dialog.
        QMetaObject::invokeMethod(
            this, [this] { TntSpeedButtonCutDrillHelperClick(); }, Qt::QueuedConnection);
    }
    // UpdateCutDrillHelperStatus returns early for the other kinds, so the marker has to be hidden
    // here for them.
    HelperMarker->setVisible(cut && fCutDrillHelperEnabled);
    // 9
    PanelCut2->hide();

    connect(Editor->TntSpeedButtonSelect, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSelectClick(); });
    connect(Editor->TntSpeedButtonOK, &QPushButton::clicked, this,
            [this] { TntSpeedButtonOKClick(); });
    // Qt emits clicked for user action but not for setChecked, so UpdateCutDrillHelperStatus can
    // set the box without coming back here and counting a change.
    connect(TntCheckBoxCutDrillHelper, &QCheckBox::clicked, this,
            [this] { TntCheckBoxCutDrillHelperClick(); });
    connect(TntSpeedButtonCutDrillHelper, &QPushButton::clicked, this,
            [this] { TntSpeedButtonCutDrillHelperClick(); });
    TranslateControls(this, true);
}

TFormSingleTool::~TFormSingleTool() = default;

const MAIN_TOOL_TABLE_STRUCT& TFormSingleTool::Tool() const {
    return Editor->Tool;
}

int32_t TFormSingleTool::Changes() const {
    return Editor->Changes;
}

int32_t TFormSingleTool::JobMode() const {
    return Editor->JobMode;
}

// Settles the flag before setting the controls, so they show the final state. With a cut tool of
// 0.0400 inch, a helper of 0.04005 stays on, while 0.0420 exceeds 0.0401 and is switched off. A
// wider cut tool chosen later does not switch it on again.
void TFormSingleTool::UpdateCutDrillHelperStatus() {
    if (kind_ != 8)
        return;
    TntSpeedButtonCutDrillHelper->setText(
        QString::fromUtf8(HelperDrillButtonText(mtts_cutdrillhelper_tool.Diameter).c_str()));
    // A helper hole wider than the cut would spoil the contour: switch it off.
    // Only an actual switch counts as a change, so reopening does not.
    if (mtts_cutdrillhelper_tool.Diameter > Editor->Tool.Diameter + kHelperTolerance &&
        fCutDrillHelperEnabled) {
        fCutDrillHelperEnabled = false;
        ++Editor->Changes;
    }
    TntCheckBoxCutDrillHelper->setChecked(fCutDrillHelperEnabled);
    TntCheckBoxCutDrillHelper->setEnabled(true);
    HelperMarker->setVisible(fCutDrillHelperEnabled);
    TntSpeedButtonCutDrillHelper->setEnabled(fCutDrillHelperEnabled);
}

// The limit is the current cut diameter for kind 8, the outer dialog's cut diameter for a helper
// drill, and 0 otherwise.
void TFormSingleTool::TntSpeedButtonSelectClick() {
    const double limit = kind_ == 8 ? Editor->Tool.Diameter : kind_ == 256 ? limit_ : 0.0;
    Editor->Select(this, kind_, limit, MinToolDiameterMil());
}

void TFormSingleTool::TntSpeedButtonOKClick() {
    accepted_ = true;
    accept();
}

void TFormSingleTool::TntCheckBoxCutDrillHelperClick() {
    fCutDrillHelperEnabled = TntCheckBoxCutDrillHelper->isChecked();
    ++Editor->Changes;
    UpdateCutDrillHelperStatus();
}

// Edits a copy of the helper drill, limited by the cut diameter now in the editor. Page 0 keeps
// the nested dialog from opening another. Page 0x100 calls this directly, so it can run while the
// button is disabled.
void TFormSingleTool::TntSpeedButtonCutDrillHelperClick() {
    MAIN_TOOL_TABLE_STRUCT helper = mtts_cutdrillhelper_tool;
    SetPopUpWindowCountPP();
    {
        TFormSingleTool nested(this, 256, &helper, 0, Editor->Tool.Diameter);
        TFormSingleTool* outer = FormSingleTool;
        FormSingleTool = &nested;
        nested.exec();
        FormSingleTool = outer;
        // The helper drill is kept at once, whatever this dialog's outcome.
        if (nested.Changes() != 0 && nested.Accepted())
            mtts_cutdrillhelper_tool = nested.Tool();
    }
    ++Editor->Changes;
    // Runs after the new drill is stored, so the button text and the width check use its diameter;
    // too wide a drill switches the helper off at once.
    UpdateCutDrillHelperStatus();
    SetPopUpWindowCountMM();
}

void TFormSingleTool::closeEvent(QCloseEvent* event) {
    if (Editor->Changes != 0) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QApplication::restoreOverrideCursor();
    }
    QDialog::closeEvent(event);
}

// Returns false and leaves *tool alone on cancel, on OK without changes, or when tool is null.
// False says nothing about the helper drill or its flag, which may have changed meanwhile. The
// previous FormSingleTool is put back because dialogs can nest.
bool ShowSingleTool(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT* tool, int32_t page) {
    SetPopUpWindowCountPP();
    bool result = false;
    {
        TFormSingleTool form(owner, kind, tool, page, 0);
        TFormSingleTool* outer = FormSingleTool;
        FormSingleTool = &form;
        form.exec();
        if (form.Changes() != 0 && form.Accepted() && tool) {
            *tool = form.Tool();
            result = true;
        }
        FormSingleTool = outer;
    }
    SetPopUpWindowCountMM();
    return result;
}
