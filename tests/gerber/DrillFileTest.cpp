// Real drill files of other programs and self-describing bad inputs.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "gerber/Drill.h"
#include "tests/gerber/DrillTestUtil.h"

using meridal::DrillSeverity;
using namespace meridal::test;

namespace {

// Expected values are written as millimetres divided by 25.4, so they can differ from the reader's
// inches in the last bits of a double. This margin absorbs that rounding, yet is far finer than
// any digit in the expected numbers.
constexpr double kEps = 1e-9;
const std::string kDrillDir = std::string(TEST_DATA_DIR) + "/drill/";
const std::string kBadDir = std::string(TEST_DATA_ROOT) + "/drill/bad/";

// One row of the RealFiles table. The counts are compared for every row. The check looks at single
// records, and nullptr stands for a row whose counts are enough.
struct FileCase {
    const char* file;
    Format format;
    bool ok;
    int tools;
    int holes; // records without the slot flag
    int slotCount;
    std::function<void(const TDrill&)> check;
};

// Each comparison adds 0 or 1. Errors are left out even when their text matches, and an empty
// search text would count every warning.
int Warnings(const TDrill& d, const char* containing) {
    int n = 0;
    for (const auto& g : d.Diagnostics)
        n += g.severity == DrillSeverity::Warning && g.text.find(containing) != std::string::npos;
    return n;
}

// Counts reviewed once by reading the files and pinned here.
TEST(DrillFiles, RealFiles) {
    const FileCase cases[] = {
        {"Altium_file_format_inch.drl",
         {2, 3, 'L', 1},
         true,
         7,
         2,
         0,
         [](const TDrill& d) {
             const auto h = HolesOf(d);
             EXPECT_NEAR(h[0].EndX, 1.875, kEps);
             // Y is stored with its sign turned: the hole at 0.35 in file axes is expected at
             // -0.35.
             EXPECT_NEAR(h[0].EndY, -0.35, kEps);
             EXPECT_NEAR(h[0].Diameter, 0.028, kEps);
         }},
        {"IRNASIoTbank1.2.Drill",
         {3, 3, 'L', 1},
         true,
         8,
         436,
         0,
         [](const TDrill& d) {
             // The row passes 1 as the last format value, yet 0 is expected after the read.
             // Positions are still held in inches: 12.815 mm gives about 0.5045.
             EXPECT_EQ(d.Inches, 0);
             EXPECT_NEAR(HolesOf(d)[0].EndX, 12.815 / 25.4, kEps);
         }},
        {"LimeSDR-QPCIe_1v2-SlotHoles.TXT",
         {4, 4, 'L', 1},
         true,
         2,
         0,
         3,
         [](const TDrill& d) {
             // Routed slots: G00 to the start, M15, G01 to the end, M16.
             const auto h = HolesOf(d);
             // Tool numbers are kept as such. With only two tools in the table, the values 3 and 5
             // cannot be positions in it.
             EXPECT_EQ(h[0].Tool, 3);
             EXPECT_NEAR(h[0].Diameter, 0.8 / 25.4, kEps);
             EXPECT_NEAR(h[0].StartX, 185.225 / 25.4, kEps);
             EXPECT_NEAR(h[0].StartY, -94.95 / 25.4, kEps);
             // The first slot runs along Y, so both ends share one X and the Y values lie 2.25 mm
             // apart. The second has the same length along X, from 181.1 to 183.35.
             EXPECT_NEAR(h[0].EndX, 185.225 / 25.4, kEps);
             EXPECT_NEAR(h[0].EndY, -97.2 / 25.4, kEps);
             EXPECT_NEAR(h[1].StartX, 181.1 / 25.4, kEps);
             EXPECT_NEAR(h[1].EndX, 183.35 / 25.4, kEps);
             EXPECT_EQ(h[2].Tool, 5);
             EXPECT_EQ(Warnings(d, "arc"), 0);
         }},
        {"SE_SG_IF_V2.DRL", {}, false, 0, 0, 0, nullptr}, // a binary drill format
        {"ThruHolePlated.ncd",
         {3, 3, 'L', 1},
         true,
         4,
         294,
         0,
         [](const TDrill& d) {
             EXPECT_EQ(d.Inches, 0) << "M71 in the body keeps the header's millimetres";
             EXPECT_TRUE(d.Diagnostics.empty());
         }},
        {"arc-route.drl",
         {2, 4, 'L', 1},
         true,
         1,
         0,
         0,
         [](const TDrill& d) {
             std::vector<int> lines;
             for (const auto& g : d.Diagnostics)
                 if (g.text.find("arc") != std::string::npos)
                     lines.push_back(g.line);
             EXPECT_EQ(lines, (std::vector<int>{8, 9, 11, 12}));
         }},
        {"drills.xln", {3, 3, 'L', 1}, true, 2, 39, 0, nullptr},
        {"repeat_holes.drl",
         {3, 3, 'L', 1},
         true,
         2,
         44,
         0,
         [](const TDrill& d) {
             const auto h = HolesOf(d);
             // The first eight holes stand 5 mm apart in X, from 5 mm at i = 0 to 40 mm at i = 7.
             for (int i = 0; i < 8; ++i)
                 EXPECT_NEAR(h[static_cast<size_t>(i)].EndX, 5.0 * (i + 1) / 25.4, kEps) << i;
             EXPECT_NEAR(h[7].EndY, -5.0 / 25.4, kEps);
             EXPECT_NEAR(h[43].EndY, -20.0 / 25.4, kEps);
         }},
        // A Gerber drill drawing: its second '%' line ends the header and the
        // next one the program, without a hole.
        {"rs232_cm.drd", {}, true, 0, 0, 0, nullptr},
        {"slot.drl",
         {2, 4, 'L', 1},
         true,
         1,
         0,
         1,
         [](const TDrill& d) {
             const auto h = HolesOf(d);
             EXPECT_NEAR(h[0].StartX, 0.0, kEps);
             EXPECT_NEAR(h[0].EndX, 0.5, kEps);
         }},
        {"test-drill-slot-drilled-g85.exc",
         {2, 4, 'L', 1},
         true,
         1,
         0,
         1,
         [](const TDrill& d) {
             const auto h = HolesOf(d);
             EXPECT_NEAR(h[0].StartX, 2.0872, kEps);
             EXPECT_NEAR(h[0].StartY, -0.6494, kEps);
             EXPECT_NEAR(h[0].EndX, 2.1463, kEps);
         }},
        {"test-drill-trailing-zero-suppression.exc", {2, 4, 'L', 1}, true, 8, 215, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto drill = MakeDrill(kDrillDir + c.file, c.format);
        EXPECT_EQ(ReadDrill(*drill, false), c.ok);
        EXPECT_EQ(drill->Tools->count, c.tools);
        const int slotTotal = CountSlots(*drill);
        // Holes->count covers slots too, so they are taken off first. The file with three slots
        // has three records and therefore 0 plain holes.
        EXPECT_EQ(drill->Holes->count - slotTotal, c.holes);
        EXPECT_EQ(slotTotal, c.slotCount);
        // EXPECT_EQ does not stop the test after a wrong count, and the checks index records
        // without testing the size. A read that fell short must not reach them.
        if (c.check && drill->Holes->count >= c.holes + c.slotCount)
            c.check(*drill);
    }
}

// Each bad fixture says on its first line what reading it gives:
// "; expect: ok|fail holes=N [at=X,Y] [line=L text of the last error]" (or
// "line=L warning TEXT", a warning of that line), with
// X,Y the last hole's end point in file axes.
TEST(DrillFiles, BadInputs) {
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kBadDir)) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        const std::string bytes = ReadBytes(path);
        // Some fixtures end their lines with a CR alone.
        const std::string first = bytes.substr(0, bytes.find_first_of("\r\n"));
        const std::string tag = "; expect: ";
        // With position 0, rfind matches at the very start or not at all. A fixture without the
        // tag ends the whole test, not just its own turn.
        ASSERT_EQ(first.rfind(tag, 0), 0u);
        std::string rest = first.substr(tag.size());
        const bool ok = rest.rfind("ok", 0) == 0;
        ASSERT_TRUE(ok || rest.rfind("fail", 0) == 0);
        const size_t at = rest.find("holes=");
        ASSERT_NE(at, std::string::npos);
        const int holes = std::stoi(rest.substr(at + 6));
        // From here space marks the blank before the next optional field, or npos when none is
        // left. In "fail holes=2 at=1.5,-0.5 line=7 more" it moves from 12 to 24, then to the
        // blank before "more". The fields are therefore only recognised in this order.
        size_t space = rest.find(' ', at);
        bool placed = false;
        double lastX = 0, lastY = 0;
        if (space != std::string::npos && rest.compare(space + 1, 3, "at=") == 0) {
            placed = true;
            const size_t comma = rest.find(',', space);
            ASSERT_NE(comma, std::string::npos);
            // stod stops at the first character that is no part of a number, here the comma, so
            // the tail needs no cutting.
            lastX = std::stod(rest.substr(space + 4));
            lastY = std::stod(rest.substr(comma + 1));
            space = rest.find(' ', space + 1);
        }
        int line = 0;
        if (space != std::string::npos && rest.compare(space + 1, 5, "line=") == 0) {
            line = std::stoi(rest.substr(space + 6));
            space = rest.find(' ', space + 1);
        }
        // npos has to be tested first, because npos + 1 wraps to 0 and would take the whole line
        // as the text.
        std::string text = space == std::string::npos ? "" : rest.substr(space + 1);
        // "warning TEXT": a warning of that line among the read's findings.
        const bool warning = text.rfind("warning ", 0) == 0;
        if (warning)
            text.erase(0, 8);

