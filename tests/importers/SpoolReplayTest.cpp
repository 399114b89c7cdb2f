// Damaged spool files, each in a process of its own, refused with the reason
// its ".expect" line names; and a fixed-seed run of random streams built from
// the stream's own commands: never a crash, a sanitizer report or a hang.

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tests/foundation/FuzzReplay.h"

namespace {

using meridal::test::ReplayChild;
using meridal::test::ReplayFolders;

TEST(SpoolReplay, DISABLED_Child) {
    ReplayChild(&meridal::fuzz::DecodeSpoolFile);
}

TEST(SpoolReplay, DamagedFilesAreRefusedWithTheirReason) {
    const std::string bad = std::string(TEST_DATA_DIR) + "/spool/bad";
    std::vector<std::string> folders = {bad};
    const std::string kept = std::string(TEST_DATA_DIR) + "/spool/fuzz-regressions";
    if (std::filesystem::exists(kept))
        folders.push_back(kept);
    int checked = 0;
    for (const auto& r : ReplayFolders("SpoolReplay.DISABLED_Child", folders)) {
        if (r.name.size() > 7 && r.name.compare(r.name.size() - 7, 7, ".expect") == 0)
            continue;
        meridal::test::ExpectWithinLimits(r);
        std::ifstream in(bad + "/" + r.name + ".expect");
        std::string expect;
        if (!std::getline(in, expect))
            continue; // a kept fuzz input: the limits are its test
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(r.outcome.refused) << r.outcome.message;
        EXPECT_NE(r.outcome.message.find(expect), std::string::npos) << r.outcome.message;
        ++checked;
    }
    EXPECT_GE(checked, 13);
}

TEST(SpoolReplay, RandomStreamsOfRealCommands) {
    static const char* const kTokens[] = {
        "#StartJob", "#Res1000", "#Res_4000", "#Res_2000", "#Res_1000", "#Res_500", "#BeginDoc",
        "#BeginPage", "#EndPage", "#EndDoc", "#SizeA4<", "#SizeLetter<", "#MoveCursorY<", ">",
        ",", "#", "#Size", "#MoveCursorY"};
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    int pages = 0;
    for (int i = 0; i < 20000; ++i) {
        // A quarter start as a real job does, so that pages come about.
        std::string s = pick(4) ? "" : "#StartJob#Res1000#SizeA4<40,64>#BeginDoc#BeginPage";
        const int parts = 1 + pick(24);
        for (int k = 0; k < parts; ++k) {
            switch (pick(5)) {
            case 4: // a line command with a raster line of the page's width
                s += "#MoveCursorY<" + std::to_string(pick(50)) + ">";
                for (int b = 0; b < 8; ++b)
                    s += static_cast<char>(rng());
                break;
            case 0:
                s += std::to_string(rng() % (pick(2) ? 100u : 1000000u));
                break;
            case 1: {
                const int n = pick(40);
                for (int b = 0; b < n; ++b)
                    s += static_cast<char>(rng());
                break;
            }
            default:
                s += kTokens[pick(static_cast<int>(std::size(kTokens)))];
            }
        }
        const auto out = meridal::fuzz::DecodeSpoolFile(
            reinterpret_cast<const uint8_t*>(s.data()), s.size());
        pages += !out.refused && out.message == "page";
        if (out.refused) {
            ASSERT_FALSE(out.message.empty()) << "refused without a reason";
        }
    }
    // The generator does reach pages, so the decoder's page path ran too.
    EXPECT_GT(pages, 0);
}

} // namespace
