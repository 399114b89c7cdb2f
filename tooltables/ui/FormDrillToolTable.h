#pragma once
// "Drill Tool Table": one row per hole diameter of the work area and the tool
// that machines it (a drill bit, a router, or a V tool on countersink rows),
// edited in place; the default drill router is chosen and applied here, the
// table reset, and the marking drill set up. The dialog edits a private copy
// of ArrayDrillToolTable and writes it back when it closes after a change;
// it has no Cancel, so every edit made stays.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>
#include <functional>

#include <QDialog>

#include "tooltables/ToolRecords.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class Tarray;

namespace meridal {
class DrillRowsModel;

struct DRILL_TOOL_TABLE_DIALOG_HOOKS {
    // The marking drill's single-tool dialog; empty: nothing opens.
    std::function<bool(QWidget* parent)> spotDrillSetup;
};
DRILL_TOOL_TABLE_DIALOG_HOOKS& DrillToolTableDialogHooks();
} // namespace meridal

class TFormDrillToolTable : public QDialog {
public:
    explicit TFormDrillToolTable(QWidget* owner);
    ~TFormDrillToolTable() override;

    QTableView* DrawGrid = nullptr;
    QToolButton* TntSpeedButtonSelect = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxFrezenk = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QLineEdit* EditComment = nullptr;
    QLineEdit* EditZ = nullptr;
    QPushButton* TntSpeedButtonApply = nullptr;
    QPushButton* TntSpeedButtonDefaultDrillRouter = nullptr;
    QPushButton* TntSpeedButtonResetDrillTools = nullptr;
    QPushButton* TntSpeedButtonToolTable = nullptr;
    QLabel* TntLabel1 = nullptr;
    QLabel* TntLabelDefaultRouter = nullptr;
    QWidget* PaintBoxDefRouter = nullptr;
    QCheckBox* TntCheckBoxSpotDrill = nullptr;
    QPushButton* TntSpeedButtonSpotDrill = nullptr;
    QLabel* TntLabelSpotDrillInfo = nullptr;
    QWidget* PaintBoxSpotDrill = nullptr;

    // The editors for the current row: reposition only moves them unless
    // another row became current; openToolTable picks a tool for the row
    // when the current column is 0.
    void DrawGridClick_Ex(bool reposition, bool openToolTable);
    void TntSpeedButtonDefaultDrillRouterClick();
    void TntSpeedButtonApplyClick();
    void TntSpeedButtonResetDrillToolsClick();
    void TntSpeedButtonSpotDrillClick();
    void TntSpeedButtonToolTableClick();
    void UpdateButtons();

    int32_t RowCount() const;                // tool rows
    const DRILL_TOOL_INFO& Row(int32_t row) const; // 1-based
    int32_t CurrentRow() const;              // 1-based; 0 none
    void SetCurrentRow(int32_t row);
    int32_t Changes() const { return changes_; }
    int32_t ColumnCount() const { return columns_; }

    void done(int r) override;

private:
    DRILL_TOOL_INFO& EditedRow();
    void HideEditors();
    void LoadEditors(int32_t row);
    void Edited(int32_t column);
    bool ChooseTool(int32_t row);
    void RowChanged(int32_t row);

    Tarray* rows_ = nullptr;
    meridal::DrillRowsModel* model_ = nullptr;
    int32_t columns_ = 8;
    int32_t lastEdited_ = -1;
    int32_t changes_ = 0;
    bool loading_ = false;
    bool busy_ = false;
};

extern TFormDrillToolTable* FormDrillToolTable;

// Opens the drill tool table modally (the main window passes mode 0 and no
// record). True, once the dialog could be made; the caller then rebuilds
// its drill tool information.
bool ShowDrillToolTable(QWidget* owner, int32_t mode, void* record);
