#include "gerber/ApertureCircle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"

Tarray* ArrayApertureCyrcle = nullptr;

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

// Guards ArrayApertureCyrcle and the table it points to. The table is made by
// whichever layer converter starts first, on any thread, and the program's
// global lock is not installed in every program that converts layers on
// several threads, so the table keeps a lock of its own. Nothing is called
// under it that takes another lock but the heap's.
std::mutex g_tableLock;

uint64_t KeyOf(double d) {
    uint64_t key;
    std::memcpy(&key, &d, sizeof key);
    return key;
}

void FreeRecordArrays(APERTURE_CYRCLE_STRUCT& r) {
    __farfree_Ex1(&r.Points);
    __farfree_Ex1(&r.Index);
}

void FreeAllRecords(Tarray* table) {
    for (int32_t i = 0; i < table->count; ++i) {
        auto* r = static_cast<APERTURE_CYRCLE_STRUCT*>(table->GetDataPtr(i));
        if (r)
            FreeRecordArrays(*r);
    }
}

// Traces the outline; false (nothing kept) without memory or when the trace
// does not come round to its end mark within two turns.
bool Trace(double r, double step, APERTURE_CYRCLE_POINT** outPoints, int32_t* outCount) {
    int64_t capacity = static_cast<int64_t>(kTwoPi / step) + 10;
    int32_t count = 0;
    auto* points = static_cast<APERTURE_CYRCLE_POINT*>(
        __farmalloc(static_cast<uint32_t>(capacity * sizeof(APERTURE_CYRCLE_POINT))));
    if (!points)
        return false;
    struct Pix {
        int32_t x, y;
        double angle;
    };
    Pix o{}, p{}, endMark{};
    Pix last{};
    int distinct = 0;
    // A round pen closes after one turn; the bound only guards against a
    // trace that never meets its end mark.
    const double limit = 2 * kTwoPi + step;
    for (int64_t k = 0;; ++k) {
        const double t = static_cast<double>(k) * step;
        if (t > limit) {
            __farfree_Ex1(&points);
            return false;
        }
        const Pix c{static_cast<int32_t>(std::floor(r * std::cos(t) + 0.5)),
                    static_cast<int32_t>(std::floor(r * std::sin(t) + 0.5)), t};
        if (distinct > 0 && c.x == last.x && c.y == last.y)
            continue;
        last = c;
        ++distinct;
        if (distinct == 1) {
            o = c;
            continue;
        }
        if (distinct == 2) {
            p = c;
            continue;
        }
        if (distinct == 3) {
            endMark = c;
        } else if (c.x == endMark.x && c.y == endMark.y) {
            break;
        }
        bool drop = false;
        if (c.x != o.x && std::abs(c.x - o.x) <= 1 && std::abs(c.y - o.y) <= 1) {
            const int32_t m = (c.y - o.y) / (c.x - o.x);
            const int32_t b = o.y - m * o.x;
            const int32_t e = p.y - m * p.x - b;
            drop = (e < 0 && b > 0) || (e > 0 && b < 0);
        }
        if (!drop) {
            if (count >= capacity) {
                const int64_t grown = capacity + capacity / 4 + 10;
                void* bigger = __farrealloc(
                    points, static_cast<int32_t>(grown * sizeof(APERTURE_CYRCLE_POINT)));
                if (!bigger) {
                    __farfree_Ex1(&points);
                    return false;
                }
                points = static_cast<APERTURE_CYRCLE_POINT*>(bigger);
                capacity = grown;
            }
            points[count++] = {p.x, p.y, p.angle};
        }
        o = p;
        p = c;
    }
    *outPoints = points;
    *outCount = count;
    return true;
}

// Point i whose interval (Angle_i, Angle_next] holds tau, given j, the first
// point whose angle is not below tau; -1 when none.
int32_t IntervalOf(const APERTURE_CYRCLE_POINT* pts, int32_t n, double tau, int32_t j) {
    // Angles rise along the outline, so only the interval ending at j, or the
    // closing one from the last point round to the first, can hold tau.
    if (j >= 1 && j < n)
        return j - 1;
    if (j == n && n >= 1) {
        double next = pts[0].Angle;
        if (next < pts[n - 1].Angle)
            next += kTwoPi;
        if (pts[n - 1].Angle < tau && tau <= next)
            return n - 1;
    }
    return -1;
}

int32_t FirstNotBelow(const APERTURE_CYRCLE_POINT* pts, int32_t n, double tau) {
    return static_cast<int32_t>(
        std::lower_bound(pts, pts + n, tau,
                         [](const APERTURE_CYRCLE_POINT& p, double v) { return p.Angle < v; }) -
        pts);
}

