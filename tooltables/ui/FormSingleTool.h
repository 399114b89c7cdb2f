#pragma once
// The dialog of one job tool outside the tool lists: the cut tool (with the
// drill of the entry-point helper), the marking drill, and the helper drill
// itself, beside a dimensioned drawing of the cut.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>

#include <QDialog>

#include "tooltables/ToolRecords.h"

class QCheckBox;
class QPushButton;
class QWidget;

namespace meridal {
class SingleToolEditor;
}

class TFormSingleTool : public QDialog {
public:
    // kind: 8 cut tool, 128 marking drill, 256 helper drill. page 0x100 opens
    // the helper drill's dialog at once (cut tool only). limit: inches, the
    // cut tool's diameter for the helper drill, else 0.
    TFormSingleTool(QWidget* owner, int32_t kind, const MAIN_TOOL_TABLE_STRUCT* tool,
                    int32_t page, double limit);
    ~TFormSingleTool() override;

    meridal::SingleToolEditor* Editor = nullptr;
    QCheckBox* TntCheckBoxCutDrillHelper = nullptr;
    QPushButton* TntSpeedButtonCutDrillHelper = nullptr;
    QWidget* HelperMarker = nullptr;
    QCheckBox* TntCheckBoxFinalCut = nullptr;
    QWidget* PanelFinalCut = nullptr;
    QWidget* PanelCut2 = nullptr;

    const MAIN_TOOL_TABLE_STRUCT& Tool() const;
    int32_t Changes() const;
    int32_t Kind() const { return kind_; }
    int32_t JobMode() const;
    bool Accepted() const { return accepted_; }

    void TntSpeedButtonSelectClick();
    void TntSpeedButtonOKClick();
    void TntCheckBoxCutDrillHelperClick();
    void TntSpeedButtonCutDrillHelperClick();
    void UpdateCutDrillHelperStatus();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int32_t kind_ = 0;
    int32_t page_ = 0;
    double limit_ = 0;
    bool accepted_ = false;
};

// The open dialog (innermost), or null.
extern TFormSingleTool* FormSingleTool;

// Runs the dialog on *tool; true (and *tool replaced) when the user changed
// something and pressed OK.
bool ShowSingleTool(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT* tool, int32_t page);
