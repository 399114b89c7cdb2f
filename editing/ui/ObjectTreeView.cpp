/*
 * Fills a tree widget with two levels of nodes, each carrying its kind number, placement pointer
 * and check state, and turns mouse presses on it into changes of placement visibility and order.
 * The model functions decide which placements change; this code passes them the pressed node,
 * copies their result back into the check boxes and then runs the hooks so that the rest of the
 * program follows. Between press and release the controller remembers the dragged node. A
 * successful drop rebuilds the whole tree, so node pointers taken before it are dead afterwards.
 */
#include "editing/ui/ObjectTreeView.h"

#include <QApplication>
#include <algorithm>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include "editing/DeskEditing.h"
#include "editing/ObjectCommands.h"
#include "editing/ObjectTree.h"
#include "project/CNCObj.h"

// One shared set for the whole program, built on first use.
OBJECT_TREE_VIEW_HOOKS& ObjectTreeViewHooks() {
    static OBJECT_TREE_VIEW_HOOKS hooks;
    return hooks;
}

namespace {

constexpr int kImageRole = Qt::UserRole + 1;

// States are 1 for off, 2 for on and 3 for mixed. Another number shows as checked, so FromCheck
// reads it back as 2.
Qt::CheckState ToCheck(int32_t state) {
    return state == 1 ? Qt::Unchecked : state == 3 ? Qt::PartiallyChecked : Qt::Checked;
}

int32_t FromCheck(Qt::CheckState s) {
    return s == Qt::Unchecked ? 1 : s == Qt::PartiallyChecked ? 3 : 2;
}

// Our own small pictures: a coloured tile with a letter for the kind.
QIcon KindIcon(int32_t image) {
    struct Look {
        uint32_t colour;
        char letter;
    };
    auto look = [](int32_t i) -> Look {
        switch (i) {
        case 0: return {0xC04040, 'T'};
        case 1: return {0x4060C0, 'B'};
        case 2: return {0xC08030, 'C'};
        case 3: return {0x606060, 'D'};
        case 4: return {0x30A030, 'G'};
        case 5: return {0x8040A0, 'M'};
        case 6: return {0xA060C0, 'P'};
        case 7: return {0x909030, 'S'};
        case 8: return {0x3090A0, 'V'};
        case 20: return {0xA03070, 'K'};
        default: return {0x708090, 'I'};
        }
    };
    const Look l = look(image);
    QPixmap pm(16, 16);
    pm.fill(QColor::fromRgb(l.colour));
    QPainter p(&pm);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QString(QChar(l.letter)));
    return QIcon(pm);
}

// The new node has no owner until the caller adds it to the tree or to a root, which then deletes
// it. The placement is kept as a plain pointer and is not deleted with the node.
QTreeWidgetItem* MakeItem(const OBJECT_TREE_NODE& n) {
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(n.text));
    item->setIcon(0, KindIcon(n.image));
    item->setData(0, kImageRole, n.image);
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(n.obj)));
    // The boxes are pressed by hand (the press decides), never by Qt itself.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(0, Qt::CheckStateRole, ToCheck(n.state));
    return item;
}

// A null item gives -1 because 0 is a real kind.
int32_t Image(const QTreeWidgetItem* item) {
    return item ? item->data(0, kImageRole).toInt() : -1;
}

int32_t State(const QTreeWidgetItem* item) {
    return FromCheck(static_cast<Qt::CheckState>(item->data(0, Qt::CheckStateRole).toInt()));
}

// Writes only on a real change, so an unchanged node sends no change signal and no repaint.
void SetState(QTreeWidgetItem* item, int32_t state) {
    if (State(item) != state)
        item->setData(0, Qt::CheckStateRole, ToCheck(state));
}

// A root's box is derived from its children, so this has to run after a child is toggled, or the
// root keeps showing the old mix.
void UpdateParent(QTreeWidgetItem* root) {
    if (!root)
        return;
    std::vector<int32_t> states;
    for (int i = 0; i < root->childCount(); ++i)
        states.push_back(State(root->child(i)));
    SetState(root, TreeParentState(states));
}

// Calling an empty std::function throws, so a hook nobody has set is skipped here and counts as
// false in Ask.
template <typename F> void Call(const F& f) {
    if (f)
        f();
}

bool Ask(const std::function<bool()>& f) {
    return f && f();
}

} // namespace

CNCObj* TreeItemPlacement(const QTreeWidgetItem* item) {
    return item ? static_cast<CNCObj*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void FillTreeViewObjects(QTreeWidget* tree) {
    if (!tree)
        return;
    // Painting is held back until the tree is complete, so the rebuild does not flicker.
    tree->setUpdatesEnabled(false);
    // This deletes the old items; a caller must not use item pointers it took earlier.
    tree->clear();
    for (const OBJECT_TREE_ROOT& root : BuildObjectTreeModel()) {
        QTreeWidgetItem* r = MakeItem(root.node);
        tree->addTopLevelItem(r);
        for (const OBJECT_TREE_NODE& n : root.children)
            r->addChild(MakeItem(n));
    }
    tree->expandAll();
    tree->setUpdatesEnabled(true);
}

// Describes the item to the style much as the view does when drawing it, and asks where the box
// lands. A null argument gives an empty rectangle, which contains no point, so a press there never
// counts as a hit.
QRect TreeCheckIndicatorRect(QTreeWidget* tree, QTreeWidgetItem* item) {
    if (!tree || !item)
        return {};
    QStyleOptionViewItem opt;
    opt.initFrom(tree->viewport());
    opt.rect = tree->visualItemRect(item);
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                   QStyleOptionViewItem::HasDecoration;
    // Without an icon size set on the tree, the 16 pixels of the KindIcon pictures are used.
    opt.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
    opt.text = item->text(0);
    opt.icon = item->icon(0);
    opt.checkState = static_cast<Qt::CheckState>(item->data(0, Qt::CheckStateRole).toInt());
    opt.showDecorationSelected = true;
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, tree);
}

