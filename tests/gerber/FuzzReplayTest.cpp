// Every input kept from fuzzing and every hand-made damaged layer, read in a
// process of its own as the import reads it: no crash, no sanitizer report,
// within the time and memory a board file may take, and with the message the
// user must see.

#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FuzzReplay.h"

namespace {

using meridal::test::ReplayChild;
using meridal::test::ReplayFolders;

TEST(GerberReplay, DISABLED_Child) {
    ReplayChild(&meridal::fuzz::ImportGerberLayer);
}

TEST(ExcellonReplay, DISABLED_Child) {
    ReplayChild(&meridal::fuzz::ReadExcellon);
}

struct Expected {
    const char* file;
    bool refused;
    const char* message; // a part of the message
};

TEST(GerberReplay, KeptAndDamagedLayersWithinLimits) {
    const Expected table[] = {
        // An aperture wider than any tool is refused with its line, instead
        // of a blank picture sized around it.
        {"oversized-aperture-extent.gbr", true,
         "line 3: aperture D10: aperture size is larger than any tool (10 in)"},
        {"huge-step-repeat.gbr", true,
         "line 4: the layer is larger than 2 m a side (10000.012 x 0.012 in)"},
        {"cut-mid-block.gbr", false, "the file ends without M02"},
        {"macro-divide-by-zero-deep-nesting.gbr", true, "nested deeper than"},
        // The refusal says how large the coordinates made the layer.
        {"huge-coordinates.gbr", true,
         "line 6: the layer is larger than 2 m a side (2000000.012 x 1000000.012 in)"},
        // Kept from fuzzing: short files whose step-and-repeat asked for about
        // a million copied records (seconds and hundreds of megabytes). Their
        // damage begins with bytes no Gerber file holds, where they are now
        // refused; the repeat's own limit is pinned by the reader's cases.
        {"gerber-timeout-aee17054.gbr", true, "line 4: character 0x9E: no Gerber file holds"},
        {"gerber-timeout-f4f1f388.gbr", true, "line 4: character 0x00: no Gerber file holds"},
    };
    const auto results =
        ReplayFolders("GerberReplay.DISABLED_Child", {std::string(TEST_DATA_DIR) + "/fuzz-regressions"});
    ASSERT_GE(results.size(), std::size(table));
    for (const auto& r : results) {
        meridal::test::ExpectWithinLimits(r);
        for (const Expected& e : table) {
            if (r.name != e.file)
                continue;
            SCOPED_TRACE(r.name);
            EXPECT_EQ(r.outcome.refused, e.refused) << r.outcome.message;
            EXPECT_NE(r.outcome.message.find(e.message), std::string::npos) << r.outcome.message;
        }
    }
}

TEST(ExcellonReplay, KeptFilesWithinLimits) {
    for (const auto& r : ReplayFolders("ExcellonReplay.DISABLED_Child",
                                       {std::string(TEST_DATA_ROOT) + "/drill/fuzz-regressions"}))
        meridal::test::ExpectWithinLimits(r);
}

} // namespace
