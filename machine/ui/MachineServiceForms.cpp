/*
 * Builds the machine's small service dialogs and the axis frames of the main window. The modal
 * dialogs go through ShowModal, which creates, runs and deletes them, while the calibration
 * progress window is modeless and stays reachable through calDataProgress until it is closed. The
 * microstep helpers translate between step counts and box texts with one shared table.
 * InitDriveFrames fills driveFrames, from which GetDriveFrame hands out the entries.
 */
#include "machine/ui/MachineServiceForms.h"

#include <array>
#include <cstdio>
#include <memory>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/DebugLog.h"
#include "foundation/Translate.h"
#include "machine/MachineCommand.h"
#include "machine/ProgramThread.h"
#include "appcore/Priority.h"
#include "foundation/ui/TranslateControls.h"

// Kept outside the dialog, so the state outlives it and the next dialog opens with the matching
// button text.
bool fCabinetStateTest = false;

namespace {

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Buttons in a QDialog are auto-default otherwise, and Enter would press one of them.
    b->setAutoDefault(false);
    return b;
}

// Passes the owner first and forwards the other arguments to the form's constructor. The pop-up
// count is raised for just as long as exec() runs. If the owner is destroyed meanwhile and takes
// the form with it, guard turns null and the delete does nothing.
template <typename Form, typename... Args> void ShowModal(QWidget* owner, Args&&... args) {
    auto* form = new Form(owner, std::forward<Args>(args)...);
    const QPointer<Form> guard(form);
    SetPopUpWindowCountPP();
    form->exec();
    SetPopUpWindowCountMM();
    delete guard.data();
}

// Turns null by itself when the window is destroyed, for example together with its owner, so the
// next show creates a new one.
QPointer<TFormCalDataProgress> calDataProgress;
QPointer<TFormMachineMaintenance> machineMaintenance;
// Indexed in the order X, Y, Z, A; an entry is null where the axis has no frame object.
std::array<std::unique_ptr<TFrameVeZEvedad>, 4> driveFrames;

// Both filling the box and reading it back use this table, so a step count missing here can be
// neither offered nor returned.
constexpr int kMicroSteps[] = {1, 2, 5, 10, 20, 25, 50, 100, 125, 250, 500};

} // namespace

TFormCabinet::TFormCabinet(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCabinet"));
    setWindowTitle(QStringLiteral("Cabinet"));
    auto* box = new QVBoxLayout(this);
    TntSpeedButtonOpen = Button(this, "TntSpeedButtonOpen", fCabinetStateTest ? "Close" : "Open");
    box->addWidget(TntSpeedButtonOpen);
    connect(TntSpeedButtonOpen, &QPushButton::clicked, this, [this] { TntSpeedButtonOpenClick(); });
    TranslateControls(this, true);
}

void TFormCabinet::TntSpeedButtonOpenClick() {
    fCabinetStateTest = !fCabinetStateTest;
    // The text names what the next click does, not the present state: true shows "Close".
    TntSpeedButtonOpen->setText(fCabinetStateTest ? QStringLiteral("Close")
                                                  : QStringLiteral("Open"));
}

void ShowFormCabinet(QWidget* owner) {
    ShowModal<TFormCabinet>(owner);
}

TFormCalDataProgress::TFormCalDataProgress(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormCalDataProgress"));
    setWindowTitle(QStringLiteral("Calibration data progress"));
    auto* box = new QVBoxLayout(this);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    TntSpeedButtonCancel = Button(this, "TntSpeedButtonCancel", "Cancel");
    box->addWidget(ProgressBar1);
    box->addWidget(TntSpeedButtonCancel);
    // The click only sets the flag and leaves the window open; the code that reports the progress
    // has to look at cancelled.
    connect(TntSpeedButtonCancel, &QPushButton::clicked, this, [this] { cancelled = true; });
    TranslateControls(this, true);
}

void TFormCalDataProgress::SetProgress(int percent) {
    // QProgressBar ignores a value outside its range, so 130 would leave the bar where it was.
    // Clamped, it shows 100.
    ProgressBar1->setValue(percent > 100 ? 100 : (percent < 0 ? 0 : percent));
}

TFormCalDataProgress* ShowFormCalDataProgress(QWidget* owner) {
    // An existing window is shown again, and owner is not used then. Unlike the modal dialogs this
    // returns at once, with a pointer that is valid only until the window is destroyed.
    if (!calDataProgress)
        calDataProgress = new TFormCalDataProgress(owner);
    calDataProgress->show();
    return calDataProgress;
}

