// Placement (pick-and-place) lists on the desk: the common loader places one
// beside the copper in the board's group, and a project keeps it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/PickAndPlace.h"
#include "project/ObjectLoader.h"
#include "tests/project/DeskFixture.h"

using namespace meridal;
using namespace meridal::test;

namespace {

// Runs component lists through the common importer and checks where they land on the desk, what
// the user is told and what survives a project file. Each test writes its list to disk, passes the
// path as the last argument of ImportGerberCAM350, then looks at the desk through ListPlacement
// and at the boxes caught in messages. The expected numbers come from the two rows here: centres
// at (100, 200) and (300, 400), one on each side of the board.
const char* const kList = "Designator,Footprint,X,Y,Layer,Rotation,Comment\n"
                          "R1,0805,100,200,T,90,10k\n"
                          "C1,0603,300,400,B,0,100n\n";

class PlacementList : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        // Runs before the copy below is taken, so anything it sets in the loader hooks is part of
        // what TearDown puts back.
        InstallPickAndPlaceHooks();
        saved_ = ObjectLoaderHooks();
        // The lambda captures nothing, which is why messages has to be static. Caption and text
        // are joined with a bar so that one comparison checks both.
        ObjectLoaderHooks().MessageBox = [](const char* text, const char* caption, uint32_t) {
            messages.push_back(std::string(caption) + "|" + text);
            return kIdOk;
        };
        // Static, so entries of an earlier test would otherwise still be here.
        messages.clear();
    }
    void TearDown() override {
        ObjectLoaderHooks() = saved_;
        DeskFixture::TearDown();
    }
    // Returns the first placement whose content carries a list, or null when there is none. The
    // pointer is into the desk, so it has to be fetched again after the desk is emptied.
    CNCObj* ListPlacement() const {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->PNP)
                return lpCNCObjs[i];
        return nullptr;
    }
    static inline std::vector<std::string> messages;
    OBJECT_LOADER_HOOKS saved_;
};

TEST_F(PlacementList, LoaderGroupsTheListWithTheCopperAtItsOrigin) {
    const std::string top = Write("board.gtl", TinyGerber(0.05));
    const std::string list = Write("board.csv", kList);
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   list.c_str()));
    ASSERT_EQ(cncObjs_Items, 2);
    EXPECT_EQ(GetArrayGroupCount(), 1);
    CNCObj* copper = lpCNCObjs[0];
    CNCObj* parts = ListPlacement();
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(parts->ObjectType, 20);
    // The list takes the copper's side as a whole, although its row C1 is on the bottom.
    EXPECT_EQ(parts->Layer, 0);
    EXPECT_EQ(parts->GroupLevel, copper->GroupLevel);
    // The parts sit on the copper's frame: same position, same layer origin.
    EXPECT_DOUBLE_EQ(parts->PosX, copper->PosX);
    EXPECT_DOUBLE_EQ(parts->PosY, copper->PosY);
    EXPECT_DOUBLE_EQ(parts->Content->Vector1->OffsetX, copper->Content->Vector1->OffsetX);
    EXPECT_DOUBLE_EQ(parts->Content->Vector1->OffsetY, copper->Content->Vector1->OffsetY);
    EXPECT_STREQ(parts->Content->FileName, list.c_str());
    EXPECT_TRUE(messages.empty());
}

// With no copper to follow, the origin comes from the rows: the smaller X of 100 and 300 gives
// -100, the larger Y of 200 and 400 gives 400. A single placement forms no array group.
TEST_F(PlacementList, ListAloneSitsOnItsOwnExtent) {
    const std::string list = Write("alone.csv", kList);
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   list.c_str()));
    CNCObj* parts = ListPlacement();
    ASSERT_NE(parts, nullptr);
    // -min X and max Y of the centres, in dots.
    EXPECT_DOUBLE_EQ(parts->Content->Vector1->OffsetX, -100.0);
    EXPECT_DOUBLE_EQ(parts->Content->Vector1->OffsetY, 400.0);
    EXPECT_EQ(GetArrayGroupCount(), 0);
}

// The header names the needed columns in a form the reader does not accept. The import still
// succeeds, because the copper loads without the list.
TEST_F(PlacementList, ListWithoutComponentsIsReportedAndLeftOut) {
    const std::string top = Write("board.gtl", TinyGerber(0.05));
    const std::string list = Write("board.xy", "# RefDes, Description, Value, X, Y, rotation, "
                                               "top/bottom\nJ2,a,b,1501.00,375.00,180,top\n");
    ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   list.c_str()));
    EXPECT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(ListPlacement(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string(kCaptionInvalidPNP) + "|" + list +
                               "\nno components (no CSV header with designator, X, Y, layer "
                               "and rotation, and not the sectioned format)");
}

// The import's boxes carry the reader's line: a row cut by a long field is
// kept and the user told where; a position no board holds refuses the list.
TEST_F(PlacementList, TheListsMessagesNameTheirLine) {
    const std::string kept =
        Write("kept.csv", std::string(kList) + "R9,0805,1,1,T,0," + std::string(300, 'c') + "\n");
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                   kept.c_str()));
    ASSERT_NE(ListPlacement(), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string(kCaptionReadWarning) + "|" + kept +
                               "\nline 4: column 7 holds 255 characters or more: the rest of the "
                               "row is left out");
    // Cleared so that the count of one below belongs to the second import alone.
    messages.clear();
    // The digits now stand in the X column; the message quotes only the first of them.
    const std::string refused =
        Write("refused.csv", std::string(kList) + "R9,0805," + std::string(255, '9') + ",1,T,0\n");
    ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, 0, nullptr, 0, nullptr, refused.c_str());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string(kCaptionInvalidPNP) + "|" + refused +
                               "\nline 4: the position '9999999999999999999999999999999999999999' "
                               "lies more than 2 m from the origin");
}

TEST_F(PlacementList, ProjectKeepsTheListAndItsMirror) {
    const std::string list = Write("kept.csv", kList);
    // Passes 2 where the other imports pass 0; the reloaded list must then have MirrorY set to 1.
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, 0, nullptr, 2, nullptr,
                                   list.c_str()));
    CNCObj* before = ListPlacement();
    ASSERT_NE(before, nullptr);
    // Copied out as plain values, because before must not be used once the desk is emptied.
    const double posX = before->PosX, posY = before->PosY;
    const double offsetX = before->Content->Vector1->OffsetX;
    const std::string path = Path("kept.MDJ");
    ASSERT_TRUE(SaveProject_Ex2(path.c_str(), false));
    EmptyProjectDesk();
    ASSERT_TRUE(LoadProject_Ex3(path.c_str(), false));
    CNCObj* after = ListPlacement();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->ObjectType, 20);
    EXPECT_NEAR(after->PosX, posX, 1e-6);
    EXPECT_NEAR(after->PosY, posY, 1e-6);
    EXPECT_NEAR(after->Content->Vector1->OffsetX, offsetX, 1e-6);
    const auto* back = after->Content->PNP;
    // Stops the test before the component rows are indexed if the count is wrong.
    ASSERT_EQ(back->Count, 2);
    EXPECT_EQ(back->MirrorY, 1);
    EXPECT_STREQ(back->Components[0].Designator, "R1");
    EXPECT_STREQ(back->Components[1].Comment, "100n");
    // C1's Y of 400 in the file is held as 0.4, and stays positive with the mirror set.
    EXPECT_DOUBLE_EQ(back->Components[1].MY, 0.4); // mirrored in Y, stored as read
    EXPECT_EQ(back->Components[1].Layer, 'B');
}

} // namespace
