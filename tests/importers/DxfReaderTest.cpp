// Reading DXF drawings into contours: entities, polylines and bulges,
// ellipses, header units, blocks with the full insert transform, splines,
// and the joining of contours into cutter paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>

#include "importers/DxfSpline.h"
#include "tests/importers/DxfFixture.h"

namespace dxf_reader_test {

namespace {

using namespace dxftest;

constexpr double kPi = 3.14159265358979323846;

int Kinds(const DXF_ARRAY_ITEM& c, uint32_t kind) {
    return static_cast<int>(std::count_if(c.elements.begin(), c.elements.end(),
                                          [&](const DxfElement& e) { return e.kind == kind; }));
}

TEST(DxfReader, LinesArePenMovesAndMeetOnlyByJoining) {
    // Head to tail: each line is stored from its second point to its first,
    // so the two never continue each other while reading.
    auto d = Read(Drawing({"A"}, Line("A", 0, 0, 1, 0) + Line("A", 1, 0, 1, 1)), false);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Contours().size(), 2u);
    const auto& c0 = d->Contours()[0].elements;
    EXPECT_EQ(c0[0].x, 1);
    EXPECT_EQ(c0[1].x, 0);
    // A line starting exactly where the pen is continues; one ulp away does not.
    auto same = Read(Drawing({"A"}, Line("A", 1, 0, 0, 0) + Line("A", 2, 0, 1, 0)), false);
    EXPECT_EQ(same->Contours().size(), 1u);
    auto ulp = Read(Drawing({"A"}, Line("A", 1, 0, 0, 0) +
                                       Line("A", 2, 0, std::nextafter(1.0, 2.0), 0)),
                    false);
    EXPECT_EQ(ulp->Contours().size(), 2u);
}

TEST(DxfReader, CirclesCountInBothTablesAndLayersKeepCase) {
    auto d = Read(Drawing({"Holes", "holes"}, Line("Holes", 0, 0, 5, 0) +
                                                  Circle("Holes", 1, 1, 0.5) +
                                                  Circle("holes", 2, 1, 0.5) +
                                                  Circle("nolayer", 3, 1, 0.5)));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Contours().size(), 4u);
    ASSERT_EQ(d->RadiusTable().size(), 1u);
    EXPECT_EQ(d->RadiusTable().begin()->second.count, 3);
    EXPECT_EQ(d->RadiusTable().begin()->first, 500000u);
    // Two layers differing in case are two; a layer the table lacks exists
    // once an entity names it, after the table's own.
    EXPECT_EQ(d->LayerCircleTable().size(), 3u);
    EXPECT_EQ(d->GetLayerItems("Holes"), 3); // two vertices of the line, one circle
    EXPECT_EQ(d->GetLayerItems("holes"), 1);
    EXPECT_EQ(d->GetLayerItems("nolayer"), 1);
    EXPECT_EQ(d->FindLayer("nolayer"), 3);
    EXPECT_EQ(d->Contours()[3].elements[0].layer, 3u);
}

// The shared reader cases, each as the file means it.
TEST(DxfReader, ReaderCasesReadAsTheirFilesMeanThem) {
    const std::string base = std::string(TEST_DATA_DIR) + "/reader-cases/";
    {
        // No layer table at all: the square's layer CUT exists and its
        // square closes on it.
        std::unique_ptr<DXF_CClass> d;
        ASSERT_TRUE(ReadDXF((base + "dxf-no-layer-table.dxf").c_str(), d));
        d->ProcessContours();
        ASSERT_EQ(d->FindLayer("CUT"), 1);
        EXPECT_EQ(d->GetLayerItems("CUT"), 8); // two vertices per line
        ASSERT_EQ(d->Contours().size(), 1u);
        EXPECT_EQ(d->Contours()[0].closed, 1);
        EXPECT_NEAR(d->maxX - d->minX, 2, 1e-12);
        EXPECT_NEAR(d->maxY - d->minY, 1, 1e-12);
    }
    {
        // Extrusion (0,0,-1): the arc about (1,0) lies about (-1,0) in the world.
        std::unique_ptr<DXF_CClass> d;
        ASSERT_TRUE(ReadDXF((base + "dxf-arc-extrusion-negative-z.dxf").c_str(), d));
        d->ProcessContours();
        EXPECT_NEAR(d->minX, -1.5, 1e-12);
        EXPECT_NEAR(d->maxX, -0.5, 1e-12);
        EXPECT_NEAR(d->minY, 0, 1e-12);
        EXPECT_NEAR(d->maxY, 0.5, 1e-12);
    }
    {
        // The polyline's head says CUT, its vertices OTHER: all of it is CUT,
        // the closing segment too.
        std::unique_ptr<DXF_CClass> d;
        ASSERT_TRUE(ReadDXF((base + "dxf-polyline-head-layer.dxf").c_str(), d));
        d->ProcessContours();
        ASSERT_EQ(d->Contours().size(), 1u);
        EXPECT_EQ(d->Contours()[0].closed, 1);
        const int64_t cut = d->FindLayer("CUT");
        for (const DxfElement& e : d->Contours()[0].elements)
            EXPECT_EQ(e.layer, static_cast<uint32_t>(cut));
        EXPECT_EQ(d->GetLayerItems("CUT"), 5);
        EXPECT_EQ(d->GetLayerItems("OTHER"), 0);
    }
}

// A layer table that comes after the entities names layers they made
// already: no second layer of that name.
TEST(DxfReader, TableAfterTheEntitiesKeepsTheirLayers) {
    const std::string text = G(0, "SECTION") + G(2, "ENTITIES") + Line("CUT", 0, 0, 1, 0) +
                             G(0, "ENDSEC") + G(0, "SECTION") + G(2, "TABLES") + G(0, "TABLE") +
                             G(2, "LAYER") + Gi(70, 1) + G(0, "LAYER") + G(2, "CUT") + Gi(70, 0) +
                             G(0, "LAYER") + G(2, "DRILL") + Gi(70, 0) + G(0, "ENDTAB") +
                             G(0, "ENDSEC") + G(0, "EOF");
    auto d = Read(text);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Layers().size(), 2u);
    EXPECT_EQ(d->FindLayer("CUT"), 1);
    EXPECT_EQ(d->GetLayerItems("CUT"), 2);
    EXPECT_EQ(d->FindLayer("DRILL"), 2);
}