void CloseFormCalDataProgress() {
    // Deleting null does nothing, so a call without an open window needs no check, and the pointer
    // clears itself.
    delete calDataProgress.data();
}

TFormMachineMaintenance::TFormMachineMaintenance(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormMachineMaintenance"));
    setWindowTitle(QStringLiteral("Machine Maintenance"));
    auto* grid = new QGridLayout(this);
    const char* axes[] = {"X", "Y", "Z"};
    const char* names[] = {"TntLabelMaxPathX", "TntLabelMaxPathY", "TntLabelMaxPathZ"};
    for (int i = 0; i < 3; ++i) {
        // One row per axis, with the caption in column 0 and a label without text in column 1; the
        // buttons follow in row 3.
        grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("Max path %1:").arg(
                                                              QLatin1String(axes[i])),
                                                          this),
                                          names[i]),
                        i, 0);
        grid->addWidget(new QLabel(this), i, 1);
    }
    QPushButton* ok = Button(this, "TntSpeedButtonOK", "OK");
    grid->addWidget(ok, 3, 0);
    grid->addWidget(Button(this, "TntSpeedButtonReset", "Reset"), 3, 1);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    TranslateControls(this, true);
}

void ShowFormMachineMaintenance(QWidget* owner) {
    ShowModal<TFormMachineMaintenance>(owner);
}

void CloseFormMachineMaintenance() {
    if (machineMaintenance)
        machineMaintenance->close();
}

std::string GetMachineMaintenanceString() {
    return {};
}
std::string GetMachineMaintenanceShortString() {
    return {};
}

std::string MachineNotFoundText(const std::string& machine, int port) {
    char buffer[256];
    // The values are passed by position, so a translation must also take the string first and the
    // integer second. With the default text, "ABC" and port 3 give "ABC not found on COM3!", and a
    // name is cut after 180 bytes to leave room for the rest in the buffer.
    const std::string format = GetTranslateText("[S593]", "%.180s not found on COM%i!");
    std::snprintf(buffer, sizeof buffer, format.c_str(), machine.c_str(), port);
    return buffer;
}

TFormMachinePortMsg::TFormMachinePortMsg(QWidget* owner, const std::string& machine, int port)
    : QDialog(owner) {
    setObjectName(QStringLiteral("FormMachinePortMsg"));
    setWindowTitle(QStringLiteral("Meridal -> Error !"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(meridal::WithName(new QLabel(QStringLiteral("Warning !"), this), "TntLabelWarning"));
    TntLabelMessage = new QLabel(QString::fromStdString(MachineNotFoundText(machine, port)), this);
    TntLabelMessage->setObjectName(QStringLiteral("TntLabelMessage"));
    box->addWidget(TntLabelMessage);
    auto* row = new QHBoxLayout;
    TntSpeedButtonAutoDetect = Button(this, "TntSpeedButtonAutoDetect", "Auto Detect");
    QPushButton* ok = Button(this, "TntSpeedButtonOK", "OK");
    row->addWidget(TntSpeedButtonAutoDetect);
    row->addWidget(ok);
    box->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    TranslateControls(this, true);
}

void MachineNotFoundMessageBox(QWidget* owner, const std::string& machine, int port) {
    // Sounds first, because ShowModal returns only after the dialog has been closed.
    __MessageBeep(0x30);
    ShowModal<TFormMachinePortMsg>(owner, machine, port);
}

TFrameVeZEvedadSettings::TFrameVeZEvedadSettings(QWidget* parent, char axis) : QFrame(parent) {
    setObjectName(QStringLiteral("FrameVeZEvedadSettings%1").arg(QChar(axis)));
    setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("VeZEvedad %1").arg(QChar(axis)), this), 0, 0, 1, 2);
    int row = 1;
    const std::pair<const char*, const char*> labels[] = {
        {"TntLabelIMax", "I max [A]:"},          {"TntLabelDACOffsetA", "DAC offset A:"},
        {"TntLabelDACOffsetB", "DAC offset B:"}, {"TntLabelIaCorrection", "Ia correction:"},
        {"TntLabelIbCorrection", "Ib correction:"}, {"TntLabelPowerDown", "Power down level:"}};
    for (const auto& [name, label] : labels) {
        grid->addWidget(meridal::WithName(new QLabel(QString::fromUtf8(label), this), name), row, 0);
        // The row advances only after caption and value share it: six entries from row 1 on leave
        // row 7 for the microsteps.
        grid->addWidget(new QLabel(this), row++, 1);
    }
    grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("Microsteps:"), this), "TntLabelMicrosteps"), row, 0);
    ComboBoxMicroSteps = new QComboBox(this);
    ComboBoxMicroSteps->setObjectName(QStringLiteral("ComboBoxMicroSteps"));
    FillComboBoxMicroSteps(ComboBoxMicroSteps);
    grid->addWidget(ComboBoxMicroSteps, row, 1);
    TranslateControls(this, true);
}

