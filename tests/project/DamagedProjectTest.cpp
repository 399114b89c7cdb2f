// Damaged copies of a valid project: every one loads without a crash (the
// sanitizer build runs this too) and either loads whole or fails with one
// message that names the file, the section code and its place, and leaves
// nothing of the file on the desk.

#include <cstring>
#include <random>

#include "tests/project/DeskFixture.h"
#include "tests/project/ProjectBytes.h"

using namespace meridal;
using namespace meridal::test;

namespace {



// Offsets of every field header, nested ones included, and of the bytes of
// every compressed field.
void Survey(const std::string& s, size_t begin, size_t end, int depth, std::vector<size_t>* headers,
            std::vector<size_t>* packed) {
    size_t at = begin;
    while (at + 8 <= end) {
        const uint32_t tag = Le32(s, at);
        const uint32_t len = Le32(s, at + 4);
        if (len < 8 || at + len > end)
            return;
        headers->push_back(at);
        const uint32_t kind = tag >> 28;
        if (kind == 3 && len >= 24)
            for (size_t i = at + 24; i < at + len; ++i)
                packed->push_back(i);
        else if (kind == 4 && depth < 8 && tag != kTagRubout)
            Survey(s, at + 8, at + len, depth + 1, headers, packed);
        at += len;
    }
}

class DamagedProject : public DeskFixture {
protected:
    void SetUp() override {
        // Thousands of loads make and remove folders: keep them in memory
        // where the system offers a memory file system.
        char pattern[] = "/dev/shm/meridal-damaged-XXXXXX";
        if (FilesSandbox::Exists("/dev/shm") && mkdtemp(pattern)) {
            memoryRoot = pattern;
            sandbox.SetProgram(memoryRoot + "/prog");
        }
        DeskFixture::SetUp();
        // Contents that load without calculation jobs, so that thousands of
        // loads stay quick: drill data, shared and not, and bitmaps.
        CNCObj* a = AddDrill("a.drl");
        AddClone(a);
        CNCObj* b = AddBitmap(24, 16);
        CNCObj* c = AddDrill("c.drl");
        auto* g = new CNCObjGroup(0);
        g->AddObject(b);
        g->AddObject(c);
        AddBitmap(16, 8);
        RUBOUT_RECT r{0.1, 0.1, 0.2, 0.2};
        a->AddRubout(&r);
        const std::string path = Path("valid.MDJ");
        ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
        valid = FilesSandbox::Read(path);
        EmptyProjectDesk();
    }
    void TearDown() override {
        DeskFixture::TearDown();
        if (!memoryRoot.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(memoryRoot, ec);
        }
    }
    // Loads bytes into an empty desk and checks the outcome.
    // whole: the placements of the file when it loads whole.
    void Check(const std::string& bytes, const std::string& what, int whole = 5) {
        SCOPED_TRACE(what);
        const std::string path =
            memoryRoot.empty() ? Path("damaged.MDJ") : memoryRoot + "/damaged.MDJ";
        FilesSandbox::Write(path, bytes);
        EmptyProjectDesk();
        ResetDrillToolTable();
        boxes.clear();
        const bool ok = LoadProject(path.c_str(), path.c_str(), false, true);
        ClearTemp();
        if (!ok && ProjectLoadStatus == kLoadSectionFailed) {
            ASSERT_EQ(boxes.size(), 1u);
            char code[16];
            std::snprintf(code, sizeof code, "(#%04i)", ProjectLoadSection);
            EXPECT_NE(boxes[0].text.find(code), std::string::npos) << boxes[0].text;
            EXPECT_NE(boxes[0].text.find(path), std::string::npos) << boxes[0].text;
            // The place of the failed section: a field the file holds.
            ASSERT_GT(ProjectLoadField, 0);
            EXPECT_LE(ProjectLoadOffset, bytes.size());
            EXPECT_NE(boxes[0].text.find(", section " + std::to_string(ProjectLoadField) +
                                         " at byte " + std::to_string(ProjectLoadOffset)),
                      std::string::npos)
                << boxes[0].text;
            EXPECT_EQ(cncObjs_Items, 0) << "nothing of a refused file stays";
            EXPECT_EQ(CountTopLevelGroups(), 0);
        } else if (!ok) {
            EXPECT_LE(boxes.size(), 1u);
            EXPECT_EQ(cncObjs_Items, 0);
        } else if (boxes.empty()) {
            EXPECT_EQ(cncObjs_Items, whole) << "a load is whole";
        } else {
            // A section whose tag was changed is of no kind the reader knows:
            // it is skipped and named, and the rest is read.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].text.find("skipped"), std::string::npos) << boxes[0].text;
            EXPECT_LE(cncObjs_Items, whole);
        }
        ++checked;
    }

