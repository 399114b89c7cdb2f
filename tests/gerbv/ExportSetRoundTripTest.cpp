// The export set of the desk ("Gerber Export ...") written back out and
// compared with what was placed: every Gerber fixture placed on a desk as
// the import places a top copper layer, the set written, and its file drawn
// against the source as the single-layer round trip draws it; every drill
// fixture placed the same way comes back from the set's Excellon file with
// the same holes. The desk puts each layer somewhere of its own, so the
// export origin is set to where the layer's own origin lies: the files then
// hold the source's coordinates.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "editing/PlacementPosition.h"
#include "foundation/Tarray.h"
#include "foundation/Utils.h"
#include "gcodegen/DrillData.h"
#include "geometry/CNCVector.h"
#include "gerber/Drill.h"
#include "desk/DrawInfo.h"
#include "odb/PickAndPlace.h"
#include "output/ExportSettings.h"
#include "output/GerberFiles.h"
#include "output/GerberWriter.h"
#include "project/CNCObj.h"
#include "project/CNCObject.h"
#include "project/ContentJobs.h"
#include "project/JobTools.h"
#include "project/ObjectLoader.h"
#include "tests/gerbv/ExportRoundTrip.h"
#include "toolpaths/JobSystem.h"

namespace export_round_trip_test {

namespace fs = std::filesystem;

// The set's file names, by slot, for the name the test gives.
constexpr const char* kSetName = "Board";
const char* const kSetEndings[16] = {"GTL", "GBL", "GTP", "GBP", "DRL",   "DRLB",  "GM2",   "GM1",
                                     "GTO", "GBO", "GTS", "GBS", "INFO1", "INFO2", "INFO3", "INFO4"};

// Drill fixtures of the reader, each placed on its own (the reader's
// binary SE_SG_IF_V2.DRL and the routes-only arc-route.drl place nothing).
const char* const kDrillFixtures[] = {
    "gerber/drill/LimeSDR-QPCIe_1v2-SlotHoles.TXT",
    "gerber/drill/drills.xln",
    "gerber/drill/ThruHolePlated.ncd",
    "gerber/drill/IRNASIoTbank1.2.Drill",
    "gerber/drill/Altium_file_format_inch.drl",
    "gerber/drill/test-drill-slot-drilled-g85.exc",
    "gerber/drill/repeat_holes.drl",
    "gerber/drill/slot.drl",
    "gerber/reader-cases/excellon-metric-declared-3-3.drl",
    "odb/cam350/golden/Drill.drl",
};

// Where the set's file differs from the source, and why.
const KnownDifferences kSetDifferences = {};

int g_setDrillLayer = 0;

// A fresh desk as the program has it at start-up (1000 DPI, 20 x 16 in),
// with the loader's prompts answered and the tool-path jobs installed, as
// the probe's export verb places boards.
class ExportSetDesk : public ::testing::Test {
protected:
    void SetUp() override {
        InstallLockMT();
        ::DIS = DRAW_INFO_STRUCT{};
        ::DIS.DPI = 1000;
        ::DIS.DeskWidth = 20;
        ::DIS.DeskHeight = 16;
        ::DIS.DeskWidthPx = 20000;
        ::DIS.DeskHeightPx = 16000;
        ::DIS.ToolWidth = ::DIS.ToolWidth2 = 8;
        GTS = {};
        GTS.InsulateToolMil[0] = GTS.InsulateToolPx[0] = 8;
        GTS.InsulateEnabled[0] = 1;
        GTS.CutToolMil = GTS.CutToolPx = 62.5;
        savedLoader_ = meridal::ObjectLoaderHooks();
        meridal::InstallToolPathJobs();
        meridal::InstallBoardEditing();
        meridal::InstallPickAndPlaceHooks();
        auto& h = meridal::ObjectLoaderHooks();
        h.MessageBox = [](const char*, const char*, uint32_t) { return kIdOk; };
        h.GetDrillLayer = [] { return g_setDrillLayer; };
        h.SetDrillLayer = [](int side) { g_setDrillLayer = side; };
        h.WaitWorkers = [] { WaitMultiThread(); };
        g_setDrillLayer = 0;
        UpdateMaxThreadsMT();
        InstallCNCObjs();
        GerberExport_ScaleX = GerberExport_ScaleY = 1.0;
        GerberExport_OriginX = GerberExport_OriginY = 0;
    }
    void TearDown() override {
        WaitMultiThread();
        UnInstallCNCObjs();
        meridal::ObjectLoaderHooks() = savedLoader_;
        GerberExport_OriginX = GerberExport_OriginY = 0;
    }
    // The import of the browser with one file in one role: the set's slot
    // that the role's file goes to (4: a drill file); the placement made,
    // or null.
    static CNCObj* Place(const std::string& path, int slot) {
        char drills[kImportDrillFiles][kImportPathSize] = {};
        const char* file[16] = {};
        if (slot == 4)
            std::snprintf(drills[0], kImportPathSize, "%s", path.c_str());
        else
            file[slot] = path.c_str();
        // The information layers by type - 9, as the set's slots 8 to 15
        // come back in.
        const char* info[kImportInfoLayers] = {};
        const int infoType[16] = {0, 0, 0, 0, 0, 0, 0, 0, 14, 15, 16, 17, 10, 11, 12, 13};
        if (slot >= 8)
            info[infoType[slot] - 9] = file[slot];
        SPECIAL_OBJECT_OFFSET_STRUCT position;
        ImportGerberCAM350(true, false, file[0], file[1], file[7], file[6], drills, nullptr,
                           file[2], file[3], 0, &position, 0, info, nullptr);
        WaitMultiThread();
        return cncObjs_Items == 1 ? lpCNCObjs[0] : nullptr;
    }
    // Sets the export origin where the file's own origin lies on the desk,
    // so that the file holds the source's coordinates.
    static void OriginAtLayer(CNCObj* placed, CNCVector& layer) {
        placed->SetDIS(&::DIS);
        meridal::GerberLayerWriter at(layer);
        GerberExport_OriginX = at.CalcScreen_X_GerberExport(0);
        GerberExport_OriginY = at.CalcScreen_Y_GerberExport(0);
    }
    static CNCVector* Layer(CNCObj* o) {
        CNCObject* c = o ? o->Content : nullptr;
        return c ? (c->Vector1 ? c->Vector1 : c->Vector2) : nullptr;
    }
    // The set into dir; the slots written.
    static std::vector<int> ExportSet(const fs::path& dir, GERBER_EXPORT_FILES_STRUCT& files) {
        EXPECT_TRUE(meridal::GerbersExport(dir.string().c_str(), kSetName, 0, &files));
        std::vector<int> written;
        for (int slot = 0; slot < 16; ++slot)
            if (files.FileNames[slot][0]) {
                written.push_back(slot);
                EXPECT_EQ(files.FileNames[slot],
                          (dir / (std::string(kSetName) + "." + kSetEndings[slot])).string());
                EXPECT_TRUE(fs::exists(files.FileNames[slot])) << files.FileNames[slot];
            }
        EXPECT_EQ(files.FilesWritten, static_cast<int32_t>(written.size()));
        return written;
    }
    meridal::OBJECT_LOADER_HOOKS savedLoader_;
};

class ExportSetRoundTrip : public ExportSetDesk,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(ExportSetRoundTrip, TopLayerDrawsAsItsSource) {
    const std::string name = GetParam();
    const std::string src = DataPath(name);
    ASSERT_TRUE(fs::exists(src));
    CNCObj* placed = Place(src, 0);
    CNCVector* layer = Layer(placed);
    ASSERT_NE(layer, nullptr) << "the import placed no layer";
    OriginAtLayer(placed, *layer);
    const fs::path dir = ScratchFolder("setroundtrip", name);
    GERBER_EXPORT_FILES_STRUCT files;
    // A top copper layer goes into the top copper file and nowhere else.
    ASSERT_EQ(ExportSet(dir, files), std::vector<int>{0});
    const std::string out = files.FileNames[0];
    // A negative layer is drawn only inside its picture, so the file keeps
    // its records to that window: those across its edge come back as
    // regions, those outside not at all. The picture says the rest.
    if (layer->ImagePositive) {
        EXPECT_EQ(ApertureSizesDiffer(src, out), "");
    }
    ExpectSamePictures(name, src, out, dir, "set", kSetDifferences);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportSetRoundTrip, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return std::to_string(info.index);
                         });

