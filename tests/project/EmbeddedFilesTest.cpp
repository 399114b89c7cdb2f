// Source files and tool tables carried by a project, and the parameter block.

#include <cmath>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/ConfigProfiles.h"
#include "foundation/FarMalloc.h"
#include "foundation/Settings.h"
#include "project/EmbeddedFiles.h"
#include "project/JobTools.h"
#include "project/ProjectFileMap.h"
#include "project/ProjectParameters.h"
#include "tests/project/ProjectFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

// Gives each test a load folder inside the sandbox and helpers that carry section bytes between
// containers. An export fills a top container, OnlyBlock strips the outer header, Fill puts the
// rest into a new container, and an import reads that. Section skips the export and builds the
// bytes directly, for stored names no real export would produce.
class EmbeddedFiles : public ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        folder = Path("load");
        mkdir(folder.c_str(), 0700);
    }
    // The single block a container holds, as a child container's bytes.
    static std::string OnlyBlock(const CNCProjectClass& top) {
        // A field starts with a four-byte tag and a four-byte length that counts the header too,
        // so the payload starts at byte 8 and is length - 8 long. The container must already hold
        // one block: an empty one would make the subtraction wrap around.
        return std::string(reinterpret_cast<const char*>(top.data) + 8, top.length - 8);
    }
    // Replaces the data pointer and length without looking at what was there, so pass a newly
    // constructed container. The bytes are copied, so the string may be a temporary.
    static void Fill(CNCProjectClass& c, const std::string& bytes) {
        c.data = static_cast<uint8_t*>(
            CopyMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size())));
        c.length = static_cast<uint32_t>(bytes.size());
    }
    // A source-file section naming stored with the given bytes.
    static std::string Section(const char* stored, const std::string& bytes) {
        // The child is never added to a parent, so its bytes carry no outer header and go straight
        // to Import, unlike bytes cut from an exported container.
        CNCProjectClass child(0);
        child.AddStringField(kTagStoredPath, stored);
        child.AddZipField(kTagSourceBytes, bytes.data(), static_cast<uint32_t>(bytes.size()));
        return std::string(reinterpret_cast<const char*>(child.data), child.length);
    }
    // Runs ImportFile on one section and hands back the extracted path through out. The map
    // belongs to the caller, so several imports can share one and collect their entries in it. out
    // is set on failure too, and is empty if ImportFile wrote no path, because the buffer starts
    // zeroed.
    bool Import(const std::string& section, Tarray* map, std::string* out = nullptr) {
        CNCProjectClass c(0);
        Fill(c, section);
        char path[261] = {};
        const bool ok = ImportFile(&c, folder.c_str(), map, path);
        if (out)
            *out = path;
        return ok;
    }
    std::string folder;
};

