// The polyline file reader: syntax, joining of meeting ends, text block,
// record operations, the writers' formats, and bad input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/PNCClass.h"

namespace pnc_class_test {

namespace {

struct Pt {
    double x, y;
};

// The points of a polyline: its first start, then every end.
std::vector<Pt> Points(const POLYLINE_PNCCLASS_STRUCT& r) {
    std::vector<Pt> out;
    uint32_t at = 0;
    for (int32_t i = 0; i < r.Count; ++i) {
        uint16_t tag = 0;
        PNCCLASS_LINE_INFO_STRUCT l;
        PNCCLASS_ARC_INFO_STRUCT a;
        // The return value is the offset of the next element, or negative when none can be read;
        // tag tells whether l or a holds the element.
        const int64_t next = meridal::ReadPNCElement(r.Stream, r.StreamLength, at, &tag, &l, &a);
        // An unreadable element ends the walk with the points gathered so far, so a damaged stream
        // shows up as a shorter list and not as an error.
        if (next < 0)
            break;
        if (i == 0)
            out.push_back(tag == kPNCElementLine ? Pt{l.x1, l.y1} : Pt{a.StartX, a.StartY});
        out.push_back(tag == kPNCElementLine ? Pt{l.x2, l.y2} : Pt{a.EndX, a.EndY});
        at = static_cast<uint32_t>(next);
    }
    return out;
}

// Copies the record struct out of the list. The callers here never free its Stream, and the reader
// s has to stay alive while the copy is in use.
POLYLINE_PNCCLASS_STRUCT Record(TPNCClass& s, int32_t i) {
    POLYLINE_PNCCLASS_STRUCT r{};
    s.ArrayPolylines->GetFromIndex(i, &r);
    return r;
}

// Writes the set in list order, for example "m1:(0,0)(1,0);" for one line of mode 1, so a single
// string comparison covers the number of polylines, their order, modes, points and direction. %g
// keeps six significant digits; smaller differences do not show.
std::string Describe(TPNCClass& s) {
    std::string out;
    char buf[64];
    for (int32_t i = 0; i < s.PolylineCount(); ++i) {
        const auto r = Record(s, i);
        std::snprintf(buf, sizeof buf, "m%d:", r.Mode);
        out += buf;
        for (const Pt& p : Points(r)) {
            // The reader negates Y, so a Y0 in the file can arrive as negative zero, which %g
            // prints as "-0". Adding 0.0 turns it into plain zero.
            std::snprintf(buf, sizeof buf, "(%g,%g)", p.x + 0.0, p.y + 0.0);
            out += buf;
        }
        out += ";";
    }
    return out;
}

// Reads text as a file image and joins like Process.
bool Read(TPNCClass& s, const std::string& text) {
    // The size is passed along with the pointer, so a NUL inside text reaches the reader as part
    // of the image.
    if (!s.LoadFromMemory(text.c_str(), static_cast<uint32_t>(text.size())))
        return false;
    // Joining runs only after a successful load; after a refused one the records read so far stay
    // as they were read.
    s.Optimize();
    return true;
}

// The process id in the name keeps test programs that run side by side from writing the same file.
// The caller removes the file.
std::string TempFile(const std::string& name, const std::string& bytes) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("meridal_pnc_" + std::to_string(::getpid()) + "_" + name);
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

} // namespace

// Y changes sign on reading, so Y2 is expected as -2. A point is taken at the line end with the
// latest X and Y: "X1Y2X3" gives (3,-2), "X2" alone keeps the earlier Y, and a last line without a
// line end adds nothing. In join_second_backward the second piece ends where the first ends, so it
// is turned round before it is appended.
TEST(PNCReader, CasesOfTheFileSyntax) {
    struct Case {
        const char* name;
        // A std::string and not a C string, because nul_ends_file holds a NUL among its 18 bytes.
        std::string text;
        bool ok;
        const char* polylines; // Describe() after joining; null: not compared
    } cases[] = {
        {"crlf_line", "U\r\nX1.00000Y2.00000\r\nX3.00000Y2.00000\r\n", true, "m1:(1,-2)(3,-2);"},
        {"join_forward", "U\nX0Y0\nX1Y0\nU\nX1Y0\nX1Y1\n", true, "m1:(0,0)(1,0)(1,-1);"},
        {"join_second_backward", "U\nX0Y0\nX1Y0\nU\nX1Y1\nX1Y0\n", true, "m1:(0,0)(1,0)(1,-1);"},
        {"join_within_tolerance", "U\nX0Y0\nX1Y0\nU\nX1.00005Y0\nX1Y1\n", true, nullptr},
        {"modes_differ", "TI\nU\nX0Y0\nX1Y0\nU\nTC\nX1Y0\nX1Y1\n", true,
         "m1:(0,0)(1,0);m2:(1,0)(1,-1);"},
        {"modal_coordinates", "U\nX0Y0\nX2\nY3\n", true, "m1:(0,0)(2,0)(2,-3);"},
        {"commit_at_line_end", "U\nX0Y0\nX1Y2X3\n", true, "m1:(0,0)(3,-2);"},
        {"last_line_uncommitted", "U\nX0Y0\nX1Y0\nX1Y1", true, "m1:(0,0)(1,0);"},
        {"no_exponent", "U\nX0Y0\nX1E5Y0\n", true, "m1:(0,0)(1,0);"},
        {"lone_minus_is_zero", "U\nX1Y0\nX-Y0\n", true, "m1:(1,0)(0,0);"},
        {"units_and_noise", "MI\nMM\n\tu x U\nX0 Y0 ;\nX1Y0\n", true, "m1:(0,0)(1,0);"},
        {"hash_ends_geometry", "U\nX0Y0\nX1Y0\n#\nX5Y5\n", true, "m1:(0,0)(1,0);"},
        {"nul_ends_file", std::string("U\nX0Y0\nX1Y0\n\0X9Y9\n", 18), true,
         "m1:(0,0)(1,0);"},
        {"zero_length_only", "U\nX1Y1\nX1Y1\n", false, nullptr},
        {"single_point", "U\nX1Y1\n", false, nullptr},
        {"empty", "", false, nullptr},
        {"m_then_x", "MX\nU\nX0Y0\nX1Y0\n", false, nullptr},
        {"t_then_x", "TX\nU\nX0Y0\nX1Y0\n", false, nullptr},
        {"x_then_letter", "U\nX0Y0\nXA\n", false, nullptr},
        {"number_of_31", "U\nX0Y0\nX1234567890123456789012345678901\n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case, so neither records nor modal values carry over from the case
        // before.
        TPNCClass s(nullptr);
        EXPECT_EQ(Read(s, c.text), c.ok);
        // The refused cases and join_within_tolerance have null here; for them only the return
        // value counts.
        if (c.polylines) {
            EXPECT_EQ(Describe(s), c.polylines);
        }
    }
}

TEST(PNCReader, LineRecordKeepsLengthModeExtentsAndBox) {
    TPNCClass s(nullptr);
    ASSERT_TRUE(Read(s, "U\r\nX1.00000Y2.00000\r\nX3.00000Y2.00000\r\n"));
    ASSERT_EQ(s.PolylineCount(), 1);
    const auto r = Record(s, 0);
    EXPECT_EQ(r.Mode, 1);
    // Count is the number of elements, not of points: two points make one line.
    EXPECT_EQ(r.Count, 1);
    EXPECT_EQ(r.Closed, 0);
    EXPECT_TRUE(r.BoundsValid);
    EXPECT_DOUBLE_EQ(s.CalcPathLength(), 2.0);
    EXPECT_EQ(s.MinX, 1.0);
    EXPECT_EQ(s.MaxX, 3.0);
    EXPECT_EQ(s.MinY, -2.0);
    EXPECT_EQ(s.MaxY, -2.0);
    double b[4];
    ASSERT_TRUE(meridal::PNCClassBounds(&s, b));
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(b[3], -2.0);
}

// The lone point of the first stroke widens the extents of the drawing to X -5 and Y -7 but makes
// no record. Record 0 is therefore the second stroke, whose own box runs from 0 to 1 in X and from
// -1 to 0 in Y.
TEST(PNCReader, ExtentsCoverValuesOutsideStoredLinesAndLonePointsDoNotWidenBoxes) {
    TPNCClass s(nullptr);
    ASSERT_TRUE(Read(s, "U\nX-5Y7\nU\nX0Y0\nX1Y1\n"));
    EXPECT_EQ(s.MinX, -5.0);
    EXPECT_EQ(s.MaxY, 0.0);
    EXPECT_EQ(s.MinY, -7.0);
    const auto r = Record(s, 0);
    EXPECT_EQ(r.MinX, 0.0);
    EXPECT_EQ(r.MinY, -1.0);
}

TEST(PNCReader, RejectedFileKeepsWhatWasReadAndSaysWhereAndWhy) {
    TPNCClass s(nullptr);
    // The 22 bytes hold six lines. M followed by Z on the sixth is the fault, and lines are
    // counted from 1. By then the first stroke is a record, while the second has a single point
    // and gives none.
    EXPECT_FALSE(s.LoadFromMemory("U\nX0Y0\nX1Y0\nU\nX5Y5\nMZ\n", 22));
    EXPECT_EQ(s.PolylineCount(), 1);
    ASSERT_NE(s.Failure, nullptr);
    EXPECT_EQ(s.FailureLine, 6);
}

TEST(PNCReader, UnitSquareMeasuresFourAndReversalSwapsEnds) {
    TPNCClass s(nullptr);
    ASSERT_TRUE(Read(s, "U\nX0Y0\nX1Y0\nX1Y1\nX0Y1\nX0Y0\n"));
    EXPECT_DOUBLE_EQ(s.CalcPathLength(), 4.0);

    TPNCClass t(nullptr);
    ASSERT_TRUE(Read(t, "U\nX0Y0\nX1Y0\nX2Y1\n"));
    auto r = Record(t, 0);
    double x, y;
    // The last argument scales the result: the stored end (2,-1) comes back as (20,-10) with 10
    // and unscaled with 1.
    ASSERT_TRUE(GetLastPoint_PNCClass(&r, &x, &y, 10.0));
    EXPECT_EQ(x, 20.0);
    EXPECT_EQ(y, -10.0);
    // The reversal changes the record passed in, so the calls below go on with this same r.
    ASSERT_TRUE(PNCClassRecordReverse(&r));
    ASSERT_TRUE(GetLastPoint_PNCClass(&r, &x, &y, 1.0));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    ASSERT_TRUE(GetFirstPoint_PNCClass(&r, &x, &y, 1.0));
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(y, -1.0);
    // The static form measures a bare stream, here two elements not closed: 1 for the first line
    // and the square root of 2 for the slanted one, whatever the direction.
    EXPECT_DOUBLE_EQ(TPNCClass::CalcPathLength(r.Stream, 2, false, r.StreamLength),
                     1.0 + std::sqrt(2.0));
}

// The line from (2,0) to (1,0) is followed by an arc from (1,0) to (0,1) about the origin. These
// calls take stored coordinates, so Y keeps its sign, unlike in text that is read.
TEST(PNCReader, ArcElementsReverseAndGrowTheBoxByTheirCircle) {
    TPNCClass s(nullptr);
    PNCCLASS_ARC_INFO_STRUCT a{};
    a.StartX = 1;
    a.EndX = 0;
    a.EndY = 1;
    a.Radius = 1;
    a.StartAngle = 0;
    a.EndAngle = 1.5;
    a.Direction = 1;
    ASSERT_TRUE(s.AddLineVector(2, 0, 1, 0));
    ASSERT_TRUE(s.AddPNCClassRecord(a));
    // The elements added before this call become one record; until then the list has nothing to
    // fetch.
    ASSERT_TRUE(s.AddContour());
    auto r = Record(s, 0);
    // The box takes in the full circle of radius 1, so it reaches X -1 although the arc itself
    // stays between 0 and 1.
    EXPECT_EQ(r.MinX, -1.0);
    EXPECT_EQ(r.MaxY, 1.0);
    EXPECT_EQ(r.StreamLength, kPNCLineElementBytes + kPNCArcElementBytes);
    EXPECT_DOUBLE_EQ(s.CalcPathLength(), 1.0); // arcs add nothing
    ASSERT_TRUE(PNCClassRecordReverse(&r));
    uint16_t tag = 0;
    PNCCLASS_ARC_INFO_STRUCT back{};
    // After the reversal the arc comes first, so it is read at offset 0 and the returned offset is
    // its own size. The line pointer may be null because the element is an arc.
    ASSERT_EQ(meridal::ReadPNCElement(r.Stream, r.StreamLength, 0, &tag, nullptr, &back),
              kPNCArcElementBytes);
    EXPECT_EQ(tag, kPNCElementArc);
    EXPECT_EQ(back.StartY, 1.0);
    EXPECT_EQ(back.EndX, 1.0);
    // Start and end angles change places along with the end points, and Direction flips from 1 to
    // 0. The angle 1.5 is only carried through, not worked out from the points.
    EXPECT_EQ(back.StartAngle, 1.5);
    EXPECT_EQ(back.Direction, 0);
    // LastElement is the byte offset of the last element: the line now follows the arc, so it
    // starts right after the arc's bytes.
    EXPECT_EQ(r.LastElement, kPNCArcElementBytes);
    double x, y;
    ASSERT_TRUE(GetLastPoint_PNCClass(&r, &x, &y, 1.0));
    EXPECT_EQ(x, 2.0);
}

// Four hex digits make one UTF-16 unit, so 00480069 is "Hi". An incomplete group at the end is
// dropped without failing, a bad digit fails but keeps the units before it, and a line without a
// single unit fails. The key matches in either case.
TEST(PNCReader, TextBlockLines) {
    struct Case {
        const char* line;
        bool result;
        std::u16string text;
    } cases[] = {
        {"#Text=00480069", true, u"Hi"},
        {"#Text=0048ZZ69", false, u"H"},
        {"#TEXT=0048", true, u"H"},
        {"#text=004800", true, u"H"},
        {"#Text=", false, u""},
        {"Text=0048", false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TPNCClass s(nullptr);
        EXPECT_EQ(s.process_textparams(c.line, static_cast<int32_t>(std::strlen(c.line))),
                  c.result);
        EXPECT_EQ(s.Text, c.text);
    }
    TPNCClass s(nullptr);
    // The lines end in CR LF, a lone CR or a lone LF, and each form must separate two settings.
    // The unknown #junk line does not make the load fail.
    ASSERT_TRUE(Read(s, "U\nX0Y0\nX1Y0\n#Text=0041\r\n#VFIS.fs=7.5\r#VFIS.w=120\n#vfis.ls=11\n"
                        "#VFIS.i=-4\n#VFIS.s=2\n#VFIS.w=130\n#junk\n"));
    EXPECT_EQ(s.Text, u"A");
    EXPECT_EQ(s.VFI.FontSize, 7.5);
    EXPECT_EQ(s.VFI.Width, 130); // later lines override
    EXPECT_EQ(s.VFI.LineSpacing, 11);
    EXPECT_EQ(s.VFI.Italic, -4);
    EXPECT_EQ(s.VFI.Spacing, 2);
    EXPECT_TRUE(meridal::PNCClassHasText(&s));
}

TEST(PNCReader, FontSettingsStartFromTheCurrentOnes) {
    const VECTOR_FONT_INFO_STRUCT saved = VFIS;
    VFIS.Width = 77;
    TPNCClass s(nullptr);
    // The global is put back before the check, so a failure leaves no changed settings for later
    // tests, and the 77 can only come from a copy taken when s was built.
    VFIS = saved;
    EXPECT_EQ(s.VFI.Width, 77);
}

// The two writers' formats read back to the same points.
TEST(PNCReader, WritersFormatsReadBackToTheSamePoints) {
    const std::vector<std::vector<Pt>> strokes = {{{0.1, 0.2}, {0.5, 0.2}, {0.5, 0.75}},
                                                  {{2, 2}, {3, 2.5}}};
    // The two images differ in layout: text has a U line per stroke, LF ends and four decimals,
    // layer has CR LF ends and five decimals.
    std::string text = "MI\nTI\n", layer;
    char buf[96];
    for (const auto& st : strokes) {
        text += "U\n";
        for (size_t i = 0; i < st.size(); ++i) {
            std::snprintf(buf, sizeof buf, "X%.4fY%.4f\n", st[i].x, st[i].y);
            text += buf;
            std::snprintf(buf, sizeof buf, "%sX%.5fY%.5f\r\n", i == 0 ? "U\r\n" : "", st[i].x,
                          st[i].y);
            layer += buf;
        }
    }
    // The CR and LF of the text are written as the groups 000D and 000A, so they do not end the
    // line in the file.
    text += "#Text=0041000D000A0042\n#VFIS.i=0\n#VFIS.w=100\n#VFIS.s=3\n#VFIS.ls=8\n"
            "#VFIS.fs=5.000000\n\n";
    for (const std::string& f : {text, layer}) {
        TPNCClass s(nullptr);
        ASSERT_TRUE(Read(s, f));
        ASSERT_EQ(s.PolylineCount(), 2);
        for (int32_t i = 0; i < 2; ++i) {
            const auto got = Points(Record(s, i));
            ASSERT_EQ(got.size(), strokes[static_cast<size_t>(i)].size());
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_NEAR(got[k].x, strokes[static_cast<size_t>(i)][k].x, 1e-9);
                // The strokes were written with positive Y, so the stored points have the opposite
                // sign.
                EXPECT_NEAR(got[k].y, -strokes[static_cast<size_t>(i)][k].y, 1e-9);
            }
        }
    }
    TPNCClass s(nullptr);
    ASSERT_TRUE(Read(s, text));
    EXPECT_EQ(s.Text, std::u16string(u"A\r\nB"));
}

TEST(PNCReader, ProcessReadsTheNamedFileAndRefusesEmptyBinaryOrMissing) {
    const std::string good = TempFile("good.pnc", "U\r\nX0Y0\r\nX1Y0\r\n");
    const std::string empty = TempFile("empty.pnc", "");
    const std::string binary =
        TempFile("binary.pnc", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20));
    TPNCClass a(good.c_str());
    EXPECT_TRUE(a.Process());
    EXPECT_STREQ(meridal::PNCClassFileName(&a), good.c_str());
    // These stand for an empty file, a binary one, a path with no file behind it and an empty
    // name.
    for (const std::string& bad : {empty, binary, good + ".missing", std::string()}) {
        TPNCClass b(bad.c_str());
        EXPECT_FALSE(b.Process()) << bad;
        EXPECT_NE(b.Failure, nullptr);
    }
    for (const auto& f : {good, empty, binary})
        std::filesystem::remove(f);
}

// Seeded mutations of a good file: any result is fine as long as nothing
// crashes or leaks and a true result holds polylines.
TEST(PNCReader, MutatedFilesGiveFalseOrAPartialSet) {
    std::string base = "MI\nTI\n";
    for (int i = 0; i < 8; ++i) {
        base += "U\r\n";
        for (int k = 0; k < 4; ++k)
            base += "X" + std::to_string(i + k * 0.25) + "Y" + std::to_string(k * 0.5 - i) + "\r\n";
    }
    base += "#Text=00480069\n#VFIS.fs=7.5\n";
    // The fixed seed gives the same 10000 files on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const char alphabet[] = "UXYMTIC#-+.0123456789\n\r \0E";
    for (int m = 0; m < 10000; ++m) {
        std::string f = base;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // The position may be one past the end, which is valid for the insertion; the erasing
            // and replacing branches check for it and then leave the file alone.
            const size_t at = rng() % (f.size() + 1);
            // The minus 1 drops only the NUL that ends the literal; the one written before E stays
            // among the characters to pick.
            const char c = alphabet[rng() % (sizeof alphabet - 1)];
            switch (rng() % 3) {
            case 0:
                f.insert(f.begin() + static_cast<long>(at), c);
                break;
            case 1:
                if (at < f.size())
                    f.erase(at, 1);
                break;
            default:
                if (at < f.size())
                    f[at] = c;
            }
        }
        TPNCClass s(nullptr);
        if (Read(s, f)) {
            EXPECT_GT(s.PolylineCount(), 0);
        }
    }
}

