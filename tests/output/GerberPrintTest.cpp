// The print back end: layers recorded into pictures of 1/10,000 inch and
// played onto images.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "geometry/CNCVector.h"
#include "geometry/PNCClass.h"
#include "geometry/PolyEngine.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "output/GerberPrint.h"
#include "tooltables/ToolDepth.h"

namespace gerber_print_test {

using meridal::GerberPrintMetafile;

VECTOR_INFO Rec(int32_t mode, double x1, double y1, double x2, double y2, double size) {
    VECTOR_INFO v{};
    v.PlotMode = mode;
    v.X1 = x1, v.Y1 = y1, v.X2 = x2, v.Y2 = y2;
    v.SizeX = v.SizeY = size;
    v.ApertureType = GERBER_AP_CIRCLE;
    v.Dark = 1;
    return v;
}

VECTOR_INFO Flash(double x, double y, double size) { return Rec(2, x, y, x, y, size); }

// A region edge; first marks the contour's first record.
VECTOR_INFO Edge(double x1, double y1, double x2, double y2, bool first, bool clear = false) {
    VECTOR_INFO v = Rec(1, x1, y1, x2, y2, 0);
    v.RegionFlag = first ? 128 : 1;
    v.Clear = clear;
    return v;
}

// A closed square region of side s at (x, y), dots.
std::vector<VECTOR_INFO> Square(double x, double y, double s) {
    return {Edge(x, y, x + s, y, true), Edge(x + s, y, x + s, y + s, false),
            Edge(x + s, y + s, x, y + s, false), Edge(x, y + s, x, y, false)};
}

std::unique_ptr<CNCVector> Layer(const std::vector<VECTOR_INFO>& records) {
    // Room for every record in one step: under AddressSanitizer each realloc
    // copies the block, and growing by 64 would copy a huge layer thousands
    // of times.
    Tarray list(sizeof(VECTOR_INFO), 1, static_cast<int32_t>(std::max<size_t>(64, records.size())));
    for (const VECTOR_INFO& v : records)
        list.Insert(static_cast<uint64_t>(list.count) + 1, &v);
    auto l = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, &list, "l.gbr", nullptr, nullptr);
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    view.ToolWidth = 8;
    l->SetDIS(&view, 0);
    return l;
}

std::unique_ptr<CNCVector> Drawing(const std::string& text, int32_t side = 0) {
    auto l = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, nullptr, "art.pnc", nullptr, nullptr);
    l->PNCClass = new TPNCClass("art.pnc");
    if (!text.empty()) {
        EXPECT_TRUE(l->PNCClass->LoadFromMemory(text.c_str(), static_cast<uint32_t>(text.size())));
    }
    DRAW_INFO_STRUCT view;
    view.DPI = 1000;
    view.ToolWidth = 4;
    view.Side = side;
    l->SetDIS(&view, 0);
    l->DIS.Side = side;
    return l;
}

// A page of the given layers as one recording.
std::unique_ptr<GerberPrintMetafile> Page(std::vector<CNCVector*> layers, bool negative = false,
                                          bool mirror = false, int32_t* drawn = nullptr) {
    meridal::GerberPrint_Negative = negative;
    meridal::GerberPrint_Mirror = mirror;
    EXPECT_TRUE(meridal::GerberPrintStart(nullptr));
    int32_t n = 0;
    for (CNCVector* l : layers)
        n += meridal::GerberPrint(*l, 0);
    meridal::GerberPrintEnd();
    if (drawn)
        *drawn = n;
    meridal::GerberPrint_Negative = meridal::GerberPrint_Mirror = false;
    return std::move(meridal::GerberPrint_HEMF);
}

// The recording played at `scale` pixels per device unit onto paper with a
// margin, and the way from record dots to its pixels.
struct Played {
    QImage image;
    QRect bounds;
    double scale;
    int margin;
    bool mirror;
    QPoint At(double xDots, double yDots) const {
        // 1000 dots per inch, 10 device units per dot; record Y grows down
        // and inch Y up, so device Y is -10 y (10 y when mirrored).
        const double dx = 10 * xDots, dy = mirror ? 10 * yDots : -10 * yDots;
        return QPoint(static_cast<int>(std::floor((dx - bounds.left()) * scale + margin)),
                      static_cast<int>(std::floor((dy - bounds.top()) * scale + margin)));
    }
    bool Dark(double xDots, double yDots) const {
        return qGray(image.pixel(At(xDots, yDots))) < 128;
    }
};

