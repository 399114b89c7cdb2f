#pragma once
// TFormVectorText, "Vector Text": the user types lettering, shapes it with
// slant, width, spacing, line spacing and size, sees it drawn in single
// strokes at the insulation tool's width, and on OK it is written as a
// polyline file that the desk places as a vector object.
//
// Threads: main thread only.

#include <QDialog>
#include <QLine>
#include <string>
#include <vector>

#include "importers/VectorText.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTimer;
class QToolButton;

class TFormVectorText : public QDialog {
public:
    // font: replaces the current settings when given; initialText may be null.
    TFormVectorText(QWidget* owner, const char* fileName, const VECTOR_FONT_INFO_STRUCT* font,
                    const std::u16string* initialText);
    ~TFormVectorText() override;

    // Redraws the preview and, with write, writes the file whole; see the
    // walk's result (with write: the file was written).
    bool DrawVectorText(bool write);
    bool Result() const { return result_; }
    const meridal::VECTOR_TEXT_STATE& State() const { return state_; }
    const std::vector<QLine>& PreviewLines() const { return lines_; }
    int32_t PreviewPenWidth() const { return penWidth_; }
    void UpdateButtons();

    QPlainTextEdit* TntRichEditText = nullptr;
    QToolButton* TntSpeedButtonOK = nullptr;
    QToolButton* TntSpeedButtonCancel = nullptr;
    QToolButton* SpeedButtonItalicPlus = nullptr;
    QToolButton* SpeedButtonItalicMinus = nullptr;
    QToolButton* SpeedButtonWidthMinus = nullptr;
    QToolButton* SpeedButtonWidthPlus = nullptr;
    QToolButton* SpeedButtonSpaceMinus = nullptr;
    QToolButton* SpeedButtonSpacePlus = nullptr;
    QToolButton* SpeedButtonLineSpaceMinus = nullptr;
    QToolButton* SpeedButtonLineSpacePlus = nullptr;
    QLabel* TntLabel1 = nullptr;
    QComboBox* ComboBoxFontSize = nullptr;
    QLabel* LabelInfo = nullptr;
    QWidget* PaintBox1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void Step(int32_t& value, int32_t step, int32_t low, int32_t high);
    void TextChanged();
    void SizeChanged(const QString& text);
    void Tick();
    void OKClick();

    std::string fileName_;
    meridal::VECTOR_TEXT_STATE state_;
    std::vector<QLine> lines_;
    int32_t penWidth_ = 1;
    bool result_ = false;
    int32_t redrawPending_ = 0;
    uint32_t nextRedraw_ = 0;
};

// Shows the dialog modally on fileName; true when OK wrote the file.
bool ShowFormVectorText(QWidget* owner, const char* fileName, const VECTOR_FONT_INFO_STRUCT* font,
                        const std::u16string* initialText);
// The open dialog, or null.
TFormVectorText* GetFormVectorText();
