// Raster contour tracing, traced contours to line elements, and the raster
// step of a layer.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/GeometryAlloc.h"
#include "geometry/Polyline.h"
#include "geometry/RasterTrace.h"
#include "gerber/BitmapDraw.h"
#include "settings/SettingsGlobals.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/PassShapes.h"

namespace tracing_test {

namespace {

using namespace meridal::test;

// A pixel is one bit here, and a set bit means copper. QImage leaves the memory of a new picture
// uninitialised, so without the fill the tests would trace whatever bits were there.
QImage Picture(int w, int h) {
    QImage img(w, h, QImage::Format_Mono);
    img.fill(0);
    return img;
}

// Both corners are inclusive, so a call with the same corner twice sets one pixel. Nothing is
// clipped: callers must keep the rectangle inside the picture. Format_Mono puts the leftmost pixel
// in the highest bit, so x = 10 goes to byte 1 under the mask 0x80 >> 2 = 0x20.
void Copper(QImage& img, int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            img.scanLine(y)[x >> 3] |= static_cast<uchar>(0x80u >> (x & 7));
}

// The one place the tests make a layer from a picture.
std::unique_ptr<CNCVector> PictureLayer(const QImage& img, int kind = 2) {
    return std::make_unique<CNCVector>(kind, 0, 0, &img, 0, 0, nullptr, "picture.gbr", nullptr,
                                       nullptr);
}

// Copies the records but not their point arrays: Points in each copy still refers to the memory of
// the layer's list. Use the result only while the layer lives and the list is unchanged. A layer
// without a list gives an empty vector.
std::vector<POLYLINE_STRUCT> Traced(const CNCVector& v) {
    std::vector<POLYLINE_STRUCT> out;
    for (int32_t i = 0; v.ArrayPolyAll && i < v.ArrayPolyAll->count; ++i)
        out.push_back(*static_cast<POLYLINE_STRUCT*>(v.ArrayPolyAll->GetDataPtr(i)));
    return out;
}

// Points is a flat array of x, y, x, y, while Count counts pairs, so a contour of 13 points holds
// 26 integers.
std::vector<std::pair<int, int>> PointsOf(const POLYLINE_STRUCT& c) {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < c.Count; ++i)
        out.emplace_back(c.Points[2 * i], c.Points[2 * i + 1]);
    return out;
}

// Reads the layer's own bitmap, not the QImage it was made from, so it shows what a pass removed
// or carved. For x = 10 it takes byte 1 and shifts by 5, which matches the mask used when drawing.
// The row offset is computed in 64 bits, and the coordinates are not checked.
bool CopperAt(const CNCVector& v, int x, int y) {
    return (v.BitMapBits[static_cast<int64_t>(y) * v.BytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
}

// Stores an open or closed chain in the layer's traced list under key.
void AddTraced(CNCVector& v, uint64_t key, const std::vector<std::pair<int, int>>& pts,
               bool closed) {
    POLYLINE_STRUCT c;
    // Zeroes the fields that are not set below, so the stored record holds no stack garbage.
    std::memset(&c, 0, sizeof c);
    c.Count = static_cast<int32_t>(pts.size());
    // Eight bytes hold the two 32-bit coordinates of a point, with 16 bytes to spare: two points
    // ask for 32 bytes. The block is not freed here, because the record put in the list carries
    // its pointer on.
    c.Points = static_cast<int32_t*>(__farmalloc(static_cast<uint32_t>(pts.size() * 8 + 16)));
    // The box starts inside out, beyond the coordinates used in these tests, so the first point
    // sets all four bounds.
    c.MinX = c.MinY = 1 << 30;
    c.MaxX = c.MaxY = -(1 << 30);
    for (size_t i = 0; i < pts.size(); ++i) {
        c.Points[2 * i] = pts[i].first;
        c.Points[2 * i + 1] = pts[i].second;
        c.MinX = std::min(c.MinX, pts[i].first);
        c.MaxX = std::max(c.MaxX, pts[i].first);
        c.MinY = std::min(c.MinY, pts[i].second);
        c.MaxY = std::max(c.MaxY, pts[i].second);
    }
    c.Closed = closed ? 1 : 0;
    c.Orientation = 1;
    v.ArrayPolyAll->Insert(key, &c);
}

TEST(Tracing, SpeckInsideIsRemoved) {
    QImage img = Picture(32, 32);
    Copper(img, 10, 10, 10, 10);
    auto v = PictureLayer(img);
    // The pass succeeds although it finds nothing to trace: the lone pixel is wiped from the
    // layer's bitmap and the list stays empty.
    ASSERT_TRUE(v->ProcessContours(0));
    EXPECT_FALSE(CopperAt(*v, 10, 10));
    EXPECT_EQ(v->ArrayPolyAll->count, 0);
}

TEST(Tracing, ThreeByThreeSquareGivesTheThirteenPointContourAndSevenLines) {
    QImage img = Picture(40, 30);
    Copper(img, 20, 10, 22, 12);
    auto v = PictureLayer(img);
    ASSERT_TRUE(v->ProcessContours(0));
    const auto traced = Traced(*v);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].Closed, 1);
    EXPECT_EQ(traced[0].Orientation, 1);
    // The trace runs on the blank pixels around the copper, so a block over 20..22 by 10..12 gives
    // a ring over 19..23 by 9..13. A full ring of that size has 16 pixels; the corners (23, 9),
    // (23, 13) and (19, 13) are cut diagonally, which leaves 13. Only the start corner (19, 9)
    // remains. With rows growing downward the order is clockwise, stored as orientation 1.
    const std::vector<std::pair<int, int>> want{{19, 9},  {20, 9},  {21, 9},  {22, 9},  {23, 10},
                                                {23, 11}, {23, 12}, {22, 13}, {21, 13}, {20, 13},
                                                {19, 12}, {19, 11}, {19, 10}};
    EXPECT_EQ(PointsOf(traced[0]), want);
    // The list key is made from the contour's first point.
    EXPECT_EQ(v->ArrayPolyAll->GetKey2(0), meridal::PackPointKey(19, 9));

    v->Contours2Vectors(0);
    const auto contours = Contours(v->ArrayPolyVectorAll);
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours[0].Closed, 1);
    EXPECT_EQ(contours[0].Mech.Visible, 1);
    const auto e = Elements(contours[0]);
    // Each row is x1, y1, x2, y2 and Length, where Length counts pixels with both ends included:
    // rows 9 to 12 make 4. The lines run against the order of the traced points and share their
    // joints. The lengths add up to 19, and less the six shared joints that is the 13 traced
    // points. The last line stops at (20, 9) and does not return to (19, 9).
    const double lines[7][5] = {{19, 9, 19, 12, 4},  {19, 12, 20, 13, 2}, {20, 13, 22, 13, 3},
                                {22, 13, 23, 12, 2}, {23, 12, 23, 10, 3}, {23, 10, 22, 9, 2},
                                {22, 9, 20, 9, 3}};
    ASSERT_EQ(e.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(e[i].tag, kElementLine);
        EXPECT_EQ(e[i].line.x1, lines[i][0]) << i;
        EXPECT_EQ(e[i].line.y1, lines[i][1]) << i;
        EXPECT_EQ(e[i].line.x2, lines[i][2]) << i;
        EXPECT_EQ(e[i].line.y2, lines[i][3]) << i;
        EXPECT_EQ(e[i].line.Length, lines[i][4]) << i;
    }
    // A second conversion leaves the list alone.
    Tarray* before = v->ArrayPolyVectorAll;
    v->Contours2Vectors(0);
    EXPECT_EQ(v->ArrayPolyVectorAll, before);
    EXPECT_EQ(v->ArrayPolyVectorAll->count, 1);
}

