/*
 * Fits the shared single-tool editor into a host dialog. The host picks the job kind with Init_Ex,
 * loads a slot through Set, lets the user edit Tool in the boxes and copies the result out with
 * Get. Repaints, diameter edits and OK go back to the host as signals, raised only while the frame
 * has a parent.
 */
#include "tooltables/ui/FrameSingleTool.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "foundation/ui/TranslateControls.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ui/ToolDrawingBox.h"

using namespace meridal;

TFrameSingleTool::TFrameSingleTool(QWidget* owner) : SingleToolEditor(owner, true) {
    setObjectName("FrameSingleTool1");
    SetVclClass(this, "TFrameSingleTool");
    Tool = MAIN_TOOL_TABLE_STRUCT{};
    Extras->hide();
    PaintBoxSingleTool->scaled = [this](const ToolDrawingGeometry&) {
        if (parentWidget())
            emit settingsChanged();
    };
    onDiameterChanged = [this] {
        if (parentWidget())
            emit diameterChanged();
    };
    connect(TntSpeedButtonOK, &QPushButton::clicked, this, [this] { TntSpeedButtonOKClick(); });
    connect(TntSpeedButtonSelect, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSelectClick(); });
}

void TFrameSingleTool::Init_Ex(int32_t kind) {
    kind_ = kind;
    // Kind 2 selects job mode 3 and every other kind mode 0; Set repeats this choice on each load.
    Configure(cblt_Type_Oper_Insulate, kind == 2 ? 3 : 0);
}

void TFrameSingleTool::Set(const MAIN_TOOL_TABLE_STRUCT_EX* entry, int32_t index) {
    ToolIndex = index;
    // The job's defaults follow the host kind again, whatever a load did.
    Configure(cblt_Type_Oper_Insulate, kind_ == 2 ? 3 : 0);
    // A null entry loads a zeroed tool; its PDZ is 0, so it also takes the derived-depth path
    // below.
    Tool = entry ? entry->tool : MAIN_TOOL_TABLE_STRUCT{};
    SetValues();
    TntLabelPeckStep->setEnabled(false);
    ComboBoxPeckStep->setEnabled(false);
    Refresh();
    // Reset only after SetValues and Refresh, so that filling the boxes leaves no count behind.
    Changes = 0;
    if (Tool.PDZ == 0)
        UpdatePenetrationDepth();
    PaintBoxSingleTool->update();
}

void TFrameSingleTool::Get(MAIN_TOOL_TABLE_STRUCT_EX* entry) const {
    if (entry)
        entry->tool = Tool;
}

void TFrameSingleTool::TntSpeedButtonSelectClick() {
    // The kind and the select flag travel combined in one argument.
    Select(parentWidget(), kind_ | kToolTableEditInSelect, 0, MinToolDiameterMil());
}

void TFrameSingleTool::TntSpeedButtonOKClick() {
    if (parentWidget())
        emit closeRequested();
}
