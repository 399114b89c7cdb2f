#pragma once
// TFormCloning, "Panelization": lays out copies of the selection as a panel
// of a given size ("PCB Panel") or as a number of copies ("Number of
// copies"), with fiducial marks and holes around the grid. One Apply may
// stand at a time; Undo takes the whole panel back through its one record,
// and Close groups the panel when "Create new group" is ticked.
//
// Threads: main thread only.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editing/Cloning.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;
class TGerberView;

namespace meridal {
struct CLONING_DIALOG_HOOKS {
    // The main window stays disabled while an Apply stands.
    std::function<void(bool enable)> enableMainWindow;
};
CLONING_DIALOG_HOOKS& CloningDialogHooks();
} // namespace meridal

class TFormCloning : public QDialog {
public:
    explicit TFormCloning(QWidget* owner);
    ~TFormCloning() override;

    // The request as the edits now stand; false (request invalid) while the
    // dialog is being built.
    bool GetCOS(CLONING_OBJECT_STRUCT& request);
    void UpdateButtonStatus();
    void UpdateOffsetXY(int bits);
    void Apply();
    void Undo();
    // Fills the target list from folder; the number of entries.
    int FillTargetFiles(const std::string& folder, const char* pattern, const char* selectName);
    std::string GetTargetFileName() const;
    bool LoadTargetGerber(const std::string& path);
    void FreeTargetGerber();
    bool Changed() const { return actions_ > 0; }

    QTabWidget* PageControl = nullptr;
    QWidget* TabSheetPanelMode = nullptr;
    QWidget* TabSheetNumberMode = nullptr;
    QLineEdit* EditPanelSizeX = nullptr;
    QLineEdit* EditPanelSizeY = nullptr;
    QLineEdit* EditSpaceX = nullptr;
    QLineEdit* EditSpaceY = nullptr;
    QLineEdit* EditNx = nullptr;
    QLineEdit* EditNy = nullptr;
    QLineEdit* EditDistanceX = nullptr;
    QLineEdit* EditDistanceY = nullptr;
    QLineEdit* EditOffsetX = nullptr;
    QLineEdit* EditOffsetY = nullptr;
    QLineEdit* EditFiducialOffsetX = nullptr;
    QLineEdit* EditFiducialOffsetY = nullptr;
    QLineEdit* EditFiducialHoleOffsetX = nullptr;
    QLineEdit* EditFiducialHoleOffsetY = nullptr;
    QLineEdit* EditHoleDiameter = nullptr;
    QCheckBox* CheckBoxCenterPanel = nullptr;
    QCheckBox* CheckBoxCreateGroup = nullptr;
    QCheckBox* CheckBoxFiducialMarks = nullptr;
    QCheckBox* CheckBoxFiducialHoles = nullptr;
    QComboBox* ComboBoxTarget = nullptr;
    QLabel* PaintBoxTargetView = nullptr;
    QLabel* TntLabelInfo1 = nullptr;
    QLabel* TntLabelInfoObjects = nullptr;
    QToolButton* TntSpeedButtonApply = nullptr;
    QToolButton* TntSpeedButtonUndo = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;

protected:
    void done(int result) override;

private:
    double Read(const QLineEdit* edit) const;
    void Show(QLineEdit* edit, double inches) const;
    void DistanceChanged(int axis);
    void RepaintTarget();

    bool constructing_ = true;
    int applies_ = 0;
    int actions_ = 0;
    double objWidth_ = 1, objHeight_ = 1;
    DOUBLE_MINMAX_STRUCT extents_;
    int32_t selected_ = 0;
    std::vector<CNCObj*> outside_;
    std::string folder_;
    std::string targetPath_;
    std::unique_ptr<TGerberView> target_;
};

// Runs a request with the progress window held back; false without a desk.
bool FormCNC_CloneSelectedObjects(const CLONING_OBJECT_STRUCT& request);
// Opens the dialog modally; true when Apply or Undo was used. A second call
// while one is open closes that one and answers false.
bool ShowFormCloning(QWidget* owner);
