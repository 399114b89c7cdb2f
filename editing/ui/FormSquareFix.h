#pragma once
// TFormSquareFix, "Square Correction": two test measurements of a
// rectangle's diagonals give the angle by which the machine's Y axis stands
// off square; the reasoning goes to a console pane.
//
// Threads: main thread only.

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

class TFormSquareFix : public QDialog {
public:
    explicit TFormSquareFix(QWidget* owner);
    ~TFormSquareFix() override;

    void SetCoords(QLineEdit* ex, QLineEdit* ey, double x, double y);
    void GetCoords(const QLineEdit* ex, const QLineEdit* ey, double& x, double& y) const;
    bool CalcAngle();
    // "Set a1" .. "Set b2" (0..3): the machine's position into the point.
    void SetPoint(int index);

    QLineEdit* Edits[8] = {}; // EditXa1, EditYa1, ... EditYb2
    QLineEdit* EditAngle = nullptr;
    QPushButton* TntButtonSave = nullptr;
    QPushButton* TntButtonCancel = nullptr;
    QPushButton* SetButtons[4] = {};
    QWidget* PanelTTY = nullptr;
    uint64_t console = 0;
    std::string consoleText; // what the last calculation wrote
    uint8_t result = 0;

private:
    bool initialising_ = true;
};

extern TFormSquareFix* FormSquareFix;
// False at once when the dialog is open already.
bool ShowFormSquareFix(QWidget* owner);
