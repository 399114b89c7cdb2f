// The print preview on the offscreen platform: its pages, options and
// scales, and printing to a PDF printer and to an image whose dots are not
// square.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include "foundation/Settings.h"
#include "settings/SettingsGlobals.h"
#include "output/PrintPages.h"
#include "output/ui/FormPrn.h"
#include "platform/Platform.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/project/ContentFixture.h"
#include "tooltables/ToolDepth.h"

namespace form_prn_test {

using namespace meridal;
namespace fs = std::filesystem;

// Creates the application on the first call and returns that same object afterwards; an instance
// that already exists in the process is reused, since Qt allows only one. argc, name and argv are
// static because QApplication keeps references to them for its whole lifetime.
QApplication* App() {
    static int argc = 1;
    static char name[] = "output_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// A region of a square of side s inches at (x, y).
std::string SquareGerber(double x, double y, double s) {
    char t[512];
    // The header declares two integer and four decimal digits in inches, so one unit is 1/10000
    // in: a corner at 0.5 becomes 5000 and a side of 1.0 becomes 10000. lround keeps a product
    // just below a whole number from being cut down by one unit.
    const long x0 = std::lround(x * 10000), y0 = std::lround(y * 10000), d = std::lround(s * 10000);
    // The contour is one move (D02) and four draws (D01) that end at the starting corner, because
    // a G36 region must be closed. A doubled percent sign prints a single one.
    std::snprintf(t, sizeof t,
                  "%%FSLAX24Y24*%%\n%%MOIN*%%\n%%ADD10C,0.0100*%%\nD10*\nG36*\nX%ldY%ldD02*\n"
                  "X%ldY%ldD01*\nX%ldY%ldD01*\nX%ldY%ldD01*\nX%ldY%ldD01*\nG37*\nM02*\n",
                  x0, y0, x0 + d, y0, x0 + d, y0 + d, x0, y0 + d, x0, y0);
    return t;
}

// The printers of a test: a PDF file and an image of 600 x 1200 dpi; a
// device that cannot begin when asked.
class TestPrinters final : public PrinterProvider {
public:
    TestPrinters(std::string pdf, bool broken) : pdf_(std::move(pdf)), broken_(broken) {}
    // The order of the list is what the tests select by in ComboBoxPrinter: 0 is the PDF, 1 the
    // image and 2, if asked for, the broken device. def makes the PDF the default.
    std::vector<std::unique_ptr<PrintDevice>> Printers(int32_t& def) override {
        std::vector<std::unique_ptr<PrintDevice>> out;
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(QString::fromStdString(pdf_));
        p->setPageSize(QPageSize(QPageSize::Letter));
        out.push_back(std::make_unique<QPrinterDevice>(std::move(p), "PDF"));
        // The sheet is 8 in wide and 6 in high: 4,800 columns at 600 dpi by 7,200 rows at 1,200
        // dpi.
        auto img = std::make_unique<ImagePrintDevice>("Tall dots", 8 * 600, 6 * 1200, 600, 1200);
        // Only a borrowed pointer: the device itself goes to whoever receives the list. It is
        // replaced on each call and is usable only while that receiver keeps the device.
        image = img.get();
        out.push_back(std::move(img));
        if (broken_)
            out.push_back(std::make_unique<ImagePrintDevice>("Broken", 0, 0, 600, 600));
        def = 0;
        return out;
    }
    static ImagePrintDevice* image;

private:
    std::string pdf_;
    bool broken_;
};
ImagePrintDevice* TestPrinters::image = nullptr;

// Finds the preview among the top-level widgets. Hidden ones are skipped, so a form that has
// closed but is not yet destroyed counts as not open.
TFormPrn* Open() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = dynamic_cast<TFormPrn*>(w); f && f->isVisible())
            return f;
    return nullptr;
}

// Runs f on the open preview once its modal loop runs; what f leaves open
// is closed as by the title bar. False when no preview opened.
bool RunPreview(const std::function<void(TFormPrn&)>& f, bool* opened = nullptr) {
    bool seen = false;
    // A timer of this call only: when no preview opens it must not fire in
    // a later test's event loop.
    QTimer timer;
    timer.setSingleShot(true);
    // The callback captures locals by reference. That holds because the timer is itself a local
    // and cannot fire after this function has returned.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TFormPrn* form = Open();
        seen = form != nullptr;
        if (!form)
            return;
        f(*form);
        // Open() is asked again instead of using form, because f may have closed the preview
        // itself, for instance by printing.
        if (Open())
            Open()->reject();
    });
    // A zero timeout fires as soon as an event loop runs, which here is the modal loop started
    // inside Print1Click. The timer must therefore be started before that call, which blocks until
    // the preview closes.
    timer.start(0);
    Print1Click(nullptr);
    if (opened)
        *opened = seen;
    return seen;
}

