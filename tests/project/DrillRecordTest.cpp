/*
 * Checks that a drill layer survives being saved as a tagged record and loaded again. Export
 * writes the layer into a placement container, RecordOf lifts out the drill block, and ImportDrill
 * rebuilds a layer from two sources: tools and format from the record, holes from the drill file
 * that the file map finds under the stored name. Each import therefore needs a Loaded map whose
 * stored path matches the record's file name. Hand-made records from MakeRecord and OldTool cover
 * older tool sizes and records that must be refused.
 */
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "project/CNCProjectClass.h"
#include "project/DrillRecord.h"
#include "project/ProjectFileMap.h"
#include "tests/gerber/DrillTestUtil.h"
#include "tests/project/ZlibCompressor.h"

using namespace meridal;
using namespace meridal::test;

namespace {

constexpr double kEps = 1e-12;
const std::string kRepeat = std::string(TEST_DATA_ROOT) + "/gerber/drill/repeat_holes.drl";

// A project load's view of one saved file: stored under one path, extracted
// to another.
struct Loaded {
    TempDir dir;
    Tarray map{sizeof(PROJECT_FILE_MAP_INFO), 1, 30};
    std::string extracted;

    explicit Loaded(const std::string& storedPath, const std::string& bytes) {
        extracted = dir.Write("extracted.drl", bytes);
        Add(storedPath, extracted);
    }
    // The entry starts zeroed and strncpy leaves its last byte alone, so a path too long for its
    // field is cut but still ends in NUL. Keys run from 1, as count is still 0 at the first
    // insert.
    void Add(const std::string& stored, const std::string& path) {
        PROJECT_FILE_MAP_INFO entry = {};
        std::strncpy(entry.StoredPath, stored.c_str(), sizeof entry.StoredPath - 1);
        std::strncpy(entry.ExtractedPath, path.c_str(), sizeof entry.ExtractedPath - 1);
        map.Insert(static_cast<uint64_t>(map.count) + 1, &entry);
    }
};

// The drill record block of a placement record, as a child container.
std::unique_ptr<CNCProjectClass> RecordOf(TDrill& drill) {
    CNCProjectClass placement(0);
    EXPECT_TRUE(drill.Export(&placement));
    auto record = std::make_unique<CNCProjectClass>(0);
    // The block goes straight into the new container's data and length, so the record can be used
    // after the local placement is gone.
    EXPECT_EQ(placement.GetMemoryField(kPlacementTagDrill, &record->data, &record->length), 1);
    return record;
}

// A hand-made record with the given tool block.
std::unique_ptr<CNCProjectClass> MakeRecord(const std::string& name, int32_t version, int32_t count,
                                            int32_t size, const std::vector<uint8_t>* tools) {
    // Count and size are written as given and never checked against the tools vector, which lets a
    // test make them disagree. A negative version leaves the version field out, and null tools
    // leave the tool block out.
    auto r = std::make_unique<CNCProjectClass>(0);
    if (version >= 0)
        r->AddIntegerField(kDrillTagVersion, version);
    r->AddIntegerField(kDrillTagToolCount, count);
    r->AddIntegerField(kDrillTagToolSize, size);
    r->AddStringField(kDrillTagFileName, name.c_str());
    if (tools)
        r->AddMemoryField(kDrillTagTools, tools->data(), static_cast<int32_t>(tools->size()));
    r->AddIntegerField(kDrillTagInches, 1);
    r->AddIntegerField(kDrillTagZeroMode, 'L');
    r->AddIntegerField(kDrillTagAbsolute, 1);
    r->AddIntegerField(kDrillTagIntegersX, 2);
    r->AddIntegerField(kDrillTagIntegersY, 2);
    r->AddIntegerField(kDrillTagDecimalsX, 4);
    r->AddIntegerField(kDrillTagDecimalsY, 4);
    return r;
}

// T1 drills one hole, and the G85 line makes one slot with T2, so a full read gives two holes with
// the slot second.
const char* kSmall = "M48\nINCH\nT1C0.02\nT2C0.04\n%\nT1\nX1.0Y1.0\nT2\nX2.0Y1.0G85X3.0Y1.0\nM30\n";

std::unique_ptr<TDrill> ReadRepeat() {
    auto drill = MakeDrill(kRepeat, {3, 3, 'L', 1});
    EXPECT_TRUE(ReadDrill(*drill, false));
    return drill;
}

TEST(DrillRecord, SaveAndLoadGiveTheSameHolesAndTools) {
    auto drill = ReadRepeat();
    drill->MirrorY = 1; // stored as it is, not applied to the holes already read
    drill->Countersink = 1;
    // User settings in the embedded tool and a working hole count.
    auto* t = static_cast<DRILL_TOOL_INFO*>(drill->Tools->GetDataPtr(static_cast<int32_t>(0)));
    auto* toolBytes = reinterpret_cast<uint8_t*>(&t->tool);
    // Neighbouring bytes differ, so a shifted copy would show. The pattern also holds zeros of its
    // own: i = 73 gives 512, which is 0 as a byte and falls inside the comment. The memcmp below
    // thus also requires the bytes behind that NUL to survive at the current record size.
    for (int i = 0; i < kMainToolRecordSize; ++i)
        toolBytes[i] = static_cast<uint8_t>(i * 7 + 1);
    // The comment takes 256 bytes from offset 40 of the tool and the short text 16 bytes from
    // offset 328; these two lines end each of them in its last byte.
    toolBytes[40 + 255] = 0; // the comment ends inside its field
    toolBytes[328 + 15] = 0;
    // A working count belongs to the session: it goes into the saved total, but the loaded tools
    // are expected to start at 0 again.
    t->count = 40;
    auto record = RecordOf(*drill);
    EXPECT_EQ(record->GetIntegerField(kDrillTagHoleCount, -1), 44);

    Loaded load(drill->FileName, ReadBytes(kRepeat));
    std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
    ASSERT_NE(back, nullptr);
    // The restored layer must point at the extracted copy, not at the path it was saved under.
    EXPECT_STREQ(back->FileName, load.extracted.c_str());
    EXPECT_EQ(back->Countersink, 1);
    EXPECT_EQ(back->MirrorY, 1);
    EXPECT_EQ(back->Integers[0], 3);
    EXPECT_EQ(back->ZeroMode, 'L');
    const auto a = ToolsOf(*drill);
    const auto b = ToolsOf(*back);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].count, 0);
        DRILL_TOOL_INFO expected = a[i];
        expected.count = 0;
        // The whole struct is compared as bytes, so padding must match as well as the named
        // fields; only count is levelled first.
        EXPECT_EQ(std::memcmp(&expected, &b[i], sizeof expected), 0) << i;
    }
    // Mirrored Y this time: the same holes with Y negated.
    const auto ha = HolesOf(*drill);
    const auto hb = HolesOf(*back);
    ASSERT_EQ(ha.size(), hb.size());
    for (size_t i = 0; i < ha.size(); ++i) {
        EXPECT_NEAR(hb[i].EndX, ha[i].EndX, kEps);
        EXPECT_NEAR(hb[i].EndY, -ha[i].EndY, kEps);
        EXPECT_EQ(hb[i].Tool, ha[i].Tool);
    }
}

