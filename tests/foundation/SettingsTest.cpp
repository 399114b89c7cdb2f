// The settings file: location, first run, accessors, number formats,
// multi-line values, form bounds and the object-name counter.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/IniFile.h"
#include "foundation/Settings.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/LogCapture.h"

using meridal::test::FilesSandbox;
using meridal::test::LogCapture;

namespace {

// Exercises the settings functions against real files in a sandbox folder that each test gets
// afresh from the fixture. A typical test writes a file byte for byte, calls an accessor and then
// reads the raw bytes back, so line endings and untouched keys are checked along with the value.
// The later tests place the program folder in different surroundings, run CheckForFirstRun() and
// look at where the settings file and the shipped defaults ended up. FilesSandbox::Forget() stands
// between two starts, so that the second works from what is on disk and not from cached state.
class SettingsTest : public ::testing::Test {
protected:
    FilesSandbox box;
    std::string File(const char* name = "t.ini") const { return box.Root() + "/" + name; }
};

TEST_F(SettingsTest, NumbersAreWrittenWithoutTheLocale) {
    const std::string f = File();
    EXPECT_EQ(SetDouble_INI(f.c_str(), "S", "d", 2.5), 1);
    EXPECT_EQ(SetInt_INI(f.c_str(), "S", "i", -42), 1);
    EXPECT_EQ(FilesSandbox::Read(f), "[S]\r\nd=2.500000\r\ni=-42\r\n");

    // A locale with a decimal comma: an installed one, else one built here.
    const char* found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // With no installed German locale, one is built inside the sandbox. LOCPATH points the C
    // library there just for this one setlocale() call and is removed again, so later locale
    // lookups are not affected.
    if (!found) {
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + box.Root() + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            setenv("LOCPATH", box.Root().c_str(), 1);
            found = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            unsetenv("LOCPATH");
        }
    }
    if (!found)
        GTEST_SKIP() << "no locale with a decimal comma can be had";
    // Proves that printf-style formatting really uses the comma now; without it the checks below
    // could pass under a locale that changes nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale is in force";
    EXPECT_EQ(SetDouble_INI(f.c_str(), "S", "d", 0.25), 1);
    EXPECT_EQ(GetDouble_INI(f.c_str(), "S", "d", 0.0), 0.25);
    // A file written by hand with a decimal point must read as 1.75. Parsing by the locale would
    // stop at the point and give 1.
    FilesSandbox::Write(f, "[S]\nd=1.75\n");
    EXPECT_EQ(GetDouble_INI(f.c_str(), "S", "d", 0.0), 1.75);
    EXPECT_EQ(SetDouble_INI(f.c_str(), "S", "d", 2.5), 1);
    // The file was rewritten above with bare line feeds, and the write keeps them, whereas the
    // file created at the start of the test got CR LF.
    EXPECT_EQ(FilesSandbox::Read(f), "[S]\nd=2.500000\n");
    // The numeric locale belongs to the whole process, so it goes back to "C" for the tests that
    // follow.
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(SettingsTest, NumbersAreReadByTheirPrefix) {
    const std::string f = File();
    FilesSandbox::Write(f, "[S]\na=12abc\nb=abc\nc= -7\nd=+5\ne=99999999999\nf=-99999999999\n"
                           "x=2.5mm\ny=.5\nz=1e999\nw=-1e-999\nv=+-1\n");
    const char* file = f.c_str();
    EXPECT_EQ(GetInt_INI(file, "S", "a", 3), 12);
    // A key that is present but holds no number gives 0, not the default of 3. The default is for
    // a missing key, as the next line shows.
    EXPECT_EQ(GetInt_INI(file, "S", "b", 3), 0);
    EXPECT_EQ(GetInt_INI(file, "S", "missing", 3), 3);
    EXPECT_EQ(GetInt_INI(file, "S", "c", 3), -7);
    EXPECT_EQ(GetInt_INI(file, "S", "d", 3), 5);
    // Values outside 32 bits are clamped to the nearest limit and do not wrap. The lower limit is
    // written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int either.
    EXPECT_EQ(GetInt_INI(file, "S", "e", 3), 2147483647);
    EXPECT_EQ(GetInt_INI(file, "S", "f", 3), -2147483647 - 1);
    EXPECT_DOUBLE_EQ(GetDouble_INI(file, "S", "x", 1.0), 2.5);
    EXPECT_DOUBLE_EQ(GetDouble_INI(file, "S", "y", 1.0), 0.5);
    EXPECT_TRUE(std::isinf(GetDouble_INI(file, "S", "z", 1.0)));
    // The value is too small for a double and ends as zero. The comparison does not tell -0.0 from
    // 0.0, so the sign is left open.
    EXPECT_EQ(GetDouble_INI(file, "S", "w", 1.0), 0.0);
    // Two signs in a row are no number, so the prefix is empty and the result is 0.0 although the
    // key exists.
    EXPECT_EQ(GetDouble_INI(file, "S", "v", 1.0), 0.0);
    EXPECT_EQ(GetDouble_INI(file, "S", "b", 1.0), 0.0);
    // A default finer than six decimals is not rounded through "%f".
    EXPECT_EQ(GetDouble_INI(file, "S", "missing", 1e-7), 1e-7);
}

TEST_F(SettingsTest, StringsAreCutToTheBuffer) {
    const std::string f = File();
    FilesSandbox::Write(f, "[S]\nk=abcdef\n");
    char buf[4];
    // Four bytes hold three characters and the terminator, so "abcdef" becomes "abc". A cut value
    // still counts as found and returns 1.
    EXPECT_EQ(GetString_INI(f.c_str(), "S", "k", buf, sizeof buf, "x"), 1);
    EXPECT_STREQ(buf, "abc");
    // With neither a key nor a default the buffer is emptied and the result is 0, so a caller
    // never sees what the buffer held before. A default that is used returns 1, just as a stored
    // value does.
    EXPECT_EQ(GetString_INI(f.c_str(), "S", "none", buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(GetString_INI(f.c_str(), "S", "none", buf, sizeof buf, "dd"), 1);
    EXPECT_STREQ(buf, "dd");
    EXPECT_EQ(GetString_INI(f.c_str(), "S", "k", nullptr, 10, "x"), 0);
    // A null file name is treated like a file without the key: the default is copied and the
    // result is 1. A null buffer, as on the line above, gives 0.
    EXPECT_EQ(GetString_INI(nullptr, "S", "k", buf, sizeof buf, "x"), 1);
    EXPECT_STREQ(buf, "x");
}

TEST_F(SettingsTest, AChangeByAnotherWriterIsSeen) {
    const std::string f = File();
    FilesSandbox::Write(f, "[S]\nk=1\n");
    EXPECT_EQ(GetInt_INI(f.c_str(), "S", "k", 0), 1);
    FilesSandbox::Write(f, "[S]\nk=2\n"); // same size, same second
    // A cache that went by the file size and whole-second times would still answer 1 here.
    EXPECT_EQ(GetInt_INI(f.c_str(), "S", "k", 0), 2);
    // Our own write after that keeps the other writer's keys.
    FilesSandbox::Write(f, "[S]\nk=3\nother=x\n");
    // The write has to start from the file as it is now. Starting from the contents read earlier
    // would drop "other=x".
    EXPECT_EQ(SetInt_INI(f.c_str(), "S", "k", 4), 1);
    EXPECT_EQ(FilesSandbox::Read(f), "[S]\nk=4\nother=x\n");
}

TEST_F(SettingsTest, AFailedWriteReportsZeroAndLeavesTheOldFile) {
    LogCapture log;
    const std::string regular = File("regular.txt");
    FilesSandbox::Write(regular, "keep me");
    // A path that runs through a regular file cannot be created, whatever rights the user has, so
    // the failure also happens when the tests run as root.
    const std::string below = regular + "/Meridal.INI";
    EXPECT_EQ(SetString_INI(below.c_str(), "S", "k", "v"), 0);
    EXPECT_EQ(FilesSandbox::Read(regular), "keep me");
    EXPECT_NE(log.Text().find("Can't write settings file"), std::string::npos);
}

TEST_F(SettingsTest, AnUnreadableFileGivesDefaultsAndIsNeverReplaced) {
    LogCapture log;
    const std::string f = File("folder.ini");
    // A folder under the settings file's name exists but cannot be read as a file, which sets it
    // apart from a file that is merely missing.
    ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
    EXPECT_EQ(GetInt_INI(f.c_str(), "S", "k", 9), 9);
    EXPECT_NE(log.Text().find("Can't read settings file"), std::string::npos);
    EXPECT_EQ(GetInt_INI(f.c_str(), "S", "k", 9), 9);
    // Text() has to hand over just what was logged since the previous call, or the first message
    // would be found again here.
    EXPECT_EQ(log.Text().find("Can't read"), std::string::npos) << "logged once per state";
    // The write is refused because the old contents could not be read, and replacing them would
    // lose whatever was there.
    EXPECT_EQ(SetInt_INI(f.c_str(), "S", "k", 1), 0);
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsTest, AWriteReplacesTheFileAndKeepsItsMode) {
    const std::string f = File();
    FilesSandbox::Write(f, "[S]\nk=1\n");
    chmod(f.c_str(), 0640);
    struct stat before {};
    stat(f.c_str(), &before);
    EXPECT_EQ(SetInt_INI(f.c_str(), "S", "k", 2), 1);
    struct stat after {};
    stat(f.c_str(), &after);
    // A rename puts a different inode under the old name, so a reader sees either the whole old
    // file or the whole new one.
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file renamed into place";
    // The mask drops the file type and keeps the permission bits. A new file would otherwise take
    // its mode from its creation and not from the file it replaces.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // No temporary file is left beside it.
    int entries = 0;
    FIND_FILE_INFO record;
    const intptr_t h = __FindFirstFile((box.Root() + "/*").c_str(), &record);
    do {
        // Skips "." and ".." but counts longer names that begin with a dot, so a hidden temporary
        // file would raise the count.
        if (record.cFileName[0] != '.' || std::strlen(record.cFileName) > 2)
            ++entries;
    } while (__FindNextFile(h, &record));
    __FindClose(h);
    EXPECT_EQ(entries, 3) << "prog, home and t.ini";
}

TEST_F(SettingsTest, ALineBreakInAValueIsCutThere) {
    LogCapture log;
    const std::string f = File();
    // The value ends at the first carriage return. Written whole, it would add a section named
    // Evil with a key of its own to the file.
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "k", "first\r\n[Evil]\r\nx=1"), 1);
    EXPECT_EQ(FilesSandbox::Read(f), "[S]\r\nk=first\r\n");
    EXPECT_NE(log.Text().find("cut at its line break"), std::string::npos);
    // Names are refused with 0 where a value would be cut, since a shortened name would address
    // another key. A line break in the section, an equals sign in the key, a leading semicolon and
    // an empty key are refused, and so is a null value.
    EXPECT_EQ(SetString_INI(f.c_str(), "S\n[T]", "k", "v"), 0);
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "k=", "v"), 0);
    EXPECT_EQ(SetString_INI(f.c_str(), "S", ";k", "v"), 0);
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "", "v"), 0);
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "k", nullptr), 0);
}

