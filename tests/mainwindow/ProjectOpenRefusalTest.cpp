// Files that are no project, and projects that lie about themselves, reached
// through the window's own commands: File > Open Project, File > Import
// Project, the recent list and a second start's hand-over. Either the project
// loads whole, or the desk, the project path, undo, the title and the unsaved
// changes stay as they were, one message names the file, the section and the
// byte, and no question about saving the current project comes first.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "appcore/HandOver.h"
#include "appcore/Messages.h"
#include "appcore/ModuleHooks.h"
#include "foundation/AskBox.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/ProjectMenu.h"
#include "mainwindow/entry/ProjectBindings.h"
#include "mainwindow/entry/UiStateBindings.h"
#include "machine/MachineCommand.h"
#include "project/CNCObj.h"
#include "project/CNCObjGroup.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"
#include "project/ProjectCommands.h"
#include "project/ProjectFile.h"
#include "project/RecentProjects.h"
#include "project/Undo.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/mainwindow/FirstStartSandbox.h"
#include "tests/mainwindow/MainWindowRoad.h"
#include "tests/project/ProjectBytes.h"
#include "foundation/Settings.h"
#include "foundation/Utils.h"
#include "tooltables/JobSwitches.h"

namespace project_open_refusal_test {

using meridal::test::FilesSandbox;
using meridal::test::Le32;
using meridal::test::Put32;

const std::string kSeeds = std::string(TEST_DATA_ROOT) + "/../../fuzz/seeds/project/";




// What a refused file must leave as it was.
struct DeskState {
    std::vector<CNCObj*> placements;
    std::vector<double> x;
    int32_t groups = 0;
    std::string path;
    int32_t undo = 0;
    int32_t changed = 0;
    std::string title;

