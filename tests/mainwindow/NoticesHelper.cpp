// The program as a user starts it, for the notices' end-to-end test: the real
// entry with the notices' and the machine window's bindings, driven by a
// script that reports on stdout.
//   MERIDAL_TEST_PROGRAM    program folder (settings file beside it)
//   MERIDAL_TEST_CALC_LINE  a line typed into the calculator, then Enter
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include "foundation/AskBox.h"
#include "machine/MachinePanel.h"
#include "machine/ui/MachineWindow.h"
#include "mainwindow/entry/window/MachineWindowBindings.h"
#include "mainwindow/FormAbout.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormCalc.h"
#include "mainwindow/FormLogo.h"
#include "mainwindow/Program.h"
#include "mainwindow/entry/NoticeBindings.h"
#include "settings/MachineSettings.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "tests/mainwindow/HelperProgram.h"

namespace {

using meridal::test::Env;
using meridal::test::Say;

std::string Escaped(const QString& text) {
    std::string out;
    for (const char c : text.toStdString())
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void Calculator() {
    FormCNC->TntSpeedButtonCalc->click();
    Say(std::string("calc ") + (FormCalc && FormCalc->isVisible() ? "open" : "missing"));
    if (!FormCalc)
        return;
    Say(std::string("calc unit ") +
        (FormCalc->TntSpeedButtonDegree->isChecked() ? "degrees" : "radians"));
    Say("calc text " + Escaped(FormCalc->MemoCalc->toPlainText()));
    if (const char* line = Env("MERIDAL_TEST_CALC_LINE")) {
        QPlainTextEdit* memo = FormCalc->MemoCalc;
        memo->moveCursor(QTextCursor::End);
        memo->insertPlainText(QString::fromUtf8(line));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(memo, &press);
        // The unit is not kept: the next start is in degrees again.
        FormCalc->TntSpeedButtonRadians->click();
        Say("calc typed " + Escaped(memo->toPlainText()));
    }
}

void AboutBox() {
    QAction* about = FormCNC->findChild<QAction*>(QStringLiteral("AboutMerid1"));
    if (!about) {
        Say("about no item");
        return;
    }
    QTimer::singleShot(0, [] {
        Say(std::string("about ") + (FormAbout ? "open" : "missing"));
        // The machine mode ends: its stop closes the box.
        fModeNC = 1;
        meridal::GetMachinePanel().StopCNCMachine(false);
    });
    about->trigger();
    fModeNC = 0;
    Say(std::string("about ") + (FormAbout ? "still open" : "closed"));
}

} // namespace

int main(int argc, char** argv) {
    if (const char* program = Env("MERIDAL_TEST_PROGRAM"))
        meridal::platform::SetProgramFolder(program);
    meridal::SetAskFunction([](const char* caption, const char* text, uint32_t) {
        Say(std::string("ask ") + caption + "|" + text);
        return meridal::kAnswerOk;
    });
    meridal::InstallMachineWindow();
    meridal::InstallMachineWindowBindings();
    meridal::InstallNoticeBindings();
    meridal::GetProgramHooks().windowReady = [] {
        Say(std::string("splash ") +
            (FormLogo && fMeridLogo && FormLogo->isVisible() ? "shown" : "missing"));
        // The splash stays 5.5 s of program time; let that time run fast.
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Scaled,
                                        meridal::platform::NowMs(), 20.0);
        auto* poll = new QTimer(FormCNC);
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (fMeridLogo)
                return;
            poll->stop();
            Say("splash hidden");
            meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
            QTimer::singleShot(0, [] {
                AboutBox();
                Calculator();
                FormCNC->close();
            });
        });
        poll->start(20);
    };
    const int status = meridal::RunMeridal(argc, argv);
    Say("exit " + std::to_string(status));
    return status;
}
