/*
 * Runs the modal dialog for the eight rubout slots and the rubout settings. The constructor loads
 * the controls from the globals, and SetCommand writes them back and adds what changed to the
 * counter that RecalcCounter returns. ShowFormRubout lends the dialog a copy of the slots, copies
 * them back however it was closed, and finds changed settings by comparing that counter before and
 * after. ShowFormRubout_Ex does the same for the global rubout table, which it prepares first and
 * saves afterwards.
 */
#include "tooltables/ui/FormRubout.h"

#include <cmath>
#include <cstring>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "foundation/Translate.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ui/SettingPictures.h"
#include "tooltables/ui/SingleToolEditor.h"
#include "foundation/ui/TranslateControls.h"

TFormRubout* FormRubout = nullptr;

using namespace meridal;

namespace {

// Falls back to a counter of its own when no hook is installed or the hook returns null, so
// callers can add to the result without a test. The fallback keeps its value between dialogs;
// ShowFormRubout uses only the difference across one run.
int32_t& RecalcCounter() {
    static int32_t own = 0;
    const auto& hook = ToolSettingsDialogHooks().ruboutRecalcCounter;
    int32_t* counter = hook ? hook() : nullptr;
    return counter ? *counter : own;
}

bool Metric() {
    return ModeUnits == 1;
}

} // namespace