// Copper on the top edge: the traces end on row 0 and none runs along it.
// Copper on all four edges is traced without reading outside the picture.
TEST(Tracing, EdgesEndTraces) {
    QImage img = Picture(40, 30);
    Copper(img, 10, 0, 20, 5);
    auto v = PictureLayer(img);
    ASSERT_TRUE(v->ProcessContours(0));
    const auto traced = Traced(*v);
    ASSERT_FALSE(traced.empty());
    // The outline may come as one trace or several, and either end may be stored first, so the two
    // expected ends are gathered over all contours.
    bool leftEnd = false, rightEnd = false;
    for (const auto& c : traced) {
        const auto pts = PointsOf(c);
        // The first and last points are left out because they may lie on row 0. Writing the bound
        // as i + 1 < size avoids subtracting from an unsigned size, which would wrap for an empty
        // contour.
        for (size_t i = 1; i + 1 < pts.size(); ++i)
            EXPECT_GT(pts[i].second, 0) << "nothing is traced along row 0";
        for (const auto& end : {pts.front(), pts.back()}) {
            leftEnd |= end == std::make_pair(9, 0);
            rightEnd |= end == std::make_pair(21, 0);
        }
    }
    EXPECT_TRUE(leftEnd);
    EXPECT_TRUE(rightEnd);

    // A width of 40 fills five whole bytes, while 33 leaves a single pixel in the last one, so the
    // right edge is tried both on and inside a byte boundary.
    for (auto [w, h] : {std::pair{40, 30}, std::pair{33, 17}}) {
        QImage edges = Picture(w, h);
        // The blocks touch the left, top, right and bottom edges in turn, and the last is the
        // single bottom right corner pixel. An outline one pixel outside the copper would leave
        // the picture at each of them.
        Copper(edges, 0, 6, 2, 8);
        Copper(edges, 10, 0, 12, 2);
        Copper(edges, w - 3, 8, w - 1, 10);
        Copper(edges, 14, h - 3, 16, h - 1);
        Copper(edges, w - 1, h - 1, w - 1, h - 1);
        auto e = PictureLayer(edges);
        EXPECT_TRUE(e->ProcessContours(0));
        for (const auto& c : Traced(*e))
            for (const auto& [x, y] : PointsOf(c)) {
                EXPECT_GE(x, 0);
                EXPECT_GE(y, 0);
                EXPECT_LT(x, w);
                EXPECT_LT(y, h);
            }
    }
}