    std::string memoryRoot;
    std::string valid;
    int checked = 0;
};

TEST_F(DamagedProject, TheValidProjectLoadsWhole) {
    Check(valid, "intact");
    EmptyProjectDesk();
    ASSERT_TRUE(LoadProject(Path("valid.MDJ").c_str(), nullptr, false, true));
    EXPECT_EQ(cncObjs_Items, 5);
    EXPECT_EQ(CountTopLevelGroups(), 1);
}

TEST_F(DamagedProject, TableOfDamagedCopies) {
    // Truncated at every 7th byte and at every section's end: a file this
    // program wrote that ends short is refused with its place, wherever the
    // cut falls.
    std::vector<size_t> cuts;
    for (size_t n = 0; n < valid.size(); n += 7)
        cuts.push_back(n);
    for (const auto& f : WalkFields(valid))
        if (f.offset + f.length < valid.size())
            cuts.push_back(f.offset + f.length);
    for (size_t n : cuts) {
        Check(valid.substr(0, n), "cut at " + std::to_string(n));
        EXPECT_EQ(ProjectLoadStatus, kLoadSectionFailed) << n;
    }
    std::vector<size_t> headers, packed;
    Survey(valid, 0, valid.size(), 0, &headers, &packed);
    ASSERT_GT(headers.size(), 20u);
    ASSERT_GT(packed.size(), 100u);
    // Every length word set to 0..7 and to 2^32 - 1.
    for (size_t h : headers)
        for (uint32_t v : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 0xFFFFFFFFu}) {
            std::string bad = valid;
            Put32(bad, h + 4, v);
            Check(bad, "length " + std::to_string(v) + " at " + std::to_string(h));
        }
    // Every compressed byte flipped: the checksum refuses the field.
    for (size_t i : packed) {
        std::string bad = valid;
        bad[i] = static_cast<char>(~bad[i]);
        Check(bad, "flip at " + std::to_string(i));
    }
}

// The damaged group section: the message names the file and, as a
// project file has no lines, the group's place among the sections and the
// byte where its header starts.
TEST_F(DamagedProject, ADamagedGroupSectionIsNamedWithItsPlace) {
    const auto fields = WalkFields(valid);
    size_t index = 0;
    while (index < fields.size() && fields[index].tag != kTagGroup)
        ++index;
    ASSERT_LT(index, fields.size());
    const size_t offset = fields[index].offset;
    Check(valid.substr(0, offset + 20), "group cut");
    EXPECT_EQ(ProjectLoadSection, kSectionGroupUnreadable);
    ASSERT_EQ(boxes.size(), 1u);
    const std::string place = "Group section unreadable (#0003), section " +
                              std::to_string(index + 1) + " at byte " + std::to_string(offset) +
                              "\n";
    EXPECT_EQ(boxes[0].text.rfind(place, 0), 0u) << boxes[0].text;
}

