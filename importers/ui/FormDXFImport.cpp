/*
 * Runs the modal dialog that turns a DXF drawing into import files: it reads the drawing, lets the
 * user give its layers and circles a use, shows the result and writes the files. The constructor
 * builds the pages, loads the drawing and then adds the preset mill programs. Ticks flow into
 * roles_, programs_, colourMap_ and millMap_, from which both the row stripes and the preview are
 * painted. Code that changes ticks itself holds updating_ true meanwhile, so the signal handlers
 * do not take its half-finished state for user input. Size, units and desk limits decide whether
 * the export buttons are enabled, and WriteFiles hands the collected roles to the writer.
 * ShowFormDXFImport is the entry point and reports success only for the Import button.
 */
#include "importers/ui/FormDXFImport.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/MachiningCalc.h"
#include "foundation/Translate.h"
#include "foundation/ui/ConfigProfileCombo.h"
#include "foundation/ui/FormBounds.h"
#include "importers/ui/FormAddDXFMillProgram.h"
#include "importui/DeskSize.h"
#include "appcore/Messages.h"
#include "foundation/Settings.h"
#include "desk/Canvas.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Platform.h"
#include "project/ImportCommands.h"
#include "foundation/ui/TranslateControls.h"

// These colours hold red in the low byte and blue in the high one, so 0x0000FF is red and 0xFF0000
// is blue. ColourBox packs a picked colour the same way.
int32_t cllayers_visible = 0xC0C0C0;
int32_t cllayers_cut = 0x0000FF;
int32_t cllayers_info = 0x800080;
int32_t cllayers_drill = 0x00FFFF;
int32_t cllayers_frezenk = 0xFF0000;
int32_t cllayers_frezenk2 = 0x00FF00;
int32_t cllayers_insulation = 0x008000;
const char* const szDXF_Color_Option = "DXFColorMap";

namespace {

struct StoredDxfColour {
    const char* key;
    int32_t* colour;
};
// Reading and writing both walk this table, so a row added here is loaded and saved without
// further code. The pointers lead to the globals, which the colour boxes change directly.
const StoredDxfColour kStoredDxfColours[] = {
    {"layers", &cllayers_visible},
    {"cut", &cllayers_cut},
    {"drill", &cllayers_drill},
    {"countersink", &cllayers_frezenk},
    {"countersinkbot", &cllayers_frezenk2},
    {"mill", &cllayers_insulation},
};

} // namespace

// Call this before the dialog is built: a colour box reads its global once, on construction, to
// choose the row it shows.
void ReadDXFColorsINI() {
    // The current value goes in as the fallback, so the colours set above serve as defaults when
    // nothing has been stored.
    for (const StoredDxfColour& c : kStoredDxfColours)
        *c.colour = GetInt_INI(szDXF_Color_Option, c.key, *c.colour);
}

void WriteDXFColorsINI() {
    for (const StoredDxfColour& c : kStoredDxfColours)
        SetInt_INI(szDXF_Color_Option, c.key, *c.colour);
}

// The codes are the DXF $INSUNITS values. Each code travels as the item data of the units box and
// is looked up by findData, so the order here only sets the order on screen. A code that is not in
// this list leaves the box without a choice.
const DxfUnitName cblt_DxfUnits[12] = {{"Inches", 1},      {"Millimeters", 4}, {"Centimeters", 5},
                                       {"Meters", 6},      {"Mils", 9},        {"Microns", 13},
                                       {"Nanometers", 12}, {"Microinches", 8}, {"Decimeters", 14},
                                       {"Kilometers", 7},  {"Yards", 10},      {"Feet", 2}};

namespace {

// Inches added to the desk size when the constructor sets maxWidth and maxHeight, the limits that
// the drawing is checked against.
constexpr double kDeskExtraWidth = 4.0;
constexpr double kDeskExtraHeight2 = 2.0;
// Holds the DXF layer id on list rows and on the top-level tree items. Matching goes by this id
// and not by the row's text.
constexpr int kLayerRole = Qt::UserRole + 1;
// Holds the 64-bit key of a circle group on the child items of the trees, the same key that
// roles_.drill and roles_.countersink use.
constexpr int kKeyRole = Qt::UserRole + 2;

// Finds the colour by its entry name, skipping entries without one, and falls back to 0, which is
// black.
uint32_t DesktopColour() {
    for (const COLOR_MAP_ENTRY& e : color_map)
        if (e.name && std::string_view(e.name) == "Desktop")
            return e.color;
    return 0;
}

// Up to eight colour stripes in the row's left 48 pixels, the name beside.
class StripeDelegate : public QStyledItemDelegate {
public:
    // The callback is asked again at each paint, so the delegate keeps no colours of its own.
    // After a change of roles it is enough to repaint the list.
    StripeDelegate(QObject* parent, std::function<std::vector<int32_t>(uint32_t)> colours)
        : QStyledItemDelegate(parent), colours_(std::move(colours)) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        // Only the copy of the option is shifted: 48 pixels for the stripes and 4 of gap. The
        // untouched option.rect still gives the row's true left edge for the stripes below.
        o.rect.adjust(52, 0, 0, 0);
        QStyledItemDelegate::paint(p, o, index);
        const auto cs = colours_(index.data(kLayerRole).toUInt());
        if (cs.empty())
            return;
        const int n = static_cast<int>(std::min<size_t>(cs.size(), 8));
        const QRect r = option.rect;
        for (int i = 0; i < n; ++i) {
            // Multiplying before dividing spreads the rounding, so the stripes meet without gaps
            // and end exactly at 48. Three colours give edges 0, 16, 32, 48; five give 0, 9, 19,
            // 28, 38, 48.
            const int x0 = r.left() + 48 * i / n, x1 = r.left() + 48 * (i + 1) / n;
            p->fillRect(QRect(x0, r.top() + 2, x1 - x0, r.height() - 4),
                        TColorToQColor(static_cast<uint32_t>(cs[i])));
        }
    }

private:
    std::function<std::vector<int32_t>(uint32_t)> colours_;
};

// Draws nothing itself but lets the form paint into an image of the widget's size. The form
// pointer is borrowed; the form is also the parent and so outlives the box.
class PreviewBox : public QWidget {
public:
    PreviewBox(QWidget* parent, TFormDXFImport* form) : QWidget(parent), form_(form) {
        setMinimumSize(320, 240);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        form_->PaintPreview(image);
        QPainter(this).drawImage(0, 0, image);
    }

private:
    TFormDXFImport* form_;
};