    static DeskState Now(TFormCNC* form) {
        DeskState s;
        for (int32_t i = 0; i < cncObjs_Items; ++i) {
            s.placements.push_back(lpCNCObjs[i]);
            s.x.push_back(lpCNCObjs[i]->PosX);
        }
        s.groups = GetArrayGroupCount();
        s.path = szCurrentProjectPath;
        s.undo = dwUndoCount;
        s.changed = ProjectChanged;
        s.title = form->windowTitle().toStdString();
        return s;
    }
    bool operator==(const DeskState& o) const {
        return placements == o.placements && x == o.x && groups == o.groups && path == o.path &&
               undo == o.undo && changed == o.changed && title == o.title;
    }
};

std::ostream& operator<<(std::ostream& out, const DeskState& s) {
    return out << s.placements.size() << " placements, " << s.groups << " groups, path '"
               << s.path << "', undo " << s.undo << ", changed " << s.changed << ", title '"
               << s.title << "'";
}

class ProjectOpenRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::ResetRoadStart();
        savedJobs_ = meridal::ContentJobHooks();
        savedLoader_ = meridal::ObjectLoaderHooks();
        savedProject_ = meridal::GetProjectHooks();
        InstallLockCNC();
        Initialize_Lock_Q710();
        ASSERT_NO_FATAL_FAILURE(meridal::test::MakeInstalledProgram(box));
        ASSERT_TRUE(CheckForFirstRun());
        UnInstall_Undo();
        meridal::test::InstallRoadModules();
        auto& modules = meridal::GetModuleHooks();
        modules.installUndo = [] { Install_Undo(); };
        modules.uninstallUndo = [] { UnInstall_Undo(); };
        meridal::InstallProjectToolHooks();
        meridal::InstallProjectBindings();
        meridal::InstallUiStateBindings();
        meridal::test::InstallRoadLoading();
        auto& commands = meridal::GetProjectCommandHooks();
        commands.chooser = [this](const meridal::FileChooserRequest& r,
                                  std::vector<std::string>& out) {
            if (answers_.empty()) {
                ADD_FAILURE() << "unexpected file dialog: " << r.title;
                return false;
            }
            out = {answers_.front()};
            answers_.erase(answers_.begin());
            return true;
        };
        commands.messageBox = [this](const char* text, const char* caption, uint32_t) {
            return Told(caption, text);
        };
        meridal::SetAskFunction(
            [this](const char* caption, const char* text, uint32_t) { return Told(caption, text); });
        // The window's File menu reaches the commands as the program entry
        // wires them.
        auto& menu = meridal::GetProjectMenuHooks();
        menu.openProject = [] { TntSpeedButtonOpenProjectClick(); };
        menu.importProject = [] { TntSpeedButtonImportProjectClick(); };
        menu.openRecent = [](int tag) { OpenRecentProject(tag); };
        meridal::GetRecentHooks().rebuildMenu = [](const std::vector<std::string>& captions) {
            meridal::RebuildRecentMenuItems(captions);
        };
        form = new TFormCNC;
        form->resize(1200, 800);
        form->show();
        QCoreApplication::processEvents();
        MaxThreadsMT = 4;
        InstallCNCObjs();
        board_ = box.Root() + "/board.MDJ";
        FilesSandbox::Write(board_, FilesSandbox::Read(kSeeds + "tiny-board.MDJ"));
    }
    void TearDown() override {
        meridal::test::CloseRoadWindow(form);
        UnInstall_Undo();
        meridal::SetAskFunction(nullptr);
        meridal::GetRecentHooks().rebuildMenu = {};
        meridal::ContentJobHooks() = savedJobs_;
        meridal::ObjectLoaderHooks() = savedLoader_;
        meridal::GetProjectHooks() = savedProject_;
        meridal::test::ResetRoadEnd();
        szCurrentProjectPath[0] = 0;
    }

    int Told(const char* caption, const char* text) {
        told_.push_back(std::string(caption) + "|" + text);
        return std::string(text).find("was changed") != std::string::npos ? meridal::kAnswerNo
                                                                          : meridal::kAnswerOk;
    }

    // A menu item as the user runs it: the menu's opening sets the states.
    void Trigger(const char* name) {
        auto* a = form->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        form->UpdateButtonStatus(true);
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
        QCoreApplication::processEvents();
    }

    // The example board opened, then an edit left unsaved with its undo
    // record: what a refused file must not touch.
    void BoardWithUnsavedWork() {
        answers_ = {board_};
        Trigger("OpenProject1");
        ASSERT_EQ(cncObjs_Items, 4) << (told_.empty() ? "" : told_.back());
        told_.clear();
        Undo_Store(2, false);
        lpCNCObjs[0]->SetPos(lpCNCObjs[0]->PosX + 100, lpCNCObjs[0]->PosY, false);
        ProjectChanged += 3;
    }

    enum Route { kOpen, kImport, kRecent, kHandOver };
    // Runs path through one of the window's routes.
    void Run(Route route, const std::string& path) {
        switch (route) {
        case kOpen:
            answers_ = {path};
            Trigger("OpenProject1");
            break;
        case kImport:
            answers_ = {path};
            Trigger("ImportProject1");
            break;
        case kRecent:
            AddRecentFile(path.c_str(), true);
            Trigger("File11");
            break;
        case kHandOver: {
            // What a second start leaves: the path in "~%X.opn", then 3234.
            const uint32_t t = ++handOvers_;
            const std::string file = meridal::HandOverFileName(t);
            std::string bytes = path;
            bytes.push_back('\0');
            FilesSandbox::Write(file, bytes);
            FormCNC_SendMessage(3234, 0, t);
            form->Timer1Timer();
            QCoreApplication::processEvents();
            break;
        }
        }
    }

    // Checks a refusal: the desk as before, one message naming the file,
    // the section and the byte, and no question first.
    void ExpectRefused(const DeskState& before, const std::string& path, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(DeskState::Now(form), before);
        ASSERT_EQ(told_.size(), 1u) << (told_.empty() ? "no message" : told_[0]);
        EXPECT_EQ(told_[0].find("was changed"), std::string::npos) << told_[0];
        EXPECT_NE(told_[0].find(path), std::string::npos) << told_[0];
        EXPECT_NE(told_[0].find(", section "), std::string::npos) << told_[0];
        EXPECT_NE(told_[0].find(" at byte "), std::string::npos) << told_[0];
    }

    FilesSandbox box;
    TFormCNC* form = nullptr;
    std::string board_;
    std::vector<std::string> answers_;
    std::vector<std::string> told_;
    uint32_t handOvers_ = 0x5000;
    meridal::CONTENT_JOB_HOOKS savedJobs_;
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
    meridal::ProjectHooks savedProject_;
};

// An empty file, a parameter block alone, a Gerber renamed .MDJ and the board
// cut in half (and cut where a section ends), through each route.
TEST_F(ProjectOpenRefusalTest, NoProjectChangesNothingAndAsksNothingFirst) {
    ASSERT_NO_FATAL_FAILURE(BoardWithUnsavedWork());
    const std::string seed = FilesSandbox::Read(board_);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"empty.MDJ", ""},
        {"parameters.MDJ", seed.substr(0, Le32(seed, 4))},
        {"gerber.MDJ", FilesSandbox::Read(meridal::test::Example("tiny-top.gtl"))},
        {"half.MDJ", seed.substr(0, seed.size() / 2)},
        {"boundary.MDJ", seed.substr(0, 4504)},
    };
    const struct {
        Route route;
        const char* name;
    } routes[] = {{kOpen, "File > Open Project"},
                  {kImport, "File > Import Project"},
                  {kRecent, "the recent list"},
                  {kHandOver, "a second start's hand-over"}};
    for (const auto& f : files) {
        const std::string path = box.Root() + "/" + f.name;
        FilesSandbox::Write(path, f.bytes);
        for (const auto& r : routes) {
            const DeskState before = DeskState::Now(form);
            told_.clear();
            Run(r.route, path);
            ExpectRefused(before, path, (std::string(f.name) + " through " + r.name).c_str());
        }
    }
}

