// Drawing of placement parts on their layer: the line through centre,
// reference and pad, the three marks, the texts with the blink colour, the
// side and only-selected filters, and the culling.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "desk/BatchDraw.h"
#include "geometry/PnpRecords.h"
#include "tests/geometry/GeometryTestUtil.h"

namespace {

// Reference and pad sit slightly off the centre, so at the 1000 DPI of the fixture they fall 10
// pixels in x, and 20 in x with 10 in y, away from it. That keeps the three marks apart and gives
// the line distinct points. The sizes stay zero, and a side of 0 makes a part that belongs to
// neither side.
PNP_COMPONENT_STRUCT Part(const char* designator, char side, double x, double y) {
    PNP_COMPONENT_STRUCT c{};
    std::snprintf(c.Designator, sizeof c.Designator, "%s", designator);
    std::snprintf(c.Footprint, sizeof c.Footprint, "0805");
    std::snprintf(c.Comment, sizeof c.Comment, "10k");
    c.Layer = side;
    c.MX = x;
    c.MY = y;
    c.RX = x + 0.01;
    c.RY = y;
    c.PX = x + 0.02;
    c.PY = y + 0.01;
    return c;
}

// A list record as the reader leaves it, drawn by a layer at 1000 DPI, 1:1 at
// the screen origin.
struct Fixture {
    explicit Fixture(std::vector<PNP_COMPONENT_STRUCT> parts, uint32_t fields) : parts(parts) {
        data = PNP_LIST_DATA{};
        // The record keeps a bare pointer into the vector, so it must come from the member, which
        // lives as long as the fixture; the parameter of the same name is gone when the
        // constructor ends.
        data.Components = this->parts.data();
        data.Count = static_cast<int32_t>(this->parts.size());
        data.FieldsPresent = fields;
        data.Selection = new Tarray(0, 1, 100);
        layer = std::make_unique<CNCVector>(0, 0, 0, nullptr, 0, 0, nullptr, "parts.csv", nullptr,
                                            nullptr);
        DRAW_INFO_STRUCT view;
        view.DPI = 1000;
        view.PenScale = view.ZoomX = view.ZoomY = 1;
        layer->SetDIS(&view, 0);
        layer->ScreenOriginX = layer->ScreenOriginY = 0;
        layer->PNP = reinterpret_cast<TPickAndPlaceClass*>(&data);
    }
    ~Fixture() {
        // The layer only borrows the record. It is detached here because the layer is destroyed
        // after this body has run, when the selection list has already been deleted.
        layer->PNP = nullptr;
        delete data.Selection;
    }
    std::vector<PNP_COMPONENT_STRUCT> parts;
    PNP_LIST_DATA data;
    std::unique_ptr<CNCVector> layer;
};

// Bits 0 to 10. The outline test adds 0x1800 on top, so the other tests get no body outline among
// their polylines.
constexpr uint32_t kAll = 0x7FF; // every CSV column

class PnpDraw : public ::testing::Test {
protected:
    // The part texts are measured with the UI font.
    static void SetUpTestSuite() { meridal::test::GuiApp(); }
    // The drawing code reads global state, so each test starts from the same colours, display
    // options and recording canvas, whatever the previous one changed.
    void SetUp() override {
        SetDefaultColorMap();
        DIS = {};
        DIS.Canvas = &canvas;
        PnpDisplay = PNP_DISPLAY_STRUCT{};
        fMergePenDraw = 0;
    }
    // The canvas is a member of the test object, so the global pointer to it must not outlive the
    // test.
    void TearDown() override {
        DIS = {};
        PnpDisplay = PNP_DISPLAY_STRUCT{};
    }
    // Clearing first makes the result hold one drawing pass only, and returning a copy lets a test
    // draw again without changing what it already holds.
    std::vector<DRAWN_POLYLINE> Draw(Fixture& f) {
        canvas.Recorded.clear();
        StartDraw(false);
        f.layer->DrawPNP();
        EndDraw(false);
        return canvas.Recorded;
    }
    TCanvas canvas; // recording
};

TEST_F(PnpDraw, LineThroughThePointsAndAMarkOnEach) {
    struct Case {
        const char* name;
        uint32_t fields;
        size_t linePoints;
        std::vector<uint32_t> marks;
    } const cases[] = {
        {"all points", kAll, 3, {0x20C6C6, 0x20A6A6, 0x2086FF}},
        {"no pad columns", kAll & ~0xC0u, 2, {0x20C6C6, 0x20A6A6}},
        {"centre only", 0x30F & ~0x30u, 1, {0x20C6C6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f({Part("R1", 'T', 0.1, 0.2)}, c.fields);
        const auto drawn = Draw(f);
        // The line is recorded before the marks, so it shifts their indexes by one: all points
        // give 1 + 3 polylines, the centre alone 0 + 1.
        const size_t line = c.linePoints >= 2 ? 1 : 0; // one point makes no line
        ASSERT_EQ(drawn.size(), line + c.marks.size());
        if (line) {
            EXPECT_EQ(drawn[0].Color, 0x20E6E6u);
            EXPECT_EQ(drawn[0].Width, 0);
            EXPECT_EQ(drawn[0].Points.size(), c.linePoints);
        }
        // This holds with or without the line, because both the line and the first mark start at
        // the centre: 0.1 and 0.2 at 1000 DPI are 100 and 200.
        EXPECT_EQ(drawn[0].Points[0].x, 100);
        EXPECT_EQ(drawn[0].Points[0].y, 200);
        const int widths[3] = {13, 9, 11}; // 12, 8 and 10 pixels + 1 at pen scale 1
        for (size_t k = 0; k < c.marks.size(); ++k) {
            const DRAWN_POLYLINE& m = drawn[line + k];
            EXPECT_EQ(m.Color, c.marks[k]);
            EXPECT_EQ(m.Width, widths[k]);
            ASSERT_EQ(m.Points.size(), 2u);
            EXPECT_EQ(m.Points[0].x, m.Points[1].x); // a dot
        }
    }
}

TEST_F(PnpDraw, SideOnlySelectedAndThinLines) {
    Fixture f({Part("R1", 'T', 0.1, 0.1), Part("R2", 'B', 0.2, 0.1), Part("R3", 'T', 0.3, 0.1),
               Part("R4", 0, 0.4, 0.1)},
              kAll);
    // The selection is keyed by the part's index in the list, counted from 0.
    f.data.Selection->Insert(2, nullptr); // R3
    // Each call draws afresh under the current filters. Keeping just the line colour yields one
    // entry per part, whose first point is its centre. R4, without a side, would show as 400 and
    // is expected in none of the lists.
    auto centres = [&] {
        std::vector<int> xs;
        for (const auto& p : Draw(f))
            if (p.Color == 0x20E6E6u)
                xs.push_back(p.Points[0].x);
        return xs;
    };
    EXPECT_EQ(centres(), (std::vector<int>{100, 300}));
    PnpDisplay.Side = 'B';
    EXPECT_EQ(centres(), (std::vector<int>{200}));
    PnpDisplay.Side = 'T';
    PnpDisplay.OnlySelected = 1;
    EXPECT_EQ(centres(), (std::vector<int>{300}));
    DIS.DisplayFlags = 0x4000;
    for (const auto& p : Draw(f))
        EXPECT_EQ(p.Width, 0);
}

TEST_F(PnpDraw, BodyOutlineFromTheSizes) {
    auto part = Part("U1", 'T', 0.5, 0.5);
    part.SizeX = 0.2;
    part.SizeY = 0.1;
    Fixture f({part}, kAll | 0x1800);
    const auto drawn = Draw(f);
    ASSERT_FALSE(drawn.empty());
    // The outline comes last, after line and marks. Around the centre at 500, 500 the sizes give
    // half-extents of 100 and 50 pixels, hence the opposite corners 400, 450 and 600, 550.
    const DRAWN_POLYLINE& body = drawn.back();
    EXPECT_EQ(body.Color, 0xFFFFFFu); // not selected
    EXPECT_EQ(body.Width, 2);
    ASSERT_EQ(body.Points.size(), 5u);
    EXPECT_EQ(body.Points[0].x, 400);
    EXPECT_EQ(body.Points[0].y, 450);
    EXPECT_EQ(body.Points[2].x, 600);
    EXPECT_EQ(body.Points[2].y, 550);
}

// Pixels of an exact colour (0xBBGGRR) on the image.
int Count(const QImage& img, uint32_t colour) {
    // Both sides of the comparison carry full alpha, so only the colour decides; blended edge
    // pixels do not count.
    const QRgb want = TColorToQColor(colour).rgb();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == want;
    return n;
}

TEST_F(PnpDraw, TextsInTheBlinkColourOnAnImage) {
    struct Case {
        const char* name;
        double penScale;
        bool selected;
        uint8_t phase;
        uint32_t text; // colour expected for the texts, 0: none drawn
    } const cases[] = {
        {"selected, blink on", 1.0, true, 1, 0x00D7FF},
        {"selected, blink off", 1.0, true, 0, 0x808080},
        {"not selected", 1.0, false, 1, 0xFFFFFF},
        {"1-pixel text height", 0.02, true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(0xFF000000);
        TCanvas image(&img);
        DIS.Canvas = &image;
        Fixture f({Part("R1", 'T', 0.2, 0.15)}, kAll);
        // The pen scale is set on the layer's own view, not on the global one.
        f.layer->DIS.PenScale = c.penScale;
        if (c.selected)
            f.data.Selection->Insert(0, nullptr);
        PnpDisplay.BlinkPhase = c.phase;
        StartDraw(false);
        f.layer->DrawPNP();
        EndDraw(false);
        // The local canvas lets go of the image before its pixels are read, and the global pointer
        // goes back to the member before the local canvas is destroyed.
        image.SetTarget(nullptr);
        DIS.Canvas = &canvas;
        // Proves that the part itself was drawn, so missing text in the last case is not just a
        // missing part.
        EXPECT_GT(Count(img, 0x20C6C6), 0) << "the centre mark";
        // A text colour of 0 matches none of the three, so that case requires all of them to be
        // nearly absent.
        for (uint32_t colour : {0x00D7FFu, 0x808080u, 0xFFFFFFu})
            if (colour == c.text)
                EXPECT_GT(Count(img, colour), 20);
            else // antialiased edges may hit a colour now and then
                EXPECT_LT(Count(img, colour), 5) << std::hex << colour;
    }
}

TEST_F(PnpDraw, PartsFarOutsideTheImageAreCulled) {
    QImage img(200, 200, QImage::Format_RGB32);
    img.fill(0xFF000000);
    TCanvas image(&img);
    DIS.Canvas = &image;
    // Half-size of the cull square at pen scale 1: 40 * 10 + 100 pixels.
    Fixture f({Part("IN", 'T', 0.6, 0.1), Part("OUT", 'T', 0.75, 0.1)}, kAll);
    image.Operations = 0;
    StartDraw(false);
    f.layer->DrawPNP();
    EndDraw(false);
    const uint64_t two = image.Operations;
    // The same drawing without the far part gives the reference count; equal operations mean that
    // the culled part cost no canvas call.
    Fixture g({Part("IN", 'T', 0.6, 0.1)}, kAll);
    image.Operations = 0;
    StartDraw(false);
    g.layer->DrawPNP();
    EndDraw(false);
    EXPECT_EQ(image.Operations, two);
    image.SetTarget(nullptr);
    DIS.Canvas = &canvas;
}

TEST_F(PnpDraw, NothingWithoutParts) {
    Fixture f({}, kAll);
    EXPECT_TRUE(Draw(f).empty());
    // Covers the second way to have no parts: first a record with a count of zero, now no record
    // at all.
    f.layer->PNP = nullptr;
    EXPECT_TRUE(Draw(f).empty());
}

} // namespace