// Length of the dark run through (x, y) along a row or a column.
int DarkRun(const QImage& img, int x, int y, bool vertical) {
    // Pixels outside the image count as light, so a run that reaches the border ends there instead
    // of reading out of range.
    auto dark = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < img.width() && py < img.height() && qGray(img.pixel(px, py)) < 128;
    };
    if (!dark(x, y))
        return 0;
    // a counts the dark pixels to the left or above, b those to the right or below, and the
    // starting pixel adds one. With pixels 3 to 7 dark and a start at 5, a and b are both 2 and
    // the result is 5.
    int a = 0, b = 0;
    while (dark(vertical ? x : x - a - 1, vertical ? y - a - 1 : y))
        ++a;
    while (dark(vertical ? x : x + b + 1, vertical ? y + b + 1 : y))
        ++b;
    return a + b + 1;
}

// Gives each test a sandbox folder, its own printers and reset print globals. The pages, scales
// and selected printer are process-wide, so without the resets one test's choices would leak into
// the next.
class FormPrnTest : public test::ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The application object must exist before any widget or QPrinter is created.
        App();
        box_ = std::make_unique<test::FilesSandbox>();
        pdf_ = box_->Root() + "/out.pdf";
        SetPrinterProvider(std::make_unique<TestPrinters>(pdf_, true));
        ResetPrintPages();
        PrintScaleX = PrintScaleY = 100;
        szSelectedPrinter[0] = 0;
        Desk_Offset_Y_Bottom = 0;
        CentralLineOffsetY = 0;
    }
    void TearDown() override {
        GerberPrintAllFree();
        ResetPrintPages();
        SetPrinterProvider(std::make_unique<TestPrinters>(pdf_, false));
        SetPrinterProvider(nullptr);
        PrintScaleX = PrintScaleY = 100;
        szSelectedPrinter[0] = 0;
        box_.reset();
        ContentTest::TearDown();
    }
    // Loads a board from Gerber text and puts it on the desk. With type 2, side 0 shows up in the
    // preview as "Top Layer" and side 1 as "Bottom Layer". The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    CNCObj* Add(int32_t type, int32_t side, const std::string& gerber) {
        auto* o = new CNCObj();
        // The counter gives each board of a test its own file name, so a second Add does not
        // overwrite the first one's file.
        const std::string path = Write("b" + std::to_string(++boards_) + ".gbr", gerber);
        EXPECT_TRUE(o->LoadGerber(path.c_str(), 200, type, false, false, false, false, 0));
        o->SetObjectType(type);
        o->SetLayer(side);
        EXPECT_TRUE(AddCNCObj(o));
        o->SetDIS(&::DIS);
        o->SetPos(1000, 1000, false);
        return o;
    }
    // The middle 1,600 x 1,600 pixels of the PDF's pages at 600 dpi (a
    // Letter page is 5,100 x 6,600).
    std::vector<QImage> PdfPages() {
        const std::string stem = box_->Root() + "/page";
        // The crop is centred: (5100 - 1600) / 2 = 1750 and (6600 - 1600) / 2 = 2500, so the
        // middle of the sheet lands on pixel (800, 800). It needs pdftoppm on the path.
        const std::string cmd = "pdftoppm -r 600 -x 1750 -y 2500 -W 1600 -H 1600 -gray -png '" +
                                pdf_ + "' '" + stem + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(box_->Root()))
            if (e.path().filename().string().rfind("page", 0) == 0)
                files.push_back(e.path().string());
        // A directory iterator has no defined order; sorting by name puts the images in page
        // order. Whatever "page" images are in the folder get read, so a caller that prints twice
        // must delete the earlier ones first.
        std::sort(files.begin(), files.end());
        std::vector<QImage> out;
        for (const std::string& f : files)
            out.emplace_back(QString::fromStdString(f));
        return out;
    }
    std::unique_ptr<test::FilesSandbox> box_;
    std::string pdf_;
    int boards_ = 0;
};

