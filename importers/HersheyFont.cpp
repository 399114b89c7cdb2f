// The stroke-font table, built at compile time from the generated glyph list.
#include "importers/VectorText.h"

namespace meridal {
namespace {

struct GLYPH_ENTRY {
    uint32_t Code;
    const char* Glyph;
};

constexpr GLYPH_ENTRY kGlyphs[] = {
#include "importers/HersheyFontData.inc"
};

// Codes without a glyph of their own share one blank.
constexpr const char* kBlankGlyph = "JZ";

constexpr std::array<const char*, kHersheyCodes> BuildTable() {
    std::array<const char*, kHersheyCodes> table{};
    for (auto& entry : table)
        entry = kBlankGlyph;
    for (const GLYPH_ENTRY& g : kGlyphs)
        table[g.Code] = g.Glyph;
    return table;
}

} // namespace

constexpr std::array<const char*, kHersheyCodes> hersheyFontData = BuildTable();

} // namespace meridal
