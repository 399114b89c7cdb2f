#pragma once
// TFormImportHPGL, "HPGL Import": converts one HPGL plot into a G-code file,
// shows the program's text and a drawing of its tool paths, lets the user
// pick the plot's resolution and whether rapids are drawn, and tells whether
// the result fits on the desk. The caller imports the G-code file when the
// user pressed Import.
//
// Threads: main thread only.

#include <QDialog>
#include <memory>
#include <string>

#include "importers/HpglConvert.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QToolButton;
class TGCode;

class TFormImportHPGL : public QDialog {
public:
    explicit TFormImportHPGL(QWidget* owner);
    ~TFormImportHPGL() override;

    // Sets the names (Process only), the scales from the chosen resolution,
    // converts and updates Import; the conversion's result.
    bool Process(const std::string& hpglFile, const std::string& gcodeFile);
    bool ReProcess();

    bool Accepted() const { return accepted_; }
    bool Converted() const { return converted_; }
    const std::string& GCodeFileName() const { return gcodeFile_; }
    const HPGL_2_GCODE_PARAMS_STRUCT& Request() const { return request_; }
    const meridal::HpglReport& LastReport() const { return report_; }
    // The program read back; null when the last conversion failed. Owned here.
    const TGCode* Program() const { return program_.get(); }
    // Sizes of the program in thousandths of an inch.
    double SizeX() const { return sizeX_; }
    double SizeY() const { return sizeY_; }

    // Controls, named as the tests and the style sheets find them.
    QToolButton* TntSpeedButtonExport = nullptr;
    QComboBox* TntComboBoxUnitsHPGL = nullptr;
    QCheckBox* TntCheckBoxShowTraverse = nullptr;
    QLabel* TntLabelUnits = nullptr;
    QLabel* TntLabelSizeCaption = nullptr;
    QLabel* TntLabelSize = nullptr;
    QLabel* TntLabelError = nullptr; // the failure or the skipped statements
    QPlainTextEdit* MemoG = nullptr;
    QWidget* PaintBoxGCode = nullptr;
    QSplitter* Splitter1 = nullptr;

    void TntSpeedButtonExportClick();
    void TntComboBoxUnitsHPGLChange();
    void TntCheckBoxShowTraverseClick();
    // Draws the program into the paint box's image (also what paint shows).
    void PaintGCode(QImage& image) const;

protected:
    void done(int result) override;

private:
    bool Process_Ex();
    void UpdateButton();
    void SetUnitsFromResolution();
    void ShowReport(bool ok);

    std::string hpglFile_, gcodeFile_;
    HPGL_2_GCODE_PARAMS_STRUCT request_;
    meridal::HpglReport report_;
    std::unique_ptr<TGCode> program_;
    bool converted_ = false;
    bool accepted_ = false;
    bool showTraverse_ = true;
    bool building_ = true;
    // The preview frame, in thousandths of an inch.
    double offsetX_ = 0, offsetY_ = 0, sizeX_ = 0, sizeY_ = 0;
};

// Converts hpglFile into gcodeFile in the modal dialog; true when the user
// pressed Import on a program that fits (gcodeFile then names the program).
bool ShowFormImportHPGL(QWidget* owner, const std::string& hpglFile, std::string& gcodeFile);
// Closes and frees a dialog still open.
void CloseFormImportHPGL();
// The dialog while it is shown; null otherwise.
TFormImportHPGL* GetFormImportHPGL();
