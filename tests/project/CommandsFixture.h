#pragma once
// A desk for the main window's project and import commands: the command
// hooks answered by the test, boxes by a queue of answers and the file
// dialog by a queue of paths ("" cancels).

#include <string>
#include <vector>

#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "project/RecentProjects.h"
#include "tests/project/DeskFixture.h"

namespace meridal::test {

// A desk with the command hooks answered by the test: boxes by a queue of
// answers, the dialog by a queue of paths ("" cancels).
class CommandsFixture : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        ClearRecentList();
        auto& h = GetProjectCommandHooks();
        h = ProjectCommandHooks{};
        h.chooser = [this](const FileChooserRequest& r, std::vector<std::string>& out) {
            requests.push_back(r);
            if (choices.empty())
                return false;
            const std::string next = choices.front();
            choices.erase(choices.begin());
            if (next.empty())
                return false;
            out.push_back(next);
            return true;
        };
        h.messageBox = [this](const char* text, const char* caption, uint32_t) {
            boxes.push_back({caption, text});
            if (answers.empty())
                return kAnswerCancel;
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
        h.uninstallSurfaceTrans = [this] { ++surfaceRemoved; };
        h.updateButtonStatus = [this] { ++buttonUpdates; };
        h.isModeNC = [this] { return modeNC; };
    }
    void TearDown() override {
        GetProjectCommandHooks() = ProjectCommandHooks{};
        GetImportCommandHooks() = ImportCommandHooks{};
        ClearRecentList();
        ClearTemp();
        DeskFixture::TearDown();
    }
    // A saved project of one placement.
    std::string SavedProject(const std::string& name) {
        AddGerber(name + ".gbr");
        const std::string path = Path(name + ".MDJ");
        EXPECT_TRUE(SaveProject_Ex2(path.c_str(), false));
        EmptyProjectDesk();
        return path;
    }
    void TwoUnsavedPlacements() {
        AddGerber("w1.gbr");
        AddGerber("w2.gbr", 0.3);
        ProjectChanged = 5;
    }

    std::vector<FileChooserRequest> requests;
    std::vector<std::string> choices;
    std::vector<int> answers;
    int surfaceRemoved = 0;
    int buttonUpdates = 0;
    bool modeNC = false;
};

} // namespace meridal::test
