// Every CAM350 export fixture and every input kept from fuzzing the
// converter, converted in a process of its own: no crash, no sanitizer
// report, no hang.

#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FuzzReplay.h"

namespace {

TEST(Cam350Replay, DISABLED_Child) {
    meridal::test::ReplayChild(&meridal::fuzz::ConvertCam350Export);
}

TEST(Cam350Replay, FixturesAndKeptInputsWithinLimits) {
    const auto results = meridal::test::ReplayFolders(
        "Cam350Replay.DISABLED_Child",
        {std::string(TEST_DATA_DIR) + "/cam350", std::string(TEST_DATA_DIR) + "/cam350-fuzz-regressions"});
    ASSERT_GE(results.size(), 7u);
    for (const auto& r : results) {
        meridal::test::ExpectWithinLimits(r);
        if (r.name == "board.cam" || r.name == "names.cam") {
            EXPECT_FALSE(r.outcome.refused) << r.name << ": " << r.outcome.message;
        }
        if (r.name == "no-apertures.cam" || r.name == "missing-end.cam") {
            EXPECT_TRUE(r.outcome.refused) << r.name;
        }
    }
}

} // namespace
