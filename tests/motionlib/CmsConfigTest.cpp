// Channel configuration files: the cache, the search for a buffer's and a
// process's lines with their fallbacks, and buffers built from the lines.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "motionlib/Cms.h"
#include "motionlib/CmsConfig.h"
#include "motionlib/LinkedList.h"

namespace {

// Runs the channel configuration search against small files and builds buffers from single pairs
// of lines. The fixture gives each test a temporary file named after the test; Write must come
// before Search, because Search reads the path that Write stores. The cache, the host aliases and
// the forced connection mode outlive a single test, so TearDown resets them before it removes the
// file. The CmsLines tests skip the file and hand a buffer line and a process line straight to the
// CMS constructor.
class CmsConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ =
            std::filesystem::temp_directory_path() /
            ("meridal-cmsconfig-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".nml");
        nmlAllowNormalConnection();
    }
    void TearDown() override {
        unload_all_nml_config_file();
        nmlClearHostAliases();
        nmlAllowNormalConnection();
        std::filesystem::remove(path_);
    }
    // Binary mode keeps the line endings exactly as the test spells them. The temporary stream
    // closes at the end of its statement, so the file is complete before the path is returned. The
    // returned pointer belongs to file_ and is good only until file_ changes, which the next Write
    // does.
    const char* Write(const std::string& text) {
        std::ofstream(path_, std::ios::binary) << text;
        file_ = path_.string();
        return file_.c_str();
    }
    // The same buffer name serves for the buffer line and for the process line's match. The struct
    // keeps plain pointers to the names and to file_, so those must outlive its use. The outcome
    // is read from result and the line fields, not from a return value.
    CONFIG_SEARCH_STRUCT Search(const char* buffer, const char* process) {
        CONFIG_SEARCH_STRUCT s;
        s.bufname = s.bufname_for_proc = buffer;
        s.procname = process;
        s.filename = file_.c_str();
        find_proc_and_buffer_lines(&s);
        return s;
    }
    std::filesystem::path path_;
    std::string file_;
};

TEST_F(CmsConfigTest, CacheKeepsTheLinesThatCount) {
    const char* file = Write("# comment\r\nB buf PHANTOM host 1024 0 0 1 2\r\nab\r\n\r\n"
                             "  indented line\r\nP proc buf LOCAL host RW 0 INF 0 0\r\n");
    // A file that cannot be opened gives -1 and must leave no entry behind in the cache.
    EXPECT_EQ(load_nml_config_file((file_ + ".missing").c_str()), -1);
    EXPECT_EQ(get_loaded_nml_config_file((file_ + ".missing").c_str()), nullptr);
    ASSERT_EQ(load_nml_config_file(file), 0);
    CONFIG_FILE_INFO* entry = get_loaded_nml_config_file(file);
    ASSERT_NE(entry, nullptr);
    std::vector<std::string> lines;
    // The list holds its own position: get_head starts the walk and get_next moves on, until null
    // marks the end.
    for (void* d = entry->lines->get_head(); d; d = entry->lines->get_next())
        lines.push_back(static_cast<const char*>(d));
    // The comment, the two-character line and the empty line are dropped and the carriage returns
    // are gone, but the leading spaces of the indented line stay. Six lines in the file become
    // three in the cache.
    EXPECT_EQ(lines, (std::vector<std::string>{"B buf PHANTOM host 1024 0 0 1 2", "  indented line",
                                               "P proc buf LOCAL host RW 0 INF 0 0"}));
    // Searching the cache gives what the file gives.
    const CONFIG_SEARCH_STRUCT cached = Search("buf", "proc");
    EXPECT_EQ(cached.result, 1);
    EXPECT_STREQ(cached.buffer_type, "PHANTOM");
    EXPECT_STREQ(cached.proc_type, "LOCAL");
    EXPECT_EQ(unload_nml_config_file(file), 0);
    // Unloading is not repeatable: the second call finds no entry and reports -1.
    EXPECT_EQ(unload_nml_config_file(file), -1);
    EXPECT_EQ(get_loaded_nml_config_file(file), nullptr);
    // With the entry unloaded, the search has to work from the file, and it must arrive at the
    // same process line.
    const CONFIG_SEARCH_STRUCT direct = Search("buf", "proc");
    EXPECT_EQ(direct.result, 1);
    EXPECT_STREQ(direct.proc_line, cached.proc_line);
    EXPECT_EQ(unload_all_nml_config_file(), 0);
    EXPECT_EQ(unload_all_nml_config_file(), -1);
}

