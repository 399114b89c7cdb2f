// The virtual printer's page stream, decoded from streams the tests build:
// the geometry of each resolution, the cases where a page ends early or not
// at all, and the lines that would land outside the page buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "importers/SpoolDecoder.h"

namespace {

using namespace meridal;

// A page the sink kept: its record, and a copy of its rows.
struct Page {
    MERID_BITMAP_INFO_STRUCT info{};
    std::vector<uint8_t> rows;
    bool Bit(int x, int y) const {
        return rows[static_cast<size_t>(y) * info.BytesPerRow + x / 8] & (0x80 >> (x % 8));
    }
    int SetPixels() const {
        int n = 0;
        for (uint8_t b : rows)
            n += __builtin_popcount(b);
        return n;
    }
};

struct Decoded {
    SpoolDecodeResult result;
    std::vector<Page> pages;
    int32_t width = 0, length = 0, B = 0, H = 0, step = 0, Y0 = 0;
};

Decoded Decode(const std::string& stream, const std::atomic<bool>* stop = nullptr) {
    Decoded d;
    TNTPRNDecode decoder(stop, [&](MERID_BITMAP_INFO_STRUCT& page) {
        Page p;
        p.info = page;
        p.rows.assign(page.Bits, page.Bits + static_cast<size_t>(page.BytesPerRow) * page.Height);
        __farfree_Ex1(&page.Bits);
        p.info.Bits = nullptr;
        d.pages.push_back(p);
        return true;
    });
    d.result = decoder.ConvertMemory(reinterpret_cast<const uint8_t*>(stream.data()),
                                     stream.size());
    d.width = decoder.PageWidth();
    d.length = decoder.PageLength();
    d.B = decoder.LineBytes();
    d.H = decoder.PageLines();
    d.step = decoder.ResolutionStep();
    d.Y0 = decoder.FirstLine();
    return d;
}

std::string Line(int y, const std::string& raster = {}) {
    return "#MoveCursorY<" + std::to_string(y) + ">" + raster;
}

// 64 dots wide, 40 lines, 1000 dpi: 8 raster bytes a line.
const std::string kHead = "#StartJob#Res1000#SizeA4<40,64>#BeginDoc#BeginPage";
const std::string kFull(8, '\xff');

TEST(SpoolDecoder, TwoThousandDpiPageHalvesSizesAndLines) {
    // Sizes in 4000-dpi units; each raster line is the width at 2000 dpi.
    const int B = (16536 + 7) / 8;
    const std::string raster(B, '\x0f');
    const std::string s = "#StartJob#Res_2000#SizeA4<46772,33072>#BeginDoc#BeginPage" +
                          Line(200, raster) + Line(202, raster) + "#EndPage#EndDoc";
    const Decoded d = Decode(s);
    ASSERT_TRUE(d.result.ok) << d.result.reason << " at " << d.result.byte;
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.step, 1);
    EXPECT_EQ(d.width >> 1, 16536);
    EXPECT_EQ(d.H, 23386);
    EXPECT_EQ(d.B, B);
    EXPECT_EQ(d.Y0, 100);
    const Page& p = d.pages[0];
    EXPECT_EQ(p.info.DpiX, 2000.0);
    EXPECT_EQ(p.info.DpiY, 2000.0);
    EXPECT_EQ(p.info.InputType, -1);
    EXPECT_EQ(p.info.Width % 32, 0);
    // Two rows of B bytes, four dots each.
    EXPECT_EQ(p.SetPixels(), 2 * B * 4);
}

TEST(SpoolDecoder, CroppedPageKeepsTheInkAtItsPlace) {
    // Rows 10 and 11 hold a dot at x = 20 (byte 2, bit 4 from the left).
    std::string raster(8, '\0');
    raster[2] = '\x08';
    const Decoded d = Decode(kHead + Line(10, raster) + Line(11, raster) + "#EndPage");
    ASSERT_TRUE(d.result.ok) << d.result.reason;
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& p = d.pages[0];
    EXPECT_EQ(p.SetPixels(), 2);
    // Rows 9..12 kept, two empty rows above: row 10 is output row 3. The line
    // sits centred in the 12-byte buffer row (offset 2); one empty byte
    // column is kept to its left.
    int found = 0;
    for (int y = 0; y < p.info.Height; ++y)
        for (int x = 0; x < p.info.Width; ++x)
            if (p.Bit(x, y)) {
                EXPECT_EQ(x, 8 + 4) << "one empty byte column, then bit 4";
                EXPECT_TRUE(y == 3 || y == 4) << y;
                ++found;
            }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(p.info.Height, (12 - 9) + 5);
}

