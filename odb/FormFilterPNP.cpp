/*
 * Dialog that groups the pick-and-place components of one board side by footprint and comment, and
 * marks the chosen designators in the drawing. FillPNP copies the components of that side into
 * Records, sorts them and makes one row per group; a row stores the index of its first record, so
 * rows are valid only until Records changes. Choosing a group fills the designator list,
 * SelectSelected passes the selected designators back to the lists, and ScrollInView brings them
 * into view through hooks. PnpDisplay is the state shared with the rest of the program, and
 * filling_ mutes the selection signals while code changes the lists itself.
 */
#include "odb/FormFilterPNP.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/BusyCursor.h"
#include "foundation/Tarray.h"
#include "foundation/ThreadSetup.h"
#include "foundation/ui/FormBounds.h"
#include "foundation/ui/TranslateControls.h"
#include "foundation/ui/WidgetFunctions.h"
#include "geometry/CNCVector.h"
#include "appcore/Messages.h"
#include "odb/PickAndPlace.h"
#include "odb/PnpDesk.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"

using namespace meridal;

// The one open window, or null. ShowFormFilterPNP sets it, and closeEvent and the destructor clear
// it.
TFormFilterPNP* FormFilterPNP = nullptr;

namespace meridal {
// The hooks live in a static local, made on the first call, and the reference lets a caller fill
// them in. ScrollInView tests each hook before calling it, so unset ones are allowed.
PNP_FILTER_VIEW_HOOKS& PnpFilterViewHooks() {
    static PNP_FILTER_VIEW_HOOKS hooks;
    return hooks;
}
} // namespace meridal

namespace {

constexpr const char* kBoundsSection = "CAM_PNP";
constexpr int kRowHeight = 16;
constexpr int kDesignatorSearch = 30;

// Colours as 0xBBGGRR.
QColor FromBGR(uint32_t c) {
    // The lowest byte is red: 0xF37656 gives red 0x56, green 0x76 and blue 0xF3, and 0x00FFFF
    // gives yellow.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void PostRepaint() {
    FormCNC_PostMessage(kMsgRepaintView, 0, 0);
}

// The collator of the sort running now (qsortMT takes a plain function).
const QCollator* sortCollator = nullptr;

// Orders by layer, then footprint, then comment, which puts the components of a group next to each
// other. FillPNP depends on that, because it starts a new row wherever a record differs from the
// one before. The designator is not compared, so the order inside a group is open; the designator
// list sorts itself.
int CompareRecords(const void* a, const void* b) {
    const auto& x = *static_cast<const PNP_COMPONENT_STRUCT*>(a);
    const auto& y = *static_cast<const PNP_COMPONENT_STRUCT*>(b);
    if (x.Layer != y.Layer)
        return x.Layer < y.Layer ? -1 : 1;
    if (int c = sortCollator->compare(QString::fromLatin1(x.Footprint),
                                      QString::fromLatin1(y.Footprint)))
        return c;
    return sortCollator->compare(QString::fromLatin1(x.Comment), QString::fromLatin1(y.Comment));
}

// Paints a group row cell by cell: the chosen row in its own colours, a grey
// line closing each column.
class GroupRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        const QRect cell = option.rect;
        p->save();
        p->setClipRect(cell);
        p->fillRect(cell, selected ? FromBGR(0xF37656) : option.palette.base().color());
        p->setPen(selected ? FromBGR(0x00FFFF) : QColor(Qt::black));
        p->setFont(option.font);
        const int textHeight = option.fontMetrics.boundingRect(QStringLiteral("Pp")).height();
        int dy = (cell.height() - textHeight) / 2;
        // Text up to a pixel or so taller than the centring allows keeps its small negative
        // offset; anything taller starts at the top of the cell. In a 16 pixel cell, text of 14
        // gives 1, text of 19 gives -3 / 2 = -1 and stays, and text of 20 gives -2 and becomes 0.
        if (dy < -1)
            dy = 0;
        const QRect textRect(cell.left() + 4, cell.top() + dy, cell.width() - 4, textHeight);
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        p->setPen(QColor(Qt::gray));
        p->drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
        p->restore();
    }
    // The width still comes from the base class; the height is the same for all rows, as
    // setUniformRowHeights on the tree requires.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
    }
};

} // namespace

