// Malformed layers: each fixture of bad/ states on its first line what the
// reader must make of it; and every good fixture, cut short or with bytes
// flipped, must be read without a crash or a hang.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gerber/GerberTestUtil.h"

namespace bad_input_test {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps byte order marks and lone CRs, which some fixtures contain on purpose.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GerberBadInput, EachFixtureAsItsFirstLineSays) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_DIR) + "/bad"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 8u);
    // Group 1 is the whole verdict, 2 the severity, 3 the line and 4 the message. For "ok" groups
    // 2 to 4 stay empty, so they are read only after that case has been left.
    const std::regex expectLine(R"(G04 expect: (ok|(error|warning) line (\d+): (.*))\*)");
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::string text = ReadAll(path);
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) // a byte order mark stands before the line
            text.erase(0, 3);
        // Some fixtures end their lines with a CR alone.
        const std::string first = text.substr(0, text.find_first_of("\r\n"));
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first, m, expectLine)) << first;
        // Parses the file itself, with any byte order mark still in place; only the copy used for
        // the first line had it removed.
        auto g = meridal::test::ParseFile(path.string());
        if (m[1] == "ok") {
            EXPECT_FALSE(g->ErrorFlag);
            continue;
        }
        const bool error = m[2] == "error";
        // Works both ways: a fixture expecting a warning must not set the error flag.
        EXPECT_EQ(g->ErrorFlag, error);
        const int line = std::stoi(m[3]);
        const std::string message = m[4];
        bool found = false;
        // Line, text and severity must match in one and the same diagnostic; further diagnostics
        // are allowed.
        for (const GerberDiagnostic& d : g->Diagnostics)
            found |= d.line == line && message == d.text &&
                     d.severity == (error ? GERBER_ERROR : GERBER_WARNING);
        EXPECT_TRUE(found) << "no diagnostic \"" << message << "\" on line " << line;
    }
}

TEST(GerberBadInput, CutAndFlippedFilesNeverCrash) {
    // The fixed seed repeats the same number sequence on each run.
    std::mt19937 random(20261214u);
    int files = 0;
    for (const auto& e : fs::directory_iterator(TEST_DATA_DIR)) {
        if (!e.is_regular_file() || e.path().extension() == ".txt")
            continue;
        ++files;
        const std::string text = ReadAll(e.path());
        SCOPED_TRACE(e.path().filename().string());
        const size_t n = text.size();
        // Large files get fewer rounds to limit the running time. With 4100 bytes and 40 cuts the
        // pieces are 100, 200 and so on up to 4000 bytes, never the whole file.
        const size_t cuts = n > 20000 ? 8 : 40;
        for (size_t k = 1; k <= cuts; ++k) {
            auto g = meridal::test::ParseText(text.substr(0, n * k / (cuts + 1)));
            // A weak check by intent: the point is that parsing returns at all and leaves a usable
            // object.
            EXPECT_GE(g->RecordCount(), 0);
        }
        const int variants = n > 20000 ? 4 : 30;
        for (int v = 0; v < variants; ++v) {
            std::string changed = text;
            // The test of n keeps an empty file from causing a remainder by zero.
            for (int f = 0; f < 8 && n > 0; ++f)
                changed[random() % n] = static_cast<char>(random() & 0xFF);
            auto g = meridal::test::ParseText(changed);
            EXPECT_GE(g->RecordCount(), 0);
        }
    }
    EXPECT_GE(files, 20);
}

} // namespace

} // namespace bad_input_test
