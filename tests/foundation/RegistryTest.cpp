// The registry file and the file association of project files, each in a
// sandbox of its own: $XDG_CONFIG_HOME, $XDG_DATA_HOME and $PATH point into it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/IniFile.h"
#include "foundation/Registry.h"
#include "foundation/SingleInstance.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/foundation/LogCapture.h"

using meridal::test::FilesSandbox;

namespace {

// Remembers a variable when constructed and puts it back when destroyed, keeping "not set" apart
// from "set but empty". The value is copied, since a later setenv may invalidate the pointer from
// getenv. The name is kept as a bare pointer and has to outlive the guard, as a string literal
// does.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            had_ = true;
            value_ = v;
        }
    }
    ~EnvGuard() {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (box.Root() + "/config").c_str(), 1);
        // Cleared once the path has changed, and again in TearDown, so that nothing read in one
        // sandbox answers for the next.
        meridal::IniClearCache();
    }
    void TearDown() override { meridal::IniClearCache(); }
    std::string File() const { return box.Root() + "/config/Meridal/registry.ini"; }

    // Members are destroyed in reverse order. Declared before box and log, the guards save the
    // variables before those two are built and restore them after both are gone.
    EnvGuard config{"XDG_CONFIG_HOME"}, path{"PATH"}, home{"HOME"}, dataHome{"XDG_DATA_HOME"};
    FilesSandbox box;
    meridal::test::LogCapture log{false};
};

TEST_F(RegistryTest, ValuesAndTheOpenCommandOfAnExtension) {
    EXPECT_EQ(meridal::RegistryFileName(), File());
    struct Write {
        const char *key, *name, *text;
        uint32_t size; // with the terminating zero; 0: the text's own
        int result;
    };
    // The size counts the terminating zero: 10 for "viewer %1 and more" keeps nine characters,
    // "viewer %1". An empty key or a null text is refused with 0.
    const Write writes[] = {
        {".gbr", nullptr, "Gerber.File", 0, 1},
        {"Gerber.File\\shell\\open\\command", nullptr, "\"/usr/bin/gerbv\" \"%1\"", 0, 1},
        {".drl", "", "Drill.File", 0, 1}, // "" is the default value too
        {"Drill.File\\shell\\open\\command", nullptr, "viewer %1 and more", 10, 1}, // cut
        {".txt", nullptr, "Text.File", 0, 1}, // a type without a command
        {".nl", nullptr, "Two\nlines", 0, 1}, // cut at the line break
        {".x", "Content Type", "text/plain", 0, 1},
        {".q", nullptr, " 'kept as given' ", 0, 1},
        {"", nullptr, "nothing", 0, 0},
        {".y", nullptr, nullptr, 0, 0},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.key);
        const uint32_t size =
            w.size ? w.size : (w.text ? static_cast<uint32_t>(std::strlen(w.text) + 1) : 0);
        EXPECT_EQ(SaveToRegistry(w.key, w.name, w.text, size), w.result);
    }
    // Saving had to create this folder, and it is open to its owner alone.
    EXPECT_EQ(FilesSandbox::Mode(box.Root() + "/config/Meridal"), 0700u);

    struct Look {
        const char* extension;
        int found;
        const char* command;
    };
    // A lookup takes two steps: the default value of ".gbr" names the type "Gerber.File", and the
    // default value of that type's shell\open\command key is the command. ".txt" passes the first
    // step and fails the second, so it counts as not found.
    const Look looks[] = {
        {".gbr", 1, "\"/usr/bin/gerbv\" \"%1\""},
        {".GBR", 1, "\"/usr/bin/gerbv\" \"%1\""}, // names match without case
        {".drl", 1, "viewer %1"},
        {".txt", 0, ""},
        {".x", 0, ""}, // a named value is not the default
        {".none", 0, ""},
        {"", 0, ""},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(l.extension);
        // Filled beforehand to show that a failed lookup empties the buffer instead of leaving the
        // old text.
        char buffer[meridal::kRegistryValueMax] = "junk";
        EXPECT_EQ(GetExtentionProgramName(l.extension, buffer, 0), l.found);
        EXPECT_STREQ(buffer, l.command);
    }
    // Reads the file itself: the key is the section name and "@" stands for the default value. The
    // last check makes sure that quotes and outer spaces survive the round trip.
    meridal::IniDocument doc;
    ASSERT_TRUE(meridal::IniLoadDocument(File(), &doc, nullptr));
    ASSERT_TRUE(doc.Find(".nl", "@"));
    EXPECT_EQ(*doc.Find(".nl", "@"), "Two");
    ASSERT_TRUE(doc.Find(".x", "Content Type"));
    ASSERT_TRUE(doc.Find(".q", "@"));
    EXPECT_EQ(*doc.Find(".q", "@"), " 'kept as given' ");
}

