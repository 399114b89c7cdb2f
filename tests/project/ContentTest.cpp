// Shared board content: construction, sharing, queries and loading. The job
// bodies are not installed here, so loading runs no isolation job.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/FarMalloc.h"
#include "gerber/CNCGerber.h"
#include "gerber/Drill.h"
#include "geometry/PNCClass.h"
#include "geometry/Polyline.h"
#include "project/PreparedPictures.h"
#include "tests/project/ContentFixture.h"

namespace {

using meridal::test::ContentTest;
using meridal::test::PadsGerber;

class BoardContentTest : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        saved_ = meridal::ContentJobHooks();
        meridal::ContentJobHooks() = {};
    }
    void TearDown() override {
        meridal::ContentJobHooks() = saved_;
        ContentTest::TearDown();
    }
    meridal::CONTENT_JOB_HOOKS saved_;
};

TEST_F(BoardContentTest, FreshContentIsEmpty) {
    CNCObject c;
    EXPECT_EQ(c.GetWidth(), 0);
    EXPECT_EQ(c.GetHeight(), 0);
    EXPECT_EQ(c.GetVector(0), nullptr);
    EXPECT_EQ(c.GetVector(8), nullptr);
    EXPECT_EQ(c.GetVector(-1), nullptr);
    EXPECT_EQ(c.PosX, 200.0);
    EXPECT_EQ(c.PosY, 100.0);
    EXPECT_EQ(c.Vector1Changed, 1);
    EXPECT_EQ(c.Gerber3Changed[6], 1);
    EXPECT_EQ(c.RuboutSessionId, -1);
    EXPECT_NE(c.ArrayPolyVectorArcs, nullptr);
    EXPECT_EQ(c.GetToolPathLenght(0, false), 0);
}

TEST_F(BoardContentTest, IdsAreConsecutiveAndStartInTheTickRange) {
    CNCObject a;
    CNCObject b;
    EXPECT_EQ(b.ContentID, a.ContentID + 1);
    EXPECT_GE(a.ContentID, 1);
    EXPECT_LE(a.ContentID, 16777216 + 1000);
}

TEST_F(BoardContentTest, SharedContentLivesUntilItsLastPlacement) {
    auto* first = new CNCObj();
    auto* second = new CNCObj(first);
    ASSERT_TRUE(AddCNCObj(first));
    ASSERT_TRUE(AddCNCObj(second));
    CNCObject* content = first->Obj;
    EXPECT_EQ(second->Obj, content);
    EXPECT_EQ(content->RefCount, 2);
    EXPECT_FALSE(first->IsSingle());
    ASSERT_TRUE(DelCNCObj(0, false));
    EXPECT_EQ(content->RefCount, 1);
    EXPECT_TRUE(second->IsSingle());
    ASSERT_TRUE(DelCNCObj(second, false)); // deletes the content (ASan sees a leak otherwise)
    EXPECT_EQ(cncObjs_Items, 0);
    EXPECT_FALSE(DelCNCObj(0, false));
}

TEST_F(BoardContentTest, ProgressGroupsAndToolPathLengthOfDisabledPass) {
    CNCObject c;
    c.SetProcessInsulate(0);
    c.SetProcessRubout(100);
    EXPECT_EQ(c.Progress[16].load(), 0);
    EXPECT_EQ(c.Progress[17].load(), 100);
    EXPECT_EQ(c.Progress[92].load(), 100);
    EXPECT_EQ(c.Progress[93].load(), 0);

    // An old third pass layer of a tool that is now disabled has no length.
    meridal::test::SetInsulationTools({8, 10, 12, 0});
    c.Vector2 = new CNCVector(1, 0, 0, nullptr, 0, 0, nullptr, "x", nullptr, nullptr);
    c.Vector3[2] = new CNCVector(1, 0, 0, nullptr, 0, 0, nullptr, "x", nullptr, nullptr);
    c.Insulation3Ready[2] = 1;
    c.ToolPathLength[3] = 5.0;
    EXPECT_EQ(c.GetToolPathLenght(3, false), 5.0); // the cache answers first
    EXPECT_EQ(c.GetToolPathLenght(3, true), 0);
    EXPECT_EQ(c.ToolPathLength[3], 0);
}

