// The element stream of tool-path contours: merging, sizes, growth and
// reversal.

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"

namespace {

// Builds tool-path contours in a layer's byte buffer and decodes them again to check what was
// stored. InitVectorRecord has to come first; elements are then appended, 42 bytes for a line and
// 90 for an arc, while the layer tracks the item count, the used length and the offset of the last
// element. StoreVectorRecord turns the buffer into a contour of its own, which
// ReversePolylineVector then turns round. The line helper takes Length from the caller instead of
// computing it, so tests can follow how lengths add up.
LINE_INFO_STRUCT Line(double x1, double y1, double x2, double y2, int32_t len = 1) {
    LINE_INFO_STRUCT l{};
    l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2, l.Length = len;
    return l;
}

// Angles, direction and radius are fixed and need not fit the end points: these tests follow the
// values through the stream and do no geometry with them.
ARC_INFO_STRUCT ArcElement(double sx, double sy, double ex, double ey) {
    ARC_INFO_STRUCT a{};
    a.StartX = sx, a.StartY = sy, a.EndX = ex, a.EndY = ey;
    a.StartAngle = 0.5, a.EndAngle = 2.0, a.Direction = 1, a.Large = 1, a.Radius = 5;
    return a;
}

// One decoded element; the tag tells which of the two structs applies.
struct Element {
    uint16_t tag;
    LINE_INFO_STRUCT line;
    ARC_INFO_STRUCT arc;
};

// ReadElement takes an element's offset and returns the next one, or a negative value when it
// cannot read. Reading then stops, so the result may be shorter than count.
std::vector<Element> Read(const uint8_t* stream, int32_t len, int32_t count) {
    std::vector<Element> out;
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        Element e{};
        at = meridal::ReadElement(stream, len, at, &e.tag, &e.line, &e.arc);
        if (at < 0)
            break;
        out.push_back(e);
    }
    return out;
}

struct StreamCase {
    const char* name;
    std::vector<LINE_INFO_STRUCT> lines;
    int arcAfter; // index of the line before which an arc goes, -1 none
    int elements;
    int bytes;
    // The first element expected after merging, Length included.
    LINE_INFO_STRUCT first;
};

TEST(ElementStream, MergingTable) {
    // A merge keeps the first start, takes the last end and adds the lengths. Going 0 to 5 and
    // back to 2 therefore gives a line from 0 to 2 of Length 5 + 3 = 8, the distance travelled. In
    // the last case a gap of 1 between the ends is enough to keep the lines apart.
    const StreamCase cases[] = {
        {"vertical merge", {Line(0, 0, 0, 5, 5), Line(0, 5, 0, 9, 4), Line(0, 9, 4, 9, 4)}, -1, 2,
         84, Line(0, 0, 0, 9, 9)},
        {"merge against the direction", {Line(0, 0, 0, 5, 5), Line(0, 5, 0, 2, 3)}, -1, 1, 42,
         Line(0, 0, 0, 2, 8)},
        {"zero length skipped, merge kept",
         {Line(0, 0, 5, 0, 5), Line(5, 0, 5, 0, 0), Line(5, 0, 9, 0, 4)}, -1, 1, 42,
         Line(0, 0, 9, 0, 9)},
        {"arc stops the merge", {Line(0, 0, 5, 0, 5), Line(5, 0, 9, 0, 4)}, 1, 3, 42 * 2 + 90,
         Line(0, 0, 5, 0, 5)},
        {"not joined", {Line(0, 0, 5, 0, 5), Line(6, 0, 9, 0, 3)}, -1, 2, 84,
         Line(0, 0, 5, 0, 5)},
    };
    for (const StreamCase& c : cases) {
        CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(layer.InitVectorRecord());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            if (static_cast<int>(i) == c.arcAfter) {
                // Starts and ends at (5, 0), where the two lines meet, so they would still join up
                // and only the arc between them prevents the merge.
                const ARC_INFO_STRUCT a = ArcElement(5, 0, 5, 0);
                ASSERT_TRUE(layer.AddVectorRecord(&a));
            }
            ASSERT_TRUE(layer.AddVectorRecord(&c.lines[i]));
        }
        EXPECT_EQ(layer.VectorRecordItems, c.elements) << c.name;
        EXPECT_EQ(layer.VectorRecordLen, c.bytes) << c.name;
        const auto e = Read(layer.VectorRecord, layer.VectorRecordLen, layer.VectorRecordItems);
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e[0].tag, kElementLine);
        // Compares all bytes, including any that are not set by name, which is why the helpers
        // zero their structs first.
        EXPECT_EQ(std::memcmp(&e[0].line, &c.first, sizeof c.first), 0) << c.name;
    }
}

TEST(ElementStream, SizesAndGrowth) {
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(layer.InitVectorRecord());
    EXPECT_EQ(layer.VectorRecordSize, 133120);
    // Lines that never merge: a staircase.
    for (int i = 0; i < 3169; ++i) {
        // Each line carries on from the last along the same diagonal, yet the totals below count
        // every one: joined lines off the axes stay separate.
        const LINE_INFO_STRUCT l = Line(i, i, i + 1, i + 1);
        ASSERT_TRUE(layer.AddVectorRecord(&l));
    }
    // 3169 lines take 133098 bytes, leaving 22 free. The next line needs 42, so it doubles the
    // buffer.
    EXPECT_EQ(layer.VectorRecordSize, 133120);
    const LINE_INFO_STRUCT l = Line(3169, 3169, 3170, 3170);
    ASSERT_TRUE(layer.AddVectorRecord(&l));
    EXPECT_EQ(layer.VectorRecordSize, 266240);
    const ARC_INFO_STRUCT a = ArcElement(3170, 3170, 3171, 3171);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(layer.AddVectorRecord(&a));
    EXPECT_EQ(layer.VectorRecordLen, 42 * 3170 + 90 * 7);
    EXPECT_EQ(layer.VectorRecordItems, 3177);
    // The offset at which the last of the seven arcs begins, not where it ends.
    EXPECT_EQ(layer.VectorRecordLast, 42 * 3170 + 90 * 6);
    layer.NewVectorRecord();
    EXPECT_EQ(layer.VectorRecordLen, 0);
    // Starting a new record drops the contents but keeps the enlarged buffer.
    EXPECT_EQ(layer.VectorRecordSize, 266240);
}