        auto drill = MakeDrill(path, {});
        EXPECT_EQ(ReadDrill(*drill, false), ok);
        EXPECT_EQ(drill->Holes->count, holes);
        if (placed && !HolesOf(*drill).empty()) {
            // The record is copied, so it stays valid even if HolesOf returns a temporary.
            const DRILL_INFO last = HolesOf(*drill).back();
            EXPECT_NEAR(last.EndX, lastX, kEps);
            // Turns the stored Y back into file axes before comparing.
            EXPECT_NEAR(-last.EndY, lastY, kEps);
        }
        if (warning) {
            bool found = false;
            for (const auto& d : drill->Diagnostics)
                found |= d.severity == DrillSeverity::Warning && d.line == line &&
                         d.text.find(text) != std::string::npos;
            EXPECT_TRUE(found) << "no warning \"" << text << "\" on line " << line;
        } else if (!text.empty()) {
            ASSERT_FALSE(drill->Diagnostics.empty());
            // The expected error must be the final finding; those before it are not checked.
            const auto& last = drill->Diagnostics.back();
            EXPECT_EQ(last.severity, DrillSeverity::Error);
            EXPECT_NE(last.text.find(text), std::string::npos) << last.text;
            EXPECT_EQ(last.line, line);
        }
        ++seen;
    }
    // An empty folder would otherwise pass without checking anything.
    EXPECT_GE(seen, 10);
}