// Two open traces from one start pixel: the clockwise one stored first, the
// counter-clockwise one joins it through the start pixel.
TEST(Tracing, OpenTracesFromOneStartJoin) {
    TestLayer t({});
    CNCVector& v = *t.layer;
    ASSERT_TRUE(v.InitPointBuffer());
    // Puts the points and the direction where the tracer would leave them, then has AddContour
    // store them. This tests joining without a picture. The buffer must have been set up by
    // InitPointBuffer before the first write.
    auto chain = [&](std::vector<std::pair<int, int>> pts, uint8_t direction) {
        for (size_t i = 0; i < pts.size(); ++i) {
            v.PointBuffer[2 * i] = pts[i].first;
            v.PointBuffer[2 * i + 1] = pts[i].second;
        }
        v.PointCount = static_cast<int64_t>(pts.size());
        v.TraceDirection = direction;
        return v.AddContour(v.ArrayPolyAll);
    };
    v.LastContourKey = 0;
    ASSERT_TRUE(chain({{10, 10}, {11, 10}, {12, 10}}, 1));
    ASSERT_TRUE(chain({{10, 10}, {10, 11}, {10, 12}}, 0));
    const auto traced = Traced(v);
    ASSERT_EQ(traced.size(), 1u);
    // The counter-clockwise trace is turned round and put in front, and the start pixel they share
    // is kept once: 3 + 3 - 1 = 5 points. The result keeps orientation 1 and stays open.
    const std::vector<std::pair<int, int>> want{{10, 12}, {10, 11}, {10, 10}, {11, 10}, {12, 10}};
    EXPECT_EQ(PointsOf(traced[0]), want);
    EXPECT_EQ(traced[0].Closed, 0);
    EXPECT_EQ(traced[0].Orientation, 1);
    // The box has to cover both parts: the first trace lies wholly on row 10, so the 12 can only
    // come from the second.
    EXPECT_EQ(traced[0].MinY, 10);
    EXPECT_EQ(traced[0].MaxY, 12);
    // An open chain sharing nothing is stored apart.
    ASSERT_TRUE(chain({{30, 30}, {31, 30}, {32, 30}}, 0));
    EXPECT_EQ(v.ArrayPolyAll->count, 2);
}

