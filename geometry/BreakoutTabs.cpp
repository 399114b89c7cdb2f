// Breakout tabs on a mechanical layer: the gap cut into a contour's tool
// path where the user placed a tab, the list of tabs and the untabbed
// contours kept so that tabs can be removed or cut again at another size.
// The contour list's lock is held from the search to the last write of a cut,
// since the tool-path workers and the program writers read the same list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/ElementStream.h"
#include "geometry/LayerDraw.h"

namespace {

struct Element {
    uint16_t tag = 0;
    LINE_INFO_STRUCT line{};
    ARC_INFO_STRUCT arc{};
    double sx() const { return tag == kElementLine ? line.x1 : arc.StartX; }
    double sy() const { return tag == kElementLine ? line.y1 : arc.StartY; }
    double ex() const { return tag == kElementLine ? line.x2 : arc.EndX; }
    double ey() const { return tag == kElementLine ? line.y2 : arc.EndY; }
};

// The elements of a stream, or false at an unknown tag or a short stream.
bool ReadElements(const POLYLINE_VECTOR_STRUCT& c, std::vector<Element>& out,
                  std::vector<int32_t>* offsets = nullptr) {
    out.clear();
    if (!c.Stream || c.Count <= 0 || c.StreamLength <= 0)
        return false;
    int32_t at = 0;
    for (int32_t i = 0; i < c.Count; ++i) {
        Element e;
        const int32_t next = meridal::ReadElement(c.Stream, c.StreamLength, at, &e.tag, &e.line,
                                                  &e.arc);
        if (next < 0)
            return false;
        if (offsets)
            offsets->push_back(at);
        out.push_back(e);
        at = next;
    }
    return true;
}

Element Line(double x1, double y1, double x2, double y2) {
    Element e;
    e.tag = kElementLine;
    e.line = {x1, y1, x2, y2, 0, 0};
    e.line.Length = static_cast<int32_t>(
        std::clamp(std::floor(std::hypot(x2 - x1, y2 - y1) + 0.5), 0.0, 2e9));
    return e;
}

// A fresh stream of the elements into c (count, length, last offset); the old
// stream is left to the caller. False without memory.
bool WriteElements(const std::vector<Element>& elements, POLYLINE_VECTOR_STRUCT& c) {
    int32_t length = 0;
    for (const Element& e : elements)
        length += e.tag == kElementLine ? kLineElementBytes : kArcElementBytes;
    auto* s = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(length) + 2));
    if (!s)
        return false;
    int32_t at = 0, last = 0;
    for (const Element& e : elements) {
        last = at;
        s[at] = static_cast<uint8_t>(e.tag & 0xFF);
        s[at + 1] = static_cast<uint8_t>(e.tag >> 8);
        if (e.tag == kElementLine) {
            std::memcpy(s + at + 2, &e.line, sizeof e.line);
            at += kLineElementBytes;
        } else {
            std::memcpy(s + at + 2, &e.arc, sizeof e.arc);
            at += kArcElementBytes;
        }
    }
    c.Stream = s;
    c.Count = static_cast<int32_t>(elements.size());
    c.StreamLength = length;
    c.LastElement = last;
    c.Closed = 0;
    return true;
}

double Sq(double x, double y) { return x * x + y * y; }

// The line element's crossings with the circle of radius r about (cx, cy),
// in the order the roots are taken.
int32_t CircleCrossings(const LINE_INFO_STRUCT& l, double cx, double cy, double r, double* px,
                        double* py) {
    const double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
    if (len <= 1e-13)
        return 0;
    const double d1 = Sq(l.x1 - cx, l.y1 - cy);
    const double d2 = Sq(l.x2 - cx, l.y2 - cy);
    const double b = (d2 - len * len - d1) / len;
    const double disc = b * b - 4 * (d1 - r * r);
    if (disc < 0)
        return 0;
    const double root = std::sqrt(disc);
    int32_t n = 0;
    for (const double s : {(root - b) * 0.5, (-b - root) * 0.5}) {
        if (s < 0 || s > len)
            continue;
        px[n] = l.x1 + (l.x2 - l.x1) * s / len;
        py[n] = l.y1 + (l.y2 - l.y1) * s / len;
        ++n;
    }
    return n;
}