// Returns void because the ASSERT macros need it; a failure leaves this helper only, and the
// caller goes on with the next mutant.
void ReadAndCheck(TempDir& dir, const std::string& bytes, const Format& format) {
    const std::string path = dir.Write("mutant.drl", bytes);
    for (const bool test : {false, true}) {
        auto drill = MakeDrill(path, format);
        // The result is ignored on purpose: damaged input may be read or refused, but whatever is
        // kept must be finite.
        ReadDrill(*drill, test);
        for (const auto& h : HolesOf(*drill)) {
            ASSERT_TRUE(std::isfinite(h.StartX) && std::isfinite(h.StartY) &&
                        std::isfinite(h.EndX) && std::isfinite(h.EndY));
        }
        for (const double e : drill->Extents)
            ASSERT_TRUE(std::isfinite(e));
    }
}

// Every good fixture cut short at many offsets and with bytes changed (fixed
// seed): never a crash, a hang or a sanitizer report.
TEST(DrillFiles, TruncatedAndDamaged) {
    TempDir dir;
    // One generator serves all files, so adding a fixture changes the mutants of those visited
    // after it.
    std::mt19937 random(20261214);
    const char noise[] = "XYTGMRC%.+-0123456789\n\r ;,";
    for (const auto& entry : std::filesystem::directory_iterator(kDrillDir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("LICENSE", 0) == 0)
            continue;
        SCOPED_TRACE(name);
        const std::string bytes = ReadBytes(entry.path().string());
        const size_t n = bytes.size();
        // About a hundred cuts per larger file: 1000 bytes give step 10 and cuts at 0, 10, up to
        // 990. The minimum of 1 keeps the loop moving for files under 97 bytes. Cut 0 tests an
        // empty file.
        const size_t step = std::max<size_t>(1, n / 97);
        for (size_t cut = 0; cut < n; cut += step)
            ReadAndCheck(dir, bytes.substr(0, cut), {});
        for (int round = 0; round < 60; ++round) {
            std::string mutant = bytes;
            const int changes = 1 + static_cast<int>(random() % 8);
            // The emptiness test also guards the modulo by the size below.
            for (int k = 0; k < changes && !mutant.empty(); ++k) {
                const size_t at = random() % mutant.size();
                // Half the changes take any byte value, the other half a character that drill
                // files use, which gets past the first syntax checks more often. The - 1 leaves
                // out the closing NUL of noise.
                mutant[at] = (random() & 1) ? static_cast<char>(random() & 0xFF)
                                            : noise[random() % (sizeof noise - 1)];
            }
            // The format is random too, with its first two values from 0 to 15. Braces evaluate
            // left to right, so the draws keep their order under every compiler.
            ReadAndCheck(dir, mutant,
                         {static_cast<int>(random() % 16), static_cast<int>(random() % 16),
                          "LT"[random() % 2], static_cast<uint8_t>(random() & 1)});
        }
    }
}

} // namespace