TEST_F(FormPrnTest, TopCopperAloneIsOneQueuedPage) {
    Add(2, 0, test::PadsGerber(0.05, {{0.5, 0.5}}));
    // The counter runs on across tests, so only its increase is compared.
    const int32_t before = PrintPreviewCount;
    EXPECT_TRUE(RunPreview([](TFormPrn& f) {
        // ASSERT inside the lambda leaves only the lambda. RunPreview then still closes the form,
        // so a failure here does not leave the modal loop hanging.
        ASSERT_EQ(f.ListBoxPages->count(), 1);
        EXPECT_EQ(f.ListBoxPages->item(0)->text(), "0");
        ASSERT_EQ(f.TntTabControlPages->count(), 1);
        EXPECT_EQ(f.TntTabControlPages->tabText(0), "Page 1 - Top Layer");
        EXPECT_EQ(f.SelectedPage(), 0);
        EXPECT_TRUE(f.TntCheckBoxPrint->isChecked());
        EXPECT_TRUE(f.TntSpeedButtonPrintAll->isEnabled());
        EXPECT_FALSE(f.TntSpeedButtonEnablePrint->isVisible());
        // Taking the page off the queue offers to add it again.
        f.TntCheckBoxPrint->setChecked(false);
        EXPECT_EQ(f.TntTabControlPages->count(), 0);
        EXPECT_FALSE(f.TntSpeedButtonPrintAll->isEnabled());
        EXPECT_TRUE(f.TntSpeedButtonEnablePrint->isVisible());
        EXPECT_EQ(f.TntSpeedButtonEnablePrint->text(), "Add \"Top Layer\" to the print queue");
        f.TntSpeedButtonEnablePrint->click();
        EXPECT_TRUE(GerberPrintPages[0].print);
        // The page list and the sheet paint.
        f.grab();
    }));
    EXPECT_EQ(PrintPreviewCount, before + 1);
    // Closed without printing: nothing printed, the pages are freed.
    EXPECT_FALSE(fs::exists(pdf_));
    for (const PRINT_PAGE_STRUCT& p : GerberPrintPages)
        EXPECT_FALSE(p.metafile);
    EXPECT_TRUE(SavePrintSettings());
}

TEST_F(FormPrnTest, NothingToPrintOrNoPrinterOpensNothing) {
    // Starts as true so that the check below passes only if RunPreview really wrote false.
    bool opened = true;
    RunPreview([](TFormPrn&) {}, &opened);
    EXPECT_FALSE(opened);
    Add(2, 0, test::PadsGerber(0.05, {{0.5, 0.5}}));
    struct NoPrinters final : PrinterProvider {
        std::vector<std::unique_ptr<PrintDevice>> Printers(int32_t& def) override {
            // An empty list has no valid default index, hence -1.
            def = -1;
            return {};
        }
    };
    SetPrinterProvider(std::make_unique<NoPrinters>());
    EXPECT_FALSE(IsPrintPossible());
    RunPreview([](TFormPrn&) {}, &opened);
    EXPECT_FALSE(opened);
    for (const PRINT_PAGE_STRUCT& p : GerberPrintPages)
        EXPECT_FALSE(p.metafile);
}

TEST_F(FormPrnTest, QueueChoicesSurviveARebuildAndScalesAreChecked) {
    Add(2, 0, test::PadsGerber(0.05, {{0.5, 0.5}}));
    Add(2, 1, test::PadsGerber(0.05, {{0.5, 0.5}}));
    RunPreview([](TFormPrn& f) {
        ASSERT_EQ(f.ListBoxPages->count(), 2);
        f.ListBoxPages->setCurrentRow(0);
        // With the top layer off the queue, the bottom layer moves up to become "Page 1", as the
        // tab text checked below shows.
        f.TntCheckBoxPrint->setChecked(false);
        f.ListBoxPages->setCurrentRow(1);
        ASSERT_EQ(f.SelectedPage(), 1);
        // Changing this option must leave page 1 with a metafile and must not touch the queue
        // flags: page 0 stays off and page 1 stays on.
        f.TntCheckBoxNegative->setChecked(true);
        EXPECT_EQ(GerberPrintPages[1].negative, 1);
        ASSERT_TRUE(GerberPrintPages[1].metafile);
        EXPECT_FALSE(GerberPrintPages[0].print);
        EXPECT_TRUE(GerberPrintPages[1].print);
        EXPECT_EQ(f.TntTabControlPages->count(), 1);
        EXPECT_EQ(f.TntTabControlPages->tabText(0), "Page 1 - Bottom Layer");
        // The mechanical check box is for copper and the like only.
        EXPECT_TRUE(f.TntCheckBoxIncludeMechanical->isEnabled());
        // Scales: 10 to 1,000 %, anything else is ignored.
        f.EditScaleX->setText("2000");
        EXPECT_DOUBLE_EQ(PrintScaleX, 100);
        f.EditScaleX->setText("150 %");
        EXPECT_DOUBLE_EQ(PrintScaleX, 150);
        // In turn: not a number, too large for a double, negative, and just under the lower limit
        // of 10. The Y scale stays at 100 although X is already 150, so the two are also shown to
        // be independent.
        for (const char* bad : {"abc", "1e309", "-5", "9.9"}) {
            f.EditScaleY->setText(bad);
            EXPECT_DOUBLE_EQ(PrintScaleY, 100) << bad;
        }
        // The caption's mirror follows its visibility.
        f.TntCheckBoxCaption->setChecked(false);
        EXPECT_FALSE(f.TntCheckBoxMirrorCaption->isEnabled());
        EXPECT_EQ(GerberPrintPages[1].caption, 0);
        f.grab();
    });
}

