// The round-pen outline cache: traced outlines, the direction index, keys,
// clearing and concurrent use.

#include <cmath>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gerber/ApertureCircle.h"
#include "gerber/CNCGerber.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

class ApertureCircle : public ::testing::Test {
protected:
    // The TearDown of an earlier test has removed the table. With true the clearing call must
    // succeed even then, whereas with false it answers false when there is no table.
    void SetUp() override {
        InstallLockMT();
        ASSERT_TRUE(ClearArrayApertureCyrcle(true));
    }
    void TearDown() override { UnInstallArrayApertureCyrcle(); }
};

TEST_F(ApertureCircle, TwoDots) {
    APERTURE_CYRCLE_STRUCT pen{};
    ASSERT_TRUE(CreateAperture(2.0, &pen));
    EXPECT_DOUBLE_EQ(pen.Step, kTwoPi / 256);
    // The radius is 0.5 for two dots, not half the diameter.
    EXPECT_DOUBLE_EQ(pen.Radius, 0.5);
    EXPECT_GT(pen.Count, 0);
}

TEST_F(ApertureCircle, ThreeDotsAreTheEightNeighbours) {
    APERTURE_CYRCLE_STRUCT pen{};
    ASSERT_TRUE(CreateAperture(3.0, &pen));
    ASSERT_EQ(pen.Count, 8);
    // Rows grow downward, so (1, 1) is down and to the right, and the angle grows from there
    // through down, left and up to (1, 0).
    const int want[8][2] = {{1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pen.Points[i].X, want[i][0]) << i;
        EXPECT_EQ(pen.Points[i].Y, want[i][1]) << i;
        if (i) {
            EXPECT_GT(pen.Points[i].Angle, pen.Points[i - 1].Angle);
        }
    }
    // With 256 steps to a turn, as for two dots, 22 steps are about 30.9 degrees, the first step
    // past 30, where the sine reaches 0.5 and y rounds to 1. Likewise 235 steps are about 330.5
    // degrees, the first step where y is back to 0.
    EXPECT_DOUBLE_EQ(pen.Points[0].Angle, 22 * pen.Step);
    EXPECT_DOUBLE_EQ(pen.Points[7].Angle, 235 * pen.Step);
    EXPECT_EQ(pen.IndexSize, 512);
    // Straight right is (1, 0), straight down (rows grow downward) is (0, 1).
    EXPECT_EQ(meridal::ApertureEdgePoint(pen, 0)->X, 1);
    EXPECT_EQ(meridal::ApertureEdgePoint(pen, kTwoPi / 4)->Y, 1);
}

TEST_F(ApertureCircle, BelowTwoDotsIsRefused) {
    APERTURE_CYRCLE_STRUCT pen{};
    // A marker value: it shows that a refused call leaves the caller's record as it was.
    pen.Count = 77;
    EXPECT_FALSE(CreateAperture(1.999, &pen));
    EXPECT_EQ(pen.Count, 77); // untouched
    // Every ordered comparison with NaN is false, so a plain "less than 2" test would let it
    // through. The refusal must hold for it as well.
    EXPECT_FALSE(CreateAperture(std::nan(""), &pen));
}

TEST_F(ApertureCircle, KeysAreExactDiameters) {
    APERTURE_CYRCLE_STRUCT a{}, b{}, c{};
    ASSERT_TRUE(CreateAperture(17.0, &a));
    ASSERT_TRUE(CreateAperture(17.0, &b));
    // Equal addresses mean that the second call got the cached outline and not a fresh trace. Pens
    // of one diameter therefore share their points, and a caller must not change or free them.
    EXPECT_EQ(a.Points, b.Points);
    // The next double after 17 already counts as another diameter, so the lookup uses no
    // tolerance.
    ASSERT_TRUE(CreateAperture(std::nextafter(17.0, 18.0), &c));
    EXPECT_NE(a.Points, c.Points);
    EXPECT_EQ(ArrayApertureCyrcle->count, 2);
}

TEST_F(ApertureCircle, ClearForgetsEverything) {
    APERTURE_CYRCLE_STRUCT a{};
    ASSERT_TRUE(CreateAperture(9.0, &a));
    ASSERT_TRUE(CreateAperture(11.0, &a));
    EXPECT_EQ(ArrayApertureCyrcle->count, 2);
    // Clearing empties the table but keeps it, which is why the count can still be read.
    // Uninstalling removes it: a second attempt and a clear then both answer false.
    EXPECT_TRUE(ClearArrayApertureCyrcle(false));
    EXPECT_EQ(ArrayApertureCyrcle->count, 0);
    ASSERT_TRUE(CreateAperture(9.0, &a));
    EXPECT_EQ(ArrayApertureCyrcle->count, 1);
    EXPECT_TRUE(UnInstallArrayApertureCyrcle());
    EXPECT_FALSE(UnInstallArrayApertureCyrcle());
    EXPECT_FALSE(ClearArrayApertureCyrcle(false));
    EXPECT_TRUE(CreateAperture(9.0, &a)); // made again on demand
}