// Builds the controls, translates them, fills them from PnpDisplay and connects the signals last,
// so that setting the initial values does not run the handlers. WA_DeleteOnClose means that
// closing the window also destroys it.
TFormFilterPNP::TFormFilterPNP(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName(QStringLiteral("FormFilterPNP"));
    setWindowTitle(QStringLiteral("Pick & Place"));
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(320, 240);
    auto* top = new QGridLayout;
    TntComboBoxLayer = new QComboBox(this);
    TntComboBoxLayer->setObjectName(QStringLiteral("TntComboBoxLayer"));
    TntComboBoxLayer->addItems({QStringLiteral("Top"), QStringLiteral("Bottom")});
    ComboBoxDesignator = new QComboBox(this);
    ComboBoxDesignator->setObjectName(QStringLiteral("ComboBoxDesignator"));
    ComboBoxDesignator->setEditable(true);
    ComboBoxDesignator->setMaxVisibleItems(32);
    // Text typed for a search must not become an entry of the list when Enter is pressed.
    ComboBoxDesignator->setInsertPolicy(QComboBox::NoInsert);
    top->addWidget(meridal::WithName(new QLabel(QStringLiteral("Layer:"), this), "TntLabelLayer"), 0, 0);
    top->addWidget(TntComboBoxLayer, 0, 1);
    top->addWidget(meridal::WithName(new QLabel(QStringLiteral("Designator:"), this), "TntLabelDesignator"), 0, 2);
    top->addWidget(ComboBoxDesignator, 0, 3);

    ListBoxCommentFootPrint = new QTreeWidget(this);
    ListBoxCommentFootPrint->setObjectName(QStringLiteral("ListBoxCommentFootPrint"));
    ListBoxCommentFootPrint->setColumnCount(3);
    ListBoxCommentFootPrint->setHeaderLabels(
        {QStringLiteral("Footprint"), QStringLiteral("Comment"), QString()});
    ListBoxCommentFootPrint->setColumnWidth(0, 80);
    ListBoxCommentFootPrint->setColumnWidth(1, 500);
    ListBoxCommentFootPrint->setRootIsDecorated(false);
    ListBoxCommentFootPrint->setUniformRowHeights(true);
    ListBoxCommentFootPrint->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate, so the tree is given as its parent and
    // deletes it.
    ListBoxCommentFootPrint->setItemDelegate(new GroupRowDelegate(ListBoxCommentFootPrint));
    ListBoxCommentFootPrint->setMouseTracking(true);
    // Mouse events of an item view arrive at its viewport, not at the view itself. With mouse
    // tracking on, moves are reported without a pressed button, and eventFilter repaints on them.
    ListBoxCommentFootPrint->viewport()->installEventFilter(this);
    ListBoxDesignator = new QListWidget(this);
    ListBoxDesignator->setObjectName(QStringLiteral("ListBoxDesignator"));
    ListBoxDesignator->setSortingEnabled(true);
    ListBoxDesignator->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBoxDesignator->installEventFilter(this);
    // In an editable combo box the key press may reach the box or its inner line edit, so both are
    // watched.
    ComboBoxDesignator->installEventFilter(this);
    if (ComboBoxDesignator->lineEdit())
        ComboBoxDesignator->lineEdit()->installEventFilter(this);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    // A label shows its text as written: the caption's doubled ampersand
    // stands for one.
    left->addWidget(meridal::WithName(new QLabel(QStringLiteral("Comment & Footprint"), this), "TntLabelCommentFootprint"));
    left->addWidget(ListBoxCommentFootPrint);
    auto* right = new QVBoxLayout;
    right->addWidget(meridal::WithName(new QLabel(QStringLiteral("Designators"), this), "TntLabelDesignators"));
    right->addWidget(ListBoxDesignator);
    TntLabelCount = new QLabel(this);
    TntLabelCount->setObjectName(QStringLiteral("TntLabelCount"));
    right->addWidget(TntLabelCount);
    lists->addLayout(left, 3);
    lists->addLayout(right, 1);

    auto* bottom = new QHBoxLayout;
    TntLabelU1 = new QLabel(this);
    TntLabelU2 = new QLabel(this);
    TntLabelU3 = new QLabel(this);
    TntLabelU1->setObjectName(QStringLiteral("TntLabelU1"));
    TntLabelU2->setObjectName(QStringLiteral("TntLabelU2"));
    TntLabelU3->setObjectName(QStringLiteral("TntLabelU3"));
    auto* display = meridal::WithName(new QGroupBox(QStringLiteral(" Display "), this), "TntGroupBoxDisplay");
    auto* checks = new QHBoxLayout(display);
    TntCheckBoxShowFootprint = new QCheckBox(QStringLiteral("Footprint"), display);
    TntCheckBoxShowComment = new QCheckBox(QStringLiteral("Comment"), display);
    TntCheckBoxShowOnlySelected = new QCheckBox(QStringLiteral("Only Selected"), display);
    TntCheckBoxShowFootprint->setObjectName(QStringLiteral("TntCheckBoxShowFootprint"));
    TntCheckBoxShowComment->setObjectName(QStringLiteral("TntCheckBoxShowComment"));
    TntCheckBoxShowOnlySelected->setObjectName(QStringLiteral("TntCheckBoxShowOnlySelected"));
    checks->addWidget(TntCheckBoxShowFootprint);
    checks->addWidget(TntCheckBoxShowComment);
    checks->addWidget(TntCheckBoxShowOnlySelected);
    bottom->addWidget(TntLabelU1);
    bottom->addWidget(TntLabelU2);
    bottom->addWidget(TntLabelU3);
    bottom->addWidget(display);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);

    // Translation comes before the minimum size is taken from the layout, since translated
    // captions can be longer than the built-in ones.
    TranslateControls(this, true);
    SetControlStyleOpaque(this);
    TntComboBoxLayer->setCurrentIndex(PnpDisplay.Side == 'B' ? 1 : 0);
    CursorWAIT();
    FillPNP();
    CursorARROW();
    TntCheckBoxShowFootprint->setChecked(PnpDisplay.ShowFootprint != 0);
    TntCheckBoxShowComment->setChecked(PnpDisplay.ShowComment != 0);
    TntCheckBoxShowOnlySelected->setChecked(PnpDisplay.OnlySelected != 0);
    // At least 320 x 240, and never so small that the layout cuts the
    // captions of its check boxes and labels.
    setMinimumSize(layout->minimumSize().expandedTo(QSize(320, 240)));
    resize(sizeHint().expandedTo(minimumSize()));
    if (owner)
        move(owner->geometry().center() - rect().center());
    // Comes after the default size and position have been set, so that bounds applied here take
    // precedence over them.
    ReadDefaultBounds(this, kBoundsSection, false);

    connect(TntComboBoxLayer, &QComboBox::currentIndexChanged, this,
            [this] { TntComboBoxLayerChange(); });
    connect(ComboBoxDesignator, &QComboBox::editTextChanged, this,
            [this] { ComboBoxDesignatorChange(); });
    connect(ListBoxCommentFootPrint, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!filling_)
            ListBoxCommentFootPrintClick();
    });
    connect(ListBoxDesignator, &QListWidget::itemSelectionChanged, this, [this] {
        if (!filling_)
            ListBoxDesignatorClick();
    });
    connect(ListBoxCommentFootPrint->header(), &QHeaderView::sectionResized, this,
            [this] { ListBoxCommentFootPrint->viewport()->update(); });
    // The inner lambda keeps a reference to the PnpDisplay field itself, not to a copy, so a
    // toggle writes straight into the state that the drawing uses.
    auto flag = [this](QCheckBox* box, uint8_t& value) {
        connect(box, &QCheckBox::toggled, this, [&value](bool on) {
            value = on ? 1 : 0;
            PostRepaint();
        });
    };
    flag(TntCheckBoxShowFootprint, PnpDisplay.ShowFootprint);
    flag(TntCheckBoxShowComment, PnpDisplay.ShowComment);
    flag(TntCheckBoxShowOnlySelected, PnpDisplay.OnlySelected);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

