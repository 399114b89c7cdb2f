// A project file that lies about itself: a group's member count of -1, a
// member block whose length runs past its record, a member of another kind,
// an unknown member tag, values no project holds, a section of an unknown
// kind, a file cut at a section's end. Each is refused with its section, its
// byte and why, and nothing of it reaches the desk, or it loads whole.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/project/DeskFixture.h"
#include "tests/project/ProjectBytes.h"

using namespace meridal;
using namespace meridal::test;

namespace {

const std::string kSeeds = std::string(TEST_DATA_ROOT) + "/../../fuzz/seeds/project/";




std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// Every field header inside [begin, end), the fields of nested records
// included (groups, placements and their drill records; not the rubout
// rectangles, which are an array, nor compressed data).
void Headers(const std::string& s, size_t begin, size_t end, std::vector<size_t>* out) {
    size_t at = begin;
    while (at + 8 <= end) {
        const uint32_t tag = Le32(s, at);
        const uint32_t len = Le32(s, at + 4);
        if (len < 8 || at + len > end)
            return;
        out->push_back(at);
        if (tag == 0x40000001 || tag == 0x40000002 || tag == 0x40000005)
            Headers(s, at + 8, at + len, out);
        at += len;
    }
}

class GroupSectionLies : public DeskFixture {
protected:
    // Loads bytes into an empty desk as the window does; the message shown.
    bool Load(const std::string& bytes, std::string* message) {
        const std::string path = Write("lie.MDJ", bytes);
        EmptyProjectDesk();
        ResetDrillToolTable();
        boxes.clear();
        const bool ok = LoadProject(path.c_str(), path.c_str(), false, true);
        ClearTemp();
        EXPECT_LE(boxes.size(), 1u);
        if (message)
            *message = boxes.empty() ? "" : boxes[0].text;
        return ok;
    }
};

// Each file of bad/ names its seed and what it changes in it (put32 OFFSET
// VALUE, put64 OFFSET DOUBLE, insert OFFSET HEX, cut LENGTH); its first line
// is the first line of the message that refuses it ("ok": it loads whole,
// "ok N": with N placements).
TEST_F(GroupSectionLies, TableOfLies) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_DIR) + "/bad"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 6u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::istringstream lines(FilesSandbox::Read(file.string()));
        std::string expect, line, seed;
        std::getline(lines, expect);
        ASSERT_EQ(expect.rfind("expect: ", 0), 0u) << expect;
        expect.erase(0, 8);
        std::string bytes;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string verb;
            words >> verb;
            if (verb == "seed") {
                words >> seed;
                bytes = FilesSandbox::Read(kSeeds + seed);
                ASSERT_FALSE(bytes.empty()) << seed;
            } else if (verb == "put32") {
                size_t at = 0;
                std::string value;
                words >> at >> value;
                ASSERT_LE(at + 4, bytes.size());
                Put32(bytes, at, static_cast<uint32_t>(std::stoul(value, nullptr, 0)));
            } else if (verb == "put64") {
                size_t at = 0;
                std::string value;
                words >> at >> value;
                ASSERT_LE(at + 8, bytes.size());
                const double v = std::strtod(value.c_str(), nullptr);
                std::memcpy(&bytes[at], &v, 8);
            } else if (verb == "insert") {
                size_t at = 0;
                std::string hex, raw;
                words >> at >> hex;
                ASSERT_LE(at, bytes.size());
                for (size_t i = 0; i + 1 < hex.size(); i += 2)
                    raw += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
                bytes.insert(at, raw);
            } else if (verb == "cut") {
                size_t n = 0;
                words >> n;
                bytes.resize(std::min(n, bytes.size()));
            } else {
                ASSERT_TRUE(verb.empty() || verb[0] == '#') << line;
            }
        }
        const std::string path = Write("lie.MDJ", bytes);
        std::string message;
        if (expect.rfind("ok", 0) == 0) {
            const int placements = expect.size() > 3 ? std::stoi(expect.substr(3)) : 8;
            EXPECT_TRUE(Load(bytes, &message)) << message;
            EXPECT_EQ(cncObjs_Items, placements);
            continue;
        }
        // The one reading refuses it before anything reaches the desk, with
        // the words the window shows.
        {
            StagedProject staged;
            EXPECT_FALSE(ReadProjectFile(path.c_str(), false, staged));
            char text[1200];
            EXPECT_EQ(FirstLine(ProjectLoadStatusMessage(path.c_str(), text, sizeof text)),
                      expect);
            EXPECT_TRUE(staged.placements.empty());
        }
        EXPECT_FALSE(Load(bytes, &message));
        EXPECT_EQ(FirstLine(message), expect);
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_EQ(cncObjs_Items, 0) << "nothing of the refused file stays";
        EXPECT_EQ(CountTopLevelGroups(), 0);
    }
}

