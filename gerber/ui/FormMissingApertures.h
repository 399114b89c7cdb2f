#pragma once
// TFormMissingApertures: completes an RS-274-D Gerber file. Every D-code the
// reader found undefined gets a row; the user gives it a shape and sizes, by
// hand or from an aperture list file, corrects the number format, watches
// the built RS-274X file in the preview, and on OK the caller imports the
// built file in place of the RS-274-D one. With an import profile the
// profile's list completes the file by itself and is kept up to date.
//
// Threads: user-interface thread only.

#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>

#include "gerber/ApertureList.h"
#include "importui/ExtDefAppInfo.h"

class Gerber;
class QComboBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QStatusBar;
class QWidget;

namespace meridal {
class GerberPreviewView;
class GerberPreviewWindow;
} // namespace meridal

class TFormMissingApertures : public QDialog {
    Q_OBJECT
public:
    // gerber: the parsed RS-274-D file (not owned); profile: the caller's
    // import profile (not owned, may be null; updated on OK); callerFolder
    // may be null. The automatic import is queued and runs once the modal
    // loop starts.
    TFormMissingApertures(QWidget* owner, Gerber* gerber, const char* rs274dPath,
                          EXT_DEF_APP_INFO_STRUCT* profile, const char* callerFolder);
    ~TFormMissingApertures() override;

    // Outcome, read by the caller after the modal loop.
    uint8_t Accepted = 0;
    char ResultFileName[261] = {}; // the built file, once written and shown

    // The table operations; see ApertureList.h for the files.
    bool ImportApertures(const char* path, bool showError);
    bool ExportApertures(const char* path);
    void BuildApertures();

    // Handlers, public so that the owner's tests can drive them.
    void ListBoxAperturesClick();
    void ComboBoxTypeChange();
    void EditChange(int k); // k = 1..4
    void EditKeyEnter();
    void SpeedButtonOKClick();
    void SpeedButtonCANCELClick();
    void SpeedButtonImportAperturesClick();
    void SpeedButtonExportAperturesClick();
    void SpeedButtonViewApertureFileClick();
    void SpeedButtonExtraSettingsClick();
    void On_WM_AUTOIMPORTAPPERTURES();
    void On_WM_AUTOCLOSE();

    meridal::Rs274dCompletion& Completion() { return completion_; }
    int32_t EditCount() const { return editCount_; }
    int32_t BuildCount() const { return buildCount_; } // builds started
    const EXT_DEF_APP_INFO_STRUCT& WorkingProfile() const { return work_; }
    // Status panel 3: the built file's size.
    QString DimensionText() const;
    double SplitRatio() const;
    // The folder the file dialogs open in, shared by all instances.
    static char szAperturesFolder[261];

    QListWidget* ListBoxApertures = nullptr;
    QHeaderView* HeaderControlApertures = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QLineEdit* EditP[4] = {};
    QWidget* PanelBottom = nullptr;
    QWidget* PanelSimpleView = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[4] = {};

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GetParameters(int32_t row);
    void SetAperturesType(int32_t row, int32_t shape);
    void ShowDimensions();
    void FitAndRedraw();
    void RepaintRow();
    void FormClose();
    void FitPreviewToPanel();
    // Makes the caller's folder current (when set) around a file dialog.
    void EnterCallerFolder();
    std::string Choose(bool save, const char* title, const char* filterName,
                       std::vector<std::string> patterns);

    Gerber* gerber_;        // not owned
    std::string callerFolder_;
    EXT_DEF_APP_INFO_STRUCT* profile_; // not owned, may be null
    EXT_DEF_APP_INFO_STRUCT work_{};   // working copy of the profile
    meridal::Rs274dCompletion completion_;
    int32_t editCount_ = 0;
    int32_t previousRow_ = -2;
    int32_t buildCount_ = 0;
    bool lastImportInvalid_ = false; // the last list read held no definition
    QSplitter* splitter_ = nullptr;
    std::unique_ptr<meridal::GerberPreviewWindow> paintView_; // owned
    std::unique_ptr<meridal::GerberPreviewView> view_;        // owned; shown in paintView_
};
