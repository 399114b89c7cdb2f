/*
 * Lets the user edit lettering with a live stroke preview and, on OK, saves the result to a file.
 * The slant, width, spacing and size controls write straight into the shared VFIS, and
 * DrawVectorText turns the editor text and VFIS into state_, the preview lines, the size label,
 * the button states and, when asked, the file. Step and size changes redraw at once; typing and
 * resizing only raise redrawPending_, which Timer1 picks up once nextRedraw_ has passed.
 * ShowFormVectorText runs the dialog and publishes it through g_form while it is open.
 */
#include "importers/ui/FormVectorText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>

#include "foundation/AtomicSave.h"
#include "foundation/Utils.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"
#include "desk/DrawInfo.h"

using namespace meridal;

namespace {

// Set by ShowFormVectorText, not by the constructor, so a form built any other way is not found by
// GetFormVectorText.
TFormVectorText* g_form = nullptr;

// One unit is 2 ms, so a delay in milliseconds is halved before it is added to a __GetTime value.
constexpr uint32_t kTypingDelayUnits = 250;  // 500 ms in __GetTime units
constexpr uint32_t kRedrawPauseUnits = 125;  // 250 ms

// Collects the walk's strokes as lines for one paint.
class LineCollector : public VectorCanvas {
public:
    // Holds a reference, so the vector must outlive the collector; DrawVectorText passes the
    // form's own lines_ and drops the collector on return.
    explicit LineCollector(std::vector<QLine>& lines) : lines_(lines) {}
    void MoveTo(int32_t x, int32_t y) override { at_ = QPoint(x, y); }
    void LineTo(int32_t x, int32_t y) override {
        const QPoint to(x, y);
        // Each LineTo starts where the last call ended: MoveTo(0,0), LineTo(5,0), LineTo(5,5)
        // gives two joined segments, while a MoveTo alone adds none.
        lines_.emplace_back(at_, to);
        at_ = to;
    }

private:
    std::vector<QLine>& lines_;
    QPoint at_;
};

// Replays the lines of the form's last walk and never walks the text itself, so uncovering the
// window costs only a paint. It draws them without any transform, which means the walk's
// coordinates are taken as widget coordinates.
class PreviewBox : public QWidget {
public:
    PreviewBox(TFormVectorText* form, QWidget* parent) : QWidget(parent), form_(form) {
        setObjectName("PaintBox1");
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black, form_->PreviewPenWidth(), Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        p.setPen(pen);
        const auto& lines = form_->PreviewLines();
        if (!lines.empty())
            p.drawLines(lines.data(), static_cast<int>(lines.size()));
    }

private:
    TFormVectorText* form_;
};

// The eight step buttons show what they do to the lettering, drawn here so
// that they scale with the button and follow the palette when disabled.
enum class StepPicture { ItalicBack, ItalicForward, Narrower, Wider, Closer, Apart, LinesCloser,
                         LinesApart };

// Draws one picture on a 24 by 24 transparent pixmap; the coordinates below are written for that
// side length and do not follow kSide if it changes.
QIcon StepIcon(StepPicture kind) {
    constexpr int kSide = 24;
    QPixmap px(kSide, kSide);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // An arrow from a to b with a small head at b.
    auto arrow = [&p](QPointF a, QPointF b) {
        p.drawLine(a, b);
        // d is the arrow's direction scaled to length 3.5 and n is d turned by 90 degrees, so the
        // two head strokes leave b at 45 degrees either side of the shaft. The points a and b must
        // differ, or the division is by zero.
        const QPointF d = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y()) * 3.5;
        const QPointF n(-d.y(), d.x());
        p.drawLine(b, b - d + n);
        p.drawLine(b, b - d - n);
    };
    // A pair of arrows along one axis about the middle (12, 12): outward
    // from near to far, or inward from far to near.
    auto pair = [&arrow](bool out, bool vertical, double near, double far, double at) {
        for (double side : {-1.0, 1.0}) {
            // With near 2.5 and far 10, outward arrows run from 9.5 to 2 and from 14.5 to 22;
            // inward ones run the same spans reversed.
            const double from = 12 + side * (out ? near : far);
            const double to = 12 + side * (out ? far : near);
            if (vertical)
                arrow(QPointF(at, from), QPointF(at, to));
            else
                arrow(QPointF(from, at), QPointF(to, at));
        }
    };
    // A letter "A" of the given half width, standing on y 15.
    auto letter = [&p](double cx, double half) {
        p.drawLine(QPointF(cx - half, 15), QPointF(cx, 3));
        p.drawLine(QPointF(cx, 3), QPointF(cx + half, 15));
        p.drawLine(QPointF(cx - half / 2, 10), QPointF(cx + half / 2, 10));
    };
    switch (kind) {
    case StepPicture::ItalicBack:
    case StepPicture::ItalicForward: {
        // The sign of lean mirrors the whole picture: with 4 the stem runs from (8,20) up to
        // (16,6) and the arrow points right to x 22, with -4 it points left to x 2.
        const double lean = kind == StepPicture::ItalicForward ? 4 : -4;
        p.drawLine(QPointF(12 - lean, 20), QPointF(12 + lean, 6));
        p.drawLine(QPointF(9 - lean, 20), QPointF(15 - lean, 20));
        p.drawLine(QPointF(9 + lean, 6), QPointF(15 + lean, 6));
        arrow(QPointF(12, 2), QPointF(12 + 2.5 * lean, 2));
        break;
    }
    case StepPicture::Narrower:
    case StepPicture::Wider: {
        const bool wider = kind == StepPicture::Wider;
        letter(12, wider ? 8 : 4);
        pair(wider, false, 2.5, 10, 20);
        break;
    }
    case StepPicture::Closer:
    case StepPicture::Apart: {
        const bool apart = kind == StepPicture::Apart;
        // gap is the distance from the middle to each letter's inner foot: the feet stand at 9 and
        // 15 for Closer, and at 5 and 19 for Apart.
        const double gap = apart ? 7 : 3;
        letter(12 - gap - 3, 3);
        letter(12 + gap + 3, 3);
        pair(apart, false, 1.5, 8.5, 20);
        break;
    }
    case StepPicture::LinesCloser:
    case StepPicture::LinesApart: {
        const bool apart = kind == StepPicture::LinesApart;
        // The two text lines lie 8 apart or 16 apart around y 12, and end at x 14 to leave room
        // for the vertical arrows at x 19.
        const double top = apart ? 4 : 8, bottom = apart ? 20 : 16;
        p.drawLine(QPointF(2, top), QPointF(14, top));
        p.drawLine(QPointF(2, bottom), QPointF(14, bottom));
        pair(apart, true, 2.5, 10, 19);
        break;
    }
    }
    // The painter has to let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(px);
}