TEST_F(FormPrnTest, PrintsPdfPagesAtExactScale) {
    Add(2, 0, SquareGerber(0.5, 0.5, 1.0));
    Add(2, 1, SquareGerber(0.5, 0.5, 1.0));
    for (double scale : {100.0, 200.0}) {
        SCOPED_TRACE(scale);
        std::error_code ec;
        // The PDF and page images of the previous scale go first, so that a pass which prints
        // nothing cannot succeed on old files. The error_code form does not throw when the file is
        // not there, as in the first pass.
        fs::remove(pdf_, ec);
        for (const auto& e : fs::directory_iterator(box_->Root()))
            if (e.path().filename().string().rfind("page", 0) == 0)
                fs::remove(e.path(), ec);
        PrintScaleX = PrintScaleY = scale;
        bool printed = false;
        RunPreview([&](TFormPrn& f) {
            EXPECT_TRUE(f.Caps().valid);
            f.TntSpeedButtonPrintAll->click();
            // Read inside the callback, while the form object still exists although the click has
            // already closed it.
            printed = f.Printed();
            EXPECT_EQ(Open(), nullptr); // printing closes the preview
        });
        ASSERT_TRUE(printed);
        const std::vector<QImage> pages = PdfPages();
        ASSERT_EQ(pages.size(), 2u);
        for (const QImage& page : pages) {
            // The square lies centred on the sheet.
            ASSERT_EQ(page.width(), 1600);
            const int cx = 800, cy = 800;
            // 600 dpi times scale / 100: the 1 in square is 600 pixels wide at 100 % and 1,200 at
            // 200 %, which still fits the 1,600 pixel crop. One pixel of rounding is allowed.
            const int want = static_cast<int>(6 * scale);
            EXPECT_NEAR(DarkRun(page, cx, cy, false), want, 1);
            EXPECT_NEAR(DarkRun(page, cx, cy, true), want, 1);
        }
    }
}

TEST_F(FormPrnTest, UnequalResolutionsAndMirroredCaptions) {
    Add(2, 0, SquareGerber(0.5, 0.5, 1.0));
    std::vector<QImage> plain, mirrored;
    for (bool mirror : {false, true}) {
        // Set on the global page before the preview opens, so the flag also has to survive the
        // building of the pages.
        GerberPrintPages[0].mirrorCaption = mirror;
        RunPreview([&](TFormPrn& f) {
            f.ComboBoxPrinter->setCurrentIndex(1);
            EXPECT_EQ(f.Caps().resX, 600);
            EXPECT_EQ(f.Caps().resY, 1200);
            EXPECT_TRUE(f.Caps().valid);
            f.TntSpeedButtonPrintAll->click();
        });
        ASSERT_NE(TestPrinters::image, nullptr);
        (mirror ? mirrored : plain) = TestPrinters::image->Pages();
    }
    ASSERT_EQ(plain.size(), 1u);
    const QImage& page = plain[0];
    const int cx = page.width() / 2, cy = page.height() / 2;
    // The same 1 in square covers 600 columns but 1,200 rows. A mix-up of the two resolutions
    // would show as a wrong run in one direction.
    EXPECT_NEAR(DarkRun(page, cx, cy, false), 600, 1);
    EXPECT_NEAR(DarkRun(page, cx, cy, true), 1200, 1);
    // The caption band: 0.2 in high (240 device rows), 0.2 to 0.4 in above
    // the bottom edge; mirrored, its rows come in reverse order.
    ASSERT_EQ(mirrored.size(), 1u);
    // At 1,200 dpi, 0.4 in is 480 rows and 0.2 in is 240, so on the 7,200 row sheet the band runs
    // from row 6720 up to but not including 6960.
    const int y1 = page.height() - 480, y2 = page.height() - 240;
    int text = 0;
    for (int y = y1; y < y2; y += 3)
        for (int x = 0; x < page.width(); x += 3) {
            const bool dark = qGray(page.pixel(x, y)) < 128;
            text += dark;
            // Row y pairs with y1 + y2 - 1 - y, so 6720 is compared with 6959 and 6723 with 6956,
            // while the column stays the same. Each third pixel is sampled in both directions to
            // keep the loop short.
            ASSERT_EQ(dark, qGray(mirrored[0].pixel(x, y1 + y2 - 1 - y)) < 128) << x << "," << y;
        }
    // Two blank bands would also mirror each other; this makes sure the caption was really drawn.
    EXPECT_GT(text, 100);
}

