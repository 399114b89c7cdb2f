/*
 * Runs the modal panelization dialog, from measuring the selection to cloning it and grouping the
 * result. Lengths are held in inches; Show and Read convert them at the edit fields. Edits that
 * affect the request end in UpdateButtonStatus, where GetCOS collects the controls into a request
 * and has it validated, which decides whether Apply is enabled. Apply passes a fresh request to
 * the cloning code, and applies_ then blocks a second run until Undo takes the first back.
 * Grouping waits until the dialog closes, so an undone run is not grouped.
 */
#include "editing/ui/FormCloning.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "editing/DeskEditing.h"
#include "foundation/BusyCursor.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "foundation/ui/FormProcess.h"
#include "foundation/ui/TranslateControls.h"
#include "importui/GerberView.h"
#include "appcore/Priority.h"
#include "desk/Canvas.h"
#include "settings/SettingsGlobals.h"
#include "project/Undo.h"
#include "foundation/Translate.h"

namespace meridal {
// The static is built on first use, so hooks can be filled in at any point of start-up. Members
// may stay empty; Apply tests the one it calls.
CLONING_DIALOG_HOOKS& CloningDialogHooks() {
    static CLONING_DIALOG_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

// Points to the dialog on ShowFormCloning's stack while it is open, otherwise null.
TFormCloning* g_openForm = nullptr;

bool Millimetres() {
    return ModeUnits == 1;
}

// Red, green and blue are equal, so the byte order of the colour does not matter.
constexpr uint32_t kDialogColour = 0xF0F0F0;

QLineEdit* Edit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
    auto* c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QToolButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(text));
    return b;
}

// The caption in the current language with the length unit it is edited in.
QString LengthCaption(const char* id, const char* text) {
    // The suffix follows the same Millimetres() test that Read and Show convert by, so caption and
    // number agree.
    return GetTranslateString(id, text) + (Millimetres() ? QStringLiteral(" [mm]:") : QStringLiteral(" [in]:"));
}

} // namespace