TEST_F(CmsConfigTest, SearchResults) {
    struct SearchCase {
        const char* name;
        const char* text;
        int result;
        const char* procType;
    };
    // Result 1 means both lines were found, 3 that only the process line is missing, 4 that the
    // buffer line is missing, and 5 that an AUTO process line came before the buffer line it
    // depends on. In the last case both lines are missing, and 4 wins over 3.
    const std::vector<SearchCase> cases = {
        {"both lines", "P proc buf remote h R 0 1 0 0\nB buf PHANTOM h 64 0 0 1 1\n", 1, "REMOTE"},
        {"no process line", "B buf PHANTOM h 64 0 0 1 1\n", 3, ""},
        {"no buffer line", "P proc buf LOCAL h R 0 1 0 0\n", 4, "LOCAL"},
        {"AUTO before the buffer line", "P proc buf AUTO h R 0 1 0 0\nB buf PHANTOM h 64 0 0 1 1\n",
         5, "AUTO"},
        {"AUTO after the buffer line", "B buf PHANTOM h 64 0 0 1 1\nP proc buf auto h R 0 1 0 0\n",
         1, "LOCAL"},
        {"names are case-sensitive", "B BUF PHANTOM h 64 0 0 1 1\n", 4, ""},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.text);
        const CONFIG_SEARCH_STRUCT s = Search("buf", "proc");
        EXPECT_EQ(s.result, c.result);
        EXPECT_STREQ(s.proc_type, c.procType);
    }
    // Only the stored path changes, so Search looks for a file that was never written and gives 2.
    // The next Write puts the real path back.
    file_ = (path_.string() + ".missing");
    EXPECT_EQ(Search("buf", "proc").result, 2);

    // A forced connection mode overrides the process line.
    Write("B buf PHANTOM h 64 0 0 1 1\nP proc buf LOCAL h R 0 1 0 0\n");
    // The mode is global rather than part of the search struct, so it affects every later search
    // until it is changed back.
    nmlForceRemoteConnection();
    EXPECT_STREQ(Search("buf", "proc").proc_type, "REMOTE");
    nmlForceLocalConnection();
    EXPECT_STREQ(Search("buf", "proc").proc_type, "LOCAL");
    nmlAllowNormalConnection();

    EXPECT_EQ(get_buffer_line("nothing", file_.c_str()), nullptr);
    ASSERT_NE(get_buffer_line("buf", file_.c_str()), nullptr);
    EXPECT_STREQ(get_buffer_line("buf", file_.c_str()), "B buf PHANTOM h 64 0 0 1 1");
}

TEST_F(CmsConfigTest, DefaultProcessLinesAreRewritten) {
    // The process "proc" has a line of its own with a default buffer, while any other process can
    // match only the line where both names are default.
    const char* file = Write("B buf PHANTOM h 64 0 0 1 2\n"
                             "P proc default LOCAL h RW 0 1 0 1\n"
                             "P default default REMOTE h R 0 1 0 0\n");
    CONFIG_SEARCH_STRUCT s;
    s.bufname = s.bufname_for_proc = "buf";
    s.procname = "proc";
    s.filename = file;
    EXPECT_EQ(cms_config_search(&s), 1);
    // The word "default" is replaced by the buffer name asked for, and "defaultbuf" is appended,
    // so the finished line still shows that the buffer name came from a fallback.
    EXPECT_STREQ(s.proc_line, "P proc buf LOCAL h RW 0 1 0 1 defaultbuf");

    CONFIG_SEARCH_STRUCT other;
    other.bufname = other.bufname_for_proc = "buf";
    other.procname = "other";
    other.filename = file;
    EXPECT_EQ(cms_config_search(&other), 1);
    // Both names are filled in, process first and buffer second, and each replacement adds its own
    // marker at the end.
    EXPECT_STREQ(other.proc_line, "P other buf REMOTE h R 0 1 0 0 defaultproc defaultbuf");
    EXPECT_STREQ(other.proc_type, "REMOTE");

    // The buffer name takes the next "default", not one inside the process
    // name just put in.
    CONFIG_SEARCH_STRUCT named;
    named.bufname = named.bufname_for_proc = "buf";
    named.procname = "olddefault";
    named.filename = file;
    EXPECT_EQ(cms_config_search(&named), 1);
    EXPECT_STREQ(named.proc_line, "P olddefault buf REMOTE h R 0 1 0 0 defaultproc defaultbuf");
}

