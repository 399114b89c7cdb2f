#pragma once
// TFormDataMatrixQRcode, "DataMatrix & QR code": the user types a text,
// picks the symbol kind, DataMatrix size and encoding, module pitch, hole,
// rotation, polarity and outputs, sees the symbol, and on OK its Gerber and
// Excellon files are written for the desk to import.
//
// Threads: main thread only.

#include <QDialog>
#include <memory>
#include <string>

#include "importers/DataMatrixQR.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QToolButton;
class QMenu;

class TFormDataMatrixQRcode : public QDialog {
public:
    TFormDataMatrixQRcode(QWidget* owner, meridal::DATAMATRIX_QR_INFO_STRUCT* info);
    ~TFormDataMatrixQRcode() override;

    // Takes the controls into the record and encodes (no files).
    void Encode();
    void UpdateControls();
    // The clipboard picture of the symbol at k pixels per module.
    QImage SymbolImage(int32_t k) const;
    void CopyToClipboard();
    // OK: writes the chosen files; closes confirmed when all were written.
    void OKClick();
    // Message 2024: closes as confirmed (queued on showing in automatic mode).
    void CloseConfirmed();
    bool Result() const { return result_; }
    const meridal::TClassDataMatrixQR& Symbol() const { return *symbol_; }
    bool QrSelected() const;

    QPlainTextEdit* MemoText = nullptr;
    QRadioButton* RadioButtonDataMatrix = nullptr;
    QRadioButton* RadioButtonQRcode = nullptr;
    QGroupBox* GroupBoxDataMatrix = nullptr;
    QLabel* LabelFormat = nullptr;
    QLabel* LabelEncoding = nullptr;
    QComboBox* ComboBoxFormat = nullptr;
    QComboBox* ComboBoxEncoding = nullptr;
    QLabel* LabelPitch = nullptr;
    QLineEdit* EditPitch = nullptr;
    QLabel* LabelHole = nullptr;
    QLineEdit* EditHole = nullptr;
    QLineEdit* EditRotate = nullptr;
    QCheckBox* CheckBoxPositive = nullptr;
    QCheckBox* CheckBoxRectangular = nullptr;
    QCheckBox* CheckBoxTop = nullptr;
    QCheckBox* CheckBoxBottom = nullptr;
    QCheckBox* CheckBoxExcellon = nullptr;
    QCheckBox* CheckBoxGerber = nullptr;
    QCheckBox* CheckBoxRubout = nullptr;
    QWidget* PaintBoxPreview = nullptr;
    QLabel* LabelError = nullptr; // a file that could not be written
    QToolButton* ButtonOK = nullptr;
    QToolButton* ButtonCancel = nullptr;
    QToolButton* ButtonCopy = nullptr;
    QMenu* MenuScale = nullptr;

    void PaintPreview(QPainter& p, int w, int h) const;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    double ReadLength(QLineEdit* edit) const;
    void ShowLength(QLineEdit* edit, double inches);
    void LayerClicked(QCheckBox* box, QCheckBox* other);
    void OutputClicked(QCheckBox* box, QCheckBox* other);

    meridal::DATAMATRIX_QR_INFO_STRUCT* info_;
    std::unique_ptr<meridal::TClassDataMatrixQR> symbol_;
    bool filling_ = true;
    bool confirmed_ = false;
    bool result_ = false;
};

bool ShowFormDataMatrixQRcode(QWidget* owner, meridal::DATAMATRIX_QR_INFO_STRUCT* info);
bool CloseFormDataMatrixQRcode();
TFormDataMatrixQRcode* GetFormDataMatrixQRcode();