// Every role of the import goes to its own file of the set, and that file
// draws as the source: a board whose sides differ (no mirror, no turn), and
// an outline for the mechanical roles, whose file is the one of the side
// the loader puts the outline on.
TEST_F(ExportSetDesk, EachRoleComesBackInItsOwnFile) {
    const std::string board = "gerber/rs232_cm.top", outline = "importers/dxf/golden/outline-cut.gbr";
    for (int slot : {1, 2, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
        SCOPED_TRACE(kSetEndings[slot]);
        const bool mechanical = slot == 6 || slot == 7;
        const std::string name = mechanical ? outline : board;
        const std::string src = DataPath(name);
        CNCObj* placed = Place(src, slot);
        CNCVector* layer = Layer(placed);
        ASSERT_NE(layer, nullptr) << "the import placed no layer";
        OriginAtLayer(placed, *layer);
        const int file = mechanical ? (placed->Layer == 1 ? 7 : 6) : slot;
        const fs::path dir = ScratchFolder("setroles", kSetEndings[slot]);
        GERBER_EXPORT_FILES_STRUCT files;
        EXPECT_EQ(ExportSet(dir, files), std::vector<int>{file});
        if (files.FileNames[file][0])
            ExpectSamePictures(name, src, files.FileNames[file], dir, kSetEndings[file], {});
        fs::remove_all(dir);
        WaitMultiThread();
        UnInstallCNCObjs();
        InstallCNCObjs();
    }
}

// Holes in file inches (Y up), sorted, for comparing as sets.
using SetHole = std::tuple<double, double, double, double, double, bool>;

std::vector<SetHole> HolesOf(const Tarray* list) {
    std::vector<SetHole> out;
    for (int32_t i = 0; list && i < list->count; ++i) {
        DRILL_INFO h{};
        list->GetFromIndex(i, &h);
        const bool slot = h.Slot != 0;
        out.emplace_back(h.StartX, -h.StartY, slot ? h.EndX : h.StartX, slot ? -h.EndY : -h.StartY,
                         h.Diameter, slot);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class ExportSetDrills : public ExportSetDesk, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExportSetDrills, ExcellonGivesTheSameHoles) {
    const std::string name = GetParam();
    const std::string src = DataPath(name);
    ASSERT_TRUE(fs::exists(src));
    CNCVector* layer = Layer(Place(src, 4));
    ASSERT_NE(layer, nullptr) << "the import placed no drill layer";
    ASSERT_TRUE(layer->Drill && layer->Drill->Holes);
    lpCNCObjs[0]->SetDIS(&::DIS);
    meridal::DrillPointToMachine(*layer, false, 0, 0, &GerberExport_OriginX, &GerberExport_OriginY);
    const fs::path dir = ScratchFolder("setdrills", name);
    GERBER_EXPORT_FILES_STRUCT files;
    // The top drill file and nothing else (its drawing is no file of the
    // set's record).
    ASSERT_EQ(ExportSet(dir, files), std::vector<int>{4});
    TDrill back(files.FileNames[4], 0);
    ASSERT_TRUE(back.AutoProcess() && back.Holes) << files.FileNames[4];
    const std::vector<SetHole> placed = HolesOf(layer->Drill->Holes);
    const std::vector<SetHole> read = HolesOf(back.Holes);
    ASSERT_EQ(read.size(), placed.size());
    // Positions within one unit of the written format (0.00001 in) and its
    // rounding; sizes within the 0.0001 in by which the tool list joins
    // tools. Rounding may reorder holes that close, so each placed hole
    // looks for its own among those of about its X.
    constexpr double kUnit = 0.00001 + 1e-9;
    std::vector<bool> used(read.size());
    int lost = 0;
    for (const auto& [x0, y0, x1, y1, d, slot] : placed) {
        auto at = std::lower_bound(read.begin(), read.end(), SetHole{x0 - kUnit, -1e300, 0, 0, 0, false});
        bool found = false;
        for (; at != read.end() && std::get<0>(*at) <= x0 + kUnit && !found; ++at) {
            const auto& [u0, v0, u1, v1, e, slot2] = *at;
            const size_t k = static_cast<size_t>(at - read.begin());
            found = !used[k] && std::fabs(v0 - y0) <= kUnit && std::fabs(u1 - x1) <= kUnit &&
                    std::fabs(v1 - y1) <= kUnit && std::fabs(e - d) <= 0.0001 && slot2 == slot;
            if (found)
                used[k] = true;
        }
        if (!found && ++lost <= 5)
            ADD_FAILURE() << "the " << (slot ? "slot" : "hole") << " at (" << x0 << ", " << y0
                          << ") of " << d << " in does not come back";
    }
    EXPECT_EQ(lost, 0);
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportSetDrills,
                         ::testing::ValuesIn(std::vector<std::string>(std::begin(kDrillFixtures),
                                                                      std::end(kDrillFixtures))),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return std::to_string(info.index);
                         });

} // namespace export_round_trip_test
