/*
 * Runs the dialog that converts a CAM350 export, shows its layers and lets the user give them
 * board roles before importing. ShowFormCAM350 runs it modally; the first show event converts the
 * export into entries_, which stay parallel to the rows of the list. A click on a row ends in
 * SetStatus, which changes slots_ (role to file name) and visible_, and RedrawAll draws the
 * visible layers from them. The Import button turns the names in the slots into paths, and Result
 * copies these out before the dialog is deleted.
 */
#include "odb/ui/FormCAM350.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include <unistd.h>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/DebugLog.h"
#include "foundation/PhysicalMemory.h"
#include "foundation/Translate.h"
#include "foundation/ui/ConfigProfileCombo.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/MainWindowWidget.h"
#include "foundation/ui/TranslateControls.h"
#include "gcodegen/DrillPrograms.h"
#include "importui/ui/FormPaintView.h"
#include "foundation/ui/ButtonGlyphs.h"
#include "appcore/Priority.h"
#include "desk/Canvas.h"
#include "settings/MachineSettings.h"
#include "project/ImportCommands.h"

namespace {

// The dialog now open, or null. It is not owned here: ShowFormCAM350 creates and deletes it.
TFormCAM350* g_form = nullptr;
constexpr int kItemHeight = 22;
constexpr int kCheckSize = 14;
constexpr int kImageSize = 16;
const char* const kColumnTexts[3] = {"Top", "Bottom", "Mech"};

// The lowest byte is red and the third is blue, so 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromTColor(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// The small preview: paints whatever the dialog draws into an image.
class SmallPreview : public QWidget {
public:
    explicit SmallPreview(TFormCAM350* form) : QWidget(form), form_(form) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The image is made anew at the widget's current size for each paint, so the drawing
        // follows a resize without further code.
        QImage image(size(), QImage::Format_RGB32);
        form_->PaintSmallPreview(image);
        QPainter(this).drawImage(0, 0, image);
    }

private:
    TFormCAM350* form_;
};

} // namespace

// Draws a list item's six columns: the role checks with their captions or
// stencil images, then the layer-kind image and the name; records the
// columns' left edges for the mouse.
class Cam350ItemDelegate : public QStyledItemDelegate {
public:
    // The form is the parent and so deletes the delegate; a list widget does not take ownership of
    // its delegate.
    explicit Cam350ItemDelegate(TFormCAM350* form) : QStyledItemDelegate(form), form_(form) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight);
    }

    // Left edges for an item starting at left, with fm's text widths.
    static std::array<int, 6> Edges(int left, const QFontMetrics& fm) {
        std::array<int, 6> e{};
        int x = left + 2;
        for (int c = 0; c < 5; ++c) {
            e[static_cast<size_t>(c)] = x;
            // A caption column takes 14 + 3 + text width + 8 pixels, a stencil column 14 + 3 + 16
            // + 8 = 41. With column 3 at 150, column 4 starts at 191 and the name column at 232.
            x += kCheckSize + 3 + (c < 3 ? fm.horizontalAdvance(kColumnTexts[c]) : kImageSize) + 8;
        }
        e[5] = x;
        return e;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int row = index.row();
        // Rows are matched to entries_ by index, so an entry has to be added before its row and a
        // row without an entry is left unpainted.
        if (row < 0 || row >= form_->EntryCount())
            return;
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        p->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
        const std::array<int, 6> edges = Edges(option.rect.left(), option.fontMetrics);
        // ColumnAt tests clicks against these edges, so the mouse uses the positions last painted,
        // with the font's real text widths.
        form_->columnEdges = edges;
        const TFormCAM350::Entry& e = form_->entries_[static_cast<size_t>(row)];
        const int top = option.rect.top(), h = option.rect.height();
        // Column number to slot. SetStatus holds the same order, because a clicked column number
        // is passed to it as the role.
        static const int roleSlot[5] = {TFormCAM350::kTop, TFormCAM350::kBottom, TFormCAM350::kMech,
                                        TFormCAM350::kTopStencil, TFormCAM350::kBottomStencil};
        for (int c = 0; c < 5; ++c) {
            // Drill data can only go with the top or the bottom, so its row has no Mech or stencil
            // checks.
            if (e.drill && c >= 2)
                continue;
            bool checked;
            // The drill's check follows its visibility and side, not a slot: slots_[kDrill] holds
            // a path that would not equal the entry's file name.
            if (e.drill)
                checked = form_->DrillVisible() && form_->DrillSide() == c;
            else
                checked = form_->SlotValue(roleSlot[c]) == e.file;
            const int x = edges[static_cast<size_t>(c)];
            QStyleOptionButton box;
            box.rect = QRect(x, top + (h - kCheckSize) / 2, kCheckSize, kCheckSize);
            box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p);
            const int tx = x + kCheckSize + 3;
            if (c < 3) {
                p->drawText(QRect(tx, top, edges[static_cast<size_t>(c) + 1] - tx, h), Qt::AlignVCenter,
                            kColumnTexts[c]);
            } else {
                // Stencil image: the stencil's preview colour.
                const QRect img(tx, top + (h - kImageSize) / 2, kImageSize, kImageSize);
                // Colours 4 and 5 are the ones RedrawAll uses for the top and bottom stencil, so
                // the swatch matches the large view.
                p->fillRect(img.adjusted(2, 2, -2, -2), FromTColor(meridal::PreviewLayerColor(c == 3 ? 4 : 5)));
                p->drawRect(img.adjusted(2, 2, -3, -3));
            }
        }
        // Layer-kind image: a Gerber layer or a drill file.
        const QRect kind(edges[5], top + (h - kImageSize) / 2, kImageSize, kImageSize);
        p->drawRect(kind.adjusted(1, 1, -2, -2));
        p->drawText(kind, Qt::AlignCenter, e.drill ? "D" : "G");
        p->drawText(QRect(edges[5] + kImageSize + 4, top, option.rect.right() - edges[5], h), Qt::AlignVCenter,
                    QString::fromLocal8Bit(e.name.c_str()));
        p->restore();
    }