// The parent owns the button and deletes it, so the form keeps plain pointers and its destructor
// frees none of them.
QToolButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setAutoRaise(true);
    return b;
}

} // namespace

TFormVectorText::TFormVectorText(QWidget* owner, const char* fileName,
                                 const VECTOR_FONT_INFO_STRUCT* font,
                                 const std::u16string* initialText)
    : QDialog(owner) {
    setObjectName("FormVectorText");
    setWindowTitle("Vector Text");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(577, 304);
    setMinimumSize(350, 250);
    // Takes at most 259 bytes of the name. A null name leaves fileName_ empty, and DrawVectorText
    // then asks the walk for no output.
    if (fileName)
        fileName_.assign(fileName, strnlen(fileName, 259));
    if (font)
        VFIS = *font;
    EvenVectorFont(VFIS);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    auto* top = new QHBoxLayout;
    TntRichEditText = new QPlainTextEdit(this);
    TntRichEditText->setObjectName("TntRichEditText");
    TntRichEditText->setLineWrapMode(QPlainTextEdit::NoWrap);
    TntRichEditText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TntRichEditText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont editorFont = TntRichEditText->font();
    editorFont.setPixelSize(15);
    TntRichEditText->setFont(editorFont);
    top->addWidget(TntRichEditText, 1);
    auto* okColumn = new QVBoxLayout;
    TntSpeedButtonOK = MakeButton(this, "TntSpeedButtonOK", "OK");
    TntSpeedButtonCancel = MakeButton(this, "TntSpeedButtonCancel", "Cancel");
    okColumn->addWidget(TntSpeedButtonOK);
    okColumn->addWidget(TntSpeedButtonCancel);
    okColumn->addStretch();
    top->addLayout(okColumn);
    root->addLayout(top, 1);

    auto* bar = new QHBoxLayout;
    // Italic plus lowers the slant value, as the picture on it reads.
    SpeedButtonItalicPlus = MakeButton(this, "SpeedButtonItalicPlus", "/+");
    SpeedButtonItalicMinus = MakeButton(this, "SpeedButtonItalicMinus", "/-");
    SpeedButtonWidthMinus = MakeButton(this, "SpeedButtonWidthMinus", "W-");
    SpeedButtonWidthPlus = MakeButton(this, "SpeedButtonWidthPlus", "W+");
    SpeedButtonSpaceMinus = MakeButton(this, "SpeedButtonSpaceMinus", "S-");
    SpeedButtonSpacePlus = MakeButton(this, "SpeedButtonSpacePlus", "S+");
    SpeedButtonLineSpaceMinus = MakeButton(this, "SpeedButtonLineSpaceMinus", "L-");
    SpeedButtonLineSpacePlus = MakeButton(this, "SpeedButtonLineSpacePlus", "L+");
    // Pairs each button with its picture and also fixes their order in the bar, since the loop
    // below adds them as they are listed.
    const std::pair<QToolButton*, StepPicture> pictures[] = {
        {SpeedButtonItalicPlus, StepPicture::ItalicBack},
        {SpeedButtonItalicMinus, StepPicture::ItalicForward},
        {SpeedButtonWidthMinus, StepPicture::Narrower},
        {SpeedButtonWidthPlus, StepPicture::Wider},
        {SpeedButtonSpaceMinus, StepPicture::Closer},
        {SpeedButtonSpacePlus, StepPicture::Apart},
        {SpeedButtonLineSpaceMinus, StepPicture::LinesCloser},
        {SpeedButtonLineSpacePlus, StepPicture::LinesApart}};
    for (auto [b, picture] : pictures) {
        b->setIcon(StepIcon(picture));
        b->setIconSize(QSize(24, 24));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        bar->addWidget(b);
    }
    TntLabel1 = new QLabel("Size:", this);
    TntLabel1->setObjectName("TntLabel1");
    bar->addWidget(TntLabel1);
    ComboBoxFontSize = new QComboBox(this);
    ComboBoxFontSize->setObjectName("ComboBoxFontSize");
    ComboBoxFontSize->setEditable(true);
    // Enter takes the typed text; it does not become an entry of the list.
    ComboBoxFontSize->setInsertPolicy(QComboBox::NoInsert);
    QFont bold = ComboBoxFontSize->font();
    bold.setBold(true);
    ComboBoxFontSize->setFont(bold);
    ComboBoxFontSize->addItems({"0.5", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0", "4.5",
                                "5.0", "5.5", "6.0", "6.5", "7.0", "7.5", "8.0", "10.0", "12.0",
                                "14.0", "16.0", "18.0", "20.0", "24.0", "28.0", "32.0", "64.0",
                                "96.0", "128.0"});
    bar->addWidget(ComboBoxFontSize);
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName("LabelInfo");
    bar->addWidget(LabelInfo, 1);
    root->addLayout(bar);
    PaintBox1 = new PreviewBox(this, this);
    root->addWidget(PaintBox1, 2);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(100);

    TranslateControls(this, true);

    // The size and text are filled in before any signal is connected. Otherwise filling the list
    // and setting the edit text would run SizeChanged, which would replace VFIS.FontSize by the
    // value read back from the text: a size of 3.14 is shown as 3.1 but stays 3.14 until the user
    // edits it.
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", VFIS.FontSize);
    ComboBoxFontSize->setEditText(size);
    if (initialText) {
        const std::u16string editor = VectorTextForEditor(*initialText);
        TntRichEditText->setPlainText(QString::fromUtf16(
            editor.data(), static_cast<qsizetype>(std::min<size_t>(editor.size(),
                                                                    kVectorTextMaxUnits))));
    }

    connect(TntRichEditText, &QPlainTextEdit::textChanged, this, [this] { TextChanged(); });
    connect(TntSpeedButtonOK, &QToolButton::clicked, this, [this] { OKClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] {
        result_ = false;
        reject();
    });
    // The limits given to Step here are repeated as enable conditions in UpdateButtons; change
    // both together, or a button stays enabled with no effect or goes grey too early.
    connect(SpeedButtonItalicPlus, &QToolButton::clicked, this,
            [this] { Step(VFIS.Italic, -2, -80, 80); });
    connect(SpeedButtonItalicMinus, &QToolButton::clicked, this,
            [this] { Step(VFIS.Italic, 2, -80, 80); });
    connect(SpeedButtonWidthMinus, &QToolButton::clicked, this,
            [this] { Step(VFIS.Width, -2, 40, 200); });
    connect(SpeedButtonWidthPlus, &QToolButton::clicked, this,
            [this] { Step(VFIS.Width, 2, 40, 200); });
    connect(SpeedButtonSpaceMinus, &QToolButton::clicked, this,
            [this] { Step(VFIS.Spacing, -1, -30, 60); });
    connect(SpeedButtonSpacePlus, &QToolButton::clicked, this,
            [this] { Step(VFIS.Spacing, 1, -30, 60); });
    connect(SpeedButtonLineSpaceMinus, &QToolButton::clicked, this,
            [this] { Step(VFIS.LineSpacing, -2, -30, 50); });
    connect(SpeedButtonLineSpacePlus, &QToolButton::clicked, this,
            [this] { Step(VFIS.LineSpacing, 2, -30, 50); });
    connect(ComboBoxFontSize, &QComboBox::editTextChanged, this,
            [this](const QString& t) { SizeChanged(t); });
    connect(Timer1, &QTimer::timeout, this, [this] { Tick(); });
    Timer1->start();

    redrawPending_ = 1;
    // Comes last because it reads the editor and touches the label, the preview box and, through
    // UpdateButtons, all the step buttons, which must exist by now.
    DrawVectorText(false);
}