TFormRubout::TFormRubout(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* slotSet)
    : ToolSlotsDialog(owner, 2, 3, slotSet, GetTranslateString("[34.007T]", "Rubout tools:")),
      kind_(kind) {
    setObjectName("FormRubout");
    setWindowTitle(GetTranslateString("[34.001T]", "Rubout tools"));
    auto* grid = new QGridLayout;
    Settings->addLayout(grid);
    ComboBoxRuboutType = meridal::TranslatedList(
        this, "ComboBoxRuboutType", {{"[S021]", "Full Rubout"}, {"[S022]", "Insulation Rubout"}});
    TntLabelInsulationRuboutWidth = new QLabel(
        GetTranslateString("[34.002T]", "Insulation rubout width") + " " +
            (Metric() ? GetTranslateString("[S216]", "[mm]") : GetTranslateString("[S217]", "[in]")) +
            ":",
        this);
    TntLabelInsulationRuboutWidth->setObjectName("TntLabelInsulationRuboutWidth");
    ComboBoxInsulationRuboutWidth = new QComboBox(this);
    ComboBoxInsulationRuboutWidth->setObjectName("ComboBoxInsulationRuboutWidth");
    ComboBoxInsulationRuboutWidth->setEditable(true);
    ComboBoxInsulationRuboutWidth->setCompleter(nullptr);
    ComboBoxInsulationRuboutWidth->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxInsulationRuboutWidth->setMaxVisibleItems(24);
    // SetCommand stores the row plus one as the direction, so the row order is fixed: X-Serpentine
    // is 1, Y-Serpentine 2 and Conical 3.
    ComboBoxSerpentine = meridal::TranslatedList(
        this, "ComboBoxSerpentine",
        {{"[S023]", "X-Serpentine"}, {"[S024]", "Y-Serpentine"}, {"[S025]", "Conical"}});
    ComboBoxToolOverlap = meridal::TranslatedList(
        this, "ComboBoxToolOverlap", {{"[S009]", "Low"}, {"[S007]", "Medium"}, {"[S008]", "High"}});
    TntCheckBoxMechRubout = new QCheckBox(
        GetTranslateString("[34.008T]", "Limit the rubout area to the mechanical layer"), this);
    TntCheckBoxMechRubout->setObjectName("TntCheckBoxMechRubout");
    TntCheckBoxMechRuboutExcludeRegions =
        meridal::WithName(new QCheckBox(GetTranslateString("[34.009T]", "Exclude the defined rubout regions"), this), "TntCheckBoxExcludeTheDefinedRuboutRegions");
    TntCheckBoxMechRuboutExcludeRegions->setObjectName("TntCheckBoxMechRuboutExcludeRegions");
    TntCheckBoxInverterRuboutRegionPolarity =
        meridal::WithName(new QCheckBox(QStringLiteral("Positive Rubout Regions (imported)"), this), "TntCheckBoxPositiveRuboutRegionsImported");
    TntCheckBoxInverterRuboutRegionPolarity->setObjectName(
        "TntCheckBoxInverterRuboutRegionPolarity");
    PaintBoxRuboutType = new SettingPicture(this, SettingPicture::Kind::RuboutType, 96, 50);
    PaintBoxRuboutType->setObjectName("PaintBoxRuboutType");
    PaintBoxMechRubout = new SettingPicture(this, SettingPicture::Kind::MechanicalRubout, 59, 50);
    PaintBoxMechRubout->setObjectName("PaintBoxMechRubout");
    int row = 0;
    grid->addWidget(meridal::WithName(new QLabel(GetTranslateString("[34.004T]", "Rubout type:"), this), "TntLabelRuboutType"), row, 0);
    grid->addWidget(ComboBoxRuboutType, row, 1);
    grid->addWidget(PaintBoxRuboutType, row++, 2, 2, 1, Qt::AlignTop);
    grid->addWidget(TntLabelInsulationRuboutWidth, row, 0);
    grid->addWidget(ComboBoxInsulationRuboutWidth, row++, 1);
    grid->addWidget(meridal::WithName(new QLabel(GetTranslateString("[34.003T]", "Rubout direction:"), this), "TntLabelRuboutDirection"), row,
                    0);
    grid->addWidget(ComboBoxSerpentine, row++, 1);
    grid->addWidget(meridal::WithName(new QLabel(GetTranslateString("[34.005T]", "Tool overlap:"), this), "TntLabelToolOverlap"), row, 0);
    grid->addWidget(ComboBoxToolOverlap, row++, 1);
    grid->addWidget(TntCheckBoxMechRubout, row, 0, 1, 2);
    grid->addWidget(PaintBoxMechRubout, row++, 2, 2, 1, Qt::AlignTop);
    grid->addWidget(TntCheckBoxMechRuboutExcludeRegions, row++, 0, 1, 2);
    grid->addWidget(TntCheckBoxInverterRuboutRegionPolarity, row++, 0, 1, 2);

    // 4
    for (const std::string& t : InsulationRuboutWidthItems(Metric()))
        ComboBoxInsulationRuboutWidth->addItem(QString::fromUtf8(t.c_str()));
    const QString width =
        QString::fromUtf8(InsulationRuboutWidthText(InsulationRuboutWidth, Metric()).c_str());
    // findText gives -1 for a width that is not in the list. That clears the edit text, so the
    // text is set afterwards and shows the width either way.
    ComboBoxInsulationRuboutWidth->setCurrentIndex(ComboBoxInsulationRuboutWidth->findText(width));
    ComboBoxInsulationRuboutWidth->setEditText(width);
    // 5
    ComboBoxRuboutType->setCurrentIndex(fProcessFullRubout ? 0 : 1);
    ComboBoxSerpentine->setCurrentIndex(RuboutDirectionRow(RuboutHatchesDirection));
    ComboBoxRuboutTypeChange();
    // 6
    ComboBoxToolOverlap->setCurrentIndex(RuboutOverlapRow(RuboutToolOverlap));
    // 7
    TntCheckBoxMechRubout->setChecked(fUseMechanicalRuboutRegions);
    TntCheckBoxMechRuboutExcludeRegions->setChecked(fExcludeRuboutRegions);
    // Loaded and stored without negation, although the control's name speaks of an inverter:
    // ticked means that fNormalRuboutRegionPolarity is true.
    TntCheckBoxInverterRuboutRegionPolarity->setChecked(fNormalRuboutRegionPolarity);
    TntCheckBoxMechRuboutClick();
    accepted_ = false;

    connect(ComboBoxRuboutType, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxRuboutTypeChange(); });
    connect(TntCheckBoxMechRubout, &QCheckBox::clicked, this,
            [this] { TntCheckBoxMechRuboutClick(); });
    connect(TntCheckBoxMechRuboutExcludeRegions, &QCheckBox::clicked, this,
            [this] { RepaintPictures(); });
    TranslateControls(this, true);
}

// The width box is enabled only for row 1, Insulation Rubout. A disabled box keeps its text, and
// SetCommand still reads and stores the width from it.
void TFormRubout::ComboBoxRuboutTypeChange() {
    const bool insulationOnly = ComboBoxRuboutType->currentIndex() == 1;
    TntLabelInsulationRuboutWidth->setEnabled(insulationOnly);
    ComboBoxInsulationRuboutWidth->setEnabled(insulationOnly);
    RepaintPictures();
}

// Picture numbers: the type picture is 1 for full rubout and 0 otherwise; the mechanical picture
// is 0 without the limit, 1 with it and 2 when the defined regions are excluded as well.
void TFormRubout::RepaintPictures() {
    PaintBoxRuboutType->SetImage(ComboBoxRuboutType->currentIndex() == 0 ? 1 : 0);
    PaintBoxMechRubout->SetImage(
        TntCheckBoxMechRubout->isChecked()
            ? 1 + (TntCheckBoxMechRuboutExcludeRegions->isChecked() ? 1 : 0)
            : 0);
}

