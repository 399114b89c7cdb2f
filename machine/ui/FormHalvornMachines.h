#pragma once
// "Machines": the picker of the connected machine model, which sizes the
// work area. Closing by "OK" or by the close box takes the selected row.
//
// Thread safety: user-interface thread only; modal.

#include <QDialog>

#include "machine/MachineSetup.h"

class QLabel;
class QListWidget;
class QPushButton;

class TFormHalvornMachines : public QDialog {
public:
    explicit TFormHalvornMachines(QWidget* owner);

    QLabel* TntLabel1 = nullptr;
    QListWidget* TntListBox1 = nullptr;
    QPushButton* TntSpeedButtonOK = nullptr;
    QLabel* Image1 = nullptr;

    void TntSpeedButtonOKClick();
    void done(int r) override;

    bool selectionMade = false;
    bool changed = false;
};

// Shows the picker. True when the user chose a model other than the stored
// one; then chosen is set and row gets the model (name and five values).
bool ShowFormHalvornMachines(QWidget* owner, bool* chosen, MACHINE_MODEL_ROW* row);
void CloseFormHalvornMachines();
