// Component layers to placement lists, the EDA package data behind their
// footprint names, and a package drawn on a picture.

#include <QImage>

#include <gtest/gtest.h>

#include "odb/OdbJob.h"
#include "tests/odb/OdbTestSupport.h"

using namespace odbtest;

namespace {

// Four packages, numbered from 0 in file order; R0603 is number 3.
const char* kEda = "# packages\n"
                   "UNITS=INCH\n"
                   "PKG SOIC8 0.05 -0.1 -0.1 0.1 0.1;;ID=1\n"
                   "RC -0.1 -0.1 0.2 0.2\n"
                   "PIN 1 T -0.075 0.05 0 E S\n"
                   "SQ -0.075 0.05 0.01\n"
                   "PIN 2 T -0.075 -0.05 0 E S\n"
                   "CR -0.075 -0.05 0.01\n"
                   "PKG C0402 0.02 -0.02 -0.01 0.02 0.01\n"
                   "PKG \"Q\" 0.02 -0.02 -0.01 0.02 0.01\n"
                   "PKG R0603 0.03 -0.03 -0.015 0.03 0.015\n"
                   "CT\nOB -0.03 -0.015 I\nOS 0.03 -0.015\nOC 0.03 0.015 0.03 0 N\nOS -0.03 0.015\nOE\nCE\n";

const char* kComponents = "UNITS=INCH\n"
                          "CMP 3 1.5 2.0 90 N R7 RES_10K;0=1\n"
                          "TOP 0 1.5 2.0 0 N 1 1 +\n"
                          "CMP 0 0 0 0 N U1 LM358\n"
                          "CMP 2 1 1 360 N Q\"1 2N7002\n"
                          "CMP 9 -1 -2 -90 M C5 100N\n"
                          "CMP 1 1 1 0 N C1\n"; // no part name: dropped

} // namespace

TEST(OdbComponents, PlacementListMatchesItsGoldenFile) {
    Job job;
    job.File("steps/pcb/eda/data", kEda);
    job.Layer("comp_+_top", "features", "");
    job.Layer("comp_+_top", "components", kComponents);
    meridal::odb::OdbImportReport report;
    ASSERT_TRUE(ImportODB_Ex(job.root().c_str(), job.out().c_str(), &report));
    EXPECT_TRUE(report.eda);
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].records, 4);
    EXPECT_EQ(job.Output("comp_+_top_Pick&Place.CSV"), ReadText(TEST_DATA_DIR "/comp_top_Pick&Place.CSV"));
    // The package data goes along for the placement reader.
    EXPECT_EQ(job.Output("comp_+_top_Pick&Place.eda"), kEda);
}

TEST(OdbComponents, UnitsSidesAndRotations) {
    struct Case {
        const char* layer;
        const char* line;
        const char* expect;
    };
    const Case cases[] = {
        {"comp_+_top", "UNITS=MM\nCMP 3 1.5 2.0 0 N R7 R", "\"R7\",\"R\",\"TopLayer\",\"FPN3\",\"59.055118\",\"78.740157\",\"0.000000\",\"\""},
        {"comp_+_top", "CMP 0 0 0 360 N R1 R", "\"0.000000\",\"\""},
        {"comp_+_top", "CMP 0 0 0 -90 N R1 R", "\"90.000000\",\"\""},
        {"COMP_+_BOT", "CMP 0 0 0 0 N R1 R", "\"BottomLayer\""},
        {"comp_+_top", "CMP 0 0 0 0 M R1 R", "\"BottomLayer\""},
        {"comp_+_top", "cmp 0 nan 0 0 N R1 R", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Job job;
        job.Layer(c.layer, "features", "");
        job.Layer(c.layer, "components", c.line);
        const bool done = ImportODB_Ex(job.root().c_str(), job.out().c_str());
        EXPECT_EQ(done, c.expect != nullptr);
        if (c.expect) {
            const std::string csv = job.Output(std::string(c.layer) + "_Pick&Place.CSV");
            EXPECT_NE(csv.find(c.expect), std::string::npos) << csv;
        }
    }
}

TEST(OdbComponents, PackagesAreReadAndDrawn) {
    TempDir dir;
    WriteText(dir / "data", kEda);
    std::unique_ptr<TODBpp> eda = LoadEDA((dir / "data").c_str());
    ASSERT_NE(eda, nullptr);
    ASSERT_EQ(eda->packages.size(), 4u);
    EXPECT_EQ(eda->FindFootPrint("r0603"), 3);
    EXPECT_EQ(eda->FindFootPrint("none"), -1);
    const TODBppPKG& soic = *eda->packages[0];
    ASSERT_EQ(soic.items.size(), 3u); // body and two pins
    EXPECT_EQ(soic.items[1].name, "1");
    ASSERT_EQ(soic.items[1].shape.size(), 3u); // contour begin, square, contour end
    EXPECT_EQ(soic.items[1].shape[1].type, 5);
    EXPECT_EQ(soic.items[2].shape[1].type, 9);
    EXPECT_EQ(eda->packages[3]->items[0].shape.front().type, 2);
    EXPECT_EQ(eda->packages[3]->items[0].shape.back().type, 3);
    EXPECT_EQ(LoadEDA((dir / "missing").c_str()), nullptr);

    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ODB_DRAW_SETTINGS st;
    st.x = 100;
    st.y = 100;
    st.fillBackground = true;
    ASSERT_TRUE(eda->DrawFootPrint("SOIC8", image, st));
    int green = 0, red = 0, white = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            green += p == qRgb(0, 128, 0);
            red += p == qRgb(255, 0, 0);
            white += p == qRgb(255, 255, 255);
            blue += p == qRgb(0, 0, 255);
        }
    }
    EXPECT_GT(green, 300); // the body's outline, fitted to the picture
    EXPECT_GT(red, 20);    // pin 1
    EXPECT_GT(white, 20);  // pin 2
    EXPECT_EQ(blue, 0);    // the background was filled
    // Pin 1's square lies up and to the left of the centre (Y points down):
    // fitted at 980 pixels an inch, its top edge runs along y = 41.
    EXPECT_EQ(image.pixel(26, 41), qRgb(255, 0, 0));
    EXPECT_FALSE(eda->DrawFootPrint("none", image, st));
}