// A control byte in a value (a file name can hold one) would have the next
// start set the whole settings file aside as damaged: the value is cut there
// and a name holding one is refused, so the file stays text.
TEST_F(SettingsTest, AControlByteIsNeverWrittenIntoTheFile) {
    LogCapture log;
    const std::string f = File();
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "recent", "/home/u/a\x01b.MDJ"), 1);
    // A tab counts as text and stays, while 0x7F counts as a control byte and ends the value.
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "tab", "a\tb\x7f"), 1);
    EXPECT_EQ(FilesSandbox::Read(f), "[S]\r\nrecent=/home/u/a\r\ntab=a\tb\r\n");
    EXPECT_NE(log.Text().find("cut at its control byte"), std::string::npos);
    EXPECT_EQ(SetString_INI(f.c_str(), "S\x02", "k", "v"), 0);
    EXPECT_EQ(SetString_INI(f.c_str(), "S", "k\x1b", "v"), 0);
    EXPECT_FALSE(meridal::IniNonTextByte(FilesSandbox::Read(f), nullptr, nullptr));
}

TEST_F(SettingsTest, WindowsWrittenFileRewrittenKeyByKeyStaysByteIdentical) {
    const std::string original = FilesSandbox::Read(TEST_DATA_DIR "/ini/windows-written.ini");
    const std::string f = File("win.ini");
    FilesSandbox::Write(f, original);
    meridal::IniDocument doc(original);
    // The loop walks a document parsed from the original text, so rewriting the file on disk does
    // not disturb the iteration.
    doc.ForEachKey([&](std::string_view s, std::string_view k, std::string_view) {
        if (!doc.Find(s, k))
            return; // in a repeated section: no caller reaches it
        char buf[512];
        // The views need not end in a zero byte, so they are copied into strings before their
        // c_str() is passed on.
        const std::string section(s), key(k);
        GetString_INI(f.c_str(), section.c_str(), key.c_str(), buf, sizeof buf, "");
        EXPECT_EQ(SetString_INI(f.c_str(), section.c_str(), key.c_str(), buf), 1);
    });
    EXPECT_EQ(FilesSandbox::Read(f), original);
}

