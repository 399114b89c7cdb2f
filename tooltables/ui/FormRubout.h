#pragma once
// "Rubout tools": the eight rubout slots with the embedded tool editor, and
// the rubout settings (type, hatch direction, tool overlap, insulation
// rubout width, mechanical-layer limits, region polarity).
//
// Thread safety: user-interface thread; modal.

#include <cstdint>

#include "tooltables/ui/ToolSlotsDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace meridal {
class SettingPicture;
}

class TFormRubout : public meridal::ToolSlotsDialog {
public:
    TFormRubout(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* slotSet);

    QComboBox* ComboBoxRuboutType = nullptr;
    QComboBox* ComboBoxSerpentine = nullptr;
    QComboBox* ComboBoxToolOverlap = nullptr;
    QComboBox* ComboBoxInsulationRuboutWidth = nullptr;
    QLabel* TntLabelInsulationRuboutWidth = nullptr;
    QCheckBox* TntCheckBoxMechRubout = nullptr;
    QCheckBox* TntCheckBoxMechRuboutExcludeRegions = nullptr;
    QCheckBox* TntCheckBoxInverterRuboutRegionPolarity = nullptr;
    meridal::SettingPicture* PaintBoxRuboutType = nullptr; // full or insulation rubout
    meridal::SettingPicture* PaintBoxMechRubout = nullptr; // mechanical-layer limits

    int32_t Kind() const { return kind_; }
    void ComboBoxRuboutTypeChange();
    void TntCheckBoxMechRuboutClick();
    // The pictures show the choices as they stand.
    void RepaintPictures();
    void SetCommand() override;

private:
    int32_t kind_;
};

extern TFormRubout* FormRubout;

// Edits a copy of the eight slots; the slots' tools and flags come back even
// without Set, only Set orders them and applies the settings. True when Set
// changed a slot's diameter or flag, or any setting changed.
bool ShowFormRubout(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* slotSet,
                    bool* accepted);
// The rubout setup: the set from the rubout tool table, the dialog, and the
// table rebuilt from the set afterwards.
bool ShowFormRubout_Ex(QWidget* owner, bool* accepted);
