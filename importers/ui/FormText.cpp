/*
 * Runs a modal editor for formatted text and, on OK, renders its page for one of three uses. Tool
 * bar actions merge formatting into the selection and into what is typed next; moving the caret
 * sends the format found there back to the tool bar. The updating_ flag separates the two
 * directions, so that showing a format does not apply it. The use is held in the global
 * RasterTextInputType, which gives the first choice and takes the one made on OK. ShowFormText
 * wraps the dialog in the pop-up count and the pushed origin.
 */
#include "importers/ui/FormText.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QEvent>
#include <QFontComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QUrl>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WrapLayout.h"
#include "importers/RichTextRender.h"
#include "importers/UseOrigin.h"
#include "appcore/Priority.h"

using namespace meridal;

namespace {

// Pictures pasted or dropped into the text become resources of the document,
// so that the page renders them with the text.
class RichEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override {
        return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override {
        // A picture goes first when the data carries both it and text. Data that claims a picture
        // but yields none falls through to the ordinary insertion.
        if (source->hasImage()) {
            const QImage image = qvariant_cast<QImage>(source->imageData());
            if (!image.isNull()) {
                // The counter gives each picture its own name: picture1, picture2 and so on. The
                // text refers to the picture by that name only, and a repeated name would put the
                // new picture in place of the earlier one.
                const QUrl name(QString("picture%1").arg(++pictures_));
                document()->addResource(QTextDocument::ImageResource, name, image);
                textCursor().insertImage(name.toString());
                return;
            }
        }
        QTextEdit::insertFromMimeData(source);
    }

private:
    int pictures_ = 0;
};

// The size field takes 1 .. 1000; its arrows stop at 8 below.
constexpr int kFontSizeArrowLeast = 8;
constexpr int kFontSizeMost = 1000;

QToolButton* Toggle(QWidget* parent, const char* name, const char* text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(text);
    b->setCheckable(true);
    return b;
}

} // namespace

