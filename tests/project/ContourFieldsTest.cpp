// The contour states and tab points of a mechanical layer in its project
// record: round trip, the search for moved contours, and damaged fields.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/FarMalloc.h"
#include "foundation/Tarray.h"
#include "geometry/CNCVector.h"
#include "project/CNCProjectClass.h"

namespace contour_fields_test {

namespace {

using Points = std::vector<std::pair<double, double>>;

// Keys of the record fields these tests read back or forge: the number of contour states, the
// packed states, the number of tabs, the packed tabs and the tab size. They have to equal the keys
// the layer's export and import use; with a differing key the reads below would just return their
// defaults.
constexpr uint32_t kCount = 0x1000001F, kStates = 0x4000000B, kTabCount = 0x10000027,
                   kTabs = 0x4000000F, kTabSize = 0x70000016;

// A layer with a fixed scale of 1000 DPI and fixed tool widths, so that two instances differ only
// in their contours, tabs and picture mode. Tests build one as the source of a record and another
// as its target.
struct Layer {
    explicit Layer(bool picture = false) {
        layer = std::make_unique<CNCVector>(2, 0, 0, nullptr, 0, 0, nullptr, "mech.gbr", nullptr,
                                            nullptr);
        layer->BitmapMode = picture ? 1 : 0;
        layer->DIS.DPI = 1000;
        layer->DIS.CutToolWidth = 10;
        layer->DIS.ToolWidth = 4;
    }
    // Stores an open or closed chain of lines and returns its index in the contour list. N points
    // give N - 1 lines, and closed is only passed on as a flag: {0,0}, {100,0}, {100,100} yields
    // two lines and no line back to the start. The record has to be begun, filled, flushed and
    // stored in this order, and the state can be set only once the contour is in the list.
    int32_t Add(const Points& pts, bool closed, int32_t tool = 9, uint8_t visible = 1) {
        layer->InitVectorRecord();
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            LINE_INFO_STRUCT line{pts[i].first, pts[i].second, pts[i + 1].first,
                                  pts[i + 1].second, 0, 0};
            layer->AddVectorRecord(&line);
        }
        layer->FlushLineCache();
        layer->StoreVectorRecord(0, closed, 0, 0, false);
        const int32_t i = layer->ArrayPolyVectorAll->count - 1;
        Set(i, visible, tool);
        return i;
    }
    // GetFromIndex fills a copy, so the changed contour has to be written back. Leaving out the
    // last argument also clears the selection.
    void Set(int32_t i, uint8_t visible, int32_t tool, uint8_t selected = 0) {
        POLYLINE_VECTOR_STRUCT c;
        layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
        c.Mech.Visible = visible;
        c.Mech.ToolId = tool;
        c.Mech.Selected = selected;
        layer->ArrayPolyVectorAll->SetFromIndex(i, &c);
    }
    MECHANICAL_POLYLINE_STRUCT Mech(int32_t i) const {
        POLYLINE_VECTOR_STRUCT c{};
        layer->ArrayPolyVectorAll->GetFromIndex(i, &c);
        return c.Mech;
    }
    std::unique_ptr<CNCVector> layer;
};

std::vector<uint8_t> Bytes(const CNCProjectClass& r) {
    return std::vector<uint8_t>(r.data, r.data + r.length);
}

TEST(ContourFields, RoundTripKeepsStatesAndTabsButNotTheSelection) {
    Layer a(true);
    a.Add({{0, 0}, {100, 0}, {100, 100}}, true, 0, 0);
    a.Add({{200.7, 10.2}, {300, 10}}, false, 9, 1);
    a.Set(1, 1, 9, 1);
    // Besides the position, the tab gets a second and third point and tool 9, none of which is
    // expected to survive the round trip.
    ASSERT_TRUE(a.layer->AddTab(150, 0, 140, 0, 160, 0, 9));
    CNCProjectClass first;
    ASSERT_TRUE(a.layer->ExportMechanicalContourInfo(&first));
    EXPECT_EQ(first.GetIntegerField(kCount, 0), 2);
    EXPECT_EQ(first.GetIntegerField(kTabCount, 0), 1);
    EXPECT_DOUBLE_EQ(first.GetDoubleField(kTabSize, -1), BreakoutTabSize);

    Layer b(true);
    // The same geometry with other states: contour 0 starts visible with tool 9 and contour 1 with
    // tool 0, so an import that did nothing would fail the checks.
    b.Add({{0, 0}, {100, 0}, {100, 100}}, true, 9, 1);
    b.Add({{200.7, 10.2}, {300, 10}}, false, 0, 1);
    EXPECT_TRUE(b.layer->ImportMechanicalContourInfo(&first));
    EXPECT_EQ(b.Mech(0).Visible, 0);
    EXPECT_EQ(b.Mech(0).ToolId, 0);
    EXPECT_EQ(b.Mech(1).Visible, 1);
    EXPECT_EQ(b.Mech(1).ToolId, 9);
    EXPECT_EQ(b.Mech(1).Selected, 0);
    ASSERT_NE(b.layer->ArrayTabs, nullptr);
    TAB_INFO_STRUCT t{};
    ASSERT_TRUE(b.layer->ArrayTabs->GetFromIndex(0, &t));
    // 150 pixels at 1000 DPI come back as 0.15.
    EXPECT_DOUBLE_EQ(t.PX, 0.15);
    EXPECT_EQ(t.AX, 0);
    EXPECT_EQ(t.ToolId, 0);
    CNCProjectClass second;
    ASSERT_TRUE(b.layer->ExportMechanicalContourInfo(&second));
    // Equal bytes show that the selection, the tab's tool and its other points are not written at
    // all, since the two layers differ in them.
    EXPECT_EQ(Bytes(first), Bytes(second));
}

TEST(ContourFields, MovedAndSharedStartPointsFindTheirOwnStates) {
    Layer a;
    a.Add({{10, 10}, {100, 10}}, false, 9, 0);
    a.Add({{10, 10}, {10, 100}}, false, 9, 1); // same start as contour 0
    a.Add({{0, 200}, {100, 200}, {100, 300}}, false, 9, 0);
    CNCProjectClass r;
    ASSERT_TRUE(a.layer->ExportMechanicalContourInfo(&r));

    // The third contour moved by half a pixel and lost its place in the
    // list; the shared start point goes to contour i by index.
    Layer b;
    // Each contour starts with the visibility opposite to the one expected after the import, so a
    // contour left without its record shows up.
    b.Add({{0, 200.5}, {100, 200.5}, {100, 300.5}}, false, 9, 1);
    b.Add({{10, 10}, {10, 100}}, false, 9, 0);
    b.Add({{10, 10}, {100, 10}}, false, 9, 1);
    EXPECT_TRUE(b.layer->ImportMechanicalContourInfo_Ex1(&r));
    EXPECT_EQ(b.Mech(0).Visible, 0) << "found by the box and distance search";
    EXPECT_EQ(b.Mech(1).Visible, 1) << "direct match of record 1";
    // Record 0 is searched for contour 2: its point (10, 10) lies on it.
    EXPECT_EQ(b.Mech(2).Visible, 0);
}

TEST(ContourFields, DamagedFieldsAreRefusedAndChangeNothing) {
    Layer src;
    src.Add({{0, 0}, {100, 0}}, false, 9, 0);
    src.layer->AddTab(50, 0, 0, 0, 0, 0, 9);
    src.layer->AddTab(60, 0, 0, 0, 0, 0, 9);
    CNCProjectClass good;
    ASSERT_TRUE(src.layer->ExportMechanicalContourInfo(&good));
    // GetZipField hands out buffers that the test frees at its end; they are reused to build every
    // damaged record.
    uint8_t* states = nullptr;
    uint32_t statesSize = 0;
    ASSERT_TRUE(good.GetZipField(kStates, &states, &statesSize));
    uint8_t* tabs = nullptr;
    uint32_t tabsSize = 0;
    ASSERT_TRUE(good.GetZipField(kTabs, &tabs, &tabsSize));

    struct Case {
        const char* name;
        int32_t count;
        bool withStates;
        int32_t tabCount;
        bool withTabs;
    };
    // Each case spoils only one half, the states or the tabs, and leaves the other valid: one
    // contour and two tabs, as in the source layer.
    const Case cases[] = {
        {"state count too large", 2, true, 2, true},
        {"state count 2^31-1", INT32_MAX, true, 2, true},
        {"state count negative", -1, true, 2, true},
        {"states missing", 1, false, 2, true},
        {"tab count 3, data of 2", 1, true, 3, true},
        {"tab count 2^31-1", 1, true, INT32_MAX, true},
        {"tab count negative", 1, true, -2, true},
        {"tab data missing", 1, true, 2, false},
    };
    for (const Case& k : cases) {
        CNCProjectClass r;
        r.AddIntegerField(kCount, k.count);
        if (k.withStates)
            r.AddZipField(kStates, states, statesSize);
        r.AddIntegerField(kTabCount, k.tabCount);
        if (k.withTabs)
            r.AddZipField(kTabs, tabs, tabsSize);
        Layer l;
        // Visible here but hidden in the record, and without tabs: a refused half leaves 1 and no
        // tabs, an accepted one gives 0 and two tabs.
        l.Add({{0, 0}, {100, 0}}, false, 0, 1);
        // The halves are called one by one first to see each result; the combined import comes
        // last because it works on the same layer again.
        const bool statesOk = l.layer->ImportMechanicalContourInfo_Ex1(&r);
        const bool tabsOk = l.layer->ImportMechanicalContourInfo_Ex2(&r);
        const bool goodStates = k.count == 1 && k.withStates;
        const bool goodTabs = k.tabCount == 2 && k.withTabs;
        EXPECT_EQ(statesOk, goodStates) << k.name;
        EXPECT_EQ(tabsOk, goodTabs) << k.name;
        EXPECT_EQ(l.Mech(0).Visible, goodStates ? 0 : 1) << k.name;
        EXPECT_EQ(l.layer->ArrayTabs ? l.layer->ArrayTabs->count : 0, goodTabs ? 2 : 0)
            << k.name;
        // The other half runs whatever became of this one.
        EXPECT_EQ(l.layer->ImportMechanicalContourInfo(&r), goodStates || goodTabs) << k.name;
    }
    __farfree_Ex1(&states);
    __farfree_Ex1(&tabs);
}

TEST(ContourFields, ContoursOfAnotherKindWriteNoStatesButTheirTabs) {
    Layer l;
    // A contour whose stream starts with an unknown element tag.
    POLYLINE_VECTOR_STRUCT c{};
    c.Stream = static_cast<uint8_t*>(__farmalloc(kLineElementBytes));
    std::memset(c.Stream, 0, kLineElementBytes);
    c.Stream[0] = 41;
    c.Count = 1;
    c.StreamLength = kLineElementBytes;
    // The list is made by hand because Add can store nothing but lines.
    l.layer->ArrayPolyVectorAll = new Tarray(sizeof(POLYLINE_VECTOR_STRUCT), 1, 10);
    l.layer->ArrayPolyVectorAll->Insert(1, &c);
    l.layer->AddTab(10, 20, 0, 0, 0, 0, 9);
    CNCProjectClass r;
    // False here means that no states were written, not that the record is untouched: the tab
    // fields are in it.
    EXPECT_FALSE(l.layer->ExportMechanicalContourInfo(&r));
    // The default -7 coming back proves that the count field is absent, not merely zero.
    EXPECT_EQ(r.GetIntegerField(kCount, -7), -7);
    EXPECT_EQ(r.GetIntegerField(kTabCount, 0), 1);
    // No contour list: nothing at all.
    Layer empty;
    empty.layer->AddTab(10, 20, 0, 0, 0, 0, 9);
    CNCProjectClass none;
    EXPECT_FALSE(empty.layer->ExportMechanicalContourInfo(&none));
    EXPECT_EQ(none.length, 0u);
    // The record does hold a tab, yet a layer without a contour list takes nothing from it.
    EXPECT_FALSE(empty.layer->ImportMechanicalContourInfo(&r));
}

} // namespace

} // namespace contour_fields_test
