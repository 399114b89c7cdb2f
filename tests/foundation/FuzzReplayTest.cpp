// Every settings file and compressed stream kept from fuzzing, read in a
// process of its own: no crash, no sanitizer report, within the limits.

#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/FuzzReplay.h"

namespace {

TEST(SettingsReplay, DISABLED_Child) {
    meridal::test::FilesSandbox sandbox;
    meridal::test::ReplayChild(&meridal::fuzz::ReadSettingsFile);
}

TEST(CompressedReplay, DISABLED_Child) {
    meridal::test::ReplayChild(&meridal::fuzz::DecodeCompressed);
}

TEST(SettingsReplay, KeptFilesWithinLimits) {
    for (const auto& r : meridal::test::ReplayFolders(
             "SettingsReplay.DISABLED_Child", {std::string(TEST_DATA_DIR) + "/fuzz-regressions/ini"}))
        meridal::test::ExpectWithinLimits(r);
}

TEST(CompressedReplay, KeptStreamsWithinLimits) {
    for (const auto& r :
         meridal::test::ReplayFolders("CompressedReplay.DISABLED_Child",
                                      {std::string(TEST_DATA_DIR) + "/fuzz-regressions/compressor"}))
        meridal::test::ExpectWithinLimits(r);
}

} // namespace
