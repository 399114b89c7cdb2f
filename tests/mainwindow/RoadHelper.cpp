// The real program, with every binding the program entry installs, walking a
// user's road through the window's own menu items. Only the file dialogs and
// the boxes are answered by this program (their answers are printed); the
// window, its layout and the window manager's maximizing are the real ones.
// Driven by the environment, reporting on stdout:
//   MERIDAL_TEST_PROGRAM  program folder (settings file and data beside it)
//   MERIDAL_TEST_ROAD     the steps, separated by ';':
//     import=FOLDER   File > Import Gerber/Drill..., the import browser on
//                     FOLDER with the "Default" profile, Export
//     saveas=FILE     File > Save Project As..., the dialog answered with FILE
//     open=FILE       File > Open Project..., the dialog answered with FILE
//     recent          File > the first recent project
//     selectall, delete, undo   the Edit menu's items
//     geometry        prints the window's frame and the screen's free room
//     states=LABEL    prints every switch of SwitchTable.h, its menus opened
//     click=NAME      clicks the button or chooses the item (its menus
//                     opened first) of that name
//     names           prints "duplicate NAME COUNT" for every object name that
//                     more than one control or item of the window carries
//     insulation      the Insulate button's dialog: "Design Rules Violation"
//                     clicked once, then OK
//     rubout          the rubout tool table button's dialog: the other rubout
//                     kind (full or insulation only), then OK
//     exit            File > Exit
// Each step prints "step NAME placements N" when it has run; the program
// prints "exit STATUS" when its window has closed.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "foundation/AskBox.h"
#include "importui/ui/FormGerberBrowser.h"
#include "importui/ui/FormImportExcellon.h"
#include "machine/MessageBoxNC.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/Program.h"
#include "mainwindow/ProjectMenu.h"
#include "mainwindow/entry/window/ProgramBindings.h"
#include "appcore/ModuleHooks.h"
#include "platform/Folders.h"
#include "tests/mainwindow/HelperProgram.h"
#include "tests/mainwindow/SwitchTable.h"
#include "tooltables/ui/FormInsulation.h"
#include "tooltables/ui/FormRubout.h"
#include "tooltables/ui/FrameSingleTool.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"

namespace {

using meridal::test::Env;
using meridal::test::Say;

std::vector<std::string> Steps(const std::string& road) {
    std::vector<std::string> out;
    std::stringstream in(road);
    for (std::string step; std::getline(in, step, ';');)
        if (!step.empty())
            out.push_back(step);
    return out;
}

// What the next file dialog answers.
std::vector<std::string> chosen;

// Runs act on the first modal window of type T once it is up (polled, so it
// runs inside the modal loop that opened it).
template <typename T> void OnModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* w = dynamic_cast<T*>(QApplication::activeModalWidget());
        if (!w)
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start(20);
}

QAction* Item(const char* name) {
    QAction* a = FormCNC ? FormCNC->findChild<QAction*>(QString::fromLatin1(name)) : nullptr;
    if (!a)
        Say(std::string("missing item ") + name);
    return a;
}

void Trigger(const char* name) {
    if (QAction* a = Item(name)) {
        // The menu commands read the button states as the menu's opening
        // leaves them.
        FormCNC->UpdateButtonStatus(true);
        a->trigger();
    }
}

// Every box is printed and answered yes (undo's question), except the
// question whether to save what changed: the road saves by its own steps.
int Answer(const std::string& caption, const std::string& text) {
    Say("ask " + caption + "|" + text);
    return text.find("save the project") != std::string::npos ? meridal::kAnswerNo
                                                              : meridal::kAnswerYes;
}

void InstallBoxAnswers() {
    meridal::SetMessageBoxNCFunction(
        [](const std::string& text, const std::string& caption, uint32_t, uint32_t) {
            return Answer(caption, text);
        });
}