// The comparison matters: after a close the pointer may already name a newer window, which the
// late destruction of the old one must not clear.
TFormFilterPNP::~TFormFilterPNP() {
    if (FormFilterPNP == this)
        FormFilterPNP = nullptr;
}

void TFormFilterPNP::InitPNPCS() {
    Records.clear();
}

// Also asks for the memory to be given back, whereas InitPNPCS keeps the capacity for the next
// filling.
void TFormFilterPNP::FreePNPCS() {
    Records.clear();
    Records.shrink_to_fit();
}

// Zeroes the marker that means "this list was already handled in the current pass". Several placed
// objects can share one list, so a pass that must treat a list once calls this first, then skips
// marked lists and marks the others.
void TFormFilterPNP::ClearUniqueID() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* obj = lpCNCObjs[i]; obj && obj->Content && obj->Content->PNP)
            PnpListData(obj->Content->PNP)->FilterMarker = 0;
}

// Gives every component the number of times its list is placed. All counts are reset first, then
// each placement adds one, and only when the counts are final are they copied into Quantity. A
// list placed three times therefore ends with Quantity 3 on its components; writing it again for
// the second and third placement changes nothing.
void TFormFilterPNP::CountComponents() {
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        if (CNCObj* obj = lpCNCObjs[i]; obj && obj->Content && obj->Content->PNP)
            PnpListData(obj->Content->PNP)->PlacementCount = 0;
    for (CNCObj* obj : PlacementsWithLists())
        ++PnpListData(obj->Content->PNP)->PlacementCount;
    for (CNCObj* obj : PlacementsWithLists()) {
        PNP_LIST_DATA* list = PnpListData(obj->Content->PNP);
        for (int32_t k = 0; list->Components && k < list->Count; ++k)
            list->Components[k].Quantity = list->PlacementCount;
    }
}