TEST(SpoolDecoder, StreamCases) {
    struct Case {
        const char* name;
        std::string stream;
        bool ok;
        int pages;
        const char* reason; // part of the failure
    } cases[] = {
        {"comma and width alone keep the length",
         "#Res1000#SizeA4<40,64>#SizeA4<,128>#BeginDoc#BeginPage" + Line(39, std::string(16, '\1')) +
             "#EndPage",
         true, 1, ""},
        {"resolution and size inside a page are ignored",
         kHead + "#Res_500#SizeA4<10,8>" + Line(30, kFull) + "#EndPage", true, 1, ""},
        {"line then EndPage ends the page without raster",
         kHead + Line(3, kFull) + Line(5) + "#EndPage", true, 1, ""},
        {"line past the page length", kHead + Line(41, kFull) + "#EndPage", false, 0,
         "line outside the page"},
        {"line past the buffer's rows",
         "#Res1000#SizeA4<99999,64>#BeginDoc#BeginPage" + Line(70000, kFull) + "#EndPage", false, 0,
         "line outside the page"},
        {"two pages give the first", kHead + Line(1, kFull) + "#EndPage#BeginPage" + Line(2, kFull) +
                                         "#EndPage#EndDoc",
         true, 1, ""},
        {"seven-digit line", kHead + Line(1234567, kFull), false, 0, "number too long"},
        {"six-digit size", "#SizeA4<123456,64>#BeginDoc", false, 0, "number too long"},
        {"EndDoc without a page", "#StartJob#Res1000#SizeA4<40,64>#BeginDoc#EndDoc", true, 0, ""},
        {"raster cut by the end", kHead + Line(1, "\xff\xff\xff"), false, 0,
         "raster line cut short"},
        {"page of 99,999 by 99,999 dots",
         "#Res1000#SizeA4<99999,99999>#BeginDoc#BeginPage" + Line(1) + "#EndPage", false, 0,
         "page too large"},
        {"page before its size", "#Res1000#BeginDoc#BeginPage#EndPage", false, 0,
         "page begins before its size"},
        {"stream ends inside the page", kHead + Line(1, kFull), false, 0, "page not ended"},
        {"no document", "#StartJob", false, 0, "no document"},
        {"not a command", kHead + "x", false, 0, "not a command"},
        {"size not closed", "#SizeA4<40,64#BeginDoc", false, 0, "size command not closed"},
        {"line not closed", kHead + "#MoveCursorY<12#EndPage", false, 0, "not closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.stream);
        EXPECT_EQ(d.result.ok, c.ok) << d.result.reason;
        EXPECT_EQ(static_cast<int>(d.pages.size()), c.pages);
        if (!c.ok) {
            EXPECT_NE(d.result.reason.find(c.reason), std::string::npos) << d.result.reason;
        }
    }
}

TEST(SpoolDecoder, SizeCommandsSetLengthAndWidth) {
    EXPECT_EQ(Decode("#SizeA4<40,64>#SizeLetter<,128>#X").length, 40);
    EXPECT_EQ(Decode("#SizeA4<40,64>#SizeLetter<,128>#X").width, 128);
    EXPECT_EQ(Decode("#SizeA4<40,64>#SizePerlantoQ710<50>#X").width, 64);
    EXPECT_EQ(Decode("#SizeA4<40,64>#SizePerlantoQ760<,>#X").width, 0);
    // Inside a page a size changes nothing: the buffer was made for the old one.
    EXPECT_EQ(Decode(kHead + "#SizeA4<10,8>#X").width, 64);
}

TEST(SpoolDecoder, PageWithoutDotsSpansFirstToLastLineAtFullWidth) {
    const Decoded d = Decode(kHead + Line(5, std::string(8, '\0')) + Line(9, std::string(8, '\0')) +
                             "#EndPage");
    ASSERT_TRUE(d.result.ok) << d.result.reason;
    ASSERT_EQ(d.pages.size(), 1u);
    const Page& p = d.pages[0];
    EXPECT_EQ(p.SetPixels(), 0);
    // Lines Y0 - 1 = 4 to lastLine + 1 = 10, two empty rows around.
    EXPECT_EQ(p.info.Height, (10 - 4) + 5);
    // The whole 12-byte buffer row.
    EXPECT_EQ(p.info.BytesPerRow, 12);
}

TEST(SpoolDecoder, FirstLineBeforeTheDocumentIsY0) {
    const Decoded d = Decode(Line(7) + kHead + "#EndPage");
    ASSERT_TRUE(d.result.ok) << d.result.reason;
    EXPECT_EQ(d.Y0, 7);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].info.Height, (8 - 6) + 5);
}

