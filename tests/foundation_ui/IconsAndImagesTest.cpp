// The file-type icon cache and the image files of the bitmap import.
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "foundation/Files.h"
#include "foundation/IconCache.h"
#include "foundation/ImageFiles.h"
#include "tests/foundation/TextTempFolder.h"
#include "tests/foundation_ui/UiApp.h"

namespace {

using meridal::test::TextTempFolder;

// Checks the file-type icon cache first and the image-file helpers after it. The cache is shared
// by the whole process, so the fixture empties it before and after each of its tests. A lookup by
// file name fills the cache under a key made of extension and index, and a direct read by
// extension then shows what was stored. The image tests write small real or deliberately damaged
// files into a temporary folder, ask for their kind, and turn pictures into a BMP path. A refusal
// is checked through the return value, the reason text and the absence of leftover output.
class IconCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::UiApp();
        ClearIconArray();
    }
    void TearDown() override { ClearIconArray(); }
};

// The key holds seven upper-cased characters in its top seven bytes and the index in the lowest
// byte. So .GBR gives 2E 47 42 52, three zero bytes, then 00 or 01 for the index. Characters after
// the seventh are dropped: .gerberXY and .GERBERxz both become .GERBER, while .gerbe is one
// character shorter and keeps a key of its own.
TEST_F(IconCacheTest, KeysPackTheExtensionFromTheTopByte) {
    EXPECT_EQ(GetIconExtKey2(".GBR", 0), 0x2E47425200000000ull);
    EXPECT_EQ(GetIconExtKey2(".gbr", 0), GetIconExtKey2(".GBR", 0));
    EXPECT_EQ(GetIconExtKey2(".GBR  ", 0), GetIconExtKey2(".GBR", 0)) << "trailing blanks";
    EXPECT_EQ(GetIconExtKey2(".GBR", 1), 0x2E47425200000001ull);
    EXPECT_EQ(GetIconExtKey2(".gerberXY", 0), GetIconExtKey2(".GERBERxz", 0));
    EXPECT_NE(GetIconExtKey2(".gerbe", 0), GetIconExtKey2(".gerber", 0));
}

// The out value is 1 on the lookup that fills the entry as well as on the repeat, so it does not
// tell a hit from a miss. It is no entry count either: it stays 1 after a second extension has
// been added.
TEST_F(IconCacheTest, ExtensionsShareOneEntryAcrossCaseAndTheSeventhCharacter) {
    int cached = -1;
    const QIcon first = GetAssociatedIcon("/boards/top.gbr", 0, &cached);
    EXPECT_FALSE(first.isNull()) << "some icon for every file";
    EXPECT_EQ(cached, 1);
    const QIcon second = GetAssociatedIcon("/boards/TOP.GBR", 0, &cached);
    EXPECT_EQ(cached, 1);
    // Equal cache keys mean the same shared icon data, which is stricter than two icons that
    // merely look alike.
    EXPECT_EQ(second.cacheKey(), first.cacheKey()) << "the cached icon itself";
    const QIcon longA = GetAssociatedIcon("a.gerberAB", 0, &cached);
    const QIcon longB = GetAssociatedIcon("b.GERBERxy", 0, &cached);
    EXPECT_EQ(cached, 1);
    EXPECT_EQ(longA.cacheKey(), longB.cacheKey());
}

TEST_F(IconCacheTest, NamesWithoutAnExtensionShowTheTextIcon) {
    int cached = 0;
    const QIcon noDot = GetAssociatedIcon("/boards/README", 0, &cached);
    // The dot belongs to the folder, so the search for an extension must not reach back past the
    // last slash.
    const QIcon folderDot = GetAssociatedIcon("/boards.v2/README", 0, &cached);
    // Reading the array loads nothing, so a non-null icon here proves that the two lookups above
    // filed theirs under .TXT.
    const QIcon text = GetIconArray(".TXT", 0);
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(noDot.cacheKey(), text.cacheKey());
    EXPECT_EQ(folderDot.cacheKey(), text.cacheKey());
}

TEST_F(IconCacheTest, ClearingEmptiesTheCacheAndTheNextLookupRefills) {
    int cached = 0;
    GetAssociatedIcon("x.drl", 0, &cached);
    EXPECT_FALSE(GetIconArray(".drl", 0).isNull());
    EXPECT_EQ(ClearIconArray(), 1);
    // After clearing, the plain read returns a null icon; it takes another lookup by file name to
    // fill the entry again.
    EXPECT_TRUE(GetIconArray(".drl", 0).isNull());
    GetAssociatedIcon("x.drl", 0, &cached);
    EXPECT_EQ(cached, 1);
    EXPECT_FALSE(GetIconArray(".drl", 0).isNull());
}

