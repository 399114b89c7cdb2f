// The placement-list reader: CSV headers and rows, the sectioned format,
// mirroring, selection, bounds and the project record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Tarray.h"
#include "fuzz/FuzzTargets.h"
#include "odb/PickAndPlace.h"
#include "project/CNCProjectClass.h"
#include "project/ProjectFileMap.h"
#include "tests/odb/PnpTestFiles.h"

namespace {

using meridal::test::PnpFiles;

// Read writes the text to a file and runs it through Process, since the class reads from a path.
// It returns the list even when it was refused, so that a test can ask for the reason.
class PickAndPlaceTest : public PnpFiles {
protected:
    // A list read from text written to a file; ok says what Process answered.
    std::unique_ptr<TPickAndPlaceClass> Read(const std::string& text, uint32_t mirror = 0,
                                             bool* ok = nullptr) {
        auto list = std::make_unique<TPickAndPlaceClass>(Write("list.csv", text).c_str(), mirror);
        const bool read = list->Process();
        if (ok)
            *ok = read;
        // Checked on every read: Process and IsValidPNP have to give the same answer.
        EXPECT_EQ(read, list->IsValidPNP());
        return list;
    }
};

// It names no unit, so bare numbers below it are mil: 1000 reads as 1 inch.
constexpr const char* kBasicHeader = "Designator,X,Y,Layer,Rotation\n";

TEST_F(PickAndPlaceTest, HeaderOfCenterColumnsInMilWithUnknownColumn) {
    auto l = Read("\"Designator\",\"Comment\",\"Layer\",\"Footprint\",\"Center-X(mil)\","
                  "\"Center-Y(mil)\",\"Rotation\",\"Description\"\n"
                  "\"r1\",\"10k\",\"TopLayer\",\"0805\",\"1500\",\"250\",\"90\",\"resistor\"\n");
    ASSERT_TRUE(l->IsValidPNP());
    EXPECT_EQ(l->HeaderFound, 1);
    EXPECT_EQ(l->Units, 1);
    // The kind found for each column in file order: designator 0, footprint 1, X 2, Y 3, layer 8,
    // rotation 9, comment 10, and -1 for a heading the reader doesn't know. An unknown column is
    // passed over and does not spoil the header.
    const int kinds[8] = {0, 10, 8, 1, 2, 3, 9, -1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(l->ColumnKinds[i], kinds[i]) << "column " << i;
    ASSERT_EQ(l->Count, 1);
    const auto& c = l->Components[0];
    // Designators are turned to capitals; the other texts keep their case.
    EXPECT_STREQ(c.Designator, "R1");
    EXPECT_STREQ(c.Comment, "10k");
    EXPECT_STREQ(c.Footprint, "0805");
    EXPECT_EQ(c.Layer, 'T');
    EXPECT_DOUBLE_EQ(c.MX, 1.5);
    // Y changes sign while reading: 250 mil in the file is -0.25 inch in the component. Lists read
    // with Y mirroring keep the file's sign.
    EXPECT_DOUBLE_EQ(c.MY, -0.25);
    EXPECT_DOUBLE_EQ(c.Rotation, 90);
    // One bit per column kind, 1 shifted left by the kind: kinds 0, 1, 2, 3, 8, 9 and 10 give 1,
    // 2, 4, 8, 256, 512 and 1024.
    EXPECT_EQ(l->FieldsPresent, 1u | 2u | 4u | 8u | 256u | 512u | 1024u);
}

// The unit in the header applies to bare numbers only, and a unit word in the cell itself goes
// before it. So 25.4 is 1 inch, 100mil is 0.1 inch and 2in is 2 inches, all in a millimetre
// column. The quoted "12,5" has a decimal comma.
TEST_F(PickAndPlaceTest, UnitsOfBareNumbersAndOfUnitWords) {
    auto l = Read("Designator,X (mm),Y (mm),Layer,Rotation\n"
                  "U1,25.4,100mil,T,0\n"
                  "U2,\"12,5\",-0.5mm,T,0\n"
                  "U3,2in,,T,0\n");
    ASSERT_EQ(l->Count, 3);
    // Units holds 2 for millimetres, 1 for mil and 0 for the inches of the sectioned format.
    EXPECT_EQ(l->Units, 2);
    EXPECT_DOUBLE_EQ(l->Components[0].MX, 1.0);
    EXPECT_DOUBLE_EQ(l->Components[0].MY, -0.1);
    EXPECT_DOUBLE_EQ(l->Components[1].MX, 12.5 / 25.4);
    EXPECT_DOUBLE_EQ(l->Components[1].MY, 0.5 / 25.4);
    EXPECT_DOUBLE_EQ(l->Components[2].MX, 2.0);
    // An empty coordinate leaves the field 0 and no extent (one that is not a
    // number refuses the list: ValuesBeyondAnyBoardAreRefusedWithTheirLine).
    EXPECT_EQ(l->Components[2].MY, 0.0);
    // The extents keep the direction of the file's Y, opposite to MY: the largest is the 100mil of
    // U1, whose MY is -0.1.
    EXPECT_DOUBLE_EQ(l->MaxY, 0.1);
}

TEST_F(PickAndPlaceTest, UnitsUsedLinesAndHeaderColumnsTakeTurns) {
    // A "Units used" line replaces the default of mil, and a unit in the X heading replaces that
    // line. The words are matched in any case, and a line that names no unit changes nothing. Each
    // number is picked to come to 1 inch under the right unit and far from it under another.
    struct Case {
        const char* text;
        double x; // inches
    } const cases[] = {
        {"Designator,X,Y,Layer,Rotation\nR1,1000,0,T,0\n", 1.0}, // mil by default
        {"Units used: mm\nDesignator,X,Y,Layer,Rotation\nR1,25.4,0,T,0\n", 1.0},
        {"units USED: MIL\nDesignator,X,Y,Layer,Rotation\nR1,1000,0,T,0\n", 1.0},
        {"Units used:\nDesignator,X,Y,Layer,Rotation\nR1,1000,0,T,0\n", 1.0}, // nothing after
        {"Units used: mil\nDesignator,X(mm),Y,Layer,Rotation\nR1,25.4,0,T,0\n", 1.0},
        {"Units used: mm\nDesignator,X(mil),Y,Layer,Rotation\nR1,1000,0,T,0\n", 1.0},
    };
    for (const auto& c : cases) {
        auto l = Read(c.text);
        ASSERT_EQ(l->Count, 1) << c.text;
        EXPECT_DOUBLE_EQ(l->Components[0].MX, c.x) << c.text;
    }
}

// A heading row needs the designator, both positions, the layer and the rotation, each no more
// than once. When none is found the reader goes on to the sectioned format, and only after that
// fails too is the list refused.
TEST_F(PickAndPlaceTest, HeaderLinesThatAreNotHeaders) {
    const char* cases[] = {
        "Designator,X,Y,Rotation,Comment\nR1,1,1,0,c\n",         // no layer
        "Designator,X,Y,Layer,Comment\nR1,1,1,T,c\n",            // no rotation
        "Designator,RefDes,X,Y,Layer,Rotation\nR1,R1,1,1,T,0\n", // designator twice
        "Designator,X,Y,Layer\nR1,1,1,T\n",                      // four columns
        "# RefDes, Description, Value, X, Y, rotation, top/bottom\nJ2,a,b,1,1,180,top\n",
    };
    for (const char* text : cases) {
        bool ok = true;
        auto l = Read(text, 0, &ok);
        EXPECT_FALSE(ok) << text;
        EXPECT_EQ(l->HeaderFound, 0) << text;
        // The sectioned reader was tried: bare numbers became inches.
        EXPECT_EQ(l->Units, 0) << text;
    }
}

TEST_F(PickAndPlaceTest, QuotedUnquotedAndBlankLedCellsMatchAlike) {
    const char* headers[] = {
        "Designator,Mid X,Mid Y,Layer,Rotation\n",
        "\"Designator\",\"Mid X\",\"Mid Y\",\"Layer\",\"Rotation\"\n",
        "  Designator,   \"Mid X\",  Mid Y,\tLayer, \"ROTATION\"\n",
        "designator,MID X,mid y,layer,rotation\n",
    };
    for (const char* h : headers) {
        auto l = Read(std::string(h) + "C1,1000,2000,T,45\n");
        ASSERT_EQ(l->Count, 1) << h;
        // The same five kinds are expected from every spelling, whether quoted, led by blanks or a
        // tab, or in another case.
        const int kinds[5] = {0, 2, 3, 8, 9};
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(l->ColumnKinds[i], kinds[i]) << h;
        // The row is checked as well as the heading, so that a column recognised but read from the
        // wrong place is noticed.
        EXPECT_DOUBLE_EQ(l->Components[0].MY, -2.0) << h;
    }
}

TEST_F(PickAndPlaceTest, LayerValuesGiveSides) {
    auto l = Read(std::string(kBasicHeader) +
                  "A,0,0,TopLayer,0\nB,0,0,Front,0\nC,0,0,t,0\nD,0,0,BottomLayer,0\n"
                  "E,0,0,back,0\nF,0,0,Inner,0\nG,0,0,,0\n");
    ASSERT_EQ(l->Count, 7);
    // Names that say neither top nor bottom, and an empty cell, leave the side 0. Such parts stay
    // in the list but in neither count: 3 and 2 out of 7.
    const char sides[] = {'T', 'T', 'T', 'B', 'B', 0, 0};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(l->Components[i].Layer, sides[i]) << l->Components[i].Designator;
    EXPECT_EQ(l->TopCount, 3);
    EXPECT_EQ(l->BottomCount, 2);
}

TEST_F(PickAndPlaceTest, MirrorNegatesWhileReading) {
    const std::string text = "Designator,X,Y,Ref X,Ref Y,Pad X,Pad Y,Layer,Rotation\n"
                             "R1,500,1000,100,200,300,400,T,0\n";
    // Bit 1 of mirror negates X and bit 2 negates Y, for the centre, reference and pad positions
    // alike. As Y is already negated once in reading, bit 2 brings it back to the file's sign:
    // 1000 mil gives MY -1.0 without it and 1.0 with it. The Y extents run opposite to MY in every
    // case.
    struct Case {
        uint32_t mirror;
        double mx, my, ry, py, minY, maxX;
    } const cases[] = {
        {0, 0.5, -1.0, -0.2, -0.4, 1.0, 0.5},
        {1, -0.5, -1.0, -0.2, -0.4, 1.0, -0.5},
        {2, 0.5, 1.0, 0.2, 0.4, -1.0, 0.5},
        {3, -0.5, 1.0, 0.2, 0.4, -1.0, -0.5},
    };
    for (const auto& c : cases) {
        auto l = Read(text, c.mirror);
        ASSERT_EQ(l->Count, 1);
        const auto& p = l->Components[0];
        EXPECT_DOUBLE_EQ(p.MX, c.mx) << c.mirror;
        EXPECT_DOUBLE_EQ(p.MY, c.my) << c.mirror;
        EXPECT_DOUBLE_EQ(p.RX, (c.mirror & 1) ? -0.1 : 0.1) << c.mirror;
        EXPECT_DOUBLE_EQ(p.RY, c.ry) << c.mirror;
        EXPECT_DOUBLE_EQ(p.PX, (c.mirror & 1) ? -0.3 : 0.3) << c.mirror;
        EXPECT_DOUBLE_EQ(p.PY, c.py) << c.mirror;
        // With a single part the least and the greatest Y are the same value, so one expectation
        // serves both.
        EXPECT_DOUBLE_EQ(l->MinY, c.minY) << c.mirror;
        EXPECT_DOUBLE_EQ(l->MaxY, c.minY) << c.mirror;
        EXPECT_DOUBLE_EQ(l->MaxX, c.maxX) << c.mirror;
    }
}

TEST_F(PickAndPlaceTest, RowsThatYieldComponents) {
    // A row needs a designator and at least one separator to become a component. What follows may
    // be empty or absent: R5 has only blank positions and R6 stops after X, and the fields not
    // given stay 0. The lone word, the empty quotes and the blank line give nothing.
    auto l = Read(std::string(kBasicHeader) + "R5,,\n"
                                              "lonely\n"
                                              "\"\"\n"
                                              "\n"
                                              "R6,1000\n");
    ASSERT_EQ(l->Count, 2);
    const auto& r5 = l->Components[0];
    EXPECT_STREQ(r5.Designator, "R5");
    EXPECT_EQ(r5.MX, 0.0);
    EXPECT_EQ(r5.MY, 0.0);
    EXPECT_EQ(r5.Layer, 0);
    EXPECT_EQ(r5.Rotation, 0.0);
    EXPECT_STREQ(l->Components[1].Designator, "R6");
    EXPECT_DOUBLE_EQ(l->Components[1].MX, 1.0);
}

TEST_F(PickAndPlaceTest, QuotesInsideFields) {
    // When a cell holds quotes, only the text between them counts: x"R1"y is R1. Commas inside
    // quotes don't separate cells, and a quote that is never closed takes the rest of the line.
    // That leaves R2 without a position, side or rotation.
    auto l = Read("Designator,Comment,X,Y,Layer,Rotation\n"
                  "x\"R1\"y,\"a, b\",1000,1000,T,\"90,5\"\n"
                  "R2,\"open, to the end,T,0\n");
    ASSERT_EQ(l->Count, 2);
    EXPECT_STREQ(l->Components[0].Designator, "R1");
    EXPECT_STREQ(l->Components[0].Comment, "a, b");
    EXPECT_DOUBLE_EQ(l->Components[0].Rotation, 90.5); // a decimal comma, as in positions
    EXPECT_STREQ(l->Components[1].Comment, "open, to the end,T,0");
    EXPECT_EQ(l->Components[1].Layer, 0);
}

TEST_F(PickAndPlaceTest, RotationsInDegrees) {
    // A leading plus sign and a unit word after the number are accepted, negative angles are kept
    // as they are and not turned into 270, and an empty cell means 0.
    auto l = Read(std::string(kBasicHeader) + "A,0,0,T,+270.5deg\nB,0,0,T,-90\nC,0,0,T,\n");
    ASSERT_EQ(l->Count, 3);
    EXPECT_DOUBLE_EQ(l->Components[0].Rotation, 270.5);
    EXPECT_DOUBLE_EQ(l->Components[1].Rotation, -90);
    EXPECT_DOUBLE_EQ(l->Components[2].Rotation, 0);
}

TEST_F(PickAndPlaceTest, TextFieldsAreCut) {
    // Each text is longer than its field can hold. Designator and footprint keep 31 characters and
    // the comment 127, and the overlong rest is dropped without refusing the row.
    const std::string d(40, 'd'), f(40, 'f'), c(140, 'c');
    auto l = Read("Designator,Footprint,Comment,X,Y,Layer,Rotation\n" + d + "," + f + "," + c +
                  ",0,0,T,0\n");
    ASSERT_EQ(l->Count, 1);
    EXPECT_EQ(std::string(l->Components[0].Designator), std::string(31, 'D'));
    EXPECT_EQ(std::string(l->Components[0].Footprint), std::string(31, 'f'));
    EXPECT_EQ(std::string(l->Components[0].Comment), std::string(127, 'c'));
}

TEST_F(PickAndPlaceTest, LongFieldsEndTheLine) {
    // Well past the longest cell the reader takes, which is 254 characters. At 255 the cell ends
    // its line, and nothing behind it is read.
    const std::string longField(300, 'z');
    // In a data row: an overlong first field gives nothing; a later one ends
    // the row, which keeps what came before it.
    // (In a position column it would be no number, and refuse the list.)
    auto l = Read(std::string(kBasicHeader) + longField + ",1000,1000,T,0\n" + "R1,1000,0," +
                  longField + ",0\n");
    ASSERT_EQ(l->Count, 1);
    EXPECT_STREQ(l->Components[0].Designator, "R1");
    EXPECT_DOUBLE_EQ(l->Components[0].MX, 1.0);
    EXPECT_EQ(l->Components[0].Layer, 0);
    // In a header the columns before it still count.
    auto h = Read("Designator,X,Y,Layer,Rotation," + longField + "\nR1,1000,0,T,0\n");
    EXPECT_EQ(h->Count, 1);
    // 254 characters are a field.
    auto k = Read(std::string(kBasicHeader) + "R1,1000,0,T,0," + std::string(254, 'k') + "\n");
    EXPECT_EQ(k->Count, 1);
}

// A field that ends its row keeps the component with what came before it,
// as the format has it; the user is told which line lost the rest.
TEST_F(PickAndPlaceTest, ARowEndedByALongFieldIsKeptWithAWarning) {
    auto l = Read(std::string(kBasicHeader) + "R1,1000,0,T,0\nR2,1000,2000,B,0," +
                  std::string(300, 'c') + "\nR3,1000,0,T,0\nR4,1000,0," + std::string(300, 'z') +
                  ",0\n");
    ASSERT_EQ(l->Count, 4);
    EXPECT_EQ(l->Components[1].Layer, 'B');
    // Both lines are counted, but the message spells out only the first and gives the number of
    // the others.
    EXPECT_EQ(l->WarningCount, 2);
    EXPECT_EQ(l->WarningMessage(), "line 3: column 6 holds 255 characters or more: the rest of "
                                   "the row is left out (and 1 more lines)");
    EXPECT_TRUE(Read(std::string(kBasicHeader) + "R1,1000,0,T,0\n")->WarningMessage().empty());
}

TEST_F(PickAndPlaceTest, MoreThan46FieldsRejectAHeader) {
    // Five needed columns and then filler headings up to the wanted number: header(46) has u5 to
    // u45 and is read, header(47) has one more and is refused, although its needed columns are all
    // there.
    auto header = [](int fields) {
        std::string h = "Designator,X,Y,Layer,Rotation";
        for (int i = 5; i < fields; ++i)
            h += ",u" + std::to_string(i);
        return h + "\nR1,1000,0,T,0\n";
    };
    EXPECT_EQ(Read(header(46))->Count, 1);
    bool ok = true;
    Read(header(47), 0, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(PickAndPlaceTest, LineCountBound) {
    // The heading counts as a line, so 100000 lines hold 99999 components, and one line more
    // refuses the list as a whole rather than cutting it.
    auto file = [](int lines) {
        std::string text = kBasicHeader;
        text.reserve(static_cast<size_t>(lines) * 12);
        for (int i = 1; i < lines; ++i)
            text += "R,1,2,T,0\n";
        return text;
    };
    auto l = Read(file(100000));
    EXPECT_EQ(l->Count, 99999);
    bool ok = true;
    auto refused = Read(file(100001), 0, &ok);
    EXPECT_FALSE(ok);
    // The user learns the real reason, not that the file has no header.
    EXPECT_EQ(refused->RefusalText(),
              "the list has 100001 lines, more than the 100000 a placement list may hold");
}

// Values no board holds refuse the list with their line: an exponent would
// read as its leading digits ("1e300mil" as 1 mil), a position beyond 2 m is
// no board's.
TEST_F(PickAndPlaceTest, ValuesBeyondAnyBoardAreRefusedWithTheirLine) {
    // An empty refusal marks a list that must be read, and then its warning is compared, also when
    // none is expected. The text is a std::string because some cases hold NUL bytes.
    struct Case {
        std::string text;
        const char* refusal;      // empty: read
        const char* warning = ""; // of a list that is read
        const char* first = "";   // the first designator, when given
    };
    using namespace std::string_literals;
    // The literals are broken after each \0 so that a digit behind it isn't taken into the octal
    // escape, and the s suffix keeps the bytes after the NUL. The limit of 2 m is 78.74 inches:
    // 78in and -1999mm pass, while -80in does not. A bare 900 in the sectioned format counts as
    // inches, nearly 23 m, and is refused.
    const Case cases[] = {
        // A NUL byte would end the designator where it stands: it is left
        // out, with a warning by line, and the rest of the row is kept.
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR\0"s "1,1,1,Top,0\nR2,1,1,Top,0\n", "",
         "line 2: the byte 0x00 (NUL), which no text holds, is left out", "R1"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,0\nR2,1\0"s "\0"s ",1,To\0"s "p,0\n"
         "R3,1,1,Top,\0"s "\n",
         "", "line 3: the byte 0x00 (NUL), which no text holds, is left out (and 1 more lines)",
         "R1"},
        {"P UNITS CUST0\nC COMPONENT DEFINITIONS COMPONENT SIDE\n950 NU1 P0805 I0\nC END\n"
         "PCB \"COMPONENT SIDE\"\n941 RU\0"s "1 X1 Y2 A0 I0\nENDPCB \"COMPONENT SIDE\"\n",
         "", "line 6: the byte 0x00 (NUL), which no text holds, is left out", "U1"},
        {"Designator,X,Y,Layer,Rotation\nR1,1,2,T,0\nR2,1e300mil,2,T,0\n",
         "line 3: the value '1e300mil' is written with an exponent"},
        {"Designator,X,Y,Layer,Rotation\nR1,1,2E+3,T,0\n",
         "line 2: the value '2E+3' is written with an exponent"},
        {"Designator,X (mm),Y (mm),Layer,Rotation\n\nR1,2001,5,T,0\n",
         "line 3: the position '2001' lies more than 2 m from the origin"},
        {"Designator,X,Y,Ref X,Ref Y,Layer,Rotation\nR1,1,2,1,-80in,T,0\n",
         "line 2: the position '-80in' lies more than 2 m from the origin"},
        {"Designator,X,Y,Layer,Rotation\nR1,78in,-1999mm,B,0\n", ""},
        {"P UNITS CUST0\nC COMPONENT DEFINITIONS COMPONENT SIDE\n950 NU1 P0805 I0\nC END\n"
         "PCB \"COMPONENT SIDE\"\n941 RU1 X1 Y2 A0 I0\n941 RU2 X1e300 Y2 A0 I0\n"
         "ENDPCB \"COMPONENT SIDE\"\n",
         "line 7: the value '1e300' is written with an exponent"},
        {"P UNITS CUST0\nC COMPONENT DEFINITIONS COMPONENT SIDE\n950 NU1 P0805 X900 Y1 I0\n"
         "C END\nPCB \"COMPONENT SIDE\"\n941 RU1 X1 Y2 A0 I0\nENDPCB \"COMPONENT SIDE\"\n",
         "line 3: the position '900' lies more than 2 m from the origin"},
        // A rotation read as its leading digits, or as 10^300 degrees, turns
        // the part to nothing the file meant.
        {"Designator,X,Y,Layer,Rotation\nR1,1,2,T,90\nR2,1,2,T,1e300\n",
         "line 3: the rotation '1e300' is written with an exponent"},
        {"Designator,X,Y,Layer,Rotation\nR1,1,2,T, 9.0E+1\n",
         "line 2: the rotation '9.0E+1' is written with an exponent"},
        {"P UNITS CUST0\nC COMPONENT DEFINITIONS COMPONENT SIDE\n950 NU1 P0805 I0\nC END\n"
         "PCB \"COMPONENT SIDE\"\n941 RU1 X1 Y2 A9e1 I0\nENDPCB \"COMPONENT SIDE\"\n",
         "line 6: the rotation '9e1' is written with an exponent"},
        {"Designator,X,Y,Layer,Rotation\nR1,1,2,T,-270.5e\n",
         "line 2: the rotation '-270.5e' is not a number"},
        // Values read whole or refused, never cut at their first odd
        // character; a unit word the format allows is read.
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,0\nR2,abc,1,Top,0\n",
         "line 3: the position 'abc' is not a number"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1.5xyz,1,Top,0\n",
         "line 2: the position '1.5xyz' is not a number"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1-2,1,Top,0\n",
         "line 2: the position '1-2' is not a number"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,x\n",
         "line 2: the rotation 'x' is not a number"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,90 degrees\n", ""},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,12.5 mils,0.5 mm,Top,0\n", ""},
        // A report that starts a page with its header again: no component
        // "DESIGNATOR", and the line is named.
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,0\n"
         "\"Designator\",\"Mid X\",\"Mid Y\",\"Layer\",\"Rotation\"\nR2,1,1,Top,0\n",
         "", "line 3: the header row is given again; passed over, it is no component", "R1"},
        // Lines ended by a CR alone (old Macintosh files) are lines.
        {"Designator,Mid X,Mid Y,Layer,Rotation\rR1,1,1,Top,0\rR2,abc,1,Top,0\r",
         "line 3: the position 'abc' is not a number"},
        // The issue's row and its neighbours: a position of 255 nines (a field
        // that long ends the row, but its number is read first), 200 nines,
        // no number, an infinity, and one digit past 2 m; zero, negative and
        // 2 m itself read.
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,Top,0\nR2," + std::string(255, '9') +
             ",1,Top,0\n",
         "line 3: the position '9999999999999999999999999999999999999999' lies more than 2 m "
         "from the origin"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1," + std::string(200, '9') + ",1,Top,0\n",
         "line 2: the position '9999999999999999999999999999999999999999' lies more than 2 m "
         "from the origin"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,NaN,1,Top,0\n",
         "line 2: the position 'NaN' is not a number"},
        {"Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,-inf,Top,0\n",
         "line 2: the position '-inf' is infinite"},
        {"Designator,X,Y,Layer,Rotation\nR1,1,2,T,nan\n",
         "line 2: the rotation 'nan' is not a number"},
        {"Designator,X (mm),Y (mm),Layer,Rotation\nR1,2000.001,5,T,0\n",
         "line 2: the position '2000.001' lies more than 2 m from the origin"},
        {"Designator,X (mm),Y (mm),Layer,Rotation\nR1,2000,-2000,T,0\nR2,0,-0.5,B,0\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        auto l = Read(c.text, 0, &ok);
        EXPECT_EQ(ok, c.refusal[0] == 0);
        if (!ok) {
            // The message names the line and quotes the value as written in the file, not as
            // converted; very long values are quoted only in part.
            EXPECT_EQ(l->RefusalText(), c.refusal);
        } else {
            EXPECT_EQ(l->WarningMessage(), c.warning);
            // Given where a warning case must also show that the right component stayed, for
            // instance that the NUL was taken out of "R1" and did not cut it to "R".
            if (c.first[0]) {
                ASSERT_GT(l->Count, 0);
                EXPECT_STREQ(l->Components[0].Designator, c.first);
            }
        }
    }
}

TEST_F(PickAndPlaceTest, AllocationBounds) {
    TPickAndPlaceClass l("none", 0);
    // Just outside the range at both ends: no room at all, a negative number, and one more than
    // the line limit allows.
    for (int n : {-1, 0, 100001})
        EXPECT_FALSE(l.AllocPNPCS(n)) << n;
    for (int n : {1, 100000}) {
        ASSERT_TRUE(l.AllocPNPCS(n)) << n;
        // One more component than asked for is kept, and the spare one at index n is zeroed, so
        // its designator is an empty string.
        EXPECT_EQ(l.Capacity, n + 1);
        EXPECT_EQ(l.Components[n].Designator[0], 0);
    }
    EXPECT_TRUE(l.FreePNPCS());
    // Freeing also clears the pointer, so that a later look finds null and not released memory.
    EXPECT_EQ(l.Components, nullptr);
}

TEST_F(PickAndPlaceTest, InputThatIsNoList) {
    std::string binary;
    // As 131 is odd, each run of 256 steps passes through every byte value once, including NUL,
    // quotes and line ends. The noise is therefore the same on every run and a failure can be
    // repeated.
    for (int i = 0; i < 4096; ++i)
        binary += static_cast<char>((i * 131 + 7) % 256);
    std::string nul = std::string(kBasicHeader) + "R1,1000";
    // Appended as a single character, because a string literal given to += would end at its NUL.
    nul += '\0';
    nul += ",0,T,0\n";
    // Besides empty and binary input these include texts that begin like a list: a unit line with
    // nothing after it, and a sectioned file whose definitions and placements match but which has
    // no "P UNITS" line. Without that line the format is not accepted.
    const std::string cases[] = {
        "",
        binary,
        std::string(1000, '\0'),
        "Units used: mil",
        "P UNITS CUST0\nnothing else\n",
        "C COMPONENT DEFINITIONS COMPONENT SIDE\n950 NR1 I0\nC END\n"
        "PCB \"COMPONENT SIDE\"\n941 RR1 X1 Y1 A0 I0\nENDPCB \"COMPONENT SIDE\"\n",
    };
    for (const auto& text : cases) {
        bool ok = true;
        auto l = Read(text, 0, &ok);
        EXPECT_FALSE(ok) << text.size();
    }
    // A NUL inside a row is a character of its field.
    auto l = Read(nul);
    EXPECT_EQ(l->Count, 1);
    // A file that can't be opened is an ordinary failure of Process, not of the constructor.
    TPickAndPlaceClass missing((dir_ / "missing.csv").c_str(), 0);
    EXPECT_FALSE(missing.Process());
}

TEST_F(PickAndPlaceTest, SelectionByIndexAndDesignator) {
    auto l = Read(std::string(kBasicHeader) + "R1,0,0,T,0\nR2,0,0,T,0\nR1,0,0,B,0\n");
    ASSERT_EQ(l->Count, 3);
    EXPECT_TRUE(l->Select("R2"));
    EXPECT_TRUE(l->Select("R1"));
    EXPECT_FALSE(l->Select("r1")); // exact, case-sensitive
    EXPECT_FALSE(l->Select("R"));
    ASSERT_EQ(l->Selection->count, 2);
    // The selection holds component indices in ascending order, whatever the order of selecting:
    // R2 (index 1) went in first, yet R1 (index 0) stands before it. Where a designator occurs
    // twice, Select takes its first component.
    EXPECT_EQ(l->Selection->GetKey2(0), 0u); // the first R1
    EXPECT_EQ(l->Selection->GetKey2(1), 1u);
    l->AddSelected(2);
    // DeSelect looks among the selected components only. From 0, 1 and 2 the first call takes out
    // 0, the second finds the other R1 at index 2, and the third finds none left.
    EXPECT_TRUE(l->DeSelect("R1"));
    EXPECT_EQ(l->Selection->count, 2);
    EXPECT_EQ(l->Selection->GetKey2(0), 1u);
    EXPECT_TRUE(l->DeSelect("R1")); // the other R1
    EXPECT_FALSE(l->DeSelect("R1"));
    // The argument is a component index, not a place in the selection: R2 is index 1 but the only
    // entry left.
    l->DelSelected(1);
    EXPECT_EQ(l->Selection->count, 0);
    l->AddSelected(0);
    l->ClearSelected();
    EXPECT_EQ(l->Selection->count, 0);
}

TEST_F(PickAndPlaceTest, ApplyMirrorReReadsAndKeepsTheSelection) {
    auto l = Read(std::string(kBasicHeader) + "R1,1000,2000,T,0\nR2,3000,4000,T,0\n");
    ASSERT_TRUE(l->Select("R2"));
    // Mirroring is done while reading, so changing it reads the file again; the file must still be
    // there. The selection is kept as indices, which still fit because the same rows come back in
    // the same order.
    ASSERT_TRUE(l->ApplyMirror(3));
    EXPECT_EQ(l->MirrorX, 1);
    EXPECT_EQ(l->MirrorY, 1);
    ASSERT_EQ(l->Count, 2);
    EXPECT_DOUBLE_EQ(l->Components[1].MX, -3.0);
    EXPECT_DOUBLE_EQ(l->Components[1].MY, 4.0);
    EXPECT_DOUBLE_EQ(l->MinX, -3.0);
    // Mirrored, the file's 2000 and 4000 mil become -2 and -4 in the extents, so the greater one
    // is now that of R1.
    EXPECT_DOUBLE_EQ(l->MaxY, -2.0);
    ASSERT_EQ(l->Selection->count, 1);
    EXPECT_EQ(l->Selection->GetKey2(0), 1u);
}

// One pair goes, and only if the text both begins and ends with a quote and these are two
// different characters: a lone quote stays, while two quotes leave an empty text. Doubled quotes
// lose just the outer pair.
TEST_F(PickAndPlaceTest, RemoveQuotesTakesOneEnclosingPair) {
    struct Case {
        const char* in;
        bool removed;
        const char* out;
    } const cases[] = {{"\"a\"", true, "a"},  {"\"\"a\"\"", true, "\"a\""}, {"\"a", false, "\"a"},
                       {"a\"", false, "a\""}, {"\"", false, "\""},          {"", false, ""},
                       {"\"\"", true, ""}};
    for (const auto& c : cases) {
        char text[16];
        // A copy that can be written to, since RemoveQuotes changes the text in place and the
        // table holds literals.
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_EQ(TPickAndPlaceClass::RemoveQuotes(text), c.removed) << c.in;
        EXPECT_STREQ(text, c.out) << c.in;
    }
}

// The sectioned format: units, definitions of both sides, placements.
const char* const kSectioned = "H header\n"
                               "P JOB demo\n"
                               "P UNITS CUST0\n"
                               "C COMPONENT DEFINITIONS COMPONENT SIDE\n"
                               "950 NU1 P\"SO 8\" GLM317 X0.2 Y0.1 X9 I0\n"
                               "950 NR1 P0805 G10K I1\n"
                               "950 NOTHING\n"
                               "C COMPONENT DEFINITIONS SOLDER SIDE\n"
                               "950 NC9 P0603 G100N X0.06 Y0.03 I0\n"
                               "C END DEFINITIONS\n"
                               "PCB \"COMPONENT SIDE\"\n"
                               "941 RU1 X1.0 Y2.0 X1.1 Y2.1 X1.2 Y2.2 X9 A90 I0\n"
                               "941 RR7 X3 Y4 A180 I1\n"
                               "941 RQ1 X5 Y6\n"
                               "941 RQ2 X5 Y6 A0 I77\n"
                               "ENDPCB \"COMPONENT SIDE\"\n"
                               "PCB \"SOLDER SIDE\"\n"
                               "941 X0.5 Y0.25 A270 I0\n"
                               "ENDPCB \"SOLDER SIDE\"\n";

TEST_F(PickAndPlaceTest, SectionedFormat) {
    auto l = Read(kSectioned);
    ASSERT_TRUE(l->IsValidPNP());
    EXPECT_EQ(l->HeaderFound, 0);
    EXPECT_EQ(l->Units, 0);
    ASSERT_EQ(l->Count, 4);
    // The definition's designator wins over the placement's.
    const auto& u1 = l->Components[0];
    EXPECT_STREQ(u1.Designator, "U1");
    EXPECT_STREQ(u1.Footprint, "SO 8");
    EXPECT_STREQ(u1.Comment, "LM317");
    EXPECT_EQ(u1.Layer, 'T');
    EXPECT_DOUBLE_EQ(u1.MX, 1.0);
    EXPECT_DOUBLE_EQ(u1.MY, -2.0);
    EXPECT_DOUBLE_EQ(u1.PX, 1.1);
    EXPECT_DOUBLE_EQ(u1.PY, -2.1);
    EXPECT_DOUBLE_EQ(u1.RX, 1.2);
    EXPECT_DOUBLE_EQ(u1.RY, -2.2);
    EXPECT_DOUBLE_EQ(u1.SizeX, 0.2);
    EXPECT_DOUBLE_EQ(u1.SizeY, 0.1);
    EXPECT_DOUBLE_EQ(u1.Rotation, 90);
    EXPECT_EQ(u1.Index, 0);
    // The placement says R7, but it carries I1, and definition 1 of the component side is R1.
    EXPECT_STREQ(l->Components[1].Designator, "R1");
    EXPECT_STREQ(l->Components[1].Comment, "10K");
    // RQ1 has three taken fields and is dropped; RQ2 has five.
    EXPECT_STREQ(l->Components[2].Designator, "Q2");
    // No definition has the number 77. The part is kept under the name in its placement, with an
    // empty footprint.
    EXPECT_EQ(l->Components[2].Footprint[0], 0);
    const auto& c9 = l->Components[3];
    // This placement has no name of its own, so it comes wholly from the definition. I0 also
    // exists on the component side, as U1; getting C9 shows that the two sides are numbered apart.
    EXPECT_STREQ(c9.Designator, "C9");
    EXPECT_EQ(c9.Layer, 'B');
    EXPECT_DOUBLE_EQ(c9.SizeX, 0.06);
    // Every component here has a side, but this format doesn't add to the two counts; only the CSV
    // rows do.
    EXPECT_EQ(l->TopCount, 0);
    EXPECT_EQ(l->BottomCount, 0);
    // The extents span both sides: the low end comes from C9 at 0.5, 0.25 and the high end from Q2
    // at 5, 6. As with the CSV lists, Y has the file's sign here.
    EXPECT_DOUBLE_EQ(l->MinX, 0.5);
    EXPECT_DOUBLE_EQ(l->MaxX, 5.0);
    EXPECT_DOUBLE_EQ(l->MinY, 0.25);
    EXPECT_DOUBLE_EQ(l->MaxY, 6.0);
    EXPECT_EQ(l->ComponentSideDefs, nullptr); // freed after the read
    // 6144 is 2048 + 4096, two bits above the highest one a CSV column sets (1024). At least one
    // must be set.
    EXPECT_NE(l->FieldsPresent & 6144u, 0u);
}

TEST_F(PickAndPlaceTest, SectionedUnitsAndRotations) {
    // The unit word decides both the length and the angle. Bare positions are millimetres for SI
    // and CUST1 and inches for CUST0 and CUST2. The angle in the text is half of pi: SI and CUST2
    // take it as radians and give 90, CUST0 and CUST1 take it as degrees and leave it alone.
    struct Case {
        const char* units;
        double x, rotation;
    } const cases[] = {
        {"P UNITS SI", 1.0 / 25.4, 90.0},
        {"P UNITS CUST0", 1.0, 1.5707963267948966},
        {"P UNITS CUST2", 1.0, 90.0},
        {"P UNITS CUST1", 1.0 / 25.4, 1.5707963267948966},
        {"p units cust1\nP UNITS SI", 1.0 / 25.4, 90.0}, // "P " is upper case
    };
    for (const auto& c : cases) {
        const std::string text = std::string(c.units) +
                                 "\nC COMPONENT DEFINITIONS COMPONENT SIDE\n950 NU1 I0\nC\n"
                                 "PCB \"COMPONENT SIDE\"\n941 RU1 X1 Y1 A1.5707963267948966 I0\n"
                                 "ENDPCB \"COMPONENT SIDE\"\n";
        auto l = Read(text);
        ASSERT_EQ(l->Count, 1) << c.units;
        EXPECT_DOUBLE_EQ(l->Components[0].MX, c.x) << c.units;
        // Compared with a margin, as the turn from radians to degrees rounds; the positions come
        // out exact.
        EXPECT_NEAR(l->Components[0].Rotation, c.rotation, 1e-9) << c.units;
    }
}

TEST_F(PickAndPlaceTest, ProjectRecordThroughTheFileMap) {
    const std::string stored = Write("stored.csv", std::string(kBasicHeader) + "R1,1,2,T,0\n");
    // Differs from the stored file in both its rows and its values, so the count of 2 further down
    // proves that the extracted copy was read and not the path in the record.
    const std::string extracted =
        Write("extracted.csv", std::string(kBasicHeader) + "R1,1000,2000,T,0\nR2,0,0,B,0\n");
    TPickAndPlaceClass list(stored.c_str(), 2);
    ASSERT_TRUE(list.Process());
    CNCProjectClass placement(0);
    ASSERT_TRUE(list.Export(&placement));
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    // The exported list is one field inside the placement; its bytes are wrapped as a project of
    // their own, which is the form ImportPNP takes.
    ASSERT_TRUE(placement.GetMemoryField(0x40000010, &bytes, &n));
    CNCProjectClass record(0);
    record.data = bytes;
    record.length = n;

    Tarray map(sizeof(PROJECT_FILE_MAP_INFO), 1, 10);
    PROJECT_FILE_MAP_INFO entry{};
    std::snprintf(entry.StoredPath, sizeof entry.StoredPath, "%s", stored.c_str());
    std::snprintf(entry.ExtractedPath, sizeof entry.ExtractedPath, "%s", extracted.c_str());
    ASSERT_TRUE(map.Insert(1, &entry));
    std::unique_ptr<TPickAndPlaceClass> back(ImportPNP(&record, &map));
    ASSERT_NE(back, nullptr);
    // The record brings back the mirroring as well: the list was read with 2, so Y is mirrored and
    // X is not, and 2000 mil comes back as 2.0 and not -2.0.
    EXPECT_EQ(back->MirrorX, 0);
    EXPECT_EQ(back->MirrorY, 1);
    ASSERT_EQ(back->Count, 2);
    EXPECT_DOUBLE_EQ(back->Components[0].MY, 2.0);

    Tarray other(sizeof(PROJECT_FILE_MAP_INFO), 1, 10);
    // The map is not empty but knows only another path. A record whose file can't be found in the
    // map gives null, as does no map at all, instead of falling back on the stored path.
    std::snprintf(entry.StoredPath, sizeof entry.StoredPath, "%s", "elsewhere.csv");
    ASSERT_TRUE(other.Insert(1, &entry));
    EXPECT_EQ(ImportPNP(&record, &other), nullptr);
    EXPECT_EQ(ImportPNP(&record, nullptr), nullptr);
    EXPECT_EQ(ImportPNP(&placement, &map), nullptr); // not a list record

    TPickAndPlaceClass empty(stored.c_str(), 0);
    // This list was never processed, so there is nothing to export.
    EXPECT_FALSE(empty.Export(&placement));
}

TEST_F(PickAndPlaceTest, ListsReadAtOnceShareNoColumns) {
    const std::string a = Write("a.csv", "Designator,X,Y,Layer,Rotation\nR1,1000,0,T,0\n");
    // The columns run in the opposite order to the first file. Were the column table shared,
    // reading this list would overwrite the kinds of the first, and its column 0 would then be 9.
    const std::string b = Write("b.csv", "Rotation,Layer,Y,X,Designator\n0,B,0,2000,R2\n");
    TPickAndPlaceClass la(a.c_str(), 0), lb(b.c_str(), 0);
    ASSERT_TRUE(la.Process());
    ASSERT_TRUE(lb.Process());
    EXPECT_EQ(la.ColumnKinds[0], 0);
    EXPECT_EQ(lb.ColumnKinds[0], 9);
    EXPECT_STREQ(lb.Components[0].Designator, "R2");
}

// Real files.
TEST(PickAndPlaceFiles, ProtelCentroidFile) {
    TPickAndPlaceClass l(TEST_DATA_DIR "/Pick_Place_for_SE_SG_IF_V2.csv", 0);
    ASSERT_TRUE(l.Process());
    EXPECT_EQ(l.Units, 1);
    // The two sides add up to the whole, 279 + 3 = 282, so no row of this file has an unknown
    // side.
    EXPECT_EQ(l.Count, 282); // every data row; the "" row is skipped
    EXPECT_EQ(l.TopCount, 279);
    EXPECT_EQ(l.BottomCount, 3);
    EXPECT_STREQ(l.Components[0].Designator, "HEAD");
    EXPECT_STREQ(l.Components[0].Footprint, "KEY-98KSC");
    EXPECT_EQ(l.Components[0].Comment[0], 0);
    EXPECT_DOUBLE_EQ(l.Components[0].RX, 0.89);
    EXPECT_NEAR(l.MinX, -1.968504, 1e-9);
    EXPECT_NEAR(l.MaxX, 3.99, 1e-9);
    EXPECT_NEAR(l.MinY, -4.133858, 1e-9);
    EXPECT_NEAR(l.MaxY, 4.016842, 1e-9);
    // The eleven lowest bits, 0 to 10, all set: this file has a column for each of them.
    EXPECT_EQ(l.FieldsPresent, 0x7FFu);
}

TEST(PickAndPlaceFiles, FilesWithoutDesignatorOrLayerColumns) {
    for (const char* name : {"LED.xy", "tinytapeout-demo-all.EXCERPT.pos"}) {
        TPickAndPlaceClass l((std::string(TEST_DATA_DIR) + "/" + name).c_str(), 0);
        // A real placement file without the needed columns is refused outright, with no attempt to
        // guess what its columns mean.
        EXPECT_FALSE(l.Process()) << name;
        EXPECT_FALSE(l.IsValidPNP()) << name;
    }
}

} // namespace

namespace {

// Inputs the fuzzer kept, and the seeds it starts from, read as it read them.
TEST(PickAndPlaceFuzzInputs, ReadWithoutFault) {
    int n = 0;
    for (const char* folder :
         {TEST_DATA_DIR "/fuzz-regressions", TEST_DATA_ROOT "/../../fuzz/seeds/pnp"}) {
        // Either folder may be absent from a given checkout. The count at the end keeps the test
        // from passing when nothing was read at all.
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(e.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // No result is compared, since most of these inputs are not proper lists. The test is
            // passed when each of them is read to the end without a crash.
            meridal::fuzz::ReadPlacementList(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size());
            ++n;
        }
    }
    EXPECT_GE(n, 2);
}

} // namespace
