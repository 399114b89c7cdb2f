// The language texts: the built-in lists, the look-ups, the specifier check
// and the language changes. A fixture set of lists (tests/data/foundation/lang)
// holds a translation whose specifiers differ from the English text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "foundation/FarMalloc.h"
#include "foundation/Files.h"
#include "foundation/Translate.h"
#include "platform/Folders.h"
#include "tests/foundation/TextTempFolder.h"

namespace {

class TranslateTest : public ::testing::Test {
protected:
    TranslateTest() { Reset(); }
    ~TranslateTest() override {
        Reset();
        meridal::SetResourceRoot(":/");
    }
    static void Reset() {
        UnInstallTntFormList();
        fDisableTranslateControls = false;
        std::strcpy(szLangPrefix, "EN");
    }
    static void UseFixture(const char* folder) {
        meridal::SetResourceRoot(std::string(TEST_DATA_DIR) + "/" + folder + "/");
    }
};

TEST_F(TranslateTest, BuiltInListsLoadAndTheFirstComponentLineMatches) {
    // The component list carries three byte-order marks in front of its first line.
    void* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(LoadResource2Memory("COMPID", "BIN_DATA", &data, &size));
    ASSERT_GE(size, 6u);
    EXPECT_EQ(std::memcmp(data, "\xFF\xFE\xFF\xFE\xFF\xFE", 6), 0);
    __farfree_Ex1(&data);

    ASSERT_TRUE(InstallTntFormList());
    EXPECT_GT(meridal::TntListLines(true), 0);
    EXPECT_GT(meridal::TntListLines(false), 0);
    QString text;
    // The first line of the list.
    EXPECT_TRUE(meridal::LookUpComponentText("TFormCNC.TntSpeedButtonOpenProject.Txt", &text));
    EXPECT_EQ(text, "Open");
    // Names fold ASCII letters only.
    EXPECT_TRUE(meridal::LookUpComponentText("tformcnc.tntspeedbuttonopenproject.txt", &text));
    EXPECT_FALSE(meridal::LookUpComponentText("TFormCNC.Missing.Txt", &text));
}

TEST_F(TranslateTest, CodeTextsInEnglishAndJapanese) {
    ASSERT_TRUE(InstallTntFormList());
    const char english[] = "Meridal is going to execute a test program\n(with insulation tool T%i) "
                           "at camera position.\n\nDo you want to continue ?";
    // English: the code's own text, without a look-up.
    EXPECT_EQ(GetTranslateString("[S014]", english), QString::fromUtf8(english));
    // Without an English text the English file answers, bars turned into line feeds.
    EXPECT_EQ(GetTranslateString("[S307]", nullptr), "Insulate:");
    // A null or empty English text has no specifiers, so a text with some is refused.
    EXPECT_TRUE(GetTranslateString("[S014]", "").isEmpty());

    ASSERT_TRUE(SetLanguage("JP"));
    const QString jp = GetTranslateString("[S014]", english);
    EXPECT_NE(jp, QString::fromUtf8(english));
    EXPECT_TRUE(jp.contains(QChar(u'\n')));
    EXPECT_FALSE(jp.contains(QChar(u'|')));
    EXPECT_TRUE(jp.contains("T%i"));
    EXPECT_EQ(GetTranslateString("[S307]", "Insulate:"), QString::fromUtf8("絶縁:"));
    // An id the file lacks gives the English text.
    EXPECT_EQ(GetTranslateString("[S999]", "Plain"), "Plain");
    EXPECT_TRUE(GetTranslateString("[S999]", nullptr).isEmpty());
}

TEST_F(TranslateTest, TwoResultsInOneFormattedText) {
    ASSERT_TRUE(SetLanguage("JP"));
    const QString a = GetTranslateString("[S307]", "Insulate:");
    const QString b = GetTranslateString("[S308]", "Cut:");
    char line[128];
    std::snprintf(line, sizeof line, "%s %s", a.toUtf8().constData(), b.toUtf8().constData());
    EXPECT_STREQ(line, "絶縁: 切断:");
}

TEST_F(TranslateTest, ATranslationWithOtherSpecifiersIsRefused) {
    UseFixture("lang");
    ASSERT_TRUE(SetLanguage("JP"));
    ASSERT_GT(meridal::TntListLines(false), 0);
    // "%d" where the English text has "%i".
    EXPECT_EQ(GetTranslateString("[S014]", "Tool T%i"), "Tool T%i");
    EXPECT_EQ(GetTranslateString("[S100]", "%i of %i, %.3f mm"),
              QString::fromUtf8("%i / %i, %.3f mm"));
    // Specifiers on one side only.
    EXPECT_EQ(GetTranslateString("[S100]", "no placeholders"), "no placeholders");
}

TEST_F(TranslateTest, FormatStrings) {
    struct Case {
        const char* text;
        const char* expect;
        bool found;
    };
    const Case cases[] = {
        {"%i of %i, %.3f mm, 5%%", "%i%i%.3f", true},
        {"%ld", "%l", true},
        {"%-3i%% (%.3fs)", "%-3i%.3f", true},
        {"100%% done", "", false},
        {"", "", false},
        {"%", "%", true},
    };
    for (const Case& c : cases) {
        char out[121];
        EXPECT_EQ(GetFormatString(c.text, out, 120), c.found) << c.text;
        EXPECT_STREQ(out, c.expect) << c.text;
        QString wide;
        EXPECT_EQ(GetFormatString(QString::fromUtf8(c.text), &wide, 120), c.found) << c.text;
        EXPECT_EQ(wide, QString::fromUtf8(c.expect)) << c.text;
    }
    // The limit counts every character written.
    char small[4];
    GetFormatString("%i%i%i", small, 3);
    EXPECT_STREQ(small, "%i%");
}

TEST_F(TranslateTest, LanguageChanges) {
    ASSERT_TRUE(InstallTntFormList());
    EXPECT_FALSE(SetLanguage("EN")) << "already current";
    for (const char* code : {"IT", "TR"}) {
        std::strcpy(szLangPrefix, "JP");
        ASSERT_TRUE(SetLanguage(code));
        EXPECT_STREQ(szLangPrefix, "EN") << code;
        EXPECT_GT(meridal::TntListLines(false), 0) << "the English file, " << code;
    }
    // "BG" has no file: no lists, English everywhere until the next change.
    ASSERT_TRUE(SetLanguage("BG"));
    EXPECT_EQ(meridal::TntListLines(true), -1);
    EXPECT_EQ(meridal::TntListLines(false), -1);
    EXPECT_EQ(GetTranslateString("[S307]", "Insulate:"), "Insulate:");
    EXPECT_TRUE(GetTranslateString("[S307]", nullptr).isEmpty());
    ASSERT_TRUE(SetLanguage("JP"));
    EXPECT_EQ(GetTranslateString("[S307]", "Insulate:"), QString::fromUtf8("絶縁:"));
    EXPECT_TRUE(IsLanguage("JP"));
    EXPECT_TRUE(IsSupporttedLanguage("JP"));
    EXPECT_FALSE(IsSupporttedLanguage("BG"));
}

TEST_F(TranslateTest, AnEmptyOrMissingLanguageResourceLeavesEnglish) {
    UseFixture("lang-empty");
    ASSERT_TRUE(SetLanguage("JP"));
    EXPECT_EQ(meridal::TntListLines(true), -1) << "both lists go";
    EXPECT_EQ(GetTranslateString("[S100]", "%i of %i, %.3f mm"), "%i of %i, %.3f mm");
    QString text;
    EXPECT_FALSE(meridal::LookUpComponentText("TFormTest.ButtonDesigned.Txt", &text));

    meridal::SetResourceRoot(std::string(TEST_DATA_DIR) + "/no-such-folder/");
    std::strcpy(szLangPrefix, "EN");
    EXPECT_TRUE(InstallTntFormList());
    EXPECT_EQ(meridal::TntListLines(false), -1);
    EXPECT_EQ(GetTranslateString("[S307]", "Insulate:"), "Insulate:");
}

TEST_F(TranslateTest, StartUpLanguageCode) {
    struct Case {
        const char* code;
        const char* prefixAfter;
        const char* codeAfter;
    };
    const Case cases[] = {{"EN", "", "EN"}, {"", "", "EN"}, {"JP", "EN", "JP"}};
    for (const Case& c : cases) {
        std::strcpy(szLangPrefix, "EN");
        char code[8];
        std::strcpy(code, c.code);
        EXPECT_TRUE(InitializeLanguage(code));
        EXPECT_STREQ(szLangPrefix, c.prefixAfter) << c.code;
        EXPECT_STREQ(code, c.codeAfter) << c.code;
    }
    // An empty prefix makes the start-up's change to "EN" reload.
    std::strcpy(szLangPrefix, "");
    EXPECT_TRUE(SetLanguage("EN"));
    EXPECT_GT(meridal::TntListLines(false), 0);
}

TEST_F(TranslateTest, DisabledTranslationRefusesToLoad) {
    fDisableTranslateControls = true;
    EXPECT_FALSE(InstallTntFormList());
    EXPECT_EQ(meridal::TntListLines(true), -1);
    EXPECT_EQ(GetTranslateString("[S307]", "Insulate:"), "Insulate:");
    EXPECT_FALSE(CheckLanguageDisabled()) << "no system here is too old";
}

} // namespace

