#pragma once
// "Import Drill/Excellon file": how one drill file is read before it becomes a
// drill layer. The dialog shows the file, guesses the digit count, detects
// the whole number format against the board's other layers on request (and by
// itself in automatic mode), and lets the user set each tool's diameter, type
// and machining values in place in the grid. OK parses the file for good with
// the chosen format and tools; the caller takes the reader from there.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>

#include "importui/ExcellonImport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QToolButton;
class Tarray;
class TDrill;

namespace meridal {
class ExcellonRowsModel;
}

class TFormImportExcellon : public QDialog {
public:
    // board: the extents of the board's other layers in inches, Y down, used
    // only when boardValid. given: an earlier reading of the same file (only
    // read). autoMode: detect and accept by itself when the file ends well.
    TFormImportExcellon(QWidget* owner, const char* drillFile, const char* infoFile,
                        TDrill* given, bool boardValid, const DRAW_DIMENSIONS* board,
                        bool autoMode);
    ~TFormImportExcellon() override;

    // The test parse under the import defaults, the rows, the controls and
    // the digit guess; the parse result.
    bool ProcessDrill();
    // Tries every candidate format and applies the best; always true.
    bool FormatAutoDetect();
    // Applies a candidate to the controls and rebuilds the rows from a test
    // parse under it; the parse result.
    bool SetDrill(const meridal::ExcellonSource& source, DRILL_EXCELLON_AUTODETECT_STRUCT& record);
    void UpdateToolTable(Tarray* tools, int unitChange);

    void OkClick();
    void AutoDetectClick();
    void DrillDefsClick();
    // Places the editors over the current row; fromButton offers a tool from
    // the tool table for the row afterwards.
    void DrawGridClick(bool fromButton);

    meridal::ExcellonFormat Format() const;
    void ShowFormat(const meridal::ExcellonFormat& format);
    int32_t GridRows() const { return static_cast<int32_t>(rows_.size()); } // with the header
    int32_t GridColumns() const { return columns_; }
    const DRILL_TOOL_INFO& Row(int32_t row) const { return rows_.at(static_cast<size_t>(row)); }
    void SetCurrentRow(int32_t row, int32_t column = 1);
    int32_t EditorRow() const { return editorRow_; }
    bool Accepted() const { return accepted_; }
    bool OkPressed() const { return okPressed_; }
    // The reader of the last parse; the caller may take it.
    std::unique_ptr<TDrill> TakeDrill();
    const TDrill* Drill() const { return drill_.get(); }
    const std::string& InfoFileName() const { return infoFile_; }

    QPushButton* TntButtonOK = nullptr;
    QPushButton* TntButtonAutoDetect = nullptr;
    QPushButton* TntButtonDrillDefs = nullptr;
    QToolButton* TntSpeedButtonSelect = nullptr;
    QRadioButton* TntRadioButtonUnitsInch = nullptr;
    QRadioButton* TntRadioButtonUnitsMetric = nullptr;
    QRadioButton* TntRadioButtonTypeAbs = nullptr;
    QRadioButton* TntRadioButtonTypeInc = nullptr;
    QComboBox* TntComboBoxDigitsInt = nullptr;
    QComboBox* TntComboBoxDigitsDec = nullptr;
    QRadioButton* TntRadioButtonLZ = nullptr;
    QRadioButton* TntRadioButtonTZ = nullptr;
    QRadioButton* TntRadioButtonNZ = nullptr;
    QWidget* TntGroupBoxMirror = nullptr;
    QCheckBox* TntCheckBoxMirrorX = nullptr;
    QCheckBox* TntCheckBoxMirrorY = nullptr;
    QTableView* DrawGrid = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxFrezenk = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QLineEdit* EditComment = nullptr;
    QLineEdit* EditZ = nullptr;
    QTabWidget* PageControl = nullptr;
    QPlainTextEdit* MemoDrillInfo = nullptr;
    QPlainTextEdit* MemoDrill = nullptr;
    // What the reader found in the last reading (the test parse, a detected
    // format's parse, a drill report), so that the user learns it before OK;
    // hidden when it found nothing.
    QLabel* LabelReading = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnAutoMode();
    void RowsChanged();
    void EditorVisible(bool visible, bool countersink);
    void PlaceEditors(int32_t row);
    bool PickTool(int32_t row);
    void Edited(int32_t column);
    DRILL_TOOL_INFO* EditedRow();
    void ShowInfoPage(bool visible);
    void ShowReading(const std::string& message, bool error);

    std::string drillFile_;
    std::string infoFile_;
    std::string folder_;
    DRAW_DIMENSIONS board_;
    bool boardValid_ = false;
    bool autoMode_ = false;
    std::unique_ptr<TDrill> drill_;
    TDrill* given_ = nullptr;
    meridal::ExcellonRows rows_;
    meridal::ExcellonRowsModel* model_ = nullptr;
    int32_t columns_ = 7;
    bool accepted_ = false;
    bool okPressed_ = false;
    int32_t editorRow_ = -1;
    bool loading_ = false;
    bool busy_ = false;
    bool autoPosted_ = false;
};

namespace meridal {
// Runs the dialog modally on a drill file. Returns the reader of OK's parse
// when OK was pressed; null when the dialog was closed otherwise.
std::unique_ptr<TDrill> RunExcellonImportDialog(QWidget* owner, const std::string& drillFile,
                                                const std::string& infoFile, TDrill* given,
                                                bool boardValid, const DRAW_DIMENSIONS& board,
                                                bool autoMode);
} // namespace meridal