TFormVectorText::~TFormVectorText() {
    // Clears the pointer only if it is this form's, so destroying another instance does not hide
    // the open one.
    if (g_form == this)
        g_form = nullptr;
}

// Reads the editor and VFIS afresh on each call, so OK includes letters typed during the typing
// delay. Clearing redrawPending_ first settles all requests gathered so far with this one drawing.
// Empty text gives no lines, an invalid size and false.
bool TFormVectorText::DrawVectorText(bool write) {
    redrawPending_ = 0;
    lines_.clear();
    const QString qtext = TntRichEditText->toPlainText();
    const std::u16string text = VectorTextForWalk(
        std::u16string(reinterpret_cast<const char16_t*>(qtext.utf16()),
                       static_cast<size_t>(qtext.size())));
    bool ok = false;
    if (!text.empty()) {
        // The scale must be set before the pen width and the walk, which both use it. The width is
        // rounded to the nearest whole number and never drops below 1: a ToolWidth2 of 10 at scale
        // 20 gives 4.1 and so 4, at scale 200 it gives 0.41 and so 1.
        state_.Scale = VectorTextScale(VFIS.FontSize);
        penWidth_ = std::max(1, static_cast<int32_t>(
                                    std::floor(DIS.ToolWidth2 * 8.2 / state_.Scale + 0.5)));
        LineCollector canvas(lines_);
        ok = WalkVectorText(state_, text, VFIS, &canvas, write && !fileName_.empty());
        LabelInfo->setText(QString::fromStdString(VectorTextSizeLabel(state_)));
        if (write) {
            // Written whole or not at all: a failed re-edit keeps the old file.
            ok = ok && state_.OutOpen &&
                 SaveBytesAtomically(fileName_.c_str(), state_.Out.data(), state_.Out.size());
            // The output bytes live only for this call; dropping them keeps a later preview from
            // holding the last file's contents.
            state_.Out.clear();
            state_.OutOpen = false;
        }
    } else {
        state_.SizeValid = 0;
        LabelInfo->clear();
    }
    PaintBox1->update();
    // Must follow the walk, because the OK button's state depends on the size held in state_.
    UpdateButtons();
    // Spaces out timed redraws: resizing does not move nextRedraw_, so a long drag of the window
    // edge redraws about every 250 ms instead of at each event.
    nextRedraw_ = __GetTime() + kRedrawPauseUnits;
    return ok;
}