// Two files share the name board.gbr but lie in different folders, so they count as different
// sources on export and collide on extraction.
TEST_F(EmbeddedFiles, OneFileIsEmbeddedOnceAndANameTakenGoesToItsOwnFolder) {
    mkdir(Path("a").c_str(), 0700);
    mkdir(Path("b").c_str(), 0700);
    const std::string first = Write("a/board.gbr", "G04 first*\nM02*\n");
    const std::string second = Write("b/board.gbr", "G04 second*\nM02*\n");
    Tarray list(sizeof(PROJECT_FILE_MAP_INFO), 1, 20);
    CNCProjectClass top(0);
    // A true result means a block was added. The duplicate and the missing file return false, and
    // the walk below finding two blocks shows that neither left a partial block behind.
    EXPECT_TRUE(ExportFile(&top, first.c_str(), &list));
    EXPECT_FALSE(ExportFile(&top, first.c_str(), &list)); // already embedded
    EXPECT_TRUE(ExportFile(&top, second.c_str(), &list));
    EXPECT_FALSE(ExportFile(&top, Path("gone.gbr").c_str(), &list)); // unreadable: skipped
    const auto blocks = WalkFields(std::string(reinterpret_cast<const char*>(top.data), top.length));
    ASSERT_EQ(blocks.size(), 2u);

    Tarray map(sizeof(PROJECT_FILE_MAP_INFO), 1, 30);
    const std::string bytes(reinterpret_cast<const char*>(top.data), top.length);
    std::string out1, out2;
    ASSERT_TRUE(Import(bytes.substr(8, blocks[0].length - 8), &map, &out1));
    // The second payload starts 8 bytes past its block's own offset. If the first block were 100
    // bytes long, the second would start at 100 and its payload at 108.
    ASSERT_TRUE(Import(bytes.substr(blocks[1].offset + 8, blocks[1].length - 8), &map, &out2));
    EXPECT_EQ(out1, folder + "/board.gbr");
    EXPECT_EQ(FilesSandbox::Read(out1), "G04 first*\nM02*\n");
    EXPECT_NE(out2, out1);
    // rfind with position 0 can only match at the start, so this is a prefix test: the colliding
    // file goes below a name starting with ~ in the load folder, and the first file stays
    // untouched.
    EXPECT_EQ(out2.rfind(folder + "/~", 0), 0u) << out2;
    EXPECT_EQ(FilesSandbox::Read(out2), "G04 second*\nM02*\n");
    ASSERT_EQ(map.count, 2);
    PROJECT_FILE_MAP_INFO entry;
    // Entries follow import order, so index 1 is the second file. The entry pairs the full path it
    // was exported from with the place it was extracted to.
    map.GetFromIndex(1, &entry);
    EXPECT_STREQ(entry.StoredPath, second.c_str());
    EXPECT_EQ(out2, entry.ExtractedPath);
}

