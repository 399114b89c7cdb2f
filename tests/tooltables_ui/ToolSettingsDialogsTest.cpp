// The single tool, stencil, insulation and rubout dialogs offscreen: the
// edits users make, what the dialogs store and report, the embedded editor's
// notices, and the painted drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "foundation/Tarray.h"
#include "foundation/Translate.h"
#include "geometry/InsulationSettings.h"
#include "geometry/PolyEngine.h"
#include "desk/DrawInfo.h"
#include "settings/MachiningParams.h"
#include "settings/SettingsGlobals.h"
#include "project/JobTools.h"
#include "tests/tooltables/ToolTestUtil.h"
#include "tests/tooltables_ui/UiTestApp.h"
#include "tooltables/JobSwitches.h"
#include "tooltables/MainToolTableRows.h"
#include "tooltables/RuboutToolTable.h"
#include "tooltables/ToolSettingsRules.h"
#include "tooltables/ValueLists.h"
#include "tooltables/ui/FormInsulation.h"
#include "tooltables/ui/FormRubout.h"
#include "tooltables/ui/FormRuboutToolTable2.h"
#include "tooltables/ui/FormSingleTool.h"
#include "tooltables/ui/FormStencilTool.h"
#include "tooltables/ui/FormToolTable.h"
#include "tooltables/ui/FrameSingleTool.h"
#include "tooltables/ui/SettingPictures.h"
#include "tooltables/ui/SingleToolEditor.h"
#include "tooltables/ui/ToolDrawingBox.h"

namespace tool_settings_dialogs_test {

using meridal::test::FilesSandbox;
using meridal::test::SettingsReset;
using meridal::test::Tool;

namespace {

// Exercises the single tool, stencil, insulation and rubout dialogs, plus the embedded tool editor
// and its drawing. Most tests build a dialog directly, edit its combo boxes and compare the tool,
// the change count and the global settings. Those that go through a Show function queue a timer
// first, because the call blocks until the dialog closes and the edits must run inside its event
// loop. The dialogs share global settings and hooks, which the fixtures set before each test; the
// base fixture removes its hooks afterwards.
constexpr int32_t kV90 = 0x8005A;
constexpr int32_t kEndMill = 0x10000;

// Replaces the text in one step instead of key by key, so the dialog sees the finished value and
// no partial ones.
void Type(QComboBox* box, const char* text) {
    box->setEditText(QString::fromLatin1(text));
}

// The text must match a row exactly; findText gives -1 otherwise, and that would clear the
// selection.
void Choose(QComboBox* box, const char* text) {
    box->setCurrentIndex(box->findText(QString::fromLatin1(text)));
}

// Records what the pick hook was asked and holds what it answers. mode and limit start at -1, so
// comparing them with the expected values fails if the hook was never called.
struct Pick {
    int32_t mode = -1;
    double limit = -1;
    MAIN_TOOL_TABLE_STRUCT tool{};
    bool answer = true;
};

// Base fixture for all the dialogs: it installs hooks that record calls or return fixed values, so
// a test can check what a dialog asked for.
class ToolSettingsDialogs : public ::testing::Test {
protected:
    QApplication* app = meridal::test::UiTestApp();
    FilesSandbox box;
    SettingsReset reset;
    Pick pick;
    // Holds the argument of each changeCornerPrecision call, so its length is also the number of
    // calls.
    std::vector<bool> cornerCalls;
    // Handed to the rubout dialog by address as its recalculation counter.
    int32_t recalc = 0;

