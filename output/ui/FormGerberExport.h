#pragma once
// The modal "Gerber Export" dialog: export origin and scale, project name
// and output folder, then the export set of the project.
//
// Thread safety: user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TFormGerberExport : public QDialog {
public:
    explicit TFormGerberExport(QWidget* owner);

    bool Result() const { return result_; }
    void UpdateButtonState();
    void TntSpeedButtonSelectFolderClick();
    void TntSpeedButtonExportClick();
    void TntSpeedButtonCancelClick();

private:
    void BuildControls();

    bool result_ = false;
    double unit_ = 1.0; // origin text to inches
    QComboBox* ComboBoxXscale = nullptr;
    QComboBox* ComboBoxYscale = nullptr;
    QComboBox* ComboBoxOriginX = nullptr;
    QComboBox* ComboBoxOriginY = nullptr;
    QLabel* LabelOriginX = nullptr;
    QLabel* LabelOriginY = nullptr;
    QComboBox* ComboBoxName = nullptr;
    QLineEdit* EditPath = nullptr;
    QPushButton* TntSpeedButtonSelectFolder = nullptr;
    QPushButton* TntSpeedButtonExport = nullptr;
    QPushButton* TntSpeedButtonCancel = nullptr;
};

// Shows the dialog; true when an export succeeded.
bool ShowFormGerberExport(QWidget* owner);
// A usable export folder in buffer (size bytes): the stored one when files
// can be created there, else the "Export" folder of the data folder. True
// when the buffer ends up non-empty.
bool CheckGerberExportPath(char* buffer, int32_t size);

namespace meridal {
// Opens a written folder in the desktop's file manager; tests replace it.
std::function<void(const std::string&)>& ExportFolderOpener();
} // namespace meridal