TEST_F(FormPrnTest, APrinterThatCannotBeginAbortsTheJob) {
    Add(2, 0, test::PadsGerber(0.05, {{0.5, 0.5}}));
    RunPreview([](TFormPrn& f) {
        f.ComboBoxPrinter->setCurrentIndex(2);
        // The broken device reports no page: the defaults, and no printing.
        EXPECT_FALSE(f.Caps().valid);
        EXPECT_FALSE(f.TntSpeedButtonPrintAll->isEnabled());
        // Calls the print methods directly, past the disabled button, to show that they refuse by
        // themselves and leave the preview open.
        EXPECT_FALSE(f.Print());
        EXPECT_FALSE(f.PrintSelectedPage());
        EXPECT_FALSE(f.Printed());
        EXPECT_NE(Open(), nullptr);
    });
}

// A printer that reads as valid but cannot begin its job (a PDF whose folder
// does not exist): "Print all pages" beeps, keeps the preview open and
// reports nothing printed; the preview's result tells whether it printed.
TEST_F(FormPrnTest, AFailingJobBeepsAndThePreviewTellsWhetherItPrinted) {
    struct Unwritable final : PrinterProvider {
        explicit Unwritable(std::string pdf) : pdf_(std::move(pdf)) {}
        std::vector<std::unique_ptr<PrintDevice>> Printers(int32_t& def) override {
            std::vector<std::unique_ptr<PrintDevice>> out;
            // Index 0 is the path in the missing folder and also the default, so the first run
            // below fails without choosing a printer; index 1 is the writable file.
            for (const std::string& path : {pdf_ + ".missing/out.pdf", pdf_}) {
                auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
                p->setOutputFormat(QPrinter::PdfFormat);
                p->setOutputFileName(QString::fromStdString(path));
                p->setPageSize(QPageSize(QPageSize::Letter));
                out.push_back(std::make_unique<QPrinterDevice>(std::move(p), path));
            }
            def = 0;
            return out;
        }
        std::string pdf_;
    };
    SetPrinterProvider(std::make_unique<Unwritable>(pdf_));
    int beeps = 0;
    // The hook refers to the local counter, so it has to be removed before the test returns.
    platform::SetBeepHook([&](unsigned) { ++beeps; });
    Add(2, 0, test::PadsGerber(0.05, {{0.5, 0.5}}));
    // The pages are built here by hand because the runs below open the preview directly instead of
    // through Print1Click. All three runs share this one page, which is freed at the end.
    ASSERT_EQ(GerberPrintAll(), 1);
    // Works like RunPreview, but hands back the result of ShowFormPrintPreview, which is what this
    // test is about.
    auto run = [](const std::function<void(TFormPrn&)>& f) {
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (TFormPrn* form = Open()) {
                f(*form);
                if (Open())
                    Open()->reject();
            }
        });
        timer.start(0);
        return ShowFormPrintPreview(nullptr);
    };
    // Starts as false, so it also fails the check if the callback never ran.
    bool stayedOpen = false;
    EXPECT_FALSE(run([&](TFormPrn& f) {
        ASSERT_TRUE(f.Caps().valid);
        ASSERT_TRUE(f.TntSpeedButtonPrintAll->isEnabled());
        f.TntSpeedButtonPrintAll->click();
        stayedOpen = Open() != nullptr;
        EXPECT_FALSE(f.Printed());
    }));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(beeps, 1);
    // Closed without printing: false.
    EXPECT_FALSE(run([](TFormPrn&) {}));
    // Printed on the writable printer: true.
    EXPECT_TRUE(run([](TFormPrn& f) {
        f.ComboBoxPrinter->setCurrentIndex(1);
        f.TntSpeedButtonPrintAll->click();
    }));
    EXPECT_TRUE(fs::exists(pdf_));
    // Still one: neither closing the preview nor a successful job beeps.
    EXPECT_EQ(beeps, 1);
    platform::SetBeepHook(nullptr);
    GerberPrintAllFree();
}

} // namespace form_prn_test
