/*
 * Shows a picture as a monochrome bitmap and lets the user set its size, resolution and mode
 * before import. The constructor makes the temporary bitmap; after that state_ holds the numbers
 * and the edits only mirror them. Typing marks an edit as pending, and the timer or Enter hands
 * its value to state_, which may rewrite the edits. Import stays off while an edit is pending, the
 * state is not importable or there is no bitmap file. ShowFormBitmapImport runs the dialog and
 * copies the results out; the form itself lives on until it is closed or replaced.
 */
#include "importers/ui/FormBitmapImport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cstring>

#include "foundation/Files.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/Utils.h"
#include "importers/ImportSettings.h"
#include "foundation/ui/ButtonGlyphs.h"
#include "appcore/Priority.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/Translate.h"

namespace {

// The current form, set by ShowFormBitmapImport. CloseFormBitmapImport and the destructor clear
// it, so it does not point at a deleted form.
TFormBitmapImport* g_form = nullptr;

// An edit's keystrokes are applied once they are this old (2 ms units: 800 ms).
constexpr uint32_t kPendingUnits = 400;

// to_chars writes a point as the decimal sign whatever the locale. A number too long for the
// buffer is shown as 0.000.
std::string Fixed3(double v) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 3);
    return r.ec == std::errc() ? std::string(text, r.ptr) : std::string("0.000");
}

// __GetTime never answers 0 for a pending edit: 0 means none.
uint32_t Now() {
    const uint32_t t = __GetTime();
    return t ? t : 1;
}

} // namespace