TEST_F(SettingsTest, MultiLineValuesTravelAsOneLine) {
    const char* text = "line one\r\nline two";
    EXPECT_EQ(SetStringMultiLine_INI("Notes", "Text", text), 1);
    const std::string stored = FilesSandbox::Read(GetFileNameINI());
    // The carriage return is stored as 0x1F and the line feed as 0x1E, which keeps the value on
    // one line of the file. Reading turns them back, as the comparison with the original text
    // shows.
    EXPECT_NE(stored.find(std::string("Text=line one\x1F\x1Eline two\r\n")), std::string::npos);
    char buf[100];
    EXPECT_EQ(GetStringMultiLine_INI("Notes", "Text", buf, sizeof buf, ""), 1);
    EXPECT_STREQ(buf, text);
    EXPECT_EQ(GetStringMultiLine_INI("Notes", "None", buf, sizeof buf, ""), 0);
}

TEST_F(SettingsTest, UniqueObjectNamesCountUpAndAreKept) {
    const std::string ini = GetFileNameINI();
    for (int expect = 1; expect <= 3; ++expect) {
        EXPECT_EQ(GetUniqueObjectNameID(), expect);
        FilesSandbox::Forget(); // what the file holds, not the cache
        EXPECT_EQ(GetInt_INI(ini.c_str(), "SettingsMERIDAL", "unqid", 0), expect);
    }
    char name[16];
    // The loop used up 1 to 3, and this name draws on the same counter, so it gets 4.
    EXPECT_STREQ(GetBitmapObjectName(name, sizeof name), "Obj4");
}