int32_t RoundPixel(double v) {
    return static_cast<int32_t>(std::clamp(std::floor(v + 0.5), -2e9, 2e9));
}

} // namespace

bool CNCVector::AddMechanicalTab(int32_t x, int32_t y, NEW_TAB_INFO_STRUCT* result,
                                 bool testOnly) {
    double lx = x, ly = y;
    Screen2ObjectXY(lx, ly);
    return AddMechanicalTab_Ex(lx, ly, result, testOnly, -1.0);
}

bool CNCVector::AddMechanicalTab_Ex(double x, double y, NEW_TAB_INFO_STRUCT* result,
                                    bool testOnly, double tabSize) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list || !std::isfinite(x) || !std::isfinite(y))
        return false;
    list->Lock();
    const double halfCut = 0.5 * DIS.CutToolWidth;
    const double halfTool = 0.5 * DIS.ToolWidth;
    const int32_t cutMargin = static_cast<int32_t>(std::floor(halfCut + 0.5)) + 1;
    const int32_t toolMargin = static_cast<int32_t>(std::floor(halfTool + 0.5)) + 1;
    const int32_t px = RoundPixel(x), py = RoundPixel(y);
    const bool picture = BitmapMode == 1;
    const double scale = picture && ScaleX != 0 ? ScaleX : 1.0;
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        if (!list->GetFromIndex(i, &c) || !c.Mech.Visible)
            continue;
        const bool insulation = picture && c.Mech.ToolId == 0;
        const int32_t m = insulation ? toolMargin : cutMargin;
        if (px < c.MinX - m || px > c.MaxX + m || py < c.MinY - m || py > c.MaxY + m)
            continue;
        double tolerance = insulation ? halfTool : halfCut;
        if (picture)
            tolerance /= scale;
        // Nothing of the cut is drawn here, so no points of it wait in the
        // view's batch: the callers ask for a repaint of the tab's area, and
        // SetArrayTabs cuts on a calculation's worker, which must not reach
        // the canvas.
        if (InsertMechanicalTab(i, &c, x, y, tolerance, result, testOnly, tabSize)) {
            list->UnLock();
            return true;
        }
    }
    list->UnLock();
    return false;
}

