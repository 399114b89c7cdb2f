/*
 * Connects the G-code editor panel to the main window by filling hook tables with small functions.
 * InstallEditorBindings stores those hooks at once, but the panel is created later, when
 * switchNCToCAM runs and the machine panel it sits in has been built. Hooks that use the panel ask
 * GetPanelGCode on each call, so they do nothing or report failure while there is none. The
 * install has to follow the one that assigns switchNCToCAM outright, or the editor's step would be
 * overwritten.
 */
#include "mainwindow/entry/window/EditorBindings.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QToolButton>

#include "foundation/Translate.h"
#include "interpreter/GCodeProgram.h"
#include "machine/MachinePanel.h"
#include "machine/MessageBoxNC.h"
#include "machine/ProgramEditor.h"
#include "machine/ProgramThread.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelGCode.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "desk/BatchDraw.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/CNCViewBindings.h"
#include "settings/MachineSettings.h"
#include "gcodegen/ProgramSet.h"
#include "project/ImportCommands.h"

namespace meridal {

namespace {

TFormPaint* Surface() {
    return FormCNC ? FormCNC->fmPaint : nullptr;
}

void RepaintDesk() {
    if (TFormPaint* s = Surface())
        s->Invalidate();
}

// The records of a range of program lines drawn at once on the desk's image.
void DrawLinesNow(int32_t fromLine, int32_t toLine, int32_t mode) {
    // Without a surface, without an installed drawer or while painting is suppressed, the request
    // is dropped, not queued.
    TFormPaint* s = Surface();
    const auto& draw = DeskCNCViews().Draw_GCodeRun;
    if (!s || !draw || DeskPaintState().SuppressPaint)
        return;
    if (s->Canvas.Target() != &s->Image)
        s->Canvas.SetTarget(&s->Image);
    // DIS.Canvas is shared drawing state, so it is lent to this draw and then handed back. If it
    // was null, the surface's canvas stays in place afterwards.
    TCanvas* previous = DIS.Canvas;
    DIS.Canvas = &s->Canvas;
    draw(fromLine, toLine, mode);
    EndDraw(false);
    DIS.Canvas = previous ? previous : &s->Canvas;
    // The lines went into the image only; the widget still has to be told to show it.
    s->update();
}

// Puts the G-code panel under the program list of the right machine panel.
void BuildEditorPanel() {
    TPanelNC* nc = GetPanelNC();
    // The switch hook can run many times; an existing editor panel ends the call here, so only the
    // first successful run builds one.
    if (!nc || !nc->PanelNC_R || GetPanelGCode())
        return;
    auto* layout = qobject_cast<QBoxLayout*>(nc->PanelNC_R->layout());
    if (!layout)
        return;
    // The editor takes the room the list's stretch held.
    if (layout->count() > 0 && layout->itemAt(layout->count() - 1)->spacerItem())
        delete layout->takeAt(layout->count() - 1);
    // The right machine panel is the Qt parent and so owns the editor: deleting it deletes the
    // editor too, which fires the destroyed handler below.
    auto* panel = new TPanelGCode(nc->PanelNC_R);
    layout->addWidget(panel, 1);
    SetPanelGCode(panel);
    TPanelGCode::Hooks& h = panel->hooks;
    h.programChanged = [](const TGCode* program) { SetDeskProgram(program); };
    h.repaintDesk = RepaintDesk;
    h.drawLines = DrawLinesNow;
    h.updateButtons = [] {
        if (FormCNC)
            FormCNC->UpdateButtonStatus(true);
    };
    h.modeNC = [] { return fModeNC.load() == 1; };
    h.showCAMData = [](bool show) {
        QWidget* tools = FormCNC ? FormCNC->PanelTools_R : nullptr;
        // A disabled tools panel keeps its present visibility.
        if (tools && tools->isEnabled())
            tools->setVisible(show);
    };
    // Unlike showCAMData, this takes the state from the panel's own button and applies it even to
    // a disabled tools panel.
    GetMachinePanelHooks().applyShowCAMData = [] {
        const TPanelGCode* p = GetPanelGCode();
        QWidget* tools = FormCNC ? FormCNC->PanelTools_R : nullptr;
        if (p && tools)
            tools->setVisible(p->TntSpeedButtonShowGerberData->isChecked());
    };
    GetMachinePanelHooks().clearEditorCaretMemory = [] {
        if (TPanelGCode* p = GetPanelGCode())
            p->MemoG_SelStart = 0;
        DeskCNCViews().MemoG_EndLine = 0;
    };
    // Clears the global pointer and the two machine hooks set above, so nothing reaches a deleted
    // editor. With the pointer null, a later switch may build a new one.
    QObject::connect(panel, &QObject::destroyed, [] {
        SetPanelGCode(nullptr);
        GetMachinePanelHooks().applyShowCAMData = nullptr;
        GetMachinePanelHooks().clearEditorCaretMemory = nullptr;
    });
}

QAbstractButton* PanelButton(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

// The menu's Run and Stop click their buttons in CNC mode when enabled.
void ClickInCNCMode(const char* name) {
    QAbstractButton* b = PanelButton(name);
    // A click in another mode or on a disabled button is ignored, so the menu cannot start what
    // the button itself would refuse.
    if (fModeNC.load() == 1 && b && b->isEnabled())
        b->click();
}

bool ImportGCodeFileCommand(const std::string& path) {
    std::string why;
    // The reason text is filled by the importer and shown only on failure; the caller still gets
    // false and can stop its own work.
    if (ImportGCodeProgram(path.c_str(), &why))
        return true;
    MessageBoxNC(why, GetTranslateText("[S531]", "Meridal -> Import G code"), 16);
    return false;
}

} // namespace

void InstallEditorBindings() {
    InstallGCodeObjectHooks();
    BindSetting(nullptr, "OpenPathG", szOpenFilePathG, static_cast<int32_t>(sizeof szOpenFilePathG));
    BindSetting(nullptr, "AutoHomeZ", &fDisableAutoHomeZ);

    // The panels are built when the window's construction first switches
    // the layout; the editor joins them then.
    auto& module = GetModuleHooks();
    // The closure takes over the former hook before the assignment replaces it. That hook has to
    // run first, because BuildEditorPanel returns without effect when the machine panel does not
    // exist yet.
    module.switchNCToCAM = [previous = module.switchNCToCAM] {
        if (previous)
            previous();
        BuildEditorPanel();
    };

    auto& set = ProgramSetHooks();
    set.setMemoG = [](const char* text) {
        if (TPanelGCode* p = GetPanelGCode())
            p->SetMemoG(text);
    };
    // With no panel there is no text to lose, so the answer is false.
    set.isMemoModified = [] {
        const TPanelGCode* p = GetPanelGCode();
        return p && p->MemoG->document()->isModified();
    };
    set.redraw = RepaintDesk;
    // The program files that could not be written, in the machine's error box.
    set.messageBoxNC = [](const char* text, const char* title) { ::MessageBoxNC(text, title, 16); };

    GetProgramThreadHooks().caretToLine = [](int line) {
        if (TPanelGCode* p = GetPanelGCode())
            p->GotoMemoGLine(line);
    };
    // The result tells whether the records could be read, not whether the visitor found something.
    // With five records and a visitor that returns true at index 2, records 3 and 4 are not read
    // and the result is still true. An empty program also gives true, without a visit; a missing
    // program or an unreadable record gives false.
    GetMachinePanelHooks().forEachProgramRecord =
        [](const std::function<bool(const CMD_MERID_PARAMS_STRUCT&)>& visit) {
            const TPanelGCode* p = GetPanelGCode();
            if (!p || !p->GCodeRun || !p->GCodeRun->Records)
                return false;
            Tarray* records = p->GCodeRun->Records;
            for (int32_t i = 0; i < records->count; ++i) {
                CMD_MERID_PARAMS_STRUCT r;
                if (!records->GetFromIndex(i, &r))
                    return false;
                if (visit(r))
                    break;
            }
            return true;
        };

    GetImportCommandHooks().importGCodeFile = ImportGCodeFileCommand;
    RegisterMenuCommand("ImportGcode1", [] {
        if (TPanelGCode* p = GetPanelGCode())
            p->TntSpeedButtonOpenGClick();
    });
    RegisterMenuCommand("RunG01", [] { ClickInCNCMode("TntSpeedButtonRunG0"); });
    RegisterMenuCommand("Stop1", [] { ClickInCNCMode("TntSpeedButtonGStop"); });
}

} // namespace meridal
