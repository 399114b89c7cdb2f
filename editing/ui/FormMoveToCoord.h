#pragma once
// TFormMoveToCoord, "Move To": moves the selected placements so that a start
// point (the last right click on the desk) lands on the point typed in.
// Coordinates are inches upward from the desk's lower edge; shown in the
// display unit.
//
// Threads: main thread only.

#include <QDialog>

class QLineEdit;
class QToolButton;

class TFormMoveToCoord : public QDialog {
public:
    TFormMoveToCoord(QWidget* owner, double x, double y);

    // "Move": one undo record and the move, unless it is zero or spans the
    // desk; the dialog closes in every case.
    void TntSpeedButton1Click();

    QLineEdit* EditFromX = nullptr;
    QLineEdit* EditFromY = nullptr;
    QLineEdit* EditToX = nullptr;
    QLineEdit* EditToY = nullptr;
    QToolButton* TntSpeedButton1 = nullptr;

private:
    double fromX_ = 0, fromY_ = 0; // inches, as given
};

// False when the dialog could not be made.
bool ShowMoveToCoord(QWidget* owner, double x, double y);