private:
    TFormCAM350* form_;
};

// Builds the controls only; the conversion waits for FormActivate. The path is cut to 260 bytes,
// and the title, the file details and the conversion all use the cut path.
TFormCAM350::TFormCAM350(QWidget* owner, const std::string& exportPath, const std::string& importParent)
    : QDialog(owner), exportPath_(exportPath.substr(0, 260)), importParent_(importParent) {
    setObjectName("FormCAM350");
    setWindowTitle(QString("Import \"%1\" (alfa)").arg(QString::fromLocal8Bit(exportPath_.c_str())));
    if (owner)
        setWindowIcon(owner->windowIcon());

    auto* outer = new QHBoxLayout(this);
    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName("Splitter1");
    outer->addWidget(Splitter1);

    auto* panel1 = new QWidget(Splitter1);
    panel1->setObjectName("Panel1");
    auto* left = new QVBoxLayout(panel1);
    TntLabelFileName = new QLabel(panel1);
    TntLabelFileName->setObjectName("TntLabelFileName");
    left->addWidget(TntLabelFileName);
    // The constructor wants the form itself, since painting calls back into it, so the widget is
    // created on the form and then moved to the panel.
    PaintBoxGerberViewSmall = new SmallPreview(this);
    PaintBoxGerberViewSmall->setParent(panel1);
    PaintBoxGerberViewSmall->setObjectName("PaintBoxGerberViewSmall");
    PaintBoxGerberViewSmall->setMinimumSize(200, 150);
    left->addWidget(PaintBoxGerberViewSmall, 1);
    auto* panel6 = new QHBoxLayout();
    TntSpeedButtonExport = new QToolButton(panel1);
    TntSpeedButtonExport->setObjectName("TntSpeedButtonExport");
    TntSpeedButtonExport->setText("Import");
    TntSpeedButtonExport->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SetTntSpeedButtonBitmap(TntSpeedButtonExport, "MDL4_ICON", 4);
    // Stays disabled until UpdateImportButton finds a layer with a role.
    TntSpeedButtonExport->setEnabled(false);
    panel6->addWidget(TntSpeedButtonExport);
    auto* infos = new QVBoxLayout();
    LabelInfo = new QLabel(panel1);
    LabelInfo->setObjectName("LabelInfo");
    LabelInfo->setWordWrap(true);
    LabelInfo2 = new QLabel(panel1);
    LabelInfo2->setObjectName("LabelInfo2");
    infos->addWidget(LabelInfo);
    infos->addWidget(LabelInfo2);
    panel6->addLayout(infos, 1);
    left->addLayout(panel6);
    TntLabelLayers = new QLabel("CAM  Layers:", panel1);
    TntLabelLayers->setObjectName("TntLabelLayers");
    left->addWidget(TntLabelLayers);
    ListBoxLayers = new QListWidget(panel1);
    ListBoxLayers->setObjectName("ListBoxLayers");
    ListBoxLayers->setItemDelegate(new Cam350ItemDelegate(this));
    // Mouse presses on a list go to its viewport, so the filter has to sit there and not on the
    // list itself.
    ListBoxLayers->viewport()->installEventFilter(this);
    left->addWidget(ListBoxLayers, 2);
    auto* dpi = new QHBoxLayout();
    TntCheckBoxInvertedY = new QCheckBox("Mirror X", panel1);
    TntCheckBoxInvertedY->setObjectName("TntCheckBoxInvertedY");
    TntCheckBoxInvertedX = new QCheckBox("Mirror Y", panel1);
    TntCheckBoxInvertedX->setObjectName("TntCheckBoxInvertedX");
    dpi->addWidget(TntCheckBoxInvertedY);
    dpi->addWidget(TntCheckBoxInvertedX);
    left->addLayout(dpi);
    auto* panel3 = new QHBoxLayout();
    TntLabelConfig = new QLabel("Profile:", panel1);
    TntLabelConfig->setObjectName("TntLabelConfig");
    ComboBoxConfigProfiles = new QComboBox(panel1);
    ComboBoxConfigProfiles->setObjectName("ComboBoxConfigProfiles");
    LabelBordSize = new QLabel(panel1);
    LabelBordSize->setObjectName("LabelBordSize");
    panel3->addWidget(TntLabelConfig);
    panel3->addWidget(ComboBoxConfigProfiles, 1);
    left->addLayout(panel3);
    left->addWidget(LabelBordSize);
    StatusBar = new QStatusBar(panel1);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(false);
    // SetSelectedFileName writes the file's date into the first of these labels and its size into
    // the second, so their order matters.
    for (int i = 0; i < 5; ++i)
        StatusBar->addWidget(new QLabel(StatusBar), i < 2 ? 0 : 1);
    left->addWidget(StatusBar);

    PanelGerberView = new QWidget(Splitter1);
    PanelGerberView->setObjectName("PanelGerberView");
    PanelGerberView->setMinimumSize(300, 200);
    Splitter1->setStretchFactor(1, 1);

    connect(TntSpeedButtonExport, &QToolButton::clicked, this, [this] { TntSpeedButtonExportClick(); });
    connect(TntCheckBoxInvertedX, &QCheckBox::clicked, this, [this] { TntCheckBoxInvertedXClick(); });
    connect(TntCheckBoxInvertedY, &QCheckBox::clicked, this, [this] { TntCheckBoxInvertedYClick(); });
    connect(ListBoxLayers, &QListWidget::currentRowChanged, this, [this] { ListBoxLayersClick(); });

    TranslateControls(this, true);
    // The view can be null, which is why its uses in this dialog test it first.
    PaintView = CreateFormPaintView(PanelGerberView, StatusBar, 2);
    if (PaintView)
        PaintView->UpdateMouseInfo();
    FillConfigProfiles(ComboBoxConfigProfiles, "Default.mpf");
    // Needs the status bar labels made above.
    SetSelectedFileName(exportPath_);
    // The key must be the one done uses to write the bounds, or the window would not come back
    // where it was left.
    ReadDefaultBounds(this, "CAM350Import", false);
    meridal::LogPhysicalMemory();
    // The drill starts on the side the global DrillLayer names: 1 is bottom, any other value gives
    // top.
    drillSide_ = DrillLayer == 1 ? 1 : 0;
    smallDrawFlags_ = meridal::kPreviewFilled;
    // Gives ColumnAt usable edges for a click that comes before the first row is painted.
    columnEdges = Cam350ItemDelegate::Edges(0, fontMetrics());
}

