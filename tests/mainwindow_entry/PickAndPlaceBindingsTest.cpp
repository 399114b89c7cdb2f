// Placement lists joined to the main window: the objects-changed steps
// refresh the pick-and-place flag that the button states read, and the
// project steps reach the lists through the installed seams.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/UiStateProvider.h"
#include "desk/DrawInfo.h"
#include "mainwindow/entry/PickAndPlaceBindings.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ProjectCommands.h"
#include "toolpaths/MainCommands.h"

namespace {

using namespace meridal;

// Runs a one-part placement file through the installed hooks and checks what comes back: the flag,
// the button state, the bounds, the file name and the messages. The constructor empties the shared
// hook tables before it installs the bindings, then sets up the desk. PlaceList() puts a list on
// that desk, and ButtonEnabled() reads the state that results. Hooks, desk and flag are
// process-wide, so the destructor has to undo them for the next test.
class PickAndPlaceBindingsTest : public ::testing::Test {
protected:
    PickAndPlaceBindingsTest() {
        GetUiStateProvider() = {};
        MainCommandsHooks() = {};
        InstallPickAndPlaceBindings();
        ::DIS.DPI = 1000;
        InstallCNCObjs();
        GetMessageMapState().fObjectsPNP = false;
    }
    ~PickAndPlaceBindingsTest() override {
        // The desk is taken down first, while the installed hooks are still in place; the tables
        // are cleared only afterwards.
        UnInstallCNCObjs();
        std::filesystem::remove(path_);
        GetUiStateProvider() = {};
        MainCommandsHooks() = {};
        // These two tables are cleared hook by hook, which leaves their other entries as they
        // were.
        GetModuleHooks().isObjectsPNP = nullptr;
        GetModuleHooks().drawPNP = nullptr;
        GetModuleHooks().closeLateWindows = nullptr;
        GetProjectCommandHooks().closeFormFilterPNP = nullptr;
        GetProjectCommandHooks().isObjectsPNP = nullptr;
        GetMessageMapState().fObjectsPNP = false;
    }
    // Takes the same path as an import: a file on disk, the read seam, then a new CNCObj added to
    // the desk. Callers use the returned pointer but do not delete it.
    CNCObj* PlaceList() {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fputs("Designator,X,Y,Layer,Rotation\nR1,100,200,T,0\n", f);
        std::fclose(f);
        TPickAndPlaceClass* list = ReadPickAndPlace(path_.c_str(), 0, nullptr);
        EXPECT_NE(list, nullptr);
        auto* obj = new CNCObj();
        obj->SetDIS(&::DIS);
        EXPECT_TRUE(obj->AddPNPObject(0, 0, list, false));
        EXPECT_TRUE(AddCNCObj(obj));
        return obj;
    }
    static bool ButtonEnabled() {
        UI_STATE s;
        ReadUiState(s, UI_QUERY{});
        return s.ObjectsPNP && !s.PNPFilterOpen;
    }
    // The process id keeps test processes that run at the same time from overwriting or removing
    // each other's list.
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("meridal-pnp-bindings-" + std::to_string(::getpid()) + ".csv"))
                            .string();
};

TEST_F(PickAndPlaceBindingsTest, ObjectsChangedStepsRefreshTheButtonFlag) {
    EXPECT_TRUE(IsMenuCommandRegistered("TntSpeedButtonPNP"));
    // Asserted rather than expected, because the next lines call through the hook and an empty one
    // must stop the test here.
    ASSERT_TRUE(MainCommandsHooks().IsObjectsPNP && MainCommandsHooks().CloseFormFilterPNP);
    EXPECT_FALSE(MainCommandsHooks().IsObjectsPNP());
    EXPECT_FALSE(ButtonEnabled());
    CNCObj* obj = PlaceList();
    EXPECT_STREQ(obj->Content->FileName, path_.c_str());
    ProjectChangedEvent(); // the step after every change of the desk
    EXPECT_TRUE(GetMessageMapState().fObjectsPNP);
    ASSERT_TRUE(MainCommandsHooks().IsObjectsPNP());
    EXPECT_TRUE(fObjectsPNP);
    EXPECT_TRUE(ButtonEnabled());
    // A hidden placement shows no parts.
    obj->Visible = 0;
    ASSERT_TRUE(GetProjectCommandHooks().isObjectsPNP);
    // Visible was set directly, with no ProjectChangedEvent() after it, so this query runs before
    // the button state is read again.
    EXPECT_FALSE(GetProjectCommandHooks().isObjectsPNP());
    EXPECT_FALSE(ButtonEnabled());
    // Closing a window that is not open does nothing.
    GetProjectCommandHooks().closeFormFilterPNP();
    CallHook(GetModuleHooks().closeLateWindows);
}

TEST_F(PickAndPlaceBindingsTest, SeamsReadBoundAndFreeLists) {
    ASSERT_TRUE(ReadPickAndPlace && DeletePickAndPlace && PNPFileName && ExportPickAndPlace &&
                ImportPickAndPlace && CNCObjHooks().PNPBounds);
    EXPECT_EQ(ReadPickAndPlace("/no/such/list.csv", 0, nullptr), nullptr);
    CNCObj* obj = PlaceList();
    double b[4] = {};
    ASSERT_TRUE(CNCObjHooks().PNPBounds(obj->Content->PNP, b));
    // Both x ends come first, then both y ends. One part has no extent, so the pairs are equal: X
    // 100 gives 0.1 and 0.1, Y 200 gives 0.2 and 0.2, a scale of 1/1000.
    EXPECT_DOUBLE_EQ(b[0], 0.1);
    EXPECT_DOUBLE_EQ(b[1], 0.1);
    EXPECT_DOUBLE_EQ(b[2], 0.2);
    EXPECT_DOUBLE_EQ(b[3], 0.2);
    EXPECT_STREQ(PNPFileName(obj->Content->PNP), path_.c_str());
}

// What the board import tells the user comes through the seam: a list that
// is read hands back its warning with the line, a refused one its reason.
TEST_F(PickAndPlaceBindingsTest, TheReadSeamHandsOverWarningsAndRefusals) {
    const auto read = [this](const std::string& text, std::string* why) {
        FILE* f = std::fopen(path_.c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return ReadPickAndPlace(path_.c_str(), 0, why);
    };
    // The marker text tells a message that was written, or emptied, from a string the reader never
    // touched.
    std::string why = "unset";
    TPickAndPlaceClass* kept = read("Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,0," +
                                        std::string(300, 'c') + "\n",
                                    &why);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(why, "line 2: column 6 holds 255 characters or more: the rest of the row is left out");
    // This list never went into a CNCObj, so the test has to free it itself.
    DeletePickAndPlace(kept);
    why = "unset";
    // A position out of range refuses the whole list, and the message quotes only the start of the
    // 255 digits.
    EXPECT_EQ(read("Designator,Mid X,Mid Y,Layer,Rotation\nR1," + std::string(255, '9') +
                       ",1,Top,0\n",
                   &why),
              nullptr);
    EXPECT_EQ(why, "line 2: the position '9999999999999999999999999999999999999999' lies more "
                   "than 2 m from the origin");
    // A clean read must empty the string, so that a caller does not show the message of an earlier
    // list.
    why = "unset";
    kept = read("Designator,X,Y,Layer,Rotation\nR1,100,200,T,0\n", &why);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(why.empty());
    DeletePickAndPlace(kept);
}

} // namespace