TFormCloning::TFormCloning(QWidget* owner) : QDialog(owner) {
    // While this is set, GetCOS, UpdateOffsetXY, DistanceChanged and the target list's handler
    // return at once, so half-built controls are never read.
    constructing_ = true;
    setObjectName(QStringLiteral("FormCloning"));
    setWindowTitle(QStringLiteral("Panelization"));
    CursorWAIT();
    // Taken before anything is cloned: done() passes this copy to the grouping, by which time
    // cloning may have altered the selection.
    outside_ = CopySelectedObjects();
    // The selection is measured once, on opening. Width and height keep their initial values if it
    // cannot be measured.
    if (GetSelectedObjectsDimmensions(extents_, selected_)) {
        objWidth_ = extents_.MaxX - extents_.MinX;
        objHeight_ = extents_.MaxY - extents_.MinY;
    }

    auto* top = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    TabSheetPanelMode = new QWidget(PageControl);
    TabSheetPanelMode->setObjectName(QStringLiteral("TabSheetPanelMode"));
    TabSheetNumberMode = new QWidget(PageControl);
    TabSheetNumberMode->setObjectName(QStringLiteral("TabSheetNumberMode"));
    PageControl->addTab(TabSheetPanelMode, QStringLiteral("PCB Panel"));
    PageControl->addTab(TabSheetNumberMode, QStringLiteral("Number of copies"));
    top->addWidget(PageControl);

    auto* panel = new QGridLayout(TabSheetPanelMode);
    EditPanelSizeX = Edit(TabSheetPanelMode, "EditPanelSizeX");
    EditPanelSizeY = Edit(TabSheetPanelMode, "EditPanelSizeY");
    EditSpaceX = Edit(TabSheetPanelMode, "EditSpaceX");
    EditSpaceY = Edit(TabSheetPanelMode, "EditSpaceY");
    panel->addWidget(new QLabel(LengthCaption("[38.901T]", "Panel size X / Y"), TabSheetPanelMode), 0, 0);
    panel->addWidget(EditPanelSizeX, 0, 1);
    panel->addWidget(EditPanelSizeY, 0, 2);
    panel->addWidget(new QLabel(LengthCaption("[38.902T]", "Border space X / Y"), TabSheetPanelMode), 1, 0);
    panel->addWidget(EditSpaceX, 1, 1);
    panel->addWidget(EditSpaceY, 1, 2);
    auto* number = new QGridLayout(TabSheetNumberMode);
    EditNx = Edit(TabSheetNumberMode, "EditNx");
    EditNy = Edit(TabSheetNumberMode, "EditNy");
    number->addWidget(meridal::WithName(new QLabel(QStringLiteral("Copies X / Y:"), TabSheetNumberMode), "TntLabelCopiesXY"), 0, 0);
    number->addWidget(EditNx, 0, 1);
    number->addWidget(EditNy, 0, 2);

    auto* grid = new QGridLayout();
    top->addLayout(grid);
    int row = 0;
    // Builds one row of caption plus X and Y fields. The edit pointers come by reference so the
    // members themselves are set, and row moves on for the next call.
    auto pair = [&](const char* id, const char* caption, QLineEdit*& x, const char* nx, QLineEdit*& y,
                    const char* ny) {
        x = Edit(this, nx);
        y = Edit(this, ny);
        grid->addWidget(new QLabel(LengthCaption(id, caption), this), row, 0);
        grid->addWidget(x, row, 1);
        grid->addWidget(y, row, 2);
        ++row;
    };
    pair("[38.904T]", "Distance X / Y", EditDistanceX, "EditDistanceX", EditDistanceY, "EditDistanceY");
    pair("[38.905T]", "Offset X / Y", EditOffsetX, "EditOffsetX", EditOffsetY, "EditOffsetY");
    pair("[38.906T]", "Fiducial offset X / Y", EditFiducialOffsetX, "EditFiducialOffsetX", EditFiducialOffsetY,
         "EditFiducialOffsetY");
    pair("[38.907T]", "Fiducial hole offset X / Y", EditFiducialHoleOffsetX, "EditFiducialHoleOffsetX",
         EditFiducialHoleOffsetY, "EditFiducialHoleOffsetY");
    EditHoleDiameter = Edit(this, "EditHoleDiameter");
    grid->addWidget(new QLabel(LengthCaption("[38.903T]", "Hole diameter"), this), row, 0);
    // The last widget placed in a row advances the counter; the label before it must use row
    // unchanged.
    grid->addWidget(EditHoleDiameter, row++, 1);
    CheckBoxFiducialMarks = Check(this, "CheckBoxFiducialMarks", "Include fiducial marks");
    CheckBoxFiducialHoles = Check(this, "CheckBoxFiducialHoles", "Include fiducial holes");
    CheckBoxCenterPanel = Check(this, "CheckBoxCenterPanel", "Center panel");
    CheckBoxCreateGroup = Check(this, "CheckBoxCreateGroup", "Create new group");
    grid->addWidget(CheckBoxFiducialMarks, row, 0);
    grid->addWidget(CheckBoxFiducialHoles, row++, 1);
    grid->addWidget(CheckBoxCenterPanel, row, 0);
    grid->addWidget(CheckBoxCreateGroup, row++, 1);
    ComboBoxTarget = new QComboBox(this);
    ComboBoxTarget->setObjectName(QStringLiteral("ComboBoxTarget"));
    grid->addWidget(ComboBoxTarget, row, 0);
    PaintBoxTargetView = new QLabel(this);
    PaintBoxTargetView->setObjectName(QStringLiteral("PaintBoxTargetView"));
    PaintBoxTargetView->setFixedSize(96, 96);
    grid->addWidget(PaintBoxTargetView, row++, 1);
    TntLabelInfoObjects = new QLabel(this);
    TntLabelInfoObjects->setObjectName(QStringLiteral("TntLabelInfoObjects"));
    TntLabelInfo1 = new QLabel(this);
    TntLabelInfo1->setObjectName(QStringLiteral("TntLabelInfo1"));
    top->addWidget(TntLabelInfoObjects);
    top->addWidget(TntLabelInfo1);
    auto* buttons = new QHBoxLayout();
    TntSpeedButtonApply = Button(this, "TntSpeedButtonApply", "Apply");
    TntSpeedButtonUndo = Button(this, "TntSpeedButtonUndo", "Undo");
    TntSpeedButtonCancel = Button(this, "TntSpeedButtonCancel", "Close");
    buttons->addWidget(TntSpeedButtonApply);
    buttons->addWidget(TntSpeedButtonUndo);
    buttons->addWidget(TntSpeedButtonCancel);
    top->addLayout(buttons);
    // Called once all controls exist, and before the values and info texts are filled in.
    TranslateControls(this, true);

    // Values.
    CheckBoxCenterPanel->setChecked(fCenterObjectsPanel);
    // Mode 1 is the panel page and any other value the copies page. The page is chosen before its
    // change signal is connected, so cloning_mode is not written back here.
    PageControl->setCurrentWidget(cloning_mode == 1 ? TabSheetPanelMode : TabSheetNumberMode);
    Show(EditPanelSizeX, clonning_panel_size_x);
    Show(EditPanelSizeY, clonning_panel_size_y);
    Show(EditSpaceX, clonning_panel_space_x);
    Show(EditSpaceY, clonning_panel_space_y);
    Show(EditDistanceX, clonning_distance_x);
    Show(EditDistanceY, clonning_distance_y);
    Show(EditOffsetX, clonning_offset_x);
    Show(EditOffsetY, clonning_offset_y);
    Show(EditFiducialOffsetX, clonning_panel_fiducial_offset_x);
    Show(EditFiducialOffsetY, clonning_panel_fiducial_offset_y);
    Show(EditFiducialHoleOffsetX, clonning_panel_fiducial_hole_offset_x);
    Show(EditFiducialHoleOffsetY, clonning_panel_fiducial_hole_offset_y);
    Show(EditHoleDiameter, clonning_hole_diameter);
    EditNx->setText(QString::asprintf("%i", clonning_copies_x));
    EditNy->setText(QString::asprintf("%i", clonning_copies_y));
    CheckBoxCreateGroup->setChecked(cloning_create_group != 0);
    // Bit 1 stands for the marks and bit 2 for the holes, so 3 ticks both; GetCOS packs
    // FiducialFlags the same way.
    CheckBoxFiducialMarks->setChecked((cloning_panel_fiducials & 1) != 0);
    CheckBoxFiducialHoles->setChecked((cloning_panel_fiducials & 2) != 0);
    TntLabelInfoObjects->setText(
        Millimetres() ? QString::asprintf("%s: %.2f mm x %.2f mm", "Selected object(s)",
                                          objWidth_ * 25.4, objHeight_ * 25.4)
                      : QString::asprintf("%s: %.3f in x %.3f in", "Selected object(s)", objWidth_,
                                          objHeight_));

    char folder[512] = {};
    MakeFullPathName(folder, sizeof folder, "Fiducial");
    FillTargetFiles(folder, "*.MDF", clonning_fiducial_target_filename);
    // Filling the list emits no signal, so the chosen mark has to be loaded and drawn explicitly
    // here.
    LoadTargetGerber(GetTargetFileName());
    RepaintTarget();

    // Connected after the values are in, so filling the fields triggers nothing. The two distance
    // fields are left out because their own handler must update the offset before the buttons.
    for (QLineEdit* e : {EditPanelSizeX, EditPanelSizeY, EditSpaceX, EditSpaceY, EditNx, EditNy,
                         EditOffsetX, EditOffsetY, EditFiducialOffsetX, EditFiducialOffsetY,
                         EditFiducialHoleOffsetX, EditFiducialHoleOffsetY, EditHoleDiameter})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateButtonStatus(); });
    connect(EditDistanceX, &QLineEdit::textChanged, this, [this] { DistanceChanged(1); });
    connect(EditDistanceY, &QLineEdit::textChanged, this, [this] { DistanceChanged(2); });
    for (QCheckBox* c : {CheckBoxFiducialMarks, CheckBoxFiducialHoles})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateButtonStatus(); });
    // Goes straight into the setting. The request reads the check box itself, and the buttons are
    // not re-evaluated.
    connect(CheckBoxCenterPanel, &QCheckBox::toggled, this,
            [](bool on) { fCenterObjectsPanel = on; });
    connect(PageControl, &QTabWidget::currentChanged, this, [this] {
        cloning_mode = PageControl->currentWidget() == TabSheetPanelMode ? 1 : 0;
        UpdateButtonStatus();
    });
    connect(ComboBoxTarget, &QComboBox::currentIndexChanged, this, [this] {
        if (constructing_)
            return;
        LoadTargetGerber(GetTargetFileName());
        RepaintTarget();
    });
    connect(TntSpeedButtonApply, &QToolButton::clicked, this, [this] { Apply(); });
    connect(TntSpeedButtonUndo, &QToolButton::clicked, this, [this] { Undo(); });
    connect(TntSpeedButtonCancel, &QToolButton::clicked, this, [this] { accept(); });

    // Must be cleared before the two updates below, which would otherwise achieve nothing.
    // UpdateOffsetXY(3) then replaces the offsets shown so far by this selection's size plus the
    // distances.
    constructing_ = false;
    UpdateOffsetXY(3);
    UpdateButtonStatus();
    ++cloning_dialog_openings;
    CursorARROW();
}

