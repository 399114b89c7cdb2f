// Every input kept from fuzzing the ODB++ import and every hand-made damaged
// job, converted in a process of its own: no crash, no sanitizer report, no
// hang, and refused where nothing could be converted.

#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FuzzReplay.h"

namespace {

TEST(OdbReplay, DISABLED_Child) {
    meridal::test::ReplayChild(&meridal::fuzz::ConvertOdbJob);
}

TEST(OdbReplay, KeptAndDamagedJobsWithinLimits) {
    struct Expected {
        const char* file;
        bool refused;
    };
    const Expected table[] = {
        {"nan-coordinate", true},          {"huge-coordinate", true},   {"million-character-line", false},
        {"symbol-leaving-folder", false},   {"surface-without-ends", true}, {"truncated-archive", true},
        {"eda-records-before-package", false},
    };
    const auto results = meridal::test::ReplayFolders("OdbReplay.DISABLED_Child",
                                                      {std::string(TEST_DATA_DIR) + "/fuzz-regressions"});
    ASSERT_GE(results.size(), std::size(table));
    for (const auto& r : results) {
        meridal::test::ExpectWithinLimits(r);
        for (const Expected& e : table) {
            if (r.name == e.file) {
                EXPECT_EQ(r.outcome.refused, e.refused) << r.name << ": " << r.outcome.message;
            }
        }
    }
}

} // namespace
