// The top level of project files: the atomic save, the switches, the load
// status and its messages.

#include <cerrno>
#include <cstring>

#include "settings/SettingsGlobals.h"
#include "project/CNCProjectClass.h"
#include "project/ProjectParameters.h"
#include "tests/project/ProjectFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

// Builds a field by hand, so these tests check the reader against bytes that the project writer
// did not make. The length includes the header: a 4-byte body gives 12, and an empty one gives 8.
std::string Field(uint32_t tag, const std::string& body) {
    std::string out(8, '\0');
    const uint32_t len = static_cast<uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>(tag >> (8 * i));
        out[4 + i] = static_cast<char>(len >> (8 * i));
    }
    return out + body;
}

std::string Int(uint32_t tag, int32_t v) {
    std::string b(4, '\0');
    // The value is made unsigned before shifting, so a negative number is written as its plain
    // two's complement bytes.
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return Field(tag, b);
}

// A parameter block with its description and version.
std::string Parameters(const std::string& extra = {}, int version = 1, bool description = true) {
    std::string body;
    if (description)
        body += Field(kTagDescription, std::string("Meridal v0 (project ver.1)") + '\0');
    // A negative version leaves the field out altogether, which differs from writing a version the
    // reader refuses.
    if (version >= 0)
        body += Int(kTagFileVersion, version);
    return Field(kTagParameters, body + extra);
}

// One embedded source file: what makes a file a project.
std::string Source(const char* name = "a.gbr") {
    CNCProjectClass bytes(0);
    // The 10 is the length of the text without its closing null. The packing is left to the
    // project class, as a hand-written compressed body would be hard to keep right.
    bytes.AddZipField(0x30000001, "G04*\nM02*\n", 10);
    // The body is two nested fields, the file name with its closing null and then the packed
    // bytes. The reader needs both: a section with the name alone is refused as number 6 in the
    // load status cases.
    return Field(kTagSourceFile,
                 Field(0x20000001, std::string(name) + '\0') +
                     std::string(reinterpret_cast<const char*>(bytes.data), bytes.length));
}

// The seven job switches a save ends with, at their usual values.
std::string Switches() {
    return Int(kTagFullRubout, 1) + Int(kTagMechanicalRubout, 1) + Int(kTagExcludeRubout, 0) +
           Int(kTagRuboutPolarity, 1) + Int(kTagSpotDrill, 0) + Int(kTagCutDrillEnabled, 0) +
           Int(kTagCuttingDirection, 1);
}

class ProjectSave : public ProjectFixture {};

