#pragma once
// What the insulation and rubout dialogs share: a list of eight tool slots
// (on/off picture, slot number, diameter, two description lines, the
// depth cut) beside the embedded tool editor, which edits the selected slot.
// A press on the on/off picture of the shown slot toggles it; the editor's
// repaints and diameter edits are stored into the slot, its OK runs the
// dialog's Set command.
//
// Thread safety: user-interface thread; modal.

#include <cstdint>

#include <QDialog>
#include <QListWidget>

#include "tooltables/ToolRecords.h"

class QLabel;
class QVBoxLayout;
class TFrameSingleTool;

namespace meridal {

class ToolSlotsDialog;

// The slot list: reports presses after the row under them was selected.
class ToolSlotList : public QListWidget {
public:
    ToolSlotList(QWidget* parent, ToolSlotsDialog* host);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ToolSlotsDialog* host_;
};

class ToolSlotsDialog : public QDialog {
public:
    // kind: the editor's host kind (1 insulation, 2 rubout); jobMode: whose
    // defaults the rows' texts show (0 or 3).
    ToolSlotsDialog(QWidget* owner, int32_t kind, int32_t jobMode, MAIN_TOOL_TABLE_STRUCT_EX* slotSet,
                    const QString& heading);

    QLabel* TntLabel2 = nullptr;
    QLabel* TntLabelPenetrationDepth = nullptr;
    ToolSlotList* ListBoxTools = nullptr;
    TFrameSingleTool* FrameSingleTool1 = nullptr;
    QVBoxLayout* Settings = nullptr; // the host's own settings, under the list

    bool Accepted() const { return accepted_; }
    int32_t ShownSlot() const { return shown_; }

    // Stores the editor's tool into the shown slot, then shows the selected one.
    void Synchronise();
    // x: the press position inside the list; shownBefore: the slot the
    // editor showed before the press (only that slot's picture toggles).
    void ListBoxToolsMouseDown(int x, int shownBefore);
    void ListBoxToolsDblClick();
    void StoreShown();
    // The depth column of row i: the depth the programs cut with the slot's
    // tool in this dialog's job.
    QString DepthText(int row) const;
    // Paints row i into rect.
    void DrawRow(QPainter& painter, const QRect& rect, int row, bool selected) const;
    // The Set command (the editor's OK).
    virtual void SetCommand() = 0;

protected:
    MAIN_TOOL_TABLE_STRUCT_EX* slots_;
    int32_t jobMode_;
    int32_t shown_ = -2;
    bool accepted_ = false;
};

} // namespace meridal