// Builds a colour list bound to one global. The pointer is kept in the handler and written on each
// choice, so it must outlive the box. The changed callback runs after the new value has been
// stored.
QComboBox* ColourBox(QWidget* parent, int32_t* colour, std::function<void()> changed) {
    auto* box = new QComboBox(parent);
    const uint32_t colours[] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                0x808000, 0xC0C0C0, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    // Captures the box pointer by value because the handler below keeps a copy of this lambda
    // after ColourBox has returned.
    auto add = [box](uint32_t c) {
        QPixmap px(16, 12);
        px.fill(TColorToQColor(c));
        box->addItem(QIcon(px), QString::asprintf("#%06X", c), c);
    };
    for (uint32_t c : colours)
        add(c);
    // A colour outside the fixed list, such as a custom one from an earlier run, gets its own row.
    // Without it the box would open with nothing selected.
    if (box->findData(static_cast<uint32_t>(*colour)) < 0)
        add(static_cast<uint32_t>(*colour));
    // The invalid QVariant marks this row as the one that opens the colour dialog. The handler
    // tests the data and not the text, which is translated.
    box->addItem(GetTranslateString("[S012]", "Custom..."), QVariant());
    box->setCurrentIndex(box->findData(static_cast<uint32_t>(*colour)));
    // The activated signal comes only from a choice by the user, so the setCurrentIndex calls
    // inside the handler do not start it again.
    QObject::connect(box, &QComboBox::activated, box, [box, colour, changed, add](int index) {
        if (!box->itemData(index).isValid()) {
            const QColor c =
                QColorDialog::getColor(TColorToQColor(static_cast<uint32_t>(*colour)), box);
            if (c.isValid()) {
                // Packs the colour with red lowest: red 255, green 128, blue 0 becomes 0x0080FF.
                // This is the form in which the globals hold it and TColorToQColor reads it back.
                const uint32_t t = static_cast<uint32_t>(c.red()) |
                                   (static_cast<uint32_t>(c.green()) << 8) |
                                   (static_cast<uint32_t>(c.blue()) << 16);
                box->blockSignals(true);
                // The Custom row is taken out and added again after the new colour, which keeps it
                // last in the list.
                box->removeItem(index);
                add(t);
                box->addItem(GetTranslateString("[S012]", "Custom..."), QVariant());
                box->blockSignals(false);
                box->setCurrentIndex(box->findData(t));
            } else {
                // The colour dialog was cancelled: the box returns to the row of the colour still
                // in force, and the stored value stays as it was.
                box->setCurrentIndex(box->findData(static_cast<uint32_t>(*colour)));
            }
        }
        if (box->currentData().isValid())
            *colour = static_cast<int32_t>(box->currentData().toUInt());
        changed();
    });
    return box;
}

QListWidget* CheckList(QWidget* parent) {
    auto* l = new QListWidget(parent);
    return l;
}

// Stacks the widgets from top to bottom in the order given. They are created as children of the
// dialog, and adding them to the layout makes them children of the page.
QWidget* Page(QTabWidget* tabs, const char* name, const QString& title,
              std::initializer_list<QWidget*> widgets) {
    auto* page = new QWidget(tabs);
    page->setObjectName(QString::fromLatin1(name));
    auto* v = new QVBoxLayout(page);
    for (QWidget* w : widgets)
        v->addWidget(w);
    tabs->addTab(page, title);
    return page;
}

// inches: the drawing size whose text the size label has room for from the
// start (some 250 m; larger drawings do not fit a desk anyway).
constexpr double kSizeRoom = 9999.999;

// Takes inches and prints in the user's units. A size of 2.5 by 1 gives "63.500 x 25.400 mm" when
// ModeUnits is 1, and otherwise 2.500" x 1.000".
std::string FormatSize(double w, double h) {
    char buf[96];
    if (ModeUnits == 1)
        std::snprintf(buf, sizeof buf, "%.3f x %.3f mm", std::round(w * 25.4 * 1000) / 1000,
                      std::round(h * 25.4 * 1000) / 1000);
    else
        std::snprintf(buf, sizeof buf, "%.3f\" x %.3f\"", w, h);
    return buf;
}

} // namespace