// Takes copies of the components on the displayed side, so Records holds a single layer. Being
// copies, they carry the Quantity of that moment, which is why FillPNP runs CountComponents before
// this. A null or invalid list adds nothing.
void TFormFilterPNP::AppendPNPCS(TPickAndPlaceClass* list) {
    if (!list || !list->IsValidPNP())
        return;
    for (int32_t k = 0; k < list->Count; ++k)
        if (list->Components[k].Layer == PnpDisplay.Side)
            Records.push_back(list->Components[k]);
}

// The collator is a local object, so the file-level pointer is valid only during the qsortMT call
// and is reset right after it.
void TFormFilterPNP::SortRecords() {
    if (Records.empty())
        return;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    sortCollator = &collator;
    qsortMT(Records.data(), Records.size(), sizeof(PNP_COMPONENT_STRUCT), CompareRecords);
    sortCollator = nullptr;
}

void TFormFilterPNP::AddDataPNP(TPickAndPlaceClass* list) {
    AppendPNPCS(list);
    SortRecords();
}

// Exact, byte by byte comparison: footprints or comments that differ in case alone make separate
// groups.
bool TFormFilterPNP::SameGroup(const PNP_COMPONENT_STRUCT& a, const PNP_COMPONENT_STRUCT& b) const {
    return a.Layer == b.Layer && std::strcmp(a.Footprint, b.Footprint) == 0 &&
           std::strcmp(a.Comment, b.Comment) == 0;
}

