/*
 * Lets the user turn a text into a Data Matrix or QR symbol, see it at once and write it out as
 * drill or Gerber files. The caller's info struct is edited in place: control changes go into its
 * Config, Encode rebuilds the shared symbol object from them, and the preview, the clipboard image
 * and the file writer read that object. One modal dialog runs at a time, tracked by a file-level
 * pointer that the show, close and get functions share. Pressing OK encodes again and writes the
 * files; the result is true only when that succeeds. In automatic mode the dialog confirms itself
 * as soon as it is shown.
 */
#include "importers/ui/FormDataMatrixQRcode.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"

using namespace meridal;

namespace {

// The dialog now open, or null. ShowFormDataMatrixQRcode owns the object; this pointer only lets
// other code find or close it.
TFormDataMatrixQRcode* g_form = nullptr;

// Limits for both pitch and hole, stored in inches: 1 to 125 mil, or 0.0254 to 3.175 mm.
constexpr double kMinLength = 0.001; // inches
constexpr double kMaxLength = 0.125;
// In radians: ten full turns, 3600 degrees. A larger angle is replaced by 0, not cut to the limit.
constexpr double kMaxAngle = 20 * M_PI;

// Brings a length into the allowed range. The finite test is needed because a NaN would fail both
// comparisons and pass through. The result is never zero, so PaintPreview can divide by the pitch.
double Clamp(double v) {
    if (!std::isfinite(v) || v < kMinLength)
        return kMinLength;
    return v > kMaxLength ? kMaxLength : v;
}

// Reads a number with a decimal point whatever the system locale is. Text after the number is
// ignored, so "12abc" gives 12 and "1,5" gives 1. Empty, unreadable or out-of-range text gives 0,
// which Clamp later raises to the minimum for lengths.
double ParseNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    double v = 0;
    const char* first = s.data();
    // from_chars accepts a leading minus but not a plus, so the plus is stepped over here.
    if (!s.empty() && *first == '+')
        ++first;
    const auto r = std::from_chars(first, s.data() + s.size(), v);
    // from_chars also understands "inf" and "nan", hence the finite test on top of the error code.
    return r.ec == std::errc() && std::isfinite(v) ? v : 0;
}

// A bare canvas that hands its painting to the form, where the symbol and settings are. It is a
// child of that form, so the plain pointer stays valid as long as it can paint.
class SymbolPreview : public QWidget {
public:
    SymbolPreview(TFormDataMatrixQRcode* form, QWidget* parent) : QWidget(parent), form_(form) {
        setObjectName("PaintBoxPreview");
        setMinimumSize(200, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        form_->PaintPreview(p, width(), height());
    }

private:
    TFormDataMatrixQRcode* form_;
};

QCheckBox* Check(QWidget* parent, const char* name, const char* text, bool on) {
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(name);
    b->setChecked(on);
    return b;
}

} // namespace

