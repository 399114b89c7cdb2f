#pragma once
// "Add mill program": asks for the depth and side of a new milling program
// of the DXF import, refusing a depth outside 0.0001 .. 1 inch (or an
// engraving) and a depth and side that already name a program.
//
// Threads: main thread only.

#include <QDialog>
#include <vector>

#include "importers/DxfImportFiles.h"

class QComboBox;
class QLabel;
class QToolButton;

class TFormAddDXFMillProgram : public QDialog {
public:
    TFormAddDXFMillProgram(QWidget* owner, double depth, int side,
                           const std::vector<DxfMillProgram>* programs);

    QLabel* TntLabelZ = nullptr;
    QComboBox* ComboBoxZ = nullptr;
    QComboBox* ComboBoxMillLayer = nullptr;
    QToolButton* TntSpeedButtonAdd = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;

    // Reads the boxes; true when the input is a valid new program.
    bool Check();
    void Add();
    double Depth() const { return depth_; }
    int Side() const { return side_; }
    bool Result() const { return result_; }

private:
    bool Read(double& depth, int& side) const;
    const std::vector<DxfMillProgram>* programs_;
    double depth_;
    int side_;
    bool result_ = false;
};

// Runs the dialog modally; true (depth and side updated) when a program was added.
bool ShowFormAddDXFMillProgram(QWidget* owner, double& depth, int& side,
                               const std::vector<DxfMillProgram>* programs);
