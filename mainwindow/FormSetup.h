#pragma once
// The settings dialog: a page list at the left (icon and caption, the page's
// stack at the right, no tabs). Opening copies the process-wide settings into
// the controls; closing, by any means, copies them back (there is no Cancel).
// The machine page is built, filled and read back but never shown.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <QComboBox>
#include <QDialog>
#include <QSize>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QWidget;

// The G-code options the writers own.
struct GCODE_OPTIONS {
    bool modalX = true, modalY = true, modalZ = true, modalF = true, modalG = true;
    bool includeN = true;
    int32_t stepN = 1;
};

// The primary screen's size in pixels (empty without a screen).
QSize PrimaryScreenSize();
int32_t SetupProcessorCount(); // GetNumProcessors_Ex

// What the dialog reaches outside the main window's library; the first two
// start as the machine's own answers (tests replace them), the others are
// installed at start-up.
struct FormSetupHooks {
    std::function<QSize()> screenSize = PrimaryScreenSize;
    std::function<int32_t()> processorCount = SetupProcessorCount;
    std::function<void(QComboBox*)> fillSpindleList;
    std::function<void(int32_t zSteps)> updateToolChangeScript; // the built-in script's lines
    std::function<void()> installToolChangeScript;              // the machine rereads its script
    std::function<void()> setAcceleration;                      // CNCMachineSetAcceleration
    std::function<GCODE_OPTIONS()> getGCodeOptions;
    std::function<void(const GCODE_OPTIONS&)> setGCodeOptions;
    // After the dialog closed: tool summaries, tool changer, text info.
    std::function<void()> refreshAfterSetup;
    std::function<void()> invalidateAll; // main window, surface, panorama
    // Before a changed machine starts a new project: offers to save unsaved
    // work; false keeps the work and the old machine. Empty: go on.
    std::function<bool()> offerSaveChanges;
};
FormSetupHooks& GetFormSetupHooks();

namespace meridal {
class WebPageLabel;
}

// An editable colour choice: the colour and "Custom..." (a non-native colour
// dialog); colours are 0x00BBGGRR.
class TColorBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColorBox(QWidget* parent = nullptr);
    uint32_t Color() const { return color; }
    void SetColor(uint32_t c);
signals:
    void ColorChanged();

private:
    void Picked(int index);
    uint32_t color = 0;
    bool setting = false;
};

class TFormSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetup(QWidget* owner = nullptr);
    ~TFormSetup() override;

    // Dialog state.
    int32_t ColorsChanged = 0;
    TColorBox* ColorBoxes[100] = {};
    QLabel* ColorLabels[100] = {};
    int32_t ColorCount = 0;
    bool Filling = false;
    double NewDeskWidth = 0, NewDeskHeight = 0, NewDeskZ = 0; // inches
    double NewResolution = 0;                                 // steps per inch
    bool MachineChanged = false;
    bool LabelUnitsPending = true;
    int32_t KinematicsChanged = 0;

    // Frame.
    QListWidget* TntListBoxSetup = nullptr;
    QStackedWidget* PageControl = nullptr;
    QWidget* TabSheetDisplay = nullptr;
    QWidget* TabSheetGCode = nullptr;
    QWidget* TabSheetPCBRoute = nullptr;
    QWidget* TabSheetSysInfo = nullptr;
    QWidget* TabSheetCNC = nullptr;

    // Display.
    QLineEdit* EditScreenDPI = nullptr;
    QComboBox* ComboBoxScreenDPI = nullptr;
    QComboBox* ComboBoxSkin = nullptr;
    QComboBox* ComboBoxColorProfiles = nullptr;
    QToolButton* TntSpeedButtonDefColors = nullptr;

    // G-code.
    QComboBox* TntComboBoxGCodeUnits = nullptr;
    QCheckBox* TntCheckBoxShowRunTime = nullptr;
    QCheckBox* TntCheckBoxModalX = nullptr;
    QCheckBox* TntCheckBoxModalY = nullptr;
    QCheckBox* TntCheckBoxModalZ = nullptr;
    QCheckBox* TntCheckBoxModalF = nullptr;
    QCheckBox* TntCheckBoxModalG = nullptr;
    QCheckBox* TntCheckBoxN = nullptr;
    QLabel* TntLabelStepN = nullptr;
    QSpinBox* TntUpDownStepN = nullptr;
    QRadioButton* TntRadioButtonArcR = nullptr;
    QRadioButton* TntRadioButtonArcIJ = nullptr;
    QGroupBox* TntGroupBoxOrigin = nullptr;
    QLineEdit* EditOriginX = nullptr;
    QLineEdit* EditOriginY = nullptr;
    QLabel* TntLabelOriginX = nullptr;
    QLabel* TntLabelOriginY = nullptr;

    // Board jobs, in the order route, rubout, cut, stencil, drill.
    struct JOB_CONTROLS {
        int job = 0; // 0 route, 1 drill, 2 cut, 3 rubout, 4 stencil
        QComboBox *depth = nullptr, *rapid = nullptr, *penetration = nullptr, *spindle = nullptr,
                  *feed = nullptr, *plunge = nullptr, *peckStep = nullptr;
        QCheckBox* peck = nullptr;
        QLabel *depthLabel = nullptr, *rapidLabel = nullptr, *penetrationLabel = nullptr,
               *feedLabel = nullptr, *plungeLabel = nullptr, *peckStepLabel = nullptr;
    };
    JOB_CONTROLS Jobs[5];
    QComboBox* ComboBoxRapidHeight = nullptr;
    QLabel* TntLabelRapidHeight = nullptr;
    QComboBox* ComboBoxConfigProfiles = nullptr;
    QToolButton* TntSpeedButtonDefaultConfig = nullptr;
    QComboBox* ComboBoxStencilThickness = nullptr;
    QLabel* TntLabelStencilThickness = nullptr;
    QComboBox* ComboBoxDrillLayer = nullptr;
    QComboBox* ComboBoxDrillDWELL = nullptr;
    QLabel* TntLabelDrillDWELL = nullptr;
    QComboBox* ComboBoxPeckDrillMode = nullptr;

    // System information.
    QLabel* ImageMerid = nullptr;   // opens the web page
    QLabel* ImageMachine = nullptr; // the same; hidden without its picture
    meridal::WebPageLabel* LabelWeb = nullptr;     // the web address, opens it
    QLabel* LabelVersion = nullptr;
    QLabel* LabelFirmware = nullptr;
    QLabel* LabelRelease = nullptr;
    QPlainTextEdit* MemoSysInfo = nullptr;
    QWidget* PanelMultithreading = nullptr;
    QComboBox* ComboBoxMaxThreads = nullptr;
    QLineEdit* EditSysCommand = nullptr;

    // Machine (hidden page).
    QComboBox *TntComboBoxSizeX = nullptr, *TntComboBoxSizeY = nullptr,
              *TntComboBoxSizeZ = nullptr, *TntComboBoxResolution = nullptr;
    QComboBox *TntComboBoxACC = nullptr, *TntComboBoxStartSPS = nullptr,
              *TntComboBoxMaxSPS = nullptr;
    QComboBox *TntComboBoxHomePosX = nullptr, *TntComboBoxHomePosY = nullptr,
              *TntComboBoxHomePosZ = nullptr;
    QComboBox *TntComboBoxHomeSpeed = nullptr, *TntComboBoxHomeTraverseSpeed = nullptr,
              *TntComboBoxJogSpeed = nullptr;
    QPlainTextEdit* MemoHeaderG = nullptr;
    QPlainTextEdit* MemoFooterG = nullptr;
    QPlainTextEdit* MemoToolChangeScript = nullptr;
    QToolButton* TntSpeedButtonDefaultHeaderG = nullptr;
    QToolButton* TntSpeedButtonDefaultFooterG = nullptr;
    QToolButton* TntSpeedButtonlToolChangeScriptDefault = nullptr;
    QCheckBox* TntCheckBoxPowerOptionDisableSleep = nullptr;
    QCheckBox* TntCheckBoxPowerOptionDisableRestart = nullptr;
    QCheckBox* TntCheckBoxPowerOptionDisplayAlwaysOn = nullptr;
    QCheckBox* TntCheckBoxPowerOptionScreensaverAlwaysOff = nullptr;
    QCheckBox* TntCheckBoxDepthLimiter = nullptr;
    QCheckBox* TntCheckBoxContactPadTest = nullptr;
    // Features this build leaves out: built disabled (some hidden), storing
    // nothing.
    QCheckBox* TntCheckBoxDisabledDepthControl = nullptr;
    QCheckBox* TntCheckBoxManualVacuumControl = nullptr;
    QCheckBox* TntCheckBoxManualVacuumControlAutoON = nullptr;
    QLabel* TntLabelVacuumAutoOFF = nullptr;
    QComboBox* ComboBoxVacuumAutoOFF = nullptr;
    QCheckBox* TntCheckBoxCamera = nullptr;
    QLabel* LabelVideoFormats = nullptr;
    QComboBox* ComboBoxVideoFormats = nullptr;
    QComboBox* ComboBoxVideoCamera = nullptr;
    QCheckBox* TntCheckBoxEnableNetworkAPI = nullptr;
    QCheckBox* TntCheckBoxEnableModBus = nullptr;

    // Operations.
    void UpdateInfo();
    void UpdateTntListBoxSetupSelection();
    // Gives the keyboard to the active page when it can take it.
    void RemoveFocusTntListBoxSetup();
    void SetSysInfo();
    void FillComboBoxScreenDPI();
    void GetPCBCNCSettings();
    void SetPCBCNCSettings();
    void SetRapidHeight();
    void UpdateDrillPeckMode();
    void SetMachineSettings();
    void GetMachineSettings();
    void SetKinematics();
    void GetKinematics();
    void SetMemoToolChangeScript(int32_t zSteps);
    void FillConfigProfiles();
    void FillColorProfiles();
    void FillColorMap();
    void ComboBoxConfigProfilesChange();
    void ComboBoxColorProfilesSelect();
    void TntSpeedButtonDefaultConfigClick();
    void TntSpeedButtonDefColorsClick();
    void ComboBoxSkinChange();
    bool ExecSysCommand(std::string& text, bool messages);
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildDisplayPage();
    void BuildGCodePage();
    void BuildJobPage();
    void BuildSysInfoPage();
    void BuildMachinePage();
    void BuildLeftOutControls(QGridLayout* grid, int& row);
    void ShowAcceleration();
    bool closed = false;
};

extern TFormSetup* FormSetup;

// The Setup button and "Settings..." item: shows the dialog modally, then
// applies a machine change and refreshes what depends on the settings.
void TntSpeedButtonSetupClick(QWidget* owner);