// A picture too small to hold an outline is a success with no contours, while a null picture or a
// layer without one makes the pass fail.
TEST(Tracing, TinyAndMissingPictures) {
    QImage one = Picture(1, 1);
    Copper(one, 0, 0, 0, 0);
    auto v = PictureLayer(one);
    EXPECT_TRUE(v->ProcessContours(0));
    EXPECT_EQ(v->ArrayPolyAll->count, 0);
    QImage none;
    auto w = PictureLayer(none);
    EXPECT_FALSE(w->ProcessContours(0));
    TestLayer noPicture({});
    EXPECT_FALSE(noPicture.layer->ProcessContours(0));
}

// A serpentine of copper whose outline is longer than the first point buffer.
TEST(Tracing, LongChainsGrowTheBuffer) {
    const int w = 600, h = 600;
    QImage img = Picture(w, h);
    // Rows of copper lie three apart, with two blank rows between them, from y = 3 to y = 594.
    // Even rows are joined to the next at the right end (x = 596), odd ones at the left (x = 3),
    // which makes one connected piece. The last row gets no joint because 597 is past the limit.
    for (int y = 3, k = 0; y < h - 4; y += 3, ++k) {
        Copper(img, 3, y, w - 4, y);
        if (y + 3 < h - 4) {
            const int x = k % 2 == 0 ? w - 4 : 3;
            Copper(img, x, y, x, y + 3);
        }
    }
    auto v = PictureLayer(img);
    const int32_t firstSize = v->PointBufferSize;
    ASSERT_TRUE(v->ProcessContours(0));
    EXPECT_EQ(v->OutOfMemory, 0);
    int32_t longest = 0;
    for (const auto& c : Traced(*v))
        longest = std::max(longest, c.Count);
    // Buffer sizes are in bytes and a point takes eight, so this proves that the longest contour
    // could not have fitted in the first buffer. Without it the test could pass on a picture that
    // needs no growth.
    EXPECT_GT(longest * 8, firstSize);
    EXPECT_GT(v->PointBufferSize, firstSize);
}

// Random copper (blobs, thin lines, lone pixels, copper at the picture's
// edges) on pictures of widths that end inside a byte or on one: every
// contour, point by point, as the tracer first gave it. The figures are a
// digest of the contours sorted by their points, so a change in any traced
// point, in a contour's direction or in which contours close shows here.
TEST(Tracing, RandomPicturesGiveTheContoursTheyAlwaysGave) {
    struct Case {
        int width, height;
        uint32_t seed;
        int contours;
        long long points;
        uint64_t digest;
    };
    const Case cases[] = {
        {61, 47, 1, 14, 179, 4877197374613558798ull},
        {64, 64, 2, 18, 289, 627862336576129595ull},
        {97, 53, 3, 20, 395, 14203204845113291909ull},
        {130, 90, 4, 51, 826, 11645762914299058973ull},
        {33, 120, 5, 17, 289, 2916934743915762881ull},
        {200, 160, 6, 118, 2273, 11883288263409185751ull},
    };
    for (const Case& k : cases) {
        // The generator is written out here so that a seed gives the same picture with every
        // standard library. Any change to it, or to the number or order of the draws below,
        // changes the pictures and makes the pinned figures useless.
        uint32_t state = k.seed * 2654435761u + 12345u;
        auto next = [&](int n) {
            state = state * 1664525u + 1013904223u;
            // The lowest eight bits are dropped because the low bits of such a generator repeat
            // after short periods. The result lies in 0..n - 1.
            return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
        };
        QImage img = Picture(k.width, k.height);
        for (int blob = 0; blob < k.width * k.height / 120; ++blob) {
            // Separate declarators are evaluated from left to right, so x is drawn before y with
            // every compiler, unlike the arguments of a call.
            const int x = next(k.width), y = next(k.height);
            switch (next(4)) {
            case 0: { // a block, possibly cut by the edge
                // Drawn one by one: the order of a call's arguments is the
                // compiler's choice, and the figures were pinned with the
                // height drawn before the width.
                const int tall = next(9);
                const int wide = next(9);
                // The draws of 0 to 8 are added to an inclusive corner, so a block is 1 to 9
                // pixels each way. The clipping is needed because Copper checks nothing.
                Copper(img, x, y, std::min(k.width - 1, x + wide),
                       std::min(k.height - 1, y + tall));
                break;
            }
            case 1: // a disc
                // The limit of 12 on the squared distance keeps (3, 1) with 10 and drops (3, 2)
                // with 13. Offsets of 4 never pass, since 16 is already too large. The bounds are
                // tested per pixel because a disc may hang over an edge.
                for (int dy = -4; dy <= 4; ++dy)
                    for (int dx = -4; dx <= 4; ++dx)
                        if (dx * dx + dy * dy <= 12 && x + dx >= 0 && x + dx < k.width &&
                            y + dy >= 0 && y + dy < k.height)
                            Copper(img, x + dx, y + dy, x + dx, y + dy);
                break;
            case 2: // a thin diagonal
                for (int i = 0; i < 12 && x + i < k.width && y + i < k.height; ++i)
                    Copper(img, x + i, y + i, x + i, y + i);
                break;
            default: // a lone pixel
                Copper(img, x, y, x, y);
                break;
            }
        }
        auto v = PictureLayer(img);
        ASSERT_TRUE(v->ProcessContours(0)) << k.seed;
        std::vector<std::vector<int32_t>> all;
        for (const auto& c : Traced(*v)) {
            // Three header values come before the coordinates, so the sort goes by orientation,
            // closed flag and count first and by the points after that. The digest then does not
            // depend on the order in which the layer stored its contours.
            std::vector<int32_t> one{c.Orientation, c.Closed, c.Count};
            one.insert(one.end(), c.Points, c.Points + 2 * c.Count);
            all.push_back(std::move(one));
        }
        std::sort(all.begin(), all.end());
        uint64_t digest = 1469598103934665603ull;
        long long points = 0;
        for (const auto& one : all) {
            points += one[2];
            for (int32_t x : one) {
                // The cast to 32 unsigned bits stops a negative value from spreading its sign over
                // the upper half of the digest. Multiplying after each value makes the result
                // depend on the order of the values too.
                digest ^= static_cast<uint32_t>(x);
                digest *= 1099511628211ull;
            }
        }
        EXPECT_EQ(static_cast<int>(all.size()), k.contours) << k.seed;
        EXPECT_EQ(points, k.points) << k.seed;
        EXPECT_EQ(digest, k.digest) << k.seed;
    }
}