// A stored -2 makes each request return -1 and leaves the file as it was. Names are still built
// from prefix, number and extension, so "Pad", -1 and ".gbr" give "Pad-1.gbr", and they are no
// longer unique.
TEST_F(SettingsTest, StoredMinusTwoStopsTheCounterWithoutWriting) {
    const std::string ini = GetFileNameINI();
    FilesSandbox::Write(ini, "[SettingsMERIDAL]\r\nunqid=-2\r\n");
    EXPECT_EQ(GetUniqueObjectNameID(), -1);
    EXPECT_EQ(GetUniqueObjectNameID(), -1);
    EXPECT_EQ(FilesSandbox::Read(ini), "[SettingsMERIDAL]\r\nunqid=-2\r\n");
    char name[32];
    EXPECT_STREQ(GetObjectName("Pad", name, sizeof name, ".gbr"), "Pad-1.gbr");
}

// Saving before the counter has been loaded returns -1. The first GetUniqueObjectNameID() loads it
// and returns 1, and from then on saving returns the current number.
TEST_F(SettingsTest, SaveUniqueObjectNameIDNeedsALoadedCounter) {
    EXPECT_EQ(SaveUniqueObjectNameID(), -1);
    EXPECT_EQ(GetUniqueObjectNameID(), 1);
    EXPECT_EQ(SaveUniqueObjectNameID(), 1);
}

TEST_F(SettingsTest, FormBoundsWriteOnlyWhatChanged) {
    EXPECT_EQ(SetFormBounds("Calculator", 10, 20, 300, 200), 1);
    const std::string ini = GetFileNameINI();
    EXPECT_EQ(FilesSandbox::Read(ini),
              "[Calculator]\r\nLeft=10\r\nTop=20\r\nWidth=300\r\nHeight=200\r\n");
    struct stat before {};
    stat(ini.c_str(), &before);
    SetFormBounds("Calculator", 10, 20, 300, 200);
    struct stat after {};
    stat(ini.c_str(), &after);
    // A write replaces the file through a rename and so changes its inode. An unchanged inode
    // therefore shows that equal bounds caused no write.
    EXPECT_EQ(before.st_ino, after.st_ino) << "nothing rewritten";

    meridal::SetFullScreenClientSize(1920, 1080);
    int32_t l, t, w, h;
    // Nothing is stored for this form, and the default size of -1 by -1 stands for the full-screen
    // client size set above. Stored bounds win over it, as the Calculator form shows.
    GetFormBounds("None", &l, &t, &w, &h, -1, -1);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    GetFormBounds("Calculator", &l, &t, &w, &h, -1, -1);
    EXPECT_EQ(l, 10);
    EXPECT_EQ(w, 300);
    // Clears the size again so that it does not reach later tests.
    meridal::SetFullScreenClientSize(0, 0);
}