// Entities drawn in their own plane with extrusion (0,0,-1) are seen from
// below: X mirrors, arcs and bulges turn round, the entry stays where the
// file starts the entity. Entities in world coordinates are not touched.
TEST(DxfReader, ExtrusionDownZMirrorsPlanarEntities) {
    const std::string down = G(210, 0.0) + G(220, 0.0) + G(230, -1.0);
    {
        auto d = Read(Drawing({"A"}, Circle("A", 2, 1, 0.5) + down));
        ASSERT_TRUE(d);
        const DxfElement& c = d->Contours()[0].elements[0];
        EXPECT_EQ(c.kind, kDxfCircle);
        EXPECT_EQ(c.x, -2);
        EXPECT_EQ(c.y, 1);
    }
    {
        // Quarter arc about (1,0) from 0 to 90 degrees: in the world it is
        // entered at (-2,0) and runs clockwise to (-1,1).
        auto d = Read(Drawing({"A"}, Arc("A", 1, 0, 1, 0, 90) + down), false);
        const auto& c = d->Contours()[0].elements;
        ASSERT_EQ(c[1].kind, kDxfArc);
        EXPECT_EQ(c[1].direction, 0);
        double ex, ey, xx, xy;
        DxfArcEntry(c[1], ex, ey);
        DxfArcExit(c[1], xx, xy);
        EXPECT_NEAR(ex, -2, 1e-12);
        EXPECT_NEAR(ey, 0, 1e-12);
        EXPECT_NEAR(xx, -1, 1e-12);
        EXPECT_NEAR(xy, 1, 1e-12);
        EXPECT_NEAR(DxfArcSweep(c[1]), 90, 1e-9);
        EXPECT_EQ(c[1].large, 0);
    }
    {
        // Bulge 1 from (0,0) to (2,0) passes (1,-1); mirrored it runs from
        // (0,0) to (-2,0) through (-1,-1), clockwise.
        auto d = Read(Drawing({"A"}, LwPolyline("A", {{0, 0, 1}, {2, 0}}, false) + down));
        const auto& c = d->Contours()[0].elements;
        const auto arc =
            std::find_if(c.begin(), c.end(), [](const DxfElement& e) { return e.kind == kDxfArc; });
        ASSERT_NE(arc, c.end());
        EXPECT_NEAR(arc->x, -1, 1e-12);
        EXPECT_EQ(arc->direction, 0);
        EXPECT_NEAR(d->minX, -2, 1e-12);
        EXPECT_NEAR(d->maxX, 0, 1e-12);
        EXPECT_NEAR(d->minY, -1, 1e-12);
        EXPECT_NEAR(d->maxY, 0, 1e-12);
    }
    {
        // Old-style 2D polyline: the head carries the extrusion; a 3D
        // polyline (flag 8) holds world coordinates.
        auto poly = [&](int flags) {
            return G(0, "POLYLINE") + G(8, "A") + Gi(66, 1) + Gi(70, flags) + down +
                   G(0, "VERTEX") + G(8, "A") + G(10, 1.0) + G(20, 0.0) + G(30, 0.0) +
                   G(0, "VERTEX") + G(8, "A") + G(10, 3.0) + G(20, 1.0) + G(30, 0.0) +
                   G(0, "SEQEND") + G(8, "A");
        };
        auto flat = Read(Drawing({"A"}, poly(0)));
        EXPECT_NEAR(flat->minX, -3, 1e-12);
        EXPECT_NEAR(flat->maxX, -1, 1e-12);
        auto solid = Read(Drawing({"A"}, poly(8)));
        EXPECT_NEAR(solid->minX, 1, 1e-12);
        EXPECT_NEAR(solid->maxX, 3, 1e-12);
    }
    {
        // A half ellipse (parameters 0 to pi) above its major axis lies
        // below it when seen from below; its centre stays.
        auto d = Read(Drawing({"A"}, Ellipse("A", 5, 0, 2, 0, 0.5, 0, kPi) + down));
        EXPECT_NEAR(d->minY, -1, 1e-9);
        EXPECT_NEAR(d->maxY, 0, 1e-9);
        EXPECT_NEAR(d->minX, 3, 1e-9);
        EXPECT_NEAR(d->maxX, 7, 1e-9);
    }
    {
        // An insert seen from below places its block mirrored, insertion
        // point included; a line in world coordinates stays where it is.
        const std::string blk = Block("B", 0, 0, Line("A", 0, 0, 1, 0) + Arc("A", 0, 0, 1, 0, 90));
        auto d = Read(
            Drawing({"A"}, Insert("A", {"B", 10, 0}) + down + Line("A", 0, 5, 1, 5) + down, blk));
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->minX, -11, 1e-12);
        EXPECT_NEAR(d->maxX, 1, 1e-12);
        const DxfElement* arc = nullptr;
        for (const auto& c : d->Contours())
            for (const DxfElement& e : c.elements)
                if (e.kind == kDxfArc)
                    arc = &e;
        ASSERT_NE(arc, nullptr);
        EXPECT_EQ(arc->direction, 0);
        EXPECT_NEAR(arc->x, -10, 1e-12);
    }
}

