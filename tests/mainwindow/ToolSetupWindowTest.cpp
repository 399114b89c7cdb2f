// The main window with the tools' bindings: the rubout tool tables loaded at
// start-up and saved at close, the tool buttons' captions and hints, and the
// tool commands reached through the window's own buttons and menu items.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QCoreApplication>
#include <QToolButton>
#include <string>
#include <vector>

#include "editing/SurfaceTrans.h"
#include "foundation/Console.h"
#include "foundation/Settings.h"
#include "foundation/Tarray.h"
#include "geometry/PolyEngine.h"
#include "gcodegen/ProgramGeneration.h"
#include "gcodegen/RuboutWriter.h"
#include "mainwindow/FormCNC.h"
#include "appcore/CloseQuery.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "appcore/UiStateProvider.h"
#include "mainwindow/entry/DrillTableBindings.h"
#include "mainwindow/entry/window/ToolSetupWindow.h"
#include "mainwindow/entry/window/ToolSettingsDialogs.h"
#include "settings/SettingsGlobals.h"
#include "output/OutputSettings.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "tests/foundation/FilesSandbox.h"
#include "toolpaths/InfoText.h"
#include "toolpaths/IsolationJobs.h"
#include "toolpaths/JobTools.h"
#include "toolpaths/MainCommands.h"
#include "toolpaths/ToolInfo.h"
#include "toolpaths/ToolSetup.h"
#include "tooltables/DiameterLists.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/ProjectTools.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ui/FormToolsATC.h"
#include "tooltables/ui/FormInsulation.h"
#include "tooltables/ui/FormRubout.h"
#include "tooltables/ui/FormSingleTool.h"
#include "tooltables/ui/FormStencilTool.h"
#include "tooltables/ui/FrameSingleTool.h"
#include "tooltables/ui/SingleToolEditor.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/ToolSettingsRules.h"
#include "desk/DrawInfo.h"
#include <QComboBox>

namespace {

using meridal::test::FilesSandbox;

// Checks that the main window's tool buttons, menu items and settings rows reach the right tool
// commands and globals. The fixture writes a two-tool rubout table to the sandbox, installs the
// bindings, swaps the dialog hooks for recorders that add a string to shown, and builds the window
// last. A test then clicks or triggers a control and compares shown, a caption, a global or a
// saved file with what it expects. Hooks and tool tables are process-wide, so TearDown restores or
// empties the hooks SetUp touched and uninstalls the rubout list; a test that changes other
// globals has to put them back itself.
class ToolSetupWindowTest : public ::testing::Test {
protected:
    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::vector<std::string> shown;

