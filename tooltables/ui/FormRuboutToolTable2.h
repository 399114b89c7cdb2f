#pragma once
// "Rubout tools": the rubout tool table as a grid, one row per tool, edited
// in place by editors laid over the selected row's cells; tools are added (up
// to seven), deleted or picked from the main tool table; the insulation
// rubout width is edited below. The dialog works on copies of the rows;
// closing it after a change (by any way) rebuilds the rubout tool table and
// the working rubout list.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>

#include "tooltables/ToolRecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace meridal {
class RuboutRowsModel;

// The main tool table in a selection mode (2: pick a tool); true with the
// chosen tool in *tool. Installed by the main tool table's dialog; empty:
// "not accepted".
std::function<bool(QWidget* parent, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool)>&
ShowToolTableSelectHook();
} // namespace meridal

class TFormRuboutToolTable2 : public QDialog {
public:
    explicit TFormRuboutToolTable2(QWidget* owner);
    ~TFormRuboutToolTable2() override;

    // The change count: every edit, deletion, tool pick and width change.
    int32_t Changes() const { return changes_; }
    void done(int r) override;

    // The row (0-based among the tools) whose editors are loaded; -1 none.
    int32_t LoadedRow() const { return loaded_; }

    QTableView* DrawGrid = nullptr;
    QToolButton* TntSpeedButtonSelect = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QLineEdit* EditComment = nullptr;
    QPushButton* SpeedButtonAdd = nullptr;
    QPushButton* SpeedButtonDel = nullptr;
    QPushButton* SpeedButtonSelect = nullptr;
    QLabel* TntLabelInsulationRuboutWidth = nullptr;
    QComboBox* ComboBoxInsulationRuboutWidth = nullptr;

    void SpeedButtonAddClick();
    void SpeedButtonDelClick();
    void SpeedButtonSelectClick();
    void UpdateButtonStatus();
    // Lays the editors over the selected row; keepEdits: only their place
    // changes unless another row was selected; pick: the row-number button
    // asked for a tool from the main tool table.
    void DrawGridClick_Ex(bool keepEdits, bool pick);

private:
    void LoadEditors(int32_t row);
    void HideEditors();
    void Edited(int32_t column);
    void SelectRow(int32_t row);
    int32_t SelectedRow() const;
    bool PickTool(int32_t row);

    std::vector<RUBOUT_TOOL_TABLE> rows_;
    meridal::RuboutRowsModel* model_ = nullptr;
    int32_t loaded_ = -1;
    int32_t changes_ = 0;
    bool busy_ = false;
    bool loading_ = false;
};

// The dialog while ShowRuboutToolTable shows it; null otherwise.
extern TFormRuboutToolTable2* FormRuboutToolTable2;

// Shows the dialog modally, counted as an open pop-up window; true when the
// user changed anything.
bool ShowRuboutToolTable(QWidget* owner);