// Rebuilds everything from the placed objects for the side in PnpDisplay.Side. The order is fixed:
// counts before the copies, and all lists appended and sorted before a row is made, because rows
// store indexes into Records.
void TFormFilterPNP::FillPNP() {
    FreePNPCS();
    ClearUniqueID();
    CountComponents();
    for (CNCObj* obj : PlacementsWithLists()) {
        TPickAndPlaceClass* list = obj->Content->PNP;
        if (list->FilterMarker)
            continue;
        list->FilterMarker = 1;
        AddDataPNP(list);
    }
    filling_ = true;
    ComboBoxDesignator->blockSignals(true);
    ComboBoxDesignator->clear();
    ComboBoxDesignator->blockSignals(false);
    ListBoxDesignator->clear();
    ListBoxCommentFootPrint->clear();
    for (size_t i = 0; i < Records.size(); ++i) {
        const PNP_COMPONENT_STRUCT& r = Records[i];
        // Records are sorted, so comparing with the previous one is enough to find where a group
        // starts.
        if (i > 0 && SameGroup(r, Records[i - 1]))
            continue;
        auto* item =
            new QTreeWidgetItem({QString::fromLatin1(r.Footprint), QString::fromLatin1(r.Comment),
                                 r.Layer ? QString(QChar::fromLatin1(r.Layer)) : QString()});
        // Links the row to the first record of its group; ChosenRecord and
        // ComboBoxDesignatorChange read it back.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        ListBoxCommentFootPrint->addTopLevelItem(item);
        ComboBoxDesignator->blockSignals(true);
        // The drop-down offers one designator per group, that of its first record. Typed text is
        // still searched in all of Records.
        ComboBoxDesignator->addItem(QString::fromLatin1(r.Designator));
        // Adding the first item to an empty combo box makes it current and shows its text; the
        // field is emptied again so that it stays free for a search.
        ComboBoxDesignator->setEditText(QString());
        ComboBoxDesignator->blockSignals(false);
    }
    filling_ = false;
    if (ListBoxCommentFootPrint->topLevelItemCount() > 0) {
        // The first row is chosen with the signal muted and the handler is then called directly,
        // so it runs exactly once.
        filling_ = true;
        ListBoxCommentFootPrint->setCurrentItem(ListBoxCommentFootPrint->topLevelItem(0));
        filling_ = false;
        ListBoxCommentFootPrintClick();
    } else {
        SetCount();
    }
    SetTotalCount();
}

// Index in Records of the first component of the chosen group, or -1 when no row is selected or
// the stored index lies outside Records, as it would after FreePNPCS.
int32_t TFormFilterPNP::ChosenRecord() const {
    const QList<QTreeWidgetItem*> chosen = ListBoxCommentFootPrint->selectedItems();
    if (chosen.isEmpty())
        return -1;
    const int i = chosen.first()->data(0, Qt::UserRole).toInt();
    return i >= 0 && static_cast<size_t>(i) < Records.size() ? i : -1;
}

// Lists the designators of the chosen group, selects them all and marks them in the drawing. It
// leaves filling_ false on every path, so a caller that wants the signals muted afterwards must
// set the flag again.
void TFormFilterPNP::ListBoxCommentFootPrintClick() {
    filling_ = true;
    ListBoxDesignator->clear();
    const int32_t i = ChosenRecord();
    if (i < 0) {
        filling_ = false;
        return;
    }
    // Starts at the first record of the group, as earlier ones belong to other groups.
    for (size_t k = static_cast<size_t>(i); k < Records.size(); ++k)
        if (SameGroup(Records[k], Records[static_cast<size_t>(i)]))
            ListBoxDesignator->addItem(QString::fromLatin1(Records[k].Designator));
    ListBoxDesignator->sortItems();
    ListBoxDesignator->selectAll();
    filling_ = false;
    if (SelectSelected())
        ScrollInView(true);
    SetCount();
}