TEST(DrillRecord, UserDiameterBeatsTheHeader) {
    TempDir dir;
    const std::string path = dir.Write("small.drl", kSmall);
    auto drill = MakeDrill(path, {});
    ASSERT_TRUE(ReadDrill(*drill, false));
    // The 64-bit argument looks up by key, while the 32-bit one used in the round trip test goes
    // by position. Key 2 is tool 1 here: the new 0.0355 is expected in the first hole, which T1
    // drills, and T2 keeps its 0.04.
    auto* t = static_cast<DRILL_TOOL_INFO*>(drill->Tools->GetDataPtr(static_cast<uint64_t>(2)));
    ASSERT_NE(t, nullptr);
    t->diameter = 0.0355;
    auto record = RecordOf(*drill);
    Loaded load(path, kSmall);
    std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
    ASSERT_NE(back, nullptr);
    const auto holes = HolesOf(*back);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_NEAR(holes[0].Diameter, 0.0355, kEps);
    EXPECT_NEAR(holes[1].Diameter, 0.04, kEps);
    EXPECT_EQ(holes[1].Slot, 1);
}

// Tools that only the report defined come back from the tool block; the
// report itself is not read again.
TEST(DrillRecord, TheReportIsNotReadOnLoad) {
    TempDir dir;
    const std::string report = dir.Write("r.txt", "NC Drill Setup\nFormat: 2.4 inch\nT1 0.05\n");
    const std::string path = dir.Write("d.drl", "M48\nINCH\n%\nT1\nX1.0Y1.0\nM30\n");
    auto drill = MakeDrill(path, {});
    // The report name has to be set before AutoProcess, because the drill header gives T1 no
    // diameter and only the report does.
    std::strcpy(drill->InfoFileName, report.c_str());
    ASSERT_TRUE(drill->AutoProcess());
    auto record = RecordOf(*drill);
    // The report changes after the record is taken. A load that read it again would give 0.07
    // instead of the saved 0.05.
    dir.Write("r.txt", "NC Drill Setup\nFormat: 2.4 inch\nT1 0.07\n");
    Loaded load(path, ReadBytes(path));
    std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(HolesOf(*back)[0].Diameter, 0.05, kEps);
    EXPECT_STREQ(back->InfoFileName, report.c_str()) << "kept for the next save";
}