// --- location and first run ---

TEST_F(SettingsTest, WritableProgramFolderKeepsTheSettingsThere) {
    LogCapture log;
    EXPECT_TRUE(CheckForFirstRun());
    EXPECT_EQ(ActiveUAC, 1);
    EXPECT_EQ(std::string(GetFileNameINI()), box.Program() + "/Meridal.INI");
    char data[512] = {};
    MakeFullPathName_Ex(data, sizeof data, "x.tbl");
    EXPECT_EQ(std::string(data), box.Program() + "/x.tbl");
    MakeFullPathName(data, sizeof data, "a.txt");
    EXPECT_EQ(std::string(data), box.Program() + "/a.txt");
    // The buffer has room for the folder and four more characters before the terminator, too few
    // for the slash and the name. The name is then replaced by a question mark instead of being
    // cut into a different, plausible file name.
    MakeFullPathName(data, static_cast<int32_t>(box.Program().size() + 5), "a-long-name.txt");
    EXPECT_EQ(std::string(data), box.Program() + "/?");
    EXPECT_NE(log.Text().find("INI path: \"" + box.Program() + "/Meridal.INI\""),
              std::string::npos);
    // The write probe leaves no file of its own behind.
    EXPECT_FALSE(FilesSandbox::Exists(box.Program() + "/Meridal.INI.WRTST"));
}

TEST_F(SettingsTest, UnwritableProgramFolderMovesSettingsToTheDataFolder) {
    FilesSandbox::Write(box.Root() + "/file", "x");
    box.SetProgram(box.Root() + "/file/bin"); // fails as a folder even for root
    CheckForFirstRun();
    EXPECT_EQ(std::string(GetFileNameINI()), box.DataFolder() + "/Meridal.INI");
    EXPECT_EQ(FilesSandbox::Mode(box.DataFolder()), 0700u);
}

TEST_F(SettingsTest, InstalledProgramCopiesDefaultsOnceIntoThePrivateDataFolder) {
    box.SetProgram(box.Root() + "/usr/bin");
    // Listing the folder above the program as a system prefix makes the program count as
    // installed, so its data goes to the user's folder even though the sandbox's program folder
    // can be written.
    meridal::platform::SetSystemPrefixes({box.Root() + "/usr"});
    FilesSandbox::Write(box.Program() + "/Meridal.INI",
                        "[SettingsMERIDAL]\r\nLanguage=English\r\n");
    FilesSandbox::Write(box.Program() + "/Main.TBL", "[Tools]\r\n");
    FilesSandbox::Write(box.Program() + "/ToolChange.GMC", "M6\r\n");
    FilesSandbox::Write(box.Program() + "/meridal", "program");
    {
        LogCapture log;
        EXPECT_TRUE(CheckForFirstRun());
        const std::string text = log.Text();
        const auto open = text.find("[Copy]");
        const auto close = text.find("[/Copy]");
        ASSERT_NE(open, std::string::npos);
        ASSERT_NE(close, std::string::npos);
        // The search starts at the opening mark, so the line for the copied file must come after
        // it.
        EXPECT_NE(text.find("ToolChange.GMC' ... OK", open), std::string::npos);
        EXPECT_LT(open, close);
    }
    EXPECT_EQ(std::string(GetFileNameINI()), box.DataFolder() + "/Meridal.INI");
    EXPECT_TRUE(FilesSandbox::Exists(box.DataFolder() + "/Main.TBL"));
    EXPECT_TRUE(FilesSandbox::Exists(box.DataFolder() + "/ToolChange.GMC"));
    // The copy takes the settings, table and GMC files but not the program lying beside them.
    EXPECT_FALSE(FilesSandbox::Exists(box.DataFolder() + "/meridal"));
    EXPECT_EQ(FilesSandbox::Mode(box.DataFolder()), 0700u);
    char lang[32];
    // This form takes neither file nor section. It finds the Language key that was copied along in
    // [SettingsMERIDAL].
    GetString_INI("Language", lang, sizeof lang, "");
    EXPECT_STREQ(lang, "English");
    EXPECT_EQ(GetInt_INI("UAC", "UAC", 0), 1);

    // Second start: nothing copied again, the user's changes stay.
    SetString_INI("Language", "German");
    FilesSandbox::Forget();
    // The prefixes are given again after Forget(), so the second start also sees an installed
    // program.
    meridal::platform::SetSystemPrefixes({box.Root() + "/usr"});
    {
        LogCapture log;
        EXPECT_FALSE(CheckForFirstRun());
        EXPECT_EQ(log.Text().find("[Copy]"), std::string::npos);
    }
    GetString_INI("Language", lang, sizeof lang, "");
    EXPECT_STREQ(lang, "German");
    EXPECT_EQ(GetInt_INI("UAC", "UAC", 0), 1);
}