bool CNCVector::FindMechanicalTabPosition(const POLYLINE_VECTOR_STRUCT* contour, double x,
                                          double y, double tolerance, int32_t* offsets,
                                          double tabSize) {
    TabCut = {};
    if (!contour)
        return false;
    if (tabSize < 0.001)
        tabSize = BreakoutTabSize;
    std::vector<Element> el;
    std::vector<int32_t> at;
    if (!ReadElements(*contour, el, &at))
        return false; // an unknown tag ends the search before anything past it is read
    if (offsets)
        std::copy(at.begin(), at.end(), offsets);
    const int32_t n = static_cast<int32_t>(el.size());

    // The nearest point Q of the line elements.
    bool have = false;
    double best = 0, qx = 0, qy = 0;
    int32_t qe = 0;
    auto offer = [&](double d, double cx, double cy, int32_t i) {
        if (have && !(d < best))
            return;
        have = true;
        best = d;
        qx = cx;
        qy = cy;
        qe = i;
    };
    for (int32_t i = 0; i < n; ++i) {
        if (el[i].tag != kElementLine)
            continue;
        const LINE_INFO_STRUCT& l = el[i].line;
        const double len = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
        const double d1 = Sq(x - l.x1, y - l.y1);
        bool footOk = false;
        double footD = 0, fx = l.x1, fy = l.y1;
        if (len > 1e-8) {
            const double d2 = Sq(x - l.x2, y - l.y2);
            const double t = ((d1 - d2) / len + len) * 0.5;
            double h = d1 - t * t;
            if (h < 0 && h > -1e-6)
                h = 0;
            if (t >= 0 && t <= len && h >= 0) {
                footD = std::sqrt(h);
                fx = l.x1 + (l.x2 - l.x1) * t / len;
                fy = l.y1 + (l.y2 - l.y1) * t / len;
                footOk = footD < tolerance && len > 1e-11;
            }
        } else {
            footD = std::sqrt(d1);
            footOk = footD < tolerance && len > 1e-11;
        }
        if (footOk) {
            offer(footD, fx, fy, i);
            continue;
        }
        const double ds = std::sqrt(d1);
        if (ds <= tolerance)
            offer(ds, l.x1, l.y1, i);
        const double de = std::hypot(x - l.x2, y - l.y2);
        if (de <= tolerance)
            offer(de, l.x2, l.y2, i);
    }
    if (!have)
        return false;
    TabCut.QX = qx;
    TabCut.QY = qy;
    TabCut.QElement = qe;

    const bool insulation = BitmapMode == 1 && contour->Mech.ToolId == 0;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    double w = (tabSize * dpi + (insulation ? DIS.ToolWidth : DIS.CutToolWidth)) * 0.5;
    if (BitmapMode == 1 && ScaleX != 0)
        w /= ScaleX;
    const bool closed = contour->Closed != 0;
    auto step = [&](int32_t i, int32_t dir) -> int32_t {
        i += dir;
        if (i < 0 || i >= n)
            return closed ? (i + n) % n : -1;
        return i;
    };
    auto add = [&](double cx, double cy, int32_t e) {
        TabCut.X[TabCut.Count] = cx;
        TabCut.Y[TabCut.Count] = cy;
        TabCut.Element[TabCut.Count] = e;
        ++TabCut.Count;
    };

    // First pass: backwards from Q's element, circle of w about Q.
    int32_t i = qe, stoppedAt = qe;
    for (int32_t k = 0; k < n && i >= 0; ++k, i = step(i, -1)) {
        stoppedAt = i;
        if (el[i].tag != kElementLine)
            continue;
        double px[2], py[2];
        const int32_t found = CircleCrossings(el[i].line, qx, qy, w, px, py);
        for (int32_t f = 0; f < found && TabCut.Count < 2; ++f)
            add(px[f], py[f], i);
        if (TabCut.Count == 2)
            return true;
        if (found == 1)
            break;
    }
    if (TabCut.Count == 1) {
        const int32_t ae = TabCut.Element[0];
        int32_t from = 0, dir = 1;
        if (ae == qe) {
            const double sx = el[qe].line.x1, sy = el[qe].line.y1;
            TabCut.FirstBeforeQ =
                Sq(TabCut.X[0] - sx, TabCut.Y[0] - sy) < Sq(qx - sx, qy - sy) ? 1 : 0;
            dir = TabCut.FirstBeforeQ ? 1 : -1;
            from = step(qe, dir);
        } else {
            from = step(ae, 1);
        }
        const double ax = TabCut.X[0], ay = TabCut.Y[0];
        for (int32_t k = 0, j = from; k < n && j >= 0; ++k, j = step(j, dir)) {
            if (el[j].tag != kElementLine)
                continue;
            double px[2], py[2];
            if (CircleCrossings(el[j].line, ax, ay, 2 * w, px, py) > 0) {
                add(px[0], py[0], j);
                return true;
            }
        }
        return false;
    }
    // Nothing behind Q: both points ahead of where the first pass stopped.
    const int32_t from = closed ? step(stoppedAt, 1) : 0;
    for (int32_t k = 0, j = from; k < n && j >= 0; ++k, j = step(j, 1)) {
        if (el[j].tag != kElementLine)
            continue;
        double px[2], py[2];
        const int32_t found = CircleCrossings(el[j].line, qx, qy, w, px, py);
        for (int32_t f = 0; f < found && TabCut.Count < 2; ++f)
            add(px[f], py[f], j);
        if (TabCut.Count == 2)
            return true;
    }
    return false;
}

