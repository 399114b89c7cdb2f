// Every program kept from fuzzing and every hand-made damaged program, run
// in a process of its own through the driver and the run-time estimate: no
// crash, no sanitizer report, within the limits, and an error the user can
// read (the code and the interpreter's words for it).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "interpreter/InterpErrors.h"
#include "tests/foundation/FuzzReplay.h"

namespace {

TEST(ProgramReplay, DISABLED_Child) {
    meridal::test::ReplayChild(&meridal::fuzz::RunProgram);
}

TEST(ProgramReplay, KeptAndDamagedProgramsWithinLimits) {
    // A line of a million digits is made here rather than kept in the tree.
    char folder[] = "/tmp/meridal-replay-ngc-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        std::ofstream out(std::string(folder) + "/million-digits.ngc", std::ios::binary);
        out << "G0 X1\nG1 F10 X" << std::string(1000000, '7') << "\nM2\n";
    }
    struct Expected {
        const char* file;
        int code; // the error the user is told about
    };
    const Expected table[] = {
        {"oword-recursion.ngc", NCE_CALL_STACK_OVERFLOW},
        {"million-digits.ngc", NCE_COMMAND_TOO_LONG},
        // "o1 while [1]" / "o1 endwhile" with no end code: refused at its
        // second pass, not after a million.
        {"interp-timeout-378dee058651", NCE_ENDLESS_OWORD_LOOP},
        // A loop whose test reads a parameter nothing sets, moving on every
        // pass: refused at its third jump, not after a million passes of moves.
        {"interp-timeout-2da45d8277a1", NCE_ENDLESS_OWORD_LOOP},
        // A second "o101 endwhile" after the loop ended (or after a second
        // "o101 while") sends the program back to the first while again and
        // again, with a counter, relative moves or calls changing on every
        // pass: refused after a thousand such jumps, not a million.
        {"interp-timeout-d5578d9d3dd5", NCE_ENDLESS_OWORD_LOOP},
        // The same, where each pass calls a move to X = 5 x the counter: the
        // move leaves the machine table (2 m) before the thousandth jump.
        {"interp-timeout-3d20091707d3", NCE_LENGTH_BEYOND_MACHINE},
        {"interp-timeout-faf33ff4ecba", NCE_LENGTH_BEYOND_MACHINE},
        // Once the same, where each pass moved on by a relative X; its
        // damaged line 20 holds CRs alone, which end lines: a line of them
        // holds a byte that starts no word and is refused before the loop.
        {"interp-timeout-bee50f42bc34", NCE_BAD_CHARACTER_USED},
    };
    const auto results =
        meridal::test::ReplayFolders("ProgramReplay.DISABLED_Child",
                                     {std::string(TEST_DATA_DIR) + "/fuzz-regressions", folder});
    std::filesystem::remove_all(folder);
    ASSERT_GE(results.size(), std::size(table));
    for (const auto& r : results) {
        meridal::test::ExpectWithinLimits(r);
        for (const Expected& e : table) {
            if (r.name != e.file)
                continue;
            SCOPED_TRACE(r.name);
            EXPECT_TRUE(r.outcome.refused);
            const std::string words = meridal::InterpErrorCause(e.code).toStdString();
            ASSERT_FALSE(words.empty());
            EXPECT_NE(r.outcome.message.find(meridal::InterpErrorMessage(e.code)), std::string::npos)
                << r.outcome.message;
            EXPECT_NE(r.outcome.message.find(words), std::string::npos) << r.outcome.message;
        }
    }
}

} // namespace
