/*
 * Builds the modal setup dialog, fills its pages from the program's settings and globals, and
 * writes the edited values back when it closes. TntSpeedButtonSetupClick creates the dialog, runs
 * it and calls FormClose, where nearly all fields are stored. Fields are loaded and read back by
 * paired methods, and FormSetupHooks links the dialog to the rest of the program. Filling is true
 * while code changes controls, so that change handlers do not take this for user input.
 * ColorsChanged, KinematicsChanged and MachineChanged decide which follow-up steps run after
 * closing.
 */
#include "mainwindow/FormSetup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/TextFields.h"
#include "foundation/Translate.h"
#include "foundation/ui/ConfigProfileCombo.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/TranslateControls.h"
#include "mainwindow/FormLogo.h"
#include "foundation/ui/InfoTip.h"
#include "foundation/ProgramIdentity.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/Skins.h"
#include "appcore/BoardJobSettings.h"
#include "appcore/Priority.h"
#include "appcore/SettingsRows.h"
#include "settings/SetupConsole.h"
#include "settings/SetupFields.h"
#include "appcore/SetupMachine.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "settings/SetupValues.h"

TFormSetup* FormSetup = nullptr;

using namespace meridal;

FormSetupHooks& GetFormSetupHooks() {
    // One shared set of hooks, built at the first call. A member may be empty, and calling an
    // empty std::function throws, so callers test a hook before they use it.
    static FormSetupHooks hooks;
    return hooks;
}

namespace {

constexpr const char* lpTabSheetItems[] = {" Display Settings ", " G-code ",
                                           " PCB Route, Drill,  Rubout, Cut & Stencil ",
                                           " System Information ", nullptr};
// Runs parallel to lpTabSheetItems: the same index gives the text identifier and the English
// caption. The order is also the row order of the page list, so the icons in the constructor and
// the page table in UpdateTntListBoxSetupSelection must change with it.
constexpr const char* lpTabSheetItemsSID[] = {"[S300]", "[S301]", "[S302]", "[S304]", nullptr};

bool Mm() {
    return ModeUnits == 1;
}

std::string Text(const QComboBox* box) {
    // Gives an empty text for a null box, so a control that a job lacks can be passed in. The text
    // is cut to 127 characters before conversion; in UTF-8 it may take more bytes than that.
    return box ? box->currentText().left(127).toStdString() : std::string();
}

// Setting the text raises editTextChanged just as typing does, so callers that must not start the
// change handlers set Filling first.
void SetText(QComboBox* box, const std::string& text) {
    if (box)
        box->setEditText(QString::fromStdString(text));
}

QComboBox* Editable(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // Pressing Enter in the box must not add the typed text to the presets.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QLatin1String(name));
    SetVclClass(l, "TTntLabel");
    return l;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QLatin1String(name));
    SetVclClass(c, "TTntCheckBox");
    return c;
}

QToolButton* Button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(QString::fromUtf8(caption));
    SetVclClass(b, "TTntSpeedButton");
    return b;
}

void FillItems(QComboBox* box, const std::vector<std::string>& items) {
    // clear() empties the edit field, and adding the first item selects it, so the shown text is
    // saved here and put back at the end. In a box that is not editable the last step has no
    // effect, and the caller has to choose an index.
    const QString keep = box->currentText();
    box->clear();
    for (const std::string& s : items)
        box->addItem(QString::fromStdString(s));
    box->setEditText(keep);
}

std::vector<std::string> IntItems(std::initializer_list<int> values) {
    std::vector<std::string> items;
    for (int v : values)
        items.push_back(std::to_string(v));
    return items;
}