TFormCAM350::~TFormCAM350() {
    // The view holds bare pointers to the previews that entries_ owns, so it has to let go of them
    // before the entries are cleared.
    if (PaintView)
        PaintView->ClearDraw();
    entries_.clear();
    if (import_.Initialised())
        import_.cam_free();
    // The round pens the previews traced stay in the shared pen table even
    // when nothing was imported: a calculation may be running beside this
    // dialog and holds pens of that table without its lock, so only the job
    // round frees the table, once its workers have stopped.
    if (g_form == this)
        g_form = nullptr;
}

// A window can be shown more than once; FormActivate makes sure only the first time converts the
// export.
void TFormCAM350::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// Every way out (Import, the close button, Escape) keeps the window's bounds.
void TFormCAM350::done(int result) {
    WriteDefaultBounds(this, "CAM350Import");
    QDialog::done(result);
}

void TFormCAM350::FormActivate() {
    if (activated_)
        return;
    // Set before the work starts, so that another show event, even one arriving while the warning
    // box is open, cannot run the import twice.
    activated_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // After a failure the dialog stays open with the reason in it, an empty list and a disabled
    // Import button.
    if (!import_.ImportCAM350(exportPath_, importParent_)) {
        ShowFailure();
        QApplication::restoreOverrideCursor();
        return;
    }
    ShowWarnings();
    for (const auto& layer : import_.Layers()) {
        Entry e;
        e.name = layer.name;
        e.file = layer.fileName;
        // The entry goes in before its row, so that the delegate finds data for each row it
        // paints.
        entries_.push_back(std::move(e));
        ListBoxLayers->addItem(QString::fromLocal8Bit(layer.name.c_str()));
    }
    if (import_.DrillMade()) {
        drillMade_ = true;
        // This slot holds the full path, unlike the role slots, which hold plain names until
        // Import is clicked. Code that looks up the drill's entry therefore uses drillName_.
        slots_[kDrill] = import_.DrillPath();
    }
    // Giving out the roles and loading the drill ask for many redraws; held back until
    // ResumeDrawing, they become one.
    SuspendDrawing();
    // A first guess for the user to correct: layer 0 becomes Top, layer 1 Bottom and layer 2 Mech.
    // It runs before LoadDrill, so the drill entry cannot be among the three.
    for (int i = 0; i < 3 && i < static_cast<int>(entries_.size()); ++i)
        SetStatus(i, i);
    LoadDrill();
    if (!entries_.empty()) {
        ListBoxLayers->setCurrentRow(0);
        ListBoxLayersClick();
    }
    ResumeDrawing();
    UpdateImportButton();
    QApplication::restoreOverrideCursor();
}