// The false result means that nothing was placed on the desk, not that writing failed: the file is
// complete and no box appears.
TEST_F(ProjectSave, EmptyDeskWritesParametersTablesAndSwitchesButReportsFalse) {
    const std::string path = Path("empty.MDJ");
    EXPECT_FALSE(SaveProject_Ex2(path.c_str(), false));
    const auto fields = WalkFields(FilesSandbox::Read(path));
    ASSERT_GE(fields.size(), 8u);
    EXPECT_EQ(fields.front().tag, kTagParameters);
    const uint32_t switches[] = {kTagFullRubout,     kTagMechanicalRubout, kTagExcludeRubout,
                                 kTagRuboutPolarity, kTagSpotDrill,        kTagCutDrillEnabled,
                                 kTagCuttingDirection};
    // Counted from the end, since the number of tables before the switches is not fixed here. With
    // 10 fields, the switches would be fields 3 to 9.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(fields[fields.size() - 7 + i].tag, switches[i]) << i;
    bool drillTable = false, jobTools = false;
    for (const auto& f : fields) {
        drillTable |= f.tag == kTagDrillToolTable;
        jobTools |= f.tag == kTagJobTools;
    }
    EXPECT_TRUE(drillTable);
    EXPECT_TRUE(jobTools);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ProjectSave, FailedRenameLeavesTheOldFileByteIdentical) {
    // The length is passed because the text holds a null byte, at which a plain C string would
    // stop: 17 characters and 3 bytes make 20.
    const std::string path = Write("old.MDJ", std::string("old project bytes\0\1\2", 20));
    const std::string before = FilesSandbox::Read(path);
    // Fails like the system call, with -1 and errno set. The rename is the step that replaces the
    // old project, so a failure here must leave the old bytes alone.
    GetProjectHooks().rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(SaveProject_Ex2(path.c_str(), false));
    EXPECT_EQ(FilesSandbox::Read(path), before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Meridal -> Write error!");
    EXPECT_NE(boxes[0].text.find(path), std::string::npos);
    EXPECT_NE(boxes[0].text.find("rename"), std::string::npos);
    // No temporary file is left beside the project.
    FIND_FILE_INFO info;
    int entries = 0;
    const std::string pattern = sandbox.Root() + "/*";
    intptr_t h = __FindFirstFile(pattern.c_str(), &info);
    // Counts names beginning with .~, the temporary files of a save. The project itself is in the
    // same folder and does not count.
    for (bool more = h != -1; more; more = __FindNextFile(h, &info))
        entries += std::strncmp(info.cFileName, ".~", 2) == 0;
    if (h != -1)
        __FindClose(h);
    EXPECT_EQ(entries, 0);
}

// Here the save fails before there is anything to rename, so the box must name the create step
// instead.
TEST_F(ProjectSave, ASaveIntoAMissingFolderNamesFileAndReason) {
    const std::string path = Path("no/such/folder/p.MDJ");
    EXPECT_FALSE(SaveProject_Ex2(path.c_str(), false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(path), std::string::npos);
    EXPECT_NE(boxes[0].text.find("create"), std::string::npos);
}

// The extra switch follows the usual seven, so its tag occurs twice in the file and the later
// value has to win. For full rubout only 2 means off; 0 and 5 both switch it on. The mechanical
// switch is the one here that an import leaves alone.
TEST_F(ProjectSave, SwitchesFollowTheirRulesWhenOpeningAndImporting) {
    struct Case {
        const char* name;
        std::string extra;
        bool import;
        bool fullRubout;
        int32_t direction;
        bool mechanical;
        bool drillEnabled;
    };
    const Case cases[] = {
        {"full rubout 2 switches off", Int(kTagFullRubout, 2), false, false, 1, true, false},
        {"full rubout 0 switches on", Int(kTagFullRubout, 0), false, true, 1, true, false},
        {"full rubout 5 switches on", Int(kTagFullRubout, 5), false, true, 1, true, false},
        {"direction 0 reads as 1", Int(kTagCuttingDirection, 0), false, true, 1, true, false},
        {"direction 3 reads as 1", Int(kTagCuttingDirection, 3), false, true, 1, true, false},
        {"direction 2 stays", Int(kTagCuttingDirection, 2), false, true, 2, true, false},
        {"MRO applies when opening", Int(kTagMechanicalRubout, 0), false, true, 1, false, false},
        {"MRO stays when importing", Int(kTagMechanicalRubout, 0), true, true, 1, true, false},
        {"import takes full rubout", Int(kTagFullRubout, 2), true, false, 1, true, false},
        {"import takes DrillEnabled", Int(kTagCutDrillEnabled, 1), true, true, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, since the load before may have changed them and the import
        // cases depend on the value already in force.
        fProcessFullRubout = true;
        fUseMechanicalRuboutRegions = true;
        fCutDrillHelperEnabled = false;
        ContourDirectionMode = 1;
        const std::string path =
            Write("switch.MDJ", Parameters() + Source() + Switches() + c.extra);
        EXPECT_TRUE(LoadProject_Ex3(path.c_str(), c.import));
        EXPECT_EQ(ProjectLoadStatus, kLoadOk);
        EXPECT_EQ(fProcessFullRubout, c.fullRubout);
        EXPECT_EQ(ContourDirectionMode, c.direction);
        EXPECT_EQ(fUseMechanicalRuboutRegions, c.mechanical);
        EXPECT_EQ(fCutDrillHelperEnabled, c.drillEnabled);
    }
}

TEST_F(ProjectSave, LoadStatusMessagesNameTheFileAndTheSection) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t status;
        int32_t section;
        std::string text;
    };
    // The cuts are chosen by field size. Writing 7 over the low length byte makes a field shorter
    // than its own header. A switch has 12 bytes, so 5 end inside the header and 10 inside the
    // value. Damage in the first block is reported as 7, in a later field as 15. Sections count
    // from 1: after parameters and one source, the missing switches would start section 3.
    const Case cases[] = {
        {"missing file", {}, kLoadFileUnreadable, 0, "Not Found!"},
        {"parameters without description", Parameters({}, 1, false), kLoadSectionFailed, 8,
         "Parameter block rejected (#0008)"},
        {"project version 2", Parameters({}, 2), kLoadSectionFailed, 8,
         "Parameter block rejected (#0008)"},
        {"first field length 7", Field(kTagParameters, "").replace(4, 1, "\7"), kLoadSectionFailed,
         7, "Parameter section unreadable (#0007)"},
        {"cut inside a field header", Parameters() + Int(kTagFullRubout, 2).substr(0, 5),
         kLoadSectionFailed, 15, "Damaged field header (#0015)"},
        {"parameter block cut short", Parameters().substr(0, 20), kLoadSectionFailed, 7,
         "Parameter section unreadable (#0007)"},
        {"switch cut short", Parameters() + Int(kTagFullRubout, 2).substr(0, 10),
         kLoadSectionFailed, 15, "(#0015)"},
        {"source file without its bytes",
         Parameters() + Field(kTagSourceFile, Field(0x20000001, std::string("a.gbr") + '\0')),
         kLoadSectionFailed, 6, "Source file could not be extracted (#0006)"},
        {"an empty file", std::string(), kLoadSectionFailed, 17,
         "The file holds no Meridal project (#0017), section 1 at byte 0"},
        {"a parameter block alone", Parameters(), kLoadSectionFailed, 17,
         "The file holds no Meridal project (#0017), section 2 at byte " +
             std::to_string(Parameters().size()) + ": no placement, group or source file"},
        {"ends before its switches", Parameters() + Source(), kLoadSectionFailed, 16,
         "The file ends short (#0016), section 3 at byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const std::string path = c.status == kLoadFileUnreadable ? Path("absent.MDJ")
                                                                  : Write("case.MDJ", c.bytes);
        EXPECT_FALSE(LoadProject(path.c_str(), path.c_str(), false, true));
        EXPECT_EQ(ProjectLoadStatus, c.status);
        // A file that cannot be read has no section to blame, so the section number is compared
        // only for section failures.
        if (c.status == kLoadSectionFailed) {
            EXPECT_EQ(ProjectLoadSection, c.section);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Meridal -> Error!");
        EXPECT_NE(boxes[0].text.find(c.text), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(path), std::string::npos) << boxes[0].text;
    }
}

// A missing version is accepted, while a version of 2 is refused in the load status cases.
TEST_F(ProjectSave, AParameterBlockWithoutVersionIsAccepted) {
    const std::string path = Write("nover.MDJ", Parameters({}, -1) + Source() + Switches());
    boxes.clear();
    EXPECT_TRUE(LoadProject(path.c_str(), path.c_str(), false, true));
    EXPECT_EQ(ProjectLoadStatus, kLoadOk);
    EXPECT_TRUE(boxes.empty());
}

// A section carries its length: one of a kind the reader does not know is
// skipped and named, and what follows it is read.
TEST_F(ProjectSave, AnUnknownTopLevelSectionIsSkippedAndNamed) {
    // The two known sections come first, so the unknown one is section 3 and starts at the size of
    // this string. Its 8 bytes of header and 8 of body give the 16 bytes named in the warning.
    const std::string head = Parameters() + Source();
    const std::string path = Write("unknown.MDJ", head + Field(0x12345678, std::string(8, '\0')) +
                                                      Switches() + Int(kTagFullRubout, 2));
    fProcessFullRubout = true;
    boxes.clear();
    EXPECT_TRUE(LoadProject(path.c_str(), path.c_str(), false, true));
    EXPECT_EQ(ProjectLoadStatus, kLoadOk);
    // The usual switches carry 1 and only the last field carries 2, so false here shows that
    // reading went on to the end of the file.
    EXPECT_FALSE(fProcessFullRubout) << "behind the unknown section: read";
    // The load succeeds, yet one box still appears: a warning, not an error, so that the user
    // learns what was left out.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Meridal -> Warning!");
    EXPECT_NE(boxes[0].text.find(path), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("section 3 at byte " + std::to_string(head.size()) +
                                 ": unknown tag 0x12345678 (16 bytes) skipped"),
              std::string::npos)
        << boxes[0].text;
}

} // namespace
