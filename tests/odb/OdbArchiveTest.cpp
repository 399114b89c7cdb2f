// Archives as a job arrives: zip, tar and tar.gz, chosen by their first bytes
// before their names, with every entry name checked, no links, modes without
// set-id bits, and caps that take back a partial unpacking.

#include <sys/stat.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "odb/OdbArchive.h"
#include "tests/odb/OdbTestSupport.h"

using namespace odbtest;
using meridal::odb::UnpackLimits;
using meridal::odb::UnpackReport;

namespace {

// Writes the bytes through zlib's gzip layer, so a test can wrap a whole or a deliberately cut tar
// in a gzip stream that is itself intact. These helpers return void because gtest's ASSERT macros
// need that. A failed one leaves the helper alone, and the calling test runs on with the failure
// recorded.
void WriteGz(const fs::path& p, const std::string& bytes) {
    gzFile gz = gzopen(p.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    gzclose(gz);
}

// One member for WriteZip. The mode carries the file type as well as the permissions, so a test
// turns an entry into a symbolic link by giving 0120777, with the link's target as the data.
struct ZipEntry {
    std::string name;
    std::string data;
    uint32_t unixMode = 0100644; // with the file type bits
};

// Packs the entries in the order given. Names go in unchecked, so backslashes, drive letters and
// ".." reach the unpacker just as the test spelled them.
void WriteZip(const fs::path& p, const std::vector<ZipEntry>& entries) {
    zipFile z = zipOpen64(p.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const ZipEntry& e : entries) {
        zip_fileinfo zi{};
        zi.tmz_date.tm_year = 2023;
        zi.tmz_date.tm_mon = 10;
        zi.tmz_date.tm_mday = 7;
        zi.tmz_date.tm_hour = 9;
        // Zip keeps Unix modes in the upper 16 bits of the external attributes: 0100644 is 0x81A4
        // and becomes 0x81A40000.
        zi.external_fa = static_cast<uLong>(e.unixMode) << 16;
        // The 3 in the high byte of the made-by field names Unix as the host, which tells a reader
        // that the upper attribute bits are a mode; without it the link entry could pass for a
        // plain file. The negative window size asks for raw deflate, the form zip members use.
        ASSERT_EQ(zipOpenNewFileInZip4_64(z, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0,
                                          -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                          (3 << 8) | 20, 0, 0),
                  ZIP_OK);
        zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
}

// The two files hold 9 and 14 bytes, the 23 that the byte count is checked against. The zip in the
// next test but one repeats the same texts, so a change here has to be made there too.
const std::vector<TarEntry> kJob = {
    {"odb/job/matrix/matrix", "STEP {\n}\n"},
    {"odb/job/steps/pcb/layers/top/features", "P 0 0 0 P 0 0\n"},
};

} // namespace

// The extension found in the name may be shorter than the one asked for, but not longer: ".z" and
// ".zi" match ".Zip", ".zipx" does not. A dot counts only in the last path part, with '/' and '\'
// both ending a part, so "a.zip/job" has no extension.
TEST(OdbArchive, FileNameExtensionIsACaseBlindPrefix) {
    struct Case {
        const char* name;
        const char* ext;
        bool match;
    };
    const Case cases[] = {{"job.zip", ".Zip", true},   {"job.ZIP", ".Zip", true},   {"job.zi", ".Zip", true},
                          {"job.z", ".Zip", true},     {"job.tgz", ".Zip", false},  {"job", ".Zip", false},
                          {"a.zip/job", ".Zip", false}, {"a.b\\job", ".Zip", false}, {"c:job", ".Zip", false},
                          {"job.zipx", ".Zip", false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsEqualFileNameExt(c.name, c.ext), c.match) << c.name;
}

TEST(OdbArchive, EveryKindUnpacksWhateverItsName) {
    TempDir dir;
    const std::string tar = Tar(kJob);
    WriteText(dir / "plain.tar", tar);
    WriteGz(dir / "job.tgz", tar);
    WriteGz(dir / "gz.tar.gz", tar);
    WriteZip(dir / "job.ZIP", {{"odb/job/matrix/matrix", "STEP {\n}\n"},
                               {"odb/job/steps/pcb/layers/top/features", "P 0 0 0 P 0 0\n"}});
    // Misnamed: the first bytes decide.
    fs::copy_file(dir / "job.ZIP", dir / "job.odb");
    // Gzip data under a zip name, the reverse of trusting the extension; job.odb above is a zip
    // under a name that says nothing.
    fs::copy_file(dir / "job.tgz", dir / "tgz.zip");
    struct Case {
        const char* given;
        const char* expectFrom;
    };
    // The last two names match no file exactly, so the archive has to be found by completing the
    // name: "gz" leads to gz.tar.gz, while "job" fits several files that all hold the same data.
    for (const char* name : {"plain.tar", "job.tgz", "gz.tar.gz", "job.ZIP", "job.odb", "tgz.zip", "job", "gz"}) {
        SCOPED_TRACE(name);
        // A folder of its own for each name, so files from an earlier round cannot satisfy the
        // read below.
        const fs::path out = dir / (std::string("out_") + name);
        UnpackReport report;
        ASSERT_TRUE(UnZipUnTGZ((dir / name).c_str(), out.c_str(), &report)) << report.error;
        EXPECT_EQ(ReadText(out / "odb/job/steps/pcb/layers/top/features"), "P 0 0 0 P 0 0\n");
        EXPECT_EQ(report.skipped, 0);
        EXPECT_EQ(report.bytes, 23u);
    }
}

TEST(OdbArchive, DataOfNeitherKindFailsAndMakesNothing) {
    TempDir dir;
    // 2000 bytes fill more than three 512-byte tar blocks, so there is a full header's worth of
    // data to be judged and turned down.
    WriteText(dir / "notes.tgz", std::string(2000, 'x'));
    WriteText(dir / "empty.zip", "");
    // The three share one output folder, which works because each failure must leave it unmade for
    // the next.
    for (const char* name : {"notes.tgz", "empty.zip", "missing.tgz"}) {
        UnpackReport report;
        EXPECT_FALSE(UnZipUnTGZ((dir / name).c_str(), (dir / "out").c_str(), &report)) << name;
        EXPECT_FALSE(report.error.empty());
        EXPECT_FALSE(fs::exists(dir / "out")) << name;
    }
}

TEST(OdbArchive, TarNamesThatLeaveTheFolderAndLinksAreSkipped) {
    TempDir dir;
    // With the output at deep/out, "../x" and "a/../../x" would both land at deep/x, still inside
    // the temporary folder, where the checks below can look for them.
    TarEntry up{"../x", "evil"}, abs{"/x", "evil"}, drive{"C:\\x", "evil"}, mid{"a/../../x", "evil"};
    TarEntry sym{"link", "", '2'};
    sym.link = "/etc/passwd";
    TarEntry hard{"hard", "", '1'};
    // This target lies inside the output folder, yet the link is skipped all the same: links are
    // refused by kind, not by where they point.
    hard.link = "odb/ok";
    TarEntry fifo{"fifo", "", '6'};
    // The good entry comes last, so its arrival shows that a skipped entry does not end the
    // unpacking.
    const std::string tar = Tar({up, abs, drive, mid, sym, hard, fifo, {"odb/ok", "fine"}});
    WriteGz(dir / "a.tgz", tar);
    UnpackReport report;
    const fs::path out = dir / "deep" / "out";
    ASSERT_TRUE(UnZipUnTGZ((dir / "a.tgz").c_str(), out.c_str(), &report)) << report.error;
    // Four names, two links and the fifo; skipping them still counts as success.
    EXPECT_EQ(report.skipped, 7);
    EXPECT_EQ(ReadText(out / "odb/ok"), "fine");
    EXPECT_FALSE(fs::exists(dir / "deep" / "x"));
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(out / "link"));
    EXPECT_FALSE(fs::exists(out / "hard"));
    EXPECT_FALSE(fs::exists(out / "fifo"));
    // On Unix a backslash and a colon are ordinary characters, so an unchecked name would make a
    // file spelled exactly like this.
    EXPECT_FALSE(fs::exists(out / "C:\\x"));
}

TEST(OdbArchive, ZipNamesThatLeaveTheFolderAndLinksAreSkipped) {
    TempDir dir;
    WriteZip(dir / "a.zip", {{"../x", "evil"},
                             {"/x", "evil"},
                             {"C:\\x", "evil"},
                             {"odb\\..\\..\\x", "evil"},
                             {"link", "/etc/passwd", 0120777},
                             {"odb\\win\\ok", "fine"}});
    UnpackReport report;
    const fs::path out = dir / "deep" / "out";
    ASSERT_TRUE(UnZipUnTGZ((dir / "a.zip").c_str(), out.c_str(), &report)) << report.error;
    EXPECT_EQ(report.skipped, 5);
    EXPECT_EQ(ReadText(out / "odb/win/ok"), "fine"); // '\' counts as '/'
    EXPECT_FALSE(fs::exists(dir / "deep" / "x"));
    // fs::exists follows links and reports a dangling one as absent, so the link itself is asked
    // about as well.
    EXPECT_FALSE(fs::is_symlink(out / "link"));
    EXPECT_FALSE(fs::exists(out / "link"));
}

TEST(OdbArchive, ModesLoseSetIdBitsAndTimesAreRestored) {
    TempDir dir;
    TarEntry setuid{"odb/tool", "#!", '0', 06777, 1600000000};
    TarEntry locked{"odb/locked", "", '5', 0000, 1500000000};
    TarEntry inLocked{"odb/locked/file", "x", '0', 0444, 1400000000};
    // The order matters: the folder with mode 0000 comes before the file inside it. Applying its
    // mode at once could block that file, and writing the file would change the folder's time, so
    // both have to be settled after the contents.
    WriteText(dir / "a.tar", Tar({locked, inLocked, setuid}));
    const fs::path out = dir / "out";
    // The mask belongs to the whole process. It is fixed here so the expected modes do not depend
    // on the environment, and put back before the first ASSERT, which could leave the test early.
    const mode_t mask = ::umask(022);
    const bool ok = UnZipUnTGZ((dir / "a.tar").c_str(), out.c_str());
    ::umask(mask);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat((out / "odb/tool").c_str(), &st), 0);
    // 06777 without the set-id bits is 0777, and the mask 022 takes that to 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtime, 1600000000);
    ASSERT_EQ(::stat((out / "odb/locked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u); // a folder stays removable
    EXPECT_EQ(st.st_mtime, 1500000000);
    ASSERT_EQ(::stat((out / "odb/locked/file").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_mtime, 1400000000);
}

TEST(OdbArchive, LongNamesLandWhereTheyBelong) {
    TempDir dir;
    // 4 + 150 + 1 + 140 + 5 = 300 characters, more than the 100-byte name and 155-byte prefix of a
    // tar header hold together. Each part stays below the usual 255-byte limit for one file name.
    const std::string longName = "odb/" + std::string(150, 'n') + "/" + std::string(140, 'm') + "/file";
    TarEntry gnu{longName, "long"};
    TarEntry posix{"features", "posix"};
    // The prefix field is joined to the name with a '/', so the file belongs under top and not at
    // the root of the output.
    posix.prefix = "odb/job/steps/pcb/layers/top";
    TarEntry full{"odb/" + std::string(96, 'h'), "hundred"}; // no terminating zero
    WriteGz(dir / "a.tgz", Tar({gnu, posix, full}));
    const fs::path out = dir / "out";
    UnpackReport report;
    ASSERT_TRUE(UnZipUnTGZ((dir / "a.tgz").c_str(), out.c_str(), &report)) << report.error;
    EXPECT_EQ(ReadText(out / longName), "long");
    EXPECT_EQ(ReadText(out / "odb/job/steps/pcb/layers/top/features"), "posix");
    EXPECT_EQ(ReadText(out / ("odb/" + std::string(96, 'h'))), "hundred");
}

TEST(OdbArchive, CapsAndDamageTakeBackThePartialFolder) {
    TempDir dir;
    std::vector<TarEntry> many;
    for (int i = 0; i < 20; ++i)
        many.push_back({"odb/f" + std::to_string(i), std::string(100, 'x')});
    const std::string tar = Tar(many);
    WriteGz(dir / "many.tgz", tar);
    WriteZip(dir / "many.zip", {{"odb/a", std::string(1000, 'a')}, {"odb/b", std::string(1000, 'b')}});
    // With a header block and one padded data block per entry, seven blocks are three whole
    // entries and the fourth's header. The further 100 bytes are its data without the padding, so
    // the tar ends early inside a sound gzip stream.
    WriteGz(dir / "cut.tgz", tar.substr(0, 512 * 7 + 100));
    std::string gz = ReadText(dir / "many.tgz");
    // Here the gzip stream itself breaks off.
    WriteText(dir / "cutgz.tgz", gz.substr(0, gz.size() / 2));
    std::string zip = ReadText(dir / "many.zip");
    // The local header takes 30 bytes and the name "odb/a" 5, so the data starts at 35. The length
    // stays the same, which leaves the directory at the end of the zip where it was.
    zip[40] ^= 0x55; // inside the first entry's data
    WriteText(dir / "bad.zip", zip);
    struct Case {
        const char* archive;
        UnpackLimits limits;
    };
    UnpackLimits fewEntries;
    fewEntries.maxEntries = 10;
    UnpackLimits fewBytes;
    // Both archives hold 2000 bytes. In the zip the first file's 1000 fit and the second passes
    // the cap, so there is something to take back.
    fewBytes.maxBytes = 1500;
    const Case cases[] = {{"many.tgz", fewEntries}, {"many.tgz", fewBytes}, {"many.zip", fewBytes},
                          {"cut.tgz", {}},          {"cutgz.tgz", {}},      {"bad.zip", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path out = dir / "out";
        UnpackReport report;
        EXPECT_FALSE(UnZipUnTGZ((dir / c.archive).c_str(), out.c_str(), &report, c.limits));
        EXPECT_FALSE(report.error.empty());
        EXPECT_FALSE(fs::exists(out));
    }
    // A zip's directory is counted before anything is written: one entry too
    // many and not one file is unpacked.
    std::vector<ZipEntry> eleven;
    for (int i = 0; i < 11; ++i)
        eleven.push_back({"odb/f" + std::to_string(i), "x"});
    WriteZip(dir / "eleven.zip", eleven);
    {
        const fs::path out = dir / "out";
        UnpackReport report;
        EXPECT_FALSE(UnZipUnTGZ((dir / "eleven.zip").c_str(), out.c_str(), &report, fewEntries));
        EXPECT_EQ(report.error, "more than 10 entries");
        EXPECT_EQ(report.entries, 0) << "files unpacked before the refusal";
        EXPECT_EQ(report.bytes, 0u);
        EXPECT_FALSE(fs::exists(out));
        // Ten entries against a cap of ten: the cap itself is still allowed.
        eleven.pop_back();
        WriteZip(dir / "ten.zip", eleven);
        UnpackReport ten;
        EXPECT_TRUE(UnZipUnTGZ((dir / "ten.zip").c_str(), out.c_str(), &ten, fewEntries))
            << ten.error;
        fs::remove_all(out);
    }
    // A folder that was there before stays; only what the unpacking made goes.
    fs::create_directories(dir / "kept");
    WriteText(dir / "kept" / "mine", "mine");
    // A null report is accepted, and the refusal shows in the return value alone.
    EXPECT_FALSE(UnZipUnTGZ((dir / "many.tgz").c_str(), (dir / "kept").c_str(), nullptr, fewEntries));
    EXPECT_EQ(ReadText(dir / "kept" / "mine"), "mine");
    EXPECT_FALSE(fs::exists(dir / "kept" / "odb"));
}

// A small archive that claims far more data than it holds (deflated
// repetition) is refused once its data passes the ratio, and nothing of it
// stays; the same data at an ordinary ratio, or within the floor every
// archive may fill, unpacks.
TEST(OdbArchive, ArchivesUnpackingToFarMoreThanTheirSizeAreRefused) {
    TempDir dir;
    std::string pads;
    // Lines of 22 bytes, added until 4 MiB is reached: 190651 of them, 4194322 bytes. Such
    // repetition deflates far beyond 100 to 1.
    while (pads.size() < (4u << 20))
        pads += "P 1.0 1.0 0 P 0 0;0=0\n";
    const std::string tar = Tar({{"odb/job/steps/pcb/layers/top/features", pads}});
    WriteGz(dir / "bomb.tgz", tar);
    WriteZip(dir / "bomb.zip", {{"odb/job/steps/pcb/layers/top/features", pads}});
    UnpackLimits strict;
    // The ratio counts only once the data passes the floor, so it is lowered to 1 MiB for the 4
    // MiB here to get beyond it. The ratio keeps its default, the 100 in the message checked
    // below.
    strict.ratioFloor = 1u << 20;
    UnpackLimits generous = strict;
    // Deflate cannot reach much more than 1000 to 1, so this ratio is out of reach and the same
    // archives unpack.
    generous.maxRatio = 100000;
    struct Case {
        const char* archive;
        UnpackLimits limits;
        bool unpacks;
    };
    const Case cases[] = {{"bomb.tgz", strict, false},
                          {"bomb.zip", strict, false},
                          {"bomb.tgz", generous, true},
                          {"bomb.zip", generous, true},
                          {"bomb.tgz", {}, true}}; // 4 MB lies within the 16 MB floor
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const fs::path out = dir / "out";
        UnpackReport report;
        EXPECT_EQ(UnZipUnTGZ((dir / c.archive).c_str(), out.c_str(), &report, c.limits), c.unpacks);
        if (c.unpacks) {
            EXPECT_EQ(fs::file_size(out / "odb/job/steps/pcb/layers/top/features"), pads.size());
        } else {
            EXPECT_NE(report.error.find("more than 100 times its own size"), std::string::npos)
                << report.error;
            EXPECT_FALSE(fs::exists(out));
        }
        // The cases share one folder, so an unpacked one is cleared for the next; after a refusal
        // there is nothing to remove, which is no error.
        fs::remove_all(out);
    }
}
