/*
 * Runs the modal dialog for G-code and HPGL output settings and for the values of the project's
 * tools. The value combos float over the selected row of the tool list, and UpdateButtonState ties
 * them to it: it stores the combos into the tool shown so far, then loads the tool now selected.
 * Export checks the jobs and the folder and puts the settings into the program's globals, but
 * writes no program file itself. Each way of closing passes through done, which stores the last
 * row. InstallFormOutput hooks the dialog into the machine panel and gives the tool list its
 * program numbers.
 */
#include "output/ui/FormOutput.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramFiles.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "gcodegen/ProgramToolNumbers.h"
#include "machine/MachinePanel.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/Priority.h"
#include "desk/DrawInfo.h"
#include "settings/SettingsGlobals.h"
#include "output/OutputSettings.h"
#include "project/ProjectCommands.h"
#include "tooltables/NumberText.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/ToolTypes.h"
#include "tooltables/ValueLists.h"
#include "tooltables/ui/ProjectToolsList.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

namespace {

// The open dialog, or null. ShowFormOutput sets it after construction and the destructor clears
// it, so it is not yet set while the constructor runs.
TFormOutput* g_form = nullptr;

// Widths of the value combos laid over the selected row, pixels.
constexpr int kSpeedWidth = 82;
constexpr int kFeedWidth = 70;
constexpr int kPlungeWidth = 70;
constexpr int kToolIdWidth = 58;
constexpr int kDepthWidth = 86;

bool Metric() {
    return ModeUnits == 1;
}

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

QString FromUtf8(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// NoInsert keeps Enter from adding typed text to the list, whose rows are compared and indexed
// elsewhere in the dialog.
QComboBox* NewCombo(QWidget* parent, const char* name, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Enter in a field must not press Export behind the user's back.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

TFormOutput::TFormOutput(QWidget* owner) : QDialog(owner) {
    // 1
    setObjectName("FormOutput");
    setWindowTitle(Tr("FormOutput", "G-Code & HPGL Export"));
    result_ = false;
    // This also connects the signals, so the setters below already run the handlers. They write
    // back the value just read from the same setting, which changes nothing.
    BuildControls();
    // 2
    TntCheckBoxSaveProfileSettings->setChecked(fSaveProfileSettings);
    TntCheckBoxAutoSetupPenetrationDepth->setChecked(fAutoSetupPenetrationDepth);
    // 3
    const std::string folder = meridal::ChooseExportFolder(
        std::string(szLiteOutputPath, strnlen(szLiteOutputPath, sizeof szLiteOutputPath)));
    // A folder that does not fit with its terminator leaves the stored one untouched.
    if (folder.size() < sizeof szLiteOutputPath)
        std::memcpy(szLiteOutputPath, folder.c_str(), folder.size() + 1);
    // 4
    PageControl->setCurrentIndex(fHPGL_Export ? 1 : 0);
    // 5
    Fill_HPGL_Res(TntComboBoxUnitsHPGL, HPGL_units);
    Fill_HPGL_Drill_Format(TntComboBoxExcellon2, static_cast<uint32_t>(HPGL_Drill_Format));
    // 6
    const std::string ext = meridal::ExportExtension(szGCodeExportFileNameExt);
    // The dot is added for display only. ExportExtension is applied to the setting here and to the
    // box's text on Export, so the setting is stored as that function returns it.
    ComboBoxExt->setEditText(FromUtf8("." + ext));
    // 7
    EditName->clear();
    CheckBoxUseCurrentProjectName->setChecked(fUseProjectName);
    // setChecked does not send clicked, so the handler is called by hand. It is skipped when the
    // option is off, because it would then empty the field instead of showing the stored name.
    if (fUseProjectName)
        CheckBoxUseCurrentProjectNameClick();
    else
        EditName->setText(FromUtf8(meridal::CleanExportName(szLiteOutputName)));
    // 8
    EditPath->setText(QString::fromUtf8(szLiteOutputPath));
    // 9
    TntCheckBoxCNCSimulator->setChecked(fLiteCNCSimulator);
    // The box is hidden but still carries the setting: Export reads it back into
    // fLiteCNCSimulator.
    TntCheckBoxCNCSimulator->hide();
    TntCheckBoxOpenDestinationFolder->setChecked(fLiteOpenDestinationFolder);
    // 10
    FillProfiles();
    // 11
    fGCodeUnits = Metric() ? 1 : 0;
    // The box starts from the program's unit mode each time, not from the units last chosen here.
    TntComboBoxUnits->setCurrentIndex(fGCodeUnits);
    // 12
    EditPathChange();
    // Zero means that the combos hold no tool's values yet, so the first UpdateButtonState loads a
    // row without storing anything.
    shownId_ = 0;
    SetUnitLabels();
    // 13
    LabelOriginX->setText(Metric() ? Tr("[72.901T]", "Offset X [mm]:")
                                   : Tr("[72.902T]", "Offset X [inch]:"));
    LabelOriginY->setText(Metric() ? Tr("[72.903T]", "Offset Y [mm]:")
                                   : Tr("[72.904T]", "Offset Y [inch]:"));
    // Offsets are kept in inches and shown in the display unit; Export turns the text back with
    // ReadOffset under the same mode.
    EditOriginX->setText(FromUtf8(meridal::OffsetText(Gcode_LS_offset_X_inch, Metric())));
    EditOriginY->setText(FromUtf8(meridal::OffsetText(Gcode_LS_offset_Y_inch, Metric())));
    // 14
    TntLabelPeckStep->hide();
    // 15: the programs first, so that each tool shows the number they write
    // for it (they are generated again with the values chosen here).
    GenerateGCode();
    FillListBoxProjectTools(ListBoxProjectTools);
    // Filling the list calls this through currentRowChanged only if the current row changes; the
    // direct call sets up the button and the combos in either case.
    UpdateButtonState(false);
    TranslateControls(this, true);
}

TFormOutput::~TFormOutput() {
    // The filters read the combos, which go before the list's last events.
    ListBoxProjectTools->removeEventFilter(this);
    ComboBoxPenetrationDepth->removeEventFilter(this);
    ComboBoxToolID->removeEventFilter(this);
    if (ComboBoxPenetrationDepth->lineEdit())
        ComboBoxPenetrationDepth->lineEdit()->removeEventFilter(this);
    if (g_form == this)
        g_form = nullptr;
}

void TFormOutput::BuildControls() {
    auto* top = new QVBoxLayout(this);

    auto* files = new QGridLayout();
    EditPath = new QLineEdit(this);
    EditPath->setObjectName("EditPath");
    TntSpeedButtonSelectFolder = NewButton(this, "TntSpeedButtonSelectFolder", "...");
    EditName = new QLineEdit(this);
    EditName->setObjectName("EditName");
    CheckBoxUseCurrentProjectName = new QCheckBox("Use current project name", this);
    CheckBoxUseCurrentProjectName->setObjectName("CheckBoxUseCurrentProjectName");
    files->addWidget(meridal::WithName(new QLabel("Folder:", this), "TntLabelFolder"), 0, 0);
    files->addWidget(EditPath, 0, 1);
    files->addWidget(TntSpeedButtonSelectFolder, 0, 2);
    files->addWidget(meridal::WithName(new QLabel("Project name:", this), "TntLabelProjectName"), 1, 0);
    files->addWidget(EditName, 1, 1);
    files->addWidget(CheckBoxUseCurrentProjectName, 1, 2);
    top->addLayout(files);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    auto* gcode = new QWidget(PageControl);
    auto* g = new QGridLayout(gcode);
    TntComboBoxUnits = NewCombo(gcode, "TntComboBoxUnits", false);
    // The row number is the value of fGCodeUnits, 0 for inches and 1 for millimetres, so the order
    // must stay.
    TntComboBoxUnits->addItems({"G20 [in]", "G21 [mm]"});
    ComboBoxExt = NewCombo(gcode, "ComboBoxExt", true);
    ComboBoxExt->addItems({".GNC", ".G", ".NC", ".TXT"});
    LabelOriginX = new QLabel(gcode);
    LabelOriginY = new QLabel(gcode);
    EditOriginX = new QLineEdit(gcode);
    EditOriginX->setObjectName("EditOriginX");
    EditOriginY = new QLineEdit(gcode);
    EditOriginY->setObjectName("EditOriginY");
    g->addWidget(meridal::WithName(new QLabel("Units:", gcode), "TntLabelUnits"), 0, 0);
    g->addWidget(TntComboBoxUnits, 0, 1);
    g->addWidget(meridal::WithName(new QLabel("Extension:", gcode), "TntLabelExtension"), 0, 2);
    g->addWidget(ComboBoxExt, 0, 3);
    g->addWidget(LabelOriginX, 1, 0);
    g->addWidget(EditOriginX, 1, 1);
    g->addWidget(LabelOriginY, 1, 2);
    g->addWidget(EditOriginY, 1, 3);
    PageControl->addTab(gcode, "G-Code");
    auto* hpgl = new QWidget(PageControl);
    auto* h = new QGridLayout(hpgl);
    TntComboBoxUnitsHPGL = NewCombo(hpgl, "TntComboBoxUnitsHPGL", false);
    TntComboBoxExcellon2 = NewCombo(hpgl, "TntComboBoxExcellon2", false);
    h->addWidget(meridal::WithName(new QLabel("Resolution:", hpgl), "TntLabelResolution"), 0, 0);
    h->addWidget(TntComboBoxUnitsHPGL, 0, 1);
    h->addWidget(meridal::WithName(new QLabel("Drill format:", hpgl), "TntLabelDrillFormat"), 1, 0);
    h->addWidget(TntComboBoxExcellon2, 1, 1);
    // The page must stay second: fHPGL_Export is set and read by tab index 1.
    PageControl->addTab(hpgl, "HPGL");
    top->addWidget(PageControl);

    auto* profile = new QHBoxLayout();
    ComboBoxProfile = NewCombo(this, "ComboBoxProfile", false);
    TntCheckBoxSaveProfileSettings = new QCheckBox("Save settings into the profile", this);
    TntCheckBoxSaveProfileSettings->setObjectName("TntCheckBoxSaveProfileSettings");
    profile->addWidget(meridal::WithName(new QLabel("Profile:", this), "TntLabelProfile"));
    profile->addWidget(ComboBoxProfile, 1);
    profile->addWidget(TntCheckBoxSaveProfileSettings);
    top->addLayout(profile);

    auto* labels = new QHBoxLayout();
    TntLabelSpeed = new QLabel(this);
    TntLabelFeed = new QLabel(this);
    TntLabelPlunge = new QLabel(this);
    TntLabelDepth = new QLabel(this);
    TntLabelPeckStep = new QLabel(this);
    TntLabelSpeed->setObjectName("TntLabelSpeed");
    TntLabelFeed->setObjectName("TntLabelFeed");
    TntLabelPlunge->setObjectName("TntLabelPlunge");
    TntLabelDepth->setObjectName("TntLabelDepth");
    TntLabelPeckStep->setObjectName("TntLabelPeckStep");
    labels->addStretch(1);
    for (QLabel* l : {TntLabelSpeed, TntLabelFeed, TntLabelPlunge, TntLabelDepth, TntLabelPeckStep})
        labels->addWidget(l);
    top->addLayout(labels);

    ListBoxProjectTools = new QListWidget(this);
    ListBoxProjectTools->setObjectName("ListBoxProjectTools");
    ListBoxProjectTools->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxProjectTools->setMinimumSize(620, 200);
    // The lambda reads the combo sizes whenever it is called, so the columns follow the combos
    // laid over them. The combos are created further down, so it must not be called before
    // BuildControls has finished.
    ListBoxProjectTools->setItemDelegate(
        new meridal::ProjectToolsDelegate(ListBoxProjectTools, [this] {
            PROJECT_TOOL_COLUMNS c;
            c.depthW = ComboBoxPenetrationDepth->width();
            c.depthH = ComboBoxPenetrationDepth->height();
            c.slotW = ComboBoxToolID->width();
            c.slotH = ComboBoxToolID->height();
            c.speedW = ComboBoxSpeedRPM->width();
            c.speedH = ComboBoxSpeedRPM->height();
            c.feedW = ComboBoxFeedRate->width();
            c.feedH = ComboBoxFeedRate->height();
            c.plungeW = ComboBoxPlungeRate->width();
            c.plungeH = ComboBoxPlungeRate->height();
            return c;
        }));
    top->addWidget(ListBoxProjectTools, 1);

    // The value combos ride on the list's viewport over the selected row.
    QWidget* port = ListBoxProjectTools->viewport();
    ComboBoxSpeedRPM = NewCombo(port, "ComboBoxSpeedRPM", true);
    ComboBoxFeedRate = NewCombo(port, "ComboBoxFeedRate", true);
    ComboBoxPlungeRate = NewCombo(port, "ComboBoxPlungeRate", true);
    ComboBoxToolID = NewCombo(port, "ComboBoxToolID", false);
    ComboBoxPenetrationDepth = NewCombo(port, "ComboBoxPenetrationDepth", true);
    ComboBoxPeckStep = NewCombo(port, "ComboBoxPeckStep", true);
    // The row number equals the tool number, T0 at row 0 to T99 at row 99; StoreShownTool relies
    // on it when it stores currentIndex as the ToolID.
    for (int i = 0; i < 100; ++i)
        ComboBoxToolID->addItem(QString("T%1").arg(i));
    const std::pair<QComboBox*, int> widths[] = {
        {ComboBoxSpeedRPM, kSpeedWidth},         {ComboBoxFeedRate, kFeedWidth},
        {ComboBoxPlungeRate, kPlungeWidth},      {ComboBoxToolID, kToolIdWidth},
        {ComboBoxPenetrationDepth, kDepthWidth}, {ComboBoxPeckStep, kDepthWidth}};
    // No layout manages children of the viewport, so each combo gets its size here. They stay
    // hidden until a row is selected and they are placed on it.
    for (const auto& [box, w] : widths) {
        box->resize(w, box->sizeHint().height());
        box->hide();
    }

    auto* options = new QHBoxLayout();
    TntCheckBoxAutoSetupPenetrationDepth = new QCheckBox("Auto setup penetration depth", this);
    TntCheckBoxAutoSetupPenetrationDepth->setObjectName("TntCheckBoxAutoSetupPenetrationDepth");
    TntCheckBoxCNCSimulator = new QCheckBox("CNC simulator", this);
    TntCheckBoxCNCSimulator->setObjectName("TntCheckBoxCNCSimulator");
    TntCheckBoxOpenDestinationFolder = new QCheckBox("Open destination folder", this);
    TntCheckBoxOpenDestinationFolder->setObjectName("TntCheckBoxOpenDestinationFolder");
    options->addWidget(TntCheckBoxAutoSetupPenetrationDepth);
    options->addWidget(TntCheckBoxCNCSimulator);
    options->addWidget(TntCheckBoxOpenDestinationFolder);
    options->addStretch(1);
    top->addLayout(options);

    auto* buttons = new QHBoxLayout();
    TntSpeedButtonToolSetup = NewButton(this, "TntSpeedButtonToolSetup", "");
    TntSpeedButtonExport = NewButton(this, "TntSpeedButtonExport", "Export");
    TntSpeedButtonSKIP = NewButton(this, "TntSpeedButtonSKIP", "Cancel");
    buttons->addWidget(TntSpeedButtonToolSetup);
    buttons->addStretch(1);
    buttons->addWidget(TntSpeedButtonExport);
    buttons->addWidget(TntSpeedButtonSKIP);
    top->addLayout(buttons);

    connect(EditPath, &QLineEdit::textChanged, this, [this] { EditPathChange(); });
    connect(TntSpeedButtonSelectFolder, &QPushButton::clicked, this,
            [this] { TntSpeedButtonSelectFolderClick(); });
    connect(CheckBoxUseCurrentProjectName, &QCheckBox::clicked, this,
            [this] { CheckBoxUseCurrentProjectNameClick(); });
    // activated comes only from a choice by the user, so setting the row in FillProfiles does not
    // load a profile.
    connect(ComboBoxProfile, &QComboBox::activated, this, [this](int i) { ProfileChosen(i); });
    connect(TntCheckBoxAutoSetupPenetrationDepth, &QCheckBox::toggled, this,
            [](bool on) { fAutoSetupPenetrationDepth = on; });
    // Connected after the tabs were added: the first tab becomes current when it is added, and the
    // handler would then have cleared fHPGL_Export before the constructor read it. Like the depth
    // option above, the setting changes at once and survives Cancel.
    connect(PageControl, &QTabWidget::currentChanged, this,
            [](int page) { fHPGL_Export = page == 1; });
    connect(ListBoxProjectTools, &QListWidget::currentRowChanged, this,
            [this] { UpdateButtonState(false); });
    // A double click goes through the button, so it does nothing for a row whose setup is
    // disabled.
    connect(ListBoxProjectTools, &QListWidget::itemDoubleClicked, this, [this] {
        if (TntSpeedButtonToolSetup->isEnabled())
            TntSpeedButtonToolSetup->click();
    });
    // The selected row moves when the list scrolls, so the combos are laid over it again; false
    // leaves the keyboard focus where it is.
    connect(ListBoxProjectTools->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { MoveComboBoxPenetrationDepth(false); });
    connect(TntSpeedButtonToolSetup, &QPushButton::clicked, this,
            [this] { TntSpeedButtonToolSetupClick(); });
    connect(TntSpeedButtonExport, &QPushButton::clicked, this,
            [this] { TntSpeedButtonExportClick(); });
    connect(TntSpeedButtonSKIP, &QPushButton::clicked, this, [this] { TntSpeedButtonSKIPClick(); });
    ListBoxProjectTools->installEventFilter(this);
    ComboBoxPenetrationDepth->installEventFilter(this);
    ComboBoxToolID->installEventFilter(this);
    // A key press can arrive at the combo or at the line edit inside it, so the filter watches
    // both.
    if (ComboBoxPenetrationDepth->lineEdit())
        ComboBoxPenetrationDepth->lineEdit()->installEventFilter(this);
}

void TFormOutput::SetUnitLabels() {
    if (Metric()) {
        TntLabelSpeed->setText(Tr("[S324]", "Speed [rpm]:"));
        TntLabelDepth->setText(Tr("[S203]", "Depth [mm]:"));
        TntLabelFeed->setText(Tr("[S325]", "Feed rate [mm/s]:"));
        TntLabelPlunge->setText(Tr("[S327]", "Plunge rate [mm/s]:"));
        TntLabelPeckStep->setText(Tr("[S329]", "Peck step [mm]:"));
    } else {
        TntLabelSpeed->setText(Tr("[S324]", "Speed [rpm]:"));
        TntLabelDepth->setText(Tr("[S204]", "Depth [mil]:"));
        TntLabelFeed->setText(Tr("[S326]", "Feed rate [ipm]:"));
        TntLabelPlunge->setText(Tr("[S328]", "Plunge rate [ipm]:"));
        TntLabelPeckStep->setText(Tr("[S330]", "Peck step [mil]:"));
    }
}

void TFormOutput::FillProfiles() {
    ComboBoxProfile->clear();
    const std::vector<std::string> names = meridal::ListConfigProfiles();
    if (names.empty()) {
        // With no profile found, the fallback name goes into the setting as well, so that box and
        // setting agree. Export still saves to it only if such a file exists.
        std::snprintf(szCurrentConfigProfile, sizeof szCurrentConfigProfile, "%s", "Default.mpf");
        ComboBoxProfile->addItem(QString::fromUtf8(szCurrentConfigProfile));
        ComboBoxProfile->setCurrentIndex(0);
        return;
    }
    for (const std::string& n : names)
        ComboBoxProfile->addItem(FromUtf8(n));
    ComboBoxProfile->setCurrentIndex(meridal::FindConfigProfile(names, szCurrentConfigProfile));
}

void TFormOutput::ProfileChosen(int index) {
    if (index < 0)
        return;
    const std::string name = ComboBoxProfile->itemText(index).toStdString();
    // After a successful load the G-code units follow ModeUnits again, replacing a choice made in
    // the box before. A failed load leaves them alone.
    if (LoadConfigProfiles(name.c_str())) {
        fGCodeUnits = Metric() ? 1 : 0;
        TntComboBoxUnits->setCurrentIndex(fGCodeUnits);
    }
}

void TFormOutput::CheckBoxUseCurrentProjectNameClick() {
    fUseProjectName = CheckBoxUseCurrentProjectName->isChecked();
    // Switching the option off empties the field for a name of the user's own. Switching it on
    // without a usable project name, further down, leaves the text as it is.
    if (!fUseProjectName) {
        EditName->clear();
        return;
    }
    const std::string path = szCurrentProjectPath;
    std::string name;
    if (!meridal::ExportNameFromProject(path, &name))
        return;
    ErrorPrintf("'%s', '%s'\n", path.c_str(), name.c_str());
    EditName->setText(FromUtf8(name));
}

void TFormOutput::EditPathChange() {
    // This only steers the button. Export checks the folder again, since it may have changed on
    // disk since the last keystroke.
    TntSpeedButtonExport->setEnabled(
        meridal::IsExportFolderAccepted(EditPath->text().toStdString()));
}

void TFormOutput::TntSpeedButtonSelectFolderClick() {
    // The program's one folder chooser, starting in the folder shown: given
    // no folder, the chooser would open wherever the program was started from.
    meridal::FileChooserRequest request;
    request.kind = meridal::FileChooserRequest::Folder;
    request.title = GetTranslateText("[S585]", "Select Folder ... ");
    request.folder = EditPath->text().toUtf8().toStdString();
    std::vector<std::string> chosen;
    const auto& chooser = meridal::GetProjectCommandHooks().chooser;
    if (chooser && chooser(request, chosen) && !chosen.empty())
        EditPath->setText(QString::fromUtf8(chosen.front().c_str()));
    // If the chosen folder equals the text shown, no textChanged follows, so the check is made
    // here in any case.
    EditPathChange();
}

// Writes the combos back to the tool in shownId_, not to the selected one. It must therefore run
// before shownId_ moves on and before the combos are refilled.
void TFormOutput::StoreShownTool() {
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0;
    if (!GetToolProperties(shownId_, &t, slot, nullptr))
        return;
    // The tool is written only when the number differs from the one loaded. With T5 loaded and T12
    // chosen, row 12 becomes ToolID 12.
    if (ComboBoxToolID->currentText() != loadedToolNumber_) {
        t.ToolID = ComboBoxToolID->currentIndex();
        SetToolProperties(shownId_, &t, false);
    }
    // Only a depth the user typed is spread to like tools: a depth merely
    // shown must not overwrite the other rows' own depths.
    meridal::StoreProjectToolEdits(
        shownId_,
        {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxPlungeRate, ComboBoxFeedRate},
        loadedTexts_, fAutoSetupPenetrationDepth);
}

void TFormOutput::HideToolCombos() {
    for (QComboBox* b : {ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate, ComboBoxToolID,
                         ComboBoxPenetrationDepth, ComboBoxPeckStep})
        b->hide();
}

// Rebuilds only the lists behind the combos; ShowToolValues must follow to set the current values.
// The one text buffer can serve all of them, because each result is copied into a QString before
// the next call overwrites it.
void TFormOutput::RefillToolCombos(uint32_t id) {
    char text[64];
    ComboBoxPenetrationDepth->clear();
    SetComboBoxPenetrationDepth_Str_Ex_Default(text, id);
    // The depth list offers only the tool's default, and stays empty when there is none.
    if (*text)
        ComboBoxPenetrationDepth->addItem(QString::fromUtf8(text));
    meridal::FillComboWithDefault(ComboBoxSpeedRPM,
                                  QString::fromUtf8(SetComboBoxSpeedRPM_Str_Ex_Default(text, id)),
                                  meridal::SpeedRPMListTexts(-1, false));
    meridal::FillComboWithDefault(ComboBoxFeedRate,
                                  QString::fromUtf8(SetComboBoxFeedRate_Str_Ex_Default(text, id)),
                                  meridal::FeedRateListTexts(-1, false));
    meridal::FillComboWithDefault(ComboBoxPlungeRate,
                                  QString::fromUtf8(SetComboBoxPlungeRate_Str_Ex_Default(text, id)),
                                  meridal::PlungeRateListTexts(-1, false));
    meridal::FillComboWithDefault(ComboBoxPeckStep,
                                  QString::fromUtf8(SetComboBoxPeckStep_Str_Ex_Default(text, id)),
                                  meridal::PeckStepListTexts(-1, false));
}

void TFormOutput::ShowToolValues(uint32_t id) {
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0;
    if (!GetToolProperties(id, &t, slot, nullptr))
        return;
    // The number the programs write for the tool; a tool without a number of
    // its own keeps it, so that it stays the tool's number.
    const int32_t number = meridal::ShownToolNumber(id);
    // A negative ToolID means that the tool has no number of its own. With ToolID -1 and a program
    // number of 3, the tool gets 3 for good; a program number of 0 is shown but not stored.
    if (t.ToolID < 0 && number > 0) {
        t.ToolID = number;
        SetToolProperties(id, &t, false);
    }
    // A number without a row, such as 100, selects none and the box stays blank. The text
    // remembered below is then blank too, so StoreShownTool sees no change and writes nothing.
    ComboBoxToolID->setCurrentIndex(ComboBoxToolID->findText(QString("T%1").arg(number)));
    char text[64];
    const QString depth = QString::fromUtf8(SetComboBoxPenetrationDepth_Str_Ex(text, t.PDZ, id));
    // The row comes first and the text second: selecting no row clears the text, so a depth
    // missing from the list shows only because setEditText follows.
    ComboBoxPenetrationDepth->setCurrentIndex(ComboBoxPenetrationDepth->findText(depth));
    ComboBoxPenetrationDepth->setEditText(depth);
    SetComboBoxSpeedRPM(ComboBoxSpeedRPM, t.speed);
    SetComboBoxFeedRate(ComboBoxFeedRate, t.FeedRate, -1);
    SetComboBoxPlungeRate(ComboBoxPlungeRate, t.PlungeRate, -1);
    // Taken after all the combos are set, so that a later difference means an edit by the user.
    // The order of combos, depth, speed, plunge, feed, must match the one in StoreShownTool, since
    // the texts are compared by position.
    loadedToolNumber_ = ComboBoxToolID->currentText();
    meridal::RememberProjectToolTexts(
        {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxPlungeRate, ComboBoxFeedRate},
        loadedTexts_);
}

// With force the shown row is stored and loaded again although the selection has not changed.
// Without it an unchanged row is not stored, and the tool's own values are put back into the
// combos, so callers that must keep typed text pass true.
void TFormOutput::UpdateButtonState(bool force) {
    const uint32_t id = GetToolID(ListBoxProjectTools, -2);
    const bool changed = id != shownId_;
    bool refill = false;
    // 1
    if (changed || force) {
        if (shownId_ != 0) {
            StoreShownTool();
            // Storing can change other rows, as a typed depth may be spread to like tools, so the
            // whole list is painted again.
            ListBoxProjectTools->viewport()->update();
        }
        shownId_ = id;
        refill = true;
    }
    // 2
    QString caption;
    auto named = [](const char* format, int32_t operation) {
        // An operation without a name gives an empty string, since a null pointer must not reach
        // %s.
        const char* name = GetToolOperationName(operation);
        return QString::asprintf(format, name ? name : "");
    };
    // The upper 16 bits of an id give the tool's group, and the lower ones do not matter here:
    // 0x80003 becomes 0x80000, which takes the name of operation 2. An id of no known group leaves
    // the caption empty, and that disables the button below.
    switch (id & 0xFFFF0000u) {
    case 0x10000:
        caption = named("%s Tool\n Setup", 1);
        break;
    case 0x20000:
        caption = named("%s Tool\n Setup", 8);
        break;
    case 0x40000:
        caption = named("%s Tool\n Setup", 0x2B);
        break;
    case 0x80000:
        caption = named("%s Tools\n Setup", 2);
        break;
    case 0x100000:
        caption = named("%s Tools Setup", 4);
        break;
    case 0x200000:
        caption = named("%s Tool Setup", 0x80);
        break;
    default:
        break;
    }
    TntSpeedButtonToolSetup->setText(caption);
    TntSpeedButtonToolSetup->setEnabled(!caption.isEmpty());
    // 3
    if (id == 0) {
        // Without a tool there is nothing to place, so the combos are hidden and the remaining
        // steps are skipped.
        HideToolCombos();
        return;
    }
    // 4
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0;
    // The lists are rebuilt only for a new row or on force, and before the values are shown,
    // because clearing a combo would wipe its text.
    if (GetToolProperties(id, &t, slot, nullptr)) {
        if (refill)
            RefillToolCombos(id);
        ShowToolValues(id);
    }
    // 5
    MoveComboBoxPenetrationDepth(changed);
}

void TFormOutput::MoveComboBoxPenetrationDepth(bool selectionChanged) {
    // Right-aligned in the row, from the right: depth, tool number, plunge,
    // feed, speed.
    shownTopRow_ =
        meridal::PlaceComboBoxesOnRow(ListBoxProjectTools,
                                      {ComboBoxPenetrationDepth, ComboBoxToolID, ComboBoxPlungeRate,
                                       ComboBoxFeedRate, ComboBoxSpeedRPM},
                                      true);
    ComboBoxPeckStep->hide();
    if (ListBoxProjectTools->currentRow() < 0)
        return;
    if (selectionChanged) {
        // Each usable combo takes the focus in turn and the last one keeps it. That is the depth,
        // or the tool number when the depth is not visible, so the order of this list decides
        // where typing goes.
        for (QComboBox* box : {ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate,
                               ComboBoxToolID, ComboBoxPenetrationDepth})
            if (box->isVisible() && box->isEnabled())
                box->setFocus();
    }
}

void TFormOutput::TntSpeedButtonToolSetupClick() {
    const auto& setup = meridal::OutputDialogHooks().toolSetup;
    // Only the group bits go to the hook; the setup is asked for the whole group, not for the
    // selected tool.
    const uint32_t group = GetToolID(ListBoxProjectTools, -2) & 0xFFFF0000u;
    if (!setup || group == 0)
        return;
    if (setup(group)) {
        // Other tools may make other programs, with other numbers.
        GenerateGCode();
        // Comes after GenerateGCode, because ShowToolValues asks for the numbers of the programs
        // just made.
        UpdateButtonState(false);
        ListBoxProjectTools->viewport()->update();
    }
}

// Stores the dialog's values step by step and closes it, unless a job cannot be cut or the folder
// is refused. What was stored before a refusal stays stored: offsets, HPGL choices and tool values
// in both cases, and units and name as well when the folder is at fault.
void TFormOutput::TntSpeedButtonExportClick() {
    const bool metric = Metric();
    // 1
    Gcode_LS_offset_X_inch = meridal::ReadOffset(EditOriginX->text().toStdString(), metric);
    Gcode_LS_offset_Y_inch = meridal::ReadOffset(EditOriginY->text().toStdString(), metric);
    // The offset is kept in two forms, in inches and scaled by the drawing's DPI: 0.5 in at a DPI
    // of 1000 is 500. Both must be set together.
    Gcode_LS_offset_X = Gcode_LS_offset_X_inch * DIS.DPI;
    Gcode_LS_offset_Y = Gcode_LS_offset_Y_inch * DIS.DPI;
    HPGL_Export_Files = 0;
    // 2
    HPGL_units = Get_HPGL_Res(TntComboBoxUnitsHPGL, HPGL_units);
    // The present value is passed as the fallback, for a box without a usable row.
    HPGL_Drill_Format = static_cast<int32_t>(
        Get_HPGL_Drill_Format(TntComboBoxExcellon2, static_cast<uint32_t>(HPGL_Drill_Format)));
    // 3
    UpdateButtonState(true);
    // The forced update above has stored the row still being edited, so the tables and the job
    // check that follow work with the values on show.
    if (const auto& rebuild = meridal::OutputDialogHooks().rebuildRuboutTables)
        rebuild();
    // A program that would cut nothing (or air) is never written: one box
    // names every such job, and the dialog stays open for the fix.
    if (const std::vector<std::string> jobs = meridal::UncuttableJobs(); !jobs.empty()) {
        QString text = Tr("[S553]", "These jobs cannot be exported:");
        for (const std::string& line : jobs)
            text += "\n" + QString::fromUtf8(line.c_str());
        result_ = false;
        QMessageBox::critical(this, Tr("[S525]", "Meridal -> Export"), text);
        return;
    }
    // 4
    fGCodeUnits = TntComboBoxUnits->currentIndex() == 1 ? 1 : 0;
    // 5
    const std::string name = meridal::CleanExportName(EditName->text().toStdString().substr(0, 80));
    std::snprintf(szLiteOutputName, sizeof szLiteOutputName, "%s", name.c_str());
    const std::string folder = EditPath->text().toStdString();
    // 6: a folder longer than the setting holds is refused, never cut.
    const meridal::ExportFolderState state = meridal::CheckExportFolder(folder);
    if (state != meridal::ExportFolderState::Ok) {
        const QString format = state == meridal::ExportFolderState::ReadOnly
                                   ? Tr("[S554]", "Read Only: \"%1\"")
                                   : Tr("[S555]", "Invalid path: \"%1\"");
        result_ = false;
        QMessageBox::critical(this, Tr("[S525]", "Meridal -> Export"),
                              format.arg(EditPath->text()));
        return;
    }
    // The copy has no bound of its own and relies on CheckExportFolder having refused a folder too
    // long for the setting.
    std::memcpy(szLiteOutputPath, folder.c_str(), folder.size() + 1);
    // 7
    const std::string ext = meridal::ExportExtension(ComboBoxExt->currentText().toStdString());
    std::snprintf(szGCodeExportFileNameExt, sizeof szGCodeExportFileNameExt, "%s", ext.c_str());
    // 8
    fLiteCNCSimulator = TntCheckBoxCNCSimulator->isChecked();
    fSaveProfileSettings = TntCheckBoxSaveProfileSettings->isChecked();
    // Runs after the steps above, with their settings already in place. An existing profile is
    // overwritten, but a missing one is not created.
    if (fSaveProfileSettings && *szCurrentConfigProfile) {
        char path[600] = {};
        MakeFullPathName_Ex(path, sizeof path, szCurrentConfigProfile);
        if (IsFileNameExist(path))
            SavePCBCNCSettings(path);
    }
    // 9
    result_ = true;
    // QDialog's accept ends in done, so the forced store and the table rebuild run once more
    // before the dialog closes.
    accept();
}

void TFormOutput::TntSpeedButtonSKIPClick() {
    result_ = false;
    reject();
}

void TFormOutput::done(int r) {
    // Every close keeps the values on show, Cancel and the title bar too.
    UpdateButtonState(true);
    if (const auto& rebuild = meridal::OutputDialogHooks().rebuildRuboutTables)
        rebuild();
    // Kept on Cancel as well, unlike the simulator and profile options, which only Export stores.
    fLiteOpenDestinationFolder = TntCheckBoxOpenDestinationFolder->isChecked();
    QDialog::done(r);
}

bool TFormOutput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBoxProjectTools && event->type() == QEvent::Resize) {
        // The combos are aligned to the right of the row, so a new list size means placing them
        // again. The event itself still goes on to the list.
        UpdateButtonState(false);
        ListBoxProjectTools->viewport()->update();
        return false;
    }
    const bool depth =
        watched == ComboBoxPenetrationDepth ||
        (ComboBoxPenetrationDepth->lineEdit() && watched == ComboBoxPenetrationDepth->lineEdit());
    if ((depth || watched == ComboBoxToolID) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Stores the edit first and hides the depth combo second, because the update places
            // the combos on the row again and would bring it back.
            UpdateButtonState(true);
            ComboBoxPenetrationDepth->hide();
            // The key is swallowed, so Enter in these boxes goes no further to the combo or the
            // dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool ShowFormOutput(QWidget* owner) {
    SetPopUpWindowCountPP();
    auto* form = new TFormOutput(owner);
    g_form = form;
    form->exec();
    // Read before the delete, whose destructor also resets g_form.
    const bool result = form->Result();
    delete form;
    SetPopUpWindowCountMM();
    return result;
}

// Lets other code close the dialog while exec is still running. It acts like Cancel:
// ShowFormOutput returns false, yet the tool values on show are kept. Without an open dialog it
// does nothing.
void CloseFormOutput() {
    if (g_form)
        g_form->TntSpeedButtonSKIPClick();
}

TFormOutput* GetFormOutput() {
    return g_form;
}

void Fill_HPGL_Res(QComboBox* box, double units) {
    box->clear();
    // An entry with a null text ends the table. Rows are added in table order, so a row number is
    // also a table index for the lookup that reads the choice back.
    for (int i = 0; cblt_HPGL_Res[i].text; ++i)
        box->addItem(QString::fromUtf8(cblt_HPGL_Res[i].text));
    box->setCurrentIndex(meridal::HPGL_ResRow(units));
}

double Get_HPGL_Res(QComboBox* box, double fallback) {
    return meridal::HPGL_ResOfRow(box->currentIndex(), fallback);
}

void Fill_HPGL_Drill_Format(QComboBox* box, uint32_t flags) {
    box->clear();
    // Built like the resolution list: the table ends at a null text, and its order must match the
    // row lookups in both directions.
    for (int i = 0; cblt_HPGL_Drill_Format[i].text; ++i)
        box->addItem(QString::fromUtf8(cblt_HPGL_Drill_Format[i].text));
    box->setCurrentIndex(meridal::HPGL_DrillFormatRow(flags));
}

uint32_t Get_HPGL_Drill_Format(QComboBox* box, uint32_t fallback) {
    return meridal::HPGL_DrillFormatOfRow(box->currentIndex(), fallback);
}

bool OpenFolder(const char* folder) {
    // Null or empty is refused here, before a URL is built from it.
    if (!folder || !*folder)
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(folder)));
}