TEST(DxfReader, PolylineBulgesBecomeArcs) {
    struct Case {
        const char* what;
        std::vector<V> pts;
        bool closed;
        int arcs, vertices;
    } cases[] = {
        {"closing bulge 0.5: arc then a zero-length vertex",
         {{0, 0}, {2, 0}, {2, 2, 0.5}}, true, 1, 5},
        {"closing bulge 0: a straight closing segment", {{0, 0}, {2, 0}, {2, 2}}, true, 0, 4},
        {"open, inner bulge", {{0, 0}, {2, 0, 1}, {4, 0}}, false, 1, 4},
    };
    for (const Case& c : cases) {
        auto d = Read(Drawing({"A"}, LwPolyline("A", c.pts, c.closed)));
        ASSERT_TRUE(d) << c.what;
        ASSERT_EQ(d->Contours().size(), 1u) << c.what;
        EXPECT_EQ(Kinds(d->Contours()[0], kDxfArc), c.arcs) << c.what;
        EXPECT_EQ(Kinds(d->Contours()[0], kDxfVertex), c.vertices) << c.what;
        EXPECT_EQ(d->Contours()[0].closed, c.closed ? 1 : 0) << c.what;
    }
    // Bulge 1 from (0,0) to (2,0): centre (1,0), counter-clockwise through
    // (1,-1); bulge -1 clockwise through (1,1).
    for (double b : {1.0, -1.0}) {
        auto d = Read(Drawing({"A"}, LwPolyline("A", {{0, 0, b}, {2, 0}}, false)));
        const DXF_ARRAY_ITEM& c = d->Contours()[0];
        const auto arc = std::find_if(c.elements.begin(), c.elements.end(),
                                      [](const DxfElement& e) { return e.kind == kDxfArc; });
        ASSERT_NE(arc, c.elements.end());
        EXPECT_NEAR(arc->x, 1, 1e-12);
        EXPECT_NEAR(arc->y, 0, 1e-12);
        EXPECT_NEAR(arc->radius, 1, 1e-12);
        EXPECT_EQ(arc->direction, b > 0 ? 1 : 0);
        double ex, ey;
        DxfArcEntry(*arc, ex, ey);
        EXPECT_NEAR(ex, 0, 1e-12);
        EXPECT_NEAR(ey, 0, 1e-12);
        EXPECT_NEAR(b > 0 ? d->minY : d->maxY, b > 0 ? -1 : 1, 1e-12);
    }
}

TEST(DxfReader, EllipsesAndHeaderUnits) {
    auto full = Read(Drawing({"A"}, Ellipse("A", 0, 0, 2, 0, 0.5, 0, 2 * kPi)), false);
    const auto& f = full->Contours()[0].elements;
    EXPECT_EQ(f.front().x, f.back().x);
    EXPECT_EQ(f.front().y, f.back().y);
    EXPECT_NEAR(f[f.size() - 2].x, 2, 1e-9); // the end parameter itself, then the repeat
    auto half = Read(Drawing({"A"}, Ellipse("A", 0, 0, 2, 0, 0.5, 0, kPi)), false);
    const auto& h = half->Contours()[0].elements;
    EXPECT_NEAR(h.back().x, -2, 1e-9);
    EXPECT_NE(h.front().x, h.back().x);
    // A sweep of many turns is drawn once.
    auto turns = Read(Drawing({"A"}, Ellipse("A", 0, 0, 2, 0, 0.5, 0, 1e6)), false);
    EXPECT_LE(turns->Contours()[0].elements.size(), 503u);

    const std::string body = Line("A", 0, 0, 1, 0);
    auto metric = Read(Drawing({"A"}, body, "", G(9, "$MEASUREMENT") + Gi(70, 1)));
    EXPECT_DOUBLE_EQ(metric->get_dxf_units_scale(), 0.03937007874015748);
    auto both = Read(Drawing({"A"}, body, "",
                             G(9, "$MEASUREMENT") + Gi(70, 0) + G(9, "$INSUNITS") + Gi(70, 4)));
    EXPECT_DOUBLE_EQ(both->get_dxf_units_scale(), 1 / 25.4);
    auto none = Read(Drawing({"A"}, body));
    EXPECT_DOUBLE_EQ(none->get_dxf_units_scale(), 1.0);
}

TEST(DxfReader, InsertsBakeTheFullTransform) {
    // A block with base point (1, 1) holding a line from (1,1) to (2,1) and a
    // circle of radius 0.5 at (1,1).
    const std::string blk = Block("Part", 1, 1, Line("A", 2, 1, 1, 1) + Circle("A", 1, 1, 0.5));
    {
        // Scale 2 and 30 degrees at (10, 5): the base point lands on the
        // insertion point, the line's far end 2 units away along 30 degrees.
        auto d = Read(Drawing({"A"}, Insert("A", {"part", 10, 5, 2, 2, 30}), blk), false);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Contours().size(), 2u);
        const auto& line = d->Contours()[0].elements;
        EXPECT_NEAR(line[1].x, 10 + 2 * std::cos(kPi / 6), 1e-12);
        EXPECT_NEAR(line[1].y, 5 + 2 * std::sin(kPi / 6), 1e-12);
        EXPECT_NEAR(line[0].x, 10, 1e-12);
        EXPECT_NEAR(line[0].y, 5, 1e-12);
        const auto& circle = d->Contours()[1].elements[0];
        EXPECT_NEAR(circle.radius, 1.0, 1e-12);
        // The scaled circle is a hole candidate under its new radius; the
        // block's own circle stays counted once.
        ASSERT_EQ(d->RadiusTable().size(), 2u);
        EXPECT_EQ(d->RadiusTable().at(500000).count, 1);
        EXPECT_EQ(d->RadiusTable().at(1000000).count, 1);
        EXPECT_EQ(d->GetLayerItems("A"), 3); // what was read, once
    }
    {
        // An unscaled 3 x 2 array at spacings 10 and 20: six copies, the
        // circles not counted again.
        auto d = Read(Drawing({"A"}, Insert("A", {"PART", 0, 0, 1, 1, 0, 3, 2, 10, 20}), blk),
                      false);
        ASSERT_EQ(d->Contours().size(), 12u);
        std::vector<std::pair<double, double>> centres;
        for (const auto& c : d->Contours())
            if (c.elements[0].kind == kDxfCircle)
                centres.emplace_back(c.elements[0].x, c.elements[0].y);
        std::sort(centres.begin(), centres.end());
        const std::vector<std::pair<double, double>> want = {{0, 0}, {0, 20}, {10, 0},
                                                             {10, 20}, {20, 0}, {20, 20}};
        EXPECT_EQ(centres, want);
        EXPECT_EQ(d->RadiusTable().at(500000).count, 1);
    }
    {
        // Undefined blocks are ignored; a block inserting itself is too.
        auto d = Read(Drawing({"A"}, Insert("A", {"Nowhere"}) + Insert("A", {"Self", 5, 5}),
                              Block("Self", 0, 0, Line("A", 0, 0, 1, 0) + Insert("A", {"SELF"}))),
                      false);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->Contours().size(), 1u);
    }
}

