// The insulation tool file and the precision rows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/Settings.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tooltables/InsulationTools.h"
#include "tooltables/ToolTable.h"

using meridal::test::FilesSandbox;
using meridal::test::Tool;

namespace {

// Checks that the eight insulation tools survive a save to their INI-style file and a load from
// it, that a section without an operation or with a refused number leaves its slot disabled with
// its old tool, and that a failed save leaves the file as it was. A load fills values that must
// agree slot by slot: the tool array, the enabled flags, and the diameters in mils and pixels. The
// fixture gives each slot a different diameter and enables the odd indexes. The last two tests use
// no fixture and check start values and precision rows.
class InsulationToolsTest : public ::testing::Test {
protected:
    FilesSandbox box;
    meridal::test::SettingsReset reset;
    std::string path;
    void SetUp() override {
        char p[1024] = {};
        meridal::InsulationToolTableFileName(p, sizeof p);
        path = p;
        ASSERT_FALSE(path.empty());
        for (int i = 0; i < 8; ++i) {
            mtts_insulate_tool[i] = Tool((i + 5) / 1000.0, 0x8005A);
            GTS.InsulateEnabled[i] = static_cast<uint8_t>(i % 2);
        }
    }
};

TEST_F(InsulationToolsTest, SaveThenLoadGivesTheSameSlots) {
    MAIN_TOOL_TABLE_STRUCT saved[8];
    std::memcpy(saved, mtts_insulate_tool, sizeof saved);
    std::strcpy(mtts_insulate_tool[3].Comment, "fine");
    saved[3] = mtts_insulate_tool[3];
    ASSERT_TRUE(SaveInsulationToolTable_Global());
    const std::string text = FilesSandbox::Read(path);
    EXPECT_EQ(text.find("Hole"), std::string::npos);
    EXPECT_EQ(text.find("TH.State"), std::string::npos);
    EXPECT_NE(text.find("[Tool8]"), std::string::npos);
    EXPECT_EQ(text.find("[Tool9]"), std::string::npos);

    for (auto& t : mtts_insulate_tool)
        t = Tool(0.5, 0);
    // 7 is neither of the flag values, so a slot the load passed over would be seen.
    std::memset(GTS.InsulateEnabled, 7, sizeof GTS.InsulateEnabled);
    // Set before the load, which works out the pixel widths from it: slot 0 is 0.005 inch, so 10
    // pixels at 2000 DPI.
    DIS.DPI = 2000;
    EXPECT_TRUE(LoadInsulationToolTable_Global());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // memcmp asks for the same bits, so a diameter must be written with enough digits to read
        // back as the same double.
        EXPECT_EQ(std::memcmp(&mtts_insulate_tool[i], &saved[i], sizeof saved[i]), 0);
        EXPECT_EQ(GTS.InsulateEnabled[i], i % 2);
        EXPECT_DOUBLE_EQ(GTS.InsulateToolMil[i], (i + 5));
        EXPECT_DOUBLE_EQ(GTS.InsulateToolPx[i], (i + 5) / 1000.0 * 2000);
    }
}

TEST_F(InsulationToolsTest, MissingOperationDisablesTheSlotAndKeepsItsTool) {
    // [Tool3] has a diameter but no Operation; the load then leaves the slot's tool alone, so the
    // 0.02 is not used either.
    FilesSandbox::Write(path, "[Tool1]\nOperation=1\nDiameter=0.008\n[Tool3]\nDiameter=0.02\n");
    const MAIN_TOOL_TABLE_STRUCT before = mtts_insulate_tool[2];
    GTS.InsulateEnabled[2] = 1;
    LoadInsulationToolTable_Global();
    EXPECT_EQ(std::memcmp(&mtts_insulate_tool[2], &before, sizeof before), 0);
    EXPECT_EQ(GTS.InsulateEnabled[2], 0);
    EXPECT_EQ(GTS.InsulateEnabled[0], 1);
    EXPECT_DOUBLE_EQ(mtts_insulate_tool[0].Diameter, 0.008);
}