int32_t* BuildIndex(const APERTURE_CYRCLE_POINT* pts, int32_t n, double step, int32_t* size) {
    const int32_t slots = 2 * static_cast<int32_t>(std::floor(kTwoPi / step + 0.5));
    *size = slots;
    if (slots <= 0 || n <= 0)
        return nullptr;
    auto* index = static_cast<int32_t*>(__farmalloc(static_cast<uint32_t>(slots) * 4u));
    if (!index)
        return nullptr;
    std::fill(index, index + slots, -1);
    const double bucket = step / 2;
    for (int32_t i = 0; i < n; ++i) {
        double a = pts[i].Angle;
        if (a >= kTwoPi)
            a -= kTwoPi;
        const int64_t k = static_cast<int64_t>(std::floor(a / bucket + 0.5));
        index[k % slots] = i;
        index[(k + slots - 1) % slots] = i;
    }
    int32_t j = 0; // first point not below tau; tau only grows
    for (int32_t s = 0; s < slots; ++s) {
        double tau = s * bucket;
        while (j < n && pts[j].Angle < tau)
            ++j;
        if (index[s] != -1)
            continue;
        int32_t i = IntervalOf(pts, n, tau, j);
        if (i < 0) {
            tau += kTwoPi;
            i = IntervalOf(pts, n, tau, FirstNotBelow(pts, n, tau));
        }
        if (i < 0) {
            index[s] = 0;
            continue;
        }
        const int32_t next = (i + 1) % n;
        double an = pts[next].Angle;
        if (an < pts[i].Angle)
            an += kTwoPi;
        index[s] = an - tau < tau - pts[i].Angle ? next : i;
    }
    return index;
}

// Under g_tableLock.
bool MakeTable() {
    if (!ArrayApertureCyrcle) {
        auto* t = new (std::nothrow) Tarray(sizeof(APERTURE_CYRCLE_STRUCT), 1, 100);
        if (t && !t->records) {
            delete t;
            t = nullptr;
        }
        ArrayApertureCyrcle = t;
    }
    return ArrayApertureCyrcle != nullptr;
}
} // namespace

bool CreateAperture(double diameter, APERTURE_CYRCLE_STRUCT* out) {
    return CreateAperture_Ex(diameter, out);
}

bool CreateAperture_Ex(double d, APERTURE_CYRCLE_STRUCT* out) {
    if (!out || !(d >= 2.0) || !std::isfinite(d))
        return false;
    std::lock_guard lock(g_tableLock);
    if (!ArrayApertureCyrcle && !MakeTable()) {
        std::memset(out, 0, sizeof *out);
        return false;
    }
    Tarray* table = ArrayApertureCyrcle;
    const uint64_t key = KeyOf(d);
    if (table->GetFromKey2(key, out))
        return true;

    APERTURE_CYRCLE_STRUCT rec{};
    rec.Diameter = d;
    const double a0 = std::asin(1.0 / d);
    const double n = 256 * std::floor(std::floor(kTwoPi / a0 + 256.5) / 256);
    rec.Step = kTwoPi / n;
    rec.Radius = d / 2 - 0.5;
    if (!Trace(rec.Radius, rec.Step, &rec.Points, &rec.Count))
        return false;
    rec.Bucket = rec.Step / 2;
    rec.Index = BuildIndex(rec.Points, rec.Count, rec.Step, &rec.IndexSize);

    if (!table->Insert(key, &rec)) {
        FreeRecordArrays(rec);
        return false;
    }
    *out = rec;
    return true;
}

bool InstallArrayApertureCyrcle() {
    std::lock_guard lock(g_tableLock);
    return MakeTable();
}

bool ClearArrayApertureCyrcle_Ex(bool create) {
    std::lock_guard lock(g_tableLock);
    if (ArrayApertureCyrcle) {
        FreeAllRecords(ArrayApertureCyrcle);
        ArrayApertureCyrcle->Clear();
        return true;
    }
    if (create)
        return MakeTable();
    return false;
}

bool ClearArrayApertureCyrcle(bool create) {
    return ClearArrayApertureCyrcle_Ex(create);
}

bool UnInstallArrayApertureCyrcle_Ex() {
    std::lock_guard lock(g_tableLock);
    if (!ArrayApertureCyrcle)
        return false;
    FreeAllRecords(ArrayApertureCyrcle);
    delete ArrayApertureCyrcle;
    ArrayApertureCyrcle = nullptr;
    return true;
}

bool UnInstallArrayApertureCyrcle() {
    return UnInstallArrayApertureCyrcle_Ex();
}

namespace meridal {
const APERTURE_CYRCLE_POINT* ApertureEdgePoint(const APERTURE_CYRCLE_STRUCT& pen, double theta) {
    if (!pen.Index || !pen.Points || pen.IndexSize <= 0 || pen.Count <= 0 || !(theta >= 0) ||
        !std::isfinite(theta))
        return nullptr;
    const int64_t slot = static_cast<int64_t>(std::floor(theta / pen.Bucket + 0.5)) % pen.IndexSize;
    const int32_t i = pen.Index[slot];
    return i >= 0 && i < pen.Count ? &pen.Points[i] : nullptr;
}
} // namespace meridal
