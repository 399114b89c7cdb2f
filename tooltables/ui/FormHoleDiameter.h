#pragma once
// "Selected Holes": a new diameter for the holes selected on the desk. The
// caller lists the distinct diameters of the selection with their counts;
// the dialog only chooses the diameter, the caller applies it when the
// dialog returns accepted.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class Tarray;

// One distinct diameter of the selected holes (16 bytes, the caller's list
// holds these keyed by the diameter in tenths of a mil).
struct SELECTED_HOLE_DIAMETER {
    double diameter; // inches
    int32_t count;   // selected holes of this diameter
    int32_t reserved;
};
static_assert(sizeof(SELECTED_HOLE_DIAMETER) == 16);

class TFormHoleDiameter : public QDialog {
public:
    // holes: the caller's list (copied; may be null).
    TFormHoleDiameter(QWidget* owner, Tarray* holes);
    ~TFormHoleDiameter() override;

    QLabel* TntLabel1 = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QLabel* TntLabel2 = nullptr;
    QListWidget* ListBoxHoles = nullptr;
    QPushButton* TntSpeedButtonApply = nullptr;
    QPushButton* TntSpeedButtonCancel = nullptr;

    double NewDiameter() const { return diameter_; } // inches
    bool Accepted() const { return accepted_; }

private:
    void ListBoxHolesClick();
    void ComboBoxDiameterChange();
    void UpdateApply();

    Tarray* holes_ = nullptr;
    double diameter_ = 0;
    bool accepted_ = false;
    bool loading_ = false;
};

// Opens the dialog on the selected holes' diameters; *diameter receives the
// chosen diameter (inches) whatever the outcome. True when the user applied
// it. Called by the hole commands of the desk.
bool ShowFormHoleDiameter(QWidget* owner, Tarray* holes, double& diameter);
