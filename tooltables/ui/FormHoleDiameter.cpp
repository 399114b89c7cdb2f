/*
 * Lets the user choose one diameter, in the box or by a row of the holes already selected, and
 * returns it with whether it was applied. diameter_ holds the choice: a row click writes it and
 * then the box's text, while an edit of the box writes it and then drops the row mark if the two
 * no longer agree. loading_ is raised around changes the code makes itself, so that list and box
 * do not answer each other. Rows are painted straight from holes_, the dialog's own copy.
 */
#include "tooltables/ui/FormHoleDiameter.h"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolDialogRules.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "foundation/ui/TranslateControls.h"

namespace {

// Gives null for a missing list and for a row outside it, including the -1 that Qt reports when no
// row is current, so callers test the result and not the row.
const SELECTED_HOLE_DIAMETER* Hole(Tarray* holes, int row) {
    return holes && row >= 0 && row < holes->count
               ? static_cast<const SELECTED_HOLE_DIAMETER*>(holes->GetDataPtr(row))
               : nullptr;
}

// A hole picture of our own, the diameter and the count.
class HoleRowDelegate : public QStyledItemDelegate {
public:
    HoleRowDelegate(Tarray* holes, QObject* parent) : QStyledItemDelegate(parent), holes_(holes) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, 18};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const SELECTED_HOLE_DIAMETER* h = Hole(holes_, index.row());
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? QColor(86, 118, 243) : option.palette.base().color());
        const QColor text = selected ? QColor(Qt::yellow) : QColor(Qt::black);
        const QRect icon(option.rect.left() + 4, option.rect.top() + 1, 16, 16);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(text, 1));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(icon.adjusted(1, 1, -1, -1));
        p->setBrush(text);
        p->drawEllipse(icon.center(), 3, 3);
        if (h) {
            p->setPen(text);
            // Text starts 28 pixels from the row's left edge: 4 margin, 16 icon, 8 gap. The + 1 is
            // needed because QRect::right() is the last pixel inside, left + width - 1.
            const int x = icon.right() + 1 + 8;
            const QString d = QString::fromUtf8(
                meridal::HoleDiameterListText(h->diameter, ModeUnits == 1).c_str());
            const QRect r(x, option.rect.top(), option.rect.width() - x, option.rect.height());
            p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, d);
            const int width = p->fontMetrics().horizontalAdvance(d);
            // Counts line up 120 pixels after the text start and move right only for a wide text:
            // a width of 90 gives 120, a width of 130 gives 138.
            const int countAt = x + std::max(120, width + 8);
            p->drawText(QRect(countAt, r.top(), option.rect.right() - countAt, r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft, QString("#%1").arg(h->count));
        }
        p->restore();
    }

private:
    Tarray* holes_;
};

} // namespace

using namespace meridal;