TEST_F(EmbeddedFiles, StoredNamesNeverLeaveTheLoadFolder) {
    struct Case {
        const char* stored;
        bool ok;
        const char* extracted; // name inside the folder
    };
    // Only the part after the last slash or backslash counts. a/../b is accepted because that part
    // is b, while C:\boards\.. ends in .. and dir/ ends in nothing, so both are refused. A control
    // character refuses the name as well. The \x01 escape stops before the n, which is no hex
    // digit.
    const Case cases[] = {
        {"..", false, nullptr},
        {"C:\\boards\\..", false, nullptr},
        {"a/../b", true, "b"},
        {"C:\\boards\\top.gbr", true, "top.gbr"},
        {"dir/", false, nullptr},
        {"bad\x01name.gbr", false, nullptr},
        {"/etc/passwd", true, "passwd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Tarray map(sizeof(PROJECT_FILE_MAP_INFO), 1, 30);
        std::string out;
        EXPECT_EQ(Import(Section(c.stored, "data"), &map, &out), c.ok);
        if (c.ok) {
            EXPECT_EQ(StoredNamePart(out.c_str()), std::string(c.extracted));
            EXPECT_EQ(out.rfind(folder + "/", 0), 0u);
        } else {
            // A refused name must not leave an entry that maps a stored path to a file that was
            // not extracted.
            EXPECT_EQ(map.count, 0);
        }
    }
}

// The link occupies the very name the section asks for. The import must still succeed, but under
// another path; writing through the link would replace the text of victim.txt.
TEST_F(EmbeddedFiles, ALinkInTheLoadFolderIsNeverFollowed) {
    const std::string victim = Write("victim.txt", "keep");
    ASSERT_EQ(symlink(victim.c_str(), (folder + "/top.gbr").c_str()), 0);
    Tarray map(sizeof(PROJECT_FILE_MAP_INFO), 1, 30);
    std::string out;
    ASSERT_TRUE(Import(Section("top.gbr", "new bytes"), &map, &out));
    EXPECT_EQ(FilesSandbox::Read(victim), "keep");
    EXPECT_NE(out, folder + "/top.gbr");
    EXPECT_EQ(FilesSandbox::Read(out), "new bytes");
}

TEST_F(EmbeddedFiles, DrillToolTableComesBackWithItsToolsAndTheCurrentAssignmentWins) {
    // Builds a table row for a hole given in millimetres. The row's diameter is kept in inches, so
    // 0.8 mm becomes about 0.0315, and number stays zero.
    auto row = [](double mm, double tool) {
        DRILL_TOOL_INFO r{};
        r.diameter = mm / 25.4;
        r.tool.Diameter = tool;
        r.tool.Type = 0x20000;
        r.tool.Operation = 4;
        std::strcpy(r.tool.Comment, "bit");
        return r;
    };
    const DRILL_TOOL_INFO rows[] = {row(0.8, 0.031), row(1.0, 0.04)};
    for (const auto& r : rows) {
        uint64_t key = 0;
        ASSERT_TRUE(DrillToolKey(r.diameter, &key));
        ArrayDrillToolTable->Insert(key, &r);
    }
    fCutDrillHelperEnabled = false;
    CNCProjectClass top(0);
    const std::string saveFolder = Path("save");
    mkdir(saveFolder.c_str(), 0700);
    // With the hook's pointer null, ProjectSettings() must still supply a DrillLayer, since the
    // next line writes through it.
    GetProjectHooks().settings.DrillLayer = nullptr;
    *ProjectSettings().DrillLayer = 1;
    ASSERT_TRUE(ExportDrillToolTable(&top, saveFolder.c_str()));
    CNCProjectClass section(0);
    Fill(section, OnlyBlock(top));

    // Opening replaces the table and takes the drilled side.
    *ProjectSettings().DrillLayer = 0;
    bool layerTaken = false;
    ASSERT_TRUE(ImportDrillToolTable(&section, false, &layerTaken, folder.c_str()));
    EXPECT_TRUE(layerTaken);
    EXPECT_EQ(*ProjectSettings().DrillLayer, 1);
    ASSERT_EQ(ArrayDrillToolTable->count, 2);
    for (int i = 0; i < 2; ++i) {
        DRILL_TOOL_INFO got;
        ArrayDrillToolTable->GetFromIndex(i, &got);
        uint64_t key = 0;
        DrillToolKey(rows[i].diameter, &key);
        // The rows were listed from the smaller to the larger diameter, and the table must return
        // them in that order under the keys computed from their diameters.
        EXPECT_EQ(ArrayDrillToolTable->GetKey2(i), key);
        EXPECT_NEAR(got.tool.Diameter, rows[i].tool.Diameter, 1e-6);
        // row() left number at zero, so the 1 and 2 expected here are assigned on the way through
        // export and import.
        EXPECT_EQ(got.number, i + 1);
    }

    // Importing keeps the current tool of a diameter the table has.
    DRILL_TOOL_INFO* current = static_cast<DRILL_TOOL_INFO*>(ArrayDrillToolTable->GetDataPtr(0));
    // Edits the row inside the table itself. The section still holds about 0.031 for this
    // diameter, so finding 0.5 afterwards shows that the current tool won.
    current->tool.Diameter = 0.5;
    CNCProjectClass again(0);
    Fill(again, OnlyBlock(top));
    ASSERT_TRUE(ImportDrillToolTable(&again, true, &layerTaken, folder.c_str()));
    // layerTaken is still true from the opening above, so the import has to clear it rather than
    // merely leave it alone.
    EXPECT_FALSE(layerTaken);
    DRILL_TOOL_INFO kept;
    ArrayDrillToolTable->GetFromIndex(0, &kept);
    EXPECT_DOUBLE_EQ(kept.tool.Diameter, 0.5);
    GetProjectHooks().settings.DrillLayer = nullptr;
}

// Exports with slot 5 disabled, switches all slots on, then opens the section. Slot 5 must go off
// again because nothing was stored for it, while slot 6 stays on with its diameter of 0.001 * (6 +
// 4) = 0.010.
TEST_F(EmbeddedFiles, JobToolsWithoutASectionDisableThatToolAndAWideHelperTurnsDrillingOff) {
    const std::string saveFolder = Path("save");
    mkdir(saveFolder.c_str(), 0700);
    for (int slot = 0; slot < 8; ++slot) {
        mtts_insulate_tool[slot] = {};
        mtts_insulate_tool[slot].Diameter = 0.001 * (slot + 4);
        mtts_insulate_tool[slot].Operation = 1;
        GTS.InsulateEnabled[slot] = slot != 5; // no section 105
    }
    mtts_cut_tool = {};
    mtts_cut_tool.Diameter = 0.03;
    mtts_cut_tool.Operation = 2;
    mtts_cutdrillhelper_tool = {};
    mtts_cutdrillhelper_tool.Diameter = 0.04; // wider than the cut tool
    mtts_cutdrillhelper_tool.Operation = 4;
    fCutDrillHelperEnabled = true;
    CNCProjectClass top(0);
    ASSERT_TRUE(ExportSingleTools(&top, saveFolder.c_str()));
    for (int slot = 0; slot < 8; ++slot)
        GTS.InsulateEnabled[slot] = 1;
    // A value unlike the stored 0.03, so the check below proves the cut tool was restored. It also
    // matters for the helper: 0.04 is wider than 0.03 but not than 0.5, so the helper goes off
    // only if it is compared with the stored cut tool.
    mtts_cut_tool.Diameter = 0.5;
    CNCProjectClass section(0);
    Fill(section, OnlyBlock(top));
    ASSERT_TRUE(ImportSingleTools(&section, false, folder.c_str()));
    EXPECT_EQ(GTS.InsulateEnabled[5], 0);
    EXPECT_EQ(GTS.InsulateEnabled[6], 1);
    EXPECT_NEAR(mtts_insulate_tool[6].Diameter, 0.010, 1e-6);
    EXPECT_NEAR(mtts_cut_tool.Diameter, 0.03, 1e-6);
    EXPECT_FALSE(fCutDrillHelperEnabled);
    // Importing leaves the job's tools alone.
    mtts_cut_tool.Diameter = 0.25;
    CNCProjectClass again(0);
    Fill(again, OnlyBlock(top));
    EXPECT_TRUE(ImportSingleTools(&again, true, folder.c_str()));
    EXPECT_DOUBLE_EQ(mtts_cut_tool.Diameter, 0.25);
}

class ParameterBlock : public ProjectFixture {
protected:
    // The block ExportParameters writes, changed by edit, as a child container.
    void Block(CNCProjectClass& out, const std::string& extra = {}) {
        CNCProjectClass top(0);
        // A fatal assertion can only be used in a function returning void, which is why the result
        // goes out through a parameter. On failure it leaves this helper only; the calling test
        // goes on with out unfilled.
        ASSERT_TRUE(ExportParameters(&top));
        std::string bytes(reinterpret_cast<const char*>(top.data) + 8, top.length - 8);
        // Added bytes land behind the exported fields. A tag that occurs twice is found at its
        // first place, so a test that overrides an exported field must put its own in front
        // instead.
        bytes += extra;
        out.data = static_cast<uint8_t*>(
            CopyMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size())));
        out.length = static_cast<uint32_t>(bytes.size());
    }
};

