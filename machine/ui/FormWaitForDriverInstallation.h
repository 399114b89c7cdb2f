#pragma once
// The window shown at start-up while the USB driver package is being
// installed: an animation and the elapsed time; it closes itself one second
// after the last installation ended.
//
// Thread safety: user-interface thread only; modal. Ticks are __GetTime's.

#include <QDialog>

#include "machine/MachineSetup.h"

class QLabel;
class QTimer;

class TFormWaitForDriverInstallation : public QDialog {
public:
    explicit TFormWaitForDriverInstallation(QWidget* owner);
    ~TFormWaitForDriverInstallation() override;

    QLabel* TntLabel1 = nullptr;
    QLabel* TntLabel2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* LabelTime = nullptr;
    QTimer* Timer1 = nullptr;

    void Timer1Timer();
    // Only the end of the installations closes the window, not Escape.
    void reject() override {}
    int AnimationFrame() const { return frame_; }

private:
    meridal::DriverWaitClock clock_;
    bool firstTick_ = true;
    int frame_ = 0;
};

// True at once without a running installation; false when the window is
// already open; else shows it modally until it closes, then true.
bool ShowFormWaitForDriverInstallation();
bool IsFormWaitForDriverInstallation();