    void SetUp() override {
        meridal::ResetSettingsRows();
        meridal::GetModuleHooks() = {};
        meridal::GetUiStateProvider() = {};
        fTerminateApplication = false;
        Idle_Loop_Counter = 0;
        savedProject_ = meridal::GetProjectHooks();
        savedMain_ = meridal::MainCommandsHooks();
        savedText_ = meridal::TextInfoHooks();
        savedOutput_ = meridal::OutputDialogHooks();
        savedJobTools_ = meridal::JobToolsHooks();
        auto& m = meridal::GetModuleHooks();
        // As the program entry sets them before the tools chain onto them.
        m.loadToolTables = [] { LoadInsulationToolTable_Global(); };
        m.saveToolTables = [] { SaveInsulationToolTable_Global(); };
        // The checks work on the tools just loaded, so the load has to come first.
        m.loadSingleTools = [] {
            LoadSingleTools();
            CheckSingleTools();
            CheckInsulationTools(nullptr, nullptr);
        };
        // One window per run: the rubout set of an earlier window is gone.
        for (auto& slot : global_rubout_tool_table)
            slot = {};
        // Cleared so that a true value after the window starts proves this start loaded the table,
        // not an earlier test.
        f_global_rubout_tool_table = false;
        char path[1024];
        // The file has to exist before the window is built, because the table is read at start-up.
        // Diameters are in inches, so 0.0625 shows as 62.5 mil and 0.125 as 125.0 mil.
        FilesSandbox::Write(GetRuboutToolTableFileName(path, sizeof path),
                            "[Tool1]\nEnabled=1\nDiameter=0.0625\nType=65536\nOperation=2\n"
                            "[Tool2]\nEnabled=1\nDiameter=0.125\nType=65536\nOperation=2\n");
        meridal::InstallDrillTableBindings();
        meridal::InstallToolSetupWindow();
        auto& s = meridal::ToolSetupHooks();
        // The recorders are assigned after the installs, so they are what the commands find. Each
        // adds one string and returns false at once, so no modal dialog blocks the test. They
        // capture this, which is why TearDown has to clear the hooks before the fixture goes away.
        s.showFormInsulation = [this](void*, MAIN_TOOL_TABLE_STRUCT_EX*, bool*) {
            shown.push_back("insulation");
            return false;
        };
        // Both numbers go into the text so a test can tell the callers of this one dialog apart:
        // op 8 with page 256 gives "single 8/256", op 8 with page 0 gives "single 8/0".
        s.showSingleTool = [this](void*, MAIN_TOOL_TABLE_STRUCT*, int32_t op, int32_t page) {
            shown.push_back("single " + std::to_string(op) + "/" + std::to_string(page));
            return false;
        };
        s.showStencilTool = [this](void*, MAIN_TOOL_TABLE_STRUCT*) {
            shown.push_back("stencil");
            return false;
        };
        s.showFormRubout = [this](void*, bool*) {
            shown.push_back("rubout settings");
            return false;
        };
        s.showDrillToolTable = [this](void*, int32_t mode) {
            shown.push_back("drill table " + std::to_string(mode));
            return false;
        };
        s.showToolTable = [this](void*, int32_t mode) {
            shown.push_back("tool table " + std::to_string(mode));
            return false;
        };
        s.showFormBreakoutTabSetup = [this](void*) {
            shown.push_back("breakout");
            return false;
        };
        s.assignContourTool = [this](int32_t tool, bool) {
            shown.push_back("contour tool " + std::to_string(tool));
            return false;
        };
        // Built only now, so that start-up already runs with the sandbox file, the bindings and
        // the recorders in place. Processing events lets work queued by the constructor finish
        // before a test looks at the captions.
        form = new TFormCNC;
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The window goes first, while the hooks are still installed, so whatever its destruction
        // calls still finds them.
        delete form;
        // The window's close marks the process as ending: later tests start afresh.
        fTerminateApplication = false;
        meridal::ToolInfoHooks().getDrillToolTable = nullptr;
        meridal::ObjectLoaderHooks().DrillToolTableChanged = nullptr;
        meridal::ToolSetupHooks() = {};
        meridal::ToolInfoHooks() = {};
        // These five hook sets return to the copies taken in SetUp, because other tests may rely
        // on what was there before; the sets assigned {} are simply emptied.
        meridal::GetProjectHooks() = savedProject_;
        meridal::MainCommandsHooks() = savedMain_;
        meridal::TextInfoHooks() = savedText_;
        meridal::OutputDialogHooks() = savedOutput_;
        meridal::JobToolsHooks() = savedJobTools_;
        meridal::RuboutTableHooks() = {};
        meridal::GetUiStateProvider() = {};
        meridal::GetModuleHooks() = {};
        meridal::ResetSettingsRows();
        // Drops the global rubout list so the next test's start builds its own. After
        // CloseSavesTheRuboutFiles the pointer is already null when this runs.
        UnInstallArrayRuboutToolTable();
    }
    // Gives null when no tool button has that name. ButtonsAndMenuItemsOpenTheirDialogs relies on
    // this to fall back to a menu item, while Caption dereferences the result and so needs a name
    // that exists.
    QToolButton* ButtonNamed(const char* name) {
        return form->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // The whole caption; the button paints what fits of it.
    QString Caption(const char* name) { return ButtonNamed(name)->text(); }
    QAction* Item(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }

    // Held by value, so they keep the earlier hooks even after the installs overwrite the live
    // ones.
    meridal::ProjectHooks savedProject_;
    meridal::MAIN_COMMANDS_HOOKS savedMain_;
    meridal::TEXT_INFO_HOOKS savedText_;
    meridal::OUTPUT_DIALOG_HOOKS savedOutput_;
    meridal::JOB_TOOLS_HOOKS savedJobTools_;
};

TEST_F(ToolSetupWindowTest, StartUpShowsTheToolsInCaptionsAndHints) {
    // T0 of 8 mil from the settings defaults, the two rubout tools behind it.
    ASSERT_NE(ArrayRuboutToolTable_Global, nullptr);
    EXPECT_TRUE(f_global_rubout_tool_table);
    QToolButton* rubout = ButtonNamed("TntSpeedButtonRuboutToolTable");
    ASSERT_NE(rubout, nullptr);
    // The larger tool comes first in the caption although the file lists 0.0625 before 0.125, so
    // this also pins the order by falling diameter.
    EXPECT_TRUE(Caption("TntSpeedButtonRuboutToolTable").startsWith("rubout tools: 125.0, 62.5"))
        << Caption("TntSpeedButtonRuboutToolTable").toStdString();
    EXPECT_TRUE(rubout->toolTip().startsWith("rubout tools:\n")) << rubout->toolTip().toStdString();
    // No drill file is loaded, so the drill table has no rows: the caption ends in "none" and the
    // button stays disabled.
    EXPECT_TRUE(Caption("TntSpeedButtonDrillToolTable").endsWith("none"));
    EXPECT_FALSE(ButtonNamed("TntSpeedButtonDrillToolTable")->isEnabled());
    EXPECT_TRUE(Caption("TntSpeedButtonInsulateTool").startsWith("Insulate:"));
    EXPECT_TRUE(Caption("TntSpeedButtonCutTool").startsWith("Cut:"));
    // The stencil panel's button and its twin among the job tools.
    for (const char* stencil : {"TntSpeedButtonStencilTool", "TntSpeedButtonStencilTool2"}) {
        ASSERT_NE(ButtonNamed(stencil), nullptr) << stencil;
        EXPECT_TRUE(Caption(stencil).startsWith("Stencil:")) << stencil;
        EXPECT_TRUE(ButtonNamed(stencil)->toolTip().startsWith("stencil"))
            << stencil << ": " << ButtonNamed(stencil)->toolTip().toStdString();
    }
    EXPECT_TRUE(
        ButtonNamed("TntSpeedButtonInsulateTool")->toolTip().startsWith("insulate tool(s):"));
    // The working list reaches the rubout G-code and the memo.
    EXPECT_GE(meridal::RuboutWorkingCount(), 2);
    EXPECT_NE(meridal::TextInfoHooks().ruboutToolsInfo(0x8000).find("rubout tools:"),
              std::string::npos);
    // The project tools read the table.
    MAIN_TOOL_TABLE_STRUCT t{};
    int32_t slot = 0;
    // The tool found is the 0.125 inch one, which is first in the caption but second in the file,
    // so the lookup follows the sorted list.
    EXPECT_TRUE(GetToolProperties(0x80001, &t, slot, nullptr));
    EXPECT_DOUBLE_EQ(t.Diameter, 0.125);
}

// The unit menu switches every length the tools show at once: the tool
// summaries, the diameter lists the tool dialogs offer and the settings key;
// the unit read at start reaches them as well.
TEST_F(ToolSetupWindowTest, TheUnitMenuSwitchesTheToolLengthsAndTheDiameterLists) {
    // Starts in mil, switches to millimetres and back, then builds a second window with
    // millimetres already stored, so both the menu route and the start-up route are covered.
    const char* rubout = "TntSpeedButtonRuboutToolTable";
    ASSERT_TRUE(Caption(rubout).startsWith("rubout tools: 125.0, 62.5"));
    ASSERT_EQ(cblt_Diameter, cblt_Diameter_MIL);
    Item("mm1")->trigger();
    EXPECT_EQ(ModeUnits, 1);
    // 0.125 in × 25.4 = 3.175 mm, and 0.0625 in × 25.4 = 1.5875 mm, which shows as 1.588 with
    // three decimals.
    EXPECT_TRUE(Caption(rubout).startsWith("rubout tools: 3.175, 1.588"))
        << Caption(rubout).toStdString();
    EXPECT_EQ(cblt_Diameter, cblt_Diameter_MM);
    // The fallback of 0 is the opposite of the expected value, so a key that was never written
    // fails the check. The read after switching back to mil uses 1 for the same reason.
    EXPECT_EQ(GetInt_INI("Units[mm]", 0), 1);
    Item("mil1")->trigger();
    EXPECT_TRUE(Caption(rubout).startsWith("rubout tools: 125.0, 62.5"));
    EXPECT_EQ(cblt_Diameter, cblt_Diameter_MIL);
    EXPECT_EQ(GetInt_INI("Units[mm]", 1), 0);

    // A start in millimetres.
    delete form;
    // Destroying the first window can leave the process marked as ending, so the flag is cleared
    // before a second window starts.
    fTerminateApplication = false;
    // Has to be stored before the window is built, because the unit is read at start-up.
    SetInt_INI("Units[mm]", 1);
    form = new TFormCNC;
    QCoreApplication::processEvents();
    EXPECT_EQ(ModeUnits, 1);
    EXPECT_EQ(cblt_Diameter, cblt_Diameter_MM);
    EXPECT_TRUE(Caption(rubout).startsWith("rubout tools: 3.175, 1.588"))
        << Caption(rubout).toStdString();
    // The unit is a process-wide global that TearDown leaves alone, so it is switched back to mil
    // for the tests that follow.
    Item("mil1")->trigger();
}

TEST_F(ToolSetupWindowTest, ButtonsAndMenuItemsOpenTheirDialogs) {
    struct Case {
        const char* control; // a button or a menu item
        const char* dialog;
    };
    const Case cases[] = {
        {"TntSpeedButtonInsulateTool", "insulation"},
        {"TntSpeedButtonCutTool", "single 8/0"},
        {"TntSpeedButtonStencilTool", "stencil"},
        {"TntSpeedButtonStencilTool2", "stencil"},
        {"TntSpeedButtonRuboutToolTable", "rubout settings"},
        {"TntSpeedButtonSpotDrill", "single 128/0"},
        {"TntSpeedButtonCutDrillHelper", "single 8/256"},
        {"TntSpeedButtonToolSetup", "tool table 0"},
        {"InsulateTool1", "insulation"},
        {"CutTool1", "single 8/0"},
        {"StencilTool1", "stencil"},
        {"RuboutToolTable1", "rubout settings"},
        {"MainToolTable1", "tool table 0"},
        {"ToolT0", "contour tool 0"},
        {"ToolT1_2", "contour tool 9"},
        {"BreakoutTabSetup1", "breakout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Emptied for each control, so the comparison below sees only what this control opened.
        shown.clear();
        if (QToolButton* b = ButtonNamed(c.control)) {
            // Qt ignores click() on a disabled button, so without this check a disabled control
            // would show up only as an empty record.
            ASSERT_TRUE(b->isEnabled());
            b->click();
        } else {
            QAction* a = Item(c.control);
            ASSERT_NE(a, nullptr);
            a->trigger();
        }
        // Comparing the whole vector also fails when a control opens its dialog twice or opens
        // another one besides.
        EXPECT_EQ(shown, std::vector<std::string>{c.dialog});
    }
    // The window's Tools button opens the project tools, whose setup button
    // reaches the same commands.
    QTimer::singleShot(0, [this] {
        // The click below blocks in the dialog's own event loop, so this callback is queued first
        // and runs inside that loop, where the dialog is the active modal widget.
        auto* dialog = dynamic_cast<TFormToolsATC*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // Still holds "breakout" from the last case of the loop above, so it is emptied before the
        // setup button is clicked.
        shown.clear();
        dialog->ListBoxProjectTools->setCurrentRow(0); // insulation T0
        dialog->TntSpeedButtonToolSetup->click();
        // Ends the modal loop; without it the click that opened the dialog would not return.
        dialog->reject();
    });
    ButtonNamed("TntSpeedButtonToolsATC")->click();
    EXPECT_EQ(shown, std::vector<std::string>{"insulation"});
    EXPECT_TRUE(form->isEnabled());

    // The drill table button opens its dialog once the table has rows; the
    // command itself is the same.
    shown.clear();
    // Called directly because the drill button is disabled while the table has no rows, and a
    // click on it would do nothing.
    meridal::DrillToolTable_Setup(form);
    EXPECT_EQ(shown, std::vector<std::string>{"drill table 0"});
}

TEST_F(ToolSetupWindowTest, ToolItemsCarryTheirCaptionsInTheirMenus) {
    struct Case {
        const char* item;
        const char* text;
        const char* menu; // the title of the menu holding it
    };
    const Case cases[] = {
        {"InsulateTool1", "Insulate Tools", "Tools"},
        {"CutTool1", "Cut Tool", "Tools"},
        {"StencilTool1", "Stencil Tool", "Tools"},
        {"DrillToolTable1", "Drill Tool Table", "Tools"},
        {"RuboutToolTable1", "Rubout Tool Table", "Tools"},
        {"MainToolTable1", "Tool Table", "Tools"},
        {"ToolT0", "Insulate tool (T0)", "Set Tool"},
        {"ToolT0_2", "Insulate tool (T0)", "Set Tool"},
        {"ToolT1", "Cut tool (T1)", "Set Tool"},
        {"ToolT1_2", "Cut tool (T1)", "Set Tool"},
        {"ToolCuttingDirectionConventional1", "Conventional (CCW)*", "Contour Cutting Direction"},
        {"ToolCuttingDirectionClimp1", "Climb (CW)", "Contour Cutting Direction"},
        {"BreakoutTabSetup1", "Setup ...", "Breakout Tab"},
        {"CutoutsHistorySetup1", "Setup", "Cutouts History"},
        {"ClearHistoryofCutouts1", "Clear", "Cutouts History"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        QAction* a = Item(c.item);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), QString::fromUtf8(c.text));
        QStringList holders;
        // An action can be attached to several widgets, so the titles of all the menus holding it
        // are gathered and the expected one only has to be among them.
        for (QObject* o : a->associatedObjects())
            if (auto* m = qobject_cast<QMenu*>(o))
                holders << m->title();
        EXPECT_TRUE(holders.contains(QString::fromUtf8(c.menu)))
            << holders.join(", ").toStdString();
    }
    // The cut-outs history is not kept: opening the menu hides its submenu,
    // and its items do nothing.
    QMenu* cnc = form->findChild<QMenu*>(QStringLiteral("CNC2"));
    ASSERT_NE(cnc, nullptr);
    // popup() returns at once, unlike exec(), and showing the menu is what triggers the hiding of
    // the submenu. The menu is closed again before the check so it does not stay open over the
    // test.
    cnc->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    cnc->hide();
    EXPECT_FALSE(Item("CutoutsHistory1")->isVisible());
    shown.clear();
    Item("CutoutsHistorySetup1")->trigger();
    Item("ClearHistoryofCutouts1")->trigger();
    EXPECT_TRUE(shown.empty());
}

// A surface correction gives the tools back after its re-import; the window
// shows them again.
TEST_F(ToolSetupWindowTest, ASurfaceCorrectionShowsTheToolsItGaveBack) {
    const auto& refresh = meridal::SurfaceTransformationHooks().refreshTools;
    ASSERT_TRUE(refresh);
    const double cut = GTS.CutToolMil;
    // Written straight into the setting, past the dialogs, so the caption can only change if
    // refresh reads the value again.
    GTS.CutToolMil = 31.25;
    refresh();
    EXPECT_TRUE(Caption("TntSpeedButtonCutTool").endsWith("31.25"))
        << Caption("TntSpeedButtonCutTool").toStdString();
    // TearDown does not restore this setting. The check above is an EXPECT, so this line runs even
    // when it fails.
    GTS.CutToolMil = cut;
}

TEST_F(ToolSetupWindowTest, OptionItemsSwitchTheirSettings) {
    // Starts from 1 so that the first trigger, to 2, is a real change and the second has to bring
    // it back.
    ContourDirectionMode = 1;
    Item("ToolCuttingDirectionClimp1")->trigger();
    EXPECT_EQ(ContourDirectionMode, 2);
    Item("ToolCuttingDirectionConventional1")->trigger();
    EXPECT_EQ(ContourDirectionMode, 1);
    // Only a change is asked for, not a particular mode, because the starting value is whatever
    // the process holds at this point.
    const uint8_t depth = fDC4080_ManualDepthControlMode;
    Item("ManualDepthControlMode1")->trigger();
    EXPECT_NE(fDC4080_ManualDepthControlMode, depth);
    Item("ManualDepthControlMode1")->trigger();
    const bool fish = fFishTailFix;
    // Run by command name instead of through an action. It is a toggle, so the second run has to
    // give back the starting value.
    meridal::RunMenuCommand("FishTail11");
    EXPECT_NE(fFishTailFix, fish);
    meridal::RunMenuCommand("FishTail11");
    EXPECT_EQ(fFishTailFix, fish);
}

TEST_F(ToolSetupWindowTest, CloseSavesTheRuboutFiles) {
    // 0.05 differs from both diameters SetUp wrote, so finding it in the file proves that the
    // edited table was saved. The text is "0.050000" because the value is written with six
    // decimals.
    global_rubout_tool_table[0].tool.Diameter = 0.05;
    SaveRuboutToolTable_New();
    // Closing runs the save and drops the rubout list but leaves the window object alive; TearDown
    // still deletes it.
    form->close();
    char path[1024];
    const std::string table = FilesSandbox::Read(GetRuboutToolTableFileName(path, sizeof path));
    EXPECT_NE(table.find("Diameter=0.050000"), std::string::npos) << table;
    // The path buffer can be reused because the first file's contents are already copied into
    // table.
    const std::string set = FilesSandbox::Read(meridal::RuboutToolSetFileName(path, sizeof path));
    EXPECT_NE(set.find("[Tool8]"), std::string::npos);
    EXPECT_EQ(ArrayRuboutToolTable_Global, nullptr);
}

// The real dialogs behind the window's own items: a value set there reaches
// the computation the command starts.
TEST_F(ToolSetupWindowTest, DialogValuesReachTheComputations) {
    // Puts the real dialogs behind the hooks in place of the SetUp recorders. The computation
    // hooks are replaced afterwards, so confirming a dialog records the values passed on and
    // starts no real calculation.
    meridal::InstallToolSettingsDialogs();
    auto& h = meridal::ToolSetupHooks();
    std::vector<std::string> computed;
    // The diameter arrives in mil as a double and is rounded, so a value such as 11.9999999 still
    // records as "insulate 12".
    h.setToolDiameter = [&](double mil, bool, bool, bool) {
        computed.push_back("insulate " + std::to_string(static_cast<int>(std::lround(mil))));
        return true;
    };
    h.setToolDiameterCut = [&](double mil, bool, bool, bool) {
        computed.push_back("cut " + std::to_string(static_cast<int>(std::lround(mil))));
        return true;
    };
    h.setToolDiameterStencil = [&](double mil, bool, bool, bool) {
        computed.push_back("stencil " + std::to_string(static_cast<int>(std::lround(mil))));
        return true;
    };
    h.doCalculate = [&](bool) {
        computed.push_back("rubout overlap " + std::to_string(RuboutToolOverlap));
        return true;
    };
    // The parameter box is the combo box here and hides the fixture's sandbox of the same name.
    const auto edit = [](QComboBox* box, const char* text) {
        box->setEditText(QString::fromLatin1(text));
    };

    // Insulation: T0 becomes 12 mil; the isolation pass is recomputed with it.
    QTimer::singleShot(0, [&] {
        // A failed ASSERT in this callback leaves only the callback, not the test. The diameter
        // field takes inches, so "0.0120" becomes 0.012 in the table and 12 mil in the
        // computation.
        ASSERT_NE(FormInsulation, nullptr);
        edit(FormInsulation->FrameSingleTool1->ComboBoxDiameter, "0.0120");
        FormInsulation->FrameSingleTool1->TntSpeedButtonOK->click();
    });
    Item("InsulateTool1")->trigger();
    EXPECT_NEAR(mtts_insulate_tool[0].Diameter, 0.012, 1e-9);

    // The cut tool of 40 mil.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FormSingleTool, nullptr);
        // The same 8 that the recorder shows for this command as "single 8/0".
        EXPECT_EQ(FormSingleTool->Kind(), 8);
        edit(FormSingleTool->Editor->ComboBoxDiameter, "0.0400");
        FormSingleTool->TntSpeedButtonOKClick();
    });
    Item("CutTool1")->trigger();

