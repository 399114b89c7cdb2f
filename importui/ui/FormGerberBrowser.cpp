/*
 * Lets the user pick a folder, give its files their layer roles, check them in a preview and start
 * the import. The decisions lie with GerberBrowserModel: the form passes clicks to it and copies
 * its state back into the widgets through RefreshFiles, RefreshLayers and RedrawAll. A 50 ms timer
 * does postponed work, such as listing a folder picked in the path box. Events keep running while
 * a profile is applied, so model_.applying makes the event filter, the timer and closing hold
 * back. RunGerberBrowser shows the form modally and hands the result to its caller.
 */
#include "importui/ui/FormGerberBrowser.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/IconCache.h"
#include "foundation/PhysicalMemory.h"
#include "foundation/Settings.h"
#include "foundation/Translate.h"
#include "foundation/ui/ConfigProfileCombo.h"
#include "foundation/ui/FolderDialogs.h"
#include "foundation/ui/TextViewer.h"
#include "gerber/CNCGerber.h"
#include "importui/ui/FolderFilesModel.h"
#include "importui/ui/FormGerberImportProfile.h"
#include "importui/ui/FormPaintView.h"
#include "importui/ui/PathBoxKeys.h"
#include "desk/Canvas.h"
#include "desk/ViewModes.h"
#include "settings/SettingsGlobals.h"
#include "appcore/Priority.h"
#include "output/ExportSettings.h"
#include "platform/Clock.h"
#include "project/ImportCommands.h"
#include "project/ImportRoles.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "foundation/ui/TranslateControls.h"