Played Play(const GerberPrintMetafile& m, double scale, bool negative = false, bool mirror = false,
            int margin = 10) {
    const QRect b = m.bounds;
    const double w = (b.right() - b.left()) * scale, h = (b.bottom() - b.top()) * scale;
    QImage img(static_cast<int>(std::ceil(w)) + 2 * margin, static_cast<int>(std::ceil(h)) + 2 * margin,
               QImage::Format_RGB32);
    img.fill(negative ? Qt::black : Qt::white);
    QPainter p(&img);
    meridal::PlayGerberPrint(p, m, QRectF(margin, margin, w, h));
    p.end();
    return {img, b, scale, margin, mirror};
}

// Dark pixels along the image's middle row.
int DarkRun(const QImage& img, bool negative = false) {
    int n = 0;
    const int y = img.height() / 2;
    for (int x = 0; x < img.width(); ++x)
        n += (qGray(img.pixel(x, y)) < 128) != negative;
    return n;
}

class GerberPrintRecording : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        savedView_ = ::DIS;
        savedBottom_ = Desk_Offset_Y_Bottom;
        savedCentre_ = CentralLineOffsetY;
        savedPrecision_ = arc_precision_detection.load();
        ::DIS.DPI = 1000;
        Desk_Offset_Y_Bottom = 0;
        CentralLineOffsetY = 0;
        arc_precision_detection = 0.1;
    }
    void TearDown() override {
        ::DIS = savedView_;
        Desk_Offset_Y_Bottom = savedBottom_;
        CentralLineOffsetY = savedCentre_;
        arc_precision_detection = savedPrecision_;
        fModeNC = 0;
    }
    DRAW_INFO_STRUCT savedView_;
    double savedBottom_ = 0, savedCentre_ = 0, savedPrecision_ = 0;
};