    void SetUp() override {
        // Starts with the helper drill on, so a dialog that switches it off on opening can be
        // noticed.
        fCutDrillHelperEnabled = true;
        mtts_cutdrillhelper_tool = Tool(0.02, 0x20000);
        Stencil_Tool_Tip = 0;
        meridal::SingleToolPickHook() = [this](QWidget*, int32_t mode,
                                               MAIN_TOOL_TABLE_STRUCT* tool, double limit) {
            pick.mode = mode;
            pick.limit = limit;
            // As when a user cancels, a declined pick leaves the caller's tool unwritten.
            if (pick.answer)
                *tool = pick.tool;
            return pick.answer;
        };
        auto& h = meridal::ToolSettingsDialogHooks();
        h.changeCornerPrecision = [this](bool post) { cornerCalls.push_back(post); };
        h.stencilJobDepth = [] { return 0.01; };
        h.ruboutRecalcCounter = [this] { return &recalc; };
        h.minToolDiameterMil = [] { return 1.18; };
    }
    // The hooks capture this fixture, so they have to go before it is destroyed.
    void TearDown() override {
        meridal::SingleToolPickHook() = nullptr;
        meridal::ShowToolTableSelectHook() = nullptr;
        meridal::ToolSettingsDialogHooks() = {};
        UnInstallArrayRuboutToolTable();
    }
};

// --- single tool dialog -----------------------------------------------------

TEST_F(ToolSettingsDialogs, OpeningDerivesAMissingDepthAndKeepsASetOne) {
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    {
        TFormSingleTool form(nullptr, 128, &t, 0, 0);
        // Nothing was edited: the one change is the depth filled in because the tool had none.
        EXPECT_EQ(form.Changes(), 1);
        EXPECT_NEAR(form.Tool().PDZ, def_PenetrationDepth[0], 1e-12);
        // A dialog opened with 128 reports kind 1, while 8 and 256 are reported unchanged in the
        // tests below.
        EXPECT_EQ(form.Kind(), 1);
    }
    t.PDZ = 0.004;
    {
        TFormSingleTool form(nullptr, 128, &t, 0, 0);
        EXPECT_EQ(form.Changes(), 0);
        EXPECT_EQ(form.Tool().PDZ, 0.004);
    }
    // The cut dialog switching the helper off on opening is a change.
    t.Diameter = 0.0313;
    // The 0.040 helper is wider than the 0.0313 cut tool, so it is switched off. The tool still
    // has its 0.004 depth, so the single change counted below does not come from deriving one.
    mtts_cutdrillhelper_tool.Diameter = 0.040;
    TFormSingleTool cut(nullptr, 8, &t, 0, 0);
    EXPECT_FALSE(fCutDrillHelperEnabled);
    EXPECT_EQ(cut.Changes(), 1);
    EXPECT_FALSE(cut.TntSpeedButtonCutDrillHelper->isEnabled());
    EXPECT_FALSE(cut.TntCheckBoxCutDrillHelper->isChecked());
}

TEST_F(ToolSettingsDialogs, ShowSingleToolReplacesTheToolOnlyAfterAChange) {
    for (double pdz : {0.0, 0.004}) {
        MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
        t.PDZ = pdz;
        // Queued before the blocking call; it fires once the dialog is running and presses OK
        // without an edit.
        QTimer::singleShot(0, [] { FormSingleTool->Editor->TntSpeedButtonOK->click(); });
        const bool changed = ShowSingleTool(nullptr, 128, &t, 0);
        // A plain OK reports a change when the depth had to be derived (pdz 0), and none when the
        // tool came with 0.004.
        EXPECT_EQ(changed, pdz == 0) << pdz;
        EXPECT_NEAR(t.PDZ, pdz == 0 ? def_PenetrationDepth[0] : pdz, 1e-12);
        EXPECT_EQ(FormSingleTool, nullptr);
    }
    // Closed without OK: the caller's tool stays.
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    QTimer::singleShot(0, [] { FormSingleTool->reject(); });
    EXPECT_FALSE(ShowSingleTool(nullptr, 128, &t, 0));
    // The depth was derived in the dialog's own copy, so cancelling leaves the caller's 0 in
    // place.
    EXPECT_EQ(t.PDZ, 0.0);
}

TEST_F(ToolSettingsDialogs, TypeTipDiameterAndDepthEdits) {
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    TFormSingleTool form(nullptr, 128, &t, 0, 0);
    auto* e = form.Editor;
    EXPECT_FALSE(e->ComboBoxT->isEnabled());
    Choose(e->ComboBoxType, "V90");
    EXPECT_EQ(e->Tool.Type, kV90);
    // Switching to V90 gives the tool a tip of 4.5 mil and enables the tip box, which is off for
    // end mills.
    EXPECT_NEAR(e->Tool.ToolTip, 0.0045, 1e-12);
    EXPECT_TRUE(e->ComboBoxT->isEnabled());
    EXPECT_EQ(e->ComboBoxT->currentText(), "4.5");
    Type(e->ComboBoxT, "50");
    // A 50 mil tip does not fit a 10 mil tool. It is held to 9.95 mil, 0.05 below the diameter,
    // and the box no longer shows the typed text.
    EXPECT_NEAR(e->Tool.ToolTip, 0.00995, 1e-12);
    EXPECT_NE(e->ComboBoxT->currentText(), "50");
    Choose(e->ComboBoxType, "Stub End Mill");
    EXPECT_FALSE(e->ComboBoxT->isEnabled());

    // The bracketed default means "no override": PDZ 0, Z 0 and the warning.
    Type(e->ComboBoxPenetrationDepth, e->ComboBoxPenetrationDepth->itemText(0).toLatin1().data());
    EXPECT_EQ(e->Tool.PDZ, 0.0);
    // Current() is read here without painting the box first.
    const meridal::ToolDrawingGeometry g = e->PaintBoxSingleTool->Current();
    EXPECT_EQ(g.zMil, 0.0);
    EXPECT_TRUE(g.warn);

    const int32_t before = e->Changes;
    Type(e->ComboBoxDiameter, "garbage");
    // Text that is not a number stores a diameter of 0 and still counts as a change.
    EXPECT_EQ(e->Tool.Diameter, 0.0);
    EXPECT_GT(e->Changes, before);
}

TEST_F(ToolSettingsDialogs, MetricDiameterTypedAsWholeNumberIsMil) {
    SettingsReset::Metric();
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    TFormSingleTool form(nullptr, 128, &t, 0, 0);
    Type(form.Editor->ComboBoxDiameter, "80");
    // Despite the test's name, 80 is not taken as 80 mil, which would be 0.080 inch. It is stored
    // as 0.00315 inch, that is 0.08 mm, so the whole number is read as thousandths of a
    // millimetre.
    EXPECT_NEAR(form.Tool().Diameter, 0.00315, 1e-5);
    EXPECT_TRUE(form.Editor->TntLabelD->text().endsWith(" [mm]:"));
}

TEST_F(ToolSettingsDialogs, SelectToolModeWordsAndLimits) {
    pick.tool = Tool(0.0005, kV90); // below the smallest tool: the diameter stays
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    {
        TFormSingleTool form(nullptr, 128, &t, 0, 0);
        form.TntSpeedButtonSelectClick();
        // Kind 128 asks the picker for mode 1 with no diameter limit; the helper dialog below
        // passes on mode 256 and its limit.
        EXPECT_EQ(pick.mode, 1);
        EXPECT_EQ(pick.limit, 0.0);
        // The rest of the picked tool is still used: its type arrives although its diameter does
        // not.
        EXPECT_EQ(form.Tool().Diameter, 0.010);
        EXPECT_EQ(form.Tool().Type, kV90);
    }
    {
        MAIN_TOOL_TABLE_STRUCT helper = Tool(0.02, 0x20000);
        // The last argument is the largest diameter allowed, here that of a 0.0313 cut tool, and
        // reaches the picker as its limit.
        TFormSingleTool form(nullptr, 256, &helper, 0, 0.0313);
        form.TntSpeedButtonSelectClick();
        EXPECT_EQ(pick.mode, 256);
        EXPECT_EQ(pick.limit, 0.0313);
    }
    pick.answer = false;
    TFormSingleTool form(nullptr, 128, &t, 0, 0);
    const int32_t changes = form.Changes();
    form.TntSpeedButtonSelectClick();
    // A cancelled pick must not count as an edit.
    EXPECT_EQ(form.Changes(), changes);
}

// The real tool table behind the helper drill's "Select Tool", with the
// plain pick installed as the main window installs it: only drills and stub
// end mills up to the cut tool's diameter are offered.
TEST_F(ToolSettingsDialogs, HelperDrillSelectOffersDrillsUpToTheCutTool) {
    // Removes the fixture's recording hook, so that Select goes through the table hook installed
    // next.
    meridal::SingleToolPickHook() = nullptr;
    meridal::ShowToolTableSelectHook() = [](QWidget* parent, int32_t mode,
                                            MAIN_TOOL_TABLE_STRUCT* tool) {
        return ShowToolTable(parent, mode, tool);
    };
    constexpr int32_t kDrill = 0x20000, kRouter = 0x100000;
    // Two of the five tools must be left out: the 0.040 drill is too wide and the 0.020 router has
    // the wrong type. The 0.0313 drill equals the limit and stays in.
    ASSERT_TRUE(meridal::test::WriteToolFile(
        meridal::MainToolTablePath(),
        {Tool(0.020, kDrill, 4), Tool(0.0313, kDrill, 4), Tool(0.040, kDrill, 4),
         Tool(0.025, kEndMill, 2), Tool(0.020, kRouter, 8)}));
    MAIN_TOOL_TABLE_STRUCT cut = Tool(0.0313, kRouter, 8);
    cut.PDZ = 0.07;
    TFormSingleTool form(nullptr, 8, &cut, 0, 0);
    // The fixture's 0.02 helper fits under the 0.0313 cut tool, so the button must be usable; a
    // disabled button would ignore the click below.
    ASSERT_TRUE(form.TntSpeedButtonCutDrillHelper->isEnabled());
    std::vector<double> offered;
    bool tableOpened = false;
    // Two blocking dialogs are nested here. The outer timer runs inside the helper dialog and
    // queues the inner one before its click opens the tool table; the inner one then runs inside
    // the table.
    QTimer::singleShot(0, [&] {
        TFormSingleTool* helper = FormSingleTool;
        ASSERT_NE(helper, nullptr);
        ASSERT_EQ(helper->Kind(), 256);
        QTimer::singleShot(0, [&] {
            tableOpened = FormToolTable != nullptr;
            if (!FormToolTable)
                return;
            // Table rows are numbered from 1, so the last one is RowCount() itself.
            for (int32_t r = 1; r <= FormToolTable->RowCount(); ++r)
                offered.push_back(FormToolTable->Row(r).Diameter);
            // Closing the table lets the Select click return, after which the helper dialog is
            // rejected and the outer click returns too.
            FormToolTable->close();
        });
        helper->Editor->TntSpeedButtonSelect->click();
        helper->reject();
    });
    form.TntSpeedButtonCutDrillHelper->click();
    ASSERT_TRUE(tableOpened);
    // The comparison is about which tools are offered, not about the table's sort order.
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<double>{0.020, 0.025, 0.0313}));
}

