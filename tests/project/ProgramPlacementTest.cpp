// G-code placements (type 4) through the program seams: their size on the
// desk and their way through a project file. The programs are stand-ins: the
// project side only moves them through the installed hooks.

#include <string>
#include <vector>

#include "tests/project/DeskFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

struct FakeProgram {
    std::string name;
    double bounds[4]; // min X, max X, min Y, max Y; inches
};

FakeProgram* Fake(const TGCode* p) {
    return reinterpret_cast<FakeProgram*>(const_cast<TGCode*>(p));
}
TGCode* AsProgram(FakeProgram* p) {
    return reinterpret_cast<TGCode*>(p);
}

struct Calls {
    std::vector<std::string> paths;
    std::vector<double> mirrorLines;
    int deleted = 0;
    std::string failWith; // non-empty: the loader refuses with this reason
};
Calls* calls = nullptr;

class ProgramPlacement : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        calls = &log;
        ::DIS.MirrorHeightInch = 7.5;
        CNCVectorDeleters().DeleteGCode = [](TGCode* p) {
            ++calls->deleted;
            delete Fake(p);
        };
        GCodeFileName = [](const TGCode* p) { return Fake(p)->name.c_str(); };
        CNCObjHooks().GCodeBounds = [](const TGCode* p, double out[4]) {
            for (int i = 0; i < 4; ++i)
                out[i] = Fake(p)->bounds[i];
            return true;
        };
        GCodeProgramFromFile = [](const char* path, double mirror, char* message,
                                  int32_t size) -> TGCode* {
            calls->paths.push_back(path);
            calls->mirrorLines.push_back(mirror);
            if (!calls->failWith.empty()) {
                std::snprintf(message, static_cast<size_t>(size), "%s", calls->failWith.c_str());
                return nullptr;
            }
            return AsProgram(new FakeProgram{path, {1.0, 3.0, 2.0, 5.0}});
        };
    }
    void TearDown() override {
        DeskFixture::TearDown();
        CNCVectorDeleters().DeleteGCode = nullptr;
        GCodeFileName = nullptr;
        CNCObjHooks().GCodeBounds = nullptr;
        GCodeProgramFromFile = nullptr;
        calls = nullptr;
    }
    // A placement of a program with the window (1..3, 2..5) inches, attached
    // as the import attaches it.
    CNCObj* AddProgram(const std::string& name) {
        const std::string path = Write(name, "G0 X1 Y2\nG1 X3 Y5\n");
        auto* obj = new CNCObj(nullptr);
        obj->SetDIS(&::DIS);
        obj->SetLayer(0);
        EXPECT_TRUE(AddCNCObj(obj));
        EXPECT_TRUE(obj->AddGCodeObject(-1000, -2000, AsProgram(new FakeProgram{path, {1, 3, 2, 5}}),
                                        true));
        obj->SetPos(1000, 2000, false);
        return obj;
    }
    Calls log;
};

TEST_F(ProgramPlacement, ItsSizeIsTheProgramsWindow) {
    CNCObj* obj = AddProgram("part.g");
    obj->SetDIS(&::DIS);
    EXPECT_EQ(obj->ObjectType, 4);
    EXPECT_EQ(obj->GetWidth(), 2000);  // 2 inches at 1000 dots per inch
    EXPECT_EQ(obj->GetHeight(), 3000); // 3 inches
}

// A new program replaces the old one, which is released once; the new one
// goes with the carrier layer when the desk is emptied.
TEST_F(ProgramPlacement, ANewProgramReplacesTheOldOneWhichIsReleasedOnce) {
    CNCObject* c = AddProgram("part.g")->Content;
    ASSERT_NE(c, nullptr);
    TGCode* next = AsProgram(new FakeProgram{"/cam/next.g", {0, 1, 0, 1}});
    c->SetGCode(next);
    EXPECT_EQ(log.deleted, 1);
    EXPECT_EQ(c->GCode, next);
    EXPECT_EQ(c->Vector1->GCode, next);
    EXPECT_STREQ(c->FileName, "/cam/next.g");
    c->SetGCode(next);
    EXPECT_EQ(log.deleted, 1);
    EmptyProjectDesk();
    EXPECT_EQ(log.deleted, 2);
}

TEST_F(ProgramPlacement, AProjectBringsItBackShiftedByItsMinimum) {
    AddProgram("part.g");
    const std::string project = Path("program.MDJ");
    ASSERT_TRUE(SaveProject_Ex2(project.c_str(), false));
    EmptyProjectDesk();
    log.paths.clear();
    ASSERT_TRUE(LoadProject_Ex3(project.c_str(), false));
    ASSERT_EQ(cncObjs_Items, 1);
    CNCObj* back = lpCNCObjs[0];
    EXPECT_EQ(back->ObjectType, 4);
    ASSERT_EQ(log.paths.size(), 1u);
    EXPECT_NE(log.paths[0].find("part.g"), std::string::npos) << log.paths[0];
    EXPECT_DOUBLE_EQ(log.mirrorLines[0], 7.5);
    ASSERT_NE(back->Content, nullptr);
    ASSERT_NE(back->Content->Vector1, nullptr);
    EXPECT_DOUBLE_EQ(back->Content->Vector1->OffsetX, -1000);
    EXPECT_DOUBLE_EQ(back->Content->Vector1->OffsetY, -2000);
    EXPECT_DOUBLE_EQ(back->PosX, 1000);
    EXPECT_DOUBLE_EQ(back->PosY, 2000);
    back->SetDIS(&::DIS);
    EXPECT_EQ(back->GetWidth(), 2000);
}

TEST_F(ProgramPlacement, AProgramThatStopsWithAnErrorIsRefusedNotKeptInPart) {
    AddProgram("part.g");
    const std::string project = Path("program.MDJ");
    ASSERT_TRUE(SaveProject_Ex2(project.c_str(), false));
    EmptyProjectDesk();
    log.failWith = "part.g line 4: Error G437";
    boxes.clear();
    EXPECT_FALSE(LoadProject(project.c_str(), project.c_str(), false, true));
    EXPECT_EQ(cncObjs_Items, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("line 4: Error G437"), std::string::npos) << boxes[0].text;
}

} // namespace
