#pragma once
// The progress window of a controller firmware update: stays on top, blinks
// "Please Wait !", shows the progress and refuses to close until the update
// is over. It lives from message 3348 to message 3350.
//
// Thread safety: user-interface thread only.

#include <cstdint>

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

class TFormMdCNCQOLVFirmwareUpdate : public QDialog {
    Q_OBJECT
public:
    TFormMdCNCQOLVFirmwareUpdate(QWidget* owner, uint16_t oldVersion);
    ~TFormMdCNCQOLVFirmwareUpdate() override;

    QLabel* TntLabelWait = nullptr;
    QLabel* Image1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* TntLabelProgress = nullptr;
    QTimer* Timer1 = nullptr; // 200 ms blink

    // 0..100: the bar and "%i %"; 101: "RESTART IN PROGRESS"; else nothing.
    void SetProgress(int value);
    void Timer1Timer();
    // As CloseFormMdCNCQOLVFirmwareUpdate, on this window.
    void Finished(bool failed);

    bool fCanClose = false;

protected:
    void closeEvent(QCloseEvent* event) override; // FormCloseQuery, FormClose
    void reject() override;                       // Esc is a close request too
};

extern TFormMdCNCQOLVFirmwareUpdate* FormMdCNCQOLVFirmwareUpdate;

bool ShowFormMdCNCQOLVFirmwareUpdate(QWidget* owner, uint16_t oldVersion);
// failed: allows closing, pops up "FAILED" and closes; otherwise SetProgress.
// False without a window.
bool SetProgreeFormMdCNCQOLVFirmwareUpdate(int value, bool failed);
// Pops up "FAILED" or "finished successfully" and closes; false without a window.
bool CloseFormMdCNCQOLVFirmwareUpdate(bool failed);