// The order matters. The widgets come first, then the desk limits and the signal connections, then
// the drawing, and the mill programs last. A drawing that cannot be read does not stop
// construction; the caller must look at LoadFailure before showing the form.
TFormDXFImport::TFormDXFImport(QWidget* owner, const std::string& path) : QDialog(owner) {
    setObjectName(QStringLiteral("FormDXFImport"));
    setWindowTitle(tr("DXF Import"));
    setModal(true);
    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    PageControl = new QTabWidget(this);
    // Runs when a colour box has changed a global. UpdateLayers copies the new colour into the
    // maps, which hold colours by value. PaintBoxDXF does not exist yet at this point but is read
    // only when the lambda runs.
    auto colours = [this] {
        UpdateLayers();
        PaintBoxDXF->update();
    };
    // Takes the address of the member pointer, so the delegate finds the list through the form at
    // paint time. LayerStripes compares that pointer to tell the visible-layers list from the
    // others.
    auto stripes = [this](QListWidget** list) {
        return new StripeDelegate(
            this, [this, list](uint32_t layer) { return LayerStripes(*list, layer); });
    };
    CheckListBoxLayers = CheckList(this);
    CheckListBoxLayers->setItemDelegate(stripes(&CheckListBoxLayers));
    ColorBoxLayers = ColourBox(this, &cllayers_visible, colours);
    Page(PageControl, "TabSheetVisible", tr("DXF Visible Layers"),
         {meridal::WithName(new QLabel(tr("Visible DXF layers:"), this), "TntLabelVisibleDXFLayers"), CheckListBoxLayers,
          meridal::WithName(new QLabel(tr("Color:"), this), "TntLabelColor"), ColorBoxLayers});
    CheckListBoxLayersCut = CheckList(this);
    CheckListBoxLayersCut->setItemDelegate(stripes(&CheckListBoxLayersCut));
    ColorBoxLayersCut = ColourBox(this, &cllayers_cut, colours);
    Page(PageControl, "TabSheetCut", tr("Cut"),
         {meridal::WithName(new QLabel(tr("DXF layers for cutting:"), this), "TntLabelDXFLayersForCutting"), CheckListBoxLayersCut,
          ColorBoxLayersCut});
    auto tree = [this] {
        auto* t = new QTreeWidget(this);
        t->setHeaderHidden(true);
        return t;
    };
    TreeViewDrill = tree();
    TreeViewFrezenk = tree();
    TreeViewFrezenk2 = tree();
    ColorBoxDrill = ColourBox(this, &cllayers_drill, colours);
    ColorBoxFrezenk = ColourBox(this, &cllayers_frezenk, colours);
    ColorBoxFrezenk2 = ColourBox(this, &cllayers_frezenk2, colours);
    Page(PageControl, "TabSheetDrill", tr("Drill && Countersink"),
         {meridal::WithName(new QLabel(tr("Holes for drilling"), this), "TntLabelHolesForDrilling"), TreeViewDrill, ColorBoxDrill,
          meridal::WithName(new QLabel(tr("Holes for countersinking (Top):"), this), "TntLabelHolesForCountersinkingTop"), TreeViewFrezenk, ColorBoxFrezenk,
          meridal::WithName(new QLabel(tr("Holes for countersinking (Bottom):"), this), "TntLabelHolesForCountersinkingBottom"), TreeViewFrezenk2,
          ColorBoxFrezenk2});
    ListBoxInsulationPrograms = new QListWidget(this);
    TntSpeedButtonAdd = meridal::WithName(new QToolButton(this), "TntSpeedButtonAdd");
    TntSpeedButtonAdd->setText(tr("Add mill program"));
    TntSpeedButtonDel = meridal::WithName(new QToolButton(this), "TntSpeedButtonDel");
    TntSpeedButtonDel->setText(tr("Delete mill program"));
    CheckListBoxInsulation = CheckList(this);
    CheckListBoxInsulation->setItemDelegate(stripes(&CheckListBoxInsulation));
    ColorBoxLayersInsulation = ColourBox(this, &cllayers_insulation, colours);
    Page(PageControl, "TabSheetMill", tr("Mill"),
         {meridal::WithName(new QLabel(tr("Mill programs:"), this), "TntLabelMillPrograms"), ListBoxInsulationPrograms, TntSpeedButtonAdd,
          TntSpeedButtonDel, meridal::WithName(new QLabel(tr("DXF layers for milling:"), this), "TntLabelDXFLayersForMilling"),
          CheckListBoxInsulation, ColorBoxLayersInsulation});
    CheckListBoxLayersInfo = CheckList(this);
    CheckListBoxLayersInfo->setItemDelegate(stripes(&CheckListBoxLayersInfo));
    ColorBoxLayersInfo = ColourBox(this, &cllayers_info, colours);
    Page(PageControl, "TabSheetInfo", tr("Info"),
         {meridal::WithName(new QLabel(tr("DXF info layers:"), this), "TntLabelDXFInfoLayers"), CheckListBoxLayersInfo, ColorBoxLayersInfo});
    // The page names are short: the column is kept as wide as they are, so
    // none shows as its first letters ("Dr...").
    PageControl->tabBar()->setElideMode(Qt::ElideNone);
    // Must follow the Page calls, since the tab bar's size hint depends on the tabs already added.
    PageControl->setMinimumWidth(PageControl->tabBar()->sizeHint().width() + 4);
    left->addWidget(PageControl);
    auto* right = new QVBoxLayout;
    PaintBoxDXF = new PreviewBox(this, this);
    right->addWidget(PaintBoxDXF, 1);
    auto* row = new QHBoxLayout;
    ComboBoxDxfUnits = new QComboBox(this);
    for (const DxfUnitName& u : cblt_DxfUnits)
        ComboBoxDxfUnits->addItem(tr(u.name), u.code);
    // Until a unit is chosen the box says what it waits for.
    ComboBoxDxfUnits->setPlaceholderText(tr("Choose units"));
    TntLabelSize = new QLabel(this);
    // The size label holds the room of a large drawing's size from the start:
    // choosing the units fills it without widening the dialog, so nothing
    // moves under the pointer.
    TntLabelSize->setMinimumWidth(TntLabelSize->fontMetrics().horizontalAdvance(
        QString::fromStdString(FormatSize(kSizeRoom, kSizeRoom))));
    TntLabelSizeError = new QLabel(this);
    row->addWidget(meridal::WithName(new QLabel(tr("Units:"), this), "TntLabelUnits"));
    row->addWidget(ComboBoxDxfUnits);
    row->addWidget(meridal::WithName(new QLabel(tr("Size:"), this), "TntLabelSize"));
    row->addWidget(TntLabelSize);
    row->addWidget(meridal::WithName(new QLabel(tr("Max Size:"), this), "TntLabelMaxSize"));
    row->addWidget(TntLabelSizeError);
    right->addLayout(row);
    auto* row2 = new QHBoxLayout;
    ComboBoxConfigProfiles = new QComboBox(this);
    FillConfigProfiles(ComboBoxConfigProfiles, szCurrentConfigProfile);
    TntCheckBoxUseOrigin = meridal::WithName(new QCheckBox(tr("Use Origin"), this), "TntCheckBoxUseOrigin");
    TntCheckBoxUseOrigin->setChecked(fUseOrigin);
    // Laser work always starts at the drawing's corner.
    const auto& laser = meridal::GetImportCommandHooks().isLaserMode;
    TntCheckBoxUseOrigin->setVisible(!(laser && laser()));
    TntSpeedButtonExport = meridal::WithName(new QToolButton(this), "TntSpeedButtonExport");
    TntSpeedButtonExport->setText(tr("Import"));
    TntSpeedButtonExport2Gerber =
        meridal::WithName(new QToolButton(this), "TntSpeedButtonExport2Gerber");
    TntSpeedButtonExport2Gerber->setText(tr("Export Gerbers"));
    row2->addWidget(meridal::WithName(new QLabel(tr("Profile:"), this), "TntLabelProfile"));
    row2->addWidget(ComboBoxConfigProfiles);
    row2->addWidget(TntCheckBoxUseOrigin);
    row2->addWidget(TntSpeedButtonExport);
    row2->addWidget(TntSpeedButtonExport2Gerber);
    right->addLayout(row2);
    main->addLayout(left);
    main->addLayout(right, 1);

    // These limits must be set before LoadDXF runs, because it calls FillSize and
    // UpdateButtonStatus, which read them.
    maxWidth = GetDeskWidth() + kDeskExtraWidth;
    maxHeight = GetDeskHeight2() + kDeskExtraHeight2;

    connect(TntCheckBoxUseOrigin, &QCheckBox::toggled, this, [](bool on) { fUseOrigin = on; });
    // A change here reaches further than in the other lists: it also adds or removes rows on the
    // Cut, Info and Mill pages and rebuilds the circle trees.
    connect(CheckListBoxLayers, &QListWidget::itemChanged, this, [this] {
        if (updating_)
            return;
        UpdateVisibleLayers();
        UpdateLayers();
    });
    for (QListWidget* l : {CheckListBoxLayersCut, CheckListBoxLayersInfo})
        connect(l, &QListWidget::itemChanged, this, [this] {
            if (!updating_)
                UpdateLayers();
        });
    // Ticks on the Mill page belong to the selected program, so they are stored there first;
    // UpdateProgramLayers then goes on to UpdateLayers.
    connect(CheckListBoxInsulation, &QListWidget::itemChanged, this, [this] {
        if (!updating_)
            UpdateProgramLayers();
    });
    connect(ListBoxInsulationPrograms, &QListWidget::currentRowChanged, this, [this](int r) {
        if (!updating_)
            SelectProgram(r);
    });
    for (QTreeWidget* t : {TreeViewDrill, TreeViewFrezenk, TreeViewFrezenk2})
        connect(t, &QTreeWidget::itemChanged, this, [this, t](QTreeWidgetItem* item, int) {
            if (!updating_)
                ToggleTreeItem(t, item);
        });
    // Uses activated and not a change of index, so that SetUnits can preselect a unit from the
    // drawing without it counting as the user's choice.
    connect(ComboBoxDxfUnits, &QComboBox::activated, this,
            [this](int i) { SetUnitsCode(ComboBoxDxfUnits->itemData(i).toInt()); });
    connect(TntSpeedButtonExport, &QToolButton::clicked, this,
            [this] { TntSpeedButtonExportClick(); });
    connect(TntSpeedButtonExport2Gerber, &QToolButton::clicked, this,
            [this] { TntSpeedButtonExport2GerberClick(); });
    connect(TntSpeedButtonAdd, &QToolButton::clicked, this, [this] { TntSpeedButtonAddClick(); });
    connect(TntSpeedButtonDel, &QToolButton::clicked, this, [this] { TntSpeedButtonDelClick(); });

    // Uses the same name as WriteDefaultBounds in done, so the window comes back where it was last
    // closed.
    ReadDefaultBounds(this, "DXF Import", false);
    // Loading comes before the programs are added because it fills the Mill page's layer list,
    // which SelectProgram ticks. While it runs programs_ is still empty, so UpdateProgramLayers
    // has no program to store ticks in.
    LoadDXF(path);
    // Preset programs, with side 1 for top and 2 for bottom. The name is only a label:
    // PaintPreview tells engraving from milling by the depth alone, comparing it with
    // kDxfEngravingDepth.
    static const struct {
        const char* name;
        double depth;
        int side;
    } defaults[] = {{"Insulation #1 (Top)", 0.01, 1}, {"Insulation #1 (Bottom)", 0.015, 2},
                    {"Insulation #2 (Top)", 0.02, 1}, {"Insulation #2 (Bottom)", 0.025, 2},
                    {"Insulation #3 (Top)", 0.03, 1}, {"Insulation #3 (Bottom)", 0.035, 2},
                    {"Insulation #4 (Top)", 0.04, 1}, {"Insulation #4 (Bottom)", 0.045, 2},
                    {"Engraving #1 (Top)", 32.1, 1},  {"Engraving #1 (Bottom)", 32.1, 2},
                    {"Engraving #2 (Top)", 32.2, 1},  {"Engraving #2 (Bottom)", 32.2, 2},
                    {"Engraving #3 (Top)", 32.3, 1},  {"Engraving #3 (Bottom)", 32.3, 2},
                    {"Engraving #4 (Top)", 32.4, 1},  {"Engraving #4 (Bottom)", 32.4, 2}};
    for (const auto& d : defaults)
        AddMillingProgram(d.name, d.side, d.depth);
    // Each AddMillingProgram call leaves selected_ on the program it has just added, so the choice
    // is set back to the first row, which also loads its ticks.
    SelectProgram(0);
    TranslateControls(this, true);
}