TEST_F(ParameterBlock, DeskSizeDifferenceAboveHalfAnInchCentresAfterLoading) {
    DIS.DeskWidth = 10;
    DIS.DeskHeight = 8;
    CNCProjectClass block(0);
    Block(block);
    PROJECT_IMPORT_LOCAL_PARAMETERS local{};
    // The block stores a width of 10. A desk of 9.4 differs by 0.6 and centres; 9.5 and 10.5
    // differ by exactly 0.5 and do not. The centring case runs first, so the later ones also show
    // that loading clears the flag.
    for (const auto& [width, centre] : {std::pair{9.4, true}, {9.5, false}, {10.5, false}}) {
        DIS.DeskWidth = width;
        block.startOffset = 0;
        EXPECT_TRUE(ImportParameters(&block, false, &local));
        EXPECT_EQ(fCenterAfterLoad, centre) << width;
    }
    fCenterAfterLoad = false;
}

// The block holds 8 and 0.03 while the live values become 4 and 0.05. Importing is tried first
// because opening overwrites the live values, after which an unchanged value would prove nothing.
TEST_F(ParameterBlock, ToolsApplyWhenOpeningAndStayWhenImporting) {
    GTS.InsulateToolMil[0] = 8;
    GTS.CutToolMil = 31;
    BreakoutTabSize = 0.03;
    fCalcForcedInsulation = true;
    CNCProjectClass block(0);
    Block(block);
    GTS.InsulateToolMil[0] = 4;
    BreakoutTabSize = 0.05;
    int forced = 0;
    GetProjectHooks().forcedInsulation = [&] { ++forced; };
    PROJECT_IMPORT_LOCAL_PARAMETERS local{};
    EXPECT_TRUE(ImportParameters(&block, true, &local));
    EXPECT_DOUBLE_EQ(GTS.InsulateToolMil[0], 4);
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.05);
    // The block was exported with fCalcForcedInsulation set, yet importing must not pass that
    // request on; opening the same block does.
    EXPECT_EQ(local.ForcedInsulation, 0);
    EXPECT_TRUE(ImportParameters(&block, false, &local));
    EXPECT_DOUBLE_EQ(GTS.InsulateToolMil[0], 8);
    EXPECT_DOUBLE_EQ(BreakoutTabSize, 0.03);
    EXPECT_EQ(local.ForcedInsulation, 1);
    fCalcForcedInsulation = false;
}