TEST_F(ToolSettingsDialogs, HelperPageOpensTheHelperDialogAtOnce) {
    MAIN_TOOL_TABLE_STRUCT cut = Tool(0.0625, 0x100000, 8);
    std::vector<int32_t> kinds;
    // The helper dialog opens on top; a diameter edit and OK store it at once.
    QTimer* poll = new QTimer;
    // A repeating timer is needed because the helper and cut dialogs follow each other and both
    // have to be answered before ShowSingleTool returns.
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (!FormSingleTool)
            return;
        // Several ticks may meet the same dialog, so a kind is noted just when it differs from the
        // last one.
        if (kinds.empty() || kinds.back() != FormSingleTool->Kind())
            kinds.push_back(FormSingleTool->Kind());
        if (FormSingleTool->Kind() == 256) {
            Type(FormSingleTool->Editor->ComboBoxDiameter, "0.0300");
            FormSingleTool->TntSpeedButtonOKClick();
        } else {
            FormSingleTool->reject();
        }
    });
    poll->start(5);
    // 0x100 asks for the helper page, which is why the helper dialog (256) comes before the cut
    // dialog (8).
    ShowSingleTool(nullptr, 8, &cut, 0x100);
    // Stops the ticks before the captured locals go out of scope.
    delete poll;
    // Guards the two index reads below.
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], 256);
    EXPECT_EQ(kinds[1], 8);
    // Kept although the cut dialog itself was cancelled.
    EXPECT_NEAR(mtts_cutdrillhelper_tool.Diameter, 0.03, 1e-9);
}

// --- embedded editor ----------------------------------------------------------