TEST_F(DamagedProject, NamesAndProfileThatWouldLeaveTheirFolders) {
    for (const char* name : {"..", "a/../b"}) {
        CNCProjectClass section(0);
        section.AddStringField(0x20000001, name);
        section.AddZipField(0x30000001, "G04*\nM02*\n", 10);
        CNCProjectClass top(0);
        std::string params = valid.substr(0, WalkFields(valid)[0].length);
        top.AddMemoryField(kTagSourceFile, section.data, static_cast<int32_t>(section.length));
        // A file this program wrote ends with its seven job switches.
        const std::string bytes = params +
                                  std::string(reinterpret_cast<const char*>(top.data), top.length) +
                                  valid.substr(valid.size() - 7 * 12);
        Check(bytes, name, 0);
        if (std::string(name) == "..") {
            EXPECT_EQ(ProjectLoadSection, kSectionSourceRejected);
        } else {
            EXPECT_EQ(ProjectLoadStatus, kLoadOk);
        }
    }
    // A profile named "../x.mpf" is neither written nor loaded.
    CNCProjectClass params(0);
    params.AddStringField(0x30000006, "../x.mpf");
    params.AddZipField(0x30000005, "[x]\n", 4);
    const auto first = WalkFields(valid)[0];
    const std::string inner = std::string(reinterpret_cast<const char*>(params.data), params.length) +
                              valid.substr(8, first.length - 8);
    CNCProjectClass top(0);
    top.AddMemoryField(kTagParameters, inner.data(), static_cast<int32_t>(inner.size()));
    int loads = 0;
    GetProjectHooks().loadConfigProfiles = [&](const char*) { return ++loads > 0; };
    Check(std::string(reinterpret_cast<const char*>(top.data), top.length) +
              valid.substr(first.length),
          "profile ../x.mpf");
    EXPECT_EQ(loads, 0);
    char data[600];
    MakeFullPathName_Ex(data, sizeof data, "");
    EXPECT_FALSE(FilesSandbox::Exists(std::string(data) + "/../x.mpf"));
    EXPECT_EQ(cncObjs_Items, 5);
}

TEST_F(DamagedProject, GroupsNestedDeeperThanSixtyFourLevelsAreRefused) {
    // A chain of 65 groups around one placement record.
    const auto fields = WalkFields(valid);
    std::string placement;
    for (const auto& f : fields)
        if (f.tag == kTagPlacement) {
            placement = valid.substr(f.offset, f.length);
            break;
        }
    ASSERT_FALSE(placement.empty());
    std::string record = placement;
    for (int level = 0; level < 65; ++level) {
        CNCProjectClass g(0);
        g.AddIntegerField(0x10000001, 2);
        g.AddIntegerField(0x10000002, 1);
        const std::string inner =
            std::string(reinterpret_cast<const char*>(g.data), g.length) + record;
        CNCProjectClass wrap(0);
        wrap.AddMemoryField(kTagGroup, inner.data(), static_cast<int32_t>(inner.size()));
        record.assign(reinterpret_cast<const char*>(wrap.data), wrap.length);
    }
    std::string bytes;
    for (const auto& f : fields)
        if (f.tag != kTagPlacement && f.tag != kTagGroup)
            bytes += valid.substr(f.offset, f.length);
        else if (bytes.find(record) == std::string::npos)
            bytes += record;
    Check(bytes, "nesting 65");
    EXPECT_EQ(ProjectLoadSection, kSectionGroupRejected);
}

// A drill tool whose stored diameter no drill file could give (one of the
// seeded mutations made it -4.8e282, and the layer's width with it): the
// load is refused at that placement with its message, and nothing of it stays.
TEST_F(DamagedProject, ImpossibleDrillDiameterIsRefused) {
    const double good = 0.032, bad = -4.75845e282; // inches
    std::string from(8, '\0'), to(8, '\0');
    std::memcpy(from.data(), &good, 8); // the file's own order, little-endian
    std::memcpy(to.data(), &bad, 8);
    std::string damaged = valid;
    const size_t first = damaged.find(from);
    ASSERT_NE(first, std::string::npos);
    for (size_t at = first; at != std::string::npos; at = damaged.find(from, at + 8))
        damaged.replace(at, 8, to);
    Check(damaged, "impossible diameter");
    EXPECT_EQ(ProjectLoadStatus, kLoadSectionFailed);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(DamagedProject, TenThousandSeededMutations) {
    std::mt19937 rng(23);
    for (int i = 0; i < 10000; ++i) {
        std::string bad = valid;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !bad.empty(); ++e) {
            const size_t at = rng() % bad.size();
            switch (rng() % 3) {
            case 0:
                bad[at] = static_cast<char>(rng());
                break;
            case 1:
                bad[at] = static_cast<char>(bad[at] ^ (1 << (rng() % 8)));
                break;
            default:
                bad.resize(at);
                break;
            }
        }
        Check(bad, "mutation " + std::to_string(i));
    }
}

} // namespace