    // The stencil offset of 5 mil reaches the stencil pass's cache.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FormStencilTool, nullptr);
        // This field takes mil, unlike the diameter fields: "5" is stored as 5.0 in
        // StencilOffsetMil.
        edit(FormStencilTool->ComboBoxF, "5");
        FormStencilTool->TntSpeedButtonOKClick();
    });
    Item("StencilTool1")->trigger();
    EXPECT_EQ(GTS.StencilOffsetMil, 5.0);

    // Rubout overlap High: the rubout is computed again with 2.6 mil.
    RuboutToolOverlap = 1.8;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FormRubout, nullptr);
        // The overlap was set to 1.8 beforehand, so the third entry, 2.6, is a real change.
        // std::to_string prints six decimals, hence "2.600000" in the expected list.
        FormRubout->ComboBoxToolOverlap->setCurrentIndex(2);
        FormRubout->FrameSingleTool1->TntSpeedButtonOK->click();
    });
    Item("RuboutToolTable1")->trigger();

    // One entry per dialog, in the order they were confirmed, so a missing, repeated or extra
    // computation fails. No stencil diameter was typed, so that entry is worked out from the
    // current tool, inches × 1000 giving mil.
    EXPECT_EQ(computed,
              (std::vector<std::string>{"insulate 12", "cut 40",
                                        "stencil " + std::to_string(static_cast<int>(std::lround(
                                                         mtts_stencil_tool.Diameter * 1000))),
                                        "rubout overlap 2.600000"}));
}

