// Whether a placement's drawing covers its background: a layer drawn as an
// opaque picture does, everything else needs the background erased first,
// and a placement without content has nothing to draw.

#include <gtest/gtest.h>

#include "tests/project/DeskFixture.h"

namespace meridal::test {
namespace {

class EraseBackgroundTest : public DeskFixture {};

TEST_F(EraseBackgroundTest, OnlyAnOpaquePictureLayerCoversItsBackground) {
    CNCObj* picture = AddBitmap(64, 48);
    CNCObj* copper = AddGerber("top.gbr");
    CNCObj* drill = AddDrill("holes.drl");
    struct Case {
        int32_t flags; // display mode: 0x8 copper pictures opaque, 0x200 mechanical ones
        bool picture;  // the placement needs its background erased
        bool copper;
        bool drill;
    };
    for (const Case& c : {Case{0x12000, true, true, true}, Case{0x12008, true, false, true},
                          Case{0x12200, false, false, true}}) {
        ::DIS.DisplayFlags = c.flags;
        for (CNCObj* o : {picture, copper, drill})
            o->SetDIS(&::DIS);
        EXPECT_EQ(picture->NeedEraseBackground(), c.picture) << std::hex << c.flags;
        EXPECT_EQ(copper->NeedEraseBackground(), c.copper) << std::hex << c.flags;
        EXPECT_EQ(drill->NeedEraseBackground(), c.drill) << std::hex << c.flags;
    }
    CNCObj empty;
    CNCObject* content = empty.Content;
    empty.Content = nullptr;
    EXPECT_FALSE(empty.NeedEraseBackground()) << "nothing to draw";
    empty.Content = content;
}

} // namespace
} // namespace meridal::test
