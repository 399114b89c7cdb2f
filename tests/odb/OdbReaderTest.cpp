// The job walk and the record grammar: where layers are found, what each
// layer folder becomes, how fields and units are read, and what bad input
// costs.

#include <cmath>

#include <gtest/gtest.h>

#include "odb/OdbJob.h"
#include "tests/odb/OdbTestSupport.h"

using namespace odbtest;

namespace {

// The converter gets the job's own in and out folders, so nothing is shared between tests. Tests
// that need only the yes or no leave the report null, and the others read from it which files were
// written and where the layers lay.
bool Import(const Job& job, meridal::odb::OdbImportReport* report = nullptr) {
    return ImportODB_Ex(job.root().c_str(), job.out().c_str(), report);
}

// About the smallest layer that still yields a file: one symbol and one pad that uses it. A
// features file without any record writes nothing, as NoLayersNoFiles shows, so layers that must
// appear in the output need at least this much.
const char* kPadLayer = "$0 r10\nP 1 2 0 P 0 0\n";

} // namespace

TEST(OdbReader, LayerFoldersBecomeNamedFiles) {
    Job job;
    job.Layer("Top_Layer", "features", kPadLayer);
    job.Layer("signal_1", "features", kPadLayer);
    // The first hole carries attribute 0, the second none, so this layer splits into a plated and
    // a non-plated file. In drill_1-2 the only hole has the attribute, and just the plated file
    // comes out. The name line stands after the holes here and before them there, so attribute
    // names have to be resolved whatever their place in the file.
    job.Layer("drill", "features", "$0 r20\nP 1 1 0 P 0 0;0=0\nP 2 2 0 P 0 0\n@0 .drill\n");
    job.Layer("drill", "tools", "");
    job.Layer("drill_1-2", "features", "@0 .drill\n$0 r20\nP 1 1 0 P 0 0;0=0\n");
    job.Layer("drill_1-2", "tools", "");
    job.Layer("comp_+_top", "features", "");
    job.Layer("comp_+_top", "components", "CMP 0 1 2 0 N R1 RES\n");
    job.Layer("comp_+_bot", "components", "CMP 0 1 2 0 N R2 RES\n"); // no features: skipped
    job.Layer("empty", "attrlist", "");
    // A plain file beside the layer folders must neither stop the walk nor show up among the
    // names.
    job.File("steps/pcb/layers/stray", "not a folder");
    meridal::odb::OdbImportReport report;
    ASSERT_TRUE(Import(job, &report));
    std::vector<std::string> names;
    for (const auto& f : report.files)
        names.push_back(f.name);
    // Listing order ignores case; "drill" holes are all plated: no non-plated file.
    EXPECT_EQ(names, (std::vector<std::string>{"comp_+_top_Pick&Place.CSV", "drill_plated.TXT",
                                               "drill_non_plated.TXT", "drill_1-2_plated", "signal_1",
                                               "Top_Layer.GTL"}));
    // The folder is reported relative to the job root, not as an absolute path.
    EXPECT_EQ(report.layersFolder, "steps/pcb/layers");
    EXPECT_FALSE(report.eda);
    EXPECT_FALSE(report.symbols);
    EXPECT_FALSE(job.Has("drill_1-2_non_plated"));
    EXPECT_FALSE(job.Has("comp_+_bot_Pick&Place.CSV"));
}

TEST(OdbReader, LayersAreFoundDeepAndFirstByCaseBlindOrder) {
    Job job;
    // The layers folder lies two levels below the root and is spelt in capitals. The three steps
    // differ in their first letters, so "edit" comes before "net" and "orig" and its layers folder
    // is the one to win.
    job.File("wrapper/Job/steps/edit/LAYERS/top/features", kPadLayer);
    job.File("wrapper/Job/steps/net/layers/other/features", kPadLayer);
    job.File("wrapper/Job/steps/orig/layers/third/features", kPadLayer);
    meridal::odb::OdbImportReport report;
    ASSERT_TRUE(Import(job, &report));
    EXPECT_EQ(report.layersFolder, "wrapper/Job/steps/edit/LAYERS");
    EXPECT_TRUE(job.Has("top"));
    // One layers folder is converted per job: the layers of the later steps are not merged in.
    EXPECT_FALSE(job.Has("other"));
}

// The same job is converted twice. At first no layers folder exists; then there is one, but its
// single layer holds only a comment, so no record is found. Both count as failure, and the second
// must not leave an empty "top" behind.
TEST(OdbReader, NoLayersNoFiles) {
    Job job;
    job.File("steps/pcb/notes", "");
    EXPECT_FALSE(Import(job));
    job.Layer("top", "features", "# nothing but a comment\n");
    EXPECT_FALSE(Import(job));
    EXPECT_FALSE(job.Has("top"));
}