namespace {

using meridal::FolderFileList;
using meridal::GerberBrowserModel;

constexpr int kStatusWidths[7] = {420, 130, 64, 110, 210, 230, 500};
constexpr int kColumnWidths[4] = {250, 142, 80, 40};

// Only '/' counts as a separator. "jobs/top.gbr" gives "top.gbr", a path without a slash comes
// back whole, and one that ends in a slash gives an empty name.
std::string NameOnly(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names a layer row shows for the roles a file holds.
std::string RoleText(const GerberBrowserModel& m, int slot) {
    std::string text;
    int mechPosition = 0;
    // Numbers the occupied mechanical places from 1 and skips the free ones. If the places hold
    // -1, 4 and 7, slot 7 gets position 2. The test for >= 0 also keeps a slot of -1 from matching
    // a free place.
    for (int i = 0, n = 0; i < meridal::kBrowserMechs; ++i)
        if (m.Roles().mech[size_t(i)] >= 0) {
            ++n;
            if (m.Roles().mech[size_t(i)] == slot)
                mechPosition = n;
        }
    for (int code : m.RoleCodesOf(slot)) {
        std::string name;
        switch (code) {
        case meridal::kRoleTop:
            name = "Top";
            break;
        case meridal::kRoleBottom:
            name = "Bottom";
            break;
        case meridal::kRoleMechanical:
            name = meridal::MechanicalLabel(mechPosition, m.Roles().mechCount);
            break;
        case meridal::kRoleStencilTop:
            name = "Stencil Top";
            break;
        case meridal::kRoleStencilBottom:
            name = "Stencil Bottom";
            break;
        case meridal::kRoleDrill:
            name = m.Roles().drillSide ? "Drill Bottom" : "Drill Top";
            break;
        case meridal::kRolePlacementList:
            name = "PnP";
            break;
        // Any code not handled above is taken for an info slot and named by InfoSlotName.
        default:
            name = meridal::InfoSlotName(meridal::InfoSlotOfRole(code));
            break;
        }
        // The separator goes in front of every name but the first, so two roles read "Top, Stencil
        // Top".
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace

// Paints the layer rows with their role boxes and keeps each row's hot
// spots; a left press on the selected row goes to the form.
class GerberLayerRowDelegate : public QStyledItemDelegate {
public:
    explicit GerberLayerRowDelegate(TFormGerberBrowser* form)
        : QStyledItemDelegate(form), form_(form) {}

    // The height is fixed whatever the font, which suits the list's uniform item sizes. The width
    // comes from the item text that RefreshLayerTexts sets.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Everything painted comes from the model's row description, not from the item's text. x
        // runs from left to right through the boxes, the icons and the file name, and each part
        // moves it on by the width it takes.
        const int row = index.row();
        const meridal::LayerRow item = form_->model_.RowOf(row);
        const QRect r = option.rect;
        const bool selected = row == form_->model_.SelectedLayer();
        p->save();
        p->fillRect(r, selected ? TColorToQColor(kSelectedColour) : option.palette.base().color());
        p->setPen(selected ? QColor(Qt::yellow) : QColor(Qt::black));
        const QFontMetrics fm(option.font);
        std::vector<int> edges;
        int x = r.left() + 2;
        // edges receives the left edge of each box and, after the loop, the end of the last one.
        // From x = 2, a box without text or mark ends at 2 + 13 + 2 = 17. A text 30 pixels wide
        // adds 36, which makes it 53, and a mark adds 18 more.
        for (const meridal::LayerRowBox& box : item.boxes) {
            edges.push_back(x);
            // A drill keeps the places of the boxes it has no use for.
            const QString text =
                QString::fromStdString(box.shown || box.mark >= 0 ? box.text : "Mech");
            const int textWidth = text.isEmpty() ? 0 : fm.horizontalAdvance(text) + 6;
            if (box.shown) {
                DrawCheck(p, QRect(x, r.top() + (r.height() - kBox) / 2, kBox, kBox), box.ticked,
                          selected);
                if (!text.isEmpty())
                    p->drawText(QRect(x + kBox + 2, r.top(), textWidth, r.height()),
                                Qt::AlignLeft | Qt::AlignVCenter, text);
            }
            x += kBox + 2 + textWidth;
            // The 18 pixels are taken even when the box is not shown, so the boxes to the right of
            // it stay in line with those of the other rows.
            if (box.mark >= 0) {
                if (box.shown)
                    DrawRoleIcon(p, QRect(x, r.top() + 5, 12, 12), box.mark == 0 ? 4 : 5,
                                 box.mark == 0 ? "T" : "B");
                x += 18;
            }
        }
        edges.push_back(x);
        if (item.kindIcon >= 0) {
            DrawRoleIcon(p, QRect(x, r.top() + 3, 16, 16), 3, item.kindIcon == 6 ? "G" : "D");
            x += 20;
        }
        if (item.warning) {
            p->fillRect(QRect(x, r.top() + 3, 16, 16), QColor(255, 200, 0));
            p->setPen(Qt::black);
            p->drawText(QRect(x, r.top() + 3, 16, 16), Qt::AlignCenter, "!");
            p->setPen(selected ? QColor(Qt::yellow) : QColor(Qt::black));
            x += 20;
        }
        if (item.roleIcon >= 0) {
            DrawRoleIcon(p, QRect(x, r.top() + 3, 16, 16), RoleColour(item.roleIcon), "");
            x += 20;
        }
        p->setPen(selected ? QColor(Qt::yellow) : QColor(Qt::black));
        // In a row too narrow for the name the width would turn negative, so it stops at 0.
        p->drawText(QRect(x + 2, r.top(), std::max(0, r.right() - x - 2), r.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.name));
        p->restore();
        // Painting is what fills the hot spots, so a row that has not been painted yet has none.
        // The edges are in viewport coordinates, the same as the mouse position that editorEvent
        // passes on.
        form_->hotSpots_[row] = std::move(edges);
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Returning true ends the handling of the press. For a row that is not selected yet
        // ListBoxNamesMouseDown returns false, and the press goes on to the list and selects the
        // row. It therefore takes a second press to change a role.
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                form_->ListBoxNamesMouseDown(index.row(), int(mouse->position().x())))
                return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    static constexpr int kRowHeight = 22;
    static constexpr int kBox = 13;
    // In that byte order the value is blue 243, green 118 and red 86.
    static constexpr uint32_t kSelectedColour = 15955542; // 0x00BBGGRR

    // The preview colour a role icon stands for.
    static int RoleColour(int icon) {
        // The fixed roles have icon numbers that differ from their colour numbers, and icons 3 and
        // 20 share colour 3. Other numbers pass through unchanged: icon 12 is colour 12 and
        // belongs to info slot 3.
        switch (icon) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 5:
            return 2;
        case 7:
            return 4;
        case 3:
        case 20:
            return 3;
        default:
            return icon; // info slot n: icon and colour n + 9
        }
    }
    static void DrawRoleIcon(QPainter* p, const QRect& r, int colorIndex, const char* letter) {
        // The pen is saved here and put back at the end, because paint goes on to write text in
        // the row's colour. letter must not be null; an empty string draws the square alone.
        const QPen pen = p->pen();
        p->fillRect(r, TColorToQColor(meridal::PreviewLayerColor(colorIndex)));
        p->setPen(Qt::gray);
        // drawRect puts its right and bottom lines one pixel beyond the rectangle, so it is shrunk
        // by one to keep the frame inside r. DrawCheck does the same.
        p->drawRect(r.adjusted(0, 0, -1, -1));
        if (*letter) {
            p->setPen(Qt::white);
            p->drawText(r, Qt::AlignCenter, letter);
        }
        p->setPen(pen);
    }
    static void DrawCheck(QPainter* p, const QRect& r, bool ticked, bool selected) {
        const QPen pen = p->pen();
        p->fillRect(r, Qt::white);
        p->setPen(selected ? QColor(Qt::yellow) : QColor(Qt::darkGray));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        if (ticked) {
            p->setPen(QPen(Qt::black, 2));
            // Two strokes form the tick. In a 13 pixel box at 0,0 they run from (3,6) to (5,9) and
            // on to (10,3).
            p->drawLine(r.left() + 3, r.center().y(), r.center().x() - 1, r.bottom() - 3);
            p->drawLine(r.center().x() - 1, r.bottom() - 3, r.right() - 2, r.top() + 3);
        }
        p->setPen(pen);
    }

    TFormGerberBrowser* form_;
};

namespace {

// The small preview: paints what the form draws into an image.
class SmallPreviewBox : public QWidget {
public:
    explicit SmallPreviewBox(TFormGerberBrowser* form, QWidget* parent)
        : QWidget(parent), form_(form) {
        setObjectName("PaintBoxGerberViewSmall");
        // With this attribute Qt does not erase the background, so each paint has to cover the
        // whole widget. The image does so, as the form fills it with the desk colour first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // A widget without an area gives a null image, which PaintBoxGerberViewSmallPaint returns
        // from at once.
        QImage image(size(), QImage::Format_RGB32);
        form_->PaintBoxGerberViewSmallPaint(image);
        QPainter(this).drawImage(0, 0, image);
    }

private:
    TFormGerberBrowser* form_;
};

} // namespace

TFormGerberBrowser::TFormGerberBrowser(QWidget* owner, int mode) : QDialog(owner), model_(mode) {
    setWindowTitle("Gerber & Drill Import");
    setObjectName("FormGerberBrowser");
    // The layers the browser writes (edited layers, merged mechanical files)
    // are imported again; the user's export scale and origin would move them.
    savedScale_[0] = GerberExport_ScaleX;
    savedScale_[1] = GerberExport_ScaleY;
    savedOrigin_[0] = GerberExport_OriginX;
    savedOrigin_[1] = GerberExport_OriginY;
    GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
    GerberExport_OriginX = GerberExport_OriginY = 0.0;
    // The controls come first: the settings, callbacks and folder listing below all reach into
    // widgets that BuildControls makes.
    BuildControls();
    model_.centre = fCenterObjectAfterImport;
    CheckBoxCenter->setChecked(fCenterObjectAfterImport);
    // The import goes to the origin only while the origin is shown on the
    // desk; laser work always starts there, so the box has no say then.
    if (!fShowOrigin)
        fMoveImportToOrigin = false;
    CheckBoxUseOrigin->setChecked(fMoveImportToOrigin);
    CheckBoxUseOrigin->setEnabled(fShowOrigin != 0);
    // The hook may be unset, and that counts as not being in laser mode.
    const auto& laser = meridal::GetImportCommandHooks().isLaserMode;
    CheckBoxUseOrigin->setVisible(!(laser && laser()));
    CheckBoxWizard->setChecked(fUseImportWizard);
    // These callbacks capture the form. The model calls them when its state changes, so that it
    // needs no knowledge of the widgets. The destructor takes changed and forgetView away again.
    model_.changed = [this] { RedrawAll(); };
    model_.forgetView = [this](TGerberView* v) {
        if (FormPaintView)
            FormPaintView->remove_mGerberView(v);
    };
    model_.selectRow = [this](int row) {
        ListBoxFiles->selectRow(row);
        SetSelectedFileName();
    };
    model_.beep = [] { __MessageBeep(0); };
    meridal::LogPhysicalMemory();
    FillGerberImportProfiles(szLastGerberImportProfile);
    // Where the last import came from, or the folder a converter wrote.
    std::string folder = szGerberBrowserPath;
    // Remembered for FormClose, which does not store a preset folder as the user's last one.
    if (fGerberBrowserPreset) {
        odbPreset_ = true;
    }
    if (folder.empty())
        folder = szProjectFolder;
    for (const std::string& item : meridal::LoadGerberFolderPath(meridal::GerberFolderHistoryFile()))
        ComboBoxPath->addItem(QString::fromStdString(item));
    FillConfigProfiles(ComboBoxConfigProfiles, szCurrentConfigProfile);
    ListFolder(folder);
    // Window bounds and the file panel's width.
    const int w = GetInt_INI("GerberViewImport", "Width", 1200);
    const int h = GetInt_INI("GerberViewImport", "Height", 760);
    resize(std::clamp(w, 400, 8000), std::clamp(h, 300, 8000));
    // The splitter gets its real width first: sizes given against the whole
    // window would be scaled down to it, and the file panel would come back
    // a little narrower at every opening.
    if (layout())
        layout()->activate();
    const int files = GetInt_INI("GerberView", "PFilesWidth", 560);
    // With a splitter 1180 wide, a handle of 5 and a file panel of 560, the right side gets 615.
    // Neither side gets less than 100.
    splitter_->setSizes({std::max(files, 100),
                         std::max(splitter_->width() - splitter_->handleWidth() - files, 100)});
    // Kept as the last accepted sizes, which Splitter1Moved returns to when it refuses a width.
    splitterSizes_ = splitter_->sizes();
    // The preview panel's height as the user left it.
    const int view = GetInt_INI("GerberView", "PFilesHeight", 0);
    // The stored value is the height of the lower panel, so the upper one gets what is left of the
    // column. A stored height of 0, the default, leaves the division to the layout.
    const int column = splitter_->height() - splitterView_->handleWidth();
    if (view > 0 && column > 0)
        splitterView_->setSizes({std::max(column - view, 100), std::max(view, 100)});
    // Read under the same keys that FormClose writes, "col[0]" to "col[3]". The clamp to 40..2000
    // keeps a column usable whatever the settings hold.
    for (int c = 0; c < 4; ++c) {
        const std::string key = "col[" + std::to_string(c) + "]";
        ListBoxFiles->setColumnWidth(c, std::clamp(GetInt_INI("GerberView", key.c_str(),
                                                              kColumnWidths[c]),
                                                   40, 2000));
    }
    UpdateButtonStatus();
    ListBoxFiles->setFocus();
    // Started after the folder has been listed. If bit 0 of mode is set, the first tick applies
    // the selected import profile.
    Timer1->start();
    TranslateControls(this, true);
}

TFormGerberBrowser::~TFormGerberBrowser() {
    // Does nothing if FormClose has already run. It covers a form that is destroyed without being
    // closed.
    RestoreExportSettings();
    // model_ is a member and is destroyed after this body. Without its callbacks it cannot call
    // into a form that is already being taken down.
    model_.changed = nullptr;
    model_.forgetView = nullptr;
    // Takes the model's views out of the preview while model_ still exists.
    if (FormPaintView)
        FormPaintView->ClearDraw();
}

void TFormGerberBrowser::BuildControls() {
    auto* root = new QVBoxLayout(this);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("Splitter1");
    splitter_->setOpaqueResize(true);
    root->addWidget(splitter_, 1);
    connect(splitter_, &QSplitter::splitterMoved, this, [this](int, int) { Splitter1Moved(); });

    auto* files = new QWidget(splitter_);
    auto* fl = new QVBoxLayout(files);
    auto* pathRow = new QHBoxLayout;
    ComboBoxPath = new QComboBox(files);
    ComboBoxPath->setObjectName("ComboBoxPath");
    ComboBoxPath->setEditable(true);
    ComboBoxPath->setInsertPolicy(QComboBox::NoInsert);
    meridal::WatchPathBoxKeys(ComboBoxPath, this);
    pathRow->addWidget(ComboBoxPath, 1);
    // The member function pointer f is captured by value, because the connection outlives this
    // call. The button starts as a child of the form and is placed by the layout it is added to
    // later.
    auto tool = [&](const char* name, const char* text, void (TFormGerberBrowser::*f)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        connect(b, &QToolButton::clicked, this, [this, f] { (this->*f)(); });
        return b;
    };
    TntSpeedButtonSelectFolder =
        tool("TntSpeedButtonSelectFolder", "Select", &TFormGerberBrowser::TntSpeedButtonSelectFolderClick);
    TntSpeedButtonFolderBack =
        tool("TntSpeedButtonFolderBack", "Back", &TFormGerberBrowser::TntSpeedButtonFolderBackClick);
    TntSpeedButtonRefresh =
        tool("TntSpeedButtonRefresh", "Refresh", &TFormGerberBrowser::TntSpeedButtonRefreshClick);
    pathRow->addWidget(TntSpeedButtonSelectFolder);
    pathRow->addWidget(TntSpeedButtonFolderBack);
    pathRow->addWidget(TntSpeedButtonRefresh);
    fl->addLayout(pathRow);
    // The choice is only noted here; Timer1Timer lists the folder at its next tick, outside the
    // combo box's own signal. A choice made while a listing is busy is dropped.
    connect(ComboBoxPath, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (!model_.Folder().busy)
            pendingFolder_ = true;
    });

    ListBoxFiles = new QTableView(files);
    ListBoxFiles->setObjectName("ListBoxFiles");
    filesModel_ = new FolderFilesModel(model_.Folder(), ListBoxFiles);
    ListBoxFiles->setModel(filesModel_);
    ListBoxFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListBoxFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBoxFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBoxFiles->verticalHeader()->setVisible(false);
    ListBoxFiles->verticalHeader()->setDefaultSectionSize(22);
    ListBoxFiles->horizontalHeader()->setSectionsClickable(true);
    ListBoxFiles->horizontalHeader()->setSortIndicatorShown(true);
    ListBoxFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    ListBoxFiles->installEventFilter(this);
    // The folder list does the sorting itself and keeps the column and direction. RefreshFiles
    // then shows the new order and moves the sort indicator.
    connect(ListBoxFiles->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int k) {
        model_.Folder().HeaderClick(k);
        RefreshFiles();
    });
    connect(ListBoxFiles, &QTableView::clicked, this,
            [this](const QModelIndex& i) { ListBoxFilesClick(i.row(), false); });
    // Qt sends clicked for the first click of a double click, so a row is handled with open =
    // false before it arrives here with open = true.
    connect(ListBoxFiles, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { ListBoxFilesClick(i.row(), true); });
    fl->addWidget(ListBoxFiles, 1);