// The tree must not be null; as the parent it also deletes the controller. The filter sits on the
// viewport because a scroll area gets its mouse events there, and Qt's own drag is off so that it
// cannot compete with Drop.
ObjectTreeController::ObjectTreeController(QTreeWidget* tree) : QObject(tree), tree_(tree) {
    tree->setHeaderHidden(true);
    tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    tree->viewport()->installEventFilter(this);
}

void ObjectTreeController::ToggleItem(QTreeWidgetItem* item, bool ctrl) {
    const auto& hooks = ObjectTreeViewHooks();
    const int32_t image = Image(item);
    if (item->parent() && TreeNodeHasCheckBox(image)) {
        // Only 2 turns into 1; both 1 and 3 turn into 2, so a mixed box is switched on first.
        const int32_t state = State(item) == 2 ? 1 : 2;
        SetState(item, state);
        CNCObj* obj = TreeItemPlacement(item);
        const int32_t layer = Image(item->parent());
        // The model returns the placements it really changed, and only these are invalidated
        // below. With Ctrl the list can reach under both roots, hence the walk over all top-level
        // nodes.
        const std::vector<CNCObj*> changed =
            SetTreePlacementVisible(obj, layer, state == 2, ctrl);
        if (TreeChangeTouchesRubout(obj, Ask(hooks.mechanicalRuboutRegions)))
            Call(hooks.markRuboutChanged);
        if (ctrl) {
            // The other nodes of the same file follow.
            for (int r = 0; r < tree_->topLevelItemCount(); ++r) {
                QTreeWidgetItem* root = tree_->topLevelItem(r);
                for (int i = 0; i < root->childCount(); ++i)
                    if (std::find(changed.begin(), changed.end(),
                                  TreeItemPlacement(root->child(i))) != changed.end())
                        SetState(root->child(i), state);
                UpdateParent(root);
            }
        }
        for (CNCObj* o : changed)
            InvalidateCNCObj(o);
        Call(hooks.refresh);
        // The item is still needed after the refresh hook, so that hook must not rebuild this
        // tree.
        UpdateParent(item->parent());
    } else if (!item->parent() && (image == 0 || image == 1)) {
        const int32_t state = State(item) == 2 ? 1 : 2;
        SetState(item, state);
        // Only children whose placement is in the returned list take the new state; the others
        // keep theirs.
        const std::vector<CNCObj*> changed =
            SetTreeLayerVisible(image, state == 2, Ask(hooks.stencilView));
        for (int i = 0; i < item->childCount(); ++i)
            if (std::find(changed.begin(), changed.end(), TreeItemPlacement(item->child(i))) !=
                changed.end())
                SetState(item->child(i), state);
        for (CNCObj* o : changed)
            InvalidateCNCObj(o);
        if (!changed.empty()) {
            Call(hooks.markRuboutChanged);
            Call(hooks.refresh);
        }
    }
    // Runs for each press on a box, even when neither branch applied.
    Call(hooks.updateButtons);
}

// A drop on a root uses that root's own layer, a drop on a placement the layer of its parent. When
// the model refuses the move, the tree and the hooks are left alone.
void ObjectTreeController::Drop(QTreeWidgetItem* target, bool below) {
    CNCObj* obj = TreeItemPlacement(dragged_);
    const int32_t layer = target->parent() ? Image(target->parent()) : Image(target);
    if (DropTreePlacement(obj, layer, TreeItemPlacement(target), below)) {
        const auto& hooks = ObjectTreeViewHooks();
        Call(hooks.markRuboutChanged);
        InvalidateCNCObj(obj);
        // Deletes both target and the dragged node, so neither may be touched after this line.
        FillTreeViewObjects(tree_);
        Call(hooks.refresh);
    }
}

bool ObjectTreeController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tree_->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const QPoint p = me->position().toPoint();
        QTreeWidgetItem* item = tree_->itemAt(p);
        // Forgets a drag whose release never arrived, before a new one can start.
        dragged_ = nullptr;
        if (!item)
            return false;
        // A hit on the box is consumed, so the view does not handle it as well; that is why the
        // current item is set by hand. Presses elsewhere pass through and select as usual.
        if (TreeCheckIndicatorRect(tree_, item).contains(p)) {
            tree_->setCurrentItem(item);
            ToggleItem(item, (me->modifiers() & Qt::ControlModifier) != 0);
            return true;
        }
        // Only placement nodes are dragged.
        if (item->parent()) {
            dragged_ = item;
            dragY_ = p.y();
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* dragged = dragged_;
        // Cleared first, so that every way out of this case ends the drag.
        dragged_ = nullptr;
        if (!dragged || me->button() != Qt::LeftButton)
            return false;
        const QPoint p = me->position().toPoint();
        QTreeWidgetItem* target = tree_->itemAt(p);
        if (target && target != dragged) {
            dragged_ = dragged;
            // The direction of the move picks the side of the target: pressed at y 40 and released
            // at y 90 means below, released at y 20 means above. Equal heights count as above.
            Drop(target, p.y() > dragY_);
            // Drop may have rebuilt the tree, which leaves this pointer dangling.
            dragged_ = nullptr;
            Call(ObjectTreeViewHooks().updateButtons);
            return true;
        }
        return false;
    }
    // Qt sends the second press of a quick pair as this event, so it does not toggle a box again.
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* item = tree_->itemAt(me->position().toPoint());
        if (item && Image(item) == 20 && State(item) == 2)
            Call(ObjectTreeViewHooks().showFormFilterPNP);
        return false;
    }
    default:
        return false;
    }
}