void TFormCAM350::ShowFailure() {
    entries_.clear();
    ListBoxLayers->clear();
    const QString file = QFileInfo(QString::fromLocal8Bit(exportPath_.c_str())).fileName();
    QString why = file;
    if (import_.ErrorLine() > 0)
        why += QString(" line %1").arg(import_.ErrorLine());
    why += ": " + QString::fromLocal8Bit(import_.Error().c_str());
    LabelInfo->setText(why);
    LabelInfo2->clear();
    TntSpeedButtonExport->setEnabled(false);
}

void TFormCAM350::ShowWarnings() {
    const auto& diagnostics = import_.Diagnostics();
    if (diagnostics.empty())
        return;
    // What was read differently from what the export says, or left out: the
    // user checks the layers against it before importing.
    std::string text = QFileInfo(QString::fromLocal8Bit(exportPath_.c_str()))
                           .fileName()
                           .toLocal8Bit()
                           .toStdString() +
                       ":";
    // Keeps the box to a readable height: of 13 diagnostics ten are listed and the last line
    // counts the other 3.
    constexpr size_t kListed = 10;
    for (size_t i = 0; i < diagnostics.size() && i < kListed; ++i)
        text += "\n" +
                (diagnostics[i].line > 0 ? GetTranslateText("[S652]", "line") + " " +
                                               std::to_string(diagnostics[i].line) + ": "
                                         : std::string()) +
                diagnostics[i].text;
    if (diagnostics.size() > kListed)
        text += "\n" + GetTranslateText("[S757]", "... %s more",
                                        {std::to_string(diagnostics.size() - kListed)});
    meridal::Ask(GetTranslateText("[S533]", "Meridal -> Check the file").c_str(), text.c_str(),
                 meridal::kAskOk | meridal::kAskIconWarning);
}

// An index out of range gives an empty string.
std::string TFormCAM350::EntryFile(int index) const {
    return index >= 0 && index < EntryCount() ? entries_[static_cast<size_t>(index)].file : std::string();
}

// An empty name gives -1, so an empty slot never matches an entry. If a name occurs twice, the
// first entry wins.
int TFormCAM350::IndexOfFile(const std::string& file) const {
    if (file.empty())
        return -1;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].file == file)
            return static_cast<int>(i);
    return -1;
}

bool TFormCAM350::IsVisible(const std::string& file) const {
    return std::find(visible_.begin(), visible_.end(), file) != visible_.end();
}

bool TFormCAM350::DrillVisible() const {
    return !drillName_.empty() && IsVisible(drillName_);
}

// Calls nest and each needs its ResumeDrawing. Until the last one RedrawAll only counts the
// requests.
void TFormCAM350::SuspendDrawing() {
    ++drawDisabled_;
}