TEST(PNCReader, MillionPointFileLoads) {
    std::string f;
    // Each point line takes 15 bytes, about 15 MB in all, so the string does not have to grow
    // while it is filled.
    f.reserve(20'000'000);
    char buf[48];
    f += "U\n";
    for (int i = 0; i < 1'000'000; ++i) {
        std::snprintf(buf, sizeof buf, "X%.4fY%.4f\n", (i % 1000) * 0.001, (i / 1000) * 0.001);
        f += buf;
        // A U after each 1000 points starts the next row. The one after the last row opens a
        // stroke without points, which adds no polyline.
        if (i % 1000 == 999)
            f += "U\n";
    }
    const std::string path = TempFile("million.pnc", f);
    TPNCClass s(path.c_str());
    ASSERT_TRUE(s.Process());
    EXPECT_EQ(s.PolylineCount(), 1000);
    // A row has 999 steps of 0.001, so it is 0.999 long, and the 1000 rows add up to 999.
    EXPECT_NEAR(s.CalcPathLength(), 1000 * 0.999, 1e-6);
    std::filesystem::remove(path);
}

namespace {

// The joining as a scan of the whole list for each polyline: the reference
// that the faster join must match.
void PlainOptimize(TPNCClass& s) {
    Tarray* list = s.ArrayPolylines;
    // Compares squared distances, so no root is needed; a distance equal to the tolerance still
    // counts as meeting.
    auto meet = [](double ax, double ay, double bx, double by) {
        return (ax - bx) * (ax - bx) + (ay - by) * (ay - by) <= kPNCJoinToleranceSq;
    };
    for (int32_t i = 0; i < list->count; ++i) {
        POLYLINE_PNCCLASS_STRUCT a{};
        list->GetFromIndex(i, &a);
        if (a.Closed)
            continue;
        bool again = true;
        // A join gives a new ends, so a polyline passed over before may now meet it. The search
        // therefore starts again from i + 1 until a full pass finds nothing.
        while (again) {
            again = false;
            double afx, afy, alx, aly;
            if (!GetFirstPoint_PNCClass(&a, &afx, &afy, 1) ||
                !GetLastPoint_PNCClass(&a, &alx, &aly, 1))
                return;
            for (int32_t j = i + 1; j < list->count; ++j) {
                POLYLINE_PNCCLASS_STRUCT b{};
                list->GetFromIndex(j, &b);
                double bfx, bfy, blx, bly;
                if (b.Mode != a.Mode || b.Closed || !GetFirstPoint_PNCClass(&b, &bfx, &bfy, 1) ||
                    !GetLastPoint_PNCClass(&b, &blx, &bly, 1))
                    continue;
                // The order of these four tests decides which join wins when several ends meet.
                // Each branch turns the records so that the last point of a meets the first of b:
                // if both first points meet, a is reversed; if the end of a already meets the
                // start of b, nothing is.
                if (meet(afx, afy, bfx, bfy))
                    PNCClassRecordReverse(&a);
                else if (meet(afx, afy, blx, bly)) {
                    PNCClassRecordReverse(&a);
                    PNCClassRecordReverse(&b);
                } else if (meet(alx, aly, bfx, bfy)) {
                } else if (meet(alx, aly, blx, bly))
                    PNCClassRecordReverse(&b);
                else
                    continue;
                ASSERT_TRUE(TPNCClass::RecordConcat(&a, &b));
                // The joined record exists only in the local copy until it is written back here.
                // After that the stream of b is no longer needed and its entry can go; j is above
                // i, so a keeps its index.
                list->SetFromIndex(i, &a);
                void* stream = b.Stream;
                __farfree_Ex2(stream);
                list->Delete(j);
                again = true;
                break;
            }
        }
    }
}

} // namespace

