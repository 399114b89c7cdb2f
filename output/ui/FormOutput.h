#pragma once
// The modal "G-Code & HPGL Export" dialog: per project tool the depth, speed,
// feed, plunge rate and tool number; the folder, name, extension and units
// of the program files; the configuration profile; an extra X/Y offset of
// the whole job. Export stores all of it in the settings; the caller then
// writes the programs. The dialog generates the programs when it opens, so
// that each tool shows the T number they write for it.
//
// Thread safety: user-interface thread only.

#include <cstdint>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

class TFormOutput : public QDialog {
public:
    explicit TFormOutput(QWidget* owner);
    ~TFormOutput() override;

    // True once Export succeeded.
    bool Result() const { return result_; }

    void CheckBoxUseCurrentProjectNameClick();
    void EditPathChange();
    void TntSpeedButtonSelectFolderClick();
    void UpdateButtonState(bool force);
    void MoveComboBoxPenetrationDepth(bool selectionChanged);
    void TntSpeedButtonToolSetupClick();
    void TntSpeedButtonExportClick();
    void TntSpeedButtonSKIPClick();
    // The tool whose values the combo boxes show (0: none).
    uint32_t ShownToolID() const { return shownId_; }

    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void SetUnitLabels();
    void FillProfiles();
    void ProfileChosen(int index);
    void StoreShownTool();
    void HideToolCombos();
    void RefillToolCombos(uint32_t id);
    void ShowToolValues(uint32_t id);

    bool result_ = false;
    uint32_t shownId_ = 0;
    // What the combos showed when the shown tool was loaded (tool number;
    // depth, speed, plunge rate, feed rate). Only a value whose text the user
    // changed is stored back, so browsing the rows changes no tool.
    QString loadedToolNumber_;
    QString loadedTexts_[4];
    int shownTopRow_ = -1;

    QTabWidget* PageControl = nullptr;
    QLineEdit* EditPath = nullptr;
    QPushButton* TntSpeedButtonSelectFolder = nullptr;
    QLineEdit* EditName = nullptr;
    QCheckBox* CheckBoxUseCurrentProjectName = nullptr;
    QComboBox* ComboBoxExt = nullptr;
    QComboBox* TntComboBoxUnits = nullptr;
    QComboBox* TntComboBoxUnitsHPGL = nullptr;
    QComboBox* TntComboBoxExcellon2 = nullptr;
    QComboBox* ComboBoxProfile = nullptr;
    QCheckBox* TntCheckBoxSaveProfileSettings = nullptr;
    QCheckBox* TntCheckBoxAutoSetupPenetrationDepth = nullptr;
    QCheckBox* TntCheckBoxCNCSimulator = nullptr;
    QCheckBox* TntCheckBoxOpenDestinationFolder = nullptr;
    QLabel* LabelOriginX = nullptr;
    QLabel* LabelOriginY = nullptr;
    QLineEdit* EditOriginX = nullptr;
    QLineEdit* EditOriginY = nullptr;
    QLabel* TntLabelSpeed = nullptr;
    QLabel* TntLabelDepth = nullptr;
    QLabel* TntLabelFeed = nullptr;
    QLabel* TntLabelPlunge = nullptr;
    QLabel* TntLabelPeckStep = nullptr;
    QListWidget* ListBoxProjectTools = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxToolID = nullptr;
    QComboBox* ComboBoxPenetrationDepth = nullptr;
    QComboBox* ComboBoxPeckStep = nullptr;
    QPushButton* TntSpeedButtonToolSetup = nullptr;
    QPushButton* TntSpeedButtonExport = nullptr;
    QPushButton* TntSpeedButtonSKIP = nullptr;
};

// Shows the dialog modally (counted as an open pop-up); true only when
// Export succeeded.
bool ShowFormOutput(QWidget* owner);
// Closes the open dialog, if any (as Cancel).
void CloseFormOutput();
// The dialog while it is open, else null.
TFormOutput* GetFormOutput();

// The HPGL lists in a combo box (see output/OutputSettings.h for the rules).
void Fill_HPGL_Res(QComboBox* box, double units);
double Get_HPGL_Res(QComboBox* box, double fallback);
void Fill_HPGL_Drill_Format(QComboBox* box, uint32_t flags);
uint32_t Get_HPGL_Drill_Format(QComboBox* box, uint32_t fallback);

// Opens a folder in the desktop's file manager; true on success.
bool OpenFolder(const char* folder);

namespace meridal {
// Installs the dialog and its export values into the machine panel's CNC
// button, the project-tool list's hooks and the settings rows (start-up).
void InstallFormOutput();
} // namespace meridal