    auto* right = new QSplitter(Qt::Vertical, splitter_);
    splitterView_ = right;
    auto* layers = new QWidget(right);
    auto* ll = new QVBoxLayout(layers);
    ll->addWidget(meridal::WithName(new QLabel("Layers:", layers), "TntLabelLayers"));
    ListBoxLayers = new QListWidget(layers);
    ListBoxLayers->setObjectName("ListBoxLayers");
    ListBoxLayers->setContextMenuPolicy(Qt::CustomContextMenu);
    ListBoxLayers->setItemDelegate(new GerberLayerRowDelegate(this));
    ListBoxLayers->setUniformItemSizes(true);
    // The comparison makes this run only when the row differs from the model's own selection. The
    // whole list is repainted at the end, as the delegate takes the highlight from the model and
    // both the old and the new row change.
    connect(ListBoxLayers, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != model_.SelectedLayer()) {
            model_.SelectLayer(row);
            model_.LayerListClick();
            RedrawAll();
            UpdateGerberInfo();
            PaintBoxGerberViewSmall->update();
            ListBoxLayers->viewport()->update();
        }
    });
    connect(ListBoxLayers, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        model_.LayerListDoubleClick();
        RefreshLayers();
    });
    ll->addWidget(ListBoxLayers, 1);
    auto* infoRow = new QHBoxLayout;
    auto* smallColumn = new QVBoxLayout;
    LabelSmall = new QLabel(layers);
    LabelSmall->setObjectName("LabelSmall");
    smallColumn->addWidget(LabelSmall);
    PaintBoxGerberViewSmall = new SmallPreviewBox(this, layers);
    PaintBoxGerberViewSmall->setFixedSize(160, 120);
    smallColumn->addWidget(PaintBoxGerberViewSmall);
    infoRow->addLayout(smallColumn);
    auto* labels = new QVBoxLayout;
    LabelGerberSize = new QLabel(layers);
    LabelGerberSize->setObjectName("LabelGerberSize");
    labels->addWidget(LabelGerberSize);
    LabelInfo = new QLabel(layers);
    LabelInfo->setObjectName("LabelInfo");
    labels->addWidget(LabelInfo);
    labels->addStretch(1);
    infoRow->addLayout(labels, 1);
    ll->addLayout(infoRow);
    PanelView = new QWidget(right);
    PanelView->setObjectName("PanelView");
    PanelView->setMinimumHeight(200);
    right->setStretchFactor(1, 3);

    // The "Layer" menu and the file commands.
    PopupMenuFiles = new QMenu(this);
    MenuLayer = PopupMenuFiles->addMenu("Layer");
    MenuLayer->setObjectName("Layer1");
    // The code is stored in the action as well as captured by its handler: TntPopupMenuFilesPopup
    // reads it back to decide which entries to tick.
    auto layer = [&](const char* name, const char* text, int code) {
        QAction* a = MenuLayer->addAction(text);
        a->setObjectName(name);
        a->setCheckable(true);
        a->setData(code);
        connect(a, &QAction::triggered, this, [this, code] { SetLayer(code); });
        return a;
    };
    layer("Top1", "Top", meridal::kRoleTop);
    layer("Bottom1", "Bottom", meridal::kRoleBottom);
    layer("Mechanical1", "Mechanical", meridal::kRoleMechanical);
    layer("StencilTop1", "Stencil Top", meridal::kRoleStencilTop);
    layer("StencilBottom1", "Stencil Bottom", meridal::kRoleStencilBottom);
    for (int n = 0; n < meridal::kBrowserInfos; ++n) {
        // Info slot 11 has no menu entry. Slot 12 lies outside the running numbers and has a code
        // of its own, while slot 3, for example, gets kCodeInfoFirst + 3 and the object name
        // "Info31".
        if (n == 11)
            continue;
        QAction* a = layer(("Info" + std::to_string(n) + "1").c_str(), meridal::InfoSlotName(n),
                           n == 12 ? meridal::kCodeInfo12 : meridal::kCodeInfoFirst + n);
        // The V-Cut layers are hidden on this form.
        a->setVisible(n != 9 && n != 10);
    }
    // Qt shows the doubled ampersand as a single one; a lone one would mark a keyboard shortcut.
    layer("PnP1", "Pick && Place", meridal::kRolePlacementList);
    MenuLayer->addSeparator();
    // Not checkable, because it is a command and not a role. The popup's tick loop skips it for
    // that reason.
    layer("Remove1", "Remove", meridal::kCodeRemove)->setCheckable(false);
    ConvertGerber2Drill1 = PopupMenuFiles->addAction("Convert Gerber to Drill");
    ConvertGerber2Drill1->setObjectName("ConvertGerber2Drill1");
    connect(ConvertGerber2Drill1, &QAction::triggered, this,
            [this] { ConvertGerber2Drill1Click(); });
    QAction* view1 = PopupMenuFiles->addAction("View file (internal viewer)");
    view1->setObjectName("Viewfileinternalviewer1");
    connect(view1, &QAction::triggered, this, [this] { Viewfileinternalviewer1Click(); });
    // No outside editor is started with a listed name: both show the file
    // in the program's own viewer.
    QAction* view2 = PopupMenuFiles->addAction("View file (notepad)");
    view2->setObjectName("Viewfilenotepad1");
    connect(view2, &QAction::triggered, this, [this] { Viewfileinternalviewer1Click(); });
    QAction* open = PopupMenuFiles->addAction("Open (explorer)");
    open->setObjectName("Openwith1");
    connect(open, &QAction::triggered, this, [this] { Openwith1Click(); });
    // Both lists share one menu, so its entries are brought up to date right before it opens.
    auto popup = [this](QWidget* w) {
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& p) {
            TntPopupMenuFilesPopup();
            PopupMenuFiles->popup(w->mapToGlobal(p));
        });
    };
    popup(ListBoxFiles);
    popup(ListBoxLayers);

    // Options, profiles and the buttons.
    auto* options = new QHBoxLayout;
    auto check = [&](const char* name, const char* text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(name);
        options->addWidget(c);
        return c;
    };
    CheckBoxMirrorY = check("CheckBoxMirrorY", "Mirror Y");
    CheckBoxMirrorX = check("CheckBoxMirrorX", "Mirror X");
    CheckBoxCenter = check("CheckBoxCenter", "Center");
    CheckBoxUseOrigin = check("CheckBoxUseOrigin", "Use Origin");
    CheckBoxWizard = check("CheckBoxWizard", "Enable Wizard");
    connect(CheckBoxMirrorX, &QCheckBox::toggled, this, [this] { InvertedXY(); });
    connect(CheckBoxMirrorY, &QCheckBox::toggled, this, [this] { InvertedXY(); });
    options->addSpacing(12);
    options->addWidget(meridal::WithName(new QLabel("CAD:", this), "TntLabelCAD"));
    ComboBoxGerberImportProfiles = new QComboBox(this);
    ComboBoxGerberImportProfiles->setObjectName("ComboBoxGerberImportProfiles");
    ComboBoxGerberImportProfiles->setMinimumWidth(160);
    connect(ComboBoxGerberImportProfiles, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { UpdateButtonStatus(); });
    options->addWidget(ComboBoxGerberImportProfiles);
    TntSpeedButtonApplyProfile =
        tool("TntSpeedButtonApplyProfile", "Apply", &TFormGerberBrowser::TntSpeedButtonApplyProfileClick);
    TntSpeedButtonSaveGerberImportProfile = tool("TntSpeedButtonSaveGerberImportProfile", "Setup",
                                                 &TFormGerberBrowser::TntSpeedButtonSaveGerberImportProfileClick);
    options->addWidget(TntSpeedButtonApplyProfile);
    options->addWidget(TntSpeedButtonSaveGerberImportProfile);
    options->addSpacing(12);
    options->addWidget(meridal::WithName(new QLabel("Profile:", this), "TntLabelProfile"));
    ComboBoxConfigProfiles = new QComboBox(this);
    ComboBoxConfigProfiles->setObjectName("ComboBoxConfigProfiles");
    ComboBoxConfigProfiles->setEditable(true);
    // Enter takes the typed text; it does not become an entry of the list.
    ComboBoxConfigProfiles->setInsertPolicy(QComboBox::NoInsert);
    options->addWidget(ComboBoxConfigProfiles);
    options->addStretch(1);
    LabelSize = new QLabel(this);
    LabelSize->setObjectName("LabelSize");
    options->addWidget(LabelSize);
    TntSpeedButtonExport = tool("TntSpeedButtonExport", "Import", &TFormGerberBrowser::TntSpeedButtonExportClick);
    options->addWidget(TntSpeedButtonExport);
    root->addLayout(options);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(StatusBar);
        label->setObjectName(QString("StatusPanel%1").arg(i));
        // A quarter of the listed width is only the minimum, for example 420 / 4 = 105 for panel
        // 0. That panel alone has a stretch factor and takes up the spare room for the file name.
        label->setMinimumWidth(kStatusWidths[i] / 4);
        if (i == 1 || i == 2)
            label->setAlignment(Qt::AlignCenter);
        StatusBar->addWidget(label, i == 0 ? 1 : 0);
    }
    root->addWidget(StatusBar);

    // The preview lays itself into the panel's own layout.
    FormPaintView = CreateFormPaintView(PanelView, StatusBar, 3);

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Installed on the application so that the form also sees events meant for its child widgets,
    // which applying a profile has to hold back. FormClose removes it.
    qApp->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Folder list

