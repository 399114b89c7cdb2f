#pragma once
// "Spindle Warm Up": runs the spindle at a chosen speed for a chosen time
// before machining, and keeps how long the spindle may stand before the user
// wants to be reminded. A started warm-up always ends with the spindle off,
// whichever way the dialog closes (timer, Cancel, close box, fatal error).
//
// Thread safety: user-interface thread only; modal. Ticks are __GetTime's.

#include <cstdint>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class TFormWarmUp : public QDialog {
public:
    TFormWarmUp(QWidget* owner, bool autoStart);
    ~TFormWarmUp() override;

    QComboBox* ComboBoxOffTime = nullptr;
    QLabel* LabelSpindleOnTime = nullptr;
    QComboBox* ComboBoxSEC = nullptr;
    QComboBox* ComboBoxRPM = nullptr;
    QLabel* LabelTimeLeft = nullptr;
    QPushButton* TntSpeedButtonStart = nullptr;
    QPushButton* TntSpeedButton1 = nullptr;
    QTimer* Timer1 = nullptr;

    void FillComboBoxRPM();
    void TntSpeedButtonStartClick();
    void SetRPM();
    void ComboBoxSECChange();
    void Timer1Timer();
    void SetTimeLeft(int32_t ms);
    void TntSpeedButton1Click();

    bool Started() const { return started_; }
    void done(int r) override;

private:
    bool started_ = false;
    bool timerBusy_ = false;
    bool autoStart_ = false;
    bool closing_ = false;
    int32_t duration_ = 0; // ms
    uint32_t startTime_ = 0;
};

extern TFormWarmUp* FormWarmUp; // the open dialog, null when none

// False without a controller; else shows the dialog modally and true.
bool StartSpindleWarmUp(QWidget* owner, bool autoStart);
// The spindle group's "Warm Up" button.
void TntSpeedButtonWarmUpClick(QWidget* owner);
// Closes an open dialog (the fatal-error handler); the spindle goes off.
void CloseFormWarmUp();