// The setter throws, and ImportParameters must absorb it, still return true and bring CutToolMil
// back from 62.5 to the stored 31.
TEST_F(ParameterBlock, AResolutionTheSetterRefusesLeavesTheRestOfTheBlockApplied) {
    GTS.CutToolMil = 31;
    CNCProjectClass block(0);
    Block(block);
    GTS.CutToolMil = 62.5;
    const int loads = nProjectLoadCount;
    int calls = 0;
    GetProjectHooks().setTargetDPI_Ex2 = [&](double) {
        ++calls;
        throw std::runtime_error("no such resolution");
    };
    PROJECT_IMPORT_LOCAL_PARAMETERS local{};
    EXPECT_TRUE(ImportParameters(&block, false, &local));
    // The hook refers to the local calls, so it is removed before that variable goes out of scope.
    GetProjectHooks().setTargetDPI_Ex2 = nullptr;
    // Proves the setter was really reached; otherwise the checks below would pass without any
    // refusal.
    EXPECT_EQ(calls, 1);
    EXPECT_DOUBLE_EQ(GTS.CutToolMil, 31);
    EXPECT_EQ(nProjectLoadCount, loads) << "the load count is given back";
}

TEST_F(ParameterBlock, OnlyAPlainProfileNameIsWrittenAndLoaded) {
    struct Case {
        const char* name;
        bool safe;
    };
    // A name needs something before .mpf, in either letter case, and may hold no slash, backslash,
    // colon, double dot or control character. x..mpf fails on its double dot although it contains
    // no separator.
    const Case cases[] = {{"Mill.mpf", true},   {"../x.mpf", false}, {"a/b.mpf", false},
                          {"a\\b.mpf", false},  {"c:x.mpf", false},  {"x.ini", false},
                          {"x..mpf", false},    {".mpf", false},     {"Tab\t.mpf", false},
                          {"MILL.MPF", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeProfileName(c.name), c.safe) << c.name;

    std::vector<std::string> loaded;
    GetProjectHooks().loadConfigProfiles = [&](const char* name) {
        loaded.push_back(name);
        return true;
    };
    char data[600];
    MakeFullPathName_Ex(data, sizeof data, "");
    const std::string profile = Write("p.mpf", "[Profile]\nA=1\n");
    GTS.InsulateToolMil[0] = 8;
    CNCProjectClass base(0);
    Block(base);
    for (const char* name : {"../x.mpf", "Fresh.mpf"}) {
        SCOPED_TRACE(name);
        loaded.clear();
        CNCProjectClass edited(0);
        std::string body(reinterpret_cast<const char*>(base.data), base.length);
        CNCProjectClass extra(0);
        extra.AddStringField(kTagProfileName, name);
        // The 14 bytes are the text without its terminating zero: ten for the header line and four
        // for A=1 with its newline.
        extra.AddZipField(kTagProfileFile, "[Profile]\nA=1\n", 14);
        // The edited name and file come first, so the getters find them.
        body = std::string(reinterpret_cast<const char*>(extra.data), extra.length) + body;
        edited.data = static_cast<uint8_t*>(
            CopyMemoryBlock(body.data(), static_cast<int32_t>(body.size())));
        edited.length = static_cast<uint32_t>(body.size());
        PROJECT_IMPORT_LOCAL_PARAMETERS local{};
        // A marker the block does not contain: the base was exported with 8, so anything still 3
        // afterwards means the parameters were not applied.
        GTS.InsulateToolMil[0] = 3;
        EXPECT_TRUE(ImportParameters(&edited, false, &local));
        const bool safe = IsSafeProfileName(name);
        char path[600];
        MakeFullPathName_Ex(path, sizeof path, name);
        // The file must appear for the plain name only. The refused name costs just the profile,
        // and the import itself still returns true.
        EXPECT_EQ(FilesSandbox::Exists(path), safe);
        EXPECT_EQ(loaded.size(), safe ? 1u : 0u);
        EXPECT_NE(GTS.InsulateToolMil[0], 3); // the rest still applies
    }
    // An existing profile is kept and loaded.
    char existing[600];
    MakeFullPathName_Ex(existing, sizeof existing, "Fresh.mpf");
    // Fresh.mpf was already written by the loop above; new contents are put there to tell the
    // user's file from the embedded one.
    FilesSandbox::Write(existing, "mine");
    loaded.clear();
    CNCProjectClass again(0);
    std::string body(reinterpret_cast<const char*>(base.data), base.length);
    CNCProjectClass extra(0);
    extra.AddStringField(kTagProfileName, "Fresh.mpf");
    extra.AddZipField(kTagProfileFile, "theirs", 6);
    body = std::string(reinterpret_cast<const char*>(extra.data), extra.length) + body;
    again.data = static_cast<uint8_t*>(
        CopyMemoryBlock(body.data(), static_cast<int32_t>(body.size())));
    again.length = static_cast<uint32_t>(body.size());
    PROJECT_IMPORT_LOCAL_PARAMETERS local{};
    EXPECT_TRUE(ImportParameters(&again, false, &local));
    EXPECT_EQ(FilesSandbox::Read(existing), "mine");
    EXPECT_EQ(loaded.size(), 1u);
    (void)profile;
}

TEST_F(ParameterBlock, RuboutRecordsAreReadOnlyWhereWhollyInsideTheirField) {
    CNCProjectClass extra(0);
    extra.AddIntegerField(kTagRuboutRecordSize, kRuboutRecordSize);
    // The count claims 2147483647 records, while the field below holds two and 100 bytes more.
    // Reading must be bounded by the field's length, since count times size exceeds both the data
    // and a 32-bit integer.
    extra.AddIntegerField(kTagRuboutRecordCount, 0x7fffffff);
    std::string records(kRuboutRecordSize * 2 + 100, '\0');
    extra.AddMemoryField(kTagRuboutRecords, records.data(), static_cast<int32_t>(records.size()));
    CNCProjectClass block(0);
    std::string body(reinterpret_cast<const char*>(extra.data), extra.length);
    CNCProjectClass base(0);
    Block(base);
    body = std::string(reinterpret_cast<const char*>(base.data), base.length);
    // The exported size/count fields come first; put ours in front instead.
    body = std::string(reinterpret_cast<const char*>(extra.data), extra.length) + body;
    block.data = static_cast<uint8_t*>(
        CopyMemoryBlock(body.data(), static_cast<int32_t>(body.size())));
    block.length = static_cast<uint32_t>(body.size());
    PROJECT_IMPORT_LOCAL_PARAMETERS local{};
    EXPECT_TRUE(ImportParameters(&block, true, &local));
}

} // namespace