TEST_F(RegistryTest, NoConfigurationFolderWritesNothing) {
    setenv("XDG_CONFIG_HOME", "relative/config", 1); // to be ignored
    unsetenv("HOME");
    // The relative folder is ignored and HOME is unset, so there is no place left for the file.
    // The name is then empty, and both saving and looking up return 0.
    EXPECT_EQ(meridal::RegistryFileName(), "");
    EXPECT_EQ(SaveToRegistry(".a", nullptr, "b", 2), 0);
    char buffer[meridal::kRegistryValueMax];
    EXPECT_EQ(GetExtentionProgramName(".a", buffer, 0), 0);
    EXPECT_FALSE(FilesSandbox::Exists("relative"));
}

TEST(DesktopEntry, ExecQuoting) {
    // Two rules of desktop files apply one after the other. Inside quotes a backslash goes before
    // ", $, ` and \, and then each backslash is doubled because the value is a string. So a quote
    // gets two backslashes in front and a single backslash becomes four. A percent sign is doubled
    // because it would start a field code. Control characters give an empty result: a line break
    // would begin a new line of the entry.
    const struct {
        const char *path, *quoted;
    } cases[] = {
        {"/opt/meridal/meridal", R"("/opt/meridal/meridal")"},
        {"/home/a b/meridal", R"("/home/a b/meridal")"},
        {"/x/\"q\"", R"("/x/\\"q\\"")"},
        {"/x/$HOME`id`", R"("/x/\\$HOME\\`id\\`")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/100%", R"("/x/100%%")"},
        {"/x/line\nExec=evil", ""},
        {"/x/tab\there", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(meridal::DesktopExecQuote(c.path), c.quoted) << c.path;
}

// Adds a data folder and a PATH holding a single empty folder, so an update-mime-database
// installed on the machine is not found. Starts of the tool are recorded in runs instead of
// carried out, unless a test puts the real start back.
class AssociationTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        data = box.Root() + "/home/.local/share";
        bin = box.Root() + "/bin";
        mkdir(bin.c_str(), 0700);
        setenv("PATH", bin.c_str(), 1);
        meridal::SetMimeDatabaseRunner(
            [this](const std::string& program, const std::vector<std::string>& args) {
                // Program and arguments are joined with "|" into one string per start, so a single
                // comparison covers the number, order and content of the arguments.
                runs.push_back(program);
                for (const auto& a : args)
                    runs.back() += "|" + a;
                return true;
            });
    }
    void TearDown() override {
        // The runner holds a pointer to this fixture and must be gone before the fixture is.
        meridal::SetMimeDatabaseRunner(nullptr);
        RegistryTest::TearDown();
    }
    // A stand-in update-mime-database that writes its arguments, one a line.
    void InstallTool() {
        const std::string tool = bin + "/update-mime-database";
        // The script writes to a temporary name and then renames it, so whoever waits for
        // tool-args to appear finds it complete. mv is given with its full path because PATH leads
        // just to the test's own folder.
        FilesSandbox::Write(tool,
                            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                box.Root() + "/tool-args.tmp\"\n/bin/mv \"" + box.Root() +
                                "/tool-args.tmp\" \"" + box.Root() + "/tool-args\"\n");
        chmod(tool.c_str(), 0700);
    }
    std::string Entry() const { return data + "/applications/meridal.desktop"; }
    std::string Mime() const { return data + "/mime/packages/meridal-mdj.xml"; }
    // A file replaced through a rename gets another inode even if its text is the same, which
    // comparing the contents would not reveal.
    static ino_t Inode(const std::string& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_ino;
    }
    std::string data, bin;
    std::vector<std::string> runs;
};