TFormDXFImport::~TFormDXFImport() = default;

// Replaces the current drawing and returns whether it could be read; the reason for a failure
// stays in loadFailure_. The closing steps run in either case, so a failed read leaves the size
// unknown and the export buttons disabled.
bool TFormDXFImport::LoadDXF(const std::string& path) {
    dxf_.reset();
    width_ = height_ = 0;
    path_ = path;
    const bool ok = ReadDXF(path.c_str(), dxf_, &loadFailure_);
    if (ok && !dxf_->Warnings.empty()) {
        // What was read is shown, but the user must know what it lacks or
        // where it goes beyond a board.
        std::string text;
        for (const DxfWarning& w : dxf_->Warnings) {
            if (!text.empty())
                text += "\n";
            text += path +
                    (w.line > 0
                         ? " " + GetTranslateText("[S652]", "line") + " " + std::to_string(w.line)
                         : std::string()) +
                    ": " + w.text;
        }
        meridal::Ask(GetTranslateText("[S520]", "Meridal -> Warning!").c_str(), text.c_str(),
                     meridal::kAskOk | meridal::kAskIconWarning);
    }
    if (ok) {
        // The order matters: FillLayers makes the master list, UpdateVisibleLayers derives the
        // other lists and the trees from it, and UpdateLayers builds the colour maps from the
        // ticks. SetUnits comes before FillSize, which reads the units box.
        dxf_->ProcessContours();
        FillLayers();
        UpdateVisibleLayers();
        UpdateLayers();
        SetUnits();
    }
    PageControl->setCurrentIndex(0);
    // UpdateButtonStatus judges the width and height that FillSize has just computed, so the two
    // must stay in this order.
    FillSize();
    UpdateButtonStatus();
    PaintBoxDXF->update();
    return ok;
}

// Fills only the list of visible layers. The other lists are merely emptied, and
// UpdateVisibleLayers must follow to give them their rows.
void TFormDXFImport::FillLayers() {
    updating_ = true;
    CheckListBoxLayers->clear();
    CheckListBoxLayersCut->clear();
    CheckListBoxLayersInfo->clear();
    CheckListBoxInsulation->clear();
    for (const DxfLayer& l : dxf_->Layers()) {
        // Layers with a count of zero get no row and so cannot be given a role.
        if (l.count == 0)
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(l.name), CheckListBoxLayers);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(kLayerRole, l.id);
        // CAD programs keep the definition points of dimensions on the Defpoints layer, which is
        // not part of the board. It therefore starts hidden, whatever the case of its name, but
        // the user can still tick it.
        item->setCheckState(
            QString::fromStdString(l.name).compare("defpoints", Qt::CaseInsensitive) == 0
                ? Qt::Unchecked
                : Qt::Checked);
    }
    updating_ = false;
}