TEST_F(CmsConfigTest, ConfigurationCreatesNoBuffer) {
    const char* file = Write("B stcp PHANTOM h 64 0 0 1 2 STCP=5005\n"
                             "B plain PHANTOM h 64 0 0 1 2\n"
                             "P proc stcp REMOTE h R 0 1 0 0\n"
                             "P proc plain REMOTE h R 0 1 0 0\n"
                             "P local stcp LOCAL h R 0 1 0 0\n"
                             "P serial stcp REMOTE h R 0 1 0 0 serialPortDevName=/dev/ttyS0\n");
    // A marker address that is never dereferenced. If cms_config stored anything through its first
    // argument, even null, the comparison after the call would show it.
    CMS* const untouched = reinterpret_cast<CMS*>(0x10);
    struct ConfigCase {
        const char* buffer;
        const char* process;
        int want;
    };
    // Only the first pair succeeds: it has an STCP buffer and a REMOTE process without a serial
    // port. Each other pair breaks one condition: no STCP option, a LOCAL process, a serial
    // device, an unknown buffer or a null buffer name.
    const std::vector<ConfigCase> cases = {
        {"stcp", "proc", 0},    {"plain", "proc", -1},  {"stcp", "local", -1},
        {"stcp", "serial", -1}, {"absent", "proc", -1}, {nullptr, "proc", -1},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(std::string(c.buffer ? c.buffer : "null") + "/" + c.process);
        CMS* cms = untouched;
        // A result of 0 means the lines were accepted, not that a buffer exists, so a caller must
        // not use the pointer on the strength of 0 alone.
        EXPECT_EQ(cms_config(&cms, c.buffer, c.process, file), c.want);
        EXPECT_EQ(cms, untouched);
    }
    EXPECT_EQ(cms_config(nullptr, "stcp", "proc", file), -1);

    CMS* cms = nullptr;
    EXPECT_EQ(cms_create_from_lines(&cms, "B stcp PHANTOM h 64 STCP=1", "P p stcp REMOTE h"), 0);
    EXPECT_EQ(cms_create_from_lines(&cms, "B stcp PHANTOM", "P p stcp REMOTE h"), -1);
    EXPECT_EQ(cms_create_from_lines(&cms, "B stcp PHANTOM h 64 STCP=1", "P p stcp LOCAL h"), -1);
    EXPECT_EQ(cms_create_from_lines(nullptr, "B stcp PHANTOM h 64 STCP=1", "P p stcp REMOTE h"),
              -1);
    // The pointer is still null after the accepted call as well as after the refused ones.
    EXPECT_EQ(cms, nullptr);
    EXPECT_EQ(cms_copy(&cms, nullptr), -1);
}

// ---- a buffer built from its two lines ----

struct LinesCase {
    const char* name;
    const char* buffer;
    const char* process;
    // The status the constructor is expected to leave; CMS_STATUS_NOT_SET stands for lines
    // accepted without an error.
    int status;
};