void TFormGerberBrowser::ListFolder(const std::string& folder) {
    // -2 matches no row, so the next press on a selected layer repaints the small preview before
    // it is evaluated.
    smallDrawn_ = -2;
    // The form takes no input while the model reads the folder. The widgets are brought up to date
    // only after that, when the folder, its rows and its layers belong together again.
    setEnabled(false);
    model_.ListFolder(folder);
    setEnabled(true);
    ShowFolder();
    RefreshFiles();
    RefreshLayers();
}

void TFormGerberBrowser::ShowFolder() {
    ComboBoxPath->setEditText(QString::fromStdString(model_.Folder().Folder()));
    TntSpeedButtonFolderBack->setEnabled(!model_.Folder().AtRoot());
    TntSpeedButtonFolderBack->setToolTip(
        model_.Folder().AtRoot() ? "Back" : QString::fromStdString(model_.Folder().Parent()));
}

void TFormGerberBrowser::RefreshFiles() {
    static_cast<FolderFilesModel*>(filesModel_)->Reset(ListBoxFiles);
}

// The panels are found by the object names BuildControls gives them, and the result is used
// without a null test. A change to those names has to be made in both places.
void TFormGerberBrowser::SetSelectedFileName() {
    const std::string& file = model_.SelectedFile();
    std::string time, size;
    FolderFileList::StatusTexts(file, time, size);
    auto panel = [this](int i) { return StatusBar->findChild<QLabel*>(QString("StatusPanel%1").arg(i)); };
    panel(0)->setText(QString::fromStdString(file));
    panel(1)->setText(QString::fromStdString(time));
    panel(2)->setText(QString::fromStdString(size));
}