// Replaces the selection of each list with the designators selected in the window, handling a
// shared list once. Returns whether any list reported a match.
bool TFormFilterPNP::SelectSelected() {
    ClearUniqueID();
    bool any = false;
    const QList<QListWidgetItem*> chosen = ListBoxDesignator->selectedItems();
    for (CNCObj* obj : PlacementsWithLists()) {
        TPickAndPlaceClass* list = obj->Content->PNP;
        if (list->FilterMarker)
            continue;
        list->FilterMarker = 1;
        list->ClearSelected();
        // Select stands on the left of the || so that it is called for each designator; with any
        // first, the calls would stop after the first match.
        for (QListWidgetItem* item : chosen)
            any = list->Select(item->text().toLatin1().constData()) || any;
    }
    return any;
}

bool TFormFilterPNP::DeSelectAll() {
    ClearUniqueID();
    bool any = false;
    for (CNCObj* obj : PlacementsWithLists()) {
        TPickAndPlaceClass* list = obj->Content->PNP;
        if (list->FilterMarker)
            continue;
        list->FilterMarker = 1;
        // The count has to be read before ClearSelected empties the selection.
        any = any || list->Selection->count > 0;
        list->ClearSelected();
    }
    return any;
}

// Collects the bounds of the selected components over all placements. Unlike SelectSelected it
// does not skip shared lists, because each placement lies at its own position. False when nothing
// selected was found, and r is then of no use.
bool TFormFilterPNP::GetSelectedRect(tagRECT& r, int32_t& count) {
    count = 0;
    for (CNCObj* obj : PlacementsWithLists()) {
        obj->SetDIS(&::DIS);
        if (obj->Content->Vector1)
            obj->Content->Vector1->GetSelectedRectPNP(r, count);
    }
    return count > 0;
}

// Centres the selection, zooming out first when several components do not fit. Returns what the
// scroll hook returns, and false when no scroll was needed or possible. With repaint set, a
// repaint is posted if the selection is already near the centre; ListBoxDesignatorClick passes
// false because it posts its own.
bool TFormFilterPNP::ScrollInView(bool repaint) {
    auto& hooks = PnpFilterViewHooks();
    tagRECT client;
    if (!hooks.clientRect || !hooks.clientRect(client))
        return false;
    const int32_t L = client.left, T = client.top, R = client.right, B = client.bottom;
    tagRECT r;
    int32_t count = 0;
    if (!GetSelectedRect(r, count))
        return false;
    const double width = r.right - r.left, height = r.bottom - r.top;
    if (count > 1 && (width > R - L || height > B - T) && hooks.getZoom && hooks.setZoomForce) {
        // The larger overshoot decides, and 1.2 leaves a margin. In a client area of 800 x 600, a
        // selection of 1600 x 300 gives max(2, 0.5) = 2, so zoom 2 becomes 2 / 2.4, about 0.83.
        // The max with 1 prevents a division by zero for an empty client area.
        const double ratio = std::max(width / std::max(1, R - L), height / std::max(1, B - T));
        hooks.setZoomForce(hooks.getZoom() / (1.2 * ratio));
        // The zoom changes the view coordinates, so the rectangle must be measured again before
        // the offset is worked out.
        if (!GetSelectedRect(r, count))
            return false;
    }
    const int32_t dx = (r.left + r.right) / 2 - (L + R) / 2;
    const int32_t dy = (r.top + r.bottom) / 2 - (T + B) / 2;
    // Small offsets are left alone so that the view does not jump with each choice. For a client
    // area from 0,0 to 800,600 the limits are 100 and 75: a selection centred at x = 600 is 200
    // off the middle and scrolls.
    if (std::abs(dx) > (L + R) / 8 || std::abs(dy) > (T + B) / 8)
        return hooks.scrollInView && hooks.scrollInView(dx, dy);
    if (repaint)
        PostRepaint();
    return false;
}

