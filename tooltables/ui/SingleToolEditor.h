#pragma once
// The boxes of one job tool (diameter, type, rates, speed, comment, tip,
// depth, peck step) with their rules, shared by the single-tool dialog and
// the tool editor that the insulation and rubout dialogs embed. Edits go into
// a working record and count changes; the depth follows the diameter, type
// and tip while no override is typed.
//
// Thread safety: user-interface thread.

#include <cstdint>
#include <functional>

#include <QWidget>

#include "tooltables/ToolRecords.h"
#include "tooltables/ToolTypes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace meridal {

class ToolDrawingBox;

// What the tool dialogs ask of the main window; empty entries: the minimum
// diameters read 0, corner precision is not recomputed, the stencil job's
// depth reads 0.
struct TOOL_SETTINGS_DIALOG_HOOKS {
    std::function<double()> minToolDiameterMil;
    std::function<double()> minToolDiameterStencilMil;
    std::function<void(bool post)> changeCornerPrecision;
    std::function<double()> stencilJobDepth; // inches
    // The counter of changes that outdate computed rubout (NeedRuboutReCalc).
    std::function<int32_t*()> ruboutRecalcCounter;
};
TOOL_SETTINGS_DIALOG_HOOKS& ToolSettingsDialogHooks();
double MinToolDiameterMil();

// Picks a tool from the main tool table: the stub when one is installed,
// else the tool table (limit: inches, for the small-drills filter).
std::function<bool(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool, double limit)>&
SingleToolPickHook();
bool PickSingleTool(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool, double limit);

// The tool picture of a type (our own drawings; nothing for unknown types).
class ToolPictureBox : public QWidget {
public:
    explicit ToolPictureBox(QWidget* parent);
    int32_t type = 0;

protected:
    void paintEvent(QPaintEvent*) override;
};

class SingleToolEditor : public QWidget {
public:
    // frame: the embedded editor (no "undef" diameter row, frame scale).
    SingleToolEditor(QWidget* parent, bool frame);

    QLabel* TntLabelD = nullptr;
    QLabel* TntLabelFeedRate = nullptr;
    QLabel* TntLabelPlungeRate = nullptr;
    QLabel* TntLabelT = nullptr;
    QLabel* TntLabelPenetrationDepth = nullptr;
    QLabel* TntLabelPeckStep = nullptr;
    QComboBox* ComboBoxDiameter = nullptr;
    QComboBox* ComboBoxType = nullptr;
    QComboBox* ComboBoxFeedRate = nullptr;
    QComboBox* ComboBoxPlungeRate = nullptr;
    QComboBox* ComboBoxSpeedRPM = nullptr;
    QLineEdit* EditComment = nullptr;
    QComboBox* ComboBoxPenetrationDepth = nullptr;
    QComboBox* ComboBoxPeckStep = nullptr;
    QComboBox* ComboBoxT = nullptr;
    QPushButton* TntSpeedButtonSelect = nullptr;
    QPushButton* TntSpeedButtonSelectATC = nullptr;
    QPushButton* TntSpeedButtonOK = nullptr;
    ToolDrawingBox* PaintBoxSingleTool = nullptr;
    ToolPictureBox* PaintBoxTOOL = nullptr;
    QWidget* PaintBoxTH = nullptr;
    QWidget* Extras = nullptr; // a row for the host's own controls

    MAIN_TOOL_TABLE_STRUCT Tool{};
    int32_t Changes = 0;
    int32_t JobMode = 0;
    const COMBOBOX_LOOKUP_RECORD* TypeTable = nullptr;

    // Fills the lists for a type table and job mode, with unit suffixes.
    void Configure(const COMBOBOX_LOOKUP_RECORD* types, int32_t jobMode);
    // Shows the working record in the boxes.
    void SetValues();
    // Tip box state; typeChanged: a V tool with no tip gets 4.5 mil.
    void SetComboBoxT(bool typeChanged);
    // Derives the depth from diameter, type and tip; counts one change.
    void UpdatePenetrationDepth();
    void Refresh();
    // Takes a tool from the tool table with this mode word and limit; a
    // chosen diameter below minMil keeps the previous one.
    // True when a tool was taken.
    bool Select(QWidget* owner, int32_t mode, double limit, double minMil);

    // The drawing's inputs from the boxes.
    struct DrawingInputs {
        double d, t, z;
        int32_t type;
    };
    DrawingInputs Inputs() const;

    // The stencil dialog's own depth rules; empty: the job's tool depth.
    std::function<double()> deriveDepth;  // the derived PDZ, inches
    std::function<double()> defaultDepth; // the depth box's default entry, inches
    bool vTipDefault = true;              // a new V type without a tip gets 4.5 mil

    std::function<void()> onRefresh;
    std::function<void()> onDiameterChanged;

    // Events (also run by tests as the user's edits).
    void ComboBoxTypeChange();
    void ComboBoxDiameterChange();
    void ComboBoxTChange();
    void ComboBoxPenetrationDepthChange();
    void ValueChange(QComboBox* box);
    void EditCommentChange();

    bool Loading() const { return loading_ > 0; }

private:
    struct Quiet {
        explicit Quiet(SingleToolEditor* e) : e_(e) { ++e_->loading_; }
        ~Quiet() { --e_->loading_; }
        SingleToolEditor* e_;
    };
    void ReadDiameter();
    void ReadType();
    void FillDepthBox();
    bool frame_;
    bool busy_ = false;
    int loading_ = 0;
};

} // namespace meridal
