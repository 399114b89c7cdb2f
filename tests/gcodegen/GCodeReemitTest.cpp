// A loaded program written again through its layer: what is kept, dropped or
// changed, the in-place turn with its extents, and reviewed whole programs.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

#include "foundation/Tarray.h"
#include "geometry/LayerDraw.h"
#include "interpreter/Canon.h"
#include "interpreter/CanonRecords.h"
#include "interpreter/Driver.h"
#include "interpreter/GCodeProgram.h"
#include "interpreter/GCodeSink.h"
#include "interpreter/Interp.h"
#include "tests/gcodegen/GCodeTestUtil.h"

namespace meridal::test {
namespace {

// Hands tool records to a layer as its loaded program, lets the layer write or turn them, and
// checks the resulting lines, records and extents. Rec builds one record, copying at most seven
// values and leaving the rest zero. The fixture owns the program, the layer borrows it, and the
// draw hooks are how the layer code reaches its records and extents. A turn takes two calls,
// Rotate to set angle and centre and GCode_Rotate to apply them to the records in place. The last
// tests load a program from text and compare the rewritten one with a stored file.
CMD_MERID_PARAMS_STRUCT Rec(int32_t code, std::vector<double> values, int32_t param = 0,
                            int32_t direction = 0) {
    CMD_MERID_PARAMS_STRUCT r{};
    for (size_t i = 0; i < values.size() && i < 7; ++i)
        r.value[i] = values[i];
    r.param = param;
    r.direction = direction;
    r.code = code;
    return r;
}

class ReemitTest : public GCodeTest {
protected:
    void SetUp() override {
        GCodeTest::SetUp();
        saved_ = LayerDrawHooks();
        // Passes on the pointer to the records, not a copy, so a turn made through the layer
        // changes the program itself. Without records it reports false.
        LayerDrawHooks().GetGCodeDrawData = [](const TGCode* p, GCODE_DRAW_DATA* out) {
            *out = {p->Records, p->MinX, p->MinY, p->MaxX, p->MaxY};
            return p->Records != nullptr;
        };
        // Takes back the extents that a turn has changed, so that the tests can read them from the
        // program.
        LayerDrawHooks().SetGCodeExtents = [](TGCode* p, double x0, double y0, double x1,
                                              double y1) {
            p->MinX = x0;
            p->MinY = y0;
            p->MaxX = x1;
            p->MaxY = y1;
        };
        ResetInterpForTest();
        ResetCanonForTest();
    }
    // The layer does not own the program, which is a member of this fixture, so the pointer is
    // cleared before the layer is destroyed.
    void TearDown() override {
        if (layer)
            layer->GCode = nullptr;
        layer.reset();
        LayerDrawHooks() = saved_;
        UnInitGCode_Line();
        Merid_GCode_UnInstall();
        ResetInterpForTest();
        GCodeTest::TearDown();
    }
    // A layer over hand-made records with a cutting window of (0, 0)-(2, 2).
    void Use(const std::vector<CMD_MERID_PARAMS_STRUCT>& records) {
        // Use runs once per case in a loop, so the records of the case before are released first.
        delete program.Records;
        program.Records = NewGCodeArray(0);
        for (const auto& r : records)
            program.Records->Insert(static_cast<uint64_t>(program.Records->count) + 1, &r);
        // Fixed by hand and not worked out from the records, so that a rapid to (-1, 0) or (5, 5)
        // counts as lying outside.
        program.MinX = program.MinY = 0;
        program.MaxX = program.MaxY = 2;
        layer = MakeLayer("/jobs/part.ngc");
        layer->GCode = &program;
        layer->GCodeMirrorY = 0;
    }
    // Body lines after the header, without line numbers.
    std::vector<std::string> Body() {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            // Comments and header text carry no number and are skipped. Of "N3 G0 Z1.00000" the
            // part after the first blank is kept, so these tests need line numbers switched on.
            if (l.empty() || l[0] != 'N')
                continue;
            out.push_back(l.substr(l.find(' ') + 1));
        }
        return out;
    }
    TGCode program{nullptr};
    std::unique_ptr<CNCVector> layer;
    LAYER_DRAW_HOOKS saved_;
};

TEST_F(ReemitTest, RecordsWrittenAgain) {
    struct Case {
        const char* name;
        std::vector<CMD_MERID_PARAMS_STRUCT> records;
        std::vector<std::string> body;
        // True in the cases where a feed move is written. Rapids, tool changes and dwells alone
        // give false even though they produce lines.
        bool wrote;
    } cases[] = {
        // A park outside the cutting area is left out; its height is kept.
        {"park_dropped_height_kept",
         {Rec(100, {1, 1, 0.1}), Rec(101, {1.5, 1, -0.01}), Rec(100, {-1, 0, 1})},
         {"G0 X1.00000 Y1.00000 Z0.10000", "G1 X1.50000 Z-0.01000 F15.0", "G0 Z1.00000"},
         true},
        // A park at the writer's height adds nothing.
        {"park_at_same_height",
         {Rec(100, {1, 1, 0.1}), Rec(100, {5, 5, 0.1})},
         {"G0 X1.00000 Y1.00000 Z0.10000"},
         false},
        // Tool 0 is the remembered tool after the frame's own change.
        {"same_tool_no_line", {Rec(108, {}, 0)}, {}, false},
        {"tiny_arc_as_feed",
         {Rec(100, {1, 1, 0}), Rec(103, {1, 1, 1.0004, 1, 1.0002, 1, -0.01}, 0, 1)},
         {"G0 X1.00000 Y1.00000 Z0.00000", "G1 X1.00040 Z-0.01000 F15.0"},
         true},
        {"m4_speed_carried_to_tool_change",
         {Rec(106, {-5000}), Rec(108, {}, 3)},
         {"M4 S5000", "M05 T3 M06 S5000", "M03"},
         false},
        {"feed_from_last_feed_record",
         {Rec(122, {0.5}), Rec(100, {1, 1, 0}), Rec(101, {1, 1.5, 0}), Rec(122, {0.25}),
          Rec(101, {1.5, 1.5, 0})},
         {"G0 X1.00000 Y1.00000 Z0.00000", "G1 Y1.50000 F30.0", "X1.50000 F15.0"},
         true},
        {"dwell_coolant_stop",
         {Rec(104, {1.5}), Rec(111, {}), Rec(114, {}), Rec(110, {}), Rec(107, {})},
         {"G4 P1.50", "M8", "M7", "M9", "M5"},
         false},
    };
    // Feed records hold inches per second and come out per minute: 0.5 gives F30.0 and 0.25 gives
    // F15.0. The tiny arc runs from x 1 to 1.0004 about 1.0002, a radius of 0.0002, and becomes a
    // straight feed to its end point.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreeOutputBuffer();
        ResetGCodeSettings();
        // An earlier case may have left another tool, and the tool 0 record is expected to find
        // its tool already in place.
        cnc_T = 0;
        Use(c.records);
        // The first argument selects the bottom side. With a mirror base of 0 the y of a record is
        // written unchanged.
        EXPECT_EQ(layer->GCode_Generate_Gcode(true, false), c.wrote);
        EXPECT_EQ(Body(), c.body);
    }
}