TEST(SpoolDecoder, LongStreamIsReadThroughTheWindow) {
    // 600 dotted lines of 125 bytes: more than one window of stream.
    std::string s = "#Res1000#SizeA4<700,1000>#BeginDoc#BeginPage";
    for (int y = 0; y < 600; ++y)
        s += Line(y, std::string(125, static_cast<char>(y % 2 ? 0x80 : 0x01)));
    s += "#EndPage";
    ASSERT_GT(s.size(), static_cast<size_t>(kSpoolWindowBytes));
    const Decoded d = Decode(s);
    ASSERT_TRUE(d.result.ok) << d.result.reason << " at " << d.result.byte;
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].SetPixels(), 600 * 125);
}

TEST(SpoolDecoder, StopRequestEndsTheConversion) {
    std::atomic<bool> stop{true};
    const Decoded d = Decode(kHead + Line(1, kFull) + "#EndPage", &stop);
    EXPECT_FALSE(d.result.ok);
    EXPECT_EQ(d.result.reason, "stopped");
    EXPECT_TRUE(d.pages.empty());
}

TEST(SpoolDecoder, FailureNamesTheByte) {
    const std::string s = kHead + "junk";
    const Decoded d = Decode(s);
    ASSERT_FALSE(d.result.ok);
    EXPECT_EQ(d.result.byte, static_cast<int64_t>(kHead.size()));
}

// The rows of a page nobody took are freed (the sanitizer build sees a leak).
TEST(SpoolDecoder, PageTheQueueRefusesIsFreedAndFails) {
    TNTPRNDecode decoder(nullptr, [](MERID_BITMAP_INFO_STRUCT&) { return false; });
    const std::string s = kHead + Line(1, kFull) + "#EndPage";
    const SpoolDecodeResult r =
        decoder.ConvertMemory(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find("refused"), std::string::npos);
    EXPECT_FALSE(r.page);
}

TEST(ClipBitmap, CropsToInkWithMarginsAndRefusesAnEmptySpan) {
    // 20 rows of 10 bytes, ink in rows 5..7, byte columns 3..4.
    std::vector<uint8_t> bits(200, 0);
    for (int r = 5; r <= 7; ++r)
        bits[r * 10 + 3] = bits[r * 10 + 4] = 0xFF;
    MERID_BITMAP_INFO_STRUCT out{};
    ASSERT_TRUE(ClipBitmap_Ex(bits.data(), 0, 20, 19, 10, &out));
    // top 4, bottom 8, columns 2..5: four bytes span.
    EXPECT_EQ(out.BytesPerRow, 4);
    EXPECT_EQ(out.Width, 32);
    EXPECT_EQ(out.Height, 9);
    EXPECT_EQ(out.DpiX, 0.0);
    for (int y = 0; y < out.Height; ++y)
        for (int c = 0; c < 4; ++c) {
            const bool ink = y >= 3 && y <= 5 && (c == 1 || c == 2);
            EXPECT_EQ(out.Bits[y * 4 + c], ink ? 0xFF : 0) << y << "," << c;
        }
    __farfree_Ex1(&out.Bits);

    // No ink and a first line below the page: nothing to keep.
    std::vector<uint8_t> blank(200, 0);
    MERID_BITMAP_INFO_STRUCT none{};
    EXPECT_FALSE(ClipBitmap_Ex(blank.data(), 30, 20, 30, 10, &none));
    EXPECT_EQ(none.Bits, nullptr);
}

