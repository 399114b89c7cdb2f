#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <array>
#include <algorithm>
#include <climits>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

#include "geometry/PNCClass.h"
#include "importers/VectorText.h"

namespace vector_text_test {

using namespace meridal;
namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Recorder : VectorCanvas {
    std::vector<std::pair<int, int>> moves;
    int lines = 0;
    void MoveTo(int32_t x, int32_t y) override { moves.emplace_back(x, y); }
    void LineTo(int32_t, int32_t) override { ++lines; }
};

fs::path TempDir(const char* name) {
    fs::path d = fs::temp_directory_path() / (std::string("vtext-") + name + "-" +
                                              std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The letter A with the default settings, byte for byte: the three strokes
// of the glyph (apex to feet, then the bar), each a pen-up and two points in
// inches with Y negated, then the text block.
TEST(VectorText, DefaultLetterAIsWrittenByteForByte) {
    VECTOR_TEXT_STATE st;
    ASSERT_TRUE(WalkVectorText(st, u"A", VECTOR_FONT_INFO_STRUCT{}, nullptr, true));
    EXPECT_NEAR(st.Scale, 25.7068, 1e-9);
    EXPECT_EQ(st.Strokes, 3);
    EXPECT_EQ(st.Points, 6);
    const std::string expected = "MI\nTI\n"
                                 "U\nX0.1054Y-0.0514\nX0.0896Y-0.1054\n"
                                 "U\nX0.1054Y-0.0514\nX0.1212Y-0.1054\n"
                                 "U\nX0.0955Y-0.0874\nX0.1153Y-0.0874\n"
                                 "#Text=0041\n#VFIS.i=0\n#VFIS.w=100\n#VFIS.s=3\n#VFIS.ls=8\n"
                                 "#VFIS.fs=5.000000\n\n";
    EXPECT_EQ(st.Out, expected);
}

// Settings given by the caller are rounded toward zero to even steps, except
// the letter spacing; the size box limits what it reads.
TEST(VectorText, SettingsAndSizeBoxAreBroughtIntoRange) {
    VECTOR_FONT_INFO_STRUCT f{7, 101, 7, -9, 5.0};
    EvenVectorFont(f);
    EXPECT_EQ(f.Italic, 6);
    EXPECT_EQ(f.Width, 100);
    EXPECT_EQ(f.LineSpacing, -8);
    EXPECT_EQ(f.Spacing, 7);
    VECTOR_FONT_INFO_STRUCT g{-7, 41, 0, 9, 5.0};
    EvenVectorFont(g);
    EXPECT_EQ(g.Italic, -6);
    EXPECT_EQ(g.Width, 40);
    EXPECT_EQ(g.LineSpacing, 8);
    const std::pair<const char*, double> sizes[] = {
        {"0.5", 1}, {"5000", 1000}, {"12.5", 12.5}, {" 7.0 in", 7}, {"abc", 1},
        {"", 1}, {"1e9", 1000}, {"nan", 1}, {"-5", 1}, {"999.9", 999.9}};
    for (auto [text, want] : sizes)
        EXPECT_DOUBLE_EQ(VectorFontSizeFromText(text), want) << text;
}

// The editor breaks lines with LF alone; stored text breaks with CR LF. A
// typed break is one new line, and a stored CR LF or lone CR comes back as one.
TEST(VectorText, LineBreaksTravelAsCrLf) {
    EXPECT_EQ(VectorTextForWalk(u"A\nB"), u"A\r\nB");
    EXPECT_EQ(VectorTextForEditor(u"A\r\nB\rC\n"), u"A\nB\nC\n");
    VECTOR_TEXT_STATE st;
    Recorder canvas;
    ASSERT_TRUE(WalkVectorText(st, VectorTextForWalk(u"A\nB"), VECTOR_FONT_INFO_STRUCT{}, &canvas,
                               true));
    EXPECT_NE(st.Out.find("#Text=0041000D000A0042\n"), std::string::npos);
    // A's apex at y 20; B starts its second line (8 % line spacing) 34 pixels lower.
    ASSERT_FALSE(canvas.moves.empty());
    EXPECT_EQ(canvas.moves.front().second, 20);
    int lowest = 0;
    for (auto [x, y] : canvas.moves)
        lowest = std::max(lowest, y);
    EXPECT_LT(canvas.moves.back().first, 60); // back at the left margin
    EXPECT_GE(lowest, 20 + 34);
}

// Codes beyond the Latin range: Greek capital Alpha draws the Latin A; a
// code without a glyph advances by the blank "JZ"; a code past the table by
// 16 pixels.
TEST(VectorText, CodesOutsideLatinDrawOrAdvanceAsTheTableSays) {
    auto strokes = [](const std::u16string& t) {
        VECTOR_TEXT_STATE st;
        WalkVectorText(st, t, VECTOR_FONT_INFO_STRUCT{}, nullptr, true);
        return st.Out.substr(0, st.Out.find("#Text"));
    };
    EXPECT_EQ(strokes(u"\u0391"), strokes(u"A"));
    auto secondStart = [](char16_t code) {
        Recorder canvas;
        VECTOR_TEXT_STATE st;
        const std::u16string t{code, u'I'};
        WalkVectorText(st, t, VECTOR_FONT_INFO_STRUCT{}, &canvas, false);
        return canvas.moves.empty() ? -1 : canvas.moves.back().first;
    };
    // 'I' is one vertical stroke at its own x 0, left bound -4: drawn at pen x + 4.
    const int blank = static_cast<int>((16 + 3 * 32.0 / 100) * 0.77); // "JZ": -8 .. 8
    EXPECT_EQ(secondStart(u'\u4E00'), 32 + blank + 4);
    EXPECT_EQ(secondStart(u'\uFB04'), 32 + 16 + 4);
    EXPECT_EQ(secondStart(u'\u4E00'), secondStart(u'\uFB03'));
    EXPECT_STREQ(hersheyFontData[0x20], "H\\");
    EXPECT_STREQ(hersheyFontData[0x4E00], "JZ");
}

// The codes that have glyphs of their own, as ranges.
constexpr std::pair<char32_t, char32_t> kGlyphCodes[] = {
    {0x20, 0x7F},     {0xA7, 0xA7},     {0xB0, 0xB0},     {0xD7, 0xD7},     {0xF7, 0xF7},
    {0x391, 0x3A1},   {0x3A3, 0x3A9},   {0x3B1, 0x3C9},   {0x3D5, 0x3D5},   {0x3F0, 0x3F0},
    {0x3F4, 0x3F5},   {0x410, 0x44F},   {0x2018, 0x2019}, {0x2020, 0x2021}, {0x2113, 0x2113},
    {0x2190, 0x2193}, {0x2196, 0x2199}, {0x21BE, 0x21BE}, {0x2202, 0x2203}, {0x2207, 0x2207},
    {0x220A, 0x220A}, {0x220F, 0x220F}, {0x2211, 0x2213}, {0x2217, 0x2217}, {0x2219, 0x221A},
    {0x221D, 0x221E}, {0x2220, 0x2220}, {0x2225, 0x2225}, {0x222B, 0x222B}, {0x222E, 0x222E},
    {0x2234, 0x2234}, {0x223E, 0x223F}, {0x2260, 0x2261}, {0x2266, 0x2267}, {0x2282, 0x2283},
    {0x2299, 0x2299}, {0x22A5, 0x22A5}, {0x22C2, 0x22C3}, {0x22C5, 0x22C6}, {0x2329, 0x232A},
    {0x2571, 0x2572}, {0x257C, 0x257D}, {0x25A0, 0x25A1}, {0x25B2, 0x25B4}, {0x25B6, 0x25B6},
    {0x25BC, 0x25BC}, {0x25C0, 0x25C0}, {0x25CB, 0x25CB}, {0x25DC, 0x25E0}, {0x2604, 0x2605},
    {0x2608, 0x2608}, {0x260A, 0x260B}, {0x263E, 0x264B}, {0x264D, 0x2653}, {0x2661, 0x2662},
    {0x2664, 0x2664}, {0x2667, 0x2667}, {0x266D, 0x266F}, {0x2721, 0x2721}, {0x2729, 0x2729},
    {0xFB01, 0xFB02}};

bool Listed(char32_t code) {
    for (auto [first, last] : kGlyphCodes)
        if (code >= first && code <= last)
            return true;
    return false;
}

// One glyph drawn at unit scale with its left bound at x 0: its segments as
// (x0, y0, x1, y1), each with its lower end first.
std::set<std::array<int, 4>> Segments(char32_t code) {
    struct Segs : VectorCanvas {
        std::set<std::array<int, 4>> out;
        int x = 0, y = 0;
        void MoveTo(int32_t nx, int32_t ny) override { x = nx, y = ny; }
        void LineTo(int32_t nx, int32_t ny) override {
            if (nx != x || ny != y)
                out.insert(std::min(std::array{x, y, nx, ny}, std::array{nx, ny, x, y}));
            x = nx, y = ny;
        }
    } canvas;
    float left = 0, right = 0;
    HersheyDrawLetter_Ex(code, nullptr, 0, 0, &left, &right, 1, 1, 0);
    HersheyDrawLetter_Ex(code, &canvas, left, 0, &left, &right, 1, 1, 0);
    return canvas.out;
}

// Exactly the listed codes draw strokes (the blank aside); every other code
// shares the blank. Every glyph keeps its points inside the font's box, so no
// sign reaches into the next line.
TEST(VectorText, ListedCodesAndOnlyThoseDrawStrokes) {
    struct Count : VectorCanvas {
        int lines = 0;
        void MoveTo(int32_t, int32_t) override {}
        void LineTo(int32_t, int32_t) override { ++lines; }
    };
    int drawn = 0;
    for (char32_t code = 0; code < kHersheyCodes; ++code) {
        Count canvas;
        int32_t left = 0, right = 0;
        VECTOR_TEXT_STATE st;
        ASSERT_TRUE(HersheyDrawLetter(st, code, &canvas, 0, 0, &left, &right, 1, 1, 0, false));
        const bool want = Listed(code) && code != 0x20;
        EXPECT_EQ(canvas.lines > 0, want) << std::hex << "U+" << static_cast<uint32_t>(code);
        drawn += canvas.lines > 0;
        EXPECT_LT(left, right) << static_cast<uint32_t>(code);
        if (canvas.lines > 0) {
            EXPECT_TRUE(st.XValid && st.YValid);
            EXPECT_GE(st.MinY, -20);
            EXPECT_LE(st.MaxY, 20);
            EXPECT_LE(st.MaxX - st.MinX, 40);
        } else {
            EXPECT_TRUE(code == 0x20 || std::string(hersheyFontData[code]) == "JZ")
                << static_cast<uint32_t>(code);
        }
    }
    EXPECT_EQ(drawn, 319);
}

// Signs that are mirror images of each other must draw as such: a sign taken
// from the wrong glyph of the fonts, or turned the wrong way, breaks its pair.
TEST(VectorText, MirroredSignsDrawAsMirrorImages) {
    struct Pair {
        char32_t a, b;
        int fx, fy;
    };
    const Pair pairs[] = {
        {0x2190, 0x2192, -1, 1}, {0x2191, 0x2193, 1, -1}, {0x2196, 0x2197, -1, 1},
        {0x2199, 0x2198, -1, 1}, {0x2197, 0x2198, 1, -1}, {0x25DC, 0x25DD, -1, 1},
        {0x25DF, 0x25DE, -1, 1}, {0x25DC, 0x25DF, 1, -1}, {0x2282, 0x2283, -1, 1},
        {0x2266, 0x2267, -1, 1}, {0x22C2, 0x22C3, 1, -1}, {0x2329, 0x232A, -1, 1},
        {0x2571, 0x2572, -1, 1}, {0x25B2, 0x25BC, 1, -1}, {0x25C0, 0x25B6, -1, 1}};
    for (const Pair& p : pairs) {
        const auto a = Segments(p.a), b = Segments(p.b);
        ASSERT_FALSE(a.empty());
        // Mirror a about the origin of the glyph, then line it up with b.
        std::set<std::array<int, 4>> m;
        int minX = INT32_MAX, minY = INT32_MAX, bx = INT32_MAX, by = INT32_MAX;
        for (auto s : a) {
            s = {s[0] * p.fx, s[1] * p.fy, s[2] * p.fx, s[3] * p.fy};
            m.insert(std::min(s, std::array{s[2], s[3], s[0], s[1]}));
            minX = std::min({minX, s[0], s[2]}), minY = std::min({minY, s[1], s[3]});
        }
        for (auto s : b)
            bx = std::min({bx, s[0], s[2]}), by = std::min({by, s[1], s[3]});
        std::set<std::array<int, 4>> moved;
        for (auto s : m) {
            s = {s[0] - minX + bx, s[1] - minY + by, s[2] - minX + bx, s[3] - minY + by};
            moved.insert(s);
        }
        EXPECT_EQ(moved, b) << std::hex << "U+" << static_cast<uint32_t>(p.a) << " / U+"
                            << static_cast<uint32_t>(p.b);
    }
}

// A few glyphs pinned as generated, one from each source: Cyrillic from the
// keyboard font, a sign of the astronomical set, a music sign, and two made
// from a neighbour (turned arrow, ringed integral).
TEST(VectorText, GoldenGlyphs) {
    const std::pair<char32_t, const char*> golden[] = {
        {0x042F, "G]WFW[ RXFX[ R[FOFLGKHJJJLKNLOOPWP ROFMGLHKJKLLNMOOP RRPPQORLYKZJZIY "
                 "RPQOSMZL[J[IYIX RT[[["},
        {0x2640, "I\\RFOGMILLLMMPORRSSSVRXPYMYLXIVGSFRF RRSR[ RSSS[ RNWWW"},
        {0x266F, "JZOGO^ RUFU] RMNWL RMOWM RMWWU RMXWV"},
        {0x2197, "H\\ULXLXO RQLXLXS RLXXL"},
        {0x222E, "F^[CZD[E\\D\\C[BYBWCUETGSJRNPZO^N` RVDUFTJRVQZP]O_MaKbIbHaH`I_J`Ia "
                 "RVQUSTTRTPTOSNQOOPNRNTNUOVQ"},
    };
    for (auto [code, glyph] : golden)
        EXPECT_STREQ(hersheyFontData[code], glyph) << std::hex << static_cast<uint32_t>(code);
}

// Text that is not well-formed must walk without fault: NUL, lone
// surrogates, the largest text the box takes.
TEST(VectorText, OddInputWalksSafely) {
    std::u16string big(kVectorTextMaxUnits, u'W');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char16_t>(0xD800 + i % 0x800);
    for (const std::u16string& t : {std::u16string(1, u'\0'), std::u16string(u"\xD800\xDC00\xDFFF"),
                                    std::u16string(u"\r\r\n\n"), big}) {
        VECTOR_TEXT_STATE st;
        EXPECT_TRUE(WalkVectorText(st, t, VECTOR_FONT_INFO_STRUCT{}, nullptr, true));
        EXPECT_EQ(st.Out.substr(0, 6), "MI\nTI\n");
    }
    VECTOR_TEXT_STATE st;
    EXPECT_FALSE(WalkVectorText(st, u"", VECTOR_FONT_INFO_STRUCT{}, nullptr, true));
    EXPECT_FALSE(WriteVectorTextFile("", u"A", VECTOR_FONT_INFO_STRUCT{}));
}

// Every written file reads back through the polyline reader with the same
// points, the typed text and the font record.
TEST(VectorText, WrittenFileReadsBackThroughThePolylineReader) {
    const fs::path dir = TempDir("readback");
    const fs::path file = dir / "VTxt1.PNC";
    const VECTOR_FONT_INFO_STRUCT font{6, 120, -2, 12, 3.5};
    VECTOR_TEXT_STATE st;
    ASSERT_TRUE(WriteVectorTextFile(file.c_str(), u"Ab\r\n\u0416x", font, &st));
    TPNCClass pnc(file.c_str());
    ASSERT_TRUE(pnc.LoadFromFile(file.c_str()));
    EXPECT_EQ(pnc.Text, u"Ab\r\n\u0416x");
    EXPECT_EQ(pnc.VFI.Italic, 6);
    EXPECT_EQ(pnc.VFI.Width, 120);
    EXPECT_EQ(pnc.VFI.Spacing, -2);
    EXPECT_EQ(pnc.VFI.LineSpacing, 12);
    EXPECT_DOUBLE_EQ(pnc.VFI.FontSize, 3.5);
    EXPECT_EQ(pnc.PolylineCount(), st.Strokes);
    EXPECT_NEAR(pnc.MinX, st.MinX * st.Scale / 10000, 1e-4);
    EXPECT_NEAR(pnc.MaxX, st.MaxX * st.Scale / 10000, 1e-4);
    EXPECT_NEAR(pnc.MaxY, st.MaxY * st.Scale / 10000, 1e-4);
    EXPECT_NEAR(pnc.MinY, st.MinY * st.Scale / 10000, 1e-4);
    fs::remove_all(dir);
}

// A re-edit that cannot be written whole reports failure and leaves the old
// file as it was (the old way truncated it first and then said OK).
TEST(VectorText, FailedRewriteKeepsTheOldFile) {
    const fs::path dir = TempDir("rewrite");
    const fs::path file = dir / "VTxt2.PNC";
    ASSERT_TRUE(WriteVectorTextFile(file.c_str(), u"A", VECTOR_FONT_INFO_STRUCT{}));
    const std::string before = Slurp(file);
    // The file-size limit stops the write even for root.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = before.size() + 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = WriteVectorTextFile(file.c_str(), u"Longer text that does not fit",
                                        VECTOR_FONT_INFO_STRUCT{});
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Slurp(file), before);
    if (geteuid() != 0) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(WriteVectorTextFile(file.c_str(), u"B", VECTOR_FONT_INFO_STRUCT{}));
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(Slurp(file), before);
    }
    fs::remove_all(dir);
}

} // namespace vector_text_test
