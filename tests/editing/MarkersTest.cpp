// Registration pins and thumbtacks: the markers file, its hostile forms, the
// centre line, the drilling program and the Excellon file of the pins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "editing/Markers.h"
#include "foundation/AskBox.h"
#include "foundation/ProgramIdentity.h"
#include "gerber/Drill.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "tests/interpreter/InterpFixture.h"

namespace markers_test {

namespace fs = std::filesystem;

// Checks registration pins and thumbtacks from the markers file through to the drilling program
// and the Excellon export. The markers live in the global list P_MS, with markers_changed counting
// edits and szMarkerName naming the file in use; loading, editing and saving all go through these
// three. The fixture points the name into a temporary folder and saves the desk geometry, since
// pin positions depend on it. Files are checked both as exact text and by reading them back, and
// the drilling program is also run in the interpreter.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Type 0, a registration pin. Coordinates are in ten-thousandths of an inch, so x = 30000 comes
// out as X3.0000 in the drilling program.
Merid_MARKERS_STRUCT Pin(int32_t x, int32_t y, int32_t visible = 1) {
    return {x, y, 0x808080, 0, visible, 5000};
}
// Type 1, a thumbtack. It shares the list with the pins, so the pin functions have to pass over
// it.
Merid_MARKERS_STRUCT Tack(int32_t x, int32_t y) {
    return {x, y, 0xFFFF, 1, 1, 500};
}

class MarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/markersXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        P_MS.clear();
        markers_changed = 0;
        savedName = szMarkerName;
        // The current name has been saved just before. From here on every default save or load
        // stays inside the temporary folder.
        std::snprintf(szMarkerName, sizeof szMarkerName, "%s", Path("Default.tck").c_str());
        savedDIS = DIS;
        savedTop = Desk_Offset_Y_Top;
        savedBottom = Desk_Offset_Y_Bottom;
        savedHeight = DeskHeight_in;
        meridal::MarkerHooks() = {};
    }
    void TearDown() override {
        P_MS.clear();
        std::snprintf(szMarkerName, sizeof szMarkerName, "%s", savedName.c_str());
        DIS = savedDIS;
        Desk_Offset_Y_Top = savedTop;
        Desk_Offset_Y_Bottom = savedBottom;
        DeskHeight_in = savedHeight;
        // Set back to zero rather than to a saved value, as SetUp does not keep one.
        ExtraCentralLineOffsetY = 0;
        meridal::MarkerHooks() = {};
        fs::remove_all(dir);
    }
    std::string Path(const char* name) const { return dir + "/" + name; }

    std::string dir, savedName;
    DRAW_INFO_STRUCT savedDIS;
    double savedTop = 0, savedBottom = 0, savedHeight = 0;
};

TEST_F(MarkersTest, TheMarkersFileRoundTripsFieldByField) {
    // Covers a negative coordinate, a hidden marker and a type that is neither pin nor thumbtack;
    // each must come back unchanged.
    const std::vector<Merid_MARKERS_STRUCT> written = {
        {12345, 67890, 0x112233, 0, 1, 5000}, {-250, 40000, 0xFFFF, 1, 0, 500},
        {5, 6, 7, 9, 1, 3}, // an unknown type is kept
    };
    ASSERT_TRUE(meridal::WriteMarkersFile(Path("Default.tck"), written));
    // The first 43 characters fix the CR LF line ends, the section names counted from 1 and the
    // order of the first keys.
    EXPECT_EQ(Slurp(Path("Default.tck")).substr(0, 43),
              "[global]\r\nItems=3\r\n[M1]\r\nX=12345\r\nY=67890\r\n");
    ASSERT_TRUE(LoadMarkers(szMarkerName, false));
    ASSERT_EQ(P_MS.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(P_MS[i].x, written[i].x);
        EXPECT_EQ(P_MS[i].y, written[i].y);
        EXPECT_EQ(P_MS[i].color, written[i].color);
        EXPECT_EQ(P_MS[i].type, written[i].type);
        EXPECT_EQ(P_MS[i].visible, written[i].visible);
        EXPECT_EQ(P_MS[i].size, written[i].size);
    }
    // Loading replaces the list without counting as an edit, so an untouched file is not written
    // again later.
    EXPECT_EQ(markers_changed, 0);
}