TEST_F(GerberPrintRecording, RoundFlashIsADotOfItsWidthInDeviceUnits) {
    struct Case {
        double width; // dots at 1000 dpi
        int units;
    } cases[] = {{10, 100}, {2.34, 23}, {2.36, 24}, {0, 1}, {-3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        auto l = Layer({Flash(500, 500, c.width)});
        int32_t drawn = 0;
        auto m = Page({l.get()}, false, false, &drawn);
        ASSERT_TRUE(m);
        EXPECT_EQ(drawn, 1);
        ASSERT_FALSE(m->empty);
        EXPECT_EQ(m->bounds.right() - m->bounds.left(), c.units);
        EXPECT_EQ(m->bounds.bottom() - m->bounds.top(), c.units);
        if (c.units >= 20) {
            const Played p = Play(*m, 1.0);
            EXPECT_NEAR(DarkRun(p.image), c.units, 1);
        }
    }
}

TEST_F(GerberPrintRecording, PolarityHolesAndThermalGaps) {
    // Everything over one dark square 0..400 dots.
    auto over = [](std::vector<VECTOR_INFO> more) {
        std::vector<VECTOR_INFO> r = Square(0, 0, 400);
        r.insert(r.end(), more.begin(), more.end());
        return r;
    };
    {
        SCOPED_TRACE("a clear arc prints light");
        VECTOR_INFO arc = Rec(0, 200, 200, 0, M_PI, 20); // half circle, radius 100
        arc.Radius = 100;
        arc.ArcMode = 2;
        arc.Clear = 1;
        auto l = Layer(over({arc}));
        const Played p = Play(*Page({l.get()}), 0.5);
        EXPECT_FALSE(p.Dark(300, 200)); // the arc's start
        EXPECT_FALSE(p.Dark(200, 300)); // its middle, Y down
        EXPECT_TRUE(p.Dark(200, 100));  // the half it does not sweep
        EXPECT_TRUE(p.Dark(200, 200));
    }
    {
        SCOPED_TRACE("a holed pad leaves the square showing in its hole, the paper alone");
        VECTOR_INFO pad = Flash(200, 200, 200);
        pad.HoleParams = 1;
        pad.HoleX = 80;
        VECTOR_INFO slot = Flash(700, 200, 200); // alone on the paper
        slot.HoleParams = 2;
        slot.HoleX = 80;
        slot.HoleY = 40;
        auto l = Layer(over({pad, slot}));
        const Played p = Play(*Page({l.get()}), 0.5);
        EXPECT_TRUE(p.Dark(200, 200));  // the square through the hole
        EXPECT_TRUE(p.Dark(200, 270));  // the ring
        EXPECT_FALSE(p.Dark(700, 200)); // paper through the hole
        EXPECT_FALSE(p.Dark(730, 200));
        EXPECT_TRUE(p.Dark(700, 230));  // above and below the slot: copper
        EXPECT_TRUE(p.Dark(700, 270));
    }
    {
        SCOPED_TRACE("a thermal leaves the square showing in its gaps");
        VECTOR_INFO t = Flash(200, 200, 0);
        t.ApertureType = GERBER_AP_THERMAL;
        t.MacroCode = 7;
        t.Radius = 300; // outer diameter
        t.HoleY = 50;   // ring width
        t.CornerX[0] = 40;
        t.Vertices = 4;
        t.Clear = 1; // even an exposure-off record keeps the polarity in force
        VECTOR_INFO alone = t;
        alone.X1 = alone.X2 = 800;
        auto l = Layer(over({t, alone}));
        const Played p = Play(*Page({l.get()}), 0.5);
        EXPECT_TRUE(p.Dark(200 + 125, 200)); // in the gap on the X axis: the square
        EXPECT_FALSE(p.Dark(800 + 125, 200)); // the same gap on paper
        EXPECT_FALSE(p.Dark(800, 200));        // inside the ring
        const double d = 125 * M_SQRT1_2;
        EXPECT_TRUE(p.Dark(800 + d, 200 + d)); // the ring between the gaps
    }
}

TEST_F(GerberPrintRecording, NegativeAndMirroredPages) {
    auto l = Layer({Flash(100, 200, 40)});
    {
        SCOPED_TRACE("negative: white copper on black");
        const Played p = Play(*Page({l.get()}, true), 1.0, true);
        EXPECT_EQ(p.image.pixel(p.At(100, 200)), QColor(Qt::white).rgb());
        EXPECT_EQ(p.image.pixel(1, 1), QColor(Qt::black).rgb());
    }
    {
        SCOPED_TRACE("mirrored: device Y negated");
        auto plain = Page({l.get()});
        auto m = Page({l.get()}, false, true);
        // Record Y 200 dots is inch Y -0.2 at the desk's top: device -2000
        // unmirrored, +2000 mirrored.
        EXPECT_EQ(plain->bounds.top(), -2000 - 200);
        EXPECT_EQ(m->bounds.top(), 2000 - 200);
        EXPECT_EQ(m->bounds.left(), plain->bounds.left());
        // A board lying on the desk (inch Y above zero) lies at negative Y.
        Desk_Offset_Y_Bottom = 1;
        auto raised = Page({l.get()}, false, true);
        EXPECT_LT(raised->bounds.bottom(), 0);
        EXPECT_EQ(raised->bounds.top(), -(1000 * 10 - 2000) - 200);
    }
}

TEST_F(GerberPrintRecording, UnclosedRegionsAreDrawnWhenTheNextThingArrives) {
    // Three sides of a square, never returning to the first point.
    auto open = [](double x) {
        return std::vector<VECTOR_INFO>{Edge(x, 0, x + 100, 0, true), Edge(x + 100, 0, x + 100, 100, false),
                                        Edge(x + 100, 100, x, 100, false)};
    };
    struct Case {
        const char* name;
        std::vector<VECTOR_INFO> after;
    } cases[] = {
        {"a non-region record", {Flash(900, 900, 10)}},
        {"a new contour", open(500)},
        {"the end of the layer", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<VECTOR_INFO> r = open(0);
        r.insert(r.end(), c.after.begin(), c.after.end());
        auto l = Layer(r);
        const Played p = Play(*Page({l.get()}), 0.5);
        EXPECT_TRUE(p.Dark(50, 50));
        EXPECT_TRUE(p.Dark(20, 80)); // the filled triangle's far corner side
    }
    // A clear region punches through copper drawn before it.
    std::vector<VECTOR_INFO> r = Square(0, 0, 400);
    std::vector<VECTOR_INFO> hole = Square(100, 100, 200);
    for (VECTOR_INFO& v : hole)
        v.Clear = 1;
    r.insert(r.end(), hole.begin(), hole.end());
    auto l = Layer(r);
    const Played p = Play(*Page({l.get()}), 0.5);
    EXPECT_FALSE(p.Dark(200, 200));
    EXPECT_TRUE(p.Dark(50, 200));
}

TEST_F(GerberPrintRecording, ArcSegmentsFollowTheArcPrecision) {
    // 1,000 dots per inch, precision 0.1 dot: a radius of 0.0001 in is at
    // the precision (three segments), a circle of 1 in uses the most.
    EXPECT_EQ(meridal::GerberPrintArcSegments(0.0001, 0, M_PI / 2, 1000), 3);
    EXPECT_EQ(meridal::GerberPrintArcSegments(1.0, 0, 2 * M_PI, 1000), 502);
    EXPECT_EQ(meridal::GerberPrintArcSegments(1.0, 0, M_PI, 1000), 253);
    EXPECT_EQ(meridal::GerberPrintArcSegments(0.01, 0, 2 * M_PI, 1000), 72 + 3);
    // A radius that is not a number draws nothing extra.
    EXPECT_EQ(meridal::GerberPrintArcSegments(NAN, 0, 1, 1000), 3);
    // Full circle of 1 in on the page: 502 chords keep within the tolerance
    // of the round shape at 1,000 dpi.
    VECTOR_INFO circle = Rec(0, 1000, 1000, 0, 2 * M_PI, 10);
    circle.Radius = 1000;
    auto l = Layer({circle});
    auto m = Page({l.get()});
    EXPECT_NEAR(m->bounds.right() - m->bounds.left(), 20000 + 100, 2);
}

TEST_F(GerberPrintRecording, VectorDrawings) {
    // A long line at stored Y -0.01 and a short one at -0.03, with text.
    const std::string art = "U\nX0.01Y-0.01\nX0.05Y-0.01\nU\nX0.01Y-0.03\nX0.02Y-0.03\n";
    auto rowOfLongLine = [](const Played& p) {
        // The column at X 0.04 in crosses the long line only.
        const QPoint top = p.At(40, 0);
        for (int y = 0; y < p.image.height(); ++y)
            if (qGray(p.image.pixel(top.x(), y)) < 128)
                return y;
        return -1;
    };
    auto top = Drawing(art + "#Text=0041\n", 0);
    auto bottom = Drawing(art + "#Text=0041\n", 1);
    auto plain = Drawing(art, 1);
    fModeNC = 1;
    int32_t drawn = 0;
    auto mt = Page({top.get()}, false, false, &drawn);
    EXPECT_EQ(drawn, 2);
    auto mb = Page({bottom.get()});
    auto mp = Page({plain.get()});
    const int rt = rowOfLongLine(Play(*mt, 0.5)), rb = rowOfLongLine(Play(*mb, 0.5)),
              rp = rowOfLongLine(Play(*mp, 0.5));
    ASSERT_GE(rt, 0);
    EXPECT_EQ(rp, rt);         // no text: not mirrored
    EXPECT_GT(std::abs(rb - rt), 50); // bottom text in NC mode: the other end
    fModeNC = 0;
    auto design = Page({bottom.get()});
    EXPECT_EQ(rowOfLongLine(Play(*design, 0.5)), rt);

    // An arc element prints: a half circle of radius 0.02 in about (0.05, 0.05).
    auto arcs = Drawing("", 0);
    TPNCClass* set = arcs->PNCClass;
    PNCCLASS_ARC_INFO_STRUCT a{};
    a.StartX = 0.07, a.StartY = 0.05, a.EndX = 0.03, a.EndY = 0.05;
    a.CenterX = a.CenterY = 0.05;
    a.Radius = 0.02;
    a.Direction = 1;
    ASSERT_TRUE(set->AddPNCClassRecord(a));
    set->AddContour();
    ASSERT_NE(set->ArrayPolylines, nullptr);
    auto ma = Page({arcs.get()}, false, false, &drawn);
    EXPECT_EQ(drawn, 1);
    ASSERT_FALSE(ma->empty);
    // Bounds span the half circle: 0.04 in wide, 0.02 in high, plus the pen.
    EXPECT_NEAR(ma->bounds.right() - ma->bounds.left(), 400 + 40, 2);
    EXPECT_NEAR(ma->bounds.bottom() - ma->bounds.top(), 200 + 40, 2);
}

TEST_F(GerberPrintRecording, PlaysOntoItsTargetWhateverTheDeviceResolution) {
    // A square of 1 in drawn into 100 x 100 pixels of images of several
    // resolutions, square dots or not.
    auto l = Layer(Square(0, 0, 1000));
    auto m = Page({l.get()});
    const int resolutions[][2] = {{96, 96}, {600, 1200}, {1200, 300}};
    for (const auto& dpi : resolutions) {
        SCOPED_TRACE(dpi[0]);
        QImage img(300, 300, QImage::Format_RGB32);
        img.fill(Qt::white);
        img.setDotsPerMeterX(static_cast<int>(dpi[0] / 0.0254));
        img.setDotsPerMeterY(static_cast<int>(dpi[1] / 0.0254));
        QPainter p(&img);
        meridal::PlayGerberPrint(p, *m, QRectF(100, 100, 100, 100));
        p.end();
        EXPECT_EQ(qGray(img.pixel(150, 150)), 0);
        EXPECT_EQ(qGray(img.pixel(102, 102)), 0);
        EXPECT_EQ(qGray(img.pixel(97, 150)), 255);
        EXPECT_EQ(qGray(img.pixel(150, 203)), 255);
    }
}

TEST_F(GerberPrintRecording, EmptyAndLeftOverRecordings) {
    auto none = Layer({});
    int32_t drawn = 7;
    auto m = Page({none.get()}, false, false, &drawn);
    EXPECT_EQ(drawn, 0);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->empty);
    // A page of nothing plays as nothing.
    QImage img(20, 20, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    meridal::PlayGerberPrint(p, *m, QRectF(0, 0, 20, 20));
    p.end();
    EXPECT_EQ(img.pixel(10, 10), QColor(Qt::white).rgb());
    // Records marked as skipped are neither drawn nor counted.
    VECTOR_INFO skipped = Flash(0, 0, 10);
    skipped.Erased = 1;
    auto l = Layer({skipped, Flash(100, 0, 10)});
    auto one = Page({l.get()}, false, false, &drawn);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(one->bounds.left(), 1000 - 50);
    // Drawing outside a recording does nothing and does not crash.
    EXPECT_FALSE(meridal::GerberPrintRecording());
    EXPECT_EQ(meridal::GerberPrint(*l, 0), 1);
}

TEST_F(GerberPrintRecording, HugeRegionIsRecordedWhole) {
    // 200,000 points on one contour: more than any fixed buffer would hold.
    std::vector<VECTOR_INFO> r;
    const int n = 200000;
    for (int k = 0; k < n; ++k) {
        const double a0 = 2 * M_PI * k / n, a1 = 2 * M_PI * (k + 1) / n;
        r.push_back(Edge(1000 + 1000 * std::cos(a0), 1000 + 1000 * std::sin(a0),
                         1000 + 1000 * std::cos(a1), 1000 + 1000 * std::sin(a1), k == 0));
    }
    auto l = Layer(r);
    auto m = Page({l.get()});
    EXPECT_NEAR(m->bounds.right() - m->bounds.left(), 20000, 2);
    const Played p = Play(*m, 0.02);
    EXPECT_TRUE(p.Dark(1000, 1000));
}

} // namespace gerber_print_test
