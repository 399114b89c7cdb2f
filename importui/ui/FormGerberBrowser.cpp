#include "importui/ui/FormGerberBrowser.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/AskBox.h"
#include "foundation/ConfigProfiles.h"
#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "foundation/PhysicalMemory.h"
#include "foundation/IconCache.h"
#include "foundation/Settings.h"
#include "foundation/ui/ConfigProfileCombo.h"
#include "foundation/ui/FolderDialogs.h"
#include "foundation/ui/TextViewer.h"
#include "importui/ui/FormGerberImportProfile.h"
#include "importui/ui/FormPaintView.h"
#include "mainwindow/core/Priority.h"
#include "output/ExportSettings.h"
#include "platform/Clock.h"
#include "project/ImportCommands.h"
#include "project/ImportRoles.h"
#include "project/ProjectCommands.h"

namespace {

using meridal::FolderFileList;
using meridal::GerberBrowserModel;

constexpr int kStatusWidths[7] = {420, 130, 64, 110, 210, 230, 500};
constexpr const char* kColumns[4] = {"Name", "Date/Time", "Size", "Ext"};
constexpr int kColumnWidths[4] = {250, 142, 80, 40};

std::string NameOnly(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder list as the table shows it.
class FilesModel : public QAbstractTableModel {
public:
    explicit FilesModel(FolderFileList& list, QObject* parent)
        : QAbstractTableModel(parent), list_(list) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(list_.Entries().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(list_.Entries().size()))
            return {};
        const meridal::FindRecord& r = list_.Entries()[size_t(index.row())];
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case 0:
                return QString::fromStdString(r.name);
            case 1:
                return QString::fromStdString(FolderFileList::RowTime(r));
            case 2:
                return QString::fromStdString(FolderFileList::RowSize(r));
            default:
                return QString::fromStdString(FolderFileList::RowExt(r));
            }
        }
        if (role == Qt::TextAlignmentRole && index.column() >= 2)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::DecorationRole && index.column() == 0) {
            if (r.folder) {
                static QFileIconProvider icons;
                return icons.icon(QFileIconProvider::Folder);
            }
            // The desktop's icon of the file's type, cached by extension.
            return GetAssociatedIcon(r.name.c_str(), 0, nullptr);
        }
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
            return QString(kColumns[section]);
        return {};
    }
    void Reset() {
        beginResetModel();
        endResetModel();
    }

private:
    FolderFileList& list_;
};

// The names a layer row shows for the roles a file holds.
std::string RoleText(const GerberBrowserModel& m, int slot) {
    std::string text;
    int mechPosition = 0;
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
            name = m.Roles().mechCount > 1 ? "Mech" + std::to_string(mechPosition) : "Mech";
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
        default:
            name = meridal::InfoSlotName(meridal::InfoSlotOfRole(code));
            break;
        }
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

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
    BuildControls();
    model_.centre = fCenterObjectAfterImport;
    CheckBoxCenter->setChecked(fCenterObjectAfterImport);
    CheckBoxWizard->setChecked(fUseImportWizard);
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
    const int files = GetInt_INI("GerberView", "PFilesWidth", 560);
    splitter_->setSizes({std::max(files, 100), std::max(width() - files, 100)});
    splitterSizes_ = splitter_->sizes();
    for (int c = 0; c < 4; ++c) {
        const std::string key = "col[" + std::to_string(c) + "]";
        ListBoxFiles->setColumnWidth(c, std::clamp(GetInt_INI("GerberView", key.c_str(),
                                                              kColumnWidths[c]),
                                                   40, 2000));
    }
    UpdateButtonStatus();
    ListBoxFiles->setFocus();
    Timer1->start();
}