TFormHoleDiameter::TFormHoleDiameter(QWidget* owner, Tarray* holes) : QDialog(owner) {
    setObjectName("FormHoleDiameter");
    setWindowTitle(GetTranslateString("[41.001T]", "Selected Holes"));
    setModal(true);
    setWindowOpacity(240.0 / 255.0);
    holes_ = holes ? CopyArray(holes) : nullptr;

    auto* layout = new QVBoxLayout(this);
    TntLabel1 = new QLabel(GetTranslateString("[41.002T]", "New holes' diameter:"), this);
    TntLabel1->setObjectName("TntLabel1");
    ComboBoxDiameter = new QComboBox(this);
    ComboBoxDiameter->setObjectName("ComboBoxDiameter");
    ComboBoxDiameter->setEditable(true);
    // An editable combo box gets a completer by default, which could extend a half-typed size to a
    // list entry. setEditable must come first, as it creates that completer.
    ComboBoxDiameter->setCompleter(nullptr);
    ComboBoxDiameter->setMaxVisibleItems(20);
    TntLabel2 = new QLabel(GetTranslateString("[41.003T]", "Selected holes' diameter:"), this);
    TntLabel2->setObjectName("TntLabel2");
    ListBoxHoles = new QListWidget(this);
    ListBoxHoles->setObjectName("ListBoxHoles");
    ListBoxHoles->setItemDelegate(new HoleRowDelegate(holes_, ListBoxHoles));
    auto* buttons = new QHBoxLayout;
    TntSpeedButtonApply = new QPushButton(GetTranslateString("[41.004T]", "Apply"), this);
    TntSpeedButtonApply->setObjectName("TntSpeedButtonApply");
    TntSpeedButtonCancel = new QPushButton(GetTranslateString("[41.005T]", "Cancel"), this);
    TntSpeedButtonCancel->setObjectName("TntSpeedButtonCancel");
    for (QPushButton* b : {TntSpeedButtonApply, TntSpeedButtonCancel}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addWidget(TntLabel1);
    layout->addWidget(ComboBoxDiameter);
    layout->addWidget(TntLabel2);
    layout->addWidget(ListBoxHoles, 1);
    layout->addLayout(buttons);
    resize(300, 260);
    setFixedSize(size());

    loading_ = true;
    FillComboBoxDiameter(ComboBoxDiameter);
    ComboBoxDiameter->setCurrentIndex(0);
    loading_ = false;
    UpdateApply();
    // The item's text is never drawn; the row number alone leads the delegate to its entry, so
    // items must keep the order of holes_.
    for (int i = 0; holes_ && i < holes_->count; ++i)
        ListBoxHoles->addItem(QString::number(i));

    connect(ComboBoxDiameter, &QComboBox::currentTextChanged, this,
            [this] { ComboBoxDiameterChange(); });
    connect(ListBoxHoles, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && !loading_)
            ListBoxHolesClick();
    });
    connect(TntSpeedButtonApply, &QPushButton::clicked, this, [this] {
        accepted_ = true;
        accept();
    });
    // Cancel closes without accepting: the caller keeps the holes as they are.
    connect(TntSpeedButtonCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Must follow the connects: the row signal is what loads the first diameter into diameter_ and
    // the box.
    if (ListBoxHoles->count() > 0)
        ListBoxHoles->setCurrentRow(0);
    TranslateControls(this, true);
}

TFormHoleDiameter::~TFormHoleDiameter() {
    delete holes_;
}

void TFormHoleDiameter::ListBoxHolesClick() {
    const SELECTED_HOLE_DIAMETER* h = Hole(holes_, ListBoxHoles->currentRow());
    if (!h)
        return;
    diameter_ = h->diameter;
    // Without the flag the new text would be read back through ComboBoxDiameterChange and could
    // replace the entry's exact value in diameter_.
    loading_ = true;
    ComboBoxDiameter->setEditText(
        QString::fromUtf8(HoleDiameterBoxText(diameter_, ModeUnits == 1).c_str()));
    loading_ = false;
    UpdateApply();
}

void TFormHoleDiameter::ComboBoxDiameterChange() {
    if (loading_)
        return;
    diameter_ = GetComboBoxDiameter(ComboBoxDiameter);
    UpdateApply();
}

void TFormHoleDiameter::UpdateApply() {
    TntSpeedButtonApply->setEnabled(HoleDiameterValid(diameter_));
    // The list marks a row only while the box holds its diameter.
    const SELECTED_HOLE_DIAMETER* h = Hole(holes_, ListBoxHoles->currentRow());
    // The tolerance is a tenth of a mil: for a row of 0.0400, 0.04005 keeps the mark and 0.0405
    // clears it. Clearing also makes the current row -1, so a click on the same row counts as a
    // change again and reloads its diameter.
    if (h && !(std::fabs(h->diameter - diameter_) < 0.0001)) {
        loading_ = true;
        ListBoxHoles->setCurrentRow(-1);
        ListBoxHoles->clearSelection();
        loading_ = false;
    }
}

bool ShowFormHoleDiameter(QWidget* owner, Tarray* holes, double& diameter) {
    SetPopUpWindowCountPP();
    bool accepted = false;
    {
        // The inner block destroys the dialog before the pop-up count is lowered, so both results
        // are copied out first.
        TFormHoleDiameter form(owner, holes);
        form.exec();
        diameter = form.NewDiameter();
        accepted = form.Accepted();
    }
    SetPopUpWindowCountMM();
    return accepted;
}
