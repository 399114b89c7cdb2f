#pragma once
// TFormExtraSettings, "Extra Settings (274-D)": the number format of an
// RS-274-D file (unit, absolute or incremental, digits, zero suppression),
// edited modally for the missing-apertures dialog.
//
// Threads: user-interface thread only.

#include <cstdint>

#include <QDialog>

class Gerber;
class QButtonGroup;
class QComboBox;
class QRadioButton;

class TFormExtraSettings : public QDialog {
    Q_OBJECT
public:
    // Takes the format the reader assumed for gerber (may be null: the
    // defaults), digits clamped to the lists' ranges.
    TFormExtraSettings(QWidget* owner, const Gerber* gerber);

    // Shows the held format.
    void Update();

    // The held format and the outcome; read after the modal loop.
    uint8_t Inch = 1;
    uint8_t Absolute = 1;
    int32_t IntDigits = 2;
    int32_t DecDigits = 3;
    char ZeroOmission = 'L';
    uint8_t Accepted = 0;

    void SpeedButtonOKClick();
    void SpeedButtonCANCELClick();

    QRadioButton* TntRadioButtonUnitsInch = nullptr;
    QRadioButton* TntRadioButtonUnitsMetric = nullptr;
    QRadioButton* TntRadioButtonTypeAbs = nullptr;
    QRadioButton* TntRadioButtonTypeInc = nullptr;
    QRadioButton* TntRadioButtonLZ = nullptr;
    QRadioButton* TntRadioButtonTZ = nullptr;
    QRadioButton* TntRadioButtonNZ = nullptr;
    QComboBox* ComboBoxDigitsInt = nullptr; // "1".."5"
    QComboBox* ComboBoxDigitsDec = nullptr; // "0".."6"

    void done(int result) override;

private:
    // Reads the controls back when accepted.
    void FormClose();
    QButtonGroup* unitsGroup_ = nullptr; // owned by the dialog
    QButtonGroup* typeGroup_ = nullptr;
    QButtonGroup* zerosGroup_ = nullptr;
};