TEST(DxfReader, MirroredInsertFlipsArcs) {
    const std::string blk = Block("B", 0, 0, Arc("A", 0, 0, 1, 0, 90));
    auto d = Read(Drawing({"A"}, Insert("A", {"B", 0, 0, -1, 1}), blk));
    ASSERT_TRUE(d);
    const auto& c = d->Contours()[0].elements;
    ASSERT_EQ(c[1].kind, kDxfArc);
    EXPECT_EQ(c[1].direction, 0);
    double ex, ey, xx, xy;
    DxfArcEntry(c[1], ex, ey);
    DxfArcExit(c[1], xx, xy);
    EXPECT_NEAR(ex, -1, 1e-12); // (1,0) mirrored
    EXPECT_NEAR(ey, 0, 1e-12);
    EXPECT_NEAR(xx, 0, 1e-12);
    EXPECT_NEAR(xy, 1, 1e-12);
    EXPECT_NEAR(DxfArcSweep(c[1]), 90, 1e-9);
    EXPECT_NEAR(d->minX, -1, 1e-12);
    EXPECT_NEAR(d->maxY, 1, 1e-12);
    // Non-uniform scale flattens the arc into vertices on the ellipse.
    auto e = Read(Drawing({"A"}, Insert("A", {"B", 0, 0, 2, 1}), blk));
    EXPECT_EQ(Kinds(e->Contours()[0], kDxfArc), 0);
    EXPECT_NEAR(e->maxX, 2, 1e-9);
    EXPECT_NEAR(e->maxY, 1, 1e-9);
}

TEST(DxfReader, NestingBombIsRefused) {
    // Each level copies the one below 1000 times: 10^9 elements by level 3.
    std::string blocks = Block("L0", 0, 0, Line("A", 0, 0, 1, 0));
    for (int i = 1; i <= 3; ++i)
        blocks += Block("L" + std::to_string(i), 0, 0,
                        Insert("A", {"L" + std::to_string(i - 1), 0, 0, 1, 1, 0, 100, 10, 1, 1}));
    bool ok = true;
    auto d = Read(Drawing({"A"}, Insert("A", {"L3"}), blocks), false, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(d);
}

// Under a non-uniform scale every copied circle becomes hundreds of vertices:
// the limit counts those vertices before anything is copied, and the refusal
// says why, so that the user does not read only "unreadable".
TEST(DxfReader, CopiesAreCountedAsTheVerticesTheyBecome) {
    const std::string blk = Block("B", 0, 0, Circle("A", 0, 0, 1));
    struct Case {
        const char* what;
        Ins insert;
        bool read;
    } cases[] = {
        // 2,000,000 circles: within the element limit when each stayed one
        // element, 500 times beyond it once flattened.
        {"2000 x 1000 stretched", {"B", 0, 0, 1, 2, 0, 2000, 1000, 3, 5}, false},
        {"200 x 100 stretched", {"B", 0, 0, 1, 2, 0, 200, 100, 3, 5}, false},
        {"10 x 10 stretched", {"B", 0, 0, 1, 2, 0, 10, 10, 3, 5}, true},
        {"2000 x 1001 unscaled", {"B", 0, 0, 1, 1, 0, 2000, 1001, 3, 5}, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string f = dir.File("t.dxf");
        std::ofstream(f, std::ios::binary) << Drawing({"A"}, Insert("A", c.insert), blk);
        std::unique_ptr<DXF_CClass> d;
        std::string why = "unset";
        EXPECT_EQ(ReadDXF(f.c_str(), d, &why), c.read) << c.what;
        if (c.read) {
            ASSERT_TRUE(d) << c.what;
            EXPECT_TRUE(why.empty()) << c.what;
            // 100 ellipses of about 500 vertices each.
            EXPECT_GT(d->ElementCount(), 100 * 400) << c.what;
            EXPECT_LE(d->ElementCount(), 100 * 501) << c.what;
        } else {
            EXPECT_FALSE(d) << c.what;
            EXPECT_NE(why.find("block 'B'"), std::string::npos) << why;
            EXPECT_NE(why.find("more than the 2000000"), std::string::npos) << why;
        }
    }
}

TEST(DxfReader, RefusalsNameTheirReason) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"text", "0\nSECTION\nhello\nworld\n", "line 3: not a DXF group code"},
        // A NUL stops C string parsing: the line must not read as code 0 (or 2).
        {"nul code", std::string("0\nSECTION\n\0\nENTITIES\n0\nEOF\n", 27),
         "line 3: not a DXF group code"},
        {"code then nul", std::string("0\nSECTION\n2\0x\nENTITIES\n0\nEOF\n", 29),
         "line 3: not a DXF group code"},
        {"sign only", "0\nSECTION\n-\nENTITIES\n0\nEOF\n", "line 3: not a DXF group code"},
        {"huge spline",
         Drawing({"A"}, G(0, "SPLINE") + G(8, "A") + Gi(70, 8) + Gi(71, 3) + Gi(72, 2000000000)),
         "SPLINE count 2000000000 is beyond what a drawing holds"},
    };
    for (const Case& c : cases) {
        const std::string f = dir.File(std::string(c.what) + ".dxf");
        std::ofstream(f, std::ios::binary) << c.text;
        std::unique_ptr<DXF_CClass> d;
        std::string why;
        EXPECT_FALSE(ReadDXF(f.c_str(), d, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    std::unique_ptr<DXF_CClass> d;
    std::string why;
    EXPECT_FALSE(ReadDXF(dir.File("missing.dxf").c_str(), d, &why));
    EXPECT_EQ(why, "the file cannot be opened");
}

// Each drawing of bad-dxf/ says in its first comment (999) what reading makes
// of it: "ok", optionally with the number of contours it joins into and the
// warnings it is read with, in line order ("ok, 32 contours, warning line 24:
// ..., warning line 30: ..."), or "error" and the line and reason of its
// refusal. Lines end in LF, CR LF or a CR alone, and may be of any length. Positions stop at 2 m in
// the header's units (in the finest unit a drawing may be in when it names
// none), radii are sizes, scales are finite and between 1e-9 and 1e9, the
// copies an INSERT makes are where the board would be and are counted before
// they are made, blocks may be defined after their use, and a drawing larger
// than a board is told. Every drawing read is written as a cut outline too:
// thousands of overlapping outlines must not make that a wait.
TEST(DxfReader, BadDrawingsAreRefusedOrToldWithTheirLine) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(TEST_DATA_DIR) + "/bad-dxf"))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 20u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string text = Slurp(file.string());
        const size_t codeEnd = text.find_first_of("\r\n");
        ASSERT_NE(codeEnd, std::string::npos);
        const size_t expectStart = text.find_first_not_of("\r\n", codeEnd);
        const std::string code = text.substr(0, codeEnd);
        std::string expect =
            text.substr(expectStart, text.find_first_of("\r\n", expectStart) - expectStart);
        ASSERT_EQ(code, "999");
        ASSERT_EQ(expect.rfind("expect: ", 0), 0u) << expect;
        expect.erase(0, 8);
        std::unique_ptr<DXF_CClass> d;
        std::string why;
        const bool read = ReadDXF(file.string().c_str(), d, &why);
        if (expect.rfind("ok", 0) == 0) {
            ASSERT_TRUE(read) << why;
            std::string rest = expect.substr(2);
            long contours = -1;
            if (rest.rfind(", ", 0) == 0 && std::isdigit(static_cast<unsigned char>(rest[2]))) {
                contours = std::stol(rest.substr(2));
                rest.erase(0, rest.find(" contours") + 9);
            }
            const std::string mark = ", warning ";
            std::vector<std::string> warnings;
            ASSERT_TRUE(rest.empty() || rest.rfind(mark, 0) == 0) << rest;
            for (size_t at = 0; at < rest.size();) {
                const size_t next = rest.find(mark, at + mark.size());
                warnings.push_back(rest.substr(at + mark.size(), next - at - mark.size()));
                at = next == std::string::npos ? rest.size() : next;
            }
            std::vector<std::string> told;
            for (const DxfWarning& w : d->Warnings)
                told.push_back("line " + std::to_string(w.line) + ": " + w.text);
            EXPECT_EQ(told, warnings);
            d->ProcessContours();
            if (contours >= 0) {
                EXPECT_EQ(static_cast<long>(d->Contours().size()), contours);
            }
            DxfRoleMap all;
            for (const DxfLayer& l : d->Layers())
                all[l.id] = DxfRole{};
            bool closed = false;
            for (const auto& c : d->Contours())
                closed = closed || c.closed;
            TempDir dir;
            EXPECT_EQ(
                d->ExportGerber(dir.File("cut.gbr").c_str(), all, {}, {}, false, false, false),
                closed);
            continue;
        }
        EXPECT_FALSE(read);
        EXPECT_FALSE(d);
        ASSERT_EQ(expect.rfind("error ", 0), 0u) << expect;
        EXPECT_EQ(why, expect.substr(6));
    }
}

