// The selection back end of the Gerber record walk: a rectangle of the
// import preview marks the records (or holes) that lie wholly inside it, or
// with "exclude" those that do not; a release deletes the marked ones and
// keeps an undo level of the list.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <cmath>
#include <vector>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "geometry/GerberWalk.h"
#include "output/FlashHole.h"
#include "output/GerberSelect.h"
#include "gerber/Drill.h"
#include "platform/Platform.h"

namespace {

struct Point {
    double x, y;
};

// The selection of each preview layer that has one, by layer. The preview
// works on the main thread; layers are destroyed on calculation threads as
// well, and each one asks for its entry to go: the map itself is locked, and
// while it is empty a destroyed layer does not even take the lock.
std::map<const CNCVector*, std::unique_ptr<GERBER_SELECT_STATE>>& States() {
    static std::map<const CNCVector*, std::unique_ptr<GERBER_SELECT_STATE>> states;
    return states;
}
std::mutex& StatesLock() {
    static std::mutex lock;
    return lock;
}
std::atomic<size_t>& StatesCount() {
    static std::atomic<size_t> count{0};
    return count;
}

// The layer's entry, or null (made when make is set).
GERBER_SELECT_STATE* Find(const CNCVector* l, bool make) {
    const std::lock_guard<std::mutex> hold(StatesLock());
    auto found = States().find(l);
    if (found != States().end())
        return found->second.get();
    if (!make)
        return nullptr;
    auto& p = States()[l];
    p = std::make_unique<GERBER_SELECT_STATE>();
    StatesCount() = States().size();
    return p.get();
}

GERBER_SELECT_STATE& State(const CNCVector& l) {
    return *Find(&l, true);
}

class SelectBackEnd final : public GerberWalkBackEnd {
public:
    explicit SelectBackEnd(CNCVector& layer) : l_(layer) {
        res_ = layer.DIS.DPI > 0 ? layer.DIS.DPI : 1000;
        const GERBER_SELECT_STATE& s = State(layer);
        x0_ = std::min(s.X1, s.X2), x1_ = std::max(s.X1, s.X2);
        y0_ = std::min(s.Y1, s.Y2), y1_ = std::max(s.Y1, s.Y2);
        exclude_ = s.Exclude != 0;
    }
    // Every record is tested, marked or not, so a shrinking rectangle
    // unmarks again.
    bool PassOverMarked() const override { return false; }
    bool CloseOnReturn() const override { return true; }
    bool RegionPoint(double x, double y, double& ox, double& oy) override {
        ox = x / res_;
        oy = -y / res_;
        return true;
    }
    void Region(const DOUBLE_POINT* p, int32_t n, bool, int32_t first, int32_t last) override {
        bool inside = n > 0;
        for (int32_t k = 0; k < n && inside; ++k)
            inside = In(p[k].x, p[k].y);
        for (int32_t i = first; i <= last; ++i)
            Mark(i, inside);
    }
    void Record(int32_t index, const VECTOR_INFO& v, const VECTOR_INFO& orig) override {
        pts_.clear();
        const int32_t type = v.ApertureType;
        bool tested = true;
        if (v.PlotMode == 0) {
            Dots(v.X1 + v.Radius * std::cos(v.X2), v.Y1 + v.Radius * std::sin(v.X2));
            Dots(v.X1 + v.Radius * std::cos(v.Y2), v.Y1 + v.Radius * std::sin(v.Y2));
        } else if (meridal::FlashOpensHole(orig) && orig.ApertureType != GERBER_AP_RECTANGLE) {
            // The reader draws no copper in the hole: the rectangle must
            // hold the whole hole, so a point inside it selects nothing. A
            // rectangle's corners already lie on its copper.
            if (orig.HoleParams == 2) {
                const double hw = orig.HoleX / 2, hh = orig.HoleY / 2;
                const double c[5][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}, {-hw, -hh}};
                for (const auto& k : c)
                    Turned(orig.X1 + k[0], orig.Y1 + k[1]);
            } else {
                // A circle turns into itself: its extremes about the turned
                // centre bound it in the rectangle's axes.
                double cx = orig.X1, cy = orig.Y1;
                Turn(cx, cy);
                const double r = orig.HoleX / 2;
                Dots(cx - r, cy);
                Dots(cx + r, cy);
                Dots(cx, cy - r);
                Dots(cx, cy + r);
            }
        } else if (type <= 2 || type > 10) {
            const bool stroke = v.X1 != v.X2 || v.Y1 != v.Y2;
            if (stroke) {
                Dots(v.X1, v.Y1);
                Dots(v.X2, v.Y2);
            } else if (v.SizeX > v.SizeY) {
                const double e = (v.SizeX - v.SizeY) / 2;
                Turned(orig.X1 - e, orig.Y1);
                Turned(orig.X1 + e, orig.Y1);
            } else if (v.SizeX < v.SizeY) {
                const double e = (v.SizeY - v.SizeX) / 2;
                Turned(orig.X1, orig.Y1 - e);
                Turned(orig.X1, orig.Y1 + e);
            } else {
                Dots(v.X1, v.Y1);
            }
        } else {
            switch (type) {
            case GERBER_AP_MACRO_CIRCLE:
            case GERBER_AP_THERMAL:
            case GERBER_AP_MOIRE:
                Dots(v.X1 + v.OffsetX, v.Y1 + v.OffsetY);
                break;
            case GERBER_AP_POLYGON:
                Dots(v.X1, v.Y1);
                break;
            case GERBER_AP_MACRO_POLYGON: {
                // Without vertices it has no test points: never inside.
                const int32_t n = std::min(v.Vertices, 100);
                const double r = v.Radius < 1 ? 0.5 : v.Radius / 2;
                for (int32_t k = 0; n > 0 && k <= n; ++k) {
                    const double a = 2 * M_PI * (k % n) / n - v.Rotation;
                    Dots(v.X1 + v.OffsetX + r * std::cos(a), v.Y1 + v.OffsetY + r * std::sin(a));
                }
                break;
            }
            case GERBER_AP_OUTLINE:
                if (!v.OutlinePoints) {
                    tested = false;
                    break;
                }
                for (int32_t k = 0, n = std::min(v.OutlineCount, 1024); n > 0 && k <= n; ++k) {
                    const int32_t i = k % n;
                    Dots(v.X1 + v.OutlinePoints[2 * i], v.Y1 + v.OutlinePoints[2 * i + 1]);
                }
                break;
            case GERBER_AP_MACRO_LINE:
                for (int k = 0; k <= 4; ++k)
                    Dots(v.X1 + v.CornerX[k % 4], v.Y1 + v.CornerY[k % 4]);
                break;
            default:
                tested = false;
                break;
            }
        }
        if (!tested)
            return;
        bool inside = !pts_.empty();
        for (const Point& p : pts_)
            inside = inside && In(p.x, p.y);
        Mark(index, inside);
    }

private:
    bool In(double x, double y) const { return x >= x0_ && x <= x1_ && y >= y0_ && y <= y1_; }
    void Dots(double x, double y) { pts_.push_back({x / res_, -y / res_}); }
    void Turn(double& x, double& y) const { l_.RotatePoint(x, y); }
    void Turned(double x, double y) {
        Turn(x, y);
        Dots(x, y);
    }
    // The mark is the one byte that changes, so it is set in place: copying
    // the whole record out and back cost as much as the test itself on
    // every mouse move of a drag.
    void Mark(int32_t index, bool inside) {
        Tarray* list = l_.ArrayVectorInfo;
        auto* r = list ? static_cast<VECTOR_INFO*>(list->GetDataPtr(index)) : nullptr;
        if (!r)
            return;
        const uint8_t mark = inside != exclude_ ? 1 : 0;
        if (r->Erased != mark) {
            r->Erased = mark;
            // Counted as a change, as SetFromIndex counts its own.
            list->modified = 1;
            ++list->changeCount;
        }
    }
    CNCVector& l_;
    double res_ = 1000;
    double x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
    bool exclude_ = false;
    std::vector<Point> pts_;
};