// OK needs lettering that fits the desk and an editor that is not empty. TextChanged does not call
// this, so after typing the OK button changes only with the delayed redraw.
void TFormVectorText::UpdateButtons() {
    TntSpeedButtonOK->setEnabled(VectorTextFits(state_, DIS.DeskWidth, DIS.DeskHeight) &&
                                 !TntRichEditText->toPlainText().isEmpty());
    // For even values this is the same as above -80: at -78 one more step reaches the limit, and
    // at -80 the button goes grey.
    SpeedButtonItalicPlus->setEnabled(VFIS.Italic >= -79);
    SpeedButtonItalicMinus->setEnabled(VFIS.Italic < 80);
    SpeedButtonWidthMinus->setEnabled(VFIS.Width > 40);
    SpeedButtonWidthPlus->setEnabled(VFIS.Width < 200);
    SpeedButtonSpaceMinus->setEnabled(VFIS.Spacing > -30);
    SpeedButtonSpacePlus->setEnabled(VFIS.Spacing < 60);
    SpeedButtonLineSpaceMinus->setEnabled(VFIS.LineSpacing >= -29);
    SpeedButtonLineSpacePlus->setEnabled(VFIS.LineSpacing < 50);
}

// value is a field of VFIS, changed in place. A step that would pass a limit is dropped, not cut
// to the limit: a width of 41 stepped by -2 would give 39, below 40, and stays 41.
void TFormVectorText::Step(int32_t& value, int32_t step, int32_t low, int32_t high) {
    const int32_t next = value + step;
    if (next >= low && next <= high)
        value = next;
    redrawPending_++;
    UpdateButtons();
    DrawVectorText(false);
}