// The rows of the rubout and stencil settings now read into and write from
// the values the dialogs edit.
TEST_F(ToolSetupWindowTest, RuboutAndStencilRowsAreBound) {
    meridal::InstallToolSettingsDialogs();
    // The variables are set directly and then read through the rows by key, which shows that a row
    // reads the live variable and not a copy taken at install. Booleans come back as 0 or 1.
    RuboutToolOverlap = 2.6;
    fUseMechanicalRuboutRegions = false;
    fExcludeRuboutRegions = true;
    fNormalRuboutRegionPolarity = false;
    RuboutHatchesDirection = 3;
    Stencil_Tool_Tip = 1.5;
    DIS.StencilOffset = 3.5;
    EXPECT_EQ(meridal::SettingReal(nullptr, "ROTOL[mil]"), 2.6);
    EXPECT_EQ(meridal::SettingInt(nullptr, "MRO"), 0);
    EXPECT_EQ(meridal::SettingInt(nullptr, "ExRO"), 1);
    EXPECT_EQ(meridal::SettingInt(nullptr, "ROPOL"), 0);
    EXPECT_EQ(meridal::SettingInt(nullptr, "ROHD"), 3);
    EXPECT_EQ(meridal::SettingReal("Stencil", "ToolTip[mil]"), 1.5);
    EXPECT_EQ(meridal::SettingReal("Stencil", "Offset[mil]"), 3.5);
    // The opposite direction: writing through the row has to change the variable itself.
    meridal::SetSettingReal(nullptr, "ROTOL[mil]", 1.0);
    EXPECT_EQ(RuboutToolOverlap, 1.0);
    // The project settings hold a pointer to the tip value, and reading 1.5 through it shows that
    // it leads to the value set above.
    EXPECT_EQ(*meridal::ProjectSettings().StencilToolTip, 1.5);
}

} // namespace