// Every field length of the group section set to 0x7FFFFFF0 or 16 more than
// it is, every integer in it set to 0x7FFFFFFF or 0xFFFFFFFF: the project
// loads all 8 placements, or is refused with its section and byte and keeps
// nothing of the group. Before, 30 of these loaded 0 to 7 placements and
// said nothing.
TEST_F(GroupSectionLies, EveryLieLoadsWholeOrIsRefusedWithItsPlace) {
    const std::string seed = FilesSandbox::Read(kSeeds + "tiny-panel-2x2.MDJ");
    std::string message;
    ASSERT_TRUE(Load(seed, &message)) << message;
    ASSERT_EQ(cncObjs_Items, 8);
    size_t group = 0, groupEnd = 0;
    for (const auto& f : WalkFields(seed))
        if (f.tag == 0x40000002) {
            group = f.offset;
            groupEnd = f.offset + f.length;
        }
    ASSERT_GT(groupEnd, 0u);
    std::vector<size_t> headers{group};
    Headers(seed, group + 8, groupEnd, &headers);
    struct Lie {
        size_t at;
        uint32_t value;
    };
    std::vector<Lie> lies;
    for (size_t h : headers) {
        const uint32_t len = Le32(seed, h + 4);
        lies.push_back({h + 4, 0x7FFFFFF0u});
        lies.push_back({h + 4, len + 16});
        if (Le32(seed, h) >> 28 == 1 && len == 12) {
            lies.push_back({h + 8, 0x7FFFFFFFu});
            lies.push_back({h + 8, 0xFFFFFFFFu});
        }
    }
    ASSERT_GT(lies.size(), 120u);
    int whole = 0, refused = 0;
    for (const Lie& lie : lies) {
        SCOPED_TRACE("byte " + std::to_string(lie.at) + " = " + std::to_string(lie.value));
        std::string bytes = seed;
        Put32(bytes, lie.at, lie.value);
        if (Load(bytes, &message)) {
            EXPECT_EQ(cncObjs_Items, 8);
            EXPECT_TRUE(message.empty()) << message;
            ++whole;
            continue;
        }
        ++refused;
        ASSERT_EQ(ProjectLoadStatus, kLoadSectionFailed) << message;
        EXPECT_NE(message.find(", section " + std::to_string(ProjectLoadField) + " at byte " +
                               std::to_string(ProjectLoadOffset)),
                  std::string::npos)
            << message;
        EXPECT_EQ(cncObjs_Items, 0) << message;
    }
    std::printf("group section lies: %zu, loaded whole %i, refused %i\n", lies.size(), whole,
                refused);
}

} // namespace

namespace group_section_lies_test {

// A placement record of a cut layer with its rubout rectangles, contour
// states and breakout tabs, each part as the case gives it.
struct RecordParts {
    int32_t rubouts = 1;
    int32_t ruboutBytes = 32;
    double ruboutCorner = 0.5;
    int32_t contours = 2;
    int32_t contourBytes = 32;
    int32_t tabs = 2;
    int32_t tabBytes = 48;
    double tabX = 1.25;
    int32_t level = 0;
};

void MakeRecord(CNCProjectClass& rec, const RecordParts& p) {
    rec.AddIntegerField(kTagRecordKind, 1);
    rec.AddDoubleField(kTagPosX, 1.0);
    rec.AddDoubleField(kTagPosY, 2.0);
    rec.AddIntegerField(kTagLayer, 0);
    rec.AddIntegerField(kTagObjectType, 5);
    rec.AddIntegerField(kTagGroupLevel, p.level);
    rec.AddIntegerField(kTagMirrorBits, 0);
    rec.AddIntegerField(kTagRuboutCount, p.rubouts);
    rec.AddIntegerField(kTagRuboutSize, 32);
    std::vector<double> corners(static_cast<size_t>(p.ruboutBytes) / 8, p.ruboutCorner);
    if (!corners.empty())
        rec.AddMemoryField(kTagRubout, corners.data(), p.ruboutBytes);
    rec.AddIntegerField(0x1000001F, p.contours);
    std::vector<uint8_t> states(static_cast<size_t>(p.contourBytes), 0);
    if (!states.empty())
        rec.AddZipField(0x4000000B, states.data(), static_cast<uint32_t>(states.size()));
    rec.AddDoubleField(0x70000016, 0.02);
    rec.AddIntegerField(0x10000027, p.tabs);
    std::vector<double> points(static_cast<size_t>(p.tabBytes) / 8, 0.5);
    if (!points.empty()) {
        points[0] = p.tabX;
        rec.AddZipField(0x4000000F, points.data(), static_cast<uint32_t>(p.tabBytes));
    }
}

class RecordChecks : public DeskFixture {};

// Counts the data does not fill and points no table holds are refused with
// the byte; a record that holds what it says passes.
TEST_F(RecordChecks, CountsAndPointsOfACutLayer) {
    const struct Case {
        const char* name;
        RecordParts parts;
        const char* refusal; // null: passes
    } cases[] = {
        {"whole", {}, nullptr},
        {"two tabs, data for one", {.tabBytes = 24}, "2 breakout tabs do not fill their block"},
        {"tab 25 km away", {.tabX = 984252.0}, "breakout tab 1 lies at 984252 inches"},
        {"tab not a number", {.tabX = std::nan("")}, "breakout tab 1 lies at nan inches"},
        {"tab count -1", {.tabs = -1, .tabBytes = 0}, "tab count -1 is no count"},
        {"contour states short", {.contourBytes = 16}, "2 contour states do not fill"},
        {"rubout count without its rectangles", {.rubouts = 2},
         "2 rubout rectangles of 32 bytes do not fill their block"},
        {"rubout corner infinite", {.ruboutCorner = HUGE_VAL}, "rubout rectangle 1 holds inf"},
        {"rubout count 257", {.rubouts = 257}, "rubout count 257 is outside 0..256"},
        {"group level -1", {.level = -1}, "group level -1 is outside 0..64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNCProjectClass rec(0);
        MakeRecord(rec, c.parts);
        ProjectRecordBase = 1000;
        ProjectLoadDetail[0] = 0;
        const bool passed = CheckPlacementRecord(rec);
        if (!c.refusal) {
            EXPECT_TRUE(passed) << ProjectLoadDetail;
            continue;
        }
        EXPECT_FALSE(passed);
        EXPECT_NE(std::string(ProjectLoadDetail).find(c.refusal), std::string::npos)
            << ProjectLoadDetail;
        EXPECT_NE(std::string(ProjectLoadDetail).find("(b"), std::string::npos)
            << "the byte is named: " << ProjectLoadDetail;
    }
}

} // namespace group_section_lies_test