TEST_F(InsulationToolsTest, MissingOrBinaryFileDisablesEverySlot) {
    for (const char* bytes : {"", "\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe[Tool1"}) {
        FilesSandbox::Write(path, bytes);
        // The flags start at 1, so the zeros checked below come from the load, which returns true
        // even for an empty file.
        std::memset(GTS.InsulateEnabled, 1, sizeof GTS.InsulateEnabled);
        EXPECT_TRUE(LoadInsulationToolTable_Global());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(GTS.InsulateEnabled[i], 0);
    }
}

TEST_F(InsulationToolsTest, LongLinesAndCommentsAreCut) {
    FilesSandbox::Write(path, "[Tool1]\nOperation=1\nDiameter=0.01\nComment=" +
                                  std::string(100000, 'c') + "\n[Tool2]\n" +
                                  std::string(10000, '=') + "\n[Tool3]\nOperation=1\nDiameter=" +
                                  std::string(10000, '1') + "\n");
    const MAIN_TOOL_TABLE_STRUCT before = mtts_insulate_tool[2];
    EXPECT_TRUE(LoadInsulationToolTable_Global());
    EXPECT_EQ(GTS.InsulateEnabled[0], 1);
    // The comment is cut to 255 characters and a terminator, and the tool itself is still enabled.
    EXPECT_EQ(std::strlen(mtts_insulate_tool[0].Comment), 255u);
    // Slot 1 starts enabled in the fixture; its section holds no Operation, just a line of equals
    // signs, so the load switches it off.
    EXPECT_EQ(GTS.InsulateEnabled[1], 0);
    // A diameter of ten thousand digits is no tool's: refused by its line,
    // where it once read as 0.
    EXPECT_EQ(GTS.InsulateEnabled[2], 0);
    EXPECT_EQ(std::memcmp(&mtts_insulate_tool[2], &before, sizeof before), 0);
    const std::string notice = meridal::TakeToolFileRefusalNotice();
    EXPECT_NE(notice.find("line 9: [Tool3] Diameter '1111111111111111111111111111111111111111...'"),
              std::string::npos)
        << notice;
}

// The window's start reads the set: a tool whose number no tool can hold is
// left out with its line, its slot keeps the tool it had, disabled, and the
// save at exit keeps the section as the file holds it.
TEST_F(InsulationToolsTest, ANumberNoToolCanHoldLeavesItsToolOutAndTheFileKeepsIt) {
    const std::string bad = "[Tool2]\nOperation=1\nType=589914\nDiameter=0.01\nPDZ=nan\n"
                            "Comment=mine\nEnabled=1\n";
    FilesSandbox::Write(path, "[Tool1]\nOperation=1\nDiameter=0.008\n" + bad);
    const MAIN_TOOL_TABLE_STRUCT before = mtts_insulate_tool[1];
    GTS.InsulateEnabled[1] = 1;
    EXPECT_TRUE(LoadInsulationToolTable_Global());
    EXPECT_EQ(GTS.InsulateEnabled[0], 1);
    EXPECT_DOUBLE_EQ(mtts_insulate_tool[0].Diameter, 0.008);
    EXPECT_EQ(GTS.InsulateEnabled[1], 0);
    EXPECT_EQ(std::memcmp(&mtts_insulate_tool[1], &before, sizeof before), 0);
    const std::string notice = meridal::TakeToolFileRefusalNotice();
    EXPECT_EQ(notice, "The tool file '" + path + "' holds a number no tool can hold:\n"
                      "line 8: [Tool2] PDZ 'nan' is not a number\n"
                      "These tools are left out; the files keep them as they are.");
    ASSERT_TRUE(SaveInsulationToolTable_Global());
    std::string held = bad; // written with the line ends of a Windows INI file
    // Each insert pushes the line feed to at + 1, so the search goes on from at + 2; from at + 1
    // it would find the same one again without end.
    for (size_t at = held.find('\n'); at != std::string::npos; at = held.find('\n', at + 2))
        held.insert(at, "\r");
    const std::string saved = FilesSandbox::Read(path);
    EXPECT_NE(saved.find(held), std::string::npos) << saved;
}