TEST(OdbReader, RecordFieldsAndAttributes) {
    // Each line becomes the only record of its own job, after the symbol line "$0 r10". Positions
    // are inches times 1,000,000, rounded: 0.27217156 is written as X272172. An arc lists start,
    // end and centre, and the output gives the centre relative to the start: start (0,1) and
    // centre (0,0) make I0 J-1000000. The closing Y or N picks G02 or G03.
    struct Case {
        const char* line;
        const char* expect; // text the layer must hold, or null: the record is lost
    };
    // Symbol 0 is D10; pads of orientation 0 and 8 (45 degrees) get their own
    // apertures D11 and D12 in key order.
    const Case cases[] = {
        {"L 0 0 1 1 0 P 0;0=0", "G01X1000000Y1000000D01*"},
        {"L 0  0 1 1 0 P 0", nullptr},                     // two blanks
        {"L 0 0 1 1 0 P", nullptr},                        // no D code
        {"P 0.27217156 0.80391841 0 P 10 0", "G01X272172Y803918D02*"}, // seven fields
        {"P 1 2 0 P 0 0;0=0", "G01X1000000Y2000000D02*"},
        {"P 1 2 0 P 0 8 45;0=0", "G01X1000000Y2000000D02*"},
        {"P 1 2 0 P 0 8;0=0", nullptr}, // any angle needs its rotation
        {"A 0 1 1 0 0 0 0 P 0 Y", "G02X1000000Y000000I000000J-1000000D01*"},
        {"A 0 1 1 0 0 0 0 P 0 N", "G03X1000000Y000000I000000J-1000000D01*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Job job;
        job.Layer("top", "features", std::string("$0 r10\n") + c.line + "\n");
        // A job whose only record is lost may fail or may still write a file, and either will do
        // here. What counts is that no drawing stroke (D01) and no flash (D03) is in the text.
        const bool done = Import(job);
        if (!c.expect) {
            // The record counts as visited but writes nothing.
            const std::string text = done ? job.Output("top") : "";
            EXPECT_EQ(Count(text, "D01*") + Count(text, "D03*"), 0) << text;
            continue;
        }
        ASSERT_TRUE(done);
        EXPECT_NE(job.Output("top").find(c.expect), std::string::npos) << job.Output("top");
    }
}

// The numbers are chosen so that a wrong unit shows at once. In millimetres r254 is 254 microns,
// or 0.01 inch, and 25.4 is 1 inch, written X1000000. In inches the same text means 254 mil, or
// 0.254 inch, and 25.4 inches, written X25400000.
TEST(OdbReader, EachFileStartsInTheJobsUnits) {
    for (const bool metricJob : {false, true}) {
        SCOPED_TRACE(metricJob);
        Job job;
        if (metricJob)
            job.File("misc/info", "JOB_NAME=x\nUNITS=MM\n");
        // "a" switches itself to millimetres; "b", listed after it, says nothing.
        job.Layer("a", "features", "U MM\n$0 r254\nP 25.4 0 0 P 0 0\n");
        // This layer has to be converted after "a": only then would a unit that "a" set for itself
        // leak into it and be noticed.
        job.Layer("b", "features", "$0 r254\nP 25.4 0 0 P 0 0\n");
        ASSERT_TRUE(Import(job));
        EXPECT_NE(job.Output("a").find("%ADD10C,0.01000*%"), std::string::npos);
        EXPECT_NE(job.Output("a").find("X1000000Y000000D02"), std::string::npos);
        const std::string b = job.Output("b");
        if (metricJob) {
            EXPECT_NE(b.find("%ADD10C,0.01000*%"), std::string::npos) << b;
            EXPECT_NE(b.find("X1000000Y000000D02"), std::string::npos) << b;
        } else {
            EXPECT_NE(b.find("%ADD10C,0.25400*%"), std::string::npos) << b;
            EXPECT_NE(b.find("X25400000Y000000D02"), std::string::npos) << b;
        }
    }
}

TEST(OdbReader, BadInputFailsTheLayerOrLosesTheRecord) {
    struct Case {
        const char* name;
        // A std::string rather than a literal, since the long-line case is put together at run
        // time from a million zeros.
        std::string features;
        bool written;
    };
    const Case cases[] = {
        {"nan", "$0 r10\nP nan 0 0 P 0 0\n", false},
        {"huge", "$0 r10\nL 0 0 1e300 0 0 P 0\n", false},
        {"beyond 2000 in", "$0 r10\nP 2000.5 0 0 P 0 0\n", false},
        {"surface point", "S P 0\nOB 0 0 I\nOS inf 0\nOS 1 1\nOE\nSE\n", false},
        {"long line", "$0 r10\nP 1 1 0 P 0 0" + std::string(1000000, '0') + "\nP 2 2 0 P 0 0\n", true},
        {"symbol ../x", "$0 ../x\n$1 r10\nP 1 1 0 P 0 0\nP 2 2 1 P 0 0\n", true},
        {"surface without OE", "S P 0\nOB 0 0 I\nOS 1 0\nOS 1 1\nSE\n", true},
        {"surface without SE", "S P 0\nOB 0 0 I\nOS 1 0\nOS 1 1\nOE\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.Layer("top", "features", c.features);
        // A coordinate that is not finite or lies too far out costs the whole layer, even when it
        // is the only fault. The long line and the symbol with a path in its name are followed by
        // a plain pad, so there a file still comes out.
        EXPECT_EQ(Import(job), c.written);
        // The answer and the disk must agree: a layer that fails may not leave a partly written
        // file.
        EXPECT_EQ(job.Has("top"), c.written);
    }
}

TEST(OdbReader, LayerNamesThatWouldLeaveTheFolderAreRefused) {
    Job job;
    // On a POSIX file system a backslash is an ordinary character, so this makes one folder with
    // an odd name, not a path. The name would only become a path where backslashes separate
    // folders. The layer is passed over, and the job still succeeds with the other one.
    job.Layer("a\\..\\..\\x", "features", kPadLayer);
    job.Layer("fine", "features", kPadLayer);
    meridal::odb::OdbImportReport report;
    ASSERT_TRUE(Import(job, &report));
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].name, "fine");
    EXPECT_EQ(meridal::odb::IsPlainName("."), false);
    EXPECT_EQ(meridal::odb::IsPlainName(".."), false);
    EXPECT_EQ(meridal::odb::IsPlainName("a/b"), false);
    // Only the whole names "." and ".." are refused; a name that merely begins with dots is plain.
    EXPECT_EQ(meridal::odb::IsPlainName("..a"), true);
}