TEST_F(ReemitTest, NothingWithoutAProgram) {
    auto empty = MakeLayer();
    EXPECT_FALSE(empty->GCode_Generate_Gcode(false, false));
    // The layer now has a program but no hook to read it with, which has to end the same way as
    // having none.
    LayerDrawHooks().GetGCodeDrawData = nullptr;
    Use({Rec(101, {1, 1, 0})});
    EXPECT_FALSE(layer->GCode_Generate_Gcode(false, false));
    EXPECT_EQ(Output(), "");
}

TEST_F(ReemitTest, HalfTurnKeepsRapidsInsideTheExtentsAndTheToolAboveTheBoard) {
    // Cut between two rapids at safe height, then park at (-1, 0, 1).
    Use({Rec(100, {0.5, 0.5, 0.1}), Rec(101, {0.5, 0.5, -0.01}), Rec(101, {1.5, 0.5, -0.01}),
         Rec(101, {1.5, 1.5, -0.01}), Rec(100, {1.5, 1.5, 0.1}), Rec(100, {0.5, 1.5, 0.1}),
         Rec(101, {0.5, 1.5, -0.01}), Rec(101, {0.5, 1, -0.01}), Rec(100, {0.5, 1, 0.1}),
         Rec(100, {-1, 0, 1})});
    // The centre is given in pixels, so the turn is about (1, 1) inch and maps (x, y) to (2 - x, 2
    // - y).
    layer->Rotate(std::numbers::pi, 1000, 1000);
    layer->GCode_Rotate(nullptr, 0);
    EXPECT_NEAR(program.MinX, 0, 1e-12);
    EXPECT_NEAR(program.MaxX, 2, 1e-12);
    // A half turn swaps the low and high corners, so they have to be sorted again afterwards.
    EXPECT_LT(program.MinY, program.MaxY);
    int inside = 0;
    for (int32_t i = 0; i < program.Records->count; ++i) {
        CMD_MERID_PARAMS_STRUCT r{};
        program.Records->GetFromIndex(i, &r);
        if (r.code != 100)
            continue;
        const bool in = r.value[0] >= program.MinX && r.value[0] <= program.MaxX &&
                        r.value[1] >= program.MinY && r.value[1] <= program.MaxY;
        inside += in;
        // The turn leaves Z alone, so the height of 1 still marks the park.
        if (r.value[2] == 1) {
            EXPECT_FALSE(in); // the park, turned to (3, 2)
        }
    }
    // Of the five rapids only the park falls outside.
    EXPECT_EQ(inside, 4);
    // The tool rises before every move between cuts.
    layer->Rotate(0, 0, 0);
    // The records already hold the turn, which is why the layer's own angle was set back to 0
    // first.
    layer->GCode_Generate_Gcode(false, false);
    const auto body = Body();
    int retracts = 0;
    for (const auto& l : body)
        retracts += l.find("Z0.10000") != std::string::npos;
    // Four rapids go to 0.1, but the third of them starts at that height already and writes no Z.
    EXPECT_EQ(retracts, 3);
    EXPECT_EQ(body.back(), "Z1.00000"); // G0 is modal
}