TEST_F(InsulationToolsTest, FailedSaveKeepsTheOldFile) {
    ASSERT_TRUE(SaveInsulationToolTable_Global());
    const std::string before = FilesSandbox::Read(path);
    mtts_insulate_tool[0].Diameter = 0.1;
    {
        meridal::test::WriteLimit limit;
        EXPECT_FALSE(SaveInsulationToolTable_Global());
    }
    EXPECT_EQ(FilesSandbox::Read(path), before);
    if (geteuid() != 0) {
        const std::string folder = path.substr(0, path.rfind('/'));
        // Mode 0500 forbids creating files in the folder but does not by itself stop writing to an
        // existing file in place; the expected failure shows that the save needs to make a new
        // file there. Root passes such permission checks, hence the geteuid test.
        chmod(folder.c_str(), 0500);
        EXPECT_FALSE(SaveInsulationToolTable_Global());
        chmod(folder.c_str(), 0700);
        EXPECT_EQ(FilesSandbox::Read(path), before);
    }
}

TEST(InsulationSettings, InitialValues) {
    // The globals are read as they stand, so a test run earlier in the same process must not leave
    // them changed.
    EXPECT_TRUE(fCalcProblems);
    EXPECT_FALSE(fCalcForcedInsulation);
    EXPECT_FALSE(InsulationToolsOrderAscending);
    EXPECT_FALSE(fInsulationProblemDetector);
    EXPECT_EQ(IPDSettings.min, 1.0);
    EXPECT_EQ(IPDSettings.max, 2.0);
    EXPECT_EQ(IPDSettings.factor, 0.35);
    EXPECT_EQ(IPDSettings.size, 0);
    EXPECT_EQ(arc_precision_detection.load(), 0.1);
    EXPECT_EQ(corner_precision_coef, 0.0);
}

TEST(InsulationPrecision, RowsAndValues) {
    // Row 1 takes values within about 0.005 of 0.1745: 0.17 and 0.1795 fall inside, 0.1694 and
    // 0.18 just outside.
    const struct {
        double value;
        int32_t row;
    } arc[] = {{0.1, 0}, {0.1694, 0}, {0.17, 1}, {0.1745, 1}, {0.1795, 1}, {0.18, 2}, {0.249, 2}};
    for (const auto& c : arc)
        EXPECT_EQ(meridal::ArcPrecisionRow(c.value), c.row) << c.value;
    EXPECT_DOUBLE_EQ(meridal::ArcPrecisionOfRow(0), 0.1);
    EXPECT_DOUBLE_EQ(meridal::ArcPrecisionOfRow(1), 0.1745);
    // Row -1 gives the middle value here, while the corner function below answers it with 0.
    EXPECT_DOUBLE_EQ(meridal::ArcPrecisionOfRow(-1), 0.1745);
    EXPECT_DOUBLE_EQ(meridal::ArcPrecisionOfRow(2), 0.249);

    // A similar band lies around 0.35: 0.355 is still row 1, while 0.344 and 0.36 fall to rows 0
    // and 2.
    const struct {
        double value;
        int32_t row;
    } corner[] = {{0, 0}, {0.344, 0}, {0.35, 1}, {0.355, 1}, {0.36, 2}, {0.7, 2}};
    for (const auto& c : corner)
        EXPECT_EQ(meridal::CornerPrecisionRow(c.value), c.row) << c.value;
    EXPECT_DOUBLE_EQ(meridal::CornerPrecisionOfRow(1), 0.35);
    EXPECT_DOUBLE_EQ(meridal::CornerPrecisionOfRow(2), 0.7);
    EXPECT_DOUBLE_EQ(meridal::CornerPrecisionOfRow(-1), 0.0);
}

} // namespace