// The constructor reports bad lines through status, so each case changes a little in a working
// pair of lines and checks which error results. A full buffer line has nine words before its
// options, and a full process line has ten. The last process word is the connection number, which
// must lie from 0 to one below the buffer's total: with a total of 2, 1 passes while 2 and -1
// fail. AUTOCNUM on the buffer line allows that word to be left out.
TEST(CmsLines, StatusByLine) {
    const std::vector<LinesCase> cases = {
        {"phantom buffer, local process", "B buf PHANTOM h 1024 0 0 1 2",
         "P proc buf LOCAL h RW 0 INF 0 1", CMS_STATUS_NOT_SET},
        {"phantom process needs an updater", "B buf PHANTOM h 1024 0 0 1 2",
         "P proc buf PHANTOM h RW 0 INF 0 1", CMS_UPDATE_ERROR},
        {"neutral buffer needs an updater", "B buf PHANTOM h 1024 1 0 1 2",
         "P proc buf LOCAL h RW 0 INF 0 1", CMS_UPDATE_ERROR},
        {"eight buffer words", "B buf PHANTOM h 1024 0 0 1", "P proc buf LOCAL h RW 0 INF 0 1",
         CMS_CONFIG_ERROR},
        {"queue and split", "B buf PHANTOM h 1024 0 0 1 2 QUEUE SPLIT",
         "P proc buf LOCAL h RW 0 INF 0 1", CMS_CONFIG_ERROR},
        {"connection not below the total", "B buf PHANTOM h 1024 0 0 1 2",
         "P proc buf LOCAL h RW 0 INF 0 2", CMS_CONFIG_ERROR},
        {"negative connection", "B buf PHANTOM h 1024 0 0 1 2", "P proc buf LOCAL h RW 0 INF 0 -1",
         CMS_CONFIG_ERROR},
        {"another buffer kind", "B buf SHMEM h 1024 0 0 1 2", "P proc buf LOCAL h RW 0 INF 0 1",
         CMS_CONFIG_ERROR},
        {"size not a number", "B buf PHANTOM h big 0 0 1 2", "P proc buf LOCAL h RW 0 INF 0 1",
         CMS_CONFIG_ERROR},
        {"size beyond 32 bits", "B buf PHANTOM h 0x1000000000 0 0 1 2",
         "P proc buf LOCAL h RW 0 INF 0 1", CMS_CONFIG_ERROR},
        {"unknown process kind", "B buf PHANTOM h 1024 0 0 1 2", "P proc buf NEAR h RW 0 INF 0 1",
         CMS_CONFIG_ERROR},
        {"nine process words", "B buf PHANTOM h 1024 0 0 1 2", "P proc buf LOCAL h RW 0 INF 0",
         CMS_CONFIG_ERROR},
        {"nine process words with AUTOCNUM", "B buf PHANTOM h 1024 0 0 1 2 AUTOCNUM",
         "P proc buf LOCAL h RW 0 INF 0", CMS_STATUS_NOT_SET},
        {"zero subdivisions", "B buf PHANTOM h 1024 0 0 1 2 SUBDIV=0",
         "P proc buf LOCAL h RW 0 INF 0 1", CMS_CONFIG_ERROR},
        {"split into two subdivisions", "B buf PHANTOM h 1024 0 0 1 2 SPLIT SUBDIV=2",
         "P proc buf LOCAL h RW 0 INF 0 1", CMS_MISC_ERROR},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMS> cms(new CMS(c.buffer, c.process, 0));
        EXPECT_EQ(cms->status, c.status);
    }
    std::unique_ptr<CMS> none(new CMS(nullptr, "P proc buf LOCAL h RW 0 INF 0 1", 0));
    // A missing buffer line leaves the same status as a good pair, so status alone does not prove
    // that there is a buffer; data is null here.
    EXPECT_EQ(none->status, CMS_STATUS_NOT_SET);
    EXPECT_EQ(none->data, nullptr);
}

