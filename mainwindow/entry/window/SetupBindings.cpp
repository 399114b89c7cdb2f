/*
 * Connects the setup dialog, the machine change code and the main form by filling hook tables with
 * small lambdas, binding settings rows to variables and registering menu commands. Installing does
 * little by itself: the work happens later, when a dialog or a machine change calls a hook. Hooks
 * that need the main form look it up at that moment, so they can be installed before it exists.
 * The machine change hooks share one flag, set by suppressProfilePopup and cleared by relayout.
 */
#include "mainwindow/entry/window/SetupBindings.h"

#include "foundation/BusyCursor.h"
#include "foundation/ConfigProfiles.h"
#include "gcodegen/DrillPrograms.h"
#include "gcodegen/GCodeSettings.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/ProgramSet.h"
#include "machine/MachineCommand.h"
#include "machine/MachinePanel.h"
#include "machine/SpindlePath.h"
#include "machine/ToolChange.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormSetup.h"
#include "mainwindow/Skins.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "settings/SetupFields.h"
#include "appcore/SetupMachine.h"
#include "appcore/UiStateProvider.h"
#include "appcore/UsbDriverPackage.h"
#include "settings/MachineSettings.h"
#include "settings/SetupValues.h"
#include "project/CNCObj.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "tooltables/ui/ValueComboBoxes.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"

