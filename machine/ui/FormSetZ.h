#pragma once
// "Set Z position": declares a typed value (inches) as the machine's current
// Z. "Set Z" is enabled only for a number within +-5 inches that differs from
// the current Z.
//
// Thread safety: user-interface thread only; modal.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormSetZ : public QDialog {
public:
    explicit TFormSetZ(QWidget* owner);

    QLabel* TntLabel1 = nullptr;
    QLineEdit* EditZ = nullptr;
    QPushButton* TntSpeedButtonOK = nullptr;

    bool GetZ(int32_t& steps) const;
    void EditZChange();
    void TntSpeedButtonOKClick();
};

// The "Set Z position" item of the zero-Z button's menu: shows the dialog
// modally and frees it.
void SetZposition1Click(QWidget* owner);
