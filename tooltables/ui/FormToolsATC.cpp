/*
 * Shows the project's tools in a list and lets the user change depth, speed, feed and plunge rate
 * in four boxes laid over the selected row. UpdateButtonState is the centre: it stores the boxes
 * into the tool they were loaded from, switches to the selected tool, sets up the button and
 * reloads and places the boxes. shownId_ ties the boxes to their tool, and loadedTexts_ holds the
 * texts as they were after loading. Setup dialogs for a tool group are reached through installable
 * hooks, before which the typed values are stored. Closing the dialog by any route stores them as
 * well.
 */
#include "tooltables/ui/FormToolsATC.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "foundation/Translate.h"
#include "foundation/ui/FormBounds.h"
#include "appcore/Priority.h"
#include "settings/DrillToolTableGlobal.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/NumberText.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ValueLists.h"
#include "tooltables/ui/ProjectToolsList.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

TFormToolsATC* FormToolsATC = nullptr;

namespace meridal {
// One set of hooks for the whole program, created on the first call and returned by reference so
// that it can be filled in. Each hook may be empty, and the dialog tests it before calling.
PROJECT_TOOLS_DIALOG_HOOKS& ProjectToolsDialogHooks() {
    static PROJECT_TOOLS_DIALOG_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

constexpr int kComboWidth = 110;
// Translucent while a setup dialog opened from here is shown: the alpha
// every dialog takes under a dialog it opened.
constexpr double kDefAlphaBlendValue = 223.0 / 255.0;

QString Tr(const char* id, const char* english) {
    return GetTranslateString(id, english);
}

QComboBox* NewCombo(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(true);
    box->setMaxVisibleItems(16);
    QFont f = box->font();
    f.setBold(true);
    box->setFont(f);
    box->setStyleSheet("color: maroon");
    // No layout manages these boxes, so the size is set by hand. The list's delegate takes the
    // same width and height for the columns it paints, which keeps painted values and boxes
    // aligned.
    box->resize(kComboWidth, box->sizeHint().height());
    box->hide();
    return box;
}

// The group is the upper 16 bits of a tool id; kind is what UpdateButtonState puts into
// setupKind_.
struct SETUP_LOOK {
    uint32_t group;
    const char* id;
    const char* caption;
    int32_t kind;
};
// An id is matched after masking: 0x100003 & 0xFFFF0000 gives 0x100000, the drill tools, kind 1.
// Several groups share kind 1, so the kind alone does not identify the group.
constexpr SETUP_LOOK kSetupLooks[] = {
    {0x10000, "[S264]", "Insulation Tool\n Setup", 0},
    {0x20000, "[S265]", "Cut Tool\n Setup", 2},
    {0x40000, "[S266]", "Stencil Tool\n Setup", 4},
    {0x80000, "[S267]", "Rubout Tools\n Setup", 3},
    {0x100000, "[S268]", "Drill Tools\n Setup", 1},
    {0x200000, "[S516]", "Marking Drill Tool\n Setup", 1},
    {0x400000, "[S322]", "Drill Tool\n Setup", 1},
};

} // namespace

TFormToolsATC::TFormToolsATC(QWidget* owner) : QDialog(owner) {
    setObjectName("FormToolsATC");
    setWindowTitle(Tr("[13.001T]", "Project Tools"));
    setModal(true);
    resize(960, 494);
    setMinimumSize(960, 300);

    auto* top = new QVBoxLayout(this);
    TntLabelProjectTools = new QLabel(this);
    TntLabelProjectTools->setObjectName("TntLabelProjectTools");
    top->addWidget(TntLabelProjectTools);
    auto* headings = new QHBoxLayout;
    headings->addStretch(1);
    // The units are read once here; the headings do not follow a later change of ModeUnits while
    // the dialog is open.
    const bool mm = ModeUnits == 1;
    TntLabelSpeedRPM = new QLabel(Tr("[S324]", "Speed [rpm]:"), this);
    TntLabelFeedRate = new QLabel(mm ? Tr("[S325]", "Feed rate [mm/s]:") : Tr("[S326]", "Feed rate [ipm]:"), this);
    TntLabelPlungeRate =
        new QLabel(mm ? Tr("[S327]", "Plunge rate [mm/s]:") : Tr("[S328]", "Plunge rate [ipm]:"), this);
    TntLabelPenetrationDepth = new QLabel(mm ? Tr("[S203]", "Depth [mm]:") : Tr("[S204]", "Depth [mil]:"), this);
    for (QLabel* l : {TntLabelSpeedRPM, TntLabelFeedRate, TntLabelPlungeRate, TntLabelPenetrationDepth}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setFixedWidth(kComboWidth);
        headings->addWidget(l);
    }
    TntLabelSpeedRPM->setObjectName("TntLabelSpeedRPM");
    TntLabelFeedRate->setObjectName("TntLabelFeedRate");
    TntLabelPlungeRate->setObjectName("TntLabelPlungeRate");
    TntLabelPenetrationDepth->setObjectName("TntLabelPenetrationDepth");
    top->addLayout(headings);

    ListBoxProjectTools = new QListWidget(this);
    ListBoxProjectTools->setObjectName("ListBoxProjectTools");
    ListBoxProjectTools->setSelectionMode(QAbstractItemView::SingleSelection);
    top->addWidget(ListBoxProjectTools, 1);
    QWidget* port = ListBoxProjectTools->viewport();
    ComboBoxSpeedRPM = NewCombo(port, "ComboBoxSpeedRPM");
    ComboBoxFeedRate = NewCombo(port, "ComboBoxFeedRate");
    ComboBoxPlungeRate = NewCombo(port, "ComboBoxPlungeRate");
    ComboBoxPenetrationDepth = NewCombo(port, "ComboBoxPenetrationDepth");
    // The sizes are asked for through a callback rather than passed as numbers, so the delegate
    // uses what the boxes measure at the time of the call.
    ListBoxProjectTools->setItemDelegate(new meridal::ProjectToolsDelegate(ListBoxProjectTools, [this] {
        PROJECT_TOOL_COLUMNS c;
        c.depthW = ComboBoxPenetrationDepth->width();
        c.depthH = ComboBoxPenetrationDepth->height();
        c.speedW = ComboBoxSpeedRPM->width();
        c.speedH = ComboBoxSpeedRPM->height();
        c.feedW = ComboBoxFeedRate->width();
        c.feedH = ComboBoxFeedRate->height();
        c.plungeW = ComboBoxPlungeRate->width();
        c.plungeH = ComboBoxPlungeRate->height();
        return c;
    }));

    auto* bottom = new QHBoxLayout;
    TntSpeedButtonToolSetup = new QPushButton(this);
    TntSpeedButtonToolSetup->setObjectName("TntSpeedButtonToolSetup");
    TntCheckBoxAutoSetupPenetrationDepth = new QCheckBox(Tr("[13.006T]", "Auto tool depth update"), this);
    TntCheckBoxAutoSetupPenetrationDepth->setObjectName("TntCheckBoxAutoSetupPenetrationDepth");
    TntCheckBoxAutoSetupPenetrationDepth->setChecked(fAutoSetupPenetrationDepth);
    bottom->addWidget(TntSpeedButtonToolSetup);
    bottom->addWidget(TntCheckBoxAutoSetupPenetrationDepth);
    bottom->addStretch(1);
    top->addLayout(bottom);

    // The setting changes at once, not on closing, and StoreShownTool uses the new value from its
    // next call on.
    connect(TntCheckBoxAutoSetupPenetrationDepth, &QCheckBox::toggled, this,
            [](bool on) { fAutoSetupPenetrationDepth = on; });
    connect(ListBoxProjectTools, &QListWidget::currentRowChanged, this,
            [this] { UpdateButtonState(false); });
    connect(ListBoxProjectTools, &QListWidget::itemDoubleClicked, this, [this] {
        if (TntSpeedButtonToolSetup->isEnabled())
            TntSpeedButtonToolSetup->click();
    });
    connect(ListBoxProjectTools->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { MoveComboBoxPenetrationDepth(false); });
    connect(TntSpeedButtonToolSetup, &QPushButton::clicked, this,
            [this] { TntSpeedButtonToolSetupClick(); });
    ListBoxProjectTools->installEventFilter(this);
    for (QComboBox* box : {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate}) {
        // A key press can arrive at the box or at its line edit, so both are watched for Enter.
        box->installEventFilter(this);
        if (box->lineEdit())
            box->lineEdit()->installEventFilter(this);
    }

    TranslateControls(this, true);
    // Filled after the signals are connected; the explicit UpdateButtonState that follows sets the
    // button and boxes even if filling the list selects no row.
    FillListBoxProjectTools(ListBoxProjectTools);
    UpdateButtonState(false);
    if (const auto& comment = meridal::ProjectToolsDialogHooks().projectToolsComment)
        TntLabelProjectTools->setText(QString::fromUtf8(comment().c_str()));
    ReadDefaultBounds(this, "Project Tools", false);
}

void TFormToolsATC::HideCombos() {
    for (QComboBox* b : {ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate, ComboBoxPenetrationDepth})
        b->hide();
}

meridal::PROJECT_TOOL_EDITORS TFormToolsATC::Editors() const {
    // The order is that of the structure's fields, depth, speed, plunge, feed, and differs from
    // the order of the headings. Swapping two entries would compile and exchange their values.
    return {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxPlungeRate, ComboBoxFeedRate};
}

void TFormToolsATC::StoreShownTool() {
    // Speeds and rates are kept as typed: the tool's programs carry exactly
    // what the user wrote here (the machine side holds a run to its limits).
    meridal::StoreProjectToolEdits(shownId_, Editors(), loadedTexts_, fAutoSetupPenetrationDepth,
                                   meridal::ProjectToolRates::AsTyped);
    ListBoxProjectTools->viewport()->update();
}

// refill rebuilds the drop-down lists too, which is needed when another tool is shown; otherwise
// only the texts are renewed from the tool. An id without properties leaves the boxes as they are.
void TFormToolsATC::ShowToolValues(uint32_t id, bool refill) {
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0, kind = -1;
    if (!GetToolProperties(id, &t, slot, &kind))
        return;
    char text[64];
    if (refill) {
        ComboBoxPenetrationDepth->clear();
        SetComboBoxPenetrationDepth_Str_Ex_Default(text, id);
        if (*text)
            ComboBoxPenetrationDepth->addItem(QString::fromUtf8(text));
        // The speed is cleared in a copy, so that the tool's stored speed does not stand in for
        // its default, while t keeps it for the edit text below. A default of 24000 is listed as
        // "(24000)"; with a negative kind it is "(0)".
        MAIN_TOOL_TABLE_STRUCT own = t;
        own.speed = 0;
        const double speed = kind >= 0 ? Get_ToolATC_SpeedRPM(&own, kind, nullptr) : 0;
        // The default entry is the tool's own; the lists add only their values.
        meridal::FillComboWithDefault(ComboBoxSpeedRPM, QString::asprintf("(%.0f)", speed),
                        meridal::SpeedRPMListTexts(kind, true));
        meridal::FillComboWithDefault(ComboBoxFeedRate, QString::fromUtf8(SetComboBoxFeedRate_Str_Ex_Default(text, id)),
                        meridal::FeedRateListTexts(kind, true));
        meridal::FillComboWithDefault(ComboBoxPlungeRate,
                        QString::fromUtf8(SetComboBoxPlungeRate_Str_Ex_Default(text, id)),
                        meridal::PlungeRateListTexts(kind, true));
    }
    // The texts are set after the lists, since clearing and filling a box changes its text. The
    // one buffer serves all four calls, each result being copied into a QString before the next
    // call.
    ComboBoxPenetrationDepth->setEditText(
        QString::fromUtf8(SetComboBoxPenetrationDepth_Str_Ex(text, t.PDZ, id)));
    ComboBoxSpeedRPM->setEditText(QString::fromUtf8(SetComboBoxSpeedRPM_Str_Ex(text, t.speed, id)));
    ComboBoxFeedRate->setEditText(QString::fromUtf8(SetComboBoxFeedRate_Str_Ex(text, t.FeedRate, id)));
    ComboBoxPlungeRate->setEditText(
        QString::fromUtf8(SetComboBoxPlungeRate_Str_Ex(text, t.PlungeRate, id)));
    // Must come last: these texts are what later edits are compared with as the loaded state.
    meridal::RememberProjectToolTexts(Editors(), loadedTexts_);
}

// Called on a change of row, on resizing, around a setup dialog and on closing. With force, the
// shown tool is stored and reloaded even though the selection is the same, so the boxes then show
// its values as stored.
void TFormToolsATC::UpdateButtonState(bool force) {
    // 1, 2
    const uint32_t id = GetToolID(ListBoxProjectTools, -2);
    const bool changed = id != shownId_;
    bool reload = false;
    if (changed || force) {
        // The old tool is stored before shownId_ moves on, otherwise its texts would be written to
        // the newly selected tool. An id of 0 means that no tool has been shown yet.
        if (shownId_ != 0)
            StoreShownTool();
        shownId_ = id;
        reload = true;
    }
    // 3
    setupKind_ = -1;
    QString caption;
    for (const auto& look : kSetupLooks)
        if ((id & 0xFFFF0000u) == look.group) {
            caption = Tr(look.id, look.caption);
            setupKind_ = look.kind;
        }
    TntSpeedButtonToolSetup->setText(caption);
    // A tool outside the listed groups gets no caption, and the button is disabled, which also
    // stops the double click.
    TntSpeedButtonToolSetup->setEnabled(!caption.isEmpty());
    // 4
    if (ListBoxProjectTools->currentRow() < 0) {
        HideCombos();
        return;
    }
    // 5
    ShowToolValues(id, reload);
    // 6
    MoveComboBoxPenetrationDepth(changed);
}

void TFormToolsATC::MoveComboBoxPenetrationDepth(bool focus) {
    // A combo shows only while its top lies inside the list: a scrolled-out
    // row hides them.
    shownTopRow_ = meridal::PlaceComboBoxesOnRow(
        ListBoxProjectTools,
        {ComboBoxPenetrationDepth, ComboBoxPlungeRate, ComboBoxFeedRate, ComboBoxSpeedRPM}, false);
    // Each usable box takes the focus in turn, so the last one keeps it: the depth box, or the
    // plunge box when depth is hidden or disabled.
    if (focus)
        for (QComboBox* box : {ComboBoxSpeedRPM, ComboBoxFeedRate, ComboBoxPlungeRate,
                               ComboBoxPenetrationDepth})
            if (box->isVisible() && box->isEnabled())
                box->setFocus();
}

// Typed values are stored first, so that the setup dialog starts from them and the refresh
// afterwards does not discard them. This dialog is disabled and translucent in the meantime, and
// is restored whether or not a setup ran.
void TFormToolsATC::TntSpeedButtonToolSetupClick() {
    // 1
    UpdateButtonState(true);
    setEnabled(false);
    setWindowOpacity(kDefAlphaBlendValue);
    // 2
    const uint32_t group = GetToolID(ListBoxProjectTools, -2) & 0xFFFF0000u;
    const auto& setup = meridal::ProjectToolsDialogHooks().toolSetup;
    // The rubout and drill setups need their global tables; if the one concerned does not exist,
    // the hook is not called.
    const bool tableMissing = (group == 0x80000 && !ArrayRuboutToolTable_Global) ||
                              (group == 0x100000 && !ArrayDrillToolTable);
    if (group != 0 && setup && !tableMissing && setup(group, this)) {
        // The setup reported success, so the boxes are reloaded from the tool without storing
        // their old texts over its new values.
        UpdateButtonState(false);
        ListBoxProjectTools->viewport()->update();
    }
    // 3
    setWindowOpacity(1.0);
    setEnabled(true);
    if (const auto& keep = meridal::ProjectToolsDialogHooks().keepMainWindowDisabled)
        keep();
    raise();
}

bool TFormToolsATC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBoxProjectTools && event->type() == QEvent::Resize) {
        UpdateButtonState(false);
        // The boxes have been moved to the row's new place; returning false lets the list handle
        // the resize itself.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            for (QComboBox* box : {ComboBoxPenetrationDepth, ComboBoxSpeedRPM, ComboBoxFeedRate,
                                   ComboBoxPlungeRate}) {
                if (watched == box || watched == box->lineEdit()) {
                    // Enter stores the value and then hides the box, in this order because
                    // UpdateButtonState places the boxes again. The key is consumed so that it
                    // does not reach the dialog.
                    UpdateButtonState(true);
                    box->hide();
                    return true;
                }
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormToolsATC::done(int r) {
    // Every close keeps what was typed, the value still being edited too;
    // insulation and rubout depths may have changed.
    UpdateButtonState(true);
    // The rubout table is rebuilt after the store, so that it can take up the depths just written.
    CreateArrayRuboutToolTable();
    LoadRuboutToolTable_New();
    WriteDefaultBounds(this, "Project Tools");
    QDialog::done(r);
}

void ShowFormToolsATC(QWidget* owner) {
    SetPopUpWindowCountPP();
    {
        TFormToolsATC form(owner);
        // Set after construction and cleared before the form is destroyed, so the pointer does not
        // outlive the dialog. The two pop-up counter calls enclose the form's whole life and must
        // stay paired.
        FormToolsATC = &form;
        form.exec();
        FormToolsATC = nullptr;
    }
    SetPopUpWindowCountMM();
}
