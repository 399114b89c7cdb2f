// Every tool-table file kept from fuzzing, read, written back and read again
// in a process of its own: no crash, no sanitizer report, within the limits.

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

} // namespace