// Defined here, where TGerberView is a complete type, because target_ owns one.
TFormCloning::~TFormCloning() = default;

double TFormCloning::Read(const QLineEdit* edit) const {
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    return Millimetres() ? v / 25.4 : v;
}

// Writes a length given in inches in the current unit, with a decimal point that Read can parse.
// Signals are blocked so that a value set by code does not look like typing; the caller updates
// the buttons where needed. The text is rounded and requests are read from it: 0.12345 in shows as
// 3.136 mm and reads back as about 0.12347 in.
void TFormCloning::Show(QLineEdit* edit, double inches) const {
    const QSignalBlocker block(edit);
    edit->setText(Millimetres() ? QString::asprintf("%.3f", inches * 25.4)
                                : QString::asprintf("%.4f", inches));
}

// Bit 1 selects X and bit 2 selects Y. The offset is the step from one copy to the next, so it is
// object size plus gap: 2 in wide with a distance of 0.1 in gives 2.1 in. An offset typed by hand
// is overwritten when the distance on its axis changes.
void TFormCloning::UpdateOffsetXY(int bits) {
    if (constructing_)
        return;
    if (bits & 1)
        Show(EditOffsetX, objWidth_ + clonning_distance_x);
    if (bits & 2)
        Show(EditOffsetY, objHeight_ + clonning_distance_y);
}