TEST(PNCReader, FastJoinGivesTheSamePolylinesInTheSameOrderAsThePlainScan) {
    // Shuffled two-point pieces of 20 chains, some written backwards, some
    // ends a hair apart, a few branch points where the first match wins.
    std::mt19937 rng(7);
    struct Piece {
        double x1, y1, x2, y2;
    };
    std::vector<Piece> pieces;
    for (int c = 0; c < 20; ++c)
        for (int k = 0; k < 30; ++k) {
            // Piece k ends where piece k + 1 starts, because both use the same formula. The
            // exception is k % 7 == 3: piece 3 ends at X 0.40003 and piece 4 starts at 0.4, a gap
            // for the tolerance to bridge.
            const double x = k * 0.1, y = c * 0.37 + (k % 3) * 0.01;
            const double nx = (k + 1) * 0.1 + ((k % 7) == 3 ? 0.00003 : 0),
                         ny = c * 0.37 + ((k + 1) % 3) * 0.01;
            if (rng() % 2)
                pieces.push_back({x, y, nx, ny});
            else
                pieces.push_back({nx, ny, x, y});
        }
    // For b = 3 the extra piece starts at (0.9, 2.22), which is also where pieces 8 and 9 of chain
    // 6 meet, so three ends compete there.
    for (int b = 0; b < 10; ++b)
        pieces.push_back({b * 0.3, b * 0.74 + 0.01 * (b % 3), b * 0.3 + 0.05, -1});
    std::shuffle(pieces.begin(), pieces.end(), rng);
    std::string f;
    char buf[96];
    for (const Piece& p : pieces) {
        std::snprintf(buf, sizeof buf, "U\nX%.5fY%.5f\nX%.5fY%.5f\n", p.x1, p.y1, p.x2, p.y2);
        f += buf;
    }
    TPNCClass fast(nullptr), plain(nullptr);
    ASSERT_TRUE(fast.LoadFromMemory(f.c_str(), static_cast<uint32_t>(f.size())));
    ASSERT_TRUE(plain.LoadFromMemory(f.c_str(), static_cast<uint32_t>(f.size())));
    fast.Optimize();
    PlainOptimize(plain);
    // Makes sure that joining took place at all: of the 610 pieces fewer than 61 polylines may
    // remain.
    ASSERT_LT(fast.PolylineCount(), static_cast<int32_t>(pieces.size()) / 10);
    EXPECT_EQ(Describe(fast), Describe(plain));
    for (int32_t i = 0; i < fast.PolylineCount(); ++i)
        EXPECT_EQ(fast.ArrayPolylines->GetKey2(i), plain.ArrayPolylines->GetKey2(i));
}

// Files the fuzzer made: coordinates far beyond any desk (up to 1e32 in) fell
// outside the join grid's cell numbers. They now share the outermost cells
// and join exactly as the plain scan joins them.
TEST(PNCJoin, FarOutCoordinatesJoinAsThePlainScanDoes) {
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TEST_DATA_DIR) + "/fuzz-regressions")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TPNCClass fast(nullptr), plain(nullptr);
        // The result is ignored because a file may be refused; both readers then hold the same
        // partial set, which is joined and compared all the same.
        fast.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        plain.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()));
        fast.Optimize();
        PlainOptimize(plain);
        EXPECT_EQ(Describe(fast), Describe(plain)) << entry.path();
        ++files;
    }
    // Without this check a folder with no files in it would pass with nothing compared.
    EXPECT_GE(files, 6);
}

} // namespace pnc_class_test
