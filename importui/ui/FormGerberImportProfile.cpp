/*
 * Shows a modal dialog that edits a set of text lists together with RS-274-D number settings, and
 * keeps them on disk as named profiles. The dialog works on its own copies, lists_ and format_:
 * GetConfig pushes them into the controls and SetConfig reads the controls back. Picking a profile
 * loads its file into the copies and then refreshes the controls, while saving runs the other way.
 * Nothing is handed back to the caller, so a change outlives the dialog only through a saved
 * profile.
 */
#include "importui/ui/FormGerberImportProfile.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

#include "foundation/DebugLog.h"
#include "foundation/Files.h"
#include "appcore/Priority.h"
#include "foundation/ui/TranslateControls.h"

namespace {

// The edits and the list each shows, in the order of the form.
constexpr std::pair<const char*, int> kEdits[] = {
    {"Top:", 0},          {"Bottom:", 1},     {"Mechanical:", 2},  {"Stencil Top:", 3},
    {"Stencil Bottom:", 4}, {"Silk Top:", 12}, {"Silk Bottom:", 13}, {"Mask Top:", 14},
    {"Mask Bottom:", 15}, {"Info1:", 8},      {"Info2:", 9},       {"Info3:", 10},
    {"Info4:", 11},       {"Drill:", 18},     {"Pick && Place:", 20}};

} // namespace