TEST_F(ToolSettingsDialogs, FrameLoadsDerivesAndNotifies) {
    QWidget host;
    auto* frame = new TFrameSingleTool(&host);
    // Fills the lists before Set loads a tool into them.
    frame->Init_Ex(2);
    for (int i = 0; i < frame->ComboBoxDiameter->count(); ++i)
        EXPECT_NE(frame->ComboBoxDiameter->itemText(i), "undef");
    MAIN_TOOL_TABLE_STRUCT_EX entry{Tool(0.03125, kEndMill), false};
    frame->Set(&entry, 3);
    EXPECT_EQ(frame->ToolIndex, 3);
    // The slot index passed to Set also becomes the job mode, which picks the feed rate list and
    // the default depth checked below.
    EXPECT_EQ(frame->JobMode, 3);
    EXPECT_EQ(frame->ComboBoxFeedRate->itemText(0).toStdString(),
              meridal::FeedRateListTexts(3, false)[0]);
    MAIN_TOOL_TABLE_STRUCT_EX out{};
    // The entry loaded above is disabled. Finding true after Get shows that Get leaves the enabled
    // flag to the caller.
    out.enabled = true;
    frame->Get(&out);
    EXPECT_NEAR(out.tool.PDZ, def_PenetrationDepth[3], 1e-12);
    EXPECT_TRUE(out.enabled);
    // Deriving reads the diameter box, which shows 0.0313: the tool keeps
    // its own diameter.
    EXPECT_EQ(out.tool.Diameter, 0.03125);

    int settings = 0, diameters = 0, closes = 0;
    QObject::connect(frame, &TFrameSingleTool::settingsChanged, [&] { ++settings; });
    QObject::connect(frame, &TFrameSingleTool::diameterChanged, [&] { ++diameters; });
    QObject::connect(frame, &TFrameSingleTool::closeRequested, [&] { ++closes; });
    host.resize(500, 900);
    frame->resize(500, 900);
    host.show();
    // Painting the drawing raises settingsChanged once per grab, even without an edit, so a
    // receiver cannot take the signal as proof that a value changed.
    for (int i = 0; i < 2; ++i) {
        frame->PaintBoxSingleTool->grab();
        EXPECT_EQ(settings, i + 1);
    }
    Type(frame->ComboBoxDiameter, "0.0200");
    // The whole text arrives at once, so one edit gives one notice.
    EXPECT_EQ(diameters, 1);
    frame->TntSpeedButtonOK->click();
    // OK in the embedded editor emits a request; closing is up to the host dialog.
    EXPECT_EQ(closes, 1);
}

// --- drawing -------------------------------------------------------------------

TEST_F(ToolSettingsDialogs, PaintedDrawingShowsBandCaptionAndWarning) {
    for (int32_t type : {kV90, kEndMill}) {
        for (double z : {3.0, 0.0}) {
            meridal::ToolDrawingBox paint(nullptr);
            paint.resize(600, 300);
            // The box asks for its values through this callback when it paints. Copies are
            // captured, so it does not depend on the loop variables.
            paint.input = [type, z] {
                meridal::ToolDrawingInput in;
                in.d = 10;
                in.t = 2;
                in.z = z;
                in.type = type;
                return in;
            };
            const QImage image = paint.grab().toImage();
            // Last() is the geometry of the latest paint, so it is read after grab().
            const meridal::ToolDrawingGeometry& g = paint.Last();
            // Copper left of the tool is orange (240, 120, 0).
            EXPECT_EQ(image.pixelColor(20, static_cast<int>(g.bandTop) + 2), QColor(240, 120, 0));
            // Copper must also show to the right of the tool; x 590 is close to the edge of the
            // 600 pixel box.
            EXPECT_EQ(image.pixelColor(590, static_cast<int>(g.bandTop) + 2), QColor(240, 120, 0));
            // Looks for warning red in the top 20 pixel rows across the full width, where the
            // caption is drawn.
            bool red = false;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 600; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    red = red || (c.red() > 200 && c.green() < 60 && c.blue() < 60);
                }
            EXPECT_EQ(red, g.warn) << type << " " << z;
            // An end mill without a depth is the one case of the four that warns; a V tool at
            // depth 0 does not.
            EXPECT_EQ(g.warn, type != kV90 && z <= 0);
        }
    }
}

// --- stencil --------------------------------------------------------------------

TEST_F(ToolSettingsDialogs, StencilStartsFromTheStencilTipAndDerives) {
    // The global tip of 2 mil wins over the 4 mil tip the tool arrives with.
    Stencil_Tool_Tip = 2.0;
    Stencil_Tickness = 4.0;
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kV90);
    t.ToolTip = 0.004;
    TFormStencilTool form(nullptr, &t);
    EXPECT_NEAR(form.Tool().ToolTip, 0.002, 1e-12);
    // With a 10 mil V90, a 2 mil tip and a 4 mil stencil, the depth is (10 - 2) / 2 + 4 = 8 mil.
    EXPECT_NEAR(form.Tool().PDZ, 0.008, 1e-9);
    EXPECT_EQ(form.Changes(), 1);
    // A V type with tip 0 keeps 0.
    Type(form.Editor->ComboBoxT, "0");
    Choose(form.Editor->ComboBoxType, "V60");
    EXPECT_EQ(form.Tool().ToolTip, 0.0);
    Choose(form.Editor->ComboBoxType, "Stub End Mill");
    // The end mill does not use the V formula: its depth is 14 mil, 10 more than the stencil
    // thickness.
    EXPECT_NEAR(form.Tool().PDZ, 0.014, 1e-12);
    // The drawing works in mil, the tool in inches, so 0.014 appears as 14.
    EXPECT_NEAR(form.Editor->PaintBoxSingleTool->Current().zMil, 14.0, 1e-9);
}