// Builds the controls, fills them from info->Config, and only then connects the handlers, so that
// filling does not write half-read values back. The form keeps the info pointer, so the struct
// must outlive it. Edits go straight into Config and Cancel does not restore the old values.
TFormDataMatrixQRcode::TFormDataMatrixQRcode(QWidget* owner, DATAMATRIX_QR_INFO_STRUCT* info)
    : QDialog(owner), info_(info), symbol_(std::make_unique<TClassDataMatrixQR>()) {
    setObjectName("FormDataMatrixQRcode");
    setWindowTitle("DataMatrix & QR code");
    DATAMATRIX_QR_CONFIG_STRUCT& c = info_->Config;

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left);
    MemoText = new QPlainTextEdit(this);
    MemoText->setObjectName("MemoText");
    left->addWidget(MemoText);
    auto* kind = new QHBoxLayout;
    RadioButtonDataMatrix = new QRadioButton("Data Matrix", this);
    RadioButtonDataMatrix->setObjectName("RadioButtonDataMatrix");
    RadioButtonQRcode = new QRadioButton("QR code", this);
    RadioButtonQRcode->setObjectName("RadioButtonQRcode");
    kind->addWidget(RadioButtonDataMatrix);
    kind->addWidget(RadioButtonQRcode);
    left->addLayout(kind);
    GroupBoxDataMatrix = new QGroupBox("Data Matrix", this);
    GroupBoxDataMatrix->setObjectName("GroupBoxDataMatrix");
    auto* dm = new QGridLayout(GroupBoxDataMatrix);
    LabelFormat = new QLabel("Format:", GroupBoxDataMatrix);
    LabelFormat->setObjectName("LabelFormat");
    LabelEncoding = new QLabel("Encoding:", GroupBoxDataMatrix);
    LabelEncoding->setObjectName("LabelEncoding");
    ComboBoxFormat = new QComboBox(GroupBoxDataMatrix);
    ComboBoxFormat->setObjectName("ComboBoxFormat");
    ComboBoxEncoding = new QComboBox(GroupBoxDataMatrix);
    ComboBoxEncoding->setObjectName("ComboBoxEncoding");
    dm->addWidget(LabelFormat, 0, 0);
    dm->addWidget(ComboBoxFormat, 0, 1);
    dm->addWidget(LabelEncoding, 1, 0);
    dm->addWidget(ComboBoxEncoding, 1, 1);
    left->addWidget(GroupBoxDataMatrix);
    auto* grid = new QGridLayout;
    LabelPitch = new QLabel(this);
    LabelPitch->setObjectName("LabelPitch");
    EditPitch = new QLineEdit(this);
    EditPitch->setObjectName("EditPitch");
    LabelHole = new QLabel(this);
    LabelHole->setObjectName("LabelHole");
    EditHole = new QLineEdit(this);
    EditHole->setObjectName("EditHole");
    auto* rotateLabel = meridal::WithName(new QLabel("Rotate [deg]:", this), "TntLabelRotateDeg");
    EditRotate = new QLineEdit(this);
    EditRotate->setObjectName("EditRotate");
    grid->addWidget(LabelPitch, 0, 0);
    grid->addWidget(EditPitch, 0, 1);
    grid->addWidget(LabelHole, 1, 0);
    grid->addWidget(EditHole, 1, 1);
    grid->addWidget(rotateLabel, 2, 0);
    grid->addWidget(EditRotate, 2, 1);
    left->addLayout(grid);
    CheckBoxPositive = Check(this, "CheckBoxPositive", "Positive Image", c.Positive);
    CheckBoxRectangular = Check(this, "CheckBoxRectangular", "Rectangular Aperture", c.RectApperture);
    CheckBoxTop = Check(this, "CheckBoxTop", "Top Layer", c.TopLayer);
    CheckBoxBottom = Check(this, "CheckBoxBottom", "Bottom Layer", c.BottomLayer);
    CheckBoxExcellon = Check(this, "CheckBoxExcellon", "Excellon (Drill)", c.Excellon);
    CheckBoxGerber = Check(this, "CheckBoxGerber", "Gerber (Insulation)", c.Gerber);
    CheckBoxRubout = Check(this, "CheckBoxRubout", "Add rubout region", c.AddRubout);
    for (QCheckBox* b : {CheckBoxPositive, CheckBoxRectangular, CheckBoxTop, CheckBoxBottom,
                         CheckBoxExcellon, CheckBoxGerber, CheckBoxRubout})
        left->addWidget(b);
    auto* buttons = new QHBoxLayout;
    ButtonOK = new QToolButton(this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonOK->setText("OK");
    ButtonCancel = new QToolButton(this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonCancel->setText("Cancel");
    ButtonCopy = new QToolButton(this);
    ButtonCopy->setObjectName("ButtonCopy");
    ButtonCopy->setText("Copy to clipboard");
    // A click on the button itself copies; the small arrow beside it opens the scale menu.
    ButtonCopy->setPopupMode(QToolButton::MenuButtonPopup);
    MenuScale = new QMenu(ButtonCopy);
    for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32}) {
        QAction* a = MenuScale->addAction(QString("x%1").arg(k));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [k] { DataMatrixQRcodeClipboardBitmapScale = k; });
    }
    // Ticks are worked out anew at each opening, because Qt flips a checkable action when it is
    // clicked: choosing another scale would leave the old one ticked, and choosing the current one
    // would untick it. The match is by text, so it must have the same "x%1" form as the items.
    connect(MenuScale, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : MenuScale->actions())
            a->setChecked(a->text() == QString("x%1").arg(DataMatrixQRcodeClipboardBitmapScale));
    });
    ButtonCopy->setMenu(MenuScale);
    buttons->addWidget(ButtonOK);
    buttons->addWidget(ButtonCancel);
    buttons->addWidget(ButtonCopy);
    left->addLayout(buttons);
    auto* right = new QVBoxLayout;
    PaintBoxPreview = new SymbolPreview(this, this);
    right->addWidget(PaintBoxPreview, 1);
    LabelError = new QLabel(this);
    LabelError->setObjectName("LabelError");
    LabelError->setStyleSheet("color: red");
    LabelError->setWordWrap(true);
    right->addWidget(LabelError);
    root->addLayout(right, 1);
    resize(640, 420);

    // Runs before the lists, the unit labels and the values are filled in, so the texts set below
    // are the final ones.
    TranslateControls(this, true);

    for (int32_t i = 0; i < kDataMatrixSizes; ++i)
        ComboBoxFormat->addItem(QString::fromStdString(DataMatrixSymbolName(i)));
    // A stored index outside the size table falls back to the default size.
    ComboBoxFormat->setCurrentIndex(c.DataMatrixSymbol >= 0 && c.DataMatrixSymbol < kDataMatrixSizes
                                        ? c.DataMatrixSymbol
                                        : kDataMatrixDefaultSize);
    // List position of the entry with value 2, used when the stored encoding is not in the table.
    // Positions and values may differ, so the value travels as item data. The table ends at the
    // first empty name.
    int textIndex = 0;
    for (const DMES_ENTRY& e : DMES) {
        if (!e.Name[0])
            break;
        ComboBoxEncoding->addItem(e.Name, e.Value);
        if (e.Value == 2)
            textIndex = ComboBoxEncoding->count() - 1;
    }
    const int enc = ComboBoxEncoding->findData(c.DataMatrixEncoding);
    ComboBoxEncoding->setCurrentIndex(enc >= 0 ? enc : textIndex);
    // Config holds radians and the edit shows degrees: 1.5708 appears as "90.000". The finite test
    // comes first because a NaN would not compare as too large.
    if (!std::isfinite(c.Rotate) || std::fabs(c.Rotate) > kMaxAngle)
        c.Rotate = 0;
    char angle[64];
    std::snprintf(angle, sizeof angle, "%.3f", c.Rotate * 180.0 / M_PI);
    EditRotate->setText(angle);
    (c.Mode == 1 ? RadioButtonQRcode : RadioButtonDataMatrix)->setChecked(true);
    const bool mm = ModeUnits == 1;
    LabelPitch->setText(mm ? GetTranslateString("[60.901T]", "Pitch [mm]:")
                           : GetTranslateString("[60.902T]", "Pitch [mil]:"));
    LabelHole->setText(mm ? GetTranslateString("[60.903T]", "Hole [mm]:")
                          : GetTranslateString("[60.904T]", "Hole [mil]:"));
    ShowLength(EditPitch, c.PixelSize);
    ShowLength(EditHole, c.HoleSize);
    // Forces an end on the stored text before it is read as a C string, in case the caller's
    // buffer was filled to the brim.
    c.Message[kSymbolTextMax] = 0;
    MemoText->setPlainText(QString::fromUtf8(CutUtf8(c.Message, kSymbolTextMax)));

    // Each symbol kind has its own saved bounds. Only the size is restored, not the position, and
    // a stored size of 100 or less either way is ignored.
    const char* section = c.Mode == 1 ? "QRcode" : "DataMatrix";
    int32_t l = 0, t = 0, w = 0, h = 0;
    if (GetFormBounds(section, &l, &t, &w, &h, width(), height()) && w > 100 && h > 100)
        resize(w, h);

    // For changes that alter the modules themselves: text, symbol kind, size and encoding.
    auto encode = [this] {
        if (!filling_)
            Encode();
    };
    connect(MemoText, &QPlainTextEdit::textChanged, this, encode);
    // The two radio buttons exclude each other, so a change of either one toggles this one.
    // Connecting both would encode twice.
    connect(RadioButtonQRcode, &QRadioButton::toggled, this, encode);
    connect(ComboBoxFormat, &QComboBox::currentIndexChanged, this, encode);
    connect(ComboBoxEncoding, &QComboBox::currentIndexChanged, this, encode);
    // For settings that change how the modules are drawn but not which ones are dark, so the
    // symbol is kept and only repainted.
    auto repaint = [this] {
        if (filling_)
            return;
        info_->Config.PixelSize = ReadLength(EditPitch);
        info_->Config.HoleSize = ReadLength(EditHole);
        info_->Config.Positive = CheckBoxPositive->isChecked();
        info_->Config.RectApperture = CheckBoxRectangular->isChecked();
        PaintBoxPreview->update();
    };
    connect(EditPitch, &QLineEdit::textChanged, this, repaint);
    connect(EditHole, &QLineEdit::textChanged, this, repaint);
    connect(CheckBoxPositive, &QCheckBox::toggled, this, repaint);
    connect(CheckBoxRectangular, &QCheckBox::toggled, this, repaint);
    // The preview and the clipboard image ignore the rotation, so no repaint is needed. "90" is
    // stored as about 1.5708, and anything beyond 3600 degrees as 0.
    connect(EditRotate, &QLineEdit::textChanged, this, [this](const QString& t) {
        double a = ParseNumber(t) * M_PI / 180.0;
        info_->Config.Rotate = std::fabs(a) > kMaxAngle ? 0 : a;
    });
    // These four use clicked, not toggled: clicked comes from the user alone, so the setChecked
    // calls in the handlers and in UpdateControls do not call them again.
    connect(CheckBoxTop, &QCheckBox::clicked, this, [this] { LayerClicked(CheckBoxTop, CheckBoxBottom); });
    connect(CheckBoxBottom, &QCheckBox::clicked, this, [this] { LayerClicked(CheckBoxBottom, CheckBoxTop); });
    connect(CheckBoxExcellon, &QCheckBox::clicked, this,
            [this] { OutputClicked(CheckBoxExcellon, CheckBoxGerber); });
    connect(CheckBoxGerber, &QCheckBox::clicked, this,
            [this] { OutputClicked(CheckBoxGerber, CheckBoxExcellon); });
    connect(ButtonOK, &QToolButton::clicked, this, [this] { OKClick(); });
    connect(ButtonCancel, &QToolButton::clicked, this, [this] {
        confirmed_ = false;
        reject();
    });
    connect(ButtonCopy, &QToolButton::clicked, this, [this] { CopyToClipboard(); });

    // From here on the handlers act. The first Encode makes the opening symbol and also reads the
    // lengths back from their edits, so Config takes the shown precision: 0.01234 inches shows as
    // "12.3" mil and becomes 0.0123.
    filling_ = false;
    Encode();
}