TFormGerberBrowser::~TFormGerberBrowser() {
    RestoreExportSettings();
    model_.changed = nullptr;
    model_.forgetView = nullptr;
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
    ComboBoxPath->lineEdit()->installEventFilter(this);
    pathRow->addWidget(ComboBoxPath, 1);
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
    connect(ComboBoxPath, qOverload<int>(&QComboBox::activated), this, [this](int) {
        if (!model_.Folder().busy)
            pendingFolder_ = true;
    });

    ListBoxFiles = new QTableView(files);
    ListBoxFiles->setObjectName("ListBoxFiles");
    filesModel_ = new FilesModel(model_.Folder(), ListBoxFiles);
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
    connect(ListBoxFiles->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int k) {
        model_.Folder().HeaderClick(k);
        RefreshFiles();
    });
    connect(ListBoxFiles, &QTableView::clicked, this,
            [this](const QModelIndex& i) { ListBoxFilesClick(i.row(), false); });
    connect(ListBoxFiles, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { ListBoxFilesClick(i.row(), true); });
    fl->addWidget(ListBoxFiles, 1);

    auto* right = new QSplitter(Qt::Vertical, splitter_);
    auto* layers = new QWidget(right);
    auto* ll = new QVBoxLayout(layers);
    ll->addWidget(new QLabel("Layers:", layers));
    ListBoxLayers = new QListWidget(layers);
    ListBoxLayers->setObjectName("ListBoxLayers");
    ListBoxLayers->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListBoxLayers, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row != model_.SelectedLayer()) {
            model_.SelectLayer(row);
            model_.LayerListClick();
            RedrawAll();
        }
    });
    connect(ListBoxLayers, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) {
        model_.LayerListDoubleClick();
        RefreshLayers();
    });
    ll->addWidget(ListBoxLayers, 1);
    LabelInfo = new QLabel(layers);
    LabelInfo->setObjectName("LabelInfo");
    ll->addWidget(LabelInfo);
    PanelView = new QWidget(right);
    PanelView->setObjectName("PanelView");
    PanelView->setMinimumHeight(200);
    right->setStretchFactor(1, 3);

    // The "Layer" menu and the file commands.
    PopupMenuFiles = new QMenu(this);
    MenuLayer = PopupMenuFiles->addMenu("Layer");
    MenuLayer->setObjectName("Layer1");
    auto layer = [&](const char* name, const char* text, int code) {
        QAction* a = MenuLayer->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, code] { SetLayer(code); });
        return a;
    };
    layer("Top1", "Top", meridal::kRoleTop);
    layer("Bottom1", "Bottom", meridal::kRoleBottom);
    layer("Mechanical1", "Mechanical", meridal::kRoleMechanical);
    layer("StencilTop1", "Stencil Top", meridal::kRoleStencilTop);
    layer("StencilBottom1", "Stencil Bottom", meridal::kRoleStencilBottom);
    for (int n = 0; n < meridal::kBrowserInfos; ++n) {
        if (n == 11)
            continue;
        QAction* a = layer(("Info" + std::to_string(n) + "1").c_str(), meridal::InfoSlotName(n),
                           n == 12 ? meridal::kCodeInfo12 : meridal::kCodeInfoFirst + n);
        // The V-Cut layers are hidden on this form.
        a->setVisible(n != 9 && n != 10);
    }
    layer("PnP1", "Pick && Place", meridal::kRolePlacementList);
    MenuLayer->addSeparator();
    layer("Remove1", "Remove", meridal::kCodeRemove);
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
    auto popup = [this](QWidget* w) {
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& p) {
            const bool visible = model_.ConvertVisible();
            ConvertGerber2Drill1->setVisible(visible);
            ConvertGerber2Drill1->setEnabled(model_.ConvertEnabled());
            MenuLayer->menuAction()->setEnabled(model_.SelectedLayer() >= 0);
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
    CheckBoxWizard = check("CheckBoxWizard", "Enable Wizard");
    connect(CheckBoxMirrorX, &QCheckBox::toggled, this, [this] { InvertedXY(); });
    connect(CheckBoxMirrorY, &QCheckBox::toggled, this, [this] { InvertedXY(); });
    options->addSpacing(12);
    options->addWidget(new QLabel("CAD:", this));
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
    options->addWidget(new QLabel("Profile:", this));
    ComboBoxConfigProfiles = new QComboBox(this);
    ComboBoxConfigProfiles->setObjectName("ComboBoxConfigProfiles");
    ComboBoxConfigProfiles->setEditable(true);
    options->addWidget(ComboBoxConfigProfiles);
    options->addStretch(1);
    TntSpeedButtonExport = tool("TntSpeedButtonExport", "Import", &TFormGerberBrowser::TntSpeedButtonExportClick);
    options->addWidget(TntSpeedButtonExport);
    root->addLayout(options);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 7; ++i) {
        auto* label = new QLabel(StatusBar);
        label->setObjectName(QString("StatusPanel%1").arg(i));
        label->setMinimumWidth(kStatusWidths[i] / 4);
        if (i == 1 || i == 2)
            label->setAlignment(Qt::AlignCenter);
        StatusBar->addWidget(label, i == 0 ? 1 : 0);
    }
    root->addWidget(StatusBar);

    FormPaintView = CreateFormPaintView(PanelView, StatusBar, 3);
    auto* pl = new QVBoxLayout(PanelView);
    pl->setContentsMargins(0, 0, 0, 0);
    if (FormPaintView)
        pl->addWidget(FormPaintView);

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    qApp->installEventFilter(this);
}