// Stores the distance first, because UpdateOffsetXY computes from the stored value and not from
// the field. Unreadable text counts as 0, which makes the offset equal the object size.
void TFormCloning::DistanceChanged(int axis) {
    if (constructing_)
        return;
    if (axis == 1)
        clonning_distance_x = Read(EditDistanceX);
    else
        clonning_distance_y = Read(EditDistanceY);
    // The axis numbers 1 and 2 double as the bits UpdateOffsetXY expects. Its write is silent, so
    // the buttons are updated separately.
    UpdateOffsetXY(axis);
    UpdateButtonStatus();
}

// Builds the request from what the controls show and returns whether it can be carried out. It
// also rewrites the info line, so each check refreshes the counts on screen. During construction
// it returns false and leaves q untouched.
bool TFormCloning::GetCOS(CLONING_OBJECT_STRUCT& q) {
    if (constructing_)
        return false;
    q = CLONING_OBJECT_STRUCT{};
    q.CenterPanel = CheckBoxCenterPanel->isChecked() ? 1 : 0;
    q.Extents = extents_;
    q.PanelSizeX = Read(EditPanelSizeX);
    q.PanelSizeY = Read(EditPanelSizeY);
    q.StepX = Read(EditOffsetX);
    q.StepY = Read(EditOffsetY);
    q.SpaceX = Read(EditSpaceX);
    q.SpaceY = Read(EditSpaceY);
    q.DistanceX = Read(EditDistanceX);
    q.DistanceY = Read(EditDistanceY);
    q.FiducialOffsetX = Read(EditFiducialOffsetX);
    q.FiducialOffsetY = Read(EditFiducialOffsetY);
    q.FiducialHoleOffsetX = Read(EditFiducialHoleOffsetX);
    q.FiducialHoleOffsetY = Read(EditFiducialHoleOffsetY);
    q.HoleDiameter = Read(EditHoleDiameter);
    const std::string target = GetTargetFileName();
    // One byte less than the buffer is copied; the value-initialised q already holds the closing
    // zero.
    std::strncpy(q.TargetFileName, target.c_str(), sizeof q.TargetFileName - 1);
    q.FiducialFlags = (CheckBoxFiducialMarks->isChecked() ? 1 : 0) |
                      (CheckBoxFiducialHoles->isChecked() ? 2 : 0);
    q.Mode = cloning_mode;
    // Whole numbers only; anything else (or out of the int range) reads as
    // an invalid count.
    bool okX = false, okY = false;
    const int nx = EditNx->text().trimmed().toInt(&okX);
    const int ny = EditNy->text().trimmed().toInt(&okY);
    q.CopiesX = okX ? nx : -1;
    q.CopiesY = okY ? ny : -1;
    // The counts are printed after this call, so the label shows them as it leaves them in q. With
    // 2 x 3 copies of 2 selected objects it reads "2 x 3 = 6 (12)". An unreadable count arrives
    // here as -1.
    const bool valid = FinishCloningRequest(q, selected_, cncObjs_Items);
    if (valid)
        TntLabelInfo1->setText(QString::asprintf("%i x %i = %i (%i)", q.CopiesX, q.CopiesY,
                                                 q.CopiesX * q.CopiesY,
                                                 q.CopiesX * q.CopiesY * selected_));
    else
        TntLabelInfo1->setText(GetTranslateString("[S734]", "Invalid settings!"));
    return valid;
}