TEST_F(IconCacheTest, OwnIconsAndTheFallbackToTheTextIcon) {
    EXPECT_FALSE(GetOwnIcon(10200).isNull());
    EXPECT_FALSE(GetOwnIcon(20203).isNull());
    EXPECT_TRUE(GetOwnIcon(1).isNull());
    // Without an icon theme the stock icons are missing: the own 10200 stands in.
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    // The icon theme is global to the application, so the old names are put back at the end. The
    // checks in between are EXPECT and not ASSERT, because an early return would leave the
    // invented theme set for later tests.
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
    QIcon::setFallbackThemeName(QStringLiteral("no-such-theme"));
    int cached = 0;
    const QIcon exe = GetDefaultSystemIcon(".EXE", 0, &cached);
    EXPECT_FALSE(exe.isNull());
    EXPECT_EQ(cached, 1);
    // Compared by pixels, since separately built icons may have different cache keys although they
    // show the same picture.
    EXPECT_EQ(exe.pixmap(16).toImage(), GetOwnIcon(10200).pixmap(16).toImage());
    // The default lookup above has already filed .EXE at index 0. Adding returns 0 for a key that
    // exists, and also for a null icon under a new key.
    EXPECT_EQ(AddIconArray(".EXE", exe, 0), 0) << "the key is present";
    EXPECT_EQ(AddIconArray(".NEW", QIcon(), 0), 0) << "no icon";
    const QIcon project = GetAssociatedIcon("board.MDJ", 1, &cached);
    EXPECT_EQ(project.pixmap(32).toImage(), GetOwnIcon(20203).pixmap(32).toImage());
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

// Writes an image of the given format into the folder.
std::string MakeImage(const TextTempFolder& temp, const std::string& name, const char* format) {
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::string path = temp / name;
    image.save(QString::fromStdString(path), format);
    return path;
}

TEST(ImageFiles, KindsBySignatureAndSize) {
    meridal::test::UiApp();
    TextTempFolder temp;
    const std::string bmp = MakeImage(temp, "a.bmp", "BMP");
    const std::string jpg = MakeImage(temp, "a.jpg", "JPEG");
    const std::string png = MakeImage(temp, "a.png", "PNG");
    const std::string gif = temp / "a.gif";
    // These 46 bytes pass the 32-byte minimum but hold no picture, so the answer 3 rests on the
    // signature and not on decoding.
    TextTempFolder::Write(gif, std::string("GIF89a") + std::string(40, '\0'));
    EXPECT_EQ(IsValidImageFile(bmp.c_str()), 1);
    EXPECT_EQ(IsValidImageFile(jpg.c_str()), 2);
    EXPECT_EQ(IsValidImageFile(gif.c_str()), 3);
    EXPECT_EQ(IsValidImageFile(png.c_str()), 4);
    // A BMP whose size field disagrees with the file.
    std::string bytes = TextTempFolder::Read(bmp);
    // Byte 2 is the lowest byte of the little-endian size field in the BMP header. Adding one
    // changes it whatever its value, even where it wraps to zero.
    bytes[2] = static_cast<char>(bytes[2] + 1);
    const std::string wrong = temp / "wrong.bmp";
    TextTempFolder::Write(wrong, bytes);
    EXPECT_EQ(IsValidImageFile(wrong.c_str()), 0);
    const std::string small = temp / "small.png";
    // The PNG signature stays intact, so the length of 31 alone decides.
    TextTempFolder::Write(small, TextTempFolder::Read(png).substr(0, 31));
    EXPECT_EQ(IsValidImageFile(small.c_str()), 0) << "under 32 bytes";
    EXPECT_EQ(IsValidImageFile((temp / "missing.bmp").c_str()), 0);
    EXPECT_EQ(IsValidImageFile(temp.Path().c_str()), 0) << "a folder";
    EXPECT_EQ(IsValidImageFile(nullptr), 0);
}

TEST(ImageFiles, AHugeFileIsJudgedByItsHeaderAlone) {
    TextTempFolder temp;
    const std::string big = temp / "big.bmp";
    {
        // The header is exactly 32 bytes, enough to pass the length minimum. The inner scope
        // closes the stream, so these bytes are on disk before the file is enlarged.
        std::ofstream out(big, std::ios::binary);
        out << "BM" << std::string(30, '\0');
    }
    // 2 GB of holes: the size field (0) disagrees, and nothing is read.
    std::filesystem::resize_file(big, 2ull << 30);
    EXPECT_EQ(IsValidImageFile(big.c_str()), 0);
    char out[512];
    EXPECT_FALSE(GetBitmapImageFile(big.c_str(), out, sizeof out));
}

TEST(ImageFiles, AJpegOrPngBecomesABmpInThePrivateFolderAndARefusalSaysWhy) {
    meridal::test::UiApp();
    TextTempFolder temp;
    const std::string bmp = MakeImage(temp, "a.bmp", "BMP");
    const std::string jpg = MakeImage(temp, "photo.jpg", "JPEG");
    char out[1024];
    ASSERT_TRUE(GetBitmapImageFile(bmp.c_str(), out, sizeof out));
    EXPECT_STREQ(out, bmp.c_str()) << "a BMP is used as it is";
    ASSERT_TRUE(GetBitmapImageFile(jpg.c_str(), out, sizeof out));
    EXPECT_TRUE(IsPathIsTempPath(out)) << out;
    EXPECT_EQ(IsValidImageFile(out), 1);
    QImageReader reader{QString::fromUtf8(out)};
    EXPECT_EQ(reader.size(), QSize(20, 10));
    // A one-bit PNG is converted as a JPEG is.
    QImage mono(24, 12, QImage::Format_Mono);
    mono.fill(1);
    // One pixel differs from the rest, so the picture uses both values of its one-bit format.
    mono.setPixel(3, 3, 0);
    const std::string png = temp / "one-bit.png";
    ASSERT_TRUE(mono.save(QString::fromStdString(png), "PNG"));
    std::string why;
    ASSERT_TRUE(GetBitmapImageFile(png.c_str(), out, sizeof out, &why)) << why;
    EXPECT_TRUE(IsPathIsTempPath(out)) << out;
    EXPECT_EQ(IsValidImageFile(out), 1);
    EXPECT_EQ(QImageReader(QString::fromUtf8(out)).size(), QSize(24, 12));
    // A refused file says why.
    struct Refused {
        std::string name, bytes, reason;
    } refused[] = {
        {"notes.txt", std::string(64, 'x'), "not a BMP, JPEG, GIF or PNG picture"},
        {"tiny.png", "\x89PNG", "only 4 bytes long"},
        {"damaged.png", TextTempFolder::Read(png).substr(0, 40), "cannot be read"},
    };
    // Each row fails at a later stage than a shorter or plainer file would: 64 bytes of text pass
    // the length check but not the signature, and 40 bytes of a real PNG pass both and fail on
    // decoding.
    for (const Refused& r : refused) {
        TextTempFolder::Write(temp / r.name, r.bytes);
        // Emptied first, so that the reason of the previous row cannot satisfy this one.
        why.clear();
        EXPECT_FALSE(GetBitmapImageFile((temp / r.name).c_str(), out, sizeof out, &why));
        EXPECT_NE(why.find(r.reason), std::string::npos) << r.name << ": " << why;
    }
    why.clear();
    EXPECT_FALSE(GetBitmapImageFile((temp / "missing.bmp").c_str(), out, sizeof out, &why));
    EXPECT_EQ(why, "No such file or directory");
    // A damaged JPEG: no BMP, nothing half-written.
    const std::string broken = temp / "broken.jpg";
    TextTempFolder::Write(broken, TextTempFolder::Read(jpg).substr(0, 40));
    EXPECT_FALSE(JPG2BMPFile(broken.c_str(), (temp / "broken.bmp").c_str()));
    EXPECT_FALSE(TextTempFolder::Exists(temp / "broken.bmp"));
}

TEST(ImageFiles, UnicodeNamesPassUnchangedOrAreRefused) {
    char out[64];
    const char16_t* name = u"/data/\u57fa\u677f/\u30dc\u30fc\u30c9.bmp";
    ASSERT_TRUE(CopyUnicodeFileName(out, sizeof out, name));
    EXPECT_STREQ(out, "/data/\xe5\x9f\xba\xe6\x9d\xbf/\xe3\x83\x9c\xe3\x83\xbc\xe3\x83\x89.bmp");
    // Too long for the buffer: refused, never cut and used.
    std::memset(out, 'x', sizeof out);
    // The name needs 26 bytes and a terminator. Cut to 10 it would be /data/ and one three-byte
    // character, a well-formed path to something else.
    EXPECT_FALSE(CopyUnicodeFileName(out, 10, name));
    // The buffer was filled with x beforehand, so the empty string shows that the refusal itself
    // writes the terminator.
    EXPECT_STREQ(out, "");
    // An empty name succeeds and leaves the same empty buffer as a refusal; only the return value
    // separates the two.
    EXPECT_TRUE(CopyUnicodeFileName(out, sizeof out, u""));
    EXPECT_STREQ(out, "");
}

} // namespace
