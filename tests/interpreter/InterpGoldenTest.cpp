// Whole programs: golden canonical traces, self-describing bad inputs and a
// seeded fuzz run of random lines.

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "GermanLocale.h"
#include "InterpFixture.h"

namespace meridal::test {
namespace {

namespace fs = std::filesystem;

// Runs a file as the probe does: the trace, then "result R line N".
std::string RunProgram(const std::string& path, int* result) {
    InterpHarness h;
    int r = interp.open(path.c_str());
    while (r == INTERP_OK) {
        r = interp.read(nullptr);
        if (r == INTERP_EXECUTE_FINISH) {
            r = INTERP_OK;
            continue;
        }
        if (r == INTERP_OK) {
            r = interp.execute(nullptr);
            if (r == INTERP_EXECUTE_FINISH)
                r = INTERP_OK;
        }
    }
    const int line = interp.sequence_number();
    interp.close();
    *result = r;
    return h.Trace() + "result " + std::to_string(r) + " line " + std::to_string(line) + "\n";
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A short unified diff: the first hunk that differs, at most 40 lines.
std::string ShortDiff(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> a = SplitLines(expected);
    const std::vector<std::string> b = SplitLines(actual);
    size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    size_t ea = a.size();
    size_t eb = b.size();
    while (ea > first && eb > first && a[ea - 1] == b[eb - 1]) {
        --ea;
        --eb;
    }
    const size_t from = first >= 3 ? first - 3 : 0;
    std::string out = "--- expected\n+++ actual\n@@ -" + std::to_string(from + 1) + " +" +
                      std::to_string(from + 1) + " @@\n";
    int budget = 40;
    for (size_t i = from; i < first && budget > 0; ++i, --budget)
        out += " " + a[i] + "\n";
    for (size_t i = first; i < ea && budget > 0; ++i, --budget)
        out += "-" + a[i] + "\n";
    for (size_t i = first; i < eb && budget > 0; ++i, --budget)
        out += "+" + b[i] + "\n";
    if (budget == 0)
        out += "...\n";
    return out;
}

std::vector<std::string> Programs(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".ngc")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string SafeName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class InterpGolden : public ::testing::TestWithParam<std::string> {};

// The expected traces were reviewed by eye; MERIDAL_REWRITE_GOLDEN=1 writes
// them anew after a deliberate change.
TEST_P(InterpGolden, Trace) {
    const fs::path dir = TEST_DATA_DIR;
    const fs::path program = dir / (GetParam() + ".ngc");
    const fs::path expectedPath = dir / (GetParam() + ".trace");
    int result = 0;
    if (std::getenv("MERIDAL_REWRITE_GOLDEN")) {
        std::ofstream(expectedPath, std::ios::binary) << RunProgram(program.string(), &result);
        return;
    }
    const std::string expected = ReadFile(expectedPath);
    // No locale may change how numbers are read.
    InCAndGerman([&] {
        const std::string actual = RunProgram(program.string(), &result);
        EXPECT_TRUE(actual == expected) << ShortDiff(expected, actual);
        EXPECT_LE(result, INTERP_ENDFILE);
    });
}

INSTANTIATE_TEST_SUITE_P(Programs, InterpGolden,
                         ::testing::ValuesIn(Programs(fs::path(TEST_DATA_DIR))),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return SafeName(info.param);
                         });

// Every bad program names its error on its first line: "(expect: Error G549)",
// and where it matters the line it is refused on: "(expect: Error G477 line 6)".
TEST(InterpBadPrograms, EachStatesItsError) {
    const fs::path dir = fs::path(TEST_DATA_DIR) / "bad";
    const std::vector<std::string> names = Programs(dir);
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const fs::path path = dir / (name + ".ngc");
        // Some programs end their lines with a CR alone.
        std::string first;
        std::getline(std::ifstream(path), first);
        first.resize(std::min(first.size(), first.find('\r')));
        const std::string tag = "(expect: ";
        ASSERT_EQ(first.rfind(tag, 0), 0u) << "first line must state the expected error";
        std::string expected = first.substr(tag.size(), first.find(')') - tag.size());
        std::string expectedLine;
        if (const size_t at = expected.find(" line "); at != std::string::npos) {
            expectedLine = expected.substr(at + 1);
            expected.resize(at);
        }
        int result = 0;
        const std::string trace = RunProgram(path.string(), &result);
        char text[32];
        interp.error_text(result, text, sizeof text);
        EXPECT_EQ(std::string(text), expected);
        EXPECT_GE(result, INTERP_MIN_ERROR);
        if (!expectedLine.empty()) {
            // The trace ends "result R line N".
            EXPECT_EQ(trace.substr(trace.rfind(" line ") + 1), expectedLine + "\n");
        }
    }
}

// Random lines of words, numbers, brackets, parameters, o-words, comments,
// NUL and bytes above 127: every result is a known code and the interpreter
// keeps working.
TEST(InterpFuzz, RandomLinesGiveKnownCodes) {
    InterpHarness h;
    SetCanonTraceObserver(nullptr);
    std::mt19937 rng(20261214);
    const std::vector<std::string> pieces = {
        "G0",    "G1",       "G2",  "G3",    "G4",        "G10",   "L2",    "P1",     "G17",
        "G18",   "G19",      "G20", "G21",   "G28",       "G33",   "G38.2", "G40",    "G41",
        "G42",   "G43",      "H1",  "G53",   "G54",       "G59.3", "G61",   "G64",    "G80",
        "G81",   "G82",      "G83", "G84",   "G85",       "G86",   "G87",   "G88",    "G89",
        "G90",   "G91",      "G92", "G92.1", "G93",       "G94",   "G98",   "G99",    "M0",
        "M2",    "M3",       "M5",  "M6",    "M7",        "M8",    "M48",   "M62",    "M100",
        "X",     "Y",        "Z",   "A",     "I",         "J",     "K",     "R",      "Q",
        "F",     "S",        "T",   "D",     "E",         "U",     "N",     "1",      "-2.5",
        ".5",    "0",        "1e",  "[",     "]",         "[1+2]", "#1",    "#1=",    "#5400",
        "**",    "mod",      "and", "sin[",  "atan[1]/[", "o1",    "sub",   "endsub", "call",
        "while", "endwhile", "if",  "else",  "endif",     "do",    "break", "return", "(",
        ")",     "(msg,",    "/",   "%",     "\xc3\xa4",  "\xff",  " ",     "\t",     "\r"};
    int unknown = 0;
    int accepted = 0;
    for (int n = 0; n < 100000; ++n) {
        std::string line;
        const int words = static_cast<int>(rng() % 12);
        for (int w = 0; w < words; ++w)
            line += pieces[rng() % pieces.size()];
        if (rng() % 50 == 0)
            line += std::string(260, 'x');
        if (rng() % 100 == 0)
            line.insert(line.size() / 2, 1, '\0');
        const int r = interp.execute(line.c_str());
        if (!IsInterpStatus(r) || r < 0)
            ++unknown;
        if (r == INTERP_OK)
            ++accepted;
        EXPECT_FALSE(IsInterpBugStatus(r)) << "line: " << line << " gave " << r;
        if (r == INTERP_EXIT || n % 1000 == 0) {
            // Keep the state from drifting into corners the program rarely sees.
            interp.execute("G40 G80 G90 G94 G17 G21 F100");
        }
    }
    EXPECT_EQ(unknown, 0);
    // The mix must exercise execution, not only the reader's refusals.
    EXPECT_GT(accepted, 5000);
    EXPECT_EQ(interp.execute("G0 X1"), INTERP_OK);
}

} // namespace
} // namespace meridal::test