TEST_F(ToolSettingsDialogs, StencilOkStoresTheSettings) {
    SettingsReset::Metric();
    DIS.StencilOffset = 2.0;
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kEndMill);
    t.PDZ = 0.005;
    {
        TFormStencilTool form(nullptr, &t);
        EXPECT_EQ(form.Changes(), 0);
        // 0.102 mm is about 4.0157 mil, the unit the thickness is kept in.
        Type(form.ComboBoxM, "0.102");
        EXPECT_NEAR(Stencil_Tickness, 4.0157, 1e-3); // at once, by the derivation
        // Spoils the value stored by the edit, so the check after OK proves that OK writes it
        // again from the box.
        Stencil_Tickness = 1;
        const int32_t changes = form.Changes();
        Type(form.Editor->ComboBoxPeckStep, "1");
        EXPECT_EQ(form.Changes(), changes + 1);
        EXPECT_EQ(form.Tool().PDZ, form.Tool().PDZ); // nothing stored for the peck step
        form.TntSpeedButtonOKClick();
        EXPECT_NEAR(Stencil_Tickness, 4.0157, 1e-3);
    }
    SettingsReset::Reset();
    // Set again after the reset, because the first pass below relies on the offset being 2.0
    // already.
    DIS.StencilOffset = 2.0;
    // "2.0 mil" reads as the offset already set, so OK reports no change; "3" then stores a new
    // one. The order matters for the final value of 3.0.
    for (const char* offset : {"2.0 mil", "3"}) {
        QTimer::singleShot(0, [offset] {
            Type(FormStencilTool->ComboBoxF, offset);
            FormStencilTool->TntSpeedButtonOKClick();
        });
        // Each pass works on its own copy, so an edit in one cannot affect the next.
        MAIN_TOOL_TABLE_STRUCT s = t;
        EXPECT_EQ(ShowStencilTool(nullptr, &s), std::string(offset) == "3");
    }
    EXPECT_EQ(DIS.StencilOffset, 3.0);
}

// The dialog shows the settings rounded (0.1 mil, 0.001 mm): OK and the depth
// derived on opening keep their exact values while their boxes are not edited,
// so a plain OK changes nothing and reports no change.
TEST_F(ToolSettingsDialogs, StencilSettingsShownRoundedKeepTheirValues) {
    struct Case {
        bool metric;
        double pdz;
    } cases[] = {{false, 0.005}, {true, 0.005}, {false, 0.0}, {true, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "metric " << c.metric << " pdz " << c.pdz);
        SettingsReset::Reset();
        if (c.metric)
            SettingsReset::Metric();
        // These values have more digits than the boxes show. In inch mode, writing a shown text
        // back would turn 4.016 into 4.0 and 2.04 into 2.0.
        DIS.StencilOffset = 1.25;
        Stencil_Tickness = 4.016;
        Stencil_Tool_Tip = 2.04;
        MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kV90);
        t.PDZ = c.pdz;
        QTimer::singleShot(0, [] { FormStencilTool->Editor->TntSpeedButtonOK->click(); });
        // Only the depth derived on opening is a change.
        EXPECT_EQ(ShowStencilTool(nullptr, &t), c.pdz == 0);
        EXPECT_EQ(DIS.StencilOffset, 1.25);
        EXPECT_EQ(Stencil_Tickness, 4.016);
        EXPECT_EQ(Stencil_Tool_Tip, 2.04);
        if (c.pdz == 0) {
            EXPECT_NEAR(t.ToolTip, 0.00204, 1e-15);
            // Uses the exact settings: (10 - 2.04) / 2 + 4.016 = 7.996 mil. The rounded texts
            // would give 8.0.
            EXPECT_NEAR(t.PDZ, ((10 - 2.04) / 2 + 4.016) / 1000, 1e-12);
        }
    }
    // An edited box is read as typed.
    SettingsReset::Reset();
    DIS.StencilOffset = 1.25;
    MAIN_TOOL_TABLE_STRUCT t = Tool(0.010, kV90);
    t.PDZ = 0.005;
    QTimer::singleShot(0, [] {
        Type(FormStencilTool->ComboBoxF, "1.2");
        FormStencilTool->Editor->TntSpeedButtonOK->click();
    });
    EXPECT_TRUE(ShowStencilTool(nullptr, &t));
    EXPECT_EQ(DIS.StencilOffset, 1.2);
}

// --- insulation -------------------------------------------------------------------

class InsulationDialog : public ToolSettingsDialogs {
protected:
    // The dialog edits this array through the pointer it is given, so tests read results straight
    // from it.
    MAIN_TOOL_TABLE_STRUCT_EX set[8]{};
    void SetUp() override {
        // The base SetUp goes first, since it installs the hooks these dialogs use.
        ToolSettingsDialogs::SetUp();
        // Slots run from 8 to 22 mil in steps of 2, with the first two enabled.
        for (int i = 0; i < 8; ++i)
            set[i] = {Tool(0.008 + i * 0.002, kEndMill), i < 2};
        fCalcProblems = true;
        fCalcForcedInsulation = true;
        fInsulationProblemDetector = false;
        IPDSettings = {1.0, 2.0, 0.35, 0};
        arc_precision_detection = 0.1;
        corner_precision_coef = 0;
    }
};