// Clears the pointer only if it is still this form, so a newer dialog registered meanwhile is not
// lost.
TFormDataMatrixQRcode::~TFormDataMatrixQRcode() {
    if (g_form == this)
        g_form = nullptr;
}

bool TFormDataMatrixQRcode::QrSelected() const {
    return RadioButtonQRcode->isChecked();
}

// Returns inches from an edit in the current unit: "10" mil gives 0.01, "0.5" mm gives about
// 0.0197. An empty edit gives the minimum, 0.001.
double TFormDataMatrixQRcode::ReadLength(QLineEdit* edit) const {
    const double v = ParseNumber(edit->text());
    return Clamp(ModeUnits == 1 ? v / 25.4 : v / 1000.0);
}

// Inverse of ReadLength, with rounding. The minimum of 0.001 inches shows as "0.025" mm, which
// reads back slightly smaller and is raised to 0.001 again.
void TFormDataMatrixQRcode::ShowLength(QLineEdit* edit, double inches) {
    inches = Clamp(inches);
    char text[64];
    if (ModeUnits == 1)
        std::snprintf(text, sizeof text, "%.3f", inches * 25.4);
    else
        std::snprintf(text, sizeof text, "%.1f", inches * 1000.0);
    edit->setText(text);
}

// Copies the controls into Config, then encodes from those values. UpdateControls comes last
// because it enables OK and Copy by the module count of the new symbol. An impossible combination
// leaves no modules, which the preview reports.
void TFormDataMatrixQRcode::Encode() {
    DATAMATRIX_QR_CONFIG_STRUCT& c = info_->Config;
    c.TopLayer = CheckBoxTop->isChecked();
    c.BottomLayer = CheckBoxBottom->isChecked();
    c.Excellon = CheckBoxExcellon->isChecked();
    c.Gerber = CheckBoxGerber->isChecked();
    c.Positive = CheckBoxPositive->isChecked();
    c.RectApperture = CheckBoxRectangular->isChecked();
    c.PixelSize = ReadLength(EditPitch);
    c.HoleSize = ReadLength(EditHole);
    c.DataMatrixSymbol = ComboBoxFormat->currentIndex() >= 0 ? ComboBoxFormat->currentIndex()
                                                             : kDataMatrixDefaultSize;
    c.DataMatrixEncoding =
        ComboBoxEncoding->currentIndex() >= 0 ? ComboBoxEncoding->currentData().toInt() : 2;
    // The cut text is both stored and encoded, so Config.Message matches the symbol on show.
    const std::string text = CutUtf8(MemoText->toPlainText().toUtf8().toStdString(), kSymbolTextMax);
    std::snprintf(c.Message, sizeof c.Message, "%s", text.c_str());
    if (QrSelected())
        symbol_->EncodeQRcode(text.c_str());
    else
        symbol_->EncodeDataMatrix(reinterpret_cast<const unsigned char*>(text.c_str()),
                                  c.DataMatrixSymbol, c.DataMatrixEncoding);
    LabelError->clear();
    PaintBoxPreview->update();
    UpdateControls();
}

