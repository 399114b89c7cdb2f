// The printer set-up routines with an injected printer list and dialog: name
// search, the stored settings record, name splitting, the set-up dialog's
// answers and the virtual page.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPageSetupDialog>
#include <QPrinter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/Settings.h"
#include "importers/PrinterSetup.h"
#include "importers/SpoolWatcher.h"
#include "tests/foundation/FilesSandbox.h"

namespace {

using namespace meridal;

// Runs the printer set-up routines against an injected list of two printers and a scripted dialog,
// so the results depend on neither the machine's printers nor a user. The fixture puts both into
// the global hooks before each test and clears them afterwards; what the scripted dialog answers
// is read from the fixture at call time, so a test can change it between two calls. The Qt
// application is created once, on first use, and shared by all the tests, because the dialog and
// printer objects need one.
QApplication* App() {
    static int argc = 1;
    static char name[] = "printer-setup-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        // The last argument 0 leaves a platform already chosen in the environment alone. The
        // variable has to be set before the application is constructed, since Qt reads it then.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QApplication app(argc, argv);
    }
    // Gives null when the existing instance is only a QCoreApplication, which SetUp turns into a
    // failure.
    return qobject_cast<QApplication*>(QCoreApplication::instance());
}

class PrinterSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(App(), nullptr);
        // Plotter carries the default flag and an empty port; the name-splitting test relies on
        // both.
        GetPrinterSetupHooks().printers = [] {
            return std::vector<PrinterEntry>{
                {"Office Laser", "Brother HL-L2350DW", "Room 12", false},
                {"Plotter", "HP DesignJet", "", true},
            };
        };
        dialogs = 0;
        // The lambda holds this fixture's address, so it must not outlive the test; TearDown
        // clears it.
        GetPrinterSetupHooks().runDialog = [this](QPageSetupDialog& d) {
            ++dialogs;
            // OK also turns the page to landscape, a change the tests can look for in the record
            // afterwards.
            if (answer == QDialog::Accepted)
                d.printer()->setPageOrientation(QPageLayout::Landscape);
            return answer;
        };
    }
    void TearDown() override {
        GetPrinterSetupHooks() = {};
    }
    test::FilesSandbox box;
    int dialogs = 0;
    int answer = QDialog::Rejected;
};

