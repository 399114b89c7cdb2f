#pragma once
// A row of controls that wraps: the items stand left to right in their
// preferred sizes and, where the row is narrower than they need, the next
// ones continue on a new row below. A tool bar laid out this way keeps every
// control whole on a small screen instead of clipping their captions.
//
// Thread safety: user-interface thread only.

#include <QLayout>
#include <QList>

namespace meridal {

class WrapLayout : public QLayout {
public:
    explicit WrapLayout(QWidget* parent = nullptr);
    ~WrapLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The widest item: narrower than that nothing can be shown whole.
    QSize minimumSize() const override;
    // All items in one row.
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (moving them when place is set); the height
    // the rows take.
    int Arrange(const QRect& rect, bool place) const;
    int HorizontalGap() const;
    int VerticalGap() const;

    QList<QLayoutItem*> items_; // owned
};

} // namespace meridal