// Brings the controls into a consistent state. If both layers or both outputs are off, Top or
// Gerber is switched on. That happens after Encode has copied the boxes, so Config gets the change
// at the next Encode, at the latest the one in OKClick.
void TFormDataMatrixQRcode::UpdateControls() {
    const bool dm = RadioButtonDataMatrix->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(GroupBoxDataMatrix), static_cast<QWidget*>(LabelFormat),
                       static_cast<QWidget*>(LabelEncoding), static_cast<QWidget*>(ComboBoxFormat),
                       static_cast<QWidget*>(ComboBoxEncoding)})
        w->setEnabled(dm);
    if (!CheckBoxTop->isChecked() && !CheckBoxBottom->isChecked())
        CheckBoxTop->setChecked(true);
    if (!CheckBoxExcellon->isChecked() && !CheckBoxGerber->isChecked())
        CheckBoxGerber->setChecked(true);
    LabelHole->setEnabled(CheckBoxExcellon->isChecked());
    EditHole->setEnabled(CheckBoxExcellon->isChecked());
    CheckBoxRectangular->setEnabled(CheckBoxGerber->isChecked());
    CheckBoxRubout->setEnabled(CheckBoxGerber->isChecked());
    const bool modules = symbol_->Count > 0;
    ButtonOK->setEnabled(modules);
    ButtonCopy->setEnabled(modules);
}

