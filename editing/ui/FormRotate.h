#pragma once
// TFormRotate, "Rotate Selection": turns the selected placements about the
// centre of the selection by an angle step and moves them by a distance step,
// one click at a time. However many steps the user makes, one undo record
// (type "Rotate") is stored per opening, before the first change.
//
// Threads: main thread only.

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;

// The last steps used, kept while the program runs: degrees and inches.
extern double rotate_angle_step;
extern double move_objects_step;

class TFormRotate : public QDialog {
public:
    explicit TFormRotate(QWidget* owner);

    // |a| reduced modulo 360, shown with "%g" and kept as the step.
    void SetAngle(double a);
    // min(|d|, 15) inches, shown in the display unit and kept as the step.
    void SetMove(double d);
    // sign -1 counter-clockwise, +1 clockwise.
    void Rotate(int sign);
    // Unit steps of the distance; Y as the desk runs (downward).
    void Move(int ux, int uy);

    QLineEdit* EditAngle = nullptr;
    QLineEdit* EditMove = nullptr;
    QLabel* TntLabelUnits = nullptr;
    QToolButton* TntSpeedButtonCW = nullptr;  // hint "CCW"
    QToolButton* TntSpeedButtonCCW = nullptr; // hint "CW"
    QToolButton* TntSpeedButtonJogX_Plus = nullptr;
    QToolButton* TntSpeedButtonJogX_Minus = nullptr;
    QToolButton* TntSpeedButtonJogY_Plus = nullptr;
    QToolButton* TntSpeedButtonJogY_Minus = nullptr;

private:
    void StoreUndoOnce();
    bool undoStored_ = false;
};

// Opens the dialog modally over owner; the change notification follows.
void ShowFormRotate(QWidget* owner);