std::vector<uint8_t> OldTool(int size, double diameter, int32_t number, const char* text) {
    // Bytes that are not set below stay 0xEE, so filler that an import wrongly carries over is
    // easy to see. The size must be at least 148, as the last integer ends there, and the text
    // must be shorter than 128 characters to keep its NUL.
    std::vector<uint8_t> r(static_cast<size_t>(size), 0xEE);
    uint64_t bits;
    std::memcpy(&bits, &diameter, 8);
    // The double is written as two little-endian halves, low half first, which gives the file's
    // byte order on any host.
    PutLE32(r.data(), static_cast<uint32_t>(bits));
    PutLE32(r.data() + 4, static_cast<uint32_t>(bits >> 32));
    PutLE32(r.data() + 8, static_cast<uint32_t>(number));
    std::memset(r.data() + 12, 0, 128);
    std::memcpy(r.data() + 12, text, std::strlen(text));
    PutLE32(r.data() + 140, 5);
    PutLE32(r.data() + 144, 9);
    return r;
}

TEST(DrillRecord, OlderToolRecordSizes) {
    TempDir dir;
    const std::string path = dir.Write("small.drl", kSmall);
    Loaded load(path, kSmall);
    // 152 bytes: only diameter, number, text and the two ints at 140 and 144.
    {
        const auto tool = OldTool(152, 0.03, 1, "T1C0.03");
        auto record = MakeRecord(path, 3, 1, 152, &tool);
        std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
        ASSERT_NE(back, nullptr);
        const auto tools = ToolsOf(*back);
        // The record holds only tool 1 but the file's header defines two, so the result is a
        // merge: tool 1 takes the stored 0.03 over the header's 0.02, and tool 2 is added from the
        // header.
        ASSERT_EQ(tools.size(), 2u);
        EXPECT_NEAR(tools[0].diameter, 0.03, kEps);
        EXPECT_STREQ(tools[0].text, "T1C0.03");
        EXPECT_EQ(tools[0].reserved, 5);
        // The stored 9 stays as it is, although T1 drills just one hole in this file.
        EXPECT_EQ(tools[0].count, 9);
        for (uint8_t b : tools[0].padding)
            EXPECT_EQ(b, 0);
        // A 152-byte record ends where the embedded tool begins, so the whole tool must be zeroed
        // rather than filled from bytes past the record.
        for (int i = 0; i < kMainToolRecordSize; ++i)
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(&tools[0].tool)[i], 0);
        EXPECT_NEAR(tools[1].diameter, 0.04, kEps) << "tool 2 comes from the header";
    }
    // 504 bytes and above: the first 504 bytes; texts up to their NUL or cut;
    // 148-151 and 460-463 zero; records at the stored stride.
    for (const int size : {504, 508}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> block;
        // The second record tests the stride. At size 508 it starts at byte 508, and a reader
        // stepping by 504 would take four filler bytes as the start of its diameter. That is why
        // the checks below look at tools[1].
        for (int32_t n : {1, 2}) {
            auto tool = OldTool(size, 0.01 * n, n, "T");
            // Comment "ab" then junk; the short text without any NUL.
            tool[192] = 'a';
            tool[193] = 'b';
            tool[194] = 0;
            block.insert(block.end(), tool.begin(), tool.end());
        }
        auto record = MakeRecord(path, 3, 2, size, &block);
        std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
        ASSERT_NE(back, nullptr);
        const auto tools = ToolsOf(*back);
        ASSERT_EQ(tools.size(), 2u);
        EXPECT_NEAR(tools[1].diameter, 0.02, kEps);
        EXPECT_EQ(tools[1].number, 2);
        const auto* t = reinterpret_cast<const uint8_t*>(&tools[1].tool); // offset 152
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 40)), "ab");
        // The NUL sits at offset 42 of the tool. Offset 52 held 0xEE in the record and must come
        // back as 0, while the byte just before the comment, at 39, passes through unchanged.
        EXPECT_EQ(t[42 + 10], 0) << "nothing behind the comment's NUL";
        EXPECT_EQ(t[39], 0xEE);
        // All 16 bytes of the short text were 0xEE without a NUL, so 15 are kept and the last
        // becomes the terminator.
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(t + 328)), 15u) << "short text cut";
        // Offsets here count from the embedded tool, which starts at record byte 152: 308 to 311
        // are record bytes 460 to 463.
        for (int i = 308; i < 312; ++i)
            EXPECT_EQ(t[i], 0) << i;
        // These are record bytes 504 to 511. At size 508 the first four exist in the file as
        // filler and must still be dropped.
        for (int i = 352; i < 360; ++i)
            EXPECT_EQ(t[i], 0) << "no ids in the old record";
        for (uint8_t b : tools[1].padding)
            EXPECT_EQ(b, 0);
    }
    // A text field without a NUL is cut at its field size.
    {
        auto tool = OldTool(512, 0.03, 1, "");
        // Filling all 128 bytes removes the NUL that OldTool wrote, so the import has to give up
        // the last character: 127 remain.
        std::memset(tool.data() + 12, 'x', 128);
        auto record = MakeRecord(path, 3, 1, 512, &tool);
        std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::strlen(ToolsOf(*back)[0].text), 127u);
    }
    // Any other size restores no tool: the header's own tools are used.
    {
        const auto tool = OldTool(300, 0.03, 1, "T1");
        auto record = MakeRecord(path, 3, 1, 300, &tool);
        std::unique_ptr<TDrill> back(ImportDrill(record.get(), &load.map));
        ASSERT_NE(back, nullptr);
        // 0.02 is the header's value; 0.03 here would mean that the 300-byte record had been used.
        EXPECT_NEAR(ToolsOf(*back)[0].diameter, 0.02, kEps);
    }
}

