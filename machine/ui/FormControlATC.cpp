/*
 * Shows the tool changer's panel as a modal dialog: holders and options above, the project tools
 * below, with edit boxes laid over the selected row. ShowToolValues loads a tool into the boxes
 * and remembers their texts, and StoreShownTool hands them back when the row changes or the panel
 * closes. Closing always ends in done(), which refuses while a holder operation runs and otherwise
 * saves the settings once. The global FormControlATC points to the open panel, so other code can
 * ask for it or close it.
 */
#include "machine/ui/FormControlATC.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

#include "foundation/Settings.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/TranslateControls.h"
#include "machine/AtcFunctions.h"
#include "machine/MachineCommand.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramThread.h"
#include "machine/Simulator.h"
#include "machine/ui/FormMsgBoxNC.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ui/ProjectToolsList.h"

TFormControlATC* FormControlATC = nullptr;

namespace {
constexpr const char* kSection = "ATC Control Panel";

QString Text(const char* id, const char* english) {
    return QString::fromStdString(meridal::GetText(id, english));
}

// Editable and hidden at first; the box appears only when MoveComboBoxPenetrationDepth places it
// on a row.
QComboBox* Combo(QWidget* parent, const char* name) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->hide();
    return c;
}

QLabel* Label(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could press one of
    // them.
    b->setAutoDefault(false);
    return b;
}
} // namespace

// Keeps either pane from taking more than 80 % of the height: 0.95 becomes 0.8 and 0.05 becomes
// 0.2. NaN, the one value unequal to itself, would pass both comparisons unchanged and is turned
// into 0.5.
double meridal::ClampAtcSplit(double ratio) {
    if (!(ratio == ratio))
        return 0.5;
    return ratio < 0.2 ? 0.2 : (ratio > 0.8 ? 0.8 : ratio);
}