TEST_F(AssociationTest, WrittenOnceAndRefreshedWhenChanged) {
    InstallTool();
    const std::string tool = bin + "/update-mime-database";
    ASSERT_TRUE(RegisterMDJ());
    const std::string entry = FilesSandbox::Read(Entry());
    char exe[4096] = {};
    // readlink adds no terminating zero. The array starts zeroed and its last byte is held back,
    // so exe stays a valid string.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_NE(entry.find("Exec=" + meridal::DesktopExecQuote(exe) + " open=%f\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=application/x-meridal-project;\n"), std::string::npos);
    const std::string mime = FilesSandbox::Read(Mime());
    EXPECT_NE(mime.find("<glob pattern=\"*.MDJ\"/>"), std::string::npos);
    EXPECT_NE(mime.find("type=\"application/x-meridal-project\""), std::string::npos);
    // The tool is given the mime folder, not the package file inside it.
    EXPECT_EQ(runs, std::vector<std::string>{tool + "|" + data + "/mime"});
    // The registry's record of the type.
    meridal::IniDocument doc;
    ASSERT_TRUE(meridal::IniLoadDocument(File(), &doc, nullptr));
    ASSERT_TRUE(doc.Find(".MDJ\\shell\\open\\command", "@"));
    // Here the command sits under the extension itself with no type name in between. The program's
    // path is written bare and the file's placeholder is quoted, the other way round from the
    // desktop entry.
    EXPECT_EQ(*doc.Find(".MDJ\\shell\\open\\command", "@"), std::string(exe) + " open=\"%1\"");

    // A second start finds both files as they should be: nothing written or run.
    const ino_t entryInode = Inode(Entry()), mimeInode = Inode(Mime());
    ASSERT_TRUE(RegisterMDJ());
    EXPECT_EQ(Inode(Entry()), entryInode);
    EXPECT_EQ(Inode(Mime()), mimeInode);
    EXPECT_EQ(runs.size(), 1u);

    // A changed MIME package is put back and the database rebuilt; a changed
    // entry alone needs no rebuild.
    FilesSandbox::Write(Mime(), "<mime-info/>\n");
    // Both files are spoiled, yet the count below rises by one, from 1 to 2. The later round
    // spoils the entry alone and leaves it at 2.
    FilesSandbox::Write(Entry(), "[Desktop Entry]\n");
    ASSERT_TRUE(RegisterMDJ());
    EXPECT_EQ(FilesSandbox::Read(Mime()), mime);
    EXPECT_EQ(FilesSandbox::Read(Entry()), entry);
    EXPECT_EQ(runs.size(), 2u);
    FilesSandbox::Write(Entry(), "[Desktop Entry]\n");
    ASSERT_TRUE(RegisterMDJ());
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(AssociationTest, WithoutTheToolOnlyTheFiles) {
    // InstallTool was not called, so the tool cannot be found. That is no failure: the files are
    // written and the result is still true.
    ASSERT_TRUE(RegisterMDJ());
    EXPECT_TRUE(FilesSandbox::Exists(Mime()));
    EXPECT_TRUE(runs.empty()) << "update-mime-database is not installed";
}

TEST_F(AssociationTest, TheToolGetsTheFolderAsOneArgumentWithoutAShell) {
    // A data folder whose name a shell would split and run.
    data = box.Root() + "/da ta;touch pwned;$(touch pwned2)";
    // Entry() and Mime() build on data, so the member and the variable have to name the same
    // folder.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    InstallTool();
    meridal::SetMimeDatabaseRunner(nullptr); // the real start
    ASSERT_TRUE(RegisterMDJ());
    const std::string args = box.Root() + "/tool-args";
    // The tool runs as a process of its own and may finish after RegisterMDJ has returned. The
    // loop ends as soon as the file exists; the 60 seconds just bound a run in which it never
    // appears.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FilesSandbox::Exists(args) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FilesSandbox::Read(args), data + "/mime\n");
    // A shell would have run touch in its working folder, so both the test's own folder and the
    // sandbox are searched for the files.
    EXPECT_FALSE(FilesSandbox::Exists("pwned"));
    EXPECT_FALSE(FilesSandbox::Exists("pwned2"));
    EXPECT_FALSE(FilesSandbox::Exists(box.Root() + "/pwned"));
}

TEST_F(AssociationTest, NothingOutsideTheDataFolder) {
    setenv("XDG_DATA_HOME", "relative/share", 1);
    unsetenv("HOME");
    // Without a usable data folder registering fails, unlike the case of a missing tool, and
    // nothing may land in the working folder.
    EXPECT_FALSE(RegisterMDJ());
    EXPECT_FALSE(FilesSandbox::Exists("relative"));
    EXPECT_TRUE(runs.empty());
}

} // namespace