TEST(Tracing, AllocationFailuresFailThePass) {
    // A skip of 0 fails the first allocation of the pass, and a skip of 1 lets one through and
    // fails the next.
    for (int skip : {0, 1}) {
        QImage img = Picture(40, 30);
        Copper(img, 20, 10, 22, 12);
        Copper(img, 5, 20, 7, 22);
        auto v = PictureLayer(img);
        // Armed only after the layer exists, so the failure strikes the pass and not the
        // construction.
        meridal::FailGeometryAllocations(skip, 1);
        EXPECT_FALSE(v->ProcessContours(0)) << "skip " << skip;
        // The failure setting outlives the call, so it is switched off at once; otherwise it could
        // reach later allocations, in this test or another.
        meridal::FailGeometryAllocations(0, 0);
        EXPECT_EQ(v->OutOfMemory, 1);
    }
    // The point buffer that cannot grow ends the chain where it is.
    const int w = 600, h = 600;
    QImage img = Picture(w, h);
    for (int y = 3, k = 0; y < h - 4; y += 3, ++k) {
        Copper(img, 3, y, w - 4, y);
        const int x = k % 2 == 0 ? w - 4 : 3;
        if (y + 3 < h - 4)
            Copper(img, x, y, x, y + 3);
    }
    auto v = PictureLayer(img);
    meridal::FailGeometryAllocations(0, 1000);
    EXPECT_FALSE(v->ProcessContours(0));
    meridal::FailGeometryAllocations(0, 0);
    EXPECT_EQ(v->OutOfMemory, 1);
}

