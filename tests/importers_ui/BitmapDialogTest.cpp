// The bitmap import: the bordered one-bit bitmap, the sizes and resolutions
// the edits set, the error texts, the 800 ms rule on the manual clock, the
// pictures a dialog cannot take, and the File menu's command.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Utils.h"
#include "importers/BitmapImport.h"
#include "importers/ImportSettings.h"
#include "importers/ui/FormBitmapImport.h"
#include "importers/ui/ImportersInstall.h"
#include "desk/DrawInfo.h"
#include "settings/MachineSettings.h"
#include "settings/SettingsGlobals.h"
#include "platform/Clock.h"
#include "project/CNCObj.h"
#include "project/ImportCommands.h"
#include "project/ProjectCommands.h"
#include "tests/foundation/FilesSandbox.h"
#include "tests/tooltables_ui/UiTestApp.h"

namespace {

using meridal::test::FilesSandbox;

// Every test starts from inch units and input type 0, because the dialog reads these through
// globals that outlive a single test. The fixture supplies pictures on disk and simulated typing.
// The tests then compare the form's state, which stays in inches, with the text its edits show in
// the current unit.
class BitmapDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        meridal::test::UiTestApp();
        BitmapInputType = 0;
        ModeUnits = 0;
    }
    // Runs even after a failed ASSERT, so a metric or manual-clock test cannot pass its unit or
    // its stopped clock on to the next one.
    void TearDown() override {
        ModeUnits = 0;
        meridal::platform::SetClockMode(meridal::platform::ClockMode::Real);
    }
    // A picture with a dark diagonal on white, saved in the given format.
    std::string Picture(const std::string& name, int w, int h, const char* format = "BMP") {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int i = 0; i < std::min(w, h); ++i)
            image.setPixel(i, i, qRgb(20, 20, 20));
        const std::string path = box_.Root() + "/" + name;
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }
    // Selecting first makes the keys replace the old value. Real key events are sent because
    // setText would not emit textEdited as a user's typing does. Enter is not pressed here; tests
    // send it separately when they want the value applied at once.
    static void Type(QLineEdit* edit, const char* text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    FilesSandbox box_;
};

TEST_F(BitmapDialogTest, PictureBecomesABorderedOneBitBitmapSizedAtItsResolution) {
    TFormBitmapImport form(nullptr, Picture("logo.bmp", 96, 48));
    // The picture is loaded from this name next, so an empty one ends the test here.
    ASSERT_FALSE(form.BitmapFileName().empty());
    const QImage bitmap(QString::fromStdString(form.BitmapFileName()));
    // Two pixels of border on each side: 96 + 4 = 100 and 48 + 4 = 52. All sizes and resolutions
    // below count the bordered pixels, not those of the source picture.
    EXPECT_EQ(bitmap.width(), 100);
    EXPECT_EQ(bitmap.height(), 52);
    EXPECT_EQ(bitmap.depth(), 1);
    // The border is white and the diagonal dark, moved in by two pixels.
    EXPECT_EQ(qGray(bitmap.pixel(0, 0)), 255);
    EXPECT_EQ(qGray(bitmap.pixel(2, 2)), 0);
    EXPECT_EQ(qGray(bitmap.pixel(99, 51)), 255);
    // At the starting 1000 dpi, 100 pixels give 0.1 in and 52 pixels give 0.052 in.
    EXPECT_NEAR(form.State().sizeX, 0.1, 1e-12);
    EXPECT_NEAR(form.State().sizeY, 0.052, 1e-12);
    EXPECT_EQ(form.TntEditResX->text(), "1000.000");
    EXPECT_EQ(form.TntEditSizeY->text(), "0.052");
    EXPECT_EQ(form.TntLabelSize->text(), "Size: 100 x 52");
    EXPECT_TRUE(form.TntSpeedButtonImport->isEnabled());
}

TEST_F(BitmapDialogTest, MetricSizeKeepsTheAspectAndSetsTheResolution) {
    ModeUnits = 1;
    TFormBitmapImport form(nullptr, Picture("logo.bmp", 96, 48));
    // 50.8 mm is 2 in. The height follows from the bordered aspect 100/52, giving 1.04 in, and
    // both resolutions come out at 50 dpi: 100 / 2 and 52 / 1.04. The height edit then shows 1.04
    // * 25.4 = 26.416.
    Type(form.TntEditSizeX, "50.8");
    QTest::keyClick(form.TntEditSizeX, Qt::Key_Return);
    const auto& s = form.State();
    EXPECT_DOUBLE_EQ(s.sizeX, 2.0);
    EXPECT_DOUBLE_EQ(s.sizeY, 2.0 / (100.0 / 52.0));
    EXPECT_DOUBLE_EQ(s.resX, 50.0);
    EXPECT_DOUBLE_EQ(s.resY, 52.0 / s.sizeY);
    EXPECT_EQ(form.TntEditSizeY->text(), "26.416"); // millimetres
    EXPECT_TRUE(form.TntSpeedButtonImport->isEnabled());
}