TEST_F(MarkersTest, HostileFilesLoadWhatIsValidAndNeverHang) {
    struct Case {
        const char* name;
        std::string text;
        size_t markers;
    };
    const std::string big(10 * 1024 * 1024, '7');
    // Sections M1 to M<Items> are read; one with a negative type or a zero size is skipped, while
    // a missing X or Y is accepted. Items may be far larger than the number of sections, and
    // sections beyond it are ignored. The junk string gives its length, 6, because it starts with
    // a zero byte that would otherwise end it.
    const Case cases[] = {
        {"no Items", "[M1]\nX=1\nY=1\ntype=0\nsize=5\n", 0},
        {"negative type and zero size skipped",
         "[global]\nItems=3\n[M1]\nX=1\ntype=-2\nsize=5\n[M2]\nX=2\ntype=0\nsize=0\n"
         "[M3]\nX=3\ntype=1\nsize=4\n",
         1},
        {"Items of a billion", "[global]\nItems=1000000000\n[M2]\nX=1\ntype=0\nsize=5\n", 1},
        {"Items beyond a section", "[global]\nItems=1\n[M1]\ntype=0\nsize=5\n[M2]\ntype=1\nsize=5\n", 1},
        {"a 10 MB value", "[global]\nItems=1\n[M1]\nX=" + big + "\ntype=0\nsize=5\n", 1},
        {"not a number", "[global]\nItems=x\n[M1]\ntype=0\nsize=5\n", 0},
        {"binary junk", std::string("\0\xff[\n=\n", 6), 0},
    };
    for (const Case& c : cases) {
        Spit(Path("Default.tck"), c.text);
        const bool any = LoadMarkers(szMarkerName, false);
        EXPECT_EQ(P_MS.size(), c.markers) << c.name;
        EXPECT_EQ(any, c.markers > 0) << c.name;
    }
    // The 10 MB number clamps instead of wrapping.
    Spit(Path("Default.tck"), cases[4].text);
    // Index 4 is the 10 MB case, so this line depends on the order of the table.
    LoadMarkers(szMarkerName, false);
    EXPECT_EQ(P_MS[0].x, INT32_MAX);
}