// ---------------------------------------------------------------------------
// Folder list

void TFormGerberBrowser::ListFolder(const std::string& folder) {
    setEnabled(false);
    model_.ListFolder(folder);
    setEnabled(true);
    ComboBoxPath->setEditText(QString::fromStdString(model_.Folder().Folder()));
    TntSpeedButtonFolderBack->setEnabled(!model_.Folder().AtRoot());
    TntSpeedButtonFolderBack->setToolTip(
        model_.Folder().AtRoot() ? "Back" : QString::fromStdString(model_.Folder().Parent()));
    RefreshFiles();
    RefreshLayers();
}

void TFormGerberBrowser::RefreshFiles() {
    static_cast<FilesModel*>(filesModel_)->Reset();
    ListBoxFiles->horizontalHeader()->setSortIndicator(
        model_.Folder().SortColumn(),
        model_.Folder().Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (model_.Folder().selectedRow >= 0)
        ListBoxFiles->selectRow(model_.Folder().selectedRow);
}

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
    const std::string before = model_.Folder().Folder();
    model_.FileClick(row, open);
    if (model_.Folder().Folder() != before) {
        ComboBoxPath->setEditText(QString::fromStdString(model_.Folder().Folder()));
        TntSpeedButtonFolderBack->setEnabled(!model_.Folder().AtRoot());
        RefreshFiles();
    }
    SetSelectedFileName();
    RefreshLayers();
}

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

void TFormGerberBrowser::RefreshLayers() {
    const QSignalBlocker block(ListBoxLayers);
    ListBoxLayers->clear();
    for (const std::string& file : model_.Layers()) {
        const std::string roles = RoleText(model_, model_.SlotOf(file));
        ListBoxLayers->addItem(QString::fromStdString(NameOnly(file) + (roles.empty() ? "" : "  [" + roles + "]")));
    }
    ListBoxLayers->setCurrentRow(model_.SelectedLayer());
    std::string info;
    if (const TGerberView* v = model_.View(model_.SlotOf(model_.SelectedFile())))
        v->get_info(info);
    LabelInfo->setText(QString::fromStdString(info));
    UpdateButtonStatus();
    FileSelected();
}

void TFormGerberBrowser::RedrawAll() {
    if (!FormPaintView)
        return;
    const int before = FormPaintView->Count();
    FormPaintView->ClearDraw();
    const auto& r = model_.Roles();
    auto add = [&](int slot, int color) {
        if (TGerberView* v = model_.View(slot))
            FormPaintView->Add2Draw(v, color);
    };
    add(r.bottom, 1);
    add(r.top, 0);
    for (int m : r.mech)
        add(m, 2);
    add(r.stencilTop, 4);
    add(r.stencilBottom, 5);
    for (int n = 0; n < meridal::kBrowserInfos; ++n)
        add(r.info[size_t(n)], n + 9);
    for (int d : r.drill)
        if (TGerberView* v = model_.View(d))
            FormPaintView->Add2Draw(v, v->colorIndex);
    add(r.pnp, 0);
    if (FormPaintView->Count() == before)
        FormPaintView->Redraw();
    else
        FormPaintView->PanToFit();
    UpdateButtonStatus();
    FileSelected();
}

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
    TntSpeedButtonExport->setEnabled(model_.ImportEnabled());
    TntSpeedButtonApplyProfile->setEnabled(ComboBoxGerberImportProfiles->currentIndex() >= 0);
}

void TFormGerberBrowser::InvertedXY() {
    const uint8_t mirror = uint8_t((CheckBoxMirrorY->isChecked() ? 1 : 0) |
                                   (CheckBoxMirrorX->isChecked() ? 2 : 0));
    if (mirror != model_.Mirror())
        model_.InvertedXY(mirror);
    RefreshLayers();
}

// ---------------------------------------------------------------------------
// Profiles

void TFormGerberBrowser::FillGerberImportProfiles(const std::string& select) {
    const QSignalBlocker block(ComboBoxGerberImportProfiles);
    ComboBoxGerberImportProfiles->clear();
    const auto names = meridal::ListGerberImportProfiles(128);
    for (const std::string& n : names)
        ComboBoxGerberImportProfiles->addItem(QString::fromStdString(n));
    int index = ComboBoxGerberImportProfiles->findText(QString::fromStdString(select));
    if (index < 0)
        index = ComboBoxGerberImportProfiles->findText("Default");
    if (index < 0 && !names.empty())
        index = 0;
    ComboBoxGerberImportProfiles->setCurrentIndex(index);
    UpdateButtonStatus();
}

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
    escapeHeld_ = false;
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
    if (model_.applying)
        return;
    meridal::GerberImportLists lists = model_.DeriveProfile();
    meridal::ShowFormGerberImportProfile(this, "", lists, &model_.Format());
    FillGerberImportProfiles(szLastGerberImportProfile);
}

