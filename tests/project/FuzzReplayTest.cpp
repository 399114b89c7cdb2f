// Every project file kept from fuzzing, loaded into an empty desk and saved
// again in a process of its own: no crash, no sanitizer report, within the
// limits, and a message wherever the file is refused.

#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/FuzzReplay.h"

namespace {

TEST(ProjectReplay, DISABLED_Child) {
    meridal::test::FilesSandbox sandbox;
    meridal::test::ReplayChild(&meridal::fuzz::LoadAndSaveProject);
}

TEST(ProjectReplay, KeptFilesWithinLimits) {
    for (const auto& r : meridal::test::ReplayFolders(
             "ProjectReplay.DISABLED_Child", {std::string(TEST_DATA_DIR) + "/fuzz-regressions"}))
        meridal::test::ExpectWithinLimits(r);
}

} // namespace
