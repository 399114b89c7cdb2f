// The layer colour map: built-in table, loading over defaults, layer colours.
#include <gtest/gtest.h>

#include <string>

#include "foundation/ColorMap.h"
#include "foundation/Settings.h"
#include "tests/foundation/FilesSandbox.h"

using meridal::test::FilesSandbox;

namespace {

TEST(ColorMap, EmptySettingsGiveTheBuiltInTableAndLayerColours) {
    FilesSandbox box;
    // A stray colour shows that loading without stored keys puts the default back instead of
    // leaving the entry alone.
    color_map[7].color = 0x123456;
    LoadColorMap();
    for (int i = 0; i < kColorMapEntries; ++i)
        EXPECT_EQ(color_map[i].color, default_color_map[i].color) << default_color_map[i].name;
    EXPECT_EQ(clLayer[0], 0xFF0000u);
    EXPECT_EQ(clLayer[1], 0x0000FFu);
    EXPECT_EQ(clLayer[2], 0x4080C0u);
    EXPECT_EQ(clLayer[3], 0xFFFFFFu);
    EXPECT_EQ(clLayer_Flash[3], 0xFFFFFFu);
    EXPECT_STREQ(color_map[34].name, "Drill");
    EXPECT_EQ(default_color_map[45].color, 0xEBEB00u);
}

TEST(ColorMap, OneStoredKeyChangesOnlyItsEntry) {
    FilesSandbox box;
    const std::string ini = GetFileNameINI();
    // Values are stored as decimal numbers under the entry's name; Drill is entry 34.
    FilesSandbox::Write(ini, "[DefColorMap]\r\nDrill=255\r\n");
    SetDefaultColorMap();
    LoadColorMap();
    for (int i = 0; i < kColorMapEntries; ++i)
        EXPECT_EQ(color_map[i].color, i == 34 ? 255u : default_color_map[i].color) << i;
    // The map is global, so the defaults go back in before the next test.
    SetDefaultColorMap();
}

TEST(ColorMap, WhiteDesktopMakesABlackContrastColour) {
    SetDefaultColorMap();
    color_map[0].color = 0xFFFFFF;
    // A direct write to color_map reaches the layer colours through this call, while
    // SetDefaultColorMap below refreshes them by itself.
    UpdateColors();
    EXPECT_EQ(clLayer[3], 0u);
    EXPECT_EQ(clLayer_Flash[3], 0u);
    SetDefaultColorMap();
    EXPECT_EQ(clLayer[3], 0xFFFFFFu);
}

TEST(ColorMap, ProfileRoundTripWritesDecimalColours) {
    FilesSandbox box;
    const std::string profile = box.Root() + "/Mine.cpf";
    SetDefaultColorMap();
    // In decimal this is 0xC0 * 65536 + 0x80 * 256 + 0x40 = 12615744.
    color_map[1].color = 0x00C08040;
    SaveColorMap_Ex(profile.c_str());
    const std::string text = FilesSandbox::Read(profile);
    EXPECT_NE(text.find("Desktop=0\r\n"), std::string::npos);
    EXPECT_NE(text.find("Object=12615744\r\n"), std::string::npos);
    // Wipes the change, so the colour checked below can only come from the profile.
    SetDefaultColorMap();
    LoadColorMap_Ex(profile.c_str());
    EXPECT_EQ(color_map[1].color, 0x00C08040u);
    SetDefaultColorMap();
}

} // namespace