TEST_F(SettingsTest, InstalledProgramTakesDefaultsFromTheSharedFolder) {
    box.SetProgram(box.Root() + "/usr/bin");
    meridal::platform::SetSystemPrefixes({box.Root() + "/usr"});
    // The shared folder lies beside the program's bin folder under the same prefix, and here it is
    // the sole source of defaults.
    const std::string shared = box.Root() + "/usr/share/meridal";
    ASSERT_EQ(std::system(("mkdir -p '" + shared + "'").c_str()), 0);
    FilesSandbox::Write(shared + "/Meridal.INI", "[SettingsMERIDAL]\r\nDumpTTY=0\r\n");
    EXPECT_TRUE(CheckForFirstRun());
    EXPECT_NE(FilesSandbox::Read(box.DataFolder() + "/Meridal.INI").find("DumpTTY=0"),
              std::string::npos);
}

// A program run from its build folder keeps its data beside itself; the
// defaults of <build>/share/meridal must reach that folder, not another one.
TEST_F(SettingsTest, WritableProgramFolderGetsTheSharedDefaultsWithoutLosingTheUsers) {
    box.SetProgram(box.Root() + "/build/mainwindow");
    const std::string shared = box.Root() + "/build/share/meridal";
    ASSERT_EQ(std::system(("mkdir -p '" + shared + "'").c_str()), 0);
    FilesSandbox::Write(shared + "/Meridal.INI", "[SettingsMERIDAL]\r\nCutTool[mil]=62.5\r\n");
    FilesSandbox::Write(shared + "/ToolTable.tbl", "[Tool1]\r\nOperation=4\r\n");
    FilesSandbox::Write(shared + "/Default.mpf", "[PCBRoute]\r\nPenetrationDepth=0.002\r\n");
    FilesSandbox::Write(shared + "/Default.CGIC", "[GerberImport]\r\nTop=.GTL\r\n");
    // A file of the user's with a shipped name stays as it is.
    FilesSandbox::Write(box.Program() + "/Default.mpf", "mine");
    EXPECT_TRUE(CheckForFirstRun());
    EXPECT_EQ(std::string(GetFileNameINI()), box.Program() + "/Meridal.INI");
    EXPECT_EQ(GetDouble_INI("CutTool[mil]", 0), 62.5);
    EXPECT_TRUE(FilesSandbox::Exists(box.Program() + "/ToolTable.tbl"));
    // Copying skips a name that already exists, so the user's file survives even the first start.
    EXPECT_EQ(FilesSandbox::Read(box.Program() + "/Default.mpf"), "mine");
    EXPECT_FALSE(FilesSandbox::Exists(box.DataFolder() + "/ToolTable.tbl"))
        << "no copy into a folder this run does not use";
    // The lookup returns the shipped file in the shared folder, not a copy beside the program, and
    // an empty string when there is no such default.
    EXPECT_EQ(meridal::DefaultDataFile("Default.CGIC"), shared + "/Default.CGIC");
    EXPECT_EQ(meridal::DefaultDataFile("Missing.CGIC"), "");

    // The second start copies nothing: a deleted table stays deleted.
    ASSERT_EQ(unlink((box.Program() + "/ToolTable.tbl").c_str()), 0);
    FilesSandbox::Forget();
    EXPECT_FALSE(CheckForFirstRun());
    EXPECT_FALSE(FilesSandbox::Exists(box.Program() + "/ToolTable.tbl"));
}

