// Whether a placement's drawing covers its background: an opaque picture
// layer does, everything else needs the background erased first, and a
// placement without content has nothing to draw.

#include <gtest/gtest.h>

#include "tests/project/DeskFixture.h"

namespace meridal::test {
namespace {

class EraseBackgroundTest : public DeskFixture {};

TEST_F(EraseBackgroundTest, OnlyAnOpaquePictureLayerCoversItsBackground) {
    CNCObj* picture = AddBitmap(64, 48);
    CNCObj* copper = AddGerber("top.gbr");
    struct Case {
        int32_t flags; // display mode
        bool picture;  // the bitmap placement needs erasing
        bool copper;
    };
    for (const Case& c :
         {Case{0x12000, true, true}, Case{0x12200, false, true}, Case{0x12208, false, false}}) {
        ::DIS.DisplayFlags = c.flags;
        picture->SetDIS(&::DIS);
        copper->SetDIS(&::DIS);
        EXPECT_EQ(picture->NeedEraseBackground(), c.picture) << std::hex << c.flags;
        EXPECT_EQ(copper->NeedEraseBackground(), c.copper) << std::hex << c.flags;
    }
    CNCObj empty;
    CNCObject* content = empty.Content;
    empty.Content = nullptr;
    EXPECT_FALSE(empty.NeedEraseBackground()) << "nothing to draw";
    empty.Content = content;
}

} // namespace
} // namespace meridal::test
