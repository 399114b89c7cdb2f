/*
 * Draws the view combo boxes as icons, in the open list and in the closed box.
 * InstallViewComboDrawing gives a box a delegate for its list rows and an event filter for its
 * face, and both end in ComboBoxViewDrawItem, so the two look alike. The icons are painted in code
 * on first use and kept in two static lists, which the boxes share. An item's row is its icon
 * index, so the order of a box's items must match its list.
 */
#include "mainwindow/ViewCombos.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "desk/ViewModeLogic.h"

namespace {

constexpr int kIconSize = 24; // pixels

// A draw-mode picture: copper pads (0x2000), their outlines (0x4000),
// tool paths (0x8000), the contours (0x10000), thin lines (0x10).
QPixmap ModeIcon(int32_t mode) {
    QPixmap pm(kIconSize, kIconSize);
    pm.fill(Qt::black);
    QPainter p(&pm);
    const QRect pad(6, 6, 12, 12);
    if (mode & 0x2000)
        p.fillRect(pad, QColor(200, 120, 40));
    if (mode & 0x4000) {
        p.setPen(QColor(255, 220, 120));
        // A one-pixel outline covers one pixel more than the rectangle's width, so the rectangle
        // is cut by one to sit on the pad's edge, pixels 6 to 17.
        p.drawRect(pad.adjusted(0, 0, -1, -1));
    }
    const int width = (mode & 0x10) ? 1 : 2;
    if (mode & 0x8000) {
        p.setPen(QPen(QColor(80, 200, 255), width));
        p.drawRect(pad.adjusted(-3, -3, 2, 2));
    }
    if (mode & 0x10000) {
        p.setPen(QPen(QColor(120, 255, 120), width));
        // The widest ring: its lines run at 1 and 22, which still fits the 24-pixel picture.
        p.drawRect(pad.adjusted(-5, -5, 4, 4));
    }
    return pm;
}

// A side picture: two boards, the upper one drawn last.
QPixmap SideIcon(int item) {
    QPixmap pm(kIconSize, kIconSize);
    pm.fill(Qt::black);
    QPainter p(&pm);
    const QColor top(220, 60, 60), bottom(60, 60, 220);
    const QRect back(3, 3, 12, 12), front(9, 9, 12, 12);
    switch (item) {
    case 0: // both, top over bottom
        p.fillRect(back, bottom);
        p.fillRect(front, top);
        break;
    case 1: // both, bottom over top
        p.fillRect(back, top);
        p.fillRect(front, bottom);
        break;
    case 2:
        p.fillRect(front, top);
        break;
    case 3:
        p.fillRect(front, bottom);
        break;
    default: // copper views: the side's copper alone
        p.fillRect(QRect(4, 4, 16, 16), QColor(200, 120, 40));
        // Item 4 gets the top colour as its outline; the remaining item, 5, gets the bottom one.
        p.setPen(item == 4 ? top : bottom);
        p.drawRect(QRect(4, 4, 15, 15));
        break;
    }
    return pm;
}

// Paints list rows without calling the base class, so no item text appears. The box is its parent
// and deletes it, as setItemDelegate does not take ownership.
class ViewComboDelegate : public QStyledItemDelegate {
public:
    ViewComboDelegate(QComboBox* box, int list)
        : QStyledItemDelegate(box), box_(box), list_(list) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The row's own state is not asked whether it is enabled; the whole box decides the
        // greying.
        meridal::ComboBoxViewDrawItem(*painter, option.rect, list_, index.row(), box_->isEnabled(),
                                      (option.state & QStyle::State_Selected) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {kIconSize + 4, kIconSize + 4};
    }

private:
    QComboBox* box_;
    int list_;
};

// Draws the closed box's face with the current item's icon.
class ViewComboFace : public QObject {
public:
    ViewComboFace(QComboBox* box, int list) : QObject(box), list_(list) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        // The cast holds because InstallViewComboDrawing installs this filter on a combo box only.
        auto* box = static_cast<QComboBox*>(watched);
        QStylePainter p(box);
        QStyleOptionComboBox opt;
        opt.initFrom(box);
        opt.editable = false;
        opt.currentText.clear();
        // Draws just the frame and arrow in the current style; the icon then goes into the edit
        // field's rectangle.
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                         QStyle::SC_ComboBoxEditField, box);
        meridal::ComboBoxViewDrawItem(p, field, list_, box->currentIndex(), box->isEnabled(),
                                      false);
        // Stops the box's own paint, which would cover the icon.
        return true;
    }

private:
    int list_;
};

} // namespace

namespace meridal {

// Any list number other than 1 gives the second list. The first call must come after the
// application object exists, since pixmaps need it.
const std::vector<QPixmap>& ImageListView(int list) {
    static const std::vector<QPixmap> one = [] {
        std::vector<QPixmap> v(kViewList1Icons);
        for (const DRAW_MODE_BUTTON& b : DrawModeButtons)
            if (b.ComboItem >= 0 && b.ComboItem < kViewList1Icons)
                v[b.ComboItem] = ModeIcon(b.Value);
        return v;
    }();
    static const std::vector<QPixmap> two = [] {
        std::vector<QPixmap> v;
        for (int i = 0; i < kViewList2Icons; ++i)
            v.push_back(SideIcon(i));
        return v;
    }();
    return list == 1 ? one : two;
}

void ComboBoxViewDrawItem(QPainter& painter, const QRect& rect, int list, int index, bool enabled,
                          bool selected) {
    const QPalette pal;
    painter.fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    const std::vector<QPixmap>& icons = ImageListView(list);
    // A box with no current item passes -1 and gets the bare fill.
    if (index < 0 || index >= static_cast<int>(icons.size()))
        return;
    const QPixmap& pm = icons[index];
    const QPixmap shown = enabled ? pm : QIcon(pm).pixmap(pm.size(), QIcon::Disabled);
    // A 24-pixel icon in a 28-pixel row gets a margin of 2 on each side.
    const QPoint at(rect.left() + (rect.width() - pm.width()) / 2,
                    rect.top() + (rect.height() - pm.height()) / 2);
    painter.drawPixmap(at, shown);
}

void InstallViewComboDrawing(QComboBox* box, int list) {
    if (!box)
        return;
    box->setItemDelegate(new ViewComboDelegate(box, list));
    box->installEventFilter(new ViewComboFace(box, list));
    box->setMinimumHeight(kIconSize + 6);
}

} // namespace meridal
