// The spindle path and the program records on the desk, each against its
// baseline in the same run.
//
// Targets: RingPushWhileDrained <= 1.5 x MutexRingPushWhileDrained (10^6
// reports pushed while another thread drains); DrawPixel3D <= 1.3 x
// PlainPolylinePath (10^6 points on 3840 x 2160, the baseline in 15,999-point
// calls); DrawArrayGCodeLocked <= 1.5 x WalkRecordsUnlocked (10^6 records).

#include "foundation/FIFO.h"

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QImage>
#include <QPainter>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ColorMap.h"
#include "foundation/Tarray.h"
#include "geometry/LayerDraw.h"
#include "geometry/ProgramDraw.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/GCodeSink.h"
#include "machine/SpindlePath.h"
#include "desk/BatchDraw.h"
#include "desk/DrawInfo.h"
#include "desk/ViewTransform.h"

namespace {

constexpr int kW = 3840, kH = 2160;
constexpr int kPoints = 1000000;
// Far fewer cells than kPoints, so a drain that falls behind lets the ring fill up.
constexpr int kRing = 65536;

// Pushes kPoints reports through push while a second thread drains with pop.
template <typename Push, typename Pop> void PushWhileDrained(Push push, Pop pop) {
    // Set once all pushes are made. Starting and joining the thread happens inside each timed
    // pass, for both rings alike.
    std::atomic<bool> done{false};
    std::thread drain([&] {
        while (!done.load(std::memory_order_relaxed))
            pop();
        // One more pass after the flag is seen, for reports pushed since the previous pop
        // returned.
        pop();
    });
    for (int i = 0; i < kPoints; ++i)
        push(i);
    done = true;
    drain.join();
}

void RingPushWhileDrained(benchmark::State& state) {
    // The ring is built once, outside the timed loop, and serves all iterations.
    TFIFOClass ring(sizeof(PIXEL_3D), kRing, true);
    for (auto _ : state) {
        PushWhileDrained([&](int i) { AddPixel3D(&ring, i, i & 7, 0); },
                         [&] {
                             PIXEL_3D p;
                             // Empties the ring on each call: the loop ends when Take returns
                             // false.
                             while (ring.Take(&p))
                                 benchmark::DoNotOptimize(p);
                         });
    }
}
BENCHMARK(RingPushWhileDrained)->Unit(benchmark::kMillisecond);

// A mutex-guarded copy of 12 bytes into a preallocated ring of the same size.
void MutexRingPushWhileDrained(benchmark::State& state) {
    std::vector<PIXEL_3D> cells(kRing);
    // The oldest report sits at head and the next free cell at (head + count) % kRing. Both values
    // are read and written only under the lock.
    size_t head = 0, count = 0;
    std::mutex lock;
    for (auto _ : state) {
        PushWhileDrained(
            [&](int i) {
                const PIXEL_3D p{i, i & 7, 0};
                std::lock_guard<std::mutex> g(lock);
                // At most kRing - 1 reports are held. When full, the oldest is dropped to make
                // room: with head 0 and count 65535, head becomes 1 and count 65534, the new
                // report goes into cell 65535, and count is 65535 again.
                if (count == kRing - 1) {
                    head = (head + 1) % kRing;
                    --count;
                }
                std::memcpy(&cells[(head + count) % kRing], &p, sizeof p);
                ++count;
            },
            [&] {
                for (;;) {
                    PIXEL_3D p;
                    {
                        // The lock covers only the copy out of the ring and is released before
                        // DoNotOptimize, so the pushing thread can get in between two reports.
                        std::lock_guard<std::mutex> g(lock);
                        if (count == 0)
                            return;
                        p = cells[head];
                        head = (head + 1) % kRing;
                        --count;
                    }
                    benchmark::DoNotOptimize(p);
                }
            });
    }
}
BENCHMARK(MutexRingPushWhileDrained)->Unit(benchmark::kMillisecond);

// A zigzag path of kPoints points (no two merge) over the view.
void FillPath() {
    // The path is global, so points left by an earlier benchmark must go before new ones are
    // stored.
    FreePixel3D();
    DIS = DRAW_INFO_STRUCT{};
    DIS.DPI = 1000;
    // 1000 DPI times 0.1 gives 100 pixels per inch. Path units are 1/10000 inch, so X wraps at kW
    // * 100 = 384000 units, which is 38.4 inches or 3840 pixels, and the 4000-unit zigzag in Y is
    // 40 pixels high.
    DIS.ZoomX = DIS.ZoomY = 0.1; // 100 pixels per inch
    DIS.DeskHeight = kH / 100.0;
    for (int i = 0; i < kPoints; ++i)
        StorePixel3D({(i * 7 % (kW * 100)), (i % 2) * 4000 + (i / kW) % 200000, 0});
}

void DrawPixel3DWhole(benchmark::State& state) {
    FillPath();
    QImage img(kW, kH, QImage::Format_RGB32);
    TCanvas canvas(&img);
    DIS.Canvas = &canvas;
    for (auto _ : state)
        DrawPixel3D();
    // DIS outlives this function but canvas does not, so the pointer is cleared before returning.
    DIS.Canvas = nullptr;
    FreePixel3D();
}
BENCHMARK(DrawPixel3DWhole)->Unit(benchmark::kMillisecond);

void PlainPolylinePath(benchmark::State& state) {
    FillPath();
    // Points are converted to screen coordinates before timing, so the baseline measures the
    // painter alone.
    std::vector<QPoint> pts(static_cast<size_t>(Pixel3DItems));
    for (int32_t i = 0; i < Pixel3DItems; ++i) {
        int32_t x = 0, y = 0;
        Machine2ScreenCoord(ptPixel3D[i].X / 10000.0, ptPixel3D[i].Y / 10000.0, x, y);
        pts[static_cast<size_t>(i)] = {x, y};
    }
    QImage img(kW, kH, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&img);
        p.setPen(QPen(Qt::green, 0));
        // The step is one less than the call size, so each call starts on the point where the last
        // one ended and the line has no gaps: points 0 to 15998, then 15998 to 31996. Testing at +
        // 1 skips a lone final point and also copes with an empty path, where size() - 1 would
        // wrap around.
        for (size_t at = 0; at + 1 < pts.size(); at += 15998) {
            const size_t n = std::min<size_t>(15999, pts.size() - at);
            p.drawPolyline(pts.data() + at, static_cast<int>(n));
        }
    }
    FreePixel3D();
}
BENCHMARK(PlainPolylinePath)->Unit(benchmark::kMillisecond);

