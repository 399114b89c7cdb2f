// The preview window: zoom controls, the wheel, fitting, paint order by
// pixel colours, file messages, list upkeep, status texts, measuring,
// scrolling against a full repaint, and the region tools' wiring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "../importui/ImportUiTestUtil.h"
#include "UiTestApp.h"
#include "foundation/ColorMap.h"
#include "foundation/ui/TTYWindow.h"
#include "geometry/CNCVector.h"
#include "importui/RegionSelect.h"
#include "importui/ui/FormPaintView.h"
#include "settings/SettingsGlobals.h"

using meridal::test::CountPixels;
using meridal::test::Rgb;
using meridal::test::TempFile;

namespace {

// Drives a live preview form through its buttons, zoom box, scroll bars and mouse handlers, then
// checks the zoom, origin, status labels and pixels that result. The fixture builds a fresh owner
// widget, status bar and form for its tests, while the board test at the end builds its own.
// Layers are short Gerber and drill texts loaded into views that the test owns and the form lists
// by pointer. Region tests fill the process-wide hook table with lambdas that write to a Recorder.
// DIS and that table outlive a test, so whoever changes them must put them back.
QApplication* App() {
    return meridal::test::PreviewTestApp();
}

// A one-inch square pad at (x, y) inches.
std::string SquarePad(double x, double y, double side = 1.0) {
    // The 2.4 format without a decimal point counts in 1/10000 inch, so x = 2.5 is written as
    // X25000. The casts cut off anything finer than that. D03 flashes the aperture once, which
    // centres the square on (x, y).
    return "%FSLAX24Y24*%\n%MOIN*%\n%ADD10R," + std::to_string(side) + "X" +
           std::to_string(side) + "*%\nD10*\nX" + std::to_string(static_cast<int>(x * 10000)) +
           "Y" + std::to_string(static_cast<int>(y * 10000)) + "D03*\nM02*\n";
}

// The size is pasted into the tool line as text, so "0.05" gives T1C0.05. The coordinates keep the
// decimal point that std::to_string writes, so the zero suppression named in the header does not
// matter to them.
std::string OneHole(double x, double y, const char* size = "0.200") {
    return std::string("M48\nINCH,TZ\nT1C") + size + "\n%\nG90\nG05\nT1\nX" + std::to_string(x) +
           "Y" + std::to_string(y) + "\nM30\n";
}

class FormPaintViewTest : public ::testing::Test {
protected:
    // The order matters: the application must exist before the first widget, and DIS gets its test
    // values before the form is created. A fatal failure here makes gtest skip the test body, so
    // the tests can use form_ without checking it for null.
    void SetUp() override {
        App();
        savedDis_ = DIS;
        // At 100 DPI and 100 % zoom one inch is 100 pixels, which keeps the expected numbers
        // simple: a point 50 pixels from the origin lies at 0.5 inch.
        DIS.ScreenDPI = 100;
        DIS.DeskWidth = 10;
        DIS.DeskHeight = 8;
        owner_ = std::make_unique<QWidget>();
        owner_->resize(640, 480);
        auto* layout = new QVBoxLayout(owner_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel_ = new QWidget(owner_.get());
        layout->addWidget(panel_);
        bar_ = new QStatusBar(owner_.get());
        // Panel() finds these labels by their order of creation, so they must stay direct children
        // of the bar.
        for (int i = 0; i < 4; ++i)
            bar_->addWidget(new QLabel(bar_));
        layout->addWidget(bar_);
        owner_->show();
        // The 1 is the index of the first label the form may write to. Its three texts go to
        // labels 1 to 3, and label 0 stays with the owner.
        form_ = CreateFormPaintView(panel_, bar_, 1);
        ASSERT_NE(form_, nullptr);
        // Delivers the pending show, resize and layout events, so that the form has its final size
        // before a test reads origins or pixels.
        QApplication::processEvents();
    }
    void TearDown() override {
        // The panel and the bar are children of the owner and go with it. This comes before the
        // globals are restored, so the widgets are torn down under the same DIS they worked with.
        owner_.reset();
        DIS = savedDis_;
        // Empties the hooks, so that a test that installs no recorder really runs without a
        // selection back end, whatever ran before it.
        meridal::RegionSelectLink() = {};
    }
    QString Panel(int i) const {
        return bar_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).at(i)->text();
    }
    // Sends Return to the box's line edit after the text is set, so the value goes through the
    // form's own handling of typed input.
    void TypeZoom(const QString& text) {
        form_->ComboBoxZoom->setEditText(text);
        QTest::keyClick(form_->ComboBoxZoom->lineEdit(), Qt::Key_Return);
    }
    // The delta goes in as the vertical angle, where 120 is one notch of a common wheel. sendEvent
    // delivers at once, so the caller can check the zoom on the next line.
    void Wheel(int delta) {
        const QPoint p(50, 40);
        QWheelEvent e(p, form_->PaintBoxView->mapToGlobal(p), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(form_->PaintBoxView, &e);
    }
    // Returns a deep copy, which later painting cannot change. Redraw replaces the current
    // picture, so a caller that wants to compare must copy the old one first.
    QImage FreshRepaint() {
        form_->Redraw();
        return form_->Picture().copy();
    }

    DRAW_INFO_STRUCT savedDis_;
    std::unique_ptr<QWidget> owner_;
    QWidget* panel_ = nullptr;
    QStatusBar* bar_ = nullptr;
    TFormPaintView* form_ = nullptr;
};

TEST_F(FormPaintViewTest, TypedZoomOutsideTheRangeFallsBackTo100) {
    for (const char* typed : {"0", "30000", "0 %"}) {
        // Starting from 250 separates a fallback to 100 from a form that merely kept its previous
        // zoom.
        TypeZoom("250 %");
        EXPECT_EQ(form_->CurrentZoom(), 250);
        TypeZoom(typed);
        EXPECT_EQ(form_->CurrentZoom(), 100) << typed;
        EXPECT_EQ(form_->ComboBoxZoom->currentText(), "  100 %") << typed;
    }
}

// The buttons step through a fixed list whose ends are 10 and 2000. At an end the outward button
// leaves the zoom alone, and the inward one goes to the neighbour, 1500 or 20.
TEST_F(FormPaintViewTest, ZoomButtonsStopAtTheEndsOfTheList) {
    form_->SetZoom(2000, false);
    form_->TntSpeedButtonZoomPlus->click();
    EXPECT_EQ(form_->CurrentZoom(), 2000);
    form_->TntSpeedButtonZoomMinus->click();
    EXPECT_EQ(form_->CurrentZoom(), 1500);
    form_->SetZoom(10, false);
    form_->TntSpeedButtonZoomMinus->click();
    EXPECT_EQ(form_->CurrentZoom(), 10);
    form_->TntSpeedButtonZoomPlus->click();
    EXPECT_EQ(form_->CurrentZoom(), 20);
}

TEST_F(FormPaintViewTest, WheelZoomsToWholePercentWithinLimits) {
    // This threshold is a global, so it is put back at the end. The checks in the loop are
    // EXPECTs, which do not leave the test early.
    const int saved = min_wheel_delta;
    min_wheel_delta = 120;
    struct Case {
        double from;
        int delta;
        double to;
    };
    // The results fit a factor of 1.5 per notch, rounded and then limited to 12 to 12000. 225 *
    // 1.5 = 337.5 gives 338, 225 / 1.5 gives 150, 10000 * 1.5 = 15000 is cut to 12000, and 15 /
    // 1.5 = 10 is raised to 12. A delta of 60 is below the threshold of 120 and does nothing.
    const Case cases[] = {{225, 120, 338}, {225, -120, 150}, {225, 60, 225},
                          {10000, 120, 12000}, {12000, 120, 12000}, {15, -120, 12},
                          {12, -120, 12}};
    for (const Case& c : cases) {
        form_->SetZoom(c.from, false);
        Wheel(c.delta);
        EXPECT_EQ(form_->CurrentZoom(), c.to) << c.from << " " << c.delta;
    }
    min_wheel_delta = saved;
}

TEST_F(FormPaintViewTest, PanToFitOnAnEmptyListChangesNothing) {
    // A zoom other than 100 is set first, so that a reset to the default would show up as a
    // change.
    form_->SetZoom(300, false);
    const QString text = form_->ComboBoxZoom->currentText();
    const int ox = form_->OriginX(), oy = form_->OriginY();
    form_->PanToFit();
    EXPECT_EQ(form_->ComboBoxZoom->currentText(), text);
    EXPECT_EQ(form_->OriginX(), ox);
    EXPECT_EQ(form_->OriginY(), oy);
}

TEST_F(FormPaintViewTest, DrillsOnTopAndTheSelectedLayerAboveTheOthers) {
    // Both pads and the hole share the centre (1, 1), so the colour of a pixel there depends on
    // paint order alone.
    TempFile a("a.gbr", SquarePad(1, 1)), b("b.gbr", SquarePad(1, 1)), d("d.drl", OneHole(1, 1));
    TGerberView va, vb, vd;
    ASSERT_TRUE(va.LoadGerberView(a.path(), 0));
    ASSERT_TRUE(vb.LoadGerberView(b.path(), 0));
    ASSERT_TRUE(vd.LoadDrill(d.path(), nullptr, 0));
    // The drill listed first still ends on top.
    form_->Add2Draw(&vd, 0);
    form_->Add2Draw(&va, 0);
    form_->Add2Draw(&vb, 1);
    form_->PanToFit();
    const QImage& pic = form_->Picture();
    const QRgb drill = Rgb(meridal::ColorByKey("Drill"));
    const QRgb top = Rgb(meridal::PreviewLayerColor(0)), bottom = Rgb(meridal::PreviewLayerColor(1));
    // With equal colours the checks below could not tell the two layers apart.
    ASSERT_NE(top, bottom);
    // The hole's middle, and a point of the pads beside it.
    long sx = 0, sy = 0, n = 0;
    // Averages the positions of the drill-coloured pixels to find the hole's centre, which spares
    // the test from repeating the form's scaling.
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            if (pic.pixel(x, y) == drill) {
                sx += x;
                sy += y;
                ++n;
            }
    // Guards the divisions below against n = 0 and fails early if the hole was not painted.
    ASSERT_GT(n, 10);
    const QPoint centre(static_cast<int>(sx / n), static_cast<int>(sy / n));
    // n is the hole's area, so sqrt(n) is about 1.77 times its radius, and 5 more pixels clear the
    // edge. The pad reaches five radii from the centre. For a radius of 40 pixels the offset is
    // about 75, between the hole's edge at 40 and the pad's at 200.
    const QPoint pad = centre + QPoint(static_cast<int>(std::sqrt(n)) + 5, 0);
    EXPECT_EQ(pic.pixel(centre), drill);
    EXPECT_EQ(pic.pixel(pad), bottom); // listed last, no selection
    // The index is a position in the list, not a colour. The drill is at 0, so 1 means va, which
    // is drawn in colour 0.
    form_->SetSelectedGerberFileIndex(1);
    form_->Redraw();
    EXPECT_EQ(form_->Picture().pixel(pad), top);
    EXPECT_EQ(form_->Picture().pixel(centre), drill);
    form_->SetSelectedGerberFileIndex(2);
    form_->Redraw();
    EXPECT_EQ(form_->Picture().pixel(pad), bottom);
}

TEST_F(FormPaintViewTest, FileMessagesForAFlaggedDrillAndAnInvalidFile) {
    // This value is yellow with red in the low byte; read as RRGGBB it would be cyan.
    const QRgb yellow = Rgb(0x00FFFF);
    form_->showFileMessage = 1;
    form_->Redraw();
    EXPECT_EQ(CountPixels(form_->Picture(), yellow), 0);
    // The result says whether the name changed, so giving the same name again returns false.
    EXPECT_TRUE(form_->SetSimpleFileName("/x/junk.gbr"));
    EXPECT_FALSE(form_->SetSimpleFileName("/x/junk.gbr"));
    form_->Redraw();
    EXPECT_GT(CountPixels(form_->Picture(), yellow), 50);

    // T2 is used in the body but not defined in the header. Loading still succeeds, and
    // missingToolTable records the gap.
    TempFile f("flagged.drl", "M48\nINCH,TZ\nT1C0.02\n%\nT1\nX1.0Y1.0\nT2\nX2.0Y2.0\nM30\n");
    TGerberView v;
    ASSERT_TRUE(v.LoadDrill(f.path(), nullptr, 0));
    ASSERT_EQ(v.missingToolTable, 1);
    // The junk name is replaced before the drill is listed, so the yellow counted next cannot be
    // left over from the first message.
    form_->SetSimpleFileName("");
    form_->Add2Draw(&v, 0);
    form_->PanToFit();
    EXPECT_GT(CountPixels(form_->Picture(), yellow), 50);
    // The list holds a pointer to v, a local that ends before TearDown deletes the owner, so it is
    // taken off the list first.
    form_->remove_mGerberView(&v);
}

TEST_F(FormPaintViewTest, ListKeepsNoStalePointerAndRefusesThe33rd) {
    TGerberView views[33];
    // i % 6 gives neighbouring entries different colour indexes, so the check after the removal
    // shows whether the colours moved along with their views.
    for (int i = 0; i < 32; ++i)
        EXPECT_TRUE(form_->Add2Draw(&views[i], i % 6));
    EXPECT_FALSE(form_->Add2Draw(&views[32], 0));
    EXPECT_EQ(form_->Count(), 32);
    // Removing entry 3 closes the gap: views[4] moves into slot 3 with its colour 4, and slot 31,
    // the old last one, becomes null.
    form_->remove_mGerberView(&views[3]);
    EXPECT_EQ(form_->Count(), 31);
    EXPECT_EQ(form_->views[3], &views[4]);
    EXPECT_EQ(form_->colorIndexes[3], 4 % 6);
    EXPECT_EQ(form_->views[31], nullptr);
    form_->remove_mGerberView(&views[32]); // not listed: nothing
    EXPECT_EQ(form_->Count(), 31);
    // After the removal views[5] sits at index 4. The lookup compares the whole path, so the bare
    // file name finds nothing, and a null name gives -1 as well.
    std::strcpy(views[5].fileName, "/b/five.gbr");
    EXPECT_EQ(form_->GetFileIndex("/b/five.gbr"), 4);
    EXPECT_EQ(form_->GetFileIndex("five.gbr"), -1);
    EXPECT_EQ(form_->GetFileIndex(nullptr), -1);
    form_->Redraw(); // empty views draw nothing
    EXPECT_TRUE(form_->ClearDraw());
    EXPECT_EQ(form_->Count(), 0);
}

TEST_F(FormPaintViewTest, StatusTextsAndMeasuringByRightButtonAndSpace) {
    form_->SetZoom(100, false);
    // An offset of 50 by 25 pixels is 0.5 by 0.25 inch. The measuring point is still at zero, so
    // the differences equal the position, and the distance is sqrt(0.25 + 0.0625) = 0.5590 inch,
    // or 14.199 mm.
    form_->PaintBoxMouseMove(QPoint(form_->OriginX() + 50, form_->OriginY() + 25));
    const int saved = ModeUnits;
    ModeUnits = 0;
    form_->UpdateMouseInfo();
    EXPECT_EQ(Panel(1), " X0.5000, Y0.2500\"");
    EXPECT_EQ(Panel(2), " dX0.5000, dY0.2500, d0.5590\"");
    EXPECT_EQ(Panel(3), " dX12.7000, dY6.3500, d14.1990 mm");
    ModeUnits = 1;
    form_->UpdateMouseInfo();
    EXPECT_EQ(Panel(1), " X12.7000, Y6.3500 mm");
    ModeUnits = 0;
    EXPECT_EQ(Panel(0), ""); // panels before the first are the owner's

    // A right click moves the measuring point to the cursor, which brings the differences in label
    // 2 down to zero.
    QTest::mouseClick(form_->PaintBoxView, Qt::RightButton, Qt::NoModifier,
                      QPoint(form_->OriginX() + 50, form_->OriginY() + 25));
    EXPECT_DOUBLE_EQ(form_->measureX, 0.5);
    EXPECT_DOUBLE_EQ(form_->measureY, 0.25);
    EXPECT_EQ(Panel(2), " dX0.0000, dY0.0000, d0.0000\"");

    form_->PaintBoxMouseMove(QPoint(form_->OriginX() + 100, form_->OriginY() + 100));
    // The expected point is the last mouse move, not the earlier click: 100 pixels from the origin
    // both ways, so 1.0 inch.
    QTest::keyClick(form_->PaintBoxView, Qt::Key_Space);
    EXPECT_DOUBLE_EQ(form_->measureX, 1.0);
    EXPECT_DOUBLE_EQ(form_->measureY, 1.0);
    ModeUnits = saved;
}

TEST_F(FormPaintViewTest, RepaintAfterRandomScrollsEqualsAFullRepaint) {
    TempFile a("a.gbr", SquarePad(1, 1, 0.3)), b("b.gbr", SquarePad(2.5, 1.8, 0.7)),
        d("d.drl", OneHole(1.7, 1.2, "0.05"));
    TGerberView va, vb, vd;
    ASSERT_TRUE(va.LoadGerberView(a.path(), 0));
    ASSERT_TRUE(vb.LoadGerberView(b.path(), 0));
    ASSERT_TRUE(vd.LoadDrill(d.path(), nullptr, 0));
    form_->Add2Draw(&va, 0);
    form_->Add2Draw(&vb, 1);
    form_->Add2Draw(&vd, 0);
    form_->PanToFit();
    // The pads span 0.85 to 2.85 inches across and 0.85 to 2.15 up, which is 800 by 520 pixels at
    // 400 %. That is more than the 640 by 480 owner can show, so both scroll bars are needed.
    form_->SetZoom(400, false);
    ASSERT_TRUE(form_->PanelHorz->isVisibleTo(form_->PaintBoxView));
    ASSERT_TRUE(form_->PanelVert->isVisibleTo(form_->PaintBoxView));
    // The fixed seed repeats the same walk on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> step(-40, 40);
    for (int i = 0; i < 50; ++i) {
        // The step may lead past the end of the range. setValue holds it to the limit, so the walk
        // also covers moves that are cut short or do nothing.
        const int want = form_->ScrollBarHorz->value() + step(random);
        form_->ScrollBarHorz->setValue(want);
        form_->ScrollBarVert->setValue(form_->ScrollBarVert->value() + step(random));
    }
    const QImage scrolled = form_->Picture().copy();
    // These three checks make sure the view has left the zero origin and still shows a pad; two
    // blank pictures would compare equal and prove nothing.
    EXPECT_NE(form_->OriginX(), 0);
    EXPECT_NE(form_->OriginY(), 0);
    EXPECT_GT(CountPixels(scrolled, Rgb(meridal::PreviewLayerColor(1))), 100);
    EXPECT_EQ(scrolled, FreshRepaint());
}

TEST_F(FormPaintViewTest, PanelIndexTwoHidesTheRegionTools) {
    form_->SetStatusPanels(bar_, 2);
    // isVisibleTo asks whether the button itself is hidden within the form, whether or not the
    // window is on screen.
    EXPECT_FALSE(form_->TntSpeedButtonSelectGerber->isVisibleTo(form_));
    EXPECT_FALSE(form_->TntSpeedButtonSelectGerber->isEnabled());
    EXPECT_FALSE(form_->TntSpeedButtonAllLayers->isVisibleTo(form_));
    EXPECT_FALSE(form_->TntSpeedButtonExcludeSelected->isVisibleTo(form_));
    EXPECT_FALSE(form_->TntSpeedButtonUndo->isVisibleTo(form_));
    form_->SetStatusPanels(bar_, 1);
    EXPECT_TRUE(form_->TntSpeedButtonSelectGerber->isVisibleTo(form_));
    EXPECT_TRUE(form_->TntSpeedButtonUndo->isVisibleTo(form_));
}

// A recording stand-in for the layers' record selection.
struct Recorder {
    std::vector<std::pair<CNCVector*, meridal::RECT_DOUBLE_IN>> selected;
    // Holds one flag per GerberSelect call, in the same order as selected until a test clears one
    // of the two.
    std::vector<bool> excluded;
    // Undo depth per layer: SetUndo adds one, Undo takes one away and FreeUndo sets it to zero.
    std::map<const CNCVector*, int> levels;
    std::vector<CNCVector*> freed;
};
// The lambdas capture nothing, so they reach the test's recorder through this pointer. It must be
// set before a hook runs.
Recorder* gRec = nullptr;

void InstallRecorder(Recorder& r) {
    gRec = &r;
    auto& l = meridal::RegionSelectLink();
    // Notes the call but marks nothing in the layer, so the picture after a drag can be compared
    // with the one before it.
    l.GerberSelect = [](CNCVector* v, const meridal::RECT_DOUBLE_IN& rect, bool exclude) {
        gRec->selected.emplace_back(v, rect);
        gRec->excluded.push_back(exclude);
    };
    l.SetUndo = [](CNCVector* v) {
        ++gRec->levels[v];
        return true;
    };
    // Returns false at depth zero, so the count cannot go negative.
    l.Undo = [](CNCVector* v) {
        if (gRec->levels[v] == 0)
            return false;
        --gRec->levels[v];
        return true;
    };
    l.FreeUndo = [](CNCVector* v) {
        gRec->freed.push_back(v);
        gRec->levels[v] = 0;
    };
    // Looks before it reads, because operator[] would add an entry for a layer that is merely
    // being asked about.
    l.UndoLevels = [](const CNCVector* v) { return gRec->levels.count(v) ? gRec->levels[v] : 0; };
}

TEST_F(FormPaintViewTest, WithoutTheSelectionBackEndNothingIsMarkedAndUndoStaysOff) {
    TempFile a("a.gbr", SquarePad(1, 1));
    TGerberView va;
    ASSERT_TRUE(va.LoadGerberView(a.path(), 0));
    form_->Add2Draw(&va, 0);
    form_->SetSelectedGerberFileIndex(0);
    form_->PanToFit();
    form_->TntSpeedButtonSelectGerber->click();
    // A full press, move and release in selection mode, with no hook installed. The form has to
    // get through it without calling an empty hook, with Undo still off and no redraw left
    // pending.
    QTest::mousePress(form_->PaintBoxView, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    form_->PaintBoxMouseMove(QPoint(200, 150));
    form_->PaintBoxMouseUp(QPoint(200, 150));
    EXPECT_FALSE(form_->TntSpeedButtonUndo->isEnabled());
    EXPECT_FALSE(form_->NeedRedraw());
}

TEST_F(FormPaintViewTest, RegionDragMarksTheSelectedFileAndUndoFollowsTheLevels) {
    Recorder rec;
    InstallRecorder(rec);
    TempFile a("a.gbr", SquarePad(1, 1)), b("b.gbr", SquarePad(2, 2));
    TGerberView va, vb;
    ASSERT_TRUE(va.LoadGerberView(a.path(), 0));
    ASSERT_TRUE(vb.LoadGerberView(b.path(), 0));
    form_->Add2Draw(&va, 0);
    form_->Add2Draw(&vb, 1);
    EXPECT_FALSE(form_->TntSpeedButtonSelectGerber->isEnabled()); // nothing selected
    form_->SetSelectedGerberFileIndex(1);
    form_->PanToFit();
    // Fixes the scale at 100 pixels per inch after the fit has chosen its own, because the
    // expected rectangle depends on it.
    form_->SetZoom(100, false);
    EXPECT_TRUE(form_->TntSpeedButtonSelectGerber->isEnabled());
    EXPECT_FALSE(form_->TntSpeedButtonAllLayers->isEnabled());
    form_->TntSpeedButtonSelectGerber->click();
    EXPECT_TRUE(form_->TntSpeedButtonAllLayers->isEnabled());
    EXPECT_FALSE(form_->TntSpeedButtonUndo->isEnabled());
    EXPECT_EQ(form_->PaintBoxView->cursor().shape(), Qt::BitmapCursor);

    const QImage before = form_->Picture().copy();
    // From the origin the drag runs from (100, 50) to (200, 150) pixels, which is 1.0 to 2.0
    // inches across and 0.5 to 1.5 down.
    const QPoint p0(form_->OriginX() + 100, form_->OriginY() + 50);
    const QPoint p1(form_->OriginX() + 200, form_->OriginY() + 150);
    form_->PaintBoxMouseDown(Qt::LeftButton, p0);
    form_->PaintBoxMouseMove(p1);
    EXPECT_TRUE(form_->selectionRectShown);
    // The back end has already been called by the move, before the button is released.
    ASSERT_EQ(rec.selected.size(), 1u);
    EXPECT_EQ(rec.selected[0].first, vb.vector);
    EXPECT_FALSE(rec.excluded[0]);
    // One inch per 100 pixels at 100 % and 100 DPI, from the common corner;
    // Y turns upward.
    const DRAW_DIMENSIONS& common = DRAW_DIMENSIONS{std::min(va.minX, vb.minX), 0,
                                                    std::min(va.minY, vb.minY), 0};
    EXPECT_NEAR(rec.selected[0].second.x1, 1.0 + common.minX / 100, 1e-9);
    EXPECT_NEAR(rec.selected[0].second.x2, 2.0 + common.minX / 100, 1e-9);
    // Turning Y upward makes both values negative. With the common minimum at zero they would be
    // -0.5 and -1.5, so y1 is the larger of the two.
    EXPECT_NEAR(rec.selected[0].second.y1, -(0.5 + common.minY / 100), 1e-9);
    EXPECT_NEAR(rec.selected[0].second.y2, -(1.5 + common.minY / 100), 1e-9);
    form_->PaintBoxMouseUp(p1);
    EXPECT_FALSE(form_->selectionRectShown);
    EXPECT_EQ(form_->Picture(), before); // the rectangle is gone
    EXPECT_TRUE(form_->TntSpeedButtonUndo->isEnabled());
    // The drag left one undo level, on the selected file alone.
    EXPECT_EQ(rec.levels[vb.vector], 1);
    EXPECT_EQ(rec.levels[va.vector], 0);

    form_->TntSpeedButtonUndo->click();
    EXPECT_EQ(rec.levels[vb.vector], 0);
    EXPECT_FALSE(form_->TntSpeedButtonUndo->isEnabled());

    // "Exclude selected" reaches the back end; "All layers" frees every
    // listed file's levels and widens the targets.
    form_->TntSpeedButtonExcludeSelected->click();
    EXPECT_EQ(form_->PaintBoxView->cursor().shape(), Qt::BitmapCursor);
    form_->TntSpeedButtonAllLayers->click();
    EXPECT_EQ(rec.freed.size(), 2u + 2u); // also when selection mode came on
    // The excluded list is not cleared and still holds the false of the first drag, which is why
    // its last entry is checked below.
    rec.selected.clear();
    form_->PaintBoxMouseDown(Qt::LeftButton, p0);
    form_->PaintBoxMouseMove(p1);
    form_->PaintBoxMouseUp(p1);
    // One move now yields one call per listed file.
    ASSERT_EQ(rec.selected.size(), 2u);
    EXPECT_TRUE(rec.excluded.back());
    EXPECT_EQ(rec.levels[va.vector], 1);
    EXPECT_EQ(rec.levels[vb.vector], 1);
}

} // namespace

namespace {

// The protel-pnp board (its copper; the drill file of that board is binary
// and refused) overlaid in an 800 x 600 window. Reviewed once as a picture
// (written beside the test log), then pinned by its pixel counts.
TEST(FormPaintViewBoard, ProtelBoardOverlaidAndPinned) {
    App();
    // There is no fixture here, so the test saves DIS itself. The pinned zoom and pixel count
    // belong to 96 DPI and this window size.
    const DRAW_INFO_STRUCT saved = DIS;
    DIS.ScreenDPI = 96;
    QWidget owner;
    owner.resize(800, 600);
    TFormPaintView* form = CreateFormPaintView(&owner, nullptr, 0);
    owner.show();
    QApplication::processEvents();
    TGerberView copper, drill;
    ASSERT_TRUE(copper.LoadGerberView((std::string(TEST_DATA_ROOT) + "/gerber/SE_SG_IF_V2.GTL").c_str(), 0));
    EXPECT_FALSE(drill.LoadDrill(
        (std::string(TEST_DATA_ROOT) + "/gerber/drill/SE_SG_IF_V2.DRL").c_str(), nullptr, 0));
    form->Add2Draw(&copper, 0);
    form->PanToFit();
    const QImage& pic = form->Picture();
    // The form keeps 30 rows for itself, which leaves a picture of 800 by 570, or 456000 pixels.
    ASSERT_EQ(pic.size(), QSize(800, 600 - 30));
    const int copperPixels = CountPixels(pic, Rgb(meridal::PreviewLayerColor(0)));
    const int background = CountPixels(pic, Rgb(meridal::ColorByKey("Desktop")));
    // The two colours must account for the whole picture, so a blended or stray colour fails here.
    // With 71938 copper pixels, 384062 are background.
    EXPECT_EQ(copperPixels + background, pic.width() * pic.height());
    EXPECT_EQ(copperPixels, 71938);
    EXPECT_EQ(form->CurrentZoom(), 86);
    DIS = saved;
}

} // namespace