TEST(Tracing, KeysOfTakenFirstPointsComeFromTheSharedCounter) {
    TestLayer t({});
    CNCVector& v = *t.layer;
    // Occupies the key that the next chain, which also starts at (5, 5), would get from its first
    // point.
    AddTraced(v, meridal::PackPointKey(5, 5), {{5, 5}, {6, 5}}, false);
    v.InitPointBuffer();
    v.PointBuffer[0] = 5, v.PointBuffer[1] = 5, v.PointBuffer[2] = 5, v.PointBuffer[3] = 6;
    v.PointCount = 2;
    v.TraceDirection = 1;
    v.LastContourKey = 0;
    // Read before the call, because AddContour is expected to hand out exactly this value as the
    // new key.
    const uint64_t next = key2_unique.load();
    ASSERT_TRUE(v.AddContour(v.ArrayPolyAll));
    EXPECT_EQ(v.LastContourKey, next);
    EXPECT_GE(next, 0x4000400040004000ull);
    // This layer's buffer was never filled, so the answer is false even though the list passed in
    // belongs to another layer and is usable.
    TestLayer empty({});
    EXPECT_FALSE(empty.layer->AddContour(v.ArrayPolyAll)) << "an empty buffer answers false";
}

TEST(TracedToLines, RunsAndTheLineCache) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> points; // as stored (walked backwards)
        bool closed;
        std::vector<std::array<double, 5>> lines;
    };
    // Lets a case be written in the order the conversion walks it, since stored points are read
    // from last to first.
    auto reversed = [](std::vector<std::pair<int, int>> p) {
        std::reverse(p.begin(), p.end());
        return p;
    };
    std::vector<std::pair<int, int>> ten;
    for (int x = 0; x < 10; ++x)
        ten.emplace_back(x, 5);
    // Expected lengths are the larger coordinate difference plus one. In the absorbed case the
    // step to (2, 1) comes after a run of three points, so one line goes from (0, 0) to (2, 1)
    // with length 3, though four points were stored. After a run of four the line ends at (3, 0)
    // with length 4, and a second one of length 2 starts from that same point.
    const Case cases[] = {
        {"ten pixels", ten, false, {{9, 5, 0, 5, 10}}},
        {"two points", {{3, 3}, {4, 3}}, false, {{4, 3, 3, 3, 2}}},
        {"step after three points is absorbed",
         reversed({{0, 0}, {1, 0}, {2, 0}, {2, 1}}),
         false,
         {{0, 0, 2, 1, 3}}},
        {"step after four points is not",
         reversed({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}),
         false,
         {{0, 0, 3, 0, 4}, {3, 0, 3, 1, 2}}},
    };
    for (const Case& c : cases) {
        TestLayer t({});
        AddTraced(*t.layer, 1, c.points, c.closed);
        t.layer->Contours2Vectors(0);
        const auto contours = Contours(t.layer->ArrayPolyVectorAll);
        ASSERT_EQ(contours.size(), 1u) << c.name;
        const auto e = Elements(contours[0]);
        ASSERT_EQ(e.size(), c.lines.size()) << c.name;
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_EQ(e[i].line.x1, c.lines[i][0]) << c.name << ' ' << i;
            EXPECT_EQ(e[i].line.y1, c.lines[i][1]) << c.name << ' ' << i;
            EXPECT_EQ(e[i].line.x2, c.lines[i][2]) << c.name << ' ' << i;
            EXPECT_EQ(e[i].line.y2, c.lines[i][3]) << c.name << ' ' << i;
            EXPECT_EQ(e[i].line.Length, c.lines[i][4]) << c.name << ' ' << i;
        }
    }
}

TEST(RasterStep, RunsOnceAndNeverOnAPictureOnlyLayer) {
    QImage img = Picture(40, 30);
    Copper(img, 20, 10, 22, 12);
    auto base = PictureLayer(img, 0);
    // Starts at a value other than 100, so the 100 checked further down must have been written by
    // Process.
    unsigned char byte = 7;
    EXPECT_TRUE(base->Process(nullptr, &byte));
    // For kind 0 the step reports success and marks the layer processed, yet traces nothing. The
    // same picture with kind 1 gives one contour.
    EXPECT_EQ(base->ArrayPolyAll->count, 0);
    EXPECT_EQ(base->Processed, 1);

    auto pass = PictureLayer(img, 1);
    EXPECT_TRUE(pass->Process(nullptr, &byte));
    EXPECT_EQ(byte, 100);
    EXPECT_EQ(pass->ArrayPolyAll->count, 1);
    ASSERT_NE(pass->ArrayArc, nullptr);
    ASSERT_NE(pass->ArrayLine, nullptr);
    // Emptying the list makes a repeated run visible: if the second call traced again, the contour
    // would be back.
    pass->ClearArrayPolyAll();
    EXPECT_TRUE(pass->Process(nullptr, &byte));
    EXPECT_EQ(pass->ArrayPolyAll->count, 0) << "the second call does nothing";
}