void TFormCloning::UpdateButtonStatus() {
    CLONING_OBJECT_STRUCT q;
    const bool valid = GetCOS(q);
    // Apply needs applies_ at 0 and Undo needs it at 1, so the two are never enabled together and
    // at most one run is outstanding.
    TntSpeedButtonApply->setEnabled(valid && applies_ == 0);
    TntSpeedButtonUndo->setEnabled(applies_ == 1 && IsPossibleUndo());
}

void TFormCloning::Apply() {
    CLONING_OBJECT_STRUCT q;
    // The request is read and checked again here instead of relying on the button state.
    if (!GetCOS(q) || applies_ != 0)
        return;
    // Disabled while cloning runs, so that no further click or edit reaches the dialog.
    setEnabled(false);
    CursorWAIT();
    // A failed run leaves applies_ at 0, so Apply stays available for another try.
    if (FormCNC_CloneSelectedObjects(q)) {
        ++applies_;
        ++actions_;
    }
    CursorARROW();
    UpdateButtonStatus();
    setEnabled(true);
    // The dialog is still open at this point, so the main window is kept disabled and the dialog
    // is brought back to the front.
    if (const auto& enable = meridal::CloningDialogHooks().enableMainWindow)
        enable(false);
    raise();
}

// Relies on its button being enabled only when applies_ is 1, which brings the count back to 0 and
// frees Apply. actions_ grows here too, so apply plus undo counts as two actions.
void TFormCloning::Undo() {
    Undo_Undo();
    --applies_;
    ++actions_;
    UpdateButtonStatus();
}

// QDialog's accept and reject both end here, so the group setting is saved and the mark freed
// whichever way the dialog closes.
void TFormCloning::done(int result) {
    cloning_create_group = CheckBoxCreateGroup->isChecked() ? 1 : 0;
    // After an undo applies_ is 0 and there are no clones left to group. outside_ must still be
    // filled here, so it is cleared afterwards.
    if (applies_ > 0 && cloning_create_group)
        GroupClonnedObjects_Ex(&outside_);
    outside_.clear();
    FreeTargetGerber();
    QDialog::done(result);
}

