// Painting a parsed layer's draw list into its 1-bit picture.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/PolyFill.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gerber/BitmapDraw.h"
#include "gerber/Gerber.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// Chord steps of one region arc; more only costs time, the pixels are equal.
constexpr int64_t kMaxRegionArcSteps = 1 << 20;

// A pixel coordinate from a value that should lie in the image; a damaged
// file cannot make the conversion undefined (stamps outside are clipped).
int32_t Pixel(double v) {
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int32_t>(v);
}

uint32_t Ms(uint32_t start) {
    return (__GetTime() - start) * 2;
}
} // namespace

void Gerber::AddPolyEdge(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t paint) {
    if (polyCount_ >= polyCapacity_) {
        const int64_t grown = static_cast<int64_t>(polyCapacity_) + 256;
        if (grown * static_cast<int64_t>(sizeof(PolyEdge)) > 0x7FF00000)
            return;
        void* bigger = __farrealloc(
            polyEdges_, static_cast<int32_t>(grown * static_cast<int64_t>(sizeof(PolyEdge))));
        if (!bigger)
            return; // the edge is dropped
        polyEdges_ = static_cast<PolyEdge*>(bigger);
        polyCapacity_ = static_cast<int32_t>(grown);
    }
    polyEdges_[polyCount_++] = {x1, y1, x2, y2, paint};
}

bool Gerber::DrawToBitMapPolyFill(uint8_t* buffer, int32_t bytesPerRow) {
    if (polyCount_ < 2 || !buffer)
        return false;
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int32_t i = 0; i < polyCount_; ++i) {
        const PolyEdge& e = polyEdges_[i];
        minX = std::min({minX, int64_t{e.x1}, int64_t{e.x2}});
        maxX = std::max({maxX, int64_t{e.x1}, int64_t{e.x2}});
        minY = std::min({minY, int64_t{e.y1}, int64_t{e.y2}});
        maxY = std::max({maxY, int64_t{e.y1}, int64_t{e.y2}});
    }
    const int64_t rows = maxY - minY + 4;
    const int64_t words = (maxX - minX + 47) / 32;
    const int64_t rowBytes = words * 4;
    // The scratch covers the polygon's box only; a box beyond any image the
    // converter would make is a damaged file.
    if (rows * rowBytes > 0x7FF00000) {
        ErrorPrintf("region of %lld x %lld pixels too large, not filled\n",
                    static_cast<long long>(maxX - minX), static_cast<long long>(maxY - minY));
        return false;
    }
    auto* scratch = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(rows * rowBytes)));
    auto* points = static_cast<POLYFILL_POINT*>(
        __farmalloc(static_cast<uint32_t>(polyCount_) * sizeof(POLYFILL_POINT)));
    if (!scratch || !points) {
        __farfree_Ex1(&scratch);
        __farfree_Ex1(&points);
        return false;
    }
    std::memset(scratch, 0, static_cast<size_t>(rows * rowBytes));
    const int64_t x0 = minX >= 0 ? minX & ~int64_t{7} : -((-minX + 7) & ~int64_t{7});
    for (int32_t i = 0; i < polyCount_; ++i)
        points[i] = {static_cast<int32_t>(polyEdges_[i].x1 - x0),
                     static_cast<int32_t>(polyEdges_[i].y1 - minY)};
    bitmap_polyfill(scratch, static_cast<int32_t>(rowBytes), static_cast<int32_t>(maxX - minX + 8),
                    static_cast<int32_t>(maxY - minY + 2), points, polyCount_);
    const bool paint = polyEdges_[0].paint != 0;
    const int64_t byte0 = x0 / 8;
    for (int64_t r = 0; r < rows; ++r) {
        const int64_t y = minY + r;
        if (y < 0 || y >= drawHeight_)
            continue;
        uint8_t* dst = buffer + y * bytesPerRow;
        const uint8_t* src = scratch + r * rowBytes;
        const int64_t from = std::max<int64_t>(0, -byte0);
        const int64_t to = std::min<int64_t>(rowBytes, bytesPerRow - byte0);
        for (int64_t b = from; b < to; ++b) {
            if (paint)
                dst[byte0 + b] |= src[b];
            else
                dst[byte0 + b] &= static_cast<uint8_t>(~src[b]);
        }
    }
    __farfree_Ex1(&scratch);
    __farfree_Ex1(&points);
    return true;
}