int32_t IntFromText(const std::string& text) {
    // Converting a double outside the int32_t range is undefined in C++, so the value is limited
    // first. The tests are written negated so that NaN fails the first one and gives INT32_MIN.
    // Examples: 3000000000 gives 2147483647, and 12.9 gives 12 because the cast cuts the fraction.
    const double v = SetupNumber(text);
    if (!(v > INT32_MIN))
        return INT32_MIN;
    if (!(v < INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

QColor FromRef(uint32_t c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
// Inverse of FromRef, with red in the low byte: a QColor of red 0x12, green 0x34, blue 0x56 gives
// 0x563412. The colour map stores this order, while QRgb keeps red in the high byte, so a plain
// copy between the two would swap red and blue.
uint32_t ToRef(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

// The page list: the page's icon centred, the caption under it, in two lines
// when it does not fit the list's width.
class SetupListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        p->save();
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        // Every entry is white; the chosen one shows the selection colour
        // behind its caption only, so its icon keeps the same white ground.
        p->fillRect(r, Qt::white);
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // Vertical layout inside an entry, from its top: the icon takes 16 to 47, and the
        // caption's first line starts at 56. Two caption lines must fit into the 96 pixels that
        // sizeHint asks for. In an entry 150 wide the icon starts at 1 + (150 - 32) / 2 = 60.
        const int image = 32;
        if (!icon.isNull())
            icon.paint(p,
                       QRect(r.left() + 1 + (r.width() - image) / 2, r.top() + 16, image, image));
        p->setPen(selected ? option.palette.highlightedText().color()
                           : option.palette.text().color());
        const QString caption = index.data(Qt::DisplayRole).toString();
        const QFontMetrics fm(option.font);
        // The flag tells the splitter that the whole caption fits the entry with at least 2 pixels
        // to spare.
        const auto lines = SplitSetupCaption(caption.toStdString(),
                                             r.width() - fm.horizontalAdvance(caption) >= 2);
        int y = r.top() + image + 24 + fm.ascent();
        // The second part may be empty; it then draws nothing, and the test on t keeps the
        // highlight off it.
        for (const std::string& line : {lines.first, lines.second}) {
            const QString t = QString::fromStdString(line);
            const int x = r.left() + (r.width() - fm.horizontalAdvance(t)) / 2;
            if (selected && !t.isEmpty())
                p->fillRect(QRect(x, y - fm.ascent(), fm.horizontalAdvance(t), fm.height()),
                            option.palette.highlight());
            p->drawText(x, y, t);
            y += fm.height() + 2;
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The width falls back to 120 while the view has not given the entry one yet; the height
        // is the same for each entry.
        return QSize(option.rect.width() > 0 ? option.rect.width() : 120, 96);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Colour boxes

TColorBox::TColorBox(QWidget* parent) : QComboBox(parent) {
    SetVclClass(this, "TColorBox");
    // Written as 0xRRGGBB; ToRef turns each value into the colour map's byte order before it is
    // stored as item data.
    static const QRgb standard[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // Fixed layout of the list: index 0 holds the current colour, 1 to 16 the standard colours,
    // and the last index, 17, opens the colour dialog. SetColor and Picked depend on these places.
    addItem(QString()); // the current colour
    for (QRgb c : standard) {
        QPixmap swatch(14, 14);
        swatch.fill(QColor(c));
        addItem(QIcon(swatch), QColor(c).name(), QVariant::fromValue<uint32_t>(ToRef(QColor(c))));
    }
    addItem(GetTranslateString("[S012]", "Custom..."));
    // activated is raised by the user's choice and not by setCurrentIndex, so SetColor cannot
    // start a round of Picked through it.
    connect(this, qOverload<int>(&QComboBox::activated), this, &TColorBox::Picked);
}

void TColorBox::SetColor(uint32_t c) {
    // Stores 24 bits only and rewrites slot 0 to match, then selects it, so the box shows the
    // current colour whichever entry was picked. No ColorChanged is emitted; that is what lets
    // FillColorMap load colours without marking them as edited.
    color = c & 0xFFFFFF;
    QPixmap swatch(14, 14);
    swatch.fill(FromRef(color));
    setting = true;
    setItemIcon(0, QIcon(swatch));
    setItemText(0, FromRef(color).name());
    setItemData(0, QVariant::fromValue<uint32_t>(color));
    setCurrentIndex(0);
    setting = false;
}

void TColorBox::Picked(int index) {
    if (setting)
        return;
    // Starts from the current colour, so choosing slot 0 again keeps it, although ColorChanged is
    // still emitted and the dialog counts an edit.
    uint32_t c = color;
    if (index == count() - 1) {
        const QColor chosen = QColorDialog::getColor(FromRef(color), this, QString(),
                                                     QColorDialog::DontUseNativeDialog);
        // The dialog was cancelled: setting the same colour moves the selection from the custom
        // entry back to slot 0, and no change is reported.
        if (!chosen.isValid()) {
            SetColor(color);
            return;
        }
        c = ToRef(chosen);
    } else if (index > 0) {
        c = itemData(index).value<uint32_t>();
    }
    SetColor(c);
    emit ColorChanged();
}

// ---------------------------------------------------------------------------
// Construction

TFormSetup::TFormSetup(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    auto* root = new QHBoxLayout(this);
    TntListBoxSetup = new QListWidget(this);
    TntListBoxSetup->setObjectName(QStringLiteral("TntListBoxSetup"));
    TntListBoxSetup->setItemDelegate(new SetupListDelegate(TntListBoxSetup));
    TntListBoxSetup->setFixedWidth(150);
    SetVclClass(TntListBoxSetup, "TTntListBox");
    // The pages scroll when they are taller (or wider) than the screen: the
    // machine page alone is taller than a 768-pixel screen.
    auto* pages = new QScrollArea(this);
    pages->setObjectName(QStringLiteral("ScrollBoxSetup"));
    // Lets the page stack grow with the scroll area; scroll bars appear only when the area is
    // smaller than the stack's minimum size.
    pages->setWidgetResizable(true);
    pages->setFrameShape(QFrame::NoFrame);
    PageControl = new QStackedWidget(pages);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    pages->setWidget(PageControl);
    root->addWidget(TntListBoxSetup);
    root->addWidget(pages, 1);
    auto page = [this](QWidget*& sheet, const char* name) {
        sheet = new QWidget(PageControl);
        sheet->setObjectName(QLatin1String(name));
        SetVclClass(sheet, "TTntTabSheet");
        PageControl->addWidget(sheet);
    };
    // All the sheets must exist before the Build methods run, since these use them as parents of
    // their controls.
    page(TabSheetDisplay, "TabSheetDisplay");
    page(TabSheetGCode, "TabSheetGCode");
    page(TabSheetPCBRoute, "TabSheetPCBRoute");
    page(TabSheetSysInfo, "TabSheetSysInfo");
    page(TabSheetCNC, "TabSheetCNC");
    // The pages are built before the constructor translates or fills anything: TranslateControls
    // can only reach controls that exist, and UpdateDrillPeckMode, for one, uses boxes of both the
    // job page and the machine page.
    BuildDisplayPage();
    BuildGCodePage();
    BuildJobPage();
    BuildSysInfoPage();
    BuildMachinePage();

    // 1
    TranslateControls(this, true);
    // 2: the page list
    TntListBoxSetup->clear();
    const QStyle* st = style();
    const QIcon icons[] = {
        st->standardIcon(QStyle::SP_DesktopIcon), st->standardIcon(QStyle::SP_FileIcon),
        st->standardIcon(QStyle::SP_DriveHDIcon),
        QApplication::windowIcon().isNull() ? st->standardIcon(QStyle::SP_MessageBoxInformation)
                                            : QApplication::windowIcon()};
    // Stops at the null entry that ends the captions; icons has no end mark, so it needs one icon
    // for each caption.
    for (int i = 0; lpTabSheetItems[i]; ++i)
        TntListBoxSetup->addItem(new QListWidgetItem(
            icons[i], GetTranslateString(lpTabSheetItemsSID[i], lpTabSheetItems[i])));
    // Holds back the edit handlers while the constructor fills the controls; otherwise loading the
    // fields would count as user changes, copy the rapid height over each job's own value or load
    // a profile.
    Filling = true;
    LabelUnitsPending = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // 5: G-code page
    TntCheckBoxShowRunTime->setChecked(fShowGCodeRunTimeInfo);
    TntComboBoxGCodeUnits->setCurrentIndex(SettingInt(nullptr, "GCodeUnits[mm]") == 1 ? 1 : 0);
    FillComboBoxSkins_Ex(ComboBoxSkin);
    FillComboBoxScreenDPI();
    EditScreenDPI->setText(
        QString::fromStdString(SetupFixed(SettingReal(nullptr, "Screen[DPI]"), 1, 3)));
    // Starts the New values from the machine in use. If GetMachineSettings later rejects the
    // fields, these values stay and MachineChanged remains false, so the machine is left as it is.
    NewDeskWidth = SettingReal(nullptr, "DeskWidth[in]");
    NewDeskHeight = SettingReal(nullptr, "DeskHeight[in]");
    NewDeskZ = SettingReal(nullptr, "DeskZ[in]");
    NewResolution = meridal::MachineResolution();
    MachineChanged = false;
    const bool ij = SettingInt(nullptr, "ArcIJ") != 0;
    TntRadioButtonArcR->setChecked(!ij);
    TntRadioButtonArcIJ->setChecked(ij);
    // FormClose looks at this visibility again and reads the origin fields only when the group was
    // not hidden here.
    TntGroupBoxOrigin->setVisible(SettingInt(nullptr, "QEVLAMOD") == 0);
    EditOriginX->setText(QString::fromStdString(OriginText(ImportOriginX, Mm())));
    EditOriginY->setText(QString::fromStdString(OriginText(ImportOriginY, Mm())));
    TntLabelOriginX->setText(Mm() ? QStringLiteral("X [mm]:") : QStringLiteral("X [inch]:"));
    TntLabelOriginY->setText(Mm() ? QStringLiteral("Y [mm]:") : QStringLiteral("Y [inch]:"));
    // Without a hook the boxes show the defaults of GCODE_OPTIONS.
    const GCODE_OPTIONS g = GetFormSetupHooks().getGCodeOptions
                                ? GetFormSetupHooks().getGCodeOptions()
                                : GCODE_OPTIONS{};
    TntCheckBoxModalX->setChecked(g.modalX);
    TntCheckBoxModalY->setChecked(g.modalY);
    TntCheckBoxModalZ->setChecked(g.modalZ);
    TntCheckBoxModalF->setChecked(g.modalF);
    TntCheckBoxModalG->setChecked(g.modalG);
    TntCheckBoxN->setChecked(g.includeN);
    // Set directly as well, because toggled is raised only when the check state changes: a box
    // that was off and stays off would otherwise leave the step field enabled.
    TntLabelStepN->setEnabled(g.includeN);
    TntUpDownStepN->setEnabled(g.includeN);
    TntUpDownStepN->setValue(g.stepN);
    // 6
    GetPCBCNCSettings();
    // 7: the contact pad test is never kept on from one session to the next.
    fContactPadTest = false;
    TntCheckBoxContactPadTest->setChecked(false);
    TntCheckBoxContactPadTest->setEnabled(false);
    // 8
    TntCheckBoxDepthLimiter->setChecked(fDepthLimiter);
    TntCheckBoxDepthLimiter->setEnabled(true);
    UpdateDrillPeckMode();
    // 9
    SetMemoToolChangeScript(HomeZ_position);
    // 10
    const auto& hooks = GetFormSetupHooks();
    // At least one processor, so the thread list and the saved count have a valid upper limit even
    // if the hook returns 0.
    const int32_t procs =
        std::max(1, hooks.processorCount ? hooks.processorCount() : SetupProcessorCount());
    FillItems(ComboBoxMaxThreads, ThreadItems(procs));
    ComboBoxMaxThreads->setEditable(false);
    // A saved count above this computer's processors is lowered in the settings: 16 on a computer
    // with 8 becomes 8 and selects index 7. A saved 0 would give index -1, which the max below
    // raises to 0.
    if (SettingInt(nullptr, "Multithreading2") > procs)
        SetSettingInt(nullptr, "Multithreading2", procs);
    ComboBoxMaxThreads->setCurrentIndex(std::max(0, SettingInt(nullptr, "Multithreading2") - 1));
    PanelMultithreading->setVisible(true);
    // 11: power options, machine, kinematics, frame memos
    TntCheckBoxPowerOptionDisableSleep->setChecked(
        SettingInt("PowerOptions", "EnableSystemSleep") == 0);
    // This setting, like the one for sleep above, stores what is allowed while its box states what
    // is forbidden, hence the comparison with 0. FormClose inverts it the same way; the two
    // settings that follow are not inverted.
    TntCheckBoxPowerOptionDisableRestart->setChecked(
        SettingInt("PowerOptions", "EnableSystemRestart") == 0);
    TntCheckBoxPowerOptionDisplayAlwaysOn->setChecked(SettingInt("PowerOptions", "DisplayOn") != 0);
    TntCheckBoxPowerOptionScreensaverAlwaysOff->setChecked(
        SettingInt("PowerOptions", "ScreensaverOff") != 0);
    SetMachineSettings();
    SetKinematics();
    const auto header = LoadFrameFile("HEADER.GC");
    // A header file that cannot be loaded gives an empty memo, while a missing footer gives the
    // built-in text below.
    MemoHeaderG->setPlainText(QString::fromStdString(header.value_or(std::string())));
    const auto footer = LoadFrameFile("FOOTER.GC");
    MemoFooterG->setPlainText(QString::fromStdString(footer.value_or(kDefaultFooterG)));
    // Filling the memos has just raised textChanged, which sets the mark. It has to be cleared
    // after the text is set, or FormClose would treat untouched frame files as edited.
    MemoHeaderG->setProperty("edited", false);
    MemoFooterG->setProperty("edited", false);
    // 12
    FillColorMap();
    FillColorProfiles();
    FillConfigProfiles();
    // 13: pecking is offered for the cut job only (its passes through the
    // board); the other jobs' boxes stay off.
    Filling = false;
    KinematicsChanged = 0;
    for (JOB_CONTROLS& j : Jobs) {
        // Job 2 is the cut job, the one whose pecking stays available.
        if (j.job == 2)
            continue;
        // If the box was on, this also runs its toggled handler, which disables the step field
        // and, for the drill job, gives the dwell field back.
        j.peck->setChecked(false);
        j.peck->setEnabled(false);
    }
    // The globals are cleared along with the boxes, so both agree while the dialog is open. The
    // cut job's values, cnc_PeckCut and cnc_PeckCutStep, are not in this list and keep what was
    // loaded.
    cnc_PeckRoute = cnc_PeckDrill = cnc_PeckStencil = 0;
    cnc_PeckRubout = false;
    cnc_PeckRouteStep = cnc_PeckDrillStep = cnc_PeckRuboutStep = cnc_PeckStencilStep = 0;
    QApplication::restoreOverrideCursor();
    // Edits are counted from here on; a count above 0 at closing makes FormClose save the colours
    // and the caller repaint.
    ColorsChanged = 0;
    UpdateInfo();
    // A page chosen in the list, by mouse or by keys, takes the keyboard, so
    // the list never keeps a focus frame; a press on the page already chosen
    // hands it over too.
    connect(TntListBoxSetup, &QListWidget::currentRowChanged, this, [this] {
        // The connection is made after UpdateInfo has chosen the first page, so that choice does
        // not pass through here.
        UpdateTntListBoxSetupSelection();
        RemoveFocusTntListBoxSetup();
    });
    connect(TntListBoxSetup, &QListWidget::pressed, this,
            [this] { RemoveFocusTntListBoxSetup(); });
    // As large as the tallest page asks, as far as the screen allows; the
    // rest scrolls.
    const QMargins m = root->contentsMargins();
    // Room for the vertical scroll bar is included in the width, so that a bar which appears on a
    // low screen does not narrow the pages and force a horizontal one too.
    const int bar = pages->verticalScrollBar()->sizeHint().width();
    const QSize content = PageControl->sizeHint();
    FitToScreen(this,
                m.left() + TntListBoxSetup->width() + root->spacing() + content.width() + bar +
                    m.right(),
                m.top() + content.height() + m.bottom());
}

TFormSetup::~TFormSetup() {
    // Clears the global only if it still names this dialog, so that destroying one dialog cannot
    // wipe the pointer to another.
    if (FormSetup == this)
        FormSetup = nullptr;
}

void TFormSetup::BuildDisplayPage() {
    auto* grid = new QGridLayout(TabSheetDisplay);
    grid->addWidget(Label(TabSheetDisplay, "TntLabelScreenDPI", "Screen [DPI]:"), 0, 0);
    EditScreenDPI = new QLineEdit(TabSheetDisplay);
    EditScreenDPI->setObjectName(QStringLiteral("EditScreenDPI"));
    grid->addWidget(EditScreenDPI, 0, 1);
    ComboBoxScreenDPI = new QComboBox(TabSheetDisplay);
    ComboBoxScreenDPI->setObjectName(QStringLiteral("ComboBoxScreenDPI"));
    grid->addWidget(ComboBoxScreenDPI, 0, 2, 1, 4);
    // The list was filled from ScreenRes in order, so the chosen index addresses the same entry
    // there. Only the edit field is changed; the value is stored by FormClose.
    connect(ComboBoxScreenDPI, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        const auto& t = ScreenRes();
        if (i >= 0 && i < static_cast<int>(t.size()))
            EditScreenDPI->setText(QString::fromStdString(SetupFixed(t[i].dpi, 1, 3)));
    });
    grid->addWidget(Label(TabSheetDisplay, "TntLabelSkin", "Skin:"), 1, 0);
    ComboBoxSkin = new QComboBox(TabSheetDisplay);
    ComboBoxSkin->setObjectName(QStringLiteral("ComboBoxSkin"));
    grid->addWidget(ComboBoxSkin, 1, 1, 1, 2);
    connect(ComboBoxSkin, qOverload<int>(&QComboBox::activated), this,
            [this](int) { ComboBoxSkinChange(); });
    grid->addWidget(Label(TabSheetDisplay, "TntLabelColorProfiles", "Colour profile:"), 1, 3);
    ComboBoxColorProfiles = Editable(TabSheetDisplay, "ComboBoxColorProfiles");
    grid->addWidget(ComboBoxColorProfiles, 1, 4);
    connect(ComboBoxColorProfiles, &QComboBox::editTextChanged, this, [this](const QString& t) {
        QString f;
        // The filter takes a plain char, so only ASCII characters go through it and others are
        // kept. When a character was replaced, setEditText runs this handler again with the
        // filtered text; the edit is then counted in both runs, which does no harm as only zero or
        // not zero matters.
        for (QChar c : t)
            f += c.unicode() < 128 ? QChar(FilterFileNameChar(static_cast<char>(c.unicode()))) : c;
        if (f != t)
            ComboBoxColorProfiles->setEditText(f);
        if (!Filling)
            ++ColorsChanged;
    });
    connect(ComboBoxColorProfiles, qOverload<int>(&QComboBox::activated), this,
            [this](int) { ComboBoxColorProfilesSelect(); });
    TntSpeedButtonDefColors = Button(TabSheetDisplay, "TntSpeedButtonDefColors", "Default colors");
    grid->addWidget(TntSpeedButtonDefColors, 1, 5);
    connect(TntSpeedButtonDefColors, &QToolButton::clicked, this,
            [this] { TntSpeedButtonDefColorsClick(); });
    ColorCount = kColorMapEntries;
    for (int i = 0; i < ColorCount; ++i) {
        const std::string n = std::to_string(i + 1);
        ColorLabels[i] = Label(TabSheetDisplay, ("LabelC" + n).c_str(), color_map[i].name);
        ColorBoxes[i] = new TColorBox(TabSheetDisplay);
        ColorBoxes[i]->setObjectName(QString::fromStdString("ColorBoxC" + n));
        connect(ColorBoxes[i], &TColorBox::ColorChanged, this, [this] { ++ColorsChanged; });
        // Three colours to a row, each taking a label column and a box column, below the two rows
        // used above: i = 4 gives row 3, with the label in column 2 and the box in column 3.
        const int row = 2 + i / 3, col = (i % 3) * 2;
        grid->addWidget(ColorLabels[i], row, col);
        grid->addWidget(ColorBoxes[i], row, col + 1);
    }
}

void TFormSetup::BuildGCodePage() {
    auto* v = new QVBoxLayout(TabSheetGCode);
    auto* units = new QHBoxLayout;
    units->addWidget(Label(TabSheetGCode, "TntLabelGCodeUnits", "G-code units:"));
    TntComboBoxGCodeUnits = new QComboBox(TabSheetGCode);
    TntComboBoxGCodeUnits->setObjectName(QStringLiteral("TntComboBoxGCodeUnits"));
    // The index carries the meaning: 0 is inch and 1 is mm. The constructor and FormClose convert
    // between it and the GCodeUnits[mm] setting, so the order must stay.
    TntComboBoxGCodeUnits->addItems({QStringLiteral("inch"), QStringLiteral("mm")});
    units->addWidget(TntComboBoxGCodeUnits);
    v->addLayout(units);
    TntCheckBoxShowRunTime = Check(TabSheetGCode, "TntCheckBoxShowRunTime", "Run time info");
    v->addWidget(TntCheckBoxShowRunTime);
    auto* modal = new QHBoxLayout;
    TntCheckBoxModalX = Check(TabSheetGCode, "TntCheckBoxModalX", "Modal X");
    TntCheckBoxModalY = Check(TabSheetGCode, "TntCheckBoxModalY", "Modal Y");
    TntCheckBoxModalZ = Check(TabSheetGCode, "TntCheckBoxModalZ", "Modal Z");
    TntCheckBoxModalF = Check(TabSheetGCode, "TntCheckBoxModalF", "Modal F");
    TntCheckBoxModalG = Check(TabSheetGCode, "TntCheckBoxModalG", "Modal G");
    for (QCheckBox* c : {TntCheckBoxModalX, TntCheckBoxModalY, TntCheckBoxModalZ, TntCheckBoxModalF,
                         TntCheckBoxModalG})
        modal->addWidget(c);
    v->addLayout(modal);
    auto* n = new QHBoxLayout;
    TntCheckBoxN = Check(TabSheetGCode, "TntCheckBoxN", "Include line numbers (N)");
    TntLabelStepN = Label(TabSheetGCode, "TntLabelStepN", "Step:");
    TntUpDownStepN = new QSpinBox(TabSheetGCode);
    TntUpDownStepN->setObjectName(QStringLiteral("TntUpDownStepN"));
    TntUpDownStepN->setRange(1, 1000);
    // The step is of use only with line numbers on, so its label and field follow the box.
    connect(TntCheckBoxN, &QCheckBox::toggled, this, [this](bool on) {
        TntLabelStepN->setEnabled(on);
        TntUpDownStepN->setEnabled(on);
    });
    n->addWidget(TntCheckBoxN);
    n->addWidget(TntLabelStepN);
    n->addWidget(TntUpDownStepN);
    v->addLayout(n);
    auto* arcs = new QGroupBox(TabSheetGCode);
    arcs->setObjectName(QStringLiteral("TntGroupBoxArcs"));
    auto* av = new QVBoxLayout(arcs);
    // Both buttons share the group box as parent, and Qt makes radio buttons of one parent exclude
    // each other. This is why FormClose needs to read only TntRadioButtonArcIJ.
    TntRadioButtonArcR = new QRadioButton(QStringLiteral("G2(G3) X Y R or G2(G3) X Y I J "), arcs);
    TntRadioButtonArcR->setObjectName(QStringLiteral("TntRadioButtonArcR"));
    TntRadioButtonArcIJ = new QRadioButton(QStringLiteral("G2(G3) X Y I J"), arcs);
    TntRadioButtonArcIJ->setObjectName(QStringLiteral("TntRadioButtonArcIJ"));
    av->addWidget(TntRadioButtonArcR);
    av->addWidget(TntRadioButtonArcIJ);
    v->addWidget(arcs);
    TntGroupBoxOrigin = new QGroupBox(QStringLiteral("Origin"), TabSheetGCode);
    TntGroupBoxOrigin->setObjectName(QStringLiteral("TntGroupBoxOrigin"));
    SetVclClass(TntGroupBoxOrigin, "TTntGroupBox");
    auto* og = new QFormLayout(TntGroupBoxOrigin);
    TntLabelOriginX = Label(TntGroupBoxOrigin, "TntLabelOriginX", "X [inch]:");
    TntLabelOriginY = Label(TntGroupBoxOrigin, "TntLabelOriginY", "Y [inch]:");
    EditOriginX = new QLineEdit(TntGroupBoxOrigin);
    EditOriginX->setObjectName(QStringLiteral("EditOriginX"));
    EditOriginY = new QLineEdit(TntGroupBoxOrigin);
    EditOriginY->setObjectName(QStringLiteral("EditOriginY"));
    og->addRow(TntLabelOriginX, EditOriginX);
    og->addRow(TntLabelOriginY, EditOriginY);
    v->addWidget(TntGroupBoxOrigin);
    v->addStretch(1);
}

void TFormSetup::BuildJobPage() {
    auto* v = new QVBoxLayout(TabSheetPCBRoute);
    auto* top = new QHBoxLayout;
    TntLabelRapidHeight = Label(TabSheetPCBRoute, "TntLabelRapidHeight", "Rapid height");
    ComboBoxRapidHeight = Editable(TabSheetPCBRoute, "ComboBoxRapidHeight");
    // Typing here overwrites the rapid height of all five jobs at once. Filling must therefore be
    // true when code sets this text, or each job's own value would be lost.
    connect(ComboBoxRapidHeight, &QComboBox::editTextChanged, this, [this] {
        if (!Filling)
            SetRapidHeight();
    });
    ComboBoxConfigProfiles = Editable(TabSheetPCBRoute, "ComboBoxConfigProfiles");
    connect(ComboBoxConfigProfiles, &QComboBox::editTextChanged, this, [this](const QString& t) {
        QString f;
        for (QChar c : t)
            f += c.unicode() < 128 ? QChar(FilterFileNameChar(static_cast<char>(c.unicode()))) : c;
        if (f != t) {
            // Setting the filtered text runs this handler again, and that inner run already loads
            // the profile. Without the return below, the outer run would go on and load it a
            // second time.
            ComboBoxConfigProfiles->setEditText(f);
            return;
        }
        if (!Filling)
            ComboBoxConfigProfilesChange();
    });
    TntSpeedButtonDefaultConfig =
        Button(TabSheetPCBRoute, "TntSpeedButtonDefaultConfig", "Default config");
    connect(TntSpeedButtonDefaultConfig, &QToolButton::clicked, this,
            [this] { TntSpeedButtonDefaultConfigClick(); });
    top->addWidget(TntLabelRapidHeight);
    top->addWidget(ComboBoxRapidHeight);
    top->addWidget(ComboBoxConfigProfiles, 1);
    top->addWidget(TntSpeedButtonDefaultConfig);
    v->addLayout(top);

    struct JOB_NAMES {
        int job;
        const char *name, *group, *peck;
    };
    // The order is the order on the page, not that of the job numbers: Jobs[0] to Jobs[4] hold
    // jobs 0, 3, 2, 4 and 1. The cnc_ arrays must be indexed with j.job, never with the place in
    // Jobs. Other methods use Jobs[4] directly as the drill job, so a new order here has to be
    // carried over there.
    static const JOB_NAMES names[5] = {{0, "Route", " PCB Route settings ", "Peck Route"},
                                       {3, "Rubout", " PCB Rubout settings ", "Peck Rubout"},
                                       {2, "Cut", " PCB Cut settings ", "Peck cut"},
                                       {4, "Stencil", "Stencil settings ", "Peck cut"},
                                       {1, "Drill", " PCB Drill settings ", "Peck drill"}};
    auto* grid = new QGridLayout;
    v->addLayout(grid);
    for (int i = 0; i < 5; ++i) {
        const JOB_NAMES& n = names[i];
        JOB_CONTROLS& j = Jobs[i];
        j.job = n.job;
        auto* g = new QGroupBox(QString::fromUtf8(n.group), TabSheetPCBRoute);
        g->setObjectName(QString::fromStdString(std::string("TntGroupBox") + n.name));
        SetVclClass(g, "TTntGroupBox");
        auto* f = new QFormLayout(g);
        const std::string s = n.name;
        // Adds one labelled row whose object names join a prefix, the job's name and the field:
        // the route depth becomes TntLabelRouteDepth and ComboBoxRouteDepth. A caller passes a
        // label pointer when GetPCBCNCSettings is to add the unit to the caption later; the
        // spindle caption already holds its unit, so it passes nullptr.
        auto field = [&](const char* what, const char* caption, QLabel** label) {
            QLabel* l = Label(g, ("TntLabel" + s + what).c_str(), caption);
            QComboBox* b = Editable(g, ("ComboBox" + s + what).c_str());
            if (label)
                *label = l;
            f->addRow(l, b);
            return b;
        };
        j.depth = field("Depth", "Depth", &j.depthLabel);
        j.rapid = field("RapidHeight", "Rapid height", &j.rapidLabel);
        j.penetration = field("PenetrationDepth", "Penetration depth", &j.penetrationLabel);
        j.spindle = field("SpindleRPM", "Spindle [rpm]:", nullptr);
        // Drilling moves only along its axis, so job 1 gets no feed field; later methods test
        // j.feed before they use it.
        if (n.job != 1)
            j.feed = field("FeedRate", "Feed rate", &j.feedLabel);
        j.plunge = field("PlungeRate", "Plunge rate", &j.plungeLabel);
        j.peck = Check(g, ("TntCheckBoxPeck" + s).c_str(), n.peck);
        f->addRow(j.peck);
        j.peckStepLabel = Label(g, ("TntLabelPeck" + s + "Step").c_str(), "Peck step");
        j.peckStep = Editable(g, ("ComboBoxPeck" + s + "Step").c_str());
        f->addRow(j.peckStepLabel, j.peckStep);
        // Points into the member array, which lives as long as the dialog; the handler runs long
        // after this loop has ended.
        JOB_CONTROLS* jp = &j;
        connect(j.peck, &QCheckBox::toggled, this, [this, jp](bool on) {
            jp->peckStepLabel->setEnabled(on);
            jp->peckStep->setEnabled(on);
            // For drilling, pecking and dwell exclude each other, so the box switches the dwell
            // fields the opposite way. The drill controls named here are created further down in
            // the same pass, before any toggle can happen.
            if (jp->job == 1) {
                ComboBoxPeckDrillMode->setEnabled(on);
                ComboBoxDrillDWELL->setEnabled(!on);
                TntLabelDrillDWELL->setEnabled(!on);
            }
        });
        if (n.job == 4) {
            TntLabelStencilThickness = Label(g, "TntLabelStencilThickness", "Thickness");
            ComboBoxStencilThickness = Editable(g, "ComboBoxStencilThickness");
            f->addRow(TntLabelStencilThickness, ComboBoxStencilThickness);
        }
        if (n.job == 1) {
            ComboBoxPeckDrillMode = new QComboBox(g);
            ComboBoxPeckDrillMode->setObjectName(QStringLiteral("ComboBoxPeckDrillMode"));
            f->addRow(ComboBoxPeckDrillMode);
            ComboBoxDrillLayer = new QComboBox(g);
            ComboBoxDrillLayer->setObjectName(QStringLiteral("ComboBoxDrillLayer"));
            ComboBoxDrillLayer->addItems(
                {QStringLiteral("Top Layer"), QStringLiteral("Bottom Layer")});
            f->addRow(Label(g, "TntLabelDrillLayer", "Drill layer:"), ComboBoxDrillLayer);
            TntLabelDrillDWELL = Label(g, "TntLabelDrillDWELL", "Dwell [s]:");
            ComboBoxDrillDWELL = Editable(g, "ComboBoxDrillDWELL");
            // The first entry is the word that GetPCBCNCSettings also shows for a dwell below
            // 0.001.
            for (const char* d :
                 {"none", "0.050", "0.100", "0.200", "0.300", "0.400", "0.500", "0.600", "0.700",
                  "0.800", "0.900", "1.000", "2.000", "3.000", "4.000", "5.000"})
                ComboBoxDrillDWELL->addItem(QLatin1String(d));
            f->addRow(TntLabelDrillDWELL, ComboBoxDrillDWELL);
        }
        // Three groups to a row: i = 4, the drill job, goes to row 1, column 1.
        grid->addWidget(g, i / 3, i % 3);
    }
}

void TFormSetup::BuildSysInfoPage() {
    auto* v = new QVBoxLayout(TabSheetSysInfo);
    // The header: the logo and the machine picture, and the web address that
    // they and the address's label open (only a checked address opens).
    auto* header = new QHBoxLayout();
    ImageMerid = new meridal::WebPageLabel(TabSheetSysInfo);
    ImageMerid->setObjectName(QStringLiteral("ImageMerid"));
    ImageMerid->setPixmap(meridal::LoadProgramPicture("MDL4_LOGO"));
    header->addWidget(ImageMerid, 0, Qt::AlignVCenter);
    LabelWeb = new meridal::WebPageLabel(TabSheetSysInfo);
    LabelWeb->setObjectName(QStringLiteral("LabelWeb"));
    LabelWeb->setText(QString::fromUtf8(GetWebURL()));
    LabelWeb->ShowAsLink();
    header->addWidget(LabelWeb, 1, Qt::AlignCenter);
    ImageMachine = new meridal::WebPageLabel(TabSheetSysInfo);
    ImageMachine->setObjectName(QStringLiteral("ImageMachine"));
    // Without its picture the machine image takes no room.
    const QPixmap machine = meridal::LoadProgramPicture("MDL4_MACHINE1");
    ImageMachine->setPixmap(machine);
    ImageMachine->setVisible(!machine.isNull());
    header->addWidget(ImageMachine, 0, Qt::AlignVCenter);
    v->addLayout(header);
    LabelVersion = Label(TabSheetSysInfo, "LabelVersion", "");
    LabelFirmware = Label(TabSheetSysInfo, "LabelFirmware", "");
    LabelRelease = Label(TabSheetSysInfo, "LabelRelease", "");
    v->addWidget(LabelVersion);
    v->addWidget(LabelFirmware);
    v->addWidget(LabelRelease);
    PanelMultithreading = new QWidget(TabSheetSysInfo);
    PanelMultithreading->setObjectName(QStringLiteral("PanelMultithreading"));
    auto* h = new QHBoxLayout(PanelMultithreading);
    ComboBoxMaxThreads = new QComboBox(PanelMultithreading);
    ComboBoxMaxThreads->setObjectName(QStringLiteral("ComboBoxMaxThreads"));
    h->addWidget(ComboBoxMaxThreads);
    h->addWidget(Label(PanelMultithreading, "TntLabelSysCommand", "system command:"));
    EditSysCommand = new QLineEdit(PanelMultithreading);
    EditSysCommand->setObjectName(QStringLiteral("EditSysCommand"));
    EditSysCommand->setMaxLength(255);
    connect(EditSysCommand, &QLineEdit::returnPressed, this, [this] {
        // A local copy, since ExecSysCommand takes its text by reference and may change it; the
        // edit field keeps what the user typed.
        std::string text = EditSysCommand->text().left(255).toStdString();
        ExecSysCommand(text, true);
    });
    h->addWidget(EditSysCommand, 1);
    v->addWidget(PanelMultithreading);
    MemoSysInfo = new QPlainTextEdit(TabSheetSysInfo);
    MemoSysInfo->setObjectName(QStringLiteral("MemoSysInfo"));
    MemoSysInfo->setReadOnly(true);
    v->addWidget(MemoSysInfo, 1);
}

void TFormSetup::BuildMachinePage() {
    auto* grid = new QGridLayout(TabSheetCNC);
    int row = 0;
    // Captures row by reference, so each call moves on to the next grid row. The box pointer is
    // set through its reference parameter before anything else uses it.
    auto field = [&](QComboBox*& box, const char* name, const char* label,
                     const std::vector<std::string>& presets) {
        box = Editable(TabSheetCNC, name);
        // Room for a size in millimetres with four decimals ("393.7008"),
        // however wide the memos beside the column make their neighbours.
        box->setMinimumContentsLength(12);
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        FillItems(box, presets);
        // Skips the 11 characters of "TntComboBox", so that TntComboBoxSizeX gets the label name
        // TntLabelSizeX. Every name passed in must start with that prefix.
        grid->addWidget(Label(TabSheetCNC, (std::string("TntLabel") + (name + 11)).c_str(), label),
                        row, 0);
        grid->addWidget(box, row++, 1);
    };
    field(TntComboBoxSizeX, "TntComboBoxSizeX", "X", {});
    field(TntComboBoxSizeY, "TntComboBoxSizeY", "Y", {});
    field(TntComboBoxSizeZ, "TntComboBoxSizeZ", "Z", {});
    field(TntComboBoxResolution, "TntComboBoxResolution", "Resolution", {});
    field(TntComboBoxACC, "TntComboBoxACC", "Acceleration:",
          {"0.0g", "0.01g", "0.025g", "0.05g", "0.075g", "0.1g", "0.25g", "0.5g", "0.75g", "1.0g"});
    field(TntComboBoxStartSPS, "TntComboBoxStartSPS", "Start speed:",
          IntItems({500, 750, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 5000, 6000, 7000, 8000,
                    9000, 10000}));
    field(TntComboBoxMaxSPS, "TntComboBoxMaxSPS", "Top speed:",
          IntItems({500, 1000, 2000, 3000, 4000, 5000, 7500, 10000, 15000, 20000, 25000, 30000,
                    35000, 40000, 45000, 50000}));
    field(TntComboBoxHomePosX, "TntComboBoxHomePosX", "Home X", {});
    field(TntComboBoxHomePosY, "TntComboBoxHomePosY", "Home Y", {});
    field(TntComboBoxHomePosZ, "TntComboBoxHomePosZ", "Home Z", {});
    field(TntComboBoxHomeSpeed, "TntComboBoxHomeSpeed",
          "Homing speed:", IntItems({500, 1000, 2000}));
    field(TntComboBoxHomeTraverseSpeed, "TntComboBoxHomeTraverseSpeed",
          "Homing traverse:", IntItems({500, 1000, 2000}));
    field(TntComboBoxJogSpeed, "TntComboBoxJogSpeed",
          "Jog speed:", IntItems({3000, 5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000}));
    // The acceleration shows its g value once the user has left the field.
    connect(TntComboBoxACC->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // Only a text given in g is rewritten, as a plain number may stay as typed. The resolution
        // is taken from its field, not from the machine in use, and in millimetre mode it is
        // multiplied by 25.4 to give the value per inch: 100 becomes 2540.
        bool isG = false;
        const int32_t acc = AccelerationFromText(
            Text(TntComboBoxACC), CNC_AScale,
            SetupNumber(Text(TntComboBoxResolution)) * (Mm() ? 25.4 : 1.0), &isG);
        if (isG)
            SetText(TntComboBoxACC, AccelerationText(acc, CNC_AScale,
                                                     SetupNumber(Text(TntComboBoxResolution)) *
                                                         (Mm() ? 25.4 : 1.0)));
    });
    // A picked preset is shown as read, after the list has closed.
    connect(TntComboBoxACC, qOverload<int>(&QComboBox::activated), this,
            [this] { QTimer::singleShot(0, this, [this] { ShowAcceleration(); }); });
    // The acceleration is worked out with the resolution, so its text is refreshed whenever the
    // resolution text changes.
    connect(TntComboBoxResolution, &QComboBox::editTextChanged, this, [this] {
        if (!Filling)
            ShowAcceleration();
    });
    for (QComboBox* b : {TntComboBoxACC, TntComboBoxStartSPS, TntComboBoxMaxSPS})
        connect(b, &QComboBox::editTextChanged, this, [this] {
            // Counts edits of the acceleration and the two speeds; a count above 0 makes FormClose
            // call the setAcceleration hook even when GetKinematics found the final values equal
            // to the old ones.
            if (!Filling)
                ++KinematicsChanged;
        });
    MemoHeaderG = new QPlainTextEdit(TabSheetCNC);
    MemoHeaderG->setObjectName(QStringLiteral("MemoHeaderG"));
    MemoFooterG = new QPlainTextEdit(TabSheetCNC);
    MemoFooterG->setObjectName(QStringLiteral("MemoFooterG"));
    MemoToolChangeScript = new QPlainTextEdit(TabSheetCNC);
    MemoToolChangeScript->setObjectName(QStringLiteral("MemoToolChangeScript"));
    // Every change of a memo's text counts as an edit; loading clears the
    // mark afterwards.
    for (QPlainTextEdit* memo : {MemoHeaderG, MemoFooterG, MemoToolChangeScript})
        connect(memo, &QPlainTextEdit::textChanged, memo,
                [memo] { memo->setProperty("edited", true); });
    TntSpeedButtonDefaultHeaderG = Button(TabSheetCNC, "TntSpeedButtonDefaultHeaderG", "Reset");
    TntSpeedButtonDefaultFooterG = Button(TabSheetCNC, "TntSpeedButtonDefaultFooterG", "Reset");
    TntSpeedButtonlToolChangeScriptDefault =
        Button(TabSheetCNC, "TntSpeedButtonlToolChangeScriptDefault", "Default");
    connect(TntSpeedButtonDefaultHeaderG, &QToolButton::clicked, this, [this] {
        MemoHeaderG->setPlainText(QString());
        // Marked explicitly, so that a reset counts as an edit and is saved whether or not the new
        // text raised a change signal.
        MemoHeaderG->setProperty("edited", true);
    });
    connect(TntSpeedButtonDefaultFooterG, &QToolButton::clicked, this, [this] {
        MemoFooterG->setPlainText(QString::fromLatin1(kDefaultFooterG));
        MemoFooterG->setProperty("edited", true);
    });
    connect(TntSpeedButtonlToolChangeScriptDefault, &QToolButton::clicked, this, [this] {
        char path[1024] = {};
        MakeFullPathName_Ex(path, sizeof path, "ToolChange.GMC");
        // Without the file, SetMemoToolChangeScript falls back to the default script. That call
        // also clears the edited mark, so closing the dialog does not write the default back as a
        // file. If the file cannot be removed, its text is simply loaded again.
        if (path[0])
            std::remove(path);
        SetMemoToolChangeScript(HomeZ_position);
    });
    grid->addWidget(MemoHeaderG, row, 0);
    grid->addWidget(TntSpeedButtonDefaultHeaderG, row++, 1);
    grid->addWidget(MemoFooterG, row, 0);
    grid->addWidget(TntSpeedButtonDefaultFooterG, row++, 1);
    grid->addWidget(MemoToolChangeScript, row, 0);
    grid->addWidget(TntSpeedButtonlToolChangeScriptDefault, row++, 1);
    auto* power = new QGroupBox(QStringLiteral(" Meridal Power Management Options "), TabSheetCNC);
    power->setObjectName(QStringLiteral("TntGroupBoxPowerOptions"));
    auto* pv = new QVBoxLayout(power);
    // In a caption a single & marks a shortcut key, so && is needed to show one ampersand.
    TntCheckBoxPowerOptionDisableSleep =
        Check(power, "TntCheckBoxPowerOptionDisableSleep",
              "Disable Windows Sleep && Hibernate, when machine works");
    TntCheckBoxPowerOptionDisableRestart =
        Check(power, "TntCheckBoxPowerOptionDisableRestart",
              "Disable Windows Restart/Shutdown && User Logoff, when machine works");
    TntCheckBoxPowerOptionDisplayAlwaysOn =
        Check(power, "TntCheckBoxPowerOptionDisplayAlwaysOn", "Display is Always On");
    TntCheckBoxPowerOptionScreensaverAlwaysOff =
        Check(power, "TntCheckBoxPowerOptionScreensaverAlwaysOff", "Screensaver is Disabled");
    for (QCheckBox* c :
         {TntCheckBoxPowerOptionDisableSleep, TntCheckBoxPowerOptionDisableRestart,
          TntCheckBoxPowerOptionDisplayAlwaysOn, TntCheckBoxPowerOptionScreensaverAlwaysOff})
        pv->addWidget(c);
    grid->addWidget(power, row++, 0, 1, 2);
    TntCheckBoxDepthLimiter = Check(TabSheetCNC, "TntCheckBoxDepthLimiter", "Depth Limiter");
    TntCheckBoxContactPadTest =
        Check(TabSheetCNC, "TntCheckBoxContactPadTest", "Contact Pad Test (Home Z)");
    // Takes effect at once, unlike the depth limiter box beside it, which is read in FormClose.
    connect(TntCheckBoxContactPadTest, &QCheckBox::toggled, this,
            [](bool on) { fContactPadTest = on; });
    grid->addWidget(TntCheckBoxDepthLimiter, row++, 0);
    grid->addWidget(TntCheckBoxContactPadTest, row++, 0);
    BuildLeftOutControls(grid, row);
}

// Adds its controls from the given row on and moves row past them, so the caller can go on below.
// The controls start disabled.
void TFormSetup::BuildLeftOutControls(QGridLayout* grid, int& row) {
    TntCheckBoxDisabledDepthControl =
        Check(TabSheetCNC, "TntCheckBoxDisabledDepthControl", "Disabled depth control");
    // The drill cycle list depends on this box, so it is rebuilt on each change.
    connect(TntCheckBoxDisabledDepthControl, &QCheckBox::toggled, this,
            [this] { UpdateDrillPeckMode(); });
    TntCheckBoxManualVacuumControl =
        Check(TabSheetCNC, "TntCheckBoxManualVacuumControl", "Manual Vacuum Control");
    TntCheckBoxManualVacuumControlAutoON =
        Check(TabSheetCNC, "TntCheckBoxManualVacuumControlAutoON", "Auto ON");
    TntLabelVacuumAutoOFF = Label(TabSheetCNC, "TntLabelVacuumAutoOFF", "Auto OFF:");
    ComboBoxVacuumAutoOFF = new QComboBox(TabSheetCNC);
    ComboBoxVacuumAutoOFF->setObjectName(QStringLiteral("ComboBoxVacuumAutoOFF"));
    ComboBoxVacuumAutoOFF->addItem(GetTranslateString("[S214]", "none"));
    connect(TntCheckBoxManualVacuumControl, &QCheckBox::toggled, this, [this](bool on) {
        TntCheckBoxManualVacuumControlAutoON->setEnabled(on);
        TntLabelVacuumAutoOFF->setEnabled(on);
        ComboBoxVacuumAutoOFF->setEnabled(on);
        // An index of -1 means nothing is selected; the first entry, "none", is then chosen.
        if (ComboBoxVacuumAutoOFF->currentIndex() < 0)
            ComboBoxVacuumAutoOFF->setCurrentIndex(0);
    });
    TntCheckBoxCamera = Check(TabSheetCNC, "TntCheckBoxCamera", "Camera");
    LabelVideoFormats = Label(TabSheetCNC, "LabelVideoFormats", "Video formats:");
    ComboBoxVideoFormats = new QComboBox(TabSheetCNC);
    ComboBoxVideoFormats->setObjectName(QStringLiteral("ComboBoxVideoFormats"));
    ComboBoxVideoCamera = new QComboBox(TabSheetCNC);
    ComboBoxVideoCamera->setObjectName(QStringLiteral("ComboBoxVideoCamera"));
    connect(TntCheckBoxCamera, &QCheckBox::toggled, this, [this] {
        LabelVideoFormats->setEnabled(false);
        ComboBoxVideoFormats->setEnabled(false);
        ComboBoxVideoCamera->setEnabled(false);
    });
    TntCheckBoxEnableNetworkAPI =
        Check(TabSheetCNC, "TntCheckBoxEnableNetworkAPI", "Enable network interface");
    TntCheckBoxEnableModBus = Check(TabSheetCNC, "TntCheckBoxEnableModBus",
                                    "Enable MODBUS Interface: Slave; TCP; Port: 502, ID:99");
    // The element type is spelled out because the list mixes check boxes, labels and combo boxes,
    // from which no common type can be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{
             TntCheckBoxDisabledDepthControl, TntCheckBoxManualVacuumControl,
             TntCheckBoxManualVacuumControlAutoON, TntLabelVacuumAutoOFF, ComboBoxVacuumAutoOFF,
             TntCheckBoxCamera, LabelVideoFormats, ComboBoxVideoFormats, ComboBoxVideoCamera,
             TntCheckBoxEnableNetworkAPI, TntCheckBoxEnableModBus}) {
        w->setEnabled(false);
        grid->addWidget(w, row++, 0);
    }
    TntCheckBoxEnableModBus->setVisible(false);
}

// ---------------------------------------------------------------------------
// Frame

void TFormSetup::UpdateInfo() {
    SkinControls(this);
    // Gathering the system facts may throw; the dialog should still open then, with the
    // information page left incomplete.
    try {
        UpdateTntListBoxSetupSelection();
        SetSysInfo();
    } catch (...) {
    }
}

void TFormSetup::UpdateTntListBoxSetupSelection() {
    if (TntListBoxSetup->currentRow() < 0) {
        // With nothing chosen yet, row 3, the system information, becomes the first page shown.
        TntListBoxSetup->setCurrentRow(3);
        TntListBoxSetup->viewport()->update();
    }
    // A static table of member pointers serves every dialog object, while the widgets themselves
    // belong to each one. Row n of the list selects pages[n], so both must keep the same order.
    static QWidget* TFormSetup::*const pages[4] = {
        &TFormSetup::TabSheetDisplay, &TFormSetup::TabSheetGCode, &TFormSetup::TabSheetPCBRoute,
        &TFormSetup::TabSheetSysInfo};
    const int row = TntListBoxSetup->currentRow();
    if (row >= 0 && row < 4) {
        PageControl->setCurrentWidget(this->*pages[row]);
        // The job page rebuilds its drill cycles whenever it comes up.
        if (row == 2)
            UpdateDrillPeckMode();
    }
}

void TFormSetup::RemoveFocusTntListBoxSetup() {
    QWidget* page = PageControl->currentWidget();
    // Focus is passed on only to a page that can use it. While the constructor runs, nothing is
    // visible yet, which is why showEvent calls this again.
    if (page && page->isVisible() && page->isEnabled())
        page->setFocus();
}

void TFormSetup::showEvent(QShowEvent* event) {
    // The base class goes first, so the page counts as visible when the focus is handed to it.
    QDialog::showEvent(event);
    RemoveFocusTntListBoxSetup();
    raise();
}

void TFormSetup::SetSysInfo() {
    LabelVersion->setText(QString::fromStdString(SysInfoVersionLabel()));
    LabelFirmware->setText(QString::fromStdString(SysInfoFirmwareLabel()));
    LabelRelease->setText(QString::fromStdString(SysInfoReleaseLabel()));
    MemoSysInfo->setPlainText(QString::fromStdString(BuildSysInfoText(GatherSysFacts())));
}

QSize PrimaryScreenSize() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen the result is a default QSize, whose width and height are both -1, and
    // these go on to SelectScreenRes.
    return s ? s->size() : QSize();
}

int32_t SetupProcessorCount() {
    return meridal::GetNumProcessors();
}

void TFormSetup::FillComboBoxScreenDPI() {
    ComboBoxScreenDPI->clear();
    // The hook replaces the real screen size when it is set; a screen that does not match is a
    // matter for SelectScreenRes, whose index is used as it comes.
    const auto& size = GetFormSetupHooks().screenSize;
    const QSize screen = size ? size() : PrimaryScreenSize();
    for (const SCREEN_RES& r : ScreenRes())
        ComboBoxScreenDPI->addItem(QString::fromStdString(ScreenResItemText(r)));
    ComboBoxScreenDPI->setCurrentIndex(
        SelectScreenRes(SettingReal(nullptr, "Screen[DPI]"), screen.width(), screen.height()));
}

void TFormSetup::ComboBoxSkinChange() {
    const int index = ComboBoxSkin->currentIndex();
    // Only the last digit of the index names the skin, so entry 12 means skin 2. Choosing the
    // active skin again, or having nothing selected, does nothing. A new skin is applied and saved
    // right here, not when the dialog closes.
    if (index < 0 || index % 10 == ActiveSkinIndex % 10)
        return;
    ::SelectSkin(index % 10);
    SetSettingInt(nullptr, "Skin", index % 10);
    SkinControls(this);
    RefreshSkin(this);
}

// ---------------------------------------------------------------------------
// Board jobs

void TFormSetup::GetPCBCNCSettings() {
    const bool mm = Mm();
    // 1: lists and, once per dialog, the unit suffixes
    const std::vector<double> rapidList{0.100, 0.150, 0.200, 0.250, 0.300, 0.350, 0.400};
    // These lists are in inches, and the item helpers receive mm to write them in the unit in use.
    const std::vector<double> peckList{0.001, 0.002, 0.005, 0.010, 0.015,
                                       0.020, 0.025, 0.030, 0.040, 0.050};
    const std::vector<double> feedList{15, 12.5, 10, 7.5, 5.0, 2.5, 1.0, 0.5};
    const std::vector<double> plungeList{40, 35, 30, 25, 20, 15, 10, 5};
    FillItems(ComboBoxRapidHeight, LengthItems(rapidList, mm));
    // Only the preset lists are replaced here; FillItems keeps the text of each field, and the
    // values follow further down.
    for (JOB_CONTROLS& j : Jobs) {
        FillItems(j.depth, LengthItems({0.100}, mm));
        FillItems(j.rapid, LengthItems({0.150}, mm));
        // Preset by job: 0.003 for route and rubout (0 and 3), 0.010 for stencil (4), and 0.080
        // for cut and drill (2 and 1).
        FillItems(j.penetration, LengthItems({j.job == 0 || j.job == 3 ? 0.003
                                              : j.job == 4             ? 0.010
                                                                       : 0.080},
                                             mm));
        FillItems(j.peckStep, LengthItems(peckList, mm));
        if (j.feed)
            FillItems(j.feed, RateItems(feedList, mm));
        FillItems(j.plunge, RateItems(plungeList, mm));
        if (GetFormSetupHooks().fillSpindleList)
            GetFormSetupHooks().fillSpindleList(j.spindle);
    }
    FillItems(ComboBoxStencilThickness, LengthItems({0.004, 0.006}, mm));
    // The unit is added to the caption's current text, which is already translated. This method
    // also runs after a profile is loaded or the defaults are restored, and without the flag each
    // run would add to the captions again.
    if (LabelUnitsPending) {
        auto suffix = [mm](QLabel* l, LabelUnits kind) {
            if (l)
                l->setText(
                    QString::fromStdString(LabelWithUnits(l->text().toStdString(), kind, mm)));
        };
        suffix(TntLabelRapidHeight, LabelUnits::Length);
        for (JOB_CONTROLS& j : Jobs) {
            suffix(j.depthLabel, LabelUnits::Length);
            suffix(j.rapidLabel, LabelUnits::Length);
            suffix(j.penetrationLabel, LabelUnits::Length);
            suffix(j.peckStepLabel, LabelUnits::Length);
            suffix(j.feedLabel, LabelUnits::Rate);
            suffix(j.plungeLabel, LabelUnits::Rate);
        }
        suffix(TntLabelStencilThickness, LabelUnits::Length);
        LabelUnitsPending = false;
    }
    // 2
    const bool filling = Filling;
    // The old value is restored at the end instead of false, because the constructor calls this
    // with Filling already true and must keep it so. The guard matters most for the next line: its
    // change handler would copy the general rapid height over those of all jobs.
    Filling = true;
    SetText(ComboBoxRapidHeight, RapidHeightText(HomeZ_position, mm, meridal::MachineResolution()));
    SetMemoToolChangeScript(HomeZ_position);
    // 3
    for (JOB_CONTROLS& j : Jobs) {
        const int k = j.job;
        SetText(j.depth, SetDoubleText(cnc_RouteDepth[k], 0, true, mm));
        SetText(j.rapid, SetDoubleText(cnc_RapidHeight[k], 1, true, mm));
        // The drill job keeps its spindle speed in an array of its own; SetPCBCNCSettings makes
        // the same choice when it reads the field.
        SetText(j.spindle,
                SetDoubleText(k == 1 ? cnc_SpindleDrillRPM[1] : cnc_SpindleRPM[k], 2, false, mm));
        // Null for the drill job, which has no feed rate field.
        if (j.feed)
            SetText(j.feed, SetDoubleRateText(cnc_FeedRate[k], 3, true, mm));
        SetText(j.plunge, SetDoubleRateText(cnc_PlungeRate[k], 4, true, mm));
        if (k == 4)
            SetText(ComboBoxStencilThickness, SetDoubleMilText(Stencil_Tickness, 6, true, mm));
        SetText(j.penetration, SetDoubleText(cnc_PenetrationDepth[k], 0, true, mm));
        const double step = k == 0   ? cnc_PeckRouteStep
                            : k == 1 ? cnc_PeckDrillStep
                            : k == 2 ? cnc_PeckCutStep
                            : k == 3 ? cnc_PeckRuboutStep
                                     : cnc_PeckStencilStep;
        if (k != 1) {
            const bool on = k == 0   ? cnc_PeckRoute != 0
                            : k == 2 ? cnc_PeckCut
                            : k == 3 ? cnc_PeckRubout
                                     : cnc_PeckStencil != 0;
            j.peck->setChecked(on);
        }
        SetText(j.peckStep, SetDoubleText(step, 5, true, mm));
    }
    ComboBoxDrillLayer->setCurrentIndex(SettingInt(nullptr, "DefDrillLayer") != 0 ? 1 : 0);
    // 4-6
    for (JOB_CONTROLS& j : Jobs) {
        j.peck->setEnabled(true);
        j.peckStepLabel->setEnabled(j.peck->isChecked());
        j.peckStep->setEnabled(j.peck->isChecked());
    }
    const bool drillPeck = Jobs[4].peck->isChecked();
    // A dwell below 0.001 is shown as the word "none", so a stored 0 does not appear as a number.
    SetText(ComboBoxDrillDWELL,
            cnc_Drill_DWELL < 0.001 ? std::string("none") : SetupFixed(cnc_Drill_DWELL, 3));
    // Set directly, because the toggled handler runs only when the peck box changes, not when it
    // already has the right state.
    ComboBoxDrillDWELL->setEnabled(!drillPeck);
    TntLabelDrillDWELL->setEnabled(!drillPeck);
    ComboBoxPeckDrillMode->setEnabled(drillPeck);
    Filling = filling;
}

void TFormSetup::SetPCBCNCSettings() {
    const bool mm = Mm();
    const double res = meridal::MachineResolution();
    // Has to come first: the tool change script and the hook below are given the new height.
    HomeZ_position = RapidHeightSteps(Text(ComboBoxRapidHeight), mm, res);
    // This reloads the memo and clears its edited mark, so any edit of the script must have been
    // saved before this method is called; FormClose keeps that order.
    SetMemoToolChangeScript(HomeZ_position);
    if (GetFormSetupHooks().updateToolChangeScript)
        GetFormSetupHooks().updateToolChangeScript(HomeZ_position);
    for (JOB_CONTROLS& j : Jobs) {
        const int k = j.job;
        GetDoubleText(Text(j.depth), &cnc_RouteDepth[k], 0, true, mm);
        GetDoubleText(Text(j.rapid), &cnc_RapidHeight[k], 1, true, mm);
        // Writes to the same place that GetPCBCNCSettings reads: the drill speed array for job 1,
        // the common array for the others.
        GetDoubleText(Text(j.spindle), k == 1 ? &cnc_SpindleDrillRPM[1] : &cnc_SpindleRPM[k], 2,
                      false, mm);
        if (j.feed)
            GetDoubleRateText(Text(j.feed), &cnc_FeedRate[k], 3, true, mm);
        GetDoubleRateText(Text(j.plunge), &cnc_PlungeRate[k], 4, true, mm);
        if (k == 4)
            GetDoubleMilText(Text(ComboBoxStencilThickness), &Stencil_Tickness, 6, true, mm);
        GetDoubleText(Text(j.penetration), &cnc_PenetrationDepth[k], 0, true, mm);
        // Starts at 0, so a defined value is stored below even if GetDoubleText leaves it alone.
        double step = 0;
        GetDoubleText(Text(j.peckStep), &step, 5, true, mm);
        const bool on = j.peck->isChecked();
        switch (k) {
        case 0:
            cnc_PeckRoute = on ? 1 : 0;
            cnc_PeckRouteStep = step;
            break;
        case 1:
            // 0 means no pecking, and a mode is stored as its list index plus 1: the first entry
            // gives 1, the second 2. UpdateDrillPeckMode subtracts the 1 again.
            cnc_PeckDrill = on ? ComboBoxPeckDrillMode->currentIndex() + 1 : 0;
            cnc_PeckDrillStep = step;
            break;
        case 2:
            cnc_PeckCut = on;
            cnc_PeckCutStep = step;
            break;
        case 3:
            cnc_PeckRubout = on;
            cnc_PeckRuboutStep = step;
            break;
        // Takes job 4, the stencil, the only number left after 0 to 3.
        default:
            cnc_PeckStencil = on ? 1 : 0;
            cnc_PeckStencilStep = step;
            break;
        }
    }
    SetSettingInt(nullptr, "DefDrillLayer", ComboBoxDrillLayer->currentIndex() != 0 ? 1 : 0);
    // With pecking on, the dwell field is disabled and its text no longer counts, so 0 is stored.
    cnc_Drill_DWELL = Jobs[4].peck->isChecked() ? 0.0 : DwellFromText(Text(ComboBoxDrillDWELL));
}

void TFormSetup::SetRapidHeight() {
    const std::string text = ComboBoxRapidHeight->currentText().left(63).toStdString();
    // The text is turned into a number and written out again, so the jobs get a proper number even
    // while the user is still typing. No unit conversion is needed, as all these fields show the
    // same unit.
    const std::string shown = SetupFixed(SetupNumber(text), 4);
    for (JOB_CONTROLS& j : Jobs)
        SetText(j.rapid, shown);
}

void TFormSetup::UpdateDrillPeckMode() {
    // Rebuilds the list from nothing, which also drops the selection; each path below therefore
    // sets an index.
    ComboBoxPeckDrillMode->clear();
    ComboBoxPeckDrillMode->addItem(GetTranslateString("[S015]", "G81 Mode*"));
    // The G83 cycle needs the depth control, which this build keeps off.
    if (TntCheckBoxDisabledDepthControl && TntCheckBoxDisabledDepthControl->isChecked()) {
        ComboBoxPeckDrillMode->addItem(GetTranslateString("[S016]", "G83 Mode"));
        // Turns the stored mode back into an index: 1 gives 0 and 2 gives 1; with pecking off the
        // first entry is selected.
        ComboBoxPeckDrillMode->setCurrentIndex(cnc_PeckDrill ? (cnc_PeckDrill - 1) % 3 : 0);
        return;
    }
    // Only the first cycle is on offer here, so a stored second mode is lowered to it; 0 stays 0,
    // as pecking that is off must not be switched on.
    if (cnc_PeckDrill != 0)
        cnc_PeckDrill = 1;
    ComboBoxPeckDrillMode->setCurrentIndex(0);
}

void TFormSetup::TntSpeedButtonDefaultConfigClick() {
    SetDefaultConfig();
    GetPCBCNCSettings();
    const bool filling = Filling;
    // Only the profile's name is to be shown. Without the guard the change handler would load the
    // profile file of that name over the defaults just set.
    Filling = true;
    ComboBoxConfigProfiles->setEditText(QString::fromLatin1(szCurrentConfigProfile));
    Filling = filling;
}

// ---------------------------------------------------------------------------
// Profiles and colours

void TFormSetup::FillConfigProfiles() {
    const bool filling = Filling;
    // Filling the list changes the box's text, which would otherwise load a profile.
    Filling = true;
    ::FillConfigProfiles(ComboBoxConfigProfiles, szCurrentConfigProfile);
    // With no profile files found, the default name is entered both in the global and in the list,
    // so the box is never empty and FormClose has a name to save under.
    if (ComboBoxConfigProfiles->count() == 0) {
        std::strcpy(szCurrentConfigProfile, "Default.mpf");
        ComboBoxConfigProfiles->addItem(QStringLiteral("Default.mpf"));
        ComboBoxConfigProfiles->setCurrentIndex(0);
    } else if (ComboBoxConfigProfiles->currentIndex() < 0) {
        // The current profile has no file in the list; its name is still shown, as typed text.
        ComboBoxConfigProfiles->setEditText(QString::fromLatin1(szCurrentConfigProfile));
    }
    Filling = filling;
}

void TFormSetup::ComboBoxConfigProfilesChange() {
    // Runs at each change of the text, so a half-typed name is normal here. The check stands
    // before the load, and the fields are refreshed only after a successful load; otherwise they
    // keep their values.
    if (::IsConfigProfilesFileName(ComboBoxConfigProfiles) &&
        ::LoadConfigProfiles(ComboBoxConfigProfiles, nullptr))
        GetPCBCNCSettings();
}

void TFormSetup::FillColorProfiles() {
    const bool filling = Filling;
    Filling = true;
    ComboBoxColorProfiles->clear();
    char folder[512] = {};
    MakeFullPathName_Ex(folder, sizeof folder, nullptr);
    QStringList files;
    // An empty path would make QDir list the current directory, so the list stays empty instead
    // when no folder is known.
    if (folder[0])
        files = QDir(QString::fromUtf8(folder)).entryList({QStringLiteral("*.cpf")}, QDir::Files);
    ComboBoxColorProfiles->addItems(files);
    ComboBoxColorProfiles->setEditText(QString::fromLatin1(szCurrentColorProfile));
    Filling = filling;
}

void TFormSetup::ComboBoxColorProfilesSelect() {
    const std::string text = Text(ComboBoxColorProfiles);
    char path[1024] = {};
    MakeFullPathName_Ex(path, sizeof path, text.c_str());
    // A name without a file leaves the colours as they are. The edit is counted below in either
    // case, so FormClose saves the present colours under that name.
    if (path[0] && !text.empty() && IsFileNameExist(path) == 1) {
        // Loads into color_map itself, from which the boxes are then filled, so the map changes
        // now and not at closing.
        LoadColorMap_Ex(path);
        FillColorMap();
    }
    ++ColorsChanged;
}

void TFormSetup::TntSpeedButtonDefColorsClick() {
    SetDefaultColorMap();
    FillColorMap();
    // The name follows the colours: FormClose saves under the text of the profile box, which is
    // set to the same name below.
    std::strcpy(szCurrentColorProfile, "Default.cpf");
    const bool filling = Filling;
    Filling = true;
    ComboBoxColorProfiles->setEditText(QStringLiteral("Default.cpf"));
    Filling = filling;
    // Counted by hand, since SetColor emits nothing and Filling held back the text handler.
    ++ColorsChanged;
}

// The boxes take the colours without emitting ColorChanged, so each caller has to count the edit
// itself where one is meant.
void TFormSetup::FillColorMap() {
    // A profile holds colours only: the slots' captions stay as built and
    // translated (set again, they would fall back to English).
    for (int i = 0; i < ColorCount; ++i)
        ColorBoxes[i]->SetColor(color_map[i].color);
}

// ---------------------------------------------------------------------------
// Machine page

void TFormSetup::SetMachineSettings() {
    const bool filling = Filling;
    // Setting the resolution text below would otherwise run ShowAcceleration in the middle of the
    // filling.
    Filling = true;
    // The sizes come from the New values, the resolution from the machine in use.
    const MACHINE_FIELDS t = MachineFieldTexts(NewDeskWidth, NewDeskHeight, NewDeskZ,
                                               meridal::MachineResolution(), Mm());
    SetText(TntComboBoxSizeX, t.sizeX);
    SetText(TntComboBoxSizeY, t.sizeY);
    SetText(TntComboBoxSizeZ, t.sizeZ);
    SetText(TntComboBoxResolution, t.resolution);
    Filling = filling;
}

void TFormSetup::GetMachineSettings() {
    const MACHINE_FIELDS t{Text(TntComboBoxSizeX), Text(TntComboBoxSizeY), Text(TntComboBoxSizeZ),
                           Text(TntComboBoxResolution)};
    // The machine as it is now, against which ReadMachineFields compares the fields to set
    // changed.
    const MACHINE_VALUES current{SettingReal(nullptr, "DeskWidth[in]"),
                                 SettingReal(nullptr, "DeskHeight[in]"),
                                 SettingReal(nullptr, "DeskZ[in]"), meridal::MachineResolution()};
    bool changed = false;
    const auto v = ReadMachineFields(t, Mm(), current, &changed);
    // The fields could not be used: the New values and MachineChanged keep their earlier state, so
    // one bad entry discards the whole machine change.
    if (!v)
        return;
    NewDeskWidth = v->width;
    // The names differ on purpose of axis: depth, the Y size, goes to the desk height, and height
    // goes to the desk's Z.
    NewDeskHeight = v->depth;
    NewDeskZ = v->height;
    NewResolution = v->resolution;
    MachineChanged = changed;
}

void TFormSetup::ShowAcceleration() {
    // Uses the resolution as typed, converted from per millimetre to per inch where needed,
    // because a value in g depends on it.
    const double r = SetupNumber(Text(TntComboBoxResolution)) * (Mm() ? 25.4 : 1.0);
    const int32_t acc = AccelerationFromText(Text(TntComboBoxACC), CNC_AScale, r, nullptr);
    const bool filling = Filling;
    // The text is read, converted to the internal number and written back in its standard form.
    // This is no edit by the user, so KinematicsChanged must not rise.
    Filling = true;
    SetText(TntComboBoxACC, AccelerationText(acc, CNC_AScale, r));
    Filling = filling;
}

void TFormSetup::SetKinematics() {
    const bool filling = Filling;
    // The acceleration and speed boxes count each change of text, so loading them has to be
    // shielded.
    Filling = true;
    const bool mm = Mm();
    SetText(TntComboBoxACC, AccelerationText(CNC_Accel, CNC_AScale, meridal::MachineResolution()));
    SetText(TntComboBoxStartSPS, std::to_string(CNC_StartVel));
    SetText(TntComboBoxMaxSPS, std::to_string(CNC_MaxSPS));
    SetText(TntComboBoxHomePosX, HomeText(-Home_Position_X_in, mm));
    SetText(TntComboBoxHomePosY, HomeText(-Home_Position_Y_in, mm));
    SetText(TntComboBoxHomePosZ, HomeText(Home_Position_Z_in, mm));
    SetText(TntComboBoxHomeSpeed, std::to_string(Find_Home_Slow_SpeedSPS));
    SetText(TntComboBoxHomeTraverseSpeed, std::to_string(Find_Home_Fast_SpeedSPS));
    SetText(TntComboBoxJogSpeed, std::to_string(Jog_RateSPS));
    Filling = filling;
}

void TFormSetup::GetKinematics() {
    const bool mm = Mm();
    // Taken from the field, so an acceleration in g is converted with the resolution the user is
    // about to set, not with the old one.
    const double r = SetupNumber(Text(TntComboBoxResolution)) * (mm ? 25.4 : 1.0);
    KINEMATICS k;
    k.acc = AccelerationFromText(Text(TntComboBoxACC), CNC_AScale, r, nullptr);
    k.start = IntFromText(Text(TntComboBoxStartSPS));
    k.top = IntFromText(Text(TntComboBoxMaxSPS));
    k.homeX = HomeFromText(Text(TntComboBoxHomePosX), mm);
    k.homeY = HomeFromText(Text(TntComboBoxHomePosY), mm);
    k.homeZ = HomeFromText(Text(TntComboBoxHomePosZ), mm);
    k.homeSpeed = IntFromText(Text(TntComboBoxHomeSpeed));
    k.traverseSpeed = IntFromText(Text(TntComboBoxHomeTraverseSpeed));
    k.jogSpeed = IntFromText(Text(TntComboBoxJogSpeed));
    // The limits are applied before the comparison, so an entry that is cut back to the present
    // value does not count as a change, and no unlimited value reaches the globals.
    k = LimitKinematics(k, CNC_AScale, 1.0);
    if (k.acc != CNC_Accel || k.start != CNC_StartVel || k.top != CNC_MaxSPS) {
        // The three globals are set before the hook is called, as the hook has no parameters
        // through which it could receive them.
        CNC_Accel = k.acc;
        CNC_StartVel = k.start;
        CNC_MaxSPS = k.top;
        if (GetFormSetupHooks().setAcceleration)
            GetFormSetupHooks().setAcceleration();
    }
    Home_Position_X_in = k.homeX;
    Home_Position_Y_in = k.homeY;
    Home_Position_Z_in = k.homeZ;
    // These speeds are stored without a comparison and do not trigger the hook.
    Find_Home_Slow_SpeedSPS = k.homeSpeed;
    Find_Home_Fast_SpeedSPS = k.traverseSpeed;
    Jog_RateSPS = k.jogSpeed;
}

void TFormSetup::SetMemoToolChangeScript(int32_t zSteps) {
    MemoToolChangeScript->setReadOnly(false);
    // A script file, if it can be loaded, takes precedence, and zSteps then has no effect on the
    // memo.
    const auto file = LoadFrameFile("ToolChange.GMC");
    if (file) {
        MemoToolChangeScript->setPlainText(QString::fromStdString(*file));
    } else {
        // The hook gets the same height as the default text built below, so the program's script
        // and the shown one rest on one value.
        if (GetFormSetupHooks().updateToolChangeScript)
            GetFormSetupHooks().updateToolChangeScript(zSteps);
        MemoToolChangeScript->setPlainText(QString::fromStdString(DefaultToolChangeScript(
            zSteps, meridal::MachineResolution(), SettingInt(nullptr, "GCodeUnits[mm]") == 1)));
    }
    // Setting the text marked the memo as edited; loading is not an edit, and a mark left on would
    // write the script to a file at closing.
    MemoToolChangeScript->setProperty("edited", false);
}

// ---------------------------------------------------------------------------
// Console

bool TFormSetup::ExecSysCommand(std::string& text, bool messages) {
    // Boxes go through the program's ask function (tests answer them).
    return meridal::ExecSysCommand(
        text, messages, [](const std::string& t, const std::string& title, int kind) {
            // Any kind other than 0 shows the error icon. The box has just an OK button, so its
            // answer is not used.
            Ask(title.c_str(), t.c_str(), kind ? kAskOk | kAskIconError : kAskOk | 0x40u);
        });
}

// ---------------------------------------------------------------------------
// Closing

void TFormSetup::closeEvent(QCloseEvent* event) {
    // Stores the fields while the controls still exist and before the base class ends the dialog.
    FormClose();
    QDialog::closeEvent(event);
}

void TFormSetup::FormClose() {
    // The fields are stored once only. Both closeEvent and TntSpeedButtonSetupClick call this
    // method, and a second run would apply and save everything again.
    if (closed)
        return;
    closed = true;
    const bool mm = Mm();
    // 1
    SetSettingInt(nullptr, "GCodeUnits[mm]", TntComboBoxGCodeUnits->currentIndex() != 0 ? 1 : 0);
    fShowGCodeRunTimeInfo = TntCheckBoxShowRunTime->isChecked();
    SetSettingInt(nullptr, "ArcIJ", TntRadioButtonArcIJ->isChecked() ? 1 : 0);
    // 2
    if (!TntGroupBoxOrigin->isHidden()) {
        // The group is tested with isHidden, which reports its own state. isVisible would also be
        // false when another page is in front or the dialog has already closed, and the origin
        // would then be lost. Both values are taken over together or not at all.
        double x = 0, y = 0;
        if (OriginFromText(EditOriginX->text().toStdString(), EditOriginY->text().toStdString(), mm,
                           &x, &y)) {
            ImportOriginX = x;
            ImportOriginY = y;
        }
    }
    // 3-5
    fDepthLimiter = TntCheckBoxDepthLimiter->isChecked();
    // With nothing selected the index is -1 and the saved count is kept; otherwise index 0 means
    // one thread.
    if (ComboBoxMaxThreads->currentIndex() >= 0)
        SetSettingInt(nullptr, "Multithreading2", ComboBoxMaxThreads->currentIndex() + 1);
    // The box says "disable" and the setting says "enable", so checked is stored as 0.
    SetSettingInt("PowerOptions", "EnableSystemSleep",
                  TntCheckBoxPowerOptionDisableSleep->isChecked() ? 0 : 1);
    SetSettingInt("PowerOptions", "EnableSystemRestart",
                  TntCheckBoxPowerOptionDisableRestart->isChecked() ? 0 : 1);
    SetSettingInt("PowerOptions", "DisplayOn",
                  TntCheckBoxPowerOptionDisplayAlwaysOn->isChecked() ? 1 : 0);
    SetSettingInt("PowerOptions", "ScreensaverOff",
                  TntCheckBoxPowerOptionScreensaverAlwaysOff->isChecked() ? 1 : 0);
    // 6
    GCODE_OPTIONS g;
    g.modalX = TntCheckBoxModalX->isChecked();
    g.modalY = TntCheckBoxModalY->isChecked();
    g.modalZ = TntCheckBoxModalZ->isChecked();
    g.modalF = TntCheckBoxModalF->isChecked();
    g.modalG = TntCheckBoxModalG->isChecked();
    g.includeN = TntCheckBoxN->isChecked();
    g.stepN = TntUpDownStepN->value();
    if (GetFormSetupHooks().setGCodeOptions)
        GetFormSetupHooks().setGCodeOptions(g);
    // 7: the script only when edited, then the machine rereads it
    if (MemoToolChangeScript->property("edited").toBool()) {
        // Must happen before SetPCBCNCSettings further down, which reloads the memo from the file
        // and clears the mark; in the other order the user's script would be lost. The hook
        // follows the save, so that it finds the new file.
        SaveToolChangeScriptFile(MemoToolChangeScript->toPlainText().toStdString(), true);
        if (GetFormSetupHooks().installToolChangeScript)
            GetFormSetupHooks().installToolChangeScript();
    }
    // 8: the frame files only when edited, so an untouched frame is never
    // rewritten and a failed write keeps the old one
    SaveFrameFile("HEADER.GC", MemoHeaderG->toPlainText().toStdString(),
                  MemoHeaderG->property("edited").toBool());
    SaveFrameFile("FOOTER.GC", MemoFooterG->toPlainText().toStdString(),
                  MemoFooterG->property("edited").toBool());
    // 9
    SetPCBCNCSettings();
    // Saved after SetPCBCNCSettings has put the fields into the globals, and under the name in the
    // box, which may be a new one.
    SaveCurrentConfigProfile(Text(ComboBoxConfigProfiles).c_str());
    // 10
    double dpi = 0;
    // The setting is written only when ScreenDpiFromText returns true, so it is otherwise left as
    // it was.
    if (ScreenDpiFromText(EditScreenDPI->text().toStdString(), SettingReal(nullptr, "Screen[DPI]"),
                          &dpi))
        SetSettingReal(nullptr, "Screen[DPI]", dpi);
    // 11
    GetKinematics();
    // Only works out the new machine and sets MachineChanged. The change itself waits for
    // TntSpeedButtonSetupClick, which can first offer to save the project.
    GetMachineSettings();
    // 12
    if (ColorsChanged) {
        // The boxes are copied into the map first, since UpdateColors and SaveColorMap get no
        // arguments and work from shared state.
        for (int i = 0; i < ColorCount; ++i)
            color_map[i].color = ColorBoxes[i]->Color();
        UpdateColors();
        SaveColorMap();
        SaveColorMapProfile(Text(ComboBoxColorProfiles).c_str());
    }
    // 13
    if (KinematicsChanged && GetFormSetupHooks().setAcceleration)
        GetFormSetupHooks().setAcceleration();
    // 14
    if (!Jobs[4].peck->isChecked())
        cnc_PeckDrill = 0;
}

// ---------------------------------------------------------------------------
// The main window's command

void TntSpeedButtonSetupClick(QWidget* owner) {
    // Removes a dialog that is still there before a new one is made; deleting a null pointer does
    // nothing.
    delete FormSetup;
    FormSetup = nullptr;
    // The wait cursor covers the construction only and is taken off before exec, so the user does
    // not work in the dialog with it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Paired with SetPopUpWindowCountMM at the end of the function; a return added in between has
    // to keep the pair.
    SetPopUpWindowCountPP();
    auto* dialog = new TFormSetup(owner);
    FormSetup = dialog;
    QApplication::restoreOverrideCursor();
    dialog->exec();
    // A dialog can also end through accept or reject, for instance with the Escape key, without a
    // close event. This call makes sure the fields are stored then too; after a normal close it
    // returns at once.
    dialog->FormClose();
    const auto& hooks = GetFormSetupHooks();
    // ColorsChanged and the New values are read from the dialog after FormClose, so it must not be
    // deleted before these steps.
    if (dialog->ColorsChanged && hooks.invalidateAll)
        hooks.invalidateAll();
    // A new machine starts a new project: unsaved work is offered for saving
    // first, and a cancel keeps both the work and the old machine.
    if (dialog->MachineChanged) {
        // Without a hook the machine is changed unasked. With one, a false result skips the
        // change, though the other settings from FormClose are already stored.
        if (!hooks.offerSaveChanges || hooks.offerSaveChanges())
            ChangeMachineSettings(dialog->NewDeskWidth, dialog->NewDeskHeight, dialog->NewDeskZ,
                                  dialog->NewResolution, false, true);
        else
            ErrorPrintf("Setup: machine change cancelled, the project is kept\n");
    }
    // The dialog is gone and FormSetup is null before refreshAfterSetup runs, so code called from
    // there does not meet a finished dialog.
    delete dialog;
    FormSetup = nullptr;
    if (hooks.refreshAfterSetup)
        hooks.refreshAfterSetup();
    SetPopUpWindowCountMM();
}
