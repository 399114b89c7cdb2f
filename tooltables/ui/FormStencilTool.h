#pragma once
// The stencil cutter's dialog: the tool with the stencil sheet thickness, the
// tool-tip width and the tool offset, beside a dimensioned drawing of the cut
// through the sheet.
//
// Thread safety: user-interface thread; modal.

#include <QDialog>

#include "tooltables/ToolRecords.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace meridal {
class SingleToolEditor;
}

class TFormStencilTool : public QDialog {
public:
    TFormStencilTool(QWidget* owner, const MAIN_TOOL_TABLE_STRUCT* tool);
    ~TFormStencilTool() override;

    meridal::SingleToolEditor* Editor = nullptr;
    QComboBox* ComboBoxM = nullptr; // sheet thickness
    QComboBox* ComboBoxF = nullptr; // tool offset
    QLabel* TntLabelM = nullptr;
    QLabel* TntLabelF = nullptr;
    QPushButton* TntSpeedButton1 = nullptr; // the dispenser page's OK

    const MAIN_TOOL_TABLE_STRUCT& Tool() const;
    int32_t Changes() const;
    bool Accepted() const { return accepted_; }

    void ComboBoxMChange();
    void TntSpeedButtonSelectClick();
    void TntSpeedButtonOKClick();

private:
    bool accepted_ = false;
};

extern TFormStencilTool* FormStencilTool;

// Runs the dialog on *tool; true (and *tool replaced) when the user changed
// something and pressed OK. The sheet thickness and a picked tool's tip take
// effect at once; the offset only on OK.
bool ShowStencilTool(QWidget* owner, MAIN_TOOL_TABLE_STRUCT* tool);
