/*
 * Ties the problem detector and forced insulation to their main-window buttons in both directions.
 * The toolpath side sets button states through ForcedInsulationHooks, while menu commands run the
 * click handlers and then refresh the buttons. New Project and project loading set
 * fCalcForcedInsulation directly and adjust the button themselves. The form is looked up at each
 * call, so installing needs no window.
 */
#include "mainwindow/entry/ForcedInsulationBindings.h"

#include <QAbstractButton>

#include "mainwindow/FormCNC.h"
#include "appcore/StatusInfo.h"
#include "appcore/UiStateProvider.h"
#include "project/JobTools.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "toolpaths/ForcedInsulation.h"

namespace meridal {

namespace {

QAbstractButton* Button(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QAbstractButton*>(QLatin1String(name)) : nullptr;
}

// The button must be checkable first, since Qt ignores setChecked otherwise. setChecked emits no
// clicked signal, so showing a state does not count as a press.
void SetDown(const char* name, bool down) {
    if (QAbstractButton* b = Button(name)) {
        b->setCheckable(true);
        b->setChecked(down);
    }
}

void Refresh() {
    if (TFormCNC* f = GetFormCNC())
        f->UpdateButtonStatus(true);
}

} // namespace

void InstallForcedInsulationBindings() {
    auto& h = ForcedInsulationHooks();
    h.SetProblemDetectorButton = [](bool down) { SetDown("TntSpeedButtonProblemDetector", down); };
    h.SetForcedInsulationButton = [](bool down) {
        SetDown("TntSpeedButtonForcedInsulation", down);
    };
    h.ConflictCount = [] { return ContourWarnings().NumberConflictContours; };

    // The options items click their buttons, whose commands are these.
    for (const char* name : {"TntSpeedButtonProblemDetector", "ProblemDetector1"})
        RegisterMenuCommand(name, [] {
            TntSpeedButtonProblemDetectorClick();
            Refresh();
        });
    for (const char* name : {"TntSpeedButtonForcedInsulation", "ForcedInsulation1"})
        RegisterMenuCommand(name, [] {
            TntSpeedButtonForcedInsulationClick();
            Refresh();
        });
    // Despite the similar name, this runs a different handler from ProblemDetector1 above.
    RegisterMenuCommand("InsulationproblemDetector1", [] {
        InsulationproblemDetector1Click();
        Refresh();
    });

    GetProjectCommandHooks().clearForcedInsulation = [] {
        // The flag is cleared even when there is no window; the button is also enabled again,
        // which SetDown would not do.
        fCalcForcedInsulation = false;
        if (QAbstractButton* b = Button("TntSpeedButtonForcedInsulation")) {
            b->setChecked(false);
            b->setEnabled(true);
        }
    };
    // A project saved with forced insulation on switches it on.
    GetProjectHooks().forcedInsulation = [] {
        fCalcForcedInsulation = true;
        SetDown("TntSpeedButtonForcedInsulation", true);
    };
}

} // namespace meridal