TFormText::TFormText(QWidget* owner, const char* text) : QDialog(owner) {
    setObjectName("FormText");
    setWindowTitle("Text");
    setMinimumSize(628, 128);
    auto* root = new QVBoxLayout(this);
    // The tool bar wraps onto a second row on a narrow dialog rather than
    // clipping its captions.
    auto* bar = new meridal::WrapLayout;
    FontName = new QFontComboBox(this);
    FontName->setObjectName("FontName");
    FontName->setMaxVisibleItems(20);
    FontSize = new QLineEdit("12", this);
    FontSize->setObjectName("FontSize");
    FontSize->setMaximumWidth(60);
    UpDownFontSize = new QWidget(this);
    UpDownFontSize->setObjectName("UpDownFontSize");
    auto* arrows = new QVBoxLayout(UpDownFontSize);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    UpDownFontSizeUp = new QToolButton(UpDownFontSize);
    UpDownFontSizeUp->setObjectName("UpDownFontSizeUp");
    UpDownFontSizeDown = new QToolButton(UpDownFontSize);
    UpDownFontSizeDown->setObjectName("UpDownFontSizeDown");
    for (QToolButton* b : {UpDownFontSizeUp, UpDownFontSizeDown}) {
        b->setArrowType(b == UpDownFontSizeUp ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        arrows->addWidget(b);
    }
    bar->addWidget(FontName);
    bar->addWidget(FontSize);
    bar->addWidget(UpDownFontSize);
    SpeedButtonBold = Toggle(this, "SpeedButtonBold", "Bold");
    SpeedButtonItalic = Toggle(this, "SpeedButtonItalic", "Italic");
    SpeedButtonUnderline = Toggle(this, "SpeedButtonUnderline", "Underline");
    SpeedButtonLeftAlign = Toggle(this, "SpeedButtonLeftAlign", "Align Left");
    SpeedButtonCenterAlign = Toggle(this, "SpeedButtonCenterAlign", "Center");
    SpeedButtonRightAlign = Toggle(this, "SpeedButtonRightAlign", "Align Right");
    SpeedButtonBullets = Toggle(this, "SpeedButtonBullets", "Bullets");
    // A button group is exclusive by default, so checking one alignment releases the others. The
    // group for the three uses below relies on the same, which is why ChosenUse tests only two
    // buttons.
    auto* align = new QButtonGroup(this);
    for (QToolButton* b : {SpeedButtonLeftAlign, SpeedButtonCenterAlign, SpeedButtonRightAlign})
        align->addButton(b);
    for (QToolButton* b : {SpeedButtonBold, SpeedButtonItalic, SpeedButtonUnderline,
                           SpeedButtonLeftAlign, SpeedButtonCenterAlign, SpeedButtonRightAlign,
                           SpeedButtonBullets})
        bar->addWidget(b);
    TntSpeedButtonPositive = Toggle(this, "TntSpeedButtonPositive", "Positive Gerber");
    TntSpeedButtonNegative = Toggle(this, "TntSpeedButtonNegative", "Negative Gerber");
    TntSpeedButtonEngraving = Toggle(this, "TntSpeedButtonEngraving", "Engraving");
    auto* uses = new QButtonGroup(this);
    for (QToolButton* b : {TntSpeedButtonPositive, TntSpeedButtonNegative, TntSpeedButtonEngraving}) {
        uses->addButton(b);
        bar->addWidget(b);
    }
    TntSpeedButtonOK = new QToolButton(this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    TntSpeedButtonOK->setText("&OK");
    bar->addWidget(TntSpeedButtonOK);
    root->addLayout(bar);
    RichEditText = new RichEdit(this);
    RichEditText->setObjectName("RichEditText");
    QFont f = RichEditText->font();
    f.setPixelSize(16);
    f.setBold(true);
    RichEditText->setFont(f);
    root->addWidget(RichEditText, 1);
    LabelResult = new QLabel(this);
    LabelResult->setObjectName("LabelResult");
    root->addWidget(LabelResult);

    // The captions are translated before the width is worked out, since their length decides how
    // wide one row of the tool bar is.
    TranslateControls(this, true);
    // Wide enough for the tool bar in one row where the screen has the room.
    const int room = screen() ? screen()->availableGeometry().width() : 1366;
    // The upper limit is kept at 700 or more, as std::clamp needs its limits in order. With 1366
    // pixels free, a hint of 900 gives 900 and a hint of 1500 gives 1366; a screen of 600 still
    // gives 700.
    resize(std::clamp(root->sizeHint().width(), 700, std::max(700, room)), 360);
    (RasterTextInputType == 1   ? TntSpeedButtonPositive
     : RasterTextInputType == 2 ? TntSpeedButtonNegative
                                : TntSpeedButtonEngraving)
        ->setChecked(true);
    if (text)
        RichEditText->setPlainText(QString::fromUtf8(text));

    // The format passed in holds just the property that changed, so a merge leaves the others
    // alone: making a selection bold keeps its mixed sizes. The editor's current format is merged
    // as well, so with no selection the next typed text takes it.
    auto merge = [this](const QTextCharFormat& fmt) {
        if (updating_)
            return;
        QTextCursor c = RichEditText->textCursor();
        c.mergeCharFormat(fmt);
        RichEditText->mergeCurrentCharFormat(fmt);
    };
    connect(FontName, &QFontComboBox::currentFontChanged, this, [merge](const QFont& font) {
        QTextCharFormat fmt;
        fmt.setFontFamilies({font.family()});
        merge(fmt);
    });
    connect(FontSize, &QLineEdit::textEdited, this, [this] { FontSizeChange(); });
    connect(UpDownFontSizeUp, &QToolButton::clicked, this, [this] { StepFontSize(1); });
    connect(UpDownFontSizeDown, &QToolButton::clicked, this, [this] { StepFontSize(-1); });
    connect(SpeedButtonBold, &QToolButton::toggled, this, [merge](bool on) {
        QTextCharFormat fmt;
        fmt.setFontWeight(on ? QFont::Bold : QFont::Normal);
        merge(fmt);
    });
    connect(SpeedButtonItalic, &QToolButton::toggled, this, [merge](bool on) {
        QTextCharFormat fmt;
        fmt.setFontItalic(on);
        merge(fmt);
    });
    connect(SpeedButtonUnderline, &QToolButton::toggled, this, [merge](bool on) {
        QTextCharFormat fmt;
        fmt.setFontUnderline(on);
        merge(fmt);
    });
    auto alignTo = [this](Qt::Alignment a) {
        if (!updating_)
            RichEditText->setAlignment(a);
    };
    connect(SpeedButtonLeftAlign, &QToolButton::clicked, this, [alignTo] { alignTo(Qt::AlignLeft); });
    connect(SpeedButtonCenterAlign, &QToolButton::clicked, this,
            [alignTo] { alignTo(Qt::AlignHCenter); });
    connect(SpeedButtonRightAlign, &QToolButton::clicked, this, [alignTo] { alignTo(Qt::AlignRight); });
    connect(SpeedButtonBullets, &QToolButton::toggled, this, [this](bool on) {
        if (updating_)
            return;
        QTextCursor c = RichEditText->textCursor();
        if (on) {
            c.createList(QTextListFormat::ListDisc);
        } else if (QTextList* list = c.currentList()) {
            QTextBlockFormat b;
            b.setIndent(0);
            list->remove(c.block());
            c.setBlockFormat(b);
        }
    });
    connect(RichEditText, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChanged(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { OKClick(); });
    SelectionChanged();
}

void TFormText::FormActivate() {
    // Without this the first control of the tool bar, the font box, would
    // take what the user types on opening the dialog.
    RichEditText->setFocus(Qt::ActiveWindowFocusReason);
    SelectionChanged();
}

void TFormText::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // ActivationChange comes both when the window gains and when it loses activation; only the
    // gain moves the focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

int32_t TFormText::ChosenUse() const {
    // The numbers are those of RasterTextInputType: 1 positive, 2 negative, 0 engraving. The
    // constructor reads anything but 1 and 2 as engraving.
    return TntSpeedButtonPositive->isChecked() ? 1 : TntSpeedButtonNegative->isChecked() ? 2 : 0;
}

void TFormText::FontSizeChange() {
    if (updating_)
        return;
    bool ok = false;
    int size = FontSize->text().trimmed().toInt(&ok);
    // Empty, unreadable or zero input is left alone, so the field can be cleared and retyped
    // without a jump. Other numbers are brought into 1 to 1000 and written back: -5 becomes 1 and
    // 5000 becomes 1000.
    if (!ok || size == 0)
        return;
    if (size < 1 || size > 1000) {
        size = size < 1 ? 1 : 1000;
        FontSize->setText(QString::number(size));
    }
    QTextCharFormat fmt;
    fmt.setFontPointSize(size);
    QTextCursor c = RichEditText->textCursor();
    c.mergeCharFormat(fmt);
    RichEditText->mergeCurrentCharFormat(fmt);
}

void TFormText::StepFontSize(int delta) {
    // The arrows start from the size in the field when it is one of theirs.
    bool ok = false;
    const int typed = FontSize->text().trimmed().toInt(&ok);
    // A typed 5 is first raised to 8, so up gives 9 and down stays at 8; a typed 12 goes to 13 or
    // 11. With an empty or unreadable field the step starts from the position kept from before.
    if (ok && typed != 0)
        sizePosition_ = std::clamp(typed, kFontSizeArrowLeast, kFontSizeMost);
    sizePosition_ = std::clamp(sizePosition_ + delta, kFontSizeArrowLeast, kFontSizeMost);
    FontSize->setText(QString::number(sizePosition_));
    // Called directly because setText does not emit textEdited, the signal that otherwise leads
    // there.
    FontSizeChange();
}

void TFormText::SelectionChanged() {
    // Setting the toggles and the font box emits their signals. The flag makes the handlers
    // return; without it, merely moving the caret would reformat the text. It must be lowered on
    // the way out, since the tool bar changes nothing while it is set.
    updating_ = true;
    const QTextCharFormat fmt = RichEditText->currentCharFormat();
    SpeedButtonBold->setChecked(fmt.fontWeight() >= QFont::Bold);
    SpeedButtonItalic->setChecked(fmt.fontItalic());
    SpeedButtonUnderline->setChecked(fmt.fontUnderline());
    SpeedButtonBullets->setChecked(RichEditText->textCursor().currentList() != nullptr);
    // A format without a point size of its own reports 0, and the field then keeps its last value.
    // Fractions are cut: 10.5 shows as 10.
    if (fmt.fontPointSize() > 0)
        FontSize->setText(QString::number(static_cast<int>(fmt.fontPointSize())));
    // The face the text at the caret is drawn in: its own, else the one the
    // editor's font resolves to. A face the list lacks shows no entry rather
    // than the last one, which the text is not in.
    const QStringList families = fmt.fontFamilies().toStringList();
    const QString face =
        families.isEmpty() ? QFontInfo(RichEditText->font()).family() : families.first();
    FontName->setCurrentIndex(FontName->findText(face, Qt::MatchExactly));
    const Qt::Alignment a = RichEditText->alignment();
    (a & Qt::AlignHCenter   ? SpeedButtonCenterAlign
     : a & Qt::AlignRight ? SpeedButtonRightAlign
                          : SpeedButtonLeftAlign)
        ->setChecked(true);
    updating_ = false;
}

// Goes through the clipboard, so what that held before is replaced, and the picture is inserted by
// the same path as a paste by the user.
void TFormText::PastePicture(const QImage& picture) {
    QApplication::clipboard()->setImage(picture);
    RichEditText->paste();
}

void TFormText::OKClick() {
    const int32_t use = ChosenUse();
    // The page carries its use; the printer's own use stays as the user set it.
    RasterTextInputType = use;
    int32_t dpiX = 0, dpiY = 0, rendered = 0;
    // A page of printer dots takes a moment to draw.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool printed = PrintRichEdit(*RichEditText->document(),
                                       RichEditText->viewport()->width() + 4, use, &dpiX, &dpiY,
                                       &rendered);
    // Restored before either outcome is handled, as override cursors stack and a missed one would
    // leave the wait cursor on the whole application.
    QApplication::restoreOverrideCursor();
    // The dialog stays open with a message, so the typed text is not lost. White space alone
    // counts as no text.
    if (!printed) {
        LabelResult->setText(RichEditText->toPlainText().trimmed().isEmpty()
                                 ? GetTranslateString("[S760]", "There is no text to place.")
                                 : GetTranslateString("[S761]", "The text could not be rendered."));
        return;
    }
    result_ = true;
    accept();
}

bool ShowFormText(QWidget* owner, const char* text) {
    PushUseOrigin();
    SetPopUpWindowCountPP();
    bool result = false;
    {
        // The inner block destroys the dialog before the count goes down and the origin is popped,
        // so the two outer pairs stay nested around its whole life. The result is copied out
        // first.
        TFormText form(owner, text);
        form.exec();
        result = form.Result();
    }
    SetPopUpWindowCountMM();
    PopUseOrigin();
    return result;
}
