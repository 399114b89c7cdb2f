/*
 * Runs the modal dialog that exports a project's Gerber files. The constructor repairs the stored
 * scales, origins and folder and shows them; from then on each edit passes through
 * UpdateButtonState, which alone decides whether Export is enabled. Export reads the fields back
 * into the globals, calls FormCNC_GerbersExport and closes the dialog only when that succeeds. The
 * globals hold scales as factors and origins in inches, while the fields show percent and the unit
 * chosen by ModeUnits, so values are converted both ways.
 */
#include "output/ui/FormGerberExport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/TextFields.h"
#include "foundation/Translate.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/OutputSettings.h"
#include "platform/Platform.h"
#include "project/ProjectCommands.h"
#include "foundation/ui/TranslateControls.h"

namespace {

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

QComboBox* NewCombo(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// The number at the start of a text; text that is no number reads as 0.
double Number(const QString& text) {
    // strtod reads as far as the text makes sense, so "12abc" gives 12. It also accepts "nan" and
    // "inf", which the range checks in UpdateButtonState turn down.
    const std::string s = text.toStdString();
    return std::strtod(s.c_str(), nullptr);
}

// The limits stand for 10 % to 1000 %, with a little slack so that a rounded 0.1 or 10 still
// passes. NaN fails both comparisons.
bool ScaleOk(double factor) {
    return factor >= 0.0999999 && factor <= 10.00001;
}

QString Format(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return QString::fromUtf8(buf);
}

} // namespace

bool CheckGerberExportPath(char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return false;
    const std::string folder =
        meridal::ChooseExportFolder(std::string(buffer, strnlen(buffer, size)));
    // The terminator needs a byte too: with a size of 128 the longest folder that fits has 127
    // bytes. A longer one empties the buffer rather than being cut to a different path.
    if (folder.size() >= static_cast<size_t>(size)) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return buffer[0] != 0;
}

TFormGerberExport::TFormGerberExport(QWidget* owner) : QDialog(owner) {
    setObjectName("FormGerberExport");
    setWindowTitle(Tr("[36.001T]", "Gerber Export"));
    // ShowFormGerberExport reads the result after the dialog has closed and then deletes it, so
    // closing must not delete it first.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Multiplying a field by unit_ gives inches: 38.1 mm times 1/25.4 is 1.5 in.
    unit_ = ModeUnits == 1 ? 1 / 25.4 : 1.0;
    // The signals are connected in here, so the setters below already run UpdateButtonState on
    // half-filled fields; the call near the end settles the button.
    BuildControls();
    if (!ScaleOk(GerberExport_ScaleX))
        GerberExport_ScaleX = 1;
    if (!ScaleOk(GerberExport_ScaleY))
        GerberExport_ScaleY = 1;
    // isfinite is needed besides the range test, because a comparison with NaN is false and would
    // let it through.
    if (std::fabs(GerberExport_OriginX) > 100.0001 || !std::isfinite(GerberExport_OriginX))
        GerberExport_OriginX = 0;
    if (std::fabs(GerberExport_OriginY) > 100.0001 || !std::isfinite(GerberExport_OriginY))
        GerberExport_OriginY = 0;
    ComboBoxXscale->setEditText(Format("%.4f", GerberExport_ScaleX * 100));
    ComboBoxYscale->setEditText(Format("%.4f", GerberExport_ScaleY * 100));
    if (ModeUnits == 1) {
        ComboBoxOriginX->setEditText(Format("%.4f", GerberExport_OriginX * 25.4));
        ComboBoxOriginY->setEditText(Format("%.4f", GerberExport_OriginY * 25.4));
        LabelOriginX->setText(Tr("[S315]", "Origin X [mm]:"));
        LabelOriginY->setText(Tr("[S316]", "Origin Y [mm]:"));
    } else {
        ComboBoxOriginX->setEditText(Format("%.5f", GerberExport_OriginX));
        ComboBoxOriginY->setEditText(Format("%.5f", GerberExport_OriginY));
        LabelOriginX->setText(Tr("[S313]", "Origin X [in]:"));
        LabelOriginY->setText(Tr("[S314]", "Origin Y [in]:"));
    }
    QString name = QString::fromUtf8(szGerberExportProjectName);
    // The current project's name goes before the stored one, but only when it makes a valid file
    // name; otherwise the stored name stays.
    if (const std::string project = szCurrentProjectPath; !project.empty()) {
        char only[261] = {};
        const char* slash = std::strrchr(project.c_str(), '/');
        GetFileNameOnly(slash ? slash + 1 : project.c_str(), only, sizeof only);
        if (IsValidFileName(only))
            name = QString::fromUtf8(only);
    }
    ComboBoxName->clear();
    ComboBoxName->addItem(name);
    ComboBoxName->setEditText(name);
    // Works on the setting itself, so the stored folder may change just by opening the dialog. An
    // empty result needs no handling here, since UpdateButtonState keeps Export disabled for it.
    CheckGerberExportPath(szGerberExportPath, sizeof szGerberExportPath);
    EditPath->setText(QString::fromUtf8(szGerberExportPath));
    UpdateButtonState();
    TranslateControls(this, true);
}

void TFormGerberExport::BuildControls() {
    auto* top = new QVBoxLayout(this);
    auto* group = meridal::WithName(new QGroupBox(Tr("[36.007T]", " Output scale factor & origin"), this), "TntGroupBoxOutputScaleFactorOrigin");
    auto* g = new QGridLayout(group);
    ComboBoxXscale = NewCombo(group, "ComboBoxXscale");
    ComboBoxYscale = NewCombo(group, "ComboBoxYscale");
    ComboBoxOriginX = NewCombo(group, "ComboBoxOriginX");
    ComboBoxOriginY = NewCombo(group, "ComboBoxOriginY");
    LabelOriginX = new QLabel(group);
    LabelOriginY = new QLabel(group);
    g->addWidget(meridal::WithName(new QLabel(Tr("[36.008T]", "scale X [%]:"), group), "TntLabelScaleX"), 0, 0);
    g->addWidget(ComboBoxXscale, 0, 1);
    g->addWidget(meridal::WithName(new QLabel(Tr("[36.009T]", "scale Y [%]:"), group), "TntLabelScaleY"), 0, 2);
    g->addWidget(ComboBoxYscale, 0, 3);
    g->addWidget(LabelOriginX, 1, 0);
    g->addWidget(ComboBoxOriginX, 1, 1);
    g->addWidget(LabelOriginY, 1, 2);
    g->addWidget(ComboBoxOriginY, 1, 3);
    top->addWidget(group);
    auto* files = new QGridLayout();
    ComboBoxName = NewCombo(this, "ComboBoxName");
    EditPath = new QLineEdit(this);
    EditPath->setObjectName("EditPath");
    EditPath->setMaxLength(128);
    TntSpeedButtonSelectFolder = NewButton(this, "TntSpeedButtonSelectFolder", "...");
    files->addWidget(meridal::WithName(new QLabel(Tr("[36.004T]", "Project name:"), this), "TntLabelProjectName"), 0, 0);
    files->addWidget(ComboBoxName, 0, 1, 1, 2);
    files->addWidget(meridal::WithName(new QLabel(Tr("[36.005T]", "Output folder:"), this), "TntLabelOutputFolder"), 1, 0);
    files->addWidget(EditPath, 1, 1);
    files->addWidget(TntSpeedButtonSelectFolder, 1, 2);
    top->addLayout(files);
    auto* buttons = new QHBoxLayout();
    TntSpeedButtonExport = NewButton(this, "TntSpeedButtonExport", Tr("[36.002T]", "Export"));
    TntSpeedButtonCancel = NewButton(this, "TntSpeedButtonCancel", Tr("[36.003T]", "Cancel"));
    buttons->addStretch();
    buttons->addWidget(TntSpeedButtonExport);
    buttons->addWidget(TntSpeedButtonCancel);
    top->addLayout(buttons);
    // Connected only after all controls exist, because UpdateButtonState reads all the fields
    // whichever one has changed.
    for (QComboBox* box :
         {ComboBoxXscale, ComboBoxYscale, ComboBoxOriginX, ComboBoxOriginY, ComboBoxName})
        connect(box, &QComboBox::editTextChanged, this, [this] { UpdateButtonState(); });
    connect(EditPath, &QLineEdit::textChanged, this, [this] { UpdateButtonState(); });
    connect(TntSpeedButtonSelectFolder, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSelectFolderClick(); });
    connect(TntSpeedButtonExport, &QPushButton::clicked, this,
            [this] { TntSpeedButtonExportClick(); });
    connect(TntSpeedButtonCancel, &QPushButton::clicked, this,
            [this] { TntSpeedButtonCancelClick(); });
}