// Brings the Info, Cut and Mill lists in line with the visible layers. Rows are added and removed
// singly, not rebuilt, so the ticks of layers that stay visible survive. A layer that is hidden
// and shown again returns unticked at the end of each list.
void TFormDXFImport::UpdateVisibleLayers() {
    updating_ = true;
    for (QListWidget* list :
         {CheckListBoxLayersInfo, CheckListBoxLayersCut, CheckListBoxInsulation}) {
        for (int i = 0; i < CheckListBoxLayers->count(); ++i) {
            QListWidgetItem* v = CheckListBoxLayers->item(i);
            const uint32_t id = v->data(kLayerRole).toUInt();
            int found = -1;
            for (int k = 0; k < list->count(); ++k)
                if (list->item(k)->data(kLayerRole).toUInt() == id)
                    found = k;
            if (v->checkState() == Qt::Checked && found < 0) {
                auto* item = new QListWidgetItem(v->text(), list);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setData(kLayerRole, id);
                item->setCheckState(Qt::Unchecked);
            } else if (v->checkState() != Qt::Checked && found >= 0) {
                // takeItem hands the row over to the caller, so it must be deleted here.
                delete list->takeItem(found);
            }
        }
    }
    updating_ = false;
    // Must come after the guard is released, since FillCircleLayer sets and clears updating_
    // itself. UpdateProgramLayers then reads the shortened Mill list, so a layer just hidden also
    // leaves the selected program.
    FillCircleLayer();
    UpdateProgramLayers();
}

// Rebuilds the three trees alike: one top item for each visible layer with circles, and below it
// one child for each group of circles in LayerCircleTable.
void TFormDXFImport::FillCircleLayer() {
    updating_ = true;
    for (QTreeWidget* t : {TreeViewDrill, TreeViewFrezenk, TreeViewFrezenk2}) {
        t->clear();
        for (int i = 0; i < CheckListBoxLayers->count(); ++i) {
            QListWidgetItem* v = CheckListBoxLayers->item(i);
            if (v->checkState() != Qt::Checked)
                continue;
            const uint32_t id = v->data(kLayerRole).toUInt();
            QTreeWidgetItem* parent = nullptr;
            for (const auto& [key, g] : dxf_->LayerCircleTable()) {
                if (g.layer != id)
                    continue;
                // The layer's item is made only when its first circle group turns up, so layers
                // without circles do not appear and a top item always starts out with a child.
                if (!parent) {
                    parent = new QTreeWidgetItem(t, {v->text()});
                    parent->setData(0, kLayerRole, id);
                    parent->setFlags(parent->flags() | Qt::ItemIsUserCheckable);
                    parent->setCheckState(0, Qt::Unchecked);
                }
                // The label shows the diameter in drawing units: a group of 12 circles with radius
                // 0.5 reads "1.000 (12 items)".
                auto* child = new QTreeWidgetItem(
                    parent, {QString::asprintf("%.3f (%i items)", 2 * g.radius, g.count)});
                // The whole key: radii of 2^32 millionths and more stay holes.
                child->setData(0, kKeyRole, QVariant::fromValue<qulonglong>(key));
                child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
                child->setCheckState(0, Qt::Unchecked);
            }
        }
        t->expandAll();
    }
    updating_ = false;
}

// Handles a tick by the user in one tree. A tick on a layer is passed down to its circle groups,
// then the layers' ticks are worked out again from their children, and last the roles are updated
// from the tree.
void TFormDXFImport::ToggleTreeItem(QTreeWidget* tree, QTreeWidgetItem* item) {
    updating_ = true;
    if (item->childCount() > 0) {
        const Qt::CheckState s = item->checkState(0);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, s);
    }
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* p = tree->topLevelItem(i);
        // A layer shows a tick as soon as one of its groups has one. With one of three groups
        // ticked the layer is ticked, and unticking the layer then clears all three.
        bool any = false;
        for (int k = 0; k < p->childCount(); ++k)
            any = any || p->child(k)->checkState(0) == Qt::Checked;
        p->setCheckState(0, any ? Qt::Checked : Qt::Unchecked);
    }
    updating_ = false;
    UpdateCircleMaps(tree);
    PaintBoxDXF->update();
}

namespace {

// Visits only the circle groups and leaves out the layer items, which carry a layer id but no
// circle key.
void ForEachChild(QTreeWidget* t, const std::function<void(QTreeWidgetItem*, uint64_t)>& f) {
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem* p = t->topLevelItem(i);
        for (int k = 0; k < p->childCount(); ++k)
            f(p->child(k), p->child(k)->data(0, kKeyRole).toULongLong());
    }
}

} // namespace

