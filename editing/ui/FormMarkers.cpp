/*
 * Edits the list of registration pins and thumbtacks held in P_MS, and can write a drill program
 * for the pins. List rows and P_MS share the same index, so each add, delete or tick has to keep
 * the two in step. Code that rewrites rows raises filling_, so that its own updates are not taken
 * for the user ticking a box. Edits set a changed flag, and the markers are saved when the dialog
 * goes away, not at each step.
 */
#include "editing/ui/FormMarkers.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolTip>
#include <cmath>

#include "editing/Markers.h"
#include "foundation/Translate.h"
#include "foundation/ui/TranslateControls.h"
#include "appcore/Priority.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"

TFormMarkers* FormMarkers = nullptr;

namespace {

bool Millimetres() {
    return ModeUnits == 1;
}

// Coordinates are stored in ten-thousandths of an inch: 25000 is 2.5 inches and shows as "2.5000",
// or as "63.5000" in millimetres. Entered reverses this, and four decimals are fine enough in both
// units for a shown value to read back as the same integer.
QString Shown(int32_t value) {
    const double inch = value / 10000.0;
    return QString::asprintf("%.4f", Millimetres() ? inch * 25.4 : inch);
}

// An empty or unreadable box reads as 0.
int32_t Entered(const QLineEdit* edit) {
    bool ok = false;
    double v = edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        v = 0;
    if (Millimetres())
        v /= 25.4;
    // Adding a half and flooring rounds to the nearest unit, so 25.4 mm gives 10000. The clamp
    // comes before the cast because converting a double beyond the int32_t range is undefined.
    return static_cast<int32_t>(std::clamp(std::floor(v * 10000 + 0.5), -2e9, 2e9));
}

struct NAMED_COLOUR {
    const char* name;
    int32_t color; // 0x00BBGGRR
};
constexpr NAMED_COLOUR kColours[] = {
    {"Grey", 0x808080}, {"Yellow", 0x00FFFF}, {"Red", 0x0000FF},
    {"Lime", 0x00FF00}, {"Blue", 0xFF0000},   {"White", 0xFFFFFF},
};

} // namespace

