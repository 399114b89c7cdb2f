#pragma once
// TFormBitmapImport, "Bitmap Import": borders a picture in white, turns it
// into a one-bit bitmap file, shows it, and lets the user set its physical
// size or resolution and its use: engraving bitmap, positive or negative
// copper. The caller imports the bitmap file with the chosen values.
//
// Threads: main thread only.

#include <QDialog>
#include <string>

#include "importers/BitmapImport.h"
#include "project/ObjectLoader.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

class TFormBitmapImport : public QDialog {
public:
    TFormBitmapImport(QWidget* owner, const std::string& pictureFile);
    ~TFormBitmapImport() override;

    // The edits, in the order the timer applies them.
    enum Edit { ResX, ResY, SizeX, SizeY, kEdits };

    bool Accepted() const { return accepted_; }
    // The picture could not be read at all.
    bool Unreadable() const { return unreadable_; }
    // The bitmap can be shown (1..65534 pixels each way).
    bool Showable() const;
    const std::string& BitmapFileName() const { return bitmapFile_; }
    const BITMAP_IMPORT_PARAMS& Params() const { return params_; }
    const meridal::BitmapImportState& State() const { return state_; }
    bool Pending(Edit e) const { return pending_[e] != 0; }

    QLineEdit* TntEditSizeX = nullptr;
    QLineEdit* TntEditSizeY = nullptr;
    QLineEdit* TntEditResX = nullptr;
    QLineEdit* TntEditResY = nullptr;
    QCheckBox* TntCheckBoxPreserveAspectRatio = nullptr;
    QLabel* TntLabelSize = nullptr;
    QLabel* TntLabelError = nullptr;
    QToolButton* TntSpeedButtonPositive = nullptr;
    QToolButton* TntSpeedButtonNegative = nullptr;
    QToolButton* TntSpeedButtonEngraving = nullptr;
    QToolButton* TntSpeedButtonImport = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QLabel* Image1 = nullptr;
    QTimer* Timer1 = nullptr;

    // The timer's step: applies each edit whose last keystroke is more than
    // 800 ms old, then checks once if anything was applied.
    void Timer1Timer();
    void TntSpeedButtonImportClick();
    void TntSpeedButtonCancelClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void UpdateValues();
    void UpdateButtonStatus();
    void UpdateChanges(bool immediate);
    void Apply(Edit e);
    void Typed(Edit e);
    void FitImage();
    QLineEdit* EditOf(Edit e) const;
    int32_t Mode() const;

    std::string pictureFile_, expandedFile_, bitmapFile_;
    meridal::BitmapImportState state_;
    BITMAP_IMPORT_PARAMS params_;
    uint32_t pending_[kEdits] = {}; // __GetTime of the last keystroke; 0 none
    bool updating_ = true;
    bool accepted_ = false;
    bool unreadable_ = false;
    QWidget* panel_ = nullptr;
    QPixmap* shown_ = nullptr;
};

// Builds the dialog for the picture and shows it modally; true when the user
// pressed Import (bitmapFile then names the one-bit bitmap, params its sizes
// and use). *unreadable, when given, tells a picture that could not be read.
bool ShowFormBitmapImport(QWidget* owner, const std::string& pictureFile, std::string& bitmapFile,
                          BITMAP_IMPORT_PARAMS* params, bool* unreadable = nullptr);
// Closes and frees the dialog left from the last call; false when there is none.
bool CloseFormBitmapImport();
// The dialog of the last call while it exists.
TFormBitmapImport* GetFormBitmapImport();