// The decoder crops its page where it lies instead of copying it: whatever
// the printed span (touching the first or the last row, the first or the
// last byte column, a speck on a large page), the page it hands over is
// byte for byte what ClipBitmap_Ex makes of the same raster.
TEST(SpoolDecoder, CropInPlaceMatchesTheCopyingCrop) {
    struct Case {
        const char* name;
        int width, lines;
        std::vector<std::pair<int, std::vector<uint8_t>>> rows; // line, raster of B bytes
    };
    auto fill = [](int bytes, uint8_t v) { return std::vector<uint8_t>(bytes, v); };
    auto speck = [](int bytes, int at, uint8_t v) {
        std::vector<uint8_t> r(bytes, 0);
        r[at] = v;
        return r;
    };
    std::vector<Case> cases = {
        {"first and last row, full width", 64, 40, {{0, fill(8, 0xFF)}, {39, fill(8, 0x81)}}},
        {"edge columns only", 64, 40, {{3, speck(8, 0, 0x80)}, {4, speck(8, 7, 0x01)}}},
        {"speck on a large page", 2000, 3000, {{1500, speck(250, 120, 0x10)}}},
        {"row past the cropped lines", 64, 40, {{10, fill(8, 0x3C)}, {40, fill(8, 0xFF)}}},
    };
    Case noisy{"random rows", 200, 300, {}};
    uint32_t seed = 7;
    for (int y = 5; y < 290; y += 1 + static_cast<int>(seed % 3)) {
        std::vector<uint8_t> r(25);
        for (uint8_t& b : r)
            b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24) & 0x5A;
        noisy.rows.emplace_back(y, r);
    }
    cases.push_back(noisy);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int B = (c.width + 7) / 8, R = ((c.width + 47) / 32) * 4, O = (R - B) / 2;
        std::string stream = "#StartJob#Res1000#SizeA4<" + std::to_string(c.lines) + "," +
                             std::to_string(c.width) + ">#BeginDoc#BeginPage";
        std::vector<uint8_t> page(static_cast<size_t>(c.lines + 1) * R, 0);
        for (const auto& [y, raster] : c.rows) {
            stream += Line(y, std::string(raster.begin(), raster.end()));
            std::memcpy(page.data() + static_cast<size_t>(y) * R + O, raster.data(), B);
        }
        stream += "#EndPage#EndDoc";
        const Decoded d = Decode(stream);
        ASSERT_TRUE(d.result.ok) << d.result.reason << " at " << d.result.byte;
        ASSERT_EQ(d.pages.size(), 1u);
        MERID_BITMAP_INFO_STRUCT want{};
        ASSERT_TRUE(ClipBitmap_Ex(page.data(), c.rows.front().first, c.lines, c.rows.back().first,
                                  R, &want));
        const Page& got = d.pages[0];
        EXPECT_EQ(got.info.Width, want.Width);
        EXPECT_EQ(got.info.Height, want.Height);
        EXPECT_EQ(got.info.BytesPerRow, want.BytesPerRow);
        const std::vector<uint8_t> wantRows(
            want.Bits, want.Bits + static_cast<size_t>(want.BytesPerRow) * want.Height);
        EXPECT_TRUE(got.rows == wantRows);
        __farfree_Ex1(&want.Bits);
    }
}

TEST(SpoolDecoder, ResolutionTable) {
    EXPECT_EQ(GetPrinterDriverResolution(-1), 1000.0);
    EXPECT_EQ(GetPrinterDriverResolution(0), 4000.0);
    EXPECT_EQ(GetPrinterDriverResolution(3), 500.0);
    EXPECT_EQ(GetPrinterDriverResolution(5), 2000.0);
}

} // namespace
