#include "mainwindow/entry/window/ToolSetupWindow.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include <QToolButton>

#include "editing/SurfaceTrans.h"
#include "foundation/Tarray.h"
#include "gcodegen/DrillData.h"
#include "gcodegen/GCodeFrame.h"
#include "appcore/BoardJobParams.h"
#include "machine/ToolChange.h"
#include "mainwindow/FormCNC.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "output/OutputSettings.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "toolpaths/InfoText.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/RuboutCommands.h"
#include "toolpaths/ToolInfo.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/FormToolsATC.h"

namespace meridal {

namespace {

QToolButton* Button(const char* name) {
    TFormCNC* f = GetFormCNC();
    return f ? f->findChild<QToolButton*>(QLatin1String(name)) : nullptr;
}

// The button of that name and the job tools' twin that shows the same tool
// (the stencil tool's button is on the stencil panel and in the job tools).
std::vector<QToolButton*> ButtonAndTwin(const char* name) {
    std::vector<QToolButton*> out;
    if (QToolButton* b = Button(name))
        out.push_back(b);
    if (std::strcmp(name, "TntSpeedButtonStencilTool") == 0)
        if (QToolButton* twin = Button("TntSpeedButtonStencilTool2"))
            out.push_back(twin);
    return out;
}

// A table's caption grows with the table. The job tools' buttons take the
// width their panel gives and paint what fits of it (the hint lists every
// tool); a button that asks its row for its caption's width shows it whole.
void SetCaption(const char* name, const std::string& text) {
    for (QToolButton* b : ButtonAndTwin(name))
        b->setText(QString::fromUtf8(text.c_str()));
}

// Hints are tool tips; the memo's CR LF lines become plain line breaks.
void SetHint(const char* name, const std::string& text) {
    QString hint = QString::fromUtf8(text.c_str());
    hint.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (QToolButton* b : ButtonAndTwin(name))
        b->setToolTip(hint);
}

template <typename H> void Chain(H& hook, std::function<void()> more) {
    hook = [previous = hook, more] {
        if (previous)
            previous();
        more();
    };
}

// Dialog owners travel as void*: always the QWidget itself.
void* Parent() {
    return static_cast<QWidget*>(GetFormCNC());
}

// After each tool-button command a main window left disabled is enabled again.
void ToolButtonCommand(const std::function<void()>& command) {
    command();
    if (TFormCNC* f = GetFormCNC(); f && !f->isEnabled())
        f->setEnabled(true);
}

void SetCurrentToolCaptions() {
    SetCaption("TntSpeedButtonInsulateTool", GetInsulateToolCaption());
    SetCaption("TntSpeedButtonCutTool", GetCutToolCaption());
    SetCaption("TntSpeedButtonStencilTool", GetStencilToolCaption());
}

// The texts the program composes itself are built in the language of the
// moment they were made: a language switch builds them again. The rubout
// summary also refreshes the memo, and drops the computed rubout only when a
// recalculation is pending anyway.
void RebuildComposedToolTexts() {
    UpdateInsulateToolInfo();
    RuboutToolTableChanged(!meridal::NoteRuboutInvalidated());
    DrillToolTableChanged();
    SetCurrentToolCaptions();
}

// Each shared content asked once whether its results are outdated.
bool AnyContentOutdated() {
    std::unordered_set<const CNCObject*> seen;
    bool outdated = false;
    for (int32_t i = 0; i < cncObjs_Items && i < kMaxCNCObjs; ++i) {
        CNCObj* o = lpCNCObjs[i];
        if (!o || !o->Content || !seen.insert(o->Content).second)
            continue;
        if (o->Content->Calculate(true))
            outdated = true;
    }
    return outdated;
}

void InstallSettings() {
    BindSetting(nullptr, "InsRubout[in]", &InsulationRuboutWidth);
    BindSetting(nullptr, "FirstStart", &fFirstStartMerid);
    BindSetting(nullptr, "SDE", &fSpotDrillEnabled);
    BindSetting(nullptr, "FishTailFix", &fFishTailFix);
    RuboutMinToolDiameterHook() = [] { return MinToolDiameter; };
}

void InstallStartAndClose() {
    auto& m = GetModuleHooks();
    Chain(m.loadToolTables, [] { LoadRuboutToolTable_Global(); });
    m.installArrayRuboutToolTable = [] { InstallArrayRuboutToolTable(); };
    m.setCurrentToolDiameters = [] { SetCurrentToolCaptions(); };
    // A surface correction gives the tools back after its re-import: the
    // working rubout list, the drill table and every caption and hint follow
    // them again; computed rubout stays.
    SurfaceTransformationHooks().refreshTools = [] {
        SetCurrentToolCaptions();
        RuboutToolTableChanged(true);
        DrillToolTableChanged();
    };
    m.languageChanged = [] { RebuildComposedToolTexts(); };
    // The diameter lists offer millimetres or mils; the composed texts show
    // lengths in the unit of the moment they were made.
    Chain(m.modeUnitsChanged, [] {
        SelectDiameterList();
        RebuildComposedToolTexts();
    });
    m.saveRuboutToolTableNew = [] {
        SaveRuboutToolTable_New();
        RuboutToolTableChanged(false);
    };
    Chain(m.saveToolTables, [] { SaveRuboutToolTable_Global(); });
    Chain(m.uninstallToolTables, [] { UnInstallArrayRuboutToolTable(); });
}

void InstallTables() {
    RuboutTableHooks().entry = [](int32_t i, MAIN_TOOL_TABLE_STRUCT* tool) {
        return RuboutTableEntry(i, tool);
    };
    RuboutTableHooks().store = [](int32_t i, const MAIN_TOOL_TABLE_STRUCT& tool) {
        return RuboutTableStore(i, tool);
    };
    auto& project = GetProjectHooks();
    project.settings.ArrayRuboutToolTable = &ArrayRuboutToolTable;
    project.createArrayRuboutToolTable = [] { CreateArrayRuboutToolTable(); };
    project.checkSingleTools = [] { CheckSingleTools(); };
    // A project's own tools arrive with its objects: what was computed for
    // them stays.
    project.ruboutToolTableChanged = [] { RuboutToolTableChanged(true); };

    auto& text = TextInfoHooks();
    text.insulateToolInfo = [](int32_t tool) { return UpdateInsulateToolInfo_Ex(tool); };
    text.ruboutToolsInfo = [](int32_t) { return UpdateRuboutToolsInfo_Ex(kRuboutHintSize); };
    text.drillToolsInfo = [](int32_t) { return UpdateDrillToolsInfo_Ex(kDrillHintSize); };
    text.cutToolInfo = [] { return UpdateCutToolInfo_Ex(); };
    text.stencilToolInfo = [] { return UpdateStencilToolInfo_Ex(); };

    auto& info = ToolInfoHooks();
    info.spindleRPM = [](double v) { return Get_SpindleRPM(v); };
    info.spindleDrillRPM = [](double v) { return Get_SpindleDrillRPM(v); };
    info.feedRate = [](double v) { return Get_FeedRate(v); };
    info.plungeRate = [](double v) { return Get_PlungeRate(v); };
    info.filterComment = [](char* s) { FilterGcodeComment(s); };
    info.getDrillToolTable = [] { return GetDrillToolTable(); };
    info.setCaption = SetCaption;
    info.setHint = SetHint;
    info.setEnabled = [](const char* name, bool on) {
        if (QToolButton* b = Button(name))
            b->setEnabled(on);
    };
    info.resetRubout = [] {
        if (const auto& reset = MainCommandsHooks().ResetRubout)
            reset();
    };
    info.updateTextInfo = [] {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateTextInfo();
    };
    info.updateToolsATC = [] {
        if (const auto& atc = MainCommandsHooks().UpdateToolsATC)
            atc();
    };
    info.updateButtonStatus = [](bool all) {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateButtonStatus(all);
    };

    auto& mc = MainCommandsHooks();
    mc.RuboutToolTableChanged = [](bool keep) { RuboutToolTableChanged(keep); };
    mc.UpdateInsulateToolInfo = [] { UpdateInsulateToolInfo(); };
    mc.UpdateCutToolInfo = [] { UpdateCutToolInfo(); };
    mc.UpdateStencilToolInfo = [] { UpdateStencilToolInfo(); };
    mc.UpdateTextInfo = [] {
        if (TFormCNC* f = GetFormCNC())
            f->UpdateTextInfo();
    };
    // The project tools button: red with the count of tools without a
    // changer slot, else blue.
    mc.UpdateToolsATC = [] {
        int32_t withSlot = 0, withoutSlot = 0;
        EnumProjectToolsATC(withSlot, withoutSlot);
        const ToolsATCCaption c = UpdateToolsATC(withoutSlot);
        SetCaption("TntSpeedButtonToolsATC", c.text);
        if (QToolButton* b = Button("TntSpeedButtonToolsATC"))
            b->setStyleSheet(c.warning ? QStringLiteral("color: red")
                                       : QStringLiteral("color: blue"));
    };
    mc.SetCurrentToolDiameter = [] {
        SetCaption("TntSpeedButtonInsulateTool", GetInsulateToolCaption());
    };
    mc.SetCurrentToolDiameterCut = [] { SetCaption("TntSpeedButtonCutTool", GetCutToolCaption()); };
    mc.SetCurrentToolDiameterStencil = [] {
        SetCaption("TntSpeedButtonStencilTool", GetStencilToolCaption());
    };
    JobToolsHooks().UpdateToolHints = [] { UpdateToolHints(); };
    JobToolsHooks().UpdateToolsATC = [] {
        if (const auto& atc = MainCommandsHooks().UpdateToolsATC)
            atc();
    };

    auto& output = OutputDialogHooks();
    output.toolSetup = [](uint32_t group) { return ToolSetupOfGroup(group, Parent()); };
    output.rebuildRuboutTables = [] {
        CreateArrayRuboutToolTable();
        LoadRuboutToolTable_New();
    };
}

void InstallCommands() {
    auto& s = ToolSetupHooks();
    s.setPeckRouteDepth = [](int32_t job) { set_cnc_Peck_RouteDepth(job); };
    s.projectChanged = [] { ProjectChangedEvent(); };
    s.invalidateSurface = [] {
        if (const auto& inv = MainCommandsHooks().InvalidateSurface)
            inv();
    };
    s.repaintAll = s.invalidateSurface;
    s.anyContentOutdated = [] { return AnyContentOutdated(); };
    s.mainWindowExists = [] { return GetFormCNC() != nullptr; };
    auto& atc = ProjectToolsDialogHooks();
    atc.toolSetup = [](uint32_t group, QWidget* parent) { return ToolSetupOfGroup(group, parent); };
    atc.keepMainWindowDisabled = [] {
        if (TFormCNC* f = GetFormCNC(); f && f->isEnabled())
            f->setEnabled(false);
    };
    RegisterMenuCommand("TntSpeedButtonToolsATC", [] {
        ToolButtonCommand([] { ShowFormToolsATC(static_cast<QWidget*>(GetFormCNC())); });
    });
    s.showRuboutToolTable = [](void* parent) {
        return ShowRuboutToolTable(static_cast<QWidget*>(parent));
    };

    RegisterMenuCommand("TntSpeedButtonInsulateTool",
                        [] { ToolButtonCommand([] { InsulateTool_Setup(Parent()); }); });
    RegisterMenuCommand("TntSpeedButtonCutTool",
                        [] { ToolButtonCommand([] { CutTool_Setup(Parent(), 0); }); });
    RegisterMenuCommand("TntSpeedButtonStencilTool",
                        [] { ToolButtonCommand([] { StencilTool_Setup(Parent()); }); });
    RegisterMenuCommand("TntSpeedButtonRuboutToolTable",
                        [] { ToolButtonCommand([] { RuboutSettingsCommand(Parent()); }); });
    RegisterMenuCommand("TntSpeedButtonDrillToolTable",
                        [] { ToolButtonCommand([] { DrillToolTableCommand(Parent()); }); });
    RegisterMenuCommand("TntSpeedButtonSpotDrill", [] { FormCNC_SpotDrill_Setup(Parent()); });
    RegisterMenuCommand("TntSpeedButtonCutDrillHelper", [] { CutTool_Setup(Parent(), 0x100); });
    const auto toolTable = [] {
        if (const auto& show = ToolSetupHooks().showToolTable)
            show(Parent(), 0);
    };
    RegisterMenuCommand("TntSpeedButtonToolSetup", toolTable);
    RegisterMenuCommand("MainToolTable1", toolTable);
    // The Tools menu's items click their buttons.
    for (auto [item, button] : {std::pair{"InsulateTool1", "TntSpeedButtonInsulateTool"},
                                std::pair{"CutTool1", "TntSpeedButtonCutTool"},
                                std::pair{"StencilTool1", "TntSpeedButtonStencilTool"},
                                std::pair{"RuboutToolTable1", "TntSpeedButtonRuboutToolTable"},
                                std::pair{"DrillToolTable1", "TntSpeedButtonDrillToolTable"}})
        RegisterMenuCommand(item, [button] {
            if (QToolButton* b = Button(button))
                b->click();
        });
    for (const char* name : {"ToolT0", "ToolT0_2"})
        RegisterMenuCommand(name, [] { SetMechanicalContourTool(0); });
    for (const char* name : {"ToolT1", "ToolT1_2"})
        RegisterMenuCommand(name, [] { SetMechanicalContourTool(9); });
    RegisterMenuCommand("BreakoutTabSetup1", [] { BreakOutTabSetupClick(Parent()); });
    RegisterMenuCommand("ToolCuttingDirectionConventional1", [] { SetContourCuttingDirection(1); });
    RegisterMenuCommand("ToolCuttingDirectionClimp1", [] { SetContourCuttingDirection(2); });
    RegisterMenuCommand("ManualDepthControlMode1", [] { ToggleManualDepthControl(); });
    RegisterMenuCommand("FishTail11", [] { FishTail11Click(); });
}

} // namespace

void InstallToolSetupWindow() {
    InstallSettings();
    InstallStartAndClose();
    InstallTables();
    InstallCommands();
}

} // namespace meridal