// Builds the controls first and fills them at the end, since GetConfig writes to nearly all of
// them. A null format is allowed and starts from the default RS-274-D settings.
TTntFormGerberImportProfile::TTntFormGerberImportProfile(QWidget* owner,
                                                         const meridal::GerberImportLists& lists,
                                                         const EXT_DEF_APP_INFO_STRUCT* format)
    : QDialog(owner), lists_(lists), format_(format ? *format : meridal::DefaultRs274dFormat()) {
    setWindowTitle("Gerber Import Profiles");
    setObjectName("TntFormGerberImportProfile");
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    EditName = new QLineEdit(this);
    EditName->setObjectName("EditName");
    form->addRow(meridal::WithName(new QLabel(QStringLiteral("CAD Profile:"), this), "TntLabelName"),
                 EditName);
    // The list number from the table is also the index into Edits, so "Drill:" lives in Edits[18].
    // Numbers absent from the table, such as 5 or 16, get no edit, and SetConfig leaves those
    // lists as they are.
    for (const auto& [caption, list] : kEdits) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("Edit%1").arg(list));
        edit->setMaxLength(meridal::kProfileListLength);
        Edits[size_t(list)] = edit;
        // The label has no buddy, so QLabel draws an ampersand literally; "Pick && Place:" has to
        // become "Pick & Place:" or both would show.
        auto* label = new QLabel(QString(caption).replace("&&", "&"), this);
        label->setObjectName(QString("TntLabelEdit%1").arg(list));
        form->addRow(label, edit);
    }
    left->addLayout(form);
    auto* rs = meridal::WithName(new QGroupBox("RS-274-D Settings", this), "TntGroupBoxRS274DSettings");
    auto* rl = new QVBoxLayout(rs);
    // All the radio buttons share the parent rs, and Qt makes siblings mutually exclusive by
    // default. The separate button groups let units, coordinate type and zero omission each keep
    // their own choice.
    auto radio = [&](QButtonGroup* g, const char* name, const char* text, QLayout* l) {
        auto* r = new QRadioButton(text, rs);
        r->setObjectName(name);
        g->addButton(r);
        l->addWidget(r);
        return r;
    };
    auto* units = new QHBoxLayout;
    auto* ug = new QButtonGroup(this);
    RadioInch = radio(ug, "RadioInch", "English [INCH]", units);
    RadioMetric = radio(ug, "RadioMetric", "Metric [MM]", units);
    rl->addLayout(units);
    auto* digits = new QHBoxLayout;
    // Items start at 1 here but at 0 in ComboDecimal, so the index is the value minus one here and
    // the value itself there. GetConfig relies on both.
    ComboInteger = new QComboBox(rs);
    ComboInteger->setObjectName("ComboInteger");
    for (int i = 1; i <= 5; ++i)
        ComboInteger->addItem(QString::number(i));
    ComboDecimal = new QComboBox(rs);
    ComboDecimal->setObjectName("ComboDecimal");
    for (int i = 0; i <= 6; ++i)
        ComboDecimal->addItem(QString::number(i));
    digits->addWidget(meridal::WithName(new QLabel("Integer:", rs), "TntLabelInteger"));
    digits->addWidget(ComboInteger);
    digits->addWidget(meridal::WithName(new QLabel("Decimal:", rs), "TntLabelDecimal"));
    digits->addWidget(ComboDecimal);
    rl->addLayout(digits);
    auto* type = new QHBoxLayout;
    auto* tg = new QButtonGroup(this);
    RadioAbsolute = radio(tg, "RadioAbsolute", "Absolute", type);
    RadioIncremental = radio(tg, "RadioIncremental", "Incremental", type);
    rl->addLayout(type);
    auto* zeros = new QHBoxLayout;
    auto* zg = new QButtonGroup(this);
    RadioLeading = radio(zg, "RadioLeading", "Leading Zero", zeros);
    RadioTrailing = radio(zg, "RadioTrailing", "Trailing Zero", zeros);
    RadioNone = radio(zg, "RadioNone", "None", zeros);
    rl->addLayout(zeros);
    left->addWidget(rs);
    root->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(meridal::WithName(new QLabel("Profiles", this), "TntLabelProfiles"));
    ListBoxProfiles = new QListWidget(this);
    ListBoxProfiles->setObjectName("ListBoxProfiles");
    // Bound to a click, not to a change of the current item, so FillProfiles and DeleteClick can
    // move the highlight without loading a profile over the edits.
    connect(ListBoxProfiles, &QListWidget::itemClicked, this, [this] { ListBoxProfilesClick(); });
    right->addWidget(ListBoxProfiles, 1);
    auto button = [&](const char* name, const char* text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        right->addWidget(b);
        return b;
    };
    ButtonSave = button("ButtonSave", "Save");
    ButtonDelete = button("ButtonDelete", "Delete");
    ButtonClose = button("ButtonClose", "Close");
    connect(ButtonSave, &QToolButton::clicked, this, [this] { SaveClick(); });
    connect(ButtonDelete, &QToolButton::clicked, this, [this] { DeleteClick(); });
    // Closing does not call SetConfig, so edits that were not saved are dropped.
    connect(ButtonClose, &QToolButton::clicked, this, [this] { accept(); });
    root->addLayout(right);
    GetConfig();
    FillProfiles("");
    TranslateControls(this, true);
}

// Copies lists_ and format_ into the controls. A ZeroOmission other than 'T' or 'D' shows as
// Leading Zero, and the next SetConfig then stores it as 'L'.
void TTntFormGerberImportProfile::GetConfig() {
    for (const auto& [caption, list] : kEdits)
        Edits[size_t(list)]->setText(QString::fromStdString(lists_[size_t(list)]));
    (format_.Inch ? RadioInch : RadioMetric)->setChecked(true);
    (format_.Absolute ? RadioAbsolute : RadioIncremental)->setChecked(true);
    (format_.ZeroOmission == 'T'   ? RadioTrailing
     : format_.ZeroOmission == 'D' ? RadioNone
                                   : RadioLeading)
        ->setChecked(true);
    // Three integer digits select index 2. A count the combo does not offer leaves its selection
    // unchanged, and the same holds for the decimals below.
    if (format_.IntDigits > 0 && format_.IntDigits <= ComboInteger->count())
        ComboInteger->setCurrentIndex(format_.IntDigits - 1);
    if (format_.DecDigits >= 0 && format_.DecDigits < ComboDecimal->count())
        ComboDecimal->setCurrentIndex(format_.DecDigits);
}

