// The contour states and breakout tab points of a mechanical layer in its
// object's project record. The selection is never stored.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/DebugLog.h"
#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "project/CNCProjectClass.h"
#include "project/ContentRecords.h"

namespace {

constexpr uint32_t kTagContourCount = 0x1000001F;
constexpr uint32_t kTagContourStates = 0x4000000B;
constexpr uint32_t kTagTabSize = 0x70000016;
constexpr uint32_t kTagTabCount = 0x10000027;
constexpr uint32_t kTagTabs = 0x4000000F;
constexpr uint32_t kStateBytes = 16;
constexpr uint32_t kTabBytes = 24;

struct CONTOUR_STATE_RECORD {
    int32_t Visible;
    int32_t ToolId;
    int32_t X, Y;
};
static_assert(sizeof(CONTOUR_STATE_RECORD) == kStateBytes);

// The start point of a contour's first element; false when the contour is
// empty or starts with something that is neither a line nor an arc.
bool FirstPoint(const POLYLINE_VECTOR_STRUCT& c, double& x, double& y) {
    if (!c.Stream || c.Count <= 0 || c.StreamLength <= 0)
        return false;
    uint16_t tag = 0;
    LINE_INFO_STRUCT line;
    ARC_INFO_STRUCT arc;
    if (meridal::ReadElement(c.Stream, c.StreamLength, 0, &tag, &line, &arc) < 0)
        return false;
    if (tag == kElementLine) {
        x = line.x1;
        y = line.y1;
    } else {
        x = arc.StartX;
        y = arc.StartY;
    }
    return std::isfinite(x) && std::isfinite(y);
}

int32_t Truncated(double v) {
    return static_cast<int32_t>(std::clamp(v, -2147483647.0, 2147483647.0));
}

void FreeBlock(uint8_t*& p) {
    if (p)
        __farfree_Ex1(&p);
}

} // namespace

bool CNCVector::ExportMechanicalContourInfo(CNCProjectClass* record) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list || !record)
        return false;
    std::vector<CONTOUR_STATE_RECORD> states;
    list->Lock();
    states.reserve(static_cast<size_t>(std::max(list->count, 0)));
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        double x = 0, y = 0;
        if (!list->GetFromIndex(i, &c) || !FirstPoint(c, x, y))
            continue;
        states.push_back({c.Mech.Visible ? 1 : 0, c.Mech.ToolId, Truncated(x), Truncated(y)});
    }
    list->UnLock();
    bool written = false;
    if (!states.empty()) {
        const uint32_t n = static_cast<uint32_t>(states.size());
        written = record->AddIntegerField(kTagContourCount, static_cast<int32_t>(n)) &&
                  record->AddZipField(kTagContourStates, states.data(), n * kStateBytes);
    }
    if (ArrayTabs && ArrayTabs->count > 0) {
        std::vector<uint8_t> tabs;
        TAB_INFO_STRUCT t;
        for (int32_t i = 0; i < ArrayTabs->count; ++i) {
            if (!ArrayTabs->GetFromIndex(i, &t))
                continue;
            uint8_t rec[kTabBytes] = {};
            std::memcpy(rec, &t.PX, 8);
            std::memcpy(rec + 8, &t.PY, 8);
            tabs.insert(tabs.end(), rec, rec + kTabBytes);
        }
        const int32_t n = static_cast<int32_t>(tabs.size() / kTabBytes);
        if (n > 0) {
            record->AddDoubleField(kTagTabSize, BreakoutTabSize);
            record->AddIntegerField(kTagTabCount, n);
            record->AddZipField(kTagTabs, tabs.data(), static_cast<uint32_t>(tabs.size()));
        }
    }
    return written;
}

bool CNCVector::ImportMechanicalContourInfo(CNCProjectClass* record) {
    const bool states = ImportMechanicalContourInfo_Ex1(record);
    const bool tabs = ImportMechanicalContourInfo_Ex2(record);
    return states || tabs;
}