void RunStep(const std::string& step) {
    const size_t eq = step.find('=');
    const std::string verb = step.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : step.substr(eq + 1);
    if (verb == "import") {
        std::snprintf(szGerberBrowserPath, sizeof szGerberBrowserPath, "%s", arg.c_str());
        OnModal<TFormGerberBrowser>([](TFormGerberBrowser* b) {
            // A drill file's role runs the Excellon dialog: its guess stands.
            OnModal<TFormImportExcellon>([](TFormImportExcellon* e) { e->TntButtonOK->click(); });
            const int index = b->ComboBoxGerberImportProfiles->findText("Default");
            if (index < 0) {
                Say("no Default profile");
                b->reject();
                return;
            }
            b->ComboBoxGerberImportProfiles->setCurrentIndex(index);
            b->TntSpeedButtonApplyProfile->click();
            b->TntSpeedButtonExport->click();
        });
        Trigger("ImportGerberDrill1");
    } else if (verb == "saveas") {
        chosen = {arg};
        Trigger("SaveAsProject1");
    } else if (verb == "open") {
        chosen = {arg};
        Trigger("OpenProject1");
    } else if (verb == "recent") {
        const auto& items = meridal::RecentMenuItems();
        if (items.empty() || !items.front()->isVisible())
            Say("no recent project");
        else
            items.front()->trigger();
    } else if (verb == "selectall") {
        Trigger("SelectAll3");
    } else if (verb == "delete") {
        Trigger("DeleteSelectedObjects2");
    } else if (verb == "undo") {
        Trigger("Undo1");
    } else if (verb == "geometry") {
        // The window as the window manager framed it (its frame's size comes
        // a while after the window shows), and the screen's room.
        QElapsedTimer waited;
        waited.start();
        while (FormCNC->frameGeometry() == FormCNC->geometry() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QRect frame = FormCNC->frameGeometry();
        const QRect room = FormCNC->screen()->availableGeometry();
        Say("frame " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) +
            "+" + std::to_string(frame.x()) + "+" + std::to_string(frame.y()) + " screen " +
            std::to_string(room.width()) + "x" + std::to_string(room.height()) + "+" +
            std::to_string(room.x()) + "+" + std::to_string(room.y()));
    } else if (verb == "states") {
        // The buttons as the last refresh left them, then the menus as they open.
        std::vector<int> shown;
        for (const auto& row : meridal::test::SwitchRows())
            shown.push_back(row.Look == meridal::test::SwitchLook::Down
                                ? meridal::test::Shown(FormCNC, row)
                                : 0);
        meridal::test::OpenEveryMenu(FormCNC);
        size_t i = 0;
        for (const auto& row : meridal::test::SwitchRows()) {
            const int look = row.Look == meridal::test::SwitchLook::Down
                                 ? shown[i]
                                 : meridal::test::Shown(FormCNC, row);
            ++i;
            Say("state " + arg + " " + row.Control + "/" + meridal::test::Look(row.Look) + " " +
                std::to_string(look) + " " + (row.Flag() ? "1" : "0") + " " +
                (row.Setting ? row.Setting : "-"));
        }
    } else if (verb == "click") {
        const QString name = QString::fromStdString(arg);
        if (auto* b = FormCNC->findChild<QAbstractButton*>(name)) {
            if (!b->isEnabled())
                Say("disabled " + arg);
            b->click();
        } else if (QAction* a = Item(arg.c_str())) {
            meridal::test::OpenEveryMenu(FormCNC);
            if (!a->isEnabled())
                Say("disabled " + arg);
            a->trigger();
        }
    } else if (verb == "names") {
        // Qt's own parts of a control (a scroll area's viewport) are no controls.
        std::map<QString, int> count;
        for (QObject* o : FormCNC->findChildren<QObject*>()) {
            const QString name = o->objectName();
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            if (qobject_cast<QWidget*>(o) || qobject_cast<QAction*>(o))
                ++count[name];
        }
        for (const auto& [name, n] : count)
            if (n > 1)
                Say("duplicate " + name.toStdString() + " " + std::to_string(n));
    } else if (verb == "insulation") {
        OnModal<TFormInsulation>([](TFormInsulation* d) {
            d->TntCheckBoxDRV->click();
            d->FrameSingleTool1->TntSpeedButtonOK->click();
        });
        if (auto* b = FormCNC->findChild<QAbstractButton*>(QStringLiteral("TntSpeedButtonInsulateTool")))
            b->click();
    } else if (verb == "rubout") {
        OnModal<TFormRubout>([](TFormRubout* d) {
            d->ComboBoxRuboutType->setCurrentIndex(d->ComboBoxRuboutType->currentIndex() == 0 ? 1
                                                                                        : 0);
            d->FrameSingleTool1->TntSpeedButtonOK->click();
        });
        if (auto* b = FormCNC->findChild<QAbstractButton*>(QStringLiteral("TntSpeedButtonRuboutToolTable")))
            b->click();
    } else if (verb == "exit") {
        Trigger("ExitMerid1");
        return;
    } else {
        Say("unknown step " + step);
    }
    Say("step " + verb + " placements " + std::to_string(cncObjs_Items));
}

void RunRoad(std::vector<std::string> steps, size_t next) {
    if (next >= steps.size())
        return;
    // Each step starts from the event loop, as a click would, once the
    // window has laid out and painted what the last one left.
    QTimer::singleShot(100, [steps = std::move(steps), next] {
        RunStep(steps[next]);
        RunRoad(steps, next + 1);
    });
}

} // namespace

int main(int argc, char** argv) {
    // The program folder first: the bindings already read settings.
    if (const char* program = Env("MERIDAL_TEST_PROGRAM"))
        meridal::platform::SetProgramFolder(program);
    meridal::InstallProgramBindings();
    meridal::SetAskFunction([](const char* caption, const char* text, uint32_t) {
        return Answer(caption, text);
    });
    InstallBoxAnswers();
    meridal::GetProjectCommandHooks().chooser = [](const meridal::FileChooserRequest& r,
                                                   std::vector<std::string>& out) {
        if (chosen.empty()) {
            Say("unexpected file dialog " + r.title);
            return false;
        }
        out = chosen;
        chosen.clear();
        return true;
    };
    const std::vector<std::string> steps = Steps(Env("MERIDAL_TEST_ROAD") ? Env("MERIDAL_TEST_ROAD") : "");
    meridal::GetProgramHooks().windowReady = [steps] {
        // The machine side's window installs its own box with the window.
        InstallBoxAnswers();
        Say(std::string("ready ") + (FormCNC && FormCNC->isMaximized() ? "maximized" : "normal"));
        RunRoad(steps, 0);
    };
    const int status = meridal::RunMeridal(argc, argv);
    Say("exit " + std::to_string(status));
    return status;
}