// Keeps at least one layer on by switching to the other: with only Top ticked, unticking it ticks
// Bottom. This must precede UpdateControls, whose own fallback would always tick Top again.
void TFormDataMatrixQRcode::LayerClicked(QCheckBox* box, QCheckBox* other) {
    if (!box->isChecked() && !other->isChecked())
        other->setChecked(true);
    info_->Config.TopLayer = CheckBoxTop->isChecked();
    info_->Config.BottomLayer = CheckBoxBottom->isChecked();
    UpdateControls();
}

// Same rule for the two outputs. It also repaints, since the preview shows squares for Gerber and
// dots for drilling.
void TFormDataMatrixQRcode::OutputClicked(QCheckBox* box, QCheckBox* other) {
    if (!box->isChecked() && !other->isChecked())
        other->setChecked(true);
    info_->Config.Excellon = CheckBoxExcellon->isChecked();
    info_->Config.Gerber = CheckBoxGerber->isChecked();
    UpdateControls();
    PaintBoxPreview->update();
}

// Draws the symbol as large as fits, with the size and hole count at the lower right. It reads the
// output boxes directly and the remaining settings from Config.
void TFormDataMatrixQRcode::PaintPreview(QPainter& p, int w, int h) const {
    p.fillRect(0, 0, w, h, Qt::white);
    const TClassDataMatrixQR& s = *symbol_;
    if (s.Count <= 0 || s.Rows <= 0 || s.Columns <= 0) {
        p.setPen(Qt::black);
        p.drawText(20, 20 + p.fontMetrics().ascent(),
                   "ERR: Impossible combination of chars, size, encoding, ...");
        return;
    }
    const DATAMATRIX_QR_CONFIG_STRUCT& c = info_->Config;
    // A first estimate of the module size, used below to reserve one extra module next to the 40
    // pixel margin. For 10x10 modules in 242x242 pixels it is 20, and the final cell is (242 - 20
    // - 40) / 10 = 18.2.
    const double s1 = std::min((h - 42.0) / s.Rows, (w - 42.0) / s.Columns);
    const double cell = std::min((h - s1 - 40) / s.Rows, (w - s1 - 40) / s.Columns);
    // A window too small for the margins gives no positive cell, so the canvas stays white.
    if (!(cell > 0))
        return;
    // The extra pixel makes neighbouring squares overlap so that rounding leaves no white seams.
    // With a cell of 18.2, half is 10 and the first centre is at 30; the first square ends at 40
    // and the next one starts at 38.
    const int half = static_cast<int>(0.5 * cell + 1);
    const int origin = static_cast<int>(0.5 * cell + 21);
    const bool gerber = CheckBoxGerber->isChecked(), drill = CheckBoxExcellon->isChecked();
    // The hole is drawn to the same scale as the pitch: a cell of 18.2 with an 8 mil hole at 10
    // mil pitch gives 14.56, rounded to 15 pixels.
    const int penWidth = static_cast<int>(std::floor(cell * c.HoleSize / c.PixelSize + 0.5));
    int holes = 0;
    for (int r = 0; r < s.Rows; ++r)
        for (int col = 0; col < s.Columns; ++col) {
            // A positive image draws the dark modules, a negative one the light modules.
            if (s.Dark(r, col) != c.Positive)
                continue;
            const int x = static_cast<int>(col * cell + origin);
            const int y = static_cast<int>(r * cell + origin);
            if (gerber)
                p.fillRect(x - half, y - half, 2 * half, 2 * half, Qt::black);
            // Drawn after the square so that the hole shows on top. A single point with a round
            // cap gives a filled disc of the pen's width, at least one pixel wide.
            if (drill) {
                p.setPen(QPen(Qt::yellow, std::max(1, penWidth), Qt::SolidLine, Qt::RoundCap));
                p.drawPoint(x, y);
                ++holes;
            }
        }
    // Outer size is modules times pitch: 10 columns at 0.01 inches show as 100 mil or 2.540 mm.
    char status[128];
    if (ModeUnits == 1)
        std::snprintf(status, sizeof status, "Size: %.3fx%.3f mm", s.Columns * c.PixelSize * 25.4,
                      s.Rows * c.PixelSize * 25.4);
    else
        std::snprintf(status, sizeof status, "Size: %.0fx%.0f mil", s.Columns * c.PixelSize * 1000,
                      s.Rows * c.PixelSize * 1000);
    QString text = status;
    if (drill)
        text += QString("; Holes: %1").arg(holes);
    p.setPen(Qt::black);
    const int tw = p.fontMetrics().horizontalAdvance(text);
    p.drawText(w - 2 - tw, h - 1 - p.fontMetrics().descent(), text);
}

