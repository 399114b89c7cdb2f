/*
 * Runs the modal dialog in which the user edits the insulation tool slots together with the
 * insulation settings. The constructor builds the controls, loads them from the global settings
 * and connects the signals last, so that loading sets off no handler. SetCommand writes the
 * settings back to the globals, but the corner precision is already written when its list changes.
 * SetCommand also counts the changed spike-removal settings, and ShowFormInsulation turns that
 * count into the flag for its caller.
 */
#include "tooltables/ui/FormInsulation.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "foundation/Translate.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "appcore/Priority.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ui/SettingPictures.h"
#include "tooltables/ui/SingleToolEditor.h"
#include "foundation/ui/TranslateControls.h"

TFormInsulation* FormInsulation = nullptr;

using namespace meridal;

namespace {

constexpr double kIpdStep = 0.25;
constexpr double kIpdMinTop = 2.5;
constexpr double kIpdMaxTop = 4.0;
// Spike sizes closer than this are the same setting.
constexpr double kIpdSame = 0.025;

QString UnitLabel(const char* id, const char* english) {
    const QString text = GetTranslateString(id, english);
    return text + " " +
           (ModeUnits == 1 ? GetTranslateString("[S216]", "[mm]")
                           : GetTranslateString("[S218]", "[mil]")) +
           ":";
}

// Does nothing when no hook is installed. post is true when the user picks a row and false when
// SetCommand applies the value while closing.
void CornerPrecisionChanged(bool post) {
    if (const auto& f = ToolSettingsDialogHooks().changeCornerPrecision)
        f(post);
}

} // namespace

void FillComboBoxIPDvalues(QComboBox* box, double value, double from, double to, double step) {
    box->clear();
    for (const std::string& t : IPDListTexts(from, to, step))
        box->addItem(QString::fromUtf8(t.c_str()));
    // The order matters: Qt selects the first item added to an empty box, and dropping that
    // selection clears the edit text, so the value is written last. A value that is no list entry
    // is therefore still shown as text.
    box->setCurrentIndex(-1);
    box->setEditText(QString::fromUtf8(IPDText(value).c_str()));
}