// A line of any length is read: a name past what dxflib's buffer holds keeps
// apart from one that differs only after that point, and still matches
// itself in any letter case, as block names do.
TEST(DxfReader, LongNamesStayApartAndMatchThemselves) {
    const std::string a = std::string(1500, 'b') + "A" + std::string(500, 'x');
    const std::string b = std::string(1500, 'b') + "B" + std::string(500, 'x');
    std::string upper = a;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string blocks = Block(a, 0, 0, Circle("0", 0, 0, 1)) +
                               Block(b, 0, 0, Circle("0", 0, 0, 2) + Circle("0", 5, 0, 2));
    auto d = Read(
        Drawing({"0"},
                Insert("0", {a, 10, 0}) + Insert("0", {b, 20, 0}) + Insert("0", {upper, 30, 0}),
                blocks),
        false);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->Contours().size(), 4u);
    EXPECT_EQ(d->Contours()[0].elements[0].radius, 1);
    EXPECT_EQ(d->Contours()[1].elements[0].radius, 2);
    EXPECT_EQ(d->Contours()[2].elements[0].radius, 2);
    EXPECT_EQ(d->Contours()[3].elements[0].radius, 1);
    EXPECT_EQ(d->Contours()[3].elements[0].x, 30);
    // A layer name is the first 255 characters of however long a line.
    const std::string layer(3000, 'L');
    auto l = Read(Drawing({layer}, Line(layer, 0, 0, 1, 0)), false);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->Layers().size(), 1u);
    EXPECT_EQ(l->Layers()[0].name, std::string(255, 'L'));
    EXPECT_EQ(l->Layers()[0].count, 2u);
}

// LF, CR LF, a CR alone (old Macintosh tools) and CRs before an LF end a
// line alike: the same drawing, and a fault reported on the same line.
TEST(DxfReader, EveryLineEndReadsTheSameDrawing) {
    const std::string lf =
        Drawing({"A"}, LwPolyline("A", {{0, 0}, {1, 0, 0.5}, {1, 1}, {0, 1}}, true) +
                           Arc("A", 5, 5, 1, 0, 90) + Line("A", 0, 5, 3, 5));
    const std::string bad = Drawing({"A"}, Line("A", 0, 0, 1, 0) + Circle("A", 0, 0, 1) +
                                               G(0, "LINE") + G(8, "A") + G(10, "1,5"));
    auto ending = [](const std::string& text, const std::string& end) {
        std::string out;
        for (char c : text)
            if (c == '\n')
                out += end;
            else
                out += c;
        return out;
    };
    auto reference = Read(lf);
    ASSERT_TRUE(reference);
    std::string refused;
    {
        TempDir dir;
        std::ofstream(dir.File("bad.dxf"), std::ios::binary) << bad;
        std::unique_ptr<DXF_CClass> d;
        ASSERT_FALSE(ReadDXF(dir.File("bad.dxf").c_str(), d, &refused));
    }
    for (const char* end : {"\r\n", "\r", "\r\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        auto d = Read(ending(lf, end));
        ASSERT_TRUE(d);
        ASSERT_EQ(d->Contours().size(), reference->Contours().size());
        EXPECT_EQ(d->ElementCount(), reference->ElementCount());
        for (size_t i = 0; i < d->Contours().size(); ++i)
            for (size_t k = 0; k < d->Contours()[i].elements.size(); ++k) {
                const DxfElement& e = d->Contours()[i].elements[k];
                const DxfElement& r = reference->Contours()[i].elements[k];
                EXPECT_EQ(e.kind, r.kind);
                EXPECT_EQ(e.x, r.x);
                EXPECT_EQ(e.y, r.y);
                EXPECT_EQ(e.line, r.line);
            }
        TempDir dir;
        std::ofstream(dir.File("bad.dxf"), std::ios::binary) << ending(bad, end);
        std::unique_ptr<DXF_CClass> b;
        std::string why;
        EXPECT_FALSE(ReadDXF(dir.File("bad.dxf").c_str(), b, &why));
        EXPECT_EQ(why, refused);
    }
    EXPECT_NE(refused.find("LINE X 1,5 is not a number"), std::string::npos) << refused;
}

// The LINEs and LWPOLYLINEs of the ENTITIES section are read apart from
// dxflib's entities but stand where the file puts them: a block copy between
// two lines comes between them, an arc continues the line it starts on, and
// every element keeps the line of its entity.
TEST(DxfReader, LinesAndPolylinesStandWhereTheFilePutsThem) {
    const std::string text =
        Drawing({"A"},
                Line("A", 1, 0, 0, 0) + Insert("A", {"B", 10, 0}) +
                    LwPolyline("A", {{0, 3}, {1, 3}}, false) + Arc("A", 0, 3, 1, 0, 90) +
                    Circle("A", 7, 7, 1) + Line("A", 2, 9, 3, 9),
                Block("B", 0, 0, Circle("A", 0, 0, 0.5)));
    auto d = Read(text, false);
    ASSERT_TRUE(d);
    const auto& c = d->Contours();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].elements.size(), 2u);          // the first LINE
    EXPECT_EQ(c[1].elements[0].kind, kDxfCircle); // the block's copy
    EXPECT_EQ(c[1].elements[0].x, 10);
    // The arc starts at (1, 3), where the polyline ended: one contour.
    ASSERT_EQ(c[2].elements.size(), 4u);
    EXPECT_EQ(c[2].elements[3].kind, kDxfArc);
    EXPECT_EQ(c[3].elements[0].kind, kDxfCircle);
    EXPECT_EQ(c[4].elements[0].x, 3);
    auto lineOf = [&](const std::string& name, int nth) {
        int line = 0, seen = 0;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) {
            ++line;
            if (l == name && ++seen == nth)
                return line;
        }
        return -1;
    };
    EXPECT_EQ(c[0].elements[0].line, lineOf("LINE", 1));
    EXPECT_EQ(c[1].elements[0].line, lineOf("INSERT", 1));
    EXPECT_EQ(c[2].elements[0].line, lineOf("LWPOLYLINE", 1));
    EXPECT_EQ(c[2].elements[3].line, lineOf("ARC", 1));
    EXPECT_EQ(c[4].elements[1].line, lineOf("LINE", 2));
}