void TFormCAM350::ResumeDrawing() {
    // Redraws only when the outermost pair closes and something asked for it: inside FormActivate,
    // SetStatus takes the count from 2 to 1 and nothing is drawn; the step from 1 to 0 draws once.
    if (drawDisabled_ > 0 && --drawDisabled_ == 0 && redrawRequests_ > 0) {
        redrawRequests_ = 0;
        RedrawAll();
    }
}

void TFormCAM350::RepaintItem(int index) {
    // The list returns null for a row it does not have, so callers can pass the -1 of IndexOfFile
    // unchecked.
    if (QListWidgetItem* item = ListBoxLayers->item(index))
        ListBoxLayers->update(ListBoxLayers->visualItemRect(item));
}

// Leaves a preview object in any case; its loaded flag tells whether there is something to draw.
// The old preview is destroyed here, so if the large view may hold it, the caller must first
// remove it there.
void TFormCAM350::LoadPreview(Entry& e) {
    e.preview = std::make_unique<TGerberView>();
    if (e.drill) {
        e.preview->LoadDrill(slots_[kDrill].c_str(), nullptr, mirror_);
        return;
    }
    // Only plain names of the import folder are loaded.
    const std::string path = import_.PathOf(e.file);
    if (!path.empty())
        e.preview->LoadGerberView(path.c_str(), mirror_);
}

// Marks the layer visible and loads its preview on first use; a preview already there is kept. It
// does not redraw, which is left to the caller.
void TFormCAM350::VisibleLayer(const std::string& file) {
    const int i = IndexOfFile(file);
    if (i < 0)
        return;
    if (!IsVisible(file))
        visible_.push_back(file);
    Entry& e = entries_[static_cast<size_t>(i)];
    if (!e.preview)
        LoadPreview(e);
}

// The preview stays in memory, so showing the layer again needs no reading of the file.
void TFormCAM350::InVisibleLayer(const std::string& file) {
    const auto it = std::find(visible_.begin(), visible_.end(), file);
    if (it == visible_.end())
        return;
    visible_.erase(it);
    const int i = IndexOfFile(file);
    if (i >= 0 && entries_[static_cast<size_t>(i)].preview)
        RedrawAll();
}

void TFormCAM350::InvalidateLayer(const std::string& file) {
    RepaintItem(IndexOfFile(file));
}

// Loads the preview before the entry joins the list, so a drill that does not load leaves no row
// behind.
bool TFormCAM350::LoadDrill() {
    if (!drillMade_ || slots_[kDrill].empty())
        return false;
    Entry e;
    e.name = meridal::cam350::kDrillFileName;
    e.file = meridal::cam350::kDrillFileName;
    e.drill = true;
    LoadPreview(e);
    if (!e.preview->loaded) {
        // A drill file without hits does not load; it stays out of the list.
        slots_[kDrill].clear();
        drillMade_ = false;
        return false;
    }
    drillName_ = e.file;
    entries_.push_back(std::move(e));
    ListBoxLayers->addItem(meridal::cam350::kDrillFileName);
    VisibleLayer(drillName_);
    RedrawAll();
    RepaintItem(EntryCount() - 1);
    return true;
}

// Acts as a toggle: a role the entry already has is taken away, any other is given to it. The role
// is 0 to 4 in the order of the list's check columns.
void TFormCAM350::SetStatus(int index, int role) {
    if (index < 0 || index >= EntryCount() || role < 0 || role > 4)
        return;
    static const int roleSlot[5] = {kTop, kBottom, kMech, kTopStencil, kBottomStencil};
    Entry& e = entries_[static_cast<size_t>(index)];
    // InVisibleLayer can redraw by itself, so drawing is held back to show only the finished
    // change.
    SuspendDrawing();
    if (e.drill) {
        if (role <= 1) {
            // Clicking the side the drill is on hides it; clicking the other side moves it there,
            // or shows it there if it was hidden.
            if (DrillVisible() && drillSide_ == role) {
                InVisibleLayer(drillName_);
            } else {
                drillSide_ = role;
                VisibleLayer(drillName_);
            }
            RedrawAll();
            RepaintItem(index);
        }
    } else {
        std::string& slot = slots_[static_cast<size_t>(roleSlot[role])];
        if (slot == e.file) {
            for (int r : roleSlot)
                if (slots_[static_cast<size_t>(r)] == e.file)
                    slots_[static_cast<size_t>(r)].clear();
            InVisibleLayer(e.file);
        } else {
            RepaintItem(index);
            const std::string previous = slot;
            RepaintItem(IndexOfFile(previous));
            // A file holds one role at a time. If A is Top and B is Bottom, clicking Bottom on A
            // empties Top, hides B and makes A the bottom layer; B is left without a role.
            for (int r : roleSlot)
                if (slots_[static_cast<size_t>(r)] == e.file)
                    slots_[static_cast<size_t>(r)].clear();
            if (!previous.empty())
                InVisibleLayer(previous);
            slot = e.file;
            VisibleLayer(e.file);
        }
        RedrawAll();
        RepaintItem(index);
    }
    ResumeDrawing();
    // The small preview's colour depends on the role, so it is painted again even though the
    // selected row is the same.
    if (PaintBoxGerberViewSmall)
        PaintBoxGerberViewSmall->update();
}

