#include "mainwindow/entry/MenuCommandBindings.h"

#include <QAbstractButton>

#include "machine/MachinePanel.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "appcore/UiStateProvider.h"
#include "desk/DeskPaint.h"
#include "settings/MachineSettings.h"
#include "project/ImportCommands.h"
#include "toolpaths/MainCommands.h"

namespace meridal {

namespace {

bool InCNCMode() {
    return fModeNC.load() != 0;
}

// A button of the machine panel; null before the panel is built.
QAbstractButton* PanelButton(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

// The machine menu's items do what their buttons do, and only while the
// button itself could be pressed.
bool CanPress(const char* name) {
    const QAbstractButton* b = PanelButton(name);
    return InCNCMode() && b && b->isEnabled();
}

template <typename F> void WithForm(F f) {
    if (TFormCNC* form = GetFormCNC())
        f(*form);
}

} // namespace

void InstallMenuCommandBindings() {
    for (const char* name : {"Undo1", "Undo2", "Undo3"})
        RegisterMenuCommand(name, [] { WithForm([](TFormCNC& f) { f.Undo1Click(); }); });
    for (const char* name : {"Redo1", "Redo2", "Redo3"})
        RegisterMenuCommand(name, [] { WithForm([](TFormCNC& f) { f.Redo1Click(); }); });

    // The File menu's own import item opens the same import as the Import
    // submenu's item.
    RegisterMenuCommand("ImportGerberDrill1", [] { ImportGerberDrillExporer1Click(); });
    // The File menu's ODB++ item opens the archive import of its submenu.
    RegisterMenuCommand("ImportOBD1", [] { ImportODBCompressed1Click(); });
    RegisterMenuCommand("TntSpeedButtonImportDXF", [] { TntSpeedButtonImportDXFClick(); });
    RegisterMenuCommand("TntSpeedButtonImportCAM350", [] { TntSpeedButtonImportCAM350Click(); });

    // The spindle path button: the desk shows the processed spindle path
    // while it is down.
    RegisterMenuCommand("TntSpeedButtonDrawRawGerberView", [] {
        WithForm([](TFormCNC& f) {
            if (auto* b = f.findChild<QAbstractButton*>(
                    QStringLiteral("TntSpeedButtonDrawRawGerberView")))
                DeskPaintState().DrawRawGerberDown = b->isCheckable() && b->isChecked();
            if (f.fmPaint)
                f.fmPaint->Invalidate();
        });
    });
    RegisterMenuCommand("ShowOrigin1", [] { WithForm([](TFormCNC& f) { f.ShowOrigin1Click(); }); });
    RegisterMenuCommand("MouseMeasure1",
                        [] { WithForm([](TFormCNC& f) { f.MouseMeasure1Click(); }); });
    RegisterMenuCommand("MouseInfoMode1",
                        [] { WithForm([](TFormCNC& f) { f.MouseInfoMode1Click(); }); });

    RegisterMenuCommand("EmStop1", [] {
        if (CanPress("TntSpeedButtonEmStop"))
            GetMachinePanel().TntSpeedButtonEmStopClick();
    });
    RegisterMenuCommand("ToolChange1", [] {
        if (CanPress("TntSpeedButtonToolChange"))
            if (const auto& click = GetMachinePanelHooks().toolChangeButtonClick)
                click();
    });
    // The two latching buttons take the opposite of the mode, then their
    // click copies it into the mode.
    RegisterMenuCommand("ChasemouseSpindlemode1", [] {
        if (!CanPress("TntSpeedButtonChaseMouse"))
            return;
        MachinePanel& panel = GetMachinePanel();
        const bool down = !panel.fChaseMouseMode;
        PanelButton("TntSpeedButtonChaseMouse")->setChecked(down);
        panel.TntSpeedButtonChaseMouseClick(down);
    });
    RegisterMenuCommand("ScrollinView1", [] {
        if (!InCNCMode())
            return;
        MachinePanel& panel = GetMachinePanel();
        const bool down = !panel.fScrollSpindleInView;
        if (QAbstractButton* b = PanelButton("TntSpeedButtonScrollInView"))
            b->setChecked(down);
        panel.TntSpeedButtonScrollInViewClick(down);
    });

    // The options item and the tool-bar button; the refresh puts the
    // button's pressed state back in step with the switch.
    for (const char* name : {"FullRubout1", "TntSpeedButtonFullRubout"})
        RegisterMenuCommand(name, [] {
            FullRubout1Click();
            WithForm([](TFormCNC& f) { f.UpdateButtonStatus(true); });
        });
}

} // namespace meridal
