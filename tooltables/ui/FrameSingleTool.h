#pragma once
// The tool editor that the insulation and rubout dialogs embed beside their
// eight slots: the single-tool boxes and drawing, no modal result. It tells
// its host through signals, which the host connects queued so that they
// arrive in the order they were raised: settingsChanged on every repaint of
// the drawing, diameterChanged after a diameter edit, closeRequested on OK.
//
// Thread safety: user-interface thread.

#include <cstdint>

#include <QObject>

#include "tooltables/ui/SingleToolEditor.h"

class TFrameSingleTool : public meridal::SingleToolEditor {
    Q_OBJECT
public:
    explicit TFrameSingleTool(QWidget* owner);

    // The host's slot being edited; -1 before the first Set.
    int32_t ToolIndex = -1;

    // kind: 1 insulation tools (job mode 0), 2 rubout tools (job mode 3).
    void Init_Ex(int32_t kind);
    void Init(int32_t kind) { Init_Ex(kind); }
    // Loads a slot's tool; a tool without a depth override gets the derived one.
    void Set(const MAIN_TOOL_TABLE_STRUCT_EX* entry, int32_t index);
    // Copies the edited tool into entry; its enabled flag stays.
    void Get(MAIN_TOOL_TABLE_STRUCT_EX* entry) const;
    void TntSpeedButtonSelectClick();
    void TntSpeedButtonOKClick();
    int32_t Kind() const { return kind_; }

signals:
    void settingsChanged();
    void diameterChanged();
    void closeRequested();

private:
    int32_t kind_ = 1;
};