bool CNCVector::InsertMechanicalTab(int32_t index, POLYLINE_VECTOR_STRUCT* contour, double x,
                                    double y, double tolerance, NEW_TAB_INFO_STRUCT* result,
                                    bool testOnly, double tabSize) {
    if (!contour || contour->Count <= 0 || !contour->Stream)
        return false;
    std::vector<Element> el;
    if (!ReadElements(*contour, el))
        return false;
    const bool closed = contour->Closed != 0;
    POLYLINE_VECTOR_STRUCT work = *contour;
    if (closed) {
        // The path back to the start is cut like any other edge: it gets an
        // element of its own, from the end of the element that comes last.
        uint16_t tag = 0;
        LINE_INFO_STRUCT l{};
        ARC_INFO_STRUCT a{};
        double ex = el.back().ex(), ey = el.back().ey();
        if (meridal::ReadElement(contour->Stream, contour->StreamLength, contour->LastElement,
                                 &tag, &l, &a) >= 0) {
            ex = tag == kElementLine ? l.x2 : a.EndX;
            ey = tag == kElementLine ? l.y2 : a.EndY;
        }
        el.push_back(Line(ex, ey, el.front().sx(), el.front().sy()));
    }
    POLYLINE_VECTOR_STRUCT copy = work;
    copy.Stream = nullptr;
    if (!WriteElements(el, copy))
        return false;
    copy.Closed = contour->Closed;
    const bool found = FindMechanicalTabPosition(&copy, x, y, tolerance, nullptr, tabSize);
    __farfree_Ex1(&copy.Stream);
    if (!found || testOnly)
        return found;

    TAB_CUT_STATE& t = TabCut;
    auto swapCuts = [&t] {
        std::swap(t.X[0], t.X[1]);
        std::swap(t.Y[0], t.Y[1]);
        std::swap(t.Element[0], t.Element[1]);
    };
    if (t.Element[0] == t.Element[1])
        swapCuts();
    Tarray* list = ArrayPolyVectorAll;
    // The first gap of the layer is the first cut, not the first listed tab:
    // points read back from a project that could not be cut again are listed
    // while the live contours are still whole, and they must be kept here or
    // this gap could never be closed by deleting tabs.
    if (!ArrayPolyVectorAll_Tabs) {
        CopyArrayPolyVectorAll_Tabs();
        // The pieces must name the kept contour they came from, or a later
        // re-cut could not carry their visible flag and tool back to it.
        POLYLINE_VECTOR_STRUCT numbered;
        if (list->GetFromIndex(index, &numbered))
            contour->Mech.OriginIndex = numbered.Mech.OriginIndex;
    }
    const int32_t n = static_cast<int32_t>(el.size());
    if (!closed) {
        if (t.Element[1] < t.Element[0])
            swapCuts();
        const int32_t e1 = t.Element[0], e2 = t.Element[1];
        std::vector<Element> after, before;
        after.push_back(Line(t.X[1], t.Y[1], el[e2].ex(), el[e2].ey()));
        after.insert(after.end(), el.begin() + e2 + 1, el.end());
        before.assign(el.begin(), el.begin() + e1);
        before.push_back(Line(el[e1].sx(), el[e1].sy(), t.X[0], t.Y[0]));
        POLYLINE_VECTOR_STRUCT a = *contour, b = *contour;
        if (!WriteElements(after, a))
            return false;
        if (!WriteElements(before, b)) {
            __farfree_Ex1(&a.Stream);
            return false;
        }
        FreePolylineVector(contour);
        list->SetFromIndex(index, &a);
        // The piece before the gap is keyed by its cut point; a taken key
        // must not be overwritten, or a contour would vanish.
        const auto hi = static_cast<uint32_t>(-RoundPixel(t.X[0]));
        const auto lo = static_cast<uint32_t>(-RoundPixel(t.Y[0]));
        uint64_t key = (static_cast<uint64_t>(hi) << 32) | lo;
        while (list->Find2(key) >= 0)
            --key;
        if (!list->Insert(key, &b))
            __farfree_Ex1(&b.Stream);
    } else {
        if (t.Element[0] == t.QElement && !t.FirstBeforeQ && t.Element[0] != t.Element[1])
            swapCuts();
        const int32_t e1 = t.Element[0], e2 = t.Element[1];
        std::vector<Element> piece;
        piece.push_back(Line(t.X[1], t.Y[1], el[e2].ex(), el[e2].ey()));
        for (int32_t k = 0, j = (e2 + 1) % n; k < n && j != e1; ++k, j = (j + 1) % n)
            piece.push_back(el[j]);
        piece.push_back(Line(el[e1].sx(), el[e1].sy(), t.X[0], t.Y[0]));
        POLYLINE_VECTOR_STRUCT a = *contour;
        if (!WriteElements(piece, a))
            return false;
        FreePolylineVector(contour);
        list->SetFromIndex(index, &a);
    }
    AddTab(t.QX, t.QY, t.X[0], t.Y[0], t.X[1], t.Y[1], contour->Mech.ToolId);
    if (result) {
        result->Index = ArrayTabs ? ArrayTabs->count - 1 : 0;
        result->Layer = this;
    }
    return true;
}

