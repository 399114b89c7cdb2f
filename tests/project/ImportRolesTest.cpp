// Roles of board files by their names: the built-in rules, the shipped
// "Default.CGIC" that must give the same roles, and the splitting of lists.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "project/ImportRoles.h"
#include "tests/foundation/FilesSandbox.h"

namespace meridal::test {
namespace {

struct NameCase {
    const char* name;
    int role;
};

// What the common board tools write, and what each becomes.
const NameCase kNames[] = {
    {"board.GTL", kRoleTop},
    {"/some/folder/board.gtl", kRoleTop},
    {"board.cmp", kRoleTop},
    {"board-F_Cu.gbr", kRoleTop},
    {"board-F.Cu.gbr", kRoleTop},
    {"board.GBL", kRoleBottom},
    {"board.sol", kRoleBottom},
    {"board-B_Cu.gbr", kRoleBottom},
    {"board-B.Cu.gbr", kRoleBottom},
    {"board.GKO", kRoleMechanical},
    {"board.gm1", kRoleMechanical},
    {"board-Edge_Cuts.gbr", kRoleMechanical},
    {"board-Edge.Cuts.gbr", kRoleMechanical},
    {"board.GTP", kRoleStencilTop},
    {"board-B_Paste.gbr", kRoleStencilBottom},
    {"board.GTO", 12}, // Top Overlay
    {"board-B_SilkS.gbr", 13},
    {"board.GTS", 14}, // Top Solder
    {"board.sts", 15},
    {"board.drl", kRoleDrill},
    {"board.TXT", kRoleDrill},
    {"board.gbr", kRoleNone},
    {"readme.md", kRoleNone},
    {"GTL", kRoleNone}, // no dot: not the ending ".GTL"
};

TEST(ImportRolesTest, NamesOfTheCommonBoardToolsGetTheirRoles) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(RoleFromFileName(c.name, DefaultImportProfile()), c.role) << c.name;
}

// The shipped profile is what a data folder holds after a first start; it must
// give the roles the built-in rules give.
TEST(ImportRolesTest, ShippedDefaultProfileGivesTheBuiltInRoles) {
    const std::string shipped = std::string(TEST_DATA_ROOT) + "/../../resources/defaults/Default.CGIC";
    ImportProfile read;
    ASSERT_TRUE(ReadImportProfile(shipped.c_str(), read));
    for (int list = 0; list < kImportProfileLists; ++list)
        EXPECT_EQ(SplitEndings(read.endings[list]),
                  SplitEndings(DefaultImportProfile().endings[list]))
            << "list " << list;
    for (const NameCase& c : kNames)
        EXPECT_EQ(RoleFromFileName(c.name, read), c.role) << c.name;
}

TEST(ImportRolesTest, ListsSplitAtSemicolonsWithBlanksAndEmptyPiecesDropped) {
    EXPECT_EQ(SplitEndings("GTL; .CMP ;"), (std::vector<std::string>{"GTL", ".CMP"}));
    EXPECT_TRUE(SplitEndings("").empty());
    EXPECT_TRUE(SplitEndings(" ; ;").empty());
    // The first list in code order wins: a name in both the top and the drill
    // list is top copper.
    ImportProfile p;
    p.endings[kRoleDrill] = ".x";
    p.endings[kRoleTop] = ".X";
    EXPECT_EQ(RoleFromFileName("a.x", p), kRoleTop);
}

TEST(ImportRolesTest, InformationSlotsAndNames) {
    EXPECT_EQ(InfoSlotOfRole(7), 0);
    EXPECT_EQ(InfoSlotOfRole(12), 5);
    EXPECT_EQ(InfoSlotOfRole(19), 12);
    EXPECT_EQ(InfoSlotOfRole(18), -1);
    EXPECT_EQ(InfoSlotOfRole(2), -1);
    EXPECT_EQ(RoleName(12), "Top Overlay");
    EXPECT_EQ(RoleName(kRoleBottom), "bottom copper");
    FilesSandbox box;
    ImportProfile p;
    EXPECT_FALSE(ReadImportProfile((box.Root() + "/none.CGIC").c_str(), p));
}

} // namespace
} // namespace meridal::test