// Keeps drilling and countersinking exclusive: a circle group has one role or the other, and the
// tree just changed wins. The roles are rebuilt from that tree, taken from the opposite map and
// then shown in the opposite tree.
void TFormDXFImport::UpdateCircleMaps(QTreeWidget* changed) {
    UpdateColors();
    // Writes the roles back into a tree without setting off its handler, then works out the layer
    // ticks as ToggleTreeItem does.
    auto show = [&](QTreeWidget* t, const std::function<bool(uint64_t)>& on) {
        updating_ = true;
        ForEachChild(t, [&](QTreeWidgetItem* item, uint64_t key) {
            item->setCheckState(0, on(key) ? Qt::Checked : Qt::Unchecked);
        });
        for (int i = 0; i < t->topLevelItemCount(); ++i) {
            QTreeWidgetItem* p = t->topLevelItem(i);
            bool any = false;
            for (int k = 0; k < p->childCount(); ++k)
                any = any || p->child(k)->checkState(0) == Qt::Checked;
            p->setCheckState(0, any ? Qt::Checked : Qt::Unchecked);
        }
        updating_ = false;
    };
    if (changed == TreeViewDrill) {
        roles_.drill.clear();
        ForEachChild(TreeViewDrill, [&](QTreeWidgetItem* item, uint64_t key) {
            if (item->checkState(0) == Qt::Checked) {
                roles_.drill[key] = DxfRole{cllayers_drill, 1};
                // Drilling takes the group away from both countersink sides at once, since they
                // share one entry.
                roles_.countersink.erase(key);
            }
        });
        show(TreeViewFrezenk, [&](uint64_t k) {
            auto it = roles_.countersink.find(k);
            // In the flags of a countersink, bit 1 stands for the top tree and bit 2 for the
            // bottom one, so 3 shows a tick in both.
            return it != roles_.countersink.end() && (it->second.flags & 1);
        });
        show(TreeViewFrezenk2, [&](uint64_t k) {
            auto it = roles_.countersink.find(k);
            return it != roles_.countersink.end() && (it->second.flags & 2);
        });
    } else {
        // Both countersink trees are read again even if only one changed, because a single entry
        // holds the flags of both. Clearing the map first drops groups that have lost their last
        // tick.
        roles_.countersink.clear();
        ForEachChild(TreeViewFrezenk, [&](QTreeWidgetItem* item, uint64_t key) {
            if (item->checkState(0) == Qt::Checked)
                roles_.countersink[key] = DxfRole{cllayers_frezenk, 1};
        });
        // Relies on the pass over the top tree having run: an entry already present means the
        // group is ticked on both sides.
        ForEachChild(TreeViewFrezenk2, [&](QTreeWidgetItem* item, uint64_t key) {
            if (item->checkState(0) != Qt::Checked)
                return;
            auto it = roles_.countersink.find(key);
            if (it == roles_.countersink.end())
                roles_.countersink[key] = DxfRole{cllayers_frezenk2, 2};
            else
                it->second = DxfRole{cllayers_frezenk ^ cllayers_frezenk2, 3};
        });
        for (const auto& c : roles_.countersink)
            roles_.drill.erase(c.first);
        show(TreeViewDrill, [&](uint64_t k) { return roles_.drill.count(k) != 0; });
    }
}

void TFormDXFImport::UpdateColors() {
    // The colour boxes write the globals as they change.
}

// Rebuilds what the painting needs from the ticks and the current colours. It reads the selected
// program's stored layers and not the Mill page's ticks, so after a change there
// UpdateProgramLayers must run first.
void TFormDXFImport::UpdateLayers() {
    UpdateColors();
    colourMap_.clear();
    roles_.cut.clear();
    roles_.info.clear();
    for (int i = 0; i < CheckListBoxLayers->count(); ++i)
        if (CheckListBoxLayers->item(i)->checkState() == Qt::Checked)
            colourMap_[CheckListBoxLayers->item(i)->data(kLayerRole).toUInt()] =
                DxfRole{cllayers_visible, 0};
    // Later entries overwrite earlier ones in colourMap_: a layer ticked as both Cut and Info is
    // painted in the info colour, while roles_ keeps it under both uses.
    for (auto [list, map, colour] :
         {std::tuple{CheckListBoxLayersCut, &roles_.cut, cllayers_cut},
          std::tuple{CheckListBoxLayersInfo, &roles_.info, cllayers_info}})
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) {
                const uint32_t id = list->item(i)->data(kLayerRole).toUInt();
                (*map)[id] = DxfRole{colour, 0};
                colourMap_[id] = DxfRole{colour, 0};
            }
    // Circle roles outlive this rebuild, so their stored colours are refreshed in place; the flags
    // decide between top, bottom and mixed colour.
    for (auto& [k, r] : roles_.drill)
        r.colour = cllayers_drill;
    for (auto& [k, r] : roles_.countersink)
        r.colour = r.flags == 1   ? cllayers_frezenk
                   : r.flags == 2 ? cllayers_frezenk2
                                  : (cllayers_frezenk ^ cllayers_frezenk2);
    // Holds only the selected program's layers, so the preview shows one mill program at a time.
    millMap_.clear();
    if (selected_ >= 0 && selected_ < static_cast<int>(programs_.size()))
        for (const auto& [id, r] : programs_[selected_].layers)
            millMap_[id] = DxfRole{cllayers_insulation, 0};
    // The stripes come from the maps and not from item data, so Qt sees no change in the rows and
    // has to be told to repaint them.
    for (QListWidget* l : {CheckListBoxLayers, CheckListBoxLayersCut, CheckListBoxLayersInfo,
                           CheckListBoxInsulation})
        l->viewport()->update();
    PaintBoxDXF->update();
}

// Gathers the stripe colours of one row: layer uses first, then one for drilling, one for
// countersinking and one for each mill program holding the layer. On the Cut page, a cut layer
// with drilled circles and two programs gives four stripes.
std::vector<int32_t> TFormDXFImport::LayerStripes(QListWidget* list, uint32_t layer) const {
    std::vector<int32_t> out;
    if (list == CheckListBoxLayers) {
        if (auto it = colourMap_.find(layer); it != colourMap_.end())
            out.push_back(it->second.colour);
    } else {
        if (roles_.cut.count(layer))
            out.push_back(cllayers_cut);
        if (roles_.info.count(layer))
            out.push_back(cllayers_info);
    }
    for (const auto& [k, r] : roles_.drill)
        if ((k >> kDxfLayerShift) == layer) {
            out.push_back(r.colour);
            break;
        }
    for (const auto& [k, r] : roles_.countersink)
        if ((k >> kDxfLayerShift) == layer) {
            out.push_back(r.colour);
            break;
        }
    for (const DxfMillProgram& p : programs_)
        if (p.layers.count(layer))
            out.push_back(cllayers_insulation);
    if (out.size() > 8)
        out.resize(8);
    return out;
}

// Adds a program or, when one with the same depth and side exists, only renames it and keeps its
// layers. A pair whose key is 0 is ignored. It sets selected_ but neither moves the list's row nor
// loads ticks, so a call to SelectProgram has to follow.
void TFormDXFImport::AddMillingProgram(const std::string& name, int side, double depth) {
    const uint64_t key = DxfProgramKey(depth, side);
    if (key == 0)
        return;
    auto it = std::find_if(programs_.begin(), programs_.end(), [&](const DxfMillProgram& p) {
        return DxfProgramKey(p.depth, p.side) == key;
    });
    if (it == programs_.end()) {
        DxfMillProgram p;
        p.depth = depth;
        p.side = static_cast<uint8_t>(side);
        // Inserting at the upper bound keeps programs_ sorted by key. The list shows the same
        // order, so a list row serves directly as an index into programs_.
        it = programs_.insert(std::upper_bound(programs_.begin(), programs_.end(), key,
                                               [](uint64_t k, const DxfMillProgram& q) {
                                                   return k < DxfProgramKey(q.depth, q.side);
                                               }),
                              p);
    }
    it->name = name;
    it->side = static_cast<uint8_t>(side);
    FillInsulationPrograms();
    // The iterator is still valid here, because FillInsulationPrograms only reads programs_.
    selected_ = static_cast<int>(it - programs_.begin());
}

