#include "mainwindow/Program.h"

#include <clocale>
#include <exception>
#include <memory>
#include <string>

#include <QApplication>
#include <QMessageBox>

#include "foundation/AskBox.h"
#include "foundation/ColorMap.h"
#include "foundation/CommandFields.h"
#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Settings.h"
#include "foundation/SingleInstance.h"
#include "foundation/Translate.h"
#include "foundation/Utils.h"
#include "mainwindow/FormCNC.h"
#include "mainwindow/FormLogo.h"
#include "appcore/HandOver.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "platform/Clock.h"
#include "platform/Platform.h"

namespace {

int AskWithBox(const char* caption, const char* text, uint32_t flags) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromUtf8(caption));
    box.setText(QString::fromUtf8(text));
    const uint32_t icon = flags & 0xF0;
    box.setIcon(icon == meridal::kAskIconError         ? QMessageBox::Critical
                : icon == meridal::kAskIconQuestion    ? QMessageBox::Question
                : icon == meridal::kAskIconWarning     ? QMessageBox::Warning
                : icon == meridal::kAskIconInformation ? QMessageBox::Information
                                                       : QMessageBox::NoIcon);
    switch (flags & 0xF) {
    case meridal::kAskYesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case meridal::kAskYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return meridal::kAnswerYes;
    case QMessageBox::No:
        return meridal::kAnswerNo;
    case QMessageBox::Cancel:
        return meridal::kAnswerCancel;
    default:
        return meridal::kAnswerOk;
    }
}

// What the user learns of a settings file the start found damaged; empty
// when it found none.
std::string DamagedSettingsNotice() {
    const meridal::DamagedSettingsFile& d = meridal::DamagedSettingsFileFound();
    if (d.path.empty())
        return {};
    std::string text = GetTranslateText("[S651]", "The settings file '%s' is damaged", {d.path});
    text += " (" + GetTranslateString("[S652]", "line").toStdString() + " " +
            std::to_string(d.line) + ": " + d.reason + ").\n";
    if (!d.keptAs.empty()) {
        text += GetTranslateText(
            "[S653]", "It is kept as '%s'; Meridal starts with its default settings.", {d.keptAs});
    } else {
        text += GetTranslateString("[S654]", "It could not be moved aside and is left as it is; "
                                             "settings changed now are added to it.")
                    .toStdString();
    }
    return text;
}

// The part between the utilities layer's start and its release; the exit
// status. A refusal or a fault that ended the start is 1, not 0: the shell or
// desktop that ran the program learns that it did not run.
int RunWindow(int argc, char** argv, const std::string& commandLine) {
    auto& hooks = meridal::GetProgramHooks();
    CheckOpenMDJ(commandLine.c_str(), false);
    if (IsSetupExeExist()) {
        meridal::Ask(GetTranslateString("[S540]", "Meridal->FATAL ERROR").toStdString().c_str(),
                     GetTranslateString("[S542]", "Please, install Meridal by starting Setup.exe!")
                         .toStdString()
                         .c_str(),
                     meridal::kAskOk | meridal::kAskIconError);
        return 1;
    }
    int status = 0;
    std::unique_ptr<QApplication> app;
    try {
        // The language texts before any window exists.
        InstallTntFormList();
        app = std::make_unique<QApplication>(argc, argv);
        // Qt takes the user's locale; printf-style numbers must keep '.'.
        std::setlocale(LC_NUMERIC, "C");
        meridal::platform::SetBeepHook([](unsigned) { QApplication::beep(); });
        if (const std::string refusal = hooks.refuseToRun ? hooks.refuseToRun() : std::string();
            !refusal.empty()) {
            meridal::Ask(
                GetTranslateString("[S521]", "Meridal -> Fatal Error!").toStdString().c_str(),
                refusal.c_str(), meridal::kAskOk | meridal::kAskIconError);
            status = 1;
        } else {
            if (const std::string notice = DamagedSettingsNotice(); !notice.empty())
                meridal::Ask(
                    GetTranslateString("[S520]", "Meridal -> Warning!").toStdString().c_str(),
                    notice.c_str(), meridal::kAskOk | meridal::kAskIconWarning);
            SetDefaultColorMap();
            LoadColorMap();
            fDistributorsInfo = hooks.loadDefaultData2 ? hooks.loadDefaultData2() : false;
            ShowMeridLogo();
            auto form = std::make_unique<TFormCNC>();
            if (form->startMaximized)
                form->showMaximized();
            else
                form->show();
            if (hooks.windowReady)
                hooks.windowReady();
            // The tool sets the window read at its start: a tool left out
            // for a number no tool can hold is told once, with its line.
            if (const std::string notice = hooks.startNotice ? hooks.startNotice() : std::string();
                !notice.empty())
                meridal::Ask(
                    GetTranslateString("[S520]", "Meridal -> Warning!").toStdString().c_str(),
                    notice.c_str(), meridal::kAskOk | meridal::kAskIconWarning);
            // The settings the window's construction could not read as
            // written (a value that is no number, a section given twice).
            if (const std::string notice = meridal::TakeSettingsFileNotice(); !notice.empty())
                meridal::Ask(
                    GetTranslateString("[S520]", "Meridal -> Warning!").toStdString().c_str(),
                    notice.c_str(), meridal::kAskOk | meridal::kAskIconWarning);
            QApplication::exec();
            form.reset();
        }
    } catch (const std::exception& e) {
        meridal::Ask(GetTranslateString("[S624]", "Meridal -> Error!").toStdString().c_str(),
                     e.what(), meridal::kAskOk | meridal::kAskIconError);
        status = 1;
    } catch (...) {
        meridal::Ask(GetTranslateString("[S624]", "Meridal -> Error!").toStdString().c_str(), "",
                     meridal::kAskOk | meridal::kAskIconError);
        status = 1;
    }
    // A construction that failed leaves the splash behind; it goes before the
    // application.
    CloseMeridLogo();
    UnInstallTntFormList();
    meridal::platform::SetBeepHook(nullptr);
    app.reset();
    return status;
}

} // namespace

meridal::ProgramHooks& meridal::GetProgramHooks() {
    static ProgramHooks hooks;
    return hooks;
}

int meridal::RunMeridal(int argc, char** argv) {
    platform::ResetFloatingPoint();
    CheckForFirstRun();
    const std::string commandLine = CommandLineFromArgs(argc, argv);
    if (IsSecondCopy()) {
        CheckOpenMDJ(commandLine.c_str(), true);
        SetNotActive();
        platform::SleepMs(10);
        return 0;
    }
    InstallMerid_Utils();
    // Copies that were killed left their temporary folders behind.
    ClearDeadCopiesTempFolders();
    // The debug log from the start, so that the end's report reaches it too.
    fEnableDumpTTY = GetInt_INI("DumpTTY", 0) ? 1 : 0;
    if (!GetAskFunctionInstalled())
        SetAskFunction(AskWithBox);
    const int status = RunWindow(argc, argv, commandLine);
    UnInstallMerid_Utils();
    WriteMemoryReport("Meridal");
    SetNotActive();
    platform::SleepMs(10);
    return status;
}