void ClearRecordMarks(Tarray* list) {
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        if (auto* v = static_cast<VECTOR_INFO*>(list->GetDataPtr(i)))
            v->Erased = 0;
}

void ClearHoleMarks(Tarray* list) {
    if (!list)
        return;
    for (int32_t i = 0; i < list->count; ++i)
        if (auto* h = static_cast<DRILL_INFO*>(list->GetDataPtr(i)))
            h->State = 0;
}

Tarray* CopyHoles(const Tarray* list) {
    auto* copy = new Tarray(sizeof(DRILL_INFO), 1, 1000);
    for (int32_t i = 0; i < list->count; ++i) {
        DRILL_INFO h{};
        if (!list->GetFromIndex(i, &h) || !copy->Insert(list->GetKey2(i), &h)) {
            delete copy;
            return nullptr;
        }
    }
    return copy;
}

} // namespace

void meridal::GerberSelectRecords(CNCVector& l, double x1, double y1, double x2, double y2,
                                  bool exclude) {
    GERBER_SELECT_STATE& GSS = State(l);
    GSS.X1 = x1, GSS.Y1 = y1, GSS.X2 = x2, GSS.Y2 = y2;
    GSS.Exclude = exclude ? 1 : 0;
    if (l.Drill) {
        GerberSelectDrill(l, x1, y1, x2, y2, exclude);
        return;
    }
    if (!l.ArrayVectorInfo)
        return;
    SelectBackEnd be(l);
    WalkGerberRecords(l, be);
}

