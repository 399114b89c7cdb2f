#pragma once
// "ATC Control Panel": the tool-changer panel. Its holder operations do
// nothing in this system (tool changes are manual); what works is the list
// of project tools with its value editors laid over the selected row, the
// unit captions, the changer options and the emergency stop.
//
// Thread safety: user-interface thread only; modal.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QWidget;

class TFormControlATC : public QDialog {
public:
    explicit TFormControlATC(QWidget* owner);
    ~TFormControlATC() override;

    QListWidget* ListBoxToolHolders = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* PanelBottom = nullptr;
    QListWidget* ListBoxProjectTools = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxPeckStep = nullptr;
    QComboBox* ComboBoxPenetrationDepth = nullptr;
    QLabel* TntLabelSpeedRPM = nullptr;
    QLabel* TntLabelPenetrationDepth = nullptr;
    QLabel* TntLabelFeedRate = nullptr;
    QLabel* TntLabelPlungeRate = nullptr;
    QLabel* TntLabelPeckStep = nullptr;
    QLabel* TntLabelToolLife = nullptr;
    QCheckBox* TntCheckBoxOptimizeATC = nullptr;
    QCheckBox* TntCheckBoxAutoSetupPenetrationDepth = nullptr;
    QCheckBox* TntCheckBoxManualDepthControl = nullptr;
    QCheckBox* TntCheckBoxBrokenToolDetector = nullptr;
    QCheckBox* TntCheckBoxReplaceWornTools = nullptr;
    QPushButton* TntSpeedButtonProjectTools = nullptr;
    QPushButton* TntSpeedButtonEmStop = nullptr;
    QPushButton* TntSpeedButtonCheckAll = nullptr;
    QPushButton* TntSpeedButtonClose = nullptr;

    void UpdateLabels();
    void TntSpeedButtonProjectToolsClick();
    void TntSpeedButtonEmStopClick();
    void MoveComboBoxPenetrationDepth(bool focus);
    // The split ratio in force (bottom panel height / form height).
    double SplitRatio() const { return split_; }
    void SetAlphaBlend(int value);
    bool confirmed = false;

    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowToolValues();
    void StoreShownTool();
    uint32_t shownId_ = 0;
    QString loaded_[4];
    double split_ = 0.5;
    bool closed_ = false;
};

extern TFormControlATC* FormControlATC;

// Stops the spindle and shows the panel modally; true when confirmed.
bool ShowFormControlATC(QWidget* owner);
bool IsFormControlATC();
void CloseFormControlATC();

namespace meridal {
// The bottom panel's share of the panel's height, kept within 0.2 .. 0.8
// (NaN and other damage give the middle).
double ClampAtcSplit(double ratio);
} // namespace meridal