TEST(DrillRecord, RefusedRecords) {
    TempDir dir;
    const std::string path = dir.Write("small.drl", kSmall);
    Loaded load(path, kSmall);
    const auto tool = OldTool(512, 0.03, 1, "T1");
    struct Case {
        const char* name;
        std::unique_ptr<CNCProjectClass> record;
    };
    std::vector<Case> cases;
    // Each case spoils one thing in a record that otherwise loads, so a null result can be put
    // down to that one thing. Here the count promises a tool that has no block.
    cases.push_back({"no tool block for one tool", MakeRecord(path, 3, 1, 512, nullptr)});
    cases.push_back({"version 2", MakeRecord(path, 2, 1, 512, &tool)});
    cases.push_back({"no version", MakeRecord(path, -1, 1, 512, &tool)});
    // 0x10000000 x 512 is 2^37, which wraps to 0 in 32 bits. A product taken in 32 bits would then
    // pass as shorter than the block.
    cases.push_back({"count x size beyond 32 bits", MakeRecord(path, 3, 0x10000000, 512, &tool)});
    // Two tools of 512 bytes need 1024, but the block holds 512.
    cases.push_back({"block shorter than count x size", MakeRecord(path, 3, 2, 512, &tool)});
    cases.push_back({"negative count", MakeRecord(path, 3, -1, 512, &tool)});
    cases.push_back({"negative size", MakeRecord(path, 3, 1, -512, &tool)});
    cases.push_back({"name not in the file map", MakeRecord(path + "x", 3, 1, 512, &tool)});
    // The stored name must match the map exactly, even where only the case of the letters differs.
    cases.push_back(
        {"name differs in case", MakeRecord(dir.Path() + "/SMALL.drl", 3, 1, 512, &tool)});
    cases.push_back(
        {"name over 260 characters", MakeRecord(std::string(300, 'n'), 3, 1, 512, &tool)});
    cases.push_back({"no file name", MakeRecord("", 3, 1, 512, &tool)});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImportDrill(c.record.get(), &load.map), nullptr);
    }
    // A stored diameter no drill file could give: the layer's holes and
    // extents would take it, so the record is refused. The widest drill a
    // file may give still reads.
    for (const double d :
         {-0.03, 0.0, -4.75845e282, 10.001, 1e300, std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        // NaN compares false with everything, so a test of the form d <= 0 or d > limit would let
        // it through; the range check has to reject it too. 10.001 stands close to the upper
        // limit, the huge values far beyond it.
        SCOPED_TRACE(d);
        const auto bad = OldTool(512, d, 1, "T1");
        // The temporary record lives until the end of the full expression, so the raw pointer
        // stays valid during the call.
        EXPECT_EQ(ImportDrill(MakeRecord(path, 3, 1, 512, &bad).get(), &load.map), nullptr);
    }
    {
        const auto widest = OldTool(512, kDrillMaxDiameter, 1, "T1");
        std::unique_ptr<TDrill> back(
            ImportDrill(MakeRecord(path, 3, 1, 512, &widest).get(), &load.map));
        ASSERT_NE(back, nullptr);
        // The limit itself is allowed, and the comparison is exact because the stored diameter
        // should reach the hole without any rounding.
        EXPECT_EQ(HolesOf(*back)[0].Diameter, kDrillMaxDiameter);
    }
    // A layer without tools (every hole deleted) is saved without a tool
    // block; its own record reads back.
    {
        // Zero tools without a block is valid, unlike the first case above, where one tool was
        // promised. The tools then have to come from the drill file.
        auto none = MakeRecord(path, 3, 0, 512, nullptr);
        std::unique_ptr<TDrill> read(ImportDrill(none.get(), &load.map));
        EXPECT_NE(read, nullptr);
    }
    EXPECT_EQ(ImportDrill(nullptr, &load.map), nullptr);
    EXPECT_EQ(ImportDrill(MakeRecord(path, 3, 1, 512, &tool).get(), nullptr), nullptr);

    // An extracted file that is gone, and a file that does not end its program.
    {
        Loaded gone(path, kSmall);
        // The map entry is still there, so the name is found and it is the missing file that makes
        // the load fail.
        unlink(gone.extracted.c_str());
        auto record = MakeRecord(path, 3, 1, 512, &tool);
        EXPECT_EQ(ImportDrill(record.get(), &gone.map), nullptr);
    }
    {
        // The text has no M30 at its end; a program that stops short is refused rather than loaded
        // with the holes read so far.
        Loaded open(path, "M48\nINCH\n%\nT1\nX1.0Y1.0\n");
        auto record = MakeRecord(path, 3, 1, 512, &tool);
        EXPECT_EQ(ImportDrill(record.get(), &open.map), nullptr);
    }
    // Digit counts from the record are clamped. The first field of a tag
    // wins, so the overlong counts go in front of the record.
    {
        auto record = MakeRecord(path, 3, 1, 512, &tool);
        CNCProjectClass front(0);
        front.AddIntegerField(kDrillTagIntegersX, 1000);
        front.AddIntegerField(kDrillTagDecimalsY, -1000);
        std::vector<uint8_t> bytes(front.data, front.data + front.length);
        bytes.insert(bytes.end(), record->data, record->data + record->length);
        CNCProjectClass combined(0);
        // A container's data is simply its fields one after another, so joining the bytes of two
        // containers gives a valid third one. It gets its own copy of the block because the vector
        // keeps ownership of its bytes.
        combined.data = static_cast<uint8_t*>(
            CopyMemoryBlock(bytes.data(), static_cast<int32_t>(bytes.size())));
        combined.length = static_cast<uint32_t>(bytes.size());
        std::unique_ptr<TDrill> back(ImportDrill(&combined, &load.map));
        ASSERT_NE(back, nullptr);
        // The X integer count of 1000 comes down to 14, and the Y decimal count of -1000 comes up
        // to 0.
        EXPECT_EQ(back->Integers[0], 14);
        EXPECT_EQ(back->Decimals[1], 0);
    }
}