// Shows the number of groups, of records and of pieces to place. Ten components in a list placed
// three times give ID 10 and Total 30.
void TFormFilterPNP::SetTotalCount() {
    int64_t total = 0;
    for (const PNP_COMPONENT_STRUCT& r : Records)
        total += r.Quantity;
    TntLabelU1->setText(
        QString::asprintf("Unique: %i", ListBoxCommentFootPrint->topLevelItemCount()));
    TntLabelU2->setText(QString::asprintf("ID: %i", static_cast<int>(Records.size())));
    TntLabelU3->setText(QString::asprintf("Total: %i", static_cast<int>(total)));
}

// Adds up the pieces behind the selected designators of the chosen group. Matching goes by text,
// so the same designator from two lists counts for both: R1 in a list placed four times and R1 in
// another placed twice give 6 pcs.
void TFormFilterPNP::SetCount() {
    int64_t n = 0;
    const int32_t i = ChosenRecord();
    if (i >= 0) {
        QSet<QString> chosen;
        for (QListWidgetItem* item : ListBoxDesignator->selectedItems())
            chosen.insert(item->text());
        for (size_t k = static_cast<size_t>(i); k < Records.size(); ++k)
            if (SameGroup(Records[k], Records[static_cast<size_t>(i)]) &&
                chosen.contains(QString::fromLatin1(Records[k].Designator)))
                n += Records[k].Quantity;
    }
    TntLabelCount->setText(QString::asprintf("%i pcs", static_cast<int>(n)));
}

void TFormFilterPNP::ListBoxDesignatorClick() {
    if (SelectSelected()) {
        ScrollInView(false);
        PostRepaint();
    }
    SetCount();
}

// Enter steps the selection to the next designator, so the parts can be walked through one by one.
// Without a current row, or on the last one, nothing happens. The signals are muted during the
// change, and the handler runs once at the end.
void TFormFilterPNP::ListBoxDesignatorEnter() {
    const int row = ListBoxDesignator->currentRow();
    if (row < 0 || row + 1 >= ListBoxDesignator->count())
        return;
    filling_ = true;
    ListBoxDesignator->clearSelection();
    ListBoxDesignator->setCurrentRow(row + 1);
    ListBoxDesignator->item(row + 1)->setSelected(true);
    filling_ = false;
    ListBoxDesignatorClick();
    ListBoxDesignator->update();
}

// Finds the typed designator, chooses its group and then selects just that designator. The text is
// cut to 30 characters and upper-cased, and must match a whole designator, so while a name is
// still being typed the lists usually stay as they are.
void TFormFilterPNP::ComboBoxDesignatorChange() {
    const QString text = ComboBoxDesignator->currentText().left(kDesignatorSearch).toUpper();
    if (text.isEmpty())
        return;
    const QByteArray wanted = text.toLatin1();
    size_t i = 0;
    while (i < Records.size() && std::strcmp(Records[i].Designator, wanted.constData()) != 0)
        ++i;
    if (i == Records.size())
        return;
    QTreeWidgetItem* group = nullptr;
    int best = -1;
    for (int row = 0; row < ListBoxCommentFootPrint->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = ListBoxCommentFootPrint->topLevelItem(row);
        const int first = item->data(0, Qt::UserRole).toInt();
        // The group holding record i is the one with the greatest first index not above i. With
        // groups starting at 0, 5 and 9, record 7 belongs to the one at 5.
        if (first <= static_cast<int>(i) && first > best) {
            best = first;
            group = item;
        }
    }
    if (!group)
        return;
    filling_ = true;
    ListBoxCommentFootPrint->setCurrentItem(group);
    filling_ = false;
    ListBoxCommentFootPrintClick();
    // The call above has cleared the flag and selected the whole group, so the signals are muted
    // again before the selection is narrowed to one entry.
    filling_ = true;
    ListBoxDesignator->clearSelection();
    const QList<QListWidgetItem*> found =
        ListBoxDesignator->findItems(QString::fromLatin1(wanted), Qt::MatchExactly);
    if (!found.isEmpty()) {
        found.first()->setSelected(true);
        ListBoxDesignator->setCurrentItem(found.first());
    }
    filling_ = false;
    ListBoxDesignatorClick();
}

