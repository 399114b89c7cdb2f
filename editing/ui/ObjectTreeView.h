#pragma once
// The object tree in a QTreeWidget: fills it from the model and handles the
// presses on its check boxes (Ctrl: every placement of the same file), the
// double click on a pick-and-place list and the drag of a placement node to
// another place or layer. Only placement nodes can be dragged; the drag is an
// internal move done by hand on press and release.
//
// Threads: main thread only.

#include <QObject>
#include <QRect>
#include <functional>

class CNCObj;
class QTreeWidget;
class QTreeWidgetItem;

struct OBJECT_TREE_VIEW_HOOKS {
    std::function<void()> refresh;          // view, memo, panorama, pick-and-place flag, buttons
    std::function<void()> updateButtons;    // stencil buttons and button states
    std::function<void()> markRuboutChanged;
    std::function<bool()> mechanicalRuboutRegions; // false
    std::function<bool()> stencilView;             // false: the board view
    std::function<void()> showFormFilterPNP;
};
OBJECT_TREE_VIEW_HOOKS& ObjectTreeViewHooks();

// Rebuilds the nodes: two roots and the placements under their layers.
void FillTreeViewObjects(QTreeWidget* tree);
// The check box of the node, viewport pixels.
QRect TreeCheckIndicatorRect(QTreeWidget* tree, QTreeWidgetItem* item);
CNCObj* TreeItemPlacement(const QTreeWidgetItem* item);

// Installs the press, release and double-click handling on the tree.
class ObjectTreeController : public QObject {
public:
    explicit ObjectTreeController(QTreeWidget* tree);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The press on a node's check box; ctrl from the press.
    void ToggleItem(QTreeWidgetItem* item, bool ctrl);

private:
    void Drop(QTreeWidgetItem* target, bool below);
    QTreeWidget* tree_;
    QTreeWidgetItem* dragged_ = nullptr;
    int32_t dragY_ = 0;
};
