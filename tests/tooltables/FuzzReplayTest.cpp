// Every tool-table file kept from fuzzing, read, written back and read again
// in a process of its own: no crash, no sanitizer report, within the limits.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/FuzzReplay.h"

namespace {

TEST(ToolTableReplay, DISABLED_Child) {
    meridal::test::FilesSandbox sandbox;
    meridal::test::ReplayChild(&meridal::fuzz::ReadToolTableFile);
}

TEST(ToolTableReplay, KeptFilesWithinLimits) {
    for (const auto& r : meridal::test::ReplayFolders(
             "ToolTableReplay.DISABLED_Child", {std::string(TEST_DATA_DIR) + "/fuzz-regressions"}))
        meridal::test::ExpectWithinLimits(r);
}

// The harness's scratch folder goes with the process that made it: a fuzzing
// run forks thousands of them, and each used to leave a folder in /tmp.
TEST(ToolTableReplay, ScratchFolderIsRemovedWhenTheProcessEnds) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        const std::string& folder = meridal::fuzz::ScratchFolder("exit-check");
        const bool made = !folder.empty() && std::filesystem::is_directory(folder);
        const std::string line = (made ? folder : std::string()) + "\n";
        (void)!write(pipeFds[1], line.data(), line.size());
        close(pipeFds[1]);
        std::exit(made ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string folder;
    char c = 0;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        folder += c;
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no scratch folder was made";
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
}

} // namespace
