#pragma once
// TFormWizard: "Gerbers Import", the wizard that asks, one page at a time,
// for the folder of the board files, the CAD profile, the solder-paste
// technology and the number of copper layers before the import browser
// opens. Pressing "Next" on the last page stores the answers in the settings
// the browser starts from; closing it earlier changes nothing.
//
// The rules live in importui/ImportWizard.h; the folder page is the
// browser's folder list without history, status bar or previews.
//
// Threads: main thread only.

#include <QDialog>
#include <string>

#include "importui/FolderFileList.h"

class FolderFilesModel;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QTimer;
class QToolButton;

class TFormWizard : public QDialog {
    Q_OBJECT
public:
    explicit TFormWizard(QWidget* owner);
    ~TFormWizard() override;

    // Whether "Next" on the last page closed the wizard, and the mode word
    // it took then (0 otherwise).
    bool Finished() const { return finished_; }
    int ModeWord() const { return mode_; }
    meridal::FolderFileList& Files() { return files_; }
    // The listed folder as the listing was given it.
    const std::string& CurrentFolder() const { return files_.GivenFolder(); }
    // The file last clicked on the folder page.
    const std::string& ClickedFile() const { return clickedFile_; }

    // Handlers as the form names them.
    void TntSpeedButtonNextClick();
    void TntSpeedButtonPrevClick();
    void TntSpeedButtonSelectFolderClick(); // "..."
    void ComboBoxPathKeyPress();            // Enter in the path box
    void ComboBoxPathCloseUp();             // a choice from the drop-down
    void ListBoxFilesClick(int row);
    void ListBoxFilesDblClick(int row);
    void HeaderControlFilesSectionClick(int section);
    void Timer1Timer();
    void FillGerberImportProfiles(const std::string& select);
    void UpdateButtonStatus();
    void GetValues();

    // Controls (names as the form knows them).
    QStackedWidget* PageControl = nullptr; // tabs never shown
    QPushButton* TntSpeedButtonPrev = nullptr;
    QPushButton* TntSpeedButtonNext = nullptr;
    QToolButton* TntSpeedButtonSelectFolder = nullptr;
    QComboBox* ComboBoxPath = nullptr;
    QTableView* ListBoxFiles = nullptr;
    QListWidget* ListBoxGerberImportProfiles = nullptr;
    QRadioButton* RadioButtonStencil = nullptr;
    QRadioButton* RadioButtonDispenser = nullptr;
    QRadioButton* RadioButtonDualLayer = nullptr;
    QRadioButton* RadioButtonSingleLayer = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildFolderPage();
    QWidget* BuildProfilePage();
    QWidget* BuildPastePage();
    QWidget* BuildLayerPage();
    void ListFolder(const std::string& folder);
    void RefreshFiles();
    void ShowLayerChoice();
    void FormClose();

    meridal::FolderFileList files_;
    FolderFilesModel* filesModel_ = nullptr;
    bool pending_ = false;
    bool closing_ = false;
    bool finished_ = false;
    int mode_ = 0;
    std::string clickedFile_;
};

namespace meridal {
// Runs the wizard modally over owner: its mode word when the user finished
// it, 0 when it was closed earlier or could not be made.
int ShowFormWizard(QWidget* owner);
// Puts the wizard in front of the import browser of the import command
// (while "UseImpWiz" is on), over the main window.
void InstallImportWizard();
} // namespace meridal
