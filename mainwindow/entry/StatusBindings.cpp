/*
 * Supplies the main window's memo text, warnings and two job switches through module hooks,
 * computed afresh on each call.
 */
#include "mainwindow/entry/StatusBindings.h"

#include <utility>

#include "geometry/InsulationSettings.h"
#include "appcore/ModuleHooks.h"
#include "toolpaths/InfoText.h"
#include "tooltables/JobSwitches.h"

namespace meridal {

void InstallStatusBindings() {
    auto& hooks = GetModuleHooks();
    hooks.buildTextInfo = [](std::string& memo, std::string& warnings, int32_t& total,
                             bool& detectorOn) {
        const TEXT_INFO_INPUT in = CollectTextInfo();
        TEXT_INFO_RESULT r = BuildTextInfo(in);
        memo = std::move(r.Text);
        warnings = std::move(r.WarningList);
        total = r.WarningTotal;
        // The detector flag comes from the same collected input as the text, so memo and flag
        // cannot disagree.
        detectorOn = in.CalcProblems;
    };
    hooks.calcProblems = [] { return fCalcProblems; };
    hooks.processFullRubout = [] { return fProcessFullRubout; };
}

} // namespace meridal