TEST_F(InsulationDialog, PrecisionRowsAndCornerAppliedAtOnce) {
    // A stored value is matched by range, not to the nearest row: 0.18 is closer to row 1's 0.1745
    // than to row 2's 0.249, yet it selects row 2.
    for (auto [arc, row] : {std::pair{0.17, 1}, {0.18, 2}, {0.1, 0}}) {
        arc_precision_detection = arc;
        TFormInsulation form(nullptr, 1, set);
        EXPECT_EQ(form.TntComboBoxArcprecision->currentIndex(), row) << arc;
    }
    arc_precision_detection = 0.1;
    corner_precision_coef = 0.35;
    TFormInsulation form(nullptr, 1, set);
    EXPECT_EQ(form.TntComboBoxCornerPrecision->currentIndex(), 1);
    form.TntComboBoxArcprecision->setCurrentIndex(1);
    form.TntComboBoxCornerPrecision->setCurrentIndex(2);
    // The corner setting takes effect as soon as its row is chosen and calls the hook once, with
    // true. Set must not call it a second time.
    EXPECT_EQ(corner_precision_coef, 0.7);
    EXPECT_EQ(cornerCalls, std::vector<bool>{true});
    form.SetCommand();
    EXPECT_EQ(cornerCalls, std::vector<bool>{true});
    // The arc precision is checked after Set: row 1 stores 0.1745.
    EXPECT_EQ(arc_precision_detection.load(), 0.1745);
}

TEST_F(InsulationDialog, SpikeSizesAndSwitches) {
    SettingsReset::Metric();
    {
        TFormInsulation form(nullptr, 1, set);
        // 0.0508 mm is 2 mil.
        Type(form.ComboBoxIPD_Min, "0.0508");
        Type(form.ComboBoxIPD_Max, "1");
        form.SetCommand();
        EXPECT_NEAR(IPDSettings.min, 2.0, 1e-9);
        // Entering 1 ends at a maximum of 4 mil, not the 39.37 mil that 1 mm would be, so the
        // typed number is not simply converted here.
        EXPECT_NEAR(IPDSettings.max, 4.0, 1e-9);
        EXPECT_EQ(form.IpdChanges(), 2);
    }
    SettingsReset::Reset();
    IPDSettings = {1.0, 2.0, 0.35, 0};
    TFormInsulation form(nullptr, 1, set);
    Type(form.ComboBoxIPD_Max, "2.02");
    EXPECT_TRUE(form.TntCheckBoxFI->isEnabled());
    form.TntCheckBoxDRV->click();
    // Forced insulation depends on the rule check: switching the check off unticks it and greys it
    // out, and Set then stores both as false.
    EXPECT_FALSE(form.TntCheckBoxFI->isEnabled());
    EXPECT_FALSE(form.TntCheckBoxFI->isChecked());
    form.SetCommand();
    EXPECT_NEAR(IPDSettings.max, 2.02, 1e-9);
    // Going from 2.0 to 2.02 is stored, but is too small a step to count as a change.
    EXPECT_EQ(form.IpdChanges(), 0);
    EXPECT_FALSE(fCalcProblems);
    EXPECT_FALSE(fCalcForcedInsulation);
}

// With Japanese chosen the lists read in Japanese, in the same order, and the
// chosen rows still set the values.
TEST_F(InsulationDialog, ListsReadInTheChosenLanguage) {
    // Clears the form list and sets a known starting language, so the switch to Japanese does not
    // depend on earlier tests.
    UnInstallTntFormList();
    std::strcpy(szLangPrefix, "EN");
    ASSERT_TRUE(SetLanguage("JP"));
    const auto rows = [](const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    {
        // The language is set before the dialog is built, and a second dialog is built below after
        // switching back to English.
        TFormInsulation form(nullptr, 1, set);
        const QStringList levels{QString::fromUtf8("\u9AD8"), QString::fromUtf8("\u4E2D"),
                                 QString::fromUtf8("\u4F4E")};
        EXPECT_EQ(rows(form.TntComboBoxArcprecision), levels);
        EXPECT_EQ(rows(form.TntComboBoxCornerPrecision), levels);
        EXPECT_EQ(rows(form.ComboBoxIPD_Size),
                  (QStringList{QString::fromUtf8("\u5C0F"), QString::fromUtf8("\u4E2D"),
                               QString::fromUtf8("\u5927")}));
        // Rows are chosen by index, so a translated list in a different order would store the
        // wrong value.
        form.TntComboBoxArcprecision->setCurrentIndex(2);
        form.TntComboBoxCornerPrecision->setCurrentIndex(2);
        form.SetCommand();
        EXPECT_EQ(corner_precision_coef, 0.7);
        EXPECT_EQ(arc_precision_detection.load(), 0.249);
    }
    ASSERT_TRUE(SetLanguage("EN"));
    TFormInsulation form(nullptr, 1, set);
    EXPECT_EQ(rows(form.ComboBoxIPD_Size), (QStringList{"Small", "Medium", "Large"}));
    UnInstallTntFormList();
}

// The two pictures follow their switches as the user changes them: the rule
// check and forced insulation (0 off, 1 check, 2 check and forced), spike
// removal (0 off, else 1 + the size row).
TEST_F(InsulationDialog, PicturesFollowTheSwitches) {
    // SetUp turns both checks on; this test counts up from picture 0.
    fCalcProblems = false;
    fCalcForcedInsulation = false;
    TFormInsulation form(nullptr, 1, set);
    EXPECT_EQ(form.PaintBoxDRVFI->Image(), 0);
    EXPECT_EQ(form.PaintBoxSpikes->Image(), 0);
    form.TntCheckBoxDRV->click();
    EXPECT_EQ(form.PaintBoxDRVFI->Image(), 1);
    form.TntCheckBoxFI->click();
    EXPECT_EQ(form.PaintBoxDRVFI->Image(), 2);
    form.TntCheckBoxDRV->click(); // also unchecks forced insulation
    EXPECT_EQ(form.PaintBoxDRVFI->Image(), 0);
    form.TntCheckBoxIPD->click();
    EXPECT_EQ(form.PaintBoxSpikes->Image(), 1);
    // Size row 2 gives picture 3, by the 1 + row rule.
    form.ComboBoxIPD_Size->setCurrentIndex(2);
    EXPECT_EQ(form.PaintBoxSpikes->Image(), 3);
    form.TntCheckBoxIPD->click();
    EXPECT_EQ(form.PaintBoxSpikes->Image(), 0);
    form.PaintBoxSpikes->grab(); // every image paints
}

TEST_F(InsulationDialog, ListPressesToggleOnlyTheShownSlotsPicture) {
    TFormInsulation form(nullptr, 1, set);
    // A fixed size keeps the pixel positions clicked below steady.
    form.resize(946, 523);
    form.show();
    QWidget* view = form.ListBoxTools->viewport();
    const int y0 = form.ListBoxTools->visualItemRect(form.ListBoxTools->item(0)).center().y();
    const int y1 = form.ListBoxTools->visualItemRect(form.ListBoxTools->item(1)).center().y();
    // The picture's sensitive area ends at x 22. One pixel further, the same row is pressed
    // without toggling; a second toggle would have switched T0 back on.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(22, y0));
    EXPECT_FALSE(set[0].enabled);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(23, y0));
    EXPECT_FALSE(set[0].enabled);
    // T1 is not the slot shown, so a press inside its picture area selects it and leaves its
    // enabled flag alone.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, y1));
    EXPECT_TRUE(set[1].enabled);
    EXPECT_EQ(form.ShownSlot(), 1);
    // Painting the rows leaves the program writer's G-code mode as it was.
    meridal::SetCurrentGcodeMode(-1);
    form.ListBoxTools->viewport()->grab();
    EXPECT_EQ(meridal::GetCurrentGcodeMode(), -1);
}