void TFormGerberBrowser::ListBoxFilesClick(int row, bool open) {
    if (row < 0)
        return;
    // This has to be a copy: FileClick can change the folder, and the comparison below needs the
    // name from before the click.
    const std::string before = model_.Folder().Folder();
    model_.FileClick(row, open);
    if (model_.Folder().Folder() != before) {
        // A folder opened from the list: "Back" names its parent as well.
        ShowFolder();
        RefreshFiles();
    }
    SetSelectedFileName();
    RefreshLayers();
}

// Reached by Enter in the path box and from the timer after a choice in its list. An empty target
// means that the text leads nowhere, and the present folder stays.
void TFormGerberBrowser::ComboBoxPathKeyPress() {
    const std::string target =
        model_.Folder().PathBoxTarget(ComboBoxPath->currentText().toStdString());
    if (!target.empty())
        ListFolder(target);
}

void TFormGerberBrowser::TntSpeedButtonSelectFolderClick() {
    char chosen[1024] = {};
    if (SelectFolderDialog(this, "Select Folder ... ", model_.Folder().Folder().c_str(),
                                    chosen, sizeof chosen))
        ListFolder(chosen);
}

void TFormGerberBrowser::TntSpeedButtonFolderBackClick() {
    // The parent goes through the same check as typed text, so a folder that cannot be listed is
    // not opened.
    const std::string parent = model_.Folder().Parent();
    if (!parent.empty() && !model_.Folder().PathBoxTarget(parent).empty())
        ListFolder(parent);
}

void TFormGerberBrowser::TntSpeedButtonRefreshClick() {
    ListFolder(model_.Folder().Folder());
    if (FormPaintView)
        FormPaintView->SetSimpleFileName("");
}

void TFormGerberBrowser::Viewfileinternalviewer1Click() {
    if (!model_.SelectedFile().empty())
        ShowNotepad(this, model_.SelectedFile().c_str(), true);
}

void TFormGerberBrowser::Openwith1Click() {
    if (model_.SelectedFile().empty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(model_.SelectedFile())));
    raise();
}

// ---------------------------------------------------------------------------
// Layers

void TFormGerberBrowser::SetLayer(int code) {
    model_.SetLayer(code);
    RefreshLayers();
}

void TFormGerberBrowser::RefreshLayerTexts() {
    // Bounded by both counts, because the list widget and the model's layers can differ for a
    // moment. A file with two roles reads "board.gbr  [Top, Stencil Top]"; a file without a role
    // shows its name alone.
    for (int i = 0; i < ListBoxLayers->count() && i < int(model_.Layers().size()); ++i) {
        const std::string& file = model_.Layers()[size_t(i)];
        const std::string roles = RoleText(model_, model_.SlotOf(file));
        ListBoxLayers->item(i)->setText(
            QString::fromStdString(NameOnly(file) + (roles.empty() ? "" : "  [" + roles + "]")));
    }
}