// The other layer's contour point at (30, 30) is carved out with a pen of
// the insulation width less 3 (2 below 5 pixels).
TEST(RasterStep, CarvingPenFollowsTheInsulationWidth) {
    for (auto [width, pen] : {std::pair{4.0, 2}, std::pair{8.0, 5}}) {
        QImage img = Picture(64, 64);
        // The whole picture is copper, so each blank pixel counted later was cleared by the pass.
        Copper(img, 0, 0, 63, 63);
        auto v = PictureLayer(img, 1);
        v->DIS.ToolWidth = width;
        TestLayer other({});
        AddTraced(*other.layer, 1, {{30, 30}}, false);
        ASSERT_TRUE(v->Process(other.layer.get(), nullptr));
        int64_t cleared = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                cleared += !CopperAt(*v, x, y);

        // Draws the same pen once on an empty bitmap to learn how many pixels it covers. A row of
        // 64 pixels takes 8 bytes, so the bitmap has 512. Only the number of pixels is compared,
        // not their places.
        std::vector<uint8_t> blank(64 * 8, 0);
        TBitmapDraw reference(blank.data(), 64, 64, 8, 64 * 8);
        ASSERT_TRUE(reference.SetPen(pen));
        reference.SetPixel_Flash_Fast(30, 30);
        int64_t stamped = 0;
        for (uint8_t b : blank)
            stamped += std::popcount(static_cast<unsigned>(b));
        EXPECT_EQ(cleared, stamped) << "width " << width;
        // Guards against a match of zero with zero, which would pass although nothing was carved.
        EXPECT_GT(stamped, 0);
    }
}

TEST(RasterStep, RotationAngles) {
    TestLayer t({});
    CNCVector& v = *t.layer;
    v.OffsetX = 10, v.OffsetY = 20;
    // The negative quarter turn is stored as its positive equal, three quarters of a turn. The
    // centre is kept relative to the layer's offset, 110 - 10 = 100, while the Abs field keeps the
    // 220 that was passed.
    EXPECT_TRUE(v.RotateTest(-std::numbers::pi / 2, 110, 220, nullptr, 0, 0));
    EXPECT_NEAR(v.RotAngle, 3 * std::numbers::pi / 2, 1e-9);
    EXPECT_EQ(v.Rotated, 1);
    EXPECT_EQ(v.RotCenterX, 100);
    EXPECT_EQ(v.RotCenterAbsY, 220);
    // A zero angle puts the layer back to unrotated, with cosine 1 and sine 0.
    EXPECT_TRUE(v.Rotate(0, 0, 0));
    EXPECT_EQ(v.Rotated, 0);
    EXPECT_EQ(v.RotCos, 1);
    EXPECT_EQ(v.RotSin, 0);
}

TEST(RasterStep, ToolDiameterTexts) {
    char buffer[64];
    EXPECT_STREQ(CNCVector::GetToolDiameterString(buffer, sizeof buffer, 8), "8.00");
    // A very small diameter reads as zero here, not as 0.05.
    EXPECT_STREQ(CNCVector::GetToolDiameterString(buffer, sizeof buffer, 0.05), "0.00");
    ModeUnits = 1;
    // The diameter is in thousandths of an inch: 8 x 0.0254 = 0.2032, shown with three decimals
    // and the unit.
    EXPECT_STREQ(CNCVector::GetToolDiameterString(buffer, sizeof buffer, 8), "0.203 mm");
    // ModeUnits is a global, so it is set back for the calls and tests that follow.
    ModeUnits = 0;
    char small[4];
    // Four bytes hold three characters and the terminator, so a text that is too long is cut and
    // still ends properly.
    EXPECT_STREQ(CNCVector::GetToolDiameterString(small, sizeof small, 1234), "123");
}

} // namespace

} // namespace tracing_test