// Renders the symbol with k by k pixels per module and no added margin: 10x10 modules at x4 give
// 40x40 pixels. Returns a null image when nothing is encoded.
QImage TFormDataMatrixQRcode::SymbolImage(int32_t k) const {
    k = std::clamp(k, 1, 32);
    const TClassDataMatrixQR& s = *symbol_;
    if (s.Count <= 0)
        return {};
    QImage image(s.Columns * k, s.Rows * k, QImage::Format_RGB32);
    // Starts black and whitens the modules that are not to be drawn, the reverse of the preview,
    // so a negative image turns the dark modules white.
    image.fill(Qt::black);
    const bool positive = CheckBoxPositive->isChecked();
    QPainter p(&image);
    for (int r = 0; r < s.Rows; ++r)
        for (int c = 0; c < s.Columns; ++c)
            if (s.Dark(r, c) != positive)
                p.fillRect(c * k, r * k, k, k, Qt::white);
    return image;
}

void TFormDataMatrixQRcode::CopyToClipboard() {
    const QImage image = SymbolImage(DataMatrixQRcodeClipboardBitmapScale);
    // With no symbol, the clipboard keeps its old contents.
    if (image.isNull())
        return;
    QApplication::clipboard()->setImage(image);
    // The same limit as in SymbolImage, so the message names the scale really used.
    const int k = std::clamp(DataMatrixQRcodeClipboardBitmapScale, 1, 32);
    QToolTip::showText(
        mapToGlobal(QPoint(width() / 3, height() / 2)),
        QString::fromStdString(GetTranslateText(
            "[S759]", "The bitmap image of '%s' (x%s) is copied to the clipboard!",
            {info_->Config.Mode == 1 ? "QR code" : "DataMatrix", std::to_string(k)})),
        this, QRect(), 3000);
}

