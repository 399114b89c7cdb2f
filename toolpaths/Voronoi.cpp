#include "toolpaths/Voronoi.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>

#include "foundation/DebugLog.h"
#include "foundation/PolyFill.h"
#include "foundation/ThreadSetup.h"

bool is_point_in_polygone(const int32_t* points, int32_t n, float x, float y) {
    if (!points || n < 3)
        return false;
    bool inside = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = points[2 * i], yi = points[2 * i + 1];
        const double xj = points[2 * j], yj = points[2 * j + 1];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

namespace {

// Sweep nodes come from free lists refilled a block at a time; the blocks are
// owned by the run and go with it.
template <typename T> class Pool {
public:
    explicit Pool(size_t block) : block(std::max<size_t>(block, 16)) {}
    T* Get() {
        if (!head) {
            blocks.emplace_back(new T[block]);
            T* b = blocks.back().get();
            for (size_t i = 0; i < block; ++i) {
                b[i].nextFree = head;
                head = &b[i];
            }
        }
        T* t = head;
        head = t->nextFree;
        return t;
    }
    void Put(T* t) {
        t->nextFree = head;
        head = t;
    }

private:
    size_t block;
    T* head = nullptr;
    std::vector<std::unique_ptr<T[]>> blocks;
};

struct Site {
    double x, y;
    int32_t index;
    int32_t refcnt;
    int32_t piece;
    bool vertex;
    Site* nextFree;
};

struct Edge {
    double a, b, c;
    Site* ep[2];
    Site* reg[2];
    int32_t edgenbr;
    Edge* nextFree;
};

struct Halfedge {
    Halfedge* ELleft;
    Halfedge* ELright;
    Edge* ELedge;
    int32_t ELrefcnt;
    int8_t ELpm;
    Site* vertex;
    double ystar;
    Halfedge* PQnext;
    Halfedge* nextFree;
    int64_t heapPos;
    uint64_t seq;
};

constexpr int kLe = 0;
constexpr int kRe = 1;

int SiteCompare(const void* a, const void* b) {
    const Site* s = static_cast<const Site*>(a);
    const Site* t = static_cast<const Site*>(b);
    if (s->y < t->y)
        return -1;
    if (s->y > t->y)
        return 1;
    if (s->x < t->x)
        return -1;
    if (s->x > t->x)
        return 1;
    return 0;
}

// Index of a hash bucket for value v in [lo, lo + span), clamped; a span of
// 0 (all sites on one line) and values that are not finite go to bucket 0.
int Bucket(double v, double lo, double span, int size) {
    double f = span > 0 ? (v - lo) / span * size : 0.0;
    if (!(f >= 0))
        return 0;
    if (f >= size)
        return size - 1;
    return static_cast<int>(f);
}

// A polygon of integer points and, when it could be made, its 1-bit fill:
// whether a point lies inside, even-odd.
struct FillArea {
    const int32_t* points = nullptr;
    int32_t n = 0;
    QImage image;

    // Fills the polygon into a w x h picture whose first pixel is (x0, y0).
    void Make(int32_t x0, int32_t y0, int64_t w, int64_t h) {
        QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_Mono);
        if (img.isNull())
            return;
        img.fill(0);
        std::vector<POLYFILL_POINT> pts;
        try {
            pts.resize(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int32_t i = 0; i < n; ++i)
            pts[i] = {points[2 * i] - x0, points[2 * i + 1] - y0};
        bitmap_polyfill(img.bits(), static_cast<int32_t>(img.bytesPerLine()), img.width(),
                        img.height(), pts.data(), n);
        image = std::move(img);
    }

    bool Contains(double x, double y, int32_t x0, int32_t y0) const {
        if (image.isNull())
            return is_point_in_polygone(points, n, static_cast<float>(x), static_cast<float>(y));
        const int64_t px = static_cast<int64_t>(std::floor(x + 0.5)) - x0;
        const int64_t py = static_cast<int64_t>(std::floor(y + 0.5)) - y0;
        if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
            return false;
        return (image.constScanLine(static_cast<int>(py))[px >> 3] & (0x80 >> (px & 7))) != 0;
    }
};

} // namespace

struct TVoronoi::Impl {
    TVoronoi& owner;
    const int32_t* input;
    int32_t n;
    std::vector<Site> sites;
    int32_t nsites = 0;
    int32_t siteidx = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, deltax = 0, deltay = 0;
    int32_t sqrtNsites = 0;
    int32_t wrap = 0;
    // Fill bitmaps of the samples' polygon and of the gap's outline, with
    // one origin.
    FillArea fill, gap;
    int32_t fillX = 0, fillY = 0;

    Pool<Site> vertices;
    Pool<Edge> edges;
    Pool<Halfedge> halfedges;
    int32_t nedges = 0, nvertices = 0;
    Edge deleted{};

    std::vector<Halfedge*> ELhash;
    Halfedge* ELleftend = nullptr;
    Halfedge* ELrightend = nullptr;
    int32_t PQcount = 0;
    Site* bottomsite = nullptr;

    Impl(TVoronoi& o, const int32_t* p, int32_t count, const int32_t* area, int32_t areaCount,
         size_t block)
        : owner(o), input(p), n(count), fill{p, count, {}}, vertices(block), edges(block),
          halfedges(block) {
        if (area && areaCount >= 3)
            gap = {area, areaCount, {}};
    }

    bool ReadSites() {
        std::unordered_map<uint64_t, int32_t> pieces;
        try {
            sites.reserve(static_cast<size_t>(n));
            pieces.reserve(static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            ErrorPrintf("TVoronoi: no memory for %i sites\n", n);
            return false;
        }
        int32_t px = input[0], py = input[1];
        int32_t piece = 1;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = input[2 * i], y = input[2 * i + 1];
            if (x == px && y == py)
                continue;
            if (std::abs(static_cast<int64_t>(x) - px) > 1 || std::abs(static_cast<int64_t>(y) - py) > 1)
                ++piece;
            px = x;
            py = y;
            Site s{};
            s.x = static_cast<float>(x);
            s.y = static_cast<float>(y);
            s.index = static_cast<int32_t>(sites.size());
            sites.push_back(s);
            // A position met again keeps the piece met last.
            pieces[VoronoiPackPoint(static_cast<float>(x), static_cast<float>(y))] = piece;
        }
        if (!sites.empty()) {
            const Site& last = sites.back();
            if (std::fabs(last.x - input[0]) <= 1 && std::fabs(last.y - input[1]) <= 1)
                wrap = piece;
        }
        qsortMT(sites.data(), sites.size(), sizeof(Site), SiteCompare);
        // A site given twice would make a bisector of no direction; the
        // diagram of the set is the same without the copy.
        sites.erase(std::unique(sites.begin(), sites.end(),
                                [](const Site& a, const Site& b) { return a.x == b.x && a.y == b.y; }),
                    sites.end());
        for (Site& s : sites)
            s.piece = pieces[VoronoiPackPoint(static_cast<float>(s.x), static_cast<float>(s.y))];
        nsites = static_cast<int32_t>(sites.size());
        if (nsites == 0)
            return false;
        xmin = xmax = sites[0].x;
        for (const Site& s : sites) {
            xmin = std::min(xmin, s.x);
            xmax = std::max(xmax, s.x);
        }
        ymin = sites.front().y;
        ymax = sites.back().y;
        deltax = xmax - xmin;
        deltay = ymax - ymin;
        return true;
    }

    void MakeFill() {
        const int32_t x0 = static_cast<int32_t>(std::floor(xmin + 0.5));
        const int32_t y0 = static_cast<int32_t>(std::floor(ymin + 0.5));
        const int64_t w = static_cast<int64_t>(std::floor(xmax + 0.5)) - x0 + 34;
        const int64_t h = static_cast<int64_t>(std::floor(ymax + 0.5)) - y0 + 34;
        if (w <= 2 || h <= 2 || w > 1000000 || h > 1000000)
            return;
        fillX = x0 - 1;
        fillY = y0 - 1;
        fill.Make(fillX, fillY, w, h);
        if (gap.points)
            gap.Make(fillX, fillY, w, h);
    }

    // The samples' polygon stands for the gap, a straight line across for
    // each stretch of its outline that runs along no copper. Where such a
    // line cuts through the gap itself, the gap's own outline, when given,
    // still holds the edges there.
    bool Inside(double x, double y) const {
        if (x < xmin || x > xmax || y < ymin || y > ymax)
            return false;
        return fill.Contains(x, y, fillX, fillY) ||
               (gap.points && gap.Contains(x, y, fillX, fillY));
    }

    int32_t Piece(const Site* s) const {
        int32_t p = s->piece;
        if (p == 1 && wrap != 0)
            p = wrap;
        return p;
    }

    // The filter of a finished edge: finite, between two pieces, inside.
    void Output(const Edge* e) {
        const Site* a = e->ep[kLe];
        const Site* b = e->ep[kRe];
        if (!a || !b)
            return;
        const int32_t p1 = Piece(e->reg[0]);
        const int32_t p2 = Piece(e->reg[1]);
        if (p1 == 0 || p1 == p2)
            return;
        if (!Inside(a->x, a->y) || !Inside(b->x, b->y))
            return;
        if (owner.OnRegister)
            owner.OnRegister({static_cast<float>(e->reg[0]->x), static_cast<float>(e->reg[0]->y),
                              static_cast<float>(e->reg[1]->x), static_cast<float>(e->reg[1]->y),
                              a->x, a->y, b->x, b->y});
        ++owner.registered;
        owner.RegisterEdge(VoronoiPackPoint(static_cast<float>(a->x), static_cast<float>(a->y)),
                           VoronoiPackPoint(static_cast<float>(b->x), static_cast<float>(b->y)));
    }

    void Ref(Site* s) { ++s->refcnt; }
    void Deref(Site* s) {
        // Only vertices go back to the free list; the sites stay where the
        // sweep and the filter read them.
        if (--s->refcnt == 0 && s->vertex)
            vertices.Put(s);
    }

    Site* NextOne() { return siteidx < nsites ? &sites[siteidx++] : nullptr; }

    Edge* Bisect(Site* s1, Site* s2) {
        Edge* e = edges.Get();
        e->reg[0] = s1;
        e->reg[1] = s2;
        Ref(s1);
        Ref(s2);
        e->ep[0] = e->ep[1] = nullptr;
        const double dx = s2->x - s1->x;
        const double dy = s2->y - s1->y;
        const double adx = dx > 0 ? dx : -dx;
        const double ady = dy > 0 ? dy : -dy;
        e->c = s1->x * dx + s1->y * dy + (dx * dx + dy * dy) * 0.5;
        if (adx > ady) {
            e->a = 1.0;
            e->b = dy / dx;
            e->c /= dx;
        } else {
            e->b = 1.0;
            e->a = dx / dy;
            e->c /= dy;
        }
        e->edgenbr = nedges++;
        return e;
    }

    Site* Intersect(Halfedge* el1, Halfedge* el2) {
        Edge* e1 = el1->ELedge;
        Edge* e2 = el2->ELedge;
        if (!e1 || !e2 || e1 == &deleted || e2 == &deleted)
            return nullptr;
        if (e1->reg[1] == e2->reg[1])
            return nullptr;
        const double d = e1->a * e2->b - e1->b * e2->a;
        if (-1.0e-10 < d && d < 1.0e-10)
            return nullptr;
        const double xint = (e1->c * e2->b - e2->c * e1->b) / d;
        const double yint = (e2->c * e1->a - e1->c * e2->a) / d;
        Halfedge* el;
        Edge* e;
        if (e1->reg[1]->y < e2->reg[1]->y ||
            (e1->reg[1]->y == e2->reg[1]->y && e1->reg[1]->x < e2->reg[1]->x)) {
            el = el1;
            e = e1;
        } else {
            el = el2;
            e = e2;
        }
        const bool rightOfSite = xint >= e->reg[1]->x;
        if ((rightOfSite && el->ELpm == kLe) || (!rightOfSite && el->ELpm == kRe))
            return nullptr;
        if (!std::isfinite(xint) || !std::isfinite(yint))
            return nullptr;
        Site* v = vertices.Get();
        v->refcnt = 0;
        v->vertex = true;
        v->piece = 0;
        v->x = xint;
        v->y = yint;
        return v;
    }

    bool RightOf(Halfedge* el, double px, double py) const {
        const Edge* e = el->ELedge;
        const Site* topsite = e->reg[1];
        const bool rightOfSite = px > topsite->x;
        if (rightOfSite && el->ELpm == kLe)
            return true;
        if (!rightOfSite && el->ELpm == kRe)
            return false;
        bool above;
        if (e->a == 1.0) {
            const double dyp = py - topsite->y;
            const double dxp = px - topsite->x;
            bool fast = false;
            if ((!rightOfSite && e->b < 0.0) || (rightOfSite && e->b >= 0.0)) {
                above = dyp >= e->b * dxp;
                fast = above;
            } else {
                above = px + py * e->b > e->c;
                if (e->b < 0.0)
                    above = !above;
                if (!above)
                    fast = true;
            }
            if (!fast) {
                const double dxs = topsite->x - e->reg[0]->x;
                above = e->b * (dxp * dxp - dyp * dyp) <
                        dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
                if (e->b < 0.0)
                    above = !above;
            }
        } else {
            const double yl = e->c - e->a * px;
            const double t1 = py - yl;
            const double t2 = px - topsite->x;
            const double t3 = yl - topsite->y;
            above = t1 * t1 > t2 * t2 + t3 * t3;
        }
        return el->ELpm == kLe ? above : !above;
    }

    void Endpoint(Edge* e, int lr, Site* s) {
        e->ep[lr] = s;
        Ref(s);
        if (!e->ep[kRe - lr])
            return;
        Output(e);
        Deref(e->reg[kLe]);
        Deref(e->reg[kRe]);
        edges.Put(e);
    }

    void MakeVertex(Site* v) { v->index = nvertices++; }

    Halfedge* HECreate(Edge* e, int pm) {
        Halfedge* h = halfedges.Get();
        h->ELedge = e;
        h->ELpm = static_cast<int8_t>(pm);
        h->PQnext = nullptr;
        h->vertex = nullptr;
        h->ELrefcnt = 0;
        h->ELleft = h->ELright = nullptr;
        h->ystar = 0;
        return h;
    }

    void ELInitialize() {
        ELhash.assign(static_cast<size_t>(2 * sqrtNsites), nullptr);
        ELleftend = HECreate(nullptr, 0);
        ELrightend = HECreate(nullptr, 0);
        ELleftend->ELleft = nullptr;
        ELleftend->ELright = ELrightend;
        ELrightend->ELleft = ELleftend;
        ELrightend->ELright = nullptr;
        ELhash.front() = ELleftend;
        ELhash.back() = ELrightend;
    }

    static void ELInsert(Halfedge* lb, Halfedge* h) {
        h->ELleft = lb;
        h->ELright = lb->ELright;
        lb->ELright->ELleft = h;
        lb->ELright = h;
    }

    Halfedge* ELGetHash(int b) {
        if (b < 0 || b >= static_cast<int>(ELhash.size()))
            return nullptr;
        Halfedge* he = ELhash[b];
        if (!he || he->ELedge != &deleted)
            return he;
        // The bucket points at a deleted half-edge: drop it.
        ELhash[b] = nullptr;
        if (--he->ELrefcnt == 0)
            halfedges.Put(he);
        return nullptr;
    }

    Halfedge* ELLeftBnd(double px, double py) {
        const int size = static_cast<int>(ELhash.size());
        const int bucket = Bucket(px, xmin, deltax, size);
        Halfedge* he = ELGetHash(bucket);
        if (!he)
            for (int i = 1;; ++i) {
                if ((he = ELGetHash(bucket - i)) != nullptr)
                    break;
                if ((he = ELGetHash(bucket + i)) != nullptr)
                    break;
            }
        if (he == ELleftend || (he != ELrightend && RightOf(he, px, py))) {
            do
                he = he->ELright;
            while (he != ELrightend && RightOf(he, px, py));
            he = he->ELleft;
        } else {
            do
                he = he->ELleft;
            while (he != ELleftend && !RightOf(he, px, py));
        }
        if (bucket > 0 && bucket < size - 1) {
            if (ELhash[bucket])
                --ELhash[bucket]->ELrefcnt;
            ELhash[bucket] = he;
            ++he->ELrefcnt;
        }
        return he;
    }

    void ELDelete(Halfedge* he) {
        he->ELleft->ELright = he->ELright;
        he->ELright->ELleft = he->ELleft;
        he->ELedge = &deleted;
    }

    Site* LeftReg(Halfedge* he) const {
        if (!he->ELedge)
            return bottomsite;
        return he->ELpm == kLe ? he->ELedge->reg[kLe] : he->ELedge->reg[kRe];
    }
    Site* RightReg(Halfedge* he) const {
        if (!he->ELedge)
            return bottomsite;
        return he->ELpm == kLe ? he->ELedge->reg[kRe] : he->ELedge->reg[kLe];
    }

    // The circle events, earliest first (y*, then x; of equal events the
    // one queued last). A heap rather than buckets: the samples of a narrow
    // gap crowd a few rows, where buckets degrade to long lists.
    std::vector<Halfedge*> heap;
    uint64_t seqCounter = 0;

    static bool Before(const Halfedge* a, const Halfedge* b) {
        if (a->ystar != b->ystar)
            return a->ystar < b->ystar;
        if (a->vertex->x != b->vertex->x)
            return a->vertex->x < b->vertex->x;
        return a->seq > b->seq;
    }
    void Place(size_t i, Halfedge* h) {
        heap[i] = h;
        h->heapPos = static_cast<int64_t>(i);
    }
    void SiftUp(size_t i) {
        Halfedge* h = heap[i];
        while (i > 0) {
            const size_t parent = (i - 1) / 2;
            if (!Before(h, heap[parent]))
                break;
            Place(i, heap[parent]);
            i = parent;
        }
        Place(i, h);
    }
    void SiftDown(size_t i) {
        Halfedge* h = heap[i];
        const size_t n = heap.size();
        for (;;) {
            size_t c = 2 * i + 1;
            if (c >= n)
                break;
            if (c + 1 < n && Before(heap[c + 1], heap[c]))
                ++c;
            if (!Before(heap[c], h))
                break;
            Place(i, heap[c]);
            i = c;
        }
        Place(i, h);
    }
    void HeapRemove(size_t i) {
        Halfedge* last = heap.back();
        heap.pop_back();
        if (i < heap.size()) {
            Place(i, last);
            SiftUp(i);
            SiftDown(static_cast<size_t>(last->heapPos));
        }
    }

    void PQInsert(Halfedge* he, Site* v, double offset) {
        he->vertex = v;
        Ref(v);
        he->ystar = v->y + offset;
        he->seq = ++seqCounter;
        heap.push_back(he);
        SiftUp(heap.size() - 1);
        ++PQcount;
    }

    void PQDelete(Halfedge* he) {
        if (!he->vertex)
            return;
        HeapRemove(static_cast<size_t>(he->heapPos));
        --PQcount;
        Deref(he->vertex);
        he->vertex = nullptr;
    }

    void PQMin(double& x, double& y) {
        x = heap.front()->vertex->x;
        y = heap.front()->ystar;
    }

    Halfedge* PQExtractMin() {
        Halfedge* curr = heap.front();
        HeapRemove(0);
        --PQcount;
        return curr;
    }

    static double Dist(const Site* s, const Site* t) {
        const double dx = s->x - t->x, dy = s->y - t->y;
        return std::sqrt(dx * dx + dy * dy);
    }

    void Sweep() {
        PQcount = 0;
        heap.reserve(static_cast<size_t>(4 * sqrtNsites));
        bottomsite = NextOne();
        ELInitialize();
        Site* newsite = NextOne();
        double minX = 0, minY = 0;
        for (;;) {
            if (PQcount != 0)
                PQMin(minX, minY);
            if (newsite &&
                (PQcount == 0 || newsite->y < minY || (newsite->y == minY && newsite->x < minX))) {
                Halfedge* lbnd = ELLeftBnd(newsite->x, newsite->y);
                Halfedge* rbnd = lbnd->ELright;
                Site* bot = RightReg(lbnd);
                Edge* e = Bisect(bot, newsite);
                Halfedge* bisector = HECreate(e, kLe);
                ELInsert(lbnd, bisector);
                Site* p;
                if ((p = Intersect(lbnd, bisector)) != nullptr) {
                    PQDelete(lbnd);
                    PQInsert(lbnd, p, Dist(p, newsite));
                }
                lbnd = bisector;
                bisector = HECreate(e, kRe);
                ELInsert(lbnd, bisector);
                if ((p = Intersect(bisector, rbnd)) != nullptr)
                    PQInsert(bisector, p, Dist(p, newsite));
                newsite = NextOne();
            } else if (PQcount != 0) {
                Halfedge* lbnd = PQExtractMin();
                Halfedge* llbnd = lbnd->ELleft;
                Halfedge* rbnd = lbnd->ELright;
                Halfedge* rrbnd = rbnd->ELright;
                Site* bot = LeftReg(lbnd);
                Site* top = RightReg(rbnd);
                Site* v = lbnd->vertex;
                MakeVertex(v);
                Endpoint(lbnd->ELedge, lbnd->ELpm, v);
                Endpoint(rbnd->ELedge, rbnd->ELpm, v);
                ELDelete(lbnd);
                PQDelete(rbnd);
                ELDelete(rbnd);
                int pm = kLe;
                if (bot->y > top->y) {
                    std::swap(bot, top);
                    pm = kRe;
                }
                Edge* e = Bisect(bot, top);
                Halfedge* bisector = HECreate(e, pm);
                ELInsert(llbnd, bisector);
                Endpoint(e, kRe - pm, v);
                Deref(v);
                Site* p;
                if ((p = Intersect(llbnd, bisector)) != nullptr) {
                    PQDelete(llbnd);
                    PQInsert(llbnd, p, Dist(p, bot));
                }
                if ((p = Intersect(bisector, rrbnd)) != nullptr)
                    PQInsert(bisector, p, Dist(p, bot));
            } else {
                break;
            }
        }
        for (Halfedge* lb = ELleftend->ELright; lb != ELrightend; lb = lb->ELright)
            if (lb->ELedge && lb->ELedge != &deleted)
                Output(lb->ELedge);
    }
};

TVoronoi::TVoronoi(double routeMil, double dpi) {
    // The length is meant in layer pixels and the diagram works in quarter
    // pixels: a free end must reach the first-pass path around the gap's end,
    // which a quarter of it falls short of by some pixels.
    extendR = 4.0 * std::min(0.5 * routeMil, 2.0) / 1000.0 * dpi;
}

TVoronoi::~TVoronoi() = default;

int TVoronoi::Process(const int32_t* points, int32_t n, const int32_t* area, int32_t areaCount) {
    if (!points || n < 3)
        return 0;
    try {
        const int32_t root = static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(n) + 4)));
        Impl d(*this, points, n, area, areaCount, static_cast<size_t>(root));
        if (!d.ReadSites())
            return 0;
        siteCount = d.nsites;
        if (d.nsites < 3)
            return 0;
        d.MakeFill();
        d.sqrtNsites = static_cast<int32_t>(std::floor(std::sqrt(d.nsites + 4.0)));
        d.Sweep();
    } catch (const std::bad_alloc&) {
        // What was chained so far stays; the rest of the area gets no line.
        ErrorPrintf("TVoronoi: out of memory (%i points)\n", n);
    }
    try {
        MergeChains();
        StraightenChains();
        ExtendChains();
    } catch (const std::bad_alloc&) {
        ErrorPrintf("TVoronoi: out of memory while chaining\n");
    }
    return 0;
}