void TFormDXFImport::FillInsulationPrograms() {
    // Emptying the list can change its current row. Without the guard that would reach
    // SelectProgram and disturb the selection in the middle of the refill.
    updating_ = true;
    ListBoxInsulationPrograms->clear();
    for (const DxfMillProgram& p : programs_)
        ListBoxInsulationPrograms->addItem(QString::fromStdString(p.name));
    updating_ = false;
}

// Makes a program current and loads its layers into the Mill page's ticks. A row out of range
// means no program; the ticks are then left as they are.
void TFormDXFImport::SelectProgram(int row) {
    if (row < 0 || row >= static_cast<int>(programs_.size())) {
        selected_ = -1;
    } else {
        selected_ = row;
        // Without the guard the first changed tick would call UpdateProgramLayers, which would
        // store the previous program's remaining ticks in the new one.
        updating_ = true;
        ListBoxInsulationPrograms->setCurrentRow(row);
        for (int i = 0; i < CheckListBoxInsulation->count(); ++i) {
            QListWidgetItem* item = CheckListBoxInsulation->item(i);
            item->setCheckState(programs_[row].layers.count(item->data(kLayerRole).toUInt())
                                    ? Qt::Checked
                                    : Qt::Unchecked);
        }
        updating_ = false;
    }
    UpdateProgramLayers();
}

// Copies the Mill page's ticks into the selected program, replacing its layers. Before a call the
// ticks must already stand for that program, as SelectProgram sees to.
void TFormDXFImport::UpdateProgramLayers() {
    const bool has = selected_ >= 0 && selected_ < static_cast<int>(programs_.size());
    CheckListBoxInsulation->setEnabled(has);
    TntSpeedButtonDel->setEnabled(has);
    if (has) {
        DxfRoleMap layers;
        for (int i = 0; i < CheckListBoxInsulation->count(); ++i)
            if (CheckListBoxInsulation->item(i)->checkState() == Qt::Checked)
                layers[CheckListBoxInsulation->item(i)->data(kLayerRole).toUInt()] =
                    DxfRole{cllayers_insulation, 0};
        programs_[selected_].layers = layers;
    }
    UpdateLayers();
}

void TFormDXFImport::TntSpeedButtonAddClick() {
    // The form opens with the selected program's depth and side, or with 0.01 on side 1 when there
    // is none.
    double depth = selected_ >= 0 ? programs_[selected_].depth : 0.01;
    int side = selected_ >= 0 ? programs_[selected_].side : 1;
    if (!ShowFormAddDXFMillProgram(this, depth, side, &programs_))
        return;
    updating_ = true;
    for (int i = 0; i < CheckListBoxInsulation->count(); ++i)
        CheckListBoxInsulation->item(i)->setCheckState(Qt::Unchecked);
    updating_ = false;
    AddMillingProgram(DxfProgramName(depth, side), side, depth);
    // Moves the list to the added program and loads its layers: none for a new one, the stored
    // ones if that depth and side already existed.
    SelectProgram(selected_);
}

void TFormDXFImport::TntSpeedButtonDelClick() {
    if (selected_ < 0 || selected_ >= static_cast<int>(programs_.size()))
        return;
    programs_.erase(programs_.begin() + selected_);
    FillInsulationPrograms();
    // The program that moves up into the gap is selected, or the new last one if the end was
    // removed: deleting row 15 of 16 selects row 14. After the last program is gone the result is
    // -1.
    const int row = std::min(selected_, static_cast<int>(programs_.size()) - 1);
    if (row < 0) {
        updating_ = true;
        // SelectProgram leaves the ticks alone when there is no program, so they are cleared here.
        for (int i = 0; i < CheckListBoxInsulation->count(); ++i)
            CheckListBoxInsulation->item(i)->setCheckState(Qt::Unchecked);
        updating_ = false;
    }
    SelectProgram(row);
}

// Preselects the units the drawing states. Index -1 shows the placeholder and counts as not
// chosen, which keeps the export buttons disabled.
void TFormDXFImport::SetUnits() {
    ComboBoxDxfUnits->setCurrentIndex(-1);
    if (!dxf_)
        return;
    // A drawing without insertion units may still say whether it is metric: a nonzero measurement
    // is taken as millimetres, code 4, and zero as inches, code 1. Units given outright take
    // precedence.
    if (!dxf_->insUnitsGiven && dxf_->measurementGiven) {
        dxf_->insUnits = dxf_->measurement != 0 ? 4 : 1;
        dxf_->insUnitsGiven = true;
    }
    if (dxf_->insUnitsGiven)
        ComboBoxDxfUnits->setCurrentIndex(ComboBoxDxfUnits->findData(dxf_->insUnits));
}

// Stores the user's choice in the drawing itself, which is what WriteFiles passes to the writer,
// and then recomputes the size and the buttons that depend on it.
void TFormDXFImport::SetUnitsCode(int code) {
    if (dxf_) {
        dxf_->insUnits = code;
        dxf_->insUnitsGiven = true;
    }
    ComboBoxDxfUnits->setCurrentIndex(ComboBoxDxfUnits->findData(code));
    FillSize();
    UpdateButtonStatus();
}

void TFormDXFImport::FillSize() {
    // A size of -1 means unknown, as opposed to 0 for a drawing without extent. UpdateButtonStatus
    // depends on this difference.
    width_ = height_ = -1;
    TntLabelSize->clear();
    if (dxf_ && ComboBoxDxfUnits->currentIndex() >= 0) {
        const double f = get_dxf_units_scale(ComboBoxDxfUnits->currentData().toInt());
        // Scales the extent to inches: a drawing in millimetres from x 10 to 110 is about 3.937
        // wide. If the maximum lies below the minimum, the extent counts as 0 and not as a
        // negative size, which would read as unknown.
        width_ = std::max(0.0, dxf_->maxX - dxf_->minX) * f;
        height_ = std::max(0.0, dxf_->maxY - dxf_->minY) * f;
        TntLabelSize->setText(QString::fromStdString(FormatSize(width_, height_)));
    }
    TntLabelSizeError->setText(QString::fromStdString(FormatSize(maxWidth, maxHeight)));
}