TFormControlATC::TFormControlATC(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormControlATC"));
    setWindowTitle(QStringLiteral("ATC Control Panel"));
    resize(720, 560);
    auto* box = new QVBoxLayout(this);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    auto* top = new QWidget(Splitter1);
    auto* topBox = new QVBoxLayout(top);
    ListBoxToolHolders = new QListWidget(top);
    ListBoxToolHolders->setObjectName(QStringLiteral("ListBoxToolHolders"));
    topBox->addWidget(ListBoxToolHolders);
    auto* buttons = new QHBoxLayout;
    TntSpeedButtonCheckAll = Button(top, "TntSpeedButtonCheckAll", "Check All");
    TntSpeedButtonProjectTools = Button(top, "TntSpeedButtonProjectTools", "Project Tools");
    TntSpeedButtonProjectTools->setCheckable(true);
    TntSpeedButtonEmStop = Button(top, "TntSpeedButtonEmStop", "Emergency Stop");
    TntSpeedButtonEmStop->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    TntSpeedButtonClose = Button(top, "TntSpeedButtonClose", "Close");
    for (QPushButton* b :
         {TntSpeedButtonCheckAll, TntSpeedButtonProjectTools, TntSpeedButtonEmStop,
          TntSpeedButtonClose})
        buttons->addWidget(b);
    topBox->addLayout(buttons);
    auto* checks = new QHBoxLayout;
    TntCheckBoxOptimizeATC = new QCheckBox(QStringLiteral("Optimize ATC"), top);
    TntCheckBoxOptimizeATC->setObjectName(QStringLiteral("TntCheckBoxOptimizeATC"));
    TntCheckBoxManualDepthControl = new QCheckBox(QStringLiteral("Manual depth control"), top);
    TntCheckBoxManualDepthControl->setObjectName(QStringLiteral("TntCheckBoxManualDepthControl"));
    TntCheckBoxBrokenToolDetector = new QCheckBox(QStringLiteral("Broken tool detector"), top);
    TntCheckBoxBrokenToolDetector->setObjectName(QStringLiteral("TntCheckBoxBrokenToolDetector"));
    TntCheckBoxReplaceWornTools = new QCheckBox(QStringLiteral("Replace worn tools"), top);
    TntCheckBoxReplaceWornTools->setObjectName(QStringLiteral("TntCheckBoxReplaceWornTools"));
    TntLabelToolLife = Label(top, "TntLabelToolLife");
    for (QWidget* w : {static_cast<QWidget*>(TntCheckBoxOptimizeATC),
                       static_cast<QWidget*>(TntCheckBoxManualDepthControl),
                       static_cast<QWidget*>(TntCheckBoxBrokenToolDetector),
                       static_cast<QWidget*>(TntCheckBoxReplaceWornTools),
                       static_cast<QWidget*>(TntLabelToolLife)})
        checks->addWidget(w);
    topBox->addLayout(checks);

    PanelBottom = new QWidget(Splitter1);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    auto* bottom = new QVBoxLayout(PanelBottom);
    auto* labels = new QHBoxLayout;
    TntLabelSpeedRPM = Label(PanelBottom, "TntLabelSpeedRPM");
    TntLabelFeedRate = Label(PanelBottom, "TntLabelFeedRate");
    TntLabelPlungeRate = Label(PanelBottom, "TntLabelPlungeRate");
    TntLabelPeckStep = Label(PanelBottom, "TntLabelPeckStep");
    TntLabelPenetrationDepth = Label(PanelBottom, "TntLabelPenetrationDepth");
    for (QLabel* l : {TntLabelSpeedRPM, TntLabelFeedRate, TntLabelPlungeRate, TntLabelPeckStep,
                      TntLabelPenetrationDepth})
        labels->addWidget(l);
    bottom->addLayout(labels);
    ListBoxProjectTools = new QListWidget(PanelBottom);
    ListBoxProjectTools->setObjectName(QStringLiteral("ListBoxProjectTools"));
    ListBoxProjectTools->setItemDelegate(new meridal::ProjectToolsDelegate(
        ListBoxProjectTools, [] { return PROJECT_TOOL_COLUMNS{}; }));
    bottom->addWidget(ListBoxProjectTools);
    TntCheckBoxAutoSetupPenetrationDepth =
        new QCheckBox(QStringLiteral("Auto tool depth update"), PanelBottom);
    TntCheckBoxAutoSetupPenetrationDepth->setObjectName(
        QStringLiteral("TntCheckBoxAutoSetupPenetrationDepth"));
    bottom->addWidget(TntCheckBoxAutoSetupPenetrationDepth);
    // The boxes are children of the viewport, not of the list, so they share the coordinates of
    // the rows and are clipped with them.
    QWidget* vp = ListBoxProjectTools->viewport();
    ComboBoxSpeedRPM = Combo(vp, "ComboBoxSpeedRPM");
    ComboBoxFeedRate = Combo(vp, "ComboBoxFeedRate");
    ComboBoxPlungeRate = Combo(vp, "ComboBoxPlungeRate");
    ComboBoxPeckStep = Combo(vp, "ComboBoxPeckStep");
    ComboBoxPenetrationDepth = Combo(vp, "ComboBoxPenetrationDepth");
    box->addWidget(Splitter1);

    // Constructor steps.
    TranslateControls(this, true);
    fToolHolderOperationlInProgress.store(false);
    // The check boxes get their values before any signal is connected, so filling the dialog does
    // not write the settings back.
    TntCheckBoxOptimizeATC->setChecked(fOptimizeATC);
    TntCheckBoxAutoSetupPenetrationDepth->setChecked(fAutoSetupPenetrationDepth);
    TntCheckBoxManualDepthControl->setChecked(fDC4080_ManualDepthControlMode != 0);
    TntCheckBoxBrokenToolDetector->hide();
    TntCheckBoxReplaceWornTools->hide();
    TntLabelToolLife->hide();
    FillListBoxProjectTools(ListBoxProjectTools);
    TntSpeedButtonProjectTools->setChecked(true);
    // Called by hand because setChecked does not emit clicked.
    TntSpeedButtonProjectToolsClick();
    // Must follow TranslateControls, so the texts for the current units are the ones that stay.
    UpdateLabels();
    StopSpindle();
    // The saved bounds come first, since the split below is worked out from the resulting height.
    ReadDefaultBounds(this, kSection, false);
    // Aims at a lower pane of 200 pixels: at height 560 the ratio is about 0.357, which gives 200
    // below and 360 above. The max avoids a division by zero.
    const double defaultRatio = 200.0 / std::max(1, height());
    split_ = meridal::ClampAtcSplit(GetDouble_INI(kSection, "Split", defaultRatio));
    const int bottomHeight = static_cast<int>(std::floor(height() * split_ + 0.5));
    Splitter1->setSizes({std::max(0, height() - bottomHeight), bottomHeight});
    ShowToolValues();

    connect(TntSpeedButtonProjectTools, &QPushButton::clicked, this,
            [this] { TntSpeedButtonProjectToolsClick(); });
    connect(TntSpeedButtonEmStop, &QPushButton::clicked, this,
            [this] { TntSpeedButtonEmStopClick(); });
    connect(TntSpeedButtonCheckAll, &QPushButton::clicked, this,
            [] { fToolHolderOperationlInProgress.store(false); });
    connect(TntSpeedButtonClose, &QPushButton::clicked, this, [this] { close(); });
    // This option and manual depth control take effect at once, while Optimize ATC is read only
    // when the panel closes.
    connect(TntCheckBoxAutoSetupPenetrationDepth, &QCheckBox::toggled, this,
            [](bool on) { fAutoSetupPenetrationDepth = on; });
    connect(TntCheckBoxManualDepthControl, &QCheckBox::toggled, this,
            [](bool on) { fDC4080_ManualDepthControlMode = on ? 1 : 0; });
    // The order matters: shownId_ still names the tool that was left, so its edits must be stored
    // before ShowToolValues replaces both the id and the texts. Connecting after the list was
    // filled keeps that filling from triggering a store.
    connect(ListBoxProjectTools, &QListWidget::currentRowChanged, this, [this] {
        StoreShownTool();
        ShowToolValues();
    });
    connect(ListBoxProjectTools->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { MoveComboBoxPenetrationDepth(false); });
    // Keeps the lower pane's share rather than its pixels, so it still fits when the window opens
    // at another height: 224 of 560 is kept as 0.4.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        if (height() > 0)
            split_ = meridal::ClampAtcSplit(static_cast<double>(PanelBottom->height()) / height());
        MoveComboBoxPenetrationDepth(false);
    });
    for (QComboBox* c : {ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate, ComboBoxPeckStep,
                         ComboBoxPenetrationDepth})
        c->installEventFilter(this);
    PanelBottom->installEventFilter(this);
    ListBoxProjectTools->viewport()->installEventFilter(this);
}