TFormInsulation::TFormInsulation(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* tools)
    : ToolSlotsDialog(owner, 1, 0, tools,
                      GetTranslateString("[33.018T]", "Insulation tools:")),
      kind_(kind) {
    setObjectName("FormInsulation");
    setWindowTitle(GetTranslateString("[33.007T]", "Insulation tools"));
    auto* grid = new QGridLayout;
    Settings->addLayout(grid);
    TntCheckBoxDRV =
        meridal::WithName(new QCheckBox(GetTranslateString("[33.014T]", "Design Rules Violation"), this), "TntCheckBoxDesignRulesViolation");
    TntCheckBoxDRV->setObjectName("TntCheckBoxDRV");
    TntCheckBoxFI = new QCheckBox(GetTranslateString("[33.013T]", "Forced Insulation"), this);
    TntCheckBoxFI->setObjectName("TntCheckBoxFI");
    TntCheckBoxIPD = new QCheckBox(GetTranslateString("[33.016T]", "Remove spikes (IPD)"), this);
    TntCheckBoxIPD->setObjectName("TntCheckBoxIPD");
    ComboBoxIPD_Min = new QComboBox(this);
    ComboBoxIPD_Min->setObjectName("ComboBoxIPD_Min");
    ComboBoxIPD_Max = new QComboBox(this);
    ComboBoxIPD_Max->setObjectName("ComboBoxIPD_Max");
    for (QComboBox* box : {ComboBoxIPD_Min, ComboBoxIPD_Max}) {
        box->setEditable(true);
        // Without this Qt would complete typed text from the list, so that 0.2 could turn into
        // 0.25. NoInsert keeps typed sizes out of the list.
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    const ListRow high{"[S008]", "High"};
    const ListRow medium{"[S007]", "Medium"};
    const ListRow low{"[S009]", "Low"};
    ComboBoxIPD_Size =
        TranslatedList(this, "ComboBoxIPD_Size", {{"[S004]", "Small"}, medium, {"[S010]", "Large"}});
    TntComboBoxArcprecision = TranslatedList(this, "TntComboBoxArcprecision", {high, medium, low});
    TntComboBoxCornerPrecision =
        TranslatedList(this, "TntComboBoxCornerPrecision", {high, medium, low});
    TntCheckBoxToolsOrder = new QCheckBox(
        GetTranslateString("[33.015T]", "Insulation tools order - ascending  (smallest to largest)"),
        this);
    TntCheckBoxToolsOrder->setObjectName("TntCheckBoxToolsOrder");
    PaintBoxDRVFI = new SettingPicture(this, SettingPicture::Kind::ProblemsAndForced, 66, 50);
    PaintBoxDRVFI->setObjectName("PaintBoxDRVFI");
    PaintBoxSpikes = new SettingPicture(this, SettingPicture::Kind::Spikes, 69, 50);
    PaintBoxSpikes->setObjectName("PaintBoxSpikes");
    int row = 0;
    grid->addWidget(TntCheckBoxDRV, row, 0);
    grid->addWidget(TntCheckBoxFI, row, 1);
    grid->addWidget(PaintBoxDRVFI, row++, 2);
    grid->addWidget(TntCheckBoxIPD, row, 0);
    grid->addWidget(PaintBoxSpikes, row++, 2, 4, 1, Qt::AlignTop);
    auto* minLabel = new QLabel(UnitLabel("[33.010T]", "Minimal tool path overlapping"), this);
    minLabel->setObjectName("TntLabelIPD_Min");
    grid->addWidget(minLabel, row, 0);
    grid->addWidget(ComboBoxIPD_Min, row++, 1);
    auto* maxLabel = new QLabel(UnitLabel("[33.011T]", "Minimal copper width"), this);
    maxLabel->setObjectName("TntLabelIPD_Max");
    grid->addWidget(maxLabel, row, 0);
    grid->addWidget(ComboBoxIPD_Max, row++, 1);
    grid->addWidget(meridal::WithName(new QLabel(GetTranslateString("[33.012T]", "Spike size:"), this), "TntLabelSpikeSize"), row, 0);
    grid->addWidget(ComboBoxIPD_Size, row++, 1);
    grid->addWidget(meridal::WithName(new QLabel(GetTranslateString("[33.008T]", "Arc precision:"), this), "TntLabelArcPrecision"), row, 0);
    grid->addWidget(TntComboBoxArcprecision, row++, 1);
    grid->addWidget(meridal::WithName(new QLabel(GetTranslateString("[33.009T]", "Corner precision:"), this), "TntLabelCornerPrecision"), row,
                    0);
    grid->addWidget(TntComboBoxCornerPrecision, row++, 1);
    grid->addWidget(TntCheckBoxToolsOrder, row++, 0, 1, 2);

    // 4
    TntCheckBoxDRV->setChecked(fCalcProblems);
    TntCheckBoxFI->setChecked(fCalcForcedInsulation);
    // Called directly because no signal is connected yet. It has to follow the loading of both
    // boxes, so that forced insulation is cleared when the rule check is off.
    TntCheckBoxDRVClick();
    TntCheckBoxToolsOrder->setChecked(InsulationToolsOrderAscending);
    TntCheckBoxIPD->setChecked(fInsulationProblemDetector);
    // 6
    TntComboBoxArcprecision->setCurrentIndex(ArcPrecisionRow(arc_precision_detection.load()));
    TntComboBoxCornerPrecision->setCurrentIndex(CornerPrecisionRow(corner_precision_coef));
    accepted_ = false;
    // 7
    FillComboBoxIPDvalues(ComboBoxIPD_Min, IPDSettings.min, 0, kIpdMinTop, kIpdStep);
    FillComboBoxIPDvalues(ComboBoxIPD_Max, IPDSettings.max, 0, kIpdMaxTop, kIpdStep);
    // A stored size that matches no row, such as -1, falls back to row 0, Small.
    ComboBoxIPD_Size->setCurrentIndex(
        IPDSettings.size >= 0 && IPDSettings.size < ComboBoxIPD_Size->count() ? IPDSettings.size
                                                                              : 0);
    RepaintPictures();

    connect(TntCheckBoxDRV, &QCheckBox::clicked, this, [this] { TntCheckBoxDRVClick(); });
    connect(TntCheckBoxFI, &QCheckBox::clicked, this, [this] { RepaintPictures(); });
    connect(TntCheckBoxIPD, &QCheckBox::clicked, this, [this] { RepaintPictures(); });
    connect(ComboBoxIPD_Size, &QComboBox::currentIndexChanged, this,
            [this] { RepaintPictures(); });
    connect(TntComboBoxCornerPrecision, &QComboBox::currentIndexChanged, this,
            [this] { TntComboBoxCornerPrecisionChange(); });
    TranslateControls(this, true);
}

// Forced insulation can be ticked only together with the rule check. Switching the check off
// clears it, so SetCommand then stores both as false; switching the check on again leaves it
// cleared.
void TFormInsulation::TntCheckBoxDRVClick() {
    const bool on = TntCheckBoxDRV->isChecked();
    TntCheckBoxFI->setEnabled(on);
    if (!on)
        TntCheckBoxFI->setChecked(false);
    RepaintPictures();
}

// Picture numbers: 0 is off, 1 the rule check alone, 2 the check with forced insulation. For
// spikes 0 means off or no size chosen, otherwise it is the size row plus one, so Medium in row 1
// shows picture 2.
void TFormInsulation::RepaintPictures() {
    PaintBoxDRVFI->SetImage(
        TntCheckBoxDRV->isChecked() ? 1 + (TntCheckBoxFI->isChecked() ? 1 : 0) : 0);
    const int size = ComboBoxIPD_Size->currentIndex();
    PaintBoxSpikes->SetImage(TntCheckBoxIPD->isChecked() && size >= 0 ? 1 + size : 0);
}

void TFormInsulation::TntComboBoxCornerPrecisionChange() {
    // Applied at once, so that the drawing shows the corners it will cut.
    const double v = CornerPrecisionOfRow(TntComboBoxCornerPrecision->currentIndex());
    if (v != corner_precision_coef) {
        corner_precision_coef = v;
        CornerPrecisionChanged(true);
    }
}

// Writes the settings back and closes the dialog as accepted. ipdChanges_ is counted afresh from
// zero and covers the two typed sizes, the spike size and the spike removal switch; changes to the
// precisions, the tool order or the rule check do not count.
void TFormInsulation::SetCommand() {
    // 1
    accepted_ = true;
    StoreShown();
    // 2, 3
    InsulationToolsOrderAscending = TntCheckBoxToolsOrder->isChecked();
    fCalcProblems = TntCheckBoxDRV->isChecked();
    fCalcForcedInsulation = TntCheckBoxFI->isChecked();
    // 4
    arc_precision_detection = ArcPrecisionOfRow(TntComboBoxArcprecision->currentIndex());
    // 5
    const double corner = CornerPrecisionOfRow(TntComboBoxCornerPrecision->currentIndex());
    // TntComboBoxCornerPrecisionChange has usually applied the value already. The two still differ
    // when the loaded coefficient is not one that a row stands for and the user left the list
    // alone; the shown row's value is then stored.
    if (corner != corner_precision_coef) {
        corner_precision_coef = corner;
        CornerPrecisionChanged(false);
    }
    // 6..9
    ipdChanges_ = 0;
    const double min = ReadIPD(ComboBoxIPD_Min->currentText().toStdString(), kIpdMinTop);
    // The value went through text, so a small difference is no change: 1.00 against 1.02 is not
    // counted, 1.00 against 1.25 is. The value read is stored in both cases.
    if (std::fabs(min - IPDSettings.min) >= kIpdSame)
        ++ipdChanges_;
    IPDSettings.min = min;
    const double max = ReadIPD(ComboBoxIPD_Max->currentText().toStdString(), kIpdMaxTop);
    if (std::fabs(max - IPDSettings.max) >= kIpdSame)
        ++ipdChanges_;
    IPDSettings.max = max;
    ipdChanges_ += StoreChanged(IPDSettings.size, ComboBoxIPD_Size->currentIndex());
    ipdChanges_ += StoreChanged(fInsulationProblemDetector, TntCheckBoxIPD->isChecked());
    // 10
    accept();
}

// The slots are handed to the dialog without a copy. The flag is cleared before tools is tested,
// so a caller who passes null gets false in both results.
bool ShowFormInsulation(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* tools,
                        bool* ipdChanged) {
    if (ipdChanged)
        *ipdChanged = false;
    if (!tools)
        return false;
    SetPopUpWindowCountPP();
    bool accepted = false;
    {
        TFormInsulation form(owner, kind, tools);
        FormInsulation = &form;
        form.exec();
        accepted = form.Accepted();
        if (accepted && ipdChanged)
            *ipdChanged = form.IpdChanges() > 0;
        // FormInsulation is set only while the dialog runs. The block ends the form's life before
        // the pop-up count goes down.
        FormInsulation = nullptr;
    }
    SetPopUpWindowCountMM();
    return accepted;
}