void TFormCAM350::DrawLayer2(int slot, int colorIndex) {
    // The drill is looked up by its entry name because its slot holds a path.
    const std::string& file = slot == kDrill ? drillName_ : slots_[static_cast<size_t>(slot)];
    if (file.empty() || !IsVisible(file))
        return;
    const int i = IndexOfFile(file);
    if (i < 0)
        return;
    TGerberView* v = entries_[static_cast<size_t>(i)].preview.get();
    // The view gets a bare pointer; the entry goes on owning the preview and must remove it from
    // the view before destroying it.
    if (v && v->loaded && PaintView)
        PaintView->Add2Draw(v, colorIndex);
}

// Covers the visible, loaded layers only. With none it returns false and leaves d all zero.
bool TFormCAM350::get_dimensions(DRAW_DIMENSIONS& d) const {
    d = {};
    bool any = false;
    for (const Entry& e : entries_)
        if (e.preview && e.preview->loaded && IsVisible(e.file))
            meridal::UnionDimensions(d, e.preview->Extents(), any);
    return any;
}

void TFormCAM350::RedrawAll() {
    if (drawDisabled_ > 0) {
        ++redrawRequests_;
        return;
    }
    if (PaintView) {
        PaintView->ClearDraw();
        DrawLayer2(kBottom, 1);
        DrawLayer2(kTop, 0);
        DrawLayer2(kMech, 2);
        DrawLayer2(kBottomStencil, 5);
        DrawLayer2(kTopStencil, 4);
        if (!drillName_.empty())
            DrawLayer2(kDrill, drillSide_);
        // PanToFit is called only when the number of drawn layers changed. Exchanging one layer
        // for another keeps the count and takes the plain Redraw.
        if (PaintView->Count() == lastDrawnCount_)
            PaintView->Redraw();
        else
            PaintView->PanToFit();
        lastDrawnCount_ = PaintView->Count();
    }
    DRAW_DIMENSIONS d;
    get_dimensions(d);
    // Extents are in hundredths of an inch: a span of 400 gives 4.000 inches.
    const double w = (d.maxX - d.minX) / 100, h = (d.maxY - d.minY) / 100;
    // A board must be smaller than the desk and not empty in both directions; otherwise the size
    // is shown with an exclamation mark, as it is when no layer is visible.
    if (w < GetDeskWidth() && h < GetDeskHeight() && w > 0.00001 && h > 0.00001)
        LabelBordSize->setText(QString::asprintf("size: %.3f\" x %.3f\"", w, h));
    else
        LabelBordSize->setText(QString::asprintf("size: %.3f\" x %.3f\" !", std::fabs(w), std::fabs(h)));
}

void TFormCAM350::UpdateImportButton() {
    // The drill is not counted, so drill data alone does not enable the button.
    const bool any = !slots_[kTop].empty() || !slots_[kBottom].empty() || !slots_[kMech].empty() ||
                     !slots_[kTopStencil].empty() || !slots_[kBottomStencil].empty();
    TntSpeedButtonExport->setEnabled(any);
}

void TFormCAM350::ListBoxLayersClick() {
    const int i = ListBoxLayers->currentRow();
    if (i < 0 || i >= EntryCount()) {
        LabelInfo->clear();
        LabelInfo2->clear();
        TntLabelFileName->clear();
    } else {
        const Entry& e = entries_[static_cast<size_t>(i)];
        std::string info;
        if (e.preview)
            e.preview->get_info(info);
        LabelInfo2->setText(QString::fromLocal8Bit(info.c_str()));
        TntLabelFileName->setText(GetTranslateString("[S728]", "Layer: ") +
                                  QString::fromLocal8Bit(e.name.c_str()));
        if (!e.preview || !e.preview->loaded) {
            LabelInfo->setText(GetTranslateString("[S729]", "no gerber data"));
        } else {
            const DRAW_DIMENSIONS d = e.preview->Extents();
            // Uses the layer's own resolution, with 100 units to the inch when it has none. A span
            // of 2540 at a resolution of 1000 is 2.540 inches.
            const double scale = e.preview->resolution > 0 ? e.preview->resolution : 100.0;
            LabelInfo->setText(QString::asprintf("%.3f\" x %.3f\"", (d.maxX - d.minX) / scale,
                                                 (d.maxY - d.minY) / scale));
        }
    }
    // lastSmall_ is the row the small preview last painted, so selecting the same row again costs
    // no repaint.
    if (i != lastSmall_ && PaintBoxGerberViewSmall)
        PaintBoxGerberViewSmall->update();
}

