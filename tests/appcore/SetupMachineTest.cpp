// The machine page's limits, the frame files and the machine change.
#include <cstdio>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "foundation/Settings.h"
#include "appcore/SettingsRows.h"
#include "appcore/SetupMachine.h"
#include "tests/appcore/CoreFixture.h"

using namespace meridal;
using test::FilesSandbox;

namespace {

// The tests put lambdas that capture their own local variables into the shared hook tables. The
// destructor empties both tables after each test, because by then those locals are gone and a hook
// left behind would call into dead objects.
class SetupMachineTest : public test::CoreTest {
protected:
    ~SetupMachineTest() override {
        GetMachineChangeHooks() = {};
        GetMachineModelHooks() = {};
    }
    // Turns a bare name into the full path through the program's own path function. A test can
    // then write and read with FilesSandbox the file that SaveFrameFile and LoadFrameFile reach by
    // the bare name alone.
    std::string Data(const char* name) {
        char path[1024] = {};
        MakeFullPathName_Ex(path, sizeof path, name);
        return path;
    }
};

TEST_F(SetupMachineTest, AccelerationFieldShowsAndReadsGValues) {
    // The stored value is divided by the second argument for display: 3800000 / 10 = 380000. At
    // 10000 steps per inch 1 g is about 3862204 steps per second squared, so 380000 is 0.098 g,
    // shown as 0.10g.
    EXPECT_EQ(AccelerationText(3800000, 10, 10000), "380000 (0.10g)");
    EXPECT_EQ(AccelerationText(3800000, 10, 200000), "380000") << "resolution out of range";
    bool isG = false;
    const int32_t half = AccelerationFromText("0.5g", 10, 10000, &isG);
    EXPECT_TRUE(isG);
    // Half of about 3862204 is 1931102, and the factor 10 turns the shown number back into the
    // stored one.
    EXPECT_EQ(half, 1931102 * 10);
    EXPECT_EQ(AccelerationText(half, 10, 10000), "1931102 (0.50g)");
    // A shown value read back is a plain number: the 'g' lies inside '('.
    EXPECT_EQ(AccelerationFromText("380000 (0.10g)", 10, 10000, &isG), 3800000);
    EXPECT_FALSE(isG);
    // The rejected g value is not multiplied by 10 either: the result is 3 and not 30, unlike the
    // plain number above, which becomes 3800000.
    EXPECT_EQ(AccelerationFromText("3g", 10, 10000, &isG), 3) << "outside 0..2 g: taken as is";
    EXPECT_EQ(AccelerationFromText("junk", 10, 10000, &isG), 0);
}

TEST_F(SetupMachineTest, KinematicsLimits) {
    struct Case {
        const char* name;
        KINEMATICS in;
        KINEMATICS out;
    };
    // Builds one input or expected result; the single home argument fills both homeSpeed and
    // traverseSpeed.
    auto k = [](int32_t acc, int32_t start, int32_t top, int32_t home, int32_t jog) {
        KINEMATICS v;
        v.acc = acc;
        v.start = start;
        v.top = top;
        v.homeSpeed = v.traverseSpeed = home;
        v.jogSpeed = jog;
        return v;
    };
    // The limits depend on one another. Acceleration has a floor of ten times the top speed, 40000
    // x 10 = 400000, which catches both 3 and -5, and a ceiling of 76000000. Start stops at 30000
    // and top at 110000. A top speed of 1000 is first raised to the start speed 5000, and only
    // then is jog cut from 20000 to that new top; the home speed 3000 already lies below it.
    const Case cases[] = {
        {"3g raised to top speed x 10", k(3, 3000, 40000, 3000, 20000),
         k(400000, 3000, 40000, 3000, 20000)},
        {"top 200000", k(3800000, 3000, 200000, 3000, 20000),
         k(3800000, 3000, 110000, 3000, 20000)},
        {"start 50000", k(3800000, 50000, 40000, 3000, 20000),
         k(3800000, 30000, 40000, 3000, 20000)},
        {"top below start raised", k(3800000, 5000, 1000, 3000, 20000),
         k(3800000, 5000, 5000, 3000, 5000)},
        {"homing above top lowered", k(3800000, 3000, 40000, 90000, 20000),
         k(3800000, 3000, 40000, 40000, 20000)},
        {"negative acceleration", k(-5, 3000, 40000, 3000, 20000),
         k(400000, 3000, 40000, 3000, 20000)},
        {"acceleration ceiling", k(99000000, 3000, 40000, 3000, 20000),
         k(76000000, 3000, 40000, 3000, 20000)},
        {"speeds at least 100", k(3800000, 0, 0, 0, 0), k(3800000, 100, 100, 100, 100)},
    };
    for (const Case& c : cases) {
        const KINEMATICS r = LimitKinematics(c.in, 10, 1.0);
        EXPECT_EQ(r.acc, c.out.acc) << c.name;
        EXPECT_EQ(r.start, c.out.start) << c.name;
        EXPECT_EQ(r.top, c.out.top) << c.name;
        EXPECT_EQ(r.homeSpeed, c.out.homeSpeed) << c.name;
        EXPECT_EQ(r.jogSpeed, c.out.jogSpeed) << c.name;
    }
    // Home positions go through the same function: X loses its minus sign, while Y is already
    // positive and stays as it is.
    KINEMATICS home;
    home.homeX = -1.035;
    home.homeY = 0.1;
    home.homeZ = -0.042;
    const KINEMATICS r = LimitKinematics(home, 10, 1.0);
    EXPECT_EQ(r.homeX, 1.035);
    EXPECT_EQ(r.homeY, 0.1);
    EXPECT_EQ(r.homeZ, -0.042) << "Z keeps its sign";
    // The sign dropped from X is put back by the caller for display, and the text has four
    // decimals.
    EXPECT_EQ(HomeText(-r.homeX, false), "-1.0350");
    // With true the text is in millimetres: -26.289 / 25.4 is -1.035 inches, the X position used
    // above.
    EXPECT_EQ(HomeFromText("-26.289", true), -26.289 / 25.4);
}

TEST_F(SetupMachineTest, MachineFieldsAreTakenAllOrNone) {
    const MACHINE_VALUES current{23.622, 19.685, 0.94, 10000};
    // Starts as true so that the checks below prove a refused set of fields writes false here
    // instead of leaving the variable alone.
    bool changed = true;
    // One bad field refuses the whole set: here the width 100.5, in the next call the resolution
    // 400.
    EXPECT_FALSE(ReadMachineFields({"100.5", "10", "1", "10000"}, false, current, &changed));
    EXPECT_FALSE(changed);
    EXPECT_FALSE(ReadMachineFields({"10", "10", "1", "400"}, false, current, &changed));
    // The comparison is by value, not by text, so extra zeros such as 10000.0000 are no change.
    auto same = ReadMachineFields({"23.62200", "19.68500", "0.94000", "10000.0000"}, false,
                                  current, &changed);
    ASSERT_TRUE(same);
    EXPECT_FALSE(changed);
    // Millimetre fields: sizes in mm, the resolution in steps per mm.
    const MACHINE_FIELDS shown = MachineFieldTexts(23.622, 19.685, 0.94, 10000, true);
    EXPECT_EQ(shown.sizeX, "599.99880");
    EXPECT_EQ(shown.resolution, "393.7008");
    // Read back untouched they are no change, though 393.7008 steps per mm
    // is 10000.0003 per inch: a change would start a new project.
    ASSERT_TRUE(ReadMachineFields(shown, true, current, &changed));
    EXPECT_FALSE(changed);
    // One unit in the last shown digit is enough: 393.7009 x 25.4 is about 10000.003, and the text
    // differs from the one shown for the current value.
    ASSERT_TRUE(ReadMachineFields({shown.sizeX, shown.sizeY, shown.sizeZ, "393.7009"}, true,
                                  current, &changed));
    EXPECT_TRUE(changed) << "an edited resolution is one";
    // 600 mm is 23.622047 in and not the current 23.622, so rounded sizes typed by hand do count
    // as a change.
    auto mm = ReadMachineFields({"600", "500", "40", "393.7008"}, true, current, &changed);
    ASSERT_TRUE(mm);
    EXPECT_TRUE(changed);
    EXPECT_NEAR(mm->width, 23.622047, 1e-6);
    EXPECT_NEAR(mm->resolution, 10000.0, 0.01);
}

TEST_F(SetupMachineTest, FrameFilesAreRewrittenOnlyWhenEdited) {
    // Trailing blanks and blank lines go, and each remaining line ends in CR LF, including a last
    // line that had no line end.
    EXPECT_EQ(FrameFileText("M09  \n\n"), "M09\r\n");
    EXPECT_EQ(FrameFileText("G21\r\n  \r\nM05\t"), "G21\r\nM05\r\n");
    const std::string header = Data("HEADER.GC");
    const std::string footer = Data("FOOTER.GC");
    // Both contents would come out different from FrameFileText: the header has a trailing blank,
    // the footer has bare LF and no final line end. Unchanged bytes therefore prove that an
    // unedited save does not write.
    FilesSandbox::Write(header, "G17 \r\n");
    FilesSandbox::Write(footer, "M09\nM05\nM02");
    // Opening and closing without edits leaves both byte for byte.
    ASSERT_TRUE(SaveFrameFile("HEADER.GC", *LoadFrameFile("HEADER.GC"), false));
    ASSERT_TRUE(SaveFrameFile("FOOTER.GC", *LoadFrameFile("FOOTER.GC"), false));
    EXPECT_EQ(FilesSandbox::Read(header), "G17 \r\n");
    EXPECT_EQ(FilesSandbox::Read(footer), "M09\nM05\nM02");

    EXPECT_TRUE(SaveFrameFile("FOOTER.GC", "M09  \n\n", true));
    EXPECT_EQ(FilesSandbox::Read(footer), "M09\r\n");
    // Lines of blanks reduce to empty text, and the save still reports success although no file
    // remains.
    EXPECT_TRUE(SaveFrameFile("HEADER.GC", "\n  \n", true));
    EXPECT_FALSE(FilesSandbox::Exists(header)) << "an emptied memo deletes the file";
    EXPECT_FALSE(LoadFrameFile("HEADER.GC")) << "a missing file gives the default";
}

TEST_F(SetupMachineTest, AFailedWriteKeepsTheOldFrame) {
    const std::string footer = Data("FOOTER.GC");
    const std::string script = Data("ToolChange.GMC");
    FilesSandbox::Write(footer, "M30\r\n");
    FilesSandbox::Write(script, "G00 Z0.5\r\n");
    // A file-size limit fails every write, for the super-user too.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored the write fails with an error that the code under test can handle.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // Two bytes is less than either new text. Only the soft limit is lowered, so an ordinary user
    // may raise it again afterwards.
    tiny.rlim_cur = 2;
    setrlimit(RLIMIT_FSIZE, &tiny);
    const bool footerWritten = SaveFrameFile("FOOTER.GC", "M02\nM30\n", true);
    const bool scriptWritten = SaveToolChangeScriptFile("G00 Z1\nM00\n", true);
    // The limit goes back before the first check, because it holds for the whole process and would
    // also cut off test output that is sent to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(footerWritten);
    EXPECT_FALSE(scriptWritten);
    // The old text must survive complete: a save that emptied or partly overwrote the file before
    // failing would show up here.
    EXPECT_EQ(FilesSandbox::Read(footer), "M30\r\n");
    EXPECT_EQ(FilesSandbox::Read(script), "G00 Z0.5\r\n");
}

TEST_F(SetupMachineTest, DefaultToolChangeScriptFollowsTheRapidHeight) {
    // The height is given in steps: 1500 / 10000 = 0.1500 in. With true the script is in
    // millimetres, so the X move of one inch becomes 25.4000.
    EXPECT_EQ(DefaultToolChangeScript(1500, 10000, false),
              "  (* Tool Change Begin *)\n  G04 P0.01\n  G00 Z0.1500\n  M05\n  M09\n"
              "  G04 P2.5\n  G00 X-1.0000 Y0.0000\n  M00\n");
    EXPECT_NE(DefaultToolChangeScript(1500, 10000, true).find("G00 X-25.4000"), std::string::npos);
}

// Records the hook calls in order, so a test can check both what was called and what was not.
// Install stores this in the hooks, so the object must stay in place while they are in use; cnc is
// read at call time and may be switched after Install.
struct ChangeLog {
    std::vector<std::string> steps;
    bool cnc = false;
    void Install() {
        auto& h = GetMachineChangeHooks();
        h.newProject = [this] { steps.push_back("new project"); };
        h.regeneratePrograms = [this] { steps.push_back("regenerate"); };
        h.popup = [this](const std::string& t) { steps.push_back("popup " + t); };
        h.isModeNC = [this] { return cnc; };
    }
};

TEST_F(SetupMachineTest, MachineChangeRewritesTheRowsAndFollowsTheMode) {
    ChangeLog log;
    log.Install();
    ChangeMachineSettings(10, 8, 1.5, 10000, false, true);
    // GetDouble_INI looks at the INI row and SettingReal at the settings in memory, so the two
    // checks cover the write and the reload separately.
    EXPECT_EQ(GetDouble_INI("DeskWidth[in]", 0), 10.0);
    EXPECT_EQ(GetDouble_INI("DeskZ[in]", 0), 1.5);
    EXPECT_EQ(SettingReal(nullptr, "DeskWidth[in]"), 10.0) << "the settings were read again";
    EXPECT_EQ(log.steps, std::vector<std::string>{"new project"});

    log.steps.clear();
    log.cnc = true;
    ChangeMachineSettings(10, 8, 1.5, 10000, false, false);
    // Stops the test here if the count is wrong, since the next lines index both entries. In CNC
    // mode the size message comes before the programs are regenerated, and no new project is
    // started.
    ASSERT_EQ(log.steps.size(), 2u);
    EXPECT_EQ(log.steps[0], "popup Desktop size: 10.0000\" x 8.0000\" !");
    EXPECT_EQ(log.steps[1], "regenerate");

    log.steps.clear();
    // With both flags set in CNC mode only the message remains, now with a star; nothing is
    // regenerated.
    ChangeMachineSettings(12, 9, 2, 10000, true, true);
    EXPECT_EQ(log.steps, std::vector<std::string>{"popup Desktop size: 12.0000\" x 9.0000\" * !"});
}

TEST_F(SetupMachineTest, AModelPickChangesTheDeskAndKeepsTheResolution) {
    ChangeLog log;
    log.Install();
    int shown = 0;
    auto& m = GetMachineModelHooks();
    // Stands in for the selection form. The sizes are handed over in millimetres and end up in
    // inches: 600 / 25.4 = 23.622 and 40 / 25.4 = 1.575.
    m.showFormHalvornMachines = [&](bool* chosen, MACHINE_INFO_STRUCT* info) {
        ++shown;
        *chosen = true;
        info->width = 600;
        info->depth = 500;
        info->height = 40;
        std::snprintf(info->name, sizeof info->name, "M600");
        return 1;
    };
    SetSettingInt(nullptr, "DBMS", 1);
    EXPECT_FALSE(SelectMachineModel()) << "the prompt is switched off";
    EXPECT_EQ(shown, 0);
    SetSettingInt(nullptr, "DBMS", 0);
    // The switch is cleared in the INI file as well as in memory, so that a reload of the settings
    // finds the prompt enabled too.
    SetInt_INI("DBMS", 0);
    EXPECT_TRUE(SelectMachineModel());
    EXPECT_NEAR(SettingReal(nullptr, "DeskWidth[in]"), 23.622, 5e-4);
    EXPECT_NEAR(SettingReal(nullptr, "DeskHeight[in]"), 19.685, 5e-4);
    EXPECT_NEAR(SettingReal(nullptr, "DeskZ[in]"), 1.575, 5e-4);
    EXPECT_EQ(SettingReal(nullptr, "MachineResolution[DPI]"), 10000.0);
    EXPECT_EQ(SettingText(nullptr, "MachineModel"), "M600");
    EXPECT_TRUE(log.steps.empty()) << "the project's objects stay";

    m.showFormHalvornMachines = [](bool* chosen, MACHINE_INFO_STRUCT*) {
        *chosen = false;
        return 0;
    };
    // A marker value that differs from the 23.622 stored before; it would be overwritten if a
    // refused choice still saved the desk.
    SetDouble_INI("DeskWidth[in]", 5);
    EXPECT_FALSE(SelectMachineModel()) << "not chosen changes nothing";
    EXPECT_EQ(GetDouble_INI("DeskWidth[in]", 0), 5.0);
}

} // namespace