void TFormDXFImport::UpdateButtonStatus() {
    // The drawing may lie either way round. With limits of 12 by 9, a drawing 8 wide and 11 high
    // fails the first test but passes the second, turned. A size equal to the limit does not fit.
    const bool fits =
        (width_ < maxWidth && height_ < maxHeight) || (height_ < maxWidth && width_ < maxHeight);
    // Only a drawing with no extent both ways counts as empty; a single straight line has one side
    // of 0 and can still be placed. The unknown size -1 also passes here, so the limit stays black
    // until a unit is chosen, and the next test rejects it.
    const bool placeable = fits && !(width_ == 0 && height_ == 0);
    const bool unit = ComboBoxDxfUnits->currentIndex() >= 0;
    const bool ok = placeable && width_ >= 0 && height_ >= 0 && dxf_ && unit;
    TntSpeedButtonExport->setEnabled(ok);
    TntSpeedButtonExport2Gerber->setEnabled(ok);
    // Red says the drawing does not fit; a missing unit is the units box's
    // to say, not a size the user could mend.
    TntLabelSizeError->setStyleSheet(placeable ? "color: black;" : "color: red;");
    // A greyed button's tip says why.
    QString why;
    // The first reason that applies is shown, so the missing unit is named before any word on
    // size. When the buttons are enabled the text stays empty and clears an older tip.
    if (!dxf_)
        why = tr("No drawing was read");
    else if (!unit)
        why = tr("Choose the units of the drawing first");
    else if (width_ == 0 && height_ == 0)
        why = tr("The drawing is empty");
    else if (!ok)
        why = tr("The drawing is larger than the Max Size");
    TntSpeedButtonExport->setToolTip(why);
    TntSpeedButtonExport2Gerber->setToolTip(why);
}

// Fills the picture with the desk colour and draws the drawing over it. Without a drawing the
// plain desk remains.
void TFormDXFImport::PaintPreview(QImage& image) {
    image.fill(TColorToQColor(DesktopColour()));
    if (!dxf_)
        return;
    QPainter painter(&image);
    // selected_ must be -1 or a valid row whenever painting can happen; code that shortens
    // programs_ has to end with SelectProgram, as the delete button's handler does.
    const bool engraving = selected_ >= 0 && programs_[selected_].depth >= kDxfEngravingDepth;
    dxf_->Draw(&painter, image.width(), image.height(), colourMap_, roles_.drill,
               roles_.countersink, millMap_, engraving, &roles_.info);
}

// Writes the import files, or only the Gerbers, into a new output folder. On false the callers
// leave the dialog open, so the user can change something and try again.
bool TFormDXFImport::WriteFiles(bool gerbersOnly) {
    UpdateLayers();
    if (!dxf_)
        return false;
    // Only programs holding layers count towards the limit, so the unused presets do no harm.
    int withLayers = 0;
    for (const DxfMillProgram& p : programs_)
        withLayers += p.layers.empty() ? 0 : 1;
    if (withLayers > kDxfMaxMillFiles) {
        ErrorPrintf("DXF import: %i milling programs hold layers, at most %i can be imported\n",
                    withLayers, kDxfMaxMillFiles);
        meridal::platform::Beep(0);
        return false;
    }
    const std::string folder = MakeDxfOutputFolder();
    if (folder.empty()) {
        meridal::platform::Beep(0);
        return false;
    }
    // Programs are edited in programs_, and roles_ receives its copy only here, just before the
    // writer reads it.
    roles_.programs = programs_;
    std::string reason;
    // The written files take the drawing's name without folder and last extension:
    // "boards/main.v2.dxf" gives "main.v2".
    const std::string base = std::filesystem::path(path_).stem().string();
    if (!WriteDxfImportFiles(*dxf_, roles_, folder, base, gerbersOnly, written_, reason)) {
        ErrorPrintf("DXF import: %s\n", reason.c_str());
        return false;
    }
    // Reached only after the files have been written, so a failed attempt does not touch the
    // profiles.
    LoadConfigProfiles(ComboBoxConfigProfiles, nullptr);
    return true;
}

void TFormDXFImport::TntSpeedButtonExportClick() {
    if (!WriteFiles(false))
        return;
    // ShowFormDXFImport decides by this flag and not by the dialog's result, because both export
    // buttons close the dialog with accept.
    imported_ = true;
    accept();
}

void TFormDXFImport::TntSpeedButtonExport2GerberClick() {
    if (!WriteFiles(true))
        return;
    // The files are written, but the caller must not import them: with this flag false
    // ShowFormDXFImport returns false, and the Gerber browser offers them instead.
    imported_ = false;
    // The browser offers the written files once; the folder the user keeps
    // boards in comes back when it closes (the temporary folder goes at exit).
    if (!fGerberBrowserPreset || !szGerberBrowserPathKept[0])
        std::snprintf(szGerberBrowserPathKept, sizeof szGerberBrowserPathKept, "%s",
                      szGerberBrowserPath);
    fGerberBrowserPreset = true;
    std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", written_.folder.c_str());
    accept();
    // Sent last, when the preset folder is already in place and the dialog has been accepted.
    FormCNC_PostMessage(3331, 0, 0);
}

// Accepting, cancelling and closing the window all end in done, so the origin choice and the
// window's place are saved however the dialog is left.
void TFormDXFImport::done(int result) {
    fUseOrigin = TntCheckBoxUseOrigin->isChecked();
    WriteDefaultBounds(this, "DXF Import");
    QDialog::done(result);
}

// Returns true only if the user pressed Import and the files were written. In all other cases out
// and the two sizes keep the values they had before the call.
bool ShowFormDXFImport(QWidget* owner, const std::string& path, DxfWrittenFiles& out,
                       double& widthInches, double& heightInches) {
    TFormDXFImport form(owner, path);
    if (!form.LoadFailure().empty()) {
        // An empty dialog would leave the user guessing: the box names the
        // file and the reason, and nothing is imported.
        const std::string text = path + "\n\n" + form.LoadFailure();
        meridal::Ask(GetTranslateText("[S534]", "Meridal -> Invalid DXF file!").c_str(),
                     text.c_str(), meridal::kAskOk | meridal::kAskIconError);
        return false;
    }
    form.exec();
    if (!form.Imported())
        return false;
    // The form lives on the stack, so its results are copied out before it is destroyed on return.
    out = form.Written();
    widthInches = form.WidthInches();
    heightInches = form.HeightInches();
    return true;
}