void TVoronoi::RegisterEdge(uint64_t a, uint64_t b) {
    auto it = chains.find(b);
    if (it == chains.end()) {
        chains.emplace(b, Chain{a, b});
        return;
    }
    Chain c = std::move(it->second);
    chains.erase(it);
    c.push_back(a);
    for (;;) {
        auto jt = chains.find(c.back());
        if (jt == chains.end())
            break;
        Chain d = std::move(jt->second);
        chains.erase(jt);
        // The other chain turned round; its last point is already ours.
        for (size_t k = d.size() - 1; k-- > 0;)
            c.push_back(d[k]);
    }
    const uint64_t key = c.back();
    chains.emplace(key, std::move(c));
}

void TVoronoi::MergeChains() {
    std::vector<Chain> store;
    store.reserve(chains.size());
    std::multimap<uint64_t, size_t> byLast;
    for (auto& [key, c] : chains) {
        byLast.emplace(key, store.size());
        store.push_back(std::move(c));
    }
    chains.clear();
    std::vector<char> alive(store.size(), 1);
    auto unindex = [&](size_t id) {
        auto range = byLast.equal_range(store[id].back());
        for (auto it = range.first; it != range.second; ++it)
            if (it->second == id) {
                byLast.erase(it);
                return;
            }
    };
    // Another living chain that ends at key, or npos.
    auto endingAt = [&](uint64_t key, size_t self) {
        auto range = byLast.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second != self && alive[it->second])
                return it->second;
        return static_cast<size_t>(-1);
    };
    bool merged = true;
    while (merged) {
        merged = false;
        std::vector<size_t> order;
        order.reserve(byLast.size());
        for (auto it = byLast.rbegin(); it != byLast.rend(); ++it)
            order.push_back(it->second);
        for (size_t id : order) {
            if (!alive[id])
                continue;
            const size_t other = endingAt(store[id].front(), id);
            if (other == static_cast<size_t>(-1))
                continue;
            unindex(other);
            unindex(id);
            alive[other] = 0;
            alive[id] = 0;
            Chain m = std::move(store[other]);
            m.insert(m.end(), store[id].begin() + 1, store[id].end());
            store[id].clear();
            merged = true;
            // The front merges, as long as a chain ends where this one
            // begins; a loop here, however many there are.
            for (;;) {
                const size_t front = endingAt(m.front(), static_cast<size_t>(-1));
                if (front == static_cast<size_t>(-1))
                    break;
                unindex(front);
                Chain e = std::move(store[front]);
                alive[front] = 0;
                e.insert(e.end(), m.begin() + 1, m.end());
                m = std::move(e);
            }
            const size_t nid = store.size();
            store.push_back(std::move(m));
            alive.push_back(1);
            byLast.emplace(store[nid].back(), nid);
        }
    }
    for (size_t id = 0; id < store.size(); ++id)
        if (alive[id])
            chains.emplace(store[id].back(), std::move(store[id]));
}

