#pragma once
// The main window: built once by the program entry, it creates every module in
// a fixed order, answers the numbered messages of all threads, runs the 50 ms
// heartbeat and closes the program in order. Controls carry their given names
// as object names; the desk, button and status-bar code refine them.
//
// Thread safety: main thread only; other threads use FormCNC_PostMessage.

#include <cstdint>
#include <memory>
#include <vector>

#include <QMainWindow>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLocalServer;
class QTimer;
class QToolButton;
class Tarray;
class TFIFOClass;

class TFormCNC : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormCNC(QWidget* owner = nullptr);
    ~TFormCNC() override;

    // Controls named by the construction and the heartbeat.
    QWidget* PanelPaint = nullptr;
    QWidget* PanelTTY = nullptr;
    QWidget* PanelNC_L = nullptr;
    QWidget* PanelFIFO = nullptr;
    QWidget* PanelPanorame = nullptr;
    QWidget* PaintBoxPanorame = nullptr;
    QWidget* PaintBoxStatInfo = nullptr;
    QWidget* PaintBoxServiceLights = nullptr;
    QWidget* PanelTools_R = nullptr;
    QWidget* PanelVeZEvedad = nullptr;
    QFrame* FrameVeZEvedadX = nullptr;
    QFrame* FrameVeZEvedadY = nullptr;
    QFrame* FrameVeZEvedadZ = nullptr;
    QFrame* FrameVeZEvedadA = nullptr;
    QWidget* PanelVideoButtons = nullptr;
    QWidget* PanelMessage = nullptr;
    QWidget* PanelZeVAvazovDataUser = nullptr;
    QWidget* PanelZeVAvazovData = nullptr;
    QLabel* LabelCurrentRealRPM = nullptr;
    QComboBox* ComboBoxView1 = nullptr;
    QComboBox* ComboBoxView2 = nullptr;
    QToolButton* TntSpeedButtonCNCMachine = nullptr;
    QToolButton* TntSpeedButtonControlATC = nullptr;
    QToolButton* TntSpeedButtonToolsATC = nullptr;
    QToolButton* TntSpeedButtonChaseCamera = nullptr;
    QToolButton* TntSpeedButtonCameraInView = nullptr;
    QToolButton* TntSpeedButtonOpenProject = nullptr;
    QToolButton* TntSpeedButtonImportProject = nullptr;
    QToolButton* TntSpeedButtonSaveAsProject = nullptr;
    QToolButton* TntSpeedButtonDispenserSetup = nullptr;
    QToolButton* TntSpeedButtonCalc = nullptr;
    QCheckBox* TntCheckBoxDebugInfo = nullptr;
    QAction* CNC1 = nullptr;
    QAction* Language1 = nullptr;
    QTimer* Timer1 = nullptr;          // the 50 ms heartbeat
    QWidget* fmPaint = nullptr;        // the drawing surface inside PanelPaint
    std::vector<QLabel*> StatusPanels; // status bar panels 0..7

    // State set by the construction.
    int32_t current_draw_mode = -1;
    int32_t PaintBoxPanorameWidth = 0;
    double initialZoom = 0; // working dots per screen pixel
    int32_t activeSkin = -1;
    bool startMaximized = true;
    uint32_t dwStartTimeLogo = 0; // __GetTime units
    uint32_t dwTimeCheckMeridPrinter = 0;
    bool fEnableMeridPrinter = false;
    bool fFirstShow = true;

    // Members that later parts fill (empty for now).
    void UpdateButtonStatus(bool all);
    void UpdateCNCButtonStatus();
    void SetStatusBarVersion();
    void SetStatusBarTargetDPI();
    void SetConfigProfile(const char* name); // status bar panel 5
    int ComboBoxView2FindIndex();
    void SelectSkin(int index);

    // Activation: while the window is disabled (a long computation runs) the
    // progress window comes to the top.
    void FormActivate();
    void FormDeactivate();
    // Menu commands that only open another window (or nothing yet).
    void Calculator1Click();
    void AboutMerid1Click();
    void Setup2Click();
    void CheckforUpdates1Click();
    void VeZEvedadsSetup1Click();
    void ZaZAVSetup1Click();

    // The close event's two halves.
    bool FormCloseQuery();
    void FormClose();

    // One heartbeat tick (the timer's slot; tests call it).
    void Timer1Timer();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void Construct();
    void InitDeskDrawInfo();
    void StartInstanceServer();
    void ServeInstanceClient();
    void ReleaseModules();
    void ApplyDeskColour();

    QLocalServer* instanceServer_ = nullptr;
    bool closed_ = false;
};

extern TFormCNC* FormCNC;
extern Tarray* ArrayDrillToolTable; // drill tools, 512-byte items
extern TFIFOClass* fifo_Pixel3D;    // spindle path, 12-byte records

TFormCNC* GetFormCNC();
// The main window as the owner of boxes and clipboard work; null without one.
void* GetHandleFormCNC();
// Copies a file of the program folder into the data folder; with onlyIfMissing
// an existing target stays. False (logged) when the source is missing or the
// copy fails.
bool CopyFileFromApplicationToWorkFolder_Ex(const char* name, bool onlyIfMissing);
// Enables or disables the main window's contents; false without a main window.
bool EnableFormCNC(bool enable);
bool InstallDrillToolTable();
bool Install_fifo_Pixel3D();
void UnInstall_fifo_Pixel3D();