// The side is stored before FillPNP, which reads it when choosing components. An unchanged side
// returns early and keeps the current selection.
void TFormFilterPNP::TntComboBoxLayerChange() {
    const char side = TntComboBoxLayer->currentIndex() == 1 ? 'B' : 'T';
    if (side == PnpDisplay.Side)
        return;
    PnpDisplay.Side = side;
    FillPNP();
    PostRepaint();
}

// The phase flips on each tick of 500 ms, but a redraw is requested only while designators are
// selected, as nothing blinks otherwise.
void TFormFilterPNP::Timer1Timer() {
    PnpDisplay.BlinkPhase = PnpDisplay.BlinkPhase ? 0 : 1;
    if (!ListBoxDesignator->selectedItems().isEmpty())
        FormCNC_SendMessage(kMsgCommand, kCommandDrawPNP, 0);
}

bool TFormFilterPNP::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && watched == ListBoxDesignator) {
            ListBoxDesignatorEnter();
            return true;
        }
        if (enter && (watched == ComboBoxDesignator || watched == ComboBoxDesignator->lineEdit())) {
            ComboBoxDesignatorChange();
            return true; // swallowed: the dialog does not close
        }
    }
    // Not consumed: the event goes on to the normal handling below.
    if (e->type() == QEvent::MouseMove && watched == ListBoxCommentFootPrint->viewport())
        ListBoxCommentFootPrint->viewport()->update();
    return QDialog::eventFilter(watched, e);
}

void TFormFilterPNP::reject() {
    // Esc closes (and so frees) the window, as its close box does; a hidden
    // window would keep the blink and the selection going.
    close();
}

// Leaves the shared display state as if no window were open: the filter to selected parts and the
// blink phase are reset, and the timer is stopped so that it cannot set the phase again.
void TFormFilterPNP::closeEvent(QCloseEvent* e) {
    WriteDefaultBounds(this, kBoundsSection);
    Timer1->stop();
    FreePNPCS();
    PnpDisplay.OnlySelected = 0;
    PnpDisplay.BlinkPhase = 0;
    PostRepaint();
    // Qt deletes a WA_DeleteOnClose widget later, not inside this handler. Clearing the pointer
    // now lets ShowFormFilterPNP build a new window in the meantime instead of raising the closing
    // one.
    if (FormFilterPNP == this)
        FormFilterPNP = nullptr;
    FormCNC_PostMessage(kMsgCommand, kCommandObjectsPNP, 0);
    e->accept();
}

// Reuses the open window if there is one, so its group and designator choice survive a second
// call.
bool ShowFormFilterPNP(QWidget* owner) {
    if (!FormFilterPNP)
        FormFilterPNP = new TFormFilterPNP(owner);
    if (!FormFilterPNP)
        return false;
    FormFilterPNP->show();
    FormFilterPNP->raise();
    // The window takes the keyboard as it opens: the first Esc closes it and
    // the arrows move in its group list, without a click first.
    FormFilterPNP->activateWindow();
    FormFilterPNP->ListBoxCommentFootPrint->setFocus(Qt::ActiveWindowFocusReason);
    return true;
}

// Goes through close(), and so through closeEvent, which saves the bounds and resets the display
// state; deleting the window directly would skip that.
void CloseFormFilterPNP() {
    if (FormFilterPNP)
        FormFilterPNP->close();
}

bool IsFormFilterPNP() {
    return FormFilterPNP != nullptr;
}