void TVoronoi::StraightenChains() {
    for (auto& [key, c] : chains) {
        if (c.size() < 3)
            continue;
        size_t kept = 1;
        for (size_t i = 1; i + 1 < c.size(); ++i) {
            const float px = VoronoiPointX(c[kept - 1]), py = VoronoiPointY(c[kept - 1]);
            const float x = VoronoiPointX(c[i]), y = VoronoiPointY(c[i]);
            const float sx = VoronoiPointX(c[i + 1]), sy = VoronoiPointY(c[i + 1]);
            const float direct = std::sqrt((sx - px) * (sx - px) + (sy - py) * (sy - py));
            const float via = std::sqrt((x - px) * (x - px) + (y - py) * (y - py)) +
                              std::sqrt((sx - x) * (sx - x) + (sy - y) * (sy - y));
            if (direct + 1e-6f >= via)
                continue;
            c[kept++] = c[i];
        }
        c[kept++] = c.back();
        c.resize(kept);
    }
}

namespace {

struct XY {
    double x, y;
};

XY At(const TVoronoi::Chain& c, size_t i) {
    return {VoronoiPointX(c[i]), VoronoiPointY(c[i])};
}

double Len(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

int64_t CellKey(int64_t cx, int64_t cy) {
    return (cx << 32) ^ (cy & 0xFFFFFFFF);
}

} // namespace

void TVoronoi::ExtendChains() {
    const double r = extendR;
    std::vector<Chain*> list;
    list.reserve(chains.size());
    for (auto& [key, c] : chains)
        list.push_back(&c);
    // Every chain point by its unit cell, for the nearness test of the ends.
    std::unordered_multimap<int64_t, size_t> cells;
    for (size_t id = 0; id < list.size(); ++id)
        for (size_t i = 0; i < list[id]->size(); ++i) {
            const XY p = At(*list[id], i);
            cells.emplace(CellKey(static_cast<int64_t>(std::floor(p.x)),
                                  static_cast<int64_t>(std::floor(p.y))),
                          id);
        }
    auto connected = [&](XY e, size_t self) {
        const int64_t cx = static_cast<int64_t>(std::floor(e.x));
        const int64_t cy = static_cast<int64_t>(std::floor(e.y));
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto range = cells.equal_range(CellKey(cx + dx, cy + dy));
                for (auto it = range.first; it != range.second; ++it) {
                    if (it->second == self)
                        continue;
                    for (size_t i = 0; i < list[it->second]->size(); ++i) {
                        const XY p = At(*list[it->second], i);
                        const double ddx = (p.x - e.x) * (p.x - e.x);
                        const double ddy = (p.y - e.y) * (p.y - e.y);
                        if (ddx <= 1 && ddy <= 1 && ddx + ddy <= 1)
                            return true;
                    }
                }
            }
        return false;
    };
    // The extension point at end e of chain c, walking from index `from`
    // by `step`; false when the end stays as it is.
    auto extension = [&](const Chain& c, size_t endIdx, bool atLast, XY& out) {
        const XY e = At(c, endIdx);
        const long n = static_cast<long>(c.size());
        long pi = -1;
        double v = 0;
        if (atLast) {
            for (long i = n - 2; i >= 0; --i) {
                const XY p = At(c, static_cast<size_t>(i));
                v = Len(e.x - p.x, e.y - p.y);
                if (v >= 2 * r) {
                    pi = i;
                    break;
                }
            }
        } else {
            for (long i = 1; i < n; ++i) {
                const XY p = At(c, static_cast<size_t>(i));
                v = Len(e.x - p.x, e.y - p.y);
                if (v >= 2 * r) {
                    pi = i;
                    break;
                }
            }
        }
        if (pi < 0 || v <= 0)
            return false;
        const XY p = At(c, static_cast<size_t>(pi));
        const XY x{e.x + (e.x - p.x) * r / v, e.y + (e.y - p.y) * r / v};
        const long gap = atLast ? (n - 1 - pi) : pi;
        if (gap < 2) {
            out = x;
            return true;
        }
        const XY m = At(c, static_cast<size_t>(atLast ? (pi + n - 1) / 2 : pi / 2));
        const double me = Len(m.x - e.x, m.y - e.y);
        if (me <= 0.5) {
            out = x;
            return true;
        }
        const XY x2{e.x + (e.x - m.x) * r / me, e.y + (e.y - m.y) * r / me};
        if (std::fabs(x2.x - x.x) > 1 || std::fabs(x2.y - x.y) > 1)
            return false;
        out = {(x.x + x2.x) / 2, (x.y + x2.y) / 2};
        return true;
    };
    std::vector<Chain> rebuilt;
    rebuilt.reserve(list.size());
    for (size_t id = 0; id < list.size(); ++id) {
        const Chain& c = *list[id];
        if (c.size() < 2 || r <= 0) {
            rebuilt.push_back(c);
            continue;
        }
        XY s{}, t{};
        const bool hasStart = !connected(At(c, 0), id) && extension(c, 0, false, s);
        const bool hasEnd = !connected(At(c, c.size() - 1), id) && extension(c, c.size() - 1, true, t);
        Chain out;
        out.reserve(c.size() + 2);
        if (hasStart)
            out.push_back(VoronoiPackPoint(static_cast<float>(s.x), static_cast<float>(s.y)));
        out.insert(out.end(), c.begin(), c.end());
        if (hasEnd)
            out.push_back(VoronoiPackPoint(static_cast<float>(t.x), static_cast<float>(t.y)));
        rebuilt.push_back(std::move(out));
    }
    chains.clear();
    for (Chain& c : rebuilt) {
        const uint64_t key = c.back();
        chains.emplace(key, std::move(c));
    }
}