TEST(DrillRecord, ExportWritesTheFieldsInOrder) {
    TempDir dir;
    const std::string path = dir.Write("small.drl", kSmall);
    auto drill = MakeDrill(path, {});
    ASSERT_TRUE(ReadDrill(*drill, false));
    auto record = RecordOf(*drill);
    std::vector<uint32_t> tags;
    // Walks the record field by field until the type is 0. The top four bits of a tag give its
    // kind: 2 is a string, 4 a memory block, 7 a double, and the rest are read as integers. A
    // memory block is handed out as an allocation, so it is freed at once.
    for (uint32_t t; (t = record->GetFirstBlockType()) != 0;) {
        tags.push_back(t);
        char buf[300];
        uint8_t* out = nullptr;
        uint32_t n = 0;
        if ((t >> 28) == 2)
            record->GetStringField(t, buf, sizeof buf);
        else if ((t >> 28) == 4 && record->GetMemoryField(t, &out, &n))
            __farfree_Ex1(&out);
        else if ((t >> 28) == 7)
            record->GetDoubleField(t, 0);
        else
            record->GetIntegerField(t, 0);
        record->Skip();
    }
    const std::vector<uint32_t> expected = {
        kDrillTagMirrorX,     kDrillTagMirrorY,   kDrillTagReservedA, kDrillTagReservedB,
        kDrillTagVersion,     kDrillTagToolCount, kDrillTagToolSize,  kDrillTagFileName,
        kDrillTagCountersink, kDrillTagTools,     kDrillTagHoleCount, kDrillTagInches,
        kDrillTagZeroMode,    kDrillTagAbsolute,  kDrillTagIntegersX, kDrillTagIntegersY,
        kDrillTagDecimalsX,   kDrillTagDecimalsY};
    // The order is part of the format under test, so a field added to or moved in Export must be
    // changed in this list too.
    EXPECT_EQ(tags, expected);

    // The tool image: offsets of the record, hole count 0.
    record->startOffset = 0;
    uint8_t* block = nullptr;
    uint32_t n = 0;
    // This lookup needs startOffset set back to 0, since the walk above has moved past the tool
    // block.
    ASSERT_EQ(record->GetMemoryField(kDrillTagTools, &block, &n), 1);
    // Two tools at the current size of 512 bytes. The checks below read the second one, which
    // starts at byte 512, with its number 8 bytes in and its text 12 bytes in.
    ASSERT_EQ(n, 1024u);
    double d;
    std::memcpy(&d, block + 512, 8);
    EXPECT_EQ(d, 0.04);
    EXPECT_EQ(GetLE32(block + 512 + 8), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 512 + 12), "T2C0.04");
    __farfree_Ex1(&block);

    // No tools: no tool block, and the record cannot be restored.
    TDrill empty(path.c_str(), 0);
    // A layer that has read nothing still exports with true, while a null container gives false.
    CNCProjectClass placement(0);
    EXPECT_TRUE(empty.Export(&placement));
    EXPECT_FALSE(empty.Export(nullptr));
}

} // namespace