void TFormGerberBrowser::RefreshLayers() {
    // Clearing, filling and selecting would otherwise run the currentRowChanged handler and write
    // half-finished states back into the model.
    const QSignalBlocker block(ListBoxLayers);
    // The items are rebuilt only when their number has changed; otherwise the existing ones get
    // new texts. The hot spots go with the items, as they belong to rows that no longer exist.
    if (ListBoxLayers->count() != int(model_.Layers().size())) {
        ListBoxLayers->clear();
        hotSpots_.clear();
        for (size_t i = 0; i < model_.Layers().size(); ++i)
            ListBoxLayers->addItem(QString());
    }
    RefreshLayerTexts();
    ListBoxLayers->setCurrentRow(model_.SelectedLayer());
    ListBoxLayers->viewport()->update();
    UpdateGerberInfo();
    UpdateButtonStatus();
    FileSelected();
    if (PaintBoxGerberViewSmall)
        PaintBoxGerberViewSmall->update();
}

std::vector<int> TFormGerberBrowser::HotSpots(int row) const {
    const auto it = hotSpots_.find(row);
    return it == hotSpots_.end() ? std::vector<int>() : it->second;
}

// Turns a press in the selected row into a role change. The hot spots from the last paint give the
// box under x, and RoleCodeForClick gives the code that box stands for. True means that the press
// is used up, false that the list should handle it as usual.
bool TFormGerberBrowser::ListBoxNamesMouseDown(int row, int x) {
    const int selected = model_.SelectedLayer();
    if (row < 0 || row != selected)
        return false;
    // repaint() paints at once, unlike update(), so the small preview of this file is drawn before
    // its row description is read and its role changed.
    if (selected != smallDrawn_)
        PaintBoxGerberViewSmall->repaint();
    const meridal::LayerRow item = model_.RowOf(selected);
    const int code = meridal::RoleCodeForClick(meridal::HotSpotAt(HotSpots(row), x), item.infoSlot);
    // A press that hits no box changes nothing but still counts as handled.
    if (code < 0)
        return true;
    model_.SetStatus(selected, code);
    // The press is still being delivered to the list: rows that went away
    // are taken out once it has been.
    if (ListBoxLayers->count() == int(model_.Layers().size()))
        RefreshLayers();
    else
        QMetaObject::invokeMethod(this, [this] { RefreshLayers(); }, Qt::QueuedConnection);
    RedrawAll();
    return true;
}

void TFormGerberBrowser::TntPopupMenuFilesPopup() {
    const int row = model_.Folder().selectedRow;
    // True only for an existing row that is a file; the viewer and explorer commands are disabled
    // for folders and for an empty selection.
    const bool file = row >= 0 && row < int(model_.Folder().Entries().size()) &&
                      !model_.Folder().IsFolderRow(row);
    for (const char* name : {"Viewfileinternalviewer1", "Viewfilenotepad1", "Openwith1"})
        for (QAction* a : PopupMenuFiles->actions())
            if (a->objectName() == name)
                a->setEnabled(file);
    const bool convertible = model_.ConvertVisible();
    ConvertGerber2Drill1->setVisible(convertible);
    ConvertGerber2Drill1->setEnabled(model_.ConvertEnabled());
    // Roles from the menu are for Gerber files; drills and lists take theirs
    // from the row's boxes.
    MenuLayer->menuAction()->setVisible(convertible);
    MenuLayer->menuAction()->setEnabled(model_.SelectedLayer() >= 0);
    const int selected = model_.SelectedLayer();
    // The roles are looked up by the file's slot, not by its row in the layer list. Without a
    // selection the list of codes is empty and every visible role loses its tick.
    const std::vector<int> codes =
        selected >= 0 ? model_.RoleCodesOf(model_.SlotOf(model_.Layers()[size_t(selected)]))
                      : std::vector<int>();
    for (QAction* a : MenuLayer->actions()) {
        if (!a->isCheckable() || !a->isVisible())
            continue; // the hidden V-Cut items keep their marks
        const int code = a->data().toInt();
        // setChecked does not send triggered, so ticking an entry here does not run SetLayer.
        a->setChecked(std::find(codes.begin(), codes.end(), code) != codes.end());
    }
}

// Puts the model's overlay list into the preview again. The view is fitted anew only when the
// number of files has changed: if three are shown and one gets another role, Redraw is enough,
// while a fourth one leads to PanToFit.
void TFormGerberBrowser::RedrawAll() {
    if (!FormPaintView)
        return;
    // Has to be read before ClearDraw empties the preview.
    const int before = FormPaintView->Count();
    FormPaintView->ClearDraw();
    for (const meridal::OverlayEntry& e : model_.OverlayList())
        FormPaintView->Add2Draw(model_.View(e.slot), e.colorIndex);
    if (FormPaintView->Count() == before)
        FormPaintView->Redraw();
    else
        FormPaintView->PanToFit();
    UpdateButtonStatus();
    FileSelected();
}

// Tells the preview which of its entries matches the selected layer, found by file name. -1 stands
// for no selection; the row is checked against the list before it is used.
void TFormGerberBrowser::FileSelected() {
    if (!FormPaintView)
        return;
    // The preview's region tool works on the file selected in the layer list.
    const int row = model_.SelectedLayer();
    const auto& layers = model_.Layers();
    const int index = row >= 0 && row < int(layers.size())
                          ? FormPaintView->GetFileIndex(layers[size_t(row)].c_str())
                          : -1;
    FormPaintView->SetSelectedGerberFileIndex(index);
}

void TFormGerberBrowser::UpdateButtonStatus() {
    // One call answers whether the import is allowed, what the label says and which colour it has,
    // so the button and the label agree with each other.
    const meridal::BoardSizeResult size = model_.BoardSize();
    TntSpeedButtonExport->setEnabled(size.importEnabled);
    if (LabelSize) {
        LabelSize->setText(QString::fromStdString(size.label));
        LabelSize->setStyleSheet(size.color == meridal::LabelColor::Red ? "color: red;"
                                                                         : "color: navy;");
    }
    TntSpeedButtonApplyProfile->setEnabled(ComboBoxGerberImportProfiles->currentIndex() >= 0);
}

// Without a selected layer, or when its view does not exist, both texts stay empty and the labels
// are cleared.
void TFormGerberBrowser::UpdateGerberInfo() {
    if (!LabelGerberSize)
        return;
    const int selected = model_.SelectedLayer();
    const TGerberView* v =
        selected >= 0 ? model_.View(model_.SlotOf(model_.Layers()[size_t(selected)])) : nullptr;
    std::string size, info;
    if (v) {
        size = meridal::PreviewSizeText(*v, GerberExtraBoarder, ModeUnits == 1);
        v->get_info(info);
    }
    LabelGerberSize->setText(QString::fromStdString(size));
    LabelInfo->setText(QString::fromStdString(info));
}