// Takes the last column whose left edge is not beyond x, so a caption and the gap after it belong
// to the check before them. With edges 191 and 232 for columns 4 and 5, x = 200 gives 4; left of
// the first edge the result is -1.
int TFormCAM350::ColumnAt(int x) const {
    int column = -1;
    for (int c = 0; c < 6; ++c)
        if (x >= columnEdges[static_cast<size_t>(c)])
            column = c;
    return column;
}

void TFormCAM350::ListBoxLayersMouseDown(int x) {
    // Relies on eventFilter having made the clicked row current.
    const int i = ListBoxLayers->currentRow();
    if (i < 0)
        return;
    const int column = ColumnAt(x);
    // Column 5 holds the name; a click there selects the row and changes no role.
    if (column >= 0 && column <= 4)
        SetStatus(i, column);
    UpdateImportButton();
}

bool TFormCAM350::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBoxLayers->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (QListWidgetItem* item = ListBoxLayers->itemAt(me->position().toPoint())) {
            // The press is consumed below and never reaches the list, so the row has to be
            // selected here, before the column is acted on.
            ListBoxLayers->setCurrentItem(item);
            ListBoxLayersMouseDown(me->position().toPoint().x());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormCAM350::PaintSmallPreview(QImage& image) {
    image.fill(FromTColor(color_map[0].color));
    const int i = ListBoxLayers->currentRow();
    // Recorded even when nothing can be drawn, so that ListBoxLayersClick compares with what is
    // really on screen.
    lastSmall_ = i;
    if (i < 0 || i >= EntryCount())
        return;
    Entry& e = entries_[static_cast<size_t>(i)];
    // Loads the preview of a layer without a role on its first painting. The layer does not become
    // visible in the large view by this.
    if (!e.preview)
        LoadPreview(e);
    if (!e.preview->loaded)
        return;
    // Top, Bottom and Mech layers use the colour of their role in the large view; stencils, drill
    // data and layers without a role use 3.
    int color = 3;
    if (!e.drill) {
        if (slots_[kTop] == e.file)
            color = 0;
        else if (slots_[kBottom] == e.file)
            color = 1;
        else if (slots_[kMech] == e.file)
            color = 2;
    }
    TCanvas canvas(&image);
    e.preview->DrawGerber(&canvas, image.width(), image.height(), color, nullptr, smallDrawFlags_);
}

// Rebuilds the preview of the slot's file, so that it is read with the current mirror_. The caller
// redraws.
void TFormCAM350::RefreshStatus(int slot) {
    const std::string file = slot == kDrill ? drillName_ : slots_[static_cast<size_t>(slot)];
    const int i = IndexOfFile(file);
    if (i < 0)
        return;
    Entry& e = entries_[static_cast<size_t>(i)];
    // Has to come before the reset, or the view would keep a pointer to a destroyed preview.
    if (PaintView)
        PaintView->remove_mGerberView(e.preview.get());
    e.preview.reset();
    if (e.drill) {
        // Loaded directly, because VisibleLayer would bring back a drill the user has hidden.
        LoadPreview(e);
    } else {
        VisibleLayer(file);
    }
}

void TFormCAM350::InvertedXY() {
    // InvertedX gives bit 0 and InvertedY bit 1, so both boxes checked make 3. It is set before
    // the reloads below, which read it.
    mirror_ = static_cast<uint8_t>((TntCheckBoxInvertedX->isChecked() ? 1 : 0) |
                                   (TntCheckBoxInvertedY->isChecked() ? 2 : 0));
    bool any = false;
    // Marks the entries the slots have covered, so that the second loop does not read their files
    // again.
    std::vector<bool> reloaded(entries_.size(), false);
    for (int slot : {kTop, kBottom, kMech, kMech2, kTopStencil, kBottomStencil, kDrill}) {
        const std::string& file = slot == kDrill ? drillName_ : slots_[static_cast<size_t>(slot)];
        const int i = IndexOfFile(file);
        if (!file.empty() && i >= 0) {
            RefreshStatus(slot);
            reloaded[static_cast<size_t>(i)] = true;
            any = true;
        }
    }
    // A layer without a role may hold a preview too (the small preview loaded
    // it): kept unmirrored, it would lie beside the mirrored board once given
    // a role, since a role reuses the preview it finds.
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (reloaded[i] || !e.preview)
            continue;
        if (PaintView)
            PaintView->remove_mGerberView(e.preview.get());
        LoadPreview(e);
    }
    if (any)
        RedrawAll();
    if (PaintBoxGerberViewSmall)
        PaintBoxGerberViewSmall->update();
    UpdateImportButton();
}

