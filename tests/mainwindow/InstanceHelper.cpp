// The program as the two-process tests run it: the real entry with recording
// hooks, driven by the environment, reporting on stdout.
//   MERIDAL_TEST_PROGRAM     program folder (settings file and data beside it)
//   MERIDAL_TEST_ANSWER      answer of every box (default OK)
//   MERIDAL_TEST_CLOSE_AFTER_OPEN=1  close once a project was opened
//   MERIDAL_TEST_CLOSE_MS    close that long after the window is up
//   MERIDAL_TEST_REFUSE      refuse to run with this text
//   MERIDAL_TEST_THROW=1     the window's construction throws
//   MERIDAL_TEST_MODE_NC=1   the window is in CNC mode
//   MERIDAL_TEST_FOREIGN=1   every peer counts as another user
//   MERIDAL_TEST_CLOSE_FILE  close once this file exists
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <QTimer>

#include "foundation/AskBox.h"
#include "foundation/SingleInstance.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/Program.h"
#include "appcore/ModuleHooks.h"
#include "platform/Folders.h"
#include "tests/mainwindow/HelperProgram.h"

namespace {
using meridal::test::Env;
using meridal::test::Say;
void CloseSoon() {
    QTimer::singleShot(0, [] {
        if (FormCNC)
            FormCNC->close();
    });
}
} // namespace

int main(int argc, char** argv) {
    if (const char* program = Env("MERIDAL_TEST_PROGRAM"))
        meridal::platform::SetProgramFolder(program);
    const int answer =
        Env("MERIDAL_TEST_ANSWER") ? std::atoi(Env("MERIDAL_TEST_ANSWER")) : meridal::kAnswerOk;
    meridal::SetAskFunction([answer](const char* caption, const char* text, uint32_t) {
        Say(std::string("ask ") + caption + "|" + text);
        return answer;
    });
    if (Env("MERIDAL_TEST_FOREIGN"))
        meridal::SetPeerCheck([](int) { return false; });
    auto& hooks = meridal::GetModuleHooks();
    const bool closeAfterOpen = Env("MERIDAL_TEST_CLOSE_AFTER_OPEN") != nullptr;
    hooks.openProject = [closeAfterOpen](const std::string& path) {
        Say("open " + path);
        if (closeAfterOpen)
            CloseSoon();
    };
    if (Env("MERIDAL_TEST_MODE_NC")) {
        static bool modeNC = true;
        hooks.isModeNC = [] { return modeNC; };
        hooks.leaveCNCMode = [] { modeNC = false; };
    }
    if (Env("MERIDAL_TEST_THROW"))
        hooks.installUndo = [] { throw std::runtime_error("undo store refused"); };
    auto& program = meridal::GetProgramHooks();
    if (const char* refuse = Env("MERIDAL_TEST_REFUSE")) {
        const std::string text = refuse;
        program.refuseToRun = [text] { return text; };
    }
    program.windowReady = [] {
        Say("ready");
        if (const char* ms = Env("MERIDAL_TEST_CLOSE_MS"))
            QTimer::singleShot(std::atoi(ms), [] { CloseSoon(); });
        if (const char* file = Env("MERIDAL_TEST_CLOSE_FILE")) {
            auto* poll = new QTimer(FormCNC);
            const std::string path = file;
            QObject::connect(poll, &QTimer::timeout, [path] {
                if (access(path.c_str(), F_OK) == 0)
                    CloseSoon();
            });
            poll->start(20);
        }
    };
    const int status = meridal::RunMeridal(argc, argv);
    Say("exit " + std::to_string(status));
    return status;
}