bool CNCVector::CopyArrayPolyVectorAll_Tabs() {
    Tarray* list = ArrayPolyVectorAll;
    if (!list)
        return false;
    if (ArrayPolyVectorAll_Tabs)
        return true;
    list->Lock();
    auto* saved = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, list->count + 10);
    bool ok = true;
    for (int32_t j = 0; j < list->count && ok; ++j) {
        POLYLINE_VECTOR_STRUCT c;
        if (!list->GetFromIndex(j, &c)) {
            ok = false;
            break;
        }
        if (c.Mech.OriginIndex != j + 1) {
            c.Mech.OriginIndex = j + 1;
            list->SetFromIndex(j, &c);
        }
        POLYLINE_VECTOR_STRUCT s = c;
        s.Stream = nullptr;
        if (c.Stream && c.StreamLength > 0) {
            s.Stream = static_cast<uint8_t*>(__farmalloc(static_cast<uint32_t>(c.StreamLength) + 2));
            if (!s.Stream) {
                ok = false;
                break;
            }
            std::memcpy(s.Stream, c.Stream, static_cast<size_t>(c.StreamLength));
        }
        if (!saved->Insert(list->GetKey2(j), &s)) {
            __farfree_Ex1(&s.Stream);
            ok = false;
        }
    }
    list->UnLock();
    ArrayPolyVectorAll_Tabs = saved;
    if (!ok) {
        FreeArrayPolyVectorAll_Tabs();
        return false;
    }
    return true;
}

void CNCVector::FreeArrayPolyVectorAll_Tabs() {
    Tarray*& saved = ArrayPolyVectorAll_Tabs;
    if (!saved)
        return;
    for (int32_t i = 0; i < saved->count; ++i)
        FreePolylineVector(static_cast<POLYLINE_VECTOR_STRUCT*>(saved->GetDataPtr(i)));
    delete saved;
    saved = nullptr;
}

bool CNCVector::ReBuildTabs(Tarray* tabs, bool& changed) {
    if (!tabs)
        return false;
    // A list restored from a project and not cut yet has nothing to cut
    // again: it is kept for the next computation of the contours.
    if (!ArrayPolyVectorAll_Tabs)
        return false;
    Tarray* copy = CopyArray(tabs);
    if (!copy)
        return false;
    delete ArrayTabs;
    ArrayTabs = nullptr;
    if (Tarray* live = ArrayPolyVectorAll) {
        POLYLINE_VECTOR_STRUCT c, s;
        for (int32_t i = live->count - 1; i >= 0; --i) {
            if (!live->GetFromIndex(i, &c) || c.Mech.OriginIndex <= 0)
                continue;
            const int32_t at = c.Mech.OriginIndex - 1;
            if (!ArrayPolyVectorAll_Tabs->GetFromIndex(at, &s))
                continue;
            if (s.Mech.Visible != c.Mech.Visible || s.Mech.ToolId != c.Mech.ToolId)
                changed = true;
            s.Mech.Visible = c.Mech.Visible;
            s.Mech.ToolId = c.Mech.ToolId;
            ArrayPolyVectorAll_Tabs->SetFromIndex(at, &s);
        }
    }
    // The saved contours become the live ones again.
    FreeArrayPolyVectorAll();
    ArrayPolyVectorAll = ArrayPolyVectorAll_Tabs;
    ArrayPolyVectorAll_Tabs = nullptr;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    bool any = false;
    TAB_INFO_STRUCT tab;
    for (int32_t i = 0; i < copy->count; ++i) {
        if (!copy->GetFromIndex(i, &tab))
            continue;
        if (AddMechanicalTab_Ex(std::floor(tab.PX * dpi + 0.5), std::floor(tab.PY * dpi + 0.5),
                                nullptr, false, -1.0))
            any = true;
    }
    delete copy;
    return any;
}