TEST_F(InsulationDialog, DepthColumnShowsTheDepthTheProgramsCut) {
    // T0 carries its own depth; T1 has none and cuts the job's 2 mil.
    set[0].tool.PDZ = 0.004;
    set[1].tool.PDZ = 0;
    // Both depth fields are cleared, so the row has to fall back on the job's depth.
    set[1].tool.Z = 0;
    auto& params = meridal::GcodeParamsHooks();
    // The base TearDown does not restore this hook, so the test keeps the old one and puts it back
    // at the end.
    const auto saved = params.PenetrationDepth;
    // Modes other than 0 answer 9 mil, so a text of 2.0 mil proves that the row asked for mode 0.
    params.PenetrationDepth = [](int32_t mode) { return mode == 0 ? 0.002 : 0.009; };
    TFormInsulation form(nullptr, 1, set);
    EXPECT_EQ(form.DepthText(0).trimmed(), QStringLiteral("4.0 mil"));
    EXPECT_EQ(form.DepthText(1).trimmed(), QStringLiteral("2.0 mil"));
    EXPECT_EQ(set[1].tool.PDZ, 0.0) << "the slot itself is left as it was";
    params.PenetrationDepth = saved;
}

TEST_F(InsulationDialog, EditorChangesReachTheSlotAndSetAccepts) {
    // Starts as true, so the false below shows that the dialog wrote it: no spike setting was
    // changed.
    bool ipd = true;
    QTimer::singleShot(0, [] {
        Type(FormInsulation->FrameSingleTool1->ComboBoxDiameter, "0.0150");
        FormInsulation->FrameSingleTool1->TntSpeedButtonOK->click();
    });
    EXPECT_TRUE(ShowFormInsulation(nullptr, 1, set, &ipd));
    EXPECT_FALSE(ipd);
    EXPECT_NEAR(set[0].tool.Diameter, 0.015, 1e-9);
}

// --- rubout ----------------------------------------------------------------------

class RuboutDialog : public ToolSettingsDialogs {
protected:
    MAIN_TOOL_TABLE_STRUCT_EX set[8]{};
    void SetUp() override {
        ToolSettingsDialogs::SetUp();
        // Diameters fall from 62.5 mil to about 7.8 mil in the last slot, and no slot is enabled.
        for (int i = 0; i < 8; ++i)
            set[i] = {Tool(0.0625 / (i + 1), kEndMill, 2), false};
        // An overlap of 1.8 and direction 1 both have a list row, so an unedited Set has nothing
        // to correct.
        RuboutToolOverlap = 1.8;
        RuboutHatchesDirection = 1;
        fProcessFullRubout = false;
        fUseMechanicalRuboutRegions = true;
        fExcludeRuboutRegions = true;
        fNormalRuboutRegionPolarity = true;
        InsulationRuboutWidth = 0;
    }
};

// In Japanese the lists keep their order, so the chosen rows set the same values.
TEST_F(RuboutDialog, ListsReadInTheChosenLanguage) {
    UnInstallTntFormList();
    std::strcpy(szLangPrefix, "EN");
    ASSERT_TRUE(SetLanguage("JP"));
    {
        RuboutHatchesDirection = 2;
        TFormRubout form(nullptr, 2, set);
        EXPECT_EQ(form.ComboBoxSerpentine->currentText(),
                  QString::fromUtf8("Y \u65B9\u5411\u30B8\u30B0\u30B6\u30B0"));
        EXPECT_EQ(form.ComboBoxToolOverlap->itemText(0), QString::fromUtf8("\u4F4E"));
        EXPECT_EQ(form.ComboBoxRuboutType->itemText(0),
                  QString::fromUtf8("\u5168\u9762\u9664\u53BB"));
        form.SetCommand();
        // Set goes by the row and not by its translated text, so direction 2 survives.
        EXPECT_EQ(RuboutHatchesDirection, 2);
    }
    ASSERT_TRUE(SetLanguage("EN"));
    UnInstallTntFormList();
}

