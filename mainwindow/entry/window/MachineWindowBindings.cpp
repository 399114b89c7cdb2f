// Before any Qt header: the ring buffer has a member that Qt's "slots" keyword would eat.
#include "foundation/FIFO.h"

#include "mainwindow/entry/window/MachineWindowBindings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>

#include "editing/DeskEditing.h"
#include "foundation/ui/TextViewer.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/ProgramThread.h"
#include "machine/SpindlePath.h"
#include "machine/ui/MachineWindow.h"
#include "machine/ui/PanelNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormPaint.h"
#include "mainwindow/ProgramCombo.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SpindlePathRing.h"
#include "desk/DeskMouse.h"
#include "desk/DeskPaint.h"
#include "desk/DrawInfo.h"

namespace meridal {

namespace {

// The panel draws the spindle marker on the desk surface, measures the view
// by it and scrolls it. The window builds its panels before its surface: the
// surface is attached, with the marker's drawer, once it exists.
void AttachDeskSurface() {
    TPanelNC* panel = GetPanelNC();
    if (!panel || !FormCNC || !FormCNC->fmPaint || panel->DeskView == FormCNC->fmPaint)
        return;
    panel->DeskView = FormCNC->fmPaint;
    panel->InstallSpindleOverlay();
}

void BuildMachinePanels() {
    TFormCNC* f = FormCNC;
    if (!f || GetPanelNC())
        return;
    auto* central = f->centralWidget();
    auto* outer = central ? qobject_cast<QBoxLayout*>(central->layout()) : nullptr;
    auto* left = f->PanelNC_L ? qobject_cast<QBoxLayout*>(f->PanelNC_L->layout()) : nullptr;
    if (!outer || !left)
        return;
    TPanelNC* panelNC = new TPanelNC(f->PanelNC_L, central);
    SetPanelNC(panelNC);
    left->insertWidget(1, panelNC);
    outer->insertWidget(outer->indexOf(f->PanelTools_R), panelNC->PanelNC_R);
    panelNC->CNCButton = f->TntSpeedButtonCNCMachine;
    panelNC->ToolsRight = f->PanelTools_R;
    panelNC->ToolsLeft = f->PanelTools_L;
    panelNC->MachineLeft = {f->PanelFIFO, f->PanelTTY};
    AttachDeskSurface();
    // The generated programs are listed in the panel's combo; a pick selects
    // the program as the list's change handler does.
    if (QComboBox* combo = panelNC->ComboBoxCNCProcess) {
        BindComboBoxCNCProcess(combo, [](int row) {
            SetProgramListSelectedRow(row);
            ComboBoxCNCProcessChange();
        });
        ProgramSetHooks().setComboRows = [](const std::vector<std::string>& rows, int selected) {
            if (TPanelNC* panel = GetPanelNC(); panel && panel->ComboBoxCNCProcess)
                SetComboBoxCNCProcessRows(panel->ComboBoxCNCProcess, rows, selected);
        };
        SetComboBoxCNCProcessRows(combo, ProgramListRows(), ProgramListSelectedRow());
    }
    if (f->TntCheckBoxDebugInfo)
        QObject::connect(f->TntCheckBoxDebugInfo, &QCheckBox::toggled, panelNC,
                         [](bool on) { fDebugModeCNC.store(on); });
    QObject::connect(panelNC, &QObject::destroyed, [] {
        SetPanelNC(nullptr);
        GetMachinePanel().SetView(nullptr);
    });
    auto& panel = GetMachinePanel();
    panel.SetView(panelNC);
    // A jog whose release went to another window ends when the window loses
    // the keyboard.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QApplication::focusChanged, panelNC, [](QWidget*, QWidget* now) {
            if (!now)
                GetMachinePanel().JogStopOnFocusLoss();
        });
}

} // namespace