bool CNCVector::ReBuildTabs() {
    bool changed = false;
    return ArrayTabs && ReBuildTabs(ArrayTabs, changed);
}

bool CNCVector::SetArrayTabs(Tarray* tabs) {
    if (!tabs)
        return false;
    // Cutting appends to the layer's own list, so never walk that one.
    Tarray* own = tabs == ArrayTabs ? CopyArray(tabs) : nullptr;
    if (own) {
        delete ArrayTabs;
        ArrayTabs = nullptr;
        tabs = own;
    } else if (tabs == ArrayTabs) {
        return false;
    }
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    bool any = false;
    TAB_INFO_STRUCT tab;
    for (int32_t i = 0; i < tabs->count; ++i) {
        NEW_TAB_INFO_STRUCT r{};
        if (tabs->GetFromIndex(i, &tab) &&
            AddMechanicalTab_Ex(tab.PX * dpi, tab.PY * dpi, &r, false, BreakoutTabSize))
            any = true;
        else
            ErrorPrintf("Tab[%i] failed!\n", i);
    }
    delete own;
    return any;
}

bool CNCVector::DeleteTab(int32_t x, int32_t y, NEW_TAB_INFO_STRUCT* result, bool testOnly,
                          bool& changed) {
    double px = x, py = y;
    Screen2ObjectXY(px, py);
    if (!ArrayTabs)
        return false;
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    TAB_INFO_STRUCT tab;
    for (int32_t i = 0; i < ArrayTabs->count; ++i) {
        if (!ArrayTabs->GetFromIndex(i, &tab))
            continue;
        const double ax = tab.AX * dpi, ay = tab.AY * dpi, bx = tab.BX * dpi, by = tab.BY * dpi;
        const double len = std::hypot(bx - ax, by - ay);
        double d = 0;
        if (len <= 1e-8) {
            d = std::hypot(px - ax, py - ay);
        } else {
            const double d1 = Sq(px - ax, py - ay), d2 = Sq(px - bx, py - by);
            const double t = ((d1 - d2) / len + len) * 0.5;
            double h = d1 - t * t;
            if (h < 0 && h > -1e-6)
                h = 0;
            if (t < 0 || t > len || h < 0)
                continue;
            d = std::sqrt(h);
        }
        const double tolerance =
            BitmapMode == 1 && tab.ToolId != 0 ? 0.5 * DIS.ToolWidth : 0.5 * DIS.CutToolWidth;
        if (!(d < tolerance))
            continue;
        if (result) {
            result->Index = i;
            result->Layer = this;
        }
        if (!testOnly) {
            ArrayTabs->Delete(i);
            // With the last tab gone the untabbed contours come back whole.
            ReBuildTabs(ArrayTabs, changed);
        }
        return true;
    }
    return false;
}

bool CNCVector::DeleteAllTabs(bool testOnly) {
    if (testOnly)
        return ArrayTabs && ArrayTabs->count > 0;
    if (!ArrayTabs)
        return false;
    delete ArrayTabs;
    ArrayTabs = nullptr;
    // A list read back from a project whose tabs could not be cut again has
    // no saved contours: the live ones are the untabbed ones and stay.
    if (!ArrayPolyVectorAll_Tabs)
        return false;
    // The saved contours become the live ones again.
    FreeArrayPolyVectorAll();
    ArrayPolyVectorAll = ArrayPolyVectorAll_Tabs;
    ArrayPolyVectorAll_Tabs = nullptr;
    return true;
}