// Covers a panel destroyed by its owner, so the global never points to a deleted window.
TFormControlATC::~TFormControlATC() {
    if (FormControlATC == this)
        FormControlATC = nullptr;
}

// Feed and plunge rates change from mm/s to ipm and lengths from mm to mil with ModeUnits; spindle
// speed reads the same in both. It sets only the captions, not the numbers in the boxes.
void TFormControlATC::UpdateLabels() {
    TntLabelSpeedRPM->setText(Text("[S324]", "Speed [rpm]:"));
    if (ModeUnits == 1) {
        TntLabelPenetrationDepth->setText(Text("[S203]", "Depth [mm]:"));
        TntLabelFeedRate->setText(Text("[S325]", "Feed rate [mm/s]:"));
        TntLabelPlungeRate->setText(Text("[S327]", "Plunge rate [mm/s]:"));
        TntLabelPeckStep->setText(Text("[S329]", "Peck step [mm]:"));
    } else {
        TntLabelPenetrationDepth->setText(Text("[S204]", "Depth [mil]:"));
        TntLabelFeedRate->setText(Text("[S326]", "Feed rate [ipm]:"));
        TntLabelPlungeRate->setText(Text("[S328]", "Plunge rate [ipm]:"));
        TntLabelPeckStep->setText(Text("[S330]", "Peck step [mil]:"));
    }
}

// The splitter handle is hidden together with the lower pane, otherwise it would remain as a bar
// with nothing beneath it.
void TFormControlATC::TntSpeedButtonProjectToolsClick() {
    const bool show = TntSpeedButtonProjectTools->isChecked();
    PanelBottom->setVisible(show);
    Splitter1->handle(1)->setVisible(show);
    TntCheckBoxAutoSetupPenetrationDepth->setVisible(show);
    MoveComboBoxPenetrationDepth(false);
}

// The in-progress flag has to be cleared before close(), because done() would otherwise only
// request a stop and leave the panel open.
void TFormControlATC::TntSpeedButtonEmStopClick() {
    DoEmStop(true);
    confirmed = false;
    fToolHolderOperationlInProgress.store(false);
    close();
}

// Has to run after whatever moves the selected row: scrolling, resizing, dragging the splitter or
// choosing another tool. Focus goes to the depth box only if it was really placed, as a hidden box
// cannot take it.
void TFormControlATC::MoveComboBoxPenetrationDepth(bool focus) {
    meridal::PlaceComboBoxesOnRow(ListBoxProjectTools,
                                  {ComboBoxPenetrationDepth, ComboBoxPeckStep, ComboBoxPlungeRate,
                                   ComboBoxFeedRate, ComboBoxSpeedRPM},
                                  false);
    if (focus && ComboBoxPenetrationDepth->isVisible())
        ComboBoxPenetrationDepth->setFocus();
}

