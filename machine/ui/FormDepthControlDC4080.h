#pragma once
// "Tool Penetration Depth": asks for the penetration depth of a depth-control
// head, shows the caller's comment and offers an emergency stop. No depth is
// accepted, so OK stays disabled and the dialog ends by "Emergency Stop" or
// the close box with result 2, the caller's values untouched.
//
// Units: mil (1/1000 inch); a depth is negative below the work surface.
// Thread safety: user-interface thread only; modal.

#include <string>

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

class TFormDepthControlDC4080 : public QDialog {
public:
    TFormDepthControlDC4080(QWidget* owner, double depth, double maxDepthError, double slowDown,
                            double fourth, const std::string& comment);

    QLabel* TntLabelComment = nullptr;
    QPushButton* TntSpeedButtonEmStop = nullptr;
    QLabel* TntLabelPenetrationDepth = nullptr;
    QComboBox* ComboBoxDepth = nullptr;
    QPushButton* TntSpeedButtonOK = nullptr;
    QLabel* TntLabelWrongSettings = nullptr;
    QLabel* ImageWarning = nullptr;
    QWidget* PanelSystem = nullptr;
    QLabel* TntLabel2 = nullptr;
    QComboBox* ComboBoxNoChange = nullptr;
    QLabel* TntLabel3 = nullptr;
    QComboBox* ComboBoxPredict = nullptr;
    QTimer* Timer1 = nullptr;

    bool GetDepth(double& depth) const;
    void TntSpeedButtonOKClick();
    void TntSpeedButtonEmStopClick();
    void ComboBoxDepthChange();
    void Timer1Timer();

    double depth = 0, maxDepthError = 0, slowDown = 0, fourth = 0; // mil
    std::string comment;
    int resultCode = 2; // 2 stopped or closed, 1 accepted
    bool blink = true;
};

extern TFormDepthControlDC4080* FormDepthControlDC4080;

// Returns the dialog's result; the values are copied back only for 1.
int ShowFormDepthControlDC4080(QWidget* owner, double& depth, double& maxDepthError,
                               double& slowDown, double fourth, const std::string& comment);
