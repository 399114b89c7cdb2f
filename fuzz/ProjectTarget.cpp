// A project file loaded into an empty desk as the window loads it, then what
// was loaded saved again: the save walks every record the load made.

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/AskBox.h"
#include "foundation/Files.h"
#include "fuzz/FuzzTargets.h"
#include "desk/DrawInfo.h"
#include "project/CNCObj.h"
#include "project/ContentJobs.h"
#include "project/ProjectFile.h"
#include "tooltables/DrillToolTable.h"
#include "tooltables/JobSwitches.h"
#include "toolpaths/JobSystem.h"

namespace meridal::fuzz {

namespace {

std::vector<std::string>& Boxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

void PrepareDesk() {
    // The initializer runs once per process, on the first input, while the resets after it run for
    // every input. The desk is 10 by 8 at 1000 DPI, hence 10000 by 8000 pixels.
    static const bool done = [] {
        GetProjectHooks() = ProjectHooks{};
        InstallProjectToolHooks();
        // A project the window opens is calculated next: its layers go
        // through the polygon and tool-path code, as here.
        InstallToolPathJobs();
        // Answers every question with OK at once and keeps its text, a null text as an empty
        // string.
        SetAskFunction([](const char*, const char* text, uint32_t) {
            Boxes().push_back(text ? text : "");
            return kAnswerOk;
        });
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 10;
        ::DIS.DeskHeight = 8;
        ::DIS.DeskWidthPx = 10000;
        ::DIS.DeskHeightPx = 8000;
        InstallCNCObjs();
        return true;
    }();
    (void)done;
    EmptyProjectDesk();
    ResetDrillToolTable();
    // Cleared last, so texts recorded while the desk was being emptied are not taken for this
    // input's.
    Boxes().clear();
}

} // namespace

Outcome LoadAndSaveProject(const uint8_t* data, size_t size) {
    PrepareDesk();
    char folder[512];
    if (!MakeProjectTempFolder(folder, sizeof folder))
        return {true, "no temporary folder"};
    const std::string path = std::string(folder) + "/input.MDJ";
    // From here on failures are gathered in out instead of returned, because the desk and the
    // folder must still be cleaned up at the end.
    Outcome out;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const bool written = std::fwrite(data, 1, size, f) == size;
        std::fclose(f);
        if (!written)
            out = {true, "the input could not be written"};
    } else {
        out = {true, "the input could not be written"};
    }
    if (!out.refused) {
        const bool loaded = LoadProject_Ex3(path.c_str(), false);
        if (loaded) {
            for (int32_t i = 0; i < cncObjs_Items; ++i)
                lpCNCObjs[i]->Calculate();
            // Calculation work handed to threads has to finish before the save walks the same
            // objects.
            WaitMultiThread();
            SaveProject_Ex2((std::string(folder) + "/saved.MDJ").c_str(), false);
        } else if (ProjectLoadStatus != kLoadOk) {
            char message[1200];
            ProjectLoadStatusMessage(path.c_str(), message, sizeof message);
            out = {true, message};
        }
        // A load error's own message wins over the box text. The box text leaves refused as it is,
        // so a project that loaded can still carry a message.
        if (!Boxes().empty() && out.message.empty())
            out.message = Boxes().front();
    }
    EmptyProjectDesk();
    DelTreeWin32_Ex2(folder, 0, 0);
    return out;
}

} // namespace meridal::fuzz