TEST_F(BitmapDialogTest, ErrorTextsNameTheValueAndTheLimit) {
    // Each expected text is only the start of the label, so more may follow it. In the metric row
    // 0.0254 mm is 0.001 in: it prints rounded as 0.025, and the 0.010 in limit prints as 0.254mm.
    // The last row stops before its limit because that number depends on the desk and is checked
    // after the loop.
    struct Case {
        TFormBitmapImport::Edit edit;
        const char* typed;
        bool metric;
        std::string expect;
    } cases[] = {
        {TFormBitmapImport::ResX, "0", false, "Error(s): 0.000dpi < 1.000dpi "},
        {TFormBitmapImport::SizeX, "0.001", false, "Error(s): 0.001in < 0.010in "},
        {TFormBitmapImport::SizeX, "0.0254", true, "Error(s): 0.025mm < 0.254mm"},
        {TFormBitmapImport::SizeY, "500", false,
         "Error(s): 500.000in > "},
    };
    for (const Case& c : cases) {
        // The unit is set before the form is built, and each case gets a new form, so no error or
        // typed value carries over.
        ModeUnits = c.metric ? 1 : 0;
        TFormBitmapImport form(nullptr, Picture("logo.bmp", 96, 48));
        QLineEdit* edit = c.edit == TFormBitmapImport::ResX    ? form.TntEditResX
                          : c.edit == TFormBitmapImport::SizeX ? form.TntEditSizeX
                                                               : form.TntEditSizeY;
        Type(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        const std::string shown = form.TntLabelError->text().toStdString();
        EXPECT_EQ(shown.substr(0, c.expect.size()), c.expect) << c.typed;
        EXPECT_FALSE(form.TntLabelError->isHidden()) << c.typed;
        EXPECT_FALSE(form.TntSpeedButtonImport->isEnabled()) << c.typed;
        // What was typed stays in the edit.
        EXPECT_EQ(edit->text().toStdString(), c.typed);
    }
    // A size past the desk names the desk's size as the limit.
    TFormBitmapImport form(nullptr, Picture("logo.bmp", 96, 48));
    Type(form.TntEditSizeY, "500");
    QTest::keyClick(form.TntEditSizeY, Qt::Key_Return);
    char limit[64];
    // The limit is formatted from GetDeskHeight instead of being written out, so the test holds
    // for whatever desk is configured.
    std::snprintf(limit, sizeof limit, "500.000in > %.3fin ", GetDeskHeight());
    EXPECT_NE(form.TntLabelError->text().toStdString().find(limit), std::string::npos)
        << form.TntLabelError->text().toStdString();
}

TEST_F(BitmapDialogTest, TypingHoldsImportFor800MillisecondsUnlessEnterIsPressed) {
    // From here time moves only when the test advances it, so the hold can be checked on either
    // side of 800 ms without waiting.
    meridal::platform::SetClockMode(meridal::platform::ClockMode::Manual, 100000);
    TFormBitmapImport form(nullptr, Picture("logo.bmp", 96, 48));
    form.Timer1->stop(); // the test steps the timer itself
    ASSERT_TRUE(form.TntSpeedButtonImport->isEnabled());
    Type(form.TntEditResX, "500");
    EXPECT_FALSE(form.TntSpeedButtonImport->isEnabled());
    // 700 ms after the typing the value is still pending. The next step brings the total to 900
    // ms, past the limit, and the timer call then applies it: 100 pixels / 500 dpi = 0.2 in.
    meridal::platform::AdvanceManualClock(700);
    form.Timer1Timer();
    EXPECT_FALSE(form.TntSpeedButtonImport->isEnabled());
    EXPECT_TRUE(form.Pending(TFormBitmapImport::ResX));
    meridal::platform::AdvanceManualClock(200);
    form.Timer1Timer();
    EXPECT_TRUE(form.TntSpeedButtonImport->isEnabled());
    EXPECT_DOUBLE_EQ(form.State().sizeX, 100.0 / 500);

    Type(form.TntEditResY, "250");
    EXPECT_FALSE(form.TntSpeedButtonImport->isEnabled());
    // Enter applies the value with no clock step and no timer call: 52 / 250 = 0.208 in.
    QTest::keyClick(form.TntEditResY, Qt::Key_Return);
    EXPECT_TRUE(form.TntSpeedButtonImport->isEnabled());
    EXPECT_DOUBLE_EQ(form.State().sizeY, 52.0 / 250);
}

TEST_F(BitmapDialogTest, PicturesTheDialogCannotTakeAreNeverImported) {
    // 3 x 3 pixels: 7 x 7 with the border, too small whatever the sizes.
    {
        TFormBitmapImport form(nullptr, Picture("dot.bmp", 3, 3));
        EXPECT_EQ(form.State().width, 7);
        EXPECT_FALSE(form.TntSpeedButtonImport->isEnabled());
        // At 10 dpi the 7 pixels measure 0.7 in, well over the 0.010 in minimum, so it is the
        // pixel count that keeps Import disabled.
        Type(form.TntEditResX, "10");
        QTest::keyClick(form.TntEditResX, Qt::Key_Return);
        EXPECT_FALSE(form.TntSpeedButtonImport->isEnabled());
    }
    // Wider than any window shows: the dialog ends at once, not accepted.
    std::string bitmap;
    BITMAP_IMPORT_PARAMS params;
    // Starts as true so that the false below proves the call wrote it: this picture can be read
    // but is refused for its width.
    bool unreadable = true;
    EXPECT_FALSE(ShowFormBitmapImport(nullptr, Picture("strip.png", 70000, 2, "PNG"), bitmap,
                                      &params, &unreadable));
    EXPECT_FALSE(unreadable);
    EXPECT_TRUE(bitmap.empty());
    // Not a picture at all, or a header that lies about its size.
    const std::string junk = box_.Root() + "/junk.bmp";
    FilesSandbox::Write(junk, std::string("BM\x40\x00\x00\x00 not really a bitmap at all....", 40));
    EXPECT_FALSE(ShowFormBitmapImport(nullptr, junk, bitmap, &params, &unreadable));
    EXPECT_TRUE(unreadable);
    QImage big(64, 64, QImage::Format_RGB32);
    big.fill(Qt::white);
    const std::string lying = box_.Root() + "/lying.bmp";
    ASSERT_TRUE(big.save(QString::fromStdString(lying), "BMP"));
    {
        // Opening for both reading and writing keeps the rest of the file; writing alone would
        // truncate it. The block closes the stream, so the new bytes are on disk before the dialog
        // reads them. The sizes are little-endian, hence 7F as the last byte of each.
        std::fstream f(lying, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(18); // width and height: 0x7FFFFFFF each
        const char huge[8] = {'\xFF', '\xFF', '\xFF', '\x7F', '\xFF', '\xFF', '\xFF', '\x7F'};
        f.write(huge, 8);
    }
    EXPECT_FALSE(ShowFormBitmapImport(nullptr, lying, bitmap, &params, &unreadable));
    EXPECT_TRUE(unreadable);
    // The refused calls above still leave a form to close, so the first call returns true and the
    // second finds nothing.
    EXPECT_TRUE(CloseFormBitmapImport());
    EXPECT_FALSE(CloseFormBitmapImport());
}

TEST_F(BitmapDialogTest, TruncatedPicturesAreRefusedOrReadWhole) {
    for (const char* format : {"PNG", "JPEG", "BMP"}) {
        const std::string whole = Picture(std::string("whole.") + format, 300, 200, format);
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // The cuts leave a bare start, a third of the file, and everything but the last byte.
        // Whether a cut file still reads is up to its format; the test only demands that framing
        // succeeds exactly when the limited reader returns a picture.
        for (const size_t keep : {size_t{10}, bytes.size() / 3, bytes.size() - 1}) {
            const std::string cut = box_.Root() + "/cut." + format;
            FilesSandbox::Write(cut, bytes.substr(0, keep));
            const std::string target = box_.Root() + "/framed.bmp";
            // Removes the previous round's output, so an old file cannot pass for a new result.
            std::remove(target.c_str());
            const bool framed = ExpandBitmapImage(cut.c_str(), target.c_str());
            const QImage read = meridal::ReadPictureLimited(cut.c_str());
            SCOPED_TRACE(std::string(format) + " " + std::to_string(keep));
            EXPECT_EQ(framed, !read.isNull());
            if (framed) {
                const QImage back(QString::fromStdString(target));
                EXPECT_EQ(back.width(), read.width() + 4);
                EXPECT_EQ(back.height(), read.height() + 4);
            }
        }
    }
}

TEST_F(BitmapDialogTest, FileMenuTakesBmpJpegAndPngAndSaysWhyItRefusesAFile) {
    meridal::InstallImporters();
    // A reference to the shared hooks, so the replacements below take effect inside the menu
    // command. The old ones are kept to be put back at the end.
    auto& project = meridal::GetProjectCommandHooks();
    const auto savedChooser = project.chooser;
    const auto savedBox = project.messageBox;
    std::string chosen, caption, text;
    // Answers in place of the user with whatever chosen holds at the time of the call, so each
    // case only has to set that variable.
    project.chooser = [&](const meridal::FileChooserRequest&, std::vector<std::string>& out) {
        out = {chosen};
        return true;
    };
    project.messageBox = [&](const char* t, const char* c, uint32_t) {
        text = t;
        caption = c;
        return 1;
    };
    // A one-bit PNG, as a scanner or a drawing program writes a logo.
    QImage mono(96, 48, QImage::Format_Mono);
    // In a fresh mono image index 1 is white and index 0 black, so this is the same dark diagonal
    // on white.
    mono.fill(1);
    for (int i = 0; i < 48; ++i)
        mono.setPixel(i, i, 0);
    const std::string monoPng = box_.Root() + "/logo-1bit.png";
    ASSERT_TRUE(mono.save(QString::fromStdString(monoPng), "PNG"));
    const std::string notes = box_.Root() + "/notes.png";
    // Plain text under a .png name: the refusal must come from the content, not the extension.
    FilesSandbox::Write(notes, std::string(100, 'x'));
    struct Case {
        std::string path;
        bool dialog;
        const char* reason;
    } cases[] = {{Picture("photo.jpg", 96, 48, "JPEG"), true, ""},
                 {Picture("photo.png", 96, 48, "PNG"), true, ""},
                 {monoPng, true, ""},
                 {notes, false, "not a BMP, JPEG, GIF or PNG picture"}};
    for (const Case& c : cases) {
        chosen = c.path;
        caption.clear();
        text.clear();
        int width = 0, dark = 0;
        // Queued before the command because ImportBitmap1Click does not return while the dialog is
        // open. The callback runs in the dialog's own event loop, reads the form and then cancels
        // it.
        QTimer::singleShot(0, [&] {
            if (TFormBitmapImport* f = GetFormBitmapImport()) {
                width = f->State().width;
                const QImage bitmap(QString::fromStdString(f->BitmapFileName()));
                for (int i = 0; i < 48; ++i)
                    dark += qGray(bitmap.pixel(i + 2, i + 2)) == 0 ? 1 : 0;
                f->TntSpeedButtonCancel->click();
            }
        });
        ImportBitmap1Click();
        EXPECT_EQ(width, c.dialog ? 100 : 0) << c.path;
        if (c.dialog) {
            EXPECT_EQ(dark, 48) << c.path << ": the diagonal is kept";
        }
        // An empty caption also proves that no message box appeared for the accepted pictures.
        EXPECT_EQ(caption, c.dialog ? "" : "Meridal -> Invalid Bitmap file!") << c.path;
        if (!c.dialog) {
            EXPECT_NE(text.find(c.path), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }

    // Accepted in engraving mode: a bitmap placement on the desk.
    InstallCNCObjs();
    // Counted after the install, so the single placement added by the import is the only
    // difference.
    const int32_t before = cncObjs_Items;
    chosen = Picture("logo.bmp", 96, 48);
    // The mode has to be chosen before Import, which accepts the dialog and ends its event loop.
    QTimer::singleShot(0, [] {
        if (TFormBitmapImport* f = GetFormBitmapImport()) {
            f->TntSpeedButtonEngraving->click();
            f->TntSpeedButtonImport->click();
        }
    });
    ImportBitmap1Click();
    EXPECT_EQ(cncObjs_Items, before + 1);
    EXPECT_EQ(BitmapInputType, 0);
    UnInstallCNCObjs();
    // The replacement hooks refer to local variables of this test and must not outlive it.
    project.chooser = savedChooser;
    project.messageBox = savedBox;
}

} // namespace