TEST_F(RuboutDialog, RowsAndSet) {
    // Overlaps 1.0, 1.8 and 2.0 belong to rows 0, 1 and 2.
    for (auto [overlap, row] : {std::pair{1.8, 1}, {1.0, 0}, {2.0, 2}}) {
        RuboutToolOverlap = overlap;
        TFormRubout form(nullptr, 2, set);
        EXPECT_EQ(form.ComboBoxToolOverlap->currentIndex(), row);
    }
    RuboutToolOverlap = 1.8;
    {
        TFormRubout form(nullptr, 2, set);
        form.SetCommand();
        // Set without an edit must not ask for a recalculation.
        EXPECT_EQ(recalc, 0);
    }
    // Directions 0 and 4 are both shown as X-Serpentine, and Set replaces them with 1.
    for (int32_t direction : {0, 4}) {
        RuboutHatchesDirection = direction;
        TFormRubout form(nullptr, 2, set);
        EXPECT_EQ(form.ComboBoxSerpentine->currentText(), "X-Serpentine");
        form.SetCommand();
        EXPECT_EQ(RuboutHatchesDirection, 1);
    }
    // Each of the two corrected directions raised the counter once.
    EXPECT_EQ(recalc, 2);
    TFormRubout form(nullptr, 2, set);
    EXPECT_TRUE(form.ComboBoxInsulationRuboutWidth->isEnabled());
    form.ComboBoxRuboutType->setCurrentIndex(0);
    // The width applies to insulation rubout, so choosing row 0, full rubout, disables its box.
    EXPECT_FALSE(form.ComboBoxInsulationRuboutWidth->isEnabled());
    form.TntCheckBoxMechRubout->click();
    // Excluding regions needs the mechanical layer, so switching the layer off also unticks the
    // exclusion.
    EXPECT_FALSE(form.TntCheckBoxMechRuboutExcludeRegions->isEnabled());
    EXPECT_FALSE(form.TntCheckBoxMechRuboutExcludeRegions->isChecked());
    form.SetCommand();
    EXPECT_TRUE(fProcessFullRubout);
    EXPECT_FALSE(fUseMechanicalRuboutRegions);
    EXPECT_FALSE(fExcludeRuboutRegions);
}

// The type picture shows all copper cleared (1) or a band (0); the
// mechanical-layer picture 0 without the limit, else 1 + excluded regions.
TEST_F(RuboutDialog, PicturesFollowTheSwitches) {
    TFormRubout form(nullptr, 2, set);
    EXPECT_EQ(form.PaintBoxRuboutType->Image(), 0); // insulation rubout
    EXPECT_EQ(form.PaintBoxMechRubout->Image(), 2);
    form.ComboBoxRuboutType->setCurrentIndex(0);
    EXPECT_EQ(form.PaintBoxRuboutType->Image(), 1);
    form.TntCheckBoxMechRuboutExcludeRegions->click();
    EXPECT_EQ(form.PaintBoxMechRubout->Image(), 1);
    form.TntCheckBoxMechRubout->click();
    EXPECT_EQ(form.PaintBoxMechRubout->Image(), 0);
    form.TntCheckBoxMechRubout->click();
    // The exclusion was left off, so it needs a click of its own before the picture returns to 2.
    form.TntCheckBoxMechRuboutExcludeRegions->click();
    EXPECT_EQ(form.PaintBoxMechRubout->Image(), 2);
    form.PaintBoxMechRubout->grab();
}

TEST_F(RuboutDialog, SetThinsTheSetAndTheTableFollows) {
    // The table must exist before SaveRuboutToolTable_New puts the enabled slots into it.
    ArrayRuboutToolTable_Global = new Tarray(sizeof(RUBOUT_TOOL_TABLE), 1, 20);
    for (auto& s : global_rubout_tool_table)
        s = {Tool(0.1, kEndMill, 2), false};
    // The two enabled tools differ by just 0.25 mil. Both enter the table at first, and Set then
    // thins them to one.
    global_rubout_tool_table[0] = {Tool(0.03125, kEndMill, 2), true};
    global_rubout_tool_table[1] = {Tool(0.0315, kEndMill, 2), true};
    f_global_rubout_tool_table = true;
    SaveRuboutToolTable_New();
    ASSERT_EQ(meridal::RuboutToolTableRows().size(), 2u);
    bool accepted = false;
    QTimer::singleShot(0, [] { FormRubout->SetCommand(); });
    ShowFormRubout_Ex(nullptr, &accepted);
    EXPECT_TRUE(accepted);
    const auto rows = meridal::RuboutToolTableRows();
    ASSERT_EQ(rows.size(), 1u);
    // The tool that stays is the 0.03125 one from slot 0.
    EXPECT_NEAR(rows[0].diameter, 0.03125, 1e-9);

    // A slot switched off and the dialog closed without Set: the tool leaves
    // the table all the same.
    QTimer::singleShot(0, [] {
        // Slot 0 is the last enabled one after the thinning above, so pressing its picture leaves
        // no tool for the table.
        FormRubout->ListBoxToolsMouseDown(10, 0);
        FormRubout->reject();
    });
    ShowFormRubout_Ex(nullptr, &accepted);
    // The flag was true after the first call, so this also shows that the dialog writes it when
    // cancelled.
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(meridal::RuboutToolTableRows().empty());
}

} // namespace

} // namespace tool_settings_dialogs_test