// Lists the marks in folder by base name, selects selectName or else the first entry, and returns
// the number listed. The folder is remembered because GetTargetFileName rebuilds the full path
// from it.
int TFormCloning::FillTargetFiles(const std::string& folder, const char* pattern,
                                  const char* selectName) {
    CursorWAIT();
    // Keeps clearing and filling from loading a mark for every intermediate selection; the caller
    // loads the final one.
    const QSignalBlocker block(ComboBoxTarget);
    ComboBoxTarget->clear();
    folder_ = folder;
    QDir dir(QString::fromStdString(folder));
    const QFileInfoList files =
        dir.entryInfoList(QStringList{QString::fromUtf8(pattern)}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
        // Files under 10 or over 8000 bytes are not offered. completeBaseName drops just the last
        // suffix, so "mark.v2.MDF" is listed as "mark.v2" and adding ".MDF" restores its name.
        if (f.isDir() || f.completeBaseName().isEmpty() || f.size() < 10 || f.size() > 8000)
            continue;
        ComboBoxTarget->addItem(f.completeBaseName());
    }
    if (ComboBoxTarget->count() > 0) {
        // A stored name may carry a folder and an extension; both are stripped before the
        // comparison. A null or unknown name finds nothing and falls back to entry 0.
        const int at = ComboBoxTarget->findText(
            QFileInfo(QString::fromUtf8(selectName ? selectName : "")).completeBaseName());
        ComboBoxTarget->setCurrentIndex(at >= 0 ? at : 0);
    }
    CursorARROW();
    return ComboBoxTarget->count();
}

// An empty list gives an empty path, which LoadTargetGerber takes as having no mark to load.
std::string TFormCloning::GetTargetFileName() const {
    if (!ComboBoxTarget || ComboBoxTarget->currentText().isEmpty())
        return {};
    std::string name = folder_ + "/" + ComboBoxTarget->currentText().toStdString() + ".MDF";
    if (name.size() > 227)
        name.resize(227);
    // The list shows "target.mdf" as "target" too.
    return ExistingNameCase(name);
}

bool TFormCloning::LoadTargetGerber(const std::string& path) {
    // The old mark goes first, so after any failure target_ is empty and the preview is drawn
    // blank instead of showing the previous mark.
    FreeTargetGerber();
    if (path.empty())
        return false;
    auto view = std::make_unique<TGerberView>();
    if (!view->LoadGerberView(path.c_str(), 0))
        return false;
    targetPath_ = path.substr(0, 259);
    // Handed over only after loading succeeded, so target_ never holds a half-loaded view.
    target_ = std::move(view);
    return true;
}

void TFormCloning::FreeTargetGerber() {
    target_.reset();
}

void TFormCloning::RepaintTarget() {
    const int w = PaintBoxTargetView->width(), h = PaintBoxTargetView->height();
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(kDialogColour));
    if (target_) {
        // Fitted into twice its extents, the mark keeps a margin around it.
        DRAW_DIMENSIONS d = target_->Extents();
        // Half the new window equals the full size of the mark: extents 0 to 1 give centre 0.5 and
        // a window from -0.5 to 1.5, so the mark fills the middle half.
        const double cx = (d.minX + d.maxX) / 2, cy = (d.minY + d.maxY) / 2;
        const double hw = d.maxX - d.minX, hh = d.maxY - d.minY;
        d = {cx - hw, cx + hw, cy - hh, cy + hh};
        // The canvas lives only inside this block, so it is gone before the image is turned into a
        // pixmap.
        TCanvas canvas(&image);
        target_->DrawGerber(&canvas, w, h, 0, &d, 0);
    }
    PaintBoxTargetView->setPixmap(QPixmap::fromImage(image));
}

bool FormCNC_CloneSelectedObjects(const CLONING_OBJECT_STRUCT& request) {
    // The progress window stays away: a panel inserts its fiducials through
    // the import, which would show it for every mark.
    ++DisableShowFormProgress;
    const bool done = CloneSelectedObjects(request);
    --DisableShowFormProgress;
    return done;
}

bool ShowFormCloning(QWidget* owner) {
    // A call while the dialog is open closes it and reports no change. The outer call, still
    // inside exec(), then returns the real result.
    if (g_openForm) {
        g_openForm->reject();
        return false;
    }
    SetPopUpWindowCountPP();
    bool changed = false;
    {
        TFormCloning form(owner);
        g_openForm = &form;
        form.exec();
        // Read while the form still exists. g_openForm is cleared before the block ends, so it
        // never points to a destroyed dialog.
        changed = form.Changed();
        g_openForm = nullptr;
    }
    SetPopUpWindowCountMM();
    return changed;
}
