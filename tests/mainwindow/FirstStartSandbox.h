// What the first-start window tests share: an installed program whose data
// folder is empty, the example board's files, and the tool loads the program
// entry installs before the window is built.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gcodegen/GCodeGenInstall.h"
#include "appcore/ModuleHooks.h"
#include "platform/Folders.h"
#include "tests/foundation/FilesSandbox.h"
#include "tooltables/InsulationTools.h"
#include "toolpaths/JobTools.h"
#include "tooltables/ToolTable.h"

namespace meridal::test {

inline std::string Example(const char* name) {
    return std::string(TEST_DATA_ROOT) + "/../../examples/tiny-board/" + name;
}

inline std::string ReadText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An installed program: its data lives in the user's (empty) data folder,
// its defaults in <prefix>/share/meridal. Call with ASSERT_NO_FATAL_FAILURE.
inline void MakeInstalledProgram(FilesSandbox& box) {
    box.SetProgram(box.Root() + "/usr/bin");
    meridal::platform::SetSystemPrefixes({box.Root() + "/usr"});
    ASSERT_EQ(std::system(("mkdir -p '" + box.Root() + "/usr/share'").c_str()), 0);
    ASSERT_EQ(symlink(MERIDAL_DEFAULTS_DIR, (box.Root() + "/usr/share/meridal").c_str()), 0);
}

// The tool loads that the program entry installs before the window is built.
inline void InstallEntryToolLoads() {
    meridal::InstallToolTablesHooks();
    meridal::InstallGCodeGenHooks();
    auto& hooks = meridal::GetModuleHooks();
    hooks.loadToolTables = [] { LoadInsulationToolTable_Global(); };
    hooks.loadSingleTools = [] {
        LoadSingleTools();
        CheckSingleTools();
        CheckInsulationTools(nullptr, nullptr);
    };
}

} // namespace meridal::test