bool meridal::GerberSelectDrill(CNCVector& l, double x1, double y1, double x2, double y2,
                                bool exclude) {
    if (!l.Drill || !l.Drill->Holes)
        return false;
    const double res = l.DIS.DPI > 0 ? l.DIS.DPI : 1000;
    const double xa = std::min(x1, x2), xb = std::max(x1, x2);
    const double ya = std::min(y1, y2), yb = std::max(y1, y2);
    auto turned = [&](double x, double y, double& ox, double& oy) {
        if (l.Rotated) {
            const double px = x * res - l.RotCenterX, py = y * res - l.RotCenterY;
            x = (px * l.RotCos + py * l.RotSin + l.RotCenterX) / res;
            y = (py * l.RotCos - px * l.RotSin + l.RotCenterY) / res;
        }
        ox = x;
        oy = -y;
    };
    Tarray* list = l.Drill->Holes;
    for (int32_t i = 0; i < list->count; ++i) {
        DRILL_INFO h{};
        if (!list->GetFromIndex(i, &h))
            break;
        double sx = 0, sy = 0, ex = 0, ey = 0;
        turned(h.StartX, h.StartY, sx, sy);
        if (h.Slot)
            turned(h.EndX, h.EndY, ex, ey);
        else
            ex = sx, ey = sy;
        const bool inside = sx >= xa && sx <= xb && sy >= ya && sy <= yb && ex >= xa && ex <= xb &&
                            ey >= ya && ey <= yb;
        const int32_t mark = inside != exclude ? 1 : 0;
        if (h.State != mark) {
            h.State = mark;
            list->SetFromIndex(i, &h);
        }
    }
    return true;
}

