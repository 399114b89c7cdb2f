#pragma once
// The two owner-drawn view combo boxes: each item is an icon of its image
// list, drawn centred in the item's rectangle (greyed while the box is
// disabled), in the list and in the closed box alike.
//
// Thread safety: main thread only.

#include <vector>

#include <QPixmap>

class QComboBox;
class QPainter;
class QRect;

inline constexpr int kViewList1Icons = 14; // ImageListView1: the draw modes
inline constexpr int kViewList2Icons = 6;  // ImageListView2: sides and copper views

namespace meridal {

// The icons of image list 1 or 2.
const std::vector<QPixmap>& ImageListView(int list);
// Fills rect and draws icon index of the list centred in it; greyed when
// disabled. Nothing but the fill for an index outside the list.
void ComboBoxViewDrawItem(QPainter& painter, const QRect& rect, int list, int index, bool enabled,
                          bool selected);
// The two boxes' item drawers.
inline void ComboBoxView1DrawItem(QPainter& painter, const QRect& rect, int index, bool enabled,
                                  bool selected) {
    ComboBoxViewDrawItem(painter, rect, 1, index, enabled, selected);
}
inline void ComboBoxView2DrawItem(QPainter& painter, const QRect& rect, int index, bool enabled,
                                  bool selected) {
    ComboBoxViewDrawItem(painter, rect, 2, index, enabled, selected);
}
// Makes box draw its items (and its closed face) from image list 1 or 2.
void InstallViewComboDrawing(QComboBox* box, int list);

} // namespace meridal