// A file that is there but holds no markers file says why, with its line
// where one is to blame; a blank file or an empty list is no fault.
TEST_F(MarkersTest, AFileThatIsNoMarkersFileSaysWhy) {
    struct Case {
        const char* name;
        std::string text;
        // The line to blame, counted from 1, or 0 when the fault belongs to no single line.
        int32_t line;
        const char* why; // empty: no fault
    };
    std::string random = "[global]\nItems=1\n";
    for (int i = 0; i < 512; ++i)
        random += static_cast<char>((i * 73 + 11) % 256);
    // In the third case M1 has neither type nor size and M3 lies beyond Items=2, so no section
    // yields a marker although the header is valid.
    const Case cases[] = {
        {"random bytes", random, 3, "not a markers file: it holds bytes that are not text"},
        {"no [global] Items", "[M1]\nX=1\nY=1\ntype=0\nsize=5\n", 0,
         "not a markers file: it has no [global] section with Items"},
        {"sections without a marker", "[global]\nItems=2\n[M1]\nX=1\n[M3]\ntype=0\nsize=5\n", 0,
         "no marker: no section M1 to M<Items> holds a marker with a type and a size"},
        {"blank", " \r\n\n", 0, ""},
        {"an empty list", "[global]\r\nItems=0\r\n", 0, ""},
        {"one pin", "[global]\nItems=1\n[M1]\nX=1\ntype=0\nsize=5\n", 0, ""},
    };
    std::vector<std::string> asked;
    // The function captures a local list, so it is taken out again at the end of the test.
    meridal::SetAskFunction([&asked](const char*, const char* text, uint32_t) {
        asked.push_back(text);
        return meridal::kAnswerOk;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spit(Path("Default.tck"), c.text);
        std::vector<Merid_MARKERS_STRUCT> read;
        // Both outputs start with wrong values, which shows that the reader resets them even when
        // there is no fault.
        std::string why = "stale";
        int32_t line = -1;
        meridal::ReadMarkersFile(Path("Default.tck"), read, &why, &line);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(line, c.line);
        // Loading it tells the user, naming the file.
        asked.clear();
        LoadMarkers(szMarkerName, false);
        if (c.why[0]) {
            ASSERT_EQ(asked.size(), 1u);
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with the file's path.
            EXPECT_EQ(asked[0].rfind(Path("Default.tck"), 0), 0u) << asked[0];
            EXPECT_NE(asked[0].find(c.why), std::string::npos) << asked[0];
        } else {
            EXPECT_TRUE(asked.empty());
        }
    }
    meridal::SetAskFunction(nullptr);
}

TEST_F(MarkersTest, AddingAtAnOccupiedPointKeepsOrReplacesByTypeAndColour) {
    // The result is the marker's index in the list, or -1 when an identical marker already stands
    // there and nothing changes.
    EXPECT_EQ(add_marker(Pin(100, 200), false), 0);
    EXPECT_EQ(add_marker(Tack(300, 200), false), 1);
    EXPECT_EQ(markers_changed, 2);
    EXPECT_EQ(add_marker(Pin(100, 200), false), -1);
    EXPECT_EQ(markers_changed, 2);
    Merid_MARKERS_STRUCT red = Pin(100, 200);
    red.color = 0xFF;
    // A different colour at the same point replaces the marker in its slot, so the index stays 0
    // and the list does not grow.
    EXPECT_EQ(add_marker(red, false), 0);
    EXPECT_EQ(P_MS[0].color, 0xFF);
    EXPECT_EQ(add_marker(Tack(100, 200), false), 0);
    EXPECT_EQ(P_MS[0].type, 1);
    EXPECT_EQ(P_MS.size(), 2u);
    // With two markers the valid indices are 0 and 1; anything outside is refused.
    EXPECT_FALSE(del_marker(2, false));
    EXPECT_FALSE(del_marker(-1, false));
    EXPECT_TRUE(del_marker(0, false));
    ASSERT_EQ(P_MS.size(), 1u);
    // Deleting closes the gap, so the thumbtack moves from index 1 to 0 and indices held from
    // before no longer fit.
    EXPECT_EQ(P_MS[0].x, 300);
}

TEST_F(MarkersTest, PinsFollowTheCentreLineAndAreSavedToTheCurrentFile) {
    DIS.DeskHeight = 12;
    Desk_Offset_Y_Top = 0.75;
    Desk_Offset_Y_Bottom = 1.25;
    // The offset is subtracted, so a negative value raises the line.
    ExtraCentralLineOffsetY = -0.5;
    // (12 - 0.75 - 1.25) / 2 + 0.5
    EXPECT_DOUBLE_EQ(GetCentralLineY(), 5.5);
    // 5.5 inches is 55000 in marker units. The third pin already stands there, so only the first
    // one has to move.
    P_MS = {Pin(10000, 1), Tack(20000, 1), Pin(30000, 55000)};
    int hidden = 0, shown = 0;
    meridal::MarkerHooks().hideMarkers = [&] { ++hidden; };
    meridal::MarkerHooks().showMarkers = [&] { ++shown; };
    EXPECT_EQ(UpdateRegistrationPinsPosition(), 1);
    EXPECT_EQ(P_MS[0].y, 55000);
    EXPECT_EQ(P_MS[1].y, 1);
    // The markers are hidden once and shown once for the whole update, not for each pin.
    EXPECT_EQ(hidden, 1);
    EXPECT_EQ(shown, 1);
    // Saved to the file in use, not to the default name.
    std::vector<Merid_MARKERS_STRUCT> read;
    ASSERT_TRUE(meridal::ReadMarkersFile(szMarkerName, read));
    EXPECT_EQ(read[0].y, 55000);
    // With every pin on the line, a second call changes nothing and does not redraw.
    EXPECT_EQ(UpdateRegistrationPinsPosition(), 0);
    EXPECT_EQ(shown, 1);
}

TEST_F(MarkersTest, AFailedSaveLeavesTheOldFileByteIdentical) {
    P_MS = {Pin(1, 2)};
    ASSERT_TRUE(SaveMarkers(szMarkerName));
    const std::string before = Slurp(szMarkerName);
    P_MS = {Pin(3, 4), Tack(5, 6)};
    ++markers_changed;
    // The new file cannot be made beside the old one: a name of that size
    // cannot exist, so the write fails before it renames anything.
    const std::string tooLong = dir + "/" + std::string(300, 'n');
    EXPECT_FALSE(meridal::WriteMarkersFile(tooLong, P_MS));
    // A folder standing where the new file would be renamed to.
    fs::create_directory(Path("blocked.tck"));
    EXPECT_FALSE(meridal::WriteMarkersFile(Path("blocked.tck"), P_MS));
    // P_MS and the change count differ from the saved state by now, yet neither failed write may
    // touch the file in use.
    EXPECT_EQ(Slurp(szMarkerName), before);
    EXPECT_TRUE(fs::is_directory(Path("blocked.tck")));
}

TEST_F(MarkersTest, UninstallSavesOnlyChangedMarkers) {
    P_MS = {Pin(1, 2)};
    markers_changed = 0;
    EXPECT_TRUE(UnInstall_Markers(false));
    EXPECT_FALSE(fs::exists(szMarkerName));
    // The list is filled again because uninstalling empties it, even when nothing is saved.
    P_MS = {Pin(1, 2)};
    markers_changed = 1;
    EXPECT_TRUE(UnInstall_Markers(false));
    EXPECT_TRUE(fs::exists(szMarkerName));
    EXPECT_TRUE(P_MS.empty());
    // With no markers left there is nothing to uninstall, and the call says so.
    EXPECT_FALSE(UnInstall_Markers(false));
}

TEST(DrillRegPins, TheProgramIsGoldenAndDrillsOnlyVisiblePinsInMarkerOrder) {
    const std::vector<Merid_MARKERS_STRUCT> markers = {
        Pin(30000, 55000), Tack(1, 1), Pin(10000, 55000, 0), Pin(5000, 55000)};
    // The pin at 3.0 is drilled before the one at 0.5: the program keeps the marker order and does
    // not sort. The thumbtack and the hidden pin leave no line.
    EXPECT_EQ(meridal::DrillRegPinsProgram(markers),
              "G90\r\nG20\r\nT1 S40000 (* 3.1mm DRILL *)\r\nM03\r\nG0 Z0.4000\r\n"
              "G81 X3.0000 Y5.5000 Z-0.2300 R0.4000 F5.0\r\n"
              "G81 X0.5000 Y5.5000 Z-0.2300 R0.4000 F5.0\r\n"
              "G0 Z0.4000\r\nG00 X0 Y0\r\nM09\r\nM05\r\nM02\r\n");
}

TEST_F(MarkersTest, WithoutAVisiblePinNoProgramIsWrittenOrLoaded) {
    int loaded = 0;
    // NC mode is reported as on, so the missing load can only come from the lack of a visible pin.
    meridal::MarkerHooks().modeNC = [] { return true; };
    meridal::MarkerHooks().setMemoG = [&](const char*) { ++loaded; };
    P_MS = {Pin(1, 1, 0), Tack(2, 2)};
    EXPECT_FALSE(AnyVisiblePin());
    EXPECT_EQ(GenerateDrillRegPins(), "");
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(Export_RegPins_Drill(Path("pins.drl").c_str(), "Registration Pins", 0));
    EXPECT_FALSE(fs::exists(Path("pins.drl")));
}

TEST_F(MarkersTest, GetRegistrationPinsOrdersVisiblePinsByX) {
    DeskHeight_in = 10;
    // y is turned over against the desk height: 10 - 4.0 = 6.0 for the first pin at x 1.0 and 10 -
    // 5.0 = 5.0 for the second. The thumbtack and the hidden pin drop out, leaving three.
    P_MS = {Pin(30000, 20000), Pin(10000, 40000), Tack(0, 0), Pin(20000, 1, 0), Pin(10000, 50000)};
    const auto pins = GetRegistrationPins();
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_DOUBLE_EQ(pins[0].x, 1.0);
    EXPECT_DOUBLE_EQ(pins[0].y, 6.0);
    EXPECT_DOUBLE_EQ(pins[1].y, 5.0); // same X: marker order
    EXPECT_DOUBLE_EQ(pins[2].x, 3.0);
    EXPECT_DOUBLE_EQ(pins[2].y, 8.0);
}

// Every format row: the golden file, and our Excellon reader finds the pins.
TEST_F(MarkersTest, EveryExcellonFormatIsGoldenAndReadsBackWithThePinsInPlace) {
    struct Case {
        uint32_t flags;
        const char* comment;
        const char* units;
        const char* tool;
        const char* hit1;
        const char* hit2;
        int decimals; // 0: the hits carry a decimal point; -1: not read back
        bool metric;
    };
    // The pin at (0.5, 1.25) inch is 12.7 by 31.75 mm. Format 2.4 multiplies 0.5 by 10000 and pads
    // it to 05000; metric 3.3 multiplies 12.7 by 1000 to 12700. The 0.025 mm row counts steps,
    // 12.7 / 0.025 = 508, which no number of decimals can express, so it is not read back. The 3
    // mm tool is 0.11811 inch.
    const Case cases[] = {
        {0x100000, "; INCH 2.6 TZ", "INCH", "T01C0.11811", "X0500000Y1250000", "X2000000Y0750000", 6, false},
        {0x200000, "; INCH 2.7 TZ", "INCH", "T01C0.11811", "X5000000Y12500000", "X20000000Y7500000", 7, false},
        {0x1000000, "; METRIC 3.3 TZ", "METRIC", "T01C3.00000", "X12700Y31750", "X50800Y19050", 3, true},
        {0x2000000, "; METRIC 3.2 TZ", "METRIC", "T01C3.00000", "X01270Y03175", "X05080Y01905", 2, true},
        {0x4000000, "; INCH 2.4 TZ", "INCH", "T01C0.11811", "X05000Y12500", "X20000Y07500", 4, false},
        {0x8000000, "; INCH 2.3 TZ", "INCH", "T01C0.11811", "X00500Y01250", "X02000Y00750", 3, false},
        {0x10000000, "; METRIC 3.4 TZ", "METRIC", "T01C3.00000", "X127000Y317500", "X508000Y190500", 4, true},
        {0x20000000, "; INCH 2.5 TZ", "INCH", "T01C0.11811", "X50000Y125000", "X200000Y75000", 5, false},
        {0x40000000, "; METRIC 0.025mm TZ", "METRIC", "T01C3.00000", "X00508Y01270", "X02032Y00762", -1, true},
        {0, "; INCH 2.5 ", "INCH", "T01C0.11811", "X0.50000Y1.25000", "X2.00000Y0.75000", 0, false},
    };
    const std::vector<meridal::PIN_POSITION> pins = {{0.5, 1.25}, {2.0, 0.75}};
    for (const Case& c : cases) {
        const std::string text = meridal::RegPinsExcellon(pins, "Registration Pins", c.flags);
        // The version is taken from the program, so a new version does not break the golden text.
        const std::string header = std::string("; Meridal v") + GetProgramVersion() +
                                   " 'Registration Pins'\r\n; Origin: (0.00000,0.00000) \r\n"
                                   "; Scale: (100.0000:100.0000) \r\n";
        EXPECT_EQ(text, header + c.comment + "\r\nM48\r\nM72\r\n" + c.units + "\r\n" + c.tool +
                            "\r\n%\r\nT01\r\n" + c.hit1 + "\r\n" + c.hit2 + "\r\nM30\r\n")
            << c.comment;
        if (c.decimals < 0)
            continue;
        Spit(Path("pins.drl"), text);
        TDrill drill(Path("pins.drl").c_str(), 0);
        // The digits have to be set before Open and Process, as the coordinates carry no decimal
        // point. In the row that does have one, decimals is 0 and 5 stands in.
        drill.SetDigits(0, c.metric ? 3 : 2, c.decimals ? c.decimals : 5);
        drill.SetDigits(1, c.metric ? 3 : 2, c.decimals ? c.decimals : 5);
        drill.ZeroMode = 'L';
        // The digits are the importer's choice for the file's unit.
        drill.Inches = c.metric ? 0 : 1;
        ASSERT_TRUE(drill.Open());
        drill.Process(false);
        drill.Close();
        ASSERT_EQ(drill.Holes->count, 2) << c.comment;
        DRILL_INFO h[2];
        drill.Holes->GetFromIndex(0, &h[0]);
        drill.Holes->GetFromIndex(1, &h[1]);
        // The reader returns inches even for a metric file. The coarsest metric row resolves 0.01
        // mm, so that step is converted to inches.
        const double tolerance = c.metric ? 0.01 / 25.4 : 1e-6;
        EXPECT_NEAR(h[0].StartX, 0.5, tolerance) << c.comment;
        // Only the distance from zero is compared, so the sign the reader gives Y does not matter
        // here.
        EXPECT_NEAR(std::abs(h[0].StartY), 1.25, tolerance) << c.comment;
        EXPECT_NEAR(h[1].StartX, 2.0, tolerance) << c.comment;
        EXPECT_NEAR(std::abs(h[1].StartY), 0.75, tolerance) << c.comment;
    }
    // Without a title there is no comment block.
    EXPECT_EQ(meridal::RegPinsExcellon(pins, nullptr, 0).substr(0, 14), "M48\r\nM72\r\nINCH");
}

} // namespace markers_test