// A settings file of bytes no text holds would read as all defaults and
// take every write on top of its damage: the start sets it aside under a
// free name, says where, and goes on as the first start did.
TEST_F(SettingsTest, ADamagedSettingsFileIsSetAsideAtStart) {
    const std::string ini = box.Program() + "/Meridal.INI";
    std::string damaged = "[SettingsMERIDAL]\r\nLanguage=English\r\n";
    for (int i = 0; i < 64; ++i)
        damaged += static_cast<char>(i * 37 % 256);
    FilesSandbox::Write(ini, damaged);
    EXPECT_TRUE(CheckForFirstRun());
    const meridal::DamagedSettingsFile& found = meridal::DamagedSettingsFileFound();
    EXPECT_EQ(found.path, ini);
    EXPECT_EQ(found.line, 3);
    EXPECT_EQ(found.reason, "it holds the byte 0x00, which no text holds");
    EXPECT_EQ(found.keptAs, ini + ".damaged");
    EXPECT_EQ(FilesSandbox::Read(ini + ".damaged"), damaged);
    // The settings read and write as those of a first start.
    char lang[32];
    GetString_INI("Language", lang, sizeof lang, "none");
    // The damaged file held Language=English in readable form, yet the default comes back: nothing
    // is salvaged from a file that was set aside.
    EXPECT_STREQ(lang, "none");
    SetString_INI("Language", "German");
    EXPECT_EQ(FilesSandbox::Read(ini).find('\0'), std::string::npos);

    // Damaged again: the first copy stays, the second goes beside it.
    FilesSandbox::Write(ini, "[S]\r\nk=\x7f\r\n");
    FilesSandbox::Forget();
    CheckForFirstRun();
    // The name ending in ".damaged" is taken, so the next copy gets "-2" and the earlier one is
    // not overwritten.
    EXPECT_EQ(meridal::DamagedSettingsFileFound().keptAs, ini + ".damaged-2");
    EXPECT_EQ(FilesSandbox::Read(ini + ".damaged"), damaged);

    // Multi-line values (bytes 30 and 31) are text; a sound file stays.
    FilesSandbox::Write(ini, "[S]\r\nk=a\x1e\x1f\tb\r\n");
    FilesSandbox::Forget();
    EXPECT_FALSE(CheckForFirstRun());
    // Each start judges the file anew, so the finding of the previous start is gone once the file
    // is sound.
    EXPECT_TRUE(meridal::DamagedSettingsFileFound().path.empty());
    EXPECT_EQ(GetInt_INI("UAC", "UAC", 0), 1);
}

TEST_F(SettingsTest, ReadOnlySettingsFileIsMadeWritable) {
    FilesSandbox::Write(box.Program() + "/Meridal.INI", "[S]\r\n");
    chmod((box.Program() + "/Meridal.INI").c_str(), 0444);
    // Asking for the file's name is enough to add the owner's write permission. The check looks at
    // the mode bit because root could write to the file in any case.
    GetFileNameINI();
    EXPECT_TRUE(FilesSandbox::Mode(box.Program() + "/Meridal.INI") & S_IWUSR);
}

TEST_F(SettingsTest, WriteProbes) {
    // An empty name counts as read-only, whereas the folder "new", which was not made beforehand,
    // counts as writable.
    EXPECT_EQ(IsFolderReadOnly(""), 1);
    EXPECT_EQ(IsFolderReadOnly(box.Root().c_str()), 0);
    EXPECT_EQ(IsFolderReadOnly((box.Root() + "/new/").c_str()), 0);
    FilesSandbox::Write(box.Root() + "/f", "x");
    EXPECT_EQ(IsFolderReadOnly((box.Root() + "/f/sub").c_str()), 1);
    EXPECT_EQ(IsReadOnly((box.Root() + "/f/x").c_str()), 1);
    // A name planted where the probe writes is removed, not written through.
    symlink((box.Root() + "/f").c_str(), (box.Root() + "/p.WRTST").c_str());
    EXPECT_EQ(IsReadOnly((box.Root() + "/p").c_str()), 0);
    EXPECT_EQ(FilesSandbox::Read(box.Root() + "/f"), "x");
}

} // namespace
