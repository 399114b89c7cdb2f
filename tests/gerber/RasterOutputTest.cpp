// The layer's raw raster and what is made from it without an image object:
// the PNG the probe writes, the copper count, the record list counted ahead
// of the reading and handed to a layer without a copy.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/MonoPng.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gerber/CNCGerber.h"
#include "gerber/Gerber.h"
#include "gerber/VectorInfo.h"
#include "tests/gerber/GerberTestUtil.h"

namespace raster_output_test {

std::string Data(const std::string& name) {
    return std::string(TEST_DATA_DIR) + "/" + name;
}

class RasterOutput : public meridal::test::TempFolderTest {
protected:
    void SetUp() override {
        InstallLockMT();
        TempFolderTest::SetUp();
    }
    std::string Path(const std::string& name) { return (dir_ / name).string(); }
};

// Every pixel of a as b: same size, and the same colour at each pixel.
void ExpectSamePixels(const QImage& a, const QImage& b) {
    ASSERT_EQ(a.size(), b.size());
    const QImage ra = a.convertToFormat(QImage::Format_RGB32);
    const QImage rb = b.convertToFormat(QImage::Format_RGB32);
    int64_t differ = 0;
    for (int y = 0; y < ra.height(); ++y)
        differ += std::memcmp(ra.constScanLine(y), rb.constScanLine(y),
                              static_cast<size_t>(ra.bytesPerLine())) != 0;
    EXPECT_EQ(differ, 0) << "rows that differ";
}

// The PNG written from the raw raster shows the picture the image path makes,
// for a positive layer, a negative one, one with regions and arcs and one
// whose clear levels erase what was drawn.
TEST_F(RasterOutput, PngFromTheRasterShowsThePicture) {
    for (const char* name : {"SE_SG_IF_V2.GTL", "test-image-polarity-1.gbx",
                             "region-with-arc-cut-in.gbr", "multi-polarity-over-existing.gbr"}) {
        SCOPED_TRACE(name);
        CNCGerber byImage(Data(name).c_str(), false, false);
        ASSERT_TRUE(byImage.ParseGerber(1000, 0, false, false, 0)) << byImage.Message;
        std::unique_ptr<QImage> image = byImage.RenderImage(false, false, false);
        ASSERT_TRUE(image);

        CNCGerber byRaster(Data(name).c_str(), false, false);
        ASSERT_TRUE(byRaster.ParseGerber(1000, 0, false, false, 0)) << byRaster.Message;
        ASSERT_TRUE(byRaster.RenderRaster(false, false)) << byRaster.Message;
        EXPECT_EQ(byRaster.SetPixels, byImage.SetPixels);
        EXPECT_EQ(byRaster.Width, image->width());
        EXPECT_EQ(byRaster.Height, image->height());
        const std::string png = Path(std::string(name) + ".png");
        std::string why;
        ASSERT_TRUE(meridal::WriteMonoPng(png, byRaster.Raster(), byRaster.Width, byRaster.Height,
                                          byRaster.BytesPerRow, &why))
            << why;
        byRaster.FreeRaster();
        EXPECT_EQ(byRaster.Raster(), nullptr);
        QImage read;
        ASSERT_TRUE(read.load(QString::fromStdString(png), "PNG"));
        ExpectSamePixels(read, *image);
    }
}

// Widths that end inside a byte keep only their own pixels; one row, one
// column and a picture taller than one compression batch come out whole.
TEST_F(RasterOutput, PngOfOddSizes) {
    std::mt19937 rng(7);
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {7, 3}, {9, 1}, {1, 300}, {33, 5}, {4000, 70}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const int64_t row = (s.w + 31) / 32 * 4 + 4; // rows wider than the picture
        std::vector<uint8_t> bits(static_cast<size_t>(row * s.h));
        for (uint8_t& b : bits)
            b = static_cast<uint8_t>(rng());
        const std::string png = Path("odd.png");
        ASSERT_TRUE(meridal::WriteMonoPng(png, bits.data(), s.w, s.h, row));
        QImage read;
        ASSERT_TRUE(read.load(QString::fromStdString(png), "PNG"));
        ASSERT_EQ(read.width(), s.w);
        ASSERT_EQ(read.height(), s.h);
        int64_t wrong = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const bool white = (bits[static_cast<size_t>(y * row + x / 8)] >> (7 - x % 8)) & 1;
                wrong += (read.pixel(x, y) == qRgb(255, 255, 255)) != white;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(RasterOutput, PngRefusesBadSizesAndUnwritablePlaces) {
    const uint8_t bits[8] = {};
    std::string why;
    EXPECT_FALSE(meridal::WriteMonoPng(Path("a.png"), bits, 0, 1, 1, &why));
    EXPECT_FALSE(meridal::WriteMonoPng(Path("b.png"), bits, 9, 1, 1, &why)); // row too short
    EXPECT_FALSE(meridal::WriteMonoPng(Path("c.png"), nullptr, 8, 1, 1, &why));
    EXPECT_EQ(why, "bad picture size");
    why.clear();
    EXPECT_FALSE(meridal::WriteMonoPng(Path("no/such/folder.png"), bits, 8, 1, 1, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("no/such/folder.png")));
}

TEST(RasterCount, WordCountEqualsTheByteSum) {
    std::mt19937 rng(3);
    for (int64_t size : {0, 1, 7, 8, 9, 63, 64, 1001}) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = i % 5 == 0 ? 0xFF : i % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
        int64_t sum = 0;
        for (uint8_t b : bytes)
            for (int k = 0; k < 8; ++k)
                sum += (b >> k) & 1;
        EXPECT_EQ(meridal::CountSetBits(bytes.data(), size), sum) << size;
    }
}

// A file large enough to be counted ahead: flashes of a macro (several
// records each, more than the count sees), tracks, moves and a region. The
// records are the same whether the file is read from a file (counted ahead)
// or from memory (not counted), and the array holds no great surplus.
TEST_F(RasterOutput, RecordsCountedAheadAreTheSame) {
    std::string text = "%FSLAX24Y24*%\n%MOIN*%\n%AMTWO*1,1,0.02,0,0*1,1,0.01,0.03,0*%\n"
                       "%ADD10C,0.01*%\n%ADD11TWO*%\n";
    for (int i = 0; i < 6000; ++i) {
        text += "D10*\nX" + std::to_string(i * 3) + "Y100D02*\nX" + std::to_string(i * 3 + 50) +
                "Y900D01*\n";
        text += "D11*\nX" + std::to_string(i * 3) + "Y2000D03*\n";
    }
    text += "G36*\nX0Y0D02*\nX100D01*\nY100D01*\nX0D01*\nY0D01*\nG37*\nM02*\n";
    ASSERT_GT(text.size(), 128u * 1024);
    const std::string path = Write("counted.gbr", text);
    std::unique_ptr<Gerber> fromFile = meridal::test::ParseFile(path);
    std::unique_ptr<Gerber> fromMemory = meridal::test::ParseText(text);
    ASSERT_FALSE(fromFile->ErrorFlag);
    ASSERT_EQ(fromFile->RecordCount(), fromMemory->RecordCount());
    EXPECT_GT(fromFile->RecordCount(), 6000 * 3);
    // Packed while read, without a great surplus.
    ASSERT_TRUE(fromFile->Records->IsPacked());
    EXPECT_LE(fromFile->Records->packedBytes,
              static_cast<uint32_t>(fromFile->RecordCount()) * sizeof(VECTOR_INFO) / 2);
    for (int32_t i = 0; i < fromFile->RecordCount(); ++i) {
        const VECTOR_INFO& a = *fromFile->Record(i);
        const VECTOR_INFO& b = *fromMemory->Record(i);
        ASSERT_TRUE(a.X1 == b.X1 && a.Y1 == b.Y1 && a.X2 == b.X2 && a.Y2 == b.Y2 &&
                    a.PlotMode == b.PlotMode && a.MacroCode == b.MacroCode &&
                    a.RegionFlag == b.RegionFlag && a.SizeX == b.SizeX && a.OffsetX == b.OffsetX)
            << i;
    }
    // Unpacked by the reads above, with room for a few more only.
    EXPECT_LE(fromFile->Records->poolCapacity, fromFile->RecordCount() + 256);
}

// The records handed over leave the reading with none; freeing both frees
// each outline once (the sanitizer build sees a double free).
TEST_F(RasterOutput, RecordsHandedOverLeaveTheReadingEmpty) {
    std::unique_ptr<Gerber> g = meridal::test::ParseFile(Data("full-ex.grb"));
    ASSERT_FALSE(g->ErrorFlag);
    const int32_t n = g->RecordCount();
    ASSERT_GT(n, 0);
    std::unique_ptr<Tarray> records(g->ReleaseRecords());
    ASSERT_TRUE(records);
    EXPECT_EQ(records->count, n);
    EXPECT_EQ(g->RecordCount(), 0);
    EXPECT_EQ(g->Record(0), nullptr);
    EXPECT_EQ(g->ReleaseRecords(), nullptr);
    g.reset();
    for (int32_t i = 0; i < records->count; ++i) {
        auto* v = static_cast<VECTOR_INFO*>(records->GetDataPtr(i));
        if (v->OutlinePoints)
            __farfree_Ex2(v->OutlinePoints);
    }
}

} // namespace raster_output_test