TEST(ElementStream, PolygonLinesTakeTheOffsetAndNeverMerge) {
    CNCVector layer(1, 0, 0, nullptr, 10, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(layer.InitVectorRecord());
    ASSERT_TRUE(layer.PolyVectorAddLineVector(0, 0, 0, 5));
    ASSERT_TRUE(layer.PolyVectorAddLineVector(0, 5, 0, 9));
    ASSERT_TRUE(layer.PolyVectorAddLineVector(0, 9, 0, 9));
    // The first two lines are vertical and joined, which AddVectorRecord would merge; here both
    // stay. The third has no length and is dropped.
    ASSERT_EQ(layer.VectorRecordItems, 2);
    const auto e = Read(layer.VectorRecord, layer.VectorRecordLen, 2);
    EXPECT_EQ(e[1].line.x1, 10);
    // The layer's offset (10, 20) is added on the way in: y 5 becomes 25 and 9 becomes 29.
    EXPECT_EQ(e[1].line.y1, 25);
    EXPECT_EQ(e[1].line.y2, 29);
    EXPECT_EQ(e[1].line.Length, 0);
}

TEST(ElementStream, ContourReversedTwiceIsTheOriginal) {
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(layer.InitVectorRecord());
    // The lines meet at a right angle, so they do not merge and the contour has three elements.
    const LINE_INFO_STRUCT l1 = Line(0, 0, 5, 0), l2 = Line(5, 0, 5, 5);
    const ARC_INFO_STRUCT a = ArcElement(5, 5, 0, 5);
    layer.AddVectorRecord(&l1);
    layer.AddVectorRecord(&l2);
    layer.AddVectorRecord(&a);
    ASSERT_TRUE(layer.StoreVectorRecord(0, true, 0, 3, false));
    ASSERT_EQ(layer.ArrayPolyVectorAll->count, 1);
    auto* c = static_cast<POLYLINE_VECTOR_STRUCT*>(layer.ArrayPolyVectorAll->GetDataPtr(0));
    EXPECT_EQ(c->Count, 3);
    EXPECT_EQ(c->StreamLength, 42 * 2 + 90);
    EXPECT_EQ(c->MaxX, 5);
    EXPECT_EQ(c->Mech.SourceIndex, 3);
    // Copied now because the reversal changes the contour in place.
    const std::vector<uint8_t> original(c->Stream, c->Stream + c->StreamLength);

    ASSERT_TRUE(ReversePolylineVector(c));
    const auto e = Read(c->Stream, c->StreamLength, c->Count);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].tag, kElementArc);
    EXPECT_EQ(e[0].arc.StartX, 0);
    EXPECT_EQ(e[0].arc.EndX, 5);
    // The angles swap along with the end points, and the new end gains a full turn to stay above
    // the start: 2.0 to about 6.78. The direction flips while Large stays.
    EXPECT_EQ(e[0].arc.StartAngle, 2.0);
    EXPECT_EQ(e[0].arc.EndAngle, 0.5 + 2 * std::numbers::pi);
    EXPECT_EQ(e[0].arc.Direction, 0);
    EXPECT_EQ(e[0].arc.Large, 1);
    EXPECT_EQ(e[2].line.x1, 5);
    EXPECT_EQ(e[2].line.x2, 0);
    // The order is now arc, second line, first line, so the last element begins after 90 + 42
    // bytes.
    EXPECT_EQ(c->LastElement, 90 + 42);

    // Two turns give the original elements; the arc's angles come back a
    // full turn on (the same arc).
    ASSERT_TRUE(ReversePolylineVector(c));
    ASSERT_EQ(c->StreamLength, static_cast<int32_t>(original.size()));
    const auto back = Read(c->Stream, c->StreamLength, c->Count);
    const auto orig = Read(original.data(), c->StreamLength, 3);
    EXPECT_EQ(std::memcmp(&back[0].line, &orig[0].line, sizeof(LINE_INFO_STRUCT)), 0);
    EXPECT_EQ(std::memcmp(&back[1].line, &orig[1].line, sizeof(LINE_INFO_STRUCT)), 0);
    EXPECT_EQ(back[2].arc.StartX, orig[2].arc.StartX);
    EXPECT_EQ(back[2].arc.EndY, orig[2].arc.EndY);
    EXPECT_EQ(back[2].arc.Direction, orig[2].arc.Direction);
    // The second reversal starts from the raised 0.5 + 2 pi and lifts 2.0 by a turn as well, so
    // both angles end up shifted equally. The additions round, hence the tolerance.
    EXPECT_NEAR(back[2].arc.StartAngle, orig[2].arc.StartAngle + 2 * std::numbers::pi, 1e-12);
    EXPECT_NEAR(back[2].arc.EndAngle, orig[2].arc.EndAngle + 2 * std::numbers::pi, 1e-12);
    EXPECT_EQ(back[2].arc.Large, orig[2].arc.Large);
    EXPECT_EQ(back[2].arc.Radius, orig[2].arc.Radius);
}

} // namespace