void TFormGerberExport::UpdateButtonState() {
    const double ox = Number(ComboBoxOriginX->currentText()) * unit_;
    const double oy = Number(ComboBoxOriginY->currentText()) * unit_;
    const double sx = Number(ComboBoxXscale->currentText()) / 100;
    const double sy = Number(ComboBoxYscale->currentText()) / 100;
    const std::string name = ComboBoxName->currentText().toUtf8().toStdString();
    const std::string folder = EditPath->text().toUtf8().toStdString();
    // The origin tests are written as "less than" so that NaN fails them. In metric mode 2540 mm
    // comes to 100 in and passes, while 2541 mm comes to about 100.04 in and does not. The
    // folder's write state is asked last, only for a path that is present and valid.
    const bool ok = std::fabs(ox) < 100.0001 && std::fabs(oy) < 100.0001 && ScaleOk(sx) &&
                    ScaleOk(sy) && name.size() <= 128 && IsValidFileName(name.c_str()) &&
                    !folder.empty() && IsValidPath(folder.c_str()) &&
                    !IsFolderReadOnly(folder.c_str());
    TntSpeedButtonExport->setEnabled(ok);
}

void TFormGerberExport::TntSpeedButtonSelectFolderClick() {
    meridal::FileChooserRequest request;
    request.kind = meridal::FileChooserRequest::Folder;
    request.title = GetTranslateText("[S585]", "Select Folder ... ");
    request.folder = EditPath->text().toUtf8().toStdString();
    std::vector<std::string> chosen;
    const auto& chooser = meridal::GetProjectCommandHooks().chooser;
    // A missing chooser, a cancelled one or an empty answer leaves the folder as it was.
    if (chooser && chooser(request, chosen) && !chosen.empty())
        EditPath->setText(QString::fromUtf8(chosen.front().c_str()));
    // Choosing the folder already shown sends no textChanged, so the state is worked out again
    // here.
    UpdateButtonState();
}