TEST(OdbReader, LayerNameTable) {
    EXPECT_EQ(O2GE().size(), 43u);
    // The lookups ignore case. A known layer without an extension of its own gives an empty
    // string, not null, while a name that is not in the table gives index -1.
    EXPECT_STREQ(GetODBFileExt("TOP_LAYER"), ".GTL");
    EXPECT_STREQ(GetODBFileExt("mechanical_32"), ".GM32");
    EXPECT_STREQ(GetODBFileExt("signal_1"), "");
    EXPECT_EQ(GetODBFileType("drill"), 6);
    EXPECT_EQ(GetODBFileType("Mechanical_7"), 12);
    EXPECT_EQ(GetODBFileTypeIndex("nothing"), -1);
}

// A job written where file names carry no case (its files named in capitals,
// a user symbol's folder spelt otherwise than the layer names it) converts as
// the same job in lower case does.
TEST(OdbReader, JobFilesAreFoundWhateverTheirCase) {
    // Writes the same job in either spelling. The layer folders keep one spelling in both, because
    // output files are named after them and the two results are compared name by name.
    const auto write = [](const Job& job, bool capitals) {
        const auto n = [&](const char* lower, const char* upper) { return std::string(capitals ? upper : lower); };
        job.File(n("misc/info", "MISC/INFO"), "UNITS=MM\n");
        // Symbol 0 is looked up among the job's own symbols, where the capitals job has USER for
        // "user". Symbol 1 is 254 microns only if misc/info was found and set millimetres; read in
        // mil it would be 0.254 inch instead of the 0.01 expected below.
        job.Layer("top", n("features", "Features"), "$0 user\n$1 r254\nP 25.4 0 0 P 0 0\nP 0 0 1 P 0 0\n");
        job.File(n("symbols/user/features", "Symbols/USER/FEATURES"), "S P 0\nOB 0 0 I\nOS 0 1\nOS 1 1\nOE\nSE\n");
        job.Layer("drill", n("features", "FEATURES"), "$0 r254\n@0 .drill\nP 25.4 25.4 0 P 0 0;0=0\n");
        job.Layer("drill", n("tools", "TOOLS"), "");
        // Empty, but it has to exist: a component layer without a features file is skipped.
        job.Layer("comp_+_top", n("features", "features"), "");
        job.Layer("comp_+_top", n("components", "Components"), "CMP 0 1 2 0 N R1 RES\n");
        job.File(n("steps/pcb/eda/data", "steps/pcb/EDA/DATA"), "UNITS=MM\nPKG R0603 0.03 -0.03 -0.015 0.03 0.015\n");
    };
    Job lower, upper;
    write(lower, false);
    write(upper, true);
    meridal::odb::OdbImportReport lowerReport, upperReport;
    ASSERT_TRUE(Import(lower, &lowerReport));
    ASSERT_TRUE(Import(upper, &upperReport));
    EXPECT_TRUE(upperReport.eda);
    EXPECT_TRUE(upperReport.symbols);
    // An assertion, because the loop below indexes both lists with the length of the first.
    ASSERT_EQ(upperReport.files.size(), lowerReport.files.size());
    for (size_t i = 0; i < lowerReport.files.size(); ++i) {
        const std::string name = lowerReport.files[i].name;
        SCOPED_TRACE(name);
        EXPECT_EQ(upperReport.files[i].name, name);
        EXPECT_EQ(upper.Output(name), lower.Output(name));
    }
    // Millimetres from the job's info and the user symbol drawn as a region.
    EXPECT_NE(upper.Output("top").find("%ADD11C,0.01000*%"), std::string::npos) << upper.Output("top");
    EXPECT_NE(upper.Output("top").find("G36*"), std::string::npos) << upper.Output("top");
    EXPECT_TRUE(upper.Has("comp_+_top_Pick&Place.eda"));
}