namespace meridal {

void InstallFormOutput() {
    BindOutputSettings();
    auto& panel = GetMachinePanelHooks();
    // The owner is looked up when the dialog is opened, not when the hook is installed. With no
    // active window it is null and the dialog has no parent.
    panel.showFormOutput = [] { return ShowFormOutput(QApplication::activeWindow()); };
    panel.openFolder = [] { OpenFolder(szLiteOutputPath); };
    panel.outputOffsetSet = [] { return Gcode_LS_offset_X != 0 || Gcode_LS_offset_Y != 0; };
    panel.clearOutputOffset = [] { Gcode_LS_offset_X = Gcode_LS_offset_Y = 0; };
    auto& tools = ProjectToolHooks();
    tools.toolNumberBase = [] { return tool_id_zero; };
    tools.programToolNumber = [](uint32_t id, int32_t* number) {
        return ProgramToolNumber(id, number);
    };
    // True when at least one of the two codes, top or bottom, has a program with text. A code
    // without an entry, or with an empty text, does not count.
    auto programExists = [](uint32_t top, uint32_t bottom) {
        for (const uint32_t code : {top, bottom}) {
            const PROGRAM_CODE_INFO* c = FindProgramCode(code);
            if (c && c->text && *c->text)
                return true;
        }
        return false;
    };
    // programExists is captured by value, because the hooks outlive this function and its locals.
    tools.spotDrillProgram = [programExists] { return programExists(8192, 16384); };
    tools.helperProgram = [programExists] { return programExists(32768, 65536); };
}

} // namespace meridal
