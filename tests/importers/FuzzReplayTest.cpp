// Every damaged plot, and every input kept from fuzzing, converted in a
// process of its own as the import dialog converts it: no crash, no
// sanitizer report, within the time and memory a plot may take, and with the
// message the user must see. The DXF drawings kept from fuzzing are read,
// joined and written as the harness does.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FuzzReplay.h"

namespace {

using meridal::test::ReplayChild;
using meridal::test::ReplayFolders;

TEST(HpglReplay, DISABLED_Child) {
    ReplayChild(&meridal::fuzz::ConvertHpglPlot);
}

TEST(HpglReplay, DamagedAndKeptPlotsWithinLimits) {
    struct Expected {
        const char* file;
        bool refused;
        const char* message; // a part of the message
    } table[] = {
        {"arc-without-sweep.plt", true, "line 3: AA"},
        {"binary.plt", true, "not an HPGL plot"},
        {"nul-bytes.plt", false, "line 1: P\\x00: not a drawing statement"},
        {"label-without-terminator.plt", false, "line 2: LB: the label has no terminator"},
        // All on one line: the statement and its byte offset say where.
        {"circle-beyond-the-table.plt", true,
         "line 1: statement 4 'CI99999999' at byte offset 13: the circle runs more than 2 m from "
         "the origin"},
    };
    std::vector<std::string> folders = {std::string(TEST_DATA_DIR) + "/hpgl/damaged"};
    if (std::filesystem::exists(std::string(TEST_DATA_DIR) + "/fuzz-regressions"))
        folders.push_back(std::string(TEST_DATA_DIR) + "/fuzz-regressions");
    const auto results = ReplayFolders("HpglReplay.DISABLED_Child", folders);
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

TEST(DxfReplay, DISABLED_Child) {
    ReplayChild(&meridal::fuzz::ReadDxfDrawing);
}

TEST(DxfReplay, KeptDrawingsWithinLimits) {
    const auto results = ReplayFolders("DxfReplay.DISABLED_Child",
                                       {std::string(TEST_DATA_DIR) + "/dxf-fuzz-regressions"});
    ASSERT_GE(results.size(), 1u);
    for (const auto& r : results) {
        SCOPED_TRACE(r.name);
        meridal::test::ExpectWithinLimits(r);
    }
}

} // namespace
