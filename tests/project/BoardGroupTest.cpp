// The board the common loader makes is one object on the desk: its V-cut
// drawings belong to its group, and centring moves the whole group whichever
// layer the board was aligned on. The import starts in the normal view.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "project/ObjectLoader.h"
#include "project/ProjectFile.h"
#include "tests/project/DeskFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

// What the CenterObjects hook was last called with, and how often it was called since the last
// reset.
struct Centring {
    int calls = 0;
    int mode = 0;
    CNCObjGroup* group = nullptr;
    CNCObj* obj = nullptr;
};

class BoardGroup : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        // The hooks are global, so a copy is kept here and put back in TearDown before the base
        // fixture is taken down.
        saved_ = ObjectLoaderHooks();
        centring = {};
        auto& h = ObjectLoaderHooks();
        // Answers OK at once, so an import that asks something goes on without a person.
        h.MessageBox = [](const char*, const char*, uint32_t) { return kIdOk; };
        // The V-cut layer goes through a polyline file; a short scored line
        // stands in for the layer's own records.
        h.ExportPNC = [](CNCObj*, const char* path) {
            // Binary mode keeps the \r\n line ends as written on every platform.
            FILE* f = std::fopen(path, "wb");
            if (!f)
                return false;
            std::fputs("U\r\nX0.10000Y0.20000\r\nX0.60000Y0.20000\r\n", f);
            // Closing flushes the buffer, so a failed write shows up here and makes the export
            // report failure.
            return std::fclose(f) == 0;
        };
        h.CenterObjects = [](int mode, bool, CNCObjGroup* group, CNCObj* obj) {
            ++centring.calls;
            centring.mode = mode;
            centring.group = group;
            centring.obj = obj;
        };
    }
    void TearDown() override {
        ObjectLoaderHooks() = saved_;
        DeskFixture::TearDown();
    }
    // Returns the first object of the type in desk order, or nullptr when the desk has none.
    CNCObj* OfType(int type) const {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i]->ObjectType == type)
                return lpCNCObjs[i];
        return nullptr;
    }
    // Static so that the CenterObjects lambda, which captures nothing, can write to it. It
    // outlives each test for the same reason, hence the reset in SetUp.
    static inline Centring centring;
    OBJECT_LOADER_HOOKS saved_;
};

TEST_F(BoardGroup, VCutDrawingJoinsTheBoardGroupAndIsCounted) {
    const std::string top = Write("board.gtl", TinyGerber(0.05));
    const std::string vcut = Write("board.gv", TinyGerber(0.08));
    const char* info[kImportInfoLayers] = {};
    // The index is written as a number less 9: 18 gives slot 9 here, and the next test uses 19 for
    // slot 10.
    info[18 - 9] = vcut.c_str();
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    // The struct works both ways: Given is set before the call, and Group or Obj is read after it.
    pos.Given = 1;
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, &pos, 0, info, nullptr));
    ASSERT_EQ(cncObjs_Items, 2);
    CNCObj* copper = OfType(2);
    CNCObj* scored = OfType(8);
    ASSERT_NE(copper, nullptr);
    ASSERT_NE(scored, nullptr);
    // Two placements made: one group holds both, and the caller gets it.
    ASSERT_EQ(GetArrayGroupCount(), 1);
    CNCObjGroup* group = GetArrayGroup(0);
    // Group and Obj exclude each other. With two placements Group is set and Obj stays null; the
    // test below, with one placement, gets Obj and no group.
    EXPECT_EQ(pos.Group, group);
    EXPECT_EQ(pos.Obj, nullptr);
    EXPECT_TRUE(group->IsInGroup(copper));
    EXPECT_TRUE(group->IsInGroup(scored));
    EXPECT_EQ(scored->GroupLevel, 1);
    EXPECT_EQ(FindGroupFromObject(scored), group);
}

TEST_F(BoardGroup, VCutAloneIsReturnedAsTheOnePlacement) {
    const std::string vcut = Write("alone.gv", TinyGerber(0.08));
    const char* info[kImportInfoLayers] = {};
    info[19 - 9] = vcut.c_str();
    SPECIAL_OBJECT_OFFSET_STRUCT pos;
    pos.Given = 1;
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, &pos, 0, info, nullptr));
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(GetArrayGroupCount(), 0);
    EXPECT_EQ(pos.Obj, lpCNCObjs[0]);
    EXPECT_EQ(lpCNCObjs[0]->ObjectType, 8);
    EXPECT_EQ(lpCNCObjs[0]->Layer, 1);
}

// Centring asks for the board's group whatever layer it was aligned on; one
// placement alone is centred by itself.
TEST_F(BoardGroup, CentringTakesTheWholeBoard) {
    struct Case {
        const char* name;
        bool top, bottom, drill;
        bool grouped;
    };
    // Two files on the desk make a group and one does not. Both the top and the bottom layer are
    // paired with the drill, so the result cannot depend on the side.
    const Case cases[] = {
        {"top and drill", true, false, true, true},
        {"bottom and drill", false, true, true, true},
        {"drill alone", false, false, true, false},
        {"bottom alone", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty desk and a cleared record, or the object, group and call
        // counts would add up over the rows.
        EmptyProjectDesk();
        centring = {};
        const std::string top = Write("c.gtl", TinyGerber(0.05));
        const std::string bottom = Write("c.gbl", TinyGerber(0.05));
        char drills[kImportDrillFiles][kImportPathSize] = {};
        // The name is copied into the array within this statement, because the string returned by
        // Write is gone at its end.
        std::snprintf(drills[0], kImportPathSize, "%s", Write("c.drl", kTinyDrill).c_str());
        // The second argument is true here and false in the other tests; this is the run that must
        // centre, and exactly once. Files a row leaves out are passed as null.
        ASSERT_TRUE(ImportGerberCAM350(false, true, c.top ? top.c_str() : nullptr,
                                       c.bottom ? bottom.c_str() : nullptr, nullptr, nullptr,
                                       c.drill ? drills : nullptr, nullptr, nullptr, nullptr, 0,
                                       nullptr, 0, nullptr, nullptr));
        ASSERT_EQ(centring.calls, 1);
        EXPECT_EQ(centring.mode, 9);
        if (c.grouped) {
            ASSERT_EQ(GetArrayGroupCount(), 1);
            EXPECT_EQ(centring.group, GetArrayGroup(0));
            EXPECT_EQ(centring.obj, nullptr);
        } else {
            EXPECT_EQ(centring.group, nullptr);
            ASSERT_EQ(cncObjs_Items, 1);
            EXPECT_EQ(centring.obj, lpCNCObjs[0]);
        }
    }
}

TEST_F(BoardGroup, AnImportFirstLeavesTheTransparentDrawingMode) {
    // Static so that the two lambdas, which capture nothing, can reach it. It is cleared first
    // because it keeps its content if the test runs again in the same process.
    static std::vector<std::string> steps;
    steps.clear();
    GetProjectHooks().disableTransparentDrawing = [] { steps.push_back("transparent off"); };
    ObjectLoaderHooks().ShowFormProcess = [] { steps.push_back("progress window"); };
    const std::string top = Write("t.gtl", TinyGerber(0.05));
    const bool ok =
        ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
    // This hook is not part of saved_, so TearDown would not restore it. It is cleared before the
    // assertion because a failing ASSERT leaves the function at once.
    GetProjectHooks().disableTransparentDrawing = nullptr;
    ASSERT_TRUE(ok);
    EXPECT_EQ(steps, (std::vector<std::string>{"transparent off", "progress window"}));
}

} // namespace