void InstallMachineWindowBindings() {
    auto& hooks = GetModuleHooks();
    hooks.switchNCToCAM = [] {
        BuildMachinePanels();
        GetMachinePanel().SwitchNC(false, true);
    };
    // The window's first overlays follow its surface.
    auto firstOverlays = hooks.drawFirstOverlays;
    hooks.drawFirstOverlays = [firstOverlays] {
        AttachDeskSurface();
        if (firstOverlays)
            firstOverlays();
    };
    hooks.heartbeat = [] {
        // The printer values are set late in the window's construction.
        static bool copied = false;
        if (!copied && FormCNC) {
            copied = true;
            GetMachinePanel().fEnableMeridPrinter = FormCNC->fEnableMeridPrinter;
            GetMachinePanel().dwTimeCheckMeridPrinter = FormCNC->dwTimeCheckMeridPrinter;
        }
        GetMachinePanel().Timer1Timer();
    };

    auto& mh = GetMachinePanelHooks();
    // The Fit button is a push button here: nothing stays pressed to release.
    mh.showWholeDesk = [] {
        if (FormCNC)
            FormCNC->SetViewDeskPan();
    };
    // Scroll In View moves the desk as the window's own scrolling does.
    mh.scrollDeskView = [](int dx, int dy) { return FormCNC ? FormCNC->ScrollInView(dx, dy) : 0; };
    mh.updateButtonStatus = [](bool all) {
        if (FormCNC)
            FormCNC->UpdateButtonStatus(all);
    };
    mh.updateCNCButtonStatus = [] {
        if (FormCNC)
            FormCNC->UpdateCNCButtonStatus();
    };
    // The notice over the drawing surface.
    mh.closeTextSearch = [] { CloseTextSearch(); };
    mh.clearMouseMeasurement = [] {
        if (FormCNC)
            FormCNC->ClearMouseMeasurementMode();
    };
    mh.showMessageProc = [] {
        if (FormCNC)
            FormCNC->ShowMessageProc();
    };
    // The spindle path: the heartbeat moves the positions queued in the ring
    // into the path and draws on the window's surface.
    mh.processSpindlePath = [] {
        if (DeskPaintState().SuppressPaint || !FormCNC || !FormCNC->fmPaint)
            return false;
        DIS.Canvas = &FormCNC->fmPaint->Canvas;
        Process_Pixel3D(fifo_Pixel3D);
        return true;
    };
    // The coordinate-system reset of the Reset command, after a project load
    // and on entering CNC mode; the desk is repainted when it was in use.
    auto resetGCS = [] {
        const bool wasActive = FGCS.flags != 0;
        FGCS = FIDUCIAL_GCS_STRUCT{};
        FGCS.c = 1.0;
        if (wasActive && FormCNC && FormCNC->fmPaint)
            FormCNC->fmPaint->Invalidate();
    };
    hooks.resetGCodeCoordinateSystem = resetGCS;
    mh.resetFiducialSystem = resetGCS;
    // The desk's tools on entering and leaving the machine side. Setting a
    // button's state runs none of its commands.
    mh.setSpindlePathButton = [](bool down, bool enabled) {
        auto* b = FormCNC ? FormCNC->findChild<QAbstractButton*>(
                                QStringLiteral("TntSpeedButtonDrawRawGerberView"))
                          : nullptr;
        if (!b)
            return;
        b->setChecked(down && b->isCheckable());
        b->setEnabled(enabled);
        if (DeskPaintState().DrawRawGerberDown != b->isChecked()) {
            DeskPaintState().DrawRawGerberDown = b->isChecked();
            if (FormCNC->fmPaint)
                FormCNC->fmPaint->Invalidate();
        }
    };
    mh.enableArrowTool = [] {
        if (auto* b = FormCNC ? FormCNC->findChild<QAbstractButton*>(
                                    QStringLiteral("TntSpeedButtonArrow"))
                              : nullptr)
            b->setEnabled(true);
    };
    mh.clearSelectedObjects = [] { ClearSelectedObjects(true); };

    // The machine's coordinates and jog distances show the unit of the moment.
    auto units = hooks.modeUnitsChanged;
    hooks.modeUnitsChanged = [units] {
        if (units)
            units();
        MachinePanel& panel = GetMachinePanel();
        panel.SetCurrentCoords(true);
        panel.UpdateJogText();
    };
    // The close gives back the spindle path's points.
    hooks.freeSpindlePath = [] { FreePixel3D(); };
    // A press on the desk or an arrow key hands the view back to the user.
    DeskEditHooks().ReleaseScrollInView = [] {
        MachinePanel& panel = GetMachinePanel();
        if (!panel.fScrollSpindleInView)
            return;
        panel.fScrollSpindleInView = false;
        panel.View().SetScrollInViewDown(false);
    };
}

} // namespace meridal
