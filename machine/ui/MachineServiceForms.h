#pragma once
// Service windows of the machine that no command, message or other window
// leads to in this system: the cabinet test, the calibration-data progress,
// the maintenance counter, the "machine not found" box, the stepper-drive
// set-up with its settings frames, and the drive status lines the main
// window keeps hidden. They exist so that their names and their little
// behaviour are there; every drive and calibration handler does nothing.
//
// Thread safety: user-interface thread only.

#include <string>

#include <QDialog>
#include <QFrame>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

extern bool fCabinetStateTest; // the cabinet test's open/close state

class TFormCabinet : public QDialog {
public:
    explicit TFormCabinet(QWidget* owner);
    QPushButton* TntSpeedButtonOpen = nullptr;
    void TntSpeedButtonOpenClick();
};
void ShowFormCabinet(QWidget* owner);

class TFormCalDataProgress : public QDialog {
public:
    explicit TFormCalDataProgress(QWidget* owner);
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* TntSpeedButtonCancel = nullptr;
    void SetProgress(int percent); // above 100 shows 100
    bool cancelled = false;
};
TFormCalDataProgress* ShowFormCalDataProgress(QWidget* owner);
void CloseFormCalDataProgress();

class TFormMachineMaintenance : public QDialog {
public:
    explicit TFormMachineMaintenance(QWidget* owner);
};
void ShowFormMachineMaintenance(QWidget* owner);
void CloseFormMachineMaintenance();
std::string GetMachineMaintenanceString();
std::string GetMachineMaintenanceShortString();

class TFormMachinePortMsg : public QDialog {
public:
    TFormMachinePortMsg(QWidget* owner, const std::string& machine, int port);
    QLabel* TntLabelMessage = nullptr;
    QPushButton* TntSpeedButtonAutoDetect = nullptr;
};
// "%s not found on COM%i!" with a warning beep.
std::string MachineNotFoundText(const std::string& machine, int port);
void MachineNotFoundMessageBox(QWidget* owner, const std::string& machine, int port);

class TFrameVeZEvedadSettings : public QFrame {
public:
    TFrameVeZEvedadSettings(QWidget* parent, char axis);
    QComboBox* ComboBoxMicroSteps = nullptr;
};
void FillComboBoxMicroSteps(QComboBox* box);
void SetComboBoxMicroSteps(QComboBox* box, int steps);
int GetComboBoxMicroSteps(QComboBox* box); // 0 when the text is no listed value
std::string GetMicroStepString(int steps);

class TFormVeZEvedadSetup : public QDialog {
public:
    explicit TFormVeZEvedadSetup(QWidget* owner);
    TFrameVeZEvedadSettings* Frames[4] = {};
    QPushButton* TntSpeedButtonStop = nullptr;
    void UpdateStopButton();
};
void ShowFormVeZEvedadSetup(QWidget* owner);

// One drive's status line inside a frame of the main window.
class TFrameVeZEvedad {
public:
    TFrameVeZEvedad(QFrame* frame, char axis);
    void SetValues() {}
    QLabel* LabelAxis = nullptr;
    char axis;
};
// Binds the main window's drive frames to X, Y, Z and (with four drives) A.
void InitDriveFrames(QFrame* x, QFrame* y, QFrame* z, QFrame* a, int drives);
TFrameVeZEvedad* GetDriveFrame(int index); // 0..3, null when unbound

double GetSpindlePower();
bool Is_DC4080_Mode_Ex();
// The depth-control mode status of the main window: nothing shows it.
void FormCNC_UpdateDepthControlModeStatus();