TFormMarkers::TFormMarkers(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormMarkers"));
    setWindowTitle(QStringLiteral("Registration pins & Thumbtacks"));
    auto* grid = new QGridLayout(this);
    LabelX = new QLabel(Millimetres() ? QStringLiteral("X[mm]:") : QStringLiteral("X[in]:"), this);
    LabelY = new QLabel(Millimetres() ? QStringLiteral("Y[mm]:") : QStringLiteral("Y[in]:"), this);
    EditX = new QLineEdit(this);
    EditX->setObjectName(QStringLiteral("EditX"));
    EditY = new QLineEdit(this);
    EditY->setObjectName(QStringLiteral("EditY"));
    ComboBoxType = new QComboBox(this);
    ComboBoxType->setObjectName(QStringLiteral("ComboBoxType"));
    // The order of the entries is the stored type: index 0 is a pin, index 1 a thumbtack.
    // Reordering them would change what gets added.
    ComboBoxType->addItems({GetTranslateString("[S019]", "reg.  pin"),
                            GetTranslateString("[S020]", "thumbtack")});
    // Adding items to an empty combo box selects the first one; clearing that keeps Add / Update
    // disabled until the user picks a type or a marker.
    ComboBoxType->setCurrentIndex(-1);
    ComboBoxColor = new QComboBox(this);
    ComboBoxColor->setObjectName(QStringLiteral("ComboBoxColor"));
    // The colour value travels as item data, which AddUpdateClick stores in the marker and
    // ListClick searches for.
    for (const auto& c : kColours)
        ComboBoxColor->addItem(QLatin1String(c.name), c.color);
    ButtonAddUpdate = new QPushButton(QStringLiteral("Add / Update"), this);
    ButtonAddUpdate->setObjectName(QStringLiteral("ButtonAddUpdate"));
    ButtonDelete = new QPushButton(QStringLiteral("Delete"), this);
    ButtonDelete->setObjectName(QStringLiteral("ButtonDelete"));
    ButtonGenerate = new QPushButton(QStringLiteral("Generate drill program for registration pins"), this);
    ButtonGenerate->setObjectName(QStringLiteral("ButtonGenerate"));
    ListTacks = new QListWidget(this);
    ListTacks->setObjectName(QStringLiteral("ListTacks"));
    grid->addWidget(LabelX, 0, 0);
    grid->addWidget(EditX, 0, 1);
    grid->addWidget(LabelY, 1, 0);
    grid->addWidget(EditY, 1, 1);
    grid->addWidget(ComboBoxType, 2, 0, 1, 2);
    grid->addWidget(ComboBoxColor, 3, 0, 1, 2);
    grid->addWidget(ButtonAddUpdate, 4, 0);
    grid->addWidget(ButtonDelete, 4, 1);
    grid->addWidget(meridal::WithName(new QLabel(QStringLiteral("Tacks:"), this), "TntLabelTacks"), 5, 0);
    grid->addWidget(ListTacks, 6, 0, 1, 2);
    grid->addWidget(ButtonGenerate, 7, 0, 1, 2);
    setFixedSize(sizeHint().expandedTo(QSize(360, 420)));

    connect(ButtonAddUpdate, &QPushButton::clicked, this, [this] { AddUpdateClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(ButtonGenerate, &QPushButton::clicked, this, [this] { GenerateClick(); });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this](int i) { TypeChanged(i); });
    connect(ListTacks, &QListWidget::currentRowChanged, this, [this](int row) { ListClick(row); });
    // itemChanged also fires when WriteLine sets a row's text or tick, hence the filling_ test.
    // The comparison with the stored flag further down drops changes that leave visibility as it
    // was.
    connect(ListTacks, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (filling_)
            return;
        const int row = ListTacks->row(item);
        if (row < 0 || row >= static_cast<int>(P_MS.size()))
            return;
        const int32_t visible = item->checkState() == Qt::Checked ? 1 : 0;
        if (P_MS[row].visible == visible)
            return;
        Merid_MARKERS_STRUCT m = P_MS[row];
        m.visible = visible;
        // The same point with the same type and colour is no change to
        // add_marker, so the flag is set in place around a redraw.
        if (const auto& hide = meridal::MarkerHooks().hideMarkers)
            hide();
        P_MS[row] = m;
        ++markers_changed;
        if (const auto& show = meridal::MarkerHooks().showMarkers)
            show();
        changed = true;
        UpdateButtons();
    });

    TranslateControls(this, true);
    FillList();
    // GetRegPinY is in inches, unlike the stored marker coordinates, so it is converted here
    // without going through Shown.
    EditY->setText(QString::asprintf("%.4f", Millimetres() ? GetRegPinY() * 25.4 : GetRegPinY()));
    UpdateButtons();
}

// Rewrites the row for P_MS[index], or appends one when it has no row yet. An appended row lands
// at the end, so a new index must equal the current row count. Callers raise filling_ around this.
void TFormMarkers::WriteLine(int index) {
    const Merid_MARKERS_STRUCT& m = P_MS[index];
    const QString text = QStringLiteral("X%1 Y%2 %3")
                             .arg(Shown(m.x), Shown(m.y),
                                  m.type == 0 ? QStringLiteral("reg. pin") : QStringLiteral("thumbtack"));
    QListWidgetItem* item = ListTacks->item(index);
    if (!item) {
        item = new QListWidgetItem(ListTacks);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    }
    item->setText(text);
    item->setCheckState(m.visible ? Qt::Checked : Qt::Unchecked);
}

void TFormMarkers::FillList() {
    filling_ = true;
    ListTacks->clear();
    for (int i = 0; i < static_cast<int>(P_MS.size()); ++i)
        WriteLine(i);
    filling_ = false;
}