// Called from the preview box's paint event. It draws the selected layer's small preview into
// image, or the reason for a refusal, and sets the label and tooltip to match.
void TFormGerberBrowser::PaintBoxGerberViewSmallPaint(QImage& image) {
    if (image.isNull())
        return;
    int color = 0;
    TGerberView* v = model_.SmallPreview(&color);
    // Records the row this picture belongs to. ListBoxNamesMouseDown compares it with the
    // selection to see whether the preview is up to date.
    smallDrawn_ = model_.SelectedLayer();
    // A placement list the reader refused shows why, as the import would say it.
    const std::string refusal = v ? std::string() : model_.SmallPreviewRefusal();
    if (LabelSmall)
        LabelSmall->setText(v ? QString::fromStdString(NameOnly(v->fileName))
                            : refusal.empty()
                                ? QString()
                                : QString::fromStdString(NameOnly(model_.SelectedFile())));
    if (PaintBoxGerberViewSmall)
        PaintBoxGerberViewSmall->setToolTip(QString::fromStdString(refusal));
    {
        // The block ends the canvas before the text below opens a QPainter on the same image; Qt
        // allows only one active painter on an image at a time.
        TCanvas canvas(&image);
        canvas.FillRect(image.rect(), meridal::ColorByKey("Desktop"));
        if (v)
            v->DrawGerber(&canvas, image.width(), image.height(), color, nullptr, smallDrawFlags_);
    }
    if (!refusal.empty()) {
        QPainter p(&image);
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(TColorToQColor(meridal::ColorByKey("Drill")));
        p.drawText(image.rect().adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromStdString(refusal));
    }
}

void TFormGerberBrowser::InvertedXY() {
    // Bit 0 stands for Mirror Y and bit 1 for Mirror X, so both boxes together give 3. The model
    // is called only when the value differs from the one it has.
    const uint8_t mirror = uint8_t((CheckBoxMirrorY->isChecked() ? 1 : 0) |
                                   (CheckBoxMirrorX->isChecked() ? 2 : 0));
    if (mirror != model_.Mirror())
        model_.InvertedXY(mirror);
    RefreshLayers();
}

// ---------------------------------------------------------------------------
// Profiles

void TFormGerberBrowser::FillGerberImportProfiles(const std::string& select) {
    // Without the block, clear and the added items would run UpdateButtonStatus through the index
    // signal. It is called once at the end instead.
    const QSignalBlocker block(ComboBoxGerberImportProfiles);
    ComboBoxGerberImportProfiles->clear();
    const auto names = meridal::ListGerberImportProfiles(128);
    for (const std::string& n : names)
        ComboBoxGerberImportProfiles->addItem(QString::fromStdString(n));
    // The selection falls back in steps: the wanted name, then "Default", then the first profile.
    // With no profiles at all the index stays -1, which disables the Apply button.
    int index = ComboBoxGerberImportProfiles->findText(QString::fromStdString(select));
    if (index < 0)
        index = ComboBoxGerberImportProfiles->findText("Default");
    if (index < 0 && !names.empty())
        index = 0;
    ComboBoxGerberImportProfiles->setCurrentIndex(index);
    UpdateButtonStatus();
}

// Assigns roles to the listed files from the chosen profile. It returns early when nothing is
// chosen or the profile's file does not exist, before the cursor or any state has been changed. On
// the way out the name becomes the last used profile.
void TFormGerberBrowser::TntSpeedButtonApplyProfileClick() {
    if (ComboBoxGerberImportProfiles->currentIndex() < 0)
        return;
    const std::string name = ComboBoxGerberImportProfiles->currentText().toStdString().substr(0, 127);
    const std::string path = meridal::ProfilePath(name);
    if (path.empty() || IsFileNameExist(path.c_str()) != 1)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (FormPaintView)
        FormPaintView->SetSimpleFileName("");
    // Cleared first so that an Escape from an earlier run does not count for this one.
    escapeHeld_ = false;
    // The callback lets pending events run, so the window is repainted and eventFilter can see
    // Escape. It then reports whether the key is down. Other input to the form is held back by
    // eventFilter for as long as model_.applying is set.
    model_.ApplyProfile(path, [this] {
        QApplication::processEvents();
        return escapeHeld_;
    });
    std::snprintf(szLastGerberImportProfile, sizeof szLastGerberImportProfile, "%s", name.c_str());
    QApplication::restoreOverrideCursor();
    RefreshFiles();
    RefreshLayers();
}

void TFormGerberBrowser::TntSpeedButtonSaveGerberImportProfileClick() {
    // Deriving a profile from a half-finished assignment would record an intermediate state.
    if (model_.applying)
        return;
    meridal::GerberImportLists lists = model_.DeriveProfile();
    meridal::ShowFormGerberImportProfile(this, "", lists, &model_.Format());
    // The list is read again, as the dialog may have added or removed profiles.
    FillGerberImportProfiles(szLastGerberImportProfile);
}

// ---------------------------------------------------------------------------
// Timer, import, closing

void TFormGerberBrowser::Timer1Timer() {
    // The assignment lets events through between files; the timer's work
    // waits for its end.
    if (model_.closing || model_.applying)
        return;
    if (pendingFolder_) {
        // Cleared before the listing starts, so that a tick that arrives during it does not list
        // the folder a second time.
        pendingFolder_ = false;
        ComboBoxPathKeyPress();
    }
    // Second half of the search by typing: eventFilter passes the characters to the folder list
    // with their time, and this call gives the row to select, or a negative number when there is
    // none. The row is then treated like a single click.
    const int row = model_.Folder().DelayedFindFile(meridal::platform::NowMs());
    if (row >= 0) {
        ListBoxFiles->selectRow(row);
        ListBoxFilesClick(row, false);
    }
    // The preview window's region tool deleted records, or its undo brought
    // them back: the small preview draws the same records.
    if (FormPaintView && FormPaintView->NeedRedraw()) {
        FormPaintView->ClearNeedRedraw();
        PaintBoxGerberViewSmall->repaint();
    }
    if (model_.mode & 1) {
        // The bit is cleared before the profile is applied, so this happens once. A mode of 3
        // becomes 2, and later ticks pass over it.
        model_.mode &= ~1;
        TntSpeedButtonApplyProfileClick();
    }
}

void TFormGerberBrowser::ConvertGerber2Drill1Click() {
    if (model_.ConvertSelected())
        RefreshFiles();
}

// Hands the assignment to the model and closes the form when that succeeds. On failure the form
// stays open with the model's message, and the timer starts again.
void TFormGerberBrowser::TntSpeedButtonExportClick() {
    model_.centre = CheckBoxCenter->isChecked();
    // No tick should change the selection or the folder while the import reads them.
    Timer1->stop();
    std::string error;
    if (!model_.Import(&error)) {
        // Nothing was handed over; the user can mend the assignment.
        meridal::ProjectBox(error.c_str(), GetTranslateText("[S522]", "Meridal -> Import").c_str(),
                            meridal::kAskOk | meridal::kAskIconWarning);
        Timer1->start();
        return;
    }
    // Filled in after Import has built the result. The box can be edited, so this may be a typed
    // name that is not in its list.
    model_.Result().configProfile = ComboBoxConfigProfiles->currentText().toStdString();
    importRequested_ = model_.Result().importFlag;
    accept();
}