// Loads the selected tool into the boxes. When no tool is selected or the lookup fails, the boxes
// keep their former texts, and those are then remembered as the loaded ones.
void TFormControlATC::ShowToolValues() {
    shownId_ = GetToolID(ListBoxProjectTools, -2);
    MAIN_TOOL_TABLE_STRUCT tool{};
    int32_t slot = 0;
    char text[64];
    if (shownId_ != 0 && GetToolProperties(shownId_, &tool, slot, nullptr)) {
        // The one text buffer serves all five boxes; this works because fromUtf8 copies it before
        // the next call writes over it.
        ComboBoxSpeedRPM->setEditText(
            QString::fromUtf8(SetComboBoxSpeedRPM_Str_Ex(text, tool.speed, shownId_)));
        ComboBoxFeedRate->setEditText(
            QString::fromUtf8(SetComboBoxFeedRate_Str_Ex(text, tool.FeedRate, shownId_)));
        ComboBoxPlungeRate->setEditText(
            QString::fromUtf8(SetComboBoxPlungeRate_Str_Ex(text, tool.PlungeRate, shownId_)));
        ComboBoxPeckStep->setEditText(
            QString::fromUtf8(SetComboBoxPeckStep_Str_Ex(text, 0, shownId_)));
        ComboBoxPenetrationDepth->setEditText(
            QString::fromUtf8(SetComboBoxPenetrationDepth_Str_Ex(text, tool.PDZ, shownId_)));
    }
    // The boxes must be listed in the same order as in StoreShownTool, since loaded_ is matched to
    // them by position. Peck step is in neither list.
    meridal::RememberProjectToolTexts(
        {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxPlungeRate, ComboBoxFeedRate},
        loaded_);
    MoveComboBoxPenetrationDepth(false);
}

// Stores to shownId_, not to the list's current row, which may already have moved on. An id of 0
// means that no tool was shown.
void TFormControlATC::StoreShownTool() {
    if (shownId_ == 0)
        return;
    meridal::StoreProjectToolEdits(
        shownId_, {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxPlungeRate, ComboBoxFeedRate},
        loaded_, fAutoSetupPenetrationDepth);
}

// 255 and above mean fully opaque; 51 gives an opacity of 0.2.
void TFormControlATC::SetAlphaBlend(int value) {
    setWindowOpacity(value < 255 ? value / 255.0 : 1.0);
}

bool TFormControlATC::eventFilter(QObject* watched, QEvent* event) {
    // The boxes do not follow the row by themselves, so a new size of the pane or the list places
    // them again.
    if ((watched == PanelBottom || watched == ListBoxProjectTools->viewport()) &&
        event->type() == QEvent::Resize)
        MoveComboBoxPenetrationDepth(false);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter in a box ends the editing by hiding it. The key is consumed so the dialog does not
        // react to it as well; the text is stored later, on a row change or on closing.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (auto* c = qobject_cast<QComboBox*>(watched)) {
                c->hide();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog routes close() and Escape through reject() to here, so this one test guards each way
// out.
void TFormControlATC::done(int r) {
    // A running holder operation keeps the panel open and is asked to stop.
    if (fToolHolderOperationlInProgress.load()) {
        // Waiters are woken after the stop flag is set, so they find it when they look. The panel
        // stays open and has to be closed again once the operation has ended.
        fProgramStop.store(true);
        Dodizoduvuvev::Sim_WakeWaiters();
        return;
    }
    // done() can be reached more than once; closed_ makes the saving happen a single time. The
    // last edits and the Optimize ATC choice are stored before CreateArrayRuboutToolTable runs, so
    // they are already in place for it.
    if (!closed_) {
        closed_ = true;
        StoreShownTool();
        fOptimizeATC = TntCheckBoxOptimizeATC->isChecked();
        CreateArrayRuboutToolTable();
        SetMessageATC(0, -1);
        WriteDefaultBounds(this, kSection);
        SetDouble_INI(kSection, "Split", split_);
        fToolHolderOperationlInProgress.store(false);
    }
    QDialog::done(r);
}

// Blocks until the panel closes. The global is set before exec so that IsFormControlATC and
// CloseFormControlATC work while the dialog's own event loop runs.
bool ShowFormControlATC(QWidget* owner) {
    StopSpindle();
    auto* form = new TFormControlATC(owner);
    const QPointer<TFormControlATC> guard(form);
    FormControlATC = form;
    SetPopUpWindowCountPP();
    form->exec();
    SetPopUpWindowCountMM();
    // The guard is tested first because the owner may have destroyed the form during exec; the
    // result is then false. The flag has to be read before the delete below.
    const bool confirmed = guard && form->confirmed;
    FormControlATC = nullptr;
    delete guard.data();
    return confirmed;
}

bool IsFormControlATC() {
    return FormControlATC != nullptr;
}

// A message box over the panel is closed first, then the panel. During a holder operation this
// only asks for a stop, as done() keeps the panel open, so a caller cannot assume it is gone on
// return.
void CloseFormControlATC() {
    if (!FormControlATC)
        return;
    CloseFormMsgBoxNC(FormControlATC);
    FormControlATC->close();
}