// ---------------------------------------------------------------------------
// Timer, import, closing

void TFormGerberBrowser::Timer1Timer() {
    if (model_.closing)
        return;
    if (pendingFolder_) {
        pendingFolder_ = false;
        ComboBoxPathKeyPress();
    }
    const int row = model_.Folder().DelayedFindFile(meridal::platform::NowMs());
    if (row >= 0) {
        ListBoxFiles->selectRow(row);
        ListBoxFilesClick(row, false);
    }
    if (model_.mode & 1) {
        model_.mode &= ~1;
        TntSpeedButtonApplyProfileClick();
    }
}

void TFormGerberBrowser::ConvertGerber2Drill1Click() {
    if (model_.ConvertSelected())
        RefreshFiles();
}

void TFormGerberBrowser::TntSpeedButtonExportClick() {
    model_.centre = CheckBoxCenter->isChecked();
    Timer1->stop();
    std::string error;
    if (!model_.Import(&error)) {
        // Nothing was handed over; the user can mend the assignment.
        meridal::ProjectBox(error.c_str(), "Meridal -> Import",
                            meridal::kAskOk | meridal::kAskIconWarning);
        Timer1->start();
        return;
    }
    model_.Result().configProfile = ComboBoxConfigProfiles->currentText().toStdString();
    importRequested_ = model_.Result().importFlag;
    accept();
}

bool TFormGerberBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && model_.applying) {
            escapeHeld_ = event->type() == QEvent::KeyPress;
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (ComboBoxPath && watched == ComboBoxPath->lineEdit() &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            ComboBoxPathKeyPress();
            return true;
        }
        if (watched == ListBoxFiles) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                ListBoxFilesClick(ListBoxFiles->currentIndex().row(), true);
                return true;
            }
            const QString text = key->text();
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
    if (closed_)
        return;
    closed_ = true;
    model_.closing = true;
    Timer1->stop();
    qApp->removeEventFilter(this);
    fUseImportWizard = CheckBoxWizard->isChecked();
    SetInt_INI("GerberViewImport", "Width", width());
    SetInt_INI("GerberViewImport", "Height", height());
    if (!splitter_->sizes().isEmpty())
        SetInt_INI("GerberView", "PFilesWidth", splitter_->sizes().front());
    for (int c = 0; c < 4; ++c) {
        const std::string key = "col[" + std::to_string(c) + "]";
        SetInt_INI("GerberView", key.c_str(), ListBoxFiles->columnWidth(c));
    }
    const std::string& folder = model_.Folder().Folder();
    // A converter's output folder is not where the user keeps boards.
    if (!odbPreset_ && !folder.empty() && !IsPathIsTempPath(folder.c_str()))
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", folder.c_str());
    ClearIconArray();
    RestoreExportSettings();
}

void TFormGerberBrowser::Splitter1Moved() {
    const QList<int> sizes = splitter_->sizes();
    if (sizes.isEmpty())
        return;
    if (FolderFileList::AcceptFilePanelWidth(sizes.front(), width())) {
        splitterSizes_ = sizes;
        return;
    }
    const QSignalBlocker block(splitter_);
    splitter_->setSizes(splitterSizes_);
}

void TFormGerberBrowser::RestoreExportSettings() {
    if (exportRestored_)
        return;
    exportRestored_ = true;
    GerberExport_ScaleX = savedScale_[0];
    GerberExport_ScaleY = savedScale_[1];
    GerberExport_OriginX = savedOrigin_[0];
    GerberExport_OriginY = savedOrigin_[1];
}

void TFormGerberBrowser::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TFormGerberBrowser::closeEvent(QCloseEvent* event) {
    FormClose();
    QDialog::closeEvent(event);
}

namespace meridal {

bool RunGerberBrowser(QWidget* owner, int mode, GerberBrowserResult& out) {
    SetPopUpWindowCountPP();
    bool imported = false;
    {
        TFormGerberBrowser form(owner, mode);
        form.exec();
        if (form.ImportRequested()) {
            GerberBrowserResult& r = form.Model().Result();
            out = r;
            // The readers are the caller's now.
            for (TDrill*& d : r.drillObjects)
                d = nullptr;
            imported = true;
        }
    }
    SetPopUpWindowCountMM();
    // A converter's folder is offered once.
    fGerberBrowserPreset = false;
    return imported;
}

} // namespace meridal
