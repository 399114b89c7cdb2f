#pragma once
// "Tool Table": the editor of the main tool table and, at the same time, the
// picker every other tool dialog opens to choose one tool of a kind. One row
// per tool, editors laid over the current row's cells, a press on a header
// column (1 to 6) sorts by it, and closing an edit after a change writes the
// file back. The rules without widgets are in tooltables/MainToolTableRows.h.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "tooltables/MainToolTableRows.h"
#include "tooltables/ToolRecords.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;

namespace meridal {
class ToolTableRowsModel;
class ToolTableHeaderView;
} // namespace meridal

class TFormToolTable : public QDialog {
public:
    // mode: 0 edits the table; any other value picks a tool under the filter
    // of ToolTableFilter(mode). tool (may be null): the caller's tool, whose
    // best-matching row opens current. file: null for the main tool table.
    // limit: inches, for the small-drills filter only.
    TFormToolTable(QWidget* owner, int32_t mode, const MAIN_TOOL_TABLE_STRUCT* tool,
                   const char* file, double limit);
    ~TFormToolTable() override;

    QTableView* DrawGrid = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxOperation = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxToolTip = nullptr;
    QLineEdit* EditComment = nullptr;
    QPushButton* SpeedButtonAdd = nullptr;
    QPushButton* SpeedButtonDel = nullptr;
    QPushButton* SpeedButtonSelect = nullptr;

    void SpeedButtonAddClick();
    void SpeedButtonDelClick();
    void SpeedButtonSelectClick();
    // Loads and lays the editors over the current row; reposition: only
    // their places change unless another row became current.
    void DrawGridClick(bool reposition = false);
    void DrawGridDblClick();
    // A press on a header column: the current sort column toggles the
    // direction, then the rows are sorted (columns 1 to 6 only).
    void HeaderPressed(int32_t column);
    // The diameter text of a tool row (1-based), as its cell and box show it.
    std::string GetComboBoxDiameter_Str(int32_t row) const;
    // Reads the diameter box back into the row.
    void GetComboBoxDiameter(int32_t row);

    // The current tool row, 1-based; 0 when none.
    int32_t CurrentRow() const;
    void SetCurrentRow(int32_t row);
    int32_t RowCount() const { return static_cast<int32_t>(rows_.size()); }
    const MAIN_TOOL_TABLE_STRUCT& Row(int32_t row) const { return rows_[static_cast<size_t>(row - 1)]; }
    int32_t Changes() const { return changes_; }
    bool SelectionMode() const { return selecting_; }
    int32_t SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }
    // After closing: whether a tool was picked, and which.
    bool Selected() const { return selected_; }
    const MAIN_TOOL_TABLE_STRUCT& Selection() const { return selection_; }

    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadRows();
    void Sort(bool counts);
    void UpdateButtons();
    void HideEditors();
    void LoadEditors(int32_t row);
    void FillOperations(int32_t row);
    void Edited(int32_t column);
    void SwitchToEditMode(bool keepSelect);
    void AppendRow();
    void RowsReset();

    std::vector<MAIN_TOOL_TABLE_STRUCT> rows_;
    std::vector<MAIN_TOOL_TABLE_STRUCT> hidden_;
    std::vector<meridal::ToolFileSection> beyond_;
    std::string file_;
    int32_t mode_ = 0;
    int32_t filter_ = 0;
    bool selecting_ = false;
    bool editInSelect_ = false;
    double limit_ = 0;
    int32_t changes_ = 0;
    int32_t sortColumn_ = 2;
    bool sortDescending_ = false;
    bool sortPressed_ = false;
    int32_t lastEdited_ = -1;
    MAIN_TOOL_TABLE_STRUCT selection_{};
    bool selected_ = false;
    bool constructing_ = true;
    bool loading_ = false;
    meridal::ToolTableRowsModel* model_ = nullptr;
    meridal::ToolTableHeaderView* header_ = nullptr;
};

// The dialog while it is open; null otherwise.
extern TFormToolTable* FormToolTable;

// Opens the tool table modally (see TFormToolTable for the arguments).
// True when a tool was picked and copied into *tool (when given); otherwise
// true exactly when mode is 0. Callers: the Setup menu's "Tool Table" (mode
// 0), and every tool dialog that picks a tool (mode = its filter, with
// kToolTableEditInSelect when the user may edit from there).
bool ShowToolTable(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool,
                   const char* file = nullptr, double limit = 0);

namespace meridal {
// The main tool table as the dialogs of this folder open it to pick a tool:
// ShowToolTableSelectHook() when installed (tests put a stub there),
// otherwise ShowToolTable on the main table.
bool PickFromToolTable(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool);
} // namespace meridal
