/*
 * Builds the form for one job tool and keeps the record Tool in step with its boxes. Configure
 * fills the lists for a type table and job mode, and SetValues then copies Tool into the boxes.
 * Edits travel the other way: each connected signal runs a handler that writes Tool, and those for
 * type, diameter and tip also derive the depth anew. Code that fills boxes holds a Quiet, whose
 * counter makes the signal lambdas ignore the resulting signals. The hooks at the top let a host
 * supply limits or replace the tool pick.
 */
#include "tooltables/ui/SingleToolEditor.h"

#include <cstring>
#include <string>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/MachiningCalc.h"
#include "foundation/TextFields.h"
#include "foundation/Translate.h"
#include "appcore/BoardJobParams.h"
#include "settings/SetupFields.h"
#include "settings/SettingsGlobals.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/ToolDepth.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ui/FormToolTable.h"
#include "tooltables/ui/ToolDrawingBox.h"
#include "tooltables/ui/ValueComboBoxes.h"

namespace meridal {

TOOL_SETTINGS_DIALOG_HOOKS& ToolSettingsDialogHooks() {
    static TOOL_SETTINGS_DIALOG_HOOKS hooks;
    return hooks;
}

std::function<bool(QWidget*, int32_t, MAIN_TOOL_TABLE_STRUCT*, double)>& SingleToolPickHook() {
    static std::function<bool(QWidget*, int32_t, MAIN_TOOL_TABLE_STRUCT*, double)> hook;
    return hook;
}

// An installed hook replaces the table entirely, and its answer is returned as it is. True means
// that tool holds the choice.
bool PickSingleTool(QWidget* owner, int32_t mode, MAIN_TOOL_TABLE_STRUCT* tool, double limit) {
    if (const auto& hook = SingleToolPickHook())
        return hook(owner, mode, tool, limit);
    // Not through the plain tool-table pick: it carries no diameter limit,
    // and the helper drill's table, filtered by that limit, would be empty.
    return ShowToolTable(owner, mode, tool, nullptr, limit);
}

namespace {

std::string Std(const QString& s) {
    return s.toStdString();
}

QString Q(const std::string& s) {
    return QString::fromUtf8(s.c_str());
}

// An editable box loses its completer, because completed text would reach the change handlers as
// if the user had typed it. NoInsert keeps Enter from adding typed values to the list as new rows.
QComboBox* Combo(QWidget* parent, const char* name, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    box->setMaxVisibleItems(24);
    if (editable)
        box->setCompleter(nullptr);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

// With ModeUnits 1, "Peck step" becomes "Peck step [mm]:"; with other values it becomes "Peck step
// [mil]:".
std::string MilSuffix(const QString& caption) {
    return Std(caption) + (ModeUnits == 1 ? " [mm]:" : " [mil]:");
}

} // namespace

ToolPictureBox::ToolPictureBox(QWidget* parent) : QWidget(parent) {
    setFixedSize(64, 32);
}

// Draws a filled shank from x = 4 and, joined to it at x = 28, an outlined body that depends on
// the type. Coordinates are fixed pixels that fit the 64 by 32 size set in the constructor.
// Assigning type does not repaint by itself; Refresh asks for that.
void ToolPictureBox::paintEvent(QPaintEvent*) {
    const int32_t index = GetImageListIndexTOOL(static_cast<uint32_t>(type));
    if (index < 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c(40, 40, 40);
    const int y = height() / 2;
    p.fillRect(QRect(4, y - 5, 24, 10), c);
    p.setPen(QPen(c, 2));
    QPolygon body;
    switch (index) {
    case 3: // V bit
        body << QPoint(28, y - 6) << QPoint(58, y) << QPoint(28, y + 6);
        break;
    case 0: // drill
        body << QPoint(28, y - 4) << QPoint(52, y - 4) << QPoint(58, y) << QPoint(52, y + 4)
             << QPoint(28, y + 4);
        break;
    case 2: // stub end mill
        body << QPoint(28, y - 6) << QPoint(44, y - 6) << QPoint(44, y + 6) << QPoint(28, y + 6);
        break;
    // Any other non-negative index also gets this plain rectangle.
    default: // router
        body << QPoint(28, y - 5) << QPoint(58, y - 5) << QPoint(58, y + 5) << QPoint(28, y + 5);
        break;
    }
    p.drawPolygon(body);
}

SingleToolEditor::SingleToolEditor(QWidget* parent, bool frame) : QWidget(parent), frame_(frame) {
    // The same form serves two dialogs with separate language ids, so each text names both and
    // frame picks one.
    const auto tr = [frame](const char* dialogId, const char* frameId, const char* english) {
        return GetTranslateString(frame ? frameId : dialogId, english);
    };
    auto* grid = new QGridLayout;
    int row = 0;
    // row is captured by reference and grows with each call, so the order of the add calls is the
    // order of the rows on screen.
    const auto add = [&](QLabel* label, QWidget* box) {
        grid->addWidget(label, row, 0);
        grid->addWidget(box, row, 1);
        ++row;
    };
    TntLabelD = Label(this, "TntLabelD", tr("[12.002T]", "[32.012T]", "Diameter (d)"));
    ComboBoxDiameter = Combo(this, "ComboBoxDiameter", true);
    add(TntLabelD, ComboBoxDiameter);
    ComboBoxType = Combo(this, "ComboBoxType", false);
    add(Label(this, "TntLabelType", tr("[12.003T]", "[32.013T]", "Type:")), ComboBoxType);
    TntLabelFeedRate = Label(this, "TntLabelFeedRate", tr("[12.005T]", "[32.015T]", "Feed rate"));
    ComboBoxFeedRate = Combo(this, "ComboBoxFeedRate", true);
    add(TntLabelFeedRate, ComboBoxFeedRate);
    TntLabelPlungeRate =
        Label(this, "TntLabelPlungeRate", tr("[12.004T]", "[32.014T]", "Plunge rate"));
    ComboBoxPlungeRate = Combo(this, "ComboBoxPlungeRate", true);
    add(TntLabelPlungeRate, ComboBoxPlungeRate);
    ComboBoxSpeedRPM = Combo(this, "ComboBoxSpeedRPM", true);
    add(Label(this, "TntLabelSpeedRPM", tr("[12.006T]", "[32.016T]", "Speed [RPM]:")),
        ComboBoxSpeedRPM);
    EditComment = new QLineEdit(this);
    EditComment->setObjectName("EditComment");
    EditComment->setMaxLength(255);
    add(Label(this, "TntLabelComment", tr("[12.007T]", "[32.017T]", "Comment:")), EditComment);
    TntLabelT = Label(this, "TntLabelT", tr("[12.010T]", "[32.019T]", "tool tip (t):"));
    ComboBoxT = Combo(this, "ComboBoxT", true);
    add(TntLabelT, ComboBoxT);
    TntLabelPenetrationDepth = Label(this, "TntLabelPenetrationDepth",
                                     tr("[12.012T]", "[32.021T]", "Penetration Depth:"));
    ComboBoxPenetrationDepth = Combo(this, "ComboBoxPenetrationDepth", true);
    {
        QPalette pal = ComboBoxPenetrationDepth->palette();
        pal.setColor(QPalette::Text, QColor(128, 0, 0));
        ComboBoxPenetrationDepth->setPalette(pal);
        QFont font = ComboBoxPenetrationDepth->font();
        font.setBold(true);
        ComboBoxPenetrationDepth->setFont(font);
    }
    add(TntLabelPenetrationDepth, ComboBoxPenetrationDepth);
    TntLabelPeckStep = Label(this, "TntLabelPeckStep", tr("[12.071T]", "[32.023T]", "Peck step"));
    ComboBoxPeckStep = Combo(this, "ComboBoxPeckStep", true);
    add(TntLabelPeckStep, ComboBoxPeckStep);

    auto* buttons = new QHBoxLayout;
    TntSpeedButtonSelect = new QPushButton(tr("[12.009T]", "[32.018T]", "Select Tool"), this);
    TntSpeedButtonSelect->setObjectName("TntSpeedButtonSelect");
    TntSpeedButtonSelectATC =
        new QPushButton(tr("[12.011T]", "[32.020T]", "Select Tool ATC"), this);
    TntSpeedButtonSelectATC->setObjectName("TntSpeedButtonSelectATC");
    TntSpeedButtonSelectATC->hide();
    TntSpeedButtonOK = new QPushButton(tr("[12.008T]", "[32.022T]", "&OK"), this);
    TntSpeedButtonOK->setObjectName("TntSpeedButtonOK");
    // Inside a QDialog, push buttons are auto-default, so Enter in one of the boxes could click a
    // button. Turning this off prevents it.
    for (QPushButton* b : {TntSpeedButtonSelect, TntSpeedButtonSelectATC, TntSpeedButtonOK}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    PaintBoxTOOL = new ToolPictureBox(this);
    PaintBoxTOOL->setObjectName("PaintBoxTOOL");
    PaintBoxTH = new QWidget(this);
    PaintBoxTH->setObjectName("PaintBoxTH");
    PaintBoxTH->setFixedSize(32, 32);
    buttons->addWidget(PaintBoxTOOL);
    buttons->addWidget(PaintBoxTH);
    Extras = new QWidget(this);
    Extras->setObjectName("Extras");
    PaintBoxSingleTool = new ToolDrawingBox(this);
    PaintBoxSingleTool->setObjectName("PaintBoxSingleTool");
    // The drawing box pulls its values through this callback while painting, so after an edit it
    // only needs update(). The drawing's width and height are filled in by the box itself.
    PaintBoxSingleTool->input = [this] {
        const DrawingInputs i = Inputs();
        ToolDrawingInput in;
        in.d = i.d;
        in.t = i.t;
        in.z = i.z;
        in.type = i.type;
        in.frame = frame_;
        return in;
    };

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(Extras);
    top->addLayout(buttons);
    top->addWidget(PaintBoxSingleTool, 1);

    // editTextChanged fires both for typed text and for a picked row, so one connection covers
    // both. Loading() is tested when the signal arrives, not when it is connected.
    const auto onEdit = [this](QComboBox* box, auto handler) {
        connect(box, &QComboBox::editTextChanged, this, [this, handler] {
            if (!Loading())
                (this->*handler)();
        });
    };
    onEdit(ComboBoxDiameter, &SingleToolEditor::ComboBoxDiameterChange);
    onEdit(ComboBoxT, &SingleToolEditor::ComboBoxTChange);
    onEdit(ComboBoxPenetrationDepth, &SingleToolEditor::ComboBoxPenetrationDepthChange);
    // These boxes share one handler, so the lambda passes the box along to tell ValueChange which
    // field to write.
    for (QComboBox* box : {ComboBoxFeedRate, ComboBoxPlungeRate, ComboBoxSpeedRPM})
        connect(box, &QComboBox::editTextChanged, this, [this, box] {
            if (!Loading())
                ValueChange(box);
        });
    connect(ComboBoxType, &QComboBox::currentIndexChanged, this, [this] {
        if (!Loading())
            ComboBoxTypeChange();
    });
    connect(EditComment, &QLineEdit::textChanged, this, [this] {
        if (!Loading())
            EditCommentChange();
    });
}

// Call this before SetValues, and call SetValues afterwards, because refilling the lists disturbs
// what the boxes show. Only the pointer to types is kept, so the table must live as long as the
// editor uses it. The table ends at a row whose text is null; a null table gives an empty list.
void SingleToolEditor::Configure(const COMBOBOX_LOOKUP_RECORD* types, int32_t jobMode) {
    Quiet quiet(this);
    busy_ = false;
    TypeTable = types;
    JobMode = jobMode;
    set_cnc_Peck_RouteDepth(jobMode);
    const bool mm = ModeUnits == 1;
    // The first caption is stored on the label as a property, and later calls start from it.
    // Without that, a second Configure after a change of units would turn "Peck step [mm]:" into
    // "Peck step [mm]: [mil]:".
    const auto base = [](QLabel* l) {
        if (!l->property("baseCaption").isValid())
            l->setProperty("baseCaption", l->text());
        return l->property("baseCaption").toString();
    };
    TntLabelD->setText(Q(LabelWithUnits(Std(base(TntLabelD)), LabelUnits::Length, mm)));
    TntLabelFeedRate->setText(
        Q(LabelWithUnits(Std(base(TntLabelFeedRate)), LabelUnits::Rate, mm)));
    TntLabelPlungeRate->setText(
        Q(LabelWithUnits(Std(base(TntLabelPlungeRate)), LabelUnits::Rate, mm)));
    for (QLabel* l : {TntLabelT, TntLabelPenetrationDepth, TntLabelPeckStep})
        l->setText(Q(MilSuffix(base(l))));
    // Each Configure hides this button again, so a host that wants it must show it after the call.
    TntSpeedButtonSelectATC->hide();

    ComboBoxType->clear();
    // Rows are added in table order, so a row's index in the box equals its index in the table.
    // SetValues relies on that.
    for (const auto* r = types; r && r->text; ++r)
        ComboBoxType->addItem(QString::fromLatin1(r->text));
    FillComboBoxFeedRate(ComboBoxFeedRate, jobMode, false);
    FillComboBoxPlungeRate(ComboBoxPlungeRate, jobMode, false);
    FillComboBoxSpeedRPM(ComboBoxSpeedRPM, jobMode, false);
    ComboBoxDiameter->clear();
    for (const auto* r = cblt_Diameter; r && r->text; ++r) {
        // The embedded editor never offers an undefined tool.
        if (!frame_ || r->value > 0)
            ComboBoxDiameter->addItem(QString::fromLatin1(r->text));
    }
    FillComboBoxToolTip(ComboBoxT);
    FillDepthBox();
    FillComboBoxPeckStep(ComboBoxPeckStep, jobMode, false);
    // Pecking is set per job, never per tool.
    TntLabelPeckStep->setEnabled(false);
    ComboBoxPeckStep->setEnabled(false);
    Changes = 0;
}

// Rebuilds the one-row list with the current default depth while keeping the text in the box. The
// text is saved first because clear() drops it. Adding a row to an empty box selects it, so the
// index goes back to -1, and the text is restored last because that step empties the edit field.
void SingleToolEditor::FillDepthBox() {
    Quiet quiet(this);
    const QString text = ComboBoxPenetrationDepth->currentText();
    ComboBoxPenetrationDepth->clear();
    const double depth = defaultDepth ? defaultDepth() : DerivedPenetrationDepth(Tool, JobMode);
    ComboBoxPenetrationDepth->addItem(Q(SingleToolDefaultDepthText(depth)));
    ComboBoxPenetrationDepth->setCurrentIndex(-1);
    ComboBoxPenetrationDepth->setEditText(text);
}

// Copies Tool into the boxes without counting a change. A type that is not in the table gives
// index -1, which shows no type but leaves Tool.Type as it is.
void SingleToolEditor::SetValues() {
    Quiet quiet(this);
    int index = -1;
    int i = 0;
    for (const auto* r = TypeTable; r && r->text; ++r, ++i) {
        if (r->code == Tool.Type) {
            index = i;
            break;
        }
    }
    ComboBoxType->setCurrentIndex(index);
    SetComboBoxFeedRate(ComboBoxFeedRate, Tool.FeedRate, JobMode);
    SetComboBoxPlungeRate(ComboBoxPlungeRate, Tool.PlungeRate, JobMode);
    SetComboBoxSpeedRPM(ComboBoxSpeedRPM, Tool.speed);
    ComboBoxDiameter->setCurrentIndex(-1);
    ComboBoxDiameter->setEditText(Q(SingleToolDiameterText(Tool.Diameter)));
    char comment[256];
    // Filtering works on a copy, so showing a record does not alter its comment. The last byte is
    // forced to zero in case the stored text fills the whole buffer.
    std::memcpy(comment, Tool.Comment, sizeof comment);
    comment[255] = 0;
    FilterComment(comment);
    EditComment->setText(QString::fromLatin1(comment));
    SetComboBoxT(false);
    // The default entry is computed from Tool, and FillDepthBox puts the previous text back, so
    // this tool's own depth must be written after it.
    FillDepthBox();
    ComboBoxPenetrationDepth->setEditText(Q(SingleToolDepthText(Tool.PDZ)));
    PaintBoxTOOL->type = Tool.Type;
}

// The tip can be edited only for types that carry the V flag. The default tip is filled in only
// after a type change; SetValues passes false, so loading a V tool with tip 0 keeps the 0. The
// text is rewritten in either case.
void SingleToolEditor::SetComboBoxT(bool typeChanged) {
    Quiet quiet(this);
    const bool v = (Tool.Type & kVToolFlag) != 0;
    ComboBoxT->setEnabled(v);
    if (typeChanged && v && Tool.ToolTip == 0 && vTipDefault)
        Tool.ToolTip = kVToolDefaultTip;
    ComboBoxT->setCurrentIndex(-1);
    ComboBoxT->setEditText(Q(SingleToolTipText(Tool.ToolTip)));
}

void SingleToolEditor::ReadDiameter() {
    // The box shows the diameter rounded; reading that text back would turn
    // a 31.25 mil tool into 31.3 mil. Only a text the user changed is read.
    if (ComboBoxDiameter->currentText() == Q(SingleToolDiameterText(Tool.Diameter)))
        return;
    Tool.Diameter = GetComboBoxDiameter(ComboBoxDiameter);
}

// Looks the type up by its shown text, and the first matching row wins. When nothing matches, as
// with no row selected, Tool.Type keeps its value.
void SingleToolEditor::ReadType() {
    const std::string text = Std(ComboBoxType->currentText());
    for (const auto* r = TypeTable; r && r->text; ++r) {
        if (text == r->text) {
            Tool.Type = r->code;
            break;
        }
    }
    PaintBoxTOOL->type = Tool.Type;
}

// Reads diameter and type back from their boxes, then replaces PDZ with a derived depth, so a
// depth typed earlier is lost. Callers must therefore have both boxes up to date. Since it raises
// Changes itself, a type edit adds two in total: Changes tells that something changed, not how
// many edits there were.
void SingleToolEditor::UpdatePenetrationDepth() {
    Quiet quiet(this);
    ReadDiameter();
    ReadType();
    // PDZ is cleared first so that the derivation, which is handed Tool, does not find the earlier
    // depth in it.
    Tool.PDZ = 0;
    Tool.PDZ = deriveDepth ? deriveDepth() : Get_ToolATC_PenetrationDepth(&Tool, JobMode, nullptr);
    FillDepthBox();
    ComboBoxPenetrationDepth->setEditText(Q(SingleToolDepthText(Tool.PDZ)));
    ++Changes;
}

// The update() calls only queue repaints, while onRefresh runs at once. Call this after Tool and
// the boxes are settled, so that the host sees the new state.
void SingleToolEditor::Refresh() {
    ComboBoxT->setEnabled((Tool.Type & kVToolFlag) != 0);
    PaintBoxTH->update();
    PaintBoxSingleTool->update();
    PaintBoxTOOL->update();
    if (onRefresh)
        onRefresh();
}

// The diameter comes from Tool and not from its box, whose text is rounded: 0.03125 inch gives
// 31.25 mil. Tip and depth come from the texts on screen.
SingleToolEditor::DrawingInputs SingleToolEditor::Inputs() const {
    return {Tool.Diameter * 1000.0, TypedMil(Std(ComboBoxT->currentText())),
            TypedMil(Std(ComboBoxPenetrationDepth->currentText())), Tool.Type};
}

// The order matters: SetComboBoxT tests the V flag of the type just read and may set a default
// tip, and the depth is derived after that from the new type and tip.
void SingleToolEditor::ComboBoxTypeChange() {
    ReadType();
    SetComboBoxT(true);
    UpdatePenetrationDepth();
    Refresh();
    ++Changes;
}

// onDiameterChanged runs last, when the diameter, the derived depth and the change count are
// already up to date.
void SingleToolEditor::ComboBoxDiameterChange() {
    ReadDiameter();
    UpdatePenetrationDepth();
    Refresh();
    ++Changes;
    if (onDiameterChanged)
        onDiameterChanged();
}

// busy_ stays set through Refresh, so an onRefresh callback that leads back here returns at once.
// The text is rewritten only when the value was clamped; otherwise it stays as typed, so a
// half-finished entry is not reformatted under the cursor.
void SingleToolEditor::ComboBoxTChange() {
    if (busy_)
        return;
    busy_ = true;
    bool clamped = false;
    Tool.ToolTip = ReadToolTip(Std(ComboBoxT->currentText()), Tool.Diameter, &clamped);
    if (clamped) {
        Quiet quiet(this);
        ComboBoxT->setEditText(Q(SingleToolTipText(Tool.ToolTip)));
    }
    UpdatePenetrationDepth();
    Refresh();
    ++Changes;
    busy_ = false;
}

// A typed depth goes straight into PDZ as an override. UpdatePenetrationDepth is not called, as it
// would replace the entry being typed. The override lasts until the next change of type, diameter
// or tip.
void SingleToolEditor::ComboBoxPenetrationDepthChange() {
    Tool.PDZ = ReadPenetrationDepth(Std(ComboBoxPenetrationDepth->currentText()));
    ++Changes;
    Refresh();
}

// Rates and speed affect neither the derived depth nor the drawing's inputs, so nothing is derived
// or repainted here.
void SingleToolEditor::ValueChange(QComboBox* box) {
    if (box == ComboBoxFeedRate)
        GetComboBoxFeedRate(box, &Tool.FeedRate);
    else if (box == ComboBoxPlungeRate)
        GetComboBoxPlungeRate(box, &Tool.PlungeRate);
    else if (box == ComboBoxSpeedRPM)
        GetComboBoxSpeedRPM(box, &Tool.speed);
    ++Changes;
}

// The whole field is zeroed first, so a shorter comment leaves no tail of the longer one before
// it. Latin-1 takes one byte per character, so the cut at 255 counts characters too. Filtering
// touches only the record; the box keeps what was typed.
void SingleToolEditor::EditCommentChange() {
    const QByteArray text = EditComment->text().toLatin1().left(255);
    std::memset(Tool.Comment, 0, sizeof Tool.Comment);
    std::memcpy(Tool.Comment, text.constData(), static_cast<size_t>(text.size()));
    FilterComment(Tool.Comment);
    ++Changes;
}

// The pick works on a copy, so a cancelled pick leaves Tool untouched. A diameter that is too
// small is replaced alone: with minMil 8, a chosen 0.005 inch is below 0.008, so the previous
// diameter stays while the rest of the chosen record is taken. The boxes change under Quiet, so
// onDiameterChanged does not run; the host hears through onRefresh and the result.
bool SingleToolEditor::Select(QWidget* owner, int32_t mode, double limit, double minMil) {
    MAIN_TOOL_TABLE_STRUCT chosen = Tool;
    if (!PickSingleTool(owner, mode, &chosen, limit))
        return false;
    const double previous = Tool.Diameter;
    Tool = chosen;
    if (Tool.Diameter < minMil / 1000.0)
        Tool.Diameter = previous;
    // SetValues must come first: UpdatePenetrationDepth reads diameter and type from the boxes,
    // and the old texts would overwrite the tool just chosen.
    SetValues();
    UpdatePenetrationDepth();
    Refresh();
    ++Changes;
    return true;
}

// Without a hook the minimum is 0, so Select called with it rejects no positive diameter.
double MinToolDiameterMil() {
    const auto& hooks = ToolSettingsDialogHooks();
    return hooks.minToolDiameterMil ? hooks.minToolDiameterMil() : 0.0;
}

} // namespace meridal
