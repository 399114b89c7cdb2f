// What the common loader tells the user about each file of a board: a file
// that gives nothing is left out with one message, a file that cannot be read
// is named with the line and the reader's reason, and the rest of the board
// loads either way. A Stop in the progress window says nothing and leaves
// nothing of the import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Progress.h"
#include "foundation/Tarray.h"
#include "gerber/Drill.h"
#include "project/CNCObjGroup.h"
#include "project/ContentJobs.h"
#include "project/ObjectLoader.h"
#include "tests/project/ContentFixture.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::PadsGerber;

struct Message {
    std::string text, caption;
    uint32_t flags;
};
std::vector<Message> g_messages;
int g_drillLayer = 0;

const std::string kCaseDir = std::string(TEST_DATA_DIR) + "/reader-cases/";

class LoaderMessagesTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        saved_ = meridal::ObjectLoaderHooks();
        meridal::ObjectLoaderHooks() = {};
        auto& h = meridal::ObjectLoaderHooks();
        h.MessageBox = [](const char* text, const char* caption, uint32_t flags) {
            g_messages.push_back({text, caption, flags});
            return kIdOk;
        };
        h.GetDrillLayer = [] { return g_drillLayer; };
        h.SetDrillLayer = [](int side) { g_drillLayer = side; };
        g_messages.clear();
        g_drillLayer = 0;
    }
    void TearDown() override {
        UnInstallCNCObjs();
        meridal::ObjectLoaderHooks() = saved_;
        ContentTest::TearDown();
    }
    int Drills() const {
        int n = 0;
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            n += lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->Drill ? 1 : 0;
        return n;
    }
    meridal::OBJECT_LOADER_HOOKS saved_;
};

struct BoardCase {
    const char* name;
    std::string mech1;         // a layer beside the good top copper
    std::string drill;         // a drill file beside the good one
    int placements;            // made in all
    const char* caption;       // of the one message
    uint32_t icon;             // its icon flag
    std::string reason;        // the message's second line
    const char* fileOfMessage; // "mech1" or "drill"
};