TFormBitmapImport::TFormBitmapImport(QWidget* owner, const std::string& pictureFile)
    : QDialog(owner), pictureFile_(pictureFile) {
    setObjectName("FormBitmapImport");
    setWindowTitle("Bitmap Import");
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setMinimumSize(640, 480);
    setWindowIcon(GetProgramIcon());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    state_.deskWidth = GetDeskWidth();
    state_.deskHeight = GetDeskHeight();
    // Read once: the unit labels below and the conversion in UpdateValues both use this copy, so
    // they agree for the life of the form.
    state_.metric = meridal::ViewIsMetricUnits();

    // The controls.
    panel_ = new QWidget(this);
    auto* row = new QHBoxLayout(panel_);
    auto* dims = meridal::WithName(new QGroupBox("Dimensions", panel_), "TntGroupBoxDimensions");
    auto* dimsGrid = new QGridLayout(dims);
    const char* unit = state_.metric ? "[mm]:" : "[in]:";
    TntEditSizeX = new QLineEdit(dims);
    TntEditSizeY = new QLineEdit(dims);
    dimsGrid->addWidget(new QLabel(GetTranslateString("[57.901T]", "Size X") + QLatin1Char(' ') + unit, dims), 0, 0);
    dimsGrid->addWidget(TntEditSizeX, 0, 1);
    dimsGrid->addWidget(new QLabel(GetTranslateString("[57.902T]", "Size Y") + QLatin1Char(' ') + unit, dims), 1, 0);
    dimsGrid->addWidget(TntEditSizeY, 1, 1);
    TntCheckBoxPreserveAspectRatio = meridal::WithName(new QCheckBox("Preserve Aspect Ratio", dims), "TntCheckBoxPreserveAspectRatio");
    TntCheckBoxPreserveAspectRatio->setChecked(true);
    dimsGrid->addWidget(TntCheckBoxPreserveAspectRatio, 2, 0, 1, 2);
    row->addWidget(dims);
    auto* res = meridal::WithName(new QGroupBox("Resolution", panel_), "TntGroupBoxResolution");
    auto* resGrid = new QGridLayout(res);
    TntEditResX = new QLineEdit(res);
    TntEditResY = new QLineEdit(res);
    resGrid->addWidget(meridal::WithName(new QLabel("Res X [dpi]:", res), "TntLabelResXDpi"), 0, 0);
    resGrid->addWidget(TntEditResX, 0, 1);
    resGrid->addWidget(meridal::WithName(new QLabel("Res Y [dpi]:", res), "TntLabelResYDpi"), 1, 0);
    resGrid->addWidget(TntEditResY, 1, 1);
    TntLabelSize = new QLabel(res);
    resGrid->addWidget(TntLabelSize, 2, 0, 1, 2);
    row->addWidget(res);
    auto* modes = new QVBoxLayout;
    auto* group = new QButtonGroup(this);
    // Makes one checkable button, in the exclusive group and in the column; Mode relies on no two
    // of them being checked together.
    auto modeButton = [&](const char* name, const char* text, const char* hint) {
        auto* b = new QToolButton(panel_);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        b->setCheckable(true);
        group->addButton(b);
        modes->addWidget(b);
        return b;
    };
    TntSpeedButtonPositive = modeButton("TntSpeedButtonPositive", "Positive", "Positive Gerber");
    TntSpeedButtonNegative = modeButton("TntSpeedButtonNegative", "Negative", "Negative Gerber");
    TntSpeedButtonEngraving = modeButton("TntSpeedButtonEngraving", "Engraving", "Engraving");
    group->setExclusive(true);
    row->addLayout(modes);
    auto* finish = new QVBoxLayout;
    TntSpeedButtonImport = new QToolButton(panel_);
    TntSpeedButtonImport->setObjectName("TntSpeedButtonImport");
    TntSpeedButtonImport->setText("Import");
    TntSpeedButtonImport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetTntSpeedButtonBitmap(TntSpeedButtonImport, "MDL4_ICON", 4);
    TntSpeedButtonCancel = new QToolButton(panel_);
    TntSpeedButtonCancel->setObjectName("TntSpeedButtonCancel");
    TntSpeedButtonCancel->setText("Cancel");
    finish->addWidget(TntSpeedButtonImport);
    finish->addWidget(TntSpeedButtonCancel);
    row->addLayout(finish);
    row->addStretch(1);

    TntLabelError = new QLabel(this);
    TntLabelError->setObjectName("TntLabelError");
    TntLabelError->setStyleSheet("color: #800000;");
    TntLabelError->hide();
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TntLabelError);
    layout->addWidget(panel_);
    layout->addWidget(Image1, 1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    for (int e = 0; e < kEdits; ++e) {
        QLineEdit* edit = EditOf(static_cast<Edit>(e));
        // textEdited fires for the user's typing but not for setText, so values rewritten by
        // UpdateValues do not become pending.
        connect(edit, &QLineEdit::textEdited, this, [this, e] { Typed(static_cast<Edit>(e)); });
        // Enter applies the edit at once instead of waiting for the timer.
        connect(edit, &QLineEdit::returnPressed, this, [this, e] {
            Apply(static_cast<Edit>(e));
        });
    }
    connect(TntCheckBoxPreserveAspectRatio, &QCheckBox::toggled, this,
            [this](bool on) { state_.preserveAspect = on; });
    connect(TntSpeedButtonImport, &QToolButton::clicked, this,
            [this] { TntSpeedButtonImportClick(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this,
            [this] { TntSpeedButtonCancelClick(); });

    // The picture, bordered in white; unbordered when that fails.
    char name[1024] = {};
    // The first temporary file takes the bordered picture. If no name or no bordered copy can be
    // made, the picture is read from its own file.
    expandedFile_ = GetUniqueTempFileName(name, pictureFile_.c_str(), ".bmp");
    const bool expanded = !expandedFile_.empty() &&
                          ExpandBitmapImage(pictureFile_.c_str(), expandedFile_.c_str());
    const QImage picture =
        meridal::ReadPictureLimited(expanded ? expandedFile_.c_str() : pictureFile_.c_str());
    const QImage mono = meridal::MonochromeBitmap(picture);
    // The name buffer is cleared before it is used for the second temporary file, the one the
    // import receives.
    std::memset(name, 0, sizeof name);
    bitmapFile_ = GetUniqueTempFileName(name, pictureFile_.c_str(), ".bmp");
    // The tests run in this order so that saving is tried only with an image and a name at hand.
    if (mono.isNull() || bitmapFile_.empty() ||
        !meridal::SaveMonochromeBmp(mono, bitmapFile_.c_str())) {
        // Only a picture that gave no image counts as unreadable. A failed save leaves this false,
        // but the emptied file name still keeps Import off.
        unreadable_ = mono.isNull();
        bitmapFile_.clear();
    } else {
        shown_ = new QPixmap(QPixmap::fromImage(mono));
        state_.SetBitmap(mono.width(), mono.height());
    }
    TntLabelSize->setText(GetTranslateString("[57.903T]", "Size:") +
                          QString(" %1 x %2").arg(state_.width).arg(state_.height));
    // Starts with the mode of the last import: 1 positive, 2 negative, anything else engraving.
    // Mode returns the same numbers.
    switch (BitmapInputType) {
    case 1:
        TntSpeedButtonPositive->setChecked(true);
        break;
    case 2:
        TntSpeedButtonNegative->setChecked(true);
        break;
    default:
        TntSpeedButtonEngraving->setChecked(true);
        break;
    }
    resize(640, 480);
    // Apply does nothing while this flag is set, so it is cleared before the first update of
    // values and buttons.
    updating_ = false;
    UpdateValues();
    UpdateButtonStatus();
    UpdateChanges(true);
    Timer1->start();
    TranslateControls(this, true);
}

// The owner may delete the form as its child widget, without CloseFormBitmapImport; the pointer is
// cleared here for that case.
TFormBitmapImport::~TFormBitmapImport() {
    if (g_form == this)
        g_form = nullptr;
    delete shown_;
}

// Both sides must lie between 1 and kBitmapLargestSide. ShowFormBitmapImport asks before running
// the dialog, and showEvent asks again.
bool TFormBitmapImport::Showable() const {
    return state_.width >= 1 && state_.width <= meridal::kBitmapLargestSide && state_.height >= 1 &&
           state_.height <= meridal::kBitmapLargestSide;
}

QLineEdit* TFormBitmapImport::EditOf(Edit e) const {
    switch (e) {
    case ResX:
        return TntEditResX;
    case ResY:
        return TntEditResY;
    case SizeX:
        return TntEditSizeX;
    default:
        return TntEditSizeY;
    }
}

int32_t TFormBitmapImport::Mode() const {
    if (TntSpeedButtonPositive->isChecked())
        return 1;
    if (TntSpeedButtonNegative->isChecked())
        return 2;
    return 0;
}

void TFormBitmapImport::UpdateValues() {
    // Sizes are kept in inches and converted only for display: 2 inches read 50.800 in metric.
    // Resolutions are dpi in both units.
    const double k = state_.metric ? 25.4 : 1.0;
    TntEditSizeX->setText(QString::fromStdString(Fixed3(state_.sizeX * k)));
    TntEditSizeY->setText(QString::fromStdString(Fixed3(state_.sizeY * k)));
    TntEditResX->setText(QString::fromStdString(Fixed3(state_.resX)));
    TntEditResY->setText(QString::fromStdString(Fixed3(state_.resY)));
}

// Every keystroke restarts the wait and turns Import off at once, since state_ does not know the
// typed value yet.
void TFormBitmapImport::Typed(Edit e) {
    pending_[e] = Now();
    UpdateButtonStatus();
}

void TFormBitmapImport::Apply(Edit e) {
    if (updating_)
        return;
    // Blocks a second Apply from inside this one while the edits are being rewritten.
    updating_ = true;
    const double typed = meridal::EditDoubleValue(EditOf(e)->text().toStdString());
    bool followed = false;
    // Each edit has its own rule in state_; the answer says whether the edits are to be rewritten
    // from it.
    switch (e) {
    case ResX:
        followed = state_.ApplyResX(typed);
        break;
    case ResY:
        followed = state_.ApplyResY(typed);
        break;
    case SizeX:
        followed = state_.ApplySizeX(typed);
        break;
    default:
        followed = state_.ApplySizeY(typed);
        break;
    }
    // The edits are rewritten, not typed: the values stay as they were
    // derived, and none of them becomes pending.
    if (followed)
        UpdateValues();
    // Cleared even when the value was not followed, or the timer would apply the same text again
    // on every tick.
    pending_[e] = 0;
    updating_ = false;
    UpdateButtonStatus();
}

// Applies the edits that are due: all pending ones when immediate is set, otherwise those older
// than the wait. With a tick every 100 ms an edit is normally taken between 800 and 900 ms after
// its last key.
void TFormBitmapImport::UpdateChanges(bool immediate) {
    bool applied = false;
    const uint32_t now = __GetTime();
    for (int e = 0; e < kEdits; ++e) {
        // The unsigned difference stays right when the clock wraps: a key at 4294967200 seen at
        // 100 is 196 units old, so it still waits.
        if (!pending_[e] || (!immediate && now - pending_[e] <= kPendingUnits))
            continue;
        Apply(static_cast<Edit>(e));
        applied = true;
    }
    if (applied)
        UpdateButtonStatus();
}

void TFormBitmapImport::Timer1Timer() {
    UpdateChanges(false);
}

void TFormBitmapImport::UpdateButtonStatus() {
    const std::string errors = state_.Check();
    TntLabelError->setText(QString::fromStdString(errors));
    TntLabelError->setVisible(!errors.empty());
    bool pending = false;
    for (const uint32_t t : pending_)
        pending = pending || t != 0;
    // All three are needed: numbers state_ accepts, no edit still waiting, and a saved bitmap to
    // hand over.
    const bool ok = state_.Importable() && !pending && !bitmapFile_.empty();
    TntSpeedButtonImport->setEnabled(ok);
    // An earlier acceptance does not survive a state that can no longer be imported.
    if (!ok)
        accepted_ = false;
}

void TFormBitmapImport::TntSpeedButtonImportClick() {
    // The temporary file may have disappeared since the form opened, so it is looked up again
    // before the dialog accepts.
    if (!TntSpeedButtonImport->isEnabled() || bitmapFile_.empty() ||
        IsFileNameExist(bitmapFile_.c_str()) != 1)
        return;
    accepted_ = true;
    params_.DpiX = state_.resX;
    params_.DpiY = state_.resY;
    params_.Width = state_.width;
    params_.Height = state_.height;
    params_.Mode = Mode();
    // Remembered so that the next form opens with this mode checked.
    BitmapInputType = params_.Mode;
    accept();
}

void TFormBitmapImport::TntSpeedButtonCancelClick() {
    accepted_ = false;
    reject();
}

void TFormBitmapImport::FitImage() {
    if (!shown_ || state_.width <= 0 || state_.height <= 0)
        return;
    const QSize room = Image1->size();
    // The smaller ratio makes the whole picture fit: 1200 x 1200 pixels in a room of 600 x 300
    // give 0.25, so it is shown at 300 x 300.
    const double scale = std::min(static_cast<double>(room.width()) / state_.width,
                                  static_cast<double>(room.height()) / state_.height);
    if (!(scale > 0))
        return;
    // Scaled from the full bitmap each time, so repeated resizing does not add up losses. The
    // minimum of 1 keeps a very thin picture visible: a side of 10 at scale 0.05 would otherwise
    // be cut to 0.
    Image1->setPixmap(shown_->scaled(std::max(1, static_cast<int>(state_.width * scale)),
                                     std::max(1, static_cast<int>(state_.height * scale)),
                                     Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void TFormBitmapImport::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitImage();
}

void TFormBitmapImport::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A bitmap of no size, or one no window can show, ends the dialog as it
    // appears.
    if (!Showable()) {
        accepted_ = false;
        // Rejecting waits for the event loop, so the dialog is not closed from inside its own show
        // event.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    FitImage();
}

bool ShowFormBitmapImport(QWidget* owner, const std::string& pictureFile, std::string& bitmapFile,
                          BITMAP_IMPORT_PARAMS* params, bool* unreadable) {
    // A form left from an earlier call is deleted first, so there is one at a time.
    CloseFormBitmapImport();
    SetPopUpWindowCountPP();
    auto* form = new TFormBitmapImport(owner, pictureFile);
    g_form = form;
    if (unreadable)
        *unreadable = form->Unreadable();
    // A bitmap that cannot be shown skips the dialog and returns as not accepted; unreadable has
    // been set by then and tells the caller why.
    if (form->Showable())
        form->exec();
    const bool accepted = form->Accepted();
    // bitmapFile and params are written only after Import, so a cancelled dialog leaves the
    // caller's values alone.
    if (accepted) {
        bitmapFile = form->BitmapFileName();
        if (params)
            *params = form->Params();
    }
    SetPopUpWindowCountMM();
    return accepted;
}

bool CloseFormBitmapImport() {
    if (!g_form)
        return false;
    TFormBitmapImport* form = g_form;
    // Cleared before the delete, so GetFormBitmapImport cannot return a form that is being
    // destroyed.
    g_form = nullptr;
    form->hide();
    delete form;
    return true;
}

// Null when there is no form. After ShowFormBitmapImport returns this still gives the finished,
// hidden form until it is closed, replaced or deleted with its owner.
TFormBitmapImport* GetFormBitmapImport() {
    return g_form;
}