TEST(DxfReader, DamagedFilesNeverCrash) {
    TempDir dir;
    const std::string full = Drawing({"A"}, Line("A", 0, 0, 1, 0) + Circle("A", 0, 0, 1));
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"binary", std::string("\0\x01\xff\xfe SECTION\n\0", 14)},
        {"truncated", full.substr(0, full.size() / 2)},
        {"nan", Drawing({"A"}, Line("A", 0, 0, NAN, 0) + Circle("A", 0, 0, INFINITY))},
        {"huge polyline count",
         Drawing({"A"}, G(0, "POLYLINE") + G(8, "A") + Gi(66, 1) + Gi(70, 1) +
                            G(0, "VERTEX") + G(8, "A") + G(10, 0.0) + G(20, 0.0) + G(0, "SEQEND"))},
        {"huge spline", Drawing({"A"}, G(0, "SPLINE") + G(8, "A") + Gi(70, 8) + Gi(71, 3) +
                                           Gi(72, 2000000000) + Gi(73, 2000000000) + Gi(74, 0))},
    };
    for (const auto& [what, text] : files) {
        const std::string f = dir.File(std::string(what) + ".dxf");
        std::ofstream(f, std::ios::binary) << text;
        std::unique_ptr<DXF_CClass> d;
        if (ReadDXF(f.c_str(), d)) {
            d->ProcessContours();
            for (const auto& c : d->Contours())
                for (const auto& e : c.elements)
                    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y)) << what;
        }
    }
    std::unique_ptr<DXF_CClass> d;
    EXPECT_FALSE(ReadDXF(dir.File("missing.dxf").c_str(), d));
}