namespace meridal {

namespace {

// Runs f only when the main form exists and otherwise does nothing, so a hook built on it may be
// called without a window.
template <typename F> void WithForm(F f) {
    if (TFormCNC* form = GetFormCNC())
        f(*form);
}

void BindSetupRows() {
    // The import commands move what they import to the origin when set.
    BindSetting(nullptr, "UseOrigin", &fMoveImportToOrigin);
    BindSetting(nullptr, "OriginX[inch]", &ImportOriginX);
    BindSetting(nullptr, "OriginY[inch]", &ImportOriginY);
    BindSetting(nullptr, "ContactPadTest", &fContactPadTest);
    BindSetting(nullptr, "Skin", &ActiveSkinIndex);
    BindSetting(nullptr, "DefDrillLayer", &DrillLayer);
}

void InstallDialogHooks() {
    auto& h = GetFormSetupHooks();
    h.fillSpindleList = [](QComboBox* box) { FillComboBoxSpeedRPM_Ex(box); };
    h.updateToolChangeScript = [](int32_t z) { UpdateToolChangeScript(z); };
    h.installToolChangeScript = [] { InstallToolChangeScript(); };
    h.setAcceleration = [] { CNCMachineSetAcceleration(); };
    // The reverse of setGCodeOptions below: the same seven fields travel both ways. A new option
    // has to go into both lambdas, or the dialog would show a value it cannot store, or store one
    // it never loaded.
    h.getGCodeOptions = [] {
        GCODE_OPTIONS g;
        g.modalX = fModal_X;
        g.modalY = fModal_Y;
        g.modalZ = fModal_Z;
        g.modalF = fModal_F;
        g.modalG = fModal_G;
        g.includeN = fInclude_N;
        g.stepN = cnc_LineNumberStep;
        return g;
    };
    h.setGCodeOptions = [](const GCODE_OPTIONS& g) {
        fModal_X = g.modalX;
        fModal_Y = g.modalY;
        fModal_Z = g.modalZ;
        fModal_F = g.modalF;
        fModal_G = g.modalG;
        fInclude_N = g.includeN;
        cnc_LineNumberStep = g.stepN;
    };
    h.invalidateAll = [] {
        WithForm([](TFormCNC& f) {
            f.update();
            if (f.PanelPaint)
                f.PanelPaint->update();
            if (f.PaintBoxPanorame)
                f.PaintBoxPanorame->update();
        });
    };
    h.offerSaveChanges = [] { return OfferSaveChanges(true); };
    // What the tools and the settings show, made again from what the dialog
    // left: the job tools, every tool summary, the tool-changer's project
    // tools and the information text.
    h.refreshAfterSetup = [] {
        // The tool check comes before the texts, so that they are composed from the tools as the
        // check left them.
        CheckSingleTools();
        // Called for its rebuild of the tool texts, whether or not the language changed. As
        // ToolSetupWindow.cpp sets it, it covers the insulation, rubout and drill tools and the
        // button captions; the loop below adds the cut and stencil tools' information, the
        // tool-changer's and the text panel's.
        CallHook(GetModuleHooks().languageChanged);
        const auto& mc = MainCommandsHooks();
        for (const auto* refresh : {&mc.UpdateCutToolInfo, &mc.UpdateStencilToolInfo,
                                    &mc.UpdateToolsATC, &mc.UpdateTextInfo})
            if (*refresh)
                (*refresh)();
        WithForm([](TFormCNC& f) { f.UpdateButtonStatus(true); });
    };
}

void InstallMachineChangeHooks() {
    auto& m = GetMachineChangeHooks();
    m.updateDeskOffsetYTop = [] {
        // The hook is looked up at each call, so it may be set after this installer has run; while
        // it is unset, the call does nothing.
        if (const auto& f = GetSettingsHooks().updateDeskOffsetYTop)
            f();
    };
    m.setAcceleration = [] { CNCMachineSetAcceleration(); };
    m.setCurrentCoords = [] { GetMachinePanel().SetCurrentCoords(true); };
    m.popup = [](const std::string& text) {
        if (const auto& popup = GetMainWindowActions().popup)
            popup(text, 13001, 2000, 0);
    };
    // The flag stays on until relayout below clears it, so a machine change that calls this must
    // reach relayout as well.
    m.suppressProfilePopup = [] { fQuietProfileLoad = true; };
    m.newProject = [] { NewProject(false); };
    m.resetZFeed = [] { Z_Feed_Coor = 0; };
    m.relayout = [] {
        fQuietProfileLoad = false;
        WithForm([](TFormCNC& f) {
            // The left tools belong to the design side; the right ones to the
            // old-style layout.
            const bool oldStyle = SettingInt("GUI", "OldStyle") != 0;
            if (f.PanelTools_R)
                f.PanelTools_R->setVisible(oldStyle);
            // Only the exact value 1 makes the first argument false, while isModeNC below is true
            // for any nonzero value: with fModeNC at 2 both are true. A hidden form skips the
            // resize but still gets SetViewDeskPan.
            if (!f.isHidden())
                f.FormResize_Ex(fModeNC.load() != 1, oldStyle);
            f.SetViewDeskPan();
        });
    };
    m.isModeNC = [] { return fModeNC.load() != 0; };
    // The programs are generated first, so that the process handler runs with the new ones in
    // place.
    m.regeneratePrograms = [] {
        GenerateGCode();
        ComboBoxCNCProcessChange();
    };
    m.cursorWait = [] { CursorWAIT(); };
    m.cursorArrow = [] { CursorARROW(); };

    // The machine picker is the machine dialogs' own (their bindings install
    // it), whichever of the two is installed first.
    auto& model = GetMachineModelHooks();
    model.hasPlacements = [] { return cncObjs_Items > 0; };
    model.centerObjects = [] {
        if (auto center = ObjectLoaderHooks().CenterObjects)
            center(2, true, nullptr, nullptr);
    };
    model.invalidate = [] {
        WithForm([](TFormCNC& f) {
            if (f.PanelPaint)
                f.PanelPaint->update();
        });
    };
    GetMachinePanelHooks().selectMachineModel = [] { SelectMachineModel(); };
}

void RegisterSetupCommands() {
    for (const char* name : {"TntSpeedButtonSetup", "Setup1"})
        RegisterMenuCommand(name, [] { TntSpeedButtonSetupClick(GetFormCNC()); });
    RegisterMenuCommand("SelectMachineModel1", [] { SelectMachineModel(); });
    RegisterMenuCommand("English1", [] { WithForm([](TFormCNC& f) { f.English1Click(); }); });
    RegisterMenuCommand("Bulgarian1", [] { WithForm([](TFormCNC& f) { f.Bulgarian1Click(); }); });
    RegisterMenuCommand("Italian1", [] { WithForm([](TFormCNC& f) { f.Italian1Click(); }); });
    RegisterMenuCommand("Japanese1", [] { WithForm([](TFormCNC& f) { f.Japanese1Click(); }); });
    RegisterMenuCommand("Turkish1", [] { WithForm([](TFormCNC& f) { f.Turkish1Click(); }); });
}

} // namespace

void InstallSetupBindings() {
    BindSetupRows();
    auto& s = GetSettingsHooks();
    s.initDoubleFormatSetupMaxRate = [] { InitDoubleFormatSetupMaxRate(); };
    s.showConfigProfile = [](const char* profile) {
        // The pointer is captured, not the text. That is enough because WithForm calls the lambda
        // before it returns.
        WithForm([profile](TFormCNC& f) { f.SetConfigProfile(profile); });
    };
    InstallDialogHooks();
    InstallMachineChangeHooks();
    RegisterSetupCommands();
    GetModuleHooks().installDrivers = [] { Install_Drivers_INF(); };
}

} // namespace meridal