bool meridal::SelectGerberStoreUndo(CNCVector& l) {
    const bool drill = l.Drill != nullptr;
    Tarray* live = drill ? l.Drill->Holes : l.ArrayVectorInfo;
    if (!live)
        return false;
    Tarray* copy = drill ? CopyHoles(live) : meridal::CopyRecordList(live);
    if (!copy) {
        // Without its undo level the deletion could not be taken back.
        if (drill)
            ClearHoleMarks(live);
        else
            ClearRecordMarks(live);
        meridal::platform::Beep(0);
        return false;
    }
    GERBER_SELECT_STATE& GSS = State(l);
    if (GSS.LevelCount >= GERBER_SELECT_STATE::kLevels) {
        meridal::FreeRecordList(GSS.Levels[0].Records);
        delete GSS.Levels[0].Holes;
        for (int32_t i = 1; i < GERBER_SELECT_STATE::kLevels; ++i)
            GSS.Levels[i - 1] = GSS.Levels[i];
        GSS.Levels[GERBER_SELECT_STATE::kLevels - 1] = {};
        GSS.LevelCount = GERBER_SELECT_STATE::kLevels - 1;
    }
    GERBER_SELECT_LEVEL& level = GSS.Levels[GSS.LevelCount++];
    level = {};
    if (drill)
        level.Holes = copy;
    else
        level.Records = copy;
    int32_t deleted = 0;
    for (int32_t i = live->count - 1; i >= 0; --i) {
        if (drill) {
            const auto* h = static_cast<const DRILL_INFO*>(live->GetDataPtr(i));
            if (h && h->State == 1 && live->Delete(i))
                ++deleted;
            continue;
        }
        auto* v = static_cast<VECTOR_INFO*>(live->GetDataPtr(i));
        if (!v || !v->Erased)
            continue;
        double* outline = v->OutlinePoints;
        if (live->Delete(i)) {
            if (outline)
                __farfree_Ex2(outline);
            ++deleted;
        }
    }
    if (deleted > 0) {
        ++GSS.EditCount;
        ++GSS.RedrawCount;
    }
    return true;
}

bool meridal::SelectGerberRestore(CNCVector& l) {
    GERBER_SELECT_STATE* state = Find(&l, false);
    if (!state || state->LevelCount <= 0)
        return false;
    GERBER_SELECT_STATE& GSS = *state;
    GERBER_SELECT_LEVEL& level = GSS.Levels[GSS.LevelCount - 1];
    if (l.Drill) {
        if (level.Holes) {
            delete l.Drill->Holes;
            l.Drill->Holes = level.Holes;
            level.Holes = nullptr;
        }
        ClearHoleMarks(l.Drill->Holes);
    } else {
        if (level.Records) {
            // The layer's list owns its outline points, as the copy does.
            l.ArrayVectorInfo->Lock();
            Tarray* old = l.ArrayVectorInfo;
            l.ArrayVectorInfo = level.Records;
            old->UnLock();
            meridal::FreeRecordList(old);
            level.Records = nullptr;
        }
        ClearRecordMarks(l.ArrayVectorInfo);
    }
    meridal::FreeRecordList(level.Records);
    delete level.Holes;
    level = {};
    --GSS.LevelCount;
    ++GSS.RedrawCount;
    return true;
}

void meridal::SelectGerberFreeLevels(CNCVector& l) {
    // Only the undo levels go: the edit count still tells the import to
    // write the edited layer, whatever tool the user turns to afterwards.
    if (GERBER_SELECT_STATE* state = Find(&l, false))
        state->FreeLevels();
}

void meridal::SelectGerberForget(const CNCVector* l) {
    if (StatesCount() == 0)
        return;
    std::unique_ptr<GERBER_SELECT_STATE> gone;
    {
        const std::lock_guard<std::mutex> hold(StatesLock());
        auto found = States().find(l);
        if (found == States().end())
            return;
        gone = std::move(found->second);
        States().erase(found);
        StatesCount() = States().size();
    }
}

const GERBER_SELECT_STATE* meridal::SelectGerberState(const CNCVector& l) {
    return Find(&l, false);
}

bool meridal::GerberSelectNeedRedraw(const CNCVector& l) {
    const GERBER_SELECT_STATE* s = SelectGerberState(l);
    return s && s->RedrawCount > 0;
}

void meridal::GerberSelectClearNeedRedraw(CNCVector& l) {
    if (GERBER_SELECT_STATE* state = Find(&l, false))
        state->RedrawCount = 0;
}