void FillComboBoxMicroSteps(QComboBox* box) {
    if (!box)
        return;
    box->clear();
    for (const int n : kMicroSteps)
        box->addItem(QString::fromStdString(GetMicroStepString(n)));
}

// A count that is not in the list, such as 3, makes findText return -1. That clears the selection,
// and GetComboBoxMicroSteps then reports 0.
void SetComboBoxMicroSteps(QComboBox* box, int steps) {
    if (box)
        box->setCurrentIndex(box->findText(QString::fromStdString(GetMicroStepString(steps))));
}

// Compares texts instead of using the index, so it does not depend on the order of the items. The
// result 0 is not in the table and means no box or no known selection.
int GetComboBoxMicroSteps(QComboBox* box) {
    if (!box)
        return 0;
    const QString text = box->currentText();
    for (const int n : kMicroSteps)
        if (text == QString::fromStdString(GetMicroStepString(n)))
            return n;
    return 0;
}

// The one place that defines how a step count is written. Filling, selecting and reading back all
// compare this text, so a changed format stays consistent among them.
std::string GetMicroStepString(int steps) {
    return std::to_string(steps);
}

TFormVeZEvedadSetup::TFormVeZEvedadSetup(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormVeZEvedadSetup"));
    setWindowTitle(QStringLiteral("VeZEvedads Setup"));
    auto* box = new QVBoxLayout(this);
    auto* frames = new QHBoxLayout;
    const char axes[4] = {'X', 'Y', 'Z', 'A'};
    for (int i = 0; i < 4; ++i) {
        Frames[i] = new TFrameVeZEvedadSettings(this, axes[i]);
        frames->addWidget(Frames[i]);
    }
    box->addLayout(frames);
    auto* row = new QHBoxLayout;
    for (const char* b : {"Save", "Import", "Apply"})
        row->addWidget(Button(this, b, b));
    TntSpeedButtonStop = Button(this, "TntSpeedButtonStop", "Stop");
    row->addWidget(TntSpeedButtonStop);
    box->addLayout(row);
    connect(TntSpeedButtonStop, &QPushButton::clicked, this, [] { StopGProgram(); });
    UpdateStopButton();
    TranslateControls(this, true);
}

// Takes the state at the moment of the call, so it must be called again when a program starts or
// ends or EmStop changes. With EmStop set the button is off even while a program is active.
void TFormVeZEvedadSetup::UpdateStopButton() {
    TntSpeedButtonStop->setEnabled(IsGProgramActive() && !EmStop.load());
}

void ShowFormVeZEvedadSetup(QWidget* owner) {
    ShowModal<TFormVeZEvedadSetup>(owner);
}

// The label and the layout belong to the given frame, which deletes them with itself; this object
// only points to the label. A widget takes one layout, so the frame must not have one yet, which
// InitDriveFrames checks.
TFrameVeZEvedad::TFrameVeZEvedad(QFrame* frame, char a) : axis(a) {
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(2, 0, 2, 0);
    LabelAxis = new QLabel(QString(QChar(a)), frame);
    // One frame an axis in the main window: the label is named after its axis.
    LabelAxis->setObjectName(QStringLiteral("LabelAxis") + QChar(a));
    row->addWidget(LabelAxis);
    row->addStretch(1);
}

void InitDriveFrames(QFrame* x, QFrame* y, QFrame* z, QFrame* a, int drives) {
    // With three drives the A frame counts as absent even if the caller passes one, and entry 3
    // stays null.
    QFrame* frames[4] = {x, y, z, drives >= 4 ? a : nullptr};
    const char axes[4] = {'X', 'Y', 'Z', 'A'};
    for (int i = 0; i < 4; ++i) {
        driveFrames[i].reset();
        // A frame keeps its one status line for the program's life.
        if (frames[i] && !frames[i]->layout())
            driveFrames[i] = std::make_unique<TFrameVeZEvedad>(frames[i], axes[i]);
    }
}

TFrameVeZEvedad* GetDriveFrame(int index) {
    // Null both for an index outside 0 to 3 and for an axis without a frame object, so the caller
    // has to check the result.
    return index >= 0 && index < 4 ? driveFrames[index].get() : nullptr;
}

double GetSpindlePower() {
    return 0.0;
}

bool Is_DC4080_Mode_Ex() {
    return false;
}

void FormCNC_UpdateDepthControlModeStatus() {}