// Every diameter from 2 to 2,000 dots closes within one turn and a little,
// far inside the two-turn bound, and fills every slot of its index.
TEST_F(ApertureCircle, TraceClosesForAllDiameters) {
    int n = 0;
    // Steps of 0.25 are exact in binary, so the loop reaches 2000 without drift and tries 7,993
    // diameters.
    for (double d = 2.0; d <= 2000.0; d += 0.25) {
        APERTURE_CYRCLE_STRUCT pen{};
        ASSERT_TRUE(CreateAperture(d, &pen)) << d;
        ASSERT_GT(pen.Count, 0) << d;
        EXPECT_LT(pen.Points[pen.Count - 1].Angle, kTwoPi + 0.6) << d;
        ASSERT_NE(pen.Index, nullptr);
        // Each slot must hold a valid position in Points. The loop keeps the first bad slot, so
        // that one assertion per pen is enough.
        int32_t badSlot = -1;
        for (int32_t s = 0; s < pen.IndexSize && badSlot < 0; ++s)
            if (pen.Index[s] < 0 || pen.Index[s] >= pen.Count)
                badSlot = s;
        ASSERT_EQ(badSlot, -1) << d;
        // This comes after the last use of pen, whose pointers refer to the cached record.
        if (++n % 200 == 0)
            ClearArrayApertureCyrcle(false); // keep the cache small
    }
}

TEST_F(ApertureCircle, EightThreads) {
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the main thread reads the
    // counts only after joining.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round) {
                for (double d : {4.0, 10.0, 25.5, 60.0, 100.0 + t + 0.5}) {
                    APERTURE_CYRCLE_STRUCT pen{};
                    if (!CreateAperture(d, &pen) || pen.Diameter != d || pen.Count <= 0)
                        ++failures[t];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0);
    // Four diameters are shared and each of the eight threads adds one of its own, 100.5 to 107.5:
    // 4 + 8 = 12. A higher count would mean that two threads had stored the same pen twice.
    EXPECT_EQ(ArrayApertureCyrcle->count, 12);
}

// The probe and the tests convert layers on several threads without the
// program's global lock, and the first converters find no table yet: making
// it, filling it and drawing must hold together with no lock but the table's.
class ApertureCircleWithoutGlobalLock : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is read before the lock is removed, so TearDown can restore what other tests
        // in the program had.
        lockWasInstalled_ = f_InstallLockMT.load();
        UnInstallLockMT();
        UnInstallArrayApertureCyrcle();
    }
    void TearDown() override {
        UnInstallArrayApertureCyrcle();
        if (lockWasInstalled_)
            InstallLockMT();
    }

private:
    bool lockWasInstalled_ = false;
};

// The defaults describe a drawing that never happened, so a thread that fails to fill its slot is
// caught by the checks.
struct Drawn {
    bool ok = false;
    int64_t pixels = -1;
    std::unique_ptr<QImage> image;
};

Drawn DrawLayer() {
    Drawn d;
    CNCGerber c((std::string(TEST_DATA_DIR) + "/rs232_cm.top").c_str(), false, false);
    // Success needs both a true result and a picture, so code that has checked ok may dereference
    // image. The picture belongs to the returned record and outlives the converter.
    d.ok = c.ProcessGerber(1000, 0, &d.image, false, false, false, 0) && d.image;
    d.pixels = c.SetPixels;
    return d;
}

// Size and format must agree first, as otherwise the rows could differ in length and memcmp could
// read past the end of one. Whole rows are compared, including any padding bits at their end.
bool SamePicture(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y),
                        static_cast<size_t>(a.bytesPerLine())) != 0)
            return false;
    return true;
}

TEST_F(ApertureCircleWithoutGlobalLock, ThreadsMakeFillAndDrawAtOnce) {
    constexpr int kThreads = 6;
    // Both vectors get their full size before a thread starts, and each thread writes only to its
    // own slot.
    std::vector<Drawn> drawn(kThreads);
    std::vector<std::vector<APERTURE_CYRCLE_STRUCT>> pens(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &drawn, &pens, &start] {
            // Holds every thread until all six have arrived, so that their first calls meet a
            // table that does not exist yet.
            start.arrive_and_wait();
            // Half the threads convert a layer first, half fill the table
            // first, so that both roads meet the table still unmade.
            if (t % 2)
                drawn[t] = DrawLayer();
            for (double d : {4.0, 10.0, 25.5, 60.0, 100.0 + t + 0.5}) {
                APERTURE_CYRCLE_STRUCT pen{};
                if (CreateAperture(d, &pen))
                    pens[t].push_back(pen);
            }
            if (t % 2 == 0)
                drawn[t] = DrawLayer();
        });
    }
    for (auto& th : threads)
        th.join();

    ASSERT_NE(ArrayApertureCyrcle, nullptr);
    // Four shared diameters and one for each of the six threads make 10, so drawing the layer must
    // not leave further entries.
    EXPECT_EQ(ArrayApertureCyrcle->count, 4 + kThreads);
    // Drawn after all threads have ended, as the reference that each concurrent drawing must match
    // in pixel count and in every row.
    const Drawn alone = DrawLayer();
    ASSERT_TRUE(alone.ok);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_TRUE(drawn[t].ok) << t;
        EXPECT_EQ(drawn[t].pixels, alone.pixels) << t;
        EXPECT_TRUE(SamePicture(*drawn[t].image, *alone.image)) << t;
        // Ensures that no CreateAperture call failed, and it must come before the indexing below,
        // which reads entries 0 to 4.
        ASSERT_EQ(pens[t].size(), 5u) << t;
        for (size_t k = 0; k < 4; ++k) {
            // Shared diameters were traced once: every thread got the one record.
            EXPECT_EQ(pens[t][k].Points, pens[0][k].Points) << t << " " << k;
            EXPECT_EQ(pens[t][k].Count, pens[0][k].Count) << t << " " << k;
        }
        EXPECT_EQ(pens[t][4].Diameter, 100.0 + t + 0.5);
    }
}

} // namespace