namespace {

// Names only the kinds of event that come from the user. Painting, timers and layout are not among
// them and go on while a profile is applied.
bool IsUserInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

} // namespace

// Sees the events of the whole application. While a profile is applied it tracks Escape and
// swallows input to the form. Otherwise it handles Enter in the path box and the keys of the file
// list. Returning true keeps an event from its target.
bool TFormGerberBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (model_.applying) {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                // Pressing sets the flag and releasing clears it; ApplyProfile's callback reads it
                // between files. The key is swallowed because QDialog would close the form on
                // Escape.
                escapeHeld_ = event->type() == QEvent::KeyPress;
                return true;
            }
        }
        // The assignment looks at the keyboard between files only for
        // Escape; a click or key meant for the browser itself would run its
        // handler in the middle of the assignment (another file selected,
        // Import pressed on half the roles). A dialog the assignment opens
        // is a window of its own and keeps its input.
        auto* w = qobject_cast<QWidget*>(watched);
        // isAncestorOf is true only within one window, so a button of this form is blocked while a
        // button in a dialog opened on top of it is not.
        if (w && IsUserInput(event->type()) && (w == this || isAncestorOf(w)))
            return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (meridal::IsPathBoxEnter(ComboBoxPath, watched, event)) {
            ComboBoxPathKeyPress();
            return true;
        }
        if (watched == ListBoxFiles) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Without a current row this passes -1, which ListBoxFilesClick ignores.
                ListBoxFilesClick(ListBoxFiles->currentIndex().row(), true);
                return true;
            }
            const QString text = key->text();
            // Takes printable ASCII, codes 32 to 126, as search text. Control characters, such as
            // those from Ctrl with a letter, fall through to the normal handling. The row found is
            // picked up by the timer.
            if (text.size() == 1 && text[0].unicode() >= 32 && text[0].unicode() < 127) {
                model_.Folder().KeyPress(char(text[0].unicode()), meridal::platform::NowMs());
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormGerberBrowser::keyPressEvent(QKeyEvent* event) {
    QDialog::keyPressEvent(event);
}

void TFormGerberBrowser::FormClose() {
    // Closing gets here twice, once from closeEvent and again from done, which QDialog::closeEvent
    // reaches through reject. Only the first pass stores the settings.
    if (closed_)
        return;
    closed_ = true;
    // From here on a timer tick returns at once, even one that was already on its way.
    model_.closing = true;
    Timer1->stop();
    qApp->removeEventFilter(this);
    fUseImportWizard = CheckBoxWizard->isChecked();
    fMoveImportToOrigin = CheckBoxUseOrigin->isChecked();
    SetInt_INI("GerberViewImport", "Width", width());
    SetInt_INI("GerberViewImport", "Height", height());
    if (!splitter_->sizes().isEmpty())
        SetInt_INI("GerberView", "PFilesWidth", splitter_->sizes().front());
    // The last size is the preview panel's, the one the constructor reads back as PFilesHeight.
    if (splitterView_->sizes().size() == 2)
        SetInt_INI("GerberView", "PFilesHeight", splitterView_->sizes().back());
    for (int c = 0; c < 4; ++c) {
        const std::string key = "col[" + std::to_string(c) + "]";
        SetInt_INI("GerberView", key.c_str(), ListBoxFiles->columnWidth(c));
    }
    const std::string& folder = model_.Folder().Folder();
    // A converter's output folder is not where the user keeps boards.
    if (!odbPreset_ && !folder.empty() && !IsPathIsTempPath(folder.c_str()))
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", folder.c_str());
    ClearIconArray();
    // Done at closing and not left to the destructor, so the user's export scale and origin are
    // back as soon as the form ends.
    RestoreExportSettings();
}

void TFormGerberBrowser::Splitter1Moved() {
    const QList<int> sizes = splitter_->sizes();
    if (sizes.isEmpty())
        return;
    // A width the folder list accepts becomes the new fallback. Any other puts the splitter back
    // to the last accepted sizes, with its signals blocked so that this handler is not entered
    // again.
    if (FolderFileList::AcceptFilePanelWidth(sizes.front(), width())) {
        splitterSizes_ = sizes;
        return;
    }
    const QSignalBlocker block(splitter_);
    splitter_->setSizes(splitterSizes_);
}

void TFormGerberBrowser::RestoreExportSettings() {
    // A second restore would overwrite whatever has been written to the export settings since the
    // first one.
    if (exportRestored_)
        return;
    exportRestored_ = true;
    GerberExport_ScaleX = savedScale_[0];
    GerberExport_ScaleY = savedScale_[1];
    GerberExport_OriginX = savedOrigin_[0];
    GerberExport_OriginY = savedOrigin_[1];
}

void TFormGerberBrowser::done(int result) {
    // Both accept and reject pass through here, so the settings are stored whichever way the
    // dialog ends, and while its widgets still have their final sizes.
    FormClose();
    QDialog::done(result);
}

void TFormGerberBrowser::closeEvent(QCloseEvent* event) {
    // Not while a profile is applied: the assignment is still using the
    // previews that closing gives up.
    if (model_.applying) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

namespace meridal {

// Runs the browser to its end and returns true when an import was asked for. out is written only
// in that case and otherwise keeps what the caller put there.
bool RunGerberBrowser(QWidget* owner, int mode, GerberBrowserResult& out) {
    SetPopUpWindowCountPP();
    bool imported = false;
    {
        // The inner block destroys the form before the window counter goes down and the preset is
        // cleared. The form's constructor reads that preset, so it must stay set until then.
        TFormGerberBrowser form(owner, mode);
        form.exec();
        if (form.ImportRequested()) {
            GerberBrowserResult& r = form.Model().Result();
            // The copy holds the same TDrill pointers as r. Setting r's pointers to null leaves
            // out as their one holder before the form and its model go.
            out = r;
            // The readers are the caller's now.
            for (TDrill*& d : r.drillObjects)
                d = nullptr;
            imported = true;
        }
    }
    SetPopUpWindowCountMM();
    // A converter's folder is offered once.
    if (fGerberBrowserPreset && szGerberBrowserPathKept[0]) {
        // Puts back the folder that was in use before the converter's preset, then empties the
        // kept copy so that it is not restored again after a later run.
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s",
                      szGerberBrowserPathKept);
        szGerberBrowserPathKept[0] = 0;
    }
    fGerberBrowserPreset = false;
    return imported;
}

} // namespace meridal