// Built on first use and then shared by both record benchmarks, so they draw identical data.
Tarray* Records() {
    static Tarray* records = [] {
        Tarray* a = meridal::NewGCodeArray(kPoints);
        for (int i = 0; i < kPoints; ++i) {
            CMD_MERID_PARAMS_STRUCT r{};
            // One traverse followed by two feeds, so the pen colour changes twice in every three
            // records.
            r.code = (i % 3 == 0) ? meridal::kCodeStraightTraverse : meridal::kCodeStraightFeed;
            r.value[0] = (i * 7 % 38400) / 1000.0;
            r.value[1] = (i % 2) * 0.4 + (i / 3840 % 200) / 100.0;
            // Insert is given 1 for the first record, whereas GetDataPtr in WalkRecordsUnlocked
            // counts from 0.
            a->Insert(static_cast<uint64_t>(i) + 1, &r);
        }
        return a;
    }();
    return records;
}

// Same scale as FillPath. DIS keeps a pointer to the caller's canvas, so the caller must clear
// DIS.Canvas before that canvas goes out of scope.
void SetView(QImage& img, TCanvas& canvas) {
    DIS = DRAW_INFO_STRUCT{};
    DIS.DPI = 1000;
    DIS.ZoomX = DIS.ZoomY = 0.1;
    DIS.DeskHeight = kH / 100.0;
    canvas.SetTarget(&img);
    DIS.Canvas = &canvas;
}

void DrawArrayGCodeLocked(benchmark::State& state) {
    Tarray* records = Records();
    QImage img(kW, kH, QImage::Format_RGB32);
    TCanvas canvas(&img);
    SetView(img, canvas);
    for (auto _ : state) {
        benchmark::DoNotOptimize(meridal::DrawArrayGCode(records, 0, INT32_MAX, 2));
        EndDraw(false);
    }
    DIS.Canvas = nullptr;
}
BENCHMARK(DrawArrayGCodeLocked)->Unit(benchmark::kMillisecond);

// The same records and pen work, read in place without the array's lock.
void WalkRecordsUnlocked(benchmark::State& state) {
    Tarray* records = Records();
    QImage img(kW, kH, QImage::Format_RGB32);
    TCanvas canvas(&img);
    SetView(img, canvas);
    // Colours are looked up once, before timing, to keep the lookup by key out of the per-record
    // cost.
    const uint32_t traverse = meridal::ColorByKey("Traverse");
    const uint32_t feed = meridal::ColorByKey("Feed");
    for (auto _ : state) {
        StartDraw(false);
        SetCurrentPenWidth(0);
        for (int32_t i = 0; i < records->count; ++i) {
            const auto* r = static_cast<const CMD_MERID_PARAMS_STRUCT*>(records->GetDataPtr(i));
            int32_t x = 0, y = 0;
            Machine2ScreenCoord(r->value[0], r->value[1], x, y);
            SetCurrentPenColor(r->code == meridal::kCodeStraightTraverse ? traverse : feed);
            // Only the first record moves the pen; each later line starts where the previous one
            // ended.
            if (i == 0)
                MoveTo_Ex2(x, y);
            LineTo_Ex2(x, y);
        }
        EndDraw(false);
    }
    DIS.Canvas = nullptr;
}
BENCHMARK(WalkRecordsUnlocked)->Unit(benchmark::kMillisecond);

} // namespace

MERIDAL_BENCHMARK_MAIN()