// A project read whole goes on the desk through Open after the question
// about the unsaved work; the question comes only then.
TEST_F(ProjectOpenRefusalTest, AWholeProjectIsAskedAboutThenOpened) {
    ASSERT_NO_FATAL_FAILURE(BoardWithUnsavedWork());
    const std::string copy = box.Root() + "/copy.MDJ";
    FilesSandbox::Write(copy, FilesSandbox::Read(board_));
    Run(kOpen, copy);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find("was changed"), std::string::npos) << told_[0];
    EXPECT_EQ(cncObjs_Items, 4);
    EXPECT_EQ(std::string(szCurrentProjectPath), copy);
    EXPECT_EQ(ProjectChanged, 0);
}

// Lies in every field kind of every record the board holds (lengths, integers,
// doubles, compressed bytes) and cuts at every section's end and through
// sections, each opened through File > Open Project on a board with unsaved
// work: the project loads whole (its four placements), or nothing changes and
// one message names the file, section and byte.
TEST_F(ProjectOpenRefusalTest, GeneratedLiesLoadWholeOrChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(BoardWithUnsavedWork());
    const std::string seed = FilesSandbox::Read(board_);
    struct Lie {
        std::string what;
        std::string bytes;
    };
    std::vector<Lie> lies;
    // Every field header, nested records included (not the rubout array, the
    // rubout list or compressed data).
    std::vector<size_t> headers;
    std::function<void(size_t, size_t, int)> walk = [&](size_t begin, size_t end, int depth) {
        for (size_t at = begin; at + 8 <= end;) {
            const uint32_t tag = Le32(seed, at);
            const uint32_t len = Le32(seed, at + 4);
            if (len < 8 || at + len > end)
                return;
            headers.push_back(at);
            if (tag >> 28 == 4 && tag != 0x40000006 && tag != 0x40000009 && depth < 6)
                walk(at + 8, at + len, depth + 1);
            at += len;
        }
    };
    walk(0, seed.size(), 0);
    ASSERT_GT(headers.size(), 150u);
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double kInf = std::numeric_limits<double>::infinity();
    for (size_t h : headers) {
        const uint32_t tag = Le32(seed, h);
        const uint32_t len = Le32(seed, h + 4);
        const std::string at = " at " + std::to_string(h);
        for (uint32_t v : {len + 16, 0x7FFFFFF0u, 0x80000000u, 7u}) {
            std::string b = seed;
            Put32(b, h + 4, v);
            lies.push_back({"length " + std::to_string(v) + at, b});
        }
        if (tag >> 28 == 1 && len == 12)
            for (uint32_t v : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 2u}) {
                std::string b = seed;
                Put32(b, h + 8, v);
                lies.push_back({"integer " + std::to_string(static_cast<int32_t>(v)) + at, b});
            }
        if (tag >> 28 == 7 && len == 16)
            for (double v : {kNaN, kInf, -kInf, 1e300}) {
                std::string b = seed;
                std::memcpy(&b[h + 8], &v, 8);
                lies.push_back({"double " + std::to_string(v) + at, b});
            }
        if (tag >> 28 == 3 && len > 24) {
            std::string b = seed;
            Put32(b, h + 8, Le32(seed, h + 8) + 1); // the inner length
            lies.push_back({"inner length" + at, b});
            b = seed;
            b[h + 24 + (len - 24) / 2] ^= 0x5A;
            lies.push_back({"packed byte" + at, b});
        }
    }
    // Cuts at every top-level section's end and inside each.
    for (size_t at = 0; at + 8 <= seed.size();) {
        const uint32_t len = Le32(seed, at + 4);
        lies.push_back({"cut " + std::to_string(at + len / 2), seed.substr(0, at + len / 2)});
        at += len;
        if (at < seed.size())
            lies.push_back({"cut " + std::to_string(at), seed.substr(0, at)});
    }
    // Every lie at a sampled, fixed stride keeps the run modest; the stride
    // is prime to the four or so lies a field gets, so every kind is met.
    const size_t stride = std::max<size_t>(1, lies.size() / 150) | 1;
    int whole = 0, refused = 0;
    const std::string path = box.Root() + "/lie.MDJ";
    for (size_t i = 0; i < lies.size(); i += stride) {
        const Lie& lie = lies[i];
        SCOPED_TRACE(lie.what);
        FilesSandbox::Write(path, lie.bytes);
        if (ProjectChanged == 0)
            ProjectChanged = 2;
        const DeskState before = DeskState::Now(form);
        told_.clear();
        Run(kOpen, path);
        if (std::string(szCurrentProjectPath) == path && DeskState::Now(form).placements !=
                                                             before.placements) {
            // Loaded whole: after the question, the file's four placements.
            ++whole;
            EXPECT_EQ(cncObjs_Items, 4);
            for (const std::string& t : told_)
                EXPECT_EQ(t.find("Error"), std::string::npos) << t;
            continue;
        }
        ++refused;
        ExpectRefused(before, path, lie.what.c_str());
        if (HasFailure())
            break;
    }
    std::printf("project lies through File > Open: %zu made, %i loaded whole, %i refused\n",
                lies.size(), whole, refused);
    EXPECT_GT(refused, 50);
}

} // namespace project_open_refusal_test