// An entry matches when the shorter of the two strings is a prefix of the longer: "Office" matches
// through its 6 characters, and the "(copy)" name through all of the entry's.
TEST_F(PrinterSetupTest, FindsAPrinterByTheShorterOfTheTwoNames) {
    // The empty entry at index 0 is a prefix of every name, yet must never be the match.
    const std::vector<std::string> list = {"", "Office Laser on Room 12", "Meridal Printer on spool"};
    struct Case {
        const char* name;
        int index;
    } cases[] = {
        {"Meridal Printer", 2},         // the name before " on "
        {"Meridal Printer on spool", 2}, // the whole text
        {"Office", 1},                  // a prefix of an entry
        {"Office Laser on Room 12 (copy)", 1}, // an entry that is a prefix of the name
        {"office laser", -1},           // case matters
        {"Plotter", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindPrinterIndex(c.name, list), c.index) << c.name;
    EXPECT_EQ(FindPrinterIndex("Plotter"), 1) << "over the system's list";
}

TEST_F(PrinterSetupTest, StoredRecordChecksLengthAndDeviceName) {
    DEVMODE d;
    d.dmSize = kDevModeSize;
    std::strcpy(d.dmDeviceName, "Office Laser");
    d.PageSizeId = QPageSize::A4;
    d.Orientation = 1;
    d.MarginsMm[0] = 5.5;
    d.Copies = 3;
    d.DriverExtra = {1, 2, 3};
    ASSERT_TRUE(SaveDevModeFile("laser.dmf", d));
    std::unique_ptr<DEVMODE> back;
    // A device name that differs only in case is the same printer.
    ASSERT_TRUE(LoadDevModeFile("laser.dmf", back, "OFFICE laser"));
    EXPECT_EQ(back->dmSize, kDevModeSize);
    // The test never sets this count; it comes from the three bytes in DriverExtra.
    EXPECT_EQ(back->dmDriverExtra, 3);
    EXPECT_EQ(back->Orientation, 1);
    EXPECT_EQ(back->MarginsMm[0], 5.5);
    EXPECT_EQ(back->Copies, 3);
    EXPECT_EQ(back->DriverExtra, (std::vector<uint8_t>{1, 2, 3}));

    // The record of another printer, and one with a wrong length, are deleted.
    char path[512] = {};
    MakeFullPathName_Ex(path, sizeof path, "laser.dmf");
    EXPECT_FALSE(LoadDevModeFile("laser.dmf", back, "Plotter"));
    EXPECT_FALSE(std::filesystem::exists(path));
    // Saved again because the refused load above deleted the file.
    ASSERT_TRUE(SaveDevModeFile("laser.dmf", d));
    // One extra byte is enough to make the length wrong.
    std::ofstream(path, std::ios::app) << "x";
    std::unique_ptr<DEVMODE> none;
    EXPECT_FALSE(LoadDevModeFile("laser.dmf", none, "Office Laser"));
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Only a name in the data folder.
    EXPECT_FALSE(SaveDevModeFile("../escape.dmf", d));
}

TEST_F(PrinterSetupTest, SplitsNamesAndTheEmptyNameIsTheDefaultPrinter) {
    std::string device, driver, port;
    ASSERT_TRUE(SplitPrinterName_Ex("Office Laser", device, driver, port));
    EXPECT_EQ(device, "Office Laser");
    EXPECT_EQ(driver, "Brother HL-L2350DW");
    EXPECT_EQ(port, "Room 12");
    ASSERT_TRUE(SplitPrinterName_Ex("", device, driver, port));
    EXPECT_EQ(device, "Plotter");
    // The list gives Plotter no port, so "CUPS" is filled in.
    EXPECT_EQ(port, "CUPS");
    EXPECT_FALSE(SplitPrinterName_Ex("Nobody", device, driver, port));
    // The previous call left "Plotter" here, so a failed split must clear its outputs.
    EXPECT_TRUE(device.empty());
    EXPECT_EQ(GetPrinterDC_Ex("Nobody"), nullptr);
}

TEST_F(PrinterSetupTest, CancelKeepsTheRecordAndOkReplacesIt) {
    auto mine = std::make_unique<DEVMODE>();
    mine->dmSize = kDevModeSize;
    std::strcpy(mine->dmDeviceName, "Office Laser");
    mine->PageSizeId = QPageSize::Letter;
    mine->Copies = 2;
    // The address shows that Cancel leaves the same object in place, not an equal copy.
    const DEVMODE* kept = mine.get();
    EXPECT_FALSE(PrinterSetup(nullptr, "Office Laser on Room 12", mine));
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(mine.get(), kept) << "Cancel keeps the user's settings";
    EXPECT_EQ(mine->Copies, 2);

    answer = QDialog::Accepted;
    EXPECT_TRUE(PrinterSetup_Ex(nullptr, "Office Laser", mine));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->Orientation, static_cast<int32_t>(QPageLayout::Landscape));
    EXPECT_EQ(mine->PageSizeId, static_cast<int32_t>(QPageSize::Letter)) << "started from it";

    // A record the printer cannot take gives way to the printer's defaults.
    mine->Copies = 0;
    answer = QDialog::Rejected;
    // Even though the dialog is cancelled, the unusable record is dropped and stays null.
    EXPECT_FALSE(PrinterSetup_Ex3(nullptr, "Office Laser", mine));
    EXPECT_EQ(mine, nullptr);

    // No " on ", or nothing before it: no dialog.
    const int before = dialogs;
    EXPECT_FALSE(PrinterSetup(nullptr, "Office Laser", mine));
    EXPECT_FALSE(PrinterSetup(nullptr, " on Room 12", mine));
    EXPECT_EQ(dialogs, before);
}

TEST_F(PrinterSetupTest, VirtualPrinterIsTheSpoolFolderAndA1000DpiA4Page) {
    EXPECT_TRUE(InstallMerid_PrinterNT(nullptr));
    EXPECT_TRUE(fMerid_Printer);
    EXPECT_TRUE(std::filesystem::is_directory(SpoolFolderPath()));
    const auto page = GetPrinterDC_Ex(szMeridPrinterName);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->resolution(), kVirtualPageDpi);
    EXPECT_EQ(page->pageLayout().pageSize().id(), QPageSize::A4);
    // A4 is 210 by 297 mm and an inch is 25.4 mm: at 1000 dpi that rounds to 8268 by 11693 dots.
    EXPECT_EQ(kVirtualPageWidthDots, std::lround(210 / 25.4 * kVirtualPageDpi));
    EXPECT_EQ(kVirtualPageHeightDots, std::lround(297 / 25.4 * kVirtualPageDpi));
    const QSize dots = page->pageLayout().fullRectPixels(kVirtualPageDpi).size();
    // Qt keeps A4 in whole points, 595 by 842, so at 1000 dpi its width comes to 8264, 4 dots
    // short of the exact figure.
    EXPECT_NEAR(dots.width(), kVirtualPageWidthDots, 5);
    EXPECT_NEAR(dots.height(), kVirtualPageHeightDots, 5);

    // A spool folder others may write to is no intake.
    std::filesystem::permissions(SpoolFolderPath(), std::filesystem::perms::all);
    EXPECT_FALSE(InstallMerid_PrinterNT(nullptr));
    // The first install set this flag, so a refused one has to reset it.
    EXPECT_FALSE(fMerid_Printer);
}

} // namespace