namespace {

// A list written beside the program reads back as the same lines through the
// built-in list loader, in the loader's own byte form.
TEST_F(TranslateTest, SavedListsReadBack) {
    meridal::test::TextTempFolder dir;
    const std::string folder = dir / "BIN_DATA";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    meridal::platform::SetProgramFolder(folder);
    struct Case {
        const char* name;
        QStringList lines;
        bool saved;
        const char* file; // written file in folder, "" when none
    };
    const Case cases[] = {
        {"TWO", {"[S001]=Open", "TFormAbout.FormAbout.Txt=[23.001T]"}, true, "TWO"},
        {"JAPANESE", {QString::fromUtf8("[S002]=\u958b\u304f|\u6b21")}, true, "JAPANESE"},
        {"some/folder/../BASE", {"a=b"}, true, "BASE"},
        {"EMPTYLIST", {}, false, "EMPTYLIST"},
        {"..", {"a=b"}, false, ""},
        {"", {"a=b"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SaveFileTntWideList(&c.lines, c.name), c.saved);
        if (!*c.file)
            continue;
        const std::string bytes = meridal::test::TextTempFolder::Read(folder + "/" + c.file);
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2)) << "one byte-order mark";
        if (c.lines.isEmpty())
            continue;
        EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
        meridal::SetResourceRoot(dir.Path() + "/");
        QStringList back;
        ASSERT_TRUE(LoadFileTntWideList(&back, c.file));
        EXPECT_EQ(back, c.lines);
    }
    EXPECT_FALSE(SaveFileTntWideList(nullptr, "X"));
    meridal::platform::SetProgramFolder("");
}

} // namespace
