/*
 * Gives the tests a common base that runs the same clean-up before and after each test, so hooks
 * that capture a test object do not outlive it. The application object is made first and then
 * shared by all tests, while each test has its own sandbox.
 */
#pragma once
// A sandboxed settings file, the settings rows and hooks back to their
// built-in state, and one application object for the message queue.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "foundation/AskBox.h"
#include "appcore/HandOver.h"
#include "appcore/MessageMap.h"
#include "appcore/ModuleHooks.h"
#include "appcore/SettingsRows.h"
#include "tests/foundation/FilesSandbox.h"

namespace meridal::test {

inline QCoreApplication* EnsureApp() {
    // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "meridal_appcore_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused.
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return app;
}

class CoreTest : public ::testing::Test {
protected:
    CoreTest() {
        EnsureApp();
        Clean();
    }
    ~CoreTest() override { Clean(); }
    static void Clean() {
        ResetSettingsRows();
        GetSettingsHooks() = {};
        GetModuleHooks() = {};
        GetMainWindowActions() = {};
        GetMessageMapState() = {};
        ResetHandOver();
        SetAskFunction(nullptr);
        SetSettingsProcessorCount(0);
    }
    std::string Ini() const { return GetFileNameINI(); }
    FilesSandbox box;
};

} // namespace meridal::test