bool CNCVector::ImportMechanicalContourInfo_Ex1(CNCProjectClass* record) {
    Tarray* list = ArrayPolyVectorAll;
    if (!list || !record)
        return false;
    const int32_t n = record->GetIntegerField(kTagContourCount, 0);
    if (n <= 0) {
        if (n < 0)
            ErrorPrintf("Project: %s: contour states refused (count %i)\n", FileNameShort, n);
        return false;
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!record->GetZipField(kTagContourStates, &data, &size))
        return false;
    if (static_cast<uint64_t>(size) != static_cast<uint64_t>(n) * kStateBytes) {
        ErrorPrintf("Project: %s: contour states refused (count %i, %u bytes)\n", FileNameShort, n,
                    size);
        FreeBlock(data);
        return false;
    }
    std::vector<CONTOUR_STATE_RECORD> stored(static_cast<size_t>(n));
    std::memcpy(stored.data(), data, size);
    FreeBlock(data);
    std::vector<uint8_t> taken(stored.size(), 0);

    const int32_t cutMargin = static_cast<int32_t>(std::floor(0.5 * DIS.CutToolWidth + 0.5)) + 2;
    const int32_t toolMargin = static_cast<int32_t>(std::floor(0.5 * DIS.ToolWidth + 0.5)) + 2;
    const int32_t margin = BitmapMode == 1 ? std::max(cutMargin, toolMargin) : cutMargin;

    bool applied = false;
    list->Lock();
    POLYLINE_VECTOR_STRUCT c;
    for (int32_t i = 0; i < list->count; ++i) {
        double fx = 0, fy = 0;
        if (!list->GetFromIndex(i, &c) || !FirstPoint(c, fx, fy))
            continue;
        int32_t pick = -1;
        if (i < n && !taken[static_cast<size_t>(i)] && stored[static_cast<size_t>(i)].X == Truncated(fx) &&
            stored[static_cast<size_t>(i)].Y == Truncated(fy)) {
            pick = i;
        } else {
            // The contours may have moved a little since saving (a new
            // calculation): the state goes to the contour its point lies on.
            for (int32_t k = 0; k < n && pick < 0; ++k) {
                const CONTOUR_STATE_RECORD& s = stored[static_cast<size_t>(k)];
                if (taken[static_cast<size_t>(k)])
                    continue;
                if (s.X < c.MinX - margin || s.X > c.MaxX + margin || s.Y < c.MinY - margin ||
                    s.Y > c.MaxY + margin)
                    continue;
                const double tol = BitmapMode == 1 && s.ToolId == 0 ? 0.5 * DIS.ToolWidth
                                                                    : 0.5 * DIS.CutToolWidth;
                if (IsPointOnVectorRecord(c.Stream, c.Count, c.Closed, s.X, s.Y, tol,
                                          c.StreamLength))
                    pick = k;
            }
        }
        if (pick < 0)
            continue;
        const CONTOUR_STATE_RECORD& s = stored[static_cast<size_t>(pick)];
        c.Mech.Visible = s.Visible ? 1 : 0;
        c.Mech.ToolId = s.ToolId;
        list->SetFromIndex(i, &c);
        taken[static_cast<size_t>(pick)] = 1;
        applied = true;
    }
    list->UnLock();
    return applied;
}

bool CNCVector::ImportMechanicalContourInfo_Ex2(CNCProjectClass* record) {
    if (!ArrayPolyVectorAll || !record)
        return false;
    const int32_t t = record->GetIntegerField(kTagTabCount, 0);
    if (t <= 0) {
        if (t < 0)
            ErrorPrintf("Project: %s: tabs refused (count %i, tag 0x4000000F)\n", FileNameShort, t);
        return false;
    }
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const bool found = record->GetZipField(kTagTabs, &data, &size) != 0;
    // Missing or mis-sized tab data is damage, not success: the caller must
    // learn that the tabs are gone.
    if (!found || static_cast<uint64_t>(size) != static_cast<uint64_t>(t) * kTabBytes) {
        ErrorPrintf("Project: %s: tabs refused (count %i, tag 0x4000000F %s %u bytes)\n",
                    FileNameShort, t, found ? "holds" : "missing,", size);
        FreeBlock(data);
        return false;
    }
    const double dpi = DIS.DPI > 0 ? DIS.DPI : 1000.0;
    for (int32_t i = 0; i < t; ++i) {
        double x = 0, y = 0;
        std::memcpy(&x, data + static_cast<size_t>(i) * kTabBytes, 8);
        std::memcpy(&y, data + static_cast<size_t>(i) * kTabBytes + 8, 8);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        AddTab(x * dpi, y * dpi, 0, 0, 0, 0, 0);
    }
    FreeBlock(data);
    return true;
}

bool AppendMechanicalContourInfo(CNCProjectClass* from, CNCProjectClass* to) {
    if (!from || !to)
        return false;
    bool any = false;
    auto integer = [&](uint32_t tag) {
        const int32_t missing = INT32_MIN;
        const int32_t v = from->GetIntegerField(tag, missing);
        if (v != missing)
            any |= to->AddIntegerField(tag, v) != 0;
    };
    auto zip = [&](uint32_t tag) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (from->GetZipField(tag, &data, &size) && size > 0)
            any |= to->AddZipField(tag, data, size) != 0;
        FreeBlock(data);
    };
    integer(kTagContourCount);
    zip(kTagContourStates);
    const double size = from->GetDoubleField(kTagTabSize, -1.0);
    if (size != -1.0)
        any |= to->AddDoubleField(kTagTabSize, size) != 0;
    integer(kTagTabCount);
    zip(kTagTabs);
    return any;
}

CNCProjectClass* CopyMechanicalContourInfo(CNCProjectClass* record) {
    auto* copy = new CNCProjectClass(0);
    if (!AppendMechanicalContourInfo(record, copy)) {
        delete copy;
        return nullptr;
    }
    return copy;
}
