// The layer object: construction with and without a picture, point buffers,
// thumbnails, the view setup and the release of everything it owns.

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/Polyline.h"
#include "desk/DeskExtents.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"

namespace {

// With a null picture the constructor leaves the size and the point buffer at zero. OutOfMemory
// stays 0 as well, so a null PointBuffer alone does not mean that an allocation failed. FreeBitmap
// answers false when there is no picture to release.
TEST(Layer, WithoutBitmap) {
    CNCVector layer(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(layer.Width, 0);
    EXPECT_EQ(layer.Height, 0);
    EXPECT_EQ(layer.PointBuffer, nullptr);
    EXPECT_EQ(layer.PointBufferSize, 0);
    EXPECT_EQ(layer.OutOfMemory, 0);
    EXPECT_EQ(layer.ToolDiameter, -0.001);
    EXPECT_EQ(layer.PolyVectorFlag, 1);
    EXPECT_EQ(layer.ImagePositive, 1);
    EXPECT_FALSE(layer.FreeBitmap());
}

TEST(Layer, PointBufferFollowsTheLayerSize) {
    struct Case {
        int w, h;
        // The expected sizes fit 32 bytes per pixel of width plus height, with a floor of 524288.
        // 10000 x 7000 gives 17000 x 32 = 544000, while 10000 x 6000 gives 512000 and is raised to
        // the floor, as is 100 x 100.
        int32_t bytes;
    } cases[] = {{10000, 6000, 524288}, {10000, 7000, 544000}, {20000, 10000, 960000},
                 {100, 100, 524288}};
    for (const Case& c : cases) {
        QImage image(c.w, c.h, QImage::Format_Mono);
        // QImage leaves new pixels uninitialised, so they get a defined value before the layer
        // receives them.
        image.fill(0);
        CNCVector layer(1, 0, 0, &image, 0, 0, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(layer.PointBufferSize, c.bytes) << c.w << "x" << c.h;
        EXPECT_NE(layer.PointBuffer, nullptr);
        EXPECT_EQ(layer.Width, c.w);
        EXPECT_EQ(layer.BytesPerRow, image.bytesPerLine());
        // QImage pads rows to 4 bytes, so the size follows bytesPerLine and not the width: 100
        // pixels fit in 13 bytes but take 16, or 1600 bytes for 100 rows.
        EXPECT_EQ(layer.BitmapSize, c.h * image.bytesPerLine());
        EXPECT_EQ(layer.OutOfMemory, 0);
    }
}

// The grey of a thumbnail pixel is the share of clear pixels in its block, scaled by 253.999 and
// truncated. At 2 x 2 a block covers 8 x 4 = 32 pixels: none is clear on the left, which gives
// black, and all 32 are on the right, which gives 253.
TEST(Layer, ThumbnailCountsClearPixels) {
    // 16 x 8 pixels, the left half copper.
    QImage image(16, 8, QImage::Format_Mono);
    image.fill(0);
    for (int y = 0; y < 8; ++y)
        image.scanLine(y)[0] = 0xFF;
    CNCVector layer(1, 0, 0, &image, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // A zero or negative side yields a null image.
    EXPECT_TRUE(layer.GetSmallImageBitmap(0, 10).isNull());
    EXPECT_TRUE(layer.GetSmallImageBitmap(10, -1).isNull());
    const QImage thumb = layer.GetSmallImageBitmap(2, 2);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_EQ(thumb.format(), QImage::Format_RGB32);
    EXPECT_EQ(thumb.pixel(0, 0), 0xFF000000u);
    // 65793 is 0x010101, so the product puts the same grey into red, green and blue below an
    // opaque alpha byte.
    EXPECT_EQ(thumb.pixel(1, 1), 0xFF000000u | (253u * 65793u));
    // A block half clear: 64 x 253.999 / 128, cut to 126.
    const QImage one = layer.GetSmallImageBitmap(1, 1);
    EXPECT_EQ(one.pixel(0, 0), 0xFF000000u | (126u * 65793u));
}

TEST(Layer, AdoptsPixelBuffers) {
    CNCVector layer(2, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FALSE(layer.SetBitMapBits(8, 8, 4, nullptr));
    auto* bits = static_cast<uint8_t*>(__farmalloc(32));
    // Filled with ones, so that the zero expected in VisitedBits cannot have come from the picture
    // itself.
    std::memset(bits, 0xFF, 32);
    ASSERT_TRUE(layer.SetBitMapBits(8, 8, 4, bits));
    // The layer keeps this very pointer and makes no copy, so the test does not free the block
    // after handing it over. The size is 8 rows of 4 bytes.
    EXPECT_EQ(layer.BitMapBits, bits);
    EXPECT_EQ(layer.BitmapSize, 32);
    ASSERT_NE(layer.VisitedBits, nullptr);
    EXPECT_EQ(layer.VisitedBits[31], 0);
}

// The three pen widths differ so that PenWidth shows which one SetDIS picked, and the offsets
// differ so that a swapped axis or a dropped term changes the sums.
DRAW_INFO_STRUCT View() {
    DRAW_INFO_STRUCT v;
    v.ZoomX = v.ZoomY = 2;
    v.ObjectX = 10, v.ObjectY = 20;
    v.ScreenLeft = 5, v.ScreenTop = 7;
    v.ScrollX = 3, v.ScrollY = 4;
    v.MirrorDeskHeight = 1000;
    v.DPI = 1000;
    v.ToolWidth = 6, v.CutToolWidth = 9, v.StencilToolWidth = 4;
    return v;
}

TEST(Layer, ViewSetupPlainMirroredAndRotated) {
    const DRAW_INFO_STRUCT view = View();
    {
        CNCVector layer(1, 100, 50, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        layer.set_raster_correction(1, 2);
        layer.SetDIS(&view, 3);
        EXPECT_EQ(layer.LayerIndex, 3);
        // The layer position joins the object position before the zoom: (10 + 100) x 2 + 5 + 3 +
        // 0.5 = 228.5. Screen offset and scroll are added unscaled.
        EXPECT_EQ(layer.ScreenOriginX, 228.5);
        EXPECT_EQ(layer.ScreenOriginY, 151.5);
        // The upward axis starts from the zoomed desk height and the scroll changes sign: 1000 x 2
        // - 70 x 2 + 7 - 4 + 0.5 = 1863.5.
        EXPECT_EQ(layer.ScreenOriginYUp, 1863.5);
        // Raster correction minus layer position: 1 - 100 = -99 and 2 - 50 = -48.
        EXPECT_EQ(layer.GCodeOffsetX, -99);
        EXPECT_EQ(layer.GCodeOffsetY, -48);
        // The zoomed G-code offset is added to the origin, 228.5 - 99 x 2 = 30.5, which cancels
        // the layer position and leaves the raster correction. For the upward axis it is
        // subtracted: 1863.5 + 96 = 1959.5.
        EXPECT_EQ(layer.ScreenLayerX, 30.5);
        EXPECT_EQ(layer.ScreenLayerY, 55.5);
        EXPECT_EQ(layer.ScreenLayerYUp, 1959.5);
        EXPECT_EQ(layer.Mirror, 0);
        // 10 x 2 + 30.5 = 50.5, and the half goes up to 51.
        EXPECT_EQ(layer.ScreenX(10), 51);
        EXPECT_EQ(layer.ScreenY(20), 96);
        EXPECT_EQ(layer.PenWidth, 6);
        // The caller's view state is copied, not changed.
        EXPECT_EQ(view.ObjectX, 10);
        EXPECT_EQ(layer.DIS.ObjectX, 110);
    }
    {
        // The bottom side in the CNC layout is drawn mirrored; the extended
        // desk adds its height; the tool-changer layout moves the centre line
        // down by 0.15 in.
        const int32_t modeNC = fModeNC;
        const double extended = Desk_Extra_Height, top = Desk_Offset_Y_Top,
                     bottomMargin = Desk_Offset_Y_Bottom;
        const bool atc = fATCDeskLayout;
        // These are process-wide settings, saved above and put back right after SetDIS, so that a
        // failing check below cannot leak them into other tests.
        fModeNC = 1;
        Desk_Extra_Height = 0.5;
        Desk_Offset_Y_Top = 0.25;
        Desk_Offset_Y_Bottom = 0;
        fATCDeskLayout = true;
        DRAW_INFO_STRUCT bottom = view;
        bottom.Side = 1;
        CNCVector layer(1, 100, 50, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        layer.set_raster_correction(1, 2);
        layer.SetDIS(&bottom, -1);
        fModeNC = modeNC;
        Desk_Extra_Height = extended;
        Desk_Offset_Y_Top = top;
        Desk_Offset_Y_Bottom = bottomMargin;
        fATCDeskLayout = atc;
        EXPECT_EQ(layer.Mirror, 1);
        // The extra 0.5 in adds 0.5 x 1000 DPI x zoom 2 = 1000 to the unmirrored 1863.5.
        EXPECT_EQ(layer.ScreenOriginYUp, 2863.5);
        EXPECT_EQ(layer.ScreenLayerYUp, 2959.5);
        EXPECT_DOUBLE_EQ(layer.GCodeMirrorY, -2 * 0.15 - 0.25);
        // With Mirror set, ScreenY counts down from ScreenLayerYUp: 2959.5 - 20 x 2 = 2919.5,
        // which goes up to 2920.
        EXPECT_EQ(layer.ScreenY(20), 2920);
    }
    {
        // Turned by 90 degrees.
        CNCVector layer(1, 100, 50, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        layer.set_raster_correction(1, 2);
        layer.Rotated = 1, layer.RotCos = 0, layer.RotSin = 1;
        layer.SetDIS(&view, 0);
        // The position turns as (x cos + y sin, y cos - x sin), so (100, 50) becomes (50, -100).
        // The raster correction (1, 2) turns the same way into (2, -1), and the screen values
        // below are built from the turned pairs.
        EXPECT_EQ(layer.PosX, 50);
        EXPECT_EQ(layer.PosY, -100);
        EXPECT_EQ(layer.RasterCorrX_Rot, 2);
        EXPECT_EQ(layer.RasterCorrY_Rot, -1);
        EXPECT_EQ(layer.ScreenOriginX, 128.5);
        EXPECT_EQ(layer.ScreenOriginY, -148.5);
        EXPECT_EQ(layer.ScreenLayerX, 32.5);
        EXPECT_EQ(layer.ScreenLayerY, 49.5);
        EXPECT_EQ(layer.ScreenX(0), 33);
    }
    {
        // Mechanical layers draw with the cut tool; stencils with the stencil
        // pen; bitmap layers scale their zoom.
        CNCVector mech(2, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        mech.SetDIS(&view, 0);
        EXPECT_EQ(mech.PenWidth, 9);
        CNCVector stencil(1, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        stencil.PolyVectorInit(1, true, 1, nullptr, true);
        stencil.SetDIS(&view, 0);
        EXPECT_EQ(stencil.PenWidth, 4);
        CNCVector bitmap(2, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr);
        // BitmapMode and the scales are set before SetDIS, which multiplies them into the layer's
        // own copy of the zoom. The mode also outranks the first constructor argument: this layer
        // gets pen 6, where mech, also built with 2, got 9.
        bitmap.BitmapMode = 1, bitmap.ScaleX = 2, bitmap.ScaleY = 3;
        bitmap.SetDIS(&view, 0);
        EXPECT_EQ(bitmap.DIS.ZoomX, 4);
        EXPECT_EQ(bitmap.DIS.ZoomY, 6);
        EXPECT_EQ(bitmap.PenWidth, 6);
    }
}

TEST(Layer, ReleasesEverythingItOwns) {
    // The balance is taken outside the inner scopes, so the destructors of the layer and of the
    // record array have run before the closing comparison.
    const uint64_t before = GetUsedMemory();
    {
        Tarray records(sizeof(VECTOR_INFO), 1, 100);
        VECTOR_INFO v;
        std::memset(&v, 0, sizeof v);
        v.ApertureType = GERBER_AP_OUTLINE;
        v.OutlineCount = 3;
        // Eight doubles are four x/y pairs for an OutlineCount of 3, so a copy must take one pair
        // more than the count. Element 7, checked below, is the last value of that extra pair.
        v.OutlinePoints = static_cast<double*>(__farmalloc(8 * sizeof(double)));
        for (int i = 0; i < 8; ++i)
            v.OutlinePoints[i] = i;
        records.Insert(1, &v);
        QImage image(64, 64, QImage::Format_Mono);
        image.fill(1);
        {
            CNCVector layer(1, 0, 0, &image, 0, 0, &records, "/tmp/a/board.gbr", nullptr,
                            nullptr);
            EXPECT_STREQ(layer.FileNameShort, "board.gbr");
            // The copy owns outline points of its own.
            auto* copy = static_cast<VECTOR_INFO*>(layer.ArrayVectorInfo->GetDataPtr(0));
            EXPECT_NE(copy->OutlinePoints, v.OutlinePoints);
            EXPECT_EQ(copy->OutlinePoints[7], 7);
            // A record is opened, given a line and then stored, so the layer also holds path data
            // of its own making when it is destroyed.
            ASSERT_TRUE(layer.InitVectorRecord());
            ASSERT_TRUE(layer.PolyVectorAddLineVector(0, 0, 5, 5));
            ASSERT_TRUE(layer.StoreVectorRecord(0, false, 0, 0, false));
            POLYLINE_STRUCT traced{};
            traced.Count = 2;
            traced.Points = static_cast<int32_t*>(__farmalloc(32));
            // The test frees neither these points nor the contour array below. Both pass to the
            // layer, and the balance at the end depends on its releasing them.
            layer.ArrayPolyAll->Insert(1, &traced);
            layer.PolyVectorInfo.Rubout[3].RuboutContours = new Tarray(64, 1, 10);
        }
        // The layer released its own copy of the outline; this original still belongs to the test.
        __farfree_Ex2(v.OutlinePoints);
    }
    EXPECT_EQ(GetUsedMemory(), before);
}

} // namespace