void TFormMarkers::UpdateButtons() {
    ButtonAddUpdate->setEnabled(ComboBoxType->currentIndex() >= 0);
    ButtonDelete->setEnabled(ListTacks->currentRow() >= 0);
    // Generating needs both NC mode and at least one visible pin, so ticking or unticking a row
    // must refresh the buttons too.
    ButtonGenerate->setEnabled(fModeNC.load() != 0 && AnyVisiblePin());
}

// Copies the chosen marker into the edit fields, ready for an update. Row -1, sent when nothing is
// current, leaves the fields alone but still refreshes the buttons. A colour missing from the
// table leaves the colour box as it was.
void TFormMarkers::ListClick(int row) {
    if (row >= 0 && row < static_cast<int>(P_MS.size())) {
        const Merid_MARKERS_STRUCT& m = P_MS[row];
        EditX->setText(Shown(m.x));
        EditY->setText(Shown(m.y));
        const int colour = ComboBoxColor->findData(m.color);
        if (colour >= 0)
            ComboBoxColor->setCurrentIndex(colour);
        if (m.type == 0 || m.type == 1)
            ComboBoxType->setCurrentIndex(m.type);
    }
    UpdateButtons();
}

void TFormMarkers::TypeChanged(int index) {
    if (index == 0)
        EditY->setText(QString::asprintf("%.4f", Millimetres() ? GetRegPinY() * 25.4 : GetRegPinY()));
    UpdateButtons();
}

void TFormMarkers::AddUpdateClick() {
    Merid_MARKERS_STRUCT m;
    m.x = Entered(EditX);
    m.y = Entered(EditY);
    m.color = ComboBoxColor->currentData().toInt();
    // Index -1 would also become a thumbtack, but the button is disabled while no type is chosen.
    m.type = ComboBoxType->currentIndex() == 0 ? 0 : 1;
    m.visible = 1;
    m.size = m.type == 0 ? 5000 : 500;
    const int32_t index = add_marker(m, true);
    // A negative index means no marker was stored, so neither the list nor the changed flag may be
    // touched.
    if (index < 0)
        return;
    changed = true;
    filling_ = true;
    WriteLine(index);
    filling_ = false;
    UpdateButtons();
}

void TFormMarkers::DeleteClick() {
    const int row = ListTacks->currentRow();
    // The marker goes first, and its row is removed only if that succeeded; otherwise later rows
    // would point at the wrong markers.
    if (row < 0 || !del_marker(row, true))
        return;
    changed = true;
    filling_ = true;
    // takeItem hands ownership of the item to the caller, so it has to be deleted here.
    delete ListTacks->takeItem(row);
    filling_ = false;
    UpdateButtons();
}

void TFormMarkers::GenerateClick() {
    const std::string path = GenerateDrillRegPins();
    // Assigned before the test, so a failed run also clears the path of an earlier program.
    lastProgramPath = QString::fromStdString(path);
    if (path.empty())
        return;
    QToolTip::showText(mapToGlobal(ButtonGenerate->geometry().center()),
                       QString::fromStdString(GetTranslateText(
                           "[S758]", "The registration pins drill program was saved to:\n  '%s'",
                           {lastProgramPath.toStdString()})),
                       this, QRect(), 1500);
}

void TFormMarkers::closeEvent(QCloseEvent* e) {
    if (changed)
        SaveMarkers(szMarkerName);
    // Clearing the flag after saving stops ShowFormMarkers from saving the same markers again once
    // exec returns.
    changed = false;
    e->accept();
}

bool ShowFormMarkers(QWidget* owner) {
    SetPopUpWindowCountPP();
    TFormMarkers dialog(owner);
    FormMarkers = &dialog;
    dialog.exec();
    // Still set only if the dialog ended without closeEvent having saved the edits, so they are
    // written here instead.
    if (dialog.changed)
        SaveMarkers(szMarkerName);
    FormMarkers = nullptr;
    SetPopUpWindowCountMM();
    return true;
}