void TFormGerberExport::TntSpeedButtonExportClick() {
    // The method is public and can be called without a click, so the button's state is checked
    // again as the sum of all field checks.
    if (!TntSpeedButtonExport->isEnabled())
        return;
    const std::string folder = EditPath->text().toUtf8().left(260).toStdString();
    const std::string name = ComboBoxName->currentText().toUtf8().left(128).toStdString();
    // These four are set before the export call, which does not get them as arguments, and they
    // keep their new values even when it fails.
    GerberExport_ScaleX = Number(ComboBoxXscale->currentText()) / 100;
    GerberExport_ScaleY = Number(ComboBoxYscale->currentText()) / 100;
    GerberExport_OriginX = Number(ComboBoxOriginX->currentText()) * unit_;
    GerberExport_OriginY = Number(ComboBoxOriginY->currentText()) * unit_;
    // On failure the dialog stays open, and the stored project name and folder remain those of the
    // last successful export.
    if (!FormCNC_GerbersExport(folder.c_str(), name.c_str(), 0)) {
        meridal::platform::Beep(0);
        return;
    }
    result_ = true;
    std::snprintf(szGerberExportProjectName, sizeof szGerberExportProjectName, "%s", name.c_str());
    std::snprintf(szGerberExportPath, sizeof szGerberExportPath, "%s", folder.c_str());
    if (const auto& open = meridal::ExportFolderOpener())
        open(folder);
    accept();
}

void TFormGerberExport::TntSpeedButtonCancelClick() {
    result_ = false;
    reject();
}

bool ShowFormGerberExport(QWidget* owner) {
    SetPopUpWindowCountPP();
    auto* form = new TFormGerberExport(owner);
    form->exec();
    // Must be read before the delete. Closing by the title bar leaves the initial false.
    const bool result = form->Result();
    delete form;
    SetPopUpWindowCountMM();
    return result;
}

namespace meridal {

// The function object is created on the first call and handed out by reference, so assigning to
// the result replaces the opener for the rest of the run. An empty one turns opening off, as the
// export tests it first.
std::function<void(const std::string&)>& ExportFolderOpener() {
    static std::function<void(const std::string&)> open = [](const std::string& folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
    return open;
}

} // namespace meridal