// One good top copper and one good drill file always load; the odd file of
// each case gives exactly one message that names it.
TEST_F(LoaderMessagesTest, OneMessagePerFileTheRestLoads) {
    const std::string badGerber =
        "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX123456789Y0D03*\nM02*\n";
    const std::string badDrill = "M48\nINCH\nT1C0.02\n%\nT1\nX1.0Y1.0\nT5\nX2.0Y2.0\nM30\n";
    const std::string binaryDrill = std::string("PK\x03\x04\0\0", 6) + "X1.0Y1.0\nM30\n";
    const BoardCase cases[] = {
        {"an outline that draws nothing", kCaseDir + "gerber-outline-draws-nothing.gbr", "", 2,
         kCaptionFileSkipped, kMbIconWarning, "the file draws nothing: the layer is skipped",
         "mech1"},
        // Only its format, units and M02: no aperture either, still a
        // Gerber layer with nothing on it.
        {"an outline without apertures that draws nothing",
         kCaseDir + "gerber-outline-no-apertures.gbr", "", 2, kCaptionFileSkipped, kMbIconWarning,
         "the file draws nothing: the layer is skipped", "mech1"},
        // A drill file in the outline's slot has no format statement: it is
        // refused, not taken for an empty layer.
        {"a drill file given as the outline",
         Write("drill.gko", "M48\nINCH,LZ\nT1C0.0350\n%\nT1\nX0.2000Y0.2000\nM30\n"), "", 2,
         kCaptionInvalidGerber, kMbIconError,
         "the file is a drill file (Excellon) with 1 hole, not a Gerber layer: load it as a "
         "drill file",
         "mech1"},
        // A text file in the slot is named as what it is too.
        {"a text file given as the outline",
         Write("notes.gko", "Board notes\nfinish: HASL\nthickness 1.6 mm\n"), "", 2,
         kCaptionInvalidGerber, kMbIconError,
         "the file is no Gerber layer: it holds neither a format statement nor an aperture",
         "mech1"},
        {"a drill file without holes", "", kCaseDir + "excellon-empty-no-holes.drl", 2,
         kCaptionFileSkipped, kMbIconWarning, "no holes: the drill file is skipped", "drill"},
        {"a Gerber layer with a bad coordinate", Write("bad.gko", badGerber), "", 2,
         kCaptionInvalidGerber, kMbIconError,
         "line 6: coordinate has more digits than the number format allows", "mech1"},
        {"a drill file with an undefined tool", "", Write("bad.drl", badDrill), 2,
         kCaptionInvalidDrill, kMbIconError, "line 7: tool T5 has no diameter", "drill"},
        {"an archive named as a drill file", "", Write("zip.drl", binaryDrill), 2,
         kCaptionInvalidDrill, kMbIconError,
         "line 1: not a drill file: it holds bytes that are not text", "drill"},
        // Loaded as far as it goes, but copper may be missing: the user is told.
        {"a layer cut short before M02",
         Write("cut.gko", "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.01*%\nD10*\nX0Y0D03*\nX1000Y0"),
         "", 3, kCaptionReadWarning, kMbIconWarning, "line 6: the file ends without M02",
         "mech1"},
    };
    const std::string top = Write("t.gtl", PadsGerber(0.06, {{0.2, 0.2}, {0.8, 0.5}}));
    const std::string goodDrill =
        Write("good.drl", "M48\nINCH,LZ\nT1C0.0350\n%\nT1\nX0.2000Y0.2000\nX0.8000Y0.5000\nM30\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnInstallCNCObjs();
        InstallCNCObjs();
        g_messages.clear();
        char drills[kImportDrillFiles][kImportPathSize] = {};
        std::snprintf(drills[0], kImportPathSize, "%s", goodDrill.c_str());
        std::snprintf(drills[1], kImportPathSize, "%s", c.drill.c_str());
        ASSERT_TRUE(ImportGerberCAM350(false, false, top.c_str(), nullptr,
                                       c.mech1.empty() ? nullptr : c.mech1.c_str(), nullptr, drills,
                                       nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(cncObjs_Items, c.placements);
        EXPECT_EQ(Drills(), 1);
        EXPECT_EQ(GetArrayGroupCount(), 1);
        ASSERT_EQ(g_messages.size(), 1u);
        const Message& m = g_messages[0];
        const std::string& file = std::string(c.fileOfMessage) == "mech1" ? c.mech1 : c.drill;
        EXPECT_EQ(m.text, file + "\n" + c.reason);
        EXPECT_EQ(m.caption, c.caption);
        EXPECT_EQ(m.flags & 0xF0, c.icon);
    }
}

// No memory to unpack a layer's records: the layer is refused with its file
// and the reason, never placed empty as a board with nothing on it.
TEST_F(LoaderMessagesTest, ALayerWhoseRecordsCannotBeUnpackedIsRefusedNotPlacedEmpty) {
    const std::string top = Write("t.gtl", PadsGerber(0.06, {{0.2, 0.2}, {0.8, 0.5}}));
    char drills[kImportDrillFiles][kImportPathSize] = {};
    meridal::FailTarrayUnpacks(1);
    ImportGerberCAM350(false, false, top.c_str(), nullptr, nullptr, nullptr, drills, nullptr,
                       nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr);
    meridal::FailTarrayUnpacks(0);
    EXPECT_EQ(cncObjs_Items, 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].text,
              top + "\nout of memory while the layer's 2 records were unpacked");
    EXPECT_EQ(g_messages[0].caption, kCaptionInvalidGerber);
    EXPECT_EQ(g_messages[0].flags & 0xF0, kMbIconError);
}

// Only bottom copper: the drills go to the bottom and the desk drills from
// there, without a word from the user.
TEST_F(LoaderMessagesTest, BottomCopperAloneDrillsFromTheBottom) {
    const std::string bottom = Write("b.gbl", PadsGerber(0.06, {{0.2, 0.2}, {0.8, 0.5}}));
    char drills[kImportDrillFiles][kImportPathSize] = {};
    std::snprintf(drills[0], kImportPathSize, "%s",
                  Write("d.drl", "M48\nINCH\nT1C0.035\n%\nT1\nX0.2Y0.2\nM30\n").c_str());
    ASSERT_TRUE(ImportGerberCAM350(false, false, nullptr, bottom.c_str(), nullptr, nullptr, drills,
                                   nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(g_drillLayer, 1);
    ASSERT_EQ(cncObjs_Items, 2);
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        EXPECT_EQ(lpCNCObjs[i]->Layer, 1);
    EXPECT_TRUE(g_messages.empty());
}

// A Stop pressed while the bottom copper calculates: the top copper already
// made goes again, no drill file is read, nobody is asked, and the desk
// drills from the side it did. A Stop left over from an earlier computation
// does not reach the next import.
TEST_F(LoaderMessagesTest, AStopDuringALayersCalculationLeavesNothingOfTheImport) {
    const std::string top = Write("top.gtl", PadsGerber(0.06, {{0.2, 0.2}, {0.8, 0.5}}));
    const std::string bottom = Write("bottom.gbl", PadsGerber(0.06, {{0.2, 0.2}, {0.8, 0.5}}));
    char drills[kImportDrillFiles][kImportPathSize] = {};
    std::snprintf(drills[0], kImportPathSize, "%s",
                  Write("d.drl", "M48\nINCH\nT1C0.035\n%\nT1\nX0.2Y0.2\nM30\n").c_str());
    auto& jobs = meridal::ContentJobHooks();
    const meridal::ContentJobBody saved = jobs.Bodies[0];
    // The user's Stop, as the bottom copper's first job runs.
    jobs.Bodies[0] = [](CNCObject* c, int) {
        if (std::string(c->FileName).find("bottom.gbl") != std::string::npos)
            fGlobalCancel = true;
    };
    auto import = [&] {
        return ImportGerberCAM350(false, false, top.c_str(), bottom.c_str(), nullptr, nullptr,
                                  drills, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr,
                                  nullptr);
    };
    g_drillLayer = 1;
    EXPECT_FALSE(import());
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(GetArrayGroupCount(), 0);
    EXPECT_EQ(g_drillLayer, 1);
    EXPECT_TRUE(g_messages.empty());

    jobs.Bodies[0] = saved;
    ASSERT_TRUE(fGlobalCancel.load()) << "a Stop stays set for its caller";
    EXPECT_TRUE(import());
    EXPECT_EQ(cncObjs_Items, 3);
    EXPECT_TRUE(g_messages.empty());
}

} // namespace
