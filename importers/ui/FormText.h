#pragma once
// TFormText, "Text": a small rich-text editor whose text is rendered as a
// page of the virtual printer (positive or negative copper, or engraving)
// and queued for the main window to place.
//
// Threads: main thread only.

#include <QDialog>

class QFontComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QTextEdit;
class QToolButton;

class TFormText : public QDialog {
public:
    TFormText(QWidget* owner, const char* text);

    // OK: renders and queues; closes when the page was queued.
    void OKClick();
    void FontSizeChange();
    // The size field's arrows: one size up or down within 8 .. 1000.
    void StepFontSize(int delta);
    void SelectionChanged();
    // The window became active: the text takes the keys and the tool bar
    // shows the style at the caret.
    void FormActivate();
    // Puts the picture on the clipboard and pastes it into the text.
    void PastePicture(const QImage& picture);
    bool Result() const { return result_; }
    int32_t ChosenUse() const;

    QTextEdit* RichEditText = nullptr;
    QFontComboBox* FontName = nullptr;
    QLineEdit* FontSize = nullptr;
    QWidget* UpDownFontSize = nullptr; // the size field's up and down arrows
    QToolButton* UpDownFontSizeUp = nullptr;
    QToolButton* UpDownFontSizeDown = nullptr;
    QToolButton* SpeedButtonBold = nullptr;
    QToolButton* SpeedButtonItalic = nullptr;
    QToolButton* SpeedButtonUnderline = nullptr;
    QToolButton* SpeedButtonLeftAlign = nullptr;
    QToolButton* SpeedButtonCenterAlign = nullptr;
    QToolButton* SpeedButtonRightAlign = nullptr;
    QToolButton* SpeedButtonBullets = nullptr;
    QToolButton* TntSpeedButtonPositive = nullptr;
    QToolButton* TntSpeedButtonNegative = nullptr;
    QToolButton* TntSpeedButtonEngraving = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
    QLabel* LabelResult = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool updating_ = false;
    bool result_ = false;
    int sizePosition_ = 12; // where the arrows stand
};

// Shows the dialog with the import's "Use Origin" switch cleared; true when
// its page was queued.
bool ShowFormText(QWidget* owner, const char* text);