// Encodes once more so that Config and the symbol match the controls, including boxes that
// UpdateControls has ticked. This also clears an older error message, so it must come before the
// new ones are set.
void TFormDataMatrixQRcode::OKClick() {
    Encode();
    std::string failed;
    if (symbol_->Count <= 0) {
        LabelError->setText(GetTranslateString("[S730]", "Nothing is encoded."));
        return;
    }
    if (!WriteSymbolFiles(*symbol_, *info_, __GetTime(), &failed)) {
        // The caller would import files that are not there: stay open.
        LabelError->setText(QString("Cannot write %1").arg(QString::fromStdString(failed)));
        // With nobody there to correct the problem, an automatic run gives up.
        if (info_->Automatic)
            reject();
        return;
    }
    info_->Config.SaveFlag = 1;
    // Both flags must be set before accept, because accept leads to done, which resets the result
    // when the dialog was not confirmed.
    confirmed_ = true;
    result_ = true;
    accept();
}

// Confirms like OK but does not leave the dialog waiting after a failure. The visibility test
// avoids a second reject when OKClick has already closed it.
void TFormDataMatrixQRcode::CloseConfirmed() {
    OKClick();
    if (!result_ && isVisible())
        reject();
}

void TFormDataMatrixQRcode::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (info_->Automatic) {
        PaintBoxPreview->update();
        // Queued so that it runs inside the event loop of exec. Closing directly from the show
        // event would come before that loop exists, and exec would then wait with a hidden dialog.
        QMetaObject::invokeMethod(this, [this] { CloseConfirmed(); }, Qt::QueuedConnection);
    }
}

// Accept and reject both end here, so the bounds are saved however the dialog closes. They go
// under the kind selected now, which may differ from the one it opened with.
void TFormDataMatrixQRcode::done(int r) {
    SetFormBounds(QrSelected() ? "QRcode" : "DataMatrix", x(), y(), width(), height());
    if (!confirmed_)
        result_ = false;
    QDialog::done(r);
}

// Runs the dialog modally and returns true only if the files were written. Null info returns false
// before anything is opened or counted.
bool ShowFormDataMatrixQRcode(QWidget* owner, DATAMATRIX_QR_INFO_STRUCT* info) {
    if (!info)
        return false;
    CloseFormDataMatrixQRcode();
    // Raises the pop-up count for the time of exec; the matching call after the delete must be
    // reached on every path added here.
    SetPopUpWindowCountPP();
    auto* form = new TFormDataMatrixQRcode(owner, info);
    g_form = form;
    form->exec();
    // Has to be read before the form is deleted.
    const bool result = form->Result();
    delete form;
    g_form = nullptr;
    SetPopUpWindowCountMM();
    return result;
}

// Cancels the open dialog, if there is one, and returns true either way. The pointer is cleared
// before reject so that a nested call finds nothing to close. The form is not deleted here; that
// is left to ShowFormDataMatrixQRcode once exec returns.
bool CloseFormDataMatrixQRcode() {
    if (g_form) {
        TFormDataMatrixQRcode* form = g_form;
        g_form = nullptr;
        form->reject();
    }
    return true;
}

// Null when no dialog is open or once closing was requested. Don't keep the pointer, as the form
// is deleted when its modal run ends.
TFormDataMatrixQRcode* GetFormDataMatrixQRcode() {
    return g_form;
}