TEST_F(BoardContentTest, GerberLoadCentresAndRendersTheBase) {
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    ASSERT_NE(c->Gerber1, nullptr);
    ASSERT_NE(c->Vector1, nullptr);
    EXPECT_EQ(c->ObjectType, 2);
    EXPECT_GT(c->ImageWidth, 60);
    // No centring hook installed: the position is clamped to 0.
    EXPECT_EQ(c->PosX, 0);
    EXPECT_STREQ(c->ShortName, "board1.gbr");
    EXPECT_FALSE(c->PreviewBitmap.isNull());
    EXPECT_EQ(c->Vector1->ToolIndex, 1);
    EXPECT_NEAR(c->Vector1->ToolDiameter, 0.1 - 0.001, 1e-12);
    delete c;
}

// The layers take copper as set bits and the tracer runs one pixel outside
// it: a lone 60-mil pad gives one contour just round the pad (about 62
// pixels across), on the base layer and, 8 pixels wider, on the first pass;
// the preview shows the pad dark on a light board. A picture handed over
// with the converter's own polarity traces inside the pad and round the
// picture's edge instead.
TEST_F(BoardContentTest, LonePadIsTracedRoundThePadNotTheBoard) {
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    struct Case {
        CNCVector* layer;
        double across;
    } cases[] = {{c->Vector1, 62}, {c->Vector2, 70}};
    for (const auto& k : cases) {
        ASSERT_NE(k.layer, nullptr);
        ASSERT_NE(k.layer->ArrayPolyAll, nullptr);
        ASSERT_GE(k.layer->ArrayPolyAll->count, 1) << k.across;
        // The widest contour (the pass layer also has the base layer's
        // contour carved into it).
        POLYLINE_STRUCT contour{};
        for (int32_t i = 0; i < k.layer->ArrayPolyAll->count; ++i) {
            POLYLINE_STRUCT other{};
            k.layer->ArrayPolyAll->GetFromIndex(i, &other);
            if (other.MaxX - other.MinX > contour.MaxX - contour.MinX)
                contour = other;
        }
        EXPECT_NEAR(contour.MaxX - contour.MinX, k.across, 2) << k.across;
        EXPECT_NEAR(contour.MaxY - contour.MinY, k.across, 2) << k.across;
        // The pad's centre is copper, the picture's corner bare board.
        const int cx = (contour.MinX + contour.MaxX) / 2, cy = (contour.MinY + contour.MaxY) / 2;
        auto bit = [&](int x, int y) {
            return (k.layer->BitMapBits[static_cast<int64_t>(y) * k.layer->BytesPerRow + x / 8] >>
                    (7 - x % 8)) &
                   1;
        };
        EXPECT_EQ(bit(cx, cy), 1) << k.across;
        EXPECT_EQ(bit(2, 2), 0) << k.across;
    }
    delete c;

    // A pad of half an inch fills the middle of the small preview.
    c = Load(PadsGerber(0.5, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    const QImage& preview = c->PreviewBitmap;
    ASSERT_GE(preview.width(), 8);
    EXPECT_LT(qGray(preview.pixel(preview.width() / 2, preview.height() / 2)), 64);
    EXPECT_GT(qGray(preview.pixel(0, 0)), 192);
    delete c;
}

// Every enabled tool gets its pass picture traced, whether the pictures are
// made in turn (a limit of one thread) or side by side, the base layer's
// trace beside them: the same contours per pass, the content's size from the
// last pass, no thread left counted. One tool alone has its picture rendered
// while the base is traced. A further pass keeps no contours once traced
// (they are traced again for the view) and no layer keeps the trace's
// visited pixels.
TEST_F(BoardContentTest, PassPicturesAreTheSameMadeInTurnOrSideBySide) {
    const auto board = PadsGerber(0.060, {{1.0, 1.0}, {1.072, 1.0}, {1.3, 1.2}, {1.5, 1.05}});
    for (const std::vector<double>& tools :
         {std::vector<double>{8}, std::vector<double>{8, 16, 24, 32}}) {
        const int passes = static_cast<int>(tools.size());
        std::vector<std::vector<int32_t>> contours;
        for (int limit : {1, 4, 8}) {
            GTS = {};
            for (int i = 0; i < passes; ++i) {
                GTS.InsulateToolMil[i] = GTS.InsulateToolPx[i] = tools[static_cast<size_t>(i)];
                GTS.InsulateEnabled[i] = 1;
            }
            MaxThreadsMT = static_cast<uint8_t>(limit);
            CNCObject* c = Load(board);
            ASSERT_TRUE(loaded_);
            EXPECT_EQ(GetThreadsMT(), 0) << limit;
            std::vector<int32_t> counts;
            std::vector<CNCVector*> layers = {c->Vector1, c->Vector2};
            for (int p = 1; p < passes; ++p)
                layers.push_back(c->Vector3[p - 1]);
            for (CNCVector* layer : layers) {
                ASSERT_NE(layer, nullptr) << limit;
                ASSERT_NE(layer->ArrayPolyAll, nullptr) << limit;
                EXPECT_EQ(layer->VisitedBits, nullptr) << limit;
                const bool further = layer != c->Vector1 && layer != c->Vector2;
                EXPECT_EQ(layer->ContoursReleased, further ? 1 : 0) << limit;
                if (layer->ContoursReleased) {
                    EXPECT_EQ(layer->ArrayPolyAll->count, 0) << limit;
                    ASSERT_TRUE(layer->TraceContours()) << limit;
                }
                counts.push_back(layer->ArrayPolyAll->count);
                int64_t points = 0;
                for (int32_t i = 0; i < layer->ArrayPolyAll->count; ++i) {
                    POLYLINE_STRUCT contour{};
                    layer->ArrayPolyAll->GetFromIndex(i, &contour);
                    points += contour.Count;
                }
                counts.push_back(static_cast<int32_t>(points));
            }
            const CNCVector* last = layers.back();
            EXPECT_EQ(c->ImageWidth, last->Width + static_cast<int32_t>(tools.back())) << limit;
            EXPECT_EQ(c->ImageHeight, last->Height + static_cast<int32_t>(tools.back())) << limit;
            if (passes > 1) {
                EXPECT_EQ(c->Insulation3Ready[passes - 2], 0) << limit; // no job body here
            }
            contours.push_back(counts);
            delete c;
        }
        EXPECT_EQ(contours[0], contours[1]) << passes;
        EXPECT_EQ(contours[0], contours[2]) << passes;
    }
}

// The common loader's pictures rendered ahead on the workers: a content that
// takes one has the layer it would have rendered itself (a failed reading
// with its message too), an order differing in the content's arguments is
// left for the drop, and at a limit of one thread none is prepared.
TEST_F(BoardContentTest, PreparedPictureLoadsTheLayerItsOwnRenderWould) {
    const std::string a = Write("a.gbr", PadsGerber(0.060, {{1.0, 1.0}, {1.3, 1.2}}));
    const std::string b = Write("b.gbr", PadsGerber(0.040, {{1.1, 1.0}, {1.5, 1.05}}));
    const std::string bad = dir_ + "/missing.gbr";
    const auto load = [this](const std::string& path) {
        auto* c = new CNCObject();
        c->IncRef();
        c->DIS = ::DIS;
        loaded_ = c->LoadGerber(path.c_str(), 200, 2, false, false, false, 0);
        return c;
    };
    const auto bits = [](const CNCObject* c) {
        const CNCVector* v = c->Vector1;
        return std::vector<uint8_t>(v->BitMapBits, v->BitMapBits + v->BitmapSize);
    };
    const auto order = [](const std::string& path, int type) {
        return meridal::LoadPictureOrder(path.c_str(), ::DIS.DPI, type, false, false, false, 0);
    };
    MaxThreadsMT = 1;
    CNCObject* own = load(b);
    ASSERT_TRUE(loaded_);
    CNCObject* ownBad = load(bad);
    EXPECT_FALSE(loaded_);
    meridal::PreparePictures({order(a, 2), order(b, 2), order(bad, 2)});
    EXPECT_EQ(meridal::PreparedPictureCount(), 0);

    MaxThreadsMT = 4;
    // The first order is the calling thread's own; three places beside it.
    meridal::PreparePictures({order(a, 2), order(b, 2), order(bad, 2), order(b, 5)});
    EXPECT_EQ(meridal::PreparedPictureCount(), 3);
    while (meridal::RenderedPictureCount() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CNCObject* taken = load(b);
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(meridal::PreparedPictureCount(), 2);
    EXPECT_EQ(bits(taken), bits(own));
    EXPECT_EQ(taken->ImageWidth, own->ImageWidth);
    EXPECT_EQ(taken->ImageHeight, own->ImageHeight);
    EXPECT_EQ(taken->Gerber1->ImageOffsetX, own->Gerber1->ImageOffsetX);
    EXPECT_EQ(taken->Gerber1->ImageOffsetY, own->Gerber1->ImageOffsetY);
    CNCObject* takenBad = load(bad);
    EXPECT_FALSE(loaded_);
    EXPECT_FALSE(takenBad->LoadMessage.empty());
    EXPECT_EQ(takenBad->LoadMessage, ownBad->LoadMessage);
    EXPECT_EQ(meridal::PreparedPictureCount(), 1); // the outline order of b
    meridal::DropPreparedPictures();
    EXPECT_EQ(meridal::PreparedPictureCount(), 0);
    EXPECT_EQ(GetThreadsMT(), 0);
    for (CNCObject* c : {own, ownBad, taken, takenBad})
        delete c;
}

// A 1-bit picture whose palette puts black at index 0 (as 1-bit files and the
// Gerber converter do) still gives a layer with the dark pixels set.
TEST_F(BoardContentTest, DarkPixelsBecomeSetBitsWhateverThePalette) {
    for (bool blackFirst : {true, false}) {
        QImage picture(64, 32, QImage::Format_Mono);
        picture.setColorTable(blackFirst ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                         : QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
        const int light = blackFirst ? 1 : 0;
        picture.fill(light);
        for (int y = 10; y < 20; ++y)
            for (int x = 20; x < 40; ++x)
                picture.setPixel(x, y, 1 - light);
        meridal::ToLayerPolarity(picture);
        EXPECT_EQ(picture.pixelIndex(25, 15), 1) << blackFirst;
        EXPECT_EQ(picture.pixelIndex(5, 5), 0) << blackFirst;
        EXPECT_EQ(qGray(picture.pixel(25, 15)), 0) << blackFirst; // still looks the same
        EXPECT_EQ(qGray(picture.pixel(5, 5)), 255) << blackFirst;
    }
}

TEST_F(BoardContentTest, SecondLoadInOneGenerationChangesNothing) {
    CNCObject* c = Load(PadsGerber(0.060, {{1.0, 1.0}}));
    ASSERT_TRUE(loaded_);
    CNCVector* before = c->Vector1;
    const std::string other = Write("other.gbr", PadsGerber(0.100, {{0, 0}, {1, 0}}));
    EXPECT_TRUE(c->LoadGerber(other.c_str(), 200, 2, false, false, false, 0));
    EXPECT_EQ(c->Vector1, before);
    EXPECT_STREQ(c->ShortName, "board1.gbr");
    EXPECT_EQ(GetObjThreadsMT(), 0);
    delete c;
}

TEST_F(BoardContentTest, StencilRendersWithoutGrowthAndRuboutRegionGetsPolygons) {
    CNCObject* s = Load(PadsGerber(0.060, {{1.0, 1.0}}), 2, true);
    ASSERT_TRUE(loaded_);
    ASSERT_NE(s->Vector1, nullptr);
    EXPECT_NEAR(s->Vector1->ToolDiameter, -0.001, 1e-12); // growth 0.0
    EXPECT_EQ(s->Vector1->PolyVectorFlag, 0);             // positive image, stencil: flag clear
    EXPECT_EQ(s->Vector1->Negative, 1);
    delete s;

    CNCObject* r = Load(PadsGerber(0.060, {{1.0, 1.0}}), 9);
    ASSERT_NE(r->Vector1, nullptr);
    EXPECT_FALSE(r->Vector1->PolyVectorInfo.Polygons.empty());
    EXPECT_EQ(r->Progress[2].load(), 100);
    delete r;
}

TEST_F(BoardContentTest, BadGerberGivesFalseWithTypeSetAndNoImage) {
    auto badLoads = [this] {
        auto* c = new CNCObject();
        c->DIS = ::DIS;
        const std::string missing = dir_ + "/missing.gbr";
        EXPECT_FALSE(c->LoadGerber(missing.c_str(), 200, 2, false, false, false, 0));
        EXPECT_EQ(c->ObjectType, 2);
        EXPECT_EQ(c->Gerber1, nullptr);
        EXPECT_EQ(c->Vector1, nullptr);
        EXPECT_EQ(GetObjThreadsMT(), 0);
        delete c;
        c = Load("%FSLAX24Y24*%\n%MOIN*%\nM02*\n", 5); // draws nothing
        EXPECT_FALSE(loaded_);
        EXPECT_EQ(c->ObjectType, 5);
        EXPECT_EQ(c->Gerber1, nullptr);
        delete c;
    };
    badLoads(); // the reader's process-wide tables are made on first use
    const int32_t blocks = __MemTestCounter.load();
    badLoads();
    EXPECT_EQ(__MemTestCounter.load(), blocks);
}

TEST_F(BoardContentTest, AttachedDataReplacesTheCarrierLayer) {
    CNCObject c;
    c.DIS = ::DIS;
    EXPECT_FALSE(c.AddPNPObject(3, 4, nullptr));
    EXPECT_EQ(c.ObjectType, 20);
    ASSERT_NE(c.Vector1, nullptr);
    EXPECT_EQ(c.Vector1->OffsetX, 3);
    EXPECT_TRUE(c.AddPNCClassObject(1, 2, nullptr));
    EXPECT_EQ(c.Vector1->OffsetX, 1);
    EXPECT_EQ(c.ObjectType, 8);

    auto* drill = new TDrill("holes.drl", 0);
    EXPECT_TRUE(c.AddDrillObject(0, 0, drill));
    EXPECT_EQ(c.Drill, drill);
    EXPECT_EQ(c.Vector1->Drill, drill);
    EXPECT_EQ(c.ObjectType, 3);
    EXPECT_STREQ(c.FileName, drill->FileName);
}

// A replaced drawing is released by the content (once: the layer only links
// it), the new one is linked into the carrier layer and names the content.
TEST_F(BoardContentTest, AReplacedDrawingIsUnlinkedReleasedAndTheNewOneNamed) {
    CNCObject c;
    c.DIS = ::DIS;
    ASSERT_TRUE(c.AddPNCClassObject(0, 0, new TPNCClass("first.pnc")));
    EXPECT_STREQ(c.FileName, "first.pnc");
    auto* second = new TPNCClass("second.pnc");
    c.SetPNCClass(second);
    EXPECT_EQ(c.PNCClass, second);
    EXPECT_EQ(c.Vector1->PNCClass, second);
    EXPECT_STREQ(c.FileName, "second.pnc");
    EXPECT_STREQ(c.Vector1->FileName, "second.pnc");
    c.SetPNCClass(second); // the same drawing again stays
    EXPECT_EQ(c.Vector1->PNCClass, second);
    c.SetPNCClass(nullptr);
    EXPECT_EQ(c.PNCClass, nullptr);
    EXPECT_EQ(c.Vector1->PNCClass, nullptr);
    EXPECT_STREQ(c.FileName, "second.pnc");
}

// A ready bitmap's sizes drive an allocation and a division: each bad value
// is refused before anything is taken over.
TEST_F(BoardContentTest, MalformedBitmapInfoIsRefused) {
    struct Case {
        const char* name;
        int w, h, bpr;
        double dx, dy;
    } cases[] = {
        {"zero dpi x", 16, 4, 2, 0, 500},
        {"negative dpi y", 16, 4, 2, 500, -1},
        {"nan dpi", 16, 4, 2, std::nan(""), 500},
        {"infinite dpi", 16, 4, 2, 500, INFINITY},
        {"zero width", 0, 4, 2, 500, 500},
        {"negative height", 16, -4, 2, 500, 500},
        {"short rows", 17, 4, 2, 500, 500},
        {"size overflow", 16 * 8, 0x7FFFFFF, 0x400, 500, 500},
    };
    for (const auto& k : cases) {
        CNCObject c;
        c.DIS = ::DIS;
        MERID_BITMAP_INFO_STRUCT info{};
        info.Width = k.w;
        info.Height = k.h;
        info.BytesPerRow = k.bpr;
        info.Bits = static_cast<uint8_t*>(__farmalloc(64));
        info.DpiX = k.dx;
        info.DpiY = k.dy;
        EXPECT_FALSE(c.LoadBitmapA("pic.bmp", 200, 6, &info)) << k.name;
        EXPECT_EQ(c.ObjectType, 6) << k.name;
        EXPECT_EQ(c.Vector2, nullptr) << k.name;
        __farfree_Ex1(&info.Bits); // still the caller's
    }
}

TEST_F(BoardContentTest, BitmapAt500DpiLandsTwiceAsLargeAndCentred) {
    meridal::ContentJobHooks().CenterCNCObj = [](double w, double h, double* x, double* y) {
        *x = (10000 - w) * 0.5;
        *y = (8000 - h) * 0.5;
        return true;
    };
    CNCObject c;
    c.DIS = ::DIS;
    MERID_BITMAP_INFO_STRUCT info{};
    info.Width = 2000;
    info.Height = 1000;
    info.BytesPerRow = 252;
    info.Bits = static_cast<uint8_t*>(__farmalloc(252 * 1000));
    std::memset(info.Bits, 0, 252 * 1000);
    info.DpiX = info.DpiY = 500;
    ASSERT_TRUE(c.LoadBitmapA("pic.bmp", 200, 6, &info));
    c.ObjectSubType = 1;
    EXPECT_EQ(c.GetWidth(), 4000);
    EXPECT_EQ(c.GetHeight(), 2000);
    EXPECT_EQ(c.PosX, 3000);
    EXPECT_EQ(c.PosY, 3000);
    ASSERT_NE(c.Vector2, nullptr);
    EXPECT_EQ(c.Vector2->BitmapMode, 1);
    EXPECT_EQ(c.Vector2->ScaleX, 2.0);
}

TEST_F(BoardContentTest, UnreadablePictureGivesFalse) {
    CNCObject c;
    c.DIS = ::DIS;
    const std::string junk = Write("junk.png", "not a picture");
    EXPECT_FALSE(c.LoadBitmapA(junk.c_str(), 200, 6, nullptr));
    EXPECT_EQ(c.ObjectType, 6);
    EXPECT_EQ(c.Vector2, nullptr);
}

TEST_F(BoardContentTest, SetPosPlacesTheContentOnTheScreen) {
    CNCObject c;
    c.DIS = ::DIS;
    c.DIS.ZoomX = c.DIS.ZoomY = 0.5;
    c.DIS.ScreenLeft = 10;
    c.DIS.ScreenTop = 20;
    c.Layer = 1;
    c.SetPos(100, 200);
    EXPECT_EQ(c.ScreenX, 10 + 50 + 0.5);
    EXPECT_EQ(c.ScreenY, 20 + 100 + 0.5);
    EXPECT_EQ(c.ScreenYFlipped, (8000 - 200) * 0.5 + 20);
    EXPECT_EQ(c.DIS.Side, 1);
    EXPECT_EQ(c.Flipped, 0); // not in the CNC layout
}

} // namespace