// A drawing cut short (a download that stopped, a disk that filled) keeps
// what was read but tells the line where the file ends.
TEST(DxfRead, AFileCutShortIsToldWithItsLastLine) {
    const std::string whole =
        Drawing({"A", "B"}, Line("A", 0, 0, 1, 0) + Line("A", 1, 0, 1, 1) + Circle("B", 5, 5, 1));
    const size_t entities = whole.find("ENTITIES");
    const size_t secondLine = whole.find("LINE", whole.find("LINE", entities) + 4);
    struct Case {
        const char* name;
        std::string text;
        bool ends;     // ends as it should
        int64_t least; // elements at least read
    };
    const Case cases[] = {
        {"whole", whole, true, 3},
        {"trash after EOF", whole + "garbage\n\x01\x02", true, 3},
        {"cut after 150 bytes", whole.substr(0, 150), false, 0},
        {"cut in the second entity", whole.substr(0, secondLine + 8), false, 1},
        {"cut before EOF", whole.substr(0, whole.rfind("0\nEOF")), false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        auto d = Read(c.text, true, &ok);
        ASSERT_TRUE(ok);
        ASSERT_NE(d, nullptr);
        EXPECT_GE(d->ElementCount(), c.least);
        if (c.ends) {
            EXPECT_EQ(d->EndsEarlyLine, 0);
            continue;
        }
        const auto lines = static_cast<int32_t>(std::count(c.text.begin(), c.text.end(), '\n') +
                                                (c.text.back() == '\n' ? 0 : 1));
        EXPECT_EQ(d->EndsEarlyLine, lines);
    }
}

// ----- splines -----

std::vector<dxfPoint> Evaluate(int degree, const std::vector<double>& knots,
                               const std::vector<dxfPoint>& ctrl,
                               const std::vector<double>& weights = {}) {
    CDXF_Spline s;
    EXPECT_TRUE(s.Start(degree, static_cast<int>(knots.size()), static_cast<int>(ctrl.size()), 8));
    for (double k : knots)
        s.AddKnot(k);
    for (size_t i = 0; i < ctrl.size(); ++i)
        s.AddControlPoint(ctrl[i].x, ctrl[i].y, ctrl[i].z, i < weights.size() ? weights[i] : 1.0);
    return s.toPoints();
}

// de Boor's algorithm at t for the reference.
dxfPoint DeBoor(int p, const std::vector<double>& U, const std::vector<dxfPoint>& P, double t) {
    int k = p;
    while (k + 1 < static_cast<int>(P.size()) && !(t < U[k + 1]))
        ++k;
    std::vector<dxfPoint> d(P.begin() + (k - p), P.begin() + k + 1);
    for (int r = 1; r <= p; ++r)
        for (int j = p; j >= r; --j) {
            const int i = j + k - p;
            const double a = (t - U[i]) / (U[i + p + 1 - r] - U[i]);
            d[j].x = (1 - a) * d[j - 1].x + a * d[j].x;
            d[j].y = (1 - a) * d[j - 1].y + a * d[j].y;
        }
    return d[p];
}

TEST(DxfSpline, SamplesFromFirstToLastControlPoint) {
    const std::vector<dxfPoint> ctrl = {{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    const auto pts = Evaluate(3, {0, 0, 0, 0, 1, 1, 1, 1}, ctrl);
    ASSERT_EQ(pts.size(), 20u);
    EXPECT_NEAR(pts.front().x, 0, 1e-12);
    EXPECT_NEAR(pts.back().x, 4, 1e-12);
    EXPECT_NEAR(pts.back().y, 0, 1e-12);
    // Knots that cannot be a knot vector fall back to the uniform one.
    const auto bad = Evaluate(3, {5, 4, 3, 2, 1, 0, 0, 0}, ctrl);
    ASSERT_EQ(bad.size(), 20u);
    for (size_t i = 0; i < pts.size(); ++i)
        EXPECT_NEAR(bad[i].y, pts[i].y, 1e-12);
    // Fewer control points than the order: the degree drops, a line.
    const auto two = Evaluate(3, {}, {{0, 0, 0}, {2, 2, 0}});
    ASSERT_EQ(two.size(), 10u);
    for (const dxfPoint& p : two)
        EXPECT_NEAR(p.x, p.y, 1e-12);
    EXPECT_NEAR(two.back().x, 2, 1e-12);
    EXPECT_NEAR(two[1].x, 2.0 / 9, 1e-12);
}

TEST(DxfSpline, RationalQuarterCircleAndNonUniformCubic) {
    const double w = std::sqrt(0.5);
    const auto q = Evaluate(2, {0, 0, 0, 1, 1, 1}, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, w, 1});
    for (const dxfPoint& p : q)
        EXPECT_NEAR(std::hypot(p.x, p.y), 1, 1e-6);

    const std::vector<double> U = {0, 0, 0, 0, 0.7, 1.1, 3, 3, 3, 3};
    const std::vector<dxfPoint> P = {{0, 0, 0}, {1, 3, 0}, {2, -1, 0}, {4, 4, 0}, {5, 1, 0},
                                     {7, 2, 0}};
    const auto pts = Evaluate(3, U, P);
    ASSERT_EQ(pts.size(), 30u);
    for (size_t i = 0; i < pts.size(); ++i) {
        const double t = 3.0 * static_cast<double>(i) / 29.0;
        const dxfPoint r = DeBoor(3, U, P, t);
        EXPECT_NEAR(pts[i].x, r.x, 1e-9) << i;
        EXPECT_NEAR(pts[i].y, r.y, 1e-9) << i;
    }
}

TEST(DxfSpline, CompletionOrderInTheFile) {
    // No knots: evaluated at the last control point; a spline missing a knot
    // is evaluated when the next one starts (dxflib hands over as many knots
    // as the head announced). The closed flag does not close it.
    const std::vector<std::vector<double>> a = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    const std::vector<std::vector<double>> b = {{10, 0}, {11, 1}, {12, 0}, {13, 1}};
    auto d = Read(Drawing({"A"}, Spline("A", 3, {}, a, 9)), false);
    ASSERT_EQ(d->Contours().size(), 1u);
    EXPECT_EQ(d->Contours()[0].elements.size(), 20u);
    EXPECT_NE(d->Contours()[0].elements.front().x, d->Contours()[0].elements.back().x);
    std::string s1 = Spline("A", 3, {0, 0, 0, 0, 1, 1, 1, 1}, a);
    s1.replace(s1.find("72\n8"), 4, "72\n9"); // announces a knot that never comes
    auto two = Read(Drawing({"A"}, s1 + Spline("A", 3, {0, 0, 0, 0, 1, 1, 1, 1}, b)), false);
    EXPECT_EQ(two->Contours().size(), 2u);
}

// ----- joining -----

TEST(DxfJoin, SquaresCloseInAnyOrderAndDirection) {
    const double s[4][4] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 0, 0}};
    std::vector<int> order = {0, 1, 2, 3};
    int runs = 0;
    do {
        for (int flips = 0; flips < 16; flips += 5) {
            std::string body;
            for (int k : order) {
                const bool flip = (flips >> k) & 1;
                body += flip ? Line("A", s[k][2], s[k][3], s[k][0], s[k][1])
                             : Line("A", s[k][0], s[k][1], s[k][2], s[k][3]);
            }
            auto d = Read(Drawing({"A"}, body));
            ASSERT_EQ(d->Contours().size(), 1u);
            EXPECT_EQ(d->Contours()[0].closed, 1);
            ++runs;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(runs, 96);
}

TEST(DxfJoin, ToleranceLayersAndSpecialContours) {
    struct Case {
        const char* what;
        std::string body;
        size_t contours;
        int closed;
    } cases[] = {
        {"0.0009 apart joins", Line("A", -1, 0, 0, 0) + Line("A", 0.0009, 0.0009, 1, 0), 1, 0},
        {"0.001 apart stays", Line("A", -1, 0, 0, 0) + Line("A", 0.001, 0, 1, 0), 2, 0},
        {"touching on two layers", Line("A", 0, 0, 1, 0) + Line("B", 1, 0, 2, 0), 2, 0},
        {"a circle is closed and never joined",
         Circle("A", 0, 0, 1) + Line("A", 1, 0, 2, 0), 2, 1},
        {"a point is closed", Point("A", 5, 5), 1, 1},
        {"a polyline back within 0.001 closes without a segment",
         LwPolyline("A", {{0, 0}, {1, 0}, {1, 1}, {0.0005, 0.0005}}, false), 1, 1},
    };
    for (const Case& c : cases) {
        auto d = Read(Drawing({"A", "B"}, c.body));
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->Contours().size(), c.contours) << c.what;
        int closed = 0;
        for (const auto& k : d->Contours())
            closed += k.closed;
        EXPECT_EQ(closed, c.closed) << c.what;
    }
    // Starts meet: the earlier is reversed and the later follows it, at the
    // earlier index.
    auto d = Read(Drawing({"A"}, Point("A", 9, 9) + Line("A", 1, 0, 0, 0) + Line("A", 2, 0, 0, 0)));
    ASSERT_EQ(d->Contours().size(), 2u);
    const auto& j = d->Contours()[1].elements;
    EXPECT_EQ(j.front().x, 1);
    EXPECT_EQ(j.back().x, 2);
}

// The joining walk as first described: every d from the last down, every
// candidate from d - 1 down to 0, one pass after another.
void QuadraticWalk(std::vector<DXF_ARRAY_ITEM>& list) {
    auto meet = [](const dxfPoint& a, const dxfPoint& b) {
        return std::fabs(a.x - b.x) < 0.001 && std::fabs(a.y - b.y) < 0.001;
    };
    auto ends = [](DXF_ARRAY_ITEM& c) {
        c.start = {c.elements.front().x, c.elements.front().y, 0};
        c.end = {c.elements.back().x, c.elements.back().y, 0};
    };
    bool again = true;
    while (again && list.size() >= 2) {
        again = false;
        for (int d = static_cast<int>(list.size()) - 1; d >= 1; --d) {
            DXF_ARRAY_ITEM& D = list[d];
            if (D.closed)
                continue;
            if (meet(D.start, D.end)) {
                D.closed = 1;
                continue;
            }
            for (int n = d - 1; n >= 0; --n) {
                DXF_ARRAY_ITEM& N = list[n];
                if (N.closed)
                    continue;
                if (meet(N.start, N.end)) {
                    N.closed = 1;
                    continue;
                }
                std::vector<DxfElement> e;
                if (meet(D.end, N.start)) {
                    e = D.elements;
                    e.insert(e.end(), N.elements.begin(), N.elements.end());
                } else if (meet(N.end, D.start)) {
                    e = N.elements;
                    e.insert(e.end(), D.elements.begin(), D.elements.end());
                } else if (meet(D.start, N.start)) {
                    e.assign(N.elements.rbegin(), N.elements.rend());
                    e.insert(e.end(), D.elements.begin(), D.elements.end());
                } else if (meet(D.end, N.end)) {
                    e = N.elements;
                    e.insert(e.end(), D.elements.rbegin(), D.elements.rend());
                } else {
                    continue;
                }
                N.elements = e;
                ends(N);
                N.closed = meet(N.start, N.end);
                list.erase(list.begin() + d);
                again = true;
                break;
            }
        }
    }
}

std::string ShuffledSquares(int squares, unsigned seed, bool jitter) {
    std::vector<std::string> lines;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> j(-0.0004, 0.0004);
    for (int i = 0; i < squares; ++i) {
        const double x = (i % 100) * 3.0, y = (i / 100) * 3.0;
        const double p[5][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}, {x, y}};
        for (int k = 0; k < 4; ++k) {
            double a[2] = {p[k][0], p[k][1]}, b[2] = {p[k + 1][0], p[k + 1][1]};
            if (jitter) {
                b[0] += j(rng);
                b[1] += j(rng);
            }
            lines.push_back(rng() & 1 ? Line("A", a[0], a[1], b[0], b[1])
                                      : Line("A", b[0], b[1], a[0], a[1]));
        }
    }
    std::shuffle(lines.begin(), lines.end(), rng);
    return std::accumulate(lines.begin(), lines.end(), std::string());
}