// The exclusion depends on the limit, so switching the limit off also clears it. Switching the
// limit on again does not bring it back.
void TFormRubout::TntCheckBoxMechRuboutClick() {
    const bool on = TntCheckBoxMechRubout->isChecked();
    TntCheckBoxMechRuboutExcludeRegions->setEnabled(on);
    if (!on)
        TntCheckBoxMechRuboutExcludeRegions->setChecked(false);
    RepaintPictures();
}

// Each setting found to differ from its global raises the counter, which is how ShowFormRubout
// learns of the change. The reference is fetched once, so all changes of one run go to the same
// counter.
void TFormRubout::SetCommand() {
    int32_t& count = RecalcCounter();
    // 1
    accepted_ = true;
    StoreShown();
    // 2
    const double width = ParseInsulationRuboutWidth(
        ComboBoxInsulationRuboutWidth->currentText().toStdString(), Metric());
    // The width comes back from text, so a difference of up to 0.0001 is no change and the old
    // value stays: 0.1 against 0.10005 is ignored, 0.1 against 0.102 is stored and counted.
    if (std::fabs(width - InsulationRuboutWidth) > 0.0001) {
        InsulationRuboutWidth = width;
        ++count;
    }
    // 3
    count += StoreChanged(fProcessFullRubout, ComboBoxRuboutType->currentIndex() == 0);
    // 4
    count += StoreChanged(RuboutHatchesDirection, ComboBoxSerpentine->currentIndex() + 1);
    // 5
    count += StoreChanged(RuboutToolOverlap,
                          RuboutOverlapOfRow(ComboBoxToolOverlap->currentIndex()));
    // 6
    if (TntCheckBoxMechRubout->isEnabled()) {
        count += StoreChanged(fUseMechanicalRuboutRegions, TntCheckBoxMechRubout->isChecked());
        // TntCheckBoxMechRuboutClick has cleared this box if the limit is off, so the exclusion is
        // not stored without the limit.
        count += StoreChanged(fExcludeRuboutRegions,
                              TntCheckBoxMechRuboutExcludeRegions->isChecked());
    }
    // 7
    count += StoreChanged(fNormalRuboutRegionPolarity,
                          TntCheckBoxInverterRuboutRegionPolarity->isChecked());
    // 8
    accept();
}

bool ShowFormRubout(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* slotSet,
                    bool* accepted) {
    const int32_t before = RecalcCounter();
    if (accepted)
        *accepted = false;
    if (!slotSet)
        return false;
    // The dialog edits this copy, which leaves slotSet as the old state to compare with. The
    // caller's array must hold at least eight entries.
    MAIN_TOOL_TABLE_STRUCT_EX local[8];
    std::memcpy(local, slotSet, sizeof local);
    SetPopUpWindowCountPP();
    bool slotChanged = false;
    bool wasAccepted = false;
    {
        TFormRubout form(owner, kind, local);
        FormRubout = &form;
        form.exec();
        // The slots' edits come back even without Set.
        for (int i = 0; i < 8; ++i) {
            // Only the diameter and the enabled flag count as a slot change; any other edit of a
            // tool is copied back without making the result true by itself.
            if (local[i].tool.Diameter != slotSet[i].tool.Diameter ||
                local[i].enabled != slotSet[i].enabled)
                slotChanged = true;
            slotSet[i] = local[i];
        }
        wasAccepted = form.Accepted();
        if (accepted)
            *accepted = wasAccepted;
        // Sorting comes after the comparison, because slots that merely change places would look
        // like changed ones.
        if (wasAccepted)
            SortRuboutToolTable(slotSet);
        FormRubout = nullptr;
    }
    SetPopUpWindowCountMM();
    if (wasAccepted && slotChanged)
        return true;
    // Slot edits count only with Set. Without it SetCommand has not raised the counter either, so
    // the result does not tell the caller about the slot edits that were copied back.
    return RecalcCounter() != before;
}

bool ShowFormRubout_Ex(QWidget* owner, bool* accepted) {
    init_global_rubout_tool_table();
    const bool result = ShowFormRubout(owner, 2, global_rubout_tool_table, accepted);
    // Saved whatever the result, since slot edits return even without Set.
    SaveRuboutToolTable_New();
    return result;
}