namespace markers_test {

// Our interpreter runs the program with the spindle turning before it drills.
TEST(DrillRegPins, TheSpindleTurnsBeforeTheFirstCycle) {
    // Runs the generated text itself, so the order is checked in what the machine would be told
    // and not just in the lines.
    meridal::test::InterpHarness h;
    const std::string text = meridal::DrillRegPinsProgram({Pin(30000, 55000), Pin(5000, 55000)});
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline splits at the line feed and leaves the carriage return of each CR LF on the
        // line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    const int r = h.Run(lines);
    // The program ends with M02, so a run that stops with the exit code is as good as one that
    // returns OK.
    EXPECT_TRUE(r == INTERP_OK || r == INTERP_EXIT) << r;
    size_t spindle = std::string::npos, feed = std::string::npos, feeds = 0;
    for (size_t i = 0; i < h.Lines().size(); ++i) {
        const std::string& l = h.Lines()[i];
        // Keeps only the first spindle start; a later one could hide a feed that came too early.
        if (spindle == std::string::npos && l.find("START_SPINDLE") != std::string::npos)
            spindle = i;
        if (l.find("STRAIGHT_FEED") != std::string::npos) {
            if (feed == std::string::npos)
                feed = i;
            ++feeds;
        }
    }
    ASSERT_NE(spindle, std::string::npos) << h.Trace();
    ASSERT_NE(feed, std::string::npos) << h.Trace();
    EXPECT_LT(spindle, feed);
    // Each G81 cycle feeds down once, so two pins give exactly two feeds.
    EXPECT_EQ(feeds, 2u);
}

} // namespace markers_test
