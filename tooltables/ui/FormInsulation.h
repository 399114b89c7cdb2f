#pragma once
// "Insulation tools": the eight insulation slots with the embedded tool
// editor, and the insulation settings (rule check, forced insulation, spike
// removal with its sizes, arc and corner precision, tool order).
//
// Thread safety: user-interface thread; modal.

#include <cstdint>

#include "tooltables/ui/ToolSlotsDialog.h"

class QCheckBox;
class QComboBox;

namespace meridal {
class SettingPicture;
}

class TFormInsulation : public meridal::ToolSlotsDialog {
public:
    TFormInsulation(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* tools);

    QCheckBox* TntCheckBoxDRV = nullptr;
    QCheckBox* TntCheckBoxFI = nullptr;
    QCheckBox* TntCheckBoxIPD = nullptr;
    QCheckBox* TntCheckBoxToolsOrder = nullptr;
    QComboBox* ComboBoxIPD_Min = nullptr;
    QComboBox* ComboBoxIPD_Max = nullptr;
    QComboBox* ComboBoxIPD_Size = nullptr;
    QComboBox* TntComboBoxArcprecision = nullptr;
    QComboBox* TntComboBoxCornerPrecision = nullptr;
    meridal::SettingPicture* PaintBoxDRVFI = nullptr;  // rule check and forced insulation
    meridal::SettingPicture* PaintBoxSpikes = nullptr; // spike removal and its size

    int32_t IpdChanges() const { return ipdChanges_; }
    int32_t Kind() const { return kind_; }
    void TntCheckBoxDRVClick();
    // The pictures show the switches as they stand.
    void RepaintPictures();
    void TntComboBoxCornerPrecisionChange();
    void SetCommand() override;

private:
    int32_t kind_;
    int32_t ipdChanges_ = 0;
};

extern TFormInsulation* FormInsulation;

// Fills a spike-removal size box (values in mil) and shows value.
void FillComboBoxIPDvalues(QComboBox* box, double value, double from, double to, double step);

// Edits the eight tools in place; true when closed with Set. *ipdChanged:
// a spike-removal setting changed (false when not accepted).
bool ShowFormInsulation(QWidget* owner, int32_t kind, MAIN_TOOL_TABLE_STRUCT_EX* tools,
                        bool* ipdChanged);