// Shows the file's time in UTC as day-month-year. Both labels are emptied when the file does not
// exist.
void TFormCAM350::SetSelectedFileName(const std::string& path) {
    const QList<QLabel*> panels = StatusBar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (panels.size() < 2)
        return;
    const QFileInfo info(QString::fromLocal8Bit(path.c_str()));
    if (!info.exists()) {
        panels[0]->clear();
        panels[1]->clear();
        return;
    }
    const QDateTime t = info.lastModified().toUTC();
    panels[0]->setText(QString::asprintf("%02i-%02i-%04i %02i:%02i:%02i", t.date().day(), t.date().month(),
                                         t.date().year(), t.time().hour(), t.time().minute(),
                                         t.time().second()));
    // Rounds up to whole KB: 1 byte shows as 1 KB and 1025 bytes as 2 KB.
    panels[1]->setText(QString::asprintf("%lli KB", static_cast<long long>((info.size() + 1023) / 1024)));
}

void TFormCAM350::TntSpeedButtonExportClick() {
    int counted = 0;
    for (int slot : {kTop, kBottom, kMech, kTopStencil, kBottomStencil}) {
        std::string& s = slots_[static_cast<size_t>(slot)];
        if (s.empty())
            continue;
        // Slots hold file names the converter made; each stays a plain name
        // of the import folder.
        s = import_.PathOf(s);
        if (!s.empty())
            ++counted;
    }
    // A drill the user has hidden is not imported: its slot is emptied, and Result then reports no
    // drill.
    if (drillMade_ && DrillVisible())
        ++counted;
    else
        slots_[kDrill].clear();
    if (counted == 0)
        return;
    LoadConfigProfiles(ComboBoxConfigProfiles, "Default.mpf");
    accepted_ = true;
    accept();
}

// Meant to be read after an accepted dialog, when the role slots hold paths. The drill side is
// filled in even without a drill, so drillOption has to be tested first.
void TFormCAM350::Result(meridal::ImportLayerFiles& out) const {
    out.top = slots_[kTop];
    out.bottom = slots_[kBottom];
    out.mech1 = slots_[kMech];
    out.mech2 = slots_[kMech2];
    out.drill = slots_[kDrill];
    out.drillOption = drillMade_ && !slots_[kDrill].empty();
    out.drillLayer = drillSide_;
    out.stencilTop = slots_[kTopStencil];
    out.stencilBottom = slots_[kBottomStencil];
    out.mirror = mirror_;
}

// Returns true when the user chose Import; otherwise out is not touched. Only one such dialog
// stays open.
bool ShowFormCAM350(QWidget* owner, const std::string& exportPath, meridal::ImportLayerFiles& out) {
    if (g_form) {
        TFormCAM350* old = g_form;
        // Cleared first so that GetFormCAM350 no longer returns the dialog being closed. That
        // dialog is deleted by the call that created it, once its own exec returns.
        g_form = nullptr;
        old->reject();
    }
    SetPopUpWindowCountPP();
    auto* form = new TFormCAM350(owner, exportPath);
    g_form = form;
    form->exec();
    const bool accepted = form->Accepted();
    if (accepted)
        form->Result(out);
    g_form = nullptr;
    delete form;
    SetPopUpWindowCountMM();
    return accepted;
}

// The pointer is borrowed and is null while no dialog is open; it must not be kept past the
// dialog's end.
TFormCAM350* GetFormCAM350() {
    return g_form;
}

namespace meridal {

// Lets the import commands open the dialog through a hook, without depending on this class. It has
// to run before the first such command.
void InstallCam350Dialog() {
    GetImportCommandHooks().cam350Dialog = [](const std::string& path, ImportLayerFiles& out) {
        return ShowFormCAM350(MainWindowWidget(), path, out);
    };
}

} // namespace meridal