TEST(DxfJoin, ManyShuffledLinesCloseIntoTheirSquares) {
    auto d = Read(Drawing({"A"}, ShuffledSquares(5000, 7, false)));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Contours().size(), 5000u);
    for (const auto& c : d->Contours())
        ASSERT_EQ(c.closed, 1);
}

TEST(DxfJoin, EqualsTheQuadraticWalkIndexForIndex) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // Jittered ends give every end point several near choices.
        auto d = Read(Drawing({"A"}, ShuffledSquares(125, seed, true)), false);
        ASSERT_TRUE(d);
        d->ContoursInit();
        std::vector<DXF_ARRAY_ITEM> reference = d->Contours();
        QuadraticWalk(reference);
        d->SearchForClosedContours();
        ASSERT_EQ(d->Contours().size(), reference.size()) << seed;
        for (size_t i = 0; i < reference.size(); ++i) {
            const auto& a = d->Contours()[i].elements;
            const auto& b = reference[i].elements;
            ASSERT_EQ(a.size(), b.size()) << seed << " contour " << i;
            for (size_t k = 0; k < a.size(); ++k) {
                ASSERT_EQ(a[k].x, b[k].x) << seed << " contour " << i << " element " << k;
                ASSERT_EQ(a[k].y, b[k].y);
            }
        }
    }
}

TEST(DxfJoin, ReverseFlipsArcs) {
    auto d = Read(Drawing({"A"}, Arc("A", 0, 0, 1, 0, 90)), false);
    DXF_ARRAY_ITEM c = d->Contours()[0];
    ASSERT_TRUE(DXF_CClass::reverse_dxf_array_item(c));
    ASSERT_EQ(c.elements[0].kind, kDxfArc);
    EXPECT_EQ(c.elements[0].direction, 0);
    EXPECT_EQ(c.elements[0].a, 90);
    EXPECT_EQ(c.elements[0].b, 0);
    c.closed = 1;
    EXPECT_FALSE(DXF_CClass::reverse_dxf_array_item(c));
}

TEST(DxfRealFiles, ReadAndJoin) {
    const std::string base = std::string(TEST_DATA_DIR) + "/dxf/";
    for (const char* f : {"cc_dxflib.dxf", "R12_with_trash_beyond_EOF.dxf",
                          "6_closed_loop_with_arcs.dxf"}) {
        std::unique_ptr<DXF_CClass> d;
        ASSERT_TRUE(ReadDXF((base + f).c_str(), d)) << f;
        d->ProcessContours();
        EXPECT_GT(d->ElementCount(), 0) << f;
    }
    std::unique_ptr<DXF_CClass> loop;
    ASSERT_TRUE(ReadDXF((base + "6_closed_loop_with_arcs.dxf").c_str(), loop));
    loop->ProcessContours();
    ASSERT_EQ(loop->Contours().size(), 1u);
    EXPECT_EQ(loop->Contours()[0].closed, 1);
}

} // namespace

} // namespace dxf_reader_test
