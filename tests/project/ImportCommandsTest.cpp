// The import commands: the browser import, the placements of a converted DXF
// drawing, the ODB++ route and the refusal in CNC mode.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gerber/Gerber.h"
#include "project/CNCObjGroup.h"
#include "project/CommandText.h"
#include "project/ObjectLoader.h"
#include "tests/project/CommandsFixture.h"

namespace meridal::test {
namespace {

// Fixture for the import commands. Its helpers write small input files and return their paths, so
// a test can name its files inside the call it checks. The chooser, the wizard, the browser, the
// converters and the loader's message box are reached through hooks, which a test replaces with
// lambdas that record what they were given.
class ImportCommandsTest : public CommandsFixture {
protected:
    std::string Gerber(const std::string& name, double x = 0.05) {
        return Write(name, TinyGerber(x));
    }
    std::string Drill(const std::string& name) { return Write(name, kTinyDrill); }
    // Pairs a name that asks for the drill role with a text no drill reader accepts, to reach the
    // branch where name and content disagree.
    std::string NotADrill(const std::string& name) {
        return Write(name, "; a text that no reader takes for a drill file\nhello\n");
    }
    // Runs the DXF import on files already converted to Gerber. The entries of programs, depths
    // and flags belong together by index, and the count passed on is that of programs alone, so
    // depths and flags need at least as many entries. An empty outline, drill or csTop means that
    // the layer is absent.
    bool Dxf(const std::string& outline, std::vector<std::string> programs,
             std::vector<double> depths, std::vector<uint8_t> flags,
             const std::string& drill = "", const std::string& csTop = "") {
        std::vector<const char*> p;
        // The loop variable must be a reference: p keeps pointers into the strings themselves, and
        // pointers into a loop copy would dangle before the import reads them. The parameter
        // programs lives until the call returns.
        for (const std::string& s : programs)
            p.push_back(s.c_str());
        return ImportGerberDXF(outline.c_str(), drill.c_str(), csTop.c_str(), "", p.data(),
                               depths.data(), flags.data(), static_cast<int>(p.size()), nullptr);
    }
    // Gives the size of the first group found while walking the placements, or 0 when no placement
    // is in a group. Further groups are not added up, so a test that cares also checks
    // CountTopLevelGroups.
    static int GroupedItems() {
        for (int32_t i = 0; i < cncObjs_Items; ++i)
            if (CNCObjGroup* g = FindGroupFromObject(lpCNCObjs[i]))
                return g->Items();
        return 0;
    }
};

TEST_F(ImportCommandsTest, DxfOutlineOnlyGivesOneMechanicalPlacementAndNoGroup) {
    EXPECT_TRUE(Dxf(Gerber("cut.gbr"), {}, {}, {}));
    ASSERT_EQ(cncObjs_Items, 1);
    EXPECT_EQ(lpCNCObjs[0]->ObjectType, 5);
    EXPECT_EQ(CountTopLevelGroups(), 0);
}

// Flag 0 puts a program on layer 0 and flag 2 puts it on layer 1. The outline has no flag of its
// own; it loads first, and one bottom program is enough to move it to layer 1. All three
// placements end in a single group.
TEST_F(ImportCommandsTest, DxfMillProgramOnTheBottomGroupsAllAndTurnsTheOutline) {
    EXPECT_TRUE(Dxf(Gerber("cut.gbr"), {Gerber("m1.gbr", 0.1), Gerber("m2.gbr", 0.2)}, {1.0, 1.0},
                    {0, 2}));
    ASSERT_EQ(cncObjs_Items, 3);
    EXPECT_EQ(CountTopLevelGroups(), 1);
    EXPECT_EQ(GroupedItems(), 3);
    EXPECT_EQ(lpCNCObjs[0]->ObjectType, 5);
    EXPECT_EQ(lpCNCObjs[0]->Layer, 1) << "the outline follows the bottom program";
    EXPECT_EQ(lpCNCObjs[1]->Layer, 0);
    EXPECT_EQ(lpCNCObjs[2]->Layer, 1);
}

TEST_F(ImportCommandsTest, DxfDeepProgramIsAPolylineAndAShallowOneACopperLayerWithRubout) {
    std::vector<std::pair<std::string, int>> polylines;
    // Stands in for the polyline import and records the path and layer it was asked for. Its null
    // result must not fail the import: Dxf still returns true and the other program is still
    // placed.
    GetImportCommandHooks().addPNCObject = [&](const std::string& path, int layer, double x,
                                               double) -> void* {
        polylines.push_back({path, layer});
        EXPECT_EQ(x, -1.2345e+23);
        return nullptr; // refused: no polyline reader yet
    };
    const std::string deep = Gerber("deep.gbr");
    // The two depths sit on either side of the limit, which belongs to the deep side: 32.0 goes to
    // the polyline hook, while 31.9 becomes copper. The flags 2 and 0 send the deep one to layer
    // 1, and the empty outline adds no placement.
    EXPECT_TRUE(Dxf("", {deep, Gerber("shallow.gbr")}, {32.0, 31.9}, {2, 0}));
    ASSERT_EQ(polylines.size(), 1u);
    EXPECT_EQ(polylines[0].first, deep);
    EXPECT_EQ(polylines[0].second, 1);
    ASSERT_EQ(cncObjs_Items, 1);
    const CNCObj* copper = lpCNCObjs[0];
    EXPECT_EQ(copper->ObjectType, 2);
    ASSERT_NE(copper->Content, nullptr);
    ASSERT_EQ(copper->Content->RuboutRectCount, 1);
    const RUBOUT_RECT& r = copper->Content->RuboutRect[0];
    const double dpi = copper->DIS.DPI;
    EXPECT_DOUBLE_EQ(r.x0, 0);
    EXPECT_DOUBLE_EQ(r.y0, 0);
    // The rubout rectangle starts at the origin and reaches one tool width beyond the image,
    // converted from pixels by the resolution. The tool width comes from the global DIS, but the
    // DPI from the placement's own DIS. With an image 900 wide, a tool width of 100 and 1000 DPI,
    // x1 would be 0.9 + 0.1 = 1.0.
    EXPECT_DOUBLE_EQ(r.x1, (copper->Content->ImageWidth + ::DIS.ToolWidth) / dpi);
    EXPECT_DOUBLE_EQ(r.y1, (copper->Content->ImageHeight + ::DIS.ToolWidth) / dpi);
}

TEST_F(ImportCommandsTest, DxfInvalidDrillIsSkippedAndTheOtherLayersLoad) {
    // The broken drill file and the good countersink file go in together. The import still
    // succeeds, and the countersink takes index 1 right after the outline, so the refused file
    // leaves no empty placement behind.
    EXPECT_TRUE(Dxf(Gerber("cut.gbr"), {}, {}, {}, NotADrill("bad.drl"), Drill("sink.drl")));
    ASSERT_EQ(cncObjs_Items, 2);
    const CNCObj* sink = lpCNCObjs[1];
    ASSERT_TRUE(sink->Content && sink->Content->Drill);
    EXPECT_EQ(sink->Content->Drill->Countersink, 1);
    EXPECT_EQ(sink->Layer, 0);
    EXPECT_EQ(GroupedItems(), 2);
}

TEST_F(ImportCommandsTest, BrowserImportLoadsTheDefaultProfileAndStoresOneUndoRecord) {
    std::vector<std::string> profiles;
    std::vector<std::pair<std::string, int>> balloons;
    GetProjectHooks().loadConfigProfiles = [&](const char* name) {
        profiles.push_back(name);
        return true;
    };
    GetProjectHooks().popupMsg = [&](const char* text, int ms) { balloons.push_back({text, ms}); };
    // Starts at a value the import is not expected to pass, so the 0 checked at the end proves
    // that the hook was really called.
    int stencilMode = -1;
    GetImportCommandHooks().setStencilMode = [&](int mode) { stencilMode = mode; };
    // The chooser hands several files at once.
    const std::string top = Gerber("top.gtl"), drill = Drill("holes.drl"),
                      bottom = Gerber("bottom.gbl", 0.2), extra = Gerber("extra.gbr", 0.3);
    // Records the request itself, because the checks below read its kind: the import must ask once
    // for many files, not once for each layer.
    GetProjectCommandHooks().chooser = [&](const FileChooserRequest& r,
                                           std::vector<std::string>& out) {
        requests.push_back(r);
        out = {top, drill, bottom, extra};
        return true;
    };
    // Taken before the import so that the checks measure the growth: three placements must add a
    // single undo record, not one each.
    const int32_t undo = dwUndoCount;
    EXPECT_TRUE(ImportDrillGerber_New2());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileChooserRequest::OpenMany);
    EXPECT_EQ(cncObjs_Items, 3) << "top, bottom and drill; a third copper file has no role";
    int drills = 0;
    // The conditional covers the whole && expression, so a placement adds 1 only when it has both
    // content and drill data; one without content adds 0 and is not dereferenced.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        drills += lpCNCObjs[i]->Content && lpCNCObjs[i]->Content->Drill ? 1 : 0;
    EXPECT_EQ(drills, 1);
    EXPECT_EQ(profiles, std::vector<std::string>{"Default.mpf"});
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_EQ(balloons[0].second, 2000);
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix and leaves the profile name after it open.
    EXPECT_EQ(balloons[0].first.rfind("Current profile: ", 0), 0u);
    // Has to stop the test on failure, because the next line uses the count as an index to reach
    // the newest record.
    ASSERT_EQ(dwUndoCount, undo + 1);
    EXPECT_EQ(lpUndoRecords[dwUndoCount - 1]->Type, 2);
    EXPECT_EQ(stencilMode, 0);
    EXPECT_GT(ProjectChanged, 0);
    EXPECT_EQ(nOpenImportWindows, 0);
}

// The dialog's order says nothing about the layers: a bottom file first is
// still bottom copper, and every file left out is named with its reason.
TEST_F(ImportCommandsTest, BrowserImportGivesRolesByNameAndNamesTheFilesLeftOut) {
    // One file for each outcome: board.GBL, board-F_Cu.gbr, board.gko and holes.txt each get a
    // role of their own. second.gtl asks for a role already taken, broken.drl has a drill name but
    // no drill content, and notes.gbr is a proper Gerber file whose name says nothing.
    const std::string bottom = Gerber("board.GBL", 0.2), top = Gerber("board-F_Cu.gbr"),
                      outline = Gerber("board.gko", 0.3), second = Gerber("second.gtl", 0.4),
                      badDrill = NotADrill("broken.drl"), holes = Drill("holes.txt"),
                      notes = Gerber("notes.gbr", 0.5);
    GetProjectCommandHooks().chooser = [&](const FileChooserRequest&,
                                           std::vector<std::string>& out) {
        out = {bottom, top, outline, second, badDrill, holes, notes};
        return true;
    };
    EXPECT_TRUE(ImportDrillGerber_New2());
    // Looked up by file name, so the checks hold whatever order the layers were placed in. The
    // names are all different; two placements of the same name would fall into one entry and the
    // size check would miss one.
    std::map<std::string, const CNCObj*> byName;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        byName[NameOf(lpCNCObjs[i]->FileName)] = lpCNCObjs[i];
    ASSERT_EQ(byName.size(), 4u) << "bottom, top, outline and the drill file";
    // Must come before the lookups below: operator[] on a missing name inserts a null pointer, and
    // the checks would then dereference it.
    ASSERT_TRUE(byName.count("board.GBL") && byName.count("board-F_Cu.gbr") &&
                byName.count("board.gko") && byName.count("holes.txt"));
    EXPECT_EQ(byName["board.GBL"]->Layer, 1);
    EXPECT_EQ(byName["board.GBL"]->ObjectType, 2);
    EXPECT_EQ(byName["board-F_Cu.gbr"]->Layer, 0);
    EXPECT_EQ(byName["board-F_Cu.gbr"]->ObjectType, 2);
    EXPECT_EQ(byName["board.gko"]->ObjectType, 5);
    ASSERT_TRUE(byName["holes.txt"]->Content && byName["holes.txt"]->Content->Drill);
    ASSERT_EQ(boxes.size(), 1u) << "one message for all files left out";
    const std::string text = boxes[0].text;
    // The order of the list decides between two files for one role. board-F_Cu.gbr stands before
    // second.gtl, so it keeps the top copper, and the reason given for second.gtl names it as the
    // holder.
    for (const char* line : {"second.gtl: the top copper layer is already board-F_Cu.gbr",
                             "broken.drl: named as a drill file, but not a readable Excellon",
                             "notes.gbr: its name gives no layer role"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    // board-F_Cu.gbr would not do here, since the reason for second.gtl mentions it. board.GBL was
    // imported and took part in no conflict, so it must not appear.
    EXPECT_EQ(text.find("board.GBL"), std::string::npos);
}

TEST_F(ImportCommandsTest, BrowserImportOfOnlyUnknownFilesImportsNothingAndSaysWhy) {
    const std::string notes = Gerber("notes.gbr");
    choices = {notes};
    const int32_t undo = dwUndoCount;
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(dwUndoCount, undo);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("notes.gbr"), std::string::npos);
}

// An RS-274-D file (D-codes without definitions) goes through the completion
// dialog; what it builds is imported in its place, in the role of the chosen
// name. Declined, the file is imported as read; RS-274X files never ask.
TEST_F(ImportCommandsTest, BrowserImportCompletesRs274dFilesThroughTheDialog) {
    // Selects D10 without an aperture definition before it, which is what makes MissingDCodes
    // return exactly {10}.
    const std::string rs274d = "D10*\nX0500Y0500D02*\nX1500Y0500D01*\nM02*\n";
    const std::string top = Write("board.gtl", rs274d), bottom = Gerber("board.gbl", 0.2);
    const std::string built = Write("built-board.gbr", TinyGerber(0.1));
    std::vector<std::string> asked;
    bool accept = true;
    // Captures accept by reference, so the same hook serves both halves of the test: first it
    // hands back the built file, later it declines and leaves out untouched.
    GetImportCommandHooks().completeMissingApertures =
        [&](::Gerber& g, const std::string& path, const std::string& folder, std::string& out) {
            asked.push_back(path);
            EXPECT_EQ(g.MissingDCodes(), std::vector<int32_t>{10});
            EXPECT_EQ(folder, FolderOf(path));
            if (accept)
                out = built;
            return accept;
        };
    GetProjectCommandHooks().chooser = [&](const FileChooserRequest&,
                                           std::vector<std::string>& out) {
        out = {top, bottom};
        return true;
    };
    EXPECT_TRUE(ImportDrillGerber_New2());
    // Only the top file was asked about. The bottom one defines its apertures and must pass
    // without the dialog.
    EXPECT_EQ(asked, std::vector<std::string>{top});
    std::map<std::string, const CNCObj*> byName;
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        byName[NameOf(lpCNCObjs[i]->FileName)] = lpCNCObjs[i];
    ASSERT_EQ(byName.size(), 2u);
    ASSERT_TRUE(byName.count("built-board.gbr"));
    // The name built-board.gbr gives no role by itself, so layer 0 can only come from board.gtl,
    // the name the user chose.
    EXPECT_EQ(byName["built-board.gbr"]->Layer, 0) << "top copper, by the chosen name";

    asked.clear();
    accept = false;
    EXPECT_TRUE(ImportDrillGerber_New2());
    EXPECT_EQ(asked.size(), 1u);
    bool tookOriginal = false;
    // Searches all placements instead of counting them, so the result does not depend on whether
    // those of the first import are still there.
    for (int32_t i = 0; i < cncObjs_Items; ++i)
        tookOriginal |= NameOf(lpCNCObjs[i]->FileName) == "board.gtl";
    EXPECT_TRUE(tookOriginal);
}

TEST_F(ImportCommandsTest, CancelledBrowserChangesNothing) {
    const int32_t undo = dwUndoCount;
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(dwUndoCount, undo);
}

// The wizard runs only while it is switched on, and never for a converted
// ODB++ job, whose folder is already decided; its mode word reaches the
// browser, which opens even when the wizard was closed early (0).
TEST_F(ImportCommandsTest, WizardModeWordReachesTheBrowserWhileSwitchedOn) {
    int wizardRuns = 0, wizardMode = 3;
    std::vector<int> browserModes;
    GetImportCommandHooks().wizard = [&] {
        ++wizardRuns;
        return wizardMode;
    };
    // Returns false as a cancelled browser would, which makes each plain import below fail while
    // the mode it was opened with is still recorded.
    GetImportCommandHooks().browser = [&](int mode, GerberBrowserResult&) {
        browserModes.push_back(mode);
        return false;
    };
    const bool saved = fUseImportWizard;
    fUseImportWizard = false;
    EXPECT_FALSE(ImportDrillGerber_New2());
    fUseImportWizard = true;
    EXPECT_FALSE(ImportDrillGerber_New2());
    wizardMode = 0;
    EXPECT_FALSE(ImportDrillGerber_New2());
    EXPECT_EQ(wizardRuns, 2);
    // Three imports, two wizard runs: switched off gives mode 0 without asking, switched on passes
    // the 3 along, and a wizard that returns 0 still opens the browser. The extra parentheses keep
    // the macro from splitting the braced list at its commas.
    EXPECT_EQ(browserModes, (std::vector<int>{0, 3, 0}));

    GetImportCommandHooks().odbConvert = [](const std::string&, const std::string&, std::string&,
                                            std::vector<OdbConvertedFile>&) { return true; };
    const std::string job = FolderOf(Write("matrix", "STEP {\n}\n"));
    // True although the browser hook returned false: for a job, the result says that it converted
    // and the browser was opened, not that layers were placed.
    EXPECT_TRUE(ImportODB(job.c_str(), nullptr));
    EXPECT_EQ(wizardRuns, 2) << "no wizard for a converted job";
    EXPECT_EQ(browserModes.size(), 4u);
    EXPECT_TRUE(fUseImportWizard) << "the switch comes back afterwards";
    EXPECT_EQ(nOpenImportWindows, 0);
    fUseImportWizard = saved;
}

// Unpacking reports success without writing anything, so the failure comes from the conversion
// step alone. The chooser must not be asked afterwards.
TEST_F(ImportCommandsTest, OdbArchiveThatConvertsBadlyFailsWithoutTheBrowser) {
    std::string unpackedInto;
    GetImportCommandHooks().odbUnpack = [&](const std::string&, const std::string& out,
                                            std::string&) {
        unpackedInto = out;
        return true;
    };
    GetImportCommandHooks().odbConvert = [](const std::string&, const std::string&, std::string&,
                                            std::vector<OdbConvertedFile>&) { return false; };
    const std::string archive = Write("job.tgz", "not really an archive");
    EXPECT_FALSE(ImportODBZIP(archive.c_str()));
    EXPECT_TRUE(requests.empty());
    // The output folder is a fresh one inside this copy's temporary folder.
    char temp[512] = {};
    ASSERT_TRUE(__GetTempPath_Ex(temp, sizeof temp, nullptr));
    EXPECT_EQ(unpackedInto.rfind(temp, 0), 0u);

    // Without a converter the archive is refused at once, with a beep.
    int beeps = 0;
    GetProjectCommandHooks().beep = [&] { ++beeps; };
    // Default hooks drop both the unpacker and the converter set above. The beep hook belongs to
    // another set of hooks and stays in place to count.
    GetImportCommandHooks() = ImportCommandHooks{};
    EXPECT_FALSE(ImportODBZIP(archive.c_str()));
    EXPECT_EQ(beeps, 1);
}

// Why an archive could not be unpacked, or why a job gave no layer, or
// which layers a job left out, reaches the user in a box, not only the log.
TEST_F(ImportCommandsTest, OdbRefusalsNameTheirReasonInABox) {
    const std::string archive = Write("bomb.tgz", "x");
    GetImportCommandHooks().odbUnpack = [](const std::string&, const std::string&,
                                           std::string& why) {
        why = "it unpacks to more than 100 times its own size";
        return false;
    };
    EXPECT_FALSE(ImportODBZIP(archive.c_str()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].caption.find("Invalid ODB++"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("bomb.tgz"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("100 times its own size"), std::string::npos) << boxes[0].text;

    const std::string job = FolderOf(Write("matrix", "STEP {\n}\n"));
    bool converts = false;
    // Fills in the reason whatever it returns, because the text has two uses: with false it
    // explains the refusal, with true it becomes the warning about layers left out. The flag is
    // captured by reference and switched between the calls.
    GetImportCommandHooks().odbConvert = [&](const std::string&, const std::string&,
                                             std::string& why, std::vector<OdbConvertedFile>&) {
        why = "layer 'top': more than 2000000 drawing records";
        return converts;
    };
    // Without this the box of the refused archive would still be at index 0, and the checks below
    // would read the wrong message.
    boxes.clear();
    EXPECT_FALSE(ImportODB(job.c_str(), nullptr));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("No layer was converted"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("layer 'top': more than 2000000"), std::string::npos);
    EXPECT_TRUE(requests.empty());

    // A job that converted opens all the same, after a warning naming the
    // layer left out.
    converts = true;
    boxes.clear();
    EXPECT_TRUE(ImportODB(job.c_str(), nullptr));
    // Only the first box is pinned down. The browser opens after the warning and may add boxes of
    // its own, so more than one is allowed.
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("These layers were not converted"), std::string::npos);

    // A job from an archive is named by the archive, not by the temporary
    // folder it was unpacked into.
    for (const bool converting : {false, true}) {
        converts = converting;
        std::string unpackedInto;
        GetImportCommandHooks().odbUnpack = [&](const std::string&, const std::string& out,
                                                std::string&) {
            unpackedInto = out;
            return true;
        };
        boxes.clear();
        EXPECT_EQ(ImportODBZIP(archive.c_str()), converting);
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.rfind(archive + "\n\n", 0), 0u) << boxes[0].text;
        // An empty string is found at position 0 of any text, so without this check an unpack hook
        // that was not called would look like a leaked folder name on the next line.
        ASSERT_FALSE(unpackedInto.empty());
        EXPECT_EQ(boxes[0].text.find(unpackedInto), std::string::npos) << boxes[0].text;
    }
}

// Collects the loader's messages at namespace scope, because the lambda that fills it captures
// nothing. It keeps its content between imports, so the test clears it before each one.
std::vector<std::string> g_loaderSaid;

// What the loader says about a file the browser hands over names the file
// the user listed (and, for a converted ODB++ job, the job and the layer),
// whatever copy, edit or merge the browser made of it.
TEST_F(ImportCommandsTest, BrowserImportMessagesNameTheListedFiles) {
    const OBJECT_LOADER_HOOKS saved = ObjectLoaderHooks();
    ObjectLoaderHooks().MessageBox = [](const char* text, const char*, uint32_t) {
        g_loaderSaid.push_back(text);
        return kIdOk;
    };
    // Each file ends without M02: the loader warns about it.
    std::string cut = TinyGerber();
    // Erasing from the found position removes everything to the end of the text. If TinyGerber no
    // longer contained M02*, find would return npos and erase would throw, so a changed helper
    // cannot go unnoticed.
    cut.erase(cut.find("M02*"));
    for (const char* folder : {"listed", "import", "temp", "job/matrix"})
        std::filesystem::create_directories(Path(folder));
    const std::string listed = FolderOf(Write("listed/a.gtl", cut));
    Write("listed/m1.gko", cut);
    Write("listed/m2.gm1", cut);
    // The copy has the same file name as the listed a.gtl but lies in another folder, so the
    // expected text shows which of the two paths the message took.
    const std::string copy = Write("import/a.gtl", cut), merged = Write("temp/Mechanical.GM", cut);
    const std::string job = FolderOf(Write("job/matrix/matrix", "STEP {\n}\n"));
    std::string converted;
    // Writes one layer into the output folder and describes it in the file list. That description,
    // "layer top_layer", is what the message must show in place of the path. Setting converted
    // also tells the browser hook below which file to hand over from then on.
    GetImportCommandHooks().odbConvert = [&](const std::string&, const std::string& out,
                                             std::string&, std::vector<OdbConvertedFile>& files) {
        converted = out + "/top_layer.GTL";
        FilesSandbox::Write(converted, cut);
        files = {{"top_layer.GTL", "layer top_layer"}};
        return true;
    };
    GerberBrowserResult handed;
    // Plays the user's finished browser. Until a job has converted, it returns what the current
    // case prepared in handed; afterwards the converted file takes the top role.
    GetImportCommandHooks().browser = [&](int, GerberBrowserResult& r) {
        r = handed;
        if (!converted.empty())
            r.top = converted;
        return r.importFlag = true;
    };
    // The word in the source's second field shapes the name: empty gives the listed path alone,
    // "edited" is added in brackets, and "merged" puts "merged from " before the listed paths,
    // joined by "; ".
    const struct {
        const char* name;
        GerberBrowserResult::Source source;
        std::string said;
    } cases[] = {
        {"a copy", {{listed + "/a.gtl"}, ""}, listed + "/a.gtl"},
        {"an edited layer", {{listed + "/a.gtl"}, "edited"}, listed + "/a.gtl (edited)"},
        {"merged mechanical files",
         {{listed + "/m1.gko", listed + "/m2.gm1"}, "merged"},
         "merged from " + listed + "/m1.gko; " + listed + "/m2.gm1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_loaderSaid.clear();
        handed = GerberBrowserResult{};
        const std::string& file = c.source.how == "merged" ? merged : copy;
        (c.source.how == "merged" ? handed.mechanical : handed.top) = file;
        // The key is the path handed to the loader, not the listed one: the import starts from the
        // file it loads and looks up where that file came from.
        handed.sources[file] = c.source;
        EXPECT_TRUE(ImportDrillGerber_New2());
        ASSERT_EQ(g_loaderSaid.size(), 1u);
        EXPECT_EQ(g_loaderSaid[0], c.said + "\nline 7: the file ends without M02");
        // Clears the desk so that the next case starts without this case's placement.
        EmptyProjectDesk();
    }
    // The converted layer of a job, listed as the converter wrote it.
    g_loaderSaid.clear();
    // Left without sources, so the name in the message can come only from the converter's file
    // list.
    handed = GerberBrowserResult{};
    EXPECT_TRUE(ImportODB(job.c_str(), nullptr));
    ASSERT_EQ(g_loaderSaid.size(), 1u);
    EXPECT_EQ(g_loaderSaid[0],
              job + " (layer top_layer, converted)\nline 7: the file ends without M02");
    // Once the job's import is over, its files are no longer named by it.
    g_loaderSaid.clear();
    handed.importFlag = true;
    // The browser hook still hands over the same converted file, but now through the plain
    // command. With the job's names gone and no source entry, the message falls back to the file's
    // own path.
    EXPECT_TRUE(ImportDrillGerber_New2());
    ASSERT_EQ(g_loaderSaid.size(), 1u);
    EXPECT_EQ(g_loaderSaid[0], converted + "\nline 7: the file ends without M02");
    ObjectLoaderHooks() = saved;
}

TEST_F(ImportCommandsTest, InCNCModeEveryImportOnlyUpdatesTheButtons) {
    modeNC = true;
    // One file for each of the ten handlers, so that a handler which wrongly went on to the
    // chooser would have something to import and would show up in the checks after the loop.
    choices = std::vector<std::string>(10, Gerber("x.gbr"));
    void (*handlers[])() = {TntSpeedButtonOpenDrillGerberClick, ImportGerberDrillExporer1Click,
                            ImportGerberDrill1Click, ImportODBCompressed1Click,
                            ImportODBFolder1Click, ImportDXF1Click, TntSpeedButtonImportDXFClick,
                            ImportCAM3501Click, TntSpeedButtonImportCAM350Click, ImportHPGL1Click};
    for (auto handler : handlers) {
        // Read again for each handler, so that one which updates twice cannot make up for another
        // which does not update at all.
        const int before = buttonUpdates;
        handler();
        EXPECT_EQ(buttonUpdates, before + 1);
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(cncObjs_Items, 0);
}

TEST_F(ImportCommandsTest, ConvertersNotYetAvailableChangeNothing) {
    // Each command gets a file, but no converter takes it.
    const std::string file = Write("in.dat", "data");
    choices = std::vector<std::string>(5, file);
    const int32_t undo = dwUndoCount;
    ImportCAM3501Click();
    ImportDXF1Click();
    ImportHPGL1Click();
    ImportODBCompressed1Click();
    // One request from each of the four commands shows that they got as far as choosing a file, so
    // the unchanged project is the result of the missing converters and not of an earlier exit.
    EXPECT_EQ(requests.size(), 4u);
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_EQ(dwUndoCount, undo);
}

} // namespace
} // namespace meridal::test