TEST(CmsLines, SizesAndOptions) {
    // The first argument is the real host and the second the name used in the lines. The alias
    // must exist before the constructor runs, since BufferHost is filled in there. This test has
    // no fixture, so it clears the alias itself.
    nmlSetHostAlias("realhost", "h");
    std::unique_ptr<CMS> cms(new CMS("B buf PHANTOM h 0x400 0 7 010 2 xdr stcp=6000 version=4.1 "
                                     "enc_max_size=2000 confirm_write",
                                     "P proc buf LOCAL ph RW 0 2.5 1 1", 0));
    nmlClearHostAliases();
    ASSERT_EQ(cms->status, CMS_STATUS_NOT_SET);
    EXPECT_STREQ(cms->BufferName, "buf");
    EXPECT_STREQ(cms->BufferHost, "realhost");
    EXPECT_STREQ(cms->ProcessName, "proc");
    // Numbers take C prefixes: 0x400 is 1024 in hexadecimal.
    EXPECT_EQ(cms->size, 1024);
    EXPECT_EQ(cms->buffer_kept, 7);
    EXPECT_EQ(cms->buffer_number, 8); // octal
    EXPECT_EQ(cms->total_connections, 2);
    EXPECT_EQ(cms->connection_number, 1);
    EXPECT_EQ(cms->remote_port_type, 3);
    EXPECT_EQ(cms->remote_port, 6000);
    EXPECT_EQ(cms->min_compatible_version, 4.1);
    EXPECT_EQ(cms->confirm_write, 1);
    // The process words after the access rights are the server flag, the timeout, the master flag
    // and the connection number: here 0, 2.5, 1 and 1.
    EXPECT_EQ(cms->timeout, 2.5);
    EXPECT_EQ(cms->isserver, 0);
    EXPECT_EQ(cms->is_a_master, 1);
    EXPECT_EQ(cms->isLocal, 1);
    EXPECT_EQ(cms->read_permission_flag, 1);
    EXPECT_EQ(cms->write_permission_flag, 1);
    // Local, not neutral, not the server: raw in and out.
    EXPECT_EQ(cms->read_mode, CMS_RAW_IN);
    EXPECT_EQ(cms->write_mode, CMS_RAW_OUT);
    // Not split, not neutral: r4((F - K) / S), less 12, four times that
    // encoded (capped at 2000), all of it raw for a local buffer.
    EXPECT_EQ(cms->subdiv_size, 1020);
    // Here K is 2: 1024 - 2 = 1022, rounded down to a multiple of four, gives 1020, and 1020 - 12
    // = 1008.
    EXPECT_EQ(cms->max_message_size, 1008);
    // Four times 1008 is 4032, so the limit from enc_max_size applies.
    EXPECT_EQ(cms->max_encoded_message_size, 2000);
    EXPECT_EQ(cms->guaranteed_message_space, 1008);

    // Diagnostics take their area off the end first.
    std::unique_ptr<CMS> diag(
        new CMS("B buf PHANTOM h 1024 0 0 1 2 DIAG", "P proc buf LOCAL h R 0 INF 0 0", -1));
    ASSERT_EQ(diag->status, CMS_STATUS_NOT_SET);
    EXPECT_EQ(diag->isserver, 0);
    EXPECT_EQ(diag->subdiv_size, 740); // r4(1024 - (2 x 136 + 8) - 2)
    // The diagnostics area has 8 bytes at its head and 136 for each of the two connections, 280 in
    // all. That leaves 1024 - 280 - 2 = 742, rounded down to 740, and so 728 for a message.
    EXPECT_EQ(diag->max_message_size, diag->subdiv_size - 12);
    EXPECT_EQ(diag->read_mode, CMS_RAW_IN);
    // A server of a local buffer would encode, and no updater exists.
    std::unique_ptr<CMS> server(
        new CMS("B buf PHANTOM h 1024 0 0 1 2", "P proc buf LOCAL h R 1 INF 0 0", 0));
    // The 1 after the access rights makes this process the server even though the last constructor
    // argument is 0.
    EXPECT_EQ(server->isserver, 1);
    EXPECT_EQ(server->status, CMS_UPDATE_ERROR);
    ASSERT_NE(diag->dpi, nullptr);
    EXPECT_STREQ(diag->dpi->name, "proc");

    // Old protocol versions turn diagnostics off and use one subdivision.
    std::unique_ptr<CMS> old(new CMS("B buf PHANTOM h 1024 0 0 1 2 DIAG SUBDIV=4 VERSION=3.0",
                                     "P proc buf LOCAL h R 0 INF 0 0", 0));
    EXPECT_EQ(old->enable_diagnostics, 0);
    // The old version overrides the explicit SUBDIV=4 as well as DIAG, and the object is still
    // built.
    EXPECT_EQ(old->total_subdivisions, 1);
}

TEST(CmsLines, HostAliasesAndDefaults) {
    EXPECT_EQ(get_default_nml_config_file(), nullptr);
    set_default_nml_config_file("emc.nml");
    EXPECT_STREQ(get_default_nml_config_file(), "emc.nml");
    // Null clears the default name, which also keeps it from reaching later tests.
    set_default_nml_config_file(nullptr);
    EXPECT_EQ(get_default_nml_config_file(), nullptr);

    EXPECT_EQ(cms_check_for_host_alias("a"), nullptr);
    EXPECT_EQ(nmlSetHostAlias("one", "a"), 1);
    EXPECT_EQ(nmlSetHostAlias(std::string(100, 'h').c_str(), "b"), 2);
    ASSERT_NE(cms_check_for_host_alias("a"), nullptr);
    EXPECT_STREQ(cms_check_for_host_alias("a")->host, "one");
    // The 100-character host name is cut to 63 characters and the call still registers the alias.
    EXPECT_EQ(std::strlen(cms_check_for_host_alias("b")->host), 63u);
    nmlClearHostAliases();
    EXPECT_EQ(cms_check_for_host_alias("a"), nullptr);

    char text[] = "  one\ttwo  three four ";
    char* words[3] = {};
    // The limit of three stops the split, so "four" is not stored. Tabs and repeated spaces
    // separate words just as one space does.
    EXPECT_EQ(separate_words(words, 3, text), 3);
    EXPECT_STREQ(words[0], "one");
    EXPECT_STREQ(words[2], "three");
    char empty[] = " \t ";
    EXPECT_EQ(separate_words(words, 3, empty), 0);
    // A buffer line too short to name a host counts as a match.
    EXPECT_EQ(hostname_matches_bufferline("B x"), 1);
}

} // namespace
