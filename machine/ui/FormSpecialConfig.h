#pragma once
// "Distributor Settings": the hidden dialog in which a distributor edits the
// six texts of the controller's distributor block, writes them into the
// controller, exports and imports them as ".dss" files, and clears them.
//
// Thread safety: user-interface thread only.

#include <functional>
#include <string>

#include <QDialog>

#include "machine/MdData2.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace meridal {

// The file dialogs and message boxes of the dialog; tests answer them.
struct SPECIAL_CONFIG_UI {
    // Returns the chosen path, "" when cancelled.
    std::function<std::string(QWidget* owner, const QString& title, const QString& folder)> openFile;
    std::function<std::string(QWidget* owner, const QString& title, const QString& proposed)>
        saveFile;
    std::function<void(QWidget* owner, const QString& text, const QString& title)> errorBox;
};
SPECIAL_CONFIG_UI& GetSpecialConfigUi();

} // namespace meridal

// The folder the dialog's file dialogs start in, kept while the program runs.
extern std::string szDistributorDetailsPath;

class TFormSpecialConfig : public QDialog {
    Q_OBJECT
public:
    explicit TFormSpecialConfig(QWidget* owner);
    ~TFormSpecialConfig() override;

    QPushButton* TntSpeedButtonWrite = nullptr;
    QPushButton* TntSpeedButtonClear = nullptr;
    QPushButton* TntSpeedButtonOpen = nullptr;
    QPushButton* TntSpeedButtonSave = nullptr;
    QLineEdit* TntEditWeb = nullptr;
    QLineEdit* EditFileName = nullptr;
    QLineEdit* TntEditEULA = nullptr;
    QPlainTextEdit* TntMemoAddr = nullptr;
    QPlainTextEdit* TntMemoContact = nullptr;
    QPlainTextEdit* TntMemoEULAMISC = nullptr;
    QLabel* LabelSN = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelRelease = nullptr;
    QLabel* LabelFirmware = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* ImageMachine = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    std::string Folder;  // of the file dialogs
    bool Result = false; // a write or clear was read back

    void SetSysInfo();
    void UpdateInfo();
    DISTRIBUTOR_FIELDS FieldsOfControls() const;
    // Puts a block's fields into the controls; the number found.
    int DecodeData2(const uint8_t* block, uint32_t size);

    void TntSpeedButtonWriteClick();
    void TntSpeedButtonClearClick();
    void TntSpeedButtonOpenClick();
    void TntSpeedButtonSaveClick();

protected:
    void closeEvent(QCloseEvent* event) override; // FormClose

private:
    bool updating_ = false;
};

extern TFormSpecialConfig* FormSpecialConfig;

bool ShowFormSpecialConfig(QWidget* owner);
void CloseFormSpecialConfig();