TEST_F(ReemitTest, TurningThereAndBackRestoresTheRecords) {
    const std::vector<CMD_MERID_PARAMS_STRUCT> records = {
        Rec(100, {0.3, 0.7, 0.1}), Rec(101, {1.3, 0.2, -0.01}),
        Rec(102, {1.3, 0.2, 1.8, 0.9, -0.01}), Rec(103, {1.8, 0.9, 1.1, 1.6, 1.1, 0.9, -0.01}, 0, 1)};
    Use(records);
    // The angles run one after another on the same records, so each round also carries the
    // rounding left by the earlier ones.
    for (const double angle : {0.3, 1.7, std::numbers::pi}) {
        SCOPED_TRACE(angle);
        layer->Rotate(angle, 1234, 567);
        layer->GCode_Rotate(nullptr, 0);
        layer->Rotate(-angle, 1234, 567);
        layer->GCode_Rotate(nullptr, 0);
        for (int32_t i = 0; i < program.Records->count; ++i) {
            CMD_MERID_PARAMS_STRUCT r{};
            program.Records->GetFromIndex(i, &r);
            // All seven slots are compared, which also shows that heights and unused zeros come
            // through the turn unchanged.
            for (int k = 0; k < 7; ++k)
                EXPECT_NEAR(r.value[k], records[static_cast<size_t>(i)].value[k], 1e-9);
        }
    }
}

// The reviewed fixture program: both arc directions, M4, a tool change, a
// dwell and a parking rapid, loaded as the desk holds it and written again.
std::string Reemitted(bool bottom) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/reemit/part.ngc", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TGCode program(nullptr);
    // An ASSERT cannot be used in a function that returns a value, so a failed load is recorded
    // and the run goes on.
    EXPECT_TRUE(program.Process(text.c_str()));
    auto layer = MakeLayer("/jobs/part.ngc");
    // The top side writes y as the desk height minus the stored y, so the program is flipped with
    // that height before it is written.
    program.MirrorY(layer->DIS.DeskHeight);
    layer->GCode = &program;
    layer->GCodeMirrorY = 0;
    FreeOutputBuffer();
    cnc_RouteDepth[0] = 0.004;
    Current_Gcode_Mode = 0;
    GCode_Start_Program();
    layer->GCode_Generate_Gcode(bottom, false);
    GCode_End_Program();
    // The program is a local object that the layer only borrows, so the link is cut before both go
    // out of scope.
    layer->GCode = nullptr;
    return std::string(lpOutputBuffer, dwOutputBuffer);
}

// Reemitted makes its own program and layer but still depends on the draw hooks and the
// interpreter reset from ReemitTest's SetUp.
class ReemitGoldenTest : public ReemitTest, public testing::WithParamInterface<bool> {};

TEST_P(ReemitGoldenTest, MatchesReviewedProgram) {
    const bool bottom = GetParam();
    const std::string got = Reemitted(bottom);
    const std::string path = std::string(TEST_DATA_DIR) + "/reemit_part_" +
                             (bottom ? "bottom" : "top") + ".ngc";
    // Kept as the last statement, because a missing file or an update run leaves only the helper
    // and not this test body.
    ExpectGoldenFile(path, got);
}

INSTANTIATE_TEST_SUITE_P(Programs, ReemitGoldenTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // Names the tests after the side, matching the file names, where
                             // googletest would otherwise use 0 and 1.
                             return std::string(info.param ? "bottom" : "top");
                         });

} // namespace
} // namespace meridal::test
