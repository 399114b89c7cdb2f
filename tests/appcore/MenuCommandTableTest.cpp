// The table of menu commands: registered commands run by object name, an
// unregistered name does nothing and is logged the first time only.
#include <gtest/gtest.h>

#include <string>

#include "appcore/UiStateProvider.h"
#include "tests/foundation/LogCapture.h"

namespace {

using namespace meridal;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(MenuCommandTable, RunsByNameAndLogsAMissingNameOnce) {
    GetUiStateProvider() = {};
    test::LogCapture capture;
    int runs = 0;
    RegisterMenuCommand("Undo1", [&runs] { ++runs; });
    EXPECT_TRUE(IsMenuCommandRegistered("Undo1"));
    EXPECT_TRUE(RunMenuCommand("Undo1"));
    EXPECT_EQ(runs, 1);
    // A later registration replaces the first.
    RegisterMenuCommand("Undo1", [&runs] { runs += 10; });
    EXPECT_TRUE(RunMenuCommand("Undo1"));
    EXPECT_EQ(runs, 11);

    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(RunMenuCommand("TableTestMissing1"));
    EXPECT_FALSE(RunMenuCommand("TableTestMissing2"));
    // An empty command counts as none.
    RegisterMenuCommand("TableTestEmpty1", {});
    EXPECT_FALSE(IsMenuCommandRegistered("TableTestEmpty1"));
    EXPECT_FALSE(RunMenuCommand("TableTestEmpty1"));
    const std::string log = capture.Text();
    EXPECT_EQ(Count(log, "'TableTestMissing1'"), 1u) << log;
    EXPECT_EQ(Count(log, "'TableTestMissing2'"), 1u) << log;
    EXPECT_EQ(Count(log, "'TableTestEmpty1'"), 1u) << log;
    EXPECT_EQ(runs, 11);
    GetUiStateProvider() = {};
}

} // namespace