// The reverse of GetConfig; it must run before the copies are written to a file. Digits are read
// from the item text, so the differing index offsets of the two combos do not matter here.
void TTntFormGerberImportProfile::SetConfig() {
    for (const auto& [caption, list] : kEdits)
        lists_[size_t(list)] =
            Edits[size_t(list)]->text().left(meridal::kProfileListLength).toStdString();
    format_.Inch = RadioInch->isChecked() ? 1 : 0;
    format_.Absolute = RadioAbsolute->isChecked() ? 1 : 0;
    format_.IntDigits = ComboInteger->currentText().toInt();
    format_.DecDigits = ComboDecimal->currentText().toInt();
    format_.ZeroOmission = RadioTrailing->isChecked() ? 'T' : RadioNone->isChecked() ? 'D' : 'L';
}

// Reads the profile names afresh and highlights the one equal to select; without a match no item
// is selected here. Clearing deletes the old items, so callers must not use an item pointer
// afterwards.
void TTntFormGerberImportProfile::FillProfiles(const std::string& select) {
    ListBoxProfiles->clear();
    for (const std::string& n : meridal::ListGerberImportProfiles(260))
        ListBoxProfiles->addItem(QString::fromStdString(n));
    const auto found = ListBoxProfiles->findItems(QString::fromStdString(select), Qt::MatchExactly);
    if (!found.isEmpty())
        ListBoxProfiles->setCurrentItem(found.front());
}

// Replaces the working copies with the clicked profile, so unsaved edits in the fields are
// overwritten. When no path can be formed for the name, everything stays as it was.
void TTntFormGerberImportProfile::ListBoxProfilesClick() {
    QListWidgetItem* item = ListBoxProfiles->currentItem();
    if (!item)
        return;
    const std::string name = item->text().toStdString();
    const std::string path = meridal::ProfilePath(name);
    if (path.empty())
        return;
    meridal::LoadGerberImportConfig(path, lists_, format_);
    EditName->setText(item->text());
    GetConfig();
}

// Returns true only once the profile is written. A name that yields no path, or a failed write,
// beeps and leaves the name field and the list alone, so the user can correct and retry.
bool TTntFormGerberImportProfile::SaveClick() {
    SetConfig();
    const std::string name = meridal::CleanProfileName(EditName->text().toStdString());
    const std::string path = meridal::ProfilePath(name);
    if (path.empty()) {
        __MessageBeep(0);
        return false;
    }
    if (!meridal::SaveGerberImportConfig(path, lists_, format_)) {
        __MessageBeep(0);
        return false;
    }
    // The cleaned name may differ from what was typed, so the field shows the name actually used,
    // which is also the one to highlight.
    EditName->setText(QString::fromStdString(name));
    FillProfiles(name);
    return true;
}

// Row and path are taken before FillProfiles, which destroys the item.
void TTntFormGerberImportProfile::DeleteClick() {
    const int row = ListBoxProfiles->currentRow();
    QListWidgetItem* item = ListBoxProfiles->currentItem();
    if (!item)
        return;
    const std::string path = meridal::ProfilePath(item->text().toStdString());
    if (!path.empty())
        __DeleteFile(path.c_str());
    FillProfiles("");
    // Highlights the profile that moved into the freed row, or the last one: deleting row 2 of 3
    // leaves two items, and min(2, 1) gives row 1. The edits keep their contents.
    if (ListBoxProfiles->count() > 0)
        ListBoxProfiles->setCurrentRow(std::min(row, ListBoxProfiles->count() - 1));
}

namespace meridal {

// Runs the dialog modally and returns true however it was closed. The string argument is ignored.
bool ShowFormGerberImportProfile(QWidget* owner, const std::string&,
                                 const GerberImportLists& lists,
                                 const EXT_DEF_APP_INFO_STRUCT* format) {
    // The count stays raised for the form's whole lifetime; the inner block destroys the form
    // before the count is lowered again.
    SetPopUpWindowCountPP();
    {
        TTntFormGerberImportProfile form(owner, lists, format);
        form.exec();
    }
    SetPopUpWindowCountMM();
    return true;
}

} // namespace meridal
