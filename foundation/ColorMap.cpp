/*
 * Keeps the table of named colours and the two four-entry layer arrays derived from it. Loading or
 * resetting writes the table first and then calls UpdateColors, which works out both arrays again;
 * code that changes a table entry directly has to make that call too, or the arrays keep the old
 * colours. Saving only reads the table. The settings file and a colour profile go through the same
 * _Ex functions and differ only in the path.
 */
#include "foundation/ColorMap.h"

#include <cstring>

#include "foundation/Settings.h"

namespace {
constexpr const char* kColorSection = "DefColorMap";
} // namespace

// One list for both tables, so the current map starts as the built-in one.
#define MERIDAL_DEFAULT_COLORS                                                                     \
    {0x000000, "Desktop"}, {0xFFFFFF, "Object"}, {0xFF0000, "Gerber Top"},                         \
        {0xFF0000, "Gerber Top Flash"}, {0x0000FF, "Gerber Bottom"},                               \
        {0x0000FF, "Gerber Bottom Flash"}, {0xC0C0C0, "Traverse gray"}, {0x808000, "Feed gray"},   \
        {0x000080, "Feed arc"}, {0x800080, "Feed arc gray"}, {0xFF0000, "Spindle"},                \
        {0xC0C0C0, "Border"}, {0xFF0000, "Rubout selection"}, {0x0000FF, "Selection rectangle"},   \
        {0x00FF00, "Tool path 1"}, {0x0000FF, "Tool path 2"}, {0xFF00FF, "Tool path 3"},           \
        {0xF0CAA6, "Contour 1"}, {0x800000, "Contour 2"}, {0x000080, "Contour 3"},                 \
        {0xC0DCC0, "Contour 4"}, {0xC0C0C0, "Contour 5"}, {0x4080C0, "Mechanical selected"},       \
        {0xEFEFEF, "Mechanical inside"}, {0xDFDFDF, "Mechanical outside"},                         \
        {0xFFFF00, "Gerber vector"}, {0x00FF00, "Polygon fill"}, {0xFF00FF, "Non polygon fill"},   \
        {0x00FF00, "Tool path Top"}, {0xFFFF00, "Tool path Bottom"},                               \
        {0x0000FF, "Tool path top 2"}, {0xFF0000, "Tool path bottom 2"},                           \
        {0x008000, "Tool path 4"}, {0x000080, "Tool path 5"}, {0x00FFFF, "Drill"},                 \
        {0x008000, "Drill point"}, {0xFF0000, "Traverse"}, {0x0000FF, "Feed"},                     \
        {0x00E0C0, "Rubout Top from"}, {0x00FF00, "Rubout Top to"},                                \
        {0xE0C000, "Rubout Bottom from"}, {0xF0CAA6, "Rubout Bottom to"},                          \
        {0x00CFCF, "Countersink"}, {0xC020FF, "Warning"}, {0x00DF00, "IPD Top"}, {                 \
        0xEBEB00, "IPD Bottom"                                                                     \
    }

// Also supplies the key names for loading and saving, so an entry renamed here no longer finds a
// value stored under its old key.
const COLOR_MAP_ENTRY default_color_map[kColorMapEntries] = {MERIDAL_DEFAULT_COLORS};

COLOR_MAP_ENTRY color_map[kColorMapEntries] = {MERIDAL_DEFAULT_COLORS};
// These start values equal what UpdateColors derives from the built-in colours, so the arrays are
// right before the first call.
uint32_t clLayer[4] = {0xFF0000, 0x0000FF, 0x4080C0, 0xFFFFFF};
uint32_t clLayer_Flash[4] = {0xFF0000, 0x0000FF, 0x4080C0, 0xFFFFFF};

void UpdateColors() {
    // Inverts the three colour bytes of the desktop entry and keeps the top byte zero: 0x000000
    // gives 0xFFFFFF, 0x102030 gives 0xEFDFCF.
    const uint32_t contrast = (color_map[0].color ^ 0xFFFFFFu) & 0xFFFFFFu;
    // Entries are picked by position, so inserting or moving a line in the colour list shifts what
    // these indexes mean.
    const uint32_t layer[4] = {color_map[2].color, color_map[4].color, color_map[22].color,
                               contrast};
    // Only top and bottom have flash colours of their own; the last two values are the same as for
    // lines.
    const uint32_t flash[4] = {color_map[3].color, color_map[5].color, color_map[22].color,
                               contrast};
    // Every layer's view refresh calls this, on calculation threads too; with
    // the colours unchanged it only reads, so those threads do not race.
    if (std::memcmp(clLayer, layer, sizeof layer) != 0)
        std::memcpy(clLayer, layer, sizeof layer);
    if (std::memcmp(clLayer_Flash, flash, sizeof flash) != 0)
        std::memcpy(clLayer_Flash, flash, sizeof flash);
}

void SetDefaultColorMap() {
    std::memcpy(color_map, default_color_map, sizeof color_map);
    UpdateColors();
}

void LoadColorMap_Ex(const char* file) {
    if (!file || !*file)
        return;
    for (int i = 0; i < kColorMapEntries; ++i) {
        color_map[i].name = default_color_map[i].name;
        // The default is the built-in colour, not the current one, so a key missing from this file
        // does not keep the colour of a profile loaded earlier.
        color_map[i].color =
            static_cast<uint32_t>(GetInt_INI(file, kColorSection, default_color_map[i].name,
                                             static_cast<int32_t>(default_color_map[i].color)));
    }
    UpdateColors();
}

void LoadColorMap() {
    LoadColorMap_Ex(GetFileNameINI());
}

void SaveColorMap_Ex(const char* file) {
    if (!file || !*file)
        return;
    for (int i = 0; i < kColorMapEntries; ++i)
        SetInt_INI(file, kColorSection, default_color_map[i].name,
                   static_cast<int32_t>(color_map[i].color));
}

void SaveColorMap() {
    SaveColorMap_Ex(GetFileNameINI());
}
