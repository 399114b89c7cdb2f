// The rewrite of an edited drill layer: a new file in the private temporary
// folder that the layer then names, never the file it named before, and
// never through a link someone left at the copy's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "foundation/Files.h"
#include "foundation/Tarray.h"
#include "gerber/Drill.h"
#include "output/GerberFiles.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "tests/foundation/FilesSandbox.h"

namespace drill_rewrite_test {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DrillRewriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        source = box.Root() + "/board.drl";
        std::ofstream(source, std::ios::binary)
            << "M48\nINCH\nT1C0.0350\nT2C0.0400\n%\nT1\nX0.2Y0.2\nX0.6Y0.2\nT2\nX1.0Y0.4\nM30\n";
        original = Bytes(source);
        auto* drill = new TDrill(source.c_str(), 0);
        ASSERT_TRUE(drill->AutoProcess());
        obj = new CNCObj();
        ASSERT_TRUE(obj->AddDrillObject(0, 0, drill, true));
        char temp[512];
        ASSERT_TRUE(__GetTempPath_Ex(temp, sizeof temp, "drill-edits"));
        folder = temp;
    }
    void TearDown() override { delete obj; }
    TDrill* Drill() { return obj->Content->Drill; }
    meridal::test::FilesSandbox box;
    std::string source, original, folder;
    CNCObj* obj = nullptr;
};

TEST_F(DrillRewriteTest, CopyTakesAFreeNameAndLeavesALinkAndItsTargetAlone) {
    // Someone left a link where the first copy would go.
    const std::string victim = box.Root() + "/victim.txt";
    std::ofstream(victim) << "keep";
    char made[512];
    ASSERT_TRUE(__GetTempPath_Ex2(made, sizeof made, "drill-edits"));
    ASSERT_EQ(symlink(victim.c_str(), (folder + "/board-1.drl").c_str()), 0);

    ASSERT_TRUE(meridal::GerberExport_Drill_CNCObj(obj, "Meridal Drill Export"));
    EXPECT_EQ(std::string(Drill()->FileName), folder + "/board-2.drl");
    EXPECT_EQ(Bytes(victim), "keep");
    EXPECT_EQ(Bytes(source), original);

    // The copy says what the layer holds, tools numbered as the layer keeps them.
    const std::string text = Bytes(Drill()->FileName);
    EXPECT_EQ(text.rfind("; ", 0), 0u) << text;
    EXPECT_NE(text.find("'Meridal Drill Export'"), std::string::npos);
    EXPECT_NE(text.find("M48\r\nM72\r\nT01C0.03500\r\nT02C0.04000\r\n%\r\n"), std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "T01\r\nX0.20000Y0.20000\r\nX0.60000Y0.20000\r\nT02\r\nX1.00000Y0.40000\r\nM30\r\n"),
        std::string::npos)
        << text;
    DRILL_TOOL_INFO t;
    ASSERT_TRUE(Drill()->Tools->GetFromKey2(2, &t));
    EXPECT_EQ(t.number, 1);
    EXPECT_DOUBLE_EQ(t.diameter, 0.035);
    EXPECT_EQ(t.count, 2);
    // No temporary is left beside the copy.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 2);

    // A second rewrite is a new file again.
    ASSERT_TRUE(meridal::GerberExport_Drill_CNCObj(obj, nullptr));
    EXPECT_EQ(std::string(Drill()->FileName), folder + "/board-3.drl");
}

TEST_F(DrillRewriteTest, LayerWithEveryHoleDeletedWritesAnEmptyCopy) {
    Drill()->Holes->Clear();
    ASSERT_TRUE(meridal::GerberExport_Drill_CNCObj(obj, "x"));
    const std::string copy = Drill()->FileName;
    EXPECT_EQ(copy.rfind(folder + "/board-", 0), 0u) << copy;
    EXPECT_EQ(Bytes(source), original);
    TDrill reread(copy.c_str(), 0);
    ASSERT_TRUE(reread.AutoProcess());
    EXPECT_EQ(reread.Holes->count, 0);
}

} // namespace drill_rewrite_test