void Gerber::Draw(uint8_t* buffer, int32_t bytesPerRow, double offsetX, double offsetY,
                  int32_t /*unused*/, int32_t width, int32_t height, int64_t size) {
    ErrorPrintf("Gerber::Draw START\r\n");
    const uint32_t start = __GetTime();
    delete Pen;
    Pen = new (std::nothrow) TBitmapDraw(buffer, width, height, bytesPerRow, size);
    if (!Pen || !Pen->Valid()) {
        ErrorPrintf("Gerber::Draw END (OUT OF MEMORY)\r\n");
        return;
    }
    drawWidth_ = width;
    drawHeight_ = height;
    // Primitives with exposure 2 toggle what the primitive drawn before them
    // left; a drawing starts from the state of a new object.
    LastClear = 0;
    try {
        const int passes = GrowthDots >= 1.0 && SwapStrokePolarity ? 2 : 1;
        for (int pass = 0; pass < passes && !ErrorFlag; ++pass) {
            bool open = false;
            polyCount_ = 0;
            auto closePolygon = [&] {
                if (open)
                    DrawToBitMapPolyFill(buffer, bytesPerRow);
                polyCount_ = 0;
                open = false;
            };
            for (const DrawList* e = drawHead_; e; e = e->next) {
                Aperture* a = e->aperture;
                if (!a)
                    continue;
                if (!a->Initialized) {
                    a->TargetBits = buffer;
                    a->TargetRowBytes = bytesPerRow;
                    a->TargetRows = height;
                    a->initalize(false);
                    a->Initialized = 1;
                    // The run lists hold the shape now; a large grid would
                    // only hold memory until the apertures go.
                    delete a->Pad;
                    a->Pad = nullptr;
                }
                if (a->Status != 0)
                    continue;
                const bool positiveXorClear = ImagePositive != (e->Clear != 0);
                const bool paint = positiveXorClear != SwapStrokePolarity;
                const bool inRegion = e->RegionFlag != 0;
                const bool stamp = !(inRegion && positiveXorClear == SwapStrokePolarity);
                const uint8_t edgePaint = (e->Clear != 0) != ImagePositive ? 1 : 0;
                auto regionStart = [&] {
                    if (pass != 0)
                        return;
                    if (!inRegion) {
                        closePolygon();
                        return;
                    }
                    if (e->RegionFlag == 128)
                        closePolygon();
                    open = true;
                };
                if (e->PlotMode == DrawList::PLOT_LINE || e->PlotMode == DrawList::PLOT_FLASH) {
                    const int32_t x1 = Pixel(std::ceil(e->X1 + offsetX - 0.5));
                    const int32_t y1 = Pixel(std::ceil(e->Y1 + offsetY - 0.5));
                    const int32_t x2 = Pixel(std::ceil(e->X2 + offsetX - 0.5));
                    const int32_t y2 = Pixel(std::ceil(e->Y2 + offsetY - 0.5));
                    regionStart();
                    if (pass == 0 && inRegion)
                        AddPolyEdge(x1, y1, x2, y2, edgePaint);
                    if (!stamp)
                        continue;
                    if (e->PlotMode == DrawList::PLOT_FLASH) {
                        a->DrawToBitmap(x1, y1, paint);
                        continue;
                    }
                    const int64_t dx = static_cast<int64_t>(x2) - x1;
                    const int64_t dy = static_cast<int64_t>(y2) - y1;
                    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
                    const int64_t steps = xMajor ? std::llabs(dx) : std::llabs(dy);
                    const int64_t slope = steps ? (xMajor ? dy : dx) * 32768 / steps : 0;
                    const int64_t dir = (xMajor ? dx : dy) < 0 ? -1 : 1;
                    for (int64_t k = 0; k <= steps; ++k) {
                        const int64_t off = (k * slope) >> 15;
                        const int64_t px = xMajor ? x1 + dir * k : x1 + off;
                        const int64_t py = xMajor ? y1 + off : y1 + dir * k;
                        a->DrawToBitmap(static_cast<int32_t>(px), static_cast<int32_t>(py), paint);
                    }
                } else if (e->PlotMode == DrawList::PLOT_ARC) {
                    const double cx = std::floor(e->X1 + offsetX + 0.5);
                    const double cy = std::floor(e->Y1 + offsetY + 0.5);
                    const double r = std::floor(e->Radius + 0.5);
                    if (!(r > 1) || !std::isfinite(r) || std::atan2(0.5, r) == 0)
                        continue;
                    const double a1 = e->X2;
                    double a2 = e->Y2;
                    if (!std::isfinite(a1) || !std::isfinite(a2))
                        continue;
                    if (a1 >= a2)
                        a2 += kTwoPi;
                    auto point = [&](double t, int32_t& px, int32_t& py) {
                        px = Pixel(std::floor(r * std::cos(t) + cx + 0.5));
                        py = Pixel(std::floor(r * std::sin(t) + cy + 0.5));
                    };
                    regionStart();
                    if (pass == 0 && inRegion) {
                        const int64_t k = std::min<int64_t>(
                            static_cast<int64_t>(std::floor(r / 5 + 0.5)) + 10, kMaxRegionArcSteps);
                        const bool forward = e->ArcMode == 1;
                        const double from = forward ? a1 : a2;
                        const double to = forward ? a2 : a1;
                        int32_t px, py;
                        point(from, px, py);
                        for (int64_t i = 1; i <= k; ++i) {
                            const double t = i == k ? to
                                                    : from + (to - from) * static_cast<double>(i) /
                                                                 static_cast<double>(k);
                            int32_t qx, qy;
                            point(t, qx, qy);
                            if (qx == px && qy == py)
                                continue;
                            AddPolyEdge(px, py, qx, qy, edgePaint);
                            px = qx;
                            py = qy;
                        }
                    }
                    if (!stamp)
                        continue;
                    const double n =
                        std::floor((std::floor(kTwoPi / std::atan2(0.5, r) + 8.5)) / 8) * 8;
                    const double delta = kTwoPi / n;
                    const int64_t count = static_cast<int64_t>(std::ceil((a2 - a1) / delta)) + 1;
                    for (int64_t i = 0; i < count; ++i) {
                        const double t = a1 + static_cast<double>(i) * delta;
                        if (!(t < a2))
                            break;
                        int32_t px, py;
                        point(t, px, py);
                        a->DrawToBitmap(px, py, paint);
                    }
                } else {
                    ErrorFlag = true;
                    break;
                }
            }
            if (pass == 0)
                closePolygon();
            __farfree_Ex1(&polyEdges_);
            polyCount_ = polyCapacity_ = 0;
        }
        if (GrowthDots > 1.5 && Records) {
            const uint32_t amsoStart = __GetTime();
            int32_t drawn = 0;
            Pen->SetPen(static_cast<int32_t>(std::min(std::floor(GrowthDots), 65536.0)));
            for (int32_t i = 0; i < Records->count; ++i) {
                const auto* r = static_cast<const VECTOR_INFO*>(Records->GetDataPtr(i));
                if (!r || r->ApertureType != GERBER_AP_OUTLINE || !r->OutlinePoints ||
                    r->OutlineCount < 1)
                    continue;
                const double* p = r->OutlinePoints;
                for (int32_t k = 0; k < r->OutlineCount; ++k) {
                    Pen->DrawLine2(Pixel(std::floor(r->X1 + p[2 * k] + offsetX + 0.5)),
                                   Pixel(std::floor(r->Y1 + p[2 * k + 1] + offsetY + 0.5)),
                                   Pixel(std::floor(r->X1 + p[2 * k + 2] + offsetX + 0.5)),
                                   Pixel(std::floor(r->Y1 + p[2 * k + 3] + offsetY + 0.5)));
                }
                ++drawn;
            }
            if (drawn)
                ErrorPrintf("AMSO %i items (%ims)\n", drawn, static_cast<int>(Ms(amsoStart)));
        }
    } catch (const std::exception&) {
        ErrorFlag = true;
        __farfree_Ex1(&ErrorText);
    }
    __farfree_Ex1(&polyEdges_);
    polyCount_ = polyCapacity_ = 0;
    ErrorPrintf("Gerber::Draw %i ms\r\n", static_cast<int>(Ms(start)));
}