void TFormVectorText::TextChanged() {
    const QString text = TntRichEditText->toPlainText();
    if (text.size() > kVectorTextMaxUnits) {
        // A paste past the limit keeps its first units, as typing would.
        const QSignalBlocker block(TntRichEditText);
        TntRichEditText->setPlainText(text.left(kVectorTextMaxUnits));
        TntRichEditText->moveCursor(QTextCursor::End);
    }
    redrawPending_++;
    // Each edit pushes the time forward again, so the preview waits until typing has paused for
    // 500 ms.
    nextRedraw_ = __GetTime() + kTypingDelayUnits;
}

// Runs for typed text and for a pick from the list alike, and redraws at once, without the typing
// delay.
void TFormVectorText::SizeChanged(const QString& text) {
    VFIS.FontSize = VectorFontSizeFromText(text.toStdString());
    UpdateButtons();
    DrawVectorText(false);
}

void TFormVectorText::Tick() {
    // Comparing the signed difference keeps this right when the counter wraps: with now at 5 and
    // nextRedraw_ at 0xFFFFFFF0 the difference is 21, so the redraw is due, where a plain
    // comparison would say it is not.
    if (redrawPending_ > 0 && static_cast<int32_t>(__GetTime() - nextRedraw_) >= 0)
        DrawVectorText(false);
}

void TFormVectorText::OKClick() {
    // result_ carries the outcome of the write, while accept() closes the dialog either way.
    // Callers must therefore read Result() and not the dialog code.
    result_ = DrawVectorText(true);
    accept();
}

void TFormVectorText::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    redrawPending_++;
    // Guards against a resize arriving before the constructor has made the buttons.
    if (TntSpeedButtonOK)
        UpdateButtons();
}

bool ShowFormVectorText(QWidget* owner, const char* fileName, const VECTOR_FONT_INFO_STRUCT* font,
                        const std::u16string* initialText) {
    // This call and SetPopUpWindowCountMM bracket the dialog's whole life, so a return added in
    // between must still make the second call.
    SetPopUpWindowCountPP();
    auto* form = new TFormVectorText(owner, fileName, font, initialText);
    g_form = form;
    form->exec();
    // Has to be read before the form is deleted. It stays false when the window is closed without
    // OK.
    const bool result = form->Result();
    delete form;
    g_form = nullptr;
    SetPopUpWindowCountMM();
    return result;
}

TFormVectorText* GetFormVectorText() {
    return g_form;
}
