#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/Tarray.h"
#include "gerber/Drill.h"
#include "importers/DataMatrixQR.h"

namespace datamatrix_qr_test {

using namespace meridal;
namespace fs = std::filesystem;

int CountOf(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

// QR of "abc" is version 1: 21 x 21 modules, centred on the origin, so the
// outer module centres lie at +-10 pitches.
TEST(DataMatrixQR, QrAbcIsCentredAndWrittenInMillionths) {
    TClassDataMatrixQR s;
    ASSERT_TRUE(s.EncodeQRcode("abc"));
    EXPECT_EQ(s.Rows, 21);
    EXPECT_EQ(s.Columns, 21);
    EXPECT_EQ(s.Count, 441);
    const std::string g = s.GerberText(true, 0.0394, true);
    EXPECT_EQ(g.substr(0, g.find("G54")),
              "G04 Meridal RS274X GERBER FILE DataMatrix and QR code*\r\n%FSLAX66Y66*%\r\n"
              "%MOIN*%\r\n%ADD10R,0.039401X0.039401*%\r\n");
    // The finder pattern's corner modules are dark: first row, first and last column.
    EXPECT_NE(g.find("G01X-394000Y394000D02*\r\nG01X-394000Y394000D01*\r\n"), std::string::npos);
    EXPECT_NE(g.find("G01X394000Y394000D02*\r\n"), std::string::npos);
    EXPECT_EQ(g.substr(g.size() - 6), "M00*\r\n");
    const int dark = s.OutputModules(true);
    EXPECT_EQ(CountOf(g, "D02*"), dark);
    EXPECT_EQ(CountOf(g, "D01*"), dark);
    EXPECT_EQ(s.OutputModules(false), 441 - dark);
}

// A negative image draws exactly the light modules with an aperture a hair
// below the pitch; Excellon carries 5 decimals and a round aperture 6.
TEST(DataMatrixQR, NegativeAndExcellonFormats) {
    TClassDataMatrixQR s;
    ASSERT_TRUE(s.EncodeQRcode("abc"));
    const std::string g = s.GerberText(false, 0.0394, false);
    EXPECT_NE(g.find("%ADD10C,0.039399*%\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(g, "D02*"), s.OutputModules(false));
    // The top-left module is dark, so the negative starts elsewhere.
    EXPECT_EQ(g.find("X-394000Y394000"), std::string::npos);
    const std::string e = s.ExcellonText(true, 0.0394, 0.0276);
    EXPECT_EQ(e.substr(0, 28), "M48\r\nINCH\r\n%\r\nT01C0.027600\r\n");
    EXPECT_NE(e.find("X-0.39400Y0.39400\r\n"), std::string::npos);
    EXPECT_EQ(CountOf(e, "\r\nX"), s.OutputModules(true));
    EXPECT_EQ(e.substr(e.size() - 5), "M30\r\n");
}

// DataMatrix sizes come from the library's size index; the first row is the top.
TEST(DataMatrixQR, DataMatrixSizesAndOrientation) {
    const struct {
        const char* name;
        int rows, cols;
    } sizes[] = {{"10x10", 10, 10}, {"12x26", 12, 26}, {"144x144", 144, 144}, {"16x36", 16, 36}};
    for (const auto& c : sizes) {
        const int idx = GetDataMatrixSymbolFromName(c.name);
        ASSERT_GE(idx, 0) << c.name;
        TClassDataMatrixQR s;
        ASSERT_TRUE(s.EncodeDataMatrix(reinterpret_cast<const unsigned char*>("Hi"), idx, 0))
            << c.name;
        EXPECT_EQ(s.Rows, c.rows) << c.name;
        EXPECT_EQ(s.Columns, c.cols) << c.name;
        // The solid "L": left column and bottom row dark; the top row alternates.
        EXPECT_TRUE(s.Dark(0, 0) && s.Dark(c.rows - 1, 0) && s.Dark(c.rows - 1, c.cols - 1));
        EXPECT_FALSE(s.Dark(0, c.cols - 1));
        const std::string e = s.ExcellonText(true, 0.04, 0.02);
        // First output module: row 0 at y = (rows - 1) / 2 pitches above the origin.
        const size_t y = e.find('Y', e.find("\r\nX"));
        EXPECT_GT(std::stod(e.substr(y + 1)), 0) << c.name;
    }
    EXPECT_EQ(GetDataMatrixSymbolFromName("12x26"), kDataMatrixDefaultSize);
    EXPECT_EQ(GetDataMatrixSymbolFromName("11x11"), -1);
    EXPECT_EQ(GetDataMatrixEncodingFromName("Base256"), 5);
    EXPECT_EQ(GetDataMatrixEncodingFromName(""), -1);
}

// Nothing encoded, or no module of the polarity: no file and false.
TEST(DataMatrixQR, NothingToWriteGivesNoFile) {
    const fs::path dir = fs::temp_directory_path() / ("dmqr-none-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string g = (dir / "x.GBR").string(), d = (dir / "x.NCD").string();
    TClassDataMatrixQR empty;
    EXPECT_FALSE(empty.ExportGerber(g.c_str(), true, 0.04, true));
    EXPECT_FALSE(empty.ExportExcellon(d.c_str(), true, 0.04, 0.02));
    const std::string tooLong(300, 'x');
    TClassDataMatrixQR s;
    EXPECT_FALSE(s.EncodeDataMatrix(reinterpret_cast<const unsigned char*>(tooLong.c_str()),
                                    GetDataMatrixSymbolFromName("10x10"), 2));
    EXPECT_EQ(s.Count, 0);
    EXPECT_FALSE(s.ExportGerber(g.c_str(), true, 0.04, true));
    // A hand-made symbol of dark modules only has no light module to output.
    TClassDataMatrixQR dark;
    dark.Rows = dark.Columns = 2;
    dark.Count = 4;
    for (int i = 0; i < 4; ++i)
        dark.Matrix[i] = 1;
    EXPECT_FALSE(dark.ExportGerber(g.c_str(), false, 0.04, true));
    EXPECT_TRUE(dark.ExportGerber(g.c_str(), true, 0.04, true));
    EXPECT_FALSE(fs::exists(d));
    // The longest text kept (1,499 bytes) still fits a QR symbol.
    EXPECT_TRUE(s.EncodeQRcode(std::string(8000, 'z').c_str()));
    EXPECT_EQ(s.Text.size(), 1499u);
    EXPECT_LE(s.Rows, 177);
    fs::remove_all(dir);
}

// Our Excellon reader takes "T01C" after the header as definition and selection.
TEST(DataMatrixQR, ExcellonReadsBackOneHolePerModule) {
    TClassDataMatrixQR s;
    ASSERT_TRUE(s.EncodeQRcode("abc"));
    const fs::path file = fs::temp_directory_path() / ("dmqr-" + std::to_string(getpid()) + ".NCD");
    ASSERT_TRUE(s.ExportExcellon(file.c_str(), true, 0.0394, 0.0276));
    TDrill drill(file.c_str(), 0);
    ASSERT_TRUE(drill.Open());
    EXPECT_TRUE(drill.Process(false));
    drill.Close();
    ASSERT_NE(drill.Holes, nullptr);
    EXPECT_EQ(drill.Holes->count, s.OutputModules(true));
    EXPECT_EQ(drill.Tools->count, 1);
    fs::remove(file);
}

// File names from the text: the first 31 characters, filtered; the tick count
// when nothing usable is left. Text is cut on a character boundary.
TEST(DataMatrixQR, FileNamesAndTextCuts) {
    EXPECT_EQ(SymbolFileBaseName("", 0xBEEF), "BEEF");
    EXPECT_EQ(SymbolFileBaseName("..", 0x1A), "1A");
    EXPECT_EQ(SymbolFileBaseName(std::string(40, 'k'), 1), std::string(31, 'k'));
    const std::string filtered = SymbolFileBaseName("a/b:c*d", 1);
    EXPECT_EQ(filtered.find_first_of("/:*"), std::string::npos);
    EXPECT_EQ(filtered.size(), 7u);
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    EXPECT_EQ(CutUtf8(euro + euro, 4), euro);
    EXPECT_EQ(CutUtf8("abc", 1499), "abc");
}

} // namespace datamatrix_qr_test
